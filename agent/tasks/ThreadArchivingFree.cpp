#include "agent/tasks/ThreadArchivingFree.h"

#include "agent/zip/ArchiveVerify.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "agent/archive/FileMasks.h"
#include "agent/run/TempFiles.h"
#include "agent/run/ThreadStore.h"
#include "agent/tasks/SqlDump.h"
#include "shared/FileNames.h"
#include "shared/OdbcScript.h"
#include "shared/PasswordCodec.h"
#include "shared/Paths.h"
#include "shared/StoreError.h"

namespace {

const QString Interrupted = QStringLiteral("Создание архива прервано!");

int deflateLevelFor(int setting)
{
    switch (setting) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 3:
        return 9;
    default:
        return 6; // normal, also for values the editor never writes
    }
}

ZipWriter::Encryption encryptionFor(int method)
{
    switch (method) {
    case 1:
        return ZipWriter::Encryption::Aes128;
    case 2:
        return ZipWriter::Encryption::Aes256;
    default:
        return ZipWriter::Encryption::ZipCrypto;
    }
}

// Trimmed, non-empty, without a repeat that differs only in case; in the table's order.
QStringList distinctValues(const QList<StoreRow>& rows)
{
    QStringList values;
    for (const StoreRow& row : rows) {
        const QString value = row.text(QStringLiteral("name")).trimmed();
        if (!value.isEmpty() && !values.contains(value, Qt::CaseInsensitive))
            values << value;
    }
    return values;
}

} // namespace

void TThreadArchivingFree::Execute()
{
    if (HonourStop() || !LoadSettings() || HonourStop())
        return;
    RunCommandList(PreCommands);
    if (HonourStop() || !BuildArchive())
        return;
    if (HonourStop() || !KeepArchive(TempArchiveFile))
        return;
    RunCommandList(PostCommands);
}

bool TThreadArchivingFree::LoadSettings()
{
    try {
        const std::optional<StoreRow> row = Store().SettingsRow(QStringLiteral("taskarhcomon"));
        if (!row) {
            Fail(QStringLiteral("Ошибка! Нет настроек для данной задачи."));
            return false;
        }
        Settings& s = m_settings;
        const auto text = [&](const char* column) {
            return row->text(QString::fromLatin1(column)).trimmed();
        };
        s.files = row->boolean(QStringLiteral("File_Arhive"));
        s.baseFolder = WithTrailingSlash(text("File_PathBase"));
        s.recursive = row->boolean(QStringLiteral("File_Recurs"));
        s.sql = row->boolean(QStringLiteral("SQL_Arhive"));
        s.serverType = int(row->integer(QStringLiteral("SQL_Server_Type")));
        s.sqlServer = text("SQL_Server");
        s.sqlAuthorise = row->boolean(QStringLiteral("SQL_Authorise"));
        s.sqlUser = text("SQL_User");
        s.sqlPassword = row->password(QStringLiteral("SQL_Pass"));
        s.sqlBase = text("SQL_Base");
        s.sqlVariant = int(row->integer(QStringLiteral("SQL_VarBackup")));
        s.compressLevel = int(row->integer(QStringLiteral("ZIP_CompressLevel")));
        s.encryptionMethod = int(row->integer(QStringLiteral("ZIP_EncryptionMethod")));
        s.usePassword = row->boolean(QStringLiteral("ZIP_UsePassword"));
        s.zipPassword = row->password(QStringLiteral("ZIP_Password"));
        // An archive encrypted with a password nobody typed could never be opened, yet it would
        // pass the read-back check and rotate good archives away: a password the key cannot
        // read fails the run instead.
        if (s.usePassword && !text("ZIP_Password").isEmpty()) {
            if (!PasswordKeyError().isEmpty())
                throw StoreError(StoreError::Kind::Statement, PasswordKeyError());
            // The codec cannot tell a wrong key from a right one, but text it did not make
            // decodes to the failure value, to nothing, or to bytes that are not UTF-8.
            if (s.zipPassword == DecodeFailureValue() || s.zipPassword.trimmed().isEmpty() ||
                s.zipPassword.contains(QChar::ReplacementCharacter))
                throw StoreError(StoreError::Kind::Statement,
                                 QStringLiteral("пароль архива не читается ключом паролей"));
        }
        s.pgDump = text("PGRES_pg_dump");
        s.pgServer = text("PGRES_Server");
        s.pgBase = text("PGRES_Base");
        s.pgUser = text("PGRES_User");
        s.pgPassword = row->password(QStringLiteral("PGRES_Pass"));
        s.pgPort = int(row->integer(QStringLiteral("PGRES_Port")));
        s.pgFormat = int(row->integer(QStringLiteral("PGRES_Format")));
        const qint64 id = row->integer(QStringLiteral("id"));
        s.includeMasks = distinctValues(Store().DetailRows(
            QStringLiteral("filemaskinclude"), QStringLiteral("idtaskarhcomon"), id, QStringLiteral("id")));
        s.excludeMasks = distinctValues(Store().DetailRows(
            QStringLiteral("filemaskexclude"), QStringLiteral("idtaskarhcomon"), id, QStringLiteral("id")));
        LoadArchiveSettings();
        LoadCommandLists();
        return CheckArchiveFolder();
    } catch (const StoreError& error) {
        Fail(QStringLiteral("Ошибка при загрузка параметров задачи: "), error.text());
        return false;
    }
}

