// Paying a guide's commission out and taking payouts back: the account as
// shown, the form's checks, the operation with every refusal, its report, two
// stations paying one commission, and a commit lost or told as not known.
#include "CommissionVenue.h"
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"

#include "commitoutcome/CommitOutcome.h"
#include "groups/GroupPayout.h"
#include "groups/windows/RegisterGroupWindows.h"
#include "platform/printing/Printing.h"

#include <QTest>
#include <QTextDocument>

using namespace groups;

namespace {

// Collects the text of previewed reports. Tests create it before the first print, otherwise the
// preview would go to the handler installed earlier.
struct CaughtReports {
    CaughtReports()
    {
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        old = report::setPreviewHandler(
            [this](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget&) { shown << doc.toPlainText(); });
    }
    // Restores the handler, whose lambda refers to this object, and also the folder, which run()
    // points at /nonexistent partway through. A test that returns early on a failed check is
    // cleaned up in the same way.
    ~CaughtReports()
    {
        report::setPreviewHandler(old);
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
    }
    report::PrintDevice old;
    QStringList shown;
};

// G001: 100 due, 10 deducted, 90 to pay, 30 paid in cash by the cashier.
void standard(CommissionVenue& v)
{
    v.booking("G001", "阳光旅行团", -2, "李导");
    v.account("G001", "100", "90", "30", "10", "5");
    // Entered in the reverse of the order in which account() expects the lines, so that the
    // sorting is tested.
    v.summaryLine("G001", "中式足疗(2)", 2, "40");
    v.summaryLine("G001", "中式足疗(1)", 5, "20");
    // The payout row and the account's paid total are set up separately and must both say 30. What
    // is payable comes from the total, while a taking back is limited by the rows, so changing one
    // figure alone would shift the results of several tests.
    v.payout("G001", "30");
}

// A payout for G001 by the cashier in cash unless told otherwise. A negative amount makes it a
// taking back, and refusals() replaces the booking number for its cases without an account.
PayoutRecord record(const QString& amount, const QString& method = TestVenue::Cash,
                    const QString& user = TestVenue::CashierCode)
{
    return {"G001", "李导", method, user, Money::parse(amount), "2026-03-01 12:00:00"};
}

} // namespace

// The tests build on one another: loading the account and checking the form first, then
// WriteGroupPayout alone with its refusals, then RunGroupPayout with its questions, messages and
// report, and last the same run against a second station and a broken connection. Most start from
// standard(), whose figures 90 and 30 the expected values are worked out from.
class TestGroupPayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The report's offer of a payout found in.
    void initTestCase() { RegisterGroupCommissionWindows(); }
    void account_data() { ENGINE_DATA(); }
    void account();
    void formChecks_data();
    void formChecks();
    void payout_data() { ENGINE_DATA(); }
    void payout();
    void refusals_data();
    void refusals();
    void run_data() { ENGINE_DATA(); }
    void run();
    void twoStationsPayOneCommission_data() { ENGINE_DATA(); }
    void twoStationsPayOneCommission();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

