// The card operations whose COMMIT meets a lost connection, on PostgreSQL
// through a relay that fails the next COMMIT: with only its answer lost the
// operation is in, and is told done (written once); with the COMMIT itself
// lost it is not, and is told so with every row as before. With the server
// away until the cashier stops waiting it is told not known and kept: what
// the station then does is KeptCommitTable.h's, for each operation here. A
// SQLite file has no network between the station and its database: nothing
// to test there.
#include "CaughtReceipts.h"
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "ReversalVenue.h"
#include "ScriptedBoxes.h"
#include "StopWaiting.h"
#include "app/CardReadRequest.h"
#include "cards/CardArrears.h"
#include "cards/CardItemPick.h"
#include "cards/PhoneCards.h"
#include "cards/windows/frmRead_Card_MPhoneCard.h"
#include "cardservice/CardBoss.h"
#include "cardservice/CardItemConvert.h"
#include "cardservice/CardJFExchange.h"
#include "cardservice/CardLostReplace.h"
#include "cardservice/CardPause.h"
#include "cardservice/CardPreAuth.h"
#include "cardservice/CardReversal.h"
#include "cardservice/CardVirement.h"
#include "cardservice/KeptCardSlips.h"
#include "cardservice/windows/frmCard_Boss_Cancel.h"
#include "cardservice/windows/frmCard_Boss_Set.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace cardservice;

