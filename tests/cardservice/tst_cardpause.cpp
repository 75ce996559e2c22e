// Pausing a card and ending its pause, on both engines: the rows written
// with one server time, the extension of the validity by the paused days,
// the refusals in their order (nothing written), the authorisation, one card
// paused and one pause ended from two workstations, and a failure at each
// write leaving no trace.
#include "PauseVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardPause.h"
#include "platform/db/DbError.h"

#include <QtTest>

using namespace cardservice;

namespace {

// Default server time of every hook set. Several expectations lean on it: the literal times in
// pausesACard, the end of validity one day earlier in "ended yesterday", and the ten days from
// 2025-06-01 in aFailedWriteLeavesNothing.
const QString Now = QStringLiteral("2025-06-11 10:20:30");

// Builds the hooks for one call, with the cashier as the user. An empty affirmed code stands for a
// supervisor dialog closed without a choice. The counter is kept as a bare pointer, so the int
// behind it must outlive the hooks.
PauseHooks hooks(const QString& now = Now, QString affirmed = {}, int* affirmCalls = nullptr)
{
    PauseHooks h;
    h.userCode = TestVenue::CashierCode;
    // The time is captured by value, so a temporary passed as now is still valid when the
    // operation asks for it later.
    h.serverTime = [now] { return now; };
    h.affirm = [affirmed, affirmCalls] {
        if (affirmCalls) ++*affirmCalls;
        return affirmed;
    };
    return h;
}

// Answers the question and the retyped number of an end of a pause.
void scriptResume(ScriptedBoxes& boxes, const QString& card = PauseVenue::Card)
{
    // Only two answers are queued, since ResumeCard shows no box of its own when it succeeds. A
    // test that expects a message afterwards queues one more OK itself.
    boxes.answer(box::vbYes).answerText(card);
}

} // namespace

// Qt Test runs each slot once per row of the _data slot of the same name. A test builds its own
// venue per row, so rows share no cards or settings. The concurrency, failure, extension and plain
// pause tests run per engine; the refusal and authorisation tables run on sqlite alone.
class TestCardPause : public QObject {
    Q_OBJECT
private slots:
    void pausesACard_data() { ENGINE_DATA(); }
    void pausesACard();
    void pauseRefusals_data();
    void pauseRefusals();
    void authorisation_data();
    void authorisation();
    void resumeExtendsByThePausedDays_data();
    void resumeExtendsByThePausedDays();
    void resumeRefusals_data();
    void resumeRefusals();
    void pausedFromTwoWorkstations_data() { ENGINE_DATA(); }
    void pausedFromTwoWorkstations();
    void resumedFromTwoWorkstations_data() { ENGINE_DATA(); }
    void resumedFromTwoWorkstations();
    void aFailedWriteLeavesNothing_data();
    void aFailedWriteLeavesNothing();
};

// The card, its ledger row and the pause record carry one server time; the
// ledger row has no amounts and equal balances before and after; the reason
// is kept as typed.
void TestCardPause::pausesACard()
{
    QFETCH(QString, engine);
    PauseVenue v(engine);
    ScriptedBoxes boxes;
    // The answers are queued before the call because PauseCard runs through its boxes without
    // returning: Yes for the question, OK for the closing message.
    boxes.answer(box::vbYes).answer(box::vbOK);
    const PauseResult r = PauseCard(v.db(), v.Card, " 出差三个月 ", hooks());
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, PauseResult::Done);
    QCOMPARE(boxes.shown().first().text, QString("是否确认对卡号为 8001的贵宾卡暂停使用？"));
    QCOMPARE(boxes.shown().first().style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1);
    QCOMPARE(boxes.last().text, PauseDoneText);
    QCOMPARE(boxes.last().title, PauseCaption);

    QCOMPARE(v.cardValue("PauseTime"), Now);
    QCOMPARE(v.cardValue("PauseUser"), TestVenue::CashierCode);
    // The typed reason does not go to the ledger: Remark is empty here and the text stands only in
    // Card_PauseList. The balances 100 and 5 appear twice, as current and as last values, because
    // a pause moves nothing. The two gift columns stay null, not 0.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CardNo, BillID, BillCode, Use_CardMoney, Use_JiFen, Use_CardPriceMoney, "
                                    "Use_BrokeMoney, Gain_JiFen, Gain_Money, Cu_CardMoney, Cu_JiFen, Last_CardMoney, "
                                    "Last_JiFen, Remark, RecvUser, RecvTime, Use_GiftMoney, Gain_GiftMoney FROM Card_UseList"),
             QStringList{"8001|0|暂停使用|0|0|0|0|0|0|100|5|100|5||101|2025-06-11 10:20:30|null|null"});
    // Type is 0 for a pause and 1 for the end of one. The returned recordId must be the ID of this
    // row, and AuthorizeUser is empty because nobody had to authorise.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT ID, Type, CardNo, Remark, AuthorizeUser, UserCode, ModiTime FROM Card_PauseList"),
             QStringList{QString::number(r.recordId) + "|0|8001| 出差三个月 ||101|2025-06-11 10:20:30"});
    // The other card stays as it was.
    QCOMPARE(v.cardValue("PauseTime", v.OtherCard), QString());
}

