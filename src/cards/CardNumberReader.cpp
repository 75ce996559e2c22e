/*
 * Looks a card up by number or chip identifier and screens typed numbers for forbidden characters;
 * the lookup does no screening itself, so a caller that needs it calls both.
 */
#include "cards/CardNumberReader.h"

#include "platform/db/Database.h"

namespace cards {

std::optional<ReaderCard> FindReaderCard(db::Database& db, const QString& cardNo, const QString& chipNo)
{
    const bool byNumber = !cardNo.isEmpty();
    // Only the column name is spliced in, chosen from two fixed literals; the typed value is
    // bound.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT CardNo, RemainNum, GiftMoney, JiFen FROM Cards WHERE %1 = ? LIMIT 1")
            .arg(byNumber ? QStringLiteral("CardNo") : QStringLiteral("IDCardNo")),
        {byNumber ? cardNo : chipNo});
    if (rs.isEmpty()) return std::nullopt;
    const db::Row& r = rs.first();
    return ReaderCard{r.text(QStringLiteral("CardNo")), r.money(QStringLiteral("RemainNum")),
                      r.money(QStringLiteral("GiftMoney")), r.money(QStringLiteral("JiFen"))};
}

bool IsIllegalTypedCardNo(const QString& typed)
{
    for (QChar c : {u'"', u'\'', u'?', u'%'})
        if (typed.contains(c)) return true;
    return false;
}

} // namespace cards
