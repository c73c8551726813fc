/*
 * Edits one TaskDraft through a dialog made of a few fixed boxes and a set of pages that depends
 * on the chosen kind. The constructor fills the boxes from the draft, and ShowKindFrame then makes
 * a KindFrame that puts its pages into the tab widget and loads them. The tab widget holds the
 * current page, while the list beside it and the two paging buttons are brought in line by
 * UpdatePaging. Save runs the checks, copies boxes and pages into the draft, has the draft save
 * itself and closes the dialog only if that succeeded. The draft is held by reference, so it must
 * outlive the dialog.
 */
#include "manager/editor/TaskEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/DialogWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/WindowPlace.h"
#include "manager/data/TaskDraft.h"
#include "manager/data/TaskTreeModel.h"
#include "manager/data/TaskWarnings.h"
#include "manager/editor/frames/KindFrame.h"
#include "shared/Codes.h"
#include "shared/FileNames.h"
#include "shared/StoreError.h"

namespace {

// The longest prefix of archive names the store keeps; a whole archive name stays well within
// what a file system allows.
constexpr int MaxPrefixLength = 50;

} // namespace

TaskEditor::TaskEditor(TaskDraft& draft, QWidget* parent)
    : QDialog(parent, DialogFlags)
    , m_draft(draft)
{
    auto* layout = new QVBoxLayout(this);
    m_active = new QCheckBox(QStringLiteral("Выполнять задачу"), this);
    m_active->setObjectName(QStringLiteral("db_active"));
    QFont bold = m_active->font();
    bold.setBold(true);
    m_active->setFont(bold);
    m_active->setStyleSheet(QStringLiteral("color: maroon"));
    layout->addWidget(m_active);
    auto* form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("DBEditEh_name"));
    // The limit also cuts text put in by setText, such as a name that a frame sends through
    // TaskNamed.
    m_name->setMaxLength(TaskTreeModel::MaxNameLength);
    form->addRow(QStringLiteral("Наименование:"), m_name);
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("typetask"));
    // Each item carries its code as data, so the kind is found and read by code, not by its row in
    // the list.
    for (const CodeLabel& code : Codes(CodeTable::TaskKind))
        m_kind->addItem(code.label, code.code);
    m_kind->setMaxVisibleItems(9);
    form->addRow(QStringLiteral("Вид задачи:"), m_kind);
    layout->addLayout(form);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("MainPage"));
    m_pages->tabBar()->hide();
    m_pageList = new QListWidget(this);
    m_pageList->setObjectName(QStringLiteral("PageList"));
    m_pageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageList->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_pageList->setSpacing(2);
    auto* body = new QHBoxLayout;
    body->addWidget(m_pageList);
    body->addWidget(m_pages, 1);
    layout->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    m_back = new QPushButton(QStringLiteral("< Назад"), this);
    m_back->setToolTip(QStringLiteral("Предыдущая страница"));
    m_next = new QPushButton(QStringLiteral("Далее >"), this);
    m_next->setToolTip(QStringLiteral("Следующая страница"));
    auto* check = new QPushButton(QStringLiteral("Проверить"), this);
    auto* save = new QPushButton(QStringLiteral("Сохранить"), this);
    save->setToolTip(QStringLiteral("Сохранить и закрыть"));
    save->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setToolTip(QStringLiteral("Закрыть без сохранения"));
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addStretch();
    buttons->addWidget(check);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    m_active->setChecked(draft.Value(QStringLiteral("active")).toBool());
    m_name->setText(draft.Value(QStringLiteral("name")).toString());
    // A code that is not in the list gives -1, which leaves no kind chosen.
    m_kind->setCurrentIndex(m_kind->findData(int(draft.Value(QStringLiteral("typetask")).toLongLong())));
    setWindowTitle(QStringLiteral("Задача: ") + m_name->text());
    // The kind box is not connected yet, so setting its index above built no pages; this call
    // builds the first ones.
    ShowKindFrame();

    connect(m_kind, &QComboBox::currentIndexChanged, this, &TaskEditor::ShowKindFrame);
    connect(m_back, &QPushButton::clicked, this, &TaskEditor::PriorPage);
    connect(m_next, &QPushButton::clicked, this, &TaskEditor::NextPage);
    connect(m_pages, &QTabWidget::currentChanged, this, &TaskEditor::UpdatePaging);
    // A list row serves directly as a tab index, because ShowPageList makes one item for every
    // tab, hidden ones too.
    connect(m_pageList, &QListWidget::currentRowChanged, m_pages, &QTabWidget::setCurrentIndex);
    connect(check, &QPushButton::clicked, this, [this] { ValidateTask(true); });
    connect(save, &QPushButton::clicked, this, &TaskEditor::Save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The prefix follows the name each time the name box is left, changed or not.
    m_name->installEventFilter(this);
    if (!RestoreWindowPlace(this, QStringLiteral("TaskEditor")))
        FitToScreen(this, {900, 620});
    m_name->setFocus();
}

