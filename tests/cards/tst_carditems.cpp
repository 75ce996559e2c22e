// Card items at checkout without the window: the items a bill line is
// offered, the proposal, the checks of a use in quantity and amount modes,
// the period limits, cancelling, and what the card dialog reads back.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cards/CardItemPick.h"
#include "cards/CardLoad.h"
#include "cards/CardItems.h"
#include "cards/CardPayInfo.h"
#include "checkout/PayBill.h"
#include "core/ServerTime.h"

#include <QtTest>

using namespace cards;

namespace {

// Turns a readable literal into Money, so that the tests state counts and amounts in decimal text
// and no binary fraction gets into a comparison.
Money m(const char* t) { return Money::parse(QString::fromUtf8(t)); }

const QString Card = QStringLiteral("8001");
const QString Ws = PricedVenue::Workstation;
const QString Me = TestVenue::CashierCode;

// The server's clock is pinned (TestDb::pinClock): an item's last day and
// the period of its limit are judged on the day of the code's own reading
// of the clock, which is then the day the rows were laid out on.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), Card, "01", "500");
        cardvenue::addCard(db(), "8002", "01", "500");
        t.pinClock();
    }
    // The connection belongs to the TestDb member, so the reference is good only as long as this
    // Venue lives.
    db::Database& db() { return t.db(); }

    // A working line of the cashier's bill.
    qint64 line(const QString& priceId, const char* num, const char* recv, const QString& hand = "A01")
    {
        // The same amount is bound twice, as ShouldMoney and as RecvMoney, so a line made here
        // carries no difference between the two.
        db().exec("INSERT INTO OrderTemp (UserCode, ComputerName, HandCode, EmpCode, HouseCode, PriceId, ItemNum,"
                  " ShouldMoney, RecvMoney, BG) VALUES (?, ?, ?, '', '', ?, ?, ?, ?, '')",
                  {Me, Ws, hand, priceId, m(num).toDb(), m(recv).toDb(), m(recv).toDb()});
        // Read before any other statement runs on the connection, since a later insert would
        // replace the id.
        const qint64 id = db().lastInsertId();
        // LoadItemLines is given this filter, so a line has to be entered in it before lineOf()
        // can find it.
        bill.orderIds << id;
        return id;
    }
    // Returns the new row's ID, which the tests use to tell apart items of the same price item.
    // The extra map sets further columns by name, such as ExpireDate, AccountMoney or TimesLimit.
    qint64 item(const QString& priceId, bool gift, const char* remain, const char* price, const QVariantMap& extra = {},
                const QString& cardNo = Card)
    {
        return cardvenue::addCardItem(db(), cardNo, priceId, gift, remain, price, extra);
    }
    // A row as the window writes it, by any cashier on any workstation.
    void use(qint64 orderId, qint64 itemId, const char* num, const char* money, const QString& user = Me,
             const QString& ws = Ws, const QString& cardNo = Card, const QVariant& account = {}, bool gift = false)
    {
        // The item's ID is bound twice, once for its own column and once for the subselect that
        // copies its price item. For an ID without an item row, as in dialogSums(), the subselect
        // yields null and the use is still written. No quantity or amount check runs here, so a
        // test can set up any state.
        db().exec("INSERT INTO Card_Item_RecvTemp (CardNo, OrderID, CardItem_ID, Use_PriceID, FreeBL, Use_Money,"
                  " AccountMoney, Use_ItemNum, UserCode, ModiTime, Computer_Name)"
                  " VALUES (?, ?, ?, (SELECT PriceID FROM Card_Item_Prices WHERE ID = ?), ?, ?, ?, ?, ?, GETDATE(), ?)",
                  {cardNo, orderId, itemId, itemId, gift ? 1 : 0, m(money).toDb(), account, m(num).toDb(), user, ws});
    }
    // Loads the lines afresh on each call, so the result is a snapshot: rows added by use()
    // afterwards do not show in it. Set up the uses first, then ask for the line.
    ItemLine lineOf(qint64 orderId)
    {
        for (const ItemLine& l : LoadItemLines(db(), bill, scope))
            if (l.orderId == orderId) return l;
        // A line that is not listed comes back as a default ItemLine and not as a failure.
        return {};
    }
    // Finds one item among those OfferItems gives for the line. An item that is not offered comes
    // back as a default PickItem, which is why confirm() compares the id before it goes on.
    PickItem pick(qint64 itemId, const ItemLine& l)
    {
        ScriptedBoxes quiet;
        for (const PickItem& p : OfferItems(db(), scope, l))
            if (p.id == itemId) return p;
        return {};
    }
    // Reads a result as one string per row, cells joined by a bar in column order, for example
    // "50|30|1|0". The order of rows is that of the statement, so a query that returns several
    // needs an ORDER BY to be comparable.
    QStringList rows(const QString& sql, const QVariantList& params = {})
    {
        QStringList out;
        const db::RecordSet rs = db().query(sql, params);
        for (const db::Row& r : rs) {
            QStringList cells;
            for (const QString& c : rs.columns()) {
                // Amounts read back without trailing zeros on both engines.
                const QString t = r.text(c);
                bool number = false;
                t.toDouble(&number);
                // Null is tested first, which keeps it apart from an empty text. Whatever parses
                // as a number goes through Money, codes made of digits included, so expected
                // values have to be written in Money's own form.
                cells << (r.isNull(c) ? QStringLiteral("null") : number ? Money::parse(t).toString() : t);
            }
            out << cells.join(u'|');
        }
        return out;
    }

    // Has to stay declared above the member that follows: members are built in declaration order,
    // and the next one's initializer calls share() on this one. Destruction runs the other way
    // round.
    TestDb t;
    PricedVenue v;
    checkout::BillFilter bill;
    // The cashier, the workstation and the card, in that order. It is passed to the calls that
    // load lines, offer items, check limits and cancel uses, and decides whose pending rows they
    // look at.
    ItemPickScope scope{Me, Ws, Card};
};

