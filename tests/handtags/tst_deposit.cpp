// Deposits on a hand tag: takings new and joined, in one method and split,
// the approval of restricted methods and each refusal; refunds spread over
// the open deposits newest first with each deposit's lines kept equal to its
// open amount; a refund, a settlement and its reversal in a row with exact
// amounts; the summary panel; the receipt; a failure at each write leaving
// nothing; and two workstations at once on PostgreSQL.
#include "CommitKeyRows.h"
#include "CommitRelay.h"
#include "commitoutcome/CommitOutcome.h"
#include "FailEachWrite.h"
#include "TwoStations.h"
#include "../cardservice/CaughtReceipts.h"
#include "DepositVenue.h"
#include "checkout/PayOpening.h"
#include "core/Failures.h"
#include "settlement/SettleSteps.h"
#include "handtags/DepositReceipt.h"
#include "receipts/reversal/BillReversal.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <optional>
#include <thread>

using namespace handtags;

namespace {

// Lists the lines an operation under test wrote, as against seeded ones: take() and refund() stamp
// their rows with T0, while the tests seed deposits at other times. Two operations in one test
// share T0, so both show up here.
QStringList lines(DepositVenue& v)
{
    return v.rows("SELECT SourceID, PayMentCode, Cy_Money, Left_Money FROM Hand_Deposit_RecvList "
                  "WHERE ModiTime = ? ORDER BY ID",
                  {T0});
}


} // namespace

// Each slot except spread builds its own DepositVenue, so no test leans on rows another one left.
// The usual path is to queue the answers to the message boxes, let a check turn a form into a
// plan, let a write carry out the plan at T0, and compare the deposits with their lines. The slots
// ending in _data supply the rows that QFETCH reads; spread works on plain values and needs no
// database.
class TestDeposit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void taking_data() { ENGINE_DATA(); }
    void taking();
    void takingRefused_data();
    void takingRefused();
    void approval_data() { ENGINE_DATA(); }
    void approval();
    void spread_data();
    void spread();
    void refund_data() { ENGINE_DATA(); }
    void refund();
    void refundRefused_data();
    void refundRefused();
    void summary_data() { ENGINE_DATA(); }
    void summary();
    void refundSettleReverse_data() { ENGINE_DATA(); }
    void refundSettleReverse();
    void receipt_data() { ENGINE_DATA(); }
    void receipt();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
    void unansweredCommit_data();
    void unansweredCommit();
    void changedMeanwhile_data() { ENGINE_DATA(); }
    void changedMeanwhile();
    void centsAddUp_data() { ENGINE_DATA(); }
    void centsAddUp();
    void twoWorkstations_data();
    void twoWorkstations();
};

// A first taking opens a deposit; a later one joins the newest open deposit
// (the question names what all of them hold) and never opens a second; a
// split writes one line per method with money, in home and own currency.
void TestDeposit::taking()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    // Without this the taking would be refused, since a tag that was not given out may take a
    // deposit only when a setting allows it.
    v.v.issueHandTag(A01);

    // Answers are queued before the call that shows the boxes. A first taking asks one question,
    // so one answer is enough.
    boxes.answer(box::vbYes);
    DepositWriteResult r = v.take(v.takingForm("a01", "100.5"));
    QVERIFY2(r.ok, qPrintable(r.reason));
    // The tag was typed as "a01" and is stored as "A01". The deposit takes its time from the T0
    // that take() passes on.
    QCOMPARE(v.rows("SELECT ID, HandCode, RecvMoney, ReturnMoney, UserCode, ModiTime, BG FROM Hand_Deposit"),
             QStringList{QString::number(r.depositId) + "|A01|100.5|0|101|" + T0 + "|"});
    QCOMPARE(boxes.texts(), QStringList{"是否要确认客人（A01）以01 现金 支付押金：100.5 元？"});

    // Two open deposits (the older one from a reopened bill): the newest takes it.
    const qint64 older = v.deposit(A01, "30", "10", T1, {"01:30:30"});
    // The first taking was stamped T0. Moved to T2 it is still later than the T1 deposit, so it
    // stays the newest although its ID is the lower one, and the T0 expected below then proves
    // that joining stamps the deposit anew.
    v.db().exec("UPDATE Hand_Deposit SET ModiTime = ? WHERE ID = ?", {T2, r.depositId});
    const qint64 newest = r.depositId;
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbYes);
    // The exchange amounts must add up to the form's amount: 20 + 0 + 65 - 5 = 80. Method 01 comes
    // twice and nets 20 - 5 = 15, method 02 has no money, and method 03 brings 10 in its own
    // currency worth 65.
    v.split({"01:20:20", "02:0:0", "03:10:65", "01:-5:-5"});
    r = v.take(v.takingForm(A01, "80", ""));
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(r.depositId, newest);
    // The second question names what both open deposits hold before this taking: 100.5 on the
    // newest plus 30 - 10 = 20 on the older one.
    QCOMPARE(boxes.texts(), (QStringList{"是否要确认客人（A01）以以多种付款方式 支付押金：80 元？",
                                         "该客人已缴纳了押金，剩余金额为：120.5 元，是否继续缴纳押金？"}));
    QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit"), 2);
    // 100.5 + 80 = 180.5 received, on the same row as before.
    QCOMPARE(v.rows("SELECT RecvMoney, ReturnMoney, ModiTime FROM Hand_Deposit WHERE ID = ?", {newest}),
             QStringList{"180.5|0|" + T0});
    QCOMPARE(v.rows("SELECT RecvMoney, ReturnMoney FROM Hand_Deposit WHERE ID = ?", {older}), QStringList{"30|10"});
    const QString id = QString::number(newest);
    // The first line is the earlier taking's, whose line kept its T0 when the deposit was moved to
    // T2. The other two are the split's: 01 merged to 15, 03 with 10 of its own currency and 65 in
    // home money, and nothing for 02.
    QCOMPARE(lines(v), (QStringList{id + "|01|100.5|100.5", id + "|01|15|15", id + "|03|10|65"}));
    // Other_RecvList mirrors each deposit line under the type 押金. The seeded line of the older
    // deposit carries T1 and so stays out, and AuthUser is null because no method here needed
    // approval.
    QCOMPARE(v.rows("SELECT SourceID, RecvType, PayMentCode, Cy_Money, Left_Money, RecvUser, AuthUser FROM Other_RecvList "
                    "WHERE RecvTime = ? ORDER BY ID",
                    {T0}),
             (QStringList{id + "|押金|01|100.5|100.5|101|null", id + "|押金|01|15|15|101|null",
                          id + "|押金|03|10|65|101|null"}));
    // Ordered by ID, so the newest deposit comes first here. The older one's 20 is its line of 30
    // and its refund line of -10.
    QCOMPARE(v.balances(), (QStringList{"180.5|180.5", "20|20"}));
    VERIFY_BOXES(boxes);
}

