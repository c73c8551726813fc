/*
 * Provides the pages of a task that archives files, a database backup or both, and the frame that
 * joins them. Each page copies its part of the draft into widgets in Load and back in Store,
 * mostly through one shared settings row, with the file masks kept apart as detail rows. The
 * choices on the first page decide which data pages are shown: DataChoicePage emits ChoicesChanged
 * and ArbitraryDataFrame shows or hides the tabs. Choosing a 1C infobase fills the choices, the
 * folder, the masks and the task's name in one go. Checks only append messages to a list, so the
 * caller decides when and how to show them.
 */
#include "manager/editor/frames/ArbitraryDataFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/data/TaskDraft.h"
#include "manager/dialogs/OneCBaseChooser.h"
#include "manager/editor/frames/FrameWidgets.h"
#include "manager/editor/frames/MaskList.h"
#include "manager/editor/frames/SqlLoginBoxes.h"
#include "shared/StoreError.h"

namespace {

// Load and Store of every page here must use this same name, or a page would not read back what it
// wrote.
const QString Settings = QStringLiteral("taskarhcomon");

// The object name given here is the name of the settings column the box stands for, in Latin-1
// characters.
QLineEdit* lineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// Puts the edit and a new "…" button side by side and returns the row for the caller's layout. The
// row's layout makes the edit a child of the row. The button comes back through `button`, which
// must not be null, and the caller connects it.
QWidget* withBrowseButton(QLineEdit* edit, QToolButton** button, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    *button = new QToolButton(row);
    (*button)->setText(QStringLiteral("…"));
    layout->addWidget(edit);
    layout->addWidget(*button);
    return row;
}

QString text(const StagedRow& row, const char* column)
{
    return row.Value(QString::fromLatin1(column)).toString();
}

} // namespace

DataChoicePage::DataChoicePage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Основные параметры"), this);
    auto* layout = new QVBoxLayout(box);
    m_chooseBase = AddChooseBaseButton(box, layout);
    m_files = new QCheckBox(QStringLiteral("Включить в архив файлы"), box);
    m_files->setObjectName(QStringLiteral("File_Arhive"));
    layout->addWidget(m_files);
    m_sql = new QCheckBox(QStringLiteral("Включить в архив бэкап базы SQL"), box);
    m_sql->setObjectName(QStringLiteral("SQL_Arhive"));
    layout->addWidget(m_sql);
    m_serverType = new QComboBox(box);
    m_serverType->setObjectName(QStringLiteral("SQL_Server_Type"));
    FillCodes(m_serverType, CodeTable::SqlServerType);
    auto* typeRow = new QHBoxLayout;
    typeRow->addSpacing(20);
    typeRow->addWidget(m_serverType);
    typeRow->addStretch();
    layout->addLayout(typeRow);
    layout->addStretch();
    // Connected after the type box is filled, so filling it does not announce choices from a
    // half-built page.
    connect(m_files, &QCheckBox::toggled, this, &DataChoicePage::UpdateControls);
    connect(m_sql, &QCheckBox::toggled, this, &DataChoicePage::UpdateControls);
    connect(m_serverType, &QComboBox::currentIndexChanged, this, &DataChoicePage::UpdateControls);
}

// Runs on each change of the three boxes and at the end of Load. It emits ChoicesChanged even when
// the choices are the same as before, so a listener must bear repeated calls.
void DataChoicePage::UpdateControls()
{
    m_serverType->setVisible(m_sql->isChecked());
    // Setting row 0 emits currentIndexChanged, which enters this method once more before the outer
    // call goes on. The inner call finds row 0 and stops there; an empty list stays at -1 without
    // a signal, so there is no endless loop.
    if (m_serverType->currentIndex() < 0)
        m_serverType->setCurrentIndex(0);
    emit ChoicesChanged();
}

