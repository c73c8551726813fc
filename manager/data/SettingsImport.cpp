/*
 * Brings the settings of an earlier version, kept in an SQLite file, into the present store as new
 * tasks. OldSettingsFile first reads both tables into memory, so a file that can't be read changes
 * nothing in the store. ImportOldSettings then goes over the rows twice: the first pass creates
 * each group or task under the root and fills it through importTask, the second moves them under
 * their parents, which needs the new ids of all rows. Global settings override or complete the
 * rows' own. Whatever the user must know or finish by hand goes into the returned log.
 */
#include "manager/data/SettingsImport.h"

#include <algorithm>
#include <string_view>

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QTime>
#include <QVariant>

#include "manager/data/DataModule.h"
#include "shared/Cp1251.h"
#include "shared/Log.h"
#include "shared/StoreError.h"

namespace {

// What a Russian text written on a Windows desktop is made of. Accidental UTF-8 in CP1251 bytes
// decodes to C1 controls, Latin Extended, Greek, archaic or non-Slavic Cyrillic, other scripts and
// odd symbols, none of which is here.
bool isPlausibleCharacter(char32_t c)
{
    if (c < 0x80)
        return true; // the same in both encodings
    if ((c >= 0x0400 && c <= 0x045F) || c == 0x0490 || c == 0x0491)
        return true; // Cyrillic letters of today's alphabets
    // The multiplication and division signs lie in the middle of this range but aren't letters.
    if (c >= 0x00C0 && c <= 0x00FF)
        return c != 0x00D7 && c != 0x00F7; // Latin letters with marks
    static constexpr std::u32string_view Signs = U"\u00A0«»§°©®±·–—‘’‚“”„…•№€™";
    return Signs.find(c) != std::u32string_view::npos;
}

// One row of the old file: values by lower-case column name.
using OldRow = QHash<QString, QVariant>;

// The old file, opened read-only; everything read at once (a settings file is small).
class OldSettingsFile final
{
public:
    // A call of close() beforehand leaves m_db null, so closing again here does nothing.
    ~OldSettingsFile() { close(); }

    // False with the reason when the file is no settings file of the earlier version.
    bool open(const QString& path, QString* error)
    {
        const QByteArray name = QFile::encodeName(path);
        // SQLite normally gives back a handle even when opening fails; the error text is read from
        // it, and the destructor still has to close it.
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            *error = reason();
            return false;
        }
        // Plain tables only: a view can make rows without end.
        QList<OldRow> tables;
        if (!read("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                  "AND upper(name) IN ('ARHSETTING', 'GLOBSET')",
                  &tables, nullptr, error))
            return false;
        // SQLite table names are unique without regard to case, so two rows mean that both tables
        // are there, however their names are written.
        if (tables.size() != 2) {
            *error = QStringLiteral("нет таблиц настроек ARHSETTING и GLOBSET");
            return false;
        }
        // The second table is read only if the first succeeded, which leaves `error` with the
        // first failure. Column names are kept for ARHSETTING alone, because the importer asks
        // whether that table has the group columns.
        return read("SELECT * FROM ARHSETTING", &rows, &columns, error) &&
               read("SELECT * FROM GLOBSET", &globals, nullptr, error);
    }

    // An error while closing the file.
    QString close()
    {
        QString failure;
        // sqlite3_close refuses while a statement is still open, so read() must finalize its
        // statement on every way out. The reason has to be fetched before m_db is cleared.
        if (m_db && sqlite3_close(m_db) != SQLITE_OK)
            failure = reason();
        m_db = nullptr;
        return failure;
    }

    QList<OldRow> rows;
    QList<OldRow> globals;
    QStringList columns; // of ARHSETTING, lower case

private:
    QString reason() const
    {
        // A null handle after an attempt to open means SQLite couldn't get the memory for one.
        return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
    }