bool TThreadArchivingFree::BuildArchive()
{
    if (!PrepareArchive() || HonourStop())
        return false;
    if (!AddFiles() || HonourStop())
        return false;
    if (m_settings.sql && (!AddSql() || HonourStop()))
        return false;
    return CloseArchive();
}

bool TThreadArchivingFree::PrepareArchive()
{
    try {
        if (!MakeArchiveName(QStringLiteral(".zip")))
            return false;
    } catch (const StoreError& error) {
        Fail(QStringLiteral("Ошибка при подготовке файла архива"), error.text());
        return false;
    }
    ZipWriter::Options options;
    options.deflateLevel = deflateLevelFor(m_settings.compressLevel);
    const QString password = m_settings.zipPassword.trimmed();
    m_password.clear();
    if (m_settings.usePassword && !password.isEmpty()) {
        options.encryption = encryptionFor(m_settings.encryptionMethod);
        options.password = password;
        m_password = password;
        // 7-Zip takes WinZip AES passwords of at most 99 bytes: a longer one makes an archive it
        // cannot open, which the user learns only when restoring.
        if (options.encryption != ZipWriter::Encryption::ZipCrypto && password.toUtf8().size() > 99)
            AddJournalLine(
                QStringLiteral("Внимание! Пароль архива длиннее 99 байт: архив с шифрованием AES не "
                               "откроет 7-Zip."));
    }
    QString error;
    if (!m_zip.open(TempArchiveFile, options, &error)) {
        Fail(QStringLiteral("Ошибка при подготовке файла архива"), error);
        return false;
    }
    return true;
}

QString TThreadArchivingFree::ArchiveNameOf(const FoundFile& file, QStringList* lines) const
{
    const QString natural = StoredName(m_settings.baseFolder, file.path);
    QString stored = FittedStoredName(natural);
    if (stored != natural)
        *lines << QStringLiteral("Имя файла ") + file.path +
                      QStringLiteral(" длиннее 255 байт в UTF-8, в архиве сокращено до ") + stored;
    const auto taken = m_storedNames.constFind(stored);
    if (taken == m_storedNames.constEnd())
        return stored;
    // Two names that read alike once converted (one of them not UTF-8), or alike once cut: both
    // are kept, the later one under a number.
    QString numbered;
    for (int n = 2;; ++n) {
        numbered = FittedStoredName(natural, QStringLiteral(" (%1)").arg(n));
        if (!m_storedNames.contains(numbered))
            break;
    }
    *lines << QStringLiteral("Файл ") + file.path + QStringLiteral(" записан в архив как ") + numbered +
                  QStringLiteral(": имя ") + stored + QStringLiteral(" уже занято файлом ") + *taken;
    return numbered;
}

void TThreadArchivingFree::announceOnce(const QString& folder, const QString& line)
{
    if (!m_announcedFolders.contains(folder)) {
        m_announcedFolders.insert(folder);
        AddJournalLine(line);
    }
}

void TThreadArchivingFree::flushFailures()
{
    if (m_failures.isEmpty())
        return;
    for (const QString& line : std::exchange(m_failures, {}))
        Fail(line);
}