void TestDeposit::takingRefused_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("method"); // "" split
    // Either SQL to run first, the word "deposit" for an open deposit of 50 on A01, the word
    // "split", which runs nothing, or empty.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("answers"); // the questions answered before the refusal
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");
    const QString split = QStringLiteral("split");
    for (const QString& e : TestDb::engines()) {
        // Two blanks count as no tag, so the typed text is not compared as it stands.
        TestDb::newRow(e, "no tag") << "  " << "10" << "01" << "" << QStringList{} << "手牌号不能为空!"
                                    << int(TakingCheck::TagBox);
        // Text that is no number and an empty box are refused with the same words as zero and a
        // negative amount.
        for (const char* amount : {"0", "-5", "abc", ""})
            TestDb::newRow(e, (QByteArray("amount ") + amount).constData())
                << "A01" << amount << "01" << "" << QStringList{} << "付款金额不能小于或等于零！"
                << int(TakingCheck::AmountBox);
        // An empty method means split mode. The message is the same as for one method, but the
        // focus is not sent to the amount box.
        TestDb::newRow(e, "amount in split mode") << "A01" << "0" << "" << "" << QStringList{}
                                                  << "付款金额不能小于或等于零！" << int(TakingCheck::NoFocus);
        // "-" stands for one-method mode with no method chosen, as the empty string is already
        // used for split mode.
        TestDb::newRow(e, "no method") << "A01" << "10" << "-" << "" << QStringList{} << "付款方式不能为空！"
                                       << int(TakingCheck::NoFocus);
        TestDb::newRow(e, "unknown tag") << "Z99" << "10" << "01" << "" << QStringList{}
                                         << "该手牌不存在或已被暂停使用！" << int(TakingCheck::NoFocus);
        TestDb::newRow(e, "paused tag") << "A01" << "10" << "01" << "UPDATE HandKeys SET PauseBL = 1 WHERE HandCode = 'A01'"
                                        << QStringList{} << "该手牌不存在或已被暂停使用！" << int(TakingCheck::NoFocus);
        // Only A01 is issued by the test, so A02 is a known tag that was not given out. This row
        // also runs the extra part at the end of takingRefused.
        TestDb::newRow(e, "not issued") << "A02" << "10" << "01" << "" << QStringList{} << "该手牌并未发放，操作无效！"
                                        << int(TakingCheck::NoFocus);
        // A question answered No ends the taking without a message, which the empty message column
        // states.
        TestDb::newRow(e, "confirmation answered No") << "A01" << "10" << "01" << "" << QStringList{"no"} << ""
                                                      << int(TakingCheck::NoFocus);
        // With an open deposit on the tag the joining question follows the confirmation, so No is
        // given to the second box.
        TestDb::newRow(e, "joining answered No") << "A01" << "10" << "01" << "deposit" << QStringList{"yes", "no"} << ""
                                                 << int(TakingCheck::NoFocus);
        // The test puts in no split rows, so nothing makes up the 10 of the form. The refusal
        // comes after the confirmation, hence the one "yes".
        TestDb::newRow(e, "split disagrees with its rows")
            << "A01" << "10" << "" << split << QStringList{"yes"}
            << "以多种付款方式付款时，发现“付款方式分配表有误，请退出后重来！" << int(TakingCheck::NoFocus);
    }
}

// Each refusal shows its message and writes nothing.
void TestDeposit::takingRefused()
{
    QFETCH(QString, engine);
    QFETCH(QString, tag);
    QFETCH(QString, amount);
    QFETCH(QString, method);
    QFETCH(QString, setup);
    QFETCH(QStringList, answers);
    QFETCH(QString, message);
    QFETCH(int, focus);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    if (setup == "deposit") v.deposit(A01, "50", "0", T1, {"01:50:50"});
    else if (!setup.isEmpty() && setup != "split") v.db().exec(setup);
    // The boxes must be answered in the order they appear: first the questions, then OK for the
    // refusal if it has a message.
    for (const QString& a : answers) boxes.answer(a == "yes" ? box::vbYes : box::vbNo);
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    // Taken after the setup, so the comparison at the end covers what the check itself did.
    const QString before = v.snapshot();

    TakingForm f = v.takingForm(tag, amount, method == "-" ? QString() : method);
    // takingForm() sets split mode whenever the code is empty. That is wrong for "-", which also
    // passes an empty code, so the flag is set again from the method column.
    f.split = method.isEmpty();
    const TakingCheck c = CheckDepositTaking(v.db(), f, {[] { return false; }, {}});
    QVERIFY(!c.plan);
    QCOMPARE(int(c.focus), focus);
    if (!message.isEmpty()) QCOMPARE(boxes.last().text, message);
    // Counts the boxes as well as reading the last one, so an additional question or a second
    // message fails the row.
    QCOMPARE(boxes.shown().size(), answers.size() + (message.isEmpty() ? 0 : 1));
    QCOMPARE(v.snapshot(), before);
    VERIFY_BOXES(boxes);

    // A tag not given out is taken once the venue allows it.
    if (QByteArray(QTest::currentDataTag()).endsWith("not issued")) {
        // A02 is still not given out here; the setting alone turns the refusal into a taking.
        SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("未发放的手牌是否允许登记押金"), QStringLiteral("是"));
        // One answer, as A02 has no open deposit and the joining question does not come up.
        boxes.answer(box::vbYes);
        QVERIFY(v.take(v.takingForm("A02", "10")).ok);
        QCOMPARE(v.deposits(), QStringList{"10|0"});
        VERIFY_BOXES(boxes);
    }
}

// A method whose role list leaves the cashier out needs a supervisor; one
// supervisor admitted for two methods is asked once; the approver is stamped
// on this taking's rows of that method only, never on an earlier taking's.
void TestDeposit::approval()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    const QString sup = QString::number(TestVenue::SupervisorRole);
    // The earlier taking uses method 02, which is restricted next, so the test can tell whether
    // the approver is stamped on its line too.
    const qint64 dep = v.deposit(A01, "50", "0", T1, {"02:50:50"});
    // Methods 02 and 03 now admit the supervisor's role alone, which leaves the cashier out;
    // method 01 stays free.
    v.db().exec("UPDATE PayMents SET RoleList = ? WHERE PayMentCode IN ('02', '03')", {sup});
    int asked = 0;
    QString supervisor = TestVenue::SupervisorCode;
    // The second dialog captures its variables by reference, so setting `supervisor` later changes
    // who the window returns, and `asked` counts how often it opens.
    const TakingDialogs d{[] { return true; }, [&] { ++asked; return supervisor; }};

    // Closing the supervisor window ends it without a further message.
    supervisor.clear();
    // 10 + 20 + 13 = 43 matches the amount taken below; 2 units of method 03 are worth 13 at the
    // rate of 6.5.
    v.split({"01:10:10", "02:20:20", "03:2:13"});
    // The confirmation, the joining question and the notice that approval is needed. With the
    // window closed no fourth box may follow.
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    const QString before = v.snapshot();
    QVERIFY(!v.take(v.takingForm(A01, "43", ""), d).ok);
    // The notice names method 02, the first restricted one among the split rows.
    QCOMPARE(boxes.last().text, QStringLiteral("付款方式：银行卡 需要授权才可以操作,点击“确定”后授权刷卡。"));
    QCOMPARE(v.snapshot(), before);
    // A supervisor whose role is not in the list is refused.
    supervisor = TestVenue::WaiterCode;
    // One box more than before: after the notice the window returns someone whose role is not
    // admitted, and the refusal has to be acknowledged too.
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK).answer(box::vbOK);
    QVERIFY(!v.take(v.takingForm(A01, "43", ""), d).ok);
    QCOMPARE(boxes.last().text, QStringLiteral("你无确认的权限"));
    QCOMPARE(v.snapshot(), before);

    // Two restricted methods, one supervisor asked once.
    asked = 0;
    // The two attempts before opened the window as well, which is why the count was set back to 0.
    supervisor = TestVenue::SupervisorCode;
    // A single OK, because the notice comes up once for the two restricted methods.
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    const DepositWriteResult r = v.take(v.takingForm(A01, "43", ""), d);
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(asked, 1);
    // The seeded line of 50 keeps its null although it is of method 02, and the free method 01 has
    // no approver. The two restricted lines of this taking carry 901.
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money, AuthUser FROM Other_RecvList WHERE SourceID = ? ORDER BY ID", {dep}),
             (QStringList{"02|50|null", "01|10|null", "02|20|901", "03|2|901"}));

    // The cashier's own role in the list: no supervisor.
    v.db().exec("UPDATE PayMents SET RoleList = ? WHERE PayMentCode = '02'",
                {QString::number(TestVenue::CashierRole) + "," + sup});
    asked = 0;
    // No OK is queued, as no approval notice may appear once the cashier's role is in the list.
    boxes.answer(box::vbYes).answer(box::vbYes);
    QVERIFY(v.take(v.takingForm(A01, "5", TestVenue::BankCard), d).ok);
    QCOMPARE(asked, 0);
    // The line with the highest ID is this taking's; the earlier lines of the same method, one of
    // them approved, are passed over.
    QCOMPARE(v.rows("SELECT AuthUser FROM Other_RecvList WHERE SourceID = ? ORDER BY ID DESC LIMIT 1", {dep}),
             QStringList{"null"});
    VERIFY_BOXES(boxes);
}

