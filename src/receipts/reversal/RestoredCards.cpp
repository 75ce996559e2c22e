// The VIP cards and card items the bill used, given back: each use undone
// on the card as it stands now (relative updates, so another workstation's
// movement on the same card is kept), with a negating ledger row that
// carries the balances read back after the update.
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/RecordSet.h"
#include "receipts/reversal/ReversalSteps.h"

namespace receipts {

void RestoreCards(Reversal& r)
{
    // Every card the bill paid with or took items from, at once, in the
    // station's lock order.
    QVariantList cards;
    for (const db::Row& c : r.db.query(QStringLiteral("SELECT CardNo FROM Card_UseList WHERE BillID = ? UNION "
                                                      "SELECT CardNo FROM Card_Item_UseList WHERE BillID = ?"),
                                       {r.in.billId, r.in.billId}))
        cards << c.text(QStringLiteral("CardNo"));
    db::lockRows(r.db, QStringLiteral("Cards"), QStringLiteral("CardNo"), cards);
    const db::RecordSet uses =
        r.db.query(QStringLiteral("SELECT * FROM Card_UseList WHERE BillID = ? ORDER BY ID"), {r.in.billId});
    for (const db::Row& u : uses) {
        const QString cardNo = u.text(QStringLiteral("CardNo"));
        const Money money = u.money(QStringLiteral("Use_CardMoney"));
        const Money gift = u.money(QStringLiteral("Use_GiftMoney"));
        const Money gained = u.money(QStringLiteral("Gain_JiFen"));
        const db::Dialect& m = r.db.dialect();
        const int changed = r.db.exec(
            QStringLiteral("UPDATE Cards SET UseTimes = COALESCE(UseTimes, 0) - 1, UseMoney = %1, RemainNum = %2, "
                           "GiftMoney = %3, JiFen = %4 WHERE CardNo = ?")
                .arg(m.moneySub("COALESCE(UseMoney, 0)", "?"), m.moneyAdd("COALESCE(RemainNum, 0)", "?"),
                     m.moneyAdd("COALESCE(GiftMoney, 0)", "?"), m.moneySub("COALESCE(JiFen, 0)", "?")),
            {(money + gift).toDb(), money.toDb(), gift.toDb(), gained.toDb(), cardNo});
        // A card deleted since has nothing to give back.
        if (changed == 0) continue;
        const db::Row card = r.db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"),
                                        {cardNo})
                                 .first();
        r.db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                                 "Use_CardPriceMoney, Use_FreePriceMoney, Use_BrokeMoney, Gain_JiFen, Cu_CardMoney, "
                                 "Cu_GiftMoney, Cu_JiFen, SuppCardNo, RecvUser, RecvTime) "
                                 "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {cardNo, r.in.billId, text(r.billCode), (-money).toDb(), (-gift).toDb(),
                   (-u.money(QStringLiteral("Use_CardPriceMoney"))).toDb(),
                   (-u.money(QStringLiteral("Use_FreePriceMoney"))).toDb(),
                   (-u.money(QStringLiteral("Use_BrokeMoney"))).toDb(), (-gained).toDb(),
                   card.money(QStringLiteral("RemainNum")).toDb(), card.money(QStringLiteral("GiftMoney")).toDb(),
                   card.money(QStringLiteral("JiFen")).toDb(), text(u.text(QStringLiteral("SuppCardNo"))), text(r.in.user),
                   r.in.repTime});
    }
}

void RestoreCardItems(Reversal& r)
{
    const db::RecordSet uses =
        r.db.query(QStringLiteral("SELECT * FROM Card_Item_UseList WHERE BillID = ? ORDER BY ID"), {r.in.billId});
    for (const db::Row& u : uses) {
        const qint64 itemId = u.toInt(QStringLiteral("CardItem_ID"));
        const Money num = u.money(QStringLiteral("UseNum"));
        const int changed = r.db.exec(
            QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = %1 WHERE ID = ?")
                .arg(r.db.dialect().moneyAdd("COALESCE(RemainNum, 0)", "?")),
            {num.toDb(), itemId});
        if (changed == 0) continue; // the item is gone from the card
        const Money remain =
            Money::fromDb(r.db.scalar(QStringLiteral("SELECT RemainNum FROM Card_Item_Prices WHERE ID = ?"), {itemId}));
        // The negating row names the item too: the item's use limit sums
        // the uses by item, and a reversed bill's uses must not count there.
        r.db.exec(QStringLiteral("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, FreeBL, UseNum, RemainNum, "
                                 "Last_RemainNum, BillID, SuppCardNo, UserCode, ModiTime, CardItem_ID) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {text(u.text(QStringLiteral("CardNo"))), text(u.text(QStringLiteral("PriceType"))),
                   text(u.text(QStringLiteral("PriceID"))), u.toBool(QStringLiteral("FreeBL")) ? 1 : 0, (-num).toDb(),
                   remain.toDb(), (remain - num).toDb(), r.in.billId, text(u.text(QStringLiteral("SuppCardNo"))),
                   text(r.in.user), r.in.repTime, itemId});
    }
}

} // namespace receipts
