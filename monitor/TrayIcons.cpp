/*
 * Turns an icon name into a picture painted at run time. TrayIcon derives a body colour and a
 * frame number from the name, then drawIcon paints that pair once for each size. An unknown name
 * gives the grey box without an arrow.
 */
#include "monitor/TrayIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap drawIcon(int size, const QColor& body, int frame)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Coordinates count in sixteenths of the side, so one drawing keeps its proportions at each
    // size.
    const qreal unit = size / 16.0;
    // The box: a body and its lid.
    painter.setPen(QPen(body.darker(160), unit * 0.8));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(unit * 2, unit * 6, unit * 12, unit * 8.5), unit, unit);
    painter.setBrush(body.lighter(125));
    painter.drawRoundedRect(QRectF(unit * 1.2, unit * 3.5, unit * 13.6, unit * 3), unit, unit);
    painter.setPen(QPen(body.darker(180), unit * 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(unit * 6, unit * 9), QPointF(unit * 10, unit * 9));
    if (frame > 0) {
        // A turning arrow: the arc starts a third of a turn further in each frame.
        const QRectF ring(unit * 4.5, unit * 6.8, unit * 7, unit * 7);
        painter.setPen(QPen(QColor(0x1e, 0x66, 0xd0), unit * 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt takes sixteenths of a degree, counter-clockwise from three o'clock: frame 1 starts at
        // 90 degrees, frame 2 at -30.
        const int start = 90 * 16 - (frame - 1) * 120 * 16;
        painter.drawArc(ring, start, -270 * 16);
        // Where the arc ends, -180 degrees in frame 1. The sine is negated because y grows
        // downwards.
        const qreal angle = qDegreesToRadians((start - 270 * 16) / 16.0);
        const QPointF tip = ring.center() + QPointF(std::cos(angle), -std::sin(angle)) * ring.width() / 2;
        painter.setBrush(QColor(0x1e, 0x66, 0xd0));
        painter.drawEllipse(tip, unit * 1.3, unit * 1.3);
    }
    return pixmap;
}

} // namespace

QIcon TrayIcon(const QString& name)
{
    QColor body(0x8a, 0x8a, 0x8a); // the Agent does not run
    int frame = 0;
    if (name == u"MAINICON_AGENTENABLE") {
        body = QColor(0x3c, 0xa0, 0x46);
    } else if (name.startsWith(u"MAINICON_GO")) {
        body = QColor(0x3c, 0xa0, 0x46);
        // What follows the 11 characters of the prefix: "MAINICON_GO2" gives 2. Without a number
        // toInt gives 0, so no arrow.
        frame = name.mid(11).toInt();
    }
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawIcon(size, body, frame));
    return icon;
}
