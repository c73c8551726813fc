#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QStringList>

class QTabWidget;
class TaskDraft;
class TaskFrame;

// The pages of one kind of task in the editor, in the kind's order: its own pages and the shared
// ones (archive files, commands, schedule, time limit). A page whose condition does not hold
// keeps its place with its tab hidden. The frame owns its pages; they leave the editor with it.
class KindFrame : public QObject
{
    Q_OBJECT

public:
    explicit KindFrame(QTabWidget* pages);
    ~KindFrame() override;

    // Shows the draft on every page.
    virtual void Load(const TaskDraft& draft);
    // Writes every page into the draft; the pages shown last, so that where a hidden and a
    // shown page edit the same setting, the shown one counts.
    void Store(TaskDraft& draft) const;
    // The checks of the shown pages: the kind's own pages in order, then the archive files, the
    // commands and the schedule.
    void ValidateSettings(QStringList& messages) const;

signals:
    // A page was shown or hidden.
    void PagesChanged();
    // A page named the task (after an infobase chosen to fill the settings from).
    void TaskNamed(const QString& name);

protected:
    void AddPage(TaskFrame* page, const QString& title);
    // Adds the shared pages of these titles: "Настройка архивов", "Команды", "Расписание",
    // "Завершение".
    QList<TaskFrame*> AddSharedPages(const QStringList& titles);
    void SetPageShown(TaskFrame* page, bool shown);
    bool PageShown(const TaskFrame* page) const;
    QTabWidget* Pages() const { return m_pages; }

private:
    QTabWidget* m_pages;
    QList<TaskFrame*> m_own;    // the kind's own pages, in order
    QList<TaskFrame*> m_shared; // archive files, commands, schedule, time limit, as present
};

// The frame of a kind (1 to 9) with its pages added to `pages`; nullptr for any other kind.
std::unique_ptr<KindFrame> CreateKindFrame(int kind, QTabWidget* pages);
