/*
 * Builds the editor pages for the 1C task kinds and moves their values between the widgets and the
 * settings row of a task draft. OneCFrame picks the settings table and the pages by kind; pages of
 * one task share that table, each handling its own columns. Every page follows the same path: the
 * constructor builds the widgets and connects them, Load fills them from the draft, an update
 * method brings dependent widgets in line, ValidateSettings appends messages and Store writes
 * back. Passwords are written only when typed. The connection pages can also be filled from a
 * chosen base, and then pass its name on through TaskNamed.
 */
#include "manager/editor/frames/OneCFrames.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "manager/data/OneCSettings.h"
#include "manager/data/TaskDraft.h"
#include "manager/dialogs/OneCBaseChooser.h"
#include "manager/editor/frames/FrameWidgets.h"
#include "shared/OneCPlatforms.h"
#include "shared/WineAccountRegistry.h"

namespace {

// Serves both as the menu caption and as the text put into the box, for the connection page and
// the terminate page alike.
const QString PermissionCode = QStringLiteral("КодРазрешения");

// The object names given here match the column names that Load and Store use for the same boxes.
// They are read as Latin-1, so keep them to plain ASCII.
QLineEdit* lineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// Puts the widgets side by side without margins, so the row lines up with single boxes in a form.
// The first widget takes all spare width (stretch 1) and the buttons after it keep their own size
// (stretch 0). The list must not be empty for the first-widget test to have something to compare
// with.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, widget == *widgets.begin() ? 1 : 0);
    return holder;
}

// The platforms of a kind as a menu: each fills the box with its program; the last lets a person
// pick the program themselves.
QToolButton* platformButton(QLineEdit* box, const QStringList& platforms, const QString& filter,
                            QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("…"));
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    for (const QString& entry : platforms) {
        // An entry is "name=path", cut at the first "=": "8.3=/opt/a=b" gives the name "8.3" and
        // the path "/opt/a=b". Without a "=" indexOf() returns -1, so left(-1) and mid(0) both
        // give the whole entry, which then serves as name and path.
        const QString name = entry.left(entry.indexOf(QLatin1Char('=')));
        const QString path = entry.mid(entry.indexOf(QLatin1Char('=')) + 1);
        // The path is captured by value because it is gone after this pass of the loop. With the
        // box as context, the connection ends when the box is destroyed.
        menu->addAction(name, box, [box, path] { box->setText(path); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Выбрать файл вручную..."), box, [box, filter] {
        // The file dialog opens at what the box already holds, and at /opt when the box is blank.
        const QString start =
            box->text().trimmed().isEmpty() ? QStringLiteral("/opt") : box->text().trimmed();
        const QString file = QFileDialog::getOpenFileName(box, QString(), start, filter);
        if (!file.isEmpty())
            box->setText(file);
    });
    button->setMenu(menu);
    return button;
}

QToolButton* permissionCodeButton(QLineEdit* box, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("…"));
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    menu->addAction(PermissionCode, box, [box] { box->setText(PermissionCode); });
    button->setMenu(menu);
    return button;
}

QToolButton* folderButton(QLineEdit* box, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("…"));
    QObject::connect(button, &QToolButton::clicked, box, [box] {
        // ChooseFolder works on a copy, so the box changes only when it reports a choice.
        QString folder = box->text();
        if (ChooseFolder(box, folder, QStringLiteral("Каталог базы данных...")))
            box->setText(folder);
    });
    return button;
}

QToolButton* processorButton(QLineEdit* box, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("…"));
    QObject::connect(button, &QToolButton::clicked, box, [box] {
        const QString file =
            QFileDialog::getOpenFileName(box, QStringLiteral("Внешняя обработка"), box->text().trimmed(),
                                         QStringLiteral("Внешние обработки (*.epf);;Все файлы (*)"));
        if (!file.isEmpty())
            box->setText(file);
    });
    return button;
}

// Makes one radio button per code of the table, with the code itself as the button's id in the
// group. So checkedId() is the value to store and check() can find a button by a stored value. The
// object name goes on the group box, which is also the parent of the returned group: RepairPage
// gets the column name through parent()->objectName(), so that parent must stay the named box.
QButtonGroup* radioGroup(const QString& title, CodeTable codes, const char* name, QWidget* parent,
                         QLayout* into)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (const CodeLabel& code : Codes(codes)) {
        auto* button = new QRadioButton(code.label, box);
        group->addButton(button, code.code);
        layout->addWidget(button);
    }
    into->addWidget(box);
    return group;
}

// A code without a button changes nothing: the group keeps the choice it had, or stays without
// one.
void check(QButtonGroup* group, qint64 code)
{
    if (QAbstractButton* button = group->button(int(code)))
        button->setChecked(true);
}

QString text(const StagedRow& row, const char* column)
{
    return row.Value(QString::fromLatin1(column)).toString();
}

bool flag(const StagedRow& row, const char* column)
{
    return row.Value(QString::fromLatin1(column)).toBool();
}

} // namespace