// The first ten characters of the server's time are its ISO date. The tests call this after
// building a Venue, when the clock is already pinned, so the dates of one case agree with each
// other.
QString today() { return QueryServerTime().left(10); }
// Calendar arithmetic through QDate, so an offset that crosses the end of a month or a year still
// gives a valid date.
QString dayOffset(int days) { return QDate::fromString(today(), Qt::ISODate).addDays(days).toString(Qt::ISODate); }

} // namespace

// Qt Test runs a test slot once for each row of its _data slot, and the slots that need a database
// build a new Venue each time, so no rows are carried from one case to the next. proposal() and
// periodStart() are plain calculations and have no engine column.
class TestCardItems : public QObject {
    Q_OBJECT
private slots:
    void offered_data() { ENGINE_DATA(); }
    void offered();
    void offerRefused_data();
    void offerRefused();
    void proposal_data();
    void proposal();
    void confirm_data();
    void confirm();
    void periodStart_data();
    void periodStart();
    void timesLimit_data();
    void timesLimit();
    void useColumnsAndCancel_data() { ENGINE_DATA(); }
    void useColumnsAndCancel();
    void dialogSums_data() { ENGINE_DATA(); }
    void dialogSums();
};

// One massage line (standard price 98): which of the card's items it is
// offered, in order, with their available counts.
void TestCardItems::offered()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 l = v.line(TestVenue::Massage, "3", "294");
    // Carries the earlier uses, so that they reduce what the items hold without touching the count
    // of the line under test.
    const qint64 other = v.line(TestVenue::Goods, "1", "10");
    // Holds 3, of which one is taken below by this cashier at this workstation, leaving the 2 that
    // the expected list shows. Counting the two foreign rows as well would leave 0 and drop the
    // item.
    const qint64 counted = v.item(TestVenue::Massage, false, "3", "98", {{"ExpireDate", dayOffset(30) + " 00:00:00"}});
    // Midnight at the start of today has already passed, yet the item must be offered: the last
    // day counts as a whole day. The next item, which ended one second before today, must not be.
    const qint64 giftToday = v.item(TestVenue::Massage, true, "2", "98", {{"ExpireDate", today() + " 00:00:00"}});
    v.item(TestVenue::Massage, false, "5", "98", {{"ExpireDate", dayOffset(-1) + " 23:59:59"}}); // expired
    const qint64 dearer = v.item(TestVenue::Ticket, false, "1", "120");                          // costs more
    v.item(TestVenue::Goods, false, "9", "10");                                                  // cheaper
    v.item(TestVenue::Massage, false, "0", "98");                                                // nothing left
    v.item(TestVenue::Massage, false, "4", "98", {{"PriceType", "美容"}});                       // other kind
    v.item(TestVenue::Massage, false, "4", "98", {}, "8002");                                    // other card
    // One count held and one taken leaves 0, so this item must be missing from the list although
    // its row still says 1.
    const qint64 takenUp = v.item(TestVenue::Massage, false, "1", "98");
    // The cashier's earlier rows of this card take counts; another
    // workstation's and another cashier's do not.
    v.use(other, counted, "1", "10");
    v.use(other, takenUp, "1", "10");
    v.use(other, counted, "1", "10", Me, "SY-09");
    v.use(other, counted, "1", "10", TestVenue::SupervisorCode);

    ScriptedBoxes boxes;
    const QList<PickItem> items = OfferItems(v.db(), v.scope, v.lineOf(l));
    VERIFY_BOXES(boxes);
    QStringList got;
    // The available count is compared in the same string as the caption, so a wrong count and a
    // wrong order both show up in a single list comparison.
    for (const PickItem& p : items) got << QStringLiteral("%1|%2|%3").arg(p.id).arg(p.caption, p.available.toString());
    // By price item: the ticket item (001) before the massage items (101).
    QCOMPARE(got, (QStringList{QStringLiteral("%1|浴资|1").arg(dearer), QStringLiteral("%1|中式足疗|2").arg(counted),
                               QStringLiteral("%1|中式足疗  (赠送)|2").arg(giftToday)}));
}

