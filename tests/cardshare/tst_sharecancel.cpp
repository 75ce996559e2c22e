// Cancelling an own issue or top-up of another venue's card through the
// stand-in's socket: the list and its hours, the checks of the answer and of
// both rows, the transaction (payment lines by source, mobile orders freed),
// and two stations cancelling one operation.
#include "CommitKeyRows.h"
#include "CommitRelay.h"
#include "IssueNet.h"
#include "KeptCommitTable.h"
#include "PdfText.h"
#include "cardshare/windows/RegisterCardShareWindows.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "LoadedWait.h"

#include <QTemporaryDir>
#include <memory>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

namespace {

struct Cancel {
    IssueNet& n;
    CancelRequest req;
    // Sends the cancel of `src` and fills the request from the answer.
    bool send(const CancelSource& src, bool issue, std::optional<Misbehaviour> how = {})
    {
        const QString word = issue ? QStringLiteral("CardReg_Cancel") : QStringLiteral("CardAC_Cancel");
        if (how) n.svc->misbehave(word, *how);
        QSignalSpy spy(n.rc.get(), issue ? &RemoteCard_Ctl::CardRegCancelOK : &RemoteCard_Ctl::CardACCancelOK);
        req = {};
        req.issue = issue;
        req.src = src;
        req.mode = issue ? QStringLiteral("发行") : QStringLiteral("充值");
        req.curUser = TestVenue::CashierCode;
        req.requestGuid = n.rc->GetGUID();
        const QString sent =
            issue ? n.rc->CardReg_Cancel(src.idCardNo, src.cardNo, src.sellPrice, req.requestGuid, src.optGuid)
                  : n.rc->CardAC_Cancel(src.idCardNo, src.cardNo, src.templateId, src.templateName, src.sellPrice,
                                        src.gainMoney, src.gainGiftMoney, src.gainJiFen, req.requestGuid, src.optGuid);
        if (!sent.isEmpty() || !spy.wait(kLoadedWaitMs)) return false;
        req.eventGuid = spy.first().at(1).toString();
        req.info = n.rc->C_Info;
        req.echoedSource = n.rc->C_GUID;
        return true;
    }
};

// A confirmed issue of the blank card paid in cash; its row ID.
qint64 confirmedIssue(IssueNet& n, const QString& at)
{
    ConfirmRequest r = n.issueRequest(n.requestIssue(), Money::fromInt(100));
    r.serverTime = at;
    return ConfirmOperation(n.db(), r).id;
}

const QString Caption = QStringLiteral("远程贵宾卡");

// The stations' client identifiers registered for the service: one more for
// each connection made to it.
int clientsRegistered(db::Database& db)
{
    return db.scalar("SELECT COUNT(*) FROM CardShare_Client_LoginTemp WHERE Type = 0").toInt();
}

// The first frame of `command` the service received; -1 when none.
qsizetype firstFrame(const cardsharesvc::ShareService& svc, const char* command)
{
    for (qsizetype i = 0; i < svc.received().size(); ++i)
        if (svc.received().at(i).command == QLatin1String(command)) return i;
    return -1;
}

// A top-up of card 2001 and the cancel of a confirmed issue as their windows
// make them (KeptCommitTable.h): a kept one on the card or the operation
// settled first, as the windows ask before their questions; the service's
// row; then the stamp on the station's connection. The station's control
// and the checks use `direct`. Request 2 tops up by another template, for
// other money. A top-up found in offers its receipt, unless `scenario` tells
// it is not in.
keptcommits::KeptOperation keptOperationNamed(const QString& name, IssueNet& n, db::Database& direct,
                                              keptcommits::Scenario scenario)
{
    using keptcommits::Told;
    const auto told = [](const ConfirmResult& r) {
        switch (r.outcome) {
        case ConfirmResult::Done: return Told::Done;
        case ConfirmResult::Unknown: return Told::Unknown;
        default: return Told::Failed;
        }
    };
    const auto stamped = [&direct](int optType) {
        return direct
            .scalar("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE OptType = ? AND SourceRunTime IS NOT NULL",
                    {optType})
            .toInt();
    };
    keptcommits::KeptOperation op;
    op.unknownBoxes = 0; // the window tells it
    if (name == "top-up") {
        op.kind = ShareOperationKind(OptTopUp);
        op.subject = IssueNet::CardNo;
        op.written = [stamped] { return stamped(OptTopUp); };
        op.slipOffers = scenario == keptcommits::Scenario::NotInByReturn ? 0 : 1;
        op.run = [&n, told](int k) {
            const bool other = k == 2;
            const Money price = other ? M("300") : M("500");
            if (!KeptCommits::mayRun(db::AdoConn(), ShareOperationRequest(OptTopUp, IssueNet::CardNo, price), Caption))
                return Told::Refused;
            const QString g = other ? n.requestTopUp(9, QStringLiteral("充300"), price, price, Money())
                                    : n.requestTopUp(7, QStringLiteral("充500送50"), price, price, M("50"));
            if (g.isEmpty()) return Told::Failed;
            ConfirmRequest r = IssueNet::topUpRequest(g, other ? 9 : 7, price, price);
            r.caption = Caption;
            return told(ConfirmOperation(db::AdoConn(), r));
        };
        return op;
    }
    if (name == "issue cancel") {
        const qint64 id = confirmedIssue(n, QStringLiteral("2026-03-02 10:00:00"));
        op.kind = ShareOperationKind(OptIssueCancel);
        op.subject = QString::number(id);
        op.written = [stamped] { return stamped(OptIssueCancel); };
        op.run = [&direct, id, told, guids = std::make_shared<int>(0)](int) {
            if (!KeptCommits::mayRun(db::AdoConn(), ShareCancelRequest(OptIssueCancel, id, IssueNet::BlankNo), Caption))
                return Told::Refused;
            CancelRequest req;
            if (!ReadCancelSource(direct, id, req.src).isEmpty()) return Told::Failed;
            // The service's cancel row under the request's GUID, as it
            // writes one (the stand-in cancels an operation once only).
            req.issue = true;
            req.mode = QStringLiteral("发行");
            req.requestGuid = req.eventGuid = QStringLiteral("{%1-0000-0000-0000-000000000000}").arg(++*guids, 8, 10, QLatin1Char('0'));
            req.echoedSource = req.src.optGuid;
            req.curUser = TestVenue::CashierCode;
            req.caption = Caption;
            direct.exec("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, CardNo, IDCardNo, ACSellPrice) "
                        "VALUES (82, ?, ?, ?, ?)",
                        {req.eventGuid, req.src.cardNo, req.src.idCardNo, (-req.src.sellPrice).toDb()});
            return told(ConfirmCancel(db::AdoConn(), req));
        };
        return op;
    }
    qFatal("no kept operation %s", qPrintable(name));
}

} // namespace

