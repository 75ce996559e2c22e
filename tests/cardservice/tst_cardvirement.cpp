// Transfers between VIP cards, on both engines: the amounts and the
// question, what a transfer writes, each refusal (nothing written), who
// authorises, the source card's password, a failure at each write, and two
// workstations drawing on one source card.
#include "CaughtReceipts.h"
#include "CommitKeyRows.h"
#include "CrossedStation.h"
#include "ReversalVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardReceipt.h"
#include "cardservice/CardVirement.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace cardservice;

namespace {

// The expected rows, questions and messages below write these cards out as 8001 and 8002 and count
// on the balances noted here, so a change to the venue's cards has to be carried into those
// literals too.
const QString Source = ReversalVenue::Card;        // 100, gift 10, points 5
const QString Target = ReversalVenue::OtherCard;   // 500
// The dated rows sit on both sides of this day: a card ending 2026-03-15 still transfers, one
// ending 2026-03-14 is refused.
const QDate Today(2026, 3, 15);

// The hooks of a cashier at work. `affirmed` is the user code the authorisation dialog hands back,
// empty when it is closed without one. `done` stays unset here; a test that wants to see the call
// sets it on the returned copy.
VirementHooks hooks(const QString& affirmed = {})
{
    VirementHooks h;
    h.userCode = TestVenue::CashierCode;
    h.affirm = [affirmed] { return affirmed; };
    h.today = [] { return Today; };
    return h;
}

// The amounts come first here although the form itself begins with the two cards: form("50")
// becomes 8001, 8002, "50" and two empty amounts. They stay text as typed, since parsing them is
// part of what is tested, and an empty one counts as 0.
VirementForm form(const QString& money, const QString& gift = {}, const QString& points = {},
                  const QString& source = Source, const QString& target = Target)
{
    return {source, target, money, gift, points};
}

// Each row comes back as one string with its columns joined by "|". A NULL column shows as the
// word null and an empty text as nothing, so expected rows can tell the two apart.
QStringList rows(ReversalVenue& v, const QString& sql)
{
    return TestDb::rowsOf(v.db(), sql);
}

const QString CardsSql = QStringLiteral("SELECT CardNo, RemainNum, GiftMoney, JiFen FROM Cards ORDER BY CardNo");
// Columns 9 to 11 are the gains and 12 to 14 the balances after the transfer, which is how the
// long expected strings are to be read. Sorting by ID keeps the order of writing, so the source
// card's row comes before the target's.
const QString LedgerSql = QStringLiteral(
    "SELECT CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, Use_CardPriceMoney, Use_BrokeMoney, "
    "Gain_Money, Gain_GiftMoney, Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, Remark, RecvUser "
    "FROM Card_UseList ORDER BY ID");

} // namespace

// Qt Test runs a slot once for each row its _data partner adds, and the rows name the database
// engine wherever a database is used. Each run builds its own ReversalVenue, so no test relies on
// balances left by another.
class TestCardVirement : public QObject {
    Q_OBJECT
private slots:
    void amounts_data();
    void amounts();
    void transfers_data();
    void transfers();
    void refusals_data();
    void dayOfTheWorkstationClock_data() { ENGINE_DATA(); }
    void dayOfTheWorkstationClock();
    void refusals();
    void authorisation_data();
    void authorisation();
    void sourcePassword_data();
    void sourcePassword();
    void allBalances_data() { ENGINE_DATA(); }
    void allBalances();
    void aFailedPrintKeepsTheTransfer_data() { ENGINE_DATA(); }
    void aFailedPrintKeepsTheTransfer();
    void aFailedWriteLeavesNothing_data() { ENGINE_DATA(); }
    void aFailedWriteLeavesNothing();
    void twoWorkstations_data() { ENGINE_DATA(); }
    void twoWorkstations();
    void centsToTheLast_data() { ENGINE_DATA(); }
    void centsToTheLast();
    void crossedTransfers_data() { ENGINE_DATA(); }
    void crossedTransfers();
};

// A negative amount is readable here and is only refused later, with a message of its own. Blanks
// alone are not readable although an empty text is 0; the refusal "gift of blanks" depends on that
// difference.
void TestCardVirement::amounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("value");
    QTest::newRow("empty is 0") << "" << true << "0";
    QTest::newRow("decimal") << "100.50" << true << "100.5";
    QTest::newRow("blanks around") << " 12 " << true << "12";
    QTest::newRow("negative") << "-3" << true << "-3";
    QTest::newRow("exponent") << "1e2" << true << "100";
    QTest::newRow("blanks only") << "   " << false << "";
    QTest::newRow("trailing letters") << "12abc" << false << "";
    QTest::newRow("a point alone") << "." << false << "";
    QTest::newRow("beyond the money range") << "1e20" << false << "";
}

