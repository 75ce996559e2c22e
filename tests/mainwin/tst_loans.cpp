// Guests' loans: entering loans and returns, the tag's open total that a
// return never takes below zero (also between two workstations), the rows a
// balancing return closes, the window's list and total, and an entry whose
// commit went unanswered or was told not known.
#include "CommitRelay.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "KeptCommitTable.h"
#include "TestDb.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/LoginState.h"
#include "mainwin/Loans.h"
#include "mainwin/windows/PanelGrid.h"
#include "mainwin/windows/frmLoan_Info.h"
#include "platform/db/Dialect.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>

using namespace mainwin;

namespace {

// Title passed to EnterLoan; refusals() checks that the refusal box carries it back.
const QString Caption = QStringLiteral("出借管理");

// Adds up the tag's rows that have no return time. A loan and the return that closed it both drop
// out of the sum, which leaves the total unchanged because they cancel. With no open row SUM
// yields NULL, and the tests rely on Money::fromDb reading that as zero.
Money openTotal(db::Database& d, const QString& hand = TestVenue::HandTag)
{
    return Money::fromDb(
        d.scalar("SELECT SUM(ItemMoney) FROM Loan_Info WHERE HandCode = ? AND Return_ModiTime IS NULL", {hand}));
}

// Counts open rows over all tags, not just one, so a test that uses it has to keep its rows on a
// single tag or expect the others in the count.
int openRows(db::Database& d)
{
    return d.scalar("SELECT COUNT(*) FROM Loan_Info WHERE Return_ModiTime IS NULL").toInt();
}

} // namespace

// The data-driven slots take their rows from the matching _data slot, mostly one set per database
// engine. concurrentReturns, unansweredCommit and keptCommit need a PostgreSQL server and skip
// themselves without one.
class TestLoans : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entries_data();
    void entries();
    void refusals_data();
    void refusals();
    void declinedWritesNothing_data() { ENGINE_DATA(); }
    void declinedWritesNothing();
    void concurrentReturns();
    void listAndTotal_data() { ENGINE_DATA(); }
    void listAndTotal();
    void windowEntersRow_data() { ENGINE_DATA(); }
    void windowEntersRow();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

// Each step: "user waiter amount"; then the open total and the open rows.
void TestLoans::entries_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("open");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "loan") << QStringList{"101 W1 150"} << "150" << 1;
        TestDb::newRow(e, "balancing return closes both") << QStringList{"101 W1 100", "101 W1 -100"} << "0" << 0;
        // 100 - 30 leaves 70, so nothing balances and both the loan and the return stay open.
        TestDb::newRow(e, "part returned stays open") << QStringList{"101 W1 100", "101 W1 -30"} << "70" << 2;
        // The sum is 100 - 100 = 0, yet both rows stay open because the cashiers differ. A zero
        // total therefore does not imply closed rows, which is why the total and the row count are
        // checked separately.
        TestDb::newRow(e, "return by another cashier stays open")
            << QStringList{"101 W1 100", "901 W1 -100"} << "0" << 2;
        TestDb::newRow(e, "return with another waiter stays open")
            << QStringList{"101 W1 100", "101 W2 -100"} << "0" << 2;
        // The ~ stands for an empty waiter code. Two empty codes have to match each other when the
        // balancing return looks for the rows to close.
        TestDb::newRow(e, "empty waiter balances empty waiter") << QStringList{"101 ~ 50.5", "101 ~ -50.5"} << "0" << 0;
        // The third step must not reopen or count the closed pair: 100 - 100 + 20 leaves a total
        // of 20 in one open row.
        TestDb::newRow(e, "second loan after a closed one")
            << QStringList{"101 W1 100", "101 W1 -100", "101 W1 20"} << "20" << 1;
    }
}