// Each refusal in its order, with its box; nothing is written. `asked`: the
// question came before the refusal.
void TestCardPause::pauseRefusals_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("cardSet");   // assignments on card 8001 first
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exclamation");

    const QString lost = "LostDate = '2025-05-01 09:00:00', LostReason = '丢失'";
    // Two blanks count as no number. This and the checks of the reason come before the
    // authorisation and the question, hence asked is false.
    QTest::newRow("no number") << "  " << "原因" << "" << false << "卡号不能为空" << false;
    // A blank alone counts as no reason, although blanks around a real reason are kept.
    QTest::newRow("no reason") << "8001" << " " << "" << false << "备注不能为空" << false;
    QTest::newRow("an apostrophe") << "8001" << "客人's" << "" << false << "备注不能不括有引号" << false;
    QTest::newRow("a double quote") << "8001" << "\"急\"" << "" << false << "备注不能不括有引号" << false;
    // 201 characters is one more than the limit of 200 named in the message.
    QTest::newRow("too long a reason") << "8001" << QString(201, u'停') << "" << false << "备注不能超过200个字" << false;
    // The number passes the check for emptiness but is looked up untrimmed, so " 8001" does not
    // find card 8001.
    QTest::newRow("a leading blank") << " 8001" << "原因" << "" << true << "该卡号不存在！" << false;
    QTest::newRow("no such card") << "9999" << "原因" << "" << true << "该卡号不存在！" << false;
    QTest::newRow("lost") << "8001" << "原因" << lost << true << "该卡已挂失，不可以操作" << true;
    // Both conditions hold at once, and the text expected is the one for a lost card. This fixes
    // the order: loss is tested before validity.
    QTest::newRow("lost and expired") << "8001" << "原因" << lost + ", EndDay = '2025-06-10 00:00:00'" << true
                                      << "该卡已挂失，不可以操作" << true;
    // The server time is 2025-06-11, so an EndDay of 2025-06-10 has passed by one day.
    QTest::newRow("ended yesterday") << "8001" << "原因" << "EndDay = '2025-06-10 00:00:00'" << true
                                     << "该卡有效使用期已过，不可以操作！" << true;
    // A null ReplDay is what marks a card as not issued; the rest of the card is left in order.
    QTest::newRow("never issued") << "8001" << "原因" << "ReplDay = NULL" << true << "该卡并未登记，不可以操作！" << true;
    // The message quotes the stored pause time down to the second, not the current time. It comes
    // with the information icon, unlike the other refusals for a card's state.
    QTest::newRow("paused") << "8001" << "原因" << "PauseTime = '2025-06-01 08:00:05', PauseUser = '101'" << true
                            << "该卡已在 2025-06-01 08:00:05 被暂停使用，不可以重复操作！" << false;
}

