/*
 * Calls a procedure of an infobase's configuration through the COM connector and turns the result
 * into journal lines, a failure text and a flag. The number of the procedure selects a module and
 * method; control then passes from connector to connection, module and method, and AddCallResult
 * judges what came back. That judging needs no connection, so a call carried out by other means
 * can be reported by the same rules. Standard exceptions end up in the failure text.
 */
#include "agent/onec/ProcedureCall.h"

#include "agent/onec/LateBinding.h"

namespace {

// The pointers refer to string literals, which live as long as the program, so an entry can be
// copied freely.
struct ProcedureEntry
{
    const char16_t* line; // written before the call; none for the evaluation
    const char16_t* module;
    const char16_t* method;
};

std::optional<ProcedureEntry> entryOf(int procedure)
{
    switch (procedure) {
    case ProcedureExchange:
        return ProcedureEntry{u"Выполнение обмена", u"МодульРегламентныхЗаданий",
                              u"ВыполнитьОбменДаннымиДляНастройкиАвтоматическогоОбменаДанными"};
    case ProcedureExchangeObsolete:
        return ProcedureEntry{u"Выполнение обмена (устаревший)", u"МодульРегламентныхЗаданий",
                              u"ВыполнитьОбменДаннымиДляНастройкиОбмена"};
    case ProcedureWebExchange:
        return ProcedureEntry{u"Обмен с WEB-сайтом", u"ПроцедурыОбменаССайтом", u"ЗаданиеОбменССайтом"};
    case ProcedureExecuteCode:
        return ProcedureEntry{u"Выполнить фрагмент кода", u"MarvossStowly", u"ВыполнитьКод"};
    case ProcedureEvaluateCode:
        return ProcedureEntry{nullptr, u"MarvossStowly", u"ВычислитьКод"};
    default:
        return std::nullopt;
    }
}

} // namespace

QString ProcedureCallLine(int procedure)
{
    const std::optional<ProcedureEntry> entry = entryOf(procedure);
    // Empty both for the evaluation, which has no line, and for an unknown number.
    return entry && entry->line ? QString::fromUtf16(entry->line) : QString();
}

void AddCallResult(ProcedureCallOutcome& outcome, int procedure, const QString& value,
                   bool configurationChanged)
{
    if (procedure == ProcedureEvaluateCode) {
        // The value is written before it is judged, so the journal shows it even when it fails the
        // task.
        outcome.lines << QStringLiteral("Значение возврата: ") + value;
        // Only the exact text 0 fails, blanks around it aside; "00", "0.0" and an empty value
        // pass.
        if (value.trimmed() == QLatin1String("0")) {
            outcome.failure =
                QStringLiteral("Значение возврата 0 рассматривается как ошибка выполнения задачи");
            return;
        }
    }
    outcome.configurationChanged = configurationChanged;
    if (configurationChanged)
        outcome.lines << QStringLiteral("Необходимо выполнить обновление конфигурации базы данных!");
}

ProcedureCallOutcome CallConfigurationProcedure(const QString& connectionString, int procedure,
                                                const QString& parameter, bool askConfigurationChanged)
{
    // Declared outside the try block, so that lines gathered before an exception are still
    // returned with the failure.
    ProcedureCallOutcome outcome;
    try {
        // The external connection of every 8.x platform answers to this ProgID.
        const std::shared_ptr<DispatchObject> connector =
            ConnectorRegistry::Create(QStringLiteral("v81.COMConnector"));
        const std::shared_ptr<DispatchObject> connection =
            connector->call(QStringLiteral("Connect"), {connectionString}).toObject();
        // The number is looked up only after connecting, so a connection failure is reported ahead
        // of a wrong number.
        const std::optional<ProcedureEntry> entry = entryOf(procedure);
        if (!entry) {
            outcome.failure =
                QStringLiteral("Не верный тип выполнения процедуры ") + QString::number(procedure);
            return outcome;
        }
        if (entry->line)
            outcome.lines << QString::fromUtf16(entry->line);
        const std::shared_ptr<DispatchObject> module =
            connection->property(QString::fromUtf16(entry->module)).toObject();
        const Variant value = module->call(QString::fromUtf16(entry->method), {parameter});
        const bool exchange = procedure == ProcedureExchange || procedure == ProcedureExchangeObsolete;
        // What the other procedures return is ignored.
        const QString text = procedure == ProcedureEvaluateCode ? value.toText() : QString();
        // The order of the conditions matters: the infobase is asked only after an exchange and
        // only on request, so other calls never depend on this method succeeding.
        const bool changed = exchange && askConfigurationChanged &&
                             connection->call(QStringLiteral("ConfigurationChanged"), {}).toBool();
        AddCallResult(outcome, procedure, text, changed);
    } catch (const std::exception& error) {
        outcome.failure = QString::fromUtf8(error.what());
    }
    return outcome;
}