void TestLoans::entries()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, steps);
    QFETCH(QString, total);
    QFETCH(int, open);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    for (const QString& s : steps) {
        const QStringList f = s.split(u' ');
        // The cashier is a global, not an argument of EnterLoan, so each step sets it before the
        // call.
        CurUserCode = f[0];
        const QString waiter = f[1] == u"~" ? QString() : f[1];
        // The answer is queued before the call, because EnterLoan asks its question and finishes
        // before it returns.
        boxes.answer(box::vbYes);
        QCOMPARE(EnterLoan(t.db(), TestVenue::HandTag, f[2], waiter, Caption), LoanOutcome::Written);
        // The question uses the lending text for a return as well, with the amount exactly as
        // typed, for example -100.
        QCOMPARE(boxes.last().text, QStringLiteral("是否确认向手牌号为：A01的客人借出") + f[2] + QStringLiteral("元?"));
    }
    QCOMPARE(openTotal(t.db()), Money::parse(total));
    QCOMPARE(openRows(t.db()), open);
    // Closed rows carry the cashier who closed them.
    for (const db::Row& r : t.db().query("SELECT * FROM Loan_Info WHERE Return_ModiTime IS NOT NULL"))
        QCOMPARE(r.text("Return_UserCode"), r.text("Loan_UserCode"));
    // Puts the global back to the usual cashier, since the last step may have left another one in
    // it for the next test.
    CurUserCode = TestVenue::CashierCode;
    VERIFY_BOXES(boxes);
}

void TestLoans::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("hand");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "empty tag") << "" << "10" << int(LoanOutcome::EmptyHandCode) << "手牌号不能为空";
        TestDb::newRow(e, "zero") << "A01" << "0" << int(LoanOutcome::ZeroAmount) << "借出金额不能为零";
        // Text that is not a number gets the same outcome and message as a typed 0.
        TestDb::newRow(e, "letters count as zero") << "A01" << "abc" << int(LoanOutcome::ZeroAmount) << "借出金额不能为零";
        // refusals() puts an open loan of 100 on A01 first, so this return would leave 100 - 120 =
        // -20.
        TestDb::newRow(e, "return beyond the open total")
            << "A01" << "-120" << int(LoanOutcome::NegativeTotal) << "该手牌号的借款总额不能为负数";
        // A02 has no loan row at all, so its total starts at zero and even -1 takes it below.
        TestDb::newRow(e, "return on a tag without loans")
            << "A02" << "-1" << int(LoanOutcome::NegativeTotal) << "该手牌号的借款总额不能为负数";
    }
}

void TestLoans::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, hand);
    QFETCH(QString, amount);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    TestDb t(engine);
    PricedVenue v(t.share());
    // One open loan gives the return cases a total to exceed, and it is the only row that may
    // exist at the end.
    t.db().exec("INSERT INTO Loan_Info (HandCode, WaiterCode, ItemMoney, Loan_UserCode, Loan_ModiTime) "
                "VALUES ('A01', 'W1', '100', '101', GETDATE())");
    ScriptedBoxes boxes;
    // Only one answer is queued: a refusal has to come before the confirmation question, so the
    // refusal notice is the single box shown.
    boxes.answer(box::vbOK);
    QCOMPARE(int(EnterLoan(t.db(), hand, amount, "W1", Caption)), outcome);
    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(boxes.last().title, Caption);
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Loan_Info").toInt(), 1);
    VERIFY_BOXES(boxes);
}

void TestLoans::declinedWritesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    // Answering No must end the entry before anything is written, which the row count of 0 below
    // checks.
    boxes.answer(box::vbNo);
    QCOMPARE(EnterLoan(t.db(), "A01", "50", "W1", Caption), LoanOutcome::Declined);
    QCOMPARE(boxes.last().style & box::vbDefaultButton2, 0); // Yes is the default
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Loan_Info").toInt(), 0);
    // A typed quote is data, not SQL.
    boxes.answer(box::vbYes);
    QCOMPARE(EnterLoan(t.db(), "A0'1", "5", "x' OR '1'='1", Caption), LoanOutcome::Written);
    // Reading the row back by the quoted tag shows that both the tag and the waiter were stored
    // character for character, and that the OR clause stayed plain text.
    QCOMPARE(t.db().scalar("SELECT WaiterCode FROM Loan_Info WHERE HandCode = ?", {"A0'1"}).toString(),
             QStringLiteral("x' OR '1'='1"));
    VERIFY_BOXES(boxes);
}