// Shows the order inside PauseCard: number and reason, then authorisation, then the question, then
// the state of the card. A row with asked set must therefore have called affirm exactly once, and
// a row without it not at all.
void TestCardPause::pauseRefusals()
{
    QFETCH(QString, card);
    QFETCH(QString, reason);
    QFETCH(QString, cardSet);
    QFETCH(bool, asked);
    QFETCH(QString, text);
    QFETCH(bool, exclamation);
    PauseVenue v("sqlite");
    if (!cardSet.isEmpty()) v.set(cardSet);
    // A role list the cashier is outside of: a refusal before the
    // authorisation asks nobody.
    v.setRoles(PauseRolesSetting, QString::number(TestVenue::SupervisorRole));
    int affirmCalls = 0;
    // Taken after the card and the role list are arranged, so the comparison at the end sees only
    // what PauseCard wrote.
    const QStringList before = v.snapshot();

    ScriptedBoxes boxes;
    if (asked) boxes.answer(box::vbYes);
    boxes.answer(box::vbOK);
    // The supervisor's code satisfies the role list, so the later checks are reached; an empty
    // code would end the call before the question.
    const PauseResult r = PauseCard(v.db(), card, reason, hooks(Now, TestVenue::SupervisorCode, &affirmCalls));
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, PauseResult::Refused);
    QCOMPARE(affirmCalls, asked ? 1 : 0);
    QCOMPARE(boxes.last().text, text);
    // Lost, expired and never issued use the exclamation icon under the title "提示"; the other
    // refusals use the information icon under the operation's own caption.
    QCOMPARE(boxes.last().iconOf(), exclamation ? int(box::vbExclamation) : int(box::vbInformation));
    QCOMPARE(boxes.last().title, exclamation ? QString("提示") : PauseCaption);
    QCOMPARE(v.snapshot(), before);
}

// Who authorises, for both operations: an empty list nobody (no dialog), the
// cashier's own role, or a supervisor; a closed supervisor dialog ends
// silently, a supervisor outside the list is refused.
void TestCardPause::authorisation_data()
{
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("affirmed");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QString>("authoriser");   // "-": nothing written
    QTest::addColumn<QString>("refusal");

    const QString cashier = QString::number(TestVenue::CashierRole);
    const QString supervisor = QString::number(TestVenue::SupervisorRole);
    // Both operations must give the same results for the same cases, though each reads its role
    // list from its own setting.
    for (bool resume : {false, true}) {
        const char* op = resume ? "resume: " : "pause: ";
        // The expected authoriser is empty rather than "-": the operation goes through and its
        // record carries no authoriser.
        QTest::newRow(qPrintable(op + QString("empty list"))) << resume << "" << "" << 0 << "" << "";
        // The cashier's role stands second in the comma-separated list, so a match on the first
        // entry alone would not pass. The cashier is then recorded as the authoriser without a
        // dialog.
        QTest::newRow(qPrintable(op + QString("the cashier's role")))
            << resume << supervisor + "," + cashier << "" << 0 << TestVenue::CashierCode << "";
        QTest::newRow(qPrintable(op + QString("a supervisor")))
            << resume << supervisor << TestVenue::SupervisorCode << 1 << TestVenue::SupervisorCode << "";
        // No box at all is expected, so the outcome is the only sign that the operation stopped.
        QTest::newRow(qPrintable(op + QString("dialog closed"))) << resume << supervisor << "" << 1 << "-" << "";
        QTest::newRow(qPrintable(op + QString("a waiter confirms")))
            << resume << supervisor << TestVenue::WaiterCode << 1 << "-" << "你无确认的权限";
    }
}

void TestCardPause::authorisation()
{
    QFETCH(bool, resume);
    QFETCH(QString, roles);
    QFETCH(QString, affirmed);
    QFETCH(int, dialogs);
    QFETCH(QString, authoriser);
    QFETCH(QString, refusal);
    PauseVenue v("sqlite");
    // An end of a pause needs a paused card. It must be set before the snapshot, or the
    // arrangement itself would count as a change.
    if (resume) v.paused("2025-06-11 08:00:00");
    v.setRoles(resume ? ResumeRolesSetting : PauseRolesSetting, roles);
    const QStringList before = v.snapshot();

    ScriptedBoxes boxes;
    const bool goesOn = authoriser != "-";
    // The missing right is reported before the question, so this OK is the only answer queued for
    // such a row; a Yes would be left over.
    if (!refusal.isEmpty()) boxes.answer(box::vbOK);
    if (goesOn) {
        if (resume) scriptResume(boxes);
        else boxes.answer(box::vbYes).answer(box::vbOK);
    }
    int calls = 0;
    const PauseHooks h = hooks(Now, affirmed, &calls);
    const PauseResult r = resume ? ResumeCard(v.db(), v.Card, h) : PauseCard(v.db(), v.Card, "原因", h);
    VERIFY_BOXES(boxes);
    QCOMPARE(calls, dialogs);
    if (!goesOn) {
        // A closed dialog is Cancelled, while a person without the right is Refused.
        QCOMPARE(r.outcome, refusal.isEmpty() ? PauseResult::Cancelled : PauseResult::Refused);
        if (!refusal.isEmpty()) QCOMPARE(boxes.last().text, refusal);
        QCOMPARE(v.snapshot(), before);
        return;
    }
    QCOMPARE(r.outcome, PauseResult::Done);
    // The record is found through the returned recordId, which also proves that the id belongs to
    // the row just written.
    QCOMPARE(v.db().scalar("SELECT AuthorizeUser FROM Card_PauseList WHERE ID = ?", {r.recordId}).toString(), authoriser);
}