bool TThreadArchivingFree::AddFiles()
{
    if (!m_settings.files)
        return true;
    m_failures.clear();
    const ExcludeMasks excluded(m_settings.excludeMasks);
    const auto stop = [this] { return HonourStop(); };
    bool stopped = false;
    QString fatal;
    QString missingFolder;
    SelectionReport report;
    report.failure = [&](const QString& message) { m_failures << message; };
    // Not a failure: the file is in the archive, under the name the journal gives.
    const QString convertedLine = QStringLiteral("Имя не в кодировке UTF-8, записано как ");
    QSet<QString> convertedFolders;
    report.convertedName = [&](const QString& path) {
        if (!convertedFolders.contains(path)) {
            convertedFolders.insert(path);
            AddJournalLine(convertedLine + path);
        }
    };
    const std::function<bool(const FoundFile&)> inOwnFolder = OwnArchiveFilter();
    if (!inOwnFolder)
        return false;
    for (const QString& mask : m_settings.includeMasks) {
        if (HonourStop())
            return false;
        const bool found = SelectFiles(
            m_settings.baseFolder, mask, m_settings.recursive,
            [&](const FoundFile& file) {
                if (!excluded.isEmpty() && excluded.excludes(file.path))
                    return true;
                if (file.path == TempArchiveFile)
                    return true; // the archive being built, when the temporary folder lies below the base
                if (inOwnFolder(file))
                    return true;
                return AddFound(file, convertedLine, stop, &stopped, &fatal);
            },
            report, &missingFolder);
        // A source folder that is gone would give an empty archive that then rotates the real
        // backups away: the run makes no archive at all.
        if (!found)
            break;
        if (stopped || !fatal.isEmpty())
            break;
    }
    flushFailures();
    if (stopped)
        return false;
    if (!missingFolder.isEmpty()) {
        Fail(QStringLiteral("Ошибка! ") + missingFolder + QStringLiteral(". Архив не создан."));
        return false;
    }
    if (!fatal.isEmpty()) {
        Fail(QStringLiteral("Ошибка при добавлении файлов в архив"), fatal);
        return false;
    }
    if (m_addedFiles.isEmpty()) {
        // Files were asked for and none is there: an archive without them would count as a backup
        // and rotate the real ones away. With a database dump to come, the archive still has data.
        Fail(QStringLiteral("Ошибка! Не найдено ни одного файла для архивирования.") +
             (m_settings.sql ? QString() : QStringLiteral(" Архив не создан.")));
        return m_settings.sql;
    }
    return true;
}

std::function<bool(const FoundFile&)> TThreadArchivingFree::OwnArchiveFilter()
{
    // The task's own archives are never packed again, or every archive would hold all the ones
    // before it. An archive or duplicate folder that lies below the folder archived is left out
    // whole; wherever else the archives lie (the archive folder is the folder archived, say), the
    // files the task's records list and its partial copies are.
    // Compared once links are resolved and the paths cleaned: a folder or file spelled another
    // way ("//", a link to the source) is the same place.
    const auto canonical = [](const QString& path) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
    };
    const auto folderLeftOut = [this](const QString& folder) {
        const QString shown = WithTrailingSlash(QDir::cleanPath(folder));
        announceOnce(shown, QStringLiteral("Каталог архивов ") + shown +
                                QStringLiteral(" находится среди архивируемых файлов: его файлы в архив не "
                                               "добавляются."));
    };
    const auto archivesLeftOut = [this](const QString& folder) {
        const QString shown = WithTrailingSlash(folder);
        announceOnce(shown, QStringLiteral("Архивы задачи в каталоге ") + shown +
                                QStringLiteral(" в архив не добавляются."));
    };
    QList<std::pair<QString, QString>> ownFolders; // the folder's resolved path and trailing "/", the folder
    const QString base = canonical(m_settings.baseFolder);
    for (const QString& folder : ArchiveFolders()) {
        if (folder.isEmpty() || !FolderLiesWithin(folder, m_settings.baseFolder) || canonical(folder) == base)
            continue;
        ownFolders.append({WithTrailingSlash(canonical(folder)), folder});
        if (m_settings.recursive)
            folderLeftOut(folder);
    }
    QSet<QString> ownArchives;
    try {
        for (const QString& path : Store().ArchivePathsOfTask())
            if (path.startsWith(QLatin1Char('/')))
                ownArchives.insert(canonical(path));
    } catch (const StoreError& error) {
        Fail(QStringLiteral("Ошибка при чтении таблицы созданных файлов"), error.text());
        return nullptr;
    }
    const QString partialPrefix = TempFiles::PartialCopyPrefix(TaskId());
    // The folders of the files found, resolved once each.
    auto resolvedFolders = std::make_shared<QHash<QString, QString>>();
    return [=, this](const FoundFile& file) {
        const qsizetype slash = file.path.lastIndexOf(QLatin1Char('/'));
        const QString folder = file.path.left(slash);
        auto resolved = resolvedFolders->constFind(folder);
        if (resolved == resolvedFolders->constEnd())
            resolved = resolvedFolders->insert(folder, WithTrailingSlash(canonical(folder)));
        for (const auto& [form, own] : std::as_const(ownFolders))
            if (resolved->startsWith(form)) {
                folderLeftOut(own);
                return true;
            }
        const QString name = file.path.mid(slash + 1);
        if (ownArchives.contains(*resolved + name) || name.startsWith(partialPrefix)) {
            archivesLeftOut(folder);
            return true;
        }
        return false;
    };
}

