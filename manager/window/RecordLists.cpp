/*
 * Builds the window's tables, fills them from the store and carries out commands on their rows. A
 * refresh method notes the sort order and, for the lists of the selected node, the tasks, then
 * hands ShowRows a function that reads rows by offset and limit; ShowRows makes it the model's
 * source. What a cell shows is decided by its column's own function, asked role by role. Store
 * errors are caught here: those met while reading lists go to the log and leave the list empty,
 * those of the journal commands are shown in a message box.
 */
#include "manager/window/MainWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/MessageBoxes.h"
#include "gui/ThemeIcon.h"
#include "manager/data/DataModule.h"
#include "manager/data/RowsTableModel.h"
#include "manager/data/TaskTreeModel.h"
#include "manager/dialogs/SmallDialogs.h"
#include "manager/window/JournalFilterBar.h"
#include "manager/window/RowTints.h"
#include "shared/DateTexts.h"
#include "shared/Log.h"
#include "shared/SlotMessages.h"

// The lists of the window: the next runs, and the journal and the archive files of the selected node.

namespace {

// A row marked in the store stands out: a run with errors in the failure colour, a fixed file
// in the theme's own tint.
QVariant markedBackground(bool marked, const QString& iconName)
{
    // An empty QVariant leaves the cell with the view's usual background.
    if (!marked)
        return {};
    return iconName == QLatin1String("dialog-error") ? QVariant(FailureBackground(QApplication::palette()))
                                                     : QVariant(QApplication::palette().midlight());
}

// Shows a moment and tints the cell by another field, `mark`. A negative markedValue lets any
// non-zero mark count: with -1 a mark of 2 tints the cell, with 1 only a mark of exactly 1 does.
// The lambda holds its strings by value, because it lives on in the model after this call returns.
RowsTableModel::Column dateColumn(const QString& title, const QString& field, const QString& mark,
                                  int markedValue, const QString& iconName)
{
    return {title,
            field,
            [field, mark, markedValue, iconName](const StoreRow& row, int role) -> QVariant {
                const bool marked =
                    markedValue < 0 ? row.integer(mark) != 0 : row.integer(mark) == markedValue;
                if (role == Qt::DisplayRole)
                    return DisplayDateTime(row.dateTime(field));
                if (role == Qt::BackgroundRole)
                    return markedBackground(marked, iconName);
                return {};
            },
            {}};
}

// Tests the mark as dateColumn does but shows the field's text as it is. The columns of one list
// are given the same mark, value and icon name, so that the row is tinted evenly across.
RowsTableModel::Column textColumn(const QString& title, const QString& field, const QString& mark,
                                  int markedValue, const QString& iconName)
{
    return {title,
            field,
            [field, mark, markedValue, iconName](const StoreRow& row, int role) -> QVariant {
                const bool marked =
                    markedValue < 0 ? row.integer(mark) != 0 : row.integer(mark) == markedValue;
                if (role == Qt::DisplayRole)
                    return row.text(field);
                if (role == Qt::BackgroundRole)
                    return markedBackground(marked, iconName);
                return {};
            },
            {}};
}

// Tests its own field instead of a separate mark. No DisplayRole is answered, so the cell holds
// nothing but the icon of a marked row; an unmarked one stays blank.
RowsTableModel::Column markColumn(const QString& field, int markedValue, const QString& iconName)
{
    return {QStringLiteral(" "),
            field,
            [field, markedValue, iconName](const StoreRow& row, int role) -> QVariant {
                const bool marked =
                    markedValue < 0 ? row.integer(field) != 0 : row.integer(field) == markedValue;
                if (role == Qt::DecorationRole && marked)
                    return iconName == QLatin1String("dialog-error")
                               ? ThemeIcon("dialog-error", QStyle::SP_MessageBoxCritical)
                               : ThemeIcon("emblem-readonly", QStyle::SP_DialogSaveButton);
                if (role == Qt::BackgroundRole)
                    return markedBackground(marked, iconName);
                return {};
            },
            {}};
}

// Selection is by single whole rows, which lets the commands take the row of currentIndex() as the
// chosen record. The view does not take ownership of the model; both get their parent from the
// caller.
QTableView* newGrid(QAbstractItemModel* model, QWidget* parent)
{
    auto* grid = new QTableView(parent);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    // With this policy the grid only emits customContextMenuRequested; a menu opens only if
    // something is connected to that signal.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return grid;
}

// The order goes to the store with each reading, so a new order means reading the list again;
// hence SortChanged is connected to the refresh methods.
RowOrder orderOf(const RowsTableModel& model)
{
    return {model.SortField(), model.SortDescending()};
}

} // namespace