// Two workstations hand back the tag's whole loan at the same moment: while
// the first one's return is being written the second waits for it, and then
// sees the total it left.
void TestLoans::concurrentReturns()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL (CASHIER_TEST_PG)");
    TestDb t(QStringLiteral("pg"));
    PricedVenue v(t.share());
    t.db().exec("INSERT INTO Loan_Info (HandCode, WaiterCode, ItemMoney, Loan_UserCode, Loan_ModiTime) "
                "VALUES ('A01', 'W1', '100', '101', GETDATE())");
    // A second connection to the same database plays the other workstation; a lock is only felt
    // between separate connections.
    auto other = t.openAnother();
    ScriptedBoxes boxes;

    // The other workstation is inside its return, after its check.
    db::Transaction theirs(*other);
    // The lock belongs to the open transaction and is held until theirs.commit() below.
    other->exec(other->dialect().lockTableForWriteSql("Loan_Info"));
    // Waiter and cashier differ from those of the seeded loan, so after the commit the tag holds
    // two open rows that add up to 0.
    other->exec("INSERT INTO Loan_Info (HandCode, WaiterCode, ItemMoney, Loan_UserCode, Loan_ModiTime) "
                "VALUES ('A01', 'W2', '-100', '901', GETDATE())");

    // This one cannot get past the lock meanwhile (no waiting in a test).
    t.db().exec("SET lock_timeout = '300ms'");
    // The question is still reached: the other return is not committed, so this connection reads a
    // total of 100 and -100 looks allowed. The wait for the lock then runs into the timeout and
    // throws.
    boxes.answer(box::vbYes);
    QVERIFY_THROWS_EXCEPTION(db::DbError, EnterLoan(t.db(), "A01", "-100", "W1", Caption));
    QCOMPARE(openTotal(t.db()), Money::fromInt(100)); // nothing of ours written

    theirs.commit();
    boxes.answer(box::vbOK);
    // With the other return committed the total is 0, so a further -100 is refused. That comes
    // before the question, which is why a single OK is queued.
    QCOMPARE(EnterLoan(t.db(), "A01", "-100", "W1", Caption), LoanOutcome::NegativeTotal);
    QCOMPARE(openTotal(t.db()), Money());
    // The seeded loan and the other workstation's return; neither attempt made here added a row.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Loan_Info").toInt(), 2);
    VERIFY_BOXES(boxes);
}