void TestGroupPayout::account()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    standard(v);
    // An exchange rate of 7 marks the bank card as foreign currency, which takes it off the list
    // of methods.
    v.db().exec("UPDATE PayMents SET ExchangeRate = 7 WHERE PayMentCode = ?", {TestVenue::BankCard});
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled) VALUES ('03', '停用', 1), ('00', '挂帐', NULL)");

    QStringList methods;
    for (const PayMethod& m : PayoutMethods(v.db())) methods << m.code + "=" + m.name;
    // Method 00 has Null in Use_Disabled and is still offered, so Null has to count as enabled.
    // Only the 1 of method 03 shuts a method out.
    QCOMPARE(methods, (QStringList{"00=挂帐", "01=现金"}));   // enabled, home currency, code order

    const PayoutAccount a = LoadPayoutAccount(v.db(), "G001");
    QVERIFY(a.bookingFound && a.accountFound);
    QCOMPARE(a.heading, QStringLiteral("G001  阳光旅行团  李导  （团体提成）"));
    // Group and guide are joined without a separator. G002 below has no guide, and its payee is
    // the group's name alone.
    QCOMPARE(a.payee, QStringLiteral("阳光旅行团李导"));
    QCOMPARE(a.should, Money::fromInt(100));
    // 90 - 30 = 60. The deduction of 10 is already taken off in the 90 and must not be subtracted
    // again.
    QCOMPARE(a.payable(), Money::fromInt(60));
    // The text is compared whole, so the spacing, the blank line before the two amounts and the
    // \r\n breaks are part of what is checked.
    QCOMPARE(a.lines, QStringLiteral("中式足疗(1)     5 * 20 = 100\r\n中式足疗(2)     2 * 40 = 80\r\n\r\n内扣金额:10\r\n免单金额:5"));
    QCOMPARE(PayoutHistory(v.db(), "G001").size(), 1);

    // A booking without an account, one without lines, one that is missing.
    v.booking("G002", "海风旅行社", -1, QString());
    // Must come before the account is added below. The booking is found and its payee filled in
    // even though there is no commission yet.
    QVERIFY(!LoadPayoutAccount(v.db(), "G002").accountFound);
    QCOMPARE(LoadPayoutAccount(v.db(), "G002").payee, QStringLiteral("海风旅行社"));
    v.account("G002", "0", "0", QString());
    // Without lines the text is entirely empty, with no blank lines or zero amounts left over.
    QCOMPARE(LoadPayoutAccount(v.db(), "G002").lines, QString());
    // A missing booking is reported through the flag and not by an exception.
    QVERIFY(!LoadPayoutAccount(v.db(), "G009").bookingFound);
}

// Each refused row breaks a single rule, so the table does not fix which message wins when several
// apply. An empty refusal means the form is accepted.
void TestGroupPayout::formChecks_data()
{
    QTest::addColumn<QString>("payee");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("payable");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("no payee") << "" << "10" << "01" << "60" << "取款人不能为空！";
    QTest::newRow("letters") << "李导" << "abc" << "01" << "60" << "取款金额格试错误！";
    // The whole text has to be a number; reading the leading 12 and dropping the rest would pay
    // out a mistyped amount.
    QTest::newRow("trailing letters") << "李导" << "12abc" << "01" << "60" << "取款金额格试错误！";
    QTest::newRow("empty amount") << "李导" << "" << "01" << "60" << "取款金额格试错误！";
    QTest::newRow("zero") << "李导" << "0" << "01" << "60" << "取款金额不能为零！";
    // Zero is recognised by value, not by its spelling.
    QTest::newRow("zero with decimals") << "李导" << "0.00" << "01" << "60" << "取款金额不能为零！";
    QTest::newRow("all that is payable") << "李导" << "60" << "01" << "60" << "";
    QTest::newRow("a cent more") << "李导" << "60.01" << "01" << "60" << "取款金额不能大于可取款金额！";
    QTest::newRow("no method") << "李导" << "10" << "" << "60" << "取款方式不可以为空！";
    // When 10 too much was paid, payable is -10, and the same comparison still works: -10 is not
    // above -10, but -5 and 1 are.
    QTest::newRow("overpaid: take the overpayment back") << "李导" << "-10" << "01" << "-10" << "";
    // The form sets no lower limit. Whether the cashier has paid out as much as is taken back is
    // decided later, when WriteGroupPayout looks at the payout rows.
    QTest::newRow("overpaid: take more back") << "李导" << "-15" << "01" << "-10" << "";
    QTest::newRow("overpaid: too little back") << "李导" << "-5" << "01" << "-10" << "取款金额不能大于可取款金额！";
    QTest::newRow("overpaid: no payout") << "李导" << "1" << "01" << "-10" << "取款金额不能大于可取款金额！";
}

void TestGroupPayout::formChecks()
{
    QFETCH(QString, payee);
    QFETCH(QString, amount);
    QFETCH(QString, method);
    QFETCH(QString, payable);
    QFETCH(QString, refusal);
    const PayoutCheck c = CheckPayoutForm({payee, amount, method}, Money::parse(payable));
    QCOMPARE(c.refusal, refusal);
    // An amount is handed over exactly when there is no refusal, so a caller can rely on either
    // one.
    QCOMPARE(c.amount.has_value(), refusal.isEmpty());
    if (c.amount) QCOMPARE(*c.amount, Money::parse(amount));
}

