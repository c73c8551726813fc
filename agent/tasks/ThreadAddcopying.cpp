#include "agent/tasks/ThreadAddcopying.h"

#include <QFileInfo>

#include "agent/run/ThreadStore.h"

void TThreadAddcopying::Execute()
{
    if (HonourStop() || !LoadSettings() || HonourStop())
        return;
    RunCommandList(PreCommands);
    if (HonourStop())
        return;
    CopyStep();
    if (HonourStop())
        return;
    RunCommandList(PostCommands);
}

bool TThreadAddcopying::LoadSettings()
{
    try {
        const std::optional<StoreRow> row = Store().SettingsRow(QStringLiteral("taskaddcopying"));
        if (!row) {
            Fail(QStringLiteral("Ошибка! Нет настроек для данной задачи."));
            return false;
        }
        const auto text = [&](const char* column) {
            return row->text(QString::fromLatin1(column)).trimmed();
        };
        const auto number = [&](const char* column) {
            return int(row->integer(QString::fromLatin1(column)));
        };
        m_sourceTask = row->integer(QStringLiteral("idtasksource"));
        m_copyType = number("typecopy");
        m_ftp.host = text("ftp_server");
        m_ftp.port = number("ftp_port");
        m_ftp.user = text("ftp_user");
        m_ftp.password = row->password(QStringLiteral("ftp_pass"));
        m_ftpFolder = text("ftp_path");
        m_ftp.passive = row->boolean(QStringLiteral("ftp_passive"));
        m_ftp.proxyType = number("ftp_proxy");
        m_ftp.proxyHost = text("ftp_proxy_server");
        m_ftp.proxyPort = number("ftp_proxy_port");
        m_ftp.proxyUser = text("ftp_proxy_user");
        m_ftp.proxyPassword = row->password(QStringLiteral("ftp_proxy_pass"));
        LoadArchiveSettings();
        LoadCommandLists();
        if (m_copyType != 0) {
            // A copy on the server is named and counted here; no folder of this computer holds it.
            ArchiveFolder.clear();
            CopyArchives = false;
        }
        return true;
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка при загрузка параметров задачи: "), QString::fromUtf8(error.what()));
        return false;
    }
}

void TThreadAddcopying::CopyStep()
{
    try {
        const std::optional<StoreRow> newest = Store().NewestArchiveOf(m_sourceTask);
        if (!newest) {
            Fail(QStringLiteral("Ошибка! Нет данных об архивах"));
            return;
        }
        QString source = newest->memo(QStringLiteral("FileFullPath")).section(QLatin1Char('\n'), 0, 0);
        if (source.endsWith(QLatin1Char('\r')))
            source.chop(1);
        if (source.isEmpty()) {
            Fail(QStringLiteral("Ошибка! Нет данных о последнем архиве"));
            return;
        }
        const QFileInfo sourceInfo(source);
        if (!sourceInfo.isFile()) {
            Fail(QStringLiteral("Ошибка! файл ") + source + QStringLiteral(" не найден"));
            return;
        }
        if (m_copyType == 0 && !CheckArchiveFolder())
            return;
        const QString name = sourceInfo.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (!MakeArchiveName(dot < 0 ? QString() : name.mid(dot)))
            return;
        if (m_copyType == 0) {
            KeepArchive(source);
            return;
        }
        if (!Upload(source))
            return;
        AddJournalLine(QStringLiteral("Создана копия файла на FTP-сервер: ") + ArchiveName);
        if (HonourStop())
            return;
        RotateFtpCopies();
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка при выполнении копирования: "), QString::fromUtf8(error.what()));
    }
}

std::unique_ptr<TFTP> TThreadAddcopying::ConnectForTask()
{
    auto ftp = std::make_unique<TFTP>(m_ftp);
    ftp->AbortQuery = [this] { return isInterruptionRequested(); };
    if (!ftp->Connect()) {
        Fail(QStringLiteral("Ошибка соединения! ") + ftp->LastError());
        return nullptr;
    }
    if (!m_ftpFolder.isEmpty() && !ftp->ChangeDir(m_ftpFolder)) {
        Fail(QStringLiteral("Ошибка смены каталога! ") + ftp->LastError());
        return nullptr;
    }
    return ftp;
}