// The validity moves on by the calendar days paused when the setting is
// exactly "是"; the text goes to the ledger row and the record.
void TestCardPause::resumeExtendsByThePausedDays_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("pausedAt");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("endDay");
    QTest::addColumn<QString>("newEndDay");
    QTest::addColumn<QString>("remark");

    for (const QString& e : TestDb::engines()) {
        // From 15:00 on the 1st to 09:00 on the 11th is less than ten times 24 hours, but the
        // dates differ by 10, so 2025-06-30 becomes 2025-07-10.
        TestDb::newRow(e, "ten days") << "是" << "2025-06-01 15:00:00" << "2025-06-11 09:00:00"
                                      << "2025-06-30 00:00:00" << "2025-07-10" << "有效期延长至2025-07-10";
        // Nearly 24 hours within one date count as 0 days: the validity stays and no text is
        // written.
        TestDb::newRow(e, "the same day") << "是" << "2025-06-11 00:00:01" << "2025-06-11 23:59:59"
                                          << "2025-06-30 00:00:00" << "2025-06-30" << "";
        // Two minutes across midnight count as one day, so 2025-06-30 becomes 2025-07-01.
        TestDb::newRow(e, "over midnight") << "是" << "2025-06-10 23:59:00" << "2025-06-11 00:01:00"
                                           << "2025-06-30 00:00:00" << "2025-07-01" << "有效期延长至2025-07-01";
        // The days are added to the old end, not to the current date: 2025-06-05 plus 10 gives
        // 2025-06-15. An expired card can still have its pause ended, although it could not be
        // paused.
        TestDb::newRow(e, "expired while paused") << "是" << "2025-06-01 08:00:00" << "2025-06-11 08:00:00"
                                                  << "2025-06-05 00:00:00" << "2025-06-15" << "有效期延长至2025-06-15";
        // Two days are added to the date only, so 2025-06-30 18:30:00 becomes 2025-07-02 00:00:00.
        TestDb::newRow(e, "a time of day dropped") << "是" << "2025-06-01 08:00:00" << "2025-06-03 08:00:00"
                                                   << "2025-06-30 18:30:00" << "2025-07-02" << "有效期延长至2025-07-02";
        TestDb::newRow(e, "setting 否") << "否" << "2025-06-01 08:00:00" << "2025-06-11 08:00:00"
                                      << "2025-06-30 00:00:00" << "2025-06-30" << "";
        // The trailing blank makes the setting differ from "是", so nothing is extended.
        TestDb::newRow(e, "setting with a blank") << "是 " << "2025-06-01 08:00:00" << "2025-06-11 08:00:00"
                                                 << "2025-06-30 00:00:00" << "2025-06-30" << "";
        // The empty text is stored as a null EndDay. There is nothing to extend, and the pause
        // still ends normally.
        TestDb::newRow(e, "no end of validity") << "是" << "2025-06-01 08:00:00" << "2025-06-11 08:00:00"
                                               << "" << "" << "";
    }
}