void TestCardVirement::amounts()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, value);
    const std::optional<Money> m = ReadVirementAmount(text);
    QCOMPARE(m.has_value(), valid);
    // An unreadable text leaves the optional empty, so the value may be looked at only when one is
    // expected. The comparison is on the printed form, which drops trailing zeros: "100.50" gives
    // "100.5".
    if (valid) QCOMPARE(m->toString(), value);
}

// What a transfer writes: the moved balances only, a ledger row per card
// with negative gains on the source and the balances after, the record
// selected by its own ID for the report.
void TestCardVirement::transfers_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("amounts");   // money, gift, points as typed
    QTest::addColumn<QString>("setup");          // SQL run first
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QStringList>("ledger");
    // Rows without a special state still need a statement, because transfers() executes the setup
    // without testing it for empty, unlike refusals().
    const QString plain = "UPDATE Cards SET LostDate = NULL";
    for (const QString& e : TestDb::engines()) {
        // 8001 goes from 100 to 0 and 8002 from 500 to 600, while 5 points move and the gift
        // balance of 10 stays. The question leaves out the kind that is zero and prints the typed
        // "5.0" as 5.
        TestDb::newRow(e, "money and points")
            << QStringList{"100", "", "5.0"} << plain << "是否确认从 8001 转出  金额:100 积分:5 到 8002?"
            << QStringList{"8001|0|10|0", "8002|600|0|5"}
            << QStringList{"8001|0|转帐|0|0|0|0|0|-100|0|-5|0|10|0|转帐到8002|101",
                           "8002|0|转帐|0|0|0|0|0|100|0|5|600|0|5|由8001转入|101"};
        // 10 less 2.5 leaves 7.5 on the source. The money and points that did not move still
        // appear in the ledger's balance columns as 100 and 5, with gains of 0.
        TestDb::newRow(e, "gift only, the other balances repeated")
            << QStringList{"0", "2.50", ""} << plain << "是否确认从 8001 转出  赠送金额:2.5 到 8002?"
            << QStringList{"8001|100|7.5|5", "8002|500|2.5|0"}
            << QStringList{"8001|0|转帐|0|0|0|0|0|0|-2.5|0|100|7.5|5|转帐到8002|101",
                           "8002|0|转帐|0|0|0|0|0|0|2.5|0|500|2.5|0|由8001转入|101"};
        // 100 less the frozen 30 leaves 70, so 70 is the largest amount that passes. Its
        // counterpart in refusals_data() asks for 70.01 and is turned down.
        TestDb::newRow(e, "the frozen amount leaves exactly enough")
            << QStringList{"70", "", ""} << "UPDATE Cards SET LockMoney = 30 WHERE CardNo = '8001'"
            << "是否确认从 8001 转出  金额:70 到 8002?" << QStringList{"8001|30|10|5", "8002|570|0|0"}
            << QStringList{"8001|0|转帐|0|0|0|0|0|-70|0|0|30|10|5|转帐到8002|101",
                           "8002|0|转帐|0|0|0|0|0|70|0|0|570|0|0|由8001转入|101"};
        // Loss matters on one side only: a lost card may be emptied into another, while a lost
        // target is refused in refusals_data().
        TestDb::newRow(e, "a lost source card gives its balance")
            << QStringList{"40", "", ""} << "UPDATE Cards SET LostDate = '2026-01-01 00:00:00' WHERE CardNo = '8001'"
            << "是否确认从 8001 转出  金额:40 到 8002?" << QStringList{"8001|60|10|5", "8002|540|0|0"}
            << QStringList{"8001|0|转帐|0|0|0|0|0|-40|0|0|60|10|5|转帐到8002|101",
                           "8002|0|转帐|0|0|0|0|0|40|0|0|540|0|0|由8001转入|101"};
        // The points move, so NULL plus 5 is stored as 5. The gift balance does not move and must
        // remain NULL on the card, although the ledger shows it as 0.
        TestDb::newRow(e, "null balances count as 0")
            << QStringList{"", "", "5"} << "UPDATE Cards SET GiftMoney = NULL, JiFen = NULL WHERE CardNo = '8002'"
            << "是否确认从 8001 转出  积分:5 到 8002?" << QStringList{"8001|100|10|0", "8002|500|null|5"}
            << QStringList{"8001|0|转帐|0|0|0|0|0|0|0|-5|100|10|0|转帐到8002|101",
                           "8002|0|转帐|0|0|0|0|0|0|0|5|500|0|5|由8001转入|101"};
        // Both cards get the last day equal to Today, so source and target alike are tested on the
        // boundary.
        TestDb::newRow(e, "a card ending today is valid")
            << QStringList{"1", "", ""} << "UPDATE Cards SET EndDay = '2026-03-15 00:00:00'"
            << "是否确认从 8001 转出  金额:1 到 8002?" << QStringList{"8001|99|10|5", "8002|501|0|0"}
            << QStringList{"8001|0|转帐|0|0|0|0|0|-1|0|0|99|10|5|转帐到8002|101",
                           "8002|0|转帐|0|0|0|0|0|1|0|0|501|0|0|由8001转入|101"};
    }
}

