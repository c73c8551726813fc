/*
 * Gathers the journal records of the chosen tasks over a period and mails them as one text.
 * Execute has BuildReport collect and count the records, copies the text into this run's own
 * journal and then hands it to SendReport. The Report carries the period, the counts and the text
 * between them. A period without records ends the run with a journal line and no mail.
 */
#include "agent/tasks/ThreadSendReport.h"

#include "agent/run/ThreadStore.h"
#include "agent/schedule/Clock.h"
#include "net/ReportSmtp.h"
#include "net/SmtpMail.h"
#include "shared/Codes.h"
#include "shared/DateTexts.h"
#include "shared/StoreError.h"
#include "shared/SysVars.h"

namespace {

// A report stays a mail a server takes: records and the whole are bounded.
constexpr qsizetype MaxRecordChars = 256 * 1024;
// Both bounds count QString's UTF-16 units, not bytes: Cyrillic text takes about twice as many
// bytes in UTF-8.
constexpr qsizetype MaxReportChars = 8 * 1024 * 1024;

} // namespace

void TThreadSendReport::Execute()
{
    if (HonourStop())
        return;
    // Declared outside the try because SendReport needs the same row again for the mail settings.
    std::optional<StoreRow> settings;
    Report report;
    try {
        settings = Store().SettingsRow(QStringLiteral("tasksendreport"));
        if (!settings) {
            Fail(QStringLiteral("Ошибка! Нет настроек для данной задачи."));
            return;
        }
        report = BuildReport(*settings);
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка формирования тела письма. ") + QString::fromUtf8(error.what()));
        return;
    }
    if (report.records == 0) {
        AddJournalLine(QStringLiteral("Нет данных удовлетворяющих запросу для отправки отчета."));
        return;
    }
    // A text of a line break, "A" and a line break splits into "", "A" and ""; only the last empty
    // piece is dropped.
    QStringList lines = report.text.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast(); // the line break that ends the last record
    // Written before sending, so the report is in the journal even when the mail fails.
    for (const QString& line : lines)
        AddJournalLine(line);
    SendReport(*settings, report);
}

TThreadSendReport::Report TThreadSendReport::BuildReport(const StoreRow& settings)
{
    Report report;
    report.to = clock().now();
    // The period runs back from this moment, not from midnight: 7 days at 15:00 begin at 15:00 a
    // week earlier.
    report.from = report.to.addDays(-settings.integer(QStringLiteral("DaysAmount")));
    for (const StoreRow& covered :
         Store().DetailRows(QStringLiteral("sendreportdetails"), QStringLiteral("idtasksendreport"),
                            settings.integer(QStringLiteral("id")), QStringLiteral("idtask"))) {
        if (!covered.boolean(QStringLiteral("Active")))
            continue;
        const qint64 task = covered.integer(QStringLiteral("idtask"));
        if (!ReportCarriesKind(Store().TaskKindOf(task)))
            continue;
        for (const StoreRow& record : Store().JournalRecords(
                 task, report.from, report.to, int(covered.integer(QStringLiteral("typesendreport"))))) {
            ++report.records;
            // Any nonzero value counts as an error, so errors and successes always add up to
            // records.
            if (record.integer(QStringLiteral("standby")) != 0)
                ++report.errors;
            else
                ++report.successes;
            // Once one record did not fit, later ones are not tried even if they are small: the
            // text stays an unbroken run from the first record, while the counts cover them all.
            if (report.cut)
                continue; // counted, not copied
            QString full = record.memo(QStringLiteral("MessageFull"));
            if (full.size() > MaxRecordChars)
                full = full.left(MaxRecordChars) + QStringLiteral("\n(запись сокращена)\n");
            // The record that would pass the bound is left out whole. With 8,300,000 units
            // gathered, one of 100,000 exceeds 8,388,608, so the notice takes its place.
            if (report.text.size() + full.size() > MaxReportChars) {
                report.text +=
                    QStringLiteral("\n(отчет сокращен: записи, не вошедшие в письмо, есть в журнале)\n");
                report.cut = true;
                continue;
            }
            report.text += QLatin1Char('\n') + full;
        }
    }
    return report;
}

void TThreadSendReport::SendReport(const StoreRow& settings, const Report& report)
{
    SmtpSettings smtp;
    try {
        // Settings are resolved here, ahead of the blocking call, which then needs only its own
        // copies of smtp and mail.
        smtp = ReportSmtpSettings(
            {settings.text(QStringLiteral("MailHost")), settings.text(QStringLiteral("MailPort")),
             settings.boolean(QStringLiteral("UseConnectSSL")), settings.text(QStringLiteral("MailUsername")),
             settings.password(QStringLiteral("MailPassword"))},
            SysVars(*Store().store()));
    } catch (const StoreError& error) {
        Fail(QStringLiteral("Ошибка отправки письма. ") + error.text());
        return;
    }
    MailMessage mail;
    mail.from = settings.text(QStringLiteral("MailFrom")).trimmed();
    mail.to = MailRecipients(settings.text(QStringLiteral("MailTo")));
    const QString subject = settings.text(QStringLiteral("MailSubject"));
    mail.subject = report.errors > 0 ? QStringLiteral("ОШИБКИ! ") + subject : subject;
    // The mail bears the end of the period, the moment the report was built, rather than the
    // moment of sending.
    mail.date = report.to;
    mail.body = QStringLiteral("Отчет работы за период с ") + DisplayDateTime(report.from) +
                QStringLiteral(" по ") + DisplayDateTime(report.to) + QStringLiteral("\nОшибок : ") +
                QString::number(report.errors) + QStringLiteral("\nУдачных : ") +
                QString::number(report.successes) + QLatin1Char('\n') +
                report.text; // which begins with a line break: an empty line after the head
    // The mail server may never answer: a stop gives the send up instead of waiting for it.
    const std::optional<std::optional<QString>> failure =
        RunBlockingCall<std::optional<QString>>([smtp, mail] { return SendMail(smtp, mail); });
    // Two levels of optional: an empty outer one means no answer was awaited, an empty inner one
    // that the mail was sent, and a text inside is the error.
    if (!failure)
        return; // given up on by the work list, which has written why
    if (*failure) {
        Fail(QStringLiteral("Ошибка отправки письма. ") + **failure);
    }
}