void DataChoicePage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(Settings);
    m_files->setChecked(settings.Value(QStringLiteral("File_Arhive")).toBool());
    m_sql->setChecked(settings.Value(QStringLiteral("SQL_Arhive")).toBool());
    SelectCode(m_serverType, settings.Value(QStringLiteral("SQL_Server_Type")).toLongLong());
    // The boxes emit only when their value changes, so loading values equal to the present ones
    // would announce nothing without this call.
    UpdateControls();
}

void DataChoicePage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(Settings);
    settings.SetValue(QStringLiteral("File_Arhive"), m_files->isChecked());
    settings.SetValue(QStringLiteral("SQL_Arhive"), m_sql->isChecked());
    // The type is kept even with the SQL box cleared, so it is there again when the box is ticked
    // later. No chosen row (-1) is stored as 0.
    settings.SetValue(QStringLiteral("SQL_Server_Type"), qint64(std::max(0, ServerType())));
}

void DataChoicePage::ValidateSettings(QStringList& messages) const
{
    // Files alone are enough, and so is SQL with a server type. With both boxes cleared, or SQL
    // ticked and no type chosen, the message is added.
    if (!m_files->isChecked() && (!m_sql->isChecked() || m_serverType->currentIndex() < 0))
        messages << QStringLiteral("Не указаны данные для архивирования (файлы или SQL базы)");
}

bool DataChoicePage::Files() const
{
    return m_files->isChecked();
}

bool DataChoicePage::Sql() const
{
    return m_sql->isChecked();
}

// Gives the row, not the item's code, and -1 when nothing is chosen. Store writes this number
// while Load selects by code, so the codes of SqlServerType must count from 0 in list order.
int DataChoicePage::ServerType() const
{
    return m_serverType->currentIndex();
}

// A change emits toggled like a click does, so the frame shows or hides the matching page without
// a further call. SetSql works the same way.
void DataChoicePage::SetFiles(bool on)
{
    m_files->setChecked(on);
}

void DataChoicePage::SetSql(bool on)
{
    m_sql->setChecked(on);
}

FilesPage::FilesPage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Параметры архивирования файлов (файловой базы)"), this);
    auto* layout = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    m_folder = lineEdit("File_PathBase", box);
    // Filled in by withBrowseButton on the next line, before the connect below uses it.
    QToolButton* browse = nullptr;
    form->addRow(QStringLiteral("Путь к файлам:"), withBrowseButton(m_folder, &browse, box));
    layout->addLayout(form);
    auto* splitter = new QSplitter(Qt::Vertical, box);
    auto* upper = new QWidget(splitter);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    m_included = new MaskList(QStringLiteral(" Имена сохраняемых файлов/каталогов (маска * ?) "),
                              QStringLiteral("filemaskinclude"), QStringLiteral("DBGrid_filemask"), upper);
    upperLayout->addWidget(m_included, 1);
    m_recursive = new QCheckBox(QStringLiteral("Включая подкаталоги (рекурсивно)"), upper);
    m_recursive->setObjectName(QStringLiteral("File_Recurs"));
    upperLayout->addWidget(m_recursive);
    m_excluded =
        new MaskList(QStringLiteral(" Имена исключаемых файлов  (маска * ?) "),
                     QStringLiteral("filemaskexclude"), QStringLiteral("DBGrid_filemasknot"), splitter);
    // The order of these two calls puts the included masks above the excluded ones.
    splitter->addWidget(upper);
    splitter->addWidget(m_excluded);
    layout->addWidget(splitter, 1);
    connect(browse, &QToolButton::clicked, this, [this] {
        // The present path goes in with `folder` and the chosen one comes back in it; the box
        // changes only when the chooser reports true.
        QString folder = m_folder->text();
        if (ChooseFolder(this, folder, QStringLiteral("Путь к файлам...")))
            m_folder->setText(folder);
    });
}

void FilesPage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(Settings);
    m_folder->setText(text(settings, "File_PathBase"));
    m_recursive->setChecked(settings.Value(QStringLiteral("File_Recurs")).toBool());
    // The masks are rows of their own in the draft, one set for each list, and not columns of the
    // settings row.
    m_included->Load(draft.Module(), draft.Details(QStringLiteral("filemaskinclude")));
    m_excluded->Load(draft.Module(), draft.Details(QStringLiteral("filemaskexclude")));
}

