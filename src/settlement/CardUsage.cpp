// The local VIP cards that paid the bill: the card items consumed, each
// card's balances, use count and points, and one usage row per card.
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleSteps.h"

#include <QHash>

namespace settlement {

namespace {

// PayCards 1..10 up to the first empty card number.
QList<CardPay> cardsRead(const SettleRequest& r)
{
    QList<CardPay> out;
    for (const CardPay& c : r.cards) {
        if (c.cardNo.isEmpty() || out.size() == 10) break;
        out << c;
    }
    return out;
}

// Every item the cashier applied to the bill with a card of the bill is
// taken off its own item (the row's CardItem_ID), however many items the
// card holds, and only while the item still has the count.
void consumeCardItems(Settlement& s, const QList<CardPay>& cards)
{
    const SettleRequest& r = s.req;
    // An item's money is its accounting money where one is set, else its use money.
    const db::RecordSet rs = s.db.query(
        QStringLiteral("SELECT t.CardItem_ID, SUM(t.Use_ItemNum) AS ItemNum, "
                       "SUM(CASE WHEN COALESCE(t.AccountMoney, 0) = 0 THEN t.Use_Money ELSE t.AccountMoney END) AS ItemMoney, "
                       "i.CardNo, i.PriceType, i.PriceID, i.FreeBL "
                       "FROM Card_Item_RecvTemp t INNER JOIN Card_Item_Prices i ON i.ID = t.CardItem_ID "
                       "WHERE t.UserCode = ? AND t.Computer_Name = ? "
                       "GROUP BY t.CardItem_ID, i.CardNo, i.PriceType, i.PriceID, i.FreeBL ORDER BY t.CardItem_ID"),
        {r.cashier, r.computerName});
    // Uses whose item is gone from the card cannot be taken.
    const QVariant unknown = s.db.scalar(
        QStringLiteral("SELECT COUNT(*) FROM Card_Item_RecvTemp t WHERE t.UserCode = ? AND t.Computer_Name = ? "
                       "AND t.CardItem_ID IS NOT NULL AND NOT EXISTS (SELECT 1 FROM Card_Item_Prices i WHERE i.ID = t.CardItem_ID)"),
        {r.cashier, r.computerName});
    if (unknown.toLongLong() > 0) throw SettleConflict(CardItemGoneReason);
    for (const db::Row& row : rs) {
        const QString itemCard = row.text(QStringLiteral("CardNo"));
        const CardPay* card = nullptr;
        for (const CardPay& c : cards)
            if (c.cardNo.compare(itemCard, Qt::CaseInsensitive) == 0) card = &c;
        if (!card) continue;
        const qint64 itemId = row.toInt(QStringLiteral("CardItem_ID"));
        const Money num = row.money(QStringLiteral("ItemNum"));
        // Never below the count the bill uses: another workstation may have
        // taken the same count meanwhile.
        const int changed = s.db.exec(
            QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = %1 WHERE ID = ? AND RemainNum >= ?")
                .arg(s.db.dialect().moneySub("RemainNum", "?")),
            {num.toDb(), itemId, num.toDb()});
        if (changed != 1) throw SettleConflict(CardItemGoneReason);
        const Money remain = Money::fromDb(
            s.db.scalar(QStringLiteral("SELECT RemainNum FROM Card_Item_Prices WHERE ID = ?"), {itemId}));
        s.db.exec(QStringLiteral("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, FreeBL, UseNum, RemainNum, "
                                 "Last_RemainNum, BillID, BillCode, UseMoney, CardItem_ID, SuppCardNo, UserCode, ModiTime) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {card->cardNo, row.text(QStringLiteral("PriceType")), row.text(QStringLiteral("PriceID")),
                   row.toBool(QStringLiteral("FreeBL")) ? 1 : 0, num.toDb(), remain.toDb(), (remain + num).toDb(),
                   s.billId, text(s.billCode), row.money(QStringLiteral("ItemMoney")).toDb(), itemId,
                   text(card->suppCardNo), r.cashier, s.payTime});
        AwaitBillCode(s, QStringLiteral("Card_Item_UseList"), QStringLiteral("BillCode"), QStringLiteral("ID"),
                      s.db.lastInsertId());
    }
}

} // namespace

void LockCards(Settlement& s)
{
    const SettleRequest& r = s.req;
    QVariantList cards;
    if (!r.cardNo.isEmpty()) {
        cards << r.cardNo;
        for (const CardPay& c : cardsRead(r)) cards << c.cardNo;
    }
    // The beauty-salon orders of the bill's lines name their own cards.
    QVariantList beautyLines;
    for (const BillLine& l : s.lines)
        if (l.priceId == QLatin1String("999")) beautyLines << l.orderId;
    if (!beautyLines.isEmpty() && s.db.columnExists(QStringLiteral("mr_U_login"), QStringLiteral("UserName"))) {
        const db::RecordSet rs = s.db.query(
            QStringLiteral("SELECT DISTINCT CardNo FROM mr_O_Orders WHERE RecvTime IS NULL AND CardNo <> '' AND OrderID IN (%1)")
                .arg(db::placeholders(beautyLines.size())),
            beautyLines);
        for (const db::Row& row : rs) cards << row.text(QStringLiteral("CardNo"));
    }
    db::lockRows(s.db, QStringLiteral("Cards"), QStringLiteral("CardNo"), cards);
}

void WriteCardUsage(Settlement& s)
{
    const SettleRequest& r = s.req;
    if (r.cardNo.isEmpty()) return;
    QList<CardPay> cards = cardsRead(r);

    consumeCardItems(s, cards);

    // The points go to the first card, or with any other mode to the last one read.
    bool ok = false;
    const Money mode = Money::parse(GetSystemSetup(s.db, QStringLiteral("收银"), QStringLiteral("使用多张贵宾卡时获取积分的模式"),
                                                   QStringLiteral("1"),
                                                   QStringLiteral("1:第一张卡获取积分,99:最后一张卡获取积分")),
                                    &ok);
    const int pointsCard = mode == Money::fromInt(1) ? 0 : int(cards.size()) - 1;

    Money toPlace = r.cardMoney + r.cardTip;
    Money giftToPlace = r.cardGiftMoney;
    for (int k = 0; k < cards.size(); ++k) {
        CardPay& c = cards[k];
        if (!r.cardSplit) {
            // Greedy in reading order, never beyond a card's balance less
            // its locked money, nor beyond its gift balance.
            c.useMoney = Money();
            c.useGiftMoney = Money();
            if (toPlace > Money()) {
                Money available = c.remainNum - (c.lockMoney > Money() ? c.lockMoney : Money());
                if (available < Money()) available = Money();
                c.useMoney = available < toPlace ? available : toPlace;
                toPlace -= c.useMoney;
            }
            if (giftToPlace > Money()) {
                c.useGiftMoney = c.giftMoney < giftToPlace ? (c.giftMoney > Money() ? c.giftMoney : Money()) : giftToPlace;
                giftToPlace -= c.useGiftMoney;
            }
        }
    }
    // What the cards cannot take would be booked as paid but never debited.
    if (!r.cardSplit && (toPlace > Money() || giftToPlace > Money())) throw SettleConflict(CardBalanceReason);

    for (int k = 0; k < cards.size(); ++k) {
        const CardPay& c = cards.at(k);
        const Money broke = k == 0 ? r.sumBrokeMoney : Money();
        const Money gained = k == pointsCard ? r.billPoints : Money();
        // Relative updates, so another workstation's change to the card is
        // kept; each debit only while the card still holds it now.
        const db::Dialect& m = s.db.dialect();
        QString sql = QStringLiteral("UPDATE Cards SET UseMoney = %1, UseTimes = COALESCE(UseTimes, 0) + 1")
                          .arg(m.moneyAdd("COALESCE(UseMoney, 0)", "?"));
        QVariantList p{(c.useMoney + c.useGiftMoney).toDb()};
        QString where = QStringLiteral(" WHERE CardNo = ?");
        QVariantList wp{c.cardNo};
        if (c.useMoney > Money()) {
            sql += QStringLiteral(", RemainNum = ") + m.moneySub("RemainNum", "?");
            p << c.useMoney.toDb();
            // The column on the left, so that SQLite compares the bound
            // amount as a number.
            where += QStringLiteral(" AND RemainNum >= ") + m.moneyAdd("?", "CASE WHEN LockMoney > 0 THEN LockMoney ELSE 0 END");
            wp << c.useMoney.toDb();
        }
        if (c.useGiftMoney > Money()) {
            sql += QStringLiteral(", GiftMoney = ") + m.moneySub("GiftMoney", "?");
            p << c.useGiftMoney.toDb();
            where += QStringLiteral(" AND GiftMoney >= ?");
            wp << c.useGiftMoney.toDb();
        }
        sql += QStringLiteral(", JiFen = ") + m.moneyAdd("COALESCE(JiFen, 0)", "?");
        p << gained.toDb();
        if (s.db.exec(sql + where, p + wp) != 1) throw SettleConflict(CardBalanceReason);
        // The balances as they now stand, read back under the update's lock:
        // another workstation may have topped the card up since it was read.
        const db::Row now =
            s.db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"), {c.cardNo}).first();

        s.db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                                 "Use_CardPriceMoney, Use_FreePriceMoney, Use_BrokeMoney, Gain_JiFen, Cu_CardMoney, "
                                 "Cu_GiftMoney, Cu_JiFen, SuppCardNo, RecvUser, RecvTime) "
                                 "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {c.cardNo, s.billId, text(s.billCode), c.useMoney.toDb(), c.useGiftMoney.toDb(), c.cardPriceMoney.toDb(),
                   c.freePriceMoney.toDb(), broke.toDb(), gained.toDb(), now.money(QStringLiteral("RemainNum")).toDb(),
                   now.money(QStringLiteral("GiftMoney")).toDb(), now.money(QStringLiteral("JiFen")).toDb(),
                   text(c.suppCardNo), r.cashier, s.payTime});
        AwaitBillCode(s, QStringLiteral("Card_UseList"), QStringLiteral("BillCode"), QStringLiteral("ID"),
                      s.db.lastInsertId());
    }
}

} // namespace settlement