void TestCardVirement::transfers()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, amounts);
    QFETCH(QString, setup);
    QFETCH(QString, question);
    QFETCH(QStringList, cards);
    QFETCH(QStringList, ledger);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    v.db().exec(setup);
    // A record of another transfer before, so the report must select its own.
    v.db().exec("INSERT INTO Card_Virement (SourceCardNo, TagCardNo, VirementMoney) VALUES ('x', 'y', 1)");

    ScriptedBoxes boxes;
    // Boxes are answered in the order they appear: Yes to the question, then OK to the success
    // message.
    boxes.answer(box::vbYes).answer(box::vbOK);
    int done = 0;
    VirementHooks h = hooks();
    // A failing QVERIFY leaves only this lambda, not the test. The counter is therefore raised
    // first, so that the call itself is still recorded and checked separately after the run.
    h.done = [&] {
        ++done;
        QVERIFY(receipts.shown.isEmpty());   // the window empties itself before the report
    };
    const VirementResult r = RunVirement(v.db(), form(amounts[0], amounts[1], amounts[2]), h);
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, VirementResult::Done);
    QCOMPARE(done, 1);
    QCOMPARE(boxes.texts(), (QStringList{question, "操作成功"}));
    QCOMPARE(boxes.shown().first().defaultButton(), 1);   // No
    QCOMPARE(boxes.shown().first().title, VirementCaption);

    QCOMPARE(rows(v, CardsSql), cards);
    QCOMPARE(rows(v, LedgerSql), ledger);
    // The record's time is read back and then used to find the ledger rows. Two matches prove that
    // the record and both rows carry one and the same time, whatever that time was.
    const QString time = v.db().scalar("SELECT ModiTime FROM Card_Virement WHERE ID = ?", {r.virementId}).toString();
    QCOMPARE(v.count("Card_UseList", "RecvTime = ?", {time}), 2);
    // The optionals are dereferenced unchecked, so every amount in transfers_data() must be
    // readable. For "money and points" the record expected below is 8001|8002|100|0|5|||101, with
    // the remark and the authoriser empty.
    const Money m = *ReadVirementAmount(amounts[0]), g = *ReadVirementAmount(amounts[1]), p = *ReadVirementAmount(amounts[2]);
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT SourceCardNo, TagCardNo, VirementMoney, VirementGiftMoney, VirementJiFen, Remark, "
                                    "AuthorizeUser, UserCode FROM Card_Virement WHERE ID = ?",
                            {r.virementId}),
             QStringList{QString("8001|8002|%1|%2|%3|||101").arg(m.toString(), g.toString(), p.toString())});

    QVERIFY(r.printed);
    QCOMPARE(receipts.shown.size(), 1);
    const QString shown = receipts.shown.first();
    // Looking for the number of the returned ID is what tells this receipt from one made for the
    // record planted before the transfer.
    for (const QString& part : {"单号：" + QString::number(r.virementId), QString("转出卡号：8001"), QString("转入卡号：8002"),
                                "转帐金额：" + m.toString(), "转帐赠送金额：" + g.toString(), "转帐积分：" + p.toString(),
                                "收银员：" + TestVenue::CashierName})
        QVERIFY2(shown.contains(part), qPrintable(part + " in\n" + shown));
}