// The rows give the deposits newest first, the order in which SpreadRefund empties them. Refund
// amounts are negative, and each expected piece names its deposit by its place in the list,
// counted from 0.
void TestDeposit::spread_data()
{
    QTest::addColumn<QStringList>("deposits"); // open amounts, newest first
    QTest::addColumn<QStringList>("methods");  // "code:cy:left"
    QTest::addColumn<QStringList>("pieces");   // "deposit#:code:cy:left"
    // 80 takes the 50 of the first deposit whole and 30 of the second.
    QTest::newRow("newest emptied first, the rest from the older")
        << QStringList{"50", "100"} << QStringList{"01:-80:-80"} << QStringList{"0:01:-50:-50", "1:01:-30:-30"};
    // The first deposit covers the 20 alone, and the others get no piece at all, not even one of
    // zero.
    QTest::newRow("deposits past the refund untouched")
        << QStringList{"50", "100", "7"} << QStringList{"01:-20:-20"} << QStringList{"0:01:-20:-20"};
    // One cent in the first deposit still makes a piece of its own, and the second gives exactly
    // 99.99.
    QTest::newRow("whole total") << QStringList{"0.01", "99.99"} << QStringList{"01:-100:-100"}
                                 << QStringList{"0:01:-0.01:-0.01", "1:01:-99.99:-99.99"};
    // Method 01 takes 30 from the first deposit and 20 from the second; method 02 goes on where it
    // stopped, with the 20 left in the second.
    QTest::newRow("methods in order, each newest first")
        << QStringList{"30", "40"} << QStringList{"01:-50:-50", "02:-20:-20"}
        << QStringList{"0:01:-30:-30", "1:01:-20:-20", "1:02:-20:-20"};
    // The first deposit gives 10 of the 65 in home money, so its share of the own currency is 10 ×
    // 10 / 65 = 1.5385 after rounding to four places. The last piece is 10 - 1.5385 = 8.4615 and
    // not a second rounding, so the two add up to 10 again.
    QTest::newRow("own currency in proportion, the last piece the rest")
        << QStringList{"10", "100"} << QStringList{"03:-10:-65"} << QStringList{"0:03:-1.5385:-10", "1:03:-8.4615:-55"};
    // The refund nets -80 + 20 = -60, which is 30 from each deposit. The second carries -50 of
    // method 01 and +20 of method 02, so one method's piece may exceed what the deposit holds as
    // long as the net is its part.
    QTest::newRow("a method of the other sign")
        << QStringList{"30", "40"} << QStringList{"01:-80:-80", "02:20:20"}
        << QStringList{"0:01:-30:-30", "1:01:-50:-50", "1:02:20:20"};
    // The net is -50: 30 from the first deposit and 20 from the second. As method 01 pays 10 into
    // the first one, method 02 has to take 40 from it to reach 30.
    QTest::newRow("a method paying in first")
        << QStringList{"30", "40"} << QStringList{"01:10:10", "02:-60:-60"}
        << QStringList{"0:01:10:10", "0:02:-40:-40", "1:02:-20:-20"};
    // A home amount of 0 gives no proportion to divide by, so the own currency goes undivided to
    // one deposit.
    QTest::newRow("no home amount: the own currency whole")
        << QStringList{"30"} << QStringList{"01:-30:-30", "03:-1:0"} << QStringList{"0:01:-30:-30", "0:03:-1:0"};
}

// The pieces of each deposit add up to its part and each method's to its
// amounts, exactly.
void TestDeposit::spread()
{
    QFETCH(QStringList, deposits);
    QFETCH(QStringList, methods);
    QFETCH(QStringList, pieces);
    QVector<OpenDeposit> open;
    // Nothing is returned yet on these deposits, so the received amount is also the open one. The
    // IDs start at 100 so that the place in the list can be worked out again below.
    for (int i = 0; i < deposits.size(); ++i) open.append({100 + i, m(deposits[i].toUtf8()), Money(), T0});
    QVector<MethodAmount> amounts;
    for (const QString& s : methods) {
        const QStringList p = s.split(u':');
        amounts.append({p[0], m(p[1].toUtf8()), m(p[2].toUtf8())});
    }
    QStringList got;
    // Built in the order SpreadRefund returns the pieces, so the comparison checks the order along
    // with the amounts.
    for (const RefundPiece& p : SpreadRefund(open, amounts))
        got << QStringLiteral("%1:%2:%3:%4").arg(p.depositId - 100).arg(p.line.payMentCode, p.line.cy.toString(),
                                                                         p.line.left.toString());
    QCOMPARE(got, pieces);
}

// Open deposits of 100 (older) and 50 (newer), refunded 80: the newer is emptied, the
// older gives the rest, and each carries its own negative lines; a refund of
// the whole rest closes every deposit without the partial question.
void TestDeposit::refund()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    // The refund below is in cash, while this deposit was paid 60 in cash and 40 by method 02.
    const qint64 older = v.deposit(A01, "100", "0", T1, {"01:60:60", "02:40:40"});
    const qint64 newer = v.deposit(A01, "50", "0", T2, {"02:50:50"});
    // Another tag's deposit, with the latest time like the newer one, which must come through both
    // refunds unchanged.
    v.deposit(QStringLiteral("A02"), "10", "0", T2, {"01:10:10"});

    // Yes to the confirmation and yes to the question about a partial refund, as 80 is less than
    // the 150 open.
    boxes.answer(box::vbYes).answer(box::vbYes);
    DepositWriteResult r = v.refund(v.refundForm("a01", "-80"));
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(boxes.texts(), (QStringList{"是否要确认客人（A01）以01 现金 退还押金：-80 元？",
                                         "当前所退还的金额只是押金的一部分，并未有退还所有的押金，是否继续？"}));
    QCOMPARE(boxes.shown().at(1).defaultButton(), 1);
    // The result names the newest deposit touched as its own and lists both in `touched`, in the
    // order they were emptied.
    QCOMPARE(r.depositId, newer);
    QCOMPARE(r.touched, (QVector<qint64>{newer, older}));
    QCOMPARE(v.deposits(), (QStringList{"100|30", "50|50", "10|0"}));
    // The newer deposit was paid by method 02 but is refunded in cash, so it ends with 50 under 02
    // and -50 under 01. What must balance is the sum of a deposit's lines, not each method.
    QCOMPARE(lines(v), (QStringList{QString::number(newer) + "|01|-50|-50", QString::number(older) + "|01|-30|-30"}));
    QCOMPARE(v.rows("SELECT SourceID, PayMentCode, Cy_Money, RecvUser, AuthUser FROM Other_RecvList WHERE RecvTime = ? "
                    "ORDER BY ID",
                    {T0}),
             (QStringList{QString::number(newer) + "|01|-50|101|null", QString::number(older) + "|01|-30|101|null"}));
    QCOMPARE(v.balances(), (QStringList{"70|70", "0|0", "10|10"}));

    // The whole rest, split: no partial question; a method summing to 0 has no line.
    const qint64 mark = v.db().scalar("SELECT MAX(ID) FROM Hand_Deposit_RecvList").toLongLong();
    // The exchange amounts give -40 + 5 - 5 - 30 = -70. The 4 units of method 03 are entered as
    // worth 30, not the 26 that the rate of 6.5 would give, and the line below shows that the
    // row's own amount is kept.
    v.split({"01:-40:-40", "02:5:5", "02:-5:-5", "03:-4:-30"});
    // Clears the boxes of the first refund, so the texts compared below are those of the second.
    boxes.clear();
    boxes.answer(box::vbYes);
    r = v.refund(v.refundForm(A01, "-70", ""));
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(boxes.texts(), QStringList{"是否要确认客人（A01）以以多种退款方式 退还押金：-70 元？"});
    // The newer deposit was emptied by the first refund and is not touched again.
    QCOMPARE(r.touched, QVector<qint64>{older});
    // Both refunds are stamped T0, so this one's lines are picked out by their ID being above the
    // mark taken before it.
    QCOMPARE(v.rows("SELECT SourceID, PayMentCode, Cy_Money, Left_Money FROM Hand_Deposit_RecvList WHERE ID > ? ORDER BY ID",
                    {mark}),
             (QStringList{QString::number(older) + "|01|-40|-40", QString::number(older) + "|03|-4|-30"}));
    QCOMPARE(v.deposits(), (QStringList{"100|100", "50|50", "10|0"}));
    QCOMPARE(v.balances(), (QStringList{"0|0", "0|0", "10|10"}));
    VERIFY_BOXES(boxes);
}

