/*
 * Reads and writes typed parameters in the table `sysvars`, either one at a time through SysVars
 * or from a copy of the rows held by SysVarsSnapshot. Both look a parameter up in one static
 * table, check that the call's type matches its column, and pass the row to the same boolOf, intOf
 * and strOf, so they agree on defaults and decoding. Writing ends in writeValue, which secrets
 * reach already encoded.
 */
#include "shared/SysVars.h"

#include <QVariant>

#include "shared/PasswordCodec.h"
#include "shared/Store.h"

namespace {

// Entries are found by their Param, not by position, so their order is free. The text is the key
// of the stored row: changing it cuts the parameter off from values already saved. The secret flag
// takes effect only on Str entries, as only the text paths encode and decode.
constexpr ParamInfo Params[] = {
    {Param::EnableMultiThread, "EnableMultiThread", ParamColumn::Bool, false},
    {Param::MaxCountMultiThread, "MaxCountMultiThread", ParamColumn::Int, false},
    {Param::ThreadPriority, "ThreadPriority", ParamColumn::Int, false},
    {Param::UseTempFolder, "UseTempFolder", ParamColumn::Bool, false},
    {Param::TempFolder, "TempFolder", ParamColumn::Str, false},
    {Param::DepthRecordJournal, "DepthRecordJournal", ParamColumn::Int, false},
    {Param::MarkOfTimeJournal, "MarkOfTimeJournal", ParamColumn::Str, false},
    {Param::ServiceStartUser, "ServiceStartUser", ParamColumn::Str, false},
    {Param::ServiceStartPassword, "ServiceStartPassword", ParamColumn::Str, true},
    {Param::Psswmng, "Psswmng", ParamColumn::Str, true},
    {Param::SqlOdbcDriver, "SqlOdbcDriver", ParamColumn::Str, false},
    {Param::VerifyArchives, "VerifyArchives", ParamColumn::Bool, false},
    {Param::MailStartTls, "MailStartTls", ParamColumn::Bool, false},
    {Param::MailCaFile, "MailCaFile", ParamColumn::Str, false},
    {Param::MetricsFolder, "MetricsFolder", ParamColumn::Str, false},
};

QString columnName(ParamColumn column)
{
    switch (column) {
    case ParamColumn::Bool:
        return QStringLiteral("valbool");
    case ParamColumn::Int:
        return QStringLiteral("valint");
    case ParamColumn::Str:
        return QStringLiteral("valstr");
    }
    return {};
}

// Guards each typed access: readInt(Param::TempFolder) throws a Usage error here, before the store
// is asked, because TempFolder is a Str entry.
const ParamInfo& described(Param param, ParamColumn column)
{
    const ParamInfo& info = ParamDescription(param);
    if (info.column != column)
        throw StoreError(StoreError::Kind::Usage, QStringLiteral("параметр ") + QLatin1String(info.name) +
                                                      QStringLiteral(" другого типа"));
    return info;
}

std::optional<StoreRow> readRow(Store& store, const ParamInfo& info)
{
    return store.queryOne(QStringLiteral("SELECT valbool, valint, valstr FROM sysvars WHERE name = :name"),
                          {{QStringLiteral("name"), QString::fromLatin1(info.name)}});
}

// The value of a stored row (none: the parameter was never saved) by the parameter's rules.
bool boolOf(const std::optional<StoreRow>& row, bool missing)
{
    // `missing` stands in only for an absent row; a row that exists answers with its own valbool.
    return row ? row->boolean(QStringLiteral("valbool")) : missing;
}

int intOf(const std::optional<StoreRow>& row)
{
    return row ? int(row->integer(QStringLiteral("valint"))) : 0;
}

QString strOf(const ParamInfo& info, const std::optional<StoreRow>& row)
{
    if (!row)
        return {};
    // The stored text is trimmed before decoding, so spaces at the ends of a decoded secret are
    // not cut here.
    const QString value = row->text(QStringLiteral("valstr")).trimmed();
    return info.secret ? DecodePassword(value) : value;
}

} // namespace

const ParamInfo& ParamDescription(Param param)
{
    for (const ParamInfo& info : Params)
        if (info.param == param)
            return info;
    throw StoreError(StoreError::Kind::Usage, QStringLiteral("неизвестный параметр"));
}

QString ParamName(Param param)
{
    return QString::fromLatin1(ParamDescription(param).name);
}

bool SysVars::readBool(Param param, bool missing) const
{
    return boolOf(readRow(m_store, described(param, ParamColumn::Bool)), missing);
}

int SysVars::readInt(Param param) const
{
    return intOf(readRow(m_store, described(param, ParamColumn::Int)));
}

QString SysVars::readStr(Param param) const
{
    const ParamInfo& info = described(param, ParamColumn::Str);
    return strOf(info, readRow(m_store, info));
}

// Text must be passed as a QString: a bare string literal would choose this overload, since
// pointer to bool is a standard conversion, and then fail the column check for a Str parameter.
void SysVars::write(Param param, bool value)
{
    writeValue(param, ParamColumn::Bool, value);
}

void SysVars::write(Param param, int value)
{
    writeValue(param, ParamColumn::Int, value);
}

void SysVars::write(Param param, const QString& value)
{
    const ParamInfo& info = described(param, ParamColumn::Str);
    if (!info.secret) {
        writeValue(param, ParamColumn::Str, value);
        return;
    }
    // Checked before encoding, so that a key problem leaves the stored secret as it was.
    if (!PasswordKeyError().isEmpty())
        throw StoreError(StoreError::Kind::Statement, PasswordKeyError());
    writeValue(param, ParamColumn::Str, EncodePassword(value));
}

void SysVars::writeValue(Param param, ParamColumn column, const QVariant& value)
{
    const ParamInfo& info = described(param, column);
    const QString name = QString::fromLatin1(info.name);
    const StoreValues values{{columnName(column), value}};
    // The first write of a parameter updates 0 rows and so inserts one with the name and this
    // column; the next write finds that row and updates it. One transaction holds both steps.
    m_store.transaction([&] {
        if (m_store.update(QStringLiteral("sysvars"), values, QStringLiteral("name = :name"),
                           {{QStringLiteral("name"), name}}) == 0)
            m_store.insert(QStringLiteral("sysvars"), StoreValues(values).set(QStringLiteral("name"), name));
    });
}

SysVarsSnapshot SysVarsSnapshot::read(Store& store)
{
    SysVarsSnapshot snapshot;
    // Inserting into the hash replaces an equal name, so of duplicate rows the one with the
    // highest rowid wins.
    for (const StoreRow& row : store.query(QStringLiteral("SELECT * FROM sysvars ORDER BY rowid")))
        snapshot.m_rows.insert(row.text(QStringLiteral("name")), row);
    return snapshot;
}

std::optional<StoreRow> SysVarsSnapshot::row(const ParamInfo& info) const
{
    const auto found = m_rows.constFind(QString::fromLatin1(info.name));
    return found == m_rows.constEnd() ? std::nullopt : std::optional(*found);
}

bool SysVarsSnapshot::readBool(Param param, bool missing) const
{
    return boolOf(row(described(param, ParamColumn::Bool)), missing);
}

int SysVarsSnapshot::readInt(Param param) const
{
    return intOf(row(described(param, ParamColumn::Int)));
}

// Secrets stay encoded in the snapshot and are decoded anew at each read.
QString SysVarsSnapshot::readStr(Param param) const
{
    const ParamInfo& info = described(param, ParamColumn::Str);
    return strOf(info, row(info));
}
