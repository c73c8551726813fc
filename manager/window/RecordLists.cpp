#include "manager/window/MainWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include "gui/MessageBoxes.h"
#include "gui/ThemeIcon.h"
#include "manager/data/DataModule.h"
#include "manager/data/RowsTableModel.h"
#include "manager/dialogs/SmallDialogs.h"
#include "shared/DateTexts.h"
#include "shared/Log.h"
#include "shared/SlotMessages.h"

// The lists of the window: the next runs, and the journal and the archive files of the selected node.

namespace {

// A row marked in the store (a run with errors, a fixed file) stands out like the Part's grids do.
QVariant markedBackground(bool marked)
{
    return marked ? QVariant(QApplication::palette().midlight()) : QVariant();
}

RowsTableModel::Column dateColumn(const QString& title, const QString& field, const QString& mark,
                                  int markedValue)
{
    return {title,
            field,
            [field, mark, markedValue](const StoreRow& row, int role) -> QVariant {
                const bool marked =
                    markedValue < 0 ? row.integer(mark) != 0 : row.integer(mark) == markedValue;
                if (role == Qt::DisplayRole)
                    return DisplayDateTime(row.dateTime(field));
                if (role == Qt::BackgroundRole)
                    return markedBackground(marked);
                return {};
            },
            {}};
}

RowsTableModel::Column textColumn(const QString& title, const QString& field, const QString& mark,
                                  int markedValue)
{
    return {title,
            field,
            [field, mark, markedValue](const StoreRow& row, int role) -> QVariant {
                const bool marked =
                    markedValue < 0 ? row.integer(mark) != 0 : row.integer(mark) == markedValue;
                if (role == Qt::DisplayRole)
                    return row.text(field);
                if (role == Qt::BackgroundRole)
                    return markedBackground(marked);
                return {};
            },
            {}};
}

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
                    return markedBackground(marked);
                return {};
            },
            {}};
}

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
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return grid;
}

RowOrder orderOf(const RowsTableModel& model)
{
    return {model.SortField(), model.SortDescending()};
}

} // namespace

void MainWindow::BuildLists()
{
    m_nextRunsModel =
        new RowsTableModel({{QStringLiteral("  Имя задачи"), QStringLiteral("nametask"), {}, {}},
                            // The texts of the moments sort by the moments themselves.
                            {QStringLiteral("  Время следующего запуска"),
                             QStringLiteral("datetime_start_str"),
                             {},
                             QStringLiteral("datetime_start")},
                            {QStringLiteral("  Время прошлого запуска"),
                             QStringLiteral("datetime_last_str"),
                             {},
                             QStringLiteral("datetime_last")},
                            {QStringLiteral("  Состояние"), QStringLiteral("statuswork"), {}, {}}},
                           this);
    m_journalModel = new RowsTableModel(
        {markColumn(QStringLiteral("standby"), -1, QStringLiteral("dialog-error")),
         dateColumn(QStringLiteral(" Дата"), QStringLiteral("MessageDateTime"), QStringLiteral("standby"),
                    -1),
         textColumn(QStringLiteral(" Результат"), QStringLiteral("Message"), QStringLiteral("standby"), -1)},
        this);
    m_filesModel = new RowsTableModel(
        {markColumn(QStringLiteral("standby"), 1, QStringLiteral("emblem-readonly")),
         dateColumn(QStringLiteral(" Дата"), QStringLiteral("FileDateTime"), QStringLiteral("standby"), 1),
         textColumn(QStringLiteral(" Имя файла"), QStringLiteral("FileName"), QStringLiteral("standby"), 1)},
        this);

    m_upperTabs = new QTabWidget(this);
    m_upperTabs->addTab(m_tree, QStringLiteral("Настройка задач"));
    m_nextRuns = newGrid(m_nextRunsModel, this);
    // The columns fit the grid and may be resized and moved.
    m_nextRuns->horizontalHeader()->setSectionsMovable(true);
    for (const auto& [column, width] :
         {std::pair{0, 200}, std::pair{1, 100}, std::pair{2, 100}, std::pair{3, 100}})
        m_nextRuns->setColumnWidth(column, width);
    m_upperTabs->addTab(m_nextRuns, QStringLiteral("Активные задачи"));
    m_lowerTabs = new QTabWidget(this);
    m_journal = newGrid(m_journalModel, this);
    m_files = newGrid(m_filesModel, this);
    for (QTableView* grid : {m_journal, m_files}) {
        grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        grid->setColumnWidth(0, 25);
        grid->setColumnWidth(1, 150);
    }
    m_journal->installEventFilter(this);
    // A click on a title sorts by its column; the newest moments come first at the start.
    m_nextRuns->setSortingEnabled(true);
    m_nextRuns->sortByColumn(1, Qt::DescendingOrder);
    for (QTableView* grid : {m_journal, m_files}) {
        grid->setSortingEnabled(true);
        grid->sortByColumn(1, Qt::DescendingOrder);
    }
    connect(m_nextRunsModel, &RowsTableModel::SortChanged, this, &MainWindow::RefreshNextRuns);
    connect(m_journalModel, &RowsTableModel::SortChanged, this, &MainWindow::RefreshJournal);
    connect(m_filesModel, &RowsTableModel::SortChanged, this, &MainWindow::RefreshFiles);
    m_lowerTabs->addTab(m_journal, QStringLiteral("Журнал"));
    m_lowerTabs->addTab(m_files, QStringLiteral("Файлы"));
    connect(m_journal, &QTableView::doubleClicked, this, &MainWindow::OpenJournalRecord);
}