    bool read(const char* sql, QList<OldRow>* into, QStringList* names, QString* error)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            *error = reason();
            return false;
        }
        const int count = sqlite3_column_count(statement);
        // Taken from the statement and not from a row, so the names are known even for an empty
        // table.
        if (names)
            for (int i = 0; i < count; ++i)
                *names << QString::fromUtf8(sqlite3_column_name(statement, i)).toLower();
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            OldRow row;
            for (int i = 0; i < count; ++i) {
                const QString column = QString::fromUtf8(sqlite3_column_name(statement, i)).toLower();
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER:
                    row.insert(column, qint64(sqlite3_column_int64(statement, i)));
                    break;
                case SQLITE_FLOAT:
                    row.insert(column, sqlite3_column_double(statement, i));
                    break;
                // A NULL makes no entry in the row, so it later reads like a missing column: an
                // empty string from oldStr, 0 from oldInt.
                case SQLITE_NULL:
                    break;
                default: {
                    // Text and blobs are both taken as stored bytes, without any conversion by
                    // SQLite, because DecodeOldText has to judge the encoding from the bytes
                    // themselves.
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
                    row.insert(column,
                               DecodeOldText(QByteArrayView(bytes, sqlite3_column_bytes(statement, i))));
                    break;
                }
                }
            }
            *into << row;
            // Far more than any earlier version kept: the file is no settings file.
            if (into->size() > MaxRows) {
                // Left open, the statement would make closing the file fail.
                sqlite3_finalize(statement);
                *error = QStringLiteral("слишком много строк");
                return false;
            }
        }
        // The loop ends on SQLITE_DONE or on an error. The error text is taken before the
        // statement is finalized, while it still belongs to the failed step.
        if (step != SQLITE_DONE)
            *error = reason();
        sqlite3_finalize(statement);
        return step == SQLITE_DONE;
    }

    static constexpr qsizetype MaxRows = 100000;
    sqlite3* m_db = nullptr;
};

qint64 oldInt(const OldRow& row, const char* column)
{
    // Going through a string lets a number stored as text, such as " 12 ", count like a real
    // integer. A missing column, an empty value or "1.5" gives 0.
    bool number = false;
    const qint64 value =
        row.value(QString::fromLatin1(column).toLower()).toString().trimmed().toLongLong(&number);
    return number ? value : 0;
}

QString oldStr(const OldRow& row, const char* column)
{
    return row.value(QString::fromLatin1(column).toLower()).toString();
}

