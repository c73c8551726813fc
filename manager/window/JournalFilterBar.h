#pragma once

#include <QTimer>
#include <QWidget>

#include "manager/data/DataModule.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;

// The bar over the journal: errors only, a period (today, 7 days, 30 days, from–to) and words
// to find in the records' texts. Tells of a change at once, of typing after a short pause, so that
// the store is not asked at every letter.
class JournalFilterBar final : public QWidget
{
    Q_OBJECT

public:
    explicit JournalFilterBar(QWidget* parent = nullptr);

    // The filter as it stands; the periods are counted back from `now`.
    JournalFilter Filter(const QDateTime& now) const;
    // Puts the cursor into the search box with its words selected (Ctrl+F).
    void FocusSearch();
    // Everything shown again: no words, all periods, errors and successes.
    void Reset();

    QCheckBox* ErrorsOnly() const { return m_errors; }
    QComboBox* Period() const { return m_period; }
    QLineEdit* Search() const { return m_search; }
    QDateEdit* From() const { return m_from; }
    QDateEdit* To() const { return m_to; }

    // The choices of the period list, in its order.
    enum PeriodChoice
    {
        AllTime,
        Today,
        Week,
        Month,
        Range
    };

signals:
    void Changed();

private:
    QCheckBox* m_errors = nullptr;
    QComboBox* m_period = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QLineEdit* m_search = nullptr;
    QTimer m_typing;
};