// The platform list is read once here and serves both the menu beside the executable box and the
// search by version in FillFromBase. With loginAlwaysEnabled the user and password boxes stay
// usable even when the agent's account is ticked for the login.
OneC8ConnectionPage::OneC8ConnectionPage(QString table, bool loginAlwaysEnabled, QWidget* parent)
    : TaskFrame(parent)
    , m_table(std::move(table))
    , m_loginAlwaysEnabled(loginAlwaysEnabled)
    , m_platforms(List1Cv8Platforms())
{
    QGroupBox* box = Heading(QStringLiteral(" Параметры подключения"), this);
    auto* layout = new QVBoxLayout(box);
    QPushButton* choose = AddChooseBaseButton(box, layout);
    auto* form = new QFormLayout;
    m_executable = lineEdit("v8FileExe", box);
    form->addRow(QStringLiteral("Исполняемый файл:"),
                 row(box, {m_executable, platformButton(m_executable, m_platforms,
                                                        QStringLiteral("1С:Предприятие 8 (1cv8*)"), box)}));
    m_variant = new QComboBox(box);
    m_variant->setObjectName(QStringLiteral("v8VariantBase"));
    FillCodes(m_variant, CodeTable::InfobaseVariant);
    form->addRow(QStringLiteral("Вариант базы:"), m_variant);
    // One form, so that every box lines up; the rows of the variant not chosen are hidden.
    m_folder = lineEdit("v8PathBase", box);
    // The holder is kept as well as the box, since the form knows this row by the holder and
    // setRowVisible() needs that widget.
    m_folderRow = row(box, {m_folder, folderButton(m_folder, box)});
    form->addRow(QStringLiteral("Каталог базы:"), m_folderRow);
    m_server = lineEdit("v8NameServer", box);
    form->addRow(QStringLiteral("Кластер серверов:"), m_server);
    m_base = lineEdit("v8NameBase", box);
    form->addRow(QStringLiteral("Имя базы:"), m_base);
    m_windowsLogin =
        new QCheckBox(QStringLiteral("Вход под учетной записью агента (аутентификация ОС)"), box);
    m_windowsLogin->setObjectName(QStringLiteral("v8WinAuthorize"));
    form->addRow(QString(), m_windowsLogin);
    m_userLabel = new QLabel(QStringLiteral("Пользователь:"), box);
    m_user = lineEdit("v8User", box);
    form->addRow(m_userLabel, m_user);
    m_passwordLabel = new QLabel(QStringLiteral("Пароль:"), box);
    m_password = NewPasswordBox(box, QStringLiteral("v8Password"));
    form->addRow(m_passwordLabel, m_password);
    m_permissionCode = lineEdit("v8CodePermit", box);
    form->addRow(QStringLiteral("Код разрешения:"),
                 row(box, {m_permissionCode, permissionCodeButton(m_permissionCode, box)}));
    // UpdateControls shows and hides rows through this pointer, so it has to be set before the
    // first call at the end of the constructor.
    m_form = form;
    layout->addLayout(form);
    layout->addStretch();
    // Connected only after all widgets exist. Filling the variant box earlier can change its
    // index, and UpdateControls would then use pointers not yet set.
    connect(m_variant, &QComboBox::currentIndexChanged, this, &OneC8ConnectionPage::UpdateControls);
    connect(m_windowsLogin, &QCheckBox::toggled, this, &OneC8ConnectionPage::UpdateControls);
    connect(choose, &QPushButton::clicked, this, &OneC8ConnectionPage::FillFromBase);
    UpdateControls();
}

// Brings the visible rows and the enabled login boxes in line with the variant and the login box.
// It runs after each change of either and at the end of Load. Nothing is cleared here: hidden and
// disabled boxes keep their text, and Store still writes it.
void OneC8ConnectionPage::UpdateControls()
{
    // An empty selection falls back to code 0. When that changes the index, currentIndexChanged
    // runs this method again, nested; that run finds an index set and goes straight on.
    if (m_variant->currentIndex() < 0)
        SelectCode(m_variant, 0);
    // Variant 1 means a base on a server; every other value is treated as a folder base. So 1
    // shows the server and base rows and hides the folder row, while 0 does the reverse.
    const bool onServer = Variant() == 1;
    m_form->setRowVisible(m_folderRow, !onServer);
    m_form->setRowVisible(m_server, onServer);
    m_form->setRowVisible(m_base, onServer);
    // With the agent's account ticked the user and password are not asked for, so login is false
    // and the boxes go grey. If m_loginAlwaysEnabled is set, login is true whatever the tick.
    const bool login = m_loginAlwaysEnabled || !m_windowsLogin->isChecked();
    for (QWidget* widget : {static_cast<QWidget*>(m_userLabel), static_cast<QWidget*>(m_user),
                            static_cast<QWidget*>(m_passwordLabel), static_cast<QWidget*>(m_password)})
        widget->setEnabled(login);
}

// Reads the live choice in the box, not the stored one. OneCFrame hands this to the TerminatePage,
// so its check follows a change made here before anything is stored. Callers in this class treat a
// negative result as nothing chosen.
int OneC8ConnectionPage::Variant() const
{
    return ChosenCode(m_variant);
}

void OneC8ConnectionPage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(m_table);
    m_executable->setText(text(settings, "v8FileExe"));
    SelectCode(m_variant, settings.Value(QStringLiteral("v8VariantBase")).toLongLong());
    m_folder->setText(text(settings, "v8PathBase"));
    m_server->setText(text(settings, "v8NameServer"));
    m_base->setText(text(settings, "v8NameBase"));
    m_windowsLogin->setChecked(flag(settings, "v8WinAuthorize"));
    m_user->setText(text(settings, "v8User"));
    // Filled in as untyped, so that Store leaves the password column alone unless the person types
    // a new one.
    SetPasswordUntyped(m_password, text(settings, "v8Password"));
    m_permissionCode->setText(text(settings, "v8CodePermit"));
    // The signals fire only when a value really changes, so loading values equal to the present
    // ones would otherwise skip the update.
    UpdateControls();
}

