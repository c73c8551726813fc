/*
 * Builds pages of task settings: the schedule, the archive files, the commands around a task and
 * its time limit. On each page the constructor makes the widgets, Load fills them from a TaskDraft
 * and Store writes them back. The widgets are the page's only copy of the values, so Store without
 * an earlier Load would write their defaults over the draft. Load and Store must also agree on
 * each value's name. Where a page checks its input, it reads the widgets, not the draft.
 */
#include "manager/editor/frames/CommonFrames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/MessageBoxes.h"
#include "manager/data/TaskDraft.h"
#include "manager/editor/frames/FrameWidgets.h"
#include "shared/Codes.h"

namespace {

// One folder for the whole process, empty until the first choice. It is returned by reference so
// that ChooseFolder can overwrite it; the public LastChosenFolder gives out a copy.
QString& lastChosenFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString LastChosenFolder()
{
    return lastChosenFolder();
}

// Uses folder both as the starting point and as the result. When the user cancels, it returns
// false and leaves both folder and the remembered folder unchanged, so callers can pass in the
// current text and ignore it on false.
bool ChooseFolder(QWidget* parent, QString& folder, const QString& title)
{
    // A blank path gives no starting point, so the dialog opens at the folder chosen last,
    // whichever page that was on.
    const QString start = folder.trimmed().isEmpty() ? lastChosenFolder() : folder;
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, start);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    lastChosenFolder() = chosen;
    return true;
}

