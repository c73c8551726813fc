/*
 * Builds the editor pages of a report task: one picks how many journal days and which tasks go in,
 * the other holds the mailbox and can send a trial letter. Both pages fill themselves in Load and
 * write back in Store, into the same settings row of the draft. The first page treats its list of
 * staged rows as the truth and the grid as a drawing of it: a check or filter change goes to the
 * list at once, while bulk changes alter the list and redraw. Load has to run before the buttons
 * that query or send, because it supplies the data module they use.
 */
#include "manager/editor/frames/ReportFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/BusyRun.h"
#include "gui/ColumnFit.h"
#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskDraft.h"
#include "manager/editor/frames/FrameWidgets.h"
#include "net/ReportSmtp.h"
#include "net/SmtpMail.h"
#include "shared/Codes.h"
#include "shared/StoreError.h"

namespace {

// Detail rows of the report, one per task: idtask names the task, Active is its check and
// typesendreport its filter.
const QString Details = QStringLiteral("sendreportdetails");
const QString Settings = QStringLiteral("tasksendreport");

// Positions of the grid's columns. The order has to match the header labels set in the
// constructor, and a new column also means raising the count of 5 given there.
enum ReportColumn
{
    ColumnActive,
    ColumnFilter,
    ColumnTask,
    ColumnKind,
    ColumnPeriodicity
};

} // namespace

ReportTasksPage::ReportTasksPage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Основные параметры"), this);
    auto* layout = new QVBoxLayout(box);
    auto* days = new QHBoxLayout;
    days->addWidget(new QLabel(QStringLiteral("Количество дней журнала включаемых в отчет:"), box));
    m_days = new QSpinBox(box);
    m_days->setObjectName(QStringLiteral("DaysAmount"));
    // Zero is allowed here so that a missing setting can be shown, but ValidateSettings turns it
    // away. The spin box clamps larger numbers: a stored 365 loads as 100, and Store then writes
    // 100.
    m_days->setRange(0, 100);
    days->addWidget(m_days);
    days->addStretch();
    layout->addLayout(days);

    auto* tools = new QHBoxLayout;
    auto* checkAll = new QToolButton(box);
    checkAll->setObjectName(QStringLiteral("ToolBtn_CheckAll"));
    checkAll->setText(QStringLiteral("Установить все флажки"));
    auto* uncheckAll = new QToolButton(box);
    uncheckAll->setObjectName(QStringLiteral("ToolBtn_UnCheckAll"));
    uncheckAll->setText(QStringLiteral("Снять все флажки"));
    auto* fill = new QPushButton(QStringLiteral("Обновить"), box);
    fill->setObjectName(QStringLiteral("Btn_Fill"));
    fill->setToolTip(QStringLiteral("Обновить список доступных задач"));
    tools->addWidget(checkAll);
    tools->addWidget(uncheckAll);
    tools->addStretch();
    tools->addWidget(fill);
    layout->addLayout(tools);

    m_grid = new QTableWidget(0, 5, box);
    m_grid->setObjectName(QStringLiteral("DBGridSendreportdetails"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Вкл."), QStringLiteral("Фильтр записей"),
                                       QStringLiteral("Задача"), QStringLiteral("Вид задачи"),
                                       QStringLiteral("Периодичность")});
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FitColumns(m_grid, m_grid->horizontalHeader(), {ColumnTask, ColumnKind, ColumnPeriodicity}, ColumnTask);
    layout->addWidget(m_grid, 1);

    connect(checkAll, &QToolButton::clicked, this, [this] { CheckAll(true); });
    connect(uncheckAll, &QToolButton::clicked, this, [this] { CheckAll(false); });
    connect(fill, &QPushButton::clicked, this, &ReportTasksPage::Fill);
    // Only checks are written from here; the filter combo boxes are cell widgets with a connection
    // of their own. The grid row is used directly as the index into m_rows, so sorting the grid
    // would tie checks to the wrong tasks.
    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == ColumnActive && item->row() < m_rows.size())
            m_rows[item->row()].SetValue(QStringLiteral("Active"), item->checkState() == Qt::Checked);
    });
}