class TestShareCancel : public QObject {
    Q_OBJECT

private slots:
    void hours();
    void cancelList_data() { ENGINE_DATA(); }
    void cancelList();
    void cancelIssue_data() { ENGINE_DATA(); }
    void cancelIssue();
    void cancelTopUpWithMobile_data() { ENGINE_DATA(); }
    void cancelTopUpWithMobile();
    void answerChecks_data() { ENGINE_DATA(); }
    void answerChecks();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
    void blankStampIsNoStamp_data() { ENGINE_DATA(); }
    void blankStampIsNoStamp();
    void twoCancelsOneOperation();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
    void keptTopUpReceipt();
};

void TestShareCancel::hours()
{
    const QList<QPair<QString, int>> cases = {{"24", 24}, {"2.5", 2}, {"3.5", 4}, {"0", 0}, {"abc", 0},
                                              {"", 0},    {"12小时", 12}};
    for (const auto& [text, h] : cases) QCOMPARE(CancelHours(text), h);
}

// Only this cashier's confirmed, uncancelled rows of the kind at this
// workstation within the hours (server clock) are listed.
void TestShareCancel::cancelList()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    auto row = [&](int optType, int hoursAgo, const char* user, int wkid, const char* cancelled, bool confirmed = true) {
        n.db().exec(QStringLiteral("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, SourceWKID, CardNo, UserCode, "
                                   "CancelSourceGUID, SourceRunTime) VALUES (?, ?, ?, '2001', ?, ?, %1)")
                        .arg(confirmed ? QStringLiteral("DATEADD('hour', %1, GETDATE())").arg(-hoursAgo)
                                       : QStringLiteral("NULL")),
                    {optType, QString::number(hoursAgo), wkid, QString::fromLatin1(user),
                     cancelled ? QVariant(QString::fromLatin1(cancelled)) : QVariant()});
    };
    row(OptIssue, 23, "101", 1, nullptr);
    row(OptIssue, 25, "101", 1, nullptr);
    row(OptIssue, 1, "901", 1, nullptr);
    row(OptIssue, 2, "101", 3, nullptr);
    row(OptIssue, 3, "101", 1, "{X}");
    row(OptIssue, 4, "101", 1, "");
    row(OptIssue, 5, "101", 1, nullptr, false);
    row(OptTopUp, 6, "101", 1, nullptr);
    auto listed = [&](bool issue, int hours) {
        QStringList out;
        for (const db::Row& r : LoadCancelList(n.db(), issue, hours, 1, TestVenue::CashierCode))
            out << r.text(QStringLiteral("OptGUID"));
        return out;
    };
    QCOMPARE(listed(true, 24), (QStringList{QStringLiteral("4"), QStringLiteral("23")}));
    QCOMPARE(listed(false, 24), QStringList{QStringLiteral("6")});
    QCOMPARE(listed(true, 0), QStringList());
}