// Each refusal, in its box, and nothing written.
void TestCardVirement::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("form");   // source, target, money, gift, points
    // This flag pins the order of the checks. Whatever the typed form alone can show is refused at
    // once; an unknown card, a card's state or a short balance is reported only after the cashier
    // has answered Yes.
    QTest::addColumn<bool>("asked");         // the question came first
    QTest::addColumn<QString>("message");
    // Refusals about a card itself use this look. Those about the form or a short balance carry
    // the window's caption and the information icon instead.
    QTest::addColumn<bool>("stateBox");      // exclamation titled 提示
    const QString none;
    const QString S = Source, T = Target;
    for (const QString& e : TestDb::engines()) {
        // Captures the engine of the current round, so each refusal is written once and added for
        // every engine.
        auto row = [&](const char* name, const QString& setup, const QStringList& f, bool asked, const QString& message,
                       bool stateBox = false) { TestDb::newRow(e, name) << setup << f << asked << message << stateBox; };
        row("no source", none, {"", T, "1", "", ""}, false, "转出与转入卡号均不能为空");
        row("target of blanks", none, {S, "  ", "1", "", ""}, false, "转出与转入卡号均不能为空");
        // The numbers are compared without their surrounding blanks, otherwise " 8001 " would pass
        // as a second card.
        row("one card on both sides", none, {S, " 8001 ", "1", "", ""}, false, "转出与转入卡不能为同一张卡");
        row("money not a number", none, {S, T, "abc", "", ""}, false, "转帐金额的格式非法，必须为数字格式");
        row("money negative", none, {S, T, "-1", "", ""}, false, "转帐金额不可以为负数");
        row("gift of blanks", none, {S, T, "1", " ", ""}, false, "转帐赠送金额的格式非法，必须为数字格式");
        row("gift negative", none, {S, T, "1", "-0.01", ""}, false, "转帐赠送金额不可以为负数");
        row("points not a number", none, {S, T, "1", "", "5x"}, false, "转帐积分的格式非法，必须为数字格式");
        row("points negative", none, {S, T, "1", "", "-5"}, false, "转帐积分不可以为负数");
        // An empty gift counts as 0 and "0.00" is zero as well, so nothing would move. One amount
        // above zero is enough to get past this check.
        row("all zero", none, {S, T, "0", "", "0.00"}, false, "转帐金额、赠送金额与积分均不能为零");
        row("unknown source", none, {"9999", T, "1", "", ""}, true, "转出卡号非法！", true);
        row("unknown target", none, {S, "9999", "1", "", ""}, true, "转入卡号非法！", true);
        // The quote has to reach the lookup as part of the number. Spliced into the SQL text it
        // would end the literal, and the run would fail instead of reporting an unknown card.
        row("a quote in the target", none, {S, "80'02", "1", "", ""}, true, "转入卡号非法！", true);
        row("lost target", "UPDATE Cards SET LostDate = '2026-01-01 00:00:00' WHERE CardNo = '8002'",
            {S, T, "1", "", ""}, true, "8002 已挂失，不可以再使用", true);
        row("paused source", "UPDATE Cards SET PauseTime = '2026-01-01 00:00:00' WHERE CardNo = '8001'",
            {S, T, "1", "", ""}, true, "8001 已暂停使用，不可以再使用", true);
        row("paused target", "UPDATE Cards SET PauseTime = '2026-01-01 00:00:00' WHERE CardNo = '8002'",
            {S, T, "1", "", ""}, true, "8002 已暂停使用，不可以再使用", true);
        row("expired target", "UPDATE Cards SET EndDay = '2026-03-14 00:00:00' WHERE CardNo = '8002'",
            {S, T, "1", "", ""}, true, "8002 卡有效使用期已过，不可以再使用！", true);
        row("source never issued", "UPDATE Cards SET ReplDay = NULL WHERE CardNo = '8001'", {S, T, "1", "", ""}, true,
            "8001 卡并未登记，不可以使用！", true);
        row("money beyond the balance", none, {S, T, "100.01", "", ""}, true, "转出卡的结余不足以完成本次操作!");
        // Only 100 - 30 = 70 can be moved, so 70.01 is one cent too much although the card holds
        // 100. The message names the frozen amount, unlike the one for a plainly short balance.
        row("money beyond the frozen part", "UPDATE Cards SET LockMoney = 30 WHERE CardNo = '8001'",
            {S, T, "70.01", "", ""}, true, "转出卡的金额已被冻结 30 ,剩余的金额不足以完成本次操作!");
        row("gift beyond the balance", none, {S, T, "", "10.01", ""}, true, "转出卡的赠送金额不足以完成本次操作!");
        row("points beyond the balance", none, {S, T, "", "", "6"}, true, "转出卡的积分不足以完成本次操作!");
        // A NULL balance counts as 0 when it is checked, so even 1 point exceeds it.
        row("null points cover nothing", "UPDATE Cards SET JiFen = NULL WHERE CardNo = '8001'", {S, T, "", "", "1"}, true,
            "转出卡的积分不足以完成本次操作!");
    }
}

void TestCardVirement::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    // QFETCH names the variable after the column, which hides the helper form() in this function.
    // That is why the transfer below is built from the five texts in braces.
    QFETCH(QStringList, form);
    QFETCH(bool, asked);
    QFETCH(QString, message);
    QFETCH(bool, stateBox);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    if (!setup.isEmpty()) v.db().exec(setup);
    // Taken after the setup and over all columns, so that the comparison at the end shows any
    // change the refused transfer made to a card, not just a changed balance.
    const QStringList before = rows(v, "SELECT * FROM Cards ORDER BY ID");

    ScriptedBoxes boxes;
    // The Yes is queued only where the question is expected; a refusal of the form itself shows a
    // single box, and the count of boxes below checks this.
    if (asked) boxes.answer(box::vbYes);
    boxes.answer(box::vbOK);
    const VirementResult r = RunVirement(v.db(), {form[0], form[1], form[2], form[3], form[4]}, hooks());
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, VirementResult::Refused);
    QCOMPARE(boxes.shown().size(), asked ? 2 : 1);
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(boxes.last().title, stateBox ? QString("提示") : VirementCaption);
    QCOMPARE(boxes.last().iconOf(), int(stateBox ? box::vbExclamation : box::vbInformation));
    QCOMPARE(rows(v, "SELECT * FROM Cards ORDER BY ID"), before);
    QCOMPARE(v.count("Card_UseList"), 0);
    QCOMPARE(v.count("Card_Virement"), 0);
    QVERIFY(receipts.shown.isEmpty());
}