void TestCardPause::resumeExtendsByThePausedDays()
{
    QFETCH(QString, engine);
    QFETCH(QString, setting);
    QFETCH(QString, pausedAt);
    QFETCH(QString, now);
    QFETCH(QString, endDay);
    QFETCH(QString, newEndDay);
    QFETCH(QString, remark);
    PauseVenue v(engine);
    SaveSystemSetup(v.db(), SetupMain, PauseExtendSetting, setting);
    // JiFen is made null to show that the ledger writes 0 for it; the null GiftMoney must not stop
    // the operation either.
    v.set("EndDay = ?, GiftMoney = NULL, JiFen = NULL", {endDay.isEmpty() ? QVariant() : QVariant(endDay)});
    v.paused(pausedAt);

    ScriptedBoxes boxes;
    scriptResume(boxes);
    const PauseResult r = ResumeCard(v.db(), v.Card, hooks(now));
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, PauseResult::Done);
    QCOMPARE(boxes.shown().first().text, QString("是否要取消 8001 的暂停使用？"));
    QCOMPARE(boxes.shown().at(1).kind, box::Request::Input);
    QCOMPARE(boxes.shown().at(1).text, QString("请输入要取消的卡号，以确保卡号正确。"));
    // The caller receives the same text that goes to the ledger and the record, empty when nothing
    // was extended.
    QCOMPARE(r.extension, remark);

    QCOMPARE(v.cardValue("PauseTime"), QString());
    // Read directly because comparing strings cannot tell null from empty, and the column has to
    // be null again.
    QVERIFY(v.db().scalar("SELECT PauseUser FROM Cards WHERE CardNo = ?", {v.Card}).isNull());
    // Only the date is compared here, since a row without an extension keeps its EndDay as stored.
    // The midnight time is checked next, for extended rows alone.
    QCOMPARE(v.cardValue("EndDay").left(10), newEndDay);
    if (!newEndDay.isEmpty() && !remark.isEmpty()) QCOMPARE(v.cardValue("EndDay"), newEndDay + " 00:00:00");
    // Null points count as 0.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CardNo, BillID, BillCode, Use_CardMoney, Gain_Money, Cu_CardMoney, Cu_JiFen, "
                                    "Last_CardMoney, Last_JiFen, Remark, RecvUser, RecvTime FROM Card_UseList"),
             QStringList{"8001|0|暂停取消|0|0|100|0|100|0|" + remark + "|101|" + now});
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT Type, CardNo, Remark, AuthorizeUser, UserCode, ModiTime FROM Card_PauseList"),
             QStringList{"1|8001|" + remark + "||101|" + now});
}

// Each way an end of a pause stops, with its box; nothing is written.
void TestCardPause::resumeRefusals_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("cardSet");
    QTest::addColumn<int>("question");      // the answer to the question, 0: not asked
    QTest::addColumn<QString>("typed");     // "-": no input box
    QTest::addColumn<QString>("text");      // "": no message
    QTest::addColumn<bool>("exclamation");
    QTest::addColumn<int>("outcome");

    const QString mismatch = "暂入卡号有误，与 8001 不相同";
    QTest::newRow("nothing selected") << "" << "" << 0 << "-" << "" << false << int(PauseResult::Ignored);
    QTest::newRow("answered no") << "8001" << "" << int(box::vbNo) << "-" << "" << false << int(PauseResult::Cancelled);
    // The retyped number is compared exactly, so one trailing blank is a mismatch. The outcome is
    // Cancelled although a message is shown.
    QTest::newRow("retyped with a blank") << "8001" << "" << int(box::vbYes) << "8001 " << mismatch << false
                                          << int(PauseResult::Cancelled);
    // A cancelled input box yields an empty text and so gets the same mismatch message as a wrong
    // number.
    QTest::newRow("input cancelled") << "8001" << "" << int(box::vbYes) << "" << mismatch << false
                                     << int(PauseResult::Cancelled);
    // The card is looked up only after the question and the retyping, so both are answered for a
    // number that does not exist.
    QTest::newRow("card gone") << "7777" << "" << int(box::vbYes) << "7777" << "该卡号不存在！" << false
                               << int(PauseResult::Refused);
    QTest::newRow("lost") << "8001" << "LostDate = '2025-06-05 09:00:00'" << int(box::vbYes) << "8001"
                          << "该卡已挂失，不可以操作" << true << int(PauseResult::Refused);
    QTest::newRow("never issued") << "8001" << "ReplDay = NULL" << int(box::vbYes) << "8001" << "该卡并未登记，不可以操作！"
                                  << true << int(PauseResult::Refused);
    // Reload instead of Refused tells the caller that its list is out of date and must be read
    // again.
    QTest::newRow("ended meanwhile") << "8001" << "PauseTime = NULL, PauseUser = NULL" << int(box::vbYes) << "8001"
                                     << "该卡的暂停使用已被撤消，不可以重复操作！" << false << int(PauseResult::Reload);
}

