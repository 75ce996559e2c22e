// The card operations whose COMMIT meets a lost connection, on PostgreSQL
// through a relay that fails the next COMMIT: with only its answer lost the
// operation is in, and is told done (written once); with the COMMIT itself
// lost it is not, and is told so with every row as before; with the server
// away until the cashier stops waiting it is told not known, and once the
// server is back the same operation on the same card or record is found
// done and shown so, writing nothing again. A SQLite file has no network
// between the station and its database: nothing to test there.
#include "CaughtReceipts.h"
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "ReversalVenue.h"
#include "ScriptedBoxes.h"
#include "StopWaiting.h"
#include "cards/CardArrears.h"
#include "cards/CardItemPick.h"
#include "cards/PhoneCards.h"
#include "cardservice/CardBoss.h"
#include "cardservice/CardItemConvert.h"
#include "cardservice/CardJFExchange.h"
#include "cardservice/CardLostReplace.h"
#include "cardservice/CardPause.h"
#include "cardservice/CardPreAuth.h"
#include "cardservice/CardReversal.h"
#include "cardservice/CardVirement.h"
#include "core/CommitOutcome.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"

#include <QtTest>

using namespace cardservice;

namespace {

const QString Card = ReversalVenue::Card;        // 100, gift 10, points 5
const QString Other = ReversalVenue::OtherCard;  // 500
const QString Blank = QStringLiteral("9001");     // unissued and empty, of Card's type
const QString Phone = QStringLiteral("13900001111");
const QString Paused = QStringLiteral("8003");
const QString Master = QStringLiteral("8004");     // binds Secondary
const QString Secondary = QStringLiteral("8006");
const QString Bound = QStringLiteral("8007");      // releases Released
const QString Released = QStringLiteral("8005");
const QDate Today(2026, 3, 15);
const QString Cashier = TestVenue::CashierCode;

enum class Fault { AnswerLost, CommitLost, Away };

// What the operation came to, as its caller learns it.
enum class Told { Done, Failed, Unknown };

// The venue every operation starts from, built on the direct connection:
// card 8001 with 100 points, an item of 2 units booked at 30, an exchange
// and a top-up of an hour ago as the reversal list shows it; 8002 owing 30;
// a blank card; a points template.
struct CommitVenue : ReversalVenue {
    CommitVenue() : ReversalVenue(QStringLiteral("pg"))
    {
        db().exec("UPDATE Cards SET JiFen = 100 WHERE CardNo = ?", {Card});
        cardvenue::addCard(db(), Blank, "01", "0", "0", {{"ReplDay", QVariant()}});
        item = cardvenue::addCardItem(db(), Card, TestVenue::Massage, false, "2", "30",
                                      {{"AccountMoney", Money::fromInt(30).toDb()}});
        cardvenue::insertRow(db(), "Card_JFExchange_Template",
                             {{"Tno", 1}, {"TemplateName", "积分换现金"}, {"UseJiFen", Money::fromInt(50).toDb()},
                              {"GainMoney", Money::fromInt(20).toDb()}, {"GainGiftMoney", Money().toDb()},
                              {"ApplyCardType", ",01,"}});
        points = db().lastInsertId();
        JFExchangeRequest r;
        r.cardNo = Card;
        r.templateId = points;
        r.templateName = "积分换现金";
        r.userCode = Cashier;
        r.time = ago(30);
        r.today = Today;
        exchange = WriteJFExchange(db(), r);
        TopUp u;
        u.time = ago(60);
        const qint64 id = topUp(u);
        for (const db::Row& row : LoadReversalRecords(db(), Cashier, 24))
            if (row.toInt("ID") == id) topUpRecord = ReversalRecord::fromRow(row);
        debt(Other, "充值", "30", ago(90), Cashier);
        cardvenue::addCard(db(), Paused, "01", "0", "0", {{"PauseTime", "2026-03-01 10:00:00"}});
        for (const QString& c : {Master, Secondary, Bound}) cardvenue::addCard(db(), c, "01", "0");
        cardvenue::addCard(db(), Released, "01", "0", "0", {{"BossCardNo", Bound}});
        v.issueHandTag(TestVenue::HandTag);
        // Read once here, so that no setting is written while the relay waits.
        ReversalHours(db());
        for (const QString& s : {VirementRolesSetting, ConvertRolesSetting, JFExchangeRolesSetting,
                                 JFExchangeCancelRolesSetting, LostReplaceRolesSetting, ReversalRolesSetting,
                                 PauseRolesSetting, ResumeRolesSetting})
            SaveSystemSetup(db(), SetupMain, s, QString());
    }