bool TThreadAddcopying::Upload(const QString& source)
{
    try {
        const std::unique_ptr<TFTP> ftp = ConnectForTask();
        if (!ftp)
            return false;
        // The copy travels under a name of its own and takes the archive's name only once the
        // server holds all of it: a server that dies mid-upload keeps a truncated file, but never
        // under a name that passes for a copy.
        const QString partial = ArchiveName + QStringLiteral(".mstpart");
        if (!ftp->Upload(source, partial)) {
            Fail(QStringLiteral("Ошибка выгрузки файла! ") + ftp->LastError());
            return false;
        }
        // The copy takes its name only when the server holds all of it (where the server tells
        // sizes).
        {
            const qint64 local = QFileInfo(source).size();
            const std::optional<qint64> remote = ftp->RemoteFileSize(partial);
            if (remote && *remote != local) {
                Fail(QStringLiteral("Ошибка! Копия на FTP-сервере не совпадает с исходным файлом: размер %1 "
                                    "вместо %2")
                         .arg(*remote)
                         .arg(local));
                ftp->DeleteOnServer(partial);
                return false;
            }
        }
        // The copy's record is written before the copy takes its name: an Agent killed in between
        // leaves a record of a missing copy, which rotation forgets, never a copy that no record
        // lists and no rotation removes.
        CreatedFiles << ArchiveName;
        const qint64 record = RegisterArchive();
        if (record == 0) {
            ftp->DeleteOnServer(partial);
            CreatedFiles.clear();
            return false;
        }
        if (!ftp->RenameOnServer(partial, ArchiveName)) {
            Fail(QStringLiteral("Ошибка выгрузки файла! Не удалось переименовать ") + partial +
                 QStringLiteral(" в ") + ArchiveName + QStringLiteral(": ") + ftp->LastError());
            ftp->DeleteOnServer(partial);
            CreatedFiles.clear();
            Store().SetArchivePaths(record, {});
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        Fail(QStringLiteral("Ошибка при выполнении копирования на сервер FTP : "),
             QString::fromUtf8(error.what()));
        return false;
    }
}

void TThreadAddcopying::RotateFtpCopies()
{
    if (MaxArchives <= 0)
        return;
    try {
        const std::unique_ptr<TFTP> ftp = ConnectForTask();
        if (!ftp)
            return;
        // A server that tells the size of the copy just made tells whether it has the others: a
        // record of a copy it does not have (its Agent was killed before the copy took its name)
        // keeps no place in the count, and is forgotten with what its upload left.
        const bool tellsSizes = ftp->RemoteFileSize(ArchiveName).has_value();
        int kept = 0;
        for (const StoreRow& row : Store().UnfixedArchivesBeyond(0)) {
            const QString name = row.text(QStringLiteral("FileName"));
            const qint64 rowid = row.integer(QStringLiteral("rid"));
            if (!Store().ArchiveStillUnfixed(rowid))
                continue; // fixed by the user while the rotation went on
            const bool there = ftp->FileExistsOnServer(name);
            if (!ftp->Connected()) {
                // The connection is gone (or the run stopped): the server was not asked, and its
                // copies are not forgotten on a guess.
                Fail(QStringLiteral("Ошибка удаления файла на сервере FTP ") + name + QStringLiteral(" : ") +
                     ftp->LastError());
                return;
            }
            if (kept < MaxArchives && (there || !tellsSizes)) {
                ++kept;
                continue;
            }
            if (!there && tellsSizes && kept < MaxArchives) {
                ftp->DeleteOnServer(name + QStringLiteral(".mstpart"));
            } else if (there && !ftp->DeleteOnServer(name)) {
                Fail(QStringLiteral("Ошибка удаления файла на сервере FTP ") + name + QStringLiteral(" : ") +
                     ftp->LastError());
            }
            // Forgotten whether or not the server had it: a copy moved away on the server is gone.
            Store().DeleteArchiveRecord(rowid);
        }
    } catch (const std::exception& error) {
        // Copies the store could not forget stay on the server unrotated: the run did not do its job.
        Fail(QStringLiteral("Ошибка при восстановлении максимального количества архивов"),
             QString::fromUtf8(error.what()));
    }
}
