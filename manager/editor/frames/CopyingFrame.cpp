/*
 * Builds the editor pages of a copying task: which task's archive is copied, whether it goes to a
 * folder or an FTP server, and how the copies are named and counted. Load fills the widgets from
 * the staged draft and Store writes them back, the copying settings into their own row and the
 * archive naming into the task's columns. The chosen target decides which of two archive pages is
 * shown; CopyingFrame hides the other and carries the naming across when the target changes. The
 * carrying depends on the target shown before, so a load has to reset that memory.
 */
#include "manager/editor/frames/CopyingFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/BusyRun.h"
#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/data/FtpTrial.h"
#include "manager/data/TaskDraft.h"
#include "manager/dialogs/TaskChooser.h"
#include "manager/editor/frames/FrameWidgets.h"
#include "shared/StoreError.h"

namespace {

// Names the settings row that both pages read and write through the draft, so a change here moves
// the source, the target and the FTP settings together.
const QString Settings = QStringLiteral("taskaddcopying");

QLineEdit* lineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

CopySourcePage::CopySourcePage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral("  Основные параметры"), this);
    auto* layout = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    auto* sourceRow = new QHBoxLayout;
    m_sourceName = lineEdit("Lookup_idtasksource", box);
    // The text is only a label for m_source; typing here could not change the stored id, so the
    // choice goes through the button.
    m_sourceName->setReadOnly(true);
    auto* choose = new QToolButton(box);
    choose->setText(QStringLiteral("…"));
    choose->setToolTip(QStringLiteral("Выбор задачи"));
    sourceRow->addWidget(m_sourceName);
    sourceRow->addWidget(choose);
    form->addRow(QStringLiteral("Задача-источник:"), sourceRow);
    m_target = new QComboBox(box);
    m_target->setObjectName(QStringLiteral("typecopy"));
    FillCodes(m_target, CodeTable::CopyTarget);
    form->addRow(QStringLiteral("Копировать:"), m_target);
    layout->addLayout(form);
    layout->addStretch();
    connect(choose, &QToolButton::clicked, this, &CopySourcePage::ChooseSource);
    // Connected after the list is filled, because adding the first item to an empty combo box
    // already changes its current index and would emit TargetChanged too early.
    connect(m_target, &QComboBox::currentIndexChanged, this, &CopySourcePage::TargetChanged);
}

void CopySourcePage::Load(const TaskDraft& draft)
{
    // Kept for ChooseSource, which does nothing until a draft has been loaded; the module has to
    // stay alive as long as this page uses it.
    m_dm = &draft.Module();
    const StagedRow& settings = draft.Settings(Settings);
    m_source = settings.Value(QStringLiteral("idtasksource")).toLongLong();
    // Cleared before the lookup, so a source task that no longer exists, or a failed query, leaves
    // an empty name and not that of the previous draft. The id in m_source stays as loaded, and
    // Store writes it back unchanged.
    m_sourceName->clear();
    try {
        if (const auto row = m_dm->store().queryOne(QStringLiteral("SELECT name FROM tasks WHERE id = :id"),
                                                    {{QStringLiteral("id"), m_source}}))
            m_sourceName->setText(row->text(QStringLiteral("name")));
    } catch (const StoreError& error) {
        ShowError(this, error.text());
    }
    SelectCode(m_target, settings.Value(QStringLiteral("typecopy")).toLongLong());
    // A stored code without an item leaves the box at index -1; code 0, the folder target, is then
    // tried instead.
    if (m_target->currentIndex() < 0)
        SelectCode(m_target, 0);
}

void CopySourcePage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(Settings);
    settings.SetValue(QStringLiteral("idtasksource"), m_source);
    settings.SetValue(QStringLiteral("typecopy"), qint64(CopyTarget()));
}

