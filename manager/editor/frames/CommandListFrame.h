#pragma once

#include <QList>

#include "manager/data/StagedRow.h"
#include "manager/editor/frames/CommonFrames.h"
#include "manager/editor/frames/KindFrame.h"
#include "shared/OdbcScript.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;
class SqlLoginBoxes;

// "Основные" of a command list: the entries in the order they run, and the SQL Server login the
// T-SQL entries use. An entry can be run at once with "Проверить".
class CommandListPage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit CommandListPage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;

    QTableWidget* Grid() const { return m_grid; }

private:
    void ShowRows();
    void AddCommand();
    void EditCommand();
    void DeleteCommand();
    void MoveCommand(int step);
    void TestCommand();
    int CurrentRow() const;

    QList<StagedRow> m_rows; // commandsdetails, in their order
    QTableWidget* m_grid;
    SqlLoginBoxes* m_sql;
};

// The pages of a command list: "Основные", "Расписание", "Завершение".
class CommandListFrame final : public KindFrame
{
    Q_OBJECT

public:
    explicit CommandListFrame(QTabWidget* pages);
};