ScheduleFrame::ScheduleFrame(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Расписание"), this);
    auto* layout = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    m_periodicity = new QComboBox(box);
    m_periodicity->setObjectName(QStringLiteral("periodicity"));
    FillCodes(m_periodicity, CodeTable::Periodicity);
    form->addRow(QStringLiteral("Назначить задание:"), m_periodicity);
    m_timeStartLabel = new QLabel(QStringLiteral("Время начала: "), box);
    m_timeStart = new QTimeEdit(box);
    m_timeStart->setObjectName(QStringLiteral("time_start"));
    m_timeStart->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(m_timeStartLabel, m_timeStart);
    m_onceAtDay = new QCheckBox(QStringLiteral("Единожды за день"), box);
    form->addRow(QString(), m_onceAtDay);
    layout->addLayout(form);

    m_repeat = new QCheckBox(QStringLiteral("Повторять задание"), box);
    m_repeat->setObjectName(QStringLiteral("pday_repeat"));
    layout->addWidget(m_repeat);
    m_repeatPanel = new QWidget(box);
    auto* repeat = new QHBoxLayout(m_repeatPanel);
    repeat->setContentsMargins(20, 0, 0, 0);
    repeat->addWidget(new QLabel(QStringLiteral("Каждые:"), m_repeatPanel));
    m_repeatValue = new QSpinBox(m_repeatPanel);
    // The spin box pulls values into its range, so a missing repeat value, read as 0 in Load,
    // shows as 1 and is stored as 1.
    m_repeatValue->setRange(1, 100000);
    repeat->addWidget(m_repeatValue);
    m_repeatVariant = new QComboBox(m_repeatPanel);
    FillCodes(m_repeatVariant, CodeTable::RepeatVariant);
    repeat->addWidget(m_repeatVariant);
    repeat->addWidget(new QLabel(QStringLiteral("Выполнять до:"), m_repeatPanel));
    m_repeatStop = new QTimeEdit(m_repeatPanel);
    m_repeatStop->setObjectName(QStringLiteral("repeat_time_stop"));
    m_repeatStop->setDisplayFormat(QStringLiteral("HH:mm"));
    repeat->addWidget(m_repeatStop);
    repeat->addStretch();
    layout->addWidget(m_repeatPanel);

    // UpdatePeriodicityPage picks a page by the index of the chosen periodicity, so the pages must
    // be added in the order of the combo box entries. The two blank pages hold the places of
    // choices that have no boxes of their own.
    m_pages = new QStackedWidget(box);
    m_pages->addWidget(new QWidget(m_pages)); // "День"
    auto* week = new QWidget(m_pages);
    auto* weekLayout = new QGridLayout(week);
    const QStringList days{QStringLiteral("Понедельник"), QStringLiteral("Вторник"),
                           QStringLiteral("Среда"),       QStringLiteral("Четверг"),
                           QStringLiteral("Пятница"),     QStringLiteral("Суббота"),
                           QStringLiteral("Воскресенье")};
    for (int i = 0; i < days.size(); ++i) {
        auto* day = new QCheckBox(days[i], week);
        // The number in the object name is the one Load and Store use in the value's name: index
        // 0, Monday, is Weekday_1.
        day->setObjectName(QStringLiteral("Weekday_%1").arg(i + 1));
        m_weekdays << day;
        // Fills columns of four from the top: Thursday (i = 3) goes to row 3 of column 0, Friday
        // (i = 4) to row 0 of column 1. Column 2 stays free for the two buttons.
        weekLayout->addWidget(day, i % 4, i / 4);
    }
    auto* weekAll = new QPushButton(QStringLiteral("Отметить все"), week);
    auto* weekNone = new QPushButton(QStringLiteral("Снять все"), week);
    weekLayout->addWidget(weekAll, 0, 2);
    weekLayout->addWidget(weekNone, 1, 2);
    m_pages->addWidget(week);
    auto* month = new QWidget(m_pages);
    auto* monthLayout = new QGridLayout(month);
    const QStringList months{QStringLiteral("Январь"),  QStringLiteral("Февраль"), QStringLiteral("Март"),
                             QStringLiteral("Апрель"),  QStringLiteral("Май"),     QStringLiteral("Июнь"),
                             QStringLiteral("Июль"),    QStringLiteral("Август"),  QStringLiteral("Сентябрь"),
                             QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"),  QStringLiteral("Декабрь")};
    for (int i = 0; i < months.size(); ++i) {
        auto* item = new QCheckBox(months[i], month);
        item->setObjectName(QStringLiteral("Month_%1").arg(i + 1));
        m_months << item;
        // The twelve months fill columns 0 to 2: December (i = 11) lands in row 3, column 2. The
        // buttons therefore go into column 3.
        monthLayout->addWidget(item, i % 4, i / 4);
    }
    auto* monthAll = new QPushButton(QStringLiteral("Отметить все"), month);
    auto* monthNone = new QPushButton(QStringLiteral("Снять все"), month);
    monthLayout->addWidget(monthAll, 0, 3);
    monthLayout->addWidget(monthNone, 1, 3);
    auto* dayRow = new QHBoxLayout;
    dayRow->addWidget(new QLabel(QStringLiteral("По:"), month));
    m_monthDay = new QSpinBox(month);
    m_monthDay->setRange(1, 31);
    dayRow->addWidget(m_monthDay);
    dayRow->addWidget(new QLabel(QStringLiteral("числам месяцев"), month));
    dayRow->addStretch();
    // Row 4 is the first one below the months, and the day's row spans all four columns.
    monthLayout->addLayout(dayRow, 4, 0, 1, 4);
    m_pages->addWidget(month);
    m_pages->addWidget(new QWidget(m_pages)); // after the system's start
    layout->addWidget(m_pages);
    layout->addStretch();

    const auto setAll = [](const QList<QCheckBox*>& boxes, bool on) {
        for (QCheckBox* each : boxes)
            each->setChecked(on);
    };
    // setAll is copied into each handler because the local one is gone once the constructor ends.
    // The box lists are members, reached through this.
    connect(weekAll, &QPushButton::clicked, this, [this, setAll] { setAll(m_weekdays, true); });
    connect(weekNone, &QPushButton::clicked, this, [this, setAll] { setAll(m_weekdays, false); });
    connect(monthAll, &QPushButton::clicked, this, [this, setAll] { setAll(m_months, true); });
    connect(monthNone, &QPushButton::clicked, this, [this, setAll] { setAll(m_months, false); });
    connect(m_periodicity, &QComboBox::currentIndexChanged, this, &ScheduleFrame::UpdatePeriodicityPage);
    connect(m_repeat, &QCheckBox::toggled, this, &ScheduleFrame::UpdateRepeatPanel);
    // The combo box was filled before its signal was connected, and an unticked box sends no
    // signal, so the first state is set by hand.
    UpdatePeriodicityPage();
    UpdateRepeatPanel();
}

void ScheduleFrame::UpdatePeriodicityPage()
{
    // Without a choice the index is -1, which is shown as the first page.
    const int page = std::max(0, m_periodicity->currentIndex());
    m_pages->setCurrentIndex(page);
    // After the system's start the time is the delay after it.
    m_onceAtDay->setVisible(page == 3);
    m_timeStartLabel->setText(page == 3 ? QStringLiteral("Время задержки: ")
                                        : QStringLiteral("Время начала: "));
}

void ScheduleFrame::UpdateRepeatPanel()
{
    // The fields in the panel keep their values while hidden, so ticking the box again brings them
    // back.
    m_repeatPanel->setVisible(m_repeat->isChecked());
}

void ScheduleFrame::Load(const TaskDraft& draft)
{
    SelectCode(m_periodicity, draft.Value(QStringLiteral("periodicity")).toLongLong());
    // A missing time converts to an invalid QTime, which the time edit ignores, so the time
    // already shown stays.
    m_timeStart->setTime(draft.Value(QStringLiteral("time_start")).toTime());
    m_onceAtDay->setChecked(draft.Value(QStringLiteral("OnceAtDay")).toBool());
    m_repeat->setChecked(draft.Value(QStringLiteral("repeat")).toBool());
    m_repeatValue->setValue(int(draft.Value(QStringLiteral("repeat_value")).toLongLong()));
    SelectCode(m_repeatVariant, draft.Value(QStringLiteral("repeat_variant")).toLongLong());
    m_repeatStop->setTime(draft.Value(QStringLiteral("repeat_time_stop")).toTime());
    for (int i = 0; i < m_weekdays.size(); ++i)
        m_weekdays[i]->setChecked(draft.Value(QStringLiteral("Weekday_%1").arg(i + 1)).toBool());
    for (int i = 0; i < m_months.size(); ++i)
        m_months[i]->setChecked(draft.Value(QStringLiteral("Month_%1").arg(i + 1)).toBool());
    // A missing day reads as 0 and is raised to 1, the lowest value the box allows.
    m_monthDay->setValue(int(draft.Value(QStringLiteral("Month_Day")).toLongLong()));
    // The signals come only when a value changes, so a draft that matches the current widgets
    // would send none. The direct calls bring the page and the panel into line either way.
    UpdatePeriodicityPage();
    UpdateRepeatPanel();
}

// Writes every field, including those hidden by the current choice. Weekdays are kept for a
// monthly task, for instance, and are there again when the user switches back.
void ScheduleFrame::Store(TaskDraft& draft) const
{
    // Without a choice currentData() is an invalid QVariant, which converts to 0.
    draft.SetValue(QStringLiteral("periodicity"), qint64(m_periodicity->currentData().toInt()));
    draft.SetValue(QStringLiteral("time_start"), m_timeStart->time());
    draft.SetValue(QStringLiteral("OnceAtDay"), m_onceAtDay->isChecked());
    draft.SetValue(QStringLiteral("repeat"), m_repeat->isChecked());
    draft.SetValue(QStringLiteral("repeat_value"), qint64(m_repeatValue->value()));
    draft.SetValue(QStringLiteral("repeat_variant"), qint64(m_repeatVariant->currentData().toInt()));
    draft.SetValue(QStringLiteral("repeat_time_stop"), m_repeatStop->time());
    for (int i = 0; i < m_weekdays.size(); ++i)
        draft.SetValue(QStringLiteral("Weekday_%1").arg(i + 1), m_weekdays[i]->isChecked());
    for (int i = 0; i < m_months.size(); ++i)
        draft.SetValue(QStringLiteral("Month_%1").arg(i + 1), m_months[i]->isChecked());
    draft.SetValue(QStringLiteral("Month_Day"), qint64(m_monthDay->value()));
}

// Adds one message for each problem and does not stop at the first, so the user sees them
// together. Messages already in the list are kept, and a page in order adds none.
void ScheduleFrame::ValidateSettings(QStringList& messages) const
{
    if (m_periodicity->currentText().trimmed().isEmpty())
        messages << QStringLiteral("Не указана периодичность");
    // A task that would never run: said here rather than found out when nothing ran.
    const auto noneChecked = [](const QList<QCheckBox*>& boxes) {
        return std::none_of(boxes.cbegin(), boxes.cend(),
                            [](const QCheckBox* box) { return box->isChecked(); });
    };
    // The checks compare the code of the choice, while UpdatePeriodicityPage goes by its index.
    const int periodicity = ChosenCode(m_periodicity);
    // Boxes matter just for the periodicity that uses them, so unticked weekdays are no problem
    // for a monthly task.
    if (periodicity == PeriodicityWeekly && noneChecked(m_weekdays))
        messages << QStringLiteral(
            "Не выбран ни один день недели: еженедельная задача не выполнится никогда");
    if (periodicity == PeriodicityMonthly && noneChecked(m_months))
        messages << QStringLiteral("Не выбран ни один месяц: ежемесячная задача не выполнится никогда");
    // The stop time plays a part only in repeating, so it is not checked when the task runs once.
    if (m_repeat->isChecked()) {
        // Hours and minutes only: seconds play no part.
        const QTime start(m_timeStart->time().hour(), m_timeStart->time().minute());
        const QTime stop(m_repeatStop->time().hour(), m_repeatStop->time().minute());
        // Equal times are refused as well: 10:00:10 and 10:00:50 both become 10:00. A span over
        // midnight, such as 22:00 to 02:00, is also refused, as both times are taken within one
        // day.
        if (start >= stop)
            messages << QStringLiteral("Не верно указано расписание выполнять до");
    }
}

namespace {

// Giving the list to the item's constructor appends the row and makes the list its owner. List
// items are not editable by default, and without the added flag the user could not type a folder
// in place.
QListWidgetItem* addFolderRow(QListWidget* list, const QString& folder)
{
    auto* row = new QListWidgetItem(folder, list);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    return row;
}

} // namespace

ArchiveFilesFrame::ArchiveFilesFrame(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Параметры файлов архивов"), this);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(QStringLiteral("Каталог архивов:"), box));
    auto* pathRow = new QHBoxLayout;
    m_path = new QLineEdit(box);
    m_path->setObjectName(QStringLiteral("Arhive_Path"));
    auto* browse = new QToolButton(box);
    browse->setText(QStringLiteral("…"));
    pathRow->addWidget(m_path);
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);
    m_copy = new QCheckBox(QStringLiteral("Дублировать архивы в каталоги ..."), box);
    m_copy->setObjectName(QStringLiteral("ChB_Arhive_CopyArhiv"));
    layout->addWidget(m_copy);
    auto* tools = new QHBoxLayout;
    m_add = new QToolButton(box);
    m_add->setText(QStringLiteral("Добавить"));
    m_add->setToolTip(QStringLiteral("Добавить запись"));
    m_remove = new QToolButton(box);
    m_remove->setText(QStringLiteral("Удалить запись"));
    m_browseRow = new QToolButton(box);
    m_browseRow->setText(QStringLiteral("…"));
    m_browseRow->setToolTip(QStringLiteral("Путь к файлам..."));
    tools->addWidget(m_add);
    tools->addWidget(m_remove);
    tools->addWidget(m_browseRow);
    tools->addStretch();
    layout->addLayout(tools);
    m_folders = new QListWidget(box);
    m_folders->setObjectName(QStringLiteral("DBGrid_arhivepathcopy"));
    m_folders->setMaximumHeight(90);
    layout->addWidget(m_folders);
    auto* form = new QFormLayout;
    m_maxCount = new QSpinBox(box);
    // 0 stands for no limit, as the label says. A stored count above 100 is shown as 100, and
    // Store then writes 100.
    m_maxCount->setRange(0, 100);
    form->addRow(QStringLiteral("Количество одновременно хранимых архивов (0- не ограничено) :"), m_maxCount);
    m_prefix = new QLineEdit(box);
    m_prefix->setObjectName(QStringLiteral("Arhive_PrefixName"));
    // A longer prefix is cut to 50 characters when it is put into the box, also by Load and
    // SetNaming.
    m_prefix->setMaxLength(50);
    form->addRow(QStringLiteral("Префикс имени архива:"), m_prefix);
    m_postfix = new QComboBox(box);
    FillCodes(m_postfix, CodeTable::ArchivePostfix);
    form->addRow(QStringLiteral("Окончание имени архива:"), m_postfix);
    layout->addLayout(form);
    m_verify = new QCheckBox(QStringLiteral("Проверять восстановлением"), box);
    m_verify->setObjectName(QStringLiteral("ChB_VerifyRestore"));
    m_verify->setToolTip(
        QStringLiteral("Каждый новый архив восстанавливается во временное место и проверяется; "
                       "пока проверка не пройдена, старые архивы не удаляются"));
    layout->addWidget(m_verify);
    layout->addStretch();

    connect(browse, &QToolButton::clicked, this, [this] {
        // Starts from the text in the box, so the dialog opens at the present folder. The box
        // changes only if a folder was chosen.
        QString folder = m_path->text();
        if (ChooseFolder(this, folder, QStringLiteral("Путь к файлам...")))
            m_path->setText(folder);
    });
    connect(m_copy, &QCheckBox::toggled, this, &ArchiveFilesFrame::UpdateControls);
    // A new row starts empty and is typed in place, or filled through "…".
    connect(m_add, &QToolButton::clicked, this, [this] {
        m_folders->setFocus();
        QListWidgetItem* row = addFolderRow(m_folders, QString());
        // The other two buttons work on the current row, so the new row is made current before
        // editing begins; "…" then fills this row and not the one selected earlier.
        m_folders->setCurrentItem(row);
        m_folders->editItem(row);
    });
    connect(m_browseRow, &QToolButton::clicked, this, [this] {
        QListWidgetItem* row = m_folders->currentItem();
        if (!row)
            return;
        QString folder = row->text();
        if (ChooseFolder(this, folder, QStringLiteral("Путь к файлам...")))
            row->setText(folder);
    });
    connect(m_remove, &QToolButton::clicked, this, [this] {
        // The row is tested first, so the question does not appear when there is nothing to
        // delete. takeItem gives the item up to the caller, and without the delete it would leak.
        if (m_folders->currentRow() >= 0 && AskYesNo(this, QStringLiteral("Удалить строку ?")))
            delete m_folders->takeItem(m_folders->currentRow());
    });
    UpdateControls();
}

