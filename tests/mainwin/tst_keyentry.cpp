/*
 * Drives the key box of the main window from a typed string to its effect on the database, the
 * stub host and the message boxes. Commands::enter sets the key kind and text and sends Return
 * through the timers object, which hands over to key entry; from there a key is refused, runs a
 * toolbar button, gives the working bill back, or selects orders through the host. The database
 * and venue must exist before Commands is used, because the stub host loads its record sets from
 * the shared connection. Box answers have to be queued before the key that raises the box. One
 * test adds a second workstation on PostgreSQL to check lock order.
 */
#include "../settlement/SettleFixture.h"
#include "CommandFixture.h"
#include "CrossedStation.h"
#include "DeadlockOnce.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "settlement/SettleSteps.h"

#include <QTest>
#include <optional>

using mainwin::HandTagKey;
using mainwin::TechnicianKey;

namespace {

} // namespace

// Most slots repeat per engine. The narrowing test needs no database, and the two-workstation test
// has its own column because it opens PostgreSQL itself.
class tst_KeyEntry : public QObject {
    Q_OBJECT
private slots:
    void narrow_data();
    void narrow();
    void quotesRefused_data();
    void quotesRefused();
    void commandCharacters_data();
    void commandCharacters();
    void cancelAll_data() { ENGINE_DATA(); }
    void cancelAll();
    void cancelAllMeetsSettlement_data();
    void cancelAllMeetsSettlement();
    void handTagKeyTakesStoredForm_data() { ENGINE_DATA(); }
    void handTagKeyTakesStoredForm();
    void technicianKey_data() { ENGINE_DATA(); }
    void technicianKey();
    void notFound_data() { ENGINE_DATA(); }
    void notFound();
    void arrivalBatch_data() { ENGINE_DATA(); }
    void arrivalBatch();
};

// Full-width forms lie 0xFEE0 above their ASCII counterparts: ０ is U+FF10 and becomes U+0030. The
// ideographic space, U+3000, is outside that block and needs its own case. Letter case is kept, so
// ａ gives a and Ｂ gives B, and characters such as 手 pass through unchanged.
void tst_KeyEntry::narrow_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("narrow");
    QTest::newRow("digits") << QStringLiteral("０１２３４５６７８９") << QStringLiteral("0123456789");
    QTest::newRow("letters") << QStringLiteral("ａ０１Ｂ") << QStringLiteral("a01B");
    QTest::newRow("signs") << QStringLiteral("＋＊－＇＂") << QStringLiteral("+*-'\"");
    QTest::newRow("ideographic space") << QStringLiteral("Ａ　１") << QStringLiteral("A 1");
    QTest::newRow("Chinese stays") << QStringLiteral("手牌Ａ") << QStringLiteral("手牌A");
}

void tst_KeyEntry::narrow()
{
    QFETCH(QString, typed);
    QFETCH(QString, narrow);
    QCOMPARE(mainwin::ToNarrow(typed), narrow);
}

// The full-width row passes only if the key is narrowed before the quote check: ＇ is not a quote
// character until ToNarrow turns it into one.
void tst_KeyEntry::quotesRefused_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("typed");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "single quote") << QStringLiteral("A01' OR '1'='1");
        TestDb::newRow(e, "double quote") << QStringLiteral("A\"01");
        TestDb::newRow(e, "full-width quote") << QStringLiteral("Ａ０１＇");
    }
}

// A refused key must stop before any selection: no tag reaches SelectOrders, nothing enters
// OrderTemp, and the key box is emptied for the next entry.
void tst_KeyEntry::quotesRefused()
{
    QFETCH(QString, engine);
    QFETCH(QString, typed);
    TestDb t(engine);
    PricedVenue v(t.share());
    // Gives the refused key something it could have taken; on an empty venue OrderTemp would stay
    // empty even if the refusal failed.
    v.addLine(QStringLiteral("A01"));
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    Commands c;
    c.enter(typed);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("输入出错，不可以包括引号")});
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(boxes.last().title, c.host.caption());
    QVERIFY(c.host.selected.isEmpty());
    QVERIFY(c.host.text.isEmpty());
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    VERIFY_BOXES(boxes);
}