QTime secondsToTime(qint64 seconds)
{
    // Without the clamp a value outside the day would make an invalid QTime. 45296 gives 12:34:56,
    // 86400 gives 23:59:59 and -5 gives 00:00:00.
    seconds = std::clamp<qint64>(seconds, 0, 24 * 3600 - 1);
    return QTime(int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

QStringList parts(const QString& list)
{
    // Empty parts vanish, so "a;;b;" gives "a" and "b"; blanks around a part stay.
    return list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The global settings, as names and trimmed values.
struct Globals
{
    QHash<QString, QString> values;
    // Keys are stored in lower case, so the name asked for is lowered too. An absent setting reads
    // as an empty string, hence as 0 and as false.
    QString str(const char* name) const { return values.value(QString::fromLatin1(name).toLower()); }
    qint64 integer(const char* name) const
    {
        bool number = false;
        const qint64 value = str(name).toLongLong(&number);
        return number ? value : 0;
    }
    bool flag(const char* name) const { return integer(name) != 0; }
};

qint64 settingsId(Store& store, const QString& table, qint64 task)
{
    // The id of the settings row itself, which differs from the task's id; 0 when the task has no
    // row in this table.
    const auto row =
        store.queryOne(QStringLiteral("SELECT id FROM ") + table + QStringLiteral(" WHERE idtask = :id"),
                       {{QStringLiteral("id"), task}});
    return row ? row->integer(QStringLiteral("id")) : 0;
}

void updateSettings(Store& store, const QString& table, qint64 task, const StoreValues& values)
{
    // The task's row is found by idtask, so it has to exist in the table by the time this is
    // called.
    store.update(table, values, QStringLiteral("idtask = :id"), {{QStringLiteral("id"), task}});
}

// A path on a drive (C:\…, C:/…, C:) or a share (\\server\…). A task on this system reaches
// it only where a Wine prefix maps the drive for 1C:Enterprise 7.7, which the import cannot tell.
bool isWindowsPath(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.startsWith(QLatin1String("\\\\")))
        return true;
    // "C:" and "D:\base" match, "a:b" doesn't, because a third character must be a delimiter. The
    // limit to ASCII keeps Cyrillic letters from passing as drive letters.
    return trimmed.size() >= 2 && trimmed[0].unicode() < 0x80 && trimmed[0].isLetter() &&
           trimmed[1] == QLatin1Char(':') &&
           (trimmed.size() == 2 || trimmed[2] == QLatin1Char('\\') || trimmed[2] == QLatin1Char('/'));
}

// The paths of the old row that its new task uses: the archive folder and its copies, and what
// the kind reads (folders, masks, the 1C:Enterprise program and a file infobase).
QStringList usedPaths(const OldRow& row, const QString& archiveFolder, const QStringList& copies)
{
    // The order matters: the first Windows path found is the one named in the log, so the archive
    // folder comes before the copies, and these before what is read.
    QStringList paths{archiveFolder};
    paths << copies;
    if (oldInt(row, "Base1C") != 0) {
        const qint64 version = oldInt(row, "Ver1C");
        if (version == 0 || version == 1)
            paths << oldStr(row, "Exe1C");
        // For version 1 File1C counts only when Var1C8 is 0; otherwise the infobase is on a server
        // and a leftover folder must not switch the task off.
        if (version == 0 || (version == 1 && oldInt(row, "Var1C8") == 0))
            paths << oldStr(row, "File1C");
    } else if (oldInt(row, "FileBase") == 1) {
        paths << oldStr(row, "DirBase") << parts(oldStr(row, "FileMask"));
    }
    return paths;
}

struct ImportedTask
{
    bool daysOfMonth = false;
    QString windowsPath; // the first one the task uses; the task came in inactive
};

// The task row and its settings from one old row.
ImportedTask importTask(TDM& dm, qint64 id, const OldRow& row, const Globals& globals)
{
    ImportedTask imported;
    bool& daysOfMonth = imported.daysOfMonth;
    StoreValues task;
    if (oldInt(row, "Variant_Arhive") != 0) {
        // The chosen days of the month aren't carried over: the task becomes a daily one, and the
        // flag makes the import warn about it at the end.
        if (oldInt(row, "VarDayArh") == 1) {
            task.set(QStringLiteral("periodicity"), 1);
            daysOfMonth = true;
        } else {
            task.set(QStringLiteral("periodicity"), 2);
            // A bit mask in which bit 0 is Weekday_7 and bits 1 to 6 are the weekdays of the same
            // number. 65, that is 64 + 1, sets Weekday_6 and Weekday_7.
            const qint64 days = oldInt(row, "ListDayWeek");
            task.set(QStringLiteral("Weekday_7"), (days & 1) != 0);
            for (int day = 1; day <= 6; ++day)
                task.set(QStringLiteral("Weekday_%1").arg(day), (days & (qint64(1) << day)) != 0);
        }
        task.set(QStringLiteral("time_start"), secondsToTime(oldInt(row, "ArhivInTime")));
    } else {
        task.set(QStringLiteral("periodicity"), 4);
        task.set(QStringLiteral("OnceAtDay"), true);
        // The delay in seconds is kept in the same column as a start time: 300 becomes 00:05:00.
        task.set(QStringLiteral("time_start"), secondsToTime(oldInt(row, "ArhivAfterLoadDelay")));
    }
    task.set(QStringLiteral("Arhive_MaxCount"), oldInt(row, "MaxCountArhiv"));
    task.set(QStringLiteral("Arhive_PrefixName"), oldStr(row, "PrefNameArh"));
    task.set(QStringLiteral("Arhive_PostfixName"), oldInt(row, "PostNameArh"));
    QStringList copies;
    QString archiveFolder;
    // With the common folder switched on, the row's own folder and its own list of copies are both
    // ignored, even if the common copies are off.
    if (globals.flag("UseCommonFolderArhive")) {
        archiveFolder = globals.str("CommonFolderArhive");
        task.set(QStringLiteral("Arhive_CopyArhiv"), globals.flag("UseCommonDublFolderArhive"));
        // Copies are collected only when the copy flag is set, so the task never gets folder rows
        // that its flag denies.
        if (globals.flag("UseCommonDublFolderArhive"))
            copies = parts(globals.str("CommonDublFolderArhive"));
    } else {
        archiveFolder = oldStr(row, "DirArhiv");
        task.set(QStringLiteral("Arhive_CopyArhiv"), oldInt(row, "Copy_Arhiv") == 1);
        if (oldInt(row, "Copy_Arhiv") == 1)
            copies = parts(oldStr(row, "ListDublArhiv"));
    }
    task.set(QStringLiteral("Arhive_Path"), archiveFolder);
    const QStringList paths = usedPaths(row, archiveFolder, copies);
    // This has to come before `active` is set below: one Windows path is enough to bring the task
    // in switched off, and its trimmed text later goes into the log.
    if (const auto windows = std::find_if(paths.cbegin(), paths.cend(), isWindowsPath);
        windows != paths.cend())
        imported.windowsPath = windows->trimmed();
    task.set(QStringLiteral("active"), oldInt(row, "Go_Active") == 1 && imported.windowsPath.isEmpty());

    const bool oneC = oldInt(row, "Base1C") != 0;
    const qint64 version = oldInt(row, "Ver1C");
    // The lambda writes what hangs on the task in other tables, using the store it is handed and
    // not one of its own.
    dm.SaveTaskWith(id, task, [&](Store& inside) {
        for (const QString& folder : std::as_const(copies))
            inside.insert(QStringLiteral("arhivepathcopy"),
                          {{QStringLiteral("idtask"), id}, {QStringLiteral("name"), folder}});
        // The kind decides both the typetask and the columns filled: version 0 gives 3 with the v7
        // columns, version 1 gives 2 with the v8 columns, and a row that isn't 1C gives 1 with
        // taskarhcomon.
        if (oneC && version == 0) {
            inside.update(QStringLiteral("tasks"), {{QStringLiteral("typetask"), 3}},
                          QStringLiteral("id = :id"), {{QStringLiteral("id"), id}});
            updateSettings(inside, QStringLiteral("taskbackup1c"), id,
                           {{QStringLiteral("v7FileExe"), oldStr(row, "Exe1C")},
                            {QStringLiteral("v7PathBase"), oldStr(row, "File1C")},
                            {QStringLiteral("v7User"), oldStr(row, "Usr1C")},
                            {QStringLiteral("v7Password"), oldStr(row, "Pwd1C")}});
        } else if (oneC && version == 1) {
            inside.update(QStringLiteral("tasks"), {{QStringLiteral("typetask"), 2}},
                          QStringLiteral("id = :id"), {{QStringLiteral("id"), id}});
            updateSettings(inside, QStringLiteral("taskbackup1c"), id,
                           {{QStringLiteral("v8FileExe"), oldStr(row, "Exe1C")},
                            {QStringLiteral("v8VariantBase"), oldInt(row, "Var1C8")},
                            {QStringLiteral("v8PathBase"), oldStr(row, "File1C")},
                            {QStringLiteral("v8NameServer"), oldStr(row, "Srvr1C")},
                            {QStringLiteral("v8NameBase"), oldStr(row, "Ref1C")},
                            {QStringLiteral("v8User"), oldStr(row, "Usr1C")},
                            {QStringLiteral("v8Password"), oldStr(row, "Pwd1C")},
                            {QStringLiteral("v8WinAuthorize"), oldInt(row, "WinUser1C8") == 1}});
        } else if (!oneC) {
            inside.update(QStringLiteral("tasks"), {{QStringLiteral("typetask"), 1}},
                          QStringLiteral("id = :id"), {{QStringLiteral("id"), id}});
            // The common SQL settings replace server, user and password together; the database
            // name still comes from the row.
            const bool commonSql = globals.flag("UseCommonSQL");
            qint64 level = globals.integer("CompressArhive");
            // Levels up to 3 pass unchanged, while a higher one, say 9, becomes 2.
            if (level > 3)
                level = 2;
            // Passwords come in the clear; the store encodes every password column it writes.
            updateSettings(
                inside, QStringLiteral("taskarhcomon"), id,
                {{QStringLiteral("File_Arhive"), oldInt(row, "FileBase") == 1},
                 {QStringLiteral("File_PathBase"), oldStr(row, "DirBase")},
                 {QStringLiteral("File_Recurs"), oldInt(row, "File_Recurs") == 1},
                 {QStringLiteral("SQL_Arhive"), oldInt(row, "SQLBase") == 1},
                 {QStringLiteral("SQL_Server"),
                  commonSql ? globals.str("SQL_Host") : oldStr(row, "SQL_Host")},
                 {QStringLiteral("SQL_User"), commonSql ? globals.str("SQL_User") : oldStr(row, "SQL_User")},
                 {QStringLiteral("SQL_Pass"), commonSql ? globals.str("SQL_Pass") : oldStr(row, "SQL_Pass")},
                 {QStringLiteral("SQL_Base"), oldStr(row, "SQL_Base")},
                 {QStringLiteral("SQL_Authorise"), true},
                 {QStringLiteral("SQL_VarBackup"), 0},
                 {QStringLiteral("ZIP_CompressLevel"), level},
                 {QStringLiteral("ZIP_EncryptionMethod"), 0},
                 {QStringLiteral("ZIP_UsePassword"), globals.flag("UsePasswordArhive")},
                 {QStringLiteral("ZIP_Password"), globals.str("PasswordArhive")}});
            // Masks refer to the settings row and not to the task, so its id must be looked up
            // before they are inserted.
            const qint64 common = settingsId(inside, QStringLiteral("taskarhcomon"), id);
            for (const auto& [table, column] :
                 {std::pair{"filemaskinclude", "FileMask"}, std::pair{"filemaskexclude", "NotFileMask"}})
                for (const QString& mask : parts(oldStr(row, column)))
                    inside.insert(QString::fromLatin1(table), {{QStringLiteral("idtaskarhcomon"), common},
                                                               {QStringLiteral("name"), mask}});
        }
    });
    return imported;
}

} // namespace

QString DecodeOldText(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8(bytes);
    // Valid UTF-8 alone proves little: the CP1251 bytes C2 B8, "Вё", are also valid UTF-8 for
    // U+00B8. That sign isn't among the plausible ones, so the text is decoded as CP1251. Plain
    // ASCII passes here, being equal in both encodings.
    if (!utf8.hasError()) {
        const QList<uint> characters = asUtf8.toUcs4();
        if (std::all_of(characters.cbegin(), characters.cend(),
                        [](uint c) { return isPlausibleCharacter(char32_t(c)); }))
            return asUtf8;
    }
    if (std::optional<QString> asCp1251 = DecodeCp1251(bytes))
        return *asCp1251;
    // Neither reading fits, so the UTF-8 one is kept, with replacement characters where bytes were
    // invalid.
    return asUtf8;
}

QStringList ImportOldSettings(TDM& dm, const QString& file)
{
    QStringList log{QStringLiteral("Начало импорта.")};
    if (!QFileInfo(file).isFile()) {
        log << QStringLiteral("Файл настроек ") + file + QStringLiteral(" не существует")
            << QStringLiteral("Конец импорта.");
        return log;
    }
    OldSettingsFile old;
    QString error;
    // On failure the import ends with the store untouched, since no task has been created yet.
    if (!old.open(file, &error)) {
        log << QStringLiteral("Ошибка открытия файла настроек!\n") + error
            << QStringLiteral("Конец импорта.");
        return log;
    }
    try {
        Globals globals;
        // Names are trimmed and lowered to match the lookups in Globals; if a name occurs twice,
        // the later row wins.
        for (const OldRow& row : std::as_const(old.globals))
            globals.values.insert(row.value(QStringLiteral("name")).toString().trimmed().toLower(),
                                  row.value(QStringLiteral("val")).toString().trimmed());
        // A file without this column has no groups: every row becomes a task under the root, and
        // the second pass is left out.
        const bool groups = old.columns.contains(QStringLiteral("ifgroup"));
        struct Mapping
        {
            qint64 id;
            qint64 oldId;
            qint64 oldParent;
        };
        QList<Mapping> mappings;
        bool daysOfMonth = false;
        for (const OldRow& row : std::as_const(old.rows)) {
            const bool group = groups && oldInt(row, "IFGroup") == 1;
            // Each row starts under the root, id 1, because its parent may stand further down in
            // the file and have no new id yet.
            const qint64 id = dm.AppendTask(
                1, {{QStringLiteral("isgroup"), group}, {QStringLiteral("name"), oldStr(row, "NameBase")}});
            if (!group) {
                const ImportedTask imported = importTask(dm, id, row, globals);
                daysOfMonth = imported.daysOfMonth || daysOfMonth;
                if (!imported.windowsPath.isEmpty()) {
                    const QString line = QStringLiteral("Задача \"%1\" импортирована неактивной: путь Windows "
                                                        "\"%2\". Проверьте пути задачи и включите её.")
                                             .arg(oldStr(row, "NameBase"), imported.windowsPath);
                    log << line;
                    WriteLog(line);
                }
            }
            // Keeps the new id beside the old ids, as the second pass can find a parent only by
            // its old number.
            mappings.append({id, oldInt(row, "ID"), groups ? oldInt(row, "IDPARENT") : 0});
        }
        if (groups) {
            for (const Mapping& mapping : std::as_const(mappings)) {
                // The row itself is left out of the search, so one that names itself as parent
                // finds nothing and stays under the root.
                const auto parent =
                    std::find_if(mappings.cbegin(), mappings.cend(), [&](const Mapping& other) {
                        return other.oldId == mapping.oldParent && &other != &mapping;
                    });
                if (parent == mappings.cend()) {
                    // Only a reference to itself is reported; a row without a parent, or with one
                    // that isn't in the file, is an ordinary case and passes in silence.
                    if (mapping.oldParent == mapping.oldId) // stays under the root
                        log << QStringLiteral("Ошибка записи родителя! группа ссылается сама на себя");
                    continue; // stays under the root
                }
                const qint64 newParent = std::max<qint64>(1, parent->id);
                const auto target =
                    dm.store().queryOne(QStringLiteral("SELECT isgroup FROM tasks WHERE id = :id"),
                                        {{QStringLiteral("id"), newParent}});
                // A parent that came in as a task can't hold others, so the row stays where it is.
                if (!target || !target->boolean(QStringLiteral("isgroup")))
                    continue;
                // Old groups that name each other as parent would leave the tree together.
                if (newParent == mapping.id || dm.IsDescendantOf(newParent, mapping.id)) {
                    // Say A names B as its parent and B names A. A is moved under B first; then B
                    // would go under its own descendant A, so that move is refused and B stays
                    // under the root with A inside it.
                    log << QStringLiteral("Ошибка записи родителя! группы ссылаются друг на друга");
                    continue;
                }
                // Caught for each row, so one failed move doesn't stop the rest of the tree from
                // being built.
                try {
                    dm.SaveTask(mapping.id, {{QStringLiteral("idparent"), newParent}});
                } catch (const StoreError& failure) {
                    log << QStringLiteral("Ошибка записи родителя! ") + failure.text();
                    try {
                        // The fallback puts the row under the root explicitly; if that fails too,
                        // it is only logged and the loop goes on.
                        dm.SaveTask(mapping.id, {{QStringLiteral("idparent"), 1}});
                    } catch (const StoreError& again) {
                        log << QStringLiteral("Ошибка переустановки родителя в корень! ") + again.text();
                    }
                }
            }
        }
        if (globals.flag("UseMailReport")) {
            // Mail reporting was a global setting in the old file and is a task of its own here,
            // with typetask 5, created active under the root.
            const qint64 report =
                dm.AppendTask(1, {{QStringLiteral("isgroup"), false},
                                  {QStringLiteral("name"), QStringLiteral("Отправка отчетов")},
                                  {QStringLiteral("active"), true},
                                  {QStringLiteral("typetask"), 5}});
            // The task's own columns were all set by AppendTask, so no values are passed and only
            // the report settings are written.
            dm.SaveTaskWith(report, {}, [&](Store& inside) {
                updateSettings(inside, QStringLiteral("tasksendreport"), report,
                               {{QStringLiteral("MailHost"), globals.str("MailHost")},
                                {QStringLiteral("MailPort"), globals.str("MailPort")},
                                {QStringLiteral("MailUsername"), globals.str("MailUsername")},
                                {QStringLiteral("MailPassword"), globals.str("MailPassword")},
                                {QStringLiteral("MailFrom"), globals.str("MailFrom")},
                                {QStringLiteral("MailTo"), globals.str("MailTo")},
                                {QStringLiteral("MailSubject"), globals.str("MailSubject")},
                                {QStringLiteral("DaysAmount"), 1}});
            });
            log << QStringLiteral("!!! Алгоритм отправки отчетов изменен.")
                << QStringLiteral("Создана задача \"Отправка отчетов\".")
                << QStringLiteral("Окончательную настройку задачи \"Отправка отчетов\" произведите вручную.");
        }
        // Said once for the whole import, however many tasks were changed.
        if (daysOfMonth)
            log << QStringLiteral("!!! Внимание! Задачи с расписанием \"Указать дни месяца\" переведены в "
                                  "\"Ежедневно\".")
                << QStringLiteral("Проверьте и проведите окончательную настройку расписания вручную.");
    } catch (const StoreError& failure) {
        // A store error outside the guarded moves ends the import at that point, but the log still
        // gets its closing lines and the file is still closed.
        log << QStringLiteral("Ошибка чтения настроек!\n") + failure.text();
    }
    // Closed by hand and not left to the destructor, which would drop the error text instead of
    // putting it in the log.
    if (const QString failure = old.close(); !failure.isEmpty())
        log << QStringLiteral("Ошибка при закрытии файла настроек!\n") + failure;
    log << QStringLiteral("Конец импорта.");
    return log;
}
