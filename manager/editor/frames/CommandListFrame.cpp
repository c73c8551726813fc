/*
 * Keeps a working copy of a command list and shows it in a grid, where grid row i stands for
 * m_rows[i]. Load takes the entries from the draft, the buttons change the copy and redraw the
 * grid through ShowRows, and Store hands the copy back. The running order is held twice, by the
 * place in the list and by each entry's "sort" value, so adding and moving must keep the two in
 * step.
 */
#include "manager/editor/frames/CommandListFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/BusyRun.h"
#include "gui/MessageBoxes.h"
#include "manager/data/CommandTrial.h"
#include "manager/data/TaskDraft.h"
#include "manager/editor/frames/CommandEditor.h"
#include "manager/editor/frames/FrameWidgets.h"
#include "manager/editor/frames/SqlLoginBoxes.h"

namespace {

// The names under which the draft is asked for the entries and the settings. Load and Store must
// use the same ones, and a new row is made with the first.
const QString Details = QStringLiteral("commandsdetails");
const QString Settings = QStringLiteral("taskcommands");

QToolButton* toolButton(const QString& name, const QString& text, const char* icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(text);
    button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    // An icon theme may lack the icon; the text then stands in for it, so the button is not blank.
    if (button->icon().isNull())
        button->setText(text);
    button->setAutoRaise(true);
    return button;
}

} // namespace

CommandListPage::CommandListPage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Команды"), this);
    auto* layout = new QVBoxLayout(box);
    auto* tools = new QHBoxLayout;
    QToolButton* add =
        toolButton(QStringLiteral("ToolBtn_AddRecord"), QStringLiteral("Добавить"), "list-add", box);
    QToolButton* edit =
        toolButton(QStringLiteral("ToolBtn_ModifyRecord"), QStringLiteral("Изменить"), "document-edit", box);
    QToolButton* remove =
        toolButton(QStringLiteral("ToolBtn_DeleteRecord"), QStringLiteral("Удалить"), "list-remove", box);
    QToolButton* down =
        toolButton(QStringLiteral("ToolBtn_DownRecord"), QStringLiteral("Вниз"), "go-down", box);
    QToolButton* up = toolButton(QStringLiteral("ToolBtn_UpRecord"), QStringLiteral("Вверх"), "go-up", box);
    auto* test = new QPushButton(QStringLiteral("Проверить"), box);
    test->setObjectName(QStringLiteral("Btn_Test"));
    for (QWidget* widget :
         {static_cast<QWidget*>(add), static_cast<QWidget*>(edit), static_cast<QWidget*>(remove),
          static_cast<QWidget*>(down), static_cast<QWidget*>(up)})
        tools->addWidget(widget);
    tools->addStretch();
    tools->addWidget(test);
    layout->addLayout(tools);

    m_grid = new QTableWidget(0, 2, box);
    m_grid->setObjectName(QStringLiteral("DBGrid_commands"));
    m_grid->setHorizontalHeaderLabels(
        {QStringLiteral("Наименование команды"), QStringLiteral("Тип команды")});
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing in a cell would change the grid but not m_rows, so changes go through CommandEditor.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(m_grid, 1);

    auto* note = new QLabel(
        QStringLiteral(" Параметры подключения к серверу MS-SQL (для выполнения T-SQL скриптов)"), box);
    note->setStyleSheet(QStringLiteral("color: maroon"));
    layout->addWidget(note);
    auto* form = new QFormLayout;
    m_sql = new SqlLoginBoxes(form, box);
    layout->addLayout(form);

    connect(add, &QToolButton::clicked, this, &CommandListPage::AddCommand);
    connect(edit, &QToolButton::clicked, this, &CommandListPage::EditCommand);
    // The signal's row and column are dropped, as EditCommand takes no arguments. The first click
    // has already made that row current, which is where EditCommand looks.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &CommandListPage::EditCommand);
    connect(remove, &QToolButton::clicked, this, &CommandListPage::DeleteCommand);
    connect(down, &QToolButton::clicked, this, [this] { MoveCommand(+1); });
    connect(up, &QToolButton::clicked, this, [this] { MoveCommand(-1); });
    connect(test, &QPushButton::clicked, this, &CommandListPage::TestCommand);
}

void CommandListPage::Load(const TaskDraft& draft)
{
    m_rows = draft.Details(Details);
    m_sql->Load(draft, draft.Settings(Settings));
    ShowRows();
}

// Passes the list as it now stands, so additions, deletions and moves reach the draft together.
void CommandListPage::Store(TaskDraft& draft) const
{
    draft.SetDetails(Details, m_rows);
    m_sql->Store(draft.Settings(Settings));
}

// Redraws the grid from m_rows and tries to keep the selected position. With three entries and row
// 1 deleted, row 1 stays selected and now shows the former third entry. A position past the end of
// the list counts as -1 and is clamped to row 0.
void CommandListPage::ShowRows()
{
    // Read before the row count changes, since shrinking the table can move its current row.
    const int current = CurrentRow();
    m_grid->setRowCount(int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i) {
        // The table owns its items and deletes the one being replaced, so refilling it does not
        // leak.
        m_grid->setItem(i, 0, new QTableWidgetItem(m_rows[i].Value(QStringLiteral("name")).toString()));
        m_grid->setItem(
            i, 1,
            new QTableWidgetItem(CodeLabelText(
                CodeTable::CommandType, int(m_rows[i].Value(QStringLiteral("typecommand")).toLongLong()))));
    }
    // For an empty list the upper bound would be -1, below the lower bound 0, which std::clamp
    // does not allow.
    if (!m_rows.isEmpty())
        m_grid->selectRow(std::clamp(current, 0, int(m_rows.size()) - 1));
}