// Defined here because unique_ptr needs the complete KindFrame to delete it. The member goes
// before the base class deletes the child widgets, so the frame is destroyed while the tab widget
// still exists.
TaskEditor::~TaskEditor() = default;

void TaskEditor::ShowKindFrame()
{
    // No chosen kind counts as kind 0. Since m_kindShown starts at -1, the first call gets past
    // the comparison below even then.
    const int kind = m_kind->currentIndex() < 0 ? 0 : m_kind->currentData().toInt();
    if (kind == m_kindShown)
        return;
    // What the old pages hold stays in the draft; only the pages are replaced.
    if (m_frame)
        m_frame->Store(m_draft);
    // The old frame goes before the new one is made, as both work on the same tab widget.
    m_frame.reset();
    m_kindShown = kind;
    m_frame = CreateKindFrame(kind, m_pages);
    if (m_frame) {
        m_frame->Load(m_draft);
        // Connected after Load, so page changes during loading do not rebuild the list; the
        // ShowPageList call at the end covers them. A name sent by the frame does not take the
        // focus out of the name box, so NameLeft is called by hand.
        connect(m_frame.get(), &KindFrame::PagesChanged, this, &TaskEditor::ShowPageList);
        connect(m_frame.get(), &KindFrame::TaskNamed, this, [this](const QString& name) {
            m_name->setText(name);
            NameLeft();
        });
        m_pages->setCurrentIndex(0);
    }
    m_pages->setVisible(m_frame != nullptr);
    m_pageList->setVisible(m_frame != nullptr);
    ShowPageList();
}

// Looks from the current tab in steps of `step`. With tab 1 current and tabs 2 and 3 hidden, +1
// tries 2 and 3 and returns 4. With no tabs the loop ends at once and the result is -1.
int TaskEditor::VisiblePage(int step) const
{
    // Hidden pages are passed over; a hidden page is never shown.
    for (int index = m_pages->currentIndex() + step; index >= 0 && index < m_pages->count(); index += step)
        if (m_pages->isTabVisible(index))
            return index;
    return -1;
}

void TaskEditor::NextPage()
{
    if (const int index = VisiblePage(+1); index >= 0)
        m_pages->setCurrentIndex(index);
    UpdatePaging();
}

void TaskEditor::PriorPage()
{
    if (const int index = VisiblePage(-1); index >= 0)
        m_pages->setCurrentIndex(index);
    UpdatePaging();
}

// Runs after each page change and each rebuild of the list. Without a frame both buttons are off.
void TaskEditor::UpdatePaging()
{
    m_back->setEnabled(m_frame && VisiblePage(-1) >= 0);
    m_next->setEnabled(m_frame && VisiblePage(+1) >= 0);
    // Only the tab widget's page is followed here; unblocked, the list would send the row back to
    // the tab widget.
    const QSignalBlocker quiet(m_pageList);
    m_pageList->setCurrentRow(m_pages->currentIndex());
}