// The lines of another issue confirmed by the same cashier at the same
// second stay: the cancel deletes by source, not by cashier and time.
void TestShareCancel::cancelIssue()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const QString at = QStringLiteral("2026-03-02 10:00:00");
    const qint64 id = confirmedIssue(n, at);
    QVERIFY(id > 0);
    n.db().exec(QStringLiteral("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, "
                               "Left_Money, RecvUser, RecvTime) VALUES (?, '远程贵宾卡发行', '01', 1, 50, 50, '101', ?)"),
                {id + 1000, at});

    CancelSource src;
    QCOMPARE(ReadCancelSource(n.db(), id, src), QString());
    QCOMPARE(src.sellPrice, Money::fromInt(100));
    Cancel c{n};
    QVERIFY(c.send(src, true));
    QCOMPARE(n.svc->received().last().payload,
             QStringLiteral("IDCardNo::R2901@Cut@CardNo::2901@Cut@RegSellPrice::100@Cut@GUID::") + src.optGuid);
    c.req.serverTime = QStringLiteral("2026-03-02 11:00:00");
    const ConfirmResult res = ConfirmCancel(n.db(), c.req);
    QCOMPARE(res.outcome, ConfirmResult::Done);
    QCOMPARE(n.rows(QStringLiteral("SELECT OptType, ACSellPrice, CardType, UserCode, SourceRunTime, CancelSourceGUID, Remark "
                                   "FROM CardShare_Client_OptList ORDER BY ID")),
             (QStringList{QStringLiteral("81|100|JK|101|2026-03-02 10:00:00|%1|null").arg(src.optGuid),
                          QStringLiteral("82|-100|JK|101|2026-03-02 11:00:00|%1|null").arg(src.optGuid)}));
    QCOMPARE(n.rows(QStringLiteral("SELECT SourceID FROM Other_RecvList")), QStringList{QString::number(id + 1000)});
    QCOMPARE(n.rc->CardOpt_Complete(res.idCardNo, res.cardNo, res.time, c.req.eventGuid), QString());
    QTRY_VERIFY_WITH_TIMEOUT(n.svc->completed().contains(c.req.eventGuid), kLoadedWaitMs);

    // Gone from the list; reading it again refuses.
    QCOMPARE(ReadCancelSource(n.db(), id, src), QStringLiteral("该记录已撤消，不允许重复操作！"));
    QCOMPARE(ReadCancelSource(n.db(), 999999, src), QStringLiteral("出错，未找到该凭证记录"));
}

