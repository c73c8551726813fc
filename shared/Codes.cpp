/*
 * Holds the label lists in one hash that is built on the first call of Codes() and only read
 * afterwards. Codes() hands out the whole list of a table, and CodeLabelText() searches that list
 * for one code. Each entry carries its code, which leaves the order of a list free to be the
 * display order. Two more functions give the fixed words for a running task and a restore's
 * journal record.
 */
#include "shared/Codes.h"

#include <QHash>

namespace {

// The literals are taken as UTF-8 bytes, so they must be compiled as UTF-8 for the Russian text to
// come out right.
QList<CodeLabel> labels(std::initializer_list<std::pair<int, const char*>> entries)
{
    QList<CodeLabel> result;
    for (const auto& [code, label] : entries)
        result.append({code, QString::fromUtf8(label)});
    return result;
}

QHash<CodeTable, QList<CodeLabel>> buildTables()
{
    // BadDataAction cannot share this list: code 1 clears objects here but deletes them there.
    const auto objectActions = labels({{0, "создавать объекты"}, {1, "очищать объекты"}, {2, "не изменять"}});
    // The numbers are written out and nothing ties them to the enums of the header, so both must
    // change together: 8 here is TaskKindAddCopying. Position is not the code: TaskKind shows 8
    // fourth, after 3. A CodeTable value without an entry here still compiles and yields an empty
    // list.
    return {
        {CodeTable::TaskKind, labels({{1, "Архивирование произвольных данных"},
                                      {2, "Архивирование средствами 1С:Предприятие 8"},
                                      {3, "Архивирование средствами 1С:Предприятие 7.7"},
                                      {8, "Дополнительное копирование"},
                                      {6, "Тестирование и исправление 1С:Предприятие 8"},
                                      {7, "Тестирование и исправление 1С:Предприятие 7.7"},
                                      {9, "Вызов процедур 1С:Предприятия 8"},
                                      {4, "Произвольные команды"},
                                      {5, "Отправка отчетов"}})},
        {CodeTable::Periodicity, labels({{1, "Ежедневно"},
                                         {2, "Еженедельно"},
                                         {3, "Ежемесячно"},
                                         {4, "Ежедневно после загрузки системы"}})},
        {CodeTable::RepeatVariant, labels({{0, "минуты"}, {1, "часы"}})},
        {CodeTable::ArchivePostfix, labels({{0, "ГГГГММДД(N)"}, {1, "ГГГГММДДЧЧММСС"}})},
        {CodeTable::SqlServerType, labels({{0, "MS-SQL"}, {1, "PostgreSQL"}})},
        {CodeTable::SqlBackupVariant,
         labels({{0, "база данных полностью"}, {1, "база данных частично"}, {2, "лог транзакций"}})},
        {CodeTable::PgDumpFormat,
         labels({{0, "спец. архивирование"}, {1, "tar архивирование"}, {2, "текстовый файл SQL"}})},
        {CodeTable::ZipCompression, labels({{0, "Без сжатия"},
                                            {1, "Быстрое сжатие"},
                                            {2, "Нормальное сжатие"},
                                            {3, "Максимальное сжатие"}})},
        {CodeTable::ZipEncryption,
         labels({{0, "Zip crypto (Классический)"}, {1, "EAS 128 (Стойкий)"}, {2, "EAS 256  (Стойкий)"}})},
        {CodeTable::InfobaseVariant, labels({{0, "Файловая база"}, {1, "Клиент-серверная"}})},
        {CodeTable::TerminateVariant, labels({{0, "Завершить сеансы на сервере 1С:Предприятие"},
                                              {1, "Вызвать штатное завершение работы пользователей"}})},
        {CodeTable::TerminateMoment,
         labels({{0, "Завершить работу перед выполнением задачи"},
                 {1, "Завершить работу только если требуется обновить конфигурацию"}})},
        {CodeTable::ProcVariant, labels({{0, "Выполнение обмена"},
                                         {1, "Выполнение обмена (устаревший)"},
                                         {2, "Обмен с WEB-сайтом"},
                                         {3, "Выполнить фрагмент кода"},
                                         {4, "Вычислить фрагмент кода"}})},
        {CodeTable::TestRepairAction,
         labels({{0, "Только тестирование"}, {1, "Тестирование и исправление"}})},
        {CodeTable::BadRefAction, objectActions},
        {CodeTable::BadDataAction,
         labels({{0, "создавать объекты"}, {1, "удалять объекты"}, {2, "не изменять"}})},
        {CodeTable::ReconstructAction, labels({{1, "создавать объекты"}, {0, "удалять объекты"}})},
        {CodeTable::CopyTarget, labels({{0, "локально или по сети"}, {1, "на сервер FTP"}})},
        {CodeTable::FtpProxy, labels({{0, "Нет прокси"},
                                      {1, "Открыть"},
                                      {2, "Сайт"},
                                      {3, "Прозрачный"},
                                      {4, "Пользователь пароль"},
                                      {5, "Пользователь сайт"}})},
        {CodeTable::CommandType, labels({{1, "Команда системы"}, {2, "T-SQL скрипт"}})},
        {CodeTable::ReportFilter, labels({{1, "Записи журнала с ошибками"},
                                          {2, "Записи журнала без ошибок"},
                                          {3, "Все записи журнала"}})},
        {CodeTable::ThreadPriority, labels({{0, "Нормальный"}, {1, "Низкий"}, {2, "Самый низкий"}})},
    };
}

} // namespace

const QList<CodeLabel>& Codes(CodeTable table)
{
    // Built once, even when several threads call at the same moment, and not changed later, which
    // keeps the returned references valid.
    static const QHash<CodeTable, QList<CodeLabel>> tables = buildTables();
    // A reference is returned, so the empty answer too needs an object that outlives the call.
    static const QList<CodeLabel> none;
    const auto found = tables.constFind(table);
    return found == tables.constEnd() ? none : found.value();
}

QString CodeLabelText(CodeTable table, int code)
{
    // Matches by code and not by position: for ReconstructAction, code 0 is found in the second
    // entry. TaskKindGroup has no entry and gives an empty label.
    for (const CodeLabel& entry : Codes(table))
        if (entry.code == code)
            return entry.label;
    return {};
}

QString RunningStatusText()
{
    // These words are stored as a value, so rows written before a change of wording would keep the
    // old ones.
    return QStringLiteral("Выполняется");
}

QString RestoreRecordPrefix()
{
    // Journal records already written keep the prefix they were given, so a new wording would not
    // recognise them.
    return QStringLiteral("Восстановление");
}