void TestCardItems::offerRefused_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("case_");
    QTest::addColumn<QString>("refusal"); // "" = offered
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "line's count used up") << "used up" << "该记录的消费数已赠送完毕";
        TestDb::newRow(e, "only a cheaper item") << "cheaper" << "无可用的赠送项目";
        TestDb::newRow(e, "every count taken by earlier rows") << "taken" << "无可用的赠送项目";
        TestDb::newRow(e, "no standard price: a dear item of another price") << "no price, other" << "无可用的赠送项目";
        TestDb::newRow(e, "no standard price: the same price item") << "no price, same" << "";
    }
}

void TestCardItems::offerRefused()
{
    QFETCH(QString, engine);
    QFETCH(QString, case_);
    QFETCH(QString, refusal);
    Venue v(engine);
    // Not const, because the cases without a standard price replace it with a goods line.
    qint64 l = v.line(TestVenue::Massage, "2", "196");
    // Two uses of 1 fill the line's count of 2, and one of them is from another card: the line's
    // count is shared by the cards. The item itself still has 4 left, so the refusal can only come
    // from the line.
    if (case_ == "used up") {
        const qint64 i = v.item(TestVenue::Massage, false, "5", "98");
        v.use(l, i, "1", "98");
        v.use(l, i, "1", "98", Me, Ws, "8002");
    } else if (case_ == "cheaper") {
        v.item(TestVenue::Goods, false, "5", "10");
    } else if (case_ == "taken") {
        // The single count is spent on a different line. The line under test keeps its full count
        // of 2, so the refusal has to come from the item's side.
        const qint64 i = v.item(TestVenue::Massage, false, "1", "98");
        v.use(v.line(TestVenue::Massage, "1", "98"), i, "1", "98");
    } else {
        // With a standard price of 0 there is nothing to compare prices against. The two cases
        // then show that the price item decides: 999999 does not help an item of another price
        // item, while one of the same price item is offered.
        v.db().exec("UPDATE Prices SET Price = 0 WHERE PriceID = ?", {TestVenue::Goods});
        l = v.line(TestVenue::Goods, "1", "10");
        v.item(case_.endsWith("same") ? TestVenue::Goods : TestVenue::Massage, false, "5", "999999");
    }
    ScriptedBoxes boxes;
    // An answer is scripted only where a refusal is expected; a successful offer asks nothing.
    if (!refusal.isEmpty()) boxes.answer(box::vbOK);
    const QList<PickItem> items = OfferItems(v.db(), v.scope, v.lineOf(l));
    VERIFY_BOXES(boxes);
    QCOMPARE(items.isEmpty(), !refusal.isEmpty());
    // Guarded because last() has a box to return only when one was shown.
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.last().text, refusal);
        QCOMPARE(boxes.last().title, CardItemsCaption);
    }
}

// What selecting an item proposes (no database).
void TestCardItems::proposal_data()
{
    QTest::addColumn<bool>("amountMode");
    QTest::addColumn<QString>("num");       // the line's count
    QTest::addColumn<QString>("used");      // its total used count
    QTest::addColumn<QString>("remainAmt"); // its remaining amount
    QTest::addColumn<QString>("available");
    QTest::addColumn<QString>("price"); // the item's ItemMoney
    QTest::addColumn<QString>("quantity"); // "-" = the box is left alone
    QTest::addColumn<bool>("zeroAmount");
    // The line has 3 - 1 = 2 open and the item 5, and the smaller of the two is proposed.
    QTest::newRow("count: the line's remaining count") << false << "3" << "1" << "100" << "5" << "98" << "2" << false;
    QTest::newRow("count: the item's available count") << false << "3" << "0" << "100" << "1.5" << "98" << "1.5" << false;
    // With 2 - 2 = 0 open there is nothing to propose, so setQuantity is false and the quantity
    // field means nothing.
    QTest::newRow("count: line used up") << false << "2" << "2" << "100" << "5" << "98" << "-" << false;
    // 300 / 98 is a little over 3, and only the whole counts are proposed.
    QTest::newRow("amount: whole counts the amount buys") << true << "9" << "0" << "300" << "9" << "98" << "3" << false;
    // Cutting off 196.5 / 98.5 would give 1. Rounding both to even first gives 196 / 98 = 2, while
    // rounding halves up would give 197 / 99 and so 1 again.
    QTest::newRow("amount: halves to even") << true << "9" << "0" << "196.5" << "9" << "98.5" << "2" << false;
    QTest::newRow("amount: less than one count is one") << true << "9" << "0" << "40" << "9" << "98" << "1" << false;
    // The amount would buy 1000 / 98, that is 10 whole counts, but the item has only 2.
    QTest::newRow("amount: at most the available count") << true << "9" << "0" << "1000" << "2" << "98" << "2" << false;
    // 50 / 0.4 would be 125, capped at the 4 available. The expected 1 shows that a price which
    // rounds to 0 is not divided by; the next row has the same result for a price of exactly 0.
    QTest::newRow("amount: item worth under one unit") << true << "9" << "0" << "50" << "4" << "0.4" << "1" << false;
    QTest::newRow("amount: item worth nothing") << true << "9" << "0" << "50" << "4" << "0" << "1" << false;
    // Unlike a used-up line in count mode, the quantity box is set here, to 0, and zeroAmount
    // tells the caller that the amount is zero as well.
    QTest::newRow("amount: nothing left to pay") << true << "9" << "0" << "0" << "4" << "98" << "0" << true;
}