// A cancel row whose stamp the database holds blank ('', which only SQLite
// can store) is unconfirmed: the cancel stamps it like a Null one.
void TestShareCancel::blankStampIsNoStamp()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const qint64 id = confirmedIssue(n, QStringLiteral("2026-03-02 10:00:00"));
    QVERIFY(id > 0);
    CancelSource src;
    QCOMPARE(ReadCancelSource(n.db(), id, src), QString());
    Cancel c{n};
    QVERIFY(c.send(src, true));
    if (engine == QStringLiteral("sqlite"))
        n.db().exec(QStringLiteral("UPDATE CardShare_Client_OptList SET SourceRunTime = '' WHERE OptGUID = ?"),
                    {c.req.eventGuid});
    c.req.serverTime = QStringLiteral("2026-03-02 11:00:00");
    const ConfirmResult res = ConfirmCancel(n.db(), c.req);
    QCOMPARE(res.message, QString());
    QCOMPARE(res.outcome, ConfirmResult::Done);
    QCOMPARE(n.rows(QStringLiteral("SELECT SourceRunTime, CancelSourceGUID FROM CardShare_Client_OptList WHERE ID = ?"),
                    {res.id}),
             QStringList{QStringLiteral("2026-03-02 11:00:00|") + src.optGuid});
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM Other_RecvList WHERE SourceID = ?"), {id}), 0);
}

// A top-up paid partly by mobile: the orders are free again, the cancel row
// carries the negated gains and who authorised it.
void TestShareCancel::cancelTopUpWithMobile()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const qint64 o1 = n.paidOrder("300");
    const QString g = n.requestTopUp(7, QStringLiteral("充500送50"), M("500"), M("500"), M("50"));
    ConfirmRequest r;
    r.optType = OptTopUp;
    r.guid = g;
    r.cardNo = IssueNet::CardNo;
    r.sellPrice = M("500");
    r.templateId = 7;
    r.columns = {{QStringLiteral("CardType"), QStringLiteral("JK")}, {QStringLiteral("GainMoney"), M("500").toDb()},
                 {QStringLiteral("GainGiftMoney"), M("50").toDb()}, {QStringLiteral("GainJiFen"), M("5").toDb()}};
    r.curUser = r.saleUser = TestVenue::CashierCode;
    r.money.collected = M("200");
    r.money.singleCode = TestVenue::Cash;
    r.money.mobileMoney = r.money.wxMoney = M("300");
    r.money.wxCode = IssueNet::WxCode;
    r.money.mobileOrders = {o1};
    const qint64 id = ConfirmOperation(n.db(), r).id;
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM Other_RecvList WHERE SourceID = ?"), {id}), 2);

    CancelSource src;
    QCOMPARE(ReadCancelSource(n.db(), id, src), QString());
    Cancel c{n};
    QVERIFY(c.send(src, false));
    QVERIFY(n.svc->received().last().payload.contains(QStringLiteral("AcTempLate_ID::7")));
    c.req.cancelAuthUser = TestVenue::SupervisorCode;
    QCOMPARE(ConfirmCancel(n.db(), c.req).outcome, ConfirmResult::Done);
    QCOMPARE(n.rows(QStringLiteral("SELECT GainMoney, GainGiftMoney, GainJiFen, ACSellPrice, Remark "
                                   "FROM CardShare_Client_OptList WHERE OptType = 2")),
             QStringList{QStringLiteral("-500|-50|-5|-500|901授权撤消")});
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM Other_RecvList")), 0);
    QCOMPARE(n.rows(QStringLiteral("SELECT Recv_Type, Recv_SourceID, Recv_Remark, Recv_User, Recv_Time FROM MobilePay_List")),
             QStringList{QStringLiteral("null|null|null|null|null")});
}