void FilesPage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(Settings);
    settings.SetValue(QStringLiteral("File_PathBase"), m_folder->text());
    settings.SetValue(QStringLiteral("File_Recurs"), m_recursive->isChecked());
    // The rows go back under the same two detail names that Load reads.
    draft.SetDetails(QStringLiteral("filemaskinclude"), m_included->Rows());
    draft.SetDetails(QStringLiteral("filemaskexclude"), m_excluded->Rows());
}

void FilesPage::SetFolder(const QString& folder)
{
    m_folder->setText(folder);
}

MsSqlPage::MsSqlPage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Параметры архивирования базы MS SQL"), this);
    auto* layout = new QVBoxLayout(box);
    auto* note =
        new QLabel(QStringLiteral("MS SQL сервер должен быть установлен на локальном компьютере"), box);
    note->setStyleSheet(QStringLiteral("color: maroon"));
    layout->addWidget(note);
    auto* form = new QFormLayout;
    // The login boxes get the form before the variant row is added, so whatever rows they add
    // stand above it.
    m_sql = new SqlLoginBoxes(form, box);
    m_variant = new QComboBox(box);
    m_variant->setObjectName(QStringLiteral("SQL_VarBackup"));
    FillCodes(m_variant, CodeTable::SqlBackupVariant);
    form->addRow(QStringLiteral("Вариант :"), m_variant);
    layout->addLayout(form);
    layout->addStretch();
}

void MsSqlPage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(Settings);
    m_sql->Load(draft, settings);
    SelectCode(m_variant, settings.Value(QStringLiteral("SQL_VarBackup")).toLongLong());
}

void MsSqlPage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(Settings);
    m_sql->Store(settings);
    // A negative code, as for a box with nothing chosen, is stored as 0.
    settings.SetValue(QStringLiteral("SQL_VarBackup"), qint64(std::max(0, ChosenCode(m_variant))));
}

// Text of spaces alone counts as missing. The user name is asked for only when the SQL login is
// chosen.
void MsSqlPage::ValidateSettings(QStringList& messages) const
{
    // The "c" of "cервер" is the Latin one, as the messages have always been written.
    if (m_sql->Server()->currentText().trimmed().isEmpty())
        messages << QStringLiteral("Не указан cервер MSSQL");
    if (m_sql->Base()->currentText().trimmed().isEmpty())
        messages << QStringLiteral("Не указана база MSSQL");
    if (m_sql->SqlLogin()->isChecked() && m_sql->User()->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан пользователь MSSQL");
}

PostgresPage::PostgresPage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Параметры архивирования базы PostgreSQL"), this);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(QStringLiteral("Путь к утилите pg_dump"), box));
    m_pgDump = lineEdit("PGRES_pg_dump", box);
    QToolButton* browse = nullptr;
    layout->addWidget(withBrowseButton(m_pgDump, &browse, box));
    auto* note = new QLabel(
        QStringLiteral("Данный файл расположен в каталоге bin установленного сервера PostgreSQL"), box);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* form = new QFormLayout;
    m_server = lineEdit("PGRES_Server", box);
    form->addRow(QStringLiteral("Сервер:"), m_server);
    m_port = lineEdit("PGRES_Port", box);
    // The validator limits typing only; setText in Load goes past it. An empty box is left to
    // ValidateSettings.
    m_port->setValidator(new QIntValidator(0, 65535, m_port));
    form->addRow(QStringLiteral("Порт:"), m_port);
    m_base = lineEdit("PGRES_Base", box);
    form->addRow(QStringLiteral("База:"), m_base);
    m_user = lineEdit("PGRES_User", box);
    form->addRow(QStringLiteral("Пользователь:"), m_user);
    m_password = NewPasswordBox(box, QStringLiteral("PGRES_Pass"));
    form->addRow(QStringLiteral("Пароль:"), m_password);
    m_format = new QComboBox(box);
    m_format->setObjectName(QStringLiteral("PGRES_Format"));
    FillCodes(m_format, CodeTable::PgDumpFormat);
    form->addRow(QStringLiteral("Формат:"), m_format);
    layout->addLayout(form);
    layout->addStretch();
    connect(browse, &QToolButton::clicked, this, [this] {
        // Where the box points, or where Debian puts the program.
        const QFileInfo written(m_pgDump->text().trimmed());
        // A folder in the box is opened itself, while a file opens the folder it lies in:
        // "/usr/bin/pg_dump" starts in "/usr/bin".
        QString start = written.isDir() ? written.absoluteFilePath() : written.absolutePath();
        if (m_pgDump->text().trimmed().isEmpty())
            start = QStringLiteral("/usr/lib/postgresql");
        // The filter lists only files named exactly pg_dump. Cancelling gives an empty string, and
        // the box then keeps its text.
        const QString file =
            QFileDialog::getOpenFileName(this, QString(), start, QStringLiteral("Утилита pg_dump (pg_dump)"));
        if (!file.isEmpty())
            m_pgDump->setText(file);
    });
}