void TestLoans::listAndTotal()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    // The lending time is spliced into the SQL as an expression so that the database evaluates
    // GETDATE() or DATEADD itself; the other values are bound. An empty returnedAt is stored as
    // NULL, which makes the row open.
    auto add = [&](const QString& hand, const QString& money, const QString& lender, const QString& lentAt,
                   const QVariant& returnedAt) {
        t.db().exec(QStringLiteral("INSERT INTO Loan_Info (HandCode, WaiterCode, ItemMoney, Loan_UserCode, Loan_ModiTime, "
                                   "Return_ModiTime) VALUES (?, 'W1', ?, ?, ") + lentAt + QStringLiteral(", ?)"),
                    {hand, money, lender, returnedAt});
    };
    add("A01", "150", "101", "GETDATE()", {});
    add("A01", "-50", "101", "GETDATE()", {});
    add("A02", "80", "901", "DATEADD('day', -3, GETDATE())", {});                     // old but open
    add("A03", "30", "101", "DATEADD('day', -3, GETDATE())", "2020-01-01 00:00:00"); // old and closed
    add("A04", "20", "901", "GETDATE()", "2020-01-01 00:00:00");

    // Reduces a result to "tag:amount" strings, so one comparison checks which rows came, their
    // amounts and their order.
    auto hands = [](const db::RecordSet& rs) {
        QStringList out;
        for (const db::Row& r : rs) out << r.text("HandCode") + ':' + r.money("ItemMoney").toString();
        return out;
    };
    LoanFilter f;
    // The default filter keeps open rows of any age and closed rows only when lent recently: A02
    // is old but open, A04 closed but new, and A03, both old and closed, drops out.
    QCOMPARE(hands(QueryLoans(t.db(), f)), QStringList({"A01:150", "A01:-50", "A02:80", "A04:20"}));
    // 150 - 50 + 80 + 20 = 200, so returns lower the total and the closed A04 row still counts
    // because it is listed.
    QCOMPARE(LoanTotalText(QueryLoans(t.db(), f)), QStringLiteral("合计金额：200.00元"));
    f.state = LoanFilter::Open;
    QCOMPARE(hands(QueryLoans(t.db(), f)), QStringList({"A01:150", "A01:-50", "A02:80"}));
    f.lender = "901";
    // The conditions add up: 901 also lent A04, but the Open state set above still leaves that
    // closed row out.
    QCOMPARE(hands(QueryLoans(t.db(), f)), QStringList({"A02:80"}));
    f = {};
    f.state = LoanFilter::Returned;
    // Asking for returned rows does not lift the age limit, so the old closed A03 stays hidden
    // here too.
    QCOMPARE(hands(QueryLoans(t.db(), f)), QStringList({"A04:20"}));
    f = {};
    f.handCode = "A01 "; // matched as typed
    QVERIFY(QueryLoans(t.db(), f).isEmpty());
    // An empty list shows a bare 0 without decimals or unit, unlike the total of a list with rows.
    QCOMPARE(LoanTotalText(QueryLoans(t.db(), f)), QStringLiteral("合计金额：0"));
    f.handCode = "A01";
    QCOMPARE(LoanTotalText(QueryLoans(t.db(), f)), QStringLiteral("合计金额：100.00元"));
    // The time filter takes the range alone, closed rows too.
    f = {};
    f.byTime = true;
    f.from = "2000-01-01 00:00:00";
    f.to = "2100-01-01 00:00:00";
    // All five rows, including A03, which the filters without a time range leave out.
    QCOMPARE(QueryLoans(t.db(), f).size(), 5);

    const db::RecordSet lenders = Lenders(t.db());
    QStringList codes;
    for (const db::Row& r : lenders) codes << r.text("UserCode");
    QVERIFY(codes.contains(TestVenue::CashierCode));
    // The list of lenders offers cashiers but not waiters.
    QVERIFY(!codes.contains(TestVenue::WaiterCode));
}