void TestGroupPayout::payout()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    standard(v);
    // The supervisor's payout by bank card is not the cashier's cash.
    v.payout("G001", "5", TestVenue::BankCard, TestVenue::SupervisorCode);

    // A payout of what is left, then a taking back of all the cashier paid in cash.
    const qint64 id = WriteGroupPayout(v.db(), record("60"), Money::fromInt(90), Money::fromInt(30));
    // The returned number is that of the new row, which the report and the later lookups are keyed
    // by.
    QCOMPARE(id, v.db().scalar("SELECT MAX(ID) FROM Group_TC_PayMoney").toLongLong());
    // The record carries no currency, so the 1 in CurrencyID is filled in by the operation itself.
    QCOMPARE(v.rows("SELECT BookingNo, Payee, Pay_Money, PayMentCode, CurrencyID, UserCode, ModiTime FROM Group_TC_PayMoney "
                    "WHERE ID = ?", {id}),
             QStringList{"G001|李导|60|01|1|101|2026-03-01 12:00:00"});
    // 30 + 60 = 90. The supervisor's 5 is just a row set up by the test and was never added to the
    // account's total.
    QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC"), QStringList{"90"});

    // A paid total the engine summed in binary still matches the one shown.
    v.db().exec("UPDATE Group_TC SET Pay_Money = 0.1");
    // Added by the engine in a second statement, so that one calculating in binary stores
    // 0.30000000000000004 and not a clean 0.3.
    v.db().exec("UPDATE Group_TC SET Pay_Money = Pay_Money + 0.2");
    const PayoutAccount summed = LoadPayoutAccount(v.db(), "G001");
    QCOMPARE(summed.paid, Money::parse("0.3"));
    // The figures shown are compared with the stored ones before writing. An exact comparison with
    // the binary sum would refuse this payout as a changed account; instead 0.3 + 0.7 is stored as
    // exactly 1.
    WriteGroupPayout(v.db(), record("0.7", TestVenue::BankCard), summed.tc, summed.paid);
    QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC"), QStringList{"1"});
    // Puts the total back to what the cashier's cash rows add up to, 30 + 60 = 90, so that the
    // taking back below ends at 0.
    v.db().exec("UPDATE Group_TC SET Pay_Money = 90");

    // Passes zero for both figures shown although the account stands at 90 and 90: a taking back
    // is not compared with them. Its limit is the cash this cashier paid out, 90, without the 0.7
    // or the supervisor's 5 by card.
    const qint64 back = WriteGroupPayout(v.db(), record("-90"), Money(), Money());
    // A taking back adds a row of its own with a negative amount, and the earlier payouts stay as
    // they were.
    QVERIFY(back > id);
    QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC"), QStringList{"0"});
    QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC_PayMoney WHERE ID = ?", {back}), QStringList{"-90"});

    // The report of the taking back names it, its payee and method.
    CaughtReports reports;
    // Takes nothing but the row's number and reads the rest from the database, so it can print an
    // operation after the fact.
    QVERIFY(PrintGroupPayout(v.db(), back));
    // value(0) gives an empty string when nothing was previewed, so the checks below fail with a
    // message instead of an assertion.
    const QString text = reports.shown.value(0);
    for (const char* part : {"撤消团体提成取款单", "阳光旅行团", "支付金额：-90", "支付方式：现金", "中式足疗(2)", "已付：0"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), part);
}

// The stored account is 90 with 30 paid. Each payout row for G001 gets one of the two shown
// figures wrong, 20 for 30 or 80 for 90, and the amount of 10 would otherwise be allowed. Taking
// back rows leave the shown figures empty, as they are not compared.
void TestGroupPayout::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("booking");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("shownTC");
    QTest::addColumn<QString>("shownPaid");
    QTest::addColumn<int>("reason");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "payout: paid total changed") << "G001" << "10" << "01" << "101" << "90" << "20"
                                                        << int(PayoutRefused::AccountChanged);
        TestDb::newRow(e, "payout: recounted meanwhile") << "G001" << "10" << "01" << "101" << "80" << "30"
                                                         << int(PayoutRefused::AccountChanged);
        TestDb::newRow(e, "payout: no account") << "G002" << "10" << "01" << "101" << "0" << "0"
                                                << int(PayoutRefused::NoAccount);
        // One cent above the 30 the cashier paid out in cash.
        TestDb::newRow(e, "take back: more than paid") << "G001" << "-30.01" << "01" << "101" << "" << ""
                                                       << int(PayoutRefused::TakeBackShort);
        // The same 10 would be allowed in cash; by card this cashier has paid nothing out. The
        // next row does the same with a user who has paid nothing.
        TestDb::newRow(e, "take back: another method") << "G001" << "-10" << "02" << "101" << "" << ""
                                                       << int(PayoutRefused::TakeBackShort);
        TestDb::newRow(e, "take back: another cashier") << "G001" << "-10" << "01" << "901" << "" << ""
                                                        << int(PayoutRefused::TakeBackShort);
        TestDb::newRow(e, "take back: no account") << "G002" << "-10" << "01" << "101" << "" << ""
                                                   << int(PayoutRefused::NoAccount);
    }
}

