/*
 * Sorts and filters by moving row indexes, never the rows. order_ holds every row index in sort
 * order, and shown_ is the part of it the filter accepts, so both hold positions in rows_.
 * Whatever changes order_ or filter_ must call rebuild() afterwards, or count() and row() go on
 * answering from the old list.
 */
#include "platform/grid/GridData.h"

#include "platform/grid/Decimal.h"
#include "platform/grid/GridFormat.h"

#include <algorithm>
#include <numeric>

namespace grid {

namespace {

struct SortKey {
    int field;
    bool descending;
    bool numeric;
};

// Numeric cells compare by value; a cell of a numeric field that is no
// number sorts after the numbers, by its text.
int compareNumeric(const QVariant& a, const QVariant& b)
{
    // Putting all numbers ahead of all other texts keeps the order consistent across mixed cells,
    // which std::stable_sort requires.
    const auto da = detail::decimalOf(a);
    const auto db = detail::decimalOf(b);
    if (da && db) return detail::compare(*da, *db);
    if (da) return -1;
    if (db) return 1;
    return plainText(a).compare(plainText(b), Qt::CaseInsensitive);
}

int compareCells(const QVariant& a, const QVariant& b, bool numeric)
{
    const bool na = a.isNull(), nb = b.isNull();
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    if (numeric) return compareNumeric(a, b);
    // Texts compare as the database compares them: letter case ignored.
    return plainText(a).compare(plainText(b), Qt::CaseInsensitive);
}

} // namespace

GridData::GridData(db::RecordSet rows) : rows_(std::move(rows))
{
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    rebuild();
}

int GridData::fieldIndex(const QString& field) const
{
    const QStringList& names = rows_.columns();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool GridData::isNumericField(int field) const
{
    return rows_.isNumericColumn(field);
}

bool GridData::sort(const QString& orderText)
{
    QVector<SortKey> keys;
    const QStringList parts = orderText.split(u',', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QString name = part.trimmed();
        if (name.isEmpty()) continue;
        bool descending = false;
        // Only the last word can be a direction, so names may contain blanks: "Order Date DESC"
        // sorts by "Order Date". Brackets come off afterwards, which shields a name ending in such
        // a word: in "[Last Desc]" the last word is "Desc]", so it stays part of the name.
        const qsizetype blank = name.lastIndexOf(u' ');
        if (blank > 0) {
            const QString word = name.mid(blank + 1);
            if (word.compare(QLatin1StringView("DESC"), Qt::CaseInsensitive) == 0) {
                descending = true;
                name = name.left(blank).trimmed();
            } else if (word.compare(QLatin1StringView("ASC"), Qt::CaseInsensitive) == 0) {
                name = name.left(blank).trimmed();
            }
        }
        if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
        const int field = fieldIndex(name);
        if (field < 0) return false;
        keys.append({field, descending, isNumericField(field)});
    }

    if (keys.isEmpty()) return false;
    // Starts from the query's order rather than the current order_, so ties do not depend on
    // earlier sorts. Every return of false lies above this point, leaving the previous sort in
    // force.
    QVector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    {
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            const db::Row& a = rows_.at(x);
            const db::Row& b = rows_.at(y);
            for (const SortKey& k : keys) {
                const int c = compareCells(a.value(k.field), b.value(k.field), k.numeric);
                if (c != 0) return k.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
    order_ = std::move(order);
    sort_ = orderText.trimmed();
    rebuild();
    return true;
}

void GridData::setFilter(const QString& text, Filter filter)
{
    // Has to precede the move below, since a moved-from filter can no longer be tested reliably.
    // Without a predicate the text is dropped as well.
    filterText_ = filter ? text : QString();
    filter_ = std::move(filter);
    rebuild();
}

// The predicate runs once per row here and its verdicts are kept, so a change in anything it looks
// at shows only after the next rebuild.
void GridData::rebuild()
{
    shown_.clear();
    shown_.reserve(order_.size());
    for (int i : order_)
        if (!filter_ || filter_(rows_.at(i))) shown_.append(i);
}

} // namespace grid