// Writes the fields of both variants, the hidden ones included, so switching the variant and back
// does not lose what was entered. Password text goes into the draft only if it was typed;
// otherwise the column keeps the value it has.
void OneC8ConnectionPage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(m_table);
    settings.SetValue(QStringLiteral("v8FileExe"), m_executable->text());
    // With nothing chosen the negative code is stored as 0, the folder variant: -1 becomes 0,
    // while 1 stays 1.
    settings.SetValue(QStringLiteral("v8VariantBase"), qint64(std::max(0, Variant())));
    settings.SetValue(QStringLiteral("v8PathBase"), m_folder->text());
    settings.SetValue(QStringLiteral("v8NameServer"), m_server->text());
    settings.SetValue(QStringLiteral("v8NameBase"), m_base->text());
    settings.SetValue(QStringLiteral("v8WinAuthorize"), m_windowsLogin->isChecked());
    settings.SetValue(QStringLiteral("v8User"), m_user->text());
    if (PasswordTyped(m_password))
        settings.SetValue(QStringLiteral("v8Password"), m_password->text());
    settings.SetValue(QStringLiteral("v8CodePermit"), m_permissionCode->text());
}

// Collects every problem instead of stopping at the first. Only the boxes of the chosen variant
// are checked: a server base needs both the server and the base name, a folder base just the
// folder. Boxes holding nothing but spaces count as empty.
void OneC8ConnectionPage::ValidateSettings(QStringList& messages) const
{
    if (m_executable->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан исполняемый файл 1С:Предприятия");
    if (Variant() < 0)
        messages << QStringLiteral("Не указан вариант базы");
    else if (Variant() == 1) {
        if (m_server->text().trimmed().isEmpty())
            messages << QStringLiteral("Не указано имя сервера");
        if (m_base->text().trimmed().isEmpty())
            messages << QStringLiteral("Не указано имя базы");
    } else if (m_folder->text().trimmed().isEmpty()) {
        messages << QStringLiteral("Не указан каталог базы");
    }
}

void OneC8ConnectionPage::FillFromBase()
{
    // An empty optional means no base was chosen; the page then stays as it is and no name is
    // sent.
    const std::optional<OneCBase> base = ChooseBase1C(this, 2);
    if (!base)
        return;
    const bool onServer = base->type == 1;
    SelectCode(m_variant, onServer ? 1 : 0);
    // The boxes of the other variant are emptied on purpose. Choosing a server base after a folder
    // base would otherwise leave the old folder hidden in the page, and Store would write it.
    m_folder->setText(onServer ? QString() : base->path);
    m_server->setText(onServer ? base->cluster : QString());
    m_base->setText(onServer ? base->baseInCluster : QString());
    // This replaces the executable even if one was set before, since the program has to suit the
    // version of the chosen base.
    m_executable->setText(PlatformForVersion(base->version, m_platforms));
    emit TaskNamed(base->name);
}

// Takes the base variant as a callback because that choice lives on another page and can change at
// any time. The callback must be callable, as ValidateSettings calls it without a test for empty.
// Without withMoment the moment box and its label are not created, so code that touches them tests
// m_moment first.
TerminatePage::TerminatePage(QString table, const QString& caption, bool withMoment,
                             std::function<int()> infobaseVariant, QWidget* parent)
    : TaskFrame(parent)
    , m_table(std::move(table))
    , m_infobaseVariant(std::move(infobaseVariant))
{
    QGroupBox* box = Heading(QStringLiteral("Завершение работы пользователей 1С:Предприятия"), this);
    auto* layout = new QVBoxLayout(box);
    m_terminate = new QCheckBox(caption, box);
    m_terminate->setObjectName(QStringLiteral("v8TerminateUsers"));
    layout->addWidget(m_terminate);
    auto* form = new QFormLayout;
    if (withMoment) {
        m_moment = new QComboBox(box);
        m_moment->setObjectName(QStringLiteral("v8TerminateMoment"));
        FillCodes(m_moment, CodeTable::TerminateMoment);
        m_momentLabel = new QLabel(QStringLiteral("Момент:"), box);
        form->addRow(m_momentLabel, m_moment);
    }
    m_variant = new QComboBox(box);
    m_variant->setObjectName(QStringLiteral("v8TerminateVar"));
    FillCodes(m_variant, CodeTable::TerminateVariant);
    m_variantLabel = new QLabel(QStringLiteral("Вариант:"), box);
    form->addRow(m_variantLabel, m_variant);
    layout->addLayout(form);
    m_ways = new QStackedWidget(box);
    m_ways->setObjectName(QStringLiteral("PageTerminate"));
    m_cluster = new QGroupBox(QStringLiteral("Параметры соединения с кластером"), m_ways);
    auto* clusterForm = new QFormLayout(m_cluster);
    m_port = lineEdit("v8ServerPort", m_cluster);
    // Allows up to ten digits and also an empty box. Ten digits, at most 9999999999, fit into the
    // 64-bit number that Store makes of the text.
    m_port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,10}")), m_port));
    clusterForm->addRow(QStringLiteral("Порт:"), m_port);
    m_admin = lineEdit("v8NameAdminClusters", m_cluster);
    clusterForm->addRow(QStringLiteral("Администратор:"), m_admin);
    m_adminPassword = NewPasswordBox(m_cluster, QStringLiteral("v8PassAdminClusters"));
    clusterForm->addRow(QStringLiteral("Пароль:"), m_adminPassword);
    m_ras = lineEdit("v8RasAddress", m_cluster);
    m_ras->setPlaceholderText(QStringLiteral("сервер кластера:1545"));
    m_ras->setToolTip(QStringLiteral("Сервер администрирования (ras), через который 8.3 завершает сеансы и "
                                     "блокирует базу: сервер или сервер:порт"));
    clusterForm->addRow(QStringLiteral("Сервер администрирования (ras):"), m_ras);
    m_codeRow = new QWidget(m_ways);
    auto* codeForm = new QFormLayout(m_codeRow);
    m_code = lineEdit("v8TerminateCodePermit", m_codeRow);
    codeForm->addRow(QStringLiteral("Код разрешения:"),
                     row(m_codeRow, {m_code, permissionCodeButton(m_code, m_codeRow)}));
    // The order of these two calls matters: UpdateControls picks the page by index, the cluster at
    // 0 and the permission code at 1.
    m_ways->addWidget(m_cluster);
    m_ways->addWidget(m_codeRow);
    layout->addWidget(m_ways);
    layout->addStretch();
    connect(m_terminate, &QCheckBox::toggled, this, &TerminatePage::UpdateControls);
    connect(m_variant, &QComboBox::currentIndexChanged, this, &TerminatePage::UpdateControls);
    // Connected after FillCodes and after the page stack is built, because UpdateControls uses the
    // stack and both of its pages.
    if (m_moment)
        connect(m_moment, &QComboBox::currentIndexChanged, this, &TerminatePage::UpdateControls);
    UpdateControls();
}

