#pragma once

#include <QList>
#include <QString>

// Every code the store keeps, with the label the user sees for it. The one source of these
// texts for the Agent (journals) and the Manager (lists and editors).

// tasks.typetask
enum TaskKind
{
    TaskKindGroup = 0,
    TaskKindArchivingFree = 1,
    TaskKindArchiving8 = 2,
    TaskKindArchiving77 = 3,
    TaskKindFreeCommands = 4,
    TaskKindSendReport = 5,
    TaskKindRepairV8 = 6,
    TaskKindRepairV77 = 7,
    TaskKindAddCopying = 8,
    TaskKindCallProc1C = 9,
};

// What the short text of every journal record a restore leaves starts with: a task's last result
// is that of its last run, whatever restores followed it.
QString RestoreRecordPrefix();

// Whether a report carries the journal records of a task of this kind. A report's own records
// hold the reports before it: taking them in would double every report after the last. The Agent
// leaves such tasks out of a report, and the report frame does not list them.
constexpr bool ReportCarriesKind(int kind)
{
    return kind != TaskKindSendReport;
}

// tasks.periodicity
enum Periodicity
{
    PeriodicityDaily = 1,
    PeriodicityWeekly = 2,
    PeriodicityMonthly = 3,
    PeriodicityAfterBoot = 4,
};

// mstowly clients registered in clientsmslot.client
enum ClientKind
{
    ClientAgent = 0,
    ClientManager = 1,
    ClientMonitor = 2,
};

enum class CodeTable
{
    TaskKind,          // tasks.typetask, in the order the Manager lists them
    Periodicity,       // tasks.periodicity
    RepeatVariant,     // tasks.repeat_variant
    ArchivePostfix,    // tasks.Arhive_PostfixName
    SqlServerType,     // taskarhcomon.SQL_Server_Type
    SqlBackupVariant,  // taskarhcomon.SQL_VarBackup
    PgDumpFormat,      // taskarhcomon.PGRES_Format
    ZipCompression,    // taskarhcomon.ZIP_CompressLevel
    ZipEncryption,     // taskarhcomon.ZIP_EncryptionMethod
    InfobaseVariant,   // v8VariantBase
    TerminateVariant,  // v8TerminateVar
    TerminateMoment,   // taskcallproc1c.v8TerminateMoment
    ProcVariant,       // taskcallproc1c.v8VariantProc
    TestRepairAction,  // v8TestAndRapairAction, v7RepairAction
    BadRefAction,      // v8BadRefAction, v7UnresolvedAction
    BadDataAction,     // v8BadDataAction
    ReconstructAction, // v7ReconstructAction, in the editor's order
    CopyTarget,        // taskaddcopying.typecopy
    FtpProxy,          // taskaddcopying.ftp_proxy
    CommandType,       // commandsdetails.typecommand
    ReportFilter,      // sendreportdetails.typesendreport
    ThreadPriority,    // sysvars "ThreadPriority"
};

struct CodeLabel
{
    int code;
    QString label;
};

// The codes of a table in the order the user sees them.
const QList<CodeLabel>& Codes(CodeTable table);

// The label of a code; empty when the table has no such code.
QString CodeLabelText(CodeTable table, int code);

// nexttasks.statuswork of a task that runs now.
QString RunningStatusText();
