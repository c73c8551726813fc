/*
 * Turns the chosen check and repair options into what each 1C:Enterprise generation reads: command
 * line keys for 8.x, parameter file lines for 7.7. In both kinds Load fills m_options from the
 * settings row, and Step passes them to RepairKeysV8 or RepairSectionV7 and starts the program
 * through Run1C. The base class calls Load before Step and runs the command lists around the step.
 * Both steps answer false because a repair makes no archive.
 */
#include "agent/tasks/ThreadRepair1C.h"

#include "shared/StoreRow.h"

namespace {

// Writes a switch out in both states: Pack gives "Pack=1" or "Pack=0", so an option that is off is
// still stated in the file.
QString flag(const QString& key, bool on)
{
    return key + (on ? QStringLiteral("=1") : QStringLiteral("=0"));
}

const QString LoadFailed = QStringLiteral("Ошибка при загрузке параметров задачи: ");

} // namespace

QString RepairKeysV8(const RepairOptionsV8& o)
{
    // With the default options the result is "/IBCheckAndRepair -BadRefCreate " and nothing more:
    // the other keys appear only when chosen.
    QString keys = QStringLiteral("/IBCheckAndRepair ");
    const auto add = [&](const char* key) { keys += QLatin1String(key) + QLatin1Char(' '); };
    if (o.reindex)
        add("-ReIndex");
    // The two integrity checks exclude each other; when both options are set, the plain logical
    // check wins.
    if (o.logicalIntegrity)
        add("-LogIntegrity");
    else if (o.logicalAndReferenceIntegrity)
        add("-LogAndRefsIntegrity");
    if (o.recalculateTotals)
        add("-RecalcTotals");
    if (o.compressTables)
        add("-IBCompression");
    if (o.restructureTables)
        add("-Rebuild");
    if (o.action == 0)
        add("-TestOnly");
    // One of the three reference keys is always written, while lost data left unchanged has no key
    // at all.
    add(o.badReferences == 0 ? "-BadRefCreate" : o.badReferences == 1 ? "-BadRefClear" : "-BadRefNone");
    if (o.partlyLostData == 0)
        add("-BadDataCreate");
    else if (o.partlyLostData == 1)
        add("-BadDataDelete");
    // The numbers are not padded: 1 hour and 5 minutes give "-TimeLimit:1:5".
    if (o.timeLimit)
        keys += QStringLiteral("-TimeLimit:") + QString::number(o.hours) + QLatin1Char(':') +
                QString::number(o.minutes);
    return keys;
}

QStringList RepairSectionV7(const RepairOptionsV7& o)
{
    // The first entry stands ahead of the section heading, so it belongs to the text
    // WriteParameterFileV77 puts before these lines.
    QStringList lines{QStringLiteral("CheckAndRepair=1"),
                      QStringLiteral("[CheckAndRepair]"),
                      o.action == 0 ? QStringLiteral("Repair=0") : QStringLiteral("Repair=1"),
                      flag(QStringLiteral("PhysicalIntegrity"), o.physicalIntegrity),
                      flag(QStringLiteral("Reindex"), o.reindex),
                      flag(QStringLiteral("LogicalIntegrity"), o.logicalIntegrity),
                      flag(QStringLiteral("RecalcSecondaries"), o.recalculateSecondaries),
                      flag(QStringLiteral("RecalcTotals"), o.recalculateTotals),
                      flag(QStringLiteral("Pack"), o.pack)};
    // Two keys carry three choices: 0 and 1 both keep unresolved references in the check and
    // differ in CreateForUnresolved, which is left out when they are skipped.
    if (o.unresolvedReferences == 0)
        lines << QStringLiteral("SkipUnresolved=0") << QStringLiteral("CreateForUnresolved=1");
    else if (o.unresolvedReferences == 1)
        lines << QStringLiteral("SkipUnresolved=0") << QStringLiteral("CreateForUnresolved=0");
    else
        lines << QStringLiteral("SkipUnresolved=1");
    // The meaning of 0 is the reverse of the 8.x option: here it deletes partly lost objects,
    // there it creates them.
    lines << (o.partlyLostData == 0 ? QStringLiteral("Reconstruct=0") : QStringLiteral("Reconstruct=1"));
    return lines;
}