// Shows the page that belongs to the chosen way and greys everything when termination is off.
// Empty selections are first set to code 0, so that a choice is there to act on. The values stay
// in the greyed boxes and are still stored.
void TerminatePage::UpdateControls()
{
    if (m_variant->currentIndex() < 0)
        SelectCode(m_variant, 0);
    if (m_moment && m_moment->currentIndex() < 0)
        SelectCode(m_moment, 0);
    // Only code 1 leads to the permission code page; every other code shows the cluster page.
    m_ways->setCurrentIndex(ChosenCode(m_variant) == 1 ? 1 : 0);
    const bool on = m_terminate->isChecked();
    // Disabling the two stack pages disables the boxes on them too, as Qt passes the state down to
    // child widgets. So the port, the administrator and the rest need no entries of their own.
    for (QWidget* widget : {static_cast<QWidget*>(m_variant), static_cast<QWidget*>(m_variantLabel),
                            static_cast<QWidget*>(m_cluster), static_cast<QWidget*>(m_codeRow)})
        widget->setEnabled(on);
    if (m_moment) {
        m_moment->setEnabled(on);
        m_momentLabel->setEnabled(on);
    }
}

void TerminatePage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(m_table);
    m_terminate->setChecked(flag(settings, "v8TerminateUsers"));
    SelectCode(m_variant, settings.Value(QStringLiteral("v8TerminateVar")).toLongLong());
    if (m_moment)
        SelectCode(m_moment, settings.Value(QStringLiteral("v8TerminateMoment")).toLongLong());
    // A port of 0 or less is shown as an empty box, and Store turns an empty box back into 0. So 0
    // goes to "" and back to 0, and 1541 goes to "1541" and back to 1541.
    const qint64 port = settings.Value(QStringLiteral("v8ServerPort")).toLongLong();
    m_port->setText(port > 0 ? QString::number(port) : QString());
    m_admin->setText(text(settings, "v8NameAdminClusters"));
    SetPasswordUntyped(m_adminPassword, text(settings, "v8PassAdminClusters"));
    m_code->setText(text(settings, "v8TerminateCodePermit"));
    m_ras->setText(text(settings, "v8RasAddress"));
    UpdateControls();
}

// Writes all values even when termination is off, so the details are there again if it is switched
// on later.
void TerminatePage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(m_table);
    settings.SetValue(QStringLiteral("v8TerminateUsers"), m_terminate->isChecked());
    settings.SetValue(QStringLiteral("v8TerminateVar"), qint64(std::max(0, ChosenCode(m_variant))));
    // Where the page has no moment box the column is not touched and keeps what the draft holds.
    if (m_moment)
        settings.SetValue(QStringLiteral("v8TerminateMoment"), qint64(std::max(0, ChosenCode(m_moment))));
    settings.SetValue(QStringLiteral("v8ServerPort"), m_port->text().toLongLong());
    settings.SetValue(QStringLiteral("v8NameAdminClusters"), m_admin->text());
    if (PasswordTyped(m_adminPassword))
        settings.SetValue(QStringLiteral("v8PassAdminClusters"), m_adminPassword->text());
    settings.SetValue(QStringLiteral("v8TerminateCodePermit"), m_code->text());
    settings.SetValue(QStringLiteral("v8RasAddress"), m_ras->text().trimmed());
}

