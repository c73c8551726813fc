#include "net/ReportSmtp.h"

#include "shared/SysVars.h"

SmtpSettings ReportSmtpSettings(const ReportMailbox& mailbox, const SysVars& params)
{
    SmtpSettings smtp;
    smtp.host = mailbox.host.trimmed();
    smtp.port = MailPortOf(mailbox.port);
    smtp.user = mailbox.user.trimmed();
    smtp.password = mailbox.password;
    // A task with the box wants TLS from the first byte; the parameter speaks for those without.
    smtp.tls = mailbox.useConnectSsl                  ? SmtpTls::Implicit
               : params.readBool(Param::MailStartTls) ? SmtpTls::StartTls
                                                      : SmtpTls::None;
    smtp.caFile = params.readStr(Param::MailCaFile);
    return smtp;
}
