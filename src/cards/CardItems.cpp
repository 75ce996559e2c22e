/*
 * Reads, totals and deletes one cashier's rows of Card_Item_RecvTemp; nothing here inserts them.
 * LoadCardItemValues is the link to the card payment: it has CardItemUseValues add up one card's
 * uses and stores both sums in that card's row of PayCards. The stored sums are a snapshot, so
 * they go stale when the table changes until the row is loaded again.
 */
#include "cards/CardItems.h"

#include "cards/CardPayInfo.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

namespace cards {

QList<CardItemUse> CashierItemUses(db::Database& db, const QString& userCode, const QString& computerName)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT CardNo, OrderID, CardItem_ID, Use_PriceID, FreeBL, Use_Money, AccountMoney, Use_ItemNum "
                       "FROM Card_Item_RecvTemp WHERE UserCode = ? AND Computer_Name = ?"),
        {userCode, computerName});
    QList<CardItemUse> out;
    out.reserve(rs.size());
    for (const db::Row& r : rs) {
        CardItemUse u;
        u.cardNo = r.text(QStringLiteral("CardNo"));
        u.orderId = r.toInt(QStringLiteral("OrderID"));
        u.cardItemId = r.toInt(QStringLiteral("CardItem_ID"));
        u.usePriceId = r.text(QStringLiteral("Use_PriceID"));
        u.gift = r.toBool(QStringLiteral("FreeBL"));
        u.useMoney = r.money(QStringLiteral("Use_Money"));
        u.accountMoney = r.money(QStringLiteral("AccountMoney"));
        u.useItemNum = r.money(QStringLiteral("Use_ItemNum"));
        out << u;
    }
    return out;
}

CardItemValues CardItemUseValues(db::Database& db, const QString& userCode, const QString& computerName,
                                 const QString& cardNo)
{
    CardItemValues v;
    // Card numbers compare as the column does (letter case ignored).
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT FreeBL, Use_Money, AccountMoney FROM Card_Item_RecvTemp "
                       "WHERE UserCode = ? AND Computer_Name = ? AND CardNo = ?"),
        {userCode, computerName, cardNo});
    for (const db::Row& r : rs) {
        // Only the two amounts are filled in because value() looks at nothing else. With
        // AccountMoney 30 and Use_Money 50 the use adds 30; with AccountMoney 0 it adds 50.
        CardItemUse u;
        u.useMoney = r.money(QStringLiteral("Use_Money"));
        u.accountMoney = r.money(QStringLiteral("AccountMoney"));
        if (r.toBool(QStringLiteral("FreeBL")))
            v.freePriceMoney += u.value();
        else
            v.cardPriceMoney += u.value();
    }
    return v;
}

void LoadCardItemValues(db::Database& db, int row, const QString& userCode, const QString& computerName)
{
    // Row 0 holds the aggregate over the cards, so it is refused along with numbers past the last
    // card row.
    if (row < 1 || row > MaxCards) return;
    CardPayInfo& card = PayCards()[row];
    // Starts at zero and is stored even for a free row, which wipes the sums of a card that held
    // the row before.
    CardItemValues v;
    if (!card.isFree()) v = CardItemUseValues(db, userCode, computerName, card.CardNo);
    card.UseCardPriceMoney = v.cardPriceMoney;
    card.UseFreePriceMoney = v.freePriceMoney;
}

QSet<qint64> OrdersWithItemUses(db::Database& db, const QString& userCode)
{
    // Computer_Name is left out of the filter on purpose of scope: a use entered at another
    // workstation counts too.
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT DISTINCT OrderID FROM Card_Item_RecvTemp WHERE UserCode = ?"), {userCode});
    QSet<qint64> out;
    for (const db::Row& r : rs) out.insert(r.toInt(QStringLiteral("OrderID")));
    return out;
}

void ClearCashierItemUses(db::Database& db, const QString& userCode, const QString& computerName)
{
    // The commit is reached only once the delete has returned without an error.
    db::Transaction t(db);
    db.exec(QStringLiteral("DELETE FROM Card_Item_RecvTemp WHERE UserCode = ? AND Computer_Name = ?"),
            {userCode, computerName});
    t.commit();
}

} // namespace cards