// Checks nothing while termination is off. Otherwise the way has to fit the base: for a folder
// base (0), way 0 gives the first message, since a file base has no cluster. Way 1 passes that
// test for either base but needs a permission code. For a server base (1) with way 0 neither
// message appears.
void TerminatePage::ValidateSettings(QStringList& messages) const
{
    if (!m_terminate->isChecked())
        return;
    const int way = ChosenCode(m_variant);
    if (m_infobaseVariant() == 0 && way == 0)
        messages << QStringLiteral(
            "Выбранный вариант завершения работы пользователей не подходит для файловых баз!");
    else if (way == 1 && m_code->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан Код разрешения (Завершение работы пользователей)!");
}

OneC77ConnectionPage::OneC77ConnectionPage(QString table, QWidget* parent)
    : TaskFrame(parent)
    , m_table(std::move(table))
{
    WineAccountRegistry registry;
    // The registry object is needed only for this listing; the page keeps the resulting strings.
    m_platforms = List1Cv77Platforms(registry);
    // Sorting fixes the menu order and also decides which platform FillFromBase takes as its
    // default, the first of the list. The order is that of the text of the whole "name=path"
    // entries, not of version numbers.
    m_platforms.sort();
    QGroupBox* box = Heading(QStringLiteral(" Параметры подключения"), this);
    auto* layout = new QVBoxLayout(box);
    QPushButton* choose = AddChooseBaseButton(box, layout);
    auto* form = new QFormLayout;
    m_executable = lineEdit("v7FileExe", box);
    form->addRow(
        QStringLiteral("Исполняемый файл:"),
        row(box, {m_executable, platformButton(m_executable, m_platforms,
                                               QStringLiteral("1С:Предприятие 7.7 (1cv7*.exe)"), box)}));
    m_folder = lineEdit("v7PathBase", box);
    form->addRow(QStringLiteral("Каталог базы:"), row(box, {m_folder, folderButton(m_folder, box)}));
    auto* user = new FillOnOpenComboBox(box);
    user->setObjectName(QStringLiteral("v7User"));
    // The folder is read when the callback runs, not now, so the users come from the folder in the
    // box at that moment.
    user->fill = [this] { return ReadV77Users(m_folder->text()); };
    m_user = user;
    form->addRow(QStringLiteral("Пользователь:"), m_user);
    m_password = NewPasswordBox(box, QStringLiteral("v7Password"));
    form->addRow(QStringLiteral("Пароль:"), m_password);
    layout->addLayout(form);
    layout->addStretch();
    connect(choose, &QPushButton::clicked, this, &OneC77ConnectionPage::FillFromBase);
}

void OneC77ConnectionPage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(m_table);
    m_executable->setText(text(settings, "v7FileExe"));
    m_folder->setText(text(settings, "v7PathBase"));
    // Set as text rather than by index, and Store reads currentText(), so a user name that is not
    // in the list is kept.
    m_user->setEditText(text(settings, "v7User"));
    SetPasswordUntyped(m_password, text(settings, "v7Password"));
}

void OneC77ConnectionPage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(m_table);
    settings.SetValue(QStringLiteral("v7FileExe"), m_executable->text());
    settings.SetValue(QStringLiteral("v7PathBase"), m_folder->text());
    settings.SetValue(QStringLiteral("v7User"), m_user->currentText());
    if (PasswordTyped(m_password))
        settings.SetValue(QStringLiteral("v7Password"), m_password->text());
}

