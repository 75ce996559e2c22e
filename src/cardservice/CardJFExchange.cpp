/*
 * Trades a card's points for money, gift money and item units by a template, takes such an
 * exchange back, and prints the reports of both. RunJFExchange and RunJFExchangeCancel hold the
 * dialogue with the cashier and turn refusals, failures and unknown commits into messages; beneath
 * them writeJFExchangeOnce and cancelJFExchangeOnce each book in one transaction. The cancellation
 * works from the exchange's own row and its item ledger rows, not from the template, so a template
 * edited in between does not alter what is undone. Ledger rows are written after the balance
 * updates, from values read back.
 */
#include "cardservice/CardJFExchange.h"

#include "app/UserRole.h"
#include "cards/CardCommits.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReceipt.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/settings/IniFile.h"

#include <QRegularExpression>
#include <QVector>

namespace cardservice {

namespace {

// Cuts a time off before parsing, so "2025-06-11 00:00:00" gives 2025-06-11. Empty or unreadable
// text gives an invalid QDate, which the callers test with isValid() before comparing.
QDate dateOf(const QString& text)
{
    return QDate::fromString(text.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

// FreeBL is folded to 0 or 1 and a Null AccountMoney to 0, just as the query for the template's
// grants does. Both sides have to be folded alike, or equal items would not match in
// writeJFExchangeOnce.
const QString ItemColumns = QStringLiteral(
    "ID, PriceType, PriceID, ItemMoney, "
    "CASE WHEN COALESCE(FreeBL, 0) = 0 THEN 0 ELSE 1 END AS R_FreeBL, COALESCE(AccountMoney, 0) AS R_AccountMoney");

// An item held on the card or granted by a template. All fields but `id` together decide whether
// two are the same item; `id` is 0 for a grant that has no row on the card yet.
struct CardItem {
    qint64 id;
    QString priceType, priceId;
    int gift;
    Money itemMoney, accountMoney;
};

// The card as it is inside the transaction: the refusal of the first state
// that forbids an exchange.
void checkCard(db::Database& db, const QString& card, const QDate& today)
{
    const QString head = QStringLiteral("卡号 ") + card;
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT LostDate, PauseTime, ReplDay, EndDay FROM Cards WHERE CardNo = ?"), {card});
    if (rs.isEmpty()) throw JFExchangeRefused(head + QStringLiteral(" 该卡号不存在"));
    const db::Row& c = rs.first();
    if (!c.text(QStringLiteral("LostDate")).isEmpty()) throw JFExchangeRefused(head + QStringLiteral(" 已挂失，不可以兑换！"));
    if (!c.text(QStringLiteral("PauseTime")).isEmpty())
        throw JFExchangeRefused(head + QStringLiteral(" 已暂停使用，不可以兑换！"));
    if (c.text(QStringLiteral("ReplDay")).isEmpty()) throw JFExchangeRefused(head + QStringLiteral(" 未发行，不可以兑换！"));
    const QDate end = dateOf(c.text(QStringLiteral("EndDay")));
    // An invalid date on either side skips this check, so a card without a readable EndDay has no
    // end here.
    if (end.isValid() && today.isValid() && end < today)
        throw JFExchangeRefused(head + QStringLiteral(" 已过有效期，不可以兑换!"));
    // SUM over no rows gives one row holding Null, so Null means no open debt. Once an unpaid row
    // with an amount exists the exchange is refused, with the sum in the message.
    const db::RecordSet debt = db.query(
        QStringLiteral("SELECT SUM(QianKuanMoney) AS S FROM Card_AC_QianKuan WHERE CardNo = ? AND RecvTime IS NULL"), {card});
    if (!debt.isEmpty() && !debt.first().isNull(QStringLiteral("S")))
        throw JFExchangeRefused(head + QStringLiteral(" 还有欠款") + debt.first().money(QStringLiteral("S")).toString() +
                                QStringLiteral(" 元，不可以兑换!"));
}

struct Balances {
    Money remain, gift, points;
};

Balances balancesOf(db::Database& db, const QString& card)
{
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"), {card});
    // A missing card gives default amounts instead of a failure; the callers have just updated the
    // card's row when they get here.
    if (rs.isEmpty()) return {};
    const db::Row& r = rs.first();
    return {r.money(QStringLiteral("RemainNum")), r.money(QStringLiteral("GiftMoney")), r.money(QStringLiteral("JiFen"))};
}

// The card's ledger row: the movement and the balances after it, read inside
// the transaction.
void writeLedger(db::Database& db, const QString& card, const QString& code, Money points, Money money, Money gift,
                 const QString& user, const QString& time)
{
    // The caller must have updated the card before, because the balances read here are logged as
    // those after the movement. Taking 300 of 500 points for 30 on a balance of 100 logs Use_JiFen
    // 300, Gain_Money 30, Cu_JiFen 200 and Cu_CardMoney 130. A cancellation passes the same
    // amounts negated.
    const Balances now = balancesOf(db, card);
    const Money zero;
    db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                           "Use_CardPriceMoney, Use_BrokeMoney, Gain_JiFen, Gain_Money, Gain_GiftMoney, Cu_CardMoney, "
                           "Cu_GiftMoney, Cu_JiFen, Remark, RecvUser, RecvTime) "
                           "VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?)"),
            {card, code, zero.toDb(), zero.toDb(), points.toDb(), zero.toDb(), zero.toDb(), zero.toDb(), money.toDb(),
             gift.toDb(), now.remain.toDb(), now.gift.toDb(), now.points.toDb(), user, time});
}

// The item's units as the transaction sees them now. Called after the item's update or insert, it
// gives the `remain` that writeItemLedger expects.
Money itemRemain(db::Database& db, qint64 id)
{
    return Money::fromDb(db.scalar(QStringLiteral("SELECT RemainNum FROM Card_Item_Prices WHERE ID = ?"), {id}));
}

// `remain` is the stand after the movement, and the one before it is worked out as remain - gain.
// A grant of 2 on 5 units logs 7 with a last stand of 7 - 2 = 5; its cancellation logs gain -2, 5
// left and a last stand of 5 + 2 = 7. `exchangeId` ties the row to its exchange, and
// cancelJFExchangeOnce finds the grants by it.
void writeItemLedger(db::Database& db, const QString& card, const QString& priceType, const QString& priceId, int gift,
                     Money gain, Money remain, const QString& code, qint64 cardItemId, const QString& user,
                     const QString& time, qint64 exchangeId)
{
    db.exec(QStringLiteral("INSERT INTO Card_Item_UseList (CardNO, PriceType, PriceID, FreeBL, GainNum, RemainNum, "
                           "Last_RemainNum, BillID, BillCode, CardItem_ID, UserCode, ModiTime, JFExchangeID) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)"),
            {card, priceType, priceId, gift, gain.toDb(), remain.toDb(), (remain - gain).toDb(), code, cardItemId, user,
             time, exchangeId});
}

} // namespace

// Accepts whole counts from 1 to 1000000, also written like "3.0". "0.5" is refused as below 1,
// "1.5" as not whole, and "1000001" under the same text as a malformed entry. `refusal` is written
// without a test, so it must point to a string; it is left alone on success.
std::optional<int> ReadExchangeCount(const QString& text, QString* refusal)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(?:\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    bool ok = false;
    const Money n = Money::parse(text.trimmed(), &ok);
    if (!number.match(text).hasMatch() || !ok || n > Money::fromInt(1000000)) {
        *refusal = QStringLiteral("兑换数格式非法");
        return std::nullopt;
    }
    if (n < Money::fromInt(1)) {
        *refusal = QStringLiteral("兑换数量最少为1");
        return std::nullopt;
    }
    if (n.units() % Money::fromInt(1).units() != 0) {
        *refusal = QStringLiteral("兑换数量应为整数");
        return std::nullopt;
    }
    // Both sides are in Money's smallest units, so the quotient is the plain count. The limit of
    // 1000000 above keeps it within an int.
    return int(n.units() / Money::fromInt(1).units());
}

// Multiplies each template quantity by the count, so an item A with ItemNum 2 exchanged 3 times
// reads "A(6)"; items are joined by "/". The left join keeps an item in the list even when Prices
// has no row for it.
QString ExchangePriceList(db::Database& db, qint64 templateId, int count)
{
    const db::RecordSet items = db.query(
        QStringLiteral("SELECT T.ItemNum, P.PriceName FROM Card_JFExchange_Template_Prices T "
                       "LEFT JOIN Prices P ON P.PriceID = T.PriceID WHERE T.SourceID = ? ORDER BY T.ID"),
        {templateId});
    QStringList parts;
    for (const db::Row& it : items)
        parts << it.text(QStringLiteral("PriceName")) + u'(' + (it.money(QStringLiteral("ItemNum")) * count).toString() + u')';
    // Empty text, never Null, for a template without items.
    const QString list = parts.join(u'/');
    return list.isNull() ? QStringLiteral("") : list;
}

// One attempt at the whole exchange. The order matters: the card's state is checked, its balances
// are moved and logged, then the exchange row is inserted, because the item ledger rows need its
// ID. A throw before tx.commit() books none of it.
static qint64 writeJFExchangeOnce(db::Database& db, const JFExchangeRequest& r, CommitWatch<qint64>& watch)
{
    db::Transaction tx(db);
    // Checked inside the transaction even though QueryJFExchangeCard applies similar tests, since
    // the card may have been lost, paused or put in debt after it was shown.
    checkCard(db, r.cardNo, r.today);

    const db::RecordSet tpl = db.query(
        QStringLiteral("SELECT UseJiFen, GainMoney, GainGiftMoney FROM Card_JFExchange_Template WHERE ID = ?"),
        {r.templateId});
    if (tpl.isEmpty()) throw JFExchangeRefused(QStringLiteral("兑换时发生错误，未找到兑换模板"));
    // All amounts come from the template as it is now, times the count: a template of 100 points
    // for 10 exchanged 3 times takes 300 points and credits 30.
    const Money points = tpl.first().money(QStringLiteral("UseJiFen")) * r.count;
    const Money money = tpl.first().money(QStringLiteral("GainMoney")) * r.count;
    const Money gift = tpl.first().money(QStringLiteral("GainGiftMoney")) * r.count;
    // Without this, a template that asks for 0 points would hand out money and items for nothing,
    // and a negative one would add points.
    if (!(points > Money())) throw JFExchangeRefused(QStringLiteral("积分兑换时，模板定义的使用积分必须要大于0!"));

    // The points are taken only while they cover the exchange: two
    // workstations exchanging on one card cannot overdraw it.
    const db::Dialect& m = db.dialect();
    // The placeholder %3 stands twice in the text, so its subtraction is written out twice and the
    // points are bound twice, the second time after the card number. With 250 points, an exchange
    // of 300 gives -50, fails the test and changes no row.
    if (db.exec(QStringLiteral("UPDATE Cards SET RemainNum = %1, GiftMoney = %2, JiFen = %3 WHERE CardNo = ? AND %3 >= 0")
                    .arg(m.moneyAdd("COALESCE(RemainNum, 0)", "?"), m.moneyAdd("COALESCE(GiftMoney, 0)", "?"),
                         m.moneySub("COALESCE(JiFen, 0)", "?")),
                {money.toDb(), gift.toDb(), points.toDb(), r.cardNo, points.toDb()}) != 1)
        throw JFExchangeRefused(QStringLiteral("卡号 ") + r.cardNo + QStringLiteral(" 积分结余不足以兑换！"));
    writeLedger(db, r.cardNo, JFExchangeCode, points, money, gift, r.userCode, r.time);

    // The name, the amounts and the item list are stored as they were at the exchange, so the
    // report does not read the template again.
    db.exec(QStringLiteral("INSERT INTO Card_JFExchangeList (CardNo, TemplateID, TemplateName, ExchangeNum, UseJiFen, "
                           "GainMoney, GainGiftMoney, PriceList, Remark, UserCode, ModiTime, AuthorizeUser) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?)"),
            {r.cardNo, r.templateId, r.templateName, Money::fromInt(r.count).toDb(), points.toDb(), money.toDb(),
             gift.toDb(), ExchangePriceList(db, r.templateId, r.count), r.userCode, r.time,
             r.authoriser.isNull() ? QStringLiteral("") : r.authoriser});
    // Has to be taken before the item inserts below, which would change the last ID.
    const qint64 exchangeId = db.lastInsertId();

    // The card's items as they are now; rows added below join them.
    QVector<CardItem> held;
    for (const db::Row& c : db.query(QStringLiteral("SELECT ") + ItemColumns +
                                         QStringLiteral(" FROM Card_Item_Prices WHERE CardNo = ? ORDER BY ID"),
                                     {r.cardNo}))
        held.push_back({c.toInt(QStringLiteral("ID")), c.text(QStringLiteral("PriceType")), c.text(QStringLiteral("PriceID")),
                        int(c.toInt(QStringLiteral("R_FreeBL"))), c.money(QStringLiteral("ItemMoney")),
                        c.money(QStringLiteral("R_AccountMoney"))});
    const db::RecordSet grants = db.query(
        QStringLiteral("SELECT ID, PriceType, PriceID, ItemNum, ItemMoney, 0 AS RemainNum, "
                       "CASE WHEN COALESCE(FreeBL, 0) = 0 THEN 0 ELSE 1 END AS R_FreeBL, "
                       "COALESCE(AccountMoney, 0) AS R_AccountMoney "
                       "FROM Card_JFExchange_Template_Prices WHERE SourceID = ? ORDER BY ID"),
        {r.templateId});
    for (const db::Row& g : grants) {
        // A template row without a quantity stops the whole exchange. It is thrown as a DbError
        // and not as a JFExchangeRefused, so it is not told as an ordinary refusal.
        if (g.isNull(QStringLiteral("ItemNum"))) throw db::DbError(QStringLiteral("兑换模板的项目数量为空"));
        // Units granted in all: an ItemNum of 2 exchanged 3 times gives 6.
        const Money q = g.money(QStringLiteral("ItemNum")) * r.count;
        const CardItem want{0, g.text(QStringLiteral("PriceType")), g.text(QStringLiteral("PriceID")),
                            int(g.toInt(QStringLiteral("R_FreeBL"))), g.money(QStringLiteral("ItemMoney")),
                            g.money(QStringLiteral("R_AccountMoney"))};
        qint64 itemId = 0;
        // Units may be added to a held row only when type, price, gift flag, unit price and
        // account value all agree. Otherwise units of different worth would share one row, and a
        // later conversion to money would credit them at the wrong value. The codes are compared
        // without regard to case; the row with the lowest ID wins.
        for (const CardItem& h : held)
            if (h.priceId.compare(want.priceId, Qt::CaseInsensitive) == 0 &&
                h.priceType.compare(want.priceType, Qt::CaseInsensitive) == 0 && h.gift == want.gift &&
                h.itemMoney == want.itemMoney && h.accountMoney == want.accountMoney) {
                itemId = h.id;
                break;
            }
        if (itemId == 0) {
            // A new row starts with AllNum and RemainNum both at the granted units. ItemMoney is
            // passed as the template row's own value, not by way of Money.
            db.exec(QStringLiteral("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, "
                                   "AccountMoney, RemainNum) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {r.cardNo, want.priceType, want.priceId, want.gift, q.toDb(), g.value(QStringLiteral("ItemMoney")),
                     want.accountMoney.toDb(), q.toDb()});
            itemId = db.lastInsertId();
            // Joins the held rows, so a second grant of the same item in this template raises the
            // row just made instead of inserting another.
            CardItem added = want;
            added.id = itemId;
            held.push_back(added);
        } else {
            // Only the units left are raised; AllNum of a row already held stays as it was.
            db.exec(QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = %1 WHERE ID = ?")
                        .arg(m.moneyAdd("COALESCE(RemainNum, 0)", "?")),
                    {q.toDb(), itemId});
        }
        // Running values: a second grant of one item logs on top of the first.
        writeItemLedger(db, r.cardNo, want.priceType, want.priceId, want.gift, q, itemRemain(db, itemId), JFExchangeCode,
                        itemId, r.userCode, r.time, exchangeId);
    }

    // Requested before the commit, so a throw here stops the exchange as well.
    if (r.printCard) RequestCardFacePrint(db, r.pcName);
    // Comes last before the commit, when all rows are written: the ID noted here is what
    // RunJFExchange puts on the slip if the commit's answer is lost.
    watch.beforeCommit(exchangeId, CommitMark::row(QStringLiteral("Card_JFExchangeList"), QStringLiteral("ID"), exchangeId));
    tx.commit();
    return exchangeId;
}

qint64 WriteJFExchange(db::Database& db, const JFExchangeRequest& r)
{
    // A commit whose answer was lost is looked up by the exchange row's ID.
    return RunMoneyTransaction<qint64>(db, JFExchangeOperation,
                                       [&](CommitWatch<qint64>& watch) { return writeJFExchangeOnce(db, r, watch); });
}

namespace {

// A cancellation written: its counter-row and who confirmed it, for its
// report (also the slip of one kept as not known).
struct JFExchangeCancelled {
    qint64 counterId = 0;
    QString confirming;
};

} // namespace

// Undoes one exchange in one transaction: the exchange row is marked, the card's balances are
// moved back and logged, each granted item is taken back and logged, and a counter-row with
// negated amounts is inserted. The amounts come from the stored exchange. If the balances or one
// item no longer cover it, the whole cancellation is refused, so there is no partial undo.
static JFExchangeCancelled cancelJFExchangeOnce(db::Database& db, qint64 exchangeId, const QString& userCode,
                                                const QString& confirmingUser, const QString& time,
                                                CommitWatch<JFExchangeCancelled>& watch)
{
    // A null string is turned into empty text, so CancelAuthorizeUser gets '' when nobody had to
    // confirm.
    const QString confirming = confirmingUser.isNull() ? QStringLiteral("") : confirmingUser;
    db::Transaction tx(db);
    const db::RecordSet es = db.query(
        QStringLiteral("SELECT CardNo, UserCode, UseJiFen, GainMoney, GainGiftMoney FROM Card_JFExchangeList WHERE ID = ?"),
        {exchangeId});
    // Lets a missing record pass, as there is no user to compare; the next condition refuses it
    // with the text for a record already cancelled.
    if (!es.isEmpty() && es.first().text(QStringLiteral("UserCode")).compare(userCode, Qt::CaseInsensitive) != 0)
        throw JFExchangeRefused(QStringLiteral("该记录不是你操作的，不可以撤消！"));
    // Marked first and only while open: of two cancellations one finds no row.
    if (es.isEmpty() ||
        db.exec(QStringLiteral("UPDATE Card_JFExchangeList SET CancelTime = ?, CancelUser = ?, CancelAuthorizeUser = ? "
                               "WHERE ID = ? AND CancelTime IS NULL"),
                {time, userCode, confirming, exchangeId}) != 1)
        throw JFExchangeRefused(QStringLiteral("该记录已经撤消，不可以重复撤消操作！"));
    // `es` was read before the row was marked. That does no harm, because the marking changes only
    // the cancel columns and none of those used here.
    const db::Row& e = es.first();
    const QString card = e.text(QStringLiteral("CardNo"));
    const Money points = e.money(QStringLiteral("UseJiFen"));
    const Money money = e.money(QStringLiteral("GainMoney"));
    const Money gift = e.money(QStringLiteral("GainGiftMoney"));

    // What was credited is taken back only while the card still holds it.
    const db::Dialect& m = db.dialect();
    const QString remainLeft = m.moneySub("COALESCE(RemainNum, 0)", "?");
    const QString giftLeft = m.moneySub("COALESCE(GiftMoney, 0)", "?");
    // Both subtractions stand twice in the text, once to set and once to test, so money and gift
    // are bound again after the card number. With 20 left of a credited 30 the test gives -10 and
    // no row changes. The points are added back without a condition.
    if (db.exec(QStringLiteral("UPDATE Cards SET RemainNum = %1, GiftMoney = %2, JiFen = %3 "
                               "WHERE CardNo = ? AND %1 >= 0 AND %2 >= 0")
                    .arg(remainLeft, giftLeft, m.moneyAdd("COALESCE(JiFen, 0)", "?")),
                {money.toDb(), gift.toDb(), points.toDb(), card, money.toDb(), gift.toDb()}) != 1) {
        // Finds out why no row changed: the card is gone, or its balance is short; if neither
        // holds, it must be the gift money.
        const db::RecordSet cs = db.query(QStringLiteral("SELECT RemainNum FROM Cards WHERE CardNo = ?"), {card});
        if (cs.isEmpty()) throw JFExchangeRefused(QStringLiteral("未找到该卡的信息，操作无效！"));
        if (cs.first().money(QStringLiteral("RemainNum")) < money)
            throw JFExchangeRefused(QStringLiteral("该卡的余额不足以减扣撤消兑换的减扣额，可能已经消费过。操作无效！"));
        throw JFExchangeRefused(QStringLiteral("该卡的赠送金额不足以减扣撤消兑换的减扣额，可能已经消费过。操作无效！"));
    }
    // Negated amounts under the cancel code: returning 300 points logs Use_JiFen -300, so the sums
    // over both ledger rows come to 0.
    writeLedger(db, card, JFExchangeCancelCode, -points, -money, -gift, userCode, time);

    // The ledger tells which item row received each grant and how much, including rows the
    // exchange itself created. The filter on the code matters because the cancellation's own rows
    // carry the same exchange ID.
    const db::RecordSet items = db.query(
        QStringLiteral("SELECT PriceType, PriceID, FreeBL, GainNum, CardItem_ID FROM Card_Item_UseList "
                       "WHERE JFExchangeID = ? AND BillCode = ? ORDER BY ID"),
        {exchangeId, JFExchangeCode});
    for (const db::Row& i : items) {
        const qint64 itemId = i.toInt(QStringLiteral("CardItem_ID"));
        const Money gain = i.money(QStringLiteral("GainNum"));
        // Taken back only while the item still holds the units: of 6 granted with 4 left, 4 - 6 =
        // -2 fails the test, and the throw also drops the changes made above. An item raised by
        // two grants has two ledger rows and is reduced twice.
        if (db.exec(QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = %1 WHERE ID = ? AND CardNo = ? AND %2 >= 0")
                        .arg(m.moneySub("RemainNum", "?"), m.moneySub("RemainNum", "?")),
                    {gain.toDb(), itemId, card, gain.toDb()}) != 1)
            throw JFExchangeRefused(
                QStringLiteral("该卡的划卡或赠送项目的余额不足以减扣撤消兑换的减扣额，可能已经消费过。操作无效！"));
        writeItemLedger(db, card, i.text(QStringLiteral("PriceType")), i.text(QStringLiteral("PriceID")),
                        int(i.toInt(QStringLiteral("FreeBL"))), -gain, itemRemain(db, itemId), JFExchangeCancelCode,
                        itemId, userCode, time, exchangeId);
    }

    // The counter-row copies the exchange with its numbers negated and points back to it through
    // CancelSourceID. ModiTime is the time of the cancellation, while UserCode stays that of the
    // exchange. CancelTime is set as well, so the marking update above, which asks for a Null
    // CancelTime, does not match a counter-row.
    db.exec(QStringLiteral("INSERT INTO Card_JFExchangeList (CardNo, TemplateID, TemplateName, ExchangeNum, UseJiFen, "
                           "GainMoney, GainGiftMoney, PriceList, Remark, UserCode, ModiTime, AuthorizeUser, CancelUser, "
                           "CancelTime, CancelAuthorizeUser, CancelSourceID) "
                           "SELECT CardNo, TemplateID, TemplateName, 0 - ExchangeNum, 0 - UseJiFen, 0 - GainMoney, "
                           "0 - GainGiftMoney, PriceList, Remark, UserCode, ?, AuthorizeUser, ?, ?, ?, ID "
                           "FROM Card_JFExchangeList WHERE ID = ?"),
            {time, userCode, time, confirming, exchangeId});
    // The counter-row's ID, not the exchange's: the exchange row existed before this transaction,
    // so finding it would prove nothing about the commit.
    const JFExchangeCancelled done{db.lastInsertId(), confirming};
    watch.beforeCommit(done, CommitMark::row(QStringLiteral("Card_JFExchangeList"), QStringLiteral("ID"), done.counterId));
    tx.commit();
    return done;
}

static JFExchangeCancelled cancelJFExchange(db::Database& db, qint64 exchangeId, const QString& userCode,
                                            const QString& confirmingUser, const QString& time)
{
    // A commit whose answer was lost is looked up by the counter-row's ID.
    return RunMoneyTransaction<JFExchangeCancelled>(
        db, JFExchangeCancelOperation, [&](CommitWatch<JFExchangeCancelled>& watch) {
            return cancelJFExchangeOnce(db, exchangeId, userCode, confirmingUser, time, watch);
        });
}

qint64 CancelJFExchange(db::Database& db, qint64 exchangeId, const QString& userCode, const QString& confirmingUser,
                        const QString& time)
{
    return cancelJFExchange(db, exchangeId, userCode, confirmingUser, time).counterId;
}

bool PrintJFExchangeCancelReport(db::Database& db, qint64 counterId, const QString& confirming,
                                 const QString& caption)
{
    return PrintCardTemplate(
        JFExchangeCancelReportFile,
        [&] {
            // The report is made from the counter-row, so its count and amounts print as negative
            // numbers.
            return std::optional(JFExchangeReportData(db, counterId, QStringLiteral("备注：撤消确认工号  ") + confirming));
        },
        caption, ReportPrintFailedText);
}

// A cancellation written: told, and its report.
static void cancelled(db::Database& db, const JFExchangeCancelled& done, const QString& caption)
{
    box::MsgBox(QStringLiteral("撤消成功，准备打印报表"), box::vbInformation, caption);
    if (done.counterId > 0) PrintJFExchangeCancelReport(db, done.counterId, done.confirming, caption);
}

// Named by the exchange record's ID and not by the card, as each exchange can be cancelled on its
// own. It carries no amount.
CommitParticulars JFExchangeCancelRequest(const JFExchangeLine& line)
{
    const QString id = line.id.trimmed();
    return {JFExchangeCancelKind, JFExchangeCancelOperation, id,
            QStringLiteral("兑换记录 ") + id + QStringLiteral("（卡号 ") + line.cardNo + QStringLiteral("）"),
            std::nullopt, {}};
}

// Returns whether the caller's list should be read again. It is false while nothing can have
// changed, such as a wrong card number or a declined question, and true from the confirmation on,
// even after a refusal or a failure, since the record may by then differ from the line shown.
bool RunJFExchangeCancel(db::Database& db, const JFExchangeLine& line, const JFExchangeCancelHooks& h)
{
    const QString& caption = h.caption;
    const auto info = [&](const QString& text) { box::MsgBox(text, box::vbInformation, caption); };
    if (line.id.trimmed().isEmpty()) return false;
    if (!line.cancelTime.trimmed().isEmpty()) {
        info(QStringLiteral("该记录已撤消"));
        return false;
    }
    // Judged from the line as shown, to answer before more is asked; cancelJFExchangeOnce repeats
    // the test on the stored row.
    if (line.userCode.compare(h.userCode, Qt::CaseInsensitive) != 0) {
        info(QStringLiteral("该记录不是你操作的，不可以撤消！"));
        return false;
    }
    // A cancellation of this exchange told as not known is settled first;
    // once settled, the list is read again.
    const CommitParticulars request = JFExchangeCancelRequest(line);
    // When the earlier cancellation is no longer open after the check, the record's state may have
    // changed, so true asks for a fresh list; while it is still open, false leaves the list alone.
    if (!KeptCommits::mayRun(db, request, caption)) return !KeptCommits::isOpen(request.kind, request.subject);
    // Typed again exactly: same characters, same case, no blanks trimmed.
    if (box::InputBox(QStringLiteral("请再输入一次该兑换记录的卡号："), caption) != line.cardNo || line.cardNo.isEmpty()) {
        info(QStringLiteral("输入的卡号不正确！"));
        return false;
    }
    if (box::MsgBox(QStringLiteral("是否要撤消该积分兑换记录？"), box::vbYesNo | box::vbQuestion, caption) != box::vbYes)
        return false;

    const qint64 id = line.id.trimmed().toLongLong();
    QString failure;
    QString confirming;
    JFExchangeCancelled done;
    try {
        const QString roles =
            GetSystemSetup(db, SetupMain, JFExchangeCancelRolesSetting, QString(),
                           QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限"))
                .trimmed();
        // Stays empty when the setting names no roles. Otherwise it becomes the cashier's own code
        // or that of the person who confirmed.
        confirming = QStringLiteral("");
        if (!roles.isEmpty()) {
            if (CheckUserRole(h.userCode, roles, true)) {
                confirming = h.userCode;
            } else {
                const QString affirmed = h.affirm ? h.affirm() : QString();
                // A closed dialog or a missing hook ends the cancellation without a message.
                if (affirmed.isEmpty()) return true;
                if (!CheckUserRole(affirmed, roles, true)) {
                    info(QStringLiteral("你无确认的权限"));
                    return true;
                }
                confirming = affirmed;
            }
        }
        // One time for the mark, both ledgers and the counter-row, taken after the questions have
        // been answered.
        const QString time = h.serverTime ? h.serverTime()
                                          : db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
        done = cancelJFExchange(db, id, h.userCode, confirming, time);
    } catch (const JFExchangeRefused& e) {
        info(e.text());
        return true;
    } catch (const CommitOutcomeUnknown& e) {
        // Keeps what the report would need, the counter-row's ID and the confirming code. The slip
        // stays empty when the exception carries nothing noted.
        QJsonObject slip;
        if (const JFExchangeCancelled* noted = e.noted<JFExchangeCancelled>())
            slip = {{QStringLiteral("counterId"), QString::number(noted->counterId)},
                    {QStringLiteral("confirming"), noted->confirming}};
        KeptCommits::keepAndTell(db, request, e, caption, slip);
        return true;
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    // Refusals and unknown commits have returned in their handlers, so an ID still at 0 means the
    // last handler ran and `failure` holds its reason.
    if (done.counterId == 0) {
        box::MsgBox(QStringLiteral("操作不成功，原因：") + failure, box::vbCritical, caption);
        return true;
    }
    // The points and money are back on the card: an exchange found in
    // before is no longer alike a later one.
    cards::CardChanged(line.cardNo);
    cancelled(db, done, caption);
    return true;
}

// Serves exchanges and counter-rows alike; `source` is filled from CancelSourceID, which a
// cancellation sets. The three balances are joined from Cards and so are those at printing time: a
// report printed again later can show other balances beside the same exchange. The joins are
// optional, so a missing card or user does not suppress the report.
report::ReportData JFExchangeReportData(db::Database& db, qint64 id, const QString& remark)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT E.CardNo, E.TemplateName, E.ExchangeNum, E.UseJiFen, E.GainMoney, E.GainGiftMoney, "
                       "E.PriceList, E.UserCode, E.ModiTime, E.AuthorizeUser, E.CancelSourceID, C.ClientName, "
                       "C.RemainNum, C.GiftMoney, C.JiFen, U.ChineseName FROM Card_JFExchangeList E "
                       "LEFT JOIN Cards C ON C.CardNo = E.CardNo LEFT JOIN Users U ON U.UserCode = E.UserCode "
                       "WHERE E.ID = ?"),
        {id});
    if (rs.isEmpty()) throw report::ReportError(QStringLiteral("找不到积分兑换记录 ") + QString::number(id));
    const db::Row& r = rs.first();
    report::ReportData d;
    d.values = {{QStringLiteral("id"), QString::number(id)},
                {QStringLiteral("source"), r.text(QStringLiteral("CancelSourceID"))},
                {QStringLiteral("card"), r.text(QStringLiteral("CardNo"))},
                {QStringLiteral("holder"), r.text(QStringLiteral("ClientName"))},
                {QStringLiteral("template"), r.text(QStringLiteral("TemplateName"))},
                {QStringLiteral("count"), r.money(QStringLiteral("ExchangeNum")).toString()},
                {QStringLiteral("points"), r.money(QStringLiteral("UseJiFen")).toString()},
                {QStringLiteral("money"), r.money(QStringLiteral("GainMoney")).toString()},
                {QStringLiteral("gift"), r.money(QStringLiteral("GainGiftMoney")).toString()},
                {QStringLiteral("items"), r.text(QStringLiteral("PriceList"))},
                {QStringLiteral("remain"), r.money(QStringLiteral("RemainNum")).toString()},
                {QStringLiteral("giftLeft"), r.money(QStringLiteral("GiftMoney")).toString()},
                {QStringLiteral("pointsLeft"), r.money(QStringLiteral("JiFen")).toString()},
                {QStringLiteral("authoriser"), r.text(QStringLiteral("AuthorizeUser"))},
                {QStringLiteral("user"), r.text(QStringLiteral("UserCode"))},
                {QStringLiteral("userName"), r.text(QStringLiteral("ChineseName"))},
                {QStringLiteral("time"), r.text(QStringLiteral("ModiTime")).left(19)},
                {QStringLiteral("BG"), remark}};
    return d;
}

