#include "net/SmtpMail.h"

#include <curl/curl.h>

#include <cstring>

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace {

// Whole and plain: printable ASCII only, no line breaks that would start another header.
bool plainAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// An encoded word (RFC 2047, base64) per piece of at most 45 bytes of UTF-8, never splitting a
// character, so that each word stays within the line length.
QByteArray encodedWords(const QString& text)
{
    // Plain text as it is while it fits a header line; longer text is folded as encoded words.
    if (plainAscii(text) && text.size() <= 900)
        return text.toUtf8();
    QByteArrayList words;
    QByteArray piece;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString character(text[i]);
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            character += text[++i];
        const QByteArray bytes = character.toUtf8();
        if (piece.size() + bytes.size() > 45) {
            words << "=?UTF-8?B?" + piece.toBase64() + "?=";
            piece.clear();
        }
        piece += bytes;
    }
    if (!piece.isEmpty())
        words << "=?UTF-8?B?" + piece.toBase64() + "?=";
    return words.join("\r\n ");
}

// The address inside "Name <address>", or the text itself; no line breaks either way.
QString bareAddress(const QString& text)
{
    static const QRegularExpression angle(QStringLiteral("<([^<>]*)>"));
    const QRegularExpressionMatch match = angle.match(text);
    QString address = match.hasMatch() ? match.captured(1) : text;
    return address.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).trimmed();
}

// An address header: a display name, when there is one, as encoded words.
QByteArray addressHeader(const QString& text)
{
    const QString address = bareAddress(text);
    const qsizetype angle = text.indexOf(QLatin1Char('<'));
    const QString name = angle > 0 ? text.left(angle).trimmed().remove(QLatin1Char('"')) : QString();
    if (name.isEmpty())
        return address.toUtf8();
    static const QRegularExpression special(QStringLiteral("[()<>\\[\\]:;@\\\\,.]"));
    if (plainAscii(name) && name.contains(special)) {
        // A comma or the like would make the name read as more than one address.
        QString quoted = name;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return '"' + quoted.toUtf8() + "\" <" + address.toUtf8() + '>';
    }
    return encodedWords(name) + " <" + address.toUtf8() + '>';
}

// The host of a URL: an IPv6 address between brackets.
QByteArray urlHost(const QString& host)
{
    return host.contains(QLatin1Char(':')) ? '[' + host.toUtf8() + ']' : host.toUtf8();
}

struct Upload
{
    QByteArray data;
    qsizetype offset = 0;
};

// The last refusal the server said (a 4xx or 5xx reply), kept for the message of a failure.
// Only what comes in is looked at: what goes out carries the password.
int serverWords(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type == CURLINFO_HEADER_IN) {
        const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
        if (line.startsWith(QLatin1Char('4')) || line.startsWith(QLatin1Char('5')))
            *static_cast<QString*>(user) = line;
    }
    return 0;
}

size_t readUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype left = upload->data.size() - upload->offset;
    const qsizetype chunk = std::min<qsizetype>(left, qsizetype(size * count));
    std::memcpy(buffer, upload->data.constData() + upload->offset, size_t(chunk));
    upload->offset += chunk;
    return size_t(chunk);
}

} // namespace

int MailPortOf(const QString& text)
{
    // Digits only: a blank or a sign makes it no whole number.
    const bool digits = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    const int port = digits ? text.toInt() : 0;
    return port > 0 && port <= 65535 ? port : 25;
}

QStringList MailRecipients(const QString& text)
{
    QStringList recipients;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[;,]"))))
        if (!part.trimmed().isEmpty())
            recipients << part.trimmed();
    return recipients;
}

QByteArray ComposeMail(const MailMessage& message)
{
    QByteArrayList recipients;
    for (const QString& to : message.to)
        recipients << addressHeader(to);
    const QDateTime date = message.date.isValid() ? message.date : QDateTime::currentDateTime();
    QByteArray mail;
    const int offset = date.offsetFromUtc() / 60;
    mail += "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() +
            (offset < 0 ? " -" : " +") +
            QByteArray::number(std::abs(offset) / 60 * 100 + std::abs(offset) % 60).rightJustified(4, '0') +
            "\r\n";
    mail += "From: " + addressHeader(message.from) + "\r\n";
    mail += "To: " + recipients.join(",\r\n ") + "\r\n";
    mail += "Subject: " + encodedWords(message.subject) + "\r\n";
    const QString domain = bareAddress(message.from).section(QLatin1Char('@'), 1);
    mail += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' +
            (domain.isEmpty() || !plainAscii(domain) ? QByteArray("localhost") : domain.toLatin1()) + ">\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: base64\r\n";
    mail += "\r\n";
    QString body = message.body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray encoded = body.toUtf8().toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        mail += encoded.mid(i, 76) + "\r\n";
    return mail;
}

std::optional<QString> SendMail(const SmtpSettings& settings, const MailMessage& message)
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return QStringLiteral("Не удалось инициализировать libcurl");
    CURL* curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("Не удалось инициализировать libcurl");
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Upload upload{ComposeMail(message)};
    const QByteArray url = (settings.tls == SmtpTls::Implicit ? "smtps://" : "smtp://") +
                           urlHost(settings.host) + ':' + QByteArray::number(settings.port);
    const QByteArray from = '<' + bareAddress(message.from).toUtf8() + '>';
    curl_slist* recipients = nullptr;
    for (const QString& to : message.to)
        recipients = curl_slist_append(recipients, ('<' + bareAddress(to).toUtf8() + '>').constData());
    const QByteArray user = settings.user.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    // The system's trusted roots, or those the standard variable of TLS libraries points at.
    const QByteArray caFile =
        (settings.caFile.isEmpty() ? qEnvironmentVariable("SSL_CERT_FILE") : settings.caFile).toUtf8();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(settings.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(settings.timeoutSeconds) * 10);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    QString lastReply;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, serverWords);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &lastReply);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    // STARTTLS only when asked for, and then required: taken whenever offered, it would make every
    // relay with a certificate this computer does not trust (a self-signed one, an internal
    // authority's) refuse mail that was meant to go without TLS.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     long(settings.tls == SmtpTls::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result == CURLE_OK)
        return std::nullopt;
    QString reason = QString::fromUtf8(errorBuffer).trimmed();
    if (reason.isEmpty())
        reason = QString::fromUtf8(curl_easy_strerror(result));
    // The server's own words say which address or login it refused.
    if (!lastReply.isEmpty())
        reason += QStringLiteral(" (") + lastReply + QLatin1Char(')');
    return reason;
}