void TestCardPause::resumeRefusals()
{
    QFETCH(QString, selected);
    QFETCH(QString, cardSet);
    QFETCH(int, question);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(bool, exclamation);
    QFETCH(int, outcome);
    PauseVenue v("sqlite");
    v.paused("2025-06-01 08:00:00");
    // Applied after the pause, so that "ended meanwhile" can take it away again.
    if (!cardSet.isEmpty()) v.set(cardSet);
    const QStringList before = v.snapshot();

    ScriptedBoxes boxes;
    if (question) boxes.answer(question);
    if (typed != "-") boxes.answerText(typed);
    if (!text.isEmpty()) boxes.answer(box::vbOK);
    const PauseResult r = ResumeCard(v.db(), selected, hooks());
    VERIFY_BOXES(boxes);
    QCOMPARE(int(r.outcome), outcome);
    // Rows without a text show no closing message, and "nothing selected" shows no box at all, so
    // there is nothing to compare.
    if (!text.isEmpty()) {
        QCOMPARE(boxes.last().text, text);
        QCOMPARE(boxes.last().title, exclamation ? QString("提示") : PauseCaption);
        QCOMPARE(boxes.last().iconOf(), exclamation ? int(box::vbExclamation) : int(box::vbInformation));
    }
    QCOMPARE(v.snapshot(), before);
}

// Two workstations pause one card: the second, whose checks passed before
// the first wrote, finds the first one's pause in its update and writes
// nothing.
void TestCardPause::pausedFromTwoWorkstations()
{
    QFETCH(QString, engine);
    PauseVenue v(engine);
    auto other = v.t.openAnother();
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);                       // the other workstation's question,
    boxes.answer(box::vbYes).answer(box::vbOK);     // this one's whole pause,
    boxes.answer(box::vbOK);                        // the other's refusal
    PauseResult first;
    bool once = false;
    // The observer runs before the statement it is given. At the other workstation's BEGIN its
    // checks are done but nothing is locked or written, so a whole pause fits in between. It is
    // set on the other connection only, and once keeps it from acting on a later BEGIN.
    other->setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (once || !sql.startsWith("BEGIN")) return;
        once = true;
        first = PauseCard(v.db(), v.Card, "先", hooks("2025-06-11 10:00:00"));
    });
    // The two times differ by one second, so the rows and the message show whose pause was kept.
    const PauseResult second = PauseCard(*other, v.Card, "后", hooks("2025-06-11 10:00:01"));
    // The observer refers to local variables that are destroyed before the connection, so it is
    // removed as soon as the call is over.
    other->setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(once);
    QCOMPARE(first.outcome, PauseResult::Done);
    QCOMPARE(second.outcome, PauseResult::Refused);
    // The time quoted is the first workstation's, which the second can only have read after its
    // own update found the card taken.
    QCOMPARE(boxes.last().text, QString("该卡已在 2025-06-11 10:00:00 被暂停使用，不可以重复操作！"));
    QCOMPARE(v.cardValue("PauseTime"), QString("2025-06-11 10:00:00"));
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT Type, Remark, ModiTime FROM Card_PauseList"),
             QStringList{"0|先|2025-06-11 10:00:00"});
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT BillCode, RecvTime FROM Card_UseList"),
             QStringList{"暂停使用|2025-06-11 10:00:00"});
}

// Two workstations end one pause: the validity is extended once, the second
// is told the pause was ended and reads its list again.
void TestCardPause::resumedFromTwoWorkstations()
{
    QFETCH(QString, engine);
    PauseVenue v(engine);
    // With ten days paused, one extension gives 2025-07-10 and a second would give 2025-07-20, so
    // the end date reveals a double extension. The test relies on the extension being switched on
    // in a new venue.
    v.set("EndDay = '2025-06-30 00:00:00'");
    v.paused("2025-06-01 08:00:00");
    auto other = v.t.openAnother();
    ScriptedBoxes boxes;
    scriptResume(boxes);            // the other workstation's question and number,
    scriptResume(boxes);            // this one's whole end of the pause,
    boxes.answer(box::vbOK);        // the other's message
    PauseResult first;
    bool once = false;
    other->setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (once || !sql.startsWith("BEGIN")) return;
        once = true;
        first = ResumeCard(v.db(), v.Card, hooks("2025-06-11 09:00:00"));
    });
    // This call stops at its BEGIN while the observer ends the same pause on the first connection,
    // then continues with a card that is no longer paused.
    const PauseResult second = ResumeCard(*other, v.Card, hooks("2025-06-11 09:00:01"));
    other->setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(once);
    QCOMPARE(first.outcome, PauseResult::Done);
    QCOMPARE(second.outcome, PauseResult::Reload);
    QCOMPARE(boxes.last().text, QString("该卡的暂停使用已被撤消，不可以重复操作！"));
    QCOMPARE(v.cardValue("EndDay").left(10), QString("2025-07-10"));
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT Type, Remark FROM Card_PauseList"), QStringList{"1|有效期延长至2025-07-10"});
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT BillCode FROM Card_UseList"), QStringList{"暂停取消"});
}