// Greys out the folder list and its buttons while copying is off. The rows stay in the list, and
// Store still hands them over, so turning copying off does not lose them.
void ArchiveFilesFrame::UpdateControls()
{
    for (QWidget* widget : {static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_remove),
                            static_cast<QWidget*>(m_browseRow), static_cast<QWidget*>(m_folders)})
        widget->setEnabled(m_copy->isChecked());
}

void ArchiveFilesFrame::Load(const TaskDraft& draft)
{
    m_path->setText(draft.Value(QStringLiteral("Arhive_Path")).toString());
    m_copy->setChecked(draft.Value(QStringLiteral("Arhive_CopyArhiv")).toBool());
    // Load can run again on a filled page; without clearing, the new folders would be added after
    // the old ones.
    m_folders->clear();
    for (const QString& folder : draft.DuplicateFolders())
        addFolderRow(m_folders, folder);
    m_maxCount->setValue(int(draft.Value(QStringLiteral("Arhive_MaxCount")).toLongLong()));
    m_prefix->setText(draft.Value(QStringLiteral("Arhive_PrefixName")).toString());
    SelectCode(m_postfix, draft.Value(QStringLiteral("Arhive_PostfixName")).toLongLong());
    m_verify->setChecked(draft.Value(QStringLiteral("VerifyRestore")).toBool());
    // Setting the tick to the state it already has sends no signal, so the controls are updated
    // here in any case.
    UpdateControls();
}