// Without a day handed in, a card's last day is judged on the workstation's
// clock, which may stand days apart from this PC's own (here a year ahead).
void TestCardVirement::dayOfTheWorkstationClock()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    const QDate day = v.t.pinClock(QDateTime(TestDb::testDay().addYears(1), QTime(12, 0))).date();
    // The card ends the day before the pinned day, which is still nearly a year after the test
    // day. Judged by the test day it would be valid, so the refusal shows that the pinned clock
    // was used.
    v.db().exec("UPDATE Cards SET EndDay = ? WHERE CardNo = ?", {day.addDays(-1).toString("yyyy-MM-dd 00:00:00"), Target});
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    VirementHooks h = hooks();
    // An empty function stands for no day handed in, which makes the transfer find the day itself.
    h.today = {};
    QCOMPARE(RunVirement(v.db(), form("1"), h).outcome, VirementResult::Refused);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QString("8002 卡有效使用期已过，不可以再使用！"));
    QCOMPARE(v.count("Card_Virement"), 0);
}

// Who authorises: nobody with an empty role list, the cashier when listed,
// else a supervisor through the dialog; the answer No writes nothing either.
void TestCardVirement::authorisation_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("affirmed");
    // 0 marks the rows where authorisation ends the run before the question; authorisation() then
    // queues no answer for it.
    QTest::addColumn<int>("answer");   // to the question, when asked
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("authoriser");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no list") << "" << "" << int(box::vbYes) << int(VirementResult::Done) << "";
        // The blanks around the role numbers must be ignored. The affirmed code is empty here, so
        // the 101 in the record can only come from the cashier's own role and not from the dialog.
        TestDb::newRow(e, "cashier listed") << " 1, 2" << "" << int(box::vbYes) << int(VirementResult::Done) << "101";
        TestDb::newRow(e, "supervisor") << "2" << "901" << int(box::vbYes) << int(VirementResult::Done) << "901";
        TestDb::newRow(e, "dialog closed") << "2" << "" << 0 << int(VirementResult::Cancelled) << "";
        // The dialog does return a user, but one whose role is not in the list. That is a refusal
        // with a message, whereas a closed dialog cancels without one.
        TestDb::newRow(e, "waiter") << "2" << "301" << 0 << int(VirementResult::Refused) << "";
        TestDb::newRow(e, "answered No") << "" << "" << int(box::vbNo) << int(VirementResult::Cancelled) << "";
    }
}

void TestCardVirement::authorisation()
{
    QFETCH(QString, engine);
    QFETCH(QString, roles);
    QFETCH(QString, affirmed);
    QFETCH(int, answer);
    QFETCH(int, outcome);
    QFETCH(QString, authoriser);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    SaveSystemSetup(v.db(), "收银", VirementRolesSetting, roles);

    ScriptedBoxes boxes;
    if (answer) boxes.answer(answer);
    // Done and Refused each end with a message to be acknowledged; a cancelled transfer shows
    // nothing further.
    if (outcome != VirementResult::Cancelled) boxes.answer(box::vbOK);
    const VirementResult r = RunVirement(v.db(), form("10"), hooks(affirmed));
    VERIFY_BOXES(boxes);
    QCOMPARE(int(r.outcome), outcome);
    // The whole list of boxes is compared, so this also proves that the question was never put to
    // the cashier.
    if (outcome == VirementResult::Refused) QCOMPARE(boxes.texts(), QStringList{"你无确认的权限"});
    if (outcome != VirementResult::Done) {
        QCOMPARE(v.count("Card_Virement"), 0);
        QCOMPARE(v.money("RemainNum"), QString("100"));
        return;
    }
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT AuthorizeUser FROM Card_Virement WHERE ID = ?", {r.virementId}),
             QStringList{authoriser.isEmpty() ? "" : authoriser});
}

// The source card's password: asked only when it has one, up to three tries.
void TestCardVirement::sourcePassword_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("passWord");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("answers");
    // Tells an empty optional from an optional holding an empty number. The transfer window keeps
    // its source card on the first and clears it on the second.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("messages");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no password") << "" << Source << QStringList{} << true << QStringList{};
        // An empty number means no card was chosen. It comes back as it is, with no prompt for a
        // password.
        TestDb::newRow(e, "dialog cancelled") << "abc" << "" << QStringList{} << true << QStringList{};
        TestDb::newRow(e, "prompt cancelled") << "abc" << Source << QStringList{""} << false << QStringList{};
        // "ABC" is rejected for "abc": the password is compared with regard to case.
        TestDb::newRow(e, "right the second time")
            << "abc" << Source << QStringList{"ABC", "abc"} << true << QStringList{"密码错，请重新输入"};
        // The right password stands fourth and must never be asked for. The third wrong try brings
        // its own message and then the closing one, which makes four boxes.
        TestDb::newRow(e, "three wrong") << "abc" << Source << QStringList{"1", "2", "3", "abc"} << false
                                         << QStringList{"密码错，请重新输入", "密码错，请重新输入", "密码错，请重新输入",
                                                        "输入错误已超过三次!"};
    }
}