bool TThreadArchivingFree::AddFound(const FoundFile& file, const QString& convertedLine,
                                    const std::function<bool()>& stop, bool* stopped, QString* fatal)
{
    if (m_addedFiles.contains(file.localPath))
        return true;     // found by an earlier mask as well
    QStringList renamed; // journal lines once the file is in
    const QString stored = ArchiveNameOf(file, &renamed);
    QString message;
    switch (m_zip.addFile(file.localPath, file.path, stored, stop, &message,
                          OriginalStoredName(m_settings.baseFolder, file.localPath, stored))) {
    case ZipWriter::Added::Yes:
        m_storedNames.insert(stored, file.path);
        m_addedFiles.insert(file.localPath);
        if (file.converted)
            AddJournalLine(convertedLine + file.path);
        for (const QString& line : std::as_const(renamed))
            AddJournalLine(line);
        return true;
    case ZipWriter::Added::Damaged:
        // In the archive all the same: another mask must not add it a second time.
        m_storedNames.insert(stored, file.path);
        m_addedFiles.insert(file.localPath);
        for (const QString& line : std::as_const(renamed))
            AddJournalLine(line);
        m_failures << message;
        return true;
    case ZipWriter::Added::Skipped:
        m_failures << message;
        return true;
    case ZipWriter::Added::LeftOut:
        AddJournalLine(message);
        return true;
    case ZipWriter::Added::Stopped:
        m_failures << Interrupted;
        *stopped = true;
        return false;
    case ZipWriter::Added::Failed:
        *fatal = message;
        return false;
    }
    return true;
}

bool TThreadArchivingFree::AddDump(const QString& file, const QString& storedName)
{
    QString message;
    const ZipWriter::Added added = m_zip.addFile(
        file, storedName, [this] { return HonourStop(); }, &message);
    switch (added) {
    case ZipWriter::Added::Yes:
        return true;
    case ZipWriter::Added::Stopped:
        AddJournalLine(Interrupted);
        return false;
    case ZipWriter::Added::Skipped:
    case ZipWriter::Added::LeftOut:
    case ZipWriter::Added::Damaged:
        m_failures << message;
        flushFailures();
        return false;
    case ZipWriter::Added::Failed:
        Fail(QStringLiteral("Ошибка при добавлении бэкапа SQL в архив : "), message);
        return false;
    }
    return false;
}

bool TThreadArchivingFree::AddSql()
{
    // The stage answers for its own steps only: a file left out earlier in the run must not make
    // a good dump count as failed and throw the whole archive away.
    switch (m_settings.serverType) {
    case 0:
        return SqlServerStep();
    case 1:
        return PostgreSqlStep();
    default:
        Fail(QStringLiteral("Ошибка! Не выбран тип SQL сервера"));
        return false;
    }
}

bool TThreadArchivingFree::FailIfDumpFileLocked()
{
    QString reason;
    if (!IsFileLocked(AuxTempFile, reason))
        return false;
    Fail(QStringLiteral("Ошибка! Временый файл ") + AuxTempFile + QStringLiteral(" заблокирован."));
    return true;
}