void TestDeposit::refundRefused_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("focusAmount");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no tag") << "" << "-10" << "01" << QStringList{} << "手牌号不能为空!" << false;
        TestDb::newRow(e, "unknown tag") << "Z1" << "-10" << "01" << QStringList{} << "该手牌不存在或已被暂停使用！" << false;
        // A refund is typed as a negative amount, so the plain 5 is refused with the same words as
        // zero or text.
        for (const char* amount : {"0", "5", "abc"})
            TestDb::newRow(e, (QByteArray("amount ") + amount).constData())
                << "A01" << amount << "01" << QStringList{} << "退款金额必须要为负数！" << true;
        // As with takings, split mode refuses the amount without sending the focus to its box.
        TestDb::newRow(e, "amount in split mode") << "A01" << "0" << "" << QStringList{} << "退款金额必须要为负数！" << false;
        TestDb::newRow(e, "no method") << "A01" << "-10" << "-" << QStringList{} << "退款方式不能为空！" << false;
        TestDb::newRow(e, "confirmation answered No") << "A01" << "-10" << "01" << QStringList{"no"} << "" << false;
        // 10 is a part of the 150 that refundRefused puts on A01, so the partial question comes
        // second.
        TestDb::newRow(e, "partial answered No") << "A01" << "-10" << "01" << QStringList{"yes", "no"} << "" << false;
        // The confirmation comes before the deposits are looked at, so one "yes" is needed even
        // with nothing to refund.
        TestDb::newRow(e, "no open deposit") << "A02" << "-10" << "01" << QStringList{"yes"}
                                             << "该客人并未有押金，不可以退款！" << false;
        // A01 holds 100 + 50 = 150, so 150.01 goes just past the limit.
        TestDb::newRow(e, "one cent too much") << "A01" << "-150.01" << "01" << QStringList{"yes"}
                                               << "退款金额已超出该手牌的剩余押金金额，不可以操作！" << false;
        // -150 is the whole rest, so it is within the limit and brings no partial question. What
        // remains to stop it is the split, for which the test puts in no rows.
        TestDb::newRow(e, "split disagrees with its rows")
            << "A01" << "-150" << "" << QStringList{"yes"}
            << "以多种退款方式退款时，发现“退款方式分配表有误，请退出后重来！" << false;
    }
}

void TestDeposit::refundRefused()
{
    QFETCH(QString, engine);
    QFETCH(QString, tag);
    QFETCH(QString, amount);
    QFETCH(QString, method);
    QFETCH(QStringList, answers);
    QFETCH(QString, message);
    QFETCH(bool, focusAmount);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    // Two deposits, so the limit that the refusals are measured against is their sum and not one
    // deposit's amount.
    v.deposit(A01, "100", "0", T1, {"01:100:100"});
    v.deposit(A01, "50", "0", T2, {"01:50:50"});
    for (const QString& a : answers) boxes.answer(a == "yes" ? box::vbYes : box::vbNo);
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    const QString before = v.snapshot();
    RefundForm f = v.refundForm(tag, amount, method == "-" ? QString() : method);
    // Set again for the same reason as in takingRefused: "-" passes an empty code but is not split
    // mode.
    f.split = method.isEmpty();
    const RefundCheck c = CheckDepositRefund(v.db(), f, [] { return false; });
    QVERIFY(!c.plan);
    QCOMPARE(c.focusAmount, focusAmount);
    if (!message.isEmpty()) QCOMPARE(boxes.last().text, message);
    // Pins the number of boxes, so a refusal that asks a further question first does not pass.
    QCOMPARE(boxes.shown().size(), answers.size() + (message.isEmpty() ? 0 : 1));
    QCOMPARE(v.snapshot(), before);
    VERIFY_BOXES(boxes);
}

// The panel of both windows: open deposits oldest first with what remains;
// the refund's adds the lines per method (refunds included, zero sums out).
void TestDeposit::summary()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    // An empty tag leaves the panel empty, while the next lines show the refusals: a quote in the
    // tag, an unknown tag and a paused one.
    QCOMPARE(ShowHandDeposit(v.db(), "", false).text, QString());
    QCOMPARE(ShowHandDeposit(v.db(), "A'1", false).refusal, DepositSummary::Quote);
    QCOMPARE(ShowHandDeposit(v.db(), "Z9", false).message, QStringLiteral("手牌号不存在，请重新输入！"));
    v.db().exec("UPDATE HandKeys SET PauseBL = 1 WHERE HandCode = 'A05'");
    QCOMPARE(ShowHandDeposit(v.db(), "A05", true).message, QStringLiteral("该手牌号已暂停使用！"));
    // A known tag without deposits is no refusal; the panel says so in its text.
    QCOMPARE(ShowHandDeposit(v.db(), "a01", true).text, QStringLiteral("\n 未找到该手牌号的押金登记记录"));

    v.deposit(A01, "80", "80", "2026-03-13 08:00:00", {"01:80:80"}); // closed
    // Put in before the two T1 deposits although it is later, so listing by ID would show it too
    // early.
    v.deposit(A01, "50.5", "0", T2, {"02:50.5:50.5"});
    // The returned 20 becomes a line of -20 under the first method, so this deposit's cash comes
    // to 50.
    v.deposit(A01, "100", "20", T1, {"01:70:70", "02:30:30"});
    // Has the same time as the deposit before it, and the expected text lists the two in the order
    // they were put in. Its line of 0 adds nothing to method 02.
    v.deposit(A01, "5", "0", T1, {"01:5:5", "02:0:0"});
    // The closed deposit is left out of the count as well as the list. What remains is (100 - 20)
    // + 5 + 50.5 = 135.5.
    QCOMPARE(ShowHandDeposit(v.db(), "a01", false).text,
             QStringLiteral("\n 该手牌号的有押金记录,共 3 笔\n\n"
                            "  1．收到：100  已退：20  登记时间：03-14 09:00\n"
                            "  2．收到：5  已退：0  登记时间：03-14 09:00\n"
                            "  3．收到：50.5  已退：0  登记时间：03-14 18:30\n\n"
                            " 剩余的金额为：135.5"));
    // Cash is 70 - 20 + 5 = 55 and method 02 is 30 + 0 + 50.5 = 80.5, together the 135.5 above.
    QVERIFY(ShowHandDeposit(v.db(), "a01", true)
                .text.endsWith(QStringLiteral(" 剩余的金额为：135.5\n\n"
                                              " -  -  -  -  -  结  帐  方  式  -  -  -  -  -\n\n"
                                              "    现金       55 元\n\n"
                                              "    银行卡       80.5 元")));
}