// Every case has to end in PayoutRefused with the right reason and leave both tables untouched.
// Any other exception escapes the catch and fails the test.
void TestGroupPayout::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, booking);
    QFETCH(QString, amount);
    QFETCH(QString, method);
    QFETCH(QString, user);
    QFETCH(QString, shownTC);
    QFETCH(QString, shownPaid);
    QFETCH(int, reason);
    TestDb t(engine);
    CommissionVenue v(t.share());
    standard(v);
    v.booking("G002", "海风旅行社", -1);
    v.payout("G002", "10");   // a row without an account
    // Taken after the extra row for G002. That row covers the 10 taken back from G002, so the
    // missing account is the sole reason left for refusing it.
    const QStringList before = v.rows("SELECT BookingNo, Pay_Money FROM Group_TC_PayMoney ORDER BY ID");

    PayoutRecord r = record(amount, method, user);
    r.bookingNo = booking;
    try {
        WriteGroupPayout(v.db(), r, Money::parse(shownTC), Money::parse(shownPaid));
        QFAIL("not refused");
    } catch (const PayoutRefused& e) {
        QCOMPARE(int(e.reason()), reason);
    }
    // A refusal has to close its transaction, or the next statements on this connection would run
    // inside it.
    QVERIFY(!v.db().inTransaction());
    QCOMPARE(v.rows("SELECT BookingNo, Pay_Money FROM Group_TC_PayMoney ORDER BY ID"), before);
    // G001 has the only account, hence a single value.
    QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC"), QStringList{"30"});
}

