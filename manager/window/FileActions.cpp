/*
 * Acts on the current row of the file list, which each method looks up anew and leaves alone if
 * there is none. The row's path memo is split into the archive and its copies, and these feed the
 * menus, the deletion and the restore dialog. Fixing and deleting change the store through the
 * data module and then reread the list.
 */
#include "manager/window/MainWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTableView>

#include "gui/DesktopOpen.h"
#include "gui/MessageBoxes.h"
#include "manager/data/DataModule.h"
#include "manager/data/RowsTableModel.h"
#include "manager/dialogs/RestoreDialog.h"
#include "shared/SlotMessages.h"

// What the window does with the archive files of its list: opening them or their folder, restoring
// from them, fixing them against rotation, deleting them.

namespace {

// The lines of FileFullPath: the archive and its duplicates.
// Each path exactly as written: a blank at an end may belong to the name.
QStringList archivePaths(const StoreRow& row)
{
    QStringList paths;
    // For example, "a.zip\r\n\r\nb.zip \n" gives "a.zip" and "b.zip " with its blank: one carriage
    // return is cut from each line, and trimming serves only to test for blank lines.
    for (QString line : row.memo(QStringLiteral("FileFullPath")).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            paths << line;
    }
    return paths;
}

} // namespace

void MainWindow::BuildFileMenus(QMenu* openFile, QMenu* openFolder)
{
    openFile->clear();
    openFolder->clear();
    // Without a current row the index is invalid and its row is -1; RowAt is relied on to give
    // null for it.
    const StoreRow* row = m_filesModel->RowAt(m_files->currentIndex().row());
    if (!row)
        return;
    for (const QString& path : archivePaths(*row)) {
        // The path is captured by copy, since the entry is chosen after this loop has ended.
        // Existence is checked on the click, as the file may have gone since the menu was built.
        openFile->addAction(path, this, [this, path] {
            if (!QFileInfo::exists(path))
                return ShowError(this, QStringLiteral("Файл ") + path + QStringLiteral(" не найден!"));
            if (!OpenWithDesktop(path))
                ShowError(this, NoOpenerText(path));
        });
        openFolder->addAction(path, this, [this, path] {
            if (!QFileInfo::exists(path))
                return ShowError(this, QStringLiteral("Файл ") + path + QStringLiteral(" не найден!"));
            if (!ShowInFileManager(path))
                ShowError(this, NoOpenerText(QFileInfo(path).absolutePath()));
        });
    }
    // The caption names the opposite of the present state: standby 1 offers to unfix, any other
    // value to fix.
    Action(QStringLiteral("ActionFileFix"))
        ->setText(row->integer(QStringLiteral("standby")) == 1 ? QStringLiteral("&Расфиксировать файл")
                                                               : QStringLiteral("&Зафиксировать файл"));
}

void MainWindow::ToggleFileFix()
{
    const StoreRow* row = m_filesModel->RowAt(m_files->currentIndex().row());
    if (!row)
        return;
    try {
        // Passes the state wanted: standby 1 sends false, anything else true.
        m_dm.SetArchiveFixed(row->integer(QStringLiteral("rid")),
                             row->integer(QStringLiteral("standby")) != 1);
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка записи статуса файла:\n") + error.text());
    }
    // Runs after a failure too, so the list shows what the store holds.
    RefreshFiles();
}

void MainWindow::DeleteFile()
{
    const StoreRow* row = m_filesModel->RowAt(m_files->currentIndex().row());
    if (!row ||
        !AskYesNo(this, QStringLiteral("Удалить файла архива ") + row->memo(QStringLiteral("FileFullPath"))))
        return;
    QString report;
    bool left = false; // a file that is still there
    for (const QString& path : archivePaths(*row)) {
        QFile file(path);
        // A file already gone does not keep the record. With one copy missing and one removed the
        // record goes; if either removal fails it stays.
        if (!file.exists()) {
            report += path + QStringLiteral(" не найден\n");
        } else if (file.remove()) {
            report += path + QStringLiteral(" удален\n");
        } else {
            left = true;
            report += QStringLiteral("Ошибка удаления файла ") + path + QStringLiteral(": ") +
                      file.errorString() + QLatin1Char('\n');
        }
    }
    // The record of an archive that is still on the disk stays, so that it is not lost from
    // sight (and from rotation) while it takes space.
    if (!left) {
        try {
            m_dm.DeleteArchiveRecord(row->integer(QStringLiteral("rid")));
        } catch (const StoreError& error) {
            ShowError(this, QStringLiteral("Ошибка удаления записи о файле:\n") + error.text());
        }
    }
    RefreshFiles();
    // The report is empty when the row names no paths; the record is then deleted without a
    // message.
    if (!report.isEmpty())
        ShowInfo(this, report);
}

void MainWindow::UpdateFileActions()
{
    Action(QStringLiteral("ActionFileRestore"))
        ->setEnabled(m_filesModel->RowAt(m_files->currentIndex().row()) != nullptr);
}

void MainWindow::RestoreArchive()
{
    const StoreRow* row = m_filesModel->RowAt(m_files->currentIndex().row());
    if (!row)
        return;
    // The values are copied out of the row, so the dialog does not depend on the list's row
    // staying in place.
    ArchiveRecord archive;
    archive.rowid = row->integer(QStringLiteral("rid"));
    archive.taskId = row->integer(QStringLiteral("idtask"));
    archive.fileName = row->text(QStringLiteral("FileName"));
    archive.made = row->dateTime(QStringLiteral("FileDateTime"));
    archive.fixed = row->integer(QStringLiteral("standby")) == 1;
    archive.copies = archivePaths(*row);
    try {
        // The callback uses the window's own message handler, so a journal change made by a
        // restore is treated like one announced through the slot.
        OpenRestore(this, m_dm.store(), archive, [this] { HandleSlotMessage(msgJournalChanged, QString()); });
    } catch (const StoreError& error) {
        ShowError(this, QStringLiteral("Ошибка чтения настроек задачи:\n") + error.text());
    }
}
