#pragma once

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "PeerProcess.h"

// The servers the network tests talk to, started on loopback and stopped with the test: Debian's
// own python3 (another one may come first on PATH) with the scripts in tests/helpers.
class PythonServer final
{
public:
    // Starts the script; false when it did not report its port.
    bool start(const QString& script, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        if (!m_peer.start(QStringLiteral("/usr/bin/python3"),
                          QStringList{QStringLiteral(TEST_HELPERS_DIR "/") + script} + args, env))
            return false;
        const QString line = m_peer.takeLine(QStringLiteral("port "), 20000);
        port = line.mid(5).toInt();
        return port > 0;
    }
    ~PythonServer()
    {
        m_peer.process().closeWriteChannel();
        if (!m_peer.waitForExit(5000))
            m_peer.kill();
    }

    // Ends the server at once (SIGKILL), as a crash or a power cut would.
    void kill() { m_peer.kill(); }

    int port = 0;

private:
    PeerProcess m_peer;
};

// A received message as Python's own mail parser reads it: the decoded subject, sender and
// recipients, then the decoded body, lines ended with "\n".
inline QString DecodedMail(const QString& eml)
{
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, email\n"
                        "from email import policy\n"
                        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
                        "sys.stdout.buffer.write(('%s\\n%s\\n%s\\n%s' % (m['subject'], m['from'], m['to'], "
                        "m.get_content())).encode())\n"),
         eml});
    python.waitForFinished(30000);
    // Text travels in its canonical form, lines ended with CR LF.
    return QString::fromUtf8(python.readAllStandardOutput())
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A certificate authority of the test and a server certificate it signed for "localhost" only;
// and a self-signed server certificate for "localhost", as a mail relay has out of the box.
struct TestCertificates
{
    QString caCertificate;
    QString serverCertificate;
    QString serverKey;
    QString otherCaCertificate; // a CA that signed nothing of the server's
    QString selfSignedCertificate;
    QString selfSignedKey;

    bool make(const QString& folder)
    {
        caCertificate = folder + QStringLiteral("/ca.crt");
        serverCertificate = folder + QStringLiteral("/server.crt");
        serverKey = folder + QStringLiteral("/server.key");
        otherCaCertificate = folder + QStringLiteral("/other-ca.crt");
        selfSignedCertificate = folder + QStringLiteral("/self-signed.crt");
        selfSignedKey = folder + QStringLiteral("/self-signed.key");
        const QString script =
            QStringLiteral(
                "set -e; cd '%1'\n"
                "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj "
                "'/CN=Test CA'\n"
                "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other-ca.crt -days 2 "
                "-subj '/CN=Other CA'\n"
                "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "
                "'/CN=localhost'\n"
                "printf 'subjectAltName=DNS:localhost\\n' > san.ext\n"
                "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt "
                "-days 2 -extfile san.ext\n"
                "openssl req -x509 -newkey rsa:2048 -nodes -keyout self-signed.key -out self-signed.crt "
                "-days 2 -subj '/CN=localhost' -addext 'subjectAltName=DNS:localhost'\n")
                .arg(folder);
        QProcess shell;
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        return shell.waitForFinished(60000) && shell.exitCode() == 0;
    }
};
