#include "shared/Log.h"

#include <cstdio>
#include <mutex>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "shared/DateTexts.h"
#include "shared/Paths.h"

namespace {

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

QByteArray logLine(const QString& text)
{
    return (DisplayDateTime(QDateTime::currentDateTime()) + QLatin1Char(';') + text).toUtf8();
}

bool appendToLog(const QByteArray& line)
{
    QFile file(LogFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(line + '\n') == line.size() + 1;
}

} // namespace

void DebugOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool CreateLog()
{
    if (QFileInfo::exists(LogFile()))
        return true;
    return appendToLog(logLine(QStringLiteral("Create log")));
}

void WriteLog(const QString& text) noexcept
{
    try {
        if (!QFileInfo::exists(DebugFlagFile()))
            return;
        const std::lock_guard lock(logMutex());
        if (!CreateLog())
            return;
        const QByteArray line = logLine(text);
        DebugOut(QString::fromUtf8(line));
        appendToLog(line);
    } catch (...) {
        // A log line that cannot be written is lost; the caller never learns of it.
    }
}
