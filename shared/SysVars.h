#pragma once

#include <optional>

#include <QHash>
#include <QString>

#include "shared/StoreRow.h"

class Store;

// The program parameters kept in the table `sysvars`, one row per name. Each parameter lives in
// one column, by its type; a parameter never saved reads false, 0 or the empty text; text values
// are trimmed when read. Secrets are kept encoded and read back decoded.
enum class Param
{
    EnableMultiThread,
    MaxCountMultiThread,
    ThreadPriority,
    UseTempFolder,
    TempFolder,
    DepthRecordJournal,
    MarkOfTimeJournal,
    ServiceStartUser,
    ServiceStartPassword,
    Psswmng,
    SqlOdbcDriver,  // the ODBC driver of SQL Server scripts and backups; empty: FreeTDS
    VerifyArchives, // archives are read back before they count; no row: on
    MailStartTls,   // report mail without the task's SSL box goes over STARTTLS, checked; no row: off
    MailCaFile,     // roots report mail trusts besides the system's (an internal authority)
    MetricsFolder,  // where the Agent writes mstowly.prom; no row: node_exporter's folder, when there
};

enum class ParamColumn
{
    Bool,
    Int,
    Str
};

struct ParamInfo
{
    Param param;
    const char* name; // the stored name
    ParamColumn column;
    bool secret;
};

const ParamInfo& ParamDescription(Param param);

// The stored name of a parameter.
QString ParamName(Param param);

class SysVars final
{
public:
    explicit SysVars(Store& store)
        : m_store(store)
    {
    }

    // `missing`: the value of a parameter never saved.
    bool readBool(Param param, bool missing = false) const;
    int readInt(Param param) const;
    QString readStr(Param param) const;

    // Updates the parameter's row, or appends it when there is none.
    void write(Param param, bool value);
    void write(Param param, int value);
    void write(Param param, const QString& value);

private:
    void writeValue(Param param, ParamColumn column, const QVariant& value);

    Store& m_store;
};

// The parameters as they were read at one moment, for a reader that keeps working with the last
// values it saw while the store is busy (the Agent). The same rules as SysVars.
class SysVarsSnapshot final
{
public:
    SysVarsSnapshot() = default;
    // Every row at once; throws StoreError.
    static SysVarsSnapshot read(Store& store);

    bool readBool(Param param, bool missing = false) const;
    int readInt(Param param) const;
    QString readStr(Param param) const;

private:
    std::optional<StoreRow> row(const ParamInfo& info) const;

    QHash<QString, StoreRow> m_rows;
};
