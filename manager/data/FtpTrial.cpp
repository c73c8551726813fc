/*
 * Tries an FTP connection in steps and collects a line of error text for each step that fails; an
 * empty report at the end becomes the success line. A failed connect or folder change ends the
 * trial before any file is made. The caller's stop flag reaches the client through AbortQuery, so
 * a trial can be broken off from another thread.
 */
#include "manager/data/FtpTrial.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include "shared/DateTexts.h"

QStringList TestFtpConnection(const TFTPrec& settings, const QString& folder, const std::atomic_bool& stop)
{
    QStringList report;
    TFTP ftp(settings);
    ftp.AbortQuery = [&stop] { return bool(stop); };
    if (!ftp.Connect()) {
        report << QStringLiteral("Ошибка! ") + ftp.LastError();
    } else if (!folder.isEmpty() && !ftp.ChangeDir(folder)) {
        report << QStringLiteral("Ошибка смены директории! ") + ftp.LastError();
    } else {
        const QString name =
            QStringLiteral("temp_") + DateStamp(QDateTime::currentDateTime()) + QStringLiteral(".txt");
        // The local copy gets a name nobody can foresee, made anew and never through a link.
        QTemporaryFile file(QDir::temp().filePath(QStringLiteral("temp_XXXXXX.txt")));
        const QByteArray line = name.toUtf8() + "\r\n";
        // Upload gets just the file's name, so flush must first push the line out of Qt's buffer
        // to the disk.
        if (!file.open() || file.write(line) != line.size() || !file.flush()) {
            report << QStringLiteral("Ошибка выгрузки файла! ") + file.errorString();
        } else {
            if (!ftp.Upload(file.fileName(), name))
                report << QStringLiteral("Ошибка выгрузки файла! ") + ftp.LastError();
            // Tried even after a failed upload, since a broken transfer can leave a partial file
            // behind; both failures then get their own line.
            if (!ftp.DeleteOnServer(name))
                report << QStringLiteral("Ошибка удаления файла! ") + ftp.LastError();
        }
        ftp.Disconnect();
    }
    if (report.isEmpty())
        report << QStringLiteral("Есть соединение.");
    return report;
}