void OneC77ConnectionPage::ValidateSettings(QStringList& messages) const
{
    if (m_executable->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан исполняемый файл 1С:Предприятия");
    if (m_folder->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан каталог базы");
}

// Fills the page from a chosen base. Unlike the page for version 8, it leaves an executable that
// is already set alone, and uses the first platform only when the box is empty.
void OneC77ConnectionPage::FillFromBase()
{
    const std::optional<OneCBase> base = ChooseBase1C(this, 1);
    if (!base)
        return;
    if (m_executable->text().isEmpty() && !m_platforms.isEmpty())
        m_executable->setText(m_platforms.first().mid(m_platforms.first().indexOf(QLatin1Char('=')) + 1));
    m_folder->setText(base->path);
    emit TaskNamed(base->name);
}

// Builds the test actions and choices for version 8 or 7.7. Each check box and each group box is
// named after its settings column, and Load and Store simply loop over them using these names.
// Renaming one of these widgets therefore changes the column that is read and written.
RepairPage::RepairPage(bool v8, QWidget* parent)
    : TaskFrame(parent)
    , m_v8(v8)
{
    QGroupBox* box = Heading(QStringLiteral(" Параметры тестирования и исправления"), this);
    auto* layout = new QVBoxLayout(box);
    // Keep the order when adding actions: UpdateTestControls and the connection below refer to
    // entries 1 and 2, the logical check without and with references, by index.
    const std::initializer_list<std::pair<const char*, const char*>> actions8{
        {"v8ReIndex", "реиндексация таблиц"},
        {"v8LogIntegrity", "проверка логической целостности"},
        {"v8LogAndRefsIntegrity", "проверка логической и ссылочной целостности"},
        {"v8RecalcTotals", "пересчет итогов"},
        {"v8IBCompression", "сжатие таблиц"},
        {"v8Rebuild", "реструктуризация таблиц информационной базы"}};
    const std::initializer_list<std::pair<const char*, const char*>> actions77{
        {"v7PhysicalIntegrity", "проверка физической целостности"},
        {"v7Reindex", "реиндексация"},
        {"v7LogicalIntegrity", "проверка логической целостности"},
        {"v7RecalcSecondaries", "пересчет служебных данных"},
        {"v7RecalcTotals", "пересчет итогов"},
        {"v7Pack", "упаковка таблиц информационной базы"}};
    for (const auto& [name, caption] : v8 ? actions8 : actions77) {
        auto* action = new QCheckBox(QString::fromUtf8(caption), box);
        action->setObjectName(QString::fromLatin1(name));
        m_actions << action;
        layout->addWidget(action);
    }
    // Two groups beside each other, the third below the first: the page keeps the editor's width.
    auto* groups = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    groups->addLayout(left);
    groups->addLayout(right);
    // ValidateSettings pairs these groups with its messages by position, so the order here and
    // there must agree. The third group differs by version in its codes as well as in its name.
    m_choices << radioGroup(QString(), CodeTable::TestRepairAction,
                            v8 ? "v8TestAndRapairAction" : "v7RepairAction", box, left)
              << radioGroup(QStringLiteral("при наличии ссылок на несуществующие объекты"),
                            CodeTable::BadRefAction, v8 ? "v8BadRefAction" : "v7UnresolvedAction", box, right)
              << radioGroup(QStringLiteral("при частичной потере данных объектов"),
                            v8 ? CodeTable::BadDataAction : CodeTable::ReconstructAction,
                            v8 ? "v8BadDataAction" : "v7ReconstructAction", box, left);
    right->addStretch();
    layout->addLayout(groups);
    if (v8) {
        m_timeLimit = new QCheckBox(QStringLiteral("Прервать выполнение проверки через:"), box);
        m_timeLimit->setObjectName(QStringLiteral("v8TimeLimit"));
        m_hours = new QSpinBox(box);
        m_hours->setObjectName(QStringLiteral("v8TimeLimit_hhh"));
        // A spin box pulls any value into its range, so a stored 0 is shown as 1 and Store then
        // writes 1. The minutes below behave the same way.
        m_hours->setRange(1, 999);
        m_minutes = new QSpinBox(box);
        m_minutes->setObjectName(QStringLiteral("v8TimeLimit_mm"));
        m_minutes->setRange(1, 59);
        auto* limit = new QHBoxLayout;
        limit->addWidget(m_timeLimit);
        limit->addWidget(m_hours);
        limit->addWidget(new QLabel(QStringLiteral("часов"), box));
        limit->addWidget(m_minutes);
        limit->addWidget(new QLabel(QStringLiteral("мин."), box));
        limit->addStretch();
        layout->addLayout(limit);
        // clicked() fires for a person's click but not for setChecked(), so Load can set the boxes
        // one by one and apply the rule once at its end.
        connect(m_actions[2], &QCheckBox::clicked, this, &RepairPage::UpdateTestControls);
        connect(m_timeLimit, &QCheckBox::toggled, this, &RepairPage::UpdateTestControls);
    }
    layout->addStretch();
    UpdateTestControls();
}

// Keeps the plain logical check and the check with references from being ticked together, and
// makes the time boxes follow their tick. It runs after a change of those boxes and at the end of
// Load.
void RepairPage::UpdateTestControls()
{
    // For 7.7 the time limit widgets are not created, so going on would use pointers to nothing.
    if (!m_v8)
        return;
    // The check with references includes the plain one.
    if (m_actions[2]->isChecked())
        m_actions[1]->setChecked(false);
    // While the wider check is ticked the plain one cannot be chosen; unticking the wider one
    // frees it again but does not restore its old tick.
    m_actions[1]->setEnabled(!m_actions[2]->isChecked());
    m_hours->setEnabled(m_timeLimit->isChecked());
    m_minutes->setEnabled(m_timeLimit->isChecked());
}

void RepairPage::Load(const TaskDraft& draft)
{
    // The table name is fixed here and equals the one OneCFrame gives the connection page for
    // kinds 6 and 7, so all pages of a repair task work on one settings row.
    const StagedRow& settings = draft.Settings(QStringLiteral("taskrepair1c"));
    for (QCheckBox* action : std::as_const(m_actions))
        action->setChecked(settings.Value(action->objectName()).toBool());
    // The parent of each group is its named group box, see radioGroup. A stored code without a
    // button leaves the group as it is.
    for (QButtonGroup* choice : std::as_const(m_choices))
        check(choice, settings.Value(choice->parent()->objectName()).toLongLong());
    if (m_v8) {
        m_timeLimit->setChecked(flag(settings, "v8TimeLimit"));
        m_hours->setValue(int(settings.Value(QStringLiteral("v8TimeLimit_hhh")).toLongLong()));
        m_minutes->setValue(int(settings.Value(QStringLiteral("v8TimeLimit_mm")).toLongLong()));
    }
    // If the draft has both logical checks set, this clears the plain one, and the next Store
    // writes it as off.
    UpdateTestControls();
}

void RepairPage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(QStringLiteral("taskrepair1c"));
    for (QCheckBox* action : m_actions)
        settings.SetValue(action->objectName(), action->isChecked());
    // checkedId() is -1 when no button is chosen, and -1 is what gets stored. ValidateSettings
    // reports that case by the same test for a negative id.
    for (QButtonGroup* choice : m_choices)
        settings.SetValue(choice->parent()->objectName(), qint64(choice->checkedId()));
    if (m_v8) {
        settings.SetValue(QStringLiteral("v8TimeLimit"), m_timeLimit->isChecked());
        settings.SetValue(QStringLiteral("v8TimeLimit_hhh"), qint64(m_hours->value()));
        settings.SetValue(QStringLiteral("v8TimeLimit_mm"), qint64(m_minutes->value()));
    }
}

void RepairPage::ValidateSettings(QStringList& messages) const
{
    if (std::none_of(m_actions.cbegin(), m_actions.cend(),
                     [](const QCheckBox* action) { return action->isChecked(); }))
        messages << QStringLiteral("Не выбрано ни одно действие тестирования");
    // One message per group, in the order in which the constructor adds the groups to m_choices. A
    // further group needs a further message here, or the index below runs past the end.
    const QStringList missing{QStringLiteral("Не выбрано тестирование или тестирование и исправление"),
                              QStringLiteral("Не выбрано действие при обнаружении несуществующих ссылок"),
                              QStringLiteral("Не выбрано действие при обнаружении частичной потери данных")};
    for (int i = 0; i < m_choices.size(); ++i)
        if (m_choices[i]->checkedId() < 0)
            messages << missing[i];
}

// Offers the procedures that can be called and shows for the chosen one a description and a
// fitting caption for the parameter. The caption and the description start empty and are filled by
// the UpdateProcedureControls call at the end.
ProcedurePage::ProcedurePage(QWidget* parent)
    : TaskFrame(parent)
{
    QGroupBox* box = Heading(QStringLiteral(" Выполнение процедуры"), this);
    auto* layout = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    m_procedure = new QComboBox(box);
    m_procedure->setObjectName(QStringLiteral("v8VariantProc"));
    FillCodes(m_procedure, CodeTable::ProcVariant);
    form->addRow(QStringLiteral("Процедура:"), m_procedure);
    m_parameterLabel = new QLabel(box);
    m_parameterLabel->setObjectName(QStringLiteral("lb_v8Parameter"));
    m_parameter = lineEdit("v8Parameter", box);
    form->addRow(m_parameterLabel, m_parameter);
    m_processor = lineEdit("v8ProcessorFile", box);
    form->addRow(QStringLiteral("Внешняя обработка:"),
                 row(box, {m_processor, processorButton(m_processor, box)}));
    layout->addLayout(form);
    auto* why = new QLabel(
        QStringLiteral("В Linux нет COM-соединения: процедуру вызывает эта обработка (см. руководство)"),
        box);
    why->setObjectName(QStringLiteral("lb_v8ProcessorFile"));
    why->setWordWrap(true);
    layout->addWidget(why);
    m_updateConfiguration = new QCheckBox(box);
    m_updateConfiguration->setObjectName(QStringLiteral("v8UpdateDBCfg"));
    m_updateLabel = new QLabel(
        QStringLiteral(
            "Выполнить обновление конфигурации и повторить обмен, если загружена измененная конфигурация"),
        box);
    m_updateLabel->setWordWrap(true);
    m_updateLabel->setObjectName(QStringLiteral("lb_v8UpdateDBCfg"));
    auto* updateRow = new QHBoxLayout;
    updateRow->addWidget(m_updateConfiguration, 0, Qt::AlignTop);
    updateRow->addWidget(m_updateLabel, 1);
    layout->addLayout(updateRow);
    auto* about = new QGroupBox(QStringLiteral("Описание:"), box);
    auto* aboutLayout = new QVBoxLayout(about);
    m_description = new QLabel(about);
    m_description->setObjectName(QStringLiteral("lb_detailprocedure"));
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    aboutLayout->addWidget(m_description);
    layout->addWidget(about, 1);
    // Connected after the labels and the update box exist, since the handler writes to all of
    // them.
    connect(m_procedure, &QComboBox::currentIndexChanged, this, &ProcedurePage::UpdateProcedureControls);
    // The parameter is one line: what a paste brings after a line break is left out.
    connect(m_parameter, &QLineEdit::textChanged, this, [this](const QString& value) {
        // "abc\r\ndef" has its first break at 3 and is cut to "abc". The setText() call emits
        // textChanged again, but the second pass finds no break (-1) and ends there.
        const qsizetype lineEnd = value.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
        if (lineEnd >= 0)
            m_parameter->setText(value.left(lineEnd));
    });
    // The long caption is a label of its own: a click on it works the box.
    m_updateLabel->installEventFilter(this);
    UpdateProcedureControls();
}

// Works the update box when a mouse button is released over its label. The box's own state is
// tested because toggle() would change a disabled box as well. The event is passed on to the base
// class in any case, so the label still gets it.
bool ProcedurePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_updateLabel && event->type() == QEvent::MouseButtonRelease &&
        m_updateConfiguration->isEnabled())
        m_updateConfiguration->toggle();
    return TaskFrame::eventFilter(watched, event);
}