void TestLoans::windowEntersRow()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    frmLoan_Info w;
    w.show();
    QCOMPARE(w.Panel2->text(), QStringLiteral("合计金额：0"));
    QCOMPARE(w.Panel1->text(), QStringLiteral("当前记录:0/0"));
    // Pins the position of the lending time column, so that moving a column in the grid is noticed
    // here.
    QCOMPARE(mainwin::panels::columnOf(w.model, "借款时间"), 5);
    // The blanks around the tag are deliberate: the window trims them before it enters the loan,
    // as the list row below shows.
    w.TxtHandCode->setText("  A01 ");
    w.TxtMoney->setText("150");
    w.TxtWaiter_Code->setText("W1");
    boxes.answer(box::vbYes);
    w.Command1_Click();
    // A written loan empties the tag box and sets the amount back to 0, so a second click cannot
    // enter the same loan again.
    QCOMPARE(w.TxtHandCode->text(), QString());
    QCOMPARE(w.TxtMoney->text(), QStringLiteral("0"));
    QCOMPARE(w.model->rowCount(), 1);
    QCOMPARE(w.model->item(0, 1)->text(), QStringLiteral("A01"));
    QCOMPARE(w.model->item(0, 2)->text(), QStringLiteral("150.00"));
    QCOMPARE(w.Panel2->text(), QStringLiteral("合计金额：150.00元"));
    QCOMPARE(w.Panel1->text(), QStringLiteral("当前记录:1/1"));

    // A refused return keeps the boxes as they were, the tag trimmed.
    w.TxtHandCode->setText(" A01");
    // The open total is 150, so this return would leave -50 and is refused.
    w.TxtMoney->setText("-200");
    boxes.answer(box::vbOK);
    w.Command1_Click();
    QCOMPARE(w.TxtHandCode->text(), QStringLiteral("A01"));
    QCOMPARE(w.TxtMoney->text(), QStringLiteral("-200"));

    w.Option1[2]->click(); // 未还
    QCOMPARE(w.model->rowCount(), 1);
    w.Option1[1]->click(); // 已还
    QCOMPARE(w.model->rowCount(), 0);
    VERIFY_BOXES(boxes);
}

// PostgreSQL only: a SQLite file has no network to lose an answer on. A loan
// and a return that balances the tag's open loan (both rows closed), entered
// in the window: the COMMIT's answer lost, the entry is in and goes on as
// entered; the COMMIT lost, nothing is in and the cashier may enter it again.
void TestLoans::unansweredCommit_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("open"); // the tag's open rows once it is in
    const int answerLost = int(CommitRelay::Fault::AnswerLost), commitLost = int(CommitRelay::Fault::CommitLost);
    for (const QString& amount : {QStringLiteral("150"), QStringLiteral("-100")}) {
        // The loan leaves the seeded 100 and the new 150 open; the return of 100 balances the
        // seeded loan and leaves nothing open.
        const QStringList open = amount == u"150" ? QStringList{"100", "150"} : QStringList{};
        const QByteArray what = amount == u"150" ? "loan" : "return";
        QTest::newRow(what + ", answer lost: in") << amount << answerLost << open;
        QTest::newRow(what + ", commit lost: not in") << amount << commitLost << open;
    }
}

