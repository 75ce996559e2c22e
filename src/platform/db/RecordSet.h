#pragma once

#include "platform/money/Money.h"

#include <QHash>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace db {

// One fetched row, read by column name (letter case ignored, as the
// original's recordsets do). Datetimes come back as "yyyy-mm-dd hh:mm:ss"
// text on both engines. Numerics come back as text on PostgreSQL and as an
// integer or a double on SQLite: read money with money(), which is exact on
// both within Money::maxAmount(), never with value().toDouble().
class Row {
public:
    Row() = default;
    Row(QSharedPointer<const QHash<QString, int>> index, QVariantList values)
        : index_(std::move(index)), values_(std::move(values)) {}

    bool has(const QString& column) const;
    QVariant value(const QString& column) const;
    QVariant value(int i) const { return values_.value(i); }
    bool isNull(const QString& column) const { return value(column).isNull(); }
    // Null gives "" (the original reads "" & field).
    QString text(const QString& column) const;
    // Null and non-numbers give 0; a numeric gives its whole part.
    qint64 toInt(const QString& column) const;
    Money money(const QString& column) const;
    bool toBool(const QString& column) const { return toInt(column) != 0; }
    int size() const { return values_.size(); }

private:
    QSharedPointer<const QHash<QString, int>> index_;
    QVariantList values_;
};

// All rows of a query, read at once.
class RecordSet {
public:
    RecordSet() = default;
    RecordSet(QStringList columns, QVector<Row> rows) : columns_(std::move(columns)), rows_(std::move(rows)) {}

    bool isEmpty() const { return rows_.isEmpty(); }
    int size() const { return rows_.size(); }
    const Row& at(int i) const { return rows_.at(i); }
    const Row& first() const { return rows_.first(); }
    const QStringList& columns() const { return columns_; }
    QVector<Row>::const_iterator begin() const { return rows_.begin(); }
    QVector<Row>::const_iterator end() const { return rows_.end(); }

private:
    QStringList columns_;
    QVector<Row> rows_;
};

} // namespace db