void TestCardItems::proposal()
{
    QFETCH(bool, amountMode);
    QFETCH(QString, num);
    QFETCH(QString, used);
    QFETCH(QString, remainAmt);
    QFETCH(QString, available);
    QFETCH(QString, price);
    QFETCH(QString, quantity);
    QFETCH(bool, zeroAmount);
    ItemLine l;
    l.itemNum = Money::parse(num);
    l.totalCount = Money::parse(used);
    l.remainAmount = Money::parse(remainAmt);
    PickItem p;
    p.available = Money::parse(available);
    p.itemMoney = Money::parse(price);
    const Proposal got = ProposeQuantity(l, p, amountMode);
    QCOMPARE(got.setQuantity, quantity != "-");
    if (got.setQuantity) QCOMPARE(got.quantity.toString(), quantity);
    QCOMPARE(got.zeroAmount, zeroAmount);
    // Left out when zeroAmount is set, since no amount is then worked out from the quantity.
    if (amountMode && !zeroAmount) {
        // The amount box follows the quantity, never beyond the amount left.
        const Money amount = AmountFor(l, p, got.quantity);
        QVERIFY(amount <= l.remainAmount);
        // For 300 left and 3 counts of 98 this is 294. For 40 left and one count of 98 it is 40,
        // where the amount left is the smaller.
        QCOMPARE(amount, qMin(l.remainAmount, got.quantity * p.itemMoney));
    }
}