void TaskEditor::ShowPageList()
{
    {
        // Clearing and refilling the list can change its current row, which would otherwise turn
        // the page.
        const QSignalBlocker quiet(m_pageList);
        m_pageList->clear();
        // Some titles begin with a space, as " Основные" does, which the list leaves out.
        for (int index = 0; index < m_pages->count(); ++index)
            new QListWidgetItem(m_pages->tabText(index).trimmed(), m_pageList);
        // As wide as the longest title of the kind, hidden pages' too, so that the list keeps its
        // width while pages come and go.
        m_pageList->setFixedWidth(m_pageList->sizeHintForColumn(0) + 2 * m_pageList->frameWidth() +
                                  m_pageList->fontMetrics().averageCharWidth() * 2);
        // Rows of hidden pages are hidden, not removed, so that row numbers stay equal to tab
        // indexes.
        for (int index = 0; index < m_pages->count(); ++index)
            m_pageList->item(index)->setHidden(!m_pages->isTabVisible(index));
    }
    UpdatePaging();
}

void TaskEditor::NameLeft()
{
    // The archive names follow the task's name, without the characters no file name may hold;
    // every page that names archives shows it.
    for (QLineEdit* prefix : m_pages->findChildren<QLineEdit*>(QStringLiteral("Arhive_PrefixName")))
        prefix->setText(CleanFileName(m_name->text()).left(MaxPrefixLength));
    // The draft gets the prefix even when no page of the shown kind has a box for it. The name is
    // cleaned first and cut afterwards, so up to 50 usable characters remain.
    m_draft.SetValue(QStringLiteral("Arhive_PrefixName"),
                     CleanFileName(m_name->text()).left(MaxPrefixLength));
    setWindowTitle(QStringLiteral("Задача: ") + m_name->text());
}

// Collects every message before showing them, so the user sees all that is missing in one box.
// Only messages make the result false; warnings are shown on an explicit check and leave it true.
bool TaskEditor::ValidateTask(bool explicitCheck)
{
    // An inactive task may be saved half-filled.
    if (!explicitCheck && !m_active->isChecked())
        return true;
    QStringList messages;
    if (m_name->text().trimmed().isEmpty())
        messages << QStringLiteral("Не указано имя задачи");
    if (m_kind->currentIndex() < 0)
        messages << QStringLiteral("Не указан вид задачи");
    if (m_frame)
        m_frame->ValidateSettings(messages);
    if (!messages.isEmpty()) {
        ShowError(this, messages.join(QLatin1Char('\n')));
        return false;
    }
    if (explicitCheck) {
        QStringList warnings;
        if (m_frame && m_kind->currentIndex() >= 0) {
            TaskDraft probe = m_draft; // the pages as they stand, without touching the draft
            m_frame->Store(probe);
            warnings = TaskWarnings(probe, m_kind->currentData().toInt());
        }
        // The warnings stand apart from the verdict below them.
        if (!warnings.isEmpty())
            warnings << QString();
        warnings << QStringLiteral("Основные параметры заполнены верно.");
        ShowInfo(this, warnings.join(QLatin1Char('\n')));
    }
    return true;
}

// The draft is not written to here until the checks have passed. After a failed save it keeps the
// new values, and the next attempt sets them again from the widgets.
void TaskEditor::Save()
{
    if (!ValidateTask(false))
        return;
    m_draft.SetValue(QStringLiteral("active"), m_active->isChecked());
    m_draft.SetValue(QStringLiteral("name"), m_name->text());
    // An inactive task may have no kind chosen; the draft then keeps the kind code it had.
    if (m_kind->currentIndex() >= 0)
        m_draft.SetValue(QStringLiteral("typetask"), qint64(m_kind->currentData().toInt()));
    if (m_frame)
        m_frame->Store(m_draft);
    try {
        m_draft.Save();
    } catch (const StoreError& error) {
        // The editor stays open: the user may save again or cancel.
        ShowError(this, error.text());
        return;
    }
    accept();
}

// FocusOut also comes when another window takes the focus, so NameLeft runs then too. The event is
// passed on, as the name box needs it for its own focus handling.
bool TaskEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_name && event->type() == QEvent::FocusOut)
        NameLeft();
    return QDialog::eventFilter(watched, event);
}

// Both accept and reject end here, so the place is remembered after saving and after cancelling
// alike. It is taken before QDialog::done hides the window.
void TaskEditor::done(int result)
{
    SaveWindowPlace(this, QStringLiteral("TaskEditor"));
    QDialog::done(result);
}