// Maps each task that is not a group from its id to its name, kind and periodicity. The map is
// cleared before the query, so a StoreError leaves it empty; the callers catch the error.
void ReportTasksPage::ReadTasks()
{
    m_tasks.clear();
    for (const StoreRow& row : m_dm->store().query(
             QStringLiteral("SELECT id, name, typetask, periodicity FROM tasks WHERE isgroup = 'N'")))
        m_tasks.insert(row.integer(QStringLiteral("id")),
                       {row.text(QStringLiteral("name")), int(row.integer(QStringLiteral("typetask"))),
                        int(row.integer(QStringLiteral("periodicity")))});
}

void ReportTasksPage::Load(const TaskDraft& draft)
{
    m_dm = &draft.Module();
    m_taskId = draft.TaskId();
    m_days->setValue(int(draft.Settings(Settings).Value(QStringLiteral("DaysAmount")).toLongLong()));
    m_rows = draft.Details(Details);
    try {
        // Has to come before the removal and the drawing below, which look tasks up in the map. If
        // it fails, the map is empty, no row is removed, and the rows are shown with blank names
        // instead of dropping out of the draft.
        ReadTasks();
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка заполнения: ") + error.text());
    }
    // A row of a task whose records the report does not carry would look as if it sent them; it
    // goes, and saving drops it.
    m_rows.removeIf([this](const StagedRow& row) {
        // A row whose task is not in the map stays, since its kind cannot be judged.
        const auto task = m_tasks.constFind(row.Value(QStringLiteral("idtask")).toLongLong());
        return task != m_tasks.cend() && !ReportCarriesKind(task->kind);
    });
    ShowRows();
}

// The whole list replaces the draft's details, unchecked rows included, so what Load removed or
// Fill rebuilt reaches the draft only here.
void ReportTasksPage::Store(TaskDraft& draft) const
{
    draft.Settings(Settings).SetValue(QStringLiteral("DaysAmount"), qint64(m_days->value()));
    draft.SetDetails(Details, m_rows);
}

void ReportTasksPage::ValidateSettings(QStringList& messages) const
{
    bool whole = false;
    // The text is tested rather than value(), so that an emptied box is caught: it fails to
    // convert and gives the message. "0" converts but is refused as well, while "7" passes.
    const int days = m_days->cleanText().toInt(&whole);
    if (!whole || days == 0)
        messages << QStringLiteral("Не верно указано количество дней журнала включаемых в отчет");
}

// Redraws the grid from m_rows, with row i of the grid showing element i of the list. It has to be
// called whenever the list is replaced or changed in bulk.
void ReportTasksPage::ShowRows()
{
    // Without this, placing the items would raise itemChanged and write to m_rows while it is
    // being drawn. The signals come back when the method returns.
    const QSignalBlocker quiet(m_grid);
    m_grid->setRowCount(int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i) {
        StagedRow& row = m_rows[i];
        auto* active = new QTableWidgetItem;
        // Without the editable flag the check can be toggled, but no text can be typed into the
        // cell.
        active->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        active->setCheckState(row.Value(QStringLiteral("Active")).toBool() ? Qt::Checked : Qt::Unchecked);
        m_grid->setItem(i, ColumnActive, active);
        auto* filter = new QComboBox(m_grid);
        FillCodes(filter, CodeTable::ReportFilter);
        SelectCode(filter, row.Value(QStringLiteral("typesendreport")).toLongLong());
        // Connected after SelectCode, so showing the stored filter does not count as an edit. The
        // lambda holds the index and not a reference to the row, because Fill and Load replace the
        // list; the bounds test covers a list that has become shorter.
        connect(filter, &QComboBox::currentIndexChanged, this, [this, i, filter] {
            if (i < m_rows.size())
                m_rows[i].SetValue(QStringLiteral("typesendreport"), qint64(ChosenCode(filter)));
        });
        m_grid->setCellWidget(i, ColumnFilter, filter);
        // An id missing from the map gives a default TaskInfo, with an empty name and zeros for
        // kind and periodicity, so the row is still drawn.
        const TaskInfo task = m_tasks.value(row.Value(QStringLiteral("idtask")).toLongLong());
        const auto readOnly = [](const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setToolTip(text); // whole where the column cuts it short
            return item;
        };
        m_grid->setItem(i, ColumnTask, readOnly(task.name));
        m_grid->setItem(i, ColumnKind, readOnly(CodeLabelText(CodeTable::TaskKind, task.kind)));
        m_grid->setItem(i, ColumnPeriodicity,
                        readOnly(CodeLabelText(CodeTable::Periodicity, task.periodicity)));
    }
}