// Gives the text for one procedure code. The cases 0 to 4 are the same codes that ValidateSettings
// accepts, so a new procedure has to be added in both places. Any other code, a negative one
// included, gives an empty text.
QString ProcedurePage::Description(int procedure)
{
    const QString gap = QStringLiteral("\r\n\r\n");
    switch (procedure) {
    case 0:
        return QStringLiteral(
                   "Вызов процедуры выполнения обмена данных "
                   "\"ВыполнитьОбменДаннымиДляНастройкиАвтоматическогоОбменаДанными(КодНастройки)\" общего "
                   "модуля \"МодульРегламентныхЗаданий\".") +
               gap +
               QStringLiteral("В качестве параметра передается код элемента справочника \"Настройки "
                              "выполнения обмена\"");
    case 1:
        return QStringLiteral(
                   "Вызов устаревшей процедуры выполнения обмена данных "
                   "\"ВыполнитьОбменДаннымиДляНастройкиОбмена(КодНастройки)\" общего модуля "
                   "\"МодульРегламентныхЗаданий\". В современных конфигурация используйте процедуру "
                   "\"Выполнение обмена\"") +
               gap +
               QStringLiteral(
                   "В качестве параметра передается код элемента справочника \"Настройки обмена данными\"");
    case 2:
        return QStringLiteral(
                   "Вызов процедуры выполнения обмена данных \"ЗаданиеОбменССайтом(КодНастройки)\" общего "
                   "модуля \"ПроцедурыОбменаССайтом\".") +
               gap +
               QStringLiteral("В качестве параметра передается код элемента справочника \"Настройки обмена с "
                              "WEB - сайтом\"");
    case 3:
        return QStringLiteral(
                   "Вызов экспортной процедуры \"ВыполнитьКод(ФрагментКода)\" общего модуля "
                   "\"MarvossStowly\".\r\nТребуется доработка конфигурации. Подробности в справке.") +
               gap +
               QStringLiteral("В качестве параметра передается фрагмент кода (имя процедуры) на встроенном "
                              "языке который "
                              "необходимо выполнить");
    case 4:
        return QStringLiteral(
                   "Вызов экспортной функции \"ВычислитьКод(ФрагментКода)\" общего модуля \"MarvossStowly\". "
                   "\r\nТребуется доработка конфигурации. Подробности в справке.") +
               gap +
               QStringLiteral(
                   "В качестве параметра передается фрагмент кода (имя функции) на встроенном языке который "
                   "необходимо выполнить.\r\nВозвращенное значение будет записано в журнал. Значение "
                   "возврата 0 "
                   "(ноль) рассматривается как ошибка выполнения задачи.");
    default:
        return {};
    }
}