// Checks the grid's row against m_rows as well, because after a deletion the grid still has the
// old number of rows until ShowRows has run. Returns -1 when there is no usable row, and callers
// must test for it before indexing.
int CommandListPage::CurrentRow() const
{
    const int row = m_grid->currentRow();
    return row >= 0 && row < m_rows.size() ? row : -1;
}

void CommandListPage::AddCommand()
{
    StagedRow row(Details);
    // Code 1 is the type that TestCommand runs as a system command.
    row.SetValue(QStringLiteral("typecommand"), qint64(1));
    CommandEditor editor(row, this);
    if (editor.exec() != QDialog::Accepted)
        return;
    // A new entry runs last.
    qint64 last = 0;
    // Takes the highest value rather than the count, since deletions leave gaps: 1, 2 and 5 give 6
    // for the new entry. An empty list gives 1.
    for (const StagedRow& existing : std::as_const(m_rows))
        last = std::max(last, existing.Value(QStringLiteral("sort")).toLongLong());
    row.SetValue(QStringLiteral("sort"), last + 1);
    m_rows << row;
    ShowRows();
    // ShowRows keeps the old selection, so the new entry is selected after it.
    m_grid->selectRow(int(m_rows.size()) - 1);
}

void CommandListPage::EditCommand()
{
    const int current = CurrentRow();
    if (current < 0)
        return;
    // The dialog gets a copy, which replaces the entry once accepted. The copy carries "sort"
    // along, and the dialog does not write that value, so the entry keeps its place.
    StagedRow row = m_rows[current];
    CommandEditor editor(row, this);
    if (editor.exec() != QDialog::Accepted)
        return;
    m_rows[current] = row;
    ShowRows();
}

void CommandListPage::DeleteCommand()
{
    const int current = CurrentRow();
    // The row is tested first, so m_rows is not indexed with -1 to build the question.
    if (current < 0 ||
        !AskYesNo(this, QStringLiteral("Удалить команду ") +
                            m_rows[current].Value(QStringLiteral("name")).toString() + QStringLiteral(" ?")))
        return;
    // The other "sort" values are left alone: 1, 2, 3 without the middle one is 1, 3, which is
    // still in order.
    m_rows.removeAt(current);
    ShowRows();
}

void CommandListPage::MoveCommand(int step)
{
    const int current = CurrentRow();
    const int other = current + step;
    // The current row needs its own test: with nothing selected, a step of +1 gives -1 + 1 = 0,
    // which looks like a valid neighbour.
    if (current < 0 || other < 0 || other >= m_rows.size())
        return; // the first entry up, or the last down: nothing changes
    // The two entries trade their places in the running order.
    const QVariant mine = m_rows[current].Value(QStringLiteral("sort"));
    m_rows[current].SetValue(QStringLiteral("sort"), m_rows[other].Value(QStringLiteral("sort")));
    m_rows[other].SetValue(QStringLiteral("sort"), mine);
    // The list must follow the values. With "sort" 1 and 3, trading the values gives 3 and 1, and
    // swapping the entries brings the list back to 1 and 3 with the entries exchanged.
    m_rows.swapItemsAt(current, other);
    ShowRows();
    // The selection follows the moved entry, so repeated clicks carry the same one further.
    m_grid->selectRow(other);
}

void CommandListPage::TestCommand()
{
    const int current = CurrentRow();
    if (current < 0)
        return;
    const StagedRow& row = m_rows[current];
    const QString text = row.Value(QStringLiteral("textcommand")).toString();
    // The work captures copies of its input and shares the report by pointer, so it does not refer
    // to locals of this method. The report is read after RunBusy returns true.
    auto report = std::make_shared<QStringList>();
    if (row.Value(QStringLiteral("typecommand")).toLongLong() == 1) {
        if (RunBusy(this, QStringLiteral("Выполнение команды..."),
                    [text, report](const std::atomic_bool& stop) {
                        *report = RunSystemCommandLines(text, stop);
                    }))
            ShowInfo(this, report->join(QLatin1Char('\n')));
        // Every type other than 1 goes on to be run as a T-SQL script.
        return;
    }
    // The login comes from m_sql rather than the draft, and is fetched before the run so that the
    // work itself need not reach for the page.
    const OdbcLogin login = m_sql->Login();
    if (RunBusy(this, QStringLiteral("Выполнение скрипта..."),
                [login, text, report](const std::atomic_bool&) { *report << RunSqlScriptNow(login, text); }))
        ShowInfo(this, report->join(QLatin1Char('\n')));
}

CommandListFrame::CommandListFrame(QTabWidget* pages)
    : KindFrame(pages)
{
    AddPage(new CommandListPage(pages), QStringLiteral("Основные"));
    AddSharedPages({QStringLiteral("Расписание"), QStringLiteral("Завершение")});
}
