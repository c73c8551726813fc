#pragma once

#include <QString>

#include "net/SmtpMail.h"

class SysVars;

// The mailbox of a report task (its tasksendreport columns), as stored or as the report frame's
// boxes hold it; the password in plain text.
struct ReportMailbox
{
    QString host;
    QString port; // as typed: MailPortOf reads it
    bool useConnectSsl = false;
    QString user;
    QString password;
};

// How a report mail reaches its server: the Agent's reports and the Manager's test mail go the
// same way. With the task's SSL box on, TLS from the first byte; with it off, no TLS, unless the
// administrator chose STARTTLS (MailStartTls), which is then required. The roots of MailCaFile are
// trusted with either. Throws StoreError when the parameters cannot be read.
SmtpSettings ReportSmtpSettings(const ReportMailbox& mailbox, const SysVars& params);