void CopySourcePage::ValidateSettings(QStringList& messages) const
{
    // Judges the name and not the id: an id whose task was not found has an empty name and counts
    // as no source.
    if (m_sourceName->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указана задача источник");
    if (m_target->currentIndex() < 0)
        messages << QStringLiteral("Не указан тип копирования");
}

int CopySourcePage::CopyTarget() const
{
    // ChosenCode gives -1 when nothing is chosen, and max(0, -1) turns that into 0, so callers see
    // the folder target and never a negative code.
    return std::max(0, ChosenCode(m_target));
}

void CopySourcePage::ChooseSource()
{
    if (!m_dm)
        return;
    // The chooser works on a copy, so cancelling or returning an id of 0 or less leaves the
    // current source untouched.
    qint64 chosen = m_source;
    if (!ChooseTask(this, *m_dm, chosen, 1) || chosen <= 0)
        return;
    try {
        if (const auto row = m_dm->store().queryOne(QStringLiteral("SELECT name FROM tasks WHERE id = :id"),
                                                    {{QStringLiteral("id"), chosen}})) {
            // Id and name change together, and only once the row is found; otherwise the page
            // could show one task and store another.
            m_source = chosen;
            m_sourceName->setText(row->text(QStringLiteral("name")));
        }
    } catch (const StoreError& error) {
        ShowError(this, error.text());
    }
}

FtpPage::FtpPage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Параметры копирования на сервер FTP"), this);
    auto* layout = new QVBoxLayout(box);
    auto* connection = new QTabWidget(box);
    connection->setObjectName(QStringLiteral("PageParamFTP"));

    auto* ftpTab = new QWidget(connection);
    auto* ftpForm = new QFormLayout(ftpTab);
    m_server = lineEdit("ftp_server", ftpTab);
    ftpForm->addRow(QStringLiteral("Сервер:"), m_server);
    m_port = lineEdit("ftp_port", ftpTab);
    // The validator restrains typing only: the box can still be left empty, and text set by Load
    // is not checked against it.
    m_port->setValidator(new QIntValidator(0, 65535, m_port));
    ftpForm->addRow(QStringLiteral("Порт:"), m_port);
    m_passive = new QCheckBox(QStringLiteral("Пассивный режим"), ftpTab);
    m_passive->setObjectName(QStringLiteral("ftp_passive"));
    ftpForm->addRow(QString(), m_passive);
    m_user = lineEdit("ftp_user", ftpTab);
    ftpForm->addRow(QStringLiteral("Пользователь:"), m_user);
    m_password = NewPasswordBox(ftpTab, QStringLiteral("ftp_pass"));
    ftpForm->addRow(QStringLiteral("Пароль:"), m_password);
    m_path = lineEdit("ftp_path", ftpTab);
    ftpForm->addRow(QStringLiteral("Каталог:"), m_path);
    connection->addTab(ftpTab, QStringLiteral("FTP"));

    auto* proxyTab = new QWidget(connection);
    auto* proxyForm = new QFormLayout(proxyTab);
    m_proxy = new QComboBox(proxyTab);
    m_proxy->setObjectName(QStringLiteral("ftp_proxy"));
    FillCodes(m_proxy, CodeTable::FtpProxy);
    proxyForm->addRow(QStringLiteral("Прокси:"), m_proxy);
    m_proxyServer = lineEdit("ftp_proxy_server", proxyTab);
    proxyForm->addRow(QStringLiteral("Сервер:"), m_proxyServer);
    m_proxyPort = lineEdit("ftp_proxy_port", proxyTab);
    m_proxyPort->setValidator(new QIntValidator(0, 65535, m_proxyPort));
    proxyForm->addRow(QStringLiteral("Порт:"), m_proxyPort);
    m_proxyUser = lineEdit("ftp_proxy_user", proxyTab);
    proxyForm->addRow(QStringLiteral("Пользователь:"), m_proxyUser);
    m_proxyPassword = NewPasswordBox(proxyTab, QStringLiteral("ftp_proxy_pass"));
    proxyForm->addRow(QStringLiteral("Пароль:"), m_proxyPassword);
    connection->addTab(proxyTab, QStringLiteral("Прокси"));
    layout->addWidget(connection);

    auto* test = new QPushButton(QStringLiteral("Проверить подключение"), box);
    test->setObjectName(QStringLiteral("sbTestConnectFTP"));
    auto* testRow = new QHBoxLayout;
    testRow->addStretch();
    testRow->addWidget(test);
    layout->addLayout(testRow);

    auto* archives = new QFormLayout;
    m_maxCount = new QSpinBox(box);
    m_maxCount->setObjectName(QStringLiteral("Arhive_MaxCount"));
    // A spin box clamps what it is given: a stored count of 250 would show as 100, and Store would
    // then write 100.
    m_maxCount->setRange(0, 100);
    archives->addRow(QStringLiteral("Количество одновременно хранимых архивов (0- не ограничено) :"),
                     m_maxCount);
    m_prefix = lineEdit("Arhive_PrefixName", box);
    m_prefix->setMaxLength(50);
    archives->addRow(QStringLiteral("Префикс имени архива:"), m_prefix);
    m_postfix = new QComboBox(box);
    m_postfix->setObjectName(QStringLiteral("Arhive_PostfixName"));
    FillCodes(m_postfix, CodeTable::ArchivePostfix);
    archives->addRow(QStringLiteral("Окончание имени архива:"), m_postfix);
    layout->addLayout(archives);
    layout->addStretch();
    connect(test, &QPushButton::clicked, this, &FtpPage::TestConnection);
}

