#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QToolButton;
class TaskDraft;

// The frames every kind of task shares. Each shows columns of the task's staged copy and writes
// them back; ValidateSettings adds one line per problem.
class TaskFrame : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    virtual void Load(const TaskDraft& draft) = 0;
    virtual void Store(TaskDraft& draft) const = 0;
    virtual void ValidateSettings(QStringList&) const {}
};

// " Расписание": when the task runs.
class ScheduleFrame final : public TaskFrame
{
    Q_OBJECT

public:
    explicit ScheduleFrame(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;

private:
    void UpdatePeriodicityPage();
    void UpdateRepeatPanel();

    QComboBox* m_periodicity;
    QLabel* m_timeStartLabel;
    QTimeEdit* m_timeStart;
    QCheckBox* m_onceAtDay;
    QCheckBox* m_repeat;
    QWidget* m_repeatPanel;
    QSpinBox* m_repeatValue;
    QComboBox* m_repeatVariant;
    QTimeEdit* m_repeatStop;
    QStackedWidget* m_pages;
    QList<QCheckBox*> m_weekdays;
    QList<QCheckBox*> m_months;
    QSpinBox* m_monthDay;
};

// How a task names and keeps its archives (tasks.Arhive_MaxCount, Arhive_PrefixName,
// Arhive_PostfixName); a copying task edits them on one of two pages.
struct ArchiveNaming
{
    int maxCount = 0;
    QString prefix;
    int postfix = 0;
};

// " Параметры файлов архивов": where archives go, their copies, names and count.
class ArchiveFilesFrame final : public TaskFrame
{
    Q_OBJECT

public:
    explicit ArchiveFilesFrame(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;
    void ValidateSettings(QStringList& messages) const override;
    QLineEdit* PrefixEdit() const { return m_prefix; }
    ArchiveNaming Naming() const;
    void SetNaming(const ArchiveNaming& naming);

private:
    void UpdateControls();

    QLineEdit* m_path;
    QCheckBox* m_copy;
    QToolButton* m_add;
    QToolButton* m_remove;
    QToolButton* m_browseRow; // a folder for the current row
    QListWidget* m_folders;
    QSpinBox* m_maxCount;
    QLineEdit* m_prefix;
    QComboBox* m_postfix;
    QCheckBox* m_verify;
};

// " Пре-пост комманды системы": commands before and after the task.
class CommandsFrame final : public TaskFrame
{
    Q_OBJECT

public:
    explicit CommandsFrame(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;

private:
    QPlainTextEdit* m_pre;
    QPlainTextEdit* m_post;
};

// " Завершение": the time a run may take.
class TimeLimitFrame final : public TaskFrame
{
    Q_OBJECT

public:
    explicit TimeLimitFrame(QWidget* parent = nullptr);
    void Load(const TaskDraft& draft) override;
    void Store(TaskDraft& draft) const override;

private:
    QCheckBox* m_control;
    QSpinBox* m_hours;
    QSpinBox* m_minutes;
};

// The folder chooser of the Manager, starting from `folder` or from the last folder chosen.
bool ChooseFolder(QWidget* parent, QString& folder, const QString& title);
// The last folder chosen in the Manager (kept while it runs).
QString LastChosenFolder();