// One account is carried through the blocks, so their order matters: the paid total goes from 30
// to 50.5 and then to 0, and each block counts on what the one before it left.
void TestGroupPayout::run()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    standard(v);
    CaughtReports reports;
    // Loaded once and deliberately not refreshed, so that a later block can pay with outdated
    // figures.
    const PayoutAccount shown = LoadPayoutAccount(v.db(), "G001");

    // A refusal of the form asks nothing.
    {
        ScriptedBoxes boxes;
        boxes.answer(box::vbOK);
        // 61 is above the payable 60. The single answer is for the refusal's message, so a
        // question asked first would upset the script.
        QCOMPARE(RunGroupPayout(v.db(), "G001", {"李导", "61", "01"}, shown, "101").outcome, PayoutResult::Refused);
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, QStringLiteral("取款金额不能大于可取款金额！"));
        QCOMPARE(boxes.last().title, PayoutCaption);
    }
    // No to the question writes nothing.
    {
        ScriptedBoxes boxes;
        boxes.answer(box::vbNo);
        QCOMPARE(RunGroupPayout(v.db(), "G001", {"李导", "20.5", "01"}, shown, "101").outcome, PayoutResult::Cancelled);
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, QStringLiteral("是否确认该团体取提成款 20.5  的操作？"));
        // The one row is the payout from standard().
        QCOMPARE(v.count("Group_TC_PayMoney"), 1);
    }
    // Yes: written, told, and the report previewed.
    PayoutResult done;
    {
        ScriptedBoxes boxes;
        // Yes to the question, then OK to the message that announces the report.
        boxes.answer(box::vbYes).answer(box::vbOK);
        done = RunGroupPayout(v.db(), "G001", {"李导", "20.5", "01"}, shown, "101");
        VERIFY_BOXES(boxes);
        QCOMPARE(done.outcome, PayoutResult::Done);
        QVERIFY(done.printed);
        QCOMPARE(boxes.last().text, QStringLiteral("操作完成，准备打印报表！"));
        QCOMPARE(reports.shown.size(), 1);
        QVERIFY(reports.shown.first().contains(QStringLiteral("取款号：%1").arg(done.payoutId)));
        // 30 + 20.5 = 50.5.
        QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC"), QStringList{"50.5"});
    }
    // Paying again with the figures shown before: the account changed.
    {
        ScriptedBoxes boxes;
        boxes.answer(box::vbYes).answer(box::vbOK);
        // The form lets 1 pass because the outdated figures still show 60 payable. The write then
        // finds 50.5 paid where 30 was shown, and refuses.
        QCOMPARE(RunGroupPayout(v.db(), "G001", {"李导", "1", "01"}, shown, "101").outcome, PayoutResult::Changed);
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, AccountChangedText);
        QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC"), QStringList{"50.5"});
    }
    // A taking back beyond the cashier's sum is refused after its question.
    {
        ScriptedBoxes boxes;
        boxes.answer(box::vbYes).answer(box::vbOK);
        // Loaded afresh, so that outdated figures cannot be what refuses the next operation.
        const PayoutAccount now = LoadPayoutAccount(v.db(), "G001");
        // The form accepts -51, being below what is payable, and the question is asked. The write
        // refuses, as the cashier's cash comes to 30 + 20.5 = 50.5.
        QCOMPARE(RunGroupPayout(v.db(), "G001", {"李导", "-51", "01"}, now, "101").outcome, PayoutResult::Refused);
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.shown().first().text, QStringLiteral("是否确认撤消该团体取提成款 -51  的操作？"));
        QCOMPARE(boxes.last().text, TakeBackShortText);
    }
    // A report that cannot be printed is told; the operation stays.
    {
        ScriptedBoxes boxes;
        // Question, completion message, and the message that printing failed.
        boxes.answer(box::vbYes).answer(box::vbOK).answer(box::vbOK);
        report::setReportFolder(QStringLiteral("/nonexistent"));
        const PayoutAccount now = LoadPayoutAccount(v.db(), "G001");
        // Exactly the 50.5 the cashier paid out, the most that can be taken back.
        const PayoutResult r = RunGroupPayout(v.db(), "G001", {"李导", "-50.5", "01"}, now, "101");
        VERIFY_BOXES(boxes);
        QCOMPARE(r.outcome, PayoutResult::Done);
        // Done and printed are separate results: the money is already booked when the report is
        // tried, so a failed report must not look like a failed payout.
        QVERIFY(!r.printed);
        QVERIFY(boxes.last().text.startsWith(QStringLiteral("已完成取款操作，但是打印报表时出错！原因：\n")));
        QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC"), QStringList{"0"});
    }
    // A database failure is rolled back and told.
    {
        ScriptedBoxes boxes;
        boxes.answer(box::vbYes).answer(box::vbOK);
        // Makes the write fail on a missing table. It has to be the last block, since the payouts
        // are gone afterwards.
        v.db().exec("DROP TABLE Group_TC_PayMoney");
        // Still works after the drop because the account is loaded without reading the payout
        // rows.
        const PayoutAccount now = LoadPayoutAccount(v.db(), "G001");
        QCOMPARE(RunGroupPayout(v.db(), "G001", {"李导", "10", "01"}, now, "101").outcome, PayoutResult::Failed);
        VERIFY_BOXES(boxes);
        QVERIFY(boxes.last().text.startsWith(QStringLiteral("系统出错！原因：\n")));
        QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
        // The total must not move when the payout row could not be written, otherwise the account
        // would show 10 paid with nothing to account for it.
        QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC"), QStringList{"0"});
    }
}