// Fills the page from two places: the connection comes from the copying settings, the three
// archive values from the task's own columns.
void FtpPage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(Settings);
    const auto text = [&](const char* column) {
        return settings.Value(QString::fromLatin1(column)).toString();
    };
    m_server->setText(text("ftp_server"));
    m_port->setText(text("ftp_port"));
    m_passive->setChecked(settings.Value(QStringLiteral("ftp_passive")).toBool());
    m_user->setText(text("ftp_user"));
    // Also clears the typed mark left from an earlier draft, so Store will not take the loaded
    // password for a new one.
    SetPasswordUntyped(m_password, text("ftp_pass"));
    m_path->setText(text("ftp_path"));
    SelectCode(m_proxy, settings.Value(QStringLiteral("ftp_proxy")).toLongLong());
    m_proxyServer->setText(text("ftp_proxy_server"));
    const qint64 proxyPort = settings.Value(QStringLiteral("ftp_proxy_port")).toLongLong();
    // A proxy port of 0 means none and shows as an empty box; Store reads the empty box back as 0,
    // so the value survives the round trip.
    m_proxyPort->setText(proxyPort > 0 ? QString::number(proxyPort) : QString());
    m_proxyUser->setText(text("ftp_proxy_user"));
    SetPasswordUntyped(m_proxyPassword, text("ftp_proxy_pass"));
    m_maxCount->setValue(int(draft.Value(QStringLiteral("Arhive_MaxCount")).toLongLong()));
    m_prefix->setText(draft.Value(QStringLiteral("Arhive_PrefixName")).toString());
    SelectCode(m_postfix, draft.Value(QStringLiteral("Arhive_PostfixName")).toLongLong());
}

void FtpPage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(Settings);
    settings.SetValue(QStringLiteral("ftp_server"), m_server->text());
    // A port that is no number is kept as none; the check before saving asks for one.
    settings.SetValue(QStringLiteral("ftp_port"), qint64(m_port->text().trimmed().toInt()));
    settings.SetValue(QStringLiteral("ftp_passive"), m_passive->isChecked());
    settings.SetValue(QStringLiteral("ftp_user"), m_user->text());
    // An untouched password leaves the staged column alone. Typing and then deleting the text
    // still counts as typed, so an emptied box writes an empty password.
    if (PasswordTyped(m_password))
        settings.SetValue(QStringLiteral("ftp_pass"), m_password->text());
    settings.SetValue(QStringLiteral("ftp_path"), m_path->text());
    settings.SetValue(QStringLiteral("ftp_proxy"), qint64(std::max(0, ChosenCode(m_proxy))));
    settings.SetValue(QStringLiteral("ftp_proxy_server"), m_proxyServer->text());
    settings.SetValue(QStringLiteral("ftp_proxy_port"), qint64(m_proxyPort->text().trimmed().toInt()));
    settings.SetValue(QStringLiteral("ftp_proxy_user"), m_proxyUser->text());
    if (PasswordTyped(m_proxyPassword))
        settings.SetValue(QStringLiteral("ftp_proxy_pass"), m_proxyPassword->text());
    // These columns belong to the task and are edited on the folder page too. KindFrame::Store
    // writes hidden pages first, so the values of the page in view win.
    draft.SetValue(QStringLiteral("Arhive_MaxCount"), qint64(m_maxCount->value()));
    draft.SetValue(QStringLiteral("Arhive_PrefixName"), m_prefix->text());
    draft.SetValue(QStringLiteral("Arhive_PostfixName"), qint64(std::max(0, ChosenCode(m_postfix))));
}