// Each refusal of the answer or of the rows writes nothing; a Null amount
// on the cancel row counts as 0, a Null card number is no match.
void TestShareCancel::answerChecks()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const qint64 id = confirmedIssue(n, QStringLiteral("2026-03-02 10:00:00"));
    CancelSource src;
    QCOMPARE(ReadCancelSource(n.db(), id, src), QString());

    Misbehaviour positive{Misbehaviour::OtherAmount};
    positive.amount = M("100");
    struct Case {
        std::optional<Misbehaviour> how;
        std::function<void(CancelRequest&)> change;
        QString text;
    };
    const QList<Case> cases = {
        {Misbehaviour{Misbehaviour::Refuse, QStringLiteral("余额不足")}, {},
         QStringLiteral("操作失败！\n\n余额不足")},
        {std::nullopt, [](CancelRequest& r) { r.requestGuid = QStringLiteral("{OTHER}"); },
         QStringLiteral("指令标识码出错，操作失败！")},
        {Misbehaviour{Misbehaviour::OtherSource}, {}, QStringLiteral("返回的撤消源指令标识码出错，操作失败！")},
        {Misbehaviour{Misbehaviour::OtherGuid}, {}, QStringLiteral("出错，未成功新增本地数据库操作的记录")},
        {positive, {}, QStringLiteral("请求撤消返回的发行金额与当前操作不相同，操作失败！")},
        {Misbehaviour{Misbehaviour::OtherCard, QStringLiteral("2999")}, {},
         QStringLiteral("请求撤消返回的卡号与当前操作不相同，操作失败！")},
    };
    for (const Case& k : cases) {
        Cancel c{n};
        QVERIFY(c.send(src, true, k.how));
        if (k.change) k.change(c.req);
        const QStringList before = n.snapshot();
        const ConfirmResult res = ConfirmCancel(n.db(), c.req);
        QCOMPARE(res.outcome, ConfirmResult::Refused);
        QCOMPARE(res.message, k.text);
        QCOMPARE(n.snapshot(), before);
        // The service carried the cancel out: issue the card again for the next case.
        if (k.how && k.how->kind == Misbehaviour::Refuse) continue;
        n.db().exec(QStringLiteral("DELETE FROM CardShare_Client_OptList WHERE OptType = 82"));
        const QString again = n.requestIssue();
        ConfirmRequest r = n.issueRequest(again, Money::fromInt(100));
        n.db().exec(QStringLiteral("DELETE FROM CardShare_Client_OptList WHERE ID = ?"), {id});
        n.db().exec(QStringLiteral("DELETE FROM Other_RecvList"));
        const qint64 nid = ConfirmOperation(n.db(), r).id;
        QCOMPARE(ReadCancelSource(n.db(), nid, src), QString());
    }

    // Null card number on the cancel row: no match. Null amount with a free
    // issue: counts as 0 and passes.
    Cancel c{n};
    QVERIFY(c.send(src, true));
    n.db().exec(QStringLiteral("UPDATE CardShare_Client_OptList SET CardNo = NULL WHERE OptGUID = ?"), {c.req.eventGuid});
    QCOMPARE(ConfirmCancel(n.db(), c.req).message, QStringLiteral("请求撤消返回的卡号与当前操作不相同，操作失败！"));
    n.db().exec(QStringLiteral("UPDATE CardShare_Client_OptList SET CardNo = ?, ACSellPrice = NULL WHERE OptGUID = ?"),
                {src.cardNo, c.req.eventGuid});
    c.req.src.sellPrice = Money();
    QCOMPARE(ConfirmCancel(n.db(), c.req).outcome, ConfirmResult::Done);
    // The same answer again: the source is cancelled now.
    QCOMPARE(ConfirmCancel(n.db(), c.req).message, QStringLiteral("源凭证记录已撤消，不允许重复操作！"));
}