void PostgresPage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(Settings);
    m_pgDump->setText(text(settings, "PGRES_pg_dump"));
    m_server->setText(text(settings, "PGRES_Server"));
    // A stored 0 means no port and is shown as an empty box, which ValidateSettings then reports;
    // 5432 is shown as "5432".
    const qint64 port = settings.Value(QStringLiteral("PGRES_Port")).toLongLong();
    m_port->setText(port > 0 ? QString::number(port) : QString());
    m_base->setText(text(settings, "PGRES_Base"));
    m_user->setText(text(settings, "PGRES_User"));
    // The stored password is put in as not typed, which lets Store tell it from one the user
    // enters.
    SetPasswordUntyped(m_password, text(settings, "PGRES_Pass"));
    SelectCode(m_format, settings.Value(QStringLiteral("PGRES_Format")).toLongLong());
}

void PostgresPage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(Settings);
    settings.SetValue(QStringLiteral("PGRES_pg_dump"), m_pgDump->text());
    settings.SetValue(QStringLiteral("PGRES_Server"), m_server->text());
    // An empty box turns into 0, the value that Load shows as empty again.
    settings.SetValue(QStringLiteral("PGRES_Port"), qint64(m_port->text().trimmed().toInt()));
    settings.SetValue(QStringLiteral("PGRES_Base"), m_base->text());
    settings.SetValue(QStringLiteral("PGRES_User"), m_user->text());
    // Without typing, the password in the draft stays as it is.
    if (PasswordTyped(m_password))
        settings.SetValue(QStringLiteral("PGRES_Pass"), m_password->text());
    settings.SetValue(QStringLiteral("PGRES_Format"), qint64(std::max(0, ChosenCode(m_format))));
}

// Adds one message for each missing value, so several can come from one check. An empty password
// brings no message.
void PostgresPage::ValidateSettings(QStringList& messages) const
{
    const auto blank = [](const QLineEdit* edit) { return edit->text().trimmed().isEmpty(); };
    if (blank(m_pgDump))
        messages << QStringLiteral("Не указан путь к утилите pg_dump (PostgreSQL)");
    if (blank(m_server))
        messages << QStringLiteral("Не указан cервер PostgreSQL");
    if (blank(m_base))
        messages << QStringLiteral("Не указана база PostgreSQL");
    if (blank(m_user))
        messages << QStringLiteral("Не указан пользователь PostgreSQL");
    if (blank(m_port))
        messages << QStringLiteral("Не указан порт сервера PostgreSQL");
    if (m_format->currentIndex() < 0)
        messages << QStringLiteral("Не указан формат выгрузки PostgreSQL");
}