namespace {

const QString Card = ReversalVenue::Card;        // 100, gift 10, points 5
const QString Other = ReversalVenue::OtherCard;  // 500
const QString Blank = QStringLiteral("9001");     // unissued and empty, of Card's type
const QString OtherBlank = QStringLiteral("9002");
const QString Phone = QStringLiteral("13900001111");
const QString Paused = QStringLiteral("8003");
const QString Master = QStringLiteral("8004");     // binds Secondary
const QString Secondary = QStringLiteral("8006");
const QString Bound = QStringLiteral("8007");      // releases Released
const QString Released = QStringLiteral("8005");
const QString OtherSecondary = QStringLiteral("8008");
const QDate Today(2026, 3, 15);
const QString Cashier = TestVenue::CashierCode;

enum class Fault { AnswerLost, CommitLost };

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
                                 PauseRolesSetting, ResumeRolesSetting, BossSetRolesSetting, BossCancelRolesSetting})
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
        return {{VirementQuestion(Card, Other, {Money::fromInt(40), {}, {}})}, yes,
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
        return {{"是否要确认将项目兑换成金额？"}, yes, "", "系统出错，原因：", false,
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
        return {{"是否确认积分兑换?"}, yes, "兑换成功", "兑换不成功，", false,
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
        return {{"请再输入一次该兑换记录的卡号：", "是否要撤消该积分兑换记录？"},
                [](ScriptedBoxes& b) { b.answerText(Card).answer(box::vbYes); }, "撤消成功，准备打印报表", "操作不成功，",
                true,
                [](CommitVenue& v) {
                    JFExchangeCancelHooks h;
                    h.userCode = Cashier;
                    const QString id = QString::number(v.exchange);
                    RunJFExchangeCancel(v.db(), {id, "", Cashier, Card}, h);
                    // Not known: the server may still be away.
                    if (KeptCommits::isOpen(JFExchangeCancelKind, id)) return Told::Unknown;
                    return toldBy(v.count("Card_JFExchangeList", "CancelSourceID = ?", {v.exchange}) > 0, false);
                },
                "SELECT COUNT(*) FROM Card_JFExchangeList WHERE CancelSourceID IS NOT NULL"};
    if (name == "lost-card replacement")
        return {{QStringLiteral("是否确认将遗失卡 %1 更换为 %2？").arg(Card, Blank)}, yes,
                "操作成功", "系统出错，操作未能完成！", true,
                [](CommitVenue& v) {
                    LostReplaceHooks h;
                    h.userCode = Cashier;
                    const LostReplaceResult r = RunLostReplace(v.db(), {Card, Blank, ""}, h);
                    return toldBy(r.outcome == LostReplaceResult::Done, r.outcome == LostReplaceResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_LostReplace WHERE TagCardNo = '9001'"};
    if (name == "top-up reversal")
        return {{"你真的要撤消该充值的操作吗？", "请输入要撤消操作的卡号："},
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
        return {{"是否确认本次划卡或赠送？"}, yes, "", "", false,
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
                    return toldBy(o == cards::UseOutcome::Written, o == cards::UseOutcome::Unknown);
                },
                "SELECT COUNT(*) FROM Card_Item_RecvTemp WHERE OrderID = 4242"};
    if (name == "pause")
        return {{QStringLiteral("是否确认对卡号为 %1的贵宾卡暂停使用？").arg(Other)}, yes,
                PauseDoneText, "暂停使用不成功，", false,
                [](CommitVenue& v) {
                    PauseHooks h;
                    h.userCode = Cashier;
                    const PauseResult r = PauseCard(v.db(), Other, "客人要求", h);
                    return toldBy(r.outcome == PauseResult::Done, r.outcome == PauseResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_PauseList WHERE CardNo = '8002' AND Type = 0"};
    if (name == "end of a pause")
        return {{QStringLiteral("是否要取消 %1 的暂停使用？").arg(Paused), "请输入要取消的卡号，以确保卡号正确。"},
                [](ScriptedBoxes& b) { b.answer(box::vbYes).answerText(Paused); }, "", "撤消暂停不成功，", false,
                [](CommitVenue& v) {
                    PauseHooks h;
                    h.userCode = Cashier;
                    const PauseResult r = ResumeCard(v.db(), Paused, h);
                    return toldBy(r.outcome == PauseResult::Done, r.outcome == PauseResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_PauseList WHERE CardNo = '8003' AND Type = 1"};
    if (name == "pre-authorisation")
        return {{QStringLiteral("是否确认贵宾卡:%1 预授权至手牌:%2 ?").arg(Card, TestVenue::HandTag)}, yes,
                PreAuthDoneText, "预授权不成功，", false,
                [](CommitVenue& v) {
                    const PreAuthResult r = PreAuthorise(v.db(), Card, TestVenue::HandTag, Cashier, {});
                    return toldBy(r.outcome == PreAuthResult::Done, r.outcome == PreAuthResult::Unknown);
                },
                "SELECT COUNT(*) FROM Card_Read_Ago WHERE CardNo = '8001'"};
    // These tell nothing themselves: the window says what they throw.
    if (name == "master and secondary card bound")
        return {{}, {}, "", "", false,
                [](CommitVenue& v) {
                    return caught(BossBindOperation, [&] {
                        BindSecondaryCards(v.db(), Master, {Secondary}, "", Cashier, v.ago(0));
                    });
                },
                "SELECT COUNT(*) FROM Cards WHERE CardNo = '8006' AND BossCardNo = '8004'"};
    if (name == "master and secondary card released")
        return {{}, {}, "", "", false,
                [](CommitVenue& v) {
                    return caught(BossReleaseOperation, [&] {
                        ReleaseSecondaryCard(v.db(), Bound, Released, "", Cashier, v.ago(0));
                    });
                },
                "SELECT COUNT(*) FROM Card_Boss_ChangeList WHERE CardNo = '8007' AND ChangeType = 1"};
    if (name == "card arrears")
        return {{}, {}, "", "", false,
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
        return {{}, {}, "", "", false,
                [](CommitVenue& v) {
                    return caught(cards::PhoneCardOperation, [&] {
                        QCOMPARE(cards::IssuePhoneCard(v.db(), Phone, "01", "金卡", "王", Cashier),
                                 cards::PhoneCardIssue::Issued);
                    });
                },
                "SELECT COUNT(*) FROM Cards WHERE CardNo = '13900001111'"};
    qFatal("no operation %s", qPrintable(name));
}

keptcommits::Told toldOf(bool done, bool unknown)
{
    using keptcommits::Told;
    return done ? Told::Done : unknown ? Told::Unknown : Told::Refused;
}

// A window's press, told by what it left: its own text once done, a commit
// kept as not known, or neither (not run, the cashier told why in a box).
keptcommits::Told pressed(ScriptedBoxes& boxes, const QString& doneText, const QString& kind, const QString& subject,
                          const std::function<void()>& press)
{
    const qsizetype shown = boxes.shown().size();
    const bool keptBefore = KeptCommits::isOpen(kind, subject);
    press();
    return toldOf(boxes.texts().mid(shown).contains(doneText), !keptBefore && KeptCommits::isOpen(kind, subject));
}

// The card operations that keep their commit when told not known, as
// KeptCommitTable.h runs them. A preparation that stands for another till's
// work in between (so that the same request may be made again) is tried
// with tryExec: not made while the server is away.
keptcommits::KeptOperation keptOperationNamed(const QString& name, CommitVenue& v, ScriptedBoxes& boxes)
{
    using keptcommits::Told;
    keptcommits::KeptOperation op;
    const auto yes = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
    const auto ok = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
    if (name == "pause" || name == "end of a pause") {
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
            op.asked = yes;
            op.done = ok;
            // The card resumed at this till: pausing it again is a new request.
            op.between = [&v](ScriptedBoxes& b) {
                b.answer(box::vbYes).answerText(Other);
                PauseHooks h;
                h.userCode = Cashier;
                QCOMPARE(int(ResumeCard(v.db(), Other, h).outcome), int(PauseResult::Done));
            };
            return op;
        }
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
    if (name == "transfer") {
        // 40 from Card to Other; the other request moves 50.
        const auto amount = [](int n) { return n == 2 ? Money::fromInt(50) : Money::fromInt(40); };
        op.kind = VirementKind;
        op.subject = Card;
        op.written = [&v] { return v.count("Card_Virement", "SourceCardNo = ?", {Card}); };
        op.run = [&v, amount](int n) {
            VirementHooks h;
            h.userCode = Cashier;
            h.today = [] { return Today; };
            const VirementResult r = RunVirement(v.db(), {Card, Other, amount(n).toString(), "", ""}, h);
            return r.outcome == VirementResult::Failed ? Told::Failed
                                                       : toldOf(r.outcome == VirementResult::Done,
                                                                r.outcome == VirementResult::Unknown);
        };
        op.asked = yes;
        op.done = ok;
        op.slipOffers = 1;
        return op;
    }
    if (name == "items to amount") {
        // One of the item's two units; the other request converts half a
        // unit. The grid as the window read it, before the server went.
        const QVector<ConvertItem> shown = ReadConvertItems(v.db(), Card);
        op.kind = ConvertKind;
        op.subject = Card;
        op.written = [&v] { return v.count("Card_ItemConvertMoney", "CardNo = ?", {Card}); };
        op.run = [&v, shown](int n) {
            ConvertHooks h;
            h.userCode = Cashier;
            const Money count = n == 2 ? Money::parse("0.5") : Money::fromInt(1);
            const ConvertResult r = ConvertCardItems(v.db(), Card, shown, {{v.item, "足疗", count}}, "", h);
            return r.outcome == ConvertResult::Failed
                       ? Told::Failed
                       : toldOf(r.outcome == ConvertResult::Done, r.outcome == ConvertResult::Unknown);
        };
        op.asked = yes;
        op.slipOffers = 1;
        return op;
    }
    if (name == "points exchange") {
        // Once by the template; the other request twice. Points enough for all.
        v.db().exec("UPDATE Cards SET JiFen = 1000 WHERE CardNo = ?", {Card});
        op.kind = JFExchangeKind;
        op.subject = Card;
        op.written = [&v] { return v.count("Card_JFExchangeList", "CancelSourceID IS NULL"); };
        op.run = [&v](int n) {
            JFExchangeHooks h;
            h.userCode = Cashier;
            h.today = [] { return Today; };
            JFExchangeForm f;
            f.cardNo = Card;
            f.templateId = v.points;
            f.templateName = "积分换现金";
            f.count = n == 2 ? "2" : "1";
            f.printReport = false;
            const JFExchangeResult r = RunJFExchange(v.db(), f, h);
            return toldOf(r.exchangeId > 0, r.outcomeUnknown);
        };
        op.asked = yes;
        op.done = ok;
        op.slipOffers = 1;
        return op;
    }
    if (name == "points exchange cancelled") {
        const QString id = QString::number(v.exchange);
        op.kind = JFExchangeCancelKind;
        op.subject = id;
        op.written = [&v] { return v.count("Card_JFExchangeList", "CancelSourceID IS NOT NULL"); };
        op.run = [&v, &boxes, id](int) {
            // The cancellation taken back meanwhile (as if never made): the
            // exchange may be cancelled again.
            v.db().tryExec("UPDATE Card_JFExchangeList SET CancelTime = NULL, CancelUser = NULL WHERE ID = ?",
                           {v.exchange});
            JFExchangeCancelHooks h;
            h.userCode = Cashier;
            // The line as the list showed it at the first press.
            return pressed(boxes, "撤消成功，准备打印报表", JFExchangeCancelKind, id,
                           [&] { RunJFExchangeCancel(v.db(), {id, "", Cashier, Card}, h); });
        };
        op.asked = [](int, ScriptedBoxes& b) { b.answerText(Card).answer(box::vbYes); };
        op.done = ok;
        op.slipOffers = 1;
        op.spent = true;
        return op;
    }
    if (name == "lost-card replacement") {
        // Card replaced by Blank; the other request replaces it by OtherBlank.
        cardvenue::addCard(v.db(), OtherBlank, "01", "0", "0", {{"ReplDay", QVariant()}});
        op.kind = LostReplaceKind;
        op.subject = Card;
        op.written = [&v] { return v.count("Card_LostReplace", "SourceCardNo = ?", {Card}); };
        op.run = [&v](int n) {
            // The card found again and the replacement taken back meanwhile:
            // it may be replaced again.
            v.db().tryExec("UPDATE Cards SET LostDate = NULL, LostReason = NULL WHERE CardNo = ?", {Card});
            v.db().tryExec("UPDATE Cards SET ReplDay = NULL, RemainNum = 0, GiftMoney = 0, JiFen = 0 "
                           "WHERE CardNo IN (?, ?)",
                           {Blank, OtherBlank});
            v.db().tryExec("DELETE FROM Card_Item_Prices WHERE CardNo IN (?, ?)", {Blank, OtherBlank});
            LostReplaceHooks h;
            h.userCode = Cashier;
            const LostReplaceResult r = RunLostReplace(v.db(), {Card, n == 2 ? OtherBlank : Blank, ""}, h);
            return r.outcome == LostReplaceResult::Failed
                       ? Told::Failed
                       : toldOf(r.outcome == LostReplaceResult::Done, r.outcome == LostReplaceResult::Unknown);
        };
        op.asked = yes;
        op.done = ok;
        op.slipOffers = 1;
        return op;
    }
    if (name == "top-up reversal") {
        op.kind = ReversalKind;
        op.subject = QString::number(v.topUpRecord.id);
        op.written = [&v] { return v.count("Card_ACList", "OptType = ?", {ReversalOperation(OptTopUp)}); };
        op.run = [&v](int) {
            // The reversal undone meanwhile, the card holding the top-up
            // again: it may be reversed again.
            v.db().tryExec("UPDATE Card_ACList SET Cancel_Time = NULL, Cancel_UserCode = NULL, "
                           "Cancel_AffirmUser = NULL WHERE ID = ?",
                           {v.topUpRecord.id});
            v.db().tryExec("UPDATE Cards SET RemainNum = 1000, GiftMoney = 100, JiFen = 100 WHERE CardNo = ?", {Card});
            ReversalHooks h;
            h.userCode = Cashier;
            // The row as the list showed it at the first press.
            const ReversalResult r = ReverseRecord(v.db(), v.topUpRecord, h);
            return r.outcome == ReversalResult::Failed
                       ? Told::Failed
                       : toldOf(r.outcome == ReversalResult::Reversed, r.outcome == ReversalResult::Unknown);
        };
        op.asked = [&v](int, ScriptedBoxes& b) {
            b.answer(box::vbYes).answerText(Card);
            // A reversal written before is a use of the card since the
            // top-up: the cashier is asked whether to go on.
            if (v.count("Card_ACList", "OptType = ?", {ReversalOperation(OptTopUp)}) > 0) b.answer(box::vbYes);
        };
        op.done = ok;
        op.slipOffers = 1;
        op.spent = true;
        return op;
    }
    if (name == "card items on a line") {
        // One unit of the item on line 4242; the other request half a unit.
        const cards::ItemPickScope scope{Cashier, PricedVenue::Workstation, Card};
        op.kind = cards::ItemUseKind;
        op.subject = cards::ItemUseSubject(scope, 4242);
        op.written = [&v] { return v.count("Card_Item_RecvTemp", "OrderID = 4242"); };
        op.run = [&v, scope](int n) {
            // The line and the item as the window read them.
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
            QString quantity = n == 2 ? "0.5" : "1", amount;
            const cards::UseOutcome o = cards::ConfirmItemUse(v.db(), scope, line, &item, quantity, false, amount);
            return toldOf(o == cards::UseOutcome::Written, o == cards::UseOutcome::Unknown);
        };
        op.asked = yes;
        return op;
    }
    if (name == "pre-authorisation") {
        // Card to the hand tag; the other request to another tag.
        v.v.issueHandTag(TestVenue::OtherHandTag);
        op.kind = PreAuthKind;
        op.subject = Card;
        op.written = [&v] { return v.count("Card_Read_Ago", "CardNo = ?", {Card}); };
        op.run = [&v](int n) {
            const PreAuthResult r =
                PreAuthorise(v.db(), Card, n == 2 ? TestVenue::OtherHandTag : TestVenue::HandTag, Cashier, {});
            return r.outcome == PreAuthResult::Failed
                       ? Told::Failed
                       : toldOf(r.outcome == PreAuthResult::Done, r.outcome == PreAuthResult::Unknown);
        };
        op.asked = yes;
        op.done = ok;
        return op;
    }
    if (name == "master and secondary card bound") {
        // Secondary bound to Master; the other request binds OtherSecondary.
        cardvenue::addCard(v.db(), OtherSecondary, "01", "0");
        auto w = std::make_shared<frmCard_Boss_Set>();
        // The master read and the secondary card listed, as the cashier does.
        const auto fill = [w](const QString& secondary) {
            w->ListSet_Odd->clear();
            w->ReadCard = [] { return Master; };
            w->CmdBossRead->click();
            w->Timer1->timer().stop();
            w->TxtSet_Odd->setText(secondary);
            w->CmdSet_Odd->click();
        };
        fill(Secondary);
        op.kind = BossBindKind;
        op.subject = Master;
        op.written = [&v] { return v.count("Card_Boss_ChangeList", "CardNo = ? AND ChangeType = 0", {Master}); };
        op.run = [&v, &boxes, w, fill](int n) {
            const QString secondary = n == 2 ? OtherSecondary : Secondary;
            // Released again meanwhile: it may be bound again.
            v.db().tryExec("UPDATE Cards SET BossCardNo = NULL WHERE CardNo IN (?, ?)", {Secondary, OtherSecondary});
            // The window keeps its list after a press not known.
            if (w->ListSet_Odd->count() != 1 || w->ListSet_Odd->item(0)->text() != secondary) fill(secondary);
            return pressed(boxes, "操作成功，是否要打印确认单", BossBindKind, Master,
                           [&] { w->CmdSet_Save->click(); });
        };
        op.asked = yes;
        // The confirmation printed: the window stays.
        op.done = yes;
        op.slipOffers = 1;
        return op;
    }
    if (name == "master and secondary card released") {
        auto w = std::make_shared<frmCard_Boss_Cancel>();
        w->TxtSet_Boss->setText(Bound);
        w->TxtSet_Odd->setText(Released);
        op.kind = BossReleaseKind;
        op.subject = Released;
        op.written = [&v] { return v.count("Card_Boss_ChangeList", "CardNo = ? AND ChangeType = 1", {Bound}); };
        op.run = [&v, &boxes, w](int) {
            // Bound again meanwhile: it may be released again.
            v.db().tryExec("UPDATE Cards SET BossCardNo = ? WHERE CardNo = ?", {Bound, Released});
            return pressed(boxes, "操作成功，是否要打印确认单", BossReleaseKind, Released,
                           [&] { w->CmdSet_Save->click(); });
        };
        op.asked = yes;
        op.done = yes;
        op.slipOffers = 1;
        return op;
    }
    if (name == "mobile-phone card") {
        // The window the cashier types the number in; a new one once the
        // number was taken.
        v.db().exec("UPDATE CardTypes SET MPhoneCard = 1 WHERE CardType = '01'");
        auto w = std::make_shared<std::unique_ptr<frmRead_Card_MPhoneCard>>();
        const auto open = [w] {
            *w = std::make_unique<frmRead_Card_MPhoneCard>();
            (*w)->TxtTel->setText(Phone);
            (*w)->ComCardType->setCurrentIndex(0);
        };
        open();
        op.kind = cards::PhoneCardKind;
        op.subject = Phone;
        op.written = [&v] { return v.count("Cards", "CardNo = ?", {Phone}); };
        op.run = [w, open](int) {
            if ((*w)->result() == QDialog::Accepted) open();
            const bool keptBefore = KeptCommits::isOpen(cards::PhoneCardKind, Phone);
            (*w)->Command1[0]->click();
            return toldOf((*w)->result() == QDialog::Accepted,
                          !keptBefore && KeptCommits::isOpen(cards::PhoneCardKind, Phone));
        };
        // "该号码不存在，是否新增？"
        op.asked = yes;
        return op;
    }
    qFatal("no kept operation %s", qPrintable(name));
}

} // namespace

class TestCardCommits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { RegisterKeptCardServiceSlips(); }
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

void TestCardCommits::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    addRows({"transfer", "items to amount", "points exchange", "lost-card replacement", "card items on a line",
             "pre-authorisation", "master and secondary card bound"});
    // The only request of its kind on its subject, with nothing to tell
    // apart: a card's pause and its end; an exchange's cancellation and a
    // record's reversal (once each); a secondary card's release from its
    // one master.
    addRows({"pause", "end of a pause", "points exchange cancelled", "top-up reversal",
             "master and secondary card released"},
            onceOnlyScenarios());
    // A card paused, found in, resumed, then lost and paused again: not asked
    // about as the same pause, whose 否 would leave a lost card usable.
    addRows({"pause"}, {Scenario::ChangedMeanwhile});
    // A number is issued once: pressed again once it is in, the window takes
    // the card it now is, asking nothing and writing nothing.
    addRows({"mobile-phone card"}, {Scenario::SettledByReturn, Scenario::NotInByReturn, Scenario::StillAway});
}

void TestCardCommits::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    CommitRelay relay(CommitRelay::testServer());
    CommitVenue v;
    ScriptedBoxes boxes;
    CaughtReceipts receipts;
    const keptcommits::KeptOperation op = keptOperationNamed(name, v, boxes);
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
    } faults[] = {{Fault::AnswerLost, "answer lost: done"}, {Fault::CommitLost, "COMMIT lost: not done"}};
    for (const char* name : {"transfer", "items to amount", "points exchange", "points exchange cancelled",
                             "lost-card replacement", "top-up reversal", "card items on a line", "card arrears",
                             "mobile-phone card", "pause", "end of a pause", "pre-authorisation",
                             "master and secondary card bound", "master and secondary card released"})
        for (const auto& f : faults)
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

    relay.arm(f == Fault::CommitLost ? CommitRelay::Fault::CommitLost : CommitRelay::Fault::AnswerLost);
    if (op.answer) op.answer(boxes);
    // What the routine itself says once it has written: done, or failed.
    const QString said = f == Fault::AnswerLost ? op.doneText : op.failedText;
    if (!said.isEmpty()) boxes.answer(box::vbOK);
    const Told told = op.run(v);
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);
    QStringList texts = boxes.texts();
    QCOMPARE(texts.mid(0, op.asked.size()), op.asked);
    texts = texts.mid(op.asked.size());

    if (f == Fault::AnswerLost) {
        QCOMPARE(int(told), int(Told::Done));
        QCOMPARE(texts, said.isEmpty() ? QStringList{} : QStringList{said});
        QCOMPARE(receipts.shown.size(), op.receipt ? 1 : 0);
        QCOMPARE(v.db().scalar(op.written).toInt(), writtenBefore + 1);
        return;
    }
    QCOMPARE(int(told), int(Told::Failed));
    if (!said.isEmpty()) {
        QCOMPARE(texts.size(), 1);
        // Known not done: the connection was lost, and trying again is safe.
        QVERIFY2(texts.first().startsWith(said) && texts.first().contains("连接断开了")
                     && !texts.first().contains("无法确认"),
                 qPrintable(texts.first()));
    }
    QCOMPARE(v.books(), before);
}

QTEST_MAIN(TestCardCommits)
#include "tst_cardcommits.moc"