// Adapts the page to the chosen procedure, taking code 0 when nothing is selected. Only the
// caption, the description and the enabled state change; the parameter text stays when the
// procedure is switched.
void ProcedurePage::UpdateProcedureControls()
{
    if (m_procedure->currentIndex() < 0)
        SelectCode(m_procedure, 0);
    const int procedure = ChosenCode(m_procedure);
    // The update and repeat option goes with the two data exchange calls, 0 and 1. For 2, 3 and 4
    // the box is greyed but keeps its tick, which Store still writes.
    m_updateConfiguration->setEnabled(procedure == 0 || procedure == 1);
    m_updateLabel->setEnabled(procedure == 0 || procedure == 1);
    // Procedures 3 and 4 take a piece of code as their parameter, the others the code of a
    // settings element.
    m_parameterLabel->setText(procedure == 3 || procedure == 4 ? QStringLiteral("Выполнить код:")
                                                               : QStringLiteral("Код настройки:"));
    m_description->setText(Description(procedure));
}

void ProcedurePage::Load(const TaskDraft& draft)
{
    const StagedRow& settings = draft.Settings(QStringLiteral("taskcallproc1c"));
    SelectCode(m_procedure, settings.Value(QStringLiteral("v8VariantProc")).toLongLong());
    // setText() also emits textChanged, so a stored value with a line break goes through the same
    // cut as a pasted one.
    m_parameter->setText(text(settings, "v8Parameter"));
    m_updateConfiguration->setChecked(flag(settings, "v8UpdateDBCfg"));
    m_processor->setText(text(settings, "v8ProcessorFile"));
    // Called directly because selecting the code that is already selected emits no signal.
    UpdateProcedureControls();
}

void ProcedurePage::Store(TaskDraft& draft) const
{
    StagedRow& settings = draft.Settings(QStringLiteral("taskcallproc1c"));
    settings.SetValue(QStringLiteral("v8VariantProc"), qint64(ChosenCode(m_procedure)));
    settings.SetValue(QStringLiteral("v8Parameter"), m_parameter->text());
    settings.SetValue(QStringLiteral("v8UpdateDBCfg"), m_updateConfiguration->isChecked());
    settings.SetValue(QStringLiteral("v8ProcessorFile"), m_processor->text().trimmed());
}

// Checks the three things a call needs: a known procedure, a parameter and the external processor
// file. Each is tested on its own, so up to three messages can come from one pass. Blanks alone
// count as empty.
void ProcedurePage::ValidateSettings(QStringList& messages) const
{
    const int procedure = ChosenCode(m_procedure);
    if (procedure < 0 || procedure > 4)
        messages << QStringLiteral("Не указана вызываемая процедура 1С Предприятия 8");
    if (m_parameter->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан параметр вызываемой процедура 1С Предприятия 8");
    if (m_processor->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указан файл внешней обработки (.epf) для вызова процедуры");
}

// Assembles the tabs for one task kind. For example, kind 6 works on taskrepair1c and gets the
// version 8 connection, the terminate page without a moment, the version 8 test page and three
// shared pages. Kind 3 works on taskbackup1c and gets the 7.7 connection and four shared pages,
// with no terminate page. Only kind 9 has the moment box and the procedure page.
OneCFrame::OneCFrame(int kind, QTabWidget* pages)
    : KindFrame(pages)
{
    // Kinds 2 and 3 use the backup table and 9 the procedure table; any other kind falls through
    // to the repair table.
    const QString table = kind == 2 || kind == 3 ? QStringLiteral("taskbackup1c")
                          : kind == 9            ? QStringLiteral("taskcallproc1c")
                                                 : QStringLiteral("taskrepair1c");
    const QString connection = QStringLiteral("Подключение");
    const QString users = QStringLiteral("Отключить пользов.");
    if (kind == 3 || kind == 7) {
        auto* page = new OneC77ConnectionPage(table, pages);
        // The frame passes the page's signal on as its own, so a listener needs to know only the
        // frame.
        connect(page, &OneC77ConnectionPage::TaskNamed, this, &KindFrame::TaskNamed);
        AddPage(page, connection);
    } else {
        auto* page = new OneC8ConnectionPage(table, kind == 6, pages);
        connect(page, &OneC8ConnectionPage::TaskNamed, this, &KindFrame::TaskNamed);
        AddPage(page, connection);
        const QString caption =
            kind == 6
                ? QStringLiteral("Принудительно отключить активных пользователей от сервера 1С:Предприятия")
                : QStringLiteral("Завершить работу пользователей 1С:Предприятия");
        // The lambda holds a plain pointer to the connection page, so that page must still exist
        // whenever the terminate page is validated.
        AddPage(new TerminatePage(
                    table, caption, kind == 9, [page] { return page->Variant(); }, pages),
                users);
    }
    if (kind == 6 || kind == 7)
        AddPage(new RepairPage(kind == 6, pages), QStringLiteral("Тестирование"));
    if (kind == 9)
        AddPage(new ProcedurePage(pages), QStringLiteral("Выполнение процедуры"));
    QStringList shared{QStringLiteral("Команды"), QStringLiteral("Расписание"), QStringLiteral("Завершение")};
    // Only the backup kinds have archives to set up; that page goes in front of the other shared
    // ones.
    if (kind == 2 || kind == 3)
        shared.prepend(QStringLiteral("Настройка архивов"));
    AddSharedPages(shared);
}