void TestCardVirement::sourcePassword()
{
    QFETCH(QString, engine);
    QFETCH(QString, passWord);
    QFETCH(QString, number);
    QFETCH(QStringList, answers);
    QFETCH(bool, taken);
    QFETCH(QStringList, messages);
    ReversalVenue v(engine);
    v.db().exec("UPDATE Cards SET PassWord = ? WHERE CardNo = ?", {passWord, Source});
    ScriptedBoxes boxes;
    for (int i = 0; i < messages.size(); ++i) boxes.answer(box::vbOK);
    int asked = 0;
    const std::optional<QString> r = TakeSourceCard(v.db(), number, [&](const QString& prompt) {
        // A failing QCOMPARE executes a plain return, which would not compile in a lambda that
        // returns a QString. The inner lambda returns nothing and so gives the macro a place to
        // leave from.
        [&] { QCOMPARE(prompt, QString("请输入密码:")); }();
        // Once the answers run out an empty one is given, which counts as cancelling the prompt.
        return asked < answers.size() ? answers[asked++] : QString();
    });
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), messages);
    QCOMPARE(r.has_value(), taken);
    if (taken) QCOMPARE(*r, number);
    // With four answers queued only three are used, and with none queued the prompt must not
    // appear at all.
    QCOMPARE(asked, std::min<int>(answers.size(), 3));
}

// "转出全部余额": each balance above 0 as it is, else 0; the frozen amount
// is not deducted, so the transfer is then refused until the amount is lowered.
void TestCardVirement::allBalances()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    // One case per balance: 120 is taken as it is, the NULL gift becomes "0" and the -5 points
    // become "0". The frozen 30 leaves 90 to move, so the 120 offered is refused below.
    v.db().exec("UPDATE Cards SET RemainNum = 120, GiftMoney = NULL, JiFen = -5, LockMoney = 30 WHERE CardNo = ?", {Source});
    const auto texts = SourceBalanceTexts(v.db(), Source);
    QVERIFY(texts);
    QCOMPARE((QStringList{texts->money, texts->gift, texts->points}), (QStringList{"120", "0", "0"}));
    QVERIFY(!SourceBalanceTexts(v.db(), "9999"));

    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(RunVirement(v.db(), form(texts->money, texts->gift, texts->points), hooks()).outcome, VirementResult::Refused);
    QCOMPARE(boxes.last().text, QString("转出卡的金额已被冻结 30 ,剩余的金额不足以完成本次操作!"));
    VERIFY_BOXES(boxes);
}

// A report that cannot be made says why; the transfer stays, and prints
// again by its ID once the template is back.
void TestCardVirement::aFailedPrintKeepsTheTransfer()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    QTemporaryDir empty;
    // The folder is set for the report module and not for this venue, so it has to be pointed back
    // at the real templates before the receipt can be printed again.
    report::setReportFolder(empty.path());
    ScriptedBoxes boxes;
    // Yes to the question, OK to the success message, and OK to the box about the failed print,
    // which comes last.
    boxes.answer(box::vbYes).answer(box::vbOK).answer(box::vbOK);
    const VirementResult r = RunVirement(v.db(), form("10"), hooks());
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, VirementResult::Done);
    QVERIFY(!r.printed);
    QVERIFY2(boxes.last().text.startsWith("系统出错，未能完成打印。原因：\n"), qPrintable(boxes.last().text));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    // 100 less 10: the failed print has not undone the transfer.
    QCOMPARE(v.money("RemainNum"), QString("90"));

    report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
    QVERIFY(PrintVirementReceipt(v.db(), r.virementId, VirementCaption));
    QCOMPARE(receipts.shown.size(), 1);
    QVERIFY(receipts.shown.first().contains("转帐金额：10"));
}

