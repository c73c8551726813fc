#include "manager/data/FtpTrial.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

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
        const QString local = QDir::temp().filePath(name);
        QFile file(local);
        if (!file.open(QIODevice::WriteOnly) || file.write(name.toUtf8() + "\r\n") < 0) {
            report << QStringLiteral("Ошибка выгрузки файла! ") + file.errorString();
        } else {
            file.close();
            if (!ftp.Upload(local, name))
                report << QStringLiteral("Ошибка выгрузки файла! ") + ftp.LastError();
            if (!ftp.DeleteOnServer(name))
                report << QStringLiteral("Ошибка удаления файла! ") + ftp.LastError();
        }
        ftp.Disconnect();
        QFile::remove(local);
    }
    if (report.isEmpty())
        report << QStringLiteral("Есть соединение.");
    return report;
}