void MainWindow::BuildLists()
{
    // Each row in the failure colour when its task's last run failed, and that result in a column
    // of its own (read with the tree's, not with the list).
    const auto lastResult = [this](const StoreRow& row) {
        return m_treeModel->ResultOf(row.integer(QStringLiteral("idtask")));
    };
    // An empty `field` makes the result column, whose text comes from LastResultText and not from
    // the row. The lambdas are copied into the column, since they are called after BuildLists has
    // returned. They reach m_nextRuns and m_treeModel through `this` at the time of the call, so
    // it does not matter that m_nextRuns is not created yet.
    const auto runColumn = [this, lastResult](const QString& title, const QString& field,
                                              const QString& sortField) -> RowsTableModel::Column {
        return {title, field,
                [this, field, lastResult](const StoreRow& row, int role) -> QVariant {
                    const LastResult result = lastResult(row);
                    if (role == Qt::DisplayRole)
                        return field.isEmpty() ? LastResultText(result) : row.text(field);
                    // A run under way takes the colour away: Errors with `running` set gives no
                    // background.
                    if (role == Qt::BackgroundRole && result.state == LastResult::Errors && !result.running)
                        return FailureBackground(m_nextRuns->palette());
                    return {};
                },
                sortField};
    };
    m_nextRunsModel =
        new RowsTableModel({runColumn(QStringLiteral("  Имя задачи"), QStringLiteral("nametask"), {}),
                            // The texts of the moments sort by the moments themselves.
                            runColumn(QStringLiteral("  Время следующего запуска"),
                                      QStringLiteral("datetime_start_str"), QStringLiteral("datetime_start")),
                            runColumn(QStringLiteral("  Время прошлого запуска"),
                                      QStringLiteral("datetime_last_str"), QStringLiteral("datetime_last")),
                            runColumn(QStringLiteral("  Состояние"), QStringLiteral("statuswork"), {}),
                            // Not a stored column: a click on its title leaves the order as it is.
                            runColumn(QStringLiteral("  Последний результат"), {}, QStringLiteral("-"))},
                           this);
    // The -1 marks a record at any non-zero standby; the files below are marked at exactly 1.
    m_journalModel =
        new RowsTableModel({markColumn(QStringLiteral("standby"), -1, QStringLiteral("dialog-error")),
                            dateColumn(QStringLiteral(" Дата"), QStringLiteral("MessageDateTime"),
                                       QStringLiteral("standby"), -1, QStringLiteral("dialog-error")),
                            textColumn(QStringLiteral(" Результат"), QStringLiteral("Message"),
                                       QStringLiteral("standby"), -1, QStringLiteral("dialog-error"))},
                           this);
    m_filesModel =
        new RowsTableModel({markColumn(QStringLiteral("standby"), 1, QStringLiteral("emblem-readonly")),
                            dateColumn(QStringLiteral(" Дата"), QStringLiteral("FileDateTime"),
                                       QStringLiteral("standby"), 1, QStringLiteral("emblem-readonly")),
                            textColumn(QStringLiteral(" Имя файла"), QStringLiteral("FileName"),
                                       QStringLiteral("standby"), 1, QStringLiteral("emblem-readonly"))},
                           this);

    m_upperTabs = new QTabWidget(this);
    m_upperTabs->addTab(m_tree, QStringLiteral("Настройка задач"));
    m_nextRuns = newGrid(m_nextRunsModel, this);
    // The columns may be resized and moved; they fit their content whenever the list is read.
    m_nextRuns->horizontalHeader()->setSectionsMovable(true);
    m_upperTabs->addTab(m_nextRuns, QStringLiteral("Активные задачи"));
    m_lowerTabs = new QTabWidget(this);
    m_journal = newGrid(m_journalModel, this);
    m_files = newGrid(m_filesModel, this);
    for (QTableView* grid : {m_journal, m_files}) {
        // The mark column is held at 25 pixels, the moment starts at 150, and the last column
        // takes what is left because newGrid stretches it.
        grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        grid->setColumnWidth(0, 25);
        grid->setColumnWidth(1, 150);
    }
    // Brings the journal's key presses to eventFilter, which opens the current record on Enter.
    m_journal->installEventFilter(this);
    // A click on a title sorts by its column; the newest moments come first at the start.
    m_nextRuns->setSortingEnabled(true);
    // The starting order is set before SortChanged is connected. The other way round, sorting the
    // journal could call RefreshJournal while m_journalFilter is still null.
    m_nextRuns->sortByColumn(1, Qt::DescendingOrder);
    for (QTableView* grid : {m_journal, m_files}) {
        grid->setSortingEnabled(true);
        grid->sortByColumn(1, Qt::DescendingOrder);
    }
    connect(m_nextRunsModel, &RowsTableModel::SortChanged, this, &MainWindow::RefreshNextRuns);
    connect(m_journalModel, &RowsTableModel::SortChanged, this, &MainWindow::RefreshJournal);
    connect(m_filesModel, &RowsTableModel::SortChanged, this, &MainWindow::RefreshFiles);
    m_journalFilter = new JournalFilterBar(this);
    connect(m_journalFilter, &JournalFilterBar::Changed, this, &MainWindow::RefreshJournal);
    auto* journalPage = new QWidget(this);
    auto* journalLayout = new QVBoxLayout(journalPage);
    journalLayout->setContentsMargins(2, 0, 2, 2);
    journalLayout->setSpacing(0);
    journalLayout->addWidget(m_journalFilter);
    journalLayout->addWidget(m_journal);
    m_lowerTabs->addTab(journalPage, QStringLiteral("Журнал"));
    m_lowerTabs->addTab(m_files, QStringLiteral("Файлы"));
    connect(m_journal, &QTableView::doubleClicked, this, &MainWindow::OpenJournalRecord);
}

