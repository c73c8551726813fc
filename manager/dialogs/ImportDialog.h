#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TDM;

// "Импорт настроек из версии 2.0.х": the earlier version's settings file, brought in once per
// opening, with the log of what happened.
class ImportDialog final : public QDialog
{
    Q_OBJECT

public:
    ImportDialog(TDM& dm, QWidget* parent = nullptr);

    QLineEdit* FileBox() const { return m_file; }
    QPlainTextEdit* Log() const { return m_log; }
    QPushButton* RunButton() const { return m_run; }

private:
    void Run();

    TDM& m_dm;
    QLineEdit* m_file;
    QPlainTextEdit* m_log;
    QPushButton* m_run;
};

// Opens the dialog over the window; true when an import ran (the tree is to be read anew).
bool ShowImport(QWidget* parent, TDM& dm);
