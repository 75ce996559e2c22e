#include "platform/db/RecordSet.h"

namespace db {

bool Row::has(const QString& column) const
{
    return index_ && (index_->contains(column) || index_->contains(column.toLower()));
}

QVariant Row::value(const QString& column) const
{
    if (!index_) return {};
    auto it = index_->constFind(column);
    if (it == index_->constEnd()) it = index_->constFind(column.toLower());
    return it == index_->constEnd() ? QVariant() : values_.value(*it);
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

} // namespace db