void ArchiveFilesFrame::Store(TaskDraft& draft) const
{
    draft.SetValue(QStringLiteral("Arhive_Path"), m_path->text());
    draft.SetValue(QStringLiteral("Arhive_CopyArhiv"), m_copy->isChecked());
    // Takes the rows in the order shown. Blank rows and duplicates are passed on as they are.
    QStringList folders;
    for (int i = 0; i < m_folders->count(); ++i)
        folders << m_folders->item(i)->text();
    draft.SetDuplicateFolders(folders);
    draft.SetValue(QStringLiteral("Arhive_MaxCount"), qint64(m_maxCount->value()));
    draft.SetValue(QStringLiteral("Arhive_PrefixName"), m_prefix->text());
    draft.SetValue(QStringLiteral("Arhive_PostfixName"), qint64(m_postfix->currentData().toInt()));
    draft.SetValue(QStringLiteral("VerifyRestore"), m_verify->isChecked());
}

// Reads the widgets, so the result includes edits that Store has not yet put into the draft. A
// negative code, meaning no choice, becomes 0.
ArchiveNaming ArchiveFilesFrame::Naming() const
{
    return {m_maxCount->value(), m_prefix->text(), std::max(0, ChosenCode(m_postfix))};
}

// The counterpart of Naming. It changes just these three widgets, within their own limits on range
// and length, and the draft learns of it at the next Store.
void ArchiveFilesFrame::SetNaming(const ArchiveNaming& naming)
{
    m_maxCount->setValue(naming.maxCount);
    m_prefix->setText(naming.prefix);
    SelectCode(m_postfix, naming.postfix);
}

