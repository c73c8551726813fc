/*
 * Holds the pages of one task kind in a tab widget and passes loading, storing and checking on to
 * them. Derived frames add their pages while being built and hide or show them later. Whether a
 * tab is visible is the only record of a page being in use: it decides the order of storing and
 * which pages are checked.
 */
#include "manager/editor/frames/KindFrame.h"

#include <QTabWidget>

#include "manager/editor/frames/ArbitraryDataFrame.h"
#include "manager/editor/frames/CommandListFrame.h"
#include "manager/editor/frames/CommonFrames.h"
#include "manager/editor/frames/CopyingFrame.h"
#include "manager/editor/frames/OneCFrames.h"
#include "manager/editor/frames/ReportFrame.h"

KindFrame::KindFrame(QTabWidget* pages)
    : m_pages(pages)
{
}

KindFrame::~KindFrame()
{
    // removeTab only takes a page out of the tab widget without deleting it, so each page is
    // deleted here. The tab widget has to outlive the frame, as it is used for every page.
    for (TaskFrame* page : m_own + m_shared) {
        const int index = m_pages->indexOf(page);
        if (index >= 0)
            m_pages->removeTab(index);
        delete page;
    }
}

void KindFrame::Load(const TaskDraft& draft)
{
    for (TaskFrame* page : m_own + m_shared)
        page->Load(draft);
}

void KindFrame::Store(TaskDraft& draft) const
{
    const QList<TaskFrame*> all = m_own + m_shared;
    // Hidden pages are still stored, so their settings are kept, but they come first and a shown
    // page can overwrite them.
    for (TaskFrame* page : all)
        if (!PageShown(page))
            page->Store(draft);
    for (TaskFrame* page : all)
        if (PageShown(page))
            page->Store(draft);
}

void KindFrame::ValidateSettings(QStringList& messages) const
{
    for (TaskFrame* page : m_own)
        if (PageShown(page))
            page->ValidateSettings(messages);
    // The shared checks in their fixed order, whatever the order of the pages.
    for (const auto* type : {&ArchiveFilesFrame::staticMetaObject, &CommandsFrame::staticMetaObject,
                             &ScheduleFrame::staticMetaObject})
        for (TaskFrame* page : m_shared)
            if (page->metaObject() == type && PageShown(page))
                page->ValidateSettings(messages);
}

void KindFrame::AddPage(TaskFrame* page, const QString& title)
{
    m_own << page;
    m_pages->addTab(page, title);
}

QList<TaskFrame*> KindFrame::AddSharedPages(const QStringList& titles)
{
    QList<TaskFrame*> added;
    for (const QString& title : titles) {
        // Titles are compared exactly, and one that matches none of the three gives the time limit
        // page.
        TaskFrame* page = nullptr;
        if (title == u"Настройка архивов")
            page = new ArchiveFilesFrame(m_pages);
        else if (title == u"Команды")
            page = new CommandsFrame(m_pages);
        else if (title == u"Расписание")
            page = new ScheduleFrame(m_pages);
        else
            page = new TimeLimitFrame(m_pages);
        m_shared << page;
        added << page;
        m_pages->addTab(page, title);
    }
    return added;
}

void KindFrame::SetPageShown(TaskFrame* page, bool shown)
{
    const int index = m_pages->indexOf(page);
    // Returning when nothing changes keeps PagesChanged to real changes; a page without a tab is
    // ignored.
    if (index < 0 || m_pages->isTabVisible(index) == shown)
        return;
    m_pages->setTabVisible(index, shown);
    emit PagesChanged();
}

bool KindFrame::PageShown(const TaskFrame* page) const
{
    const int index = m_pages->indexOf(const_cast<TaskFrame*>(page));
    return index >= 0 && m_pages->isTabVisible(index);
}

std::unique_ptr<KindFrame> CreateKindFrame(int kind, QTabWidget* pages)
{
    switch (kind) {
    case 1:
        return std::make_unique<ArbitraryDataFrame>(pages);
    case 2:
    case 3:
    case 6:
    case 7:
    case 9:
        // Five kinds share one frame class, which is given the kind to tell them apart.
        return std::make_unique<OneCFrame>(kind, pages);
    case 4:
        return std::make_unique<CommandListFrame>(pages);
    case 5:
        return std::make_unique<ReportFrame>(pages);
    case 8:
        return std::make_unique<CopyingFrame>(pages);
    default:
        return nullptr;
    }
}