// Here checkouts is how many times frmPay must open, and an empty message means that no box may
// appear. The rows with full-width signs and surrounding blanks show that a key is narrowed and
// trimmed before it is compared with the command characters.
void tst_KeyEntry::commandCharacters_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("checkouts");
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "+ checks out") << QStringLiteral("+") << QStringLiteral("Pay") << 1 << QString();
        TestDb::newRow(e, "full-width + with blanks") << QStringLiteral(" ＋ ") << QStringLiteral("Pay") << 1 << QString();
        TestDb::newRow(e, "* group checkout refused with a bill")
            << QStringLiteral("＊") << QStringLiteral("GroupPay") << 0
            << QStringLiteral("已有已选结帐单，请撤消选择后再重新操作此项!");
    }
}

// A bill for A01 is selected first, since the outcome depends on it: "+" opens the payment window,
// while "*" still runs its button but is refused by a message.
void tst_KeyEntry::commandCharacters()
{
    QFETCH(QString, engine);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(int, checkouts);
    QFETCH(QString, message);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(QStringLiteral("A01"));
    int opened = 0;
    // Stands in for the payment window and counts the openings. It captures a local by reference,
    // so it must be unregistered before the function returns.
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), [&] { ++opened; });
    ScriptedBoxes boxes;
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    Commands c;
    c.enter(QStringLiteral("A01"));
    QCOMPARE(c.host.billTags(), QStringList{QStringLiteral("A01")});
    c.enter(typed);
    // toolbarRuns is filled only by the callback given to KeyEntry, so it shows that the character
    // went through key entry and ran one button.
    QCOMPARE(c.toolbarRuns, QStringList{button});
    QCOMPARE(opened, checkouts);
    QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(c.host.text.isEmpty());
    // A command character is never taken for a key.
    QCOMPARE(c.host.selected, QStringList{QStringLiteral("A01")});
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), {});
    VERIFY_BOXES(boxes);
}

// Covers "-" twice: on an empty working bill, where it clears the grid and the cashier's
// OrderTemp_Calculate rows, and on a bill of two lines, where it must also return the lines to
// pending as one transaction.
void tst_KeyEntry::cancelAll()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(QStringLiteral("A01"));
    v.addLine(QStringLiteral("A01"), TestVenue::Massage);
    ScriptedBoxes boxes;
    Commands c;

    // On an empty working bill: the grid empties, the cashier's free-item rows go.
    v.db().exec("INSERT INTO OrderTemp_Calculate (OrderID, UserCode) VALUES (1, ?)", {CurUserCode});
    // An empty filter leaves the host's lastFilter empty, so both pending lines are loaded and
    // there is a grid to clear.
    c.host.LoadCenterOrders({});
    QCOMPARE(c.host.pending.size(), 2);
    c.enter(QStringLiteral("-"));
    QVERIFY(c.host.pending.isEmpty());
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp_Calculate"), 0);

    c.enter(QStringLiteral("A01"));
    QCOMPARE(c.host.bill.size(), 2);
    v.db().exec("INSERT INTO OrderTemp_Calculate (OrderID, UserCode) VALUES (?, ?)", {c.host.bill.first().value("OrderID"), CurUserCode});
    // The supervisor's row is the control: a delete that left out UserCode would remove it, and
    // the count of 1 below would fail.
    v.db().exec("INSERT INTO OrderTemp_Calculate (OrderID, UserCode) VALUES (99, ?)", {TestVenue::SupervisorCode});
    // The engine undoes the release for a deadlock as it deletes the second
    // line: the whole release runs again, once, and every line goes back.
    const int retries = v.db().transactionRetries();
    {
        // The trigger is the second matching DELETE, so the first line has already been released
        // inside the transaction when it is undone. A retry that resumed halfway, or kept state
        // from the first attempt, would lose a line.
        DeadlockOnce deadlock(v.db(), [](const QString& sql) { return sql.startsWith("DELETE FROM OrderTemp WHERE"); }, 2);
        c.enter(QStringLiteral("－"));
        QVERIFY(deadlock.fired());
    }
    // Compared with the count taken before, because only the difference belongs to this command.
    QCOMPARE(v.db().transactionRetries(), retries + 1);
    QVERIFY(c.host.bill.isEmpty());
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    // Both columns must be 0 for a line to be pending again; a line taken into a working bill
    // carries BillID -1.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0 AND BillID = 0"), 2);
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp_Calculate"), 1); // another cashier's row stays
    // The grid was emptied by the first "-", so two A01 entries here show that the release also
    // reloads it.
    QCOMPARE(c.host.pendingTags(), (QStringList{QStringLiteral("A01"), QStringLiteral("A01")}));
    QVERIFY(c.host.text.isEmpty());
    VERIFY_BOXES(boxes);
}