// A failure injected at each write of the transfer in turn leaves no trace
// of it; the cashier reads why. Then it goes through.
void TestCardVirement::aFailedWriteLeavesNothing()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    GetSystemSetup(v.db(), "收银", VirementRolesSetting, QString());   // the setting exists before writes are counted

    // Flattens every column of the three tables, and the commit key rows with them, into one list,
    // so that a single comparison covers everything a transfer writes.
    const auto snapshot = [&] {
        QStringList out;
        for (const char* t : {"Cards", "Card_UseList", "Card_Virement"})
            for (const db::Row& r : v.db().query(QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(t)))
                for (int i = 0; i < r.size(); ++i) out << r.value(i).toString();
        return out + commitkeyrows::all(v.db());
    };
    const QStringList before = snapshot();
    // `failAt` is the number of the write to fail and `writes` counts those of the current
    // attempt. Writes are numbered from 1, so 0 fails none.
    int failAt = 0, writes = 0;
    QStringList failed;
    // The observer is called before its statement runs, so throwing here keeps that statement from
    // reaching the database. COMMIT counts as a write, because a transfer that fails there must
    // leave nothing either.
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT";
        // The order of the conditions matters: a statement that only reads returns before the
        // counter is raised, so reads do not shift the numbering.
        if (!write || ++writes != failAt) return;
        // Keeps the first three words, for example "UPDATE Cards SET", as a readable trace of
        // which write was hit.
        failed << sql.section(u' ', 0, 2);
        throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    VirementResult r;
    // Each round fails one write further on. The transfer makes seven, so rounds 1 to 7 fail and
    // round 8 finds nothing left to fail and succeeds. The bound of 20 only keeps the loop finite.
    for (failAt = 1; failAt < 20; ++failAt) {
        writes = 0;
        ScriptedBoxes boxes;
        boxes.answer(box::vbYes).answer(box::vbOK);
        r = RunVirement(v.db(), form("30", "5", "5"), hooks());
        VERIFY_BOXES(boxes);
        if (r.outcome == VirementResult::Done) break;
        QCOMPARE(r.outcome, VirementResult::Failed);
        QCOMPARE(boxes.last().text, QString("系统出错，操作未能完成！原因:\n注入的故障"));
        QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
        QVERIFY2(snapshot() == before, qPrintable(QString("a trace after failing at write %1").arg(failAt)));
    }
    // The observer refers to locals that are destroyed before the venue, so it is taken off as
    // soon as the loop is over.
    v.db().setStatementObserver({});
    QCOMPARE(r.outcome, VirementResult::Done);
    // This is the order of the writes as well as their number. A write added to the transfer or
    // moved within it has to be entered here.
    QCOMPARE(failed, (QStringList{"UPDATE Cards SET", "INSERT INTO Card_UseList", "UPDATE Cards SET",
                                  "INSERT INTO Card_UseList", "INSERT INTO Card_Virement", commitkeyrows::Insert,
                                  "COMMIT"}));
    // One transfer's worth has moved despite eight attempts: 100 - 30 = 70 and 500 + 30 = 530.
    QCOMPARE(rows(v, CardsSql), (QStringList{"8001|70|5|0", "8002|530|5|5"}));
}

// Two workstations each pass the checks of a transfer out of one source
// card; the other one commits while this one's transaction has begun. When
// together they exceed the source, this one is refused and leaves nothing;
// when they fit, both go through and each ledger row shows the balance left
// after its own transfer. A target paused meanwhile refuses the transfer.
void TestCardVirement::twoWorkstations()
{
    QFETCH(QString, engine);
    if (engine == QStringLiteral("sqlite")) QSKIP("one SQLite file serves one workstation");
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    auto other = v.t.openAnother();
    cardvenue::addCard(v.db(), "8003", "01", "0");
    v.db().exec("UPDATE Cards SET LockMoney = 20 WHERE CardNo = ?", {Source});   // 80 free to move

    struct Race {
        QString theirs, mine;
        bool mineDone;
        QString message;
        QStringList cards;
    };
    // The races share one venue, so the second starts from the first one's balances. First, 50
    // leaves 50, of which 20 are frozen, and 40 no longer fits in 30. Then 20 leaves 30, and 10
    // takes exactly what is free, ending at 20.
    const QList<Race> races{
        {"50", "40", false, "转出卡的金额已被冻结 20 ,剩余的金额不足以完成本次操作!", {"8001|50", "8002|550", "8003|0"}},
        {"20", "10", true, {}, {"8001|20", "8002|570", "8003|10"}},
    };
    for (const Race& race : races) {
        // One script serves both workstations, since the other's whole transfer runs nested inside
        // this one, between its question and its last box.
        ScriptedBoxes boxes;
        boxes.answer(box::vbYes);                           // my question,
        boxes.answer(box::vbYes).answer(box::vbOK);         // the other's whole transfer,
        boxes.answer(box::vbOK);                            // my refusal or success
        VirementResult theirs;
        bool ran = false;
        v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
            // The first statement that locks rows marks the point where the checks are passed but
            // nothing is held yet. Any later and the other transfer, running on this same thread,
            // would wait for a lock that cannot be released. `ran` keeps later locking statements
            // from starting it again.
            if (ran || !TestDb::locksRows(v.db(), sql)) return;
            ran = true;
            theirs = RunVirement(*other, form(race.theirs), hooks());
        });
        const VirementResult mine = RunVirement(v.db(), form(race.mine, "", "", Source, "8003"), hooks());
        v.db().setStatementObserver({});
        VERIFY_BOXES(boxes);
        QVERIFY(ran);
        QCOMPARE(theirs.outcome, VirementResult::Done);
        QCOMPARE(mine.outcome, race.mineDone ? VirementResult::Done : VirementResult::Refused);
        if (!race.mineDone) QCOMPARE(boxes.last().text, race.message);
        QCOMPARE(rows(v, "SELECT CardNo, RemainNum FROM Cards ORDER BY CardNo"), race.cards);
    }
    // The refused 40 has left no row. The balances run 100 - 50 = 50, 50 - 20 = 30 and 30 - 10 =
    // 20, so the last row already counts the other workstation's 20.
    QCOMPARE(rows(v, "SELECT CardNo, Gain_Money, Cu_CardMoney FROM Card_UseList WHERE CardNo = '8001' ORDER BY ID"),
             (QStringList{"8001|-50|50", "8001|-20|30", "8001|-10|20"}));
    QCOMPARE(v.count("Card_Virement"), 3);
    QCOMPARE(v.count("Card_UseList", "CardNo = '8003'"), 1);

    // The target paused by the other workstation after the checks: the
    // money taken off the source goes back with the rollback.
    bool paused = false;
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (paused || !TestDb::locksRows(v.db(), sql)) return;
        paused = true;
        // The card was still valid when it was checked, so the refusal below can only come from
        // looking at its state again inside the transaction.
        other->exec("UPDATE Cards SET PauseTime = '2026-03-15 09:00:00' WHERE CardNo = '8003'");
    });
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    // The transfer moves 1 of the gift balance because no money is left to move: the 20 on the
    // source are all frozen and would be refused for that reason first.
    QCOMPARE(RunVirement(v.db(), form("", "1", "", Source, "8003"), hooks()).outcome, VirementResult::Refused);
    v.db().setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(paused);
    QCOMPARE(boxes.last().text, QString("8003 已暂停使用，不可以再使用"));
    QCOMPARE(boxes.last().title, QString("提示"));
    QCOMPARE(rows(v, "SELECT CardNo, RemainNum, GiftMoney FROM Cards ORDER BY CardNo"),
             (QStringList{"8001|20|10", "8002|570|0", "8003|10|0"}));
    QCOMPARE(v.count("Card_Virement"), 3);
}

