/*
 * Runs the dialog that restores one archive: it offers the copies of the archive, asks where the
 * files, an infobase or a database should go, and shows progress and a final report. OpenRestore
 * reads the task's settings and opens the dialog without blocking; the archive kind in those
 * settings decides which fields get built. Start checks the fields and hands a request to
 * RestoreRun, whose queued signals come back to ShowProgress and Finish. The flag m_running
 * governs which controls are enabled and whether closing needs a question, and m_closeWhenDone
 * puts the closing off until the run has reported its end.
 */
#include "manager/dialogs/RestoreDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "gui/DialogWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/WindowPlace.h"
#include "manager/dialogs/RestoreRun.h"
#include "shared/DateTexts.h"
#include "shared/Store.h"

namespace {

// Units step by 1024 and one decimal is kept, so 1536 bytes reads as 1,5 kilobytes with the
// Russian decimal comma.
QString sizeText(quint64 bytes)
{
    return QLocale(QLocale::Russian).formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

// A line edit with "Обзор…" beside it that picks a folder.
QWidget* folderPicker(QLineEdit* edit, const QString& caption, QWidget* parent)
{
    // Adding the edit to this row's layout moves it under the row, so callers may create it with
    // another parent.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    auto* browse = new QPushButton(QStringLiteral("&Обзор…"), row);
    browse->setObjectName(QStringLiteral("Browse"));
    // Push buttons in a dialog are auto-default; left so, this one would take Enter over from the
    // restore button while it has the focus.
    browse->setAutoDefault(false);
    layout->addWidget(browse);
    // The edit is the connection's context, so the lambda goes when the edit does. A cancelled
    // picker returns an empty string, and then the typed path stays as it was.
    QObject::connect(browse, &QPushButton::clicked, edit, [edit, caption] {
        const QString chosen = QFileDialog::getExistingDirectory(
            edit->window(), caption, edit->text().trimmed().isEmpty() ? QDir::homePath() : edit->text());
        if (!chosen.isEmpty())
            edit->setText(QDir::toNativeSeparators(chosen));
    });
    return row;
}

// Call it only when one of the two dump flags is set: whatever is not a PostgreSQL dump is
// described as SQL Server. With both flags set, only the PostgreSQL base is named.
QString dumpText(const RestoreSettings& settings)
{
    if (settings.postgresDump)
        return QStringLiteral("В архиве дамп базы PostgreSQL «%1».").arg(settings.pgBase);
    return QStringLiteral("В архиве резервная копия базы SQL Server «%1».").arg(settings.sqlBase);
}

} // namespace

RestoreDialog::RestoreDialog(const QString& storeFile, const ArchiveRecord& archive,
                             const RestoreSettings& settings, QWidget* parent)
    : QDialog(parent, DialogFlags)
    , m_storeFile(storeFile)
    , m_archive(archive)
    , m_settings(settings)
    , m_run(new RestoreRun(this))
{
    setWindowTitle(QStringLiteral("Восстановление из архива"));
    auto* layout = new QVBoxLayout(this);
    // Everything that must be locked during a run hangs under this one widget, so UpdateButtons
    // can switch it as a whole. It has to exist before BuildTarget and BuildOptions, which use it
    // as parent.
    m_inputs = new QWidget(this);
    auto* inputs = new QVBoxLayout(m_inputs);
    inputs->setContentsMargins(0, 0, 0, 0);
    auto* source = new QFormLayout;
    auto* task = new QLabel(settings.taskName, m_inputs);
    task->setObjectName(QStringLiteral("TaskName"));
    task->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source->addRow(QStringLiteral("Задача:"), task);
    auto* name =
        new QLabel(archive.fileName + QStringLiteral(", ") + DisplayDateTime(archive.made), m_inputs);
    name->setObjectName(QStringLiteral("ArchiveName"));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source->addRow(QStringLiteral("Архив:"), name);
    m_copies = new QComboBox(m_inputs);
    m_copies->setObjectName(QStringLiteral("Copies"));
    // Paths are long: the list widens to them, the box itself keeps to the window.
    m_copies->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_copies->setMinimumContentsLength(30);
    // The combo box's default model is a QStandardItemModel, which lets single entries be
    // disabled. That enabled flag is also what UpdateButtons reads to decide whether a restore can
    // start.
    auto* items = qobject_cast<QStandardItemModel*>(m_copies->model());
    const QString existing = FirstExistingCopy(archive);
    for (const QString& copy : archive.copies) {
        const bool there = QFileInfo(copy).isFile();
        // The label may carry the "no file" suffix, so the bare path is stored as item data, and
        // Start takes the path from there.
        m_copies->addItem(there ? copy : copy + QStringLiteral("  (нет файла)"), copy);
        m_copies->setItemData(m_copies->count() - 1, copy, Qt::ToolTipRole);
        if (!there && items)
            items->item(m_copies->count() - 1)->setEnabled(false);
    }
    // indexOf gives -1 when no copy was found, and max turns that into the first entry. With
    // copies A (missing) and B (present), a result of B selects index 1.
    m_copies->setCurrentIndex(std::max(0, int(archive.copies.indexOf(existing))));
    source->addRow(QStringLiteral("&Копия архива:"), m_copies);
    inputs->addLayout(source);
    inputs->addWidget(BuildTarget());
    if (QWidget* options = BuildOptions())
        inputs->addWidget(options);
    layout->addWidget(m_inputs);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("Progress"));
    // A range of 0 to 1 with value 0 draws an idle, empty bar; a range of 0 to 0 would show the
    // busy animation.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("Verdict"));
    m_verdict->setWordWrap(true);
    QFont bold = m_verdict->font();
    bold.setBold(true);
    m_verdict->setFont(bold);
    if (existing.isEmpty())
        m_verdict->setText(QStringLiteral("Ни одной копии архива нет на диске."));
    layout->addWidget(m_verdict);
    m_result = new QPlainTextEdit(this);
    m_result->setObjectName(QStringLiteral("Result"));
    m_result->setReadOnly(true);
    m_result->setPlaceholderText(QStringLiteral("Здесь появится отчет о восстановлении."));
    layout->addWidget(m_result, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_start = buttons->addButton(QStringLiteral("&Восстановить"), QDialogButtonBox::ActionRole);
    m_start->setObjectName(QStringLiteral("Start"));
    m_start->setDefault(true);
    m_stop = buttons->addButton(QStringLiteral("&Прервать"), QDialogButtonBox::ActionRole);
    m_stop->setObjectName(QStringLiteral("Stop"));
    m_stop->setAutoDefault(false);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setAutoDefault(false);
    layout->addWidget(buttons);

    // Connected after the list is filled and both buttons exist, because UpdateButtons
    // dereferences m_start and m_stop, and filling the list already changes the current index.
    connect(m_copies, &QComboBox::currentIndexChanged, this, &RestoreDialog::UpdateButtons);
    connect(m_start, &QPushButton::clicked, this, &RestoreDialog::Start);
    connect(m_stop, &QPushButton::clicked, this, &RestoreDialog::Stop);
    connect(buttons, &QDialogButtonBox::rejected, this, &RestoreDialog::reject);
    // Queued, so both handlers run from the dialog's event loop and not inside the emit. They can
    // therefore also arrive while a question box opened by this dialog is waiting for its answer.
    connect(m_run, &RestoreRun::Progress, this, &RestoreDialog::ShowProgress, Qt::QueuedConnection);
    connect(m_run, &RestoreRun::Finished, this, &RestoreDialog::Finish, Qt::QueuedConnection);
    UpdateButtons();
    FitToScreen(this, QSize(680, 560).expandedTo(sizeHint()));
    m_folder->setFocus(); // where the restore goes is the first thing to say
}

QWidget* RestoreDialog::BuildTarget()
{
    const bool infobase = m_settings.archiveKind == ArchiveKind::OneC8Dump;
    auto* box = new QGroupBox(infobase ? QStringLiteral("Новая информационная база")
                                       : QStringLiteral("Куда восстановить"),
                              m_inputs);
    auto* form = new QFormLayout(box);
    m_folder = new QLineEdit(box);
    m_folder->setObjectName(QStringLiteral("Folder"));
    if (infobase) {
        form->addRow(QStringLiteral("Ка&талог базы:"),
                     folderPicker(m_folder, QStringLiteral("Каталог новой информационной базы"), box));
        auto* note = new QLabel(QStringLiteral("Выгрузка загружается в новую файловую информационную базу в "
                                               "этом каталоге; каталог с существующей базой не подходит."),
                                box);
        note->setWordWrap(true);
        form->addRow(note);
        return box;
    }
    form->addRow(QStringLiteral("Ка&талог:"),
                 folderPicker(m_folder, QStringLiteral("Каталог для восстановления файлов"), box));
    if (m_settings.archiveKind == ArchiveKind::OneC77Unload) {
        m_loadInfobase =
            new QCheckBox(QStringLiteral("Загрузить в новую &информационную базу (конфигуратор 7.7)"), box);
        m_loadInfobase->setObjectName(QStringLiteral("LoadInfobase"));
        m_loadInfobase->setToolTip(QStringLiteral("Без отметки файлы выгрузки извлекаются в каталог"));
        form->addRow(m_loadInfobase);
        return box;
    }
    // Without a dump no database fields are made, so Start sees an empty database name and insists
    // on a folder.
    if (!m_settings.postgresDump && !m_settings.sqlServerDump)
        return box;
    m_folder->setPlaceholderText(QStringLiteral("пусто — файлы не восстанавливаются"));
    auto* dump = new QLabel(dumpText(m_settings), box);
    dump->setWordWrap(true);
    form->addRow(dump);
    m_database = new QLineEdit(box);
    m_database->setObjectName(QStringLiteral("Database"));
    m_database->setPlaceholderText(QStringLiteral("пусто — база данных не восстанавливается"));
    form->addRow(QStringLiteral("Восстановить &базу данных в:"), m_database);
    m_replaceDatabase = new QCheckBox(QStringLiteral("За&менить существующую базу"), box);
    m_replaceDatabase->setObjectName(QStringLiteral("ReplaceDatabase"));
    m_replaceDatabase->setEnabled(false);
    form->addRow(m_replaceDatabase);
    // Clearing the name disables the box but does not untick it, which is why Start also checks
    // that the name is not empty before it believes the tick.
    connect(m_database, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_replaceDatabase->setEnabled(!text.trimmed().isEmpty()); });
    return box;
}

