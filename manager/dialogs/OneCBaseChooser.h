#pragma once

#include <optional>

#include <QDialog>
#include <QList>

#include "manager/data/OneCBases.h"

class QTableWidget;

// "Выбор базы 1С:Предприятия": the infobases the account knows from 1C:Enterprise, one to fill a
// task's settings from.
class OneCBaseChooser final : public QDialog
{
    Q_OBJECT

public:
    OneCBaseChooser(QList<OneCBase> bases, QWidget* parent = nullptr);
    ~OneCBaseChooser() override;

    // The infobase of the current row; nullopt when the list is empty.
    std::optional<OneCBase> Chosen() const;
    QTableWidget* Grid() const { return m_grid; }

private:
    QList<OneCBase> m_bases;
    QTableWidget* m_grid;
};

// Mode 1: 7.7 only, 2: 8 only, 3: both. The chosen infobase when the person chose one.
std::optional<OneCBase> ChooseBase1C(QWidget* parent, int mode);