ArchiveNaming FtpPage::Naming() const
{
    // Uses the same fallback as Store: with no ending chosen the code is 0, so what is carried
    // over equals what would be stored.
    return {m_maxCount->value(), m_prefix->text(), std::max(0, ChosenCode(m_postfix))};
}

void FtpPage::SetNaming(const ArchiveNaming& naming)
{
    m_maxCount->setValue(naming.maxCount);
    m_prefix->setText(naming.prefix);
    SelectCode(m_postfix, naming.postfix);
}

void FtpPage::ValidateSettings(QStringList& messages) const
{
    if (m_server->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан сервер FTP");
    if (m_port->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан порт сервера FTP");
    // Load can leave this box without a choice when the stored code is unknown. Store would write
    // 0 for it, so this check is what makes the gap visible.
    if (m_proxy->currentIndex() < 0)
        messages << QStringLiteral("Не указан тип прокси");
}

// Tries the connection with what the boxes hold now, saved or not; a loaded password that nobody
// retyped is used as well.
void FtpPage::TestConnection()
{
    TFTPrec settings;
    settings.host = m_server->text().trimmed();
    settings.port = m_port->text().trimmed().toInt();
    settings.user = m_user->text();
    settings.password = m_password->text();
    settings.passive = m_passive->isChecked();
    settings.proxyType = std::max(0, m_proxy->currentIndex());
    settings.proxyHost = m_proxyServer->text().trimmed();
    settings.proxyPort = m_proxyPort->text().trimmed().toInt();
    settings.proxyUser = m_proxyUser->text();
    settings.proxyPassword = m_proxyPassword->text();
    const QString folder = m_path->text().trimmed();
    // The work captures copies of the settings and folder and shares ownership of the report, so
    // it reads no widget and the list lives as long as either side needs it. The report is shown
    // only when RunBusy returns true.
    auto report = std::make_shared<QStringList>();
    if (RunBusy(this, QStringLiteral("Проверка подключения..."),
                [settings, folder, report](const std::atomic_bool& stop) {
                    *report = TestFtpConnection(settings, folder, stop);
                }))
        ShowInfo(this, report->join(QLatin1Char('\n')));
}

CopyingFrame::CopyingFrame(QTabWidget* pages)
    : KindFrame(pages)
    , m_source(new CopySourcePage(pages))
    , m_ftp(new FtpPage(pages))
{
    AddPage(m_source, QStringLiteral("Основные"));
    AddPage(m_ftp, QStringLiteral("Настройка архивов FTP"));
    // The cast relies on the archive page's title being first in this list, since AddSharedPages
    // returns the pages in title order; another title in front would make the cast wrong.
    m_archives = static_cast<ArchiveFilesFrame*>(
        AddSharedPages({QStringLiteral("Настройка архивов"), QStringLiteral("Команды"),
                        QStringLiteral("Расписание"), QStringLiteral("Завершение")})
            .first());
    // Connected only now because UpdateControls uses all three pages. The direct call that follows
    // hides the page that does not fit the initial target.
    connect(m_source, &CopySourcePage::TargetChanged, this, &CopyingFrame::UpdateControls);
    UpdateControls();
}

void CopyingFrame::Load(const TaskDraft& draft)
{
    // The source page loads first and may fire TargetChanged, which can carry the old draft's
    // naming across. The two archive pages load after it and overwrite that.
    KindFrame::Load(draft);
    // With -1 neither branch of the carrying applies in the next call, which is made explicitly
    // because an unchanged target sends no signal.
    m_shownTarget = -1; // both pages hold what is stored
    UpdateControls();
}

void CopyingFrame::UpdateControls()
{
    const bool toServer = m_source->CopyTarget() == 1;
    // Both pages show the same archive names: what was typed on one goes over to the other.
    if (m_shownTarget == 0 && toServer)
        m_ftp->SetNaming(m_archives->Naming());
    else if (m_shownTarget == 1 && !toServer)
        m_archives->SetNaming(m_ftp->Naming());
    // Remembered after the carrying, which needs the previous value. Going from folder to server
    // finds 0 with toServer true, copies the naming to the FTP page and sets 1; a second call with
    // the same target copies nothing.
    m_shownTarget = toServer ? 1 : 0;
    SetPageShown(m_ftp, toServer);
    SetPageShown(m_archives, !toServer);
}