// The database subtracts exactly: 0.90 of 1.00 leaves 0.10, all of which a
// second transfer can move.
void TestCardVirement::centsToTheLast()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    v.db().exec("UPDATE Cards SET LostDate = NULL, RemainNum = 1, GiftMoney = 0, JiFen = 0 WHERE CardNo = ?", {Source});
    ScriptedBoxes boxes;
    // In binary floating point 1 - 0.9 is 0.09999999999999998, which is less than 0.10, so the
    // second transfer would be refused if the balance were worked out that way.
    for (const QString& amount : {QStringLiteral("0.90"), QStringLiteral("0.10")}) {
        boxes.answer(box::vbYes).answer(box::vbOK);
        const VirementResult r = RunVirement(v.db(), form(amount), hooks());
        QVERIFY2(r.outcome == VirementResult::Done, qPrintable(amount + ": " + boxes.texts().join(" / ")));
    }
    VERIFY_BOXES(boxes);
    QCOMPARE(rows(v, CardsSql), (QStringList{"8001|0|0|0", "8002|501|0|0"}));
    // The zero is compared inside the database, where a tiny remainder hidden by the printed form
    // would still count as a difference.
    QCOMPARE(v.count("Cards", "CardNo = ? AND RemainNum = 0", {Source}), 1);
}

// Transfers the opposite ways between two cards, the second starting while
// the first holds the source: one waits for the other, both commit, and
// neither meets a deadlock nor runs again.
void TestCardVirement::crossedTransfers()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    auto watcher = v.t.openAnother();
    const QString time = QStringLiteral("2026-03-15 10:00:00");
    int cardUpdates = 0;
    // The condition comes true once, at the second update of a card, when the first has already
    // been made and its card is held. Because of the && other statements do not raise the counter.
    CrossedStation other(
        v.db(), *watcher, v.t.info(),
        [&](const QString& sql) { return sql.startsWith(QStringLiteral("UPDATE Cards")) && ++cardUpdates == 2; },
        [&](db::Database& d) {
            WriteVirement(d, Target, Source, {Money::fromInt(30), {}, {}}, TestVenue::CashierCode, {}, time, Today);
        });
    // Both stations call WriteVirement directly, so there is no question and no box to script
    // while two transfers run at once.
    WriteVirement(v.db(), Source, Target, {Money::fromInt(20), {}, {}}, TestVenue::CashierCode, {}, time, Today);
    // The results of the other station may be read only after it has finished.
    other.join();
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    // 100 - 20 + 30 = 110 and 500 + 20 - 30 = 490, whichever of the two commits first.
    QCOMPARE(rows(v, "SELECT CardNo, RemainNum FROM Cards ORDER BY CardNo"), (QStringList{"8001|110", "8002|490"}));
    QCOMPARE(v.count("Card_Virement"), 2);
}

QTEST_MAIN(TestCardVirement)
#include "tst_cardvirement.moc"