// A failure at every write of the cancellation, its key and the commit
// included, leaves both rows, the lines, the mobile orders and the keys as
// they were.
void TestShareCancel::failureAtEachWrite()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const qint64 id = confirmedIssue(n, QStringLiteral("2026-03-02 10:00:00"));
    n.db().exec(QStringLiteral("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail, Recv_Type, Recv_SourceID) "
                               "VALUES (1, 10, 1, 0, '远程贵宾卡发行', ?)"),
                {id});
    CancelSource src;
    QCOMPARE(ReadCancelSource(n.db(), id, src), QString());
    Cancel c{n};
    QVERIFY(c.send(src, true));
    const QStringList before = n.snapshot();
    QStringList failedAt;
    for (int failAt = 1;; ++failAt) {
        int writes = 0;
        QString failed;
        n.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
            const QString s = sql.trimmed().toUpper();
            const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT";
            if (!write || ++writes != failAt) return;
            failed = sql;
            throw db::DbError(QStringLiteral("注入的故障"), sql);
        });
        const ConfirmResult res = ConfirmCancel(n.db(), c.req);
        n.db().setStatementObserver({});
        if (failed.isEmpty()) {
            QCOMPARE(res.outcome, ConfirmResult::Done);
            break;
        }
        failedAt << failed.trimmed().section(u' ', 0, 2);
        QCOMPARE(res.outcome, ConfirmResult::Failed);
        QCOMPARE(n.snapshot(), before);
    }
    QCOMPARE(failedAt, (QStringList{QStringLiteral("UPDATE CardShare_Client_OptList SET"),
                                    QStringLiteral("UPDATE CardShare_Client_OptList SET"),
                                    QStringLiteral("DELETE FROM Other_RecvList"), QStringLiteral("UPDATE MobilePay_List SET"),
                                    commitkeyrows::Insert, QStringLiteral("COMMIT")}));
}

// Two stations confirm cancels of one operation at once, the other's after
// this one's checks and before it locks the rows: this one's conditional
// mark of the source changes no row, and it rolls back whole.
void TestShareCancel::twoCancelsOneOperation()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    IssueNet n(QStringLiteral("pg"));
    QVERIFY(n.up());
    const qint64 id = confirmedIssue(n, QStringLiteral("2026-03-02 10:00:00"));
    CancelSource src;
    QCOMPARE(ReadCancelSource(n.db(), id, src), QString());
    Cancel first{n};
    QVERIFY(first.send(src, true));
    // The service has made the card blank: a second cancel row as another
    // station's service would have written it.
    const QString otherGuid = QStringLiteral("{B0000000-0000-0000-0000-000000000002}");
    n.db().exec(QStringLiteral("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, CardNo, IDCardNo, ACSellPrice) "
                               "VALUES (82, ?, ?, ?, -100)"),
                {otherGuid, src.cardNo, src.idCardNo});
    CancelRequest second = first.req;
    second.eventGuid = second.requestGuid = otherGuid;

    auto other = n.t.openAnother();
    ConfirmResult theirs;
    const auto done = n.onceBefore(QStringLiteral("SELECT ID FROM CardShare_Client_OptList WHERE ID IN"),
                                   [&] { theirs = ConfirmCancel(*other, second); });
    const ConfirmResult ours = ConfirmCancel(n.db(), first.req);
    n.db().setStatementObserver({});
    QVERIFY(*done);
    QCOMPARE(theirs.outcome, ConfirmResult::Done);
    QCOMPARE(ours.outcome, ConfirmResult::Failed);
    QCOMPARE(ours.message, QStringLiteral("源凭证记录已撤消，不允许重复操作！"));
    QCOMPARE(n.rows(QStringLiteral("SELECT OptGUID FROM CardShare_Client_OptList WHERE OptType = 82 "
                                   "AND SourceRunTime IS NOT NULL")),
             QStringList{otherGuid});
}