void TestLoans::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, amount);
    QFETCH(int, fault);
    QFETCH(QStringList, open);
    // Before the venue, so that the station's connection through it ends first.
    CommitRelay relay(CommitRelay::testServer());
    TestDb t(QStringLiteral("pg"));
    PricedVenue v(t.share());
    // Lent by the current cashier with waiter W1, the same pair the window will enter, since
    // otherwise the return of 100 would not close this row.
    t.db().exec("INSERT INTO Loan_Info (HandCode, WaiterCode, ItemMoney, Loan_UserCode, Loan_ModiTime) "
                "VALUES ('A01', 'W1', '100', ?, GETDATE())",
                {CurUserCode});
    // The rows as another till sees them, not through the relay.
    const std::unique_ptr<db::Database> direct = t.openAnother();
    // Lists closed rows too, with their state, so the comparison with the earlier snapshot would
    // also catch a loan closed without its return being written.
    const auto rows = [&direct] {
        return TestDb::rowsOf(*direct, "SELECT ItemMoney, CASE WHEN Return_ModiTime IS NULL THEN 'open' ELSE 'closed' END "
                                       "FROM Loan_Info ORDER BY ID");
    };
    const QStringList before = rows();
    const auto openRows = [&direct] {
        QStringList out;
        for (const db::Row& r : direct->query("SELECT ItemMoney FROM Loan_Info WHERE Return_ModiTime IS NULL ORDER BY ID"))
            out << r.money("ItemMoney").toString();
        return out;
    };
    const auto count = [&direct] { return direct->scalar("SELECT COUNT(*) FROM Loan_Info").toInt(); };
    ScriptedBoxes boxes;
    frmLoan_Info w;
    w.show();
    // The relay comes in only after the seeding and the window's load, so these run without it.
    relay.share(t.info());
    const auto enter = [&](const QString& hand) {
        w.TxtHandCode->setText(hand);
        w.TxtMoney->setText(amount);
        w.TxtWaiter_Code->setText("W1");
        w.Command1_Click();
    };
    const QString confirm = QStringLiteral("是否确认向手牌号为：A01的客人借出") + amount + QStringLiteral("元?");
    relay.arm(CommitRelay::Fault(fault));
    boxes.answer(box::vbYes);
    const bool in = fault == int(CommitRelay::Fault::AnswerLost);
    // Only a lost COMMIT leads to a second box, the error notice. With a lost answer the entry
    // must go through on the confirmation alone.
    if (!in) boxes.answer(box::vbOK);
    enter("A01");
    // Proves that the fault really struck; without this a commit that went through untouched would
    // look like a pass for the lost answer.
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);

    if (in) {
        QCOMPARE(boxes.texts(), QStringList{confirm});
        QCOMPARE(openRows(), open);
        QCOMPARE(w.TxtMoney->text(), QStringLiteral("0")); // entered: the boxes are cleared
        return;
    }
    // Known not in: the connection was lost, and entering it again is safe.
    QCOMPARE(boxes.texts(), (QStringList{confirm, QStringLiteral("保存出借记录时出错！原因：与数据库服务器的连接断开了。"
                                                                  "请稍后再试一次；仍不成功请检查网络和数据库服务器。")}));
    QCOMPARE(rows(), before);
    // The amount stays in its box after the failure, so the cashier can enter it again.
    QCOMPARE(w.TxtMoney->text(), amount);
    boxes.answer(box::vbYes);
    // The relay is not armed again, so this second attempt can commit.
    enter("A01");
    VERIFY_BOXES(boxes);
    QCOMPARE(openRows(), open);
    // The seeded loan and one new row: the failed first attempt left no duplicate behind.
    QCOMPARE(count(), 2);
}

void TestLoans::keptCommit_data()
{
    keptcommits::addColumns();
    keptcommits::addRows({"loan"});
}

// A loan of 150 on A01 told not known, as KeptCommitTable.h runs it; the
// other request lends 80. PostgreSQL only.
void TestLoans::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, scenario);
    using keptcommits::Told;
    // Declared before the database and the venue, so it is destroyed after them and outlives the
    // connections made through it.
    CommitRelay relay(CommitRelay::testServer());
    TestDb t(QStringLiteral("pg"));
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    keptcommits::KeptOperation op;
    op.kind = LoanKind;
    op.subject = QStringLiteral("A01");
    // Request 2 lends 80 and the others 150, so the two can be told apart by amount. The loan
    // outcomes are translated into the shared table's terms; refusals other than Declined count as
    // Failed.
    op.run = [&t](int n) {
        switch (EnterLoan(t.db(), QStringLiteral("A01"), n == 2 ? QStringLiteral("80") : QStringLiteral("150"),
                          QStringLiteral("W1"), Caption)) {
        case LoanOutcome::Written: return Told::Done;
        case LoanOutcome::OutcomeUnknown: return Told::Unknown;
        case LoanOutcome::Declined: return Told::Refused;
        default: return Told::Failed;
        }
    };
    // Each request asks its one confirmation question, and it is answered Yes.
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
    // The table starts empty, so the row count is the number of loans that were written.
    op.written = [&t] { return t.db().scalar("SELECT COUNT(*) FROM Loan_Info").toInt(); };
    relay.share(t.info());
    keptcommits::KeptCommitRun(op, relay, t.info(), boxes).run(keptcommits::Scenario(scenario));
}

QTEST_MAIN(TestLoans)
#include "tst_loans.moc"