ZipPage::ZipPage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Параметры ZIP упаковщика"), this);
    auto* layout = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    m_level = new QComboBox(box);
    m_level->setObjectName(QStringLiteral("ZIP_CompressLevel"));
    FillCodes(m_level, CodeTable::ZipCompression);
    form->addRow(QStringLiteral("Степень компрессии:"), m_level);
    m_encrypt = new QCheckBox(QStringLiteral("Шифровать архивы"), box);
    m_encrypt->setObjectName(QStringLiteral("ZIP_UsePassword"));
    form->addRow(QString(), m_encrypt);
    m_passwordLabel = new QLabel(QStringLiteral("Пароль:"), box);
    m_password = NewPasswordBox(box, QStringLiteral("ZIP_Password1"));
    form->addRow(m_passwordLabel, m_password);
    m_confirmLabel = new QLabel(QStringLiteral("Подтверждение пароля:"), box);
    m_confirm = NewPasswordBox(box, QStringLiteral("ZIP_Password2"));
    form->addRow(m_confirmLabel, m_confirm);
    m_methodLabel = new QLabel(QStringLiteral("Метод шифрования:"), box);
    m_method = new QComboBox(box);
    m_method->setObjectName(QStringLiteral("ZIP_EncryptionMethod"));
    FillCodes(m_method, CodeTable::ZipEncryption);
    form->addRow(m_methodLabel, m_method);
    layout->addLayout(form);
    layout->addStretch();
    connect(m_encrypt, &QCheckBox::toggled, this, &ZipPage::UpdateControls);
    // The encryption box starts cleared and has emitted nothing yet, so the password boxes are
    // greyed by this call.
    UpdateControls();
}

void ZipPage::UpdateControls()
{
    // The casts give the list a single element type; without them labels, line edits and the combo
    // box would not fit in one initializer list.
    for (QWidget* widget : {static_cast<QWidget*>(m_passwordLabel), static_cast<QWidget*>(m_password),
                            static_cast<QWidget*>(m_confirmLabel), static_cast<QWidget*>(m_confirm),
                            static_cast<QWidget*>(m_methodLabel), static_cast<QWidget*>(m_method)})
        widget->setEnabled(m_encrypt->isChecked());
}

void ZipPage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(Settings);
    SelectCode(m_level, settings.Value(QStringLiteral("ZIP_CompressLevel")).toLongLong());
    m_encrypt->setChecked(settings.Value(QStringLiteral("ZIP_UsePassword")).toBool());
    // Both boxes get the same stored password, so an untouched page passes the comparison in
    // ValidateSettings.
    SetPasswordUntyped(m_password, text(settings, "ZIP_Password"));
    SetPasswordUntyped(m_confirm, text(settings, "ZIP_Password"));
    SelectCode(m_method, settings.Value(QStringLiteral("ZIP_EncryptionMethod")).toLongLong());
    // Needed when the loaded tick equals the present one, since toggled is not emitted then.
    UpdateControls();
}

void ZipPage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(Settings);
    settings.SetValue(QStringLiteral("ZIP_CompressLevel"), qint64(std::max(0, ChosenCode(m_level))));
    settings.SetValue(QStringLiteral("ZIP_UsePassword"), m_encrypt->isChecked());
    // Only the first box is stored; the second serves the comparison in ValidateSettings alone.
    // The password is kept whether or not encryption is ticked.
    if (PasswordTyped(m_password))
        settings.SetValue(QStringLiteral("ZIP_Password"), m_password->text());
    settings.SetValue(QStringLiteral("ZIP_EncryptionMethod"), qint64(std::max(0, ChosenCode(m_method))));
}