// One cashier on two tills: "-" here while the other till settles the same
// working bill. The grid lists A01's line before A02's, which has the lower
// ID; the settlement takes its lines ascending. Either goes first: "-", and
// the settlement starts as "-" writes the first order line back, then finds
// its lines gone; or the settlement, queued before "-" behind a third till
// that holds the lower line a moment, and "-" then finds nothing to give
// back. Both take the lines as a set, ascending: one waits for the other,
// both end as they would alone, neither runs again, and the server counts
// no deadlock.
void tst_KeyEntry::cancelAllMeetsSettlement_data()
{
    QTest::addColumn<bool>("settlementFirst");
    QTest::newRow("the key box first") << false;
    QTest::newRow("the settlement first") << true;
}

// Two connections compete for the same two OrderTemp rows. If "-" followed the grid it would take
// the higher ID first while the settlement takes the lower first, and each could end up waiting
// for the other. Taking the rows in ascending order on both sides turns that into a plain wait.
void tst_KeyEntry::cancelAllMeetsSettlement()
{
    QFETCH(bool, settlementFirst);
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    SettleVenue v(QStringLiteral("pg"), {});
    ScriptedBoxes boxes;
    auto watcher = v.t.openAnother();
    // A02 is entered first and so gets the lower ID, while the grid sorts by tag and lists A01
    // first. Grid order and ID order are therefore opposite, which the test depends on and checks
    // once the bill is loaded.
    const qint64 lower = v.working(QStringLiteral("A02"), TestVenue::Goods, "1", "10", 1, {}, {});
    const qint64 higher = v.working(QStringLiteral("A01"), TestVenue::Goods, "1", "10", 1, {}, {});
    settlement::SettleRequest r = v.request();
    r.received = r.recvMoney;
    Commands c;
    c.host.gridOrder = true;
    c.host.LoadOrderTemp();
    QCOMPARE(c.host.bill.first().toInt("OrderID"), higher);
    if (!settlementFirst) boxes.answer(box::vbOK); // the settlement's refusal
    // The server's count may already include earlier deadlocks, so a baseline is taken and
    // compared at the end.
    const qint64 deadlocks = countedDeadlocks(v.db());

    // Optional because the third till takes part only when the settlement goes first; it has to
    // hold the lower line before either contender asks for it.
    std::optional<HeldRows> held;
    if (settlementFirst)
        held.emplace(v.t.info(), QStringLiteral("OrderTemp"), QStringLiteral("OrderID"), QVariantList{lower},
                     v.db().scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    settlement::SettleResult settled;
    CrossedStation other(
        v.db(), *watcher, v.t.info(),
        [&](const QString& sql) {
            // Picks the statement of this till at which the other one starts. With the settlement
            // first, that is the lock on the OrderTemp rows, so the settlement can queue ahead;
            // otherwise it is the first UPDATE of Center_Orders, when "-" already holds its rows.
            return settlementFirst ? TestDb::locksRows(v.db(), sql) && sql.contains(QStringLiteral(" OrderTemp "))
                                   : sql.startsWith(QStringLiteral("UPDATE Center_Orders"));
        },
        [&](db::Database& d) { settled = settlement::SettleBill(d, r); });
    c.enter(QStringLiteral("-"));
    // The other station fills in settled through a reference, so the result may be read only after
    // the join.
    other.join();
    if (held) {
        held->join();
        QCOMPARE(held->error(), QString());
    }
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    // A retry on either side would mean that a transaction was rolled back and rerun, which could
    // hide a wrong lock order behind a correct final state.
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    VERIFY_BOXES(boxes);
    QVERIFY(c.host.bill.isEmpty());
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    // Exactly one side wins. If the settlement does, both lines carry its bill ID and "-" changes
    // nothing. If "-" does, the settlement reports that its lines are gone, no bill is written,
    // and both lines read 0|0 for BillID and OrderID.
    if (settlementFirst) {
        QVERIFY2(settled.settled, qPrintable(settled.reason));
        QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE BillID = ?", {settled.billId}), 2);
    } else {
        QVERIFY(!settled.settled);
        QCOMPARE(settled.reason, settlement::LinesGoneReason);
        QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
        QCOMPARE(v.rows("SELECT BillID, OrderID FROM Center_Orders"), (QStringList{"0|0", "0|0"}));
    }
}

// The key is typed full-width and in lower case: ａ０１ narrows to a01, yet the tag handed on must be
// A01 as stored. SelectOrders and the grid filter compare with stored tags, so passing the typed
// form on would depend on how the engine treats case.
void tst_KeyEntry::handTagKeyTakesStoredForm()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(QStringLiteral("A01"));
    v.addLine(QStringLiteral("A01"), TestVenue::Massage);
    v.addLine(QStringLiteral("A02"));
    ScriptedBoxes boxes;
    Commands c;
    c.enter(QStringLiteral("ａ０１"));
    QCOMPARE(c.host.selected, QStringList{QStringLiteral("A01")});
    QCOMPARE(c.host.bill.size(), 2);
    QCOMPARE(c.host.billTags(), QStringList{QStringLiteral("A01")});
    // The grid follows the key as stored; nothing of A01 is left pending.
    QCOMPARE(c.host.lastFilter.params, QVariantList{QStringLiteral("A01")});
    // Both A01 lines moved to the working bill, and the filter on A01 hides the A02 line that is
    // still pending.
    QVERIFY(c.host.pending.isEmpty());
    QVERIFY(c.host.text.isEmpty());
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE HandCode = 'A02' AND OrderID = 0"), 1);
    VERIFY_BOXES(boxes);
}

