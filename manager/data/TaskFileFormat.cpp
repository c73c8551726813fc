#include "manager/data/TaskFileFormat.h"

#include <QHash>

#include "manager/data/DataModule.h"
#include "shared/PasswordCodec.h"
#include "shared/Store.h"
#include "shared/StoreEncoding.h"

namespace TaskFile {

namespace {

const QList<ListTable>& Lists()
{
    static const QList<ListTable> lists{
        {QStringLiteral("arhivepathcopy"), QStringLiteral("tasks"), QStringLiteral("idtask"),
         QStringLiteral("id"), true},
        {QStringLiteral("filemaskinclude"), QStringLiteral("taskarhcomon"), QStringLiteral("idtaskarhcomon"),
         QStringLiteral("id"), true},
        {QStringLiteral("filemaskexclude"), QStringLiteral("taskarhcomon"), QStringLiteral("idtaskarhcomon"),
         QStringLiteral("id"), true},
        // Commands run in their sort order; rows of one sort value in the order they were made.
        {QStringLiteral("commandsdetails"), QStringLiteral("taskcommands"), QStringLiteral("idtaskcommands"),
         QStringLiteral("sort, id"), false},
        {QStringLiteral("sendreportdetails"), QStringLiteral("tasksendreport"),
         QStringLiteral("idtasksendreport"), QStringLiteral("id"), false},
    };
    return lists;
}

// The columns of a row that the file leaves out: what ties it into this store.
QStringList LeftOut(const QString& table)
{
    QStringList columns{QStringLiteral("id")};
    if (table == QLatin1String("tasks"))
        columns << QStringLiteral("idparent") << QStringLiteral("name") << QStringLiteral("isgroup");
    else if (TDM::SettingsTables().contains(table))
        columns << QStringLiteral("idtask");
    for (const ListTable& list : Lists())
        if (list.name == table)
            columns << list.link;
    return columns;
}

QHash<QString, QList<ColumnInfo>> AllColumns()
{
    QStringList tables = QStringList{QStringLiteral("tasks")} + TDM::SettingsTables();
    for (const ListTable& list : Lists())
        tables << list.name;
    QHash<QString, QList<ColumnInfo>> all;
    for (const QString& table : tables) {
        const QStringList leftOut = LeftOut(table);
        QList<ColumnInfo>& columns = all[table];
        for (const ColumnInfo& column : StoreSchema::Table(table)->columns)
            if (!leftOut.contains(column.name, Qt::CaseInsensitive))
                columns << column;
    }
    return all;
}

// The canonical stored text of a time or a moment: anything else would read back as another value.
bool IsStoredForm(ColumnType type, const QString& text)
{
    if (type == ColumnType::Time)
        return EncodeTime(DecodeTime(text)) == text;
    if (type == ColumnType::DateTime)
        return EncodeDateTime(DecodeDateTime(text)) == text;
    return true;
}

} // namespace

QList<ListTable> ListsOf(const QString& owner)
{
    QList<ListTable> lists;
    for (const ListTable& list : Lists())
        if (list.owner == owner)
            lists << list;
    return lists;
}

const QList<ColumnInfo>& Columns(const QString& table)
{
    static const QHash<QString, QList<ColumnInfo>> all = AllColumns();
    static const QList<ColumnInfo> none;
    const auto found = all.constFind(table);
    return found == all.constEnd() ? none : *found;
}

bool IsReference(const QString& table, const QString& column)
{
    return (table == QLatin1String("taskaddcopying") && column == QLatin1String("idtasksource")) ||
           (table == QLatin1String("sendreportdetails") && column == QLatin1String("idtask"));
}

std::optional<qint64> ReferencedTask(Store& store, const QVariant& stored)
{
    if (stored.typeId() != QMetaType::LongLong)
        return std::nullopt;
    // A row with no isgroup reads as a task, as everywhere else; the root is never one.
    if (!store.queryOne(QStringLiteral("SELECT id FROM tasks WHERE id = :id AND id <> 1 AND "
                                       "COALESCE(isgroup, 'N') <> 'Y'"),
                        {{QStringLiteral("id"), stored}}))
        return std::nullopt;
    return stored.toLongLong();
}

QJsonValue ToFile(const ColumnInfo& column, const QVariant& stored)
{
    if (!stored.isValid())
        return QJsonValue::Null;
    if (stored.typeId() == QMetaType::LongLong)
        return QJsonValue(stored.toLongLong());
    if (stored.typeId() == QMetaType::Double)
        return QJsonValue(stored.toDouble());
    const QString text = stored.toString();
    // Only the two forms the programs write become true and false: any other text goes as it is.
    if (column.type == ColumnType::Boolean && (text == QLatin1String("Y") || text == QLatin1String("N")))
        return QJsonValue(text == QLatin1String("Y"));
    return QJsonValue(text);
}

std::optional<QVariant> FromFile(const ColumnInfo& column, const QJsonValue& value, QString* reason)
{
    if (value.isNull())
        return QVariant();
    switch (column.type) {
    case ColumnType::Integer:
        // A whole number gives back the same value whatever the fallback; any other gives the fallback.
        if (value.isDouble() && value.toInteger(0) == value.toInteger(1))
            return QVariant(value.toInteger());
        *reason = QStringLiteral("ожидается целое число");
        return std::nullopt;
    case ColumnType::Boolean:
        if (value.isBool())
            return QVariant(EncodeBool(value.toBool()));
        *reason = QStringLiteral("ожидается true или false");
        return std::nullopt;
    case ColumnType::Time:
    case ColumnType::DateTime:
        if (value.isString() && IsStoredForm(column.type, value.toString()))
            return QVariant(value.toString());
        *reason = column.type == ColumnType::Time ? QStringLiteral("ожидается время вида чч:мм:сс")
                                                  : QStringLiteral("ожидается дата вида гггг-мм-дд чч:мм:сс");
        return std::nullopt;
    case ColumnType::Password:
        // A secret is written as this system stores it, encoded with the key of the store it came
        // from: one typed in the clear would be stored in the clear and never decode.
        if (value.isString() && !value.toString().isEmpty()) {
            const QString decoded = DecodePassword(value.toString());
            if (!PasswordKeyError().isEmpty() || decoded == DecodeFailureValue() ||
                decoded.trimmed().isEmpty() || decoded.contains(QChar::ReplacementCharacter)) {
                *reason = QStringLiteral("пароль не в зашифрованном виде или зашифрован другим ключом");
                return std::nullopt;
            }
        }
        [[fallthrough]];
    case ColumnType::Text:
    case ColumnType::Memo:
        if (value.isString())
            return QVariant(value.toString());
        *reason = QStringLiteral("ожидается текст");
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace TaskFile