// The connection goes at the COMMIT that confirms a remote issue, or its
// cancel: its answer lost, the row is found stamped and the confirmation is
// done; the COMMIT lost, it is not done and told so, the rows as they were.
// What a confirmation told as not known comes to is keptCommit's.
// PostgreSQL only: a SQLite file has no network to lose an answer on.
void TestShareCancel::unansweredCommit_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("fault");
    const int lost = int(CommitRelay::Fault::AnswerLost), dropped = int(CommitRelay::Fault::CommitLost);
    QTest::newRow("issue: answer lost") << false << lost;
    QTest::newRow("issue: commit lost") << false << dropped;
    QTest::newRow("issue cancel: answer lost") << true << lost;
    QTest::newRow("issue cancel: commit lost") << true << dropped;
}

void TestShareCancel::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, cancel);
    QFETCH(int, fault);
    const bool done = fault == int(CommitRelay::Fault::AnswerLost);
    CommitRelay relay(CommitRelay::testServer());
    IssueNet n(QStringLiteral("pg"));
    QVERIFY(n.up());
    const QString at = QStringLiteral("2026-03-02 10:00:00");
    ConfirmRequest issue;
    Cancel c{n};
    qint64 row = 0;
    if (cancel) {
        const qint64 id = confirmedIssue(n, at);
        QVERIFY(id > 0);
        CancelSource src;
        QCOMPARE(ReadCancelSource(n.db(), id, src), QString());
        QVERIFY(c.send(src, true));
        c.req.serverTime = QStringLiteral("2026-03-02 11:00:00");
        row = n.db().scalar("SELECT ID FROM CardShare_Client_OptList WHERE OptType = 82").toLongLong();
    } else {
        issue = n.issueRequest(n.requestIssue(), Money::fromInt(100));
        issue.serverTime = at;
        row = n.db().scalar("SELECT ID FROM CardShare_Client_OptList WHERE OptType = 81").toLongLong();
    }
    QVERIFY(row > 0);
    const QStringList before = n.snapshot();
    const std::unique_ptr<db::Database> till = db::Database::open(relay.through(n.t.info()));
    relay.arm(CommitRelay::Fault(fault));
    const ConfirmResult res = cancel ? ConfirmCancel(*till, c.req) : ConfirmOperation(*till, issue);
    QCOMPARE(relay.fired(), 1);
    if (!done) {
        QCOMPARE(res.outcome, ConfirmResult::Failed);
        QVERIFY2(res.message.startsWith(QStringLiteral("与数据库服务器的连接断开了")), qPrintable(res.message));
        QCOMPARE(n.snapshot(), before);
        return;
    }
    QCOMPARE(res.outcome, ConfirmResult::Done);
    QCOMPARE(res.id, row);
    QCOMPARE(n.rows("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE ID = ? AND SourceRunTime IS NOT NULL", {row}),
             QStringList{"1"});
    QCOMPARE(n.count("SELECT COUNT(*) FROM Other_RecvList"), cancel ? 0 : 1);
}

void TestShareCancel::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    addRows({"top-up"});
    // An operation is cancelled once: no other cancel of it, and none to ask
    // about again once one is found in.
    addRows({"issue cancel"}, {Scenario::SettledByReturn, Scenario::NotInByReturn, Scenario::StillAway});
}