bool TThreadArchivingFree::SqlServerStep()
{
    const Settings& s = m_settings;
    const QString dumpName = DumpFileBaseName(s.sqlBase) + SqlServerDumpSuffix(s.sqlVariant);
    AuxTempFile = TempFolder + TempFiles::UniqueName(TaskId(), QLatin1Char('-') + dumpName);
    if (FailIfDumpFileLocked())
        return false;
    OdbcLogin login;
    login.driver = Store().ReadTextParam(Param::SqlOdbcDriver);
    login.server = s.sqlServer;
    login.database = s.sqlBase;
    login.serverAuthentication = s.sqlAuthorise;
    login.user = s.sqlUser;
    login.password = s.sqlPassword;
    const QString connection = OdbcConnectionString(login);
    const QString statement = SqlServerBackupStatement(s.sqlVariant, s.sqlBase, AuxTempFile);
    // The server writes the backup; the statement runs without a time limit and where the work
    // list can give up on it.
    const std::optional<OdbcOutcome> outcome = RunBlockingCall<OdbcOutcome>(
        [connection, statement] { return RunOdbcScript(connection, statement, 10, 0); });
    if (!outcome)
        return false;
    if (!outcome->ok) {
        Fail(QStringLiteral("Ошибка при создании бэкапа MSSQL базы : "), outcome->error);
        return false;
    }
    if (!QFileInfo(AuxTempFile).isFile()) {
        Fail(QStringLiteral("Ошибка! Файл бэкапа SQL базы ") + AuxTempFile + QStringLiteral(" не найден."));
        return false;
    }
    if (HonourStop())
        return false;
    const bool added = AddDump(AuxTempFile, dumpName);
    QFile::remove(AuxTempFile);
    return added;
}

bool TThreadArchivingFree::PostgreSqlStep()
{
    const Settings& s = m_settings;
    const std::pair<bool, const char*> checks[] = {
        {s.pgDump.isEmpty(), "Ошибка! Не указан путь к утилите pg_dump"},
        {s.pgServer.isEmpty(), "Ошибка! Не указано имя сервера"},
        {s.pgBase.isEmpty(), "Ошибка! Не указана база данных"},
        {s.pgUser.isEmpty(), "Ошибка! Не указано имя пользователя"},
        {s.pgPort <= 0, "Ошибка! Не указан порт сервера"},
        {s.pgFormat < 0, "Ошибка! Не указан формат архивирования"},
    };
    for (const auto& [failed, message] : checks) {
        if (failed) {
            Fail(QString::fromUtf8(message));
            return false;
        }
    }
    const QString dumpName = DumpFileBaseName(s.pgBase) + QStringLiteral(".backup");
    // Made here for the owner alone: pg_dump writes into the file it finds and keeps its mode.
    AuxTempFile = TempFiles::Create(TempFolder, TaskId(), QLatin1Char('-') + dumpName);
    if (AuxTempFile.isEmpty()) {
        Fail(QStringLiteral("Ошибка! Не удалось создать временный файл в каталоге ") + TempFolder +
             QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    LogTempFile = MakeTempFileName(QStringLiteral(".log"));
    if (FailIfDumpFileLocked())
        return false;
    const QStringList args =
        PgDumpArguments(s.pgServer, s.pgPort, s.pgUser, s.pgFormat, AuxTempFile, s.pgBase);
    ChildProcess::Environment environment;
    if (!s.pgPassword.isEmpty())
        environment.append({QStringLiteral("PGPASSWORD"), s.pgPassword}); // for the child only, in no file
    bool ok = RunProgram(s.pgDump, args, PgDumpCommandText(s.pgDump, args), true, environment, LogTempFile);
    if (!ok) {
        SetHasErrors();
        if (QFileInfo::exists(LogTempFile))
            AppendFileToJournal(LogTempFile);
    }
    QFile::remove(LogTempFile);
    if (!ok || HonourStop())
        return false;
    ok = AddDump(AuxTempFile, dumpName);
    QFile::remove(AuxTempFile);
    return ok;
}

bool TThreadArchivingFree::CloseArchive()
{
    QString error;
    if (!m_zip.close(&error)) {
        // The path once: the writer's own reasons mostly start with it.
        Fail(QStringLiteral("Ошибка при закрытии архива "),
             error.startsWith(TempArchiveFile) ? error : TempArchiveFile + QStringLiteral(": ") + error);
        return false;
    }
    return VerifyArchive();
}

bool TThreadArchivingFree::VerifyArchive()
{
    // Before the archive counts (copied, registered, older ones rotated away) it is read back by
    // another reader: an archive that cannot be restored must not replace one that can.
    if (!VerifyCopies()) {
        AddJournalLine(QStringLiteral("Проверка архива отключена в параметрах программы"));
        return true;
    }
    const ArchiveCheck check = VerifyZipArchive(TempArchiveFile, m_zip.entries(), m_zip.records(), m_password,
                                                [this] { return HonourStop(); });
    if (check.stopped) {
        AddJournalLine(Interrupted);
        return false;
    }
    if (!check.problem.isEmpty()) {
        Fail(QStringLiteral("Ошибка! Архив не прошёл проверку: ") + check.problem);
        return false;
    }
    AddJournalLine(QStringLiteral("Архив проверен"));
    return true;
}