void MainWindow::RefreshNextRuns()
{
    const RowOrder order = orderOf(*m_nextRunsModel);
    ShowRows(m_nextRuns, m_nextRunsModel, QStringLiteral("guid_task"), [this, order](int offset, int) {
        // A handful of rows: read whole, once.
        return offset == 0 ? m_dm.NextRuns(order) : QList<StoreRow>();
    });
}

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

void MainWindow::RefreshJournal()
{
    const auto tasks = ShownTasks();
    const RowOrder order = orderOf(*m_journalModel);
    ShowRows(m_journal, m_journalModel, QStringLiteral("rid"), [this, tasks, order](int offset, int limit) {
        return m_dm.JournalRows(tasks, order, offset, limit);
    });
}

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
    const QVariant selectedKey = selected ? selected->raw(key) : QVariant();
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
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->RowAt(row)->raw(key) == selectedKey) {
            grid->selectRow(row);
            return;
        }
    }
}

void MainWindow::StopTaskWork()
{
    const StoreRow* row = m_nextRunsModel->RowAt(m_nextRuns->currentIndex().row());
    if (row && m_peers.sendToAgent)
        m_peers.sendToAgent(msgStopTask, row->text(QStringLiteral("guid_task")));
}

void MainWindow::UpdateGrid()
{
    QWidget* focused = QApplication::focusWidget();
    if (focused == m_nextRuns)
        RefreshNextRuns();
    else if (focused == m_journal)
        RefreshJournal();
    else if (focused == m_files)
        RefreshFiles();
    else if (focused == m_tree)
        RefreshTree();
}

void MainWindow::OpenJournalRecord()
{
    const StoreRow* row = m_journalModel->RowAt(m_journal->currentIndex().row());
    if (!row)
        return;
    try {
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
    RefreshJournal();
}

void MainWindow::ClearJournal()
{
    if (m_journalModel->rowCount() == 0 || !AskYesNo(this, QStringLiteral("Удалить все запси журнала?")))
        return;
    // What the journal shows: the records of the selected task or group, or all at the root.
    try {
        m_dm.DeleteJournalOf(m_dm.SelectionTasks(CurrentId()));
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка удаления записей журнала:\n") + error.text());
    }
    RefreshJournal();
}