bool PrintJFExchangeReport(db::Database& db, qint64 id, const QString& caption, const QString& failure)
{
    return PrintCardTemplate(
        JFExchangeReportFile, [&] { return std::optional(JFExchangeReportData(db, id)); }, caption, failure);
}

// A missing key means on for the report and off for the card print. The value is read by its
// leading number, which must equal 1: "1", "1.0" and "1abc" are on, while "0", "10" and "yes" are
// off.
bool ReadJFExchangePrintOption(const settings::IniFile& ini, JFExchangePrint option)
{
    const bool report = option == JFExchangePrint::Report;
    QString v = ini.read(PrintOptionSection, report ? JFExchangeReportKey : JFExchangeCardKey,
                         report ? QStringLiteral("1") : QStringLiteral("0"));
    // Null characters are dropped first, as one in front of the digit would keep the pattern from
    // matching.
    v.remove(QChar(0));
    static const QRegularExpression lead(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)"));
    const auto m = lead.match(v.left(30));
    return m.hasMatch() && Money::parse(m.captured(0).trimmed()) == Money::fromInt(1);
}

// Writes exactly "1" or "0", the forms ReadJFExchangePrintOption reads back as on and off.
bool WriteJFExchangePrintOption(const settings::IniFile& ini, JFExchangePrint option, bool on)
{
    return ini.write(PrintOptionSection, option == JFExchangePrint::Report ? JFExchangeReportKey : JFExchangeCardKey,
                     on ? QStringLiteral("1") : QStringLiteral("0"));
}

