#pragma once

#include "platform/money/Money.h"

#include <QHash>
#include <QSharedData>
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
    Row(QSharedPointer<const QHash<QString, int>> index, QVariantList values);

    bool has(const QString& column) const;
    QVariant value(const QString& column) const;
    QVariant value(int i) const { return i >= 0 && i < width_ ? d_->values.at(first_ + i) : QVariant(); }
    bool isNull(const QString& column) const { return value(column).isNull(); }
    // Null gives "" (the original reads "" & field).
    QString text(const QString& column) const;
    // Null and non-numbers give 0; a numeric gives its whole part.
    qint64 toInt(const QString& column) const;
    Money money(const QString& column) const;
    bool toBool(const QString& column) const { return toInt(column) != 0; }
    int size() const { return width_; }

private:
    friend class RecordSet;
    // The values of one or more rows, row after row, with their columns'
    // index: the rows of a result share one (a row is a place in it, not an
    // allocation of its own).
    struct Values : QSharedData {
        QSharedPointer<const QHash<QString, int>> index;
        QVariantList values;
    };
    Row(const QExplicitlySharedDataPointer<const Values>& d, qsizetype first, int width)
        : d_(d), first_(first), width_(width) {}
    static QExplicitlySharedDataPointer<const Values> share(QSharedPointer<const QHash<QString, int>> index,
                                                           QVariantList values);
    // Where `column` lies in the row, -1 when it has none.
    int indexOf(const QString& column) const;

    QExplicitlySharedDataPointer<const Values> d_;
    qsizetype first_ = 0;
    int width_ = 0;
};

// All rows of a query, read at once.
class RecordSet {
public:
    RecordSet() = default;
    RecordSet(QStringList columns, QVector<Row> rows) : columns_(std::move(columns)), rows_(std::move(rows)) {}
    // With the type of each column as the engine reported it (a QMetaType
    // id; QMetaType::UnknownType where it reported none).
    RecordSet(QStringList columns, QVector<Row> rows, QVector<int> types)
        : columns_(std::move(columns)), rows_(std::move(rows)), types_(std::move(types)) {}
    // `rowCount` rows of columns().size() values each, given row after row
    // in `values`, looked up by `index` (lower-case names and names as
    // spelt); `types` as above.
    static RecordSet fromValues(QStringList columns, QSharedPointer<const QHash<QString, int>> index,
                                QVariantList values, int rowCount, QVector<int> types);

    bool isEmpty() const { return rows_.isEmpty(); }
    int size() const { return rows_.size(); }
    const Row& at(int i) const { return rows_.at(i); }
    const Row& first() const { return rows_.first(); }
    const QStringList& columns() const { return columns_; }
    // The engine's type of column `i` (QMetaType id), UnknownType when none.
    int columnType(int i) const { return types_.value(i, QMetaType::UnknownType); }
    // Whether column `i` holds numbers (integers, decimals, money). The
    // engine's type decides where it names a number, a date or a time;
    // otherwise (SQLite declares money NUMERIC, which its driver reports as
    // text, and gives expressions the type of their first value) the values
    // do: numeric when at least one is not null and every one that is not
    // null was fetched as a number.
    bool isNumericColumn(int i) const;
    QVector<Row>::const_iterator begin() const { return rows_.begin(); }
    QVector<Row>::const_iterator end() const { return rows_.end(); }

private:
    QStringList columns_;
    QVector<Row> rows_;
    QVector<int> types_;
};

} // namespace db

Q_DECLARE_TYPEINFO(db::Row, Q_RELOCATABLE_TYPE);
