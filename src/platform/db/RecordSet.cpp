#include "platform/db/RecordSet.h"

namespace db {

QExplicitlySharedDataPointer<const Row::Values> Row::share(QSharedPointer<const QHash<QString, int>> index,
                                                          QVariantList values)
{
    auto* d = new Values;
    d->index = std::move(index);
    d->values = std::move(values);
    return QExplicitlySharedDataPointer<const Values>(d);
}

Row::Row(QSharedPointer<const QHash<QString, int>> index, QVariantList values)
    : width_(int(values.size()))
{
    d_ = share(std::move(index), std::move(values));
}

int Row::indexOf(const QString& column) const
{
    if (!d_ || !d_->index) return -1;
    const QHash<QString, int>& index = *d_->index;
    auto it = index.constFind(column);
    if (it != index.constEnd()) return *it;
    // PostgreSQL names a result's columns in lower case, so a name spelt as
    // the program writes it is looked up lower-cased, row after row: an
    // ASCII name of usual length is lower-cased on the stack.
    constexpr qsizetype Short = 64;
    if (column.size() <= Short) {
        char16_t lower[Short];
        bool ascii = true;
        for (qsizetype i = 0; i < column.size() && ascii; ++i) {
            const char16_t c = column.at(i).unicode();
            ascii = c < 0x80;
            lower[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        }
        if (ascii) {
            it = index.constFind(QString::fromRawData(reinterpret_cast<const QChar*>(lower), column.size()));
            return it == index.constEnd() ? -1 : *it;
        }
    }
    it = index.constFind(column.toLower());
    return it == index.constEnd() ? -1 : *it;
}

bool Row::has(const QString& column) const
{
    return indexOf(column) >= 0;
}

QVariant Row::value(const QString& column) const
{
    return value(indexOf(column));
}

QString Row::text(const QString& column) const
{
    const QVariant v = value(column);
    return v.isNull() ? QString() : v.toString();
}

qint64 Row::toInt(const QString& column) const
{
    const QVariant v = value(column);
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
    return Money::fromDb(value(column));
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

RecordSet RecordSet::fromValues(QStringList columns, QSharedPointer<const QHash<QString, int>> index,
                                QVariantList values, int rowCount, QVector<int> types)
{
    const int width = int(columns.size());
    Q_ASSERT(qsizetype(width) * rowCount == values.size());
    const QExplicitlySharedDataPointer<const Row::Values> shared = Row::share(std::move(index), std::move(values));
    QVector<Row> rows;
    rows.reserve(rowCount);
    for (int r = 0; r < rowCount; ++r) rows.append(Row(shared, qsizetype(r) * width, width));
    return RecordSet(std::move(columns), std::move(rows), std::move(types));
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
            bool ok = false;
            v.toString().toDouble(&ok);
            if (!ok) return false;
        }
        return true;
    }
    if (isDateType(type) || type == QMetaType::Bool || type == QMetaType::QByteArray) return false;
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
