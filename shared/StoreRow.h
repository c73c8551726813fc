#pragma once

#include <memory>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>

// One row read from the store, with reads in the logical types of the store's encodings.
// NULL reads as 0, false, the empty text, 00:00:00 or no moment (an invalid QDateTime).
// Asking for a column the row does not have throws StoreError: it is a fault of the program.
class StoreRow final
{
public:
    StoreRow(std::shared_ptr<const QHash<QString, int>> columns, QList<QVariant> values);

    bool isNull(const QString& column) const;
    qint64 integer(const QString& column) const;
    bool boolean(const QString& column) const;
    QString text(const QString& column) const;
    QString memo(const QString& column) const;
    QTime time(const QString& column) const;
    QDateTime dateTime(const QString& column) const;
    // The secret behind an encoded password column; the failure value when it cannot be decoded.
    QString password(const QString& column) const;
    // The value exactly as stored.
    const QVariant& raw(const QString& column) const;

private:
    std::shared_ptr<const QHash<QString, int>> m_columns; // lower-case name -> index
    QList<QVariant> m_values;
};

// Values for one insert or update, in column order. Each value is written in the encoding of its
// column's type: bool into a boolean column, QTime into a time column, QDateTime (invalid: no
// moment) into a date-time column, the plain secret into a password column, QString into text
// and memo columns, an integer into an integer column; a null QVariant writes NULL.
class StoreValues final
{
public:
    StoreValues() = default;
    StoreValues(std::initializer_list<std::pair<QString, QVariant>> values);

    StoreValues& set(const QString& column, const QVariant& value);
    const QList<std::pair<QString, QVariant>>& items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    QList<std::pair<QString, QVariant>> m_items;
};
