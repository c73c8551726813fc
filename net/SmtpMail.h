#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

// Plain-text mail through an SMTP server (libcurl): without TLS, or with TLS from the first byte
// (implicit TLS, as on port 465) with the server's certificate checked against the trusted roots
// and its host name. The report task and the Manager's test mail send with it.

struct SmtpSettings
{
    QString host;
    int port = 25;
    bool implicitTls = false;
    QString user; // authentication only when set
    QString password;
    QString caFile; // trusted roots; empty: the system's ($SSL_CERT_FILE when set)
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