// Tests trimmed text, so a path or prefix made of spaces counts as missing. The checks do not
// depend on each other, and one call can add up to three messages.
void ArchiveFilesFrame::ValidateSettings(QStringList& messages) const
{
    if (m_path->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан каталог архивов");
    if (m_prefix->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан префикс имени архива");
    if (m_postfix->currentText().trimmed().isEmpty())
        messages << QStringLiteral("Не указано окончание имени архива");
}

CommandsFrame::CommandsFrame(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Пре-пост комманды системы"), this);
    auto* layout = new QVBoxLayout(box);
    auto* splitter = new QSplitter(Qt::Vertical, box);
    // The edit parameter is a reference to a pointer, so the helper sets the member m_pre or
    // m_post itself. Capturing by reference is fine here because the helper is not used after the
    // constructor.
    const auto memo = [&](const QString& title, QPlainTextEdit*& edit, const char* name) {
        auto* part = new QWidget(splitter);
        auto* partLayout = new QVBoxLayout(part);
        partLayout->setContentsMargins(0, 0, 0, 0);
        partLayout->addWidget(new QLabel(title, part));
        edit = new QPlainTextEdit(part);
        edit->setObjectName(QString::fromLatin1(name));
        // Without wrapping, each line on the screen is one line of the command text.
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        partLayout->addWidget(edit);
        splitter->addWidget(part);
    };
    memo(QStringLiteral("Выполнить команду перед выполнением задачи"), m_pre, "DBMemoCommandPre");
    memo(QStringLiteral("Выполнить команду после выполнения задачи"), m_post, "DBMemoCommandPost");
    layout->addWidget(splitter);
}

void CommandsFrame::Load(const TaskDraft& draft)
{
    m_pre->setPlainText(draft.Value(QStringLiteral("CommandPre")).toString());
    m_post->setPlainText(draft.Value(QStringLiteral("CommandPost")).toString());
}

void CommandsFrame::Store(TaskDraft& draft) const
{
    // toPlainText() separates lines with \n, so text loaded with \r\n is stored with \n even if
    // the user did not touch it.
    draft.SetValue(QStringLiteral("CommandPre"), m_pre->toPlainText());
    draft.SetValue(QStringLiteral("CommandPost"), m_post->toPlainText());
}

TimeLimitFrame::TimeLimitFrame(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Завершение"), this);
    auto* layout = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    m_control = new QCheckBox(QStringLiteral("Прервать выполнение задачи через:"), box);
    m_control->setObjectName(QStringLiteral("MaxWorkControl"));
    m_hours = new QSpinBox(box);
    m_hours->setObjectName(QStringLiteral("MaxWork_HH"));
    m_hours->setRange(0, 99);
    m_minutes = new QSpinBox(box);
    m_minutes->setObjectName(QStringLiteral("MaxWork_MM"));
    // With 99 hours the longest limit is 99:59. Ninety minutes has to be entered as 1 and 30.
    m_minutes->setRange(0, 59);
    // A box left blank means no hours or minutes, not the value it had before.
    for (QSpinBox* number : {m_hours, m_minutes})
        number->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    row->addWidget(m_control);
    row->addWidget(m_hours);
    row->addWidget(new QLabel(QStringLiteral("час."), box));
    row->addWidget(m_minutes);
    row->addWidget(new QLabel(QStringLiteral("мин."), box));
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    const auto update = [this] {
        m_hours->setEnabled(m_control->isChecked());
        m_minutes->setEnabled(m_control->isChecked());
    };
    connect(m_control, &QCheckBox::toggled, this, update);
    // The tick box starts off and sends no signal for that, so the number boxes are disabled by
    // hand.
    update();
}

void TimeLimitFrame::Load(const TaskDraft& draft)
{
    // If the tick changes, its signal enables or disables the number boxes; if it does not, they
    // are already right. No further update is needed here.
    m_control->setChecked(draft.Value(QStringLiteral("MaxWorkControl")).toBool());
    m_hours->setValue(int(draft.Value(QStringLiteral("MaxWork_HH")).toLongLong()));
    // Values out of range are pulled to the nearest bound and not carried over: 75 minutes become
    // 59, and the hours stay as they are.
    m_minutes->setValue(int(draft.Value(QStringLiteral("MaxWork_MM")).toLongLong()));
}

// The hours and minutes are written even when the limit is off, so they are still there when it is
// turned on again.
void TimeLimitFrame::Store(TaskDraft& draft) const
{
    draft.SetValue(QStringLiteral("MaxWorkControl"), m_control->isChecked());
    draft.SetValue(QStringLiteral("MaxWork_HH"), qint64(m_hours->value()));
    draft.SetValue(QStringLiteral("MaxWork_MM"), qint64(m_minutes->value()));
}