// Lets the second station's whole payout run in the middle of the first one's, between its
// question and its first UPDATE. This is the moment when both have been told that 60 is payable
// and neither has paid.
void TestGroupPayout::twoStationsPayOneCommission()
{
    QFETCH(QString, engine);
    if (engine == QStringLiteral("sqlite")) QSKIP("one SQLite file serves one workstation");
    TestDb t(engine);
    CommissionVenue v(t.share());
    standard(v);
    CaughtReports reports;
    // A second connection to the same database, standing for the other till.
    auto other = t.openAnother();

    // Both stations show 60 payable; the other pays 60 while this one is
    // about to take the account.
    const PayoutAccount mine = LoadPayoutAccount(v.db(), "G001");
    const PayoutAccount theirs = LoadPayoutAccount(*other, "G001");
    ScriptedBoxes boxes;
    // One queue serves both runs, so the answers are listed in the order the nested calls show
    // their boxes.
    boxes.answer(box::vbYes);                        // my question
    boxes.answer(box::vbYes).answer(box::vbOK);      // the other's payout
    boxes.answer(box::vbOK);                         // my refusal
    PayoutResult their;
    bool ran = false;
    // Called before a statement of this station is carried out, and just for this connection. The
    // nested payout runs on the same thread and has to finish first, so this station must hold no
    // lock on the account before its UPDATE, or the test would hang.
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (ran || !sql.trimmed().startsWith("UPDATE", Qt::CaseInsensitive)) return;
        // Set before the nested run, so the other station pays just once, whatever further UPDATE
        // statements follow.
        ran = true;
        their = RunGroupPayout(*other, "G001", {"李导", "60", "01"}, theirs, TestVenue::SupervisorCode);
    });
    // User and method differ from the other station's, which shows in the rows below whose payout
    // was kept.
    const PayoutResult my = RunGroupPayout(v.db(), "G001", {"李导", "60", "02"}, mine, TestVenue::CashierCode);
    // The observer refers to local variables and is removed before the connection is used again.
    v.db().setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(ran);
    QCOMPARE(their.outcome, PayoutResult::Done);
    QCOMPARE(my.outcome, PayoutResult::Changed);
    QCOMPARE(boxes.last().text, AccountChangedText);
    // 30 + 60 = 90. Had both payouts gone through, it would be 150 on a commission of 90.
    QCOMPARE(v.rows("SELECT Pay_Money FROM Group_TC"), QStringList{"90"});
    QCOMPARE(v.rows("SELECT Pay_Money, UserCode FROM Group_TC_PayMoney ORDER BY ID"), (QStringList{"30|101", "60|901"}));

    // Reloaded, this station sees nothing left to pay.
    const PayoutAccount reloaded = LoadPayoutAccount(v.db(), "G001");
    QCOMPARE(reloaded.payable(), Money());
}

// The connection goes at the COMMIT of a payout or a taking back: its answer
// lost, the row is found and the operation is done, report and all; the
// COMMIT lost, it is not done and told so, the account as it was. What one
// told as not known comes to is keptCommit's. PostgreSQL only: a SQLite file
// has no network to lose an answer on.
void TestGroupPayout::unansweredCommit_data()
{
    // The paid column is the account's total afterwards, starting from 30: 30 + 20 = 50 or 30 - 10
    // = 20 when the operation stands, and 30 again when the COMMIT never arrived.
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("paid");
    const int lost = int(CommitRelay::Fault::AnswerLost), dropped = int(CommitRelay::Fault::CommitLost);
    QTest::newRow("payout, answer lost: done") << "20" << lost << "50";
    QTest::newRow("payout, commit lost: not done") << "20" << dropped << "30";
    QTest::newRow("taking back, answer lost: done") << "-10" << lost << "20";
    QTest::newRow("taking back, commit lost: not done") << "-10" << dropped << "30";
}

void TestGroupPayout::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, amount);
    QFETCH(int, fault);
    QFETCH(QString, paid);
    // The fault alone decides the outcome: with the answer lost the server has committed, with the
    // COMMIT lost it has not.
    const bool done = fault == int(CommitRelay::Fault::AnswerLost);
    CommitRelay relay(CommitRelay::testServer());
    TestDb t(QStringLiteral("pg"));
    CommissionVenue v(t.share());
    standard(v);
    CaughtReports reports;
    // Read over the direct connection, so that the relay carries just the payout itself.
    const PayoutAccount shown = LoadPayoutAccount(v.db(), "G001");
    db::Database& till = relay.share(t.info());
    ScriptedBoxes boxes;
    // Two boxes in either case: the question, then the completion or the error message.
    boxes.answer(box::vbYes).answer(box::vbOK);
    // Armed after the setup, directly before the run, so that the fault meets the COMMIT of the
    // payout and not an earlier one.
    relay.arm(CommitRelay::Fault(fault));
    const PayoutResult r = RunGroupPayout(till, "G001", {"李导", amount, "01"}, shown, "101");
    // Without this check the test could pass with no fault having happened at all.
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);
    // Read through the relayed connection, which also shows that it is usable again after the
    // break.
    const QStringList payouts = TestDb::rowsOf(till, "SELECT ID, Pay_Money FROM Group_TC_PayMoney ORDER BY ID");
    QCOMPARE(TestDb::rowsOf(till, "SELECT Pay_Money FROM Group_TC"), QStringList{paid});
    if (!done) {
        QCOMPARE(r.outcome, PayoutResult::Failed);
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("系统出错！原因：\n与数据库服务器的连接断开了")),
                 qPrintable(boxes.last().text));
        // Just the payout from standard(); nothing of the lost one may remain.
        QCOMPARE(payouts.size(), 1);
        QCOMPARE(reports.shown.size(), 0);
        return;
    }
    QCOMPARE(r.outcome, PayoutResult::Done);
    QCOMPARE(payouts.size(), 2);
    // The number returned must be that of the row found after the break, because the report is
    // printed from it.
    QCOMPARE(payouts.last(), QStringLiteral("%1|%2").arg(r.payoutId).arg(amount));
    QVERIFY(r.printed);
    QCOMPARE(reports.shown.size(), 1);
}