// A tag refunded in part is then settled, its open deposit paying part of
// the bill through the checkout's locked lines, and the bill reversed: the
// deposits' amounts are exact at every step and their lines always sum to
// what is open, so the rest can still be refunded whole.
void TestDeposit::refundSettleReverse()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    const qint64 older = v.deposit(A01, "100", "0", T1, {"01:100:100"});
    const qint64 newer = v.deposit(A01, "50", "0", T2, {"02:50:50"});
    // The refund of 80 is a part of the 150 open, so two questions come up; the last refund of
    // this test takes all that is left and asks one.
    boxes.answer(box::vbYes).answer(box::vbYes);
    QVERIFY(v.refund(v.refundForm(A01, "-80")).ok);
    QCOMPARE(v.deposits(), (QStringList{"100|30", "50|50"}));
    QCOMPARE(v.balances(), (QStringList{"70|70", "0|0"}));

    // The checkout: the open deposit (70 in cash) as a locked split line.
    v.working(A01, TestVenue::Goods, "1", "50", 1, {}, {});
    // This is the checkout's own loader, not the one of the same name in handtags. The two must
    // agree on what is open after a partial refund.
    const checkout::OpenDeposits open = checkout::LoadOpenDeposits(v.db(), {A01});
    // The newer deposit was emptied by the refund and must not be offered to the bill.
    QCOMPARE(open.ids, QList<qint64>{older});
    QCOMPARE(open.total, m("70"));
    // One line, because what is left open is in one method: 100 - 30 = 70 in cash.
    QCOMPARE(checkout::InsertDepositSplitLines(v.db(), open, {TestVenue::CashierCode, PricedVenue::Workstation}), 1);
    QCOMPARE(v.rows("SELECT PayMentCode, Recv_Money FROM Recv_Temp_MultiPC"), QStringList{"01|70"});
    // The bill is 50 and the deposit brings 70, so a row of -20 hands the difference back in cash
    // and the split adds up to 50.
    v.db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode, "
                "Computer_Name) VALUES ('01', 1, -20, -20, 0, ?, ?)",
                {TestVenue::CashierCode, PricedVenue::Workstation});
    settlement::SettleRequest req = v.request();
    req.splitMode = true;
    // The request carries both the total and the IDs, so the settlement knows which deposits the
    // 70 comes from.
    req.deposit = open.total;
    req.depositIds = open.ids;
    const settlement::SettleResult settled = settlement::SettleBill(v.db(), req);
    QVERIFY2(settled.settled, qPrintable(settled.reason));
    // The settlement uses the deposit up: the older one's returned amount goes from 30 to 100.
    QCOMPARE(v.deposits(), (QStringList{"100|100", "50|50"}));
    QCOMPARE(v.balances(), (QStringList{"0|0", "0|0"}));

    receipts::ReversalInput in;
    in.billId = settled.billId;
    in.bill = v.db().query("SELECT * FROM Bills WHERE BillID = ?", {settled.billId}).first();
    in.reason = QStringLiteral("客人要求");
    // Cut to 19 characters, the length of a time down to its seconds, as in T0.
    in.repTime = v.db().scalar("SELECT GETDATE()").toString().left(19);
    in.affirmUser = TestVenue::SupervisorCode;
    in.user = TestVenue::CashierCode;
    const receipts::ReversalResult rev = receipts::ReverseBill(v.db(), in);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    // The reversal gives back the 70 that the settlement used and leaves the 30 refunded earlier
    // as returned, so the deposit is at 100|30 again and not at 100|0.
    QCOMPARE(v.deposits(), (QStringList{"100|30", "50|50"}));
    QCOMPARE(v.balances(), (QStringList{"70|70", "0|0"}));

    boxes.answer(box::vbYes);
    const DepositWriteResult r = v.refund(v.refundForm(A01, "-70"));
    QVERIFY2(r.ok, qPrintable(r.reason));
    // Had the reversal reopened the newer deposit as well, it would be touched here and the
    // partial question would appear.
    QCOMPARE(r.touched, QVector<qint64>{older});
    QCOMPARE(v.deposits(), (QStringList{"100|100", "50|50"}));
    QCOMPARE(v.balances(), (QStringList{"0|0", "0|0"}));
    Q_UNUSED(newer);
    VERIFY_BOXES(boxes);
}