// Without encryption the passwords do not matter. Otherwise at most one message is added: "abc"
// against "abd" gives the mismatch, and two equal boxes that are empty or hold only spaces give
// the missing password.
void ZipPage::ValidateSettings(QStringList& messages) const
{
    if (!m_encrypt->isChecked())
        return;
    if (m_password->text() != m_confirm->text())
        messages << QStringLiteral("Пароль и подтверждение пароля на архив не совпадают");
    else if (m_password->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан пароль и подтверждение пароля на архив");
}

ArbitraryDataFrame::ArbitraryDataFrame(QTabWidget* pages)
    : KindFrame(pages)
    , m_choice(new DataChoicePage(pages))
    , m_files(new FilesPage(pages))
    , m_msSql(new MsSqlPage(pages))
    , m_postgres(new PostgresPage(pages))
{
    // The order of the calls is the order of the tabs, which is why the shared pages are added in
    // two groups around the packing page. That page needs no member, as nothing in the frame
    // refers to it later.
    AddPage(m_choice, QStringLiteral(" Основные"));
    AddPage(m_files, QStringLiteral("Файлы"));
    AddPage(m_msSql, QStringLiteral("База MS SQL"));
    AddPage(m_postgres, QStringLiteral("База PostgreSQL"));
    AddSharedPages({QStringLiteral("Настройка архивов")});
    AddPage(new ZipPage(pages), QStringLiteral("Параметры упаковки"));
    AddSharedPages({QStringLiteral("Команды"), QStringLiteral("Расписание"), QStringLiteral("Завершение")});
    connect(m_choice, &DataChoicePage::ChoicesChanged, this, &ArbitraryDataFrame::UpdateControls);
    connect(m_choice->ChooseBaseButton(), &QPushButton::clicked, this, &ArbitraryDataFrame::ChooseAndFill);
    // Sets the data tabs by the still empty choices, before any draft is loaded.
    UpdateControls();
}

void ArbitraryDataFrame::Load(const TaskDraft& draft)
{
    KindFrame::Load(draft);
    // Sets the tabs once more when all pages are loaded, whatever the first page announced while
    // loading.
    UpdateControls();
}

// At most one database page is shown. With both boxes ticked and server type 1, the files and
// PostgreSQL pages are shown and the MS SQL page is hidden; without SQL both database pages are
// hidden.
void ArbitraryDataFrame::UpdateControls()
{
    SetPageShown(m_files, m_choice->Files());
    SetPageShown(m_msSql, m_choice->Sql() && m_choice->ServerType() == 0);
    SetPageShown(m_postgres, m_choice->Sql() && m_choice->ServerType() == 1);
}

// Fills the pages from a 1C infobase the user picks; with none picked, nothing is changed. Only
// the widgets are set, and the draft gets the values at the next Store.
void ArbitraryDataFrame::ChooseAndFill()
{
    const std::optional<OneCBase> base = ChooseBase1C(m_choice, 3);
    if (!base)
        return;
    // What a 1C:Enterprise infobase is made of, by its version and where it lives.
    const bool v77 = base->version == u"7.7";
    // Four cases follow. A 7.7 base in files gets files only; a 7.7 base on a server gets files
    // and SQL, as its folder still holds files to keep. Any other version gets files only when it
    // lives in files, and SQL only when it is on a server, with the folder and the masks emptied.
    const bool onServer = base->type != 0;
    m_files->SetFolder(v77 || !onServer ? base->path : QString());
    m_choice->SetFiles(v77 || !onServer);
    // The server type is not touched, so the one already chosen on the page decides which database
    // page appears.
    m_choice->SetSql(onServer);
    // The 7.7 masks differ by where the data lives: "*.DBF" is included only for a base in files,
    // as a server base has its tables in the SQL backup.
    if (v77)
        m_files->Included()->SetMasks(
            onServer ? QStringLiteral("1cv7.md;1Cv7.DDS;1Cv7.DBA;*.spl;usrdef\\users.usr")
                     : QStringLiteral("*.DBF;1cv7.md;1Cv7.DD;*.spl;usrdef\\users.usr"));
    else
        m_files->Included()->SetMasks(onServer ? QString() : QStringLiteral("1Cv8.1CD"));
    // The editor puts this into the name box and derives the archive prefix from it, before the
    // message below opens.
    emit TaskNamed(base->name);
    // The chosen base supplies no server, login or database name here, so the user is told to
    // enter them.
    if (onServer)
        ShowInfo(m_choice, QStringLiteral("Укажите параметры подключения к\nSQL серверу самостоятельно!"));
}