void MainWindow::RefreshNextRuns()
{
    const RowOrder order = orderOf(*m_nextRunsModel);
    // The limit is ignored since everything comes with the first portion; later offsets give no
    // rows, so none appears twice.
    ShowRows(m_nextRuns, m_nextRunsModel, QStringLiteral("guid_task"), [this, order](int offset, int) {
        // A handful of rows: read whole, once.
        return offset == 0 ? m_dm.NextRuns(order) : QList<StoreRow>();
    });
    // Dates and titles are never cut; a long name is, rather than pushing the rest off screen.
    m_nextRuns->resizeColumnsToContents();
    // Bounds for the name column, in pixels: content of 500 is cut to 360, content of 120 is
    // widened to 200.
    m_nextRuns->setColumnWidth(0, std::clamp(m_nextRuns->columnWidth(0), 200, 360));
}

// The results live in the tree model, and the next-run list asks it for them as it paints. So they
// are reloaded first, and a repaint then brings the list up to date without reading its rows from
// the store.
void MainWindow::RefreshResults()
{
    m_treeModel->ReloadResults();
    m_tree->resizeColumnToContents(TaskTreeModel::ColumnLastResult);
    m_nextRuns->viewport()->update();
    // The result column is taken to be the last one; a column added after it would be resized in
    // its place.
    m_nextRuns->resizeColumnToContents(m_nextRunsModel->columnCount() - 1);
    RefreshStatus();
}

// On an error the optional holds an empty list and is not itself empty, so a failed reading cannot
// be taken for a selection without limits.
std::optional<QList<qint64>> MainWindow::ShownTasks() const
{
    try {
        return m_dm.SelectionTasks(CurrentId());
    } catch (const StoreError& error) {
        // Nothing is shown rather than everything.
        WriteLog(QStringLiteral("Выбор задач не прочитан: ") + error.text());
        return QList<qint64>();
    }
}

// Tasks, order and filter are worked out once and copied into the source, so each portion is read
// under the same conditions. The start of "today", for example, stays where it was even if
// midnight passes between two portions.
void MainWindow::RefreshJournal()
{
    const auto tasks = ShownTasks();
    const RowOrder order = orderOf(*m_journalModel);
    const JournalFilter filter = m_journalFilter->Filter(QDateTime::currentDateTime());
    ShowRows(m_journal, m_journalModel, QStringLiteral("rid"),
             [this, tasks, order, filter](int offset, int limit) {
                 return m_dm.JournalRows(tasks, order, offset, limit, filter);
             });
}

// The filter bar has no part in this list: only the tree's node and the sort order decide what is
// read.
void MainWindow::RefreshFiles()
{
    const auto tasks = ShownTasks();
    const RowOrder order = orderOf(*m_filesModel);
    ShowRows(m_files, m_filesModel, QStringLiteral("rid"), [this, tasks, order](int offset, int limit) {
        return m_dm.ArchiveRows(tasks, order, offset, limit);
    });
}

