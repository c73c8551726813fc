#pragma once

#include <QList>
#include <QWidget>

#include "manager/data/StagedRow.h"

class QListWidget;
class TDM;

// A list of file masks (names with * and ?) typed in place, with "Добавить", "Удалить запись",
// a file chooser for the current row and the templates to fill it from.
class MaskList final : public QWidget
{
    Q_OBJECT

public:
    MaskList(const QString& title, const QString& table, const QString& gridName, QWidget* parent = nullptr);

    void Load(TDM& dm, const QList<StagedRow>& rows);
    // The rows as edited: the kept ones with their names, the new ones without an id.
    QList<StagedRow> Rows() const;
    // Replaces every mask by the parts of `masks` (";"-separated).
    void SetMasks(const QString& masks);
    QStringList Masks() const;
    QListWidget* List() const { return m_list; }

private:
    void AddMasks(const QString& masks);
    void FromTemplate(bool adding);

    QString m_table;
    TDM* m_dm = nullptr;
    QList<StagedRow> m_read;
    QListWidget* m_list;
};