// A payout of 20 (another: of 10) or a taking back of 10 (another: of 5)
// told as not known, as KeptCommitTable.h runs it. Before each payout the
// paid total is put back to the 30 shown, as a taking back at another till
// would leave it, so that the same payout can be written once more.
void TestGroupPayout::keptCommit_data()
{
    keptcommits::addColumns();
    // keptCommit compares these names to choose the operation, so a name changed here has to be
    // changed there as well.
    keptcommits::addRows({"payout", "taking back"});
}

// Describes the payout to the shared scenarios through a set of callbacks and leaves the sequence
// of faults, boxes and checks to KeptCommitRun.
void TestGroupPayout::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    using keptcommits::Told;
    CommitRelay relay(CommitRelay::testServer());
    TestDb t(QStringLiteral("pg"));
    CommissionVenue v(t.share());
    standard(v);
    CaughtReports reports;
    const PayoutAccount shown = LoadPayoutAccount(v.db(), "G001");
    const bool payout = name == u"payout";
    keptcommits::KeptOperation op;
    op.kind = PayoutKind;
    op.subject = QStringLiteral("G001");
    // Counts the booking's rows, including the one from standard(), so the count starts at 1 and
    // not at 0.
    op.written = [] {
        return db::AdoConn().scalar("SELECT COUNT(*) FROM Group_TC_PayMoney WHERE BookingNo = 'G001'").toInt();
    };
    // Captures by value, as the function is stored in op and called later. The number n tells the
    // operations of one scenario apart.
    op.run = [shown, payout](int n) {
        // Fetched at each call and not captured, so that a run uses the connection that is current
        // at that time.
        db::Database& db = db::AdoConn();
        // Not while the server is away.
        if (payout) db.tryExec("UPDATE Group_TC SET Pay_Money = ? WHERE BookingNo = 'G001'", {shown.paid.toDb()});
        // Number 2 is the other operation, with an amount of its own, so it cannot be taken for a
        // repeat of the first. Only payouts need the total put back above, as a taking back is not
        // compared with the figures shown.
        const QString amount = payout ? (n == 2 ? "10" : "20") : (n == 2 ? "-5" : "-10");
        switch (RunGroupPayout(db, "G001", {"李导", amount, "01"}, shown, "101").outcome) {
        case PayoutResult::Done: return Told::Done;
        case PayoutResult::Unknown: return Told::Unknown;
        case PayoutResult::Failed:
        // Changed is counted with Failed, since in both nothing was written and the user was told
        // so. What remains, a refusal or a No, falls to the default.
        case PayoutResult::Changed: return Told::Failed;
        default: return Told::Refused;
        }
    };
    // Each run asks one question, answered Yes; the completion message is scripted separately in
    // op.done, as it appears only when the operation is told as done.
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
    op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
    // Found in, its report is offered.
    op.slipOffers = 1;
    ScriptedBoxes boxes;
    // Comes after the setup, so the venue's own statements do not pass through the relay.
    relay.share(t.info());
    keptcommits::KeptCommitRun(op, relay, t.info(), boxes).run(keptcommits::Scenario(scenario));
}

// As in the other test, the moc output is included here because the Q_OBJECT class lives in the
// source file.
QTEST_MAIN(TestGroupPayout)
#include "tst_groupcommission_payout.moc"