void MainWindow::ShowRows(QTableView* grid, RowsTableModel* model, const QString& key,
                          RowsTableModel::Source source)
{
    // The selected record stays selected when the list is read anew (when it is among the rows
    // read at once).
    const StoreRow* selected = model->RowAt(grid->currentIndex().row());
    // The key is copied out before SetSource, because `selected` points at a row of the old
    // contents.
    const QVariant selectedKey = selected ? selected->raw(key) : QVariant();
    // The catch sits inside the source, not around SetSource: the model keeps the function and may
    // call it later, when ShowRows is no longer there to catch the error.
    model->SetSource(
        [source = std::move(source)](int offset, int limit) {
            try {
                return source(offset, limit);
            } catch (const StoreError& error) {
                // A busy or broken store leaves the list empty until the next refresh.
                WriteLog(QStringLiteral("Список не прочитан: ") + error.text());
                return QList<StoreRow>();
            }
        },
        key);
    if (selectedKey.isNull())
        return;
    // Only rows the model holds by now are searched. A record further down is not fetched for
    // this, and the selection is then not restored.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->RowAt(row)->raw(key) == selectedKey) {
            grid->selectRow(row);
            return;
        }
    }
}

// The Agent is told the task by its guid, the same field RefreshNextRuns uses as the row key.
// Without a current row or the peer function nothing is sent.
void MainWindow::StopTaskWork()
{
    const StoreRow* row = m_nextRunsModel->RowAt(m_nextRuns->currentIndex().row());
    if (row && m_peers.sendToAgent)
        m_peers.sendToAgent(msgStopTask, row->text(QStringLiteral("guid_task")));
}

void MainWindow::UpdateGrid()
{
    // The focused widget itself is compared, so the focus in a child widget, such as the journal's
    // search box, matches no list and leads to the last branch.
    QWidget* focused = QApplication::focusWidget();
    if (focused == m_nextRuns)
        RefreshNextRuns();
    else if (focused == m_journal)
        RefreshJournal();
    else if (focused == m_files)
        RefreshFiles();
    else if (focused == m_tree)
        RefreshTree();
    else {
        // F5 with the focus elsewhere (the filter bar, a tab): everything the window shows.
        RefreshTree();
        RefreshNextRuns();
    }
    // Follows whichever branch was taken, as reading a list does not by itself renew the last
    // results or the status bar.
    RefreshResults();
}

void MainWindow::FindInJournal()
{
    // The search box sits on the journal page, so that page comes to the front before the box is
    // given the focus.
    m_lowerTabs->setCurrentIndex(0);
    m_journalFilter->FocusSearch();
}

void MainWindow::OpenJournalRecord()
{
    const StoreRow* row = m_journalModel->RowAt(m_journal->currentIndex().row());
    if (!row)
        return;
    try {
        // The list row supplies only the rid; the full text is read from the store when the record
        // is opened.
        ShowJournalRecord(this, m_dm.JournalFullText(row->integer(QStringLiteral("rid"))));
    } catch (const StoreError& error) {
        ShowError(this, error.text());
    }
}

void MainWindow::DeleteJournalRecord()
{
    const StoreRow* row = m_journalModel->RowAt(m_journal->currentIndex().row());
    if (!row || !AskYesNo(this, QStringLiteral("Удалить запсь журнала?")))
        return;
    try {
        m_dm.DeleteJournalRecords({row->integer(QStringLiteral("rid"))});
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка удаления записи журнала:\n") + error.text());
    }
    // Done after a failure too, so that the list again shows what the store holds.
    RefreshJournal();
}

void MainWindow::ClearJournal()
{
    // An empty list ends the command before the question is asked.
    if (m_journalModel->rowCount() == 0 || !AskYesNo(this, QStringLiteral("Удалить все запси журнала?")))
        return;
    // What the journal shows: the records of the selected task or group, or all at the root, as
    // far as the filter bar lets them through.
    try {
        // SelectionTasks is called directly and not through ShownTasks: here an error has to stop
        // the deletion and reach the user, while ShownTasks would log it and return an empty list.
        // The filter is the bar's current one, so records it hides are not meant to go.
        m_dm.DeleteJournalOf(m_dm.SelectionTasks(CurrentId()),
                             m_journalFilter->Filter(QDateTime::currentDateTime()));
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка удаления записей журнала:\n") + error.text());
    }
    RefreshJournal();
}