// The confirmation of an entry on a line of 2 massages for 100, paid with
// a counted item of price 40 (book amount 30, 5 left): its checks, its
// questions and the row it writes.
void TestCardItems::confirm_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("amountMode");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("amount");
    // A keyword that confirm() compares by exact text. A misspelt one would run as the plain case,
    // so both places have to be changed together.
    QTest::addColumn<QString>("setup");
    // One answer for each text in the boxes column, in the order in which the questions come.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("row");           // Use_Money|AccountMoney|Use_ItemNum|FreeBL, "" = none
    QTest::addColumn<QString>("quantityAfter"); // the boxes as they come back
    QTest::addColumn<QString>("amountAfter");
    const QString sure = QStringLiteral("是否确认本次划卡或赠送？");
    const int Y = box::vbYes, N = box::vbNo, OK = box::vbOK;
    for (const QString& e : TestDb::engines()) {
        // In count mode the money follows the line's own unit price, 100 / 2 = 50, and not the
        // item's 40. The book amount is 30 for each count.
        TestDb::newRow(e, "count: one of two") << false << "1" << "" << "" << QList<int>{Y} << QStringList{sure}
                                               << "50|30|1|0" << "1" << "";
        // The quantity is rounded to one decimal before anything is worked out from it, with the
        // half going up: 1.3 * 50 = 65 and 1.3 * 30 = 39. The box comes back with the rounded
        // value.
        TestDb::newRow(e, "count: 1.25 taken as 1.3")
            << false << "1.25" << "" << "" << QList<int>{Y} << QStringList{sure} << "65|39|1.3|0" << "1.3" << "";
        TestDb::newRow(e, "count: answered No") << false << "1" << "" << "" << QList<int>{N} << QStringList{sure} << ""
                                                << "1" << "";
        TestDb::newRow(e, "no item") << false << "1" << "" << "no item" << QList<int>{OK}
                                     << QStringList{"赠送项目不能为空！"} << "" << "1" << "";
        // Refused before any rounding, so the box keeps what was typed.
        TestDb::newRow(e, "not a number") << false << "1x" << "" << "" << QList<int>{OK} << QStringList{"数量应为数字"}
                                          << "" << "1x" << "";
        // 0.04 becomes 0.0 first and is then refused as zero, which is why the box comes back as
        // "0.0".
        TestDb::newRow(e, "zero") << false << "0.04" << "" << "" << QList<int>{OK}
                                  << QStringList{"赠送数不可以小于或等于零！"} << "" << "0.0" << "";
        // The line has 2 open and the item 5, so only the line's limit is broken. The next row
        // turns this round: 2 fits the line but not an item that holds 1.5.
        TestDb::newRow(e, "more than the line's count left") << false << "2.5" << "" << "" << QList<int>{OK}
                                                             << QStringList{"使用数不可以大于开单赠送剩余数"} << ""
                                                             << "2.5" << "";
        TestDb::newRow(e, "more than the item holds") << false << "2" << "" << "item holds 1.5" << QList<int>{OK}
                                                      << QStringList{"使用数不可以大于卡剩余赠送数"} << "" << "2" << "";
        // The other cashier used only 0.5 of the count but all of the 100, so the refusal comes
        // from the amount. Amounts of other cashiers count here although their rows are outside
        // the scope.
        TestDb::newRow(e, "line's amount paid by another cashier")
            << false << "1" << "" << "amount paid" << QList<int>{OK}
            << QStringList{"该记录的金额已（赠送/划卡）完,无须再处理"} << "" << "1" << "";
        // The item's 60 is above the line's 50 per count, which brings a question ahead of the
        // final one. After Yes the row is still written with the line's 50.
        TestDb::newRow(e, "dearer item: continued")
            << false << "1" << "" << "dear item" << QList<int>{Y, Y}
            << QStringList{"划卡或赠送项目的标准单价大于开单项目的标准单价，是否继续？", sure} << "50|30|1|0" << "1" << "";
        TestDb::newRow(e, "dearer item: stopped")
            << false << "1" << "" << "dear item" << QList<int>{N}
            << QStringList{"划卡或赠送项目的标准单价大于开单项目的标准单价，是否继续？"} << "" << "1" << "";
        // 100 - 60 leaves 40, and one count would cost 50. After Yes the use money is cut to the
        // 40 that is left, but the book amount stays at the full 30.
        TestDb::newRow(e, "more than the amount left: the rest")
            << false << "1" << "" << "60 paid" << QList<int>{Y, Y}
            << QStringList{"数量乘以项目单价大于该记录的剩余金额：40 ,是否继续使用？", sure} << "40|30|1|0" << "1" << "";
        TestDb::newRow(e, "gift item") << false << "2" << "" << "gift" << QList<int>{Y} << QStringList{sure}
                                       << "100|60|2|1" << "2" << "";
        // In amount mode the typed amount is written to the cent, as long as it is within quantity
        // times item price, here 1 * 40. AccountMoney is written as 0 although the item has a book
        // amount of 30.
        TestDb::newRow(e, "amount: written unrounded, no book amount")
            << true << "1" << "33.33" << "" << QList<int>{Y} << QStringList{sure} << "33.33|0|1|0" << "1" << "33.33";
        // The quantity is rounded to 1.3 and the amount box recalculated to 1.3 * 40 = 52 before
        // the check for halves refuses it, so both boxes come back changed although no row is
        // written.
        TestDb::newRow(e, "amount: 1.25 is no half") << true << "1.25" << "40" << "" << QList<int>{OK}
                                                     << QStringList{"使用数量必须为0.5或1的倍数"} << "" << "1.3" << "52";
        TestDb::newRow(e, "amount: half a count") << true << "0.5" << "20" << "" << QList<int>{Y} << QStringList{sure}
                                                  << "20|0|0.5|0" << "0.5" << "20";
        TestDb::newRow(e, "amount: beyond the item's price")
            << true << "1" << "40.01" << "" << QList<int>{OK}
            << QStringList{"使用金额大于卡的（赠送/划卡）单价乘以使用数量，不允许使用！"} << "" << "1" << "40.01";
        // 80 passes the item's own limit of 2 * 40 but is more than the 40 left on the line. The
        // amount box is set to that 40 and the outcome is AmountReset instead of Refused.
        TestDb::newRow(e, "amount: beyond the amount left")
            << true << "2" << "80" << "60 paid" << QList<int>{OK}
            << QStringList{"该记录可（划卡/赠送）的金额为：40 元,请重新确认！"} << "" << "2" << "40";
        TestDb::newRow(e, "amount: below zero") << true << "1" << "-5" << "" << QList<int>{OK}
                                                << QStringList{"使用金额不可以小于零！"} << "" << "1" << "-5";
    }
}