// The receipt's rows are the net sums per method (also 0), by code; the
// template prints every deposit a refund touched; the print mode picks the
// printer; a missing template or deposit is told and nothing else happens.
void TestDeposit::receipt()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    CaughtReceipts caught;
    // The line of method 02 goes in before that of 01, so the order by code seen below cannot come
    // from the order of the rows.
    const qint64 older = v.deposit(A01, "100", "0", T1, {"02:60:60", "01:40:40"});
    const qint64 newer = v.deposit(A01, "50", "0", T2, {"01:50:50"});
    // A line of 0 under a code that gets no name of its own: the receipt shows the code in place
    // of the name and keeps the row.
    v.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money) "
                "VALUES (?, 'A01', '99', 1, 0, 0)",
                {older});
    // An unknown deposit gives an empty list.
    QVERIFY(GetReportRecvList(v.db(), 12345).isEmpty());
    boxes.answer(box::vbYes).answer(box::vbYes);
    const DepositWriteResult r = v.refund(v.refundForm(A01, "-80"));
    QVERIFY(r.ok);
    QStringList sums;
    for (const DepositMethodSum& s : GetReportRecvList(v.db(), older)) sums << s.payMentCode + "|" + s.payMentName + "|" + s.sum.toString();
    // Cash is 40 less the 30 this deposit gave to the refund of 80; the newer deposit gave the
    // other 50.
    QCOMPARE(sums, (QStringList{"01|现金|10", "02|银行卡|60", "99|99|0"}));
    sums.clear();
    for (const DepositMethodSum& s : GetReportRecvList(v.db(), newer)) sums << s.payMentName + "|" + s.sum.toString();
    // 50 in and 50 back leave a row of 0, where the panel in the refund window would drop the
    // method.
    QCOMPARE(sums, QStringList{"现金|0"});

    // The setting is created with "1": the preview.
    QVERIFY(PrintDepositReceipts(v.db(), r.touched, DepositReturnCaption, true));
    QCOMPARE(v.rows("SELECT Item_Value, Item_Remark FROM System_Setup WHERE Sub_Item = '押金单打印模式'"),
             QStringList{"1|1:先预览再打印  2:直接打印"});
    // Both deposits come in one preview, not one window each.
    QCOMPARE(caught.shown.size(), 1);
    const QString text = caught.shown.first();
    // A method's row is its name, ":" and its sum.
    for (const QString& part : QStringList{"押金单号：" + QString::number(newer), "手牌号：A01", "剩余押金：0", "现金:0",
                                "押金单号：" + QString::number(older), "剩余押金：70", "现金:10",
                                QStringLiteral("银行卡:60"), QStringLiteral("99:0")})
        QVERIFY2(text.contains(part), qPrintable(part + " in\n" + text));
    // The method rows use the narrow colon, whereas labels such as 手牌号： use the wide one, so the
    // wide form after a method name would mean the row was built wrongly.
    QVERIFY2(!text.contains(QStringLiteral("现金：")), qPrintable(text));
    // The receipts follow the order of `touched`, newest deposit first.
    QVERIFY(text.indexOf("押金单号：" + QString::number(newer)) < text.indexOf("押金单号：" + QString::number(older)));

    // "2" prints without a preview; the list's print ignores the setting.
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("押金单打印模式"), QStringLiteral("2"));
    QStringList printed;
    // Catches what would go to a printer as plain text. The earlier handler is kept to be put
    // back, since this one writes into a local list and must not outlive the test.
    const report::PrintDevice oldPrinter = report::setPrinterHandler(
        [&](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget&) { printed << doc.toPlainText(); });
    QVERIFY(PrintDepositReceipt(v.db(), older, DepositAddCaption, true));
    QCOMPARE(printed.size(), 1);
    // With the last argument false a preview opens although the setting says "2": the number of
    // previews rises to 2 and nothing more is printed.
    QVERIFY(PrintDepositReceipt(v.db(), older, QStringLiteral("客人押金管理"), false));
    QCOMPARE(caught.shown.size(), 2);
    report::setPrinterHandler(oldPrinter);

    boxes.answer(box::vbOK).answer(box::vbOK);
    QVERIFY(!PrintDepositReceipt(v.db(), 12345, DepositAddCaption, false));
    // A folder without files makes the template missing while the deposit itself exists.
    QTemporaryDir empty;
    report::setReportFolder(empty.path());
    QVERIFY(!PrintDepositReceipt(v.db(), older, DepositAddCaption, true));
    // The first two texts belong to the refund's questions at the start of the test, so they are
    // skipped.
    QCOMPARE(boxes.texts().mid(2), (QStringList{"系统出错，未能完成打印。原因：\n找不到押金记录 12345",
                                                "没有找到报表文件 " + empty.path() + "/HandDeposit_Info.html ,不可以打印报表"}));
    // A missing deposit is shown as an error, a missing template as plain information under the
    // caption passed in.
    QCOMPARE(boxes.shown().at(2).iconOf(), int(box::vbCritical));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(boxes.last().title, DepositAddCaption);
    VERIFY_BOXES(boxes);
}

// A failure at any write of a taking (new, joined and split) or of a refund
// over several deposits, its key the last before the commit, rolls the whole
// back; the run without a failure then writes it.
void TestDeposit::failureAtEachWrite()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    // 10 + 20 + 6.5 = 36.5, the amount on the form; three methods make a line each in both line
    // tables.
    v.split({"01:10:10", "02:20:20", "03:1:6.5"});
    TakingForm f = v.takingForm(A01, "36.5", "");
    boxes.answer(box::vbYes);
    // The plan is made once and used for every run, so the questions are answered once and the
    // failing runs differ in nothing but the write that fails.
    TakingPlan plan = *CheckDepositTaking(v.db(), f, {[] { return true; }, {}}).plan;
    const QStringList keyThenCommit{commitkeyrows::Insert, "COMMIT"};
    QStringList failedAt;
    // Ten writes can fail: eight for the deposit and its lines, then the key and the COMMIT that
    // the next line checks. The run that gets through leaves a single deposit of 36.5, so the
    // failed ones left none.
    QCOMPARE(FailEachWrite(v, [&] { return WriteDepositTaking(v.db(), plan, T0).ok; }, &failedAt), 10);
    QCOMPARE(failedAt.mid(8), keyThenCommit);
    QCOMPARE(v.deposits(), QStringList{"36.5|0"});

    // Moved to T2 so that it stays newer than the T1 deposit added next, and the second taking
    // joins it.
    v.db().exec("UPDATE Hand_Deposit SET ModiTime = ?", {T2});
    v.deposit(A01, "100", "0", T1, {"01:100:100"});
    boxes.answer(box::vbYes).answer(box::vbYes);
    plan = *CheckDepositTaking(v.db(), f, {[] { return true; }, {}}).plan;
    failedAt.clear();
    // Joining has as many writes as opening a deposit, with the existing row changed where a new
    // one was inserted before. The amount goes to 36.5 + 36.5 = 73.
    QCOMPARE(FailEachWrite(v, [&] { return WriteDepositTaking(v.db(), plan, T0).ok; }, &failedAt), 10);
    QCOMPARE(failedAt.mid(8), keyThenCommit);
    QCOMPARE(v.deposits(), (QStringList{"73|0", "100|0"}));

    // 150 of the 173 open is a partial refund, so it needs the second answer.
    boxes.answer(box::vbYes).answer(box::vbYes);
    const RefundPlan refund = *CheckDepositRefund(v.db(), v.refundForm(A01, "-150"), [] { return true; }).plan;
    failedAt.clear();
    // Nine writes for one method over two deposits, again ending with the key and the COMMIT. The
    // newer deposit gives its 73 and the older one 77, which leaves 23 open.
    QCOMPARE(FailEachWrite(v, [&] { return WriteDepositRefund(v.db(), refund, T0).ok; }, &failedAt), 9);
    QCOMPARE(failedAt.mid(7), keyThenCommit);
    QCOMPARE(v.deposits(), (QStringList{"73|73", "100|77"}));
    QCOMPARE(v.balances(), (QStringList{"0|0", "23|23"}));
    VERIFY_BOXES(boxes);
}