// Gathers what the exchange window shows for a card, or sets `refusal` and returns nothing. It
// changes no data and locks nothing, so its answer can be out of date by the time of the exchange;
// checkCard tests the state again and adds the check for debts.
std::optional<JFExchangeCard> QueryJFExchangeCard(db::Database& db, const QString& cardNo, const QDate& today,
                                                  QString* refusal)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM Cards WHERE CardNo = ?"), {cardNo});
    // Sets the text and gives back nullopt in one step. `refusal` is not tested, so the caller
    // must pass a string.
    const auto refuse = [&](const char* text) {
        *refusal = QString::fromUtf8(text);
        return std::nullopt;
    };
    if (rs.isEmpty()) return refuse("此卡不存在");
    const db::Row& c = rs.first();
    if (!c.text(QStringLiteral("LostDate")).isEmpty()) return refuse("该卡已挂失，不可以兑换！");
    if (!c.text(QStringLiteral("PauseTime")).isEmpty()) return refuse("该卡已暂停使用，不可以兑换！");
    if (c.text(QStringLiteral("ReplDay")).isEmpty()) return refuse("该卡未发行，不可以兑换！");
    const QDate end = dateOf(c.text(QStringLiteral("EndDay")));
    if (end.isValid() && end < today) return refuse("该卡已过有效期，不可以兑换!");

    JFExchangeCard card;
    const QString holder = c.text(QStringLiteral("ClientName"));
    // A card without a holder's name shows "0" in its place.
    card.holder = holder.isEmpty() ? QStringLiteral("0") : holder;
    card.remain = c.money(QStringLiteral("RemainNum")).toString();
    card.gift = c.money(QStringLiteral("GiftMoney")).toString();
    card.points = c.money(QStringLiteral("JiFen")).toString();
    card.validity = c.text(QStringLiteral("StartDay")).left(10) + QStringLiteral(" 至 ") + c.text(QStringLiteral("EndDay")).left(10);
    const QDate birthday = dateOf(c.text(QStringLiteral("Birthday")));
    // Month and day are compared and the year is left out: a birthday of 1990-06-11 gives the
    // notice on 2025-06-11. One on 29 February shows in leap years only.
    if (birthday.isValid() && birthday.month() == today.month() && birthday.day() == today.day())
        card.birthdayNotice = QStringLiteral("当天(") + birthday.toString(QStringLiteral("MM-dd")) + QStringLiteral(")为该持卡人的生日");
    // The type also selects the templates. It is searched for with a comma on both sides, so type
    // 1 is found in ",1,2," but not in ",11,2,"; ApplyCardType therefore needs its leading and
    // trailing commas.
    const QString type = c.text(QStringLiteral("CardType"));
    const db::RecordSet t = db.query(QStringLiteral("SELECT CardName FROM CardTypes WHERE CardType = ?"), {type});
    if (!t.isEmpty()) card.cardName = t.first().text(QStringLiteral("CardName"));
    // A card without a type matches no template.
    if (!type.isEmpty())
        for (const db::Row& r : db.query(QStringLiteral("SELECT ID, TemplateName FROM Card_JFExchange_Template "
                                                         "WHERE ApplyCardType LIKE ? ORDER BY Tno, ID"),
                                          {QStringLiteral("%,") + type + QStringLiteral(",%")})) {
            // The two lists are filled in step: the same index gives a template's ID and its name.
            card.templateIds << r.toInt(QStringLiteral("ID"));
            card.templateNames << r.text(QStringLiteral("TemplateName"));
        }
    return card;
}

