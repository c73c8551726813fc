#pragma once

#include <QHash>
#include <QList>

#include "manager/data/StagedRow.h"
#include "manager/editor/frames/CommonFrames.h"
#include "manager/editor/frames/KindFrame.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class TDM;

// "Основные" of a report: how many days of the journal go in, and which tasks with which
// records.
class ReportTasksPage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit ReportTasksPage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

    QTableWidget* Grid() const { return m_grid; }

private:
    struct TaskInfo
    {
        QString name;
        int kind = 0;
        int periodicity = 0;
    };
    void Fill();
    void CheckAll(bool active);
    void ShowRows();
    void ReadTasks();

    TDM* m_dm = nullptr;
    qint64 m_taskId = 0;
    QList<StagedRow> m_rows; // sendreportdetails, by task
    QHash<qint64, TaskInfo> m_tasks;
    QSpinBox* m_days;
    QTableWidget* m_grid;
};

// "Параметры почты": the mailbox the report is sent from and to, and a test e-mail.
class MailPage final : public TaskFrame
{
    Q_OBJECT

public:
    explicit MailPage(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;

private:
    void SendTestMail();

    TDM* m_dm = nullptr;
    QLineEdit* m_host;
    QCheckBox* m_ssl;
    QLineEdit* m_port;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QLineEdit* m_subject;
};

// The pages of a report: "Основные", "Параметры почты", "Расписание", "Завершение".
class ReportFrame final : public KindFrame
{
    Q_OBJECT

public:
    explicit ReportFrame(QTabWidget* pages);
};
