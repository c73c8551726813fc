#pragma once

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class TaskDraft;
class KindFrame;

// The task editor: "Выполнять задачу", the name, the kind, and the pages of the kind walked with
// "< Назад" and "Далее >" or chosen in the list of pages beside them. It edits a staged copy of
// the task; "Сохранить" writes it whole, "Отмена" drops it.
class TaskEditor final : public QDialog
{
    Q_OBJECT

public:
    TaskEditor(TaskDraft& draft, QWidget* parent = nullptr);
    ~TaskEditor() override;

    // The checks of the editor and its pages: true when all pass. `explicitCheck` is the
    // "Проверить" button, which also checks an inactive task and says when all is well.
    bool ValidateTask(bool explicitCheck);

    // The pages in a tab widget whose own tab bar stays hidden: a kind has more pages than a row
    // of tabs shows whole, and the list shows every title at any width.
    QTabWidget* Pages() const { return m_pages; }
    QListWidget* PageList() const { return m_pageList; }
    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void ShowKindFrame();
    void NextPage();
    void PriorPage();
    void UpdatePaging();
    void ShowPageList();
    // The nearest page with a visible tab in the direction of `step` (+1, -1); -1 when none.
    int VisiblePage(int step) const;
    void NameLeft();
    void Save();

    TaskDraft& m_draft;
    QCheckBox* m_active;
    QLineEdit* m_name;
    QComboBox* m_kind;
    QTabWidget* m_pages;
    QListWidget* m_pageList;
    QPushButton* m_back;
    QPushButton* m_next;
    std::unique_ptr<KindFrame> m_frame; // the pages of the kind shown; none for an unknown kind
    int m_kindShown = -1;
};