// Lays out the line, the item and any foreign use, takes the snapshots, then confirms once and
// compares five things: the boxes shown, the texts in the two entry boxes, the outcome and the row
// in the table.
void TestCardItems::confirm()
{
    QFETCH(QString, engine);
    QFETCH(bool, amountMode);
    QFETCH(QString, quantity);
    QFETCH(QString, amount);
    QFETCH(QString, setup);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(QString, row);
    QFETCH(QString, quantityAfter);
    QFETCH(QString, amountAfter);
    Venue v(engine);
    const qint64 l = v.line(TestVenue::Massage, "2", "100");
    const qint64 item = v.item(TestVenue::Massage, setup == "gift", setup == "item holds 1.5" ? "1.5" : "5",
                               setup == "dear item" ? "60" : "40", {{"AccountMoney", m("30").toDb()}});
    // Written by another cashier at another workstation, so that the row counts against the line's
    // amount but is left out of the queries on this cashier's rows further down.
    if (setup == "amount paid") v.use(l, item, "0.5", "100", TestVenue::SupervisorCode, "SY-09");
    if (setup == "60 paid") v.use(l, item, "0.5", "60", TestVenue::SupervisorCode, "SY-09");
    // Taken after the setup uses, because the amount and count left are fixed in the line when it
    // is loaded.
    const ItemLine line = v.lineOf(l);
    const PickItem pick = v.pick(item, line);
    // Stops here if the item was not offered; otherwise an empty pick would be confirmed and the
    // failure would show up as something else.
    QCOMPARE(pick.id, item);

    ScriptedBoxes shown;
    for (int a : answers) shown.answer(a);
    // The quantity and amount are passed in as typed and changed in place to what the entry boxes
    // should show afterwards, so they are compared again below. A null item stands for nothing
    // selected.
    const UseOutcome got =
        ConfirmItemUse(v.db(), v.scope, line, setup == "no item" ? nullptr : &pick, quantity, amountMode, amount);
    VERIFY_BOXES(shown);
    QCOMPARE(shown.texts(), boxes);
    for (const box::Request& b : shown.shown()) QCOMPARE(b.title, CardItemsCaption);
    QCOMPARE(quantity, quantityAfter);
    if (amountMode) QCOMPARE(amount, amountAfter);
    // AmountReset is expected only where the amount box was lowered for the cashier. The other
    // cases without a row, an answer of No among them, are Refused.
    QCOMPARE(got, row.isEmpty() ? (setup == "60 paid" && amountMode ? UseOutcome::AmountReset : UseOutcome::Refused)
                                : UseOutcome::Written);
    const QStringList written = v.rows("SELECT Use_Money, AccountMoney, Use_ItemNum, FreeBL FROM Card_Item_RecvTemp"
                                       " WHERE UserCode = ?", {Me});
    QCOMPARE(written, row.isEmpty() ? QStringList{} : QStringList{row});
    // A second look at the keys of the written row: it must name this line and item, and carry the
    // item's price item, 101 for the massage.
    if (!row.isEmpty())
        QCOMPARE(v.rows("SELECT CardNo, OrderID, CardItem_ID, Use_PriceID, Computer_Name FROM Card_Item_RecvTemp"
                        " WHERE UserCode = ?", {Me}),
                 QStringList{QStringLiteral("%1|%2|%3|101|%4").arg(Card).arg(l).arg(item).arg(Ws)});
}

void TestCardItems::periodStart_data()
{
    QTest::addColumn<int>("kind");
    // Has a time of day as well as a date. The expected starts keep the 08:00:00, so only the date
    // part moves.
    QTest::addColumn<QString>("dayStart");
    QTest::addColumn<QString>("start");
    QTest::newRow("day") << 1 << "2026-03-18 08:00:00" << "2026-03-18 08:00:00";
    QTest::newRow("week from a Wednesday") << 2 << "2026-03-18 08:00:00" << "2026-03-16 08:00:00";
    QTest::newRow("week from a Monday") << 2 << "2026-03-16 08:00:00" << "2026-03-16 08:00:00";
    // Weeks begin on Monday, so a Sunday is the last day of its week: 1 March goes back six days
    // to 23 February.
    QTest::newRow("week from a Sunday, over the month") << 2 << "2026-03-01 08:00:00" << "2026-02-23 08:00:00";
    QTest::newRow("month") << 3 << "2026-03-18 08:00:00" << "2026-03-01 08:00:00";
    // An unknown kind gives an empty start, which goes with the limit of kind 5 in
    // timesLimit_data() that restricts nothing.
    QTest::newRow("another kind") << 5 << "2026-03-18 08:00:00" << "";
}

void TestCardItems::periodStart()
{
    QFETCH(int, kind);
    QFETCH(QString, dayStart);
    QFETCH(QString, start);
    QCOMPARE(TimesLimitPeriodStart(kind, dayStart), start);
}

// The period limit of an item against the settled uses of its period and
// the cashier's pending rows; TimesLimitText shows it.
void TestCardItems::timesLimit_data()
{
    QTest::addColumn<QString>("engine");
    // The kind of period and the allowed count, separated by a comma: "2,3" is three times a week.
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("settled"); // UseNum|BillID|"now" or "old"
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("refusal");
    for (const QString& e : TestDb::engines()) {
        // 2 settled, 1 pending and 1 asked for make 4, above the limit of 3. The text names the
        // settled 2 and, as the current 2, the pending and the asked-for count together.
        TestDb::newRow(e, "week: settled and pending past the limit")
            << "2,3" << "每周 3 次" << QStringList{"1|5|now", "1|6|now"} << "1" << "1"
            << "该项目目已在本周已消费2次，加上当前的2次，已超过3次，不允许再消费了";
        // 2 settled and 1 asked for make exactly 3, and reaching the limit is still allowed.
        TestDb::newRow(e, "week: up to the limit") << "2,3" << "每周 3 次" << QStringList{"1|5|now", "1|6|now"} << "0"
                                                  << "1" << "";
        // The settled uses alone already fill the limit, which has a text of its own that leaves
        // out the pending count.
        TestDb::newRow(e, "day: limit reached by settled uses")
            << "1,2" << "每日 2 次" << QStringList{"2|5|now"} << "0" << "0.5"
            << "该项目目已在本日消费已超出2次，不允许再消费了";
        // One use lies before the month and the other has bill 0, so neither is counted and the
        // one asked for just fits the limit of 1.
        TestDb::newRow(e, "month: earlier and unsettled uses do not count")
            << "3,1" << "每月 1 次" << QStringList{"4|5|old", "4|0|now"} << "0" << "1" << "";
        // The settled rows add up to 2.5. Rounded to even that is 2, still the full limit, so even
        // half a count more is refused.
        TestDb::newRow(e, "settled halves rounded to even")
            << "1,2" << "每日 2 次" << QStringList{"1.5|5|now", "1|6|now"} << "0" << "0.5"
            << "该项目目已在本日消费已超出2次，不允许再消费了";
        // The text shows an unknown kind as a daily limit, but the check lets it pass; the two
        // treat it differently.
        TestDb::newRow(e, "another kind limits nothing") << "5,3" << "每日 3 次" << QStringList{"9|5|now"} << "0" << "1"
                                                         << "";
        TestDb::newRow(e, "no comma limits nothing") << "3" << "" << QStringList{"9|5|now"} << "0" << "1" << "";
        TestDb::newRow(e, "no limit") << "" << "" << QStringList{"9|5|now"} << "0" << "1" << "";
    }
}