// Returns null for a 1C 8 dump, where file options do not apply; the constructor then adds
// nothing, and Start sends no masks and no overwriting.
QWidget* RestoreDialog::BuildOptions()
{
    if (m_settings.archiveKind == ArchiveKind::OneC8Dump)
        return nullptr;
    auto* box = new QGroupBox(QStringLiteral("Файлы"), m_inputs);
    auto* form = new QFormLayout(box);
    m_overwrite = new QCheckBox(QStringLiteral("Заменять существующие &файлы"), box);
    m_overwrite->setObjectName(QStringLiteral("Overwrite"));
    m_overwrite->setToolTip(
        QStringLiteral("Без отметки файлы, которые уже есть в каталоге, остаются как есть"));
    form->addRow(m_overwrite);
    m_masks = new QLineEdit(box);
    m_masks->setObjectName(QStringLiteral("Masks"));
    m_masks->setPlaceholderText(QStringLiteral("пусто — все файлы; например: *.docx; отчеты/*"));
    m_masks->setToolTip(QStringLiteral("Маски через пробел или «;». Маска без «/» сравнивается с именем "
                                       "файла, маска с «/» — с путем в архиве"));
    form->addRow(QStringLiteral("Ма&ски файлов:"), m_masks);
    return box;
}

// Validates in order, each failure leaving the dialog as it was, and only then builds the request
// and switches to the running state.
void RestoreDialog::Start()
{
    const QString copy = m_copies->currentData().toString();
    // Checked again here because the file may have disappeared since the list was filled.
    if (!QFileInfo(copy).isFile()) {
        ShowError(this, QStringLiteral("Файл архива не найден: ") + copy);
        return;
    }
    // The path is passed on untrimmed, since spaces can be part of a folder name; text of spaces
    // alone counts as empty. A leading space makes the path relative, and the check below refuses
    // it.
    QString folder = m_folder->text();
    if (folder.trimmed().isEmpty())
        folder.clear();
    const QString database = m_database ? m_database->text().trimmed() : QString();
    if (folder.isEmpty() && database.isEmpty()) {
        ShowError(this, m_settings.archiveKind == ArchiveKind::OneC8Dump
                            ? QStringLiteral("Укажите каталог новой информационной базы.")
                        : m_database ? QStringLiteral("Укажите каталог для файлов или базу данных.")
                                     : QStringLiteral("Укажите каталог, в который восстановить файлы."));
        m_folder->setFocus();
        return;
    }
    // A relative path would depend on the process's working directory.
    if (!folder.isEmpty() && !QDir::isAbsolutePath(folder)) {
        ShowError(this, QStringLiteral("Укажите полный путь каталога, от корня «/»."));
        m_folder->setFocus();
        return;
    }
    // The name can be non-empty only if the database fields were built, so m_replaceDatabase is
    // not dereferenced when it was not made.
    const bool replace = !database.isEmpty() && m_replaceDatabase->isChecked();
    if (replace && !AskYesNo(this, QStringLiteral("База данных «%1», если она есть, будет удалена и создана "
                                                  "заново из архива. Продолжить?")
                                       .arg(database)))
        return;
    RestoreRequest request;
    request.taskId = m_archive.taskId;
    request.archive = copy;
    request.folder = folder;
    request.database = database;
    request.clean = replace;
    if (m_masks) {
        static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
        request.masks = m_masks->text().split(separators, Qt::SkipEmptyParts);
    }
    request.overwrite = m_overwrite && m_overwrite->isChecked();
    request.infobase77 = m_loadInfobase && m_loadInfobase->isChecked();
    m_running = true;
    m_closeWhenDone = false;
    m_result->clear();
    m_verdict->setText(QStringLiteral("Идет восстановление…"));
    // Busy until the first figures come: a database or an infobase restore has none.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    UpdateButtons();
    m_stop->setFocus();
    m_run->Start(m_storeFile, request);
}