// What another workstation did between the checks and the transaction rolls
// the refund back with a message: a taking or refund on the tag, a
// settlement closing the deposit, a tag paused. A taking adds to the
// deposit as it stands after a taking or a partial refund; it is refused
// when the deposit was closed or the tag paused.
void TestDeposit::changedMeanwhile()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    const qint64 dep = v.deposit(A01, "100", "0", T1, {"01:100:100"});
    boxes.answer(box::vbYes).answer(box::vbYes);
    // Both plans are made while the deposit stands at 100|0, so each change below makes what they
    // saw out of date.
    const TakingPlan take = *CheckDepositTaking(v.db(), v.takingForm(A01, "10"), {}).plan;
    boxes.answer(box::vbYes).answer(box::vbYes);
    const RefundPlan refund = *CheckDepositRefund(v.db(), v.refundForm(A01, "-60"), {}).plan;

    const QStringList meanwhile{"UPDATE Hand_Deposit SET RecvMoney = 110",                 // taken elsewhere
                                "UPDATE Hand_Deposit SET ReturnMoney = 5",                 // refunded elsewhere
                                "UPDATE Hand_Deposit SET ReturnMoney = RecvMoney",         // settled
                                "UPDATE HandKeys SET PauseBL = 1 WHERE HandCode = 'A01'"}; // paused
    for (const QString& change : meanwhile) {
        // The state every round must return to; the same two plans serve all rounds and fit no
        // other starting point.
        const QString restore = v.snapshot();
        // A taking that commits leaves a key row, so the keys present now are noted to find the
        // added one later.
        const QStringList keys = commitkeyrows::all(v.db());
        // A second connection, so the change is committed apart from the connection that runs the
        // writes.
        auto other = v.t.openAnother();
        other->exec(change);
        const QString before = v.snapshot();
        const QString reason =
            change.contains("PauseBL") ? QStringLiteral("该手牌不存在或已被暂停使用！") : DepositChangedReason;
        // Refused even where the money would do: with 5 returned elsewhere 95 is still open, more
        // than the 60 planned, but the deposit is no longer the one the cashier confirmed.
        const DepositWriteResult refunded = WriteDepositRefund(v.db(), refund, T0);
        QVERIFY(!refunded.ok);
        QCOMPARE(refunded.reason, reason);
        QCOMPARE(v.snapshot(), before);
        // The first two changes leave the deposit open and the tag usable, so a taking goes
        // through; the closed deposit and the paused tag stop it.
        const bool stillOpen = !change.contains("PauseBL") && !change.contains("= RecvMoney");
        const QStringList deposit = v.deposits();
        const DepositWriteResult taken = WriteDepositTaking(v.db(), take, T0);
        QCOMPARE(taken.ok, stillOpen);
        if (stillOpen) {
            // Worked out from the deposit as the other workstation left it: 110|0 becomes 120|0
            // and 100|5 becomes 110|5. Starting from the plan's 100 would lose the other change.
            const Money recv = Money::parse(deposit.first().section(u'|', 0, 0)) + Money::fromInt(10);
            QCOMPARE(v.deposits(), QStringList{recv.toString() + "|" + deposit.first().section(u'|', 1, 1)});
            QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit_RecvList WHERE ModiTime = ?", {T0}), 1);
            // From here the taking is undone by hand, its two lines, the deposit's stamp and its
            // key row, so that the round can end where it began.
            other->exec("DELETE FROM Hand_Deposit_RecvList WHERE ModiTime = ?", {T0});
            other->exec("DELETE FROM Other_RecvList WHERE RecvTime = ?", {T0});
            other->exec("UPDATE Hand_Deposit SET UserCode = ?, ModiTime = ?", {TestVenue::CashierCode, T1});
            // Exactly one key was added, so the refused refund of this round left none behind.
            QCOMPARE(commitkeyrows::dropAdded(*other, keys), 1);
        } else {
            QCOMPARE(taken.reason, reason);
            QCOMPARE(v.snapshot(), before);
        }
        other->exec("UPDATE Hand_Deposit SET RecvMoney = 100, ReturnMoney = 0");
        other->exec("UPDATE HandKeys SET PauseBL = 0");
        QCOMPARE(v.snapshot(), restore);
    }
    // A settlement between the transaction's read and its update: the
    // conditional update finds the deposit closed. (SQLite serves one
    // workstation: the other connection would wait for this one's lock.)
    for (int which = 0; which < 2 && engine == "pg"; ++which) {
        // Runs the other workstation's settlement once, between the first look at the deposit and
        // the statement that locks it, a moment the loop above cannot reach.
        auto done = v.onceBeforeLocking([&] {
            v.t.openAnother()->exec("UPDATE Hand_Deposit SET ReturnMoney = RecvMoney WHERE ID = ?", {dep});
        }, QStringLiteral("Hand_Deposit"));
        const DepositWriteResult r = which == 0 ? WriteDepositTaking(v.db(), take, T0) : WriteDepositRefund(v.db(), refund, T0);
        // Takes the hook off again before the checks, whose own statements would otherwise pass
        // through it.
        v.db().setStatementObserver({});
        // Proves that the settlement did slip in; without it a refusal for another cause could
        // pass for this one.
        QVERIFY(*done);
        QVERIFY(!r.ok);
        QCOMPARE(r.reason, DepositChangedReason);
        QCOMPARE(v.deposits(), QStringList{"100|100"});
        // The one line is the seeded one, so the refused write added none.
        QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit_RecvList"), 1);
        // Opens the deposit again, as the second pass needs the same start for the refund.
        v.db().exec("UPDATE Hand_Deposit SET ReturnMoney = 0");
    }
    VERIFY_BOXES(boxes);
}

// Amounts the database adds up stay exact: 0.10 and 0.20 taken, then the
// whole 0.30 refunded, leave the deposit closed; a third taking joins what
// the first two left, which nobody else changed.
void TestDeposit::centsAddUp()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    // Queues the answers a taking of this kind needs: the confirmation, and the joining question
    // if a deposit is open.
    const auto take = [&](const char* amount, bool joins) {
        boxes.answer(box::vbYes);
        if (joins) boxes.answer(box::vbYes);
        const DepositWriteResult r = v.take(v.takingForm(A01, amount));
        QVERIFY2(r.ok, qPrintable(QString(amount) + ": " + r.reason));
    };
    take("0.10", false);
    take("0.20", true);
    boxes.answer(box::vbYes);
    const DepositWriteResult r = v.refund(v.refundForm(A01, "-0.30"));
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(v.deposits(), QStringList{"0.3|0.3"});
    QVERIFY(LoadOpenDeposits(v.db(), A01, true).isEmpty());
    // Asks the database itself whether a remainder is left. In binary fractions 0.1 + 0.2 is not
    // quite 0.3, and such a rest would keep the deposit open for good.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit WHERE (RecvMoney <> ReturnMoney) IS TRUE"), 0);

    // The first deposit is closed, so this taking opens a new one and asks no joining question.
    take("0.10", false);
    take("0.20", true);
    take("0.10", true);
    // The new deposit holds 0.1 + 0.2 + 0.1 = 0.4, and the closed one is unchanged.
    QCOMPARE(v.deposits(), (QStringList{"0.3|0.3", "0.4|0"}));
    QCOMPARE(LoadOpenDeposits(v.db(), A01, true).size(), 1);
    QVERIFY(v.balanced());
    VERIFY_BOXES(boxes);
}

// There is no engine column, as the races need two connections working at once and run on
// PostgreSQL alone.
void TestDeposit::twoWorkstations_data()
{
    QTest::addColumn<QString>("race");
    QTest::newRow("two whole refunds of one tag") << "refunds";
    QTest::newRow("two takings on one deposit") << "takings";
    QTest::newRow("two first takings on one tag") << "first takings";
    QTest::newRow("a refund against a settlement using the deposit") << "settlement";
}

