/*
 * Lays out the journal's filter widgets and turns their state into a JournalFilter on request.
 * Each widget's change ends in the one signal Changed, which carries no data: the receiver calls
 * Filter to read the state. Typing is held back by the m_typing timer, while Enter, the check box,
 * the period and the dates tell at once.
 */
#include "manager/window/JournalFilterBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

JournalFilterBar::JournalFilterBar(QWidget* parent)
    : QWidget(parent)
{
    m_errors = new QCheckBox(QStringLiteral("Только &ошибки"), this);
    m_period = new QComboBox(this);
    // The items stand in the order of PeriodChoice, because Filter and showRange compare the
    // list's index with those values; a new choice must go into both at the same place.
    m_period->addItems({QStringLiteral("За все время"), QStringLiteral("Сегодня"), QStringLiteral("7 дней"),
                        QStringLiteral("30 дней"), QStringLiteral("Период")});
    m_period->setToolTip(QStringLiteral("Период записей"));
    const QDate today = QDate::currentDate();
    m_from = new QDateEdit(today.addDays(-7), this);
    m_to = new QDateEdit(today, this);
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    auto* dash = new QLabel(QStringLiteral("–"), this);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Найти в тексте записей (Ctrl+F)"));
    m_search->setClearButtonEnabled(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(m_errors);
    layout->addWidget(m_period);
    layout->addWidget(m_from);
    layout->addWidget(dash);
    layout->addWidget(m_to);
    layout->addWidget(m_search, 1);

    const auto showRange = [this, dash] {
        const bool range = m_period->currentIndex() == Range;
        m_from->setVisible(range);
        dash->setVisible(range);
        m_to->setVisible(range);
    };
    // The list already stands on its first item before its signal is connected, so the date boxes
    // are hidden by hand.
    showRange();
    m_typing.setSingleShot(true);
    m_typing.setInterval(300);
    connect(&m_typing, &QTimer::timeout, this, &JournalFilterBar::Changed);
    connect(m_errors, &QCheckBox::toggled, this, &JournalFilterBar::Changed);
    connect(m_period, &QComboBox::currentIndexChanged, this, [this, showRange] {
        showRange();
        emit Changed();
    });
    connect(m_from, &QDateEdit::dateChanged, this, &JournalFilterBar::Changed);
    connect(m_to, &QDateEdit::dateChanged, this, &JournalFilterBar::Changed);
    // start() on a running timer begins the wait afresh: letters at 0 and 200 ms give one Changed
    // at 500 ms.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_typing.start(); });
    // Enter searches at once.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        m_typing.stop();
        emit Changed();
    });
}

JournalFilter JournalFilterBar::Filter(const QDateTime& now) const
{
    JournalFilter filter;
    filter.errorsOnly = m_errors->isChecked();
    filter.text = m_search->text();
    const QDateTime startOfToday = now.date().startOfDay();
    switch (m_period->currentIndex()) {
    case Today:
        filter.from = startOfToday;
        break;
    case Week:
        // Today counts as one of the seven days: on 10 March this gives 4 March, 00:00.
        filter.from = startOfToday.addDays(-6);
        break;
    case Month:
        filter.from = startOfToday.addDays(-29);
        break;
    case Range:
        // Both days whole; a range typed backwards is read the right way round.
        filter.from = std::min(m_from->date(), m_to->date()).startOfDay();
        // The end is the midnight after the later day: 05.03 and 03.03 give 03.03 00:00 to 06.03
        // 00:00.
        filter.to = std::max(m_from->date(), m_to->date()).addDays(1).startOfDay();
        break;
    default:
        break;
    }
    return filter;
}

void JournalFilterBar::FocusSearch()
{
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
}

void JournalFilterBar::Reset()
{
    {
        const QSignalBlocker quiet(this); // one change, told once
        m_errors->setChecked(false);
        m_period->setCurrentIndex(AllTime);
        m_search->clear();
        // clear() may have started the timer; left running, it would emit a second Changed 300 ms
        // later, when the blocker is gone.
        m_typing.stop();
    }
    emit Changed();
}
