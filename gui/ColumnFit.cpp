/*
 * Shares the width of a view among its visible columns, and does so again when the view is resized
 * or its model changes. FitColumns creates a helper object that belongs to the view and is deleted
 * with it. Changes in the model go through Schedule, which gathers a burst of them into one later
 * Fit, while a resize calls Fit at once. The view must have its model before FitColumns is called,
 * since the signals are connected to that model alone.
 */
#include "gui/ColumnFit.h"

#include <algorithm>
#include <numeric>

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>

namespace {

// Lives as a child of the view and fits its columns after each change, once the change settled.
class ColumnFitter final : public QObject
{
public:
    ColumnFitter(QAbstractItemView* view, QHeaderView* header, QList<int> narrowable, int widening)
        : QObject(view)
        , m_view(view)
        , m_header(header)
        , m_narrowable(std::move(narrowable))
        , m_widening(widening)
    {
        // Fit sets the widths itself: a stretched last section would take the spare width on its
        // own, and sections in a stretching or content mode do not obey resizeSection.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::Interactive);
        view->viewport()->installEventFilter(this);
        QAbstractItemModel* model = view->model();
        for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, signal, this, &ColumnFitter::Schedule);
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::Schedule);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::Schedule);
        connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFitter::Schedule);
        Schedule();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            Fit();
        return QObject::eventFilter(watched, event);
    }

private:
    // Many signals in one turn of the event loop queue a single Fit: the flag stays set until Fit
    // runs and clears it.
    void Schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(this, &ColumnFitter::Fit, Qt::QueuedConnection);
    }

    void Fit()
    {
        m_scheduled = false;
        struct Column
        {
            int index;
            int wanted; // content and title whole
            int least;  // the title whole
        };
        QList<Column> fixed;
        QList<Column> narrowable;
        for (int index = 0; index < m_header->count(); ++index) {
            if (m_header->isSectionHidden(index))
                continue;
            const int title = m_header->sectionSizeHint(index);
            const Column column{index, std::max(m_view->sizeHintForColumn(index), title), title};
            (m_narrowable.contains(index) ? narrowable : fixed) << column;
        }
        const auto sum = [](const QList<Column>& columns) {
            return std::accumulate(columns.cbegin(), columns.cend(), 0,
                                   [](int total, const Column& column) { return total + column.wanted; });
        };
        // Negative when the fixed columns alone are wider than the view; the shares below are then
        // negative too, and each narrowable column falls back to the width of its title.
        const int room = m_view->viewport()->width() - sum(fixed);
        for (const Column& column : std::as_const(fixed))
            m_header->resizeSection(column.index, column.wanted);
        // With 400 pixels of room and 300 wanted, the widening column gets the other 100. Its size
        // is read after both loops have set it, so it may belong to either list.
        if (sum(narrowable) <= room) {
            for (const Column& column : std::as_const(narrowable))
                m_header->resizeSection(column.index, column.wanted);
            if (!m_header->isSectionHidden(m_widening))
                m_header->resizeSection(m_widening,
                                        m_header->sectionSize(m_widening) + room - sum(narrowable));
            return;
        }
        // The narrow ones whole while the width shared among the rest is more than they want.
        std::sort(narrowable.begin(), narrowable.end(),
                  [](const Column& a, const Column& b) { return a.wanted < b.wanted; });
        // With 300 of room, small titles and 50, 200 and 400 wanted: the first is offered 100 and
        // takes 50, the second is offered half of the remaining 250 and takes 125, and the last
        // gets the 125 left.
        int left = room;
        for (qsizetype i = 0; i < narrowable.size(); ++i) {
            const int share = left / int(narrowable.size() - i);
            const int width = std::max(std::min(narrowable[i].wanted, share), narrowable[i].least);
            m_header->resizeSection(narrowable[i].index, width);
            left -= width;
        }
    }

    QPointer<QAbstractItemView> m_view;
    QHeaderView* m_header;
    QList<int> m_narrowable;
    int m_widening;
    bool m_scheduled = false;
};

} // namespace

void FitColumns(QAbstractItemView* view, QHeaderView* header, const QList<int>& narrowable, int widening)
{
    new ColumnFitter(view, header, narrowable, widening);
}