void TestCardItems::timesLimit()
{
    QFETCH(QString, engine);
    QFETCH(QString, limit);
    QFETCH(QString, shown);
    QFETCH(QStringList, settled);
    QFETCH(QString, pending);
    QFETCH(QString, quantity);
    QFETCH(QString, refusal);
    QCOMPARE(TimesLimitText(limit), shown);
    Venue v(engine);
    const qint64 item = v.item(TestVenue::Massage, false, "20", "98", {{"TimesLimit", limit}});
    // Same card, same price item and same limit, so that nothing but the item's ID separates its
    // uses from those of the item under test.
    const qint64 other = v.item(TestVenue::Massage, false, "20", "98", {{"TimesLimit", limit}});
    for (const QString& s : settled) {
        const QStringList f = s.split(u'|');
        v.db().exec("INSERT INTO Card_Item_UseList (CardNo, CardItem_ID, UseNum, BillID, ModiTime) VALUES (?, ?, ?, ?, ?)",
                    {Card, item, Money::parse(f[0]).toDb(), f[1].toInt(),
                     f[2] == "now" ? QueryServerTime() : QStringLiteral("2000-01-01 00:00:00")});
        // Another item's uses never count.
        v.db().exec("INSERT INTO Card_Item_UseList (CardNo, CardItem_ID, UseNum, BillID, ModiTime) VALUES (?, ?, 9, 7, ?)",
                    {Card, other, QueryServerTime()});
    }
    // With 9 counts the line has ample room, so the result depends on the period limit alone.
    const qint64 l = v.line(TestVenue::Massage, "9", "900");
    if (pending != "0") v.use(l, item, qPrintable(pending), "98");
    v.use(l, item, "5", "98", Me, "SY-09"); // another workstation's row never counts

    ScriptedBoxes boxes;
    if (!refusal.isEmpty()) boxes.answer(box::vbOK);
    // True means that the use may go ahead, so a box is expected exactly when the result is false.
    QCOMPARE(CheckTimesLimit(v.db(), v.scope, item, Money::parse(quantity)), refusal.isEmpty());
    VERIFY_BOXES(boxes);
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.last().text, refusal);
        // The mask keeps only the icon part of the box style, so the comparison does not depend on
        // its buttons.
        QCOMPARE(boxes.last().style & 0x70, int(box::vbInformation));
    }
}

