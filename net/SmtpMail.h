#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

// Plain-text mail through an SMTP server (libcurl): without TLS, with TLS from the first byte
// (implicit TLS, as on port 465), or after STARTTLS. With TLS the server's certificate is checked
// against the trusted roots and its host name. The report task and the Manager's test mail send
// with it.

enum class SmtpTls
{
    None,     // never TLS, even when the server offers STARTTLS
    StartTls, // STARTTLS required: a server that does not offer it gets nothing
    Implicit, // TLS from the first byte
};

struct SmtpSettings
{
    QString host;
    int port = 25;
    SmtpTls tls = SmtpTls::None;
    QString user; // authentication only when set
    QString password;
    // Roots trusted in place of the system's bundle ($SSL_CERT_FILE when set); the system's
    // certificate folder (/etc/ssl/certs) stays trusted either way.
    QString caFile;
    int timeoutSeconds = 120;
};

struct MailMessage
{
    QString from;
    QStringList to;
    QString subject;
    QString body; // lines separated by "\n"
    QDateTime date;
};

// The port a settings text names: a whole number as it stands, anything else (blanks, letters,
// nothing) 25.
int MailPortOf(const QString& text);

// The addresses of a recipient list, separated by ";" or ",", blanks around them dropped.
QStringList MailRecipients(const QString& text);

// The message as it goes over the wire: UTF-8, headers with other than plain ASCII as encoded
// words, the body in base64, lines ended with CR LF.
QByteArray ComposeMail(const MailMessage& message);

// Sends the message; the reason when it was not sent.
std::optional<QString> SendMail(const SmtpSettings& settings, const MailMessage& message);