// Rebuilds the list from the tasks now in the database. Rows of tasks that no longer exist drop
// out, even if they were checked.
void ReportTasksPage::Fill()
{
    // The tasks checked keep their check and their filter; every other task whose records the
    // report carries comes unchecked, with only the records with errors.
    QHash<qint64, qint64> checked;
    for (const StagedRow& row : std::as_const(m_rows))
        if (row.Value(QStringLiteral("Active")).toBool())
            checked.insert(row.Value(QStringLiteral("idtask")).toLongLong(),
                           row.Value(QStringLiteral("typesendreport")).toLongLong());
    // The new list is built aside and takes the place of m_rows only after both queries succeed;
    // on an error the old rows and the grid stay as they are.
    QList<StagedRow> rows;
    try {
        ReadTasks();
        // The report's own task is left out by its id, so a report cannot list itself.
        for (const StoreRow& task : m_dm->store().query(
                 QStringLiteral(
                     "SELECT id, typetask FROM tasks WHERE isgroup = 'N' AND id <> :id ORDER BY id"),
                 {{QStringLiteral("id"), m_taskId}})) {
            if (!ReportCarriesKind(int(task.integer(QStringLiteral("typetask")))))
                continue;
            const qint64 id = task.integer(QStringLiteral("id"));
            StagedRow row(Details);
            row.SetValue(QStringLiteral("idtask"), id);
            // Only checked tasks are in the map. If task 7 was checked with filter 2 and task 8
            // was unchecked with filter 2, task 7 keeps 2 and its check, while task 8 falls back
            // to 1 and stays unchecked.
            row.SetValue(QStringLiteral("typesendreport"), checked.value(id, 1));
            row.SetValue(QStringLiteral("Active"), checked.contains(id));
            rows << row;
        }
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка заполнения: ") + error.text());
        return;
    }
    m_rows = rows;
    ShowRows();
}

// The filters survive the redraw, since each combo box has already written its choice to the list.
void ReportTasksPage::CheckAll(bool active)
{
    for (StagedRow& row : m_rows)
        row.SetValue(QStringLiteral("Active"), active);
    ShowRows();
}

