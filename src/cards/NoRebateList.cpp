/*
 * Reads and edits the text list of quantities kept from the discount. Both reading and writing
 * locate an entry through findEntry, so they agree on where it begins and ends. CheckKeptQuantity
 * is separate and must be called before storing.
 */
#include "cards/NoRebateList.h"

namespace cards {

namespace {

QString entryKey(qint64 orderId)
{
    return QStringLiteral("/") + QString::number(orderId) + QStringLiteral(",");
}

// Where the line's entry begins and its length (to its closing "/"
// included); begin -1 when none.
std::pair<qsizetype, qsizetype> findEntry(const QString& list, qint64 orderId)
{
    const QString key = entryKey(orderId);
    const qsizetype begin = list.indexOf(key);
    if (begin < 0) return {-1, 0};
    // The search starts behind the key, or the opening slash would be found again. In "/12,1.5/"
    // the key takes 4 characters, the close is at 7 and the length is 8.
    qsizetype close = list.indexOf(QLatin1Char('/'), begin + key.size());
    if (close < 0) close = list.size() - 1; // a cut entry runs to the end
    return {begin, close - begin + 1};
}

} // namespace

Money KeptQuantity(const QString& list, qint64 orderId)
{
    const auto [begin, length] = findEntry(list, orderId);
    if (begin < 0) return {};
    const qsizetype from = begin + entryKey(orderId).size();
    // The slice still ends in the slash, as in "1.5/", so this relies on Money::parse reading the
    // number in front.
    return Money::parse(list.mid(from, begin + length - from));
}

QString WithKeptQuantity(const QString& list, qint64 orderId, Money quantity)
{
    const auto [begin, length] = findEntry(list, orderId);
    const QString entry = quantity > Money() ? entryKey(orderId) + quantity.toString() + QStringLiteral("/") : QString();
    if (begin < 0) return list + entry;
    QString out = list;
    out.replace(begin, length, entry);
    return out;
}

QString CheckKeptQuantity(Money quantity, Money lineQuantity)
{
    if (quantity < Money()) return QStringLiteral("数量不能小于零！");
    if (quantity > lineQuantity) return QStringLiteral("数量不能大于实际数量");
    // Whole units are compared, which avoids fractions: 1.5 is three halves and passes, 1.3 leaves
    // a remainder.
    const Money half = Money::fromUnits(Money::Scale / 2);
    if (quantity.units() % half.units() != 0) return QStringLiteral("数量必须为0.5或1的倍数");
    return {};
}

} // namespace cards