// Two workstations at once on one tag (two PostgreSQL connections). Two
// takings both stand: the deposit holds their sum and each its lines.
// Otherwise one goes through, the other rolls back with its message, and
// the amounts are exactly those of the one that went through.
void TestDeposit::twoWorkstations()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    QFETCH(QString, race);
    DepositVenue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    const qint64 older = v.deposit(A01, "100", "0", T1, {"01:100:100"});
    const qint64 newer = v.deposit(A01, "50", "0", T2, {"02:50:50"});

    // Each job receives its own connection. The plans are made beforehand on the venue's
    // connection, so both workstations start from the same view of the deposits.
    std::array<std::function<bool(db::Database&)>, 2> work;
    settlement::SettleResult settled;
    if (race == "refunds") {
        boxes.answer(box::vbYes).answer(box::vbYes);
        const RefundPlan p = *CheckDepositRefund(v.db(), v.refundForm(A01, "-150"), {}).plan;
        // Both hold the same plan for the whole 150; if both went through, the deposits would be
        // refunded twice.
        work[0] = work[1] = [p](db::Database& c) { return WriteDepositRefund(c, p, T0).ok; };
    } else if (race == "takings") {
        boxes.answer(box::vbYes).answer(box::vbYes);
        const TakingPlan p = *CheckDepositTaking(v.db(), v.takingForm(A01, "30"), {}).plan;
        work[0] = work[1] = [p](db::Database& c) { return WriteDepositTaking(c, p, T0).ok; };
    } else if (race == "first takings") {
        v.v.issueHandTag(TestVenue::OtherHandTag);
        boxes.answer(box::vbYes);
        // Both plans are made before either is written, so each believes it is the first taking on
        // the tag and asks no joining question.
        const TakingPlan p = *CheckDepositTaking(v.db(), v.takingForm(TestVenue::OtherHandTag, "30"), {}).plan;
        boxes.answer(box::vbYes);
        const TakingPlan q = *CheckDepositTaking(v.db(), v.takingForm(TestVenue::OtherHandTag, "20"), {}).plan;
        work[0] = [p](db::Database& c) { return WriteDepositTaking(c, p, T0).ok; };
        work[1] = [q](db::Database& c) { return WriteDepositTaking(c, q, T0).ok; };
    } else {
        boxes.answer(box::vbYes).answer(box::vbYes);
        const RefundPlan p = *CheckDepositRefund(v.db(), v.refundForm(A01, "-60"), {}).plan;
        // The bill is 150, exactly what the two deposits hold, so the split needs no row for
        // change.
        v.working(A01, TestVenue::Goods, "1", "150", 1, {}, {});
        const checkout::OpenDeposits open = checkout::LoadOpenDeposits(v.db(), {A01});
        checkout::InsertDepositSplitLines(v.db(), open, {TestVenue::CashierCode, PricedVenue::Workstation});
        settlement::SettleRequest req = v.request();
        req.splitMode = true;
        req.deposit = open.total;
        req.depositIds = open.ids;
        work[0] = [p](db::Database& c) { return WriteDepositRefund(c, p, T0).ok; };
        // `settled` is captured by reference and filled on the other workstation's run; it is
        // declared outside the branch so that it is still there when the job runs.
        work[1] = [req, &settled](db::Database& c) {
            settled = settlement::SettleBill(c, req);
            return settled.settled;
        };
    }

    const auto out = RunTwoStations<bool>(v.t.info(), work);
    QVERIFY2(out[0].error.isEmpty() && out[1].error.isEmpty(), qPrintable(out[0].error + out[1].error));
    const bool ok[2] = {out[0].value.value_or(false), out[1].value.value_or(false)};
    // The word "takings" occurs in the names of two races, and in both of them the two writes must
    // stand. In the others just one may.
    QCOMPARE(int(ok[0]) + int(ok[1]), race.contains("takings") ? 2 : 1);

    if (race == "refunds") {
        QCOMPARE(v.deposits(), (QStringList{"100|100", "50|50"}));
        // The winner's lines, one for each of the two deposits; the loser's were rolled back.
        QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit_RecvList WHERE ModiTime = ?", {T0}), 2);
    } else if (race == "takings") {
        // Both joined the newer deposit: 50 + 30 + 30 = 110. The older one is not touched.
        QCOMPARE(v.deposits(), (QStringList{"100|0", "110|0"}));
        QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit_RecvList WHERE ModiTime = ? AND SourceID = ?", {T0, newer}), 2);
        QCOMPARE(v.count("SELECT COUNT(*) FROM Other_RecvList WHERE RecvTime = ? AND SourceID = ?", {T0, newer}), 2);
    } else if (race == "first takings") {
        // One deposit of 30 + 20 = 50 and not two: the later of the two takings joined what the
        // earlier had just opened.
        QCOMPARE(v.rows("SELECT HandCode, RecvMoney, ReturnMoney FROM Hand_Deposit WHERE ID > ?", {newer}),
                 QStringList{"A02|50|0"});
        QCOMPARE(v.rows("SELECT Left_Money FROM Hand_Deposit_RecvList WHERE HandCode = 'A02' ORDER BY Left_Money"),
                 (QStringList{"20", "30"}));
        QCOMPARE(v.count("SELECT COUNT(*) FROM Other_RecvList WHERE RecvTime = ?", {T0}), 2);
    } else if (ok[0]) {
        // The refund won: 50 from the newer deposit and 10 from the older one. The settlement then
        // finds the deposits changed and writes no bill.
        QCOMPARE(v.deposits(), (QStringList{"100|10", "50|50"}));
        QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
        QCOMPARE(boxes.last().text.contains(settlement::DepositChangedReason), true);
    } else {
        // The settlement won and used up both deposits, so the refund leaves no line with its T0.
        QCOMPARE(v.deposits(), (QStringList{"100|100", "50|50"}));
        QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit_RecvList WHERE ModiTime = ?", {T0}), 0);
        QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 1);
    }
    QVERIFY(v.balanced());
    Q_UNUSED(older);
    Q_UNUSED(newer);
}

// The connection goes at the COMMIT of a taking or a refund: its answer
// lost, the line it wrote is found and the deposit is done; the COMMIT lost,
// it failed with the deposits as they were. PostgreSQL only: a SQLite file
// has no network to lose an answer on.
void TestDeposit::unansweredCommit_data()
{
    QTest::addColumn<bool>("refund");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("after");
    const int answerLost = int(CommitRelay::Fault::AnswerLost);
    const int commitLost = int(CommitRelay::Fault::CommitLost);
    // 130 is the 100 already there plus the 30 taken; a refund of 40 shows as 100|40. The rows
    // with a lost COMMIT keep the 100|0 they started with.
    QTest::newRow("taking, answer lost: done") << false << answerLost << "130|0";
    QTest::newRow("taking, commit lost: not done") << false << commitLost << "100|0";
    QTest::newRow("refund, answer lost: done") << true << answerLost << "100|40";
    QTest::newRow("refund, commit lost: not done") << true << commitLost << "100|0";
}

void TestDeposit::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, refund);
    QFETCH(int, fault);
    QFETCH(QString, after);
    CommitRelay relay(CommitRelay::testServer());
    DepositVenue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.deposit(A01, "100", "0", T1, {"01:100:100"});
    // The checks' questions (add to the open deposit, refund it) answered yes.
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbYes);
    // Only the plan of the row's own operation is made, so the other one stays empty.
    std::optional<TakingPlan> take;
    std::optional<RefundPlan> give;
    if (refund) give = CheckDepositRefund(v.db(), v.refundForm(A01, "-40"), [] { return true; }).plan;
    else take = CheckDepositTaking(v.db(), v.takingForm(A01, "30"), {[] { return true; }, {}}).plan;
    QVERIFY(refund ? bool(give) : bool(take));

    // The checks ran on the venue's own connection. This second one goes through the relay, so the
    // fault hits the COMMIT of the write.
    db::Database& till = relay.share(v.t.info());
    relay.arm(CommitRelay::Fault(fault));
    const DepositWriteResult res = refund ? WriteDepositRefund(till, *give, T0) : WriteDepositTaking(till, *take, T0);
    // Makes sure the fault struck once; a write that met none would also look done.
    QCOMPARE(relay.fired(), 1);
    const bool done = fault == int(CommitRelay::Fault::AnswerLost);
    QCOMPARE(res.ok, done);
    // Both cases must be settled one way or the other. Since a lost answer and a lost COMMIT look
    // alike to the caller, the key row written before the COMMIT tells them apart.
    QVERIFY(!res.unknown);
    if (!done) QCOMPARE(res.reason, FailureWords(db::DbError::engineFailure({}, {}, {}, true)));
    // Read over the same connection that was cut, so this also shows it can be used again after
    // the fault.
    QCOMPARE(TestDb::rowsOf(till, "SELECT RecvMoney, ReturnMoney FROM Hand_Deposit ORDER BY ID"), QStringList{after});
    // The seeded line alone if the COMMIT was lost, one more if just its answer was. A third would
    // mean the operation had been written twice.
    QCOMPARE(TestDb::rowsOf(till, "SELECT COUNT(*) FROM Hand_Deposit_RecvList"), QStringList{done ? "2" : "1"});
}

QTEST_MAIN(TestDeposit)
#include "tst_deposit.moc"
