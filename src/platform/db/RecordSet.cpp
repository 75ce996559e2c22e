/*
 * Holds query results as one flat list of values and finds cells in it by column name. A name is
 * folded and hashed to a column number by ColumnIndex, and a Row adds that number to its own start
 * in the list. RecordSet::fromValues cuts the list into rows that borrow it without counting,
 * while the set keeps the one counted reference; a row copied out takes a reference of its own.
 * Lookups of unknown columns yield a null value, which the typed readers turn into empty text or
 * zero.
 */
#include "platform/db/RecordSet.h"

namespace db {

namespace {

// ASCII letters, the usual case, are folded by arithmetic; the Unicode tables are consulted from
// 0x80 on.
char16_t folded(char16_t c)
{
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    return QChar::toCaseFolded(c);
}

// FNV-1a over the folded name: column names are the program's own, short,
// and looked up once a row.
quint32 foldedHash(QStringView name)
{
    quint32 h = 2166136261u;
    for (const QChar c : name) {
        h ^= folded(c.unicode());
        h *= 16777619u;
    }
    return h;
}

// The length test comes first and makes the indexing of b in the loop valid.
bool sameFolded(QStringView a, QStringView b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && folded(a[i].unicode()) != folded(b[i].unicode())) return false;
    return true;
}

} // namespace

ColumnIndex::ColumnIndex(QStringList names) : names_(std::move(names))
{
    const qsizetype n = names_.size();
    // The size is a power of two, so that & mask_ can stand for the remainder, and at least twice
    // the number of names. Free slots therefore remain, and they are what ends the probing in
    // find(). Five columns: 8 < 10, so 16 slots and mask 15.
    quint32 size = 8;
    while (size < 2 * n) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, 0);
    hashes_.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const quint32 h = foldedHash(names_.at(i));
        hashes_.push_back(h);
        // The search sees the columns entered so far. A repeated name gets its hash, keeping
        // hashes_ in step with names_, but no slot.
        if (find(names_.at(i)) >= 0) continue; // first of equal names wins
        quint32 at = h & mask_;
        while (slots_[at]) at = (at + 1) & mask_;
        slots_[at] = int(i) + 1;
    }
}

QSharedPointer<const ColumnIndex> ColumnIndex::of(const QStringList& names)
{
    return QSharedPointer<const ColumnIndex>::create(names);
}

// Walks from the hash's place to the first free slot. Comparing the stored hash first spares the
// comparison of names for other columns met on the way.
int ColumnIndex::find(QStringView name) const
{
    const quint32 h = foldedHash(name);
    for (quint32 at = h & mask_; slots_[at]; at = (at + 1) & mask_) {
        const int column = slots_[at] - 1;
        if (hashes_[column] == h && sameFolded(names_.at(column), name)) return column;
    }
    return -1;
}

QExplicitlySharedDataPointer<const Row::Values> Row::share(QSharedPointer<const ColumnIndex> index,
                                                          QVariantList values)
{
    auto* d = new Values;
    d->index = std::move(index);
    d->values = std::move(values);
    return QExplicitlySharedDataPointer<const Values>(d);
}

Row::Row(QSharedPointer<const ColumnIndex> index, QVariantList values)
    : width_(int(values.size())), owns_(true)
{
    // take() hands over the pointer without dropping its count, so the row inherits that one
    // reference and release() gives it back.
    d_ = share(std::move(index), std::move(values)).take();
}

int Row::indexOf(const QString& column) const
{
    return d_ && d_->index ? d_->index->find(column) : -1;
}

// The reference points into the shared values, or to a static null, and is good while those values
// live.
const QVariant& Row::cell(const QString& column) const
{
    static const QVariant none;
    const int i = indexOf(column);
    return i >= 0 && i < width_ ? d_->values.at(first_ + i) : none;
}

bool Row::has(const QString& column) const
{
    return indexOf(column) >= 0;
}

QVariant Row::value(const QString& column) const
{
    return cell(column);
}

QString Row::text(const QString& column) const
{
    const QVariant& v = cell(column);
    return v.isNull() ? QString() : v.toString();
}

// Text such as "12" converts directly; "3.7000" fails that conversion and falls through to Money,
// giving 3.
qint64 Row::toInt(const QString& column) const
{
    const QVariant& v = cell(column);
    if (v.isNull()) return 0;
    if (v.typeId() != QMetaType::Double) {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (ok) return n;
    }
    // Numerics arrive as text ("3.7000") or, on SQLite, as a double (which
    // toLongLong would round to 4): the whole part of the amount.
    return Money::fromDb(v).wholePart();
}

Money Row::money(const QString& column) const
{
    return Money::fromDb(cell(column));
}

namespace {

bool isNumberType(int type)
{
    switch (type) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isDateType(int type)
{
    return type == QMetaType::QDateTime || type == QMetaType::QDate || type == QMetaType::QTime;
}

} // namespace

RecordSet RecordSet::fromValues(QSharedPointer<const ColumnIndex> index, QVariantList values, int rowCount,
                                QVector<int> types)
{
    // The names must be read before the index is moved into the shared values below.
    QStringList columns = index->names();
    const int width = int(columns.size());
    Q_ASSERT(qsizetype(width) * rowCount == values.size());
    QExplicitlySharedDataPointer<const Row::Values> shared = Row::share(std::move(index), std::move(values));
    QVector<Row> rows(rowCount);
    for (int r = 0; r < rowCount; ++r) {
        Row& row = rows[r];
        // A bare pointer with owns_ left false. Row 2 of a set three columns wide starts at value
        // 6.
        row.d_ = shared.data();
        row.first_ = qsizetype(r) * width;
        row.width_ = width;
    }
    // Moving the vector hands over its storage without moving single rows, so they stay uncounted;
    // the set must then take `shared`, or the values would die with this function.
    RecordSet set(std::move(columns), std::move(rows), std::move(types));
    set.values_ = std::move(shared);
    return set;
}

RecordSet RecordSet::fromRows(const QStringList& columns, const QVector<QVariantList>& rows, QVector<int> types)
{
    // A row of fewer values reads null in the rest, as a row of its own did.
    const qsizetype width = columns.size();
    // Flattens the rows to exactly `width` values apiece; surplus values in a longer row are
    // dropped.
    QVariantList values;
    values.reserve(rows.size() * width);
    for (const QVariantList& r : rows)
        for (qsizetype i = 0; i < width; ++i) values << r.value(i);
    return fromValues(ColumnIndex::of(columns), std::move(values), int(rows.size()), std::move(types));
}

bool RecordSet::isNumericColumn(int i) const
{
    if (i < 0 || i >= columns_.size()) return false;
    const int type = columnType(i);
    if (isNumberType(type)) {
        // SQLite types an expression by its first value: a later value that
        // is no number shows that the column is not one after all.
        // (PostgreSQL's numerics arrive as their text.)
        for (const Row& r : rows_) {
            const QVariant v = r.value(i);
            if (v.isNull() || isNumberType(v.typeId())) continue;
            // Text that reads as a number, such as "12.50", does not speak against the column.
            bool ok = false;
            v.toString().toDouble(&ok);
            if (!ok) return false;
        }
        return true;
    }
    if (isDateType(type) || type == QMetaType::Bool || type == QMetaType::QByteArray) return false;
    // Without one value that is not null there is no evidence, so an empty or wholly null column
    // is not numeric.
    bool any = false;
    for (const Row& r : rows_) {
        const QVariant v = r.value(i);
        if (v.isNull()) continue;
        if (!isNumberType(v.typeId())) return false;
        any = true;
    }
    return any;
}

} // namespace db
