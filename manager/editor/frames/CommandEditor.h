#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class StagedRow;

// One entry of a command list: its name, its type (a system command or a T-SQL script) and its
// text. "Сохранить" names a nameless entry after the start of its text.
class CommandEditor final : public QDialog
{
    Q_OBJECT

public:
    CommandEditor(StagedRow& row, QWidget* parent = nullptr);

private:
    void Save();

    StagedRow& m_row;
    QLineEdit* m_name;
    QComboBox* m_type;
    QPlainTextEdit* m_text;
};
