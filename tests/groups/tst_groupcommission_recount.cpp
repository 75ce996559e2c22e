// The recount of a guide's commission: when it may run (the question, the
// booking, the 48 hours), what it reports, the two views it leaves, and a
// recount meeting the reversal of one of its bills.
#include "CommissionVenue.h"
#include "CrossedStation.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"

#include "groups/GroupCommissionRecount.h"
#include "receipts/reversal/BillReversal.h"

#include <QTest>

using namespace groups;

namespace {

// The expected texts are spelled out here in full, so a changed wording in the recount fails every
// row that lists it.
const QString Question = QStringLiteral("该团体已统计出提成，重新统计后之前的统计结果将不可以恢复。是否继续？");
const QString NoBooking = QStringLiteral("未找到该团体的预约记录，不可以统计！");
const QString TooOld = QStringLiteral("该团体已到达了48个小时以上并且已有提成记录，不可以再重新统计！");
const QString NothingEarned = QStringLiteral("没有发现该团体可提成的结帐记录！");

// G001 with two settled tags at guest prices (a massage of 2, a drink) and
// one at the guide's prices: 40 + 2 earned.
void settled(CommissionVenue& v)
{
    // The prices are set up before the lines that earn by them. The third line's closing 1 puts it
    // in the guide's price mode, and its 100 must show up neither in the commission nor in the
    // detail view's sums.
    v.prices("G001");
    v.settledLine("G001", "B0001", "A01", TestVenue::Massage, "2", "240");
    v.settledLine("G001", "B0001", "A02", TestVenue::Goods, "1", "10");
    v.settledLine("G001", "B0002", "A03", TestVenue::Massage, "1", "100", 1);
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs its namesake once per row. Each row
// names a database engine, and each run opens its own TestDb on it. crossedReversal has no rows,
// because it chooses its engine itself.
class TestGroupRecount : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data();
    void rule();
    void views_data() { ENGINE_DATA(); }
    void views();
    void failureKeepsTheOldCount_data() { ENGINE_DATA(); }
    void failureKeepsTheOldCount();
    void crossedReversal();
};

void TestGroupRecount::rule_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("counted");        // lines of an earlier count
    // A negative value cannot mean an arrival still to come: rule() takes it as the sign to add no
    // booking row at all.
    QTest::addColumn<double>("arrivedAgo");   // hours; < 0: no booking row
    QTest::addColumn<int>("answer");          // to the question, 0: none asked
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("outcome");
    // Plain ints, since the outcome column is one; rule() casts the result in the same way before
    // comparing.
    const int counted = RecountResult::Counted, refused = RecountResult::Refused, cancelled = RecountResult::Cancelled;
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "first count: no question, whatever the age")
            << false << 200.0 << 0 << QStringList{} << counted;
        TestDb::newRow(e, "first count: even without a booking") << false << -1.0 << 0 << QStringList{} << counted;
        TestDb::newRow(e, "recount within 48 hours") << true << 47.0 << int(box::vbYes) << QStringList{Question}
                                                     << counted;
        // One hour on either side of the limit: 47 hours is counted, 49 is refused. The refusal
        // comes second in the list because the question is asked before the age is looked at.
        TestDb::newRow(e, "recount after 48 hours") << true << 49.0 << int(box::vbYes)
                                                    << QStringList{Question, TooOld} << refused;
        // At 49 hours a Yes would be refused, yet No gives Cancelled and a single box, so the
        // answer ends the matter before the age or the booking is judged.
        TestDb::newRow(e, "recount answered No") << true << 49.0 << int(box::vbNo) << QStringList{Question} << cancelled;
        TestDb::newRow(e, "recount without a booking") << true << -1.0 << int(box::vbYes)
                                                       << QStringList{Question, NoBooking} << refused;
    }
}