// Builds the text shown for a template, for a single exchange and not multiplied by a count.
// Nothing is returned when the template does not exist, which differs from a template without
// items: that one gives the text with the points and amounts alone.
std::optional<QString> JFExchangeDescription(db::Database& db, qint64 templateId)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT UseJiFen, GainMoney, GainGiftMoney FROM Card_JFExchange_Template WHERE ID = ?"), {templateId});
    if (rs.isEmpty()) return std::nullopt;
    const db::Row& t = rs.first();
    const QString crlf = QStringLiteral("\r\n");
    const QString line = QStringLiteral("  ") + QString(45, u'-');
    QString d = crlf + QStringLiteral("  所需积分：") + t.money(QStringLiteral("UseJiFen")).toString() + crlf + crlf + line +
                crlf + crlf + QStringLiteral("  获取金额：") + t.money(QStringLiteral("GainMoney")).toString() + crlf + crlf +
                QStringLiteral("  赠送金额：") + t.money(QStringLiteral("GainGiftMoney")).toString() + crlf;
    // Lists items of type 保健 that have a row in Prices. ExchangePriceList uses a left join and no
    // type filter, so it can name more items than this text does.
    const db::RecordSet items = db.query(
        QStringLiteral("SELECT P.PriceName, T.FreeBL, T.ItemNum, T.ItemMoney FROM Prices P "
                       "INNER JOIN Card_JFExchange_Template_Prices T ON P.PriceID = T.PriceID "
                       "WHERE T.SourceID = ? AND T.PriceType = '保健' ORDER BY T.ID"),
        {templateId});
    if (items.isEmpty()) return d;
    d += crlf + crlf + line + crlf + QStringLiteral("        (划卡\\赠送)  项  目  明  细") + crlf + line + crlf;
    bool first = true;
    for (const db::Row& i : items) {
        // Puts an empty line between two items but none before the first, as each item already
        // ends with its own line break.
        if (!first) d += crlf;
        first = false;
        d += QStringLiteral("   保健项目") + (i.toBool(QStringLiteral("FreeBL")) ? QStringLiteral("(赠送)") : QStringLiteral("(划卡)")) +
             QStringLiteral("：") + i.text(QStringLiteral("PriceName")) + QStringLiteral("   数量：") +
             i.money(QStringLiteral("ItemNum")).toString() + QStringLiteral("   标准单价：") +
             i.money(QStringLiteral("ItemMoney")).toString() + crlf;
    }
    return d;
}

