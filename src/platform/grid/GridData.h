#pragma once

// The rows bound to a data grid with their sort and filter, in place of a
// client-side recordset: the rows are read once, then sorted and filtered in
// memory without reading them again.
#include "platform/db/RecordSet.h"

#include <QString>
#include <QVector>
#include <functional>

namespace grid {

class GridData {
public:
    GridData() = default;
    explicit GridData(db::RecordSet rows);

    const db::RecordSet& recordSet() const { return rows_; }
    const QStringList& fields() const { return rows_.columns(); }
    int fieldIndex(const QString& field) const;          // letter case ignored; -1
    // True for a field that holds numbers (integers, decimals, money); dates
    // and texts are not numeric.
    bool isNumericField(int field) const;

    // "Field Asc" or "Field Desc", several joined by ","; a bare field sorts
    // ascending. Nulls sort first (last when descending); numeric fields
    // sort by value, exactly, others as text with letter case ignored;
    // rows that compare equal keep the query's order. False, order
    // unchanged, when a field is unknown or none is named.
    bool sort(const QString& orderText);
    QString sortText() const { return sort_; }

    // The filter: only rows the predicate accepts are shown. The text names
    // it (empty = no filter); a copy of the data keeps the filter.
    using Filter = std::function<bool(const db::Row&)>;
    void setFilter(const QString& text, Filter filter);
    void clearFilter() { setFilter({}, {}); }
    QString filterText() const { return filterText_; }

    int count() const { return shown_.size(); }            // rows passing the filter
    const db::Row& row(int shownRow) const { return rows_.at(shown_.at(shownRow)); }

private:
    void rebuild();
    db::RecordSet rows_;
    QVector<int> order_;   // row indexes in sort order
    QVector<int> shown_;   // the sorted rows that pass the filter
    QString sort_;
    QString filterText_;
    Filter filter_;
};

} // namespace grid