// A technician key is resolved to tags, and then whole tags are taken. Technician 08 has lines on
// A01 and A02, so both tags are selected; A03 has only goods and stays out, and the line without a
// tag cannot be selected this way.
void tst_KeyEntry::technicianKey()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    const QString tech = TestVenue::Technician;
    v.addLine(QStringLiteral("A01"), TestVenue::Massage, tech);
    v.addLine(QStringLiteral("A01"), TestVenue::Goods);
    v.addLine(QStringLiteral("A02"), TestVenue::Massage, tech, 2);
    v.addLine(QStringLiteral("A03"), TestVenue::Goods, {}, 3);
    const qint64 tagless = v.addLine(QString(), TestVenue::Massage, tech, 4);
    ScriptedBoxes boxes;
    Commands c;
    c.enter(QStringLiteral("０８"), TechnicianKey);
    // Sorted before comparing, so the test does not fix the order in which the tags are selected.
    QStringList sel = c.host.selected;
    sel.sort();
    QCOMPARE(sel, (QStringList{QStringLiteral("A01"), QStringLiteral("A02")}));
    // Every line of those tags, the technician's or not.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE BillID = -1"), 3);
    // The grid shows what is left of the technician: the line without a tag.
    QCOMPARE(c.host.pending.size(), 1);
    QCOMPARE(c.host.pending.first().toInt("ID"), tagless);
    // The key kind stays on technician after the entry, so the next key is read the same way.
    QCOMPARE(c.host.kind, int(TechnicianKey));
    VERIFY_BOXES(boxes);
}