void TestGroupRecount::rule()
{
    QFETCH(QString, engine);
    QFETCH(bool, counted);
    QFETCH(double, arrivedAgo);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(int, outcome);
    TestDb t(engine);
    CommissionVenue v(t.share());
    // The fixture takes hours from now, negative for the past, so an arrivedAgo of 47 becomes -47.
    if (arrivedAgo >= 0) v.booking("G001", "阳光旅行团", -arrivedAgo);
    settled(v);
    // The old count is given an amount and an item name that the new one cannot produce, 7 against
    // 42, so the checks below can tell which of the two is left.
    if (counted) {
        v.account("G001", "7", "7");
        v.summaryLine("G001", "旧的(1)", 1, "7");
    }

    ScriptedBoxes scripted;
    // Answers are queued in the order the boxes will appear. The question gets the row's answer,
    // and a second expected box is a refusal that can only be acknowledged. With 0 nothing is
    // queued, because a first count asks nothing.
    if (answer) scripted.answer(answer);
    if (boxes.size() > 1) scripted.answer(box::vbOK);
    const RecountResult r = RecountGroupTC("G001", nullptr);
    VERIFY_BOXES(scripted);
    QCOMPARE(scripted.texts(), boxes);
    for (const box::Request& b : scripted.shown()) QCOMPARE(b.title, RecountCaption);
    QCOMPARE(int(r.outcome), outcome);
    // A count replaces the old one completely: the account reads 42 and the old summary line is
    // gone. Any other outcome must leave the single old line and the 7 as they were, with no new
    // line beside them.
    if (outcome == RecountResult::Counted) {
        QCOMPARE(r.total, Money::fromInt(42));
        QCOMPARE(v.rows("SELECT ShouldTC_Money, TC_Money FROM Group_TC"), QStringList{"42|42"});
        QCOMPARE(v.count("Group_TCList", "PriceName = '旧的(1)'"), 0);
    } else {
        QCOMPARE(v.rows("SELECT PriceName FROM Group_TCList"), QStringList{"旧的(1)"});
        QCOMPARE(v.rows("SELECT ShouldTC_Money FROM Group_TC"), QStringList{"7"});
    }
}

void TestGroupRecount::views()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    // One hour since arrival keeps the repeated counts below inside the 48 hours.
    v.booking("G001", "阳光旅行团", -1);
    settled(v);
    ScriptedBoxes boxes;
    // No answer is queued, as this first count asks nothing; the later ones need a Yes.
    QCOMPARE(RecountGroupTC("G001", nullptr).outcome, RecountResult::Counted);
    VERIFY_BOXES(boxes);

    const TCViewRows detail = LoadTCList(v.db(), "G001", TCView::Detail);
    // The stored rows are read directly as well, so a mistake in the writing can be told from one
    // in LoadTCList. The sums are 2 + 1 = 3 pieces, 240 + 10 = 250 paid and 40 + 2 = 42
    // commission.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT BillCode, HandCode, PriceName, ItemNum, Pay_Money, TC_Money FROM Group_TCList "
                                    "WHERE PMode = 0 ORDER BY HandCode"),
             (QStringList{"B0001|A01|中式足疗|2|240|40", "B0001|A02|可乐|1|10|2"}));
    QCOMPARE(detail.rows.size(), 2);
    QCOMPARE(detail.rows.at(0).text("HandCode"), QStringLiteral("A01"));
    QCOMPARE(detail.num, Money::fromInt(3));
    QCOMPARE(detail.pay, Money::fromInt(250));
    QCOMPARE(detail.tc, Money::fromInt(42));

    // Two tags with the same item, quantity and commission share a summary line.
    v.settledLine("G001", "B0003", "A04", TestVenue::Goods, "1", "10");
    boxes.answer(box::vbYes);
    QCOMPARE(RecountGroupTC("G001", nullptr).total, Money::fromInt(44));
    VERIFY_BOXES(boxes);
    const TCViewRows summary = LoadTCList(v.db(), "G001", TCView::Summary);
    QStringList lines;
    for (const db::Row& r : summary.rows)
        lines << r.text("PriceName") + "|" + r.money("ItemNum").toString() + "|" + r.money("TC_Money").toString() + "|"
                     + r.money("Amount").toString();
    // Sorted here, so the test does not depend on the order in which the view returns its lines.
    lines.sort();
    // The number in brackets is the quantity on one tag, and ItemNum counts the tags. The massage
    // of 2 is one tag at 40, the two drinks are two tags at 2 each. So num is 1 + 2 = 3, although
    // 4 pieces were sold, and tc is 40 + 4 = 44.
    QCOMPARE(lines, (QStringList{"中式足疗(2)|1|40|40", "可乐(1)|2|2|4"}));
    QCOMPARE(summary.num, Money::fromInt(3));
    QCOMPARE(summary.tc, Money::fromInt(44));

    // Nothing left to earn: told under its own title; both views empty, 0.
    v.db().exec("UPDATE Orders SET Group_PayMode = 1");
    boxes.answer(box::vbYes).answer(box::vbOK);
    const RecountResult none = RecountGroupTC("G001", nullptr);
    VERIFY_BOXES(boxes);
    // Finding nothing still counts as a finished count: the old lines are cleared and the account
    // falls from 44 to 0, but its row stays.
    QCOMPARE(none.outcome, RecountResult::Counted);
    QCOMPARE(boxes.last().text, NothingEarned);
    QCOMPARE(boxes.last().title, QStringLiteral("提成统计"));
    for (TCView view : {TCView::Detail, TCView::Summary}) {
        const TCViewRows empty = LoadTCList(v.db(), "G001", view);
        QVERIFY(empty.rows.isEmpty());
        // The three sums are joined into one text, so each must read exactly 0.
        QCOMPARE(empty.num.toString() + empty.pay.toString() + empty.tc.toString(), QStringLiteral("000"));
    }
    QCOMPARE(v.rows("SELECT ShouldTC_Money, TC_Money FROM Group_TC"), QStringList{"0|0"});
}