MailPage::MailPage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Параметры почтового ящика"), this);
    auto* layout = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    // The object names given to these boxes are also the names of the settings columns that Load
    // and Store use.
    const auto line = [&](const char* name) {
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    m_host = line("MailHost");
    form->addRow(QStringLiteral("SMTP-сервер:"), m_host);
    m_ssl = new QCheckBox(QStringLiteral("Подключаться через безопасное соединение (SSL)"), box);
    m_ssl->setObjectName(QStringLiteral("UseConnectSSL"));
    form->addRow(QString(), m_ssl);
    m_port = line("MailPort");
    form->addRow(QStringLiteral("Порт:"), m_port);
    m_user = line("MailUsername");
    form->addRow(QStringLiteral("Пользователь:"), m_user);
    m_password = NewPasswordBox(box, QStringLiteral("MailPassword"));
    form->addRow(QStringLiteral("Пароль:"), m_password);
    m_from = line("MailFrom");
    form->addRow(QStringLiteral("Почтовый адрес (отправитель):"), m_from);
    m_to = line("MailTo");
    form->addRow(QStringLiteral("Почтовые адреса получателей (разделять ;)"), m_to);
    m_subject = line("MailSubject");
    form->addRow(QStringLiteral("Тема письма:"), m_subject);
    layout->addLayout(form);
    auto* test = new QPushButton(QStringLiteral("Отправить тестовое письмо"), box);
    test->setObjectName(QStringLiteral("sbSendEmailTest"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(test);
    layout->addLayout(row);
    layout->addStretch();
    // A click on the box (not loading it) sets the usual port of the choice.
    connect(m_ssl, &QCheckBox::clicked, this, [this](bool checked) {
        m_port->setText(checked ? QStringLiteral("465") : QStringLiteral("25"));
    });
    connect(test, &QPushButton::clicked, this, &MailPage::SendTestMail);
}

void MailPage::Load(const TaskDraft& draft)
{
    m_dm = &draft.Module();
    const StagedRow& settings = draft.Settings(Settings);
    m_host->setText(settings.Value(QStringLiteral("MailHost")).toString());
    m_ssl->setChecked(settings.Value(QStringLiteral("UseConnectSSL")).toBool());
    m_port->setText(settings.Value(QStringLiteral("MailPort")).toString());
    m_user->setText(settings.Value(QStringLiteral("MailUsername")).toString());
    // The stored password is put in as not typed, which lets Store tell it from one the user has
    // entered.
    SetPasswordUntyped(m_password, settings.Value(QStringLiteral("MailPassword")).toString());
    m_from->setText(settings.Value(QStringLiteral("MailFrom")).toString());
    m_to->setText(settings.Value(QStringLiteral("MailTo")).toString());
    m_subject->setText(settings.Value(QStringLiteral("MailSubject")).toString());
}

void MailPage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(Settings);
    settings.SetValue(QStringLiteral("MailHost"), m_host->text());
    settings.SetValue(QStringLiteral("UseConnectSSL"), m_ssl->isChecked());
    settings.SetValue(QStringLiteral("MailPort"), m_port->text());
    settings.SetValue(QStringLiteral("MailUsername"), m_user->text());
    // If nothing was typed, the column is left alone and the draft keeps the password it had.
    if (PasswordTyped(m_password))
        settings.SetValue(QStringLiteral("MailPassword"), m_password->text());
    settings.SetValue(QStringLiteral("MailFrom"), m_from->text());
    settings.SetValue(QStringLiteral("MailTo"), m_to->text());
    settings.SetValue(QStringLiteral("MailSubject"), m_subject->text());
}

// Sends one letter with the current contents of the page and reports the outcome. Nothing is
// written to the draft, so a mailbox can be tried before the task is saved.
void MailPage::SendTestMail()
{
    // The boxes as they stand, not what is stored, with the program parameters the Agent's
    // reports go with; sent as UTF-8 like the reports.
    SmtpSettings smtp;
    try {
        // Settings that cannot be put together raise StoreError, and the method ends before any
        // connection is tried.
        smtp = ReportSmtpSettings(
            {m_host->text(), m_port->text(), m_ssl->isChecked(), m_user->text(), m_password->text()},
            m_dm->Params());
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка отправки тестового письма: \n") + error.text());
        return;
    }
    MailMessage message;
    message.from = m_from->text().trimmed();
    message.to = MailRecipients(m_to->text());
    message.subject = m_subject->text();
    message.body = QStringLiteral("Тестовое письмо программы \"Marvoss stowly 3\"!");
    message.date = QDateTime::currentDateTime();
    // The outcome is shared with the work so that it outlives this method if need be. The settings
    // and the message are captured by value, so the work does not touch the widgets.
    auto failure = std::make_shared<std::optional<QString>>();
    if (!RunBusy(this, QStringLiteral("Отправка тестового письма..."),
                 [smtp, message, failure](const std::atomic_bool&) { *failure = SendMail(smtp, message); }))
        return;
    // An empty optional means the letter was sent; otherwise it holds the text of the error.
    if (*failure)
        ShowError(this, QStringLiteral("Ошибка отправки тестового письма: \n") + **failure);
    else
        ShowInfo(this, QStringLiteral("Тестовое письмо успешно отправлено!"));
}

// Adds the two pages of its own, then asks the base class for the shared ones, which are picked by
// their captions.
ReportFrame::ReportFrame(QTabWidget* pages)
    : KindFrame(pages)
{
    AddPage(new ReportTasksPage(pages), QStringLiteral("Основные"));
    AddPage(new MailPage(pages), QStringLiteral("Параметры почты"));
    AddSharedPages({QStringLiteral("Расписание"), QStringLiteral("Завершение")});
}