// A failure injected at each write of a pause and of an end of a pause in
// turn leaves no trace; the cashier reads why in a critical box. Then each
// goes through.
void TestCardPause::aFailedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("resume");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "pause") << false;
        TestDb::newRow(e, "resume") << true;
    }
}

void TestCardPause::aFailedWriteLeavesNothing()
{
    QFETCH(QString, engine);
    QFETCH(bool, resume);
    PauseVenue v(engine);
    v.set("EndDay = '2025-06-30 00:00:00'");
    if (resume) v.paused("2025-06-01 08:00:00");
    const QStringList before = v.snapshot();

    // failAt is the number of the write to stop and writes counts those seen in the current pass;
    // the observer reads both by reference, so the loop can steer it without setting it again.
    int failAt = 0, writes = 0;
    QString failed;
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        // COMMIT counts as a write, because a failure there must also undo everything before it.
        const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT";
        // Reads pass without being counted. The counter rises only for writes, and the statement
        // goes on unless its number equals failAt.
        if (!write || ++writes != failAt) return;
        failed = sql;
        throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    QStringList failedAt;
    PauseResult r;
    // Passes 1 to 5 each stop one write; in pass 6 only five writes come, none is stopped and the
    // operation succeeds. The bound of 20 merely ends the loop should that never happen, and the
    // check for Done after it then fails.
    for (failAt = 1; failAt < 20; ++failAt) {
        writes = 0;
        ScriptedBoxes boxes;
        if (resume) scriptResume(boxes);
        else boxes.answer(box::vbYes);
        // In a failing pass this answers the critical box, in the last pass of a pause the closing
        // message. In the last pass of a resume it stays unused, which is why the loop is left
        // before the boxes are verified.
        boxes.answer(box::vbOK);
        r = resume ? ResumeCard(v.db(), v.Card, hooks()) : PauseCard(v.db(), v.Card, "原因", hooks());
        // An end of a pause leaves its "done" to the list window.
        if (r.outcome == PauseResult::Done) break;
        VERIFY_BOXES(boxes);
        QCOMPARE(r.outcome, PauseResult::Failed);
        QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
        QVERIFY2(boxes.last().text.endsWith("原因：注入的故障"), qPrintable(boxes.last().text));
        // The snapshot taken before the loop serves for all passes, since each failing pass must
        // bring the database back to it.
        QVERIFY2(v.snapshot() == before, qPrintable("a trace after failing at " + failed));
        // The first three words are enough to identify a write; COMMIT is a single word and is
        // kept whole.
        failedAt << failed.section(u' ', 0, 2);
    }
    // Removed so that the later reads do not pass through it, and because it refers to locals that
    // are destroyed before the venue.
    v.db().setStatementObserver({});
    QCOMPARE(r.outcome, PauseResult::Done);
    QCOMPARE(failedAt.size(), 5);   // the card, the ledger row, the record, the key, the commit
    // The key row comes after the three business rows and just before the commit. A write added to
    // either operation shifts this position and the count above.
    QCOMPARE(failedAt.at(3), commitkeyrows::Insert);
    QCOMPARE(failedAt.last(), QString("COMMIT"));
    // The resume that went through moved the end by ten days once, in spite of five failed tries
    // before it; a pause leaves the end date alone.
    QCOMPARE(v.cardValue("EndDay").left(10), resume ? QString("2025-07-10") : QString("2025-06-30"));
}

// No window is created here, as the boxes are scripted, so the test runs without a GUI
// application.
QTEST_GUILESS_MAIN(TestCardPause)
#include "tst_cardpause.moc"