// Names the exchange by its card, with template and count as the particulars. No amount is given,
// because the form holds none; the amounts are read from the template inside the transaction.
CommitParticulars JFExchangeFormRequest(const JFExchangeForm& form)
{
    return {JFExchangeKind, JFExchangeOperation, form.cardNo, QStringLiteral("卡号 ") + form.cardNo, std::nullopt,
            QStringLiteral("兑换模板 ") + form.templateName + QStringLiteral("，数量 ") + form.count.trimmed()};
}

// An exchange written: the window told, "兑换成功" and the report.
static JFExchangeResult exchanged(db::Database& db, JFExchangeResult result, const JFExchangeForm& f,
                                  const JFExchangeHooks& h)
{
    // The hook runs before the message box, so the window is brought up to date while the cashier
    // still has the message in front of him. The exchange is committed by now, and a failed print
    // only shows in `printed`.
    if (h.done) h.done();
    box::MsgBox(QStringLiteral("兑换成功"), box::vbInformation, h.caption);
    if (f.printReport && result.exchangeId > 0) result.printed = PrintJFExchangeReport(db, result.exchangeId, h.caption);
    return result;
}

// Leads one exchange from the filled form to the report. Form errors are answered first, then an
// earlier unknown exchange, the roles and the final question; only then is WriteJFExchange called.
// An `exchangeId` of 0 in the result means that no exchange is known to be written, and
// `outcomeUnknown` marks the case where the commit's answer was lost.
JFExchangeResult RunJFExchange(db::Database& db, const JFExchangeForm& f, const JFExchangeHooks& h)
{
    JFExchangeResult result;
    const QString& caption = h.caption;
    const auto info = [&](const QString& text) { box::MsgBox(text, box::vbInformation, caption); };
    if (f.templateId <= 0) {
        info(QStringLiteral("请选择积分兑换模板"));
        return result;
    }
    QString why;
    const std::optional<int> n = ReadExchangeCount(f.count, &why);
    if (!n) {
        info(why);
        return result;
    }
    // An exchange on this card told as not known is settled first: the
    // form stays filled after it, and a second press must not exchange twice.
    const CommitParticulars request = JFExchangeFormRequest(f);
    if (!KeptCommits::mayRun(db, request, caption)) return result;
    QString failure;
    try {
        const QString roles = GetSystemSetup(db, SetupMain, JFExchangeRolesSetting, QString(),
                                             QStringLiteral("权限ID之间以逗号分隔"))
                                  .trimmed();
        // Stays empty when no roles are set and also when the cashier passes the check himself.
        // The cancellation differs here: it records the cashier's own code in the second case.
        QString authoriser = QStringLiteral("");
        if (!roles.isEmpty() && !CheckUserRole(h.userCode, roles, false)) {
            const QString affirmed = h.affirm ? h.affirm() : QString();
            // A closed dialog or a missing hook ends the exchange without a message.
            if (affirmed.isEmpty()) return result;
            if (!CheckUserRole(affirmed, roles, false)) {
                info(QStringLiteral("你无确认的权限"));
                return result;
            }
            authoriser = affirmed;
        }
        if (box::MsgBox(QStringLiteral("是否确认积分兑换?"), box::vbYesNo | box::vbQuestion, caption) != box::vbYes)
            return result;
        JFExchangeRequest r;
        r.cardNo = f.cardNo;
        r.templateId = f.templateId;
        r.templateName = f.templateName;
        r.count = *n;
        r.userCode = h.userCode;
        r.authoriser = authoriser;
        r.time = h.serverTime ? h.serverTime() : db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
        // The day for the card's validity comes from the hook or the workstation's clock, while
        // `time` above comes from the hook or the database. The two can name different days around
        // midnight or when the clocks disagree.
        r.today = h.today ? h.today() : wsclock::now().date();
        r.printCard = f.printCard;
        r.pcName = h.pcName;
        result.exchangeId = WriteJFExchange(db, r);
    } catch (const JFExchangeRefused& e) {
        // The opening words decide the icon: the refusal for a missing template in
        // writeJFExchangeOnce starts with them and is shown as an error, other refusals as
        // information. Rewording that text would change the icon.
        box::MsgBox(e.text(), e.text().startsWith(QStringLiteral("兑换时发生错误")) ? box::vbCritical : box::vbInformation,
                    caption);
        return result;
    } catch (const CommitOutcomeUnknown& e) {
        // The exchange row's ID is kept when it was noted before the commit; otherwise the slip is
        // empty.
        QJsonObject slip;
        if (const qint64* id = e.noted<qint64>()) slip = {{QStringLiteral("exchangeId"), QString::number(*id)}};
        KeptCommits::keepAndTell(db, request, e, caption, slip);
        result.outcomeUnknown = true;
        return result;
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    // Refusals and unknown commits have returned above, so 0 here means the last handler ran and
    // left its reason in `failure`.
    if (result.exchangeId == 0) {
        box::MsgBox(QStringLiteral("兑换不成功，原因：") + failure, box::vbCritical, caption);
        return result;
    }
    // Comes after the write has succeeded and before the messages and the printing, so a print
    // that fails has no bearing on it.
    KeptCommits::done(request);
    return exchanged(db, result, f, h);
}

} // namespace cardservice
