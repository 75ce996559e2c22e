#pragma once

#include "platform/money/Money.h"

#include <QSharedData>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <utility>
#include <vector>

namespace db {

// Where each column of a result lies, found by name with letter case
// ignored (PostgreSQL names a result's columns in lower case, the program
// spells them as the tables declare them). Of names equal but for case the
// first wins. One pass over the name asked for and one comparison find it:
// every list reads its rows through here, column by column.
class ColumnIndex {
public:
    explicit ColumnIndex(QStringList names);
    static QSharedPointer<const ColumnIndex> of(const QStringList& names);

    // The column named `name`, -1 when there is none.
    int find(QStringView name) const;
    const QStringList& names() const { return names_; }

private:
    QStringList names_;
    std::vector<quint32> hashes_; // per column, of its folded name
    std::vector<int> slots_;      // column + 1 at its hash's place, 0 free
    quint32 mask_ = 0;
};

// One fetched row, read by column name (letter case ignored, as the
// original's recordsets do). Datetimes come back as "yyyy-mm-dd hh:mm:ss"
// text on both engines. Numerics come back as text on PostgreSQL and as an
// integer or a double on SQLite: read money with money(), which is exact on
// both within Money::maxAmount(), never with value().toDouble().
class Row {
public:
    Row() = default;
    Row(QSharedPointer<const ColumnIndex> index, QVariantList values);
    Row(const Row& other) : d_(other.d_), first_(other.first_), width_(other.width_), owns_(d_ != nullptr)
    {
        if (d_) d_->ref.ref();
    }
    Row(Row&& other) noexcept : d_(other.d_), first_(other.first_), width_(other.width_), owns_(other.owns_)
    {
        if (d_ && !owns_) { // a row of a set leaves it as a copy
            d_->ref.ref();
            owns_ = true;
        }
        other.d_ = nullptr;
        other.owns_ = false;
        other.width_ = 0;
    }
    Row& operator=(const Row& other)
    {
        Row copy(other);
        swap(copy);
        return *this;
    }
    Row& operator=(Row&& other) noexcept
    {
        Row moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~Row() { release(); }
    void swap(Row& other) noexcept
    {
        std::swap(d_, other.d_);
        std::swap(first_, other.first_);
        std::swap(width_, other.width_);
        std::swap(owns_, other.owns_);
    }

    bool has(const QString& column) const;
    QVariant value(const QString& column) const;
    QVariant value(int i) const { return i >= 0 && i < width_ ? d_->values.at(first_ + i) : QVariant(); }
    bool isNull(const QString& column) const { return cell(column).isNull(); }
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
        QSharedPointer<const ColumnIndex> index;
        QVariantList values;
    };
    // A row of a record set holds no count on the values: the set holds
    // one for all its rows (a list of rows would otherwise count up and down
    // once per row). A copy taken out of the set counts.
    static QExplicitlySharedDataPointer<const Values> share(QSharedPointer<const ColumnIndex> index,
                                                           QVariantList values);
    void release()
    {
        if (owns_ && !d_->ref.deref()) delete d_;
    }
    // Where `column` lies in the row, -1 when it has none.
    int indexOf(const QString& column) const;
    // The value of `column` where it is kept (no copy), null when none.
    const QVariant& cell(const QString& column) const;

    const Values* d_ = nullptr;
    qsizetype first_ = 0;
    int width_ = 0;
    bool owns_ = false;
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
    // `rowCount` rows of the index's columns, their values given row after
    // row in `values`; `types` as above.
    static RecordSet fromValues(QSharedPointer<const ColumnIndex> index, QVariantList values, int rowCount,
                                QVector<int> types);
    // Rows made in the program (a list of values each, as many as there are
    // columns), read as a query's are.
    static RecordSet fromRows(const QStringList& columns, const QVector<QVariantList>& rows, QVector<int> types = {});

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
    // The values the rows read, when the set holds them for its rows.
    QExplicitlySharedDataPointer<const Row::Values> values_;
};

} // namespace db

Q_DECLARE_TYPEINFO(db::Row, Q_RELOCATABLE_TYPE);