void TestGroupRecount::failureKeepsTheOldCount()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    v.booking("G001", "阳光旅行团", -1);
    settled(v);
    v.account("G001", "7", "7");
    v.summaryLine("G001", "旧的(1)", 1, "7");
    // The booking is recent and the answer is Yes, so the recount passes its rules and fails only
    // once it needs this table.
    v.db().exec("DROP TABLE Group_Booking_MultiPrice");

    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(RecountGroupTC("G001", nullptr).outcome, RecountResult::Failed);
    VERIFY_BOXES(boxes);
    // Only the fixed opening is compared, as the reason after it depends on the engine.
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("统计提成时出错，原有的提成记录未作改变！原因：\n")));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(v.rows("SELECT PriceName FROM Group_TCList"), QStringList{"旧的(1)"});
    QCOMPARE(v.rows("SELECT ShouldTC_Money FROM Group_TC"), QStringList{"7"});
}

// A recount writes its lines' shares in item order, here the later line
// first; another workstation reverses the bill, deleting its lines in
// ascending order, just as the recount goes on to the earlier line. The
// reversal waits for the recount, both end as they would alone, and
// PostgreSQL meets no deadlock.
void TestGroupRecount::crossedReversal()
{
    if (!TestDb::hasPostgres()) QSKIP("row locks: PostgreSQL only");
    TestDb t(QStringLiteral("pg"));
    CommissionVenue v(t.share());
    auto watcher = t.openAnother();
    v.booking("G001", "阳光旅行团", -1);
    v.prices("G001");
    // The drink is entered first and the massage second, so the order of entry is the reverse of
    // the order in which the recount writes the shares. Without that, both sides would take the
    // rows in the same order and could not cross.
    v.settledLine("G001", "B0001", "A01", TestVenue::Goods, "1", "10");
    v.settledLine("G001", "B0001", "A01", TestVenue::Massage, "1", "120");
    const qint64 billId = v.db().scalar("SELECT BillID FROM Bills WHERE BillCode = 'B0001'").toLongLong();
    ScriptedBoxes boxes;
    // The server's count may already stand above zero, so it is the difference at the end that
    // matters.
    const qint64 deadlocks = countedDeadlocks(v.db());

    // Both locals are captured by reference and must outlive the station, so they are declared
    // before it.
    int shares = 0;
    receipts::ReversalResult reversed;
    CrossedStation other(
        v.db(), *watcher, t.info(),
        [&](const QString& sql) { return sql.startsWith(QStringLiteral("UPDATE Orders")) && ++shares == 2; },
        [&](db::Database& d) {
            receipts::ReversalInput in;
            in.billId = billId;
            in.reason = QStringLiteral("客人要求");
            in.repTime = v.now;
            in.user = TestVenue::CashierCode;
            reversed = receipts::ReverseBill(d, in);
        });
    const RecountResult r = RecountGroupTC("G001", nullptr);
    // The reversal fills `reversed` on its own, so nothing of it may be read before this join.
    other.join();
    VERIFY_BOXES(boxes);
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QCOMPARE(r.outcome, RecountResult::Counted);
    // The massage of 1 earns 20 and the drink 2.
    QCOMPARE(r.total, Money::fromInt(22));
    QVERIFY2(reversed.ok, qPrintable(reversed.reason));
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    // No retries on either side shows that the reversal really waited, rather than failing and
    // being run again.
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    // Both took effect, in turn: the bill's lines are deleted, while the account keeps the 22
    // counted before.
    QCOMPARE(v.count("Orders"), 0);
    QCOMPARE(v.rows("SELECT ShouldTC_Money FROM Group_TC"), QStringList{"22"});
}

QTEST_MAIN(TestGroupRecount)
#include "tst_groupcommission_recount.moc"