QString TThreadRepairv8::LoadFailedText() const
{
    return LoadFailed;
}

bool TThreadRepairv8::Load(const StoreRow& row)
{
    LoadParamsV8(row);
    // Execute runs the pre-commands right after a successful Load, so the lists have to be read
    // here.
    LoadCommandLists();
    if (!CheckParamsV8())
        return false;
    const auto on = [&](const char* column) { return row.boolean(QString::fromLatin1(column)); };
    const auto number = [&](const char* column) { return int(row.integer(QString::fromLatin1(column))); };
    m_options.reindex = on("v8ReIndex");
    m_options.logicalIntegrity = on("v8LogIntegrity");
    m_options.logicalAndReferenceIntegrity = on("v8LogAndRefsIntegrity");
    m_options.recalculateTotals = on("v8RecalcTotals");
    m_options.compressTables = on("v8IBCompression");
    m_options.restructureTables = on("v8Rebuild");
    m_options.action = number("v8TestAndRapairAction");
    m_options.badReferences = number("v8BadRefAction");
    m_options.partlyLostData = number("v8BadDataAction");
    m_options.timeLimit = on("v8TimeLimit");
    m_options.hours = number("v8TimeLimit_hhh");
    m_options.minutes = number("v8TimeLimit_mm");
    return true;
}

bool TThreadRepairv8::Step()
{
    // Users are sent off before the configurator starts. This may leave the infobase locked, and
    // returning early on a stop is still fine, since Execute lifts the lock after Step.
    TerminateUsers1C();
    if (HonourStop())
        return false;
    try {
        // The true asks for the permission code: without it a lock taken above would keep this
        // configurator out as well.
        Run1C(CommandLine1C(1, true) + RepairKeysV8(m_options));
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка при запуске тестирования и исправления 1С: "),
             QString::fromUtf8(error.what()));
    }
    return false;
}

QString TThreadRepairv77::LoadFailedText() const
{
    return LoadFailed;
}

bool TThreadRepairv77::Load(const StoreRow& row)
{
    LoadParamsV7(row);
    const auto on = [&](const char* column) { return row.boolean(QString::fromLatin1(column)); };
    const auto number = [&](const char* column) { return int(row.integer(QString::fromLatin1(column))); };
    m_options.action = number("v7RepairAction");
    m_options.physicalIntegrity = on("v7PhysicalIntegrity");
    m_options.reindex = on("v7Reindex");
    m_options.logicalIntegrity = on("v7LogicalIntegrity");
    m_options.recalculateSecondaries = on("v7RecalcSecondaries");
    m_options.recalculateTotals = on("v7RecalcTotals");
    m_options.pack = on("v7Pack");
    m_options.unresolvedReferences = number("v7UnresolvedAction");
    m_options.partlyLostData = number("v7ReconstructAction");
    LoadCommandLists();
    return CheckParamsV7();
}

bool TThreadRepairv77::Step()
{
    try {
        if (!PrepareRegistryV77()) {
            // Nothing was checked; the failed registration has failed the run.
            return false;
        }
        const QString commandLine = CommandLineV77();
        WriteParameterFileV77(RepairSectionV7(m_options));
        Run1C(commandLine);
        DeleteParameterFileV77();
    } catch (const std::exception& error) {
        // An exception skips the deletion above, so the parameter file is removed here too before
        // the failure is reported.
        DeleteParameterFileV77();
        Fail(QStringLiteral("Ошибка при запуске тестирования и исправления версии 7.7: "),
             QString::fromUtf8(error.what()));
    }
    return false;
}
