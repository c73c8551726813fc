#pragma once

#include <functional>

#include <QDialog>

#include "restore/RestoreSource.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class RestoreRun;
class Store;

// "Восстановление из архива": one archive of the files list restored where the person says, as
// its kind allows (files into a folder, the database dump it holds into a database, a
// 1C:Enterprise 8 dump into a new file infobase), from the copy chosen. The restore runs off the
// window's thread; the window shows its progress and result and may stop it, and is not closed
// while it runs unless the person agrees to stop it.
class RestoreDialog final : public QDialog
{
    Q_OBJECT

public:
    // `storeFile`: the store the restore opens on its thread and writes its journal record to.
    RestoreDialog(const QString& storeFile, const ArchiveRecord& archive, const RestoreSettings& settings,
                  QWidget* parent = nullptr);

    QComboBox* Copies() const { return m_copies; }
    QLineEdit* Folder() const { return m_folder; }
    QLineEdit* Database() const { return m_database; } // null when the archive holds no dump
    QCheckBox* ReplaceDatabase() const { return m_replaceDatabase; }
    QCheckBox* Overwrite() const { return m_overwrite; }       // null for a 1C:Enterprise 8 dump
    QCheckBox* LoadInfobase() const { return m_loadInfobase; } // only for a 1C:Enterprise 7.7 unload
    QLineEdit* Masks() const { return m_masks; }               // null for a 1C:Enterprise 8 dump
    QPushButton* StartButton() const { return m_start; }
    QPushButton* StopButton() const { return m_stop; }
    QProgressBar* Progress() const { return m_progress; }
    QPlainTextEdit* Result() const { return m_result; }
    QLabel* Verdict() const { return m_verdict; }
    bool Running() const { return m_running; }

signals:
    // A restore ended and left its journal record.
    void RestoreEnded();

public slots:
    // Esc, "Закрыть" and the window's close button: while a restore runs, only once the person
    // agreed to stop it, and then only when it has ended.
    void reject() override;

private:
    QWidget* BuildTarget();
    QWidget* BuildOptions();
    void Start();
    void Stop();
    void ShowProgress(quint64 done, quint64 total);
    void Finish(bool ok, bool cancelled, const QStringList& lines);
    void UpdateButtons();

    QString m_storeFile;
    ArchiveRecord m_archive;
    RestoreSettings m_settings;
    RestoreRun* m_run;
    bool m_running = false;
    bool m_closeWhenDone = false;
    QWidget* m_inputs = nullptr; // what may not change while a restore runs
    QComboBox* m_copies = nullptr;
    QLineEdit* m_folder = nullptr;
    QLineEdit* m_database = nullptr;
    QCheckBox* m_replaceDatabase = nullptr;
    QCheckBox* m_overwrite = nullptr;
    QCheckBox* m_loadInfobase = nullptr;
    QLineEdit* m_masks = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_verdict = nullptr;
    QPlainTextEdit* m_result = nullptr;
};

// Opens the dialog over the window for the archive, window-modal and gone once closed; when the
// task's settings cannot serve a restore, says why instead. Throws StoreError.
// `ended` is called after each restore the dialog ran, when its journal record is written: this
// program hears nothing of its own records through the slots.
void OpenRestore(QWidget* parent, Store& store, const ArchiveRecord& archive,
                 std::function<void()> ended = {});