// Only asks the run to stop: m_running stays true until Finish arrives, so reject still treats the
// restore as active and may call this a second time.
void RestoreDialog::Stop()
{
    if (!m_running)
        return;
    m_run->Cancel();
    m_verdict->setText(QStringLiteral("Восстановление прерывается…"));
    // Disabled directly, because UpdateButtons would leave it enabled for a running restore that
    // is not waiting to close.
    m_stop->setEnabled(false);
}

void RestoreDialog::ShowProgress(quint64 done, quint64 total)
{
    // A zero total would divide by zero below; returning leaves the bar busy. Figures that come
    // outside a run are dropped.
    if (!m_running || total == 0)
        return;
    // A bar counts in int: per mille of the bytes.
    m_progress->setRange(0, 1000);
    // 512 of 2048 bytes gives 250. The min holds the bar at 1000 should done exceed total.
    m_progress->setValue(int(std::min<quint64>(done, total) * 1000 / total));
    m_progress->setFormat(sizeText(done) + QStringLiteral(" из ") + sizeText(total));
    m_progress->setTextVisible(true);
}

// Clears m_running first, so that handlers of RestoreEnded and UpdateButtons find the run over.
// Closing comes last, after the widgets have been updated.
void RestoreDialog::Finish(bool ok, bool cancelled, const QStringList& lines)
{
    m_running = false;
    emit RestoreEnded();
    // A maximum of 0 means no figures ever came; the real range ends the busy animation and gives
    // a success something to fill. After a failure the bar is not filled up.
    if (m_progress->maximum() == 0)
        m_progress->setRange(0, 1);
    if (ok)
        m_progress->setValue(m_progress->maximum());
    m_verdict->setText(ok          ? QStringLiteral("Восстановление выполнено.")
                       : cancelled ? QStringLiteral("Восстановление прервано.")
                                   : QStringLiteral("Восстановление завершилось с ошибками."));
    m_result->setPlainText(lines.join(QLatin1Char('\n')));
    UpdateButtons();
    if (m_closeWhenDone)
        QDialog::reject();
}

