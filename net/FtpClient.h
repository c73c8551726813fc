#pragma once

#include <optional>

#include <functional>
#include <memory>

#include <QString>

// The FTP client that additional copying uploads with and the Manager checks a connection with
// (TFTP). It speaks the control channel itself rather than through libcurl: the proxy gateways
// that users put in front of their servers want login sequences libcurl cannot send (a login to
// the gateway and then another to the server, "OPEN host", "SITE host"), and one client for every
// scheme keeps one behaviour for all of them.
//
// Every operation first empties LastError(); one that fails returns false and leaves the reason
// there (the server's own words where it gave them). Passwords are never part of a reason.

// How a connection is made (TFTPrec).
struct TFTPrec
{
    QString host;
    int port = 21;
    QString user;
    QString password;
    bool passive = true;
    int proxyType = 0; // 0 none, 1 OPEN, 2 SITE, 3 transparent, 4 user@proxy-user@host, 5 user@host
    QString proxyHost;
    int proxyPort = 21;
    QString proxyUser;
    QString proxyPassword;
};

class TFTP final
{
public:
    explicit TFTP(const TFTPrec& settings);
    ~TFTP();
    TFTP(const TFTP&) = delete;
    TFTP& operator=(const TFTP&) = delete;

    // Answers whether the work under way must be abandoned: asked on every block sent and while
    // waiting for the server, so that a stop never waits for a silent one.
    std::function<bool()> AbortQuery;

    // How long a connection or a reply may take, in milliseconds (two minutes unless told).
    void setTimeout(int ms) { m_timeoutMs = ms; }

    bool Connect();
    bool ChangeDir(const QString& folder);
    // Stores the local file under the remote name in binary mode, replacing what is there. An
    // upload abandoned through AbortQuery deletes the partial remote file.
    bool Upload(const QString& localFile, const QString& remoteName);
    // True when the server tells the file's size.
    bool FileExistsOnServer(const QString& remoteName);
    // The size the server gives for the file (SIZE); none when it does not say.
    std::optional<qint64> RemoteFileSize(const QString& remoteName);
    bool DeleteOnServer(const QString& remoteName);
    // Gives a file on the server another name (RNFR, RNTO).
    bool RenameOnServer(const QString& from, const QString& to);
    void Disconnect();

    const QString& LastError() const { return m_lastError; }
    bool Connected() const;

private:
    struct Reply
    {
        int code = 0;
        QString text; // the reply's words without its code, lines joined by blanks
    };
    class Socket;

    // Sends a command and reads its reply; a reply the server could not give sets LastError and
    // gives code 0. Commands are never shown anywhere (PASS carries a password).
    Reply command(const QString& line);
    // Waits at most `timeoutMs` (the client's timeout when negative).
    Reply readReply(int timeoutMs = -1);
    // The reply is one of the expected first digits; otherwise LastError takes its words.
    bool expect(const Reply& reply, std::initializer_list<int> firstDigits);
    bool login(const QString& user, const QString& password);
    bool proxyLogin();
    bool transferType();
    std::unique_ptr<Socket> openDataConnection(bool* listening);
    bool fail(const QString& reason);
    // Whether AbortQuery asked to stop (remembered once seen); never while cleaning up.
    bool stopAsked();
    void watchStop(Socket& socket);
    void dropConnection();

    TFTPrec m_settings;
    std::unique_ptr<Socket> m_control;
    QByteArray m_pending; // control bytes read past the last reply
    QString m_lastError;
    QString m_folder; // the folder changed to, for a new connection after a lost one
    int m_timeoutMs = 120000;
    bool m_aborting = false;
    bool m_stopSeen = false;
};