// The same unknown tag is entered twice with different outcomes. With an empty working bill it
// passes silently; once A01 is selected it raises the message, and the bill must still hold A01
// afterwards.
void tst_KeyEntry::notFound()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.addLine(QStringLiteral("A01"));
    ScriptedBoxes boxes;
    Commands c;
    // An empty working bill after the selection: no message.
    c.enter(QStringLiteral("A05"));
    // No answer is queued yet, so a box at this point would be an error and not just an extra
    // message.
    QVERIFY(boxes.shown().isEmpty());
    c.enter(QStringLiteral("A01"));
    boxes.answer(box::vbOK);
    c.enter(QStringLiteral("A05"));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请注意：未找到手牌号(A05)所开的单，检查是否输错手牌号")});
    QCOMPARE(boxes.last().iconOf(), int(box::vbExclamation));
    QCOMPARE(boxes.last().title, QStringLiteral("提示信息"));
    QCOMPARE(c.host.billTags(), QStringList{QStringLiteral("A01")});
    QVERIFY(c.host.text.isEmpty());
    VERIFY_BOXES(boxes);
}

// Tags issued with the same SendTime and ArriveCode form one batch. Selecting a tag describes its
// batch in the label, lists other tags of it, and narrows the grid to it; the second half checks
// the prompt for a tag from outside.
void tst_KeyEntry::arrivalBatch()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    auto issue = [&](const QString& tag, const QVariant& recv, const QVariant& back) {
        v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode, RecvTime, BackTime) "
                    "VALUES (?, '2024-03-15 12:00:00', 'AR1', ?, ?)",
                    {tag, recv, back});
    };
    issue(QStringLiteral("A01"), QStringLiteral("2024-03-15 14:00:00"), QVariant()); // settled, not handed back
    issue(QStringLiteral("A02"), QVariant(), QStringLiteral("2024-03-15 14:30:00"));  // handed back unsettled
    issue(QStringLiteral("A03"), QVariant(), QVariant());
    v.addLine(QStringLiteral("A03"));
    // A01 is stamped as settled but has a new pending line, so it must still be offered.
    const qint64 freeOfA01 = v.addLine(QStringLiteral("A01"), TestVenue::Goods, {}, 2);
    v.addLine(QStringLiteral("A04"), TestVenue::Goods, {}, 3);
    ScriptedBoxes boxes;
    Commands c;
    c.enter(QStringLiteral("A03"));
    // The typed tag comes first, then the others with their state. Unsettled is 2 (A02 and A03
    // have no RecvTime), not handed back is 2 (A01 and A03 have no BackTime), and selected is 1
    // (A03).
    QCOMPARE(c.host.label1, QStringLiteral("本批客人共有 3 人，分别为：A03、A01(结帐)、A02(回收)  未结帐数：2  未回收数：2  已选择数：1"));
    QCOMPARE(c.host.batch, QStringList{QStringLiteral("A01")});
    // A03's line has moved to the working bill and A04 is outside the batch, which leaves the new
    // line of A01.
    QCOMPARE(c.host.pending.size(), 1);
    QCOMPARE(c.host.pending.first().toInt("ID"), freeOfA01);

    // The batch prompt: a tag of the list asks nothing, another tag asks.
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("结帐时手牌号与已选择的手牌号不同一批时是否要提示"), QStringLiteral("是"));
    c.enter(QStringLiteral("A01"));
    QVERIFY(boxes.shown().isEmpty());
    QCOMPARE(c.host.billTags(), (QStringList{QStringLiteral("A03"), QStringLiteral("A01")}));
    boxes.answer(box::vbNo);
    // A04 has no Hand_Send_Recv row and so shares no batch with the bill. Answering No must stop
    // before SelectOrders, which is why the host's list still ends with A01.
    c.enter(QStringLiteral("A04"));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请注意：该手牌与已选择的手牌不同为一批客人的手牌，是否继续选择？")});
    QCOMPARE(boxes.last().defaultButton(), 0);
    QCOMPARE(c.host.selected, (QStringList{QStringLiteral("A03"), QStringLiteral("A01")}));
    QVERIFY(c.host.text.isEmpty());
    VERIFY_BOXES(boxes);
}

// This macro creates a QCoreApplication, so no widget can be built here. The stub host keeps the
// controls as plain members, and ScriptedBoxes supplies the answers to message boxes.
QTEST_GUILESS_MAIN(tst_KeyEntry)
#include "tst_keyentry.moc"