void RestoreDialog::UpdateButtons()
{
    const auto* items = qobject_cast<const QStandardItemModel*>(m_copies->model());
    // An empty list has current index -1, for which item() returns null, so the restore button
    // stays disabled.
    const QStandardItem* item = items ? items->item(m_copies->currentIndex()) : nullptr;
    const bool copyThere = item && item->isEnabled();
    // Children disabled on their own, such as the replace box without a database name, stay
    // disabled when the parent is enabled again.
    m_inputs->setEnabled(!m_running);
    m_start->setEnabled(!m_running && copyThere);
    m_stop->setEnabled(m_running && !m_closeWhenDone);
}

// The Close button, Escape and the window's own close all end up here; returning without
// QDialog::reject keeps the window open.
void RestoreDialog::reject()
{
    if (!m_running) {
        QDialog::reject();
        return;
    }
    if (m_closeWhenDone)
        return; // stopping already; the window closes when the restore has ended
    if (!AskYesNo(this, QStringLiteral("Прервать восстановление?")))
        return;
    // The restore may have ended while the question was open.
    if (!m_running) {
        QDialog::reject();
        return;
    }
    // Set before stopping, so that Finish closes the dialog once the run has ended.
    m_closeWhenDone = true;
    Stop();
}

void OpenRestore(QWidget* parent, Store& store, const ArchiveRecord& archive, std::function<void()> ended)
{
    QString error;
    // Failure is told by the error text, not by the returned settings, so the text must be looked
    // at before they are used.
    const RestoreSettings settings = ReadRestoreSettings(store, archive.taskId, &error);
    if (!error.isEmpty()) {
        ShowError(parent, QStringLiteral("Восстановление из архива невозможно: ") + error);
        return;
    }
    auto* dialog = new RestoreDialog(store.path(), archive, settings, parent);
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The signal comes after each run, failed and cancelled ones included, so the callback may be
    // called several times for one dialog. The parent as context drops the connection when it is
    // destroyed.
    if (ended)
        QObject::connect(dialog, &RestoreDialog::RestoreEnded, parent, std::move(ended));
    dialog->open();
}