    // Every row the operations write or change.
    QStringList books()
    {
        QStringList all;
        for (const char* sql : {"SELECT CardNo, RemainNum, GiftMoney, JiFen, ReplDay, LostDate, PauseTime, EndDay, "
                                "BossCardNo FROM Cards ORDER BY CardNo",
                                "SELECT ID, CardNo, RemainNum FROM Card_Item_Prices ORDER BY ID",
                                "SELECT ID, CancelTime FROM Card_JFExchangeList ORDER BY ID",
                                "SELECT ID, Cancel_Time FROM Card_ACList ORDER BY ID",
                                "SELECT ID, RecvTime FROM Card_AC_QianKuan ORDER BY ID"})
            all += TestDb::rowsOf(db(), sql);
        for (const char* table : {"Card_UseList", "Card_Item_UseList", "Card_Virement", "Card_ItemConvertMoney",
                                  "Card_LostReplace", "Card_Item_RecvTemp", "Other_RecvList", "Card_PauseList",
                                  "Card_Boss_ChangeList", "Card_Read_Ago"})
            all << QStringLiteral("%1: %2").arg(table).arg(count(table));
        return all;
    }

    qint64 item = 0, points = 0, exchange = 0;
    ReversalRecord topUpRecord;
};

// One operation: what it asks before it writes and how that is answered,
// what it says once done and when it failed, and the rows that show it done.
struct Operation {
    QString operation;   // as the message of a commit not known names it
    // What the routine keeps a commit not known under; "" when it tells and
    // keeps nothing itself (its window does, or nothing needs to).
    QString subject;
    QStringList asked;                           // the boxes before the write
    std::function<void(ScriptedBoxes&)> answer;  // the answers to them
    QString doneText;    // said once done ("" when the caller says it)
    QString failedText;  // the start of the failure message ("" when the caller says it)
    bool receipt = false;  // a receipt is printed once done
    std::function<Told(CommitVenue&)> run;
    QString written;     // COUNT(*) of the rows that show it done: one more once done
};

Told toldBy(bool done, bool unknown)
{
    return done ? Told::Done : unknown ? Told::Unknown : Told::Failed;
}

// A routine that tells no cashier: done, its lost connection, or its
// outcome not known; anything else fails the test.
template <typename Work>
Told caught(const QString& operation, Work&& work)
{
    try {
        work();
        return Told::Done;
    } catch (const CommitOutcomeUnknown& e) {
        if (e.operation() != operation) throw;
        return Told::Unknown;
    } catch (const db::DbError& e) {
        if (!e.lostConnection() || e.commitOutcomeUnknown()) throw;
        return Told::Failed;
    }
}

Operation operationNamed(const QString& name, const CommitVenue& v)
{
    const auto yes = [](ScriptedBoxes& b) { b.answer(box::vbYes); };
    if (name == "transfer")
        return {VirementOperation, Card, {VirementQuestion(Card, Other, {Money::fromInt(40), {}, {}})}, yes,
                "操作成功", "系统出错，操作未能完成！", true,
                [](CommitVenue& v) {
                    VirementHooks h;
                    h.userCode = Cashier;
                    h.today = [] { return Today; };
                    const VirementResult r = RunVirement(v.db(), {Card, Other, "40", "", ""}, h);
                    return toldBy(r.outcome == VirementResult::Done, r.outcome == VirementResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_Virement WHERE SourceCardNo = '8001' AND VirementMoney = 40"};
    if (name == "items to amount")
        return {ConvertOperation, Card, {"是否要确认将项目兑换成金额？"}, yes, "", "系统出错，原因：", false,
                [](CommitVenue& v) {
                    ConvertHooks h;
                    h.userCode = Cashier;
                    const ConvertResult r = ConvertCardItems(v.db(), Card, ReadConvertItems(v.db(), Card),
                                                             {{v.item, "足疗", Money::fromInt(1)}}, "", h);
                    return toldBy(r.outcome == ConvertResult::Done && r.recordId > 0,
                                  r.outcome == ConvertResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_ItemConvertMoney WHERE CardNo = '8001' AND ConvertMoney = 30"};
    if (name == "points exchange")
        return {JFExchangeOperation, Card, {"是否确认积分兑换?"}, yes, "兑换成功", "兑换不成功，", false,
                [](CommitVenue& v) {
                    JFExchangeHooks h;
                    h.userCode = Cashier;
                    h.today = [] { return Today; };
                    JFExchangeForm f;
                    f.cardNo = Card;
                    f.templateId = v.points;
                    f.templateName = "积分换现金";
                    f.count = "1";
                    f.printReport = false;
                    const JFExchangeResult r = RunJFExchange(v.db(), f, h);
                    return toldBy(r.exchangeId > 0, r.outcomeUnknown);
                },
                "SELECT COUNT(*) FROM Card_JFExchangeList WHERE CancelSourceID IS NULL"};
    if (name == "points exchange cancelled")
        return {JFExchangeCancelOperation, QString::number(v.exchange),
                {"请再输入一次该兑换记录的卡号：", "是否要撤消该积分兑换记录？"},
                [](ScriptedBoxes& b) { b.answerText(Card).answer(box::vbYes); }, "撤消成功，准备打印报表", "操作不成功，",
                true,
                [](CommitVenue& v) {
                    JFExchangeCancelHooks h;
                    h.userCode = Cashier;
                    const QString id = QString::number(v.exchange);
                    RunJFExchangeCancel(v.db(), {id, "", Cashier, Card}, h);
                    // Not known: the server may still be away.
                    if (OpenCommits::isOpen(JFExchangeCancelOperation, id)) return Told::Unknown;
                    return toldBy(v.count("Card_JFExchangeList", "CancelSourceID = ?", {v.exchange}) > 0, false);
                },
                "SELECT COUNT(*) FROM Card_JFExchangeList WHERE CancelSourceID IS NOT NULL"};
    if (name == "lost-card replacement")
        return {LostReplaceOperation, Card, {QStringLiteral("是否确认将遗失卡 %1 更换为 %2？").arg(Card, Blank)}, yes,
                "操作成功", "系统出错，操作未能完成！", true,
                [](CommitVenue& v) {
                    LostReplaceHooks h;
                    h.userCode = Cashier;
                    const LostReplaceResult r = RunLostReplace(v.db(), {Card, Blank, ""}, h);
                    return toldBy(r.outcome == LostReplaceResult::Done, r.outcome == LostReplaceResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_LostReplace WHERE TagCardNo = '9001'"};
    if (name == "top-up reversal")
        return {ReversalOperation(OptTopUp), QString::number(v.topUpRecord.id),
                {"你真的要撤消该充值的操作吗？", "请输入要撤消操作的卡号："},
                [](ScriptedBoxes& b) { b.answer(box::vbYes).answerText(Card); }, "撤消成功，准备打印报表", "操作不成功，",
                true,
                [](CommitVenue& v) {
                    ReversalHooks h;
                    h.userCode = Cashier;
                    // The row as the list showed it at the first press: the
                    // window reads its list again only after a reversal.
                    const ReversalResult r = ReverseRecord(v.db(), v.topUpRecord, h);
                    return toldBy(r.outcome == ReversalResult::Reversed, r.outcome == ReversalResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_ACList WHERE OptType = '撤消充值'"};
    if (name == "card items on a line")
        return {cards::ItemUseOperation, Card + "/4242", {"是否确认本次划卡或赠送？"}, yes, "", "", false,
                [](CommitVenue& v) {
                    cards::ItemLine line;
                    line.orderId = 4242;
                    line.itemNum = Money::fromInt(1);
                    line.recvMoney = Money::fromInt(98);
                    line.remainAmount = line.recvMoney;
                    cards::PickItem item;
                    item.id = v.item;
                    item.priceId = TestVenue::Massage;
                    item.available = Money::fromInt(2);
                    item.itemMoney = Money::fromInt(98);
                    item.accountMoney = Money::fromInt(30);
                    QString quantity = "1", amount;
                    cards::UseOutcome o = cards::UseOutcome::Refused;
                    // The window tells the lost connection.
                    const Told t = caught(cards::ItemUseOperation, [&] {
                        o = cards::ConfirmItemUse(v.db(), {Cashier, PricedVenue::Workstation, Card}, line, &item,
                                                  quantity, false, amount);
                    });
                    if (t == Told::Failed) return t;
                    return toldBy(o == cards::UseOutcome::Written, OpenCommits::isOpen(cards::ItemUseOperation, Card + "/4242"));
                },
                "SELECT COUNT(*) FROM Card_Item_RecvTemp WHERE OrderID = 4242"};
    if (name == "pause")
        return {PauseOperation, Other, {QStringLiteral("是否确认对卡号为 %1的贵宾卡暂停使用？").arg(Other)}, yes,
                PauseDoneText, "暂停使用不成功，", false,
                [](CommitVenue& v) {
                    PauseHooks h;
                    h.userCode = Cashier;
                    const PauseResult r = PauseCard(v.db(), Other, "客人要求", h);
                    return toldBy(r.outcome == PauseResult::Done, r.outcome == PauseResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_PauseList WHERE CardNo = '8002' AND Type = 0"};
    if (name == "end of a pause")
        return {ResumeOperation, Paused, {QStringLiteral("是否要取消 %1 的暂停使用？").arg(Paused), "请输入要取消的卡号，以确保卡号正确。"},
                [](ScriptedBoxes& b) { b.answer(box::vbYes).answerText(Paused); }, "", "撤消暂停不成功，", false,
                [](CommitVenue& v) {
                    PauseHooks h;
                    h.userCode = Cashier;
                    const PauseResult r = ResumeCard(v.db(), Paused, h);
                    return toldBy(r.outcome == PauseResult::Done, r.outcome == PauseResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_PauseList WHERE CardNo = '8003' AND Type = 1"};
    if (name == "pre-authorisation")
        return {PreAuthOperation, Card,
                {QStringLiteral("是否确认贵宾卡:%1 预授权至手牌:%2 ?").arg(Card, TestVenue::HandTag)}, yes,
                PreAuthDoneText, "预授权不成功，", false,
                [](CommitVenue& v) {
                    const PreAuthResult r = PreAuthorise(v.db(), Card, TestVenue::HandTag, Cashier, {});
                    return toldBy(r.outcome == PreAuthResult::Done,
                                  OpenCommits::isOpen(PreAuthOperation, Card) && r.outcome == PreAuthResult::Refused);
                },
                "SELECT COUNT(*) FROM Card_Read_Ago WHERE CardNo = '8001'"};
    // These tell nothing themselves: the window says what they throw, and
    // keeps a commit not known.
    if (name == "master and secondary card bound")
        return {BossBindOperation, "", {}, {}, "", "", false,
                [](CommitVenue& v) {
                    return caught(BossBindOperation, [&] {
                        BindSecondaryCards(v.db(), Master, {Secondary}, "", Cashier, v.ago(0));
                    });
                },
                "SELECT COUNT(*) FROM Cards WHERE CardNo = '8006' AND BossCardNo = '8004'"};
    if (name == "master and secondary card released")
        return {BossReleaseOperation, "", {}, {}, "", "", false,
                [](CommitVenue& v) {
                    return caught(BossReleaseOperation, [&] {
                        ReleaseSecondaryCard(v.db(), Bound, Released, "", Cashier, v.ago(0));
                    });
                },
                "SELECT COUNT(*) FROM Card_Boss_ChangeList WHERE CardNo = '8007' AND ChangeType = 1"};
    if (name == "card arrears")
        return {cards::ArrearsOperation, "", {}, {}, "", "", false,
                [](CommitVenue& v) {
                    return caught(cards::ArrearsOperation, [&] {
                        cards::ArrearsCollection c;
                        c.cardNo = Other;
                        c.cardTypeName = "金卡";
                        c.debts = cards::ReadOpenDebts(v.db(), Other);
                        c.payMentCode = TestVenue::Cash;
                        c.userCode = Cashier;
                        c.computerName = PricedVenue::Workstation;
                        c.time = v.ago(0);
                        cards::CollectArrears(v.db(), c);
                    });
                },
                "SELECT COUNT(*) FROM Card_ACList WHERE OptType = '收取欠款'"};
    if (name == "mobile-phone card")
        return {cards::PhoneCardOperation, "", {}, {}, "", "", false,
                [](CommitVenue& v) {
                    return caught(cards::PhoneCardOperation, [&] {
                        QCOMPARE(cards::IssuePhoneCard(v.db(), Phone, "01", "金卡", "王", Cashier),
                                 cards::PhoneCardIssue::Issued);
                    });
                },
                "SELECT COUNT(*) FROM Cards WHERE CardNo = '13900001111'"};
    qFatal("no operation %s", qPrintable(name));
}

// The card operations that keep their commit when told not known, as
// KeptCommitTable.h runs them.
keptcommits::KeptOperation keptOperationNamed(const QString& name, CommitVenue& v)
{
    using keptcommits::Told;
    keptcommits::KeptOperation op;
    op.written = [&v] { return v.count("Card_PauseList"); };
    const auto told = [](PauseResult::Outcome o) {
        switch (o) {
        case PauseResult::Done: return Told::Done;
        case PauseResult::Unknown: return Told::Unknown;
        case PauseResult::Refused: return Told::Refused;
        default: return Told::Failed;
        }
    };
    if (name == "pause") {
        op.kind = PauseRequest(Other).kind;
        op.subject = Other;
        op.run = [&v, told](int) {
            // A pause of the card ended meanwhile (another till): it can be
            // paused again. Not while the server is away.
            v.db().tryExec("UPDATE Cards SET PauseTime = NULL WHERE CardNo = ?", {Other});
            PauseHooks h;
            h.userCode = Cashier;
            return told(PauseCard(v.db(), Other, "客人要求", h).outcome);
        };
        op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
        op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
        return op;
    }
    if (name == "end of a pause") {
        op.kind = ResumeRequest(Paused).kind;
        op.subject = Paused;
        op.run = [&v, told](int) {
            v.db().tryExec("UPDATE Cards SET PauseTime = '2026-03-01 10:00:00' WHERE CardNo = ?", {Paused});
            PauseHooks h;
            h.userCode = Cashier;
            return told(ResumeCard(v.db(), Paused, h).outcome);
        };
        op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes).answerText(Paused); };
        return op;
    }
    qFatal("no kept operation %s", qPrintable(name));
}

} // namespace

class TestCardCommits : public QObject {
    Q_OBJECT
private slots:
    void init() { OpenCommits::clear(); }
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

void TestCardCommits::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    // A pause is the only request of its kind on a card: no other to tell apart.
    addRows({"pause", "end of a pause"},
            {Scenario::SettledByReturn, Scenario::NotInByReturn, Scenario::SameAgain, Scenario::StillAway,
             Scenario::Restarted});
}

void TestCardCommits::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    CommitRelay relay(CommitRelay::testServer());
    CommitVenue v;
    ScriptedBoxes boxes;
    const keptcommits::KeptOperation op = keptOperationNamed(name, v);
    relay.share(v.t.info());
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

void TestCardCommits::unansweredCommit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("fault");
    const struct {
        Fault fault;
        const char* what;
    } faults[] = {{Fault::AnswerLost, "answer lost: done"},
                  {Fault::CommitLost, "COMMIT lost: not done"},
                  {Fault::Away, "answer lost, server away: not known, then found done"}};
    for (const char* name : {"transfer", "items to amount", "points exchange", "points exchange cancelled",
                             "lost-card replacement", "top-up reversal", "card items on a line", "card arrears",
                             "mobile-phone card", "pause", "end of a pause", "pre-authorisation",
                             "master and secondary card bound", "master and secondary card released"})
        for (const auto& f : faults)
            // What a kept commit comes to is keptCommit's.
            if (f.fault != Fault::Away || !QStringList{"pause", "end of a pause"}.contains(name))
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, f.what))) << QString(name) << int(f.fault);
}

void TestCardCommits::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, fault);
    const Fault f = Fault(fault);
    // Before the venue, so that the station's connection through it ends first.
    CommitRelay relay(CommitRelay::testServer());
    CommitVenue v;
    ScriptedBoxes boxes;
    CaughtReceipts receipts;
    const Operation op = operationNamed(name, v);
    const QStringList before = v.books();
    const int writtenBefore = v.db().scalar(op.written).toInt();
    relay.share(v.t.info());

    relay.arm(f == Fault::CommitLost ? CommitRelay::Fault::CommitLost : CommitRelay::Fault::AnswerLost, f == Fault::Away);
    if (op.answer) op.answer(boxes);
    // What the routine itself says once it has written: done, failed, or
    // not known where it keeps the commit.
    const QString said = f == Fault::AnswerLost   ? op.doneText
                         : f == Fault::CommitLost ? op.failedText
                         : op.subject.isEmpty()   ? QString()
                                                  : CommitUnknownText(op.operation);
    if (!said.isEmpty()) boxes.answer(box::vbOK);
    StopWaiting stop;
    CommitWaitDisplay* display = f == Fault::Away ? setCommitWaitDisplay(&stop) : nullptr;
    const Told told = op.run(v);
    if (f == Fault::Away) setCommitWaitDisplay(display);
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);
    QStringList texts = boxes.texts();
    QCOMPARE(texts.mid(0, op.asked.size()), op.asked);
    texts = texts.mid(op.asked.size());

    switch (f) {
    case Fault::AnswerLost:
        QCOMPARE(int(told), int(Told::Done));
        QCOMPARE(texts, said.isEmpty() ? QStringList{} : QStringList{said});
        QCOMPARE(receipts.shown.size(), op.receipt ? 1 : 0);
        QCOMPARE(v.db().scalar(op.written).toInt(), writtenBefore + 1);
        return;
    case Fault::CommitLost:
        QCOMPARE(int(told), int(Told::Failed));
        if (!said.isEmpty()) {
            QCOMPARE(texts.size(), 1);
            // Known not done: the connection was lost, and trying again is safe.
            QVERIFY2(texts.first().startsWith(said) && texts.first().contains("连接断开了")
                         && !texts.first().contains("无法确认"),
                     qPrintable(texts.first()));
        }
        QCOMPARE(v.books(), before);
        return;
    case Fault::Away:
        break;
    }
    QCOMPARE(int(told), int(Told::Unknown));
    QCOMPARE(texts, said.isEmpty() ? QStringList{} : QStringList{said});
    QCOMPARE(receipts.shown.size(), 0);
    // The server back: it is in, as the cashier was told it may be.
    relay.comeBack();
    v.t.reconnectPausesOver();
    QCOMPARE(v.db().scalar(op.written).toInt(), writtenBefore + 1);
    if (op.subject.isEmpty()) return;

    // The same operation again on the same card or record is found done and
    // shown as done, its receipt with it, and writes nothing twice.
    QVERIFY(OpenCommits::isOpen(op.operation, op.subject));
    const QStringList written = v.books();
    boxes.clear();
    if (!op.doneText.isEmpty()) boxes.answer(box::vbOK);
    QCOMPARE(int(op.run(v)), int(Told::Done));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), op.doneText.isEmpty() ? QStringList{} : QStringList{op.doneText});
    QCOMPARE(receipts.shown.size(), op.receipt ? 1 : 0);
    QCOMPARE(v.books(), written);
    QVERIFY(!OpenCommits::isOpen(op.operation, op.subject));
}

QTEST_MAIN(TestCardCommits)
#include "tst_cardcommits.moc"