void TestShareCancel::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    CommitRelay relay(CommitRelay::testServer());
    IssueNet n(QStringLiteral("pg"));
    // The top-up's receipt offered once found in.
    RegisterCardShareWindows();
    // The station's control on a connection of its own: the shared one goes
    // through the relay, and away with it.
    const std::unique_ptr<db::Database> direct = n.t.openAnother();
    n.rc = std::make_unique<RemoteCard_Ctl>(*direct);
    QVERIFY(n.up());
    const keptcommits::KeptOperation op = keptOperationNamed(name, n, *direct, keptcommits::Scenario(scenario));
    relay.share(n.t.info());
    const int clients = clientsRegistered(*direct);
    keptcommits::KeptCommitRun(op, relay, n.t.info(), n.boxes).run(keptcommits::Scenario(scenario));
    if (QTest::currentTestFailed()) return;

    // The service hears of the kept confirmation's row once it is found in,
    // as the window tells it of one it knows committed; not in, the station
    // does not even connect. The requests the table runs afterwards are
    // confirmed without a window, which would complete them itself.
    const QString first = name == "top-up" ? n.svc->received().value(firstFrame(*n.svc, "CardAC")).identifier
                                           : QStringLiteral("{00000001-0000-0000-0000-000000000000}");
    if (keptcommits::Scenario(scenario) == keptcommits::Scenario::NotInByReturn) {
        QCOMPARE(clientsRegistered(*direct), clients);
        QVERIFY(n.svc->completed().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->completed(), QStringList{first}, kLoadedWaitMs);
    const db::Row row =
        direct->query("SELECT IDCardNo, CardNo, SourceRunTime FROM CardShare_Client_OptList WHERE OptGUID = ?", {first})
            .first();
    QCOMPARE(n.svc->received().value(firstFrame(*n.svc, "CardOpt_Complete")).payload,
             QStringLiteral("IDCardNo::%1@Cut@CardNo::%2@Cut@ModiTime::%3")
                 .arg(row.text("IDCardNo"), row.text("CardNo"), row.text("SourceRunTime")));
}

// A top-up told not known and found in offers its receipt: 是 prints that
// top-up's own, as one done prints it. PostgreSQL only.
void TestShareCancel::keptTopUpReceipt()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    CommitRelay relay(CommitRelay::testServer());
    IssueNet n(QStringLiteral("pg"));
    RegisterCardShareWindows();
    const std::unique_ptr<db::Database> direct = n.t.openAnother();
    n.rc = std::make_unique<RemoteCard_Ctl>(*direct);
    QVERIFY(n.up());
    QTemporaryDir dir;
    report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
    report::PrintTarget pdf;
    pdf.destination = report::Destination::Pdf;
    pdf.pdfFile = dir.filePath(QStringLiteral("r.pdf"));
    const report::PrintTarget before = SetReceiptTarget(pdf);
    const auto forget = qScopeGuard([&] {
        KeptCommits::clear();
        SetReceiptTarget(before);
    });
    // An earlier top-up of the card, whose receipt is not the one.
    QCOMPARE(ConfirmOperation(n.db(), IssueNet::topUpRequest(n.requestTopUp(9, QStringLiteral("充300"), M("300"),
                                                                              M("300"), Money()),
                                                              9, M("300"), M("300")))
                 .outcome,
             ConfirmResult::Done);
    relay.share(n.t.info());

    ConfirmRequest r = IssueNet::topUpRequest(n.requestTopUp(7, QStringLiteral("充500送50"), M("500"), M("500"), M("50")),
                                              7, M("500"), M("500"));
    r.caption = Caption;
    StopWaiting stop;
    CommitWaitDisplay* display = setCommitWaitDisplay(&stop);
    relay.arm(CommitRelay::Fault::AnswerLost, true);
    QCOMPARE(ConfirmOperation(db::AdoConn(), r).outcome, ConfirmResult::Unknown);
    setCommitWaitDisplay(display);
    relay.comeBack();
    n.t.reconnectPausesOver();
    n.boxes.answer(box::vbYes); // its receipt offered
    QTRY_COMPARE_WITH_TIMEOUT(KeptCommits::settleOpen(db::AdoConn()), 0, kLoadedWaitMs);
    VERIFY_BOXES(n.boxes);
    QCOMPARE(n.boxes.texts().size(), 2);
    QCOMPARE(n.boxes.texts().last(), KeptSlipQuestion(KeptCommits::all().first()));
    const QString text = pdfText(pdf.pdfFile);
    QVERIFY2(text.contains(QStringLiteral("收款说明：现金(500)")), qPrintable(text));
}

QTEST_MAIN(TestShareCancel)
#include "tst_sharecancel.moc"