// The lower grid's use columns and the 取消 button of a line.
void TestCardItems::useColumnsAndCancel()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 a = v.line(TestVenue::Massage, "3", "294", "A01");
    v.line(TestVenue::Massage, "1", "98", "A02");
    const qint64 none = v.line(TestVenue::Goods, "1", "0", "A01"); // nothing to pay: not listed
    Q_UNUSED(none);
    const qint64 i1 = v.item(TestVenue::Massage, false, "9", "98");
    const qint64 i2 = v.item(TestVenue::Ticket, true, "9", "98");
    // An item of the second card. Its use shows which columns belong to the current card and which
    // to the line as a whole.
    const qint64 j = v.item(TestVenue::Massage, false, "9", "98", {}, "8002");
    v.use(a, i1, "1", "98");
    v.use(a, i2, "0.5", "40", Me, Ws, Card, {}, true);
    v.use(a, j, "1", "98", Me, Ws, "8002");
    v.use(a, i1, "1", "50", TestVenue::SupervisorCode, "SY-09"); // counts only in the amount left

    // The figures that follow are for the first line. This card has 1 + 0.5 = 1.5 counts and 98 +
    // 40 = 138. With the second card's use the totals are 2.5 and 236. The amount left also takes
    // off the other cashier's 50: 294 - 236 - 50 = 8. The count left does not: 3 - 2.5 = 0.5.
    QList<ItemLine> lines = LoadItemLines(v.db(), v.bill, v.scope);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].orderId, a);
    QCOMPARE(lines[0].priceName, QStringLiteral("中式足疗"));
    QCOMPARE(lines[0].cardItemNames, QStringLiteral("中式足疗,浴资"));
    QCOMPARE(lines[0].cardCount, m("1.5"));
    QCOMPARE(lines[0].cardMoney, m("138"));
    QCOMPARE(lines[0].totalCount, m("2.5"));
    QCOMPARE(lines[0].totalMoney, m("236"));
    QCOMPARE(lines[0].remainAmount, m("8"));
    QCOMPARE(lines[0].remainCount(), m("0.5"));
    QCOMPARE(lines[1].cardCount, Money());

    ScriptedBoxes boxes;
    // No use of this card on the line: nothing is asked or deleted.
    QVERIFY(!CancelLineUses(v.db(), v.scope, lines[1]));
    // Answering No must leave the rows in place; the same call is then repeated with Yes, which
    // still finds something to delete.
    boxes.answer(box::vbNo);
    QVERIFY(!CancelLineUses(v.db(), v.scope, lines[0]));
    boxes.answer(box::vbYes);
    // The delete goes by line and card and not by cashier: the other cashier's use of this card,
    // written at SY-09, is removed too.
    QVERIFY(CancelLineUses(v.db(), v.scope, lines[0]));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), (QStringList{"是否要取消赠送？", "是否要取消赠送？"}));
    // Every row of this card on the line went, the other card's stayed.
    QCOMPARE(v.rows("SELECT CardNo, UserCode FROM Card_Item_RecvTemp"), (QStringList{"8002|101"}));
    // Updates the lines already loaded, as a window would after a change. Only the second card's
    // use remains, so the total count is 1 and the amount left 294 - 98 = 196.
    RefreshUseColumns(v.db(), lines, v.scope);
    QCOMPARE(lines[0].cardItemNames, QString());
    QCOMPARE(lines[0].totalCount, m("1"));
    QCOMPARE(lines[0].remainAmount, m("196"));
}

// What the card dialog, the points and the clearing read of the rows.
void TestCardItems::dialogSums()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 a = v.line(TestVenue::Massage, "3", "294");
    const qint64 b = v.line(TestVenue::Massage, "3", "294");
    // The item IDs 1 to 6 have no item rows behind them; the sums are taken from the use rows
    // alone. For each use the book amount counts if it is there and not zero, otherwise the use
    // money.
    v.use(a, 1, "1", "50", Me, Ws, Card, m("30").toDb());       // its book amount counts
    v.use(a, 2, "1", "20", Me, Ws, Card, m("0").toDb());        // its use money counts
    v.use(a, 3, "1", "15", Me, Ws, Card, QVariant(), true);     // gift
    v.use(b, 4, "1", "7", Me, Ws, Card, m("12").toDb(), true);  // gift, book amount
    v.use(b, 5, "1", "99", Me, Ws, "8002");                     // another card
    v.use(b, 6, "1", "99", Me, "SY-09");                        // another workstation
    // The pay cards are global to the process, so they are cleared before the test and again at
    // its end to keep values from reaching another case.
    ClearPayCards();
    // The card number has to be set before LoadCardItemValues is called, since the loading picks a
    // slot's uses by it. Slots are counted from 1.
    PayCards()[1].CardNo = Card;
    PayCards()[2].CardNo = "8002";
    PayCards()[3].UseCardPriceMoney = m("5"); // a free row reads 0
    LoadCardItemValues(v.db(), 1, Me, Ws);
    LoadCardItemValues(v.db(), 2, Me, Ws);
    LoadCardItemValues(v.db(), 3, Me, Ws);
    // 30 from the book amount of the first use and 20 from the use money of the second. The gifts
    // are summed apart: 15 without a book amount and 12 with one make 27.
    QCOMPARE(PayCards()[1].UseCardPriceMoney, m("50"));
    QCOMPARE(PayCards()[1].UseFreePriceMoney, m("27"));
    QCOMPARE(PayCards()[2].UseCardPriceMoney, m("99"));
    QCOMPARE(PayCards()[3].UseCardPriceMoney, Money());
    // All cards of the cashier at this workstation: three uses on the first line and two on the
    // second. The sixth row belongs to another workstation.
    QCOMPARE(CashierItemUses(v.db(), Me, Ws).size(), 5);
    // Takes no workstation, only the cashier, and gives each order once however many uses it has.
    QCOMPARE(OrdersWithItemUses(v.db(), Me), (QSet<qint64>{a, b}));
    // Removes the uses of both cards in one go, but only those of this workstation, so the row of
    // SY-09 has to survive.
    ClearCashierItemUses(v.db(), Me, Ws);
    QCOMPARE(v.rows("SELECT Computer_Name FROM Card_Item_RecvTemp"), QStringList{"SY-09"});
    ClearPayCards();
}

// Runs without a GUI application, which is enough because the message boxes are answered by
// ScriptedBoxes.
QTEST_GUILESS_MAIN(TestCardItems)
#include "tst_carditems.moc"
