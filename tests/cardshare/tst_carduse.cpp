// Confirming a shared-card debit and its cancellation against the rows the
// service wrote: each comparison's refusal, the stamp changing only the row
// in the state it expects (else everything rolls back), the claim that keeps
// a cancel and a settlement from both winning, and the use-cancel list.
#include "CommitKeyRows.h"
#include "CommitRelay.h"
#include "DeadlockOnce.h"
#include "KeptCommitTable.h"
#include "PayRows.h"
#include "ShareService.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "cardshare/CardUse.h"
#include "cardshare/KeptCompletion.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "LoadedWait.h"

#include <QtTest>
#include <algorithm>
#include <memory>

using namespace cardshare;
using namespace payrows;

namespace {

struct Fx {
    explicit Fx(const QString& engine) : t(engine), v(t.db()) {}
    db::Database& db() { return t.db(); }
    QStringList rows(const QString& sql, const QVariantList& p = {}) { return TestDb::rowsOf(db(), sql, p); }
    QStringList all()
    {
        return rows("SELECT ID, OptType, CardType, CardBrokeRate, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, UserCode, "
                    "SourceRunTime, RecvBillID, CancelSourceGUID, Remark FROM CardShare_Client_OptList ORDER BY ID");
    }
    TestDb t;
    TestVenue v;
};

UseAsked asked(const QString& guid)
{
    UseAsked a;
    a.optGuid = guid;
    a.cardNo = QStringLiteral("R0001");
    a.cardType = QStringLiteral("JK");
    a.brokeRate = m("0.8");
    a.useMoney = m("30");
    a.useGiftMoney = m("5");
    a.shownBalance = m("100");
    a.shownGift = m("20");
    a.shownJiFen = m("10");
    a.userCode = QStringLiteral("001");
    return a;
}

const QString Caption = QStringLiteral("远程贵宾卡结帐");

// The GUID of request `n`, laid out as the service's frames carry one.
QString requestGuid(QChar kind, int n)
{
    return QStringLiteral("{%1%2-0000-0000-0000-000000000000}").arg(kind).arg(n, 7, 10, QLatin1Char('0'));
}

// A debit of card R0001 and the cancel of a voucher as the pay window makes
// them (KeptCommitTable.h): a kept one on the card or the use settled first,
// as the window asks before its questions; the service's row under the
// request's own GUID and, for a cancel, the use's claim, each on a
// connection of its own; then the stamp on the station's. Request 2 debits
// other money.
keptcommits::KeptOperation keptOperationNamed(const QString& name, Fx& x)
{
    using keptcommits::Told;
    const auto told = [](const Confirmation& c) {
        return c.ok ? Told::Done : c.outcomeUnknown ? Told::Unknown : Told::Failed;
    };
    const auto stamped = [&x](int optType) {
        return x.db()
            .scalar("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE OptType = ? AND SourceRunTime IS NOT NULL",
                    {optType})
            .toInt();
    };
    auto guids = std::make_shared<int>(0);
    keptcommits::KeptOperation op;
    op.unknownBoxes = 0; // the window tells it
    if (name == "debit") {
        op.kind = UseKind;
        op.subject = QStringLiteral("R0001");
        op.written = [stamped] { return stamped(3); };
        op.run = [&x, guids, told](int n) {
            const char* use = n == 2 ? "30.5" : "30";
            UseAsked a = asked(requestGuid(u'G', ++*guids));
            a.useMoney = m(use);
            a.caption = Caption;
            if (!KeptCommits::mayRun(db::AdoConn(), UseRequest(a.cardNo, a.useMoney, a.useGiftMoney), Caption))
                return Told::Refused;
            OptRow row{3, a.optGuid};
            row.use = use;
            insert(x.db(), row);
            return told(ConfirmUse(db::AdoConn(), a, a.optGuid, {}, Now));
        };
        return op;
    }
    if (name == "voucher cancel") {
        const qint64 use = voucher(x.db(), "{S1}");
        op.kind = UseCancelKind;
        op.subject = QString::number(use);
        op.written = [stamped] { return stamped(4); };
        op.run = [&x, use, guids, told](int) {
            if (!KeptCommits::mayRun(db::AdoConn(), UseCancelRequest(use, QStringLiteral("R0001")), Caption))
                return Told::Refused;
            UseCancel c;
            if (!ReadUseForCancel(x.db(), use, c).isEmpty()) return Told::Failed;
            c.optGuid = requestGuid(u'C', ++*guids);
            if (!ClaimForCancel(x.db(), c)) return Told::Failed;
            cancelRow(x.db(), c.optGuid);
            return told(ConfirmCancel(db::AdoConn(), c, {c.optGuid, "{S1}", {}}, {"002", true, {}, Caption}, Now));
        };
        return op;
    }
    qFatal("no kept operation %s", qPrintable(name));
}

} // namespace

class TestCardUse : public QObject {
    Q_OBJECT
private slots:
    void debitConfirmed_data() { ENGINE_DATA(); }
    void debitConfirmed();
    void debitRefused_data();
    void debitRefused();
    void debitStampOnlyUnconfirmedFree_data() { ENGINE_DATA(); }
    void debitStampOnlyUnconfirmedFree();
    void cancelConfirmed_data() { ENGINE_DATA(); }
    void cancelConfirmed();
    void cancelRefused_data();
    void cancelRefused();
    void cancelStampRollsBack_data() { ENGINE_DATA(); }
    void cancelStampRollsBack();
    void cancelRunAgainAfterDeadlock_data() { ENGINE_DATA(); }
    void cancelRunAgainAfterDeadlock();
    void claimRunAgainAfterDeadlock_data() { ENGINE_DATA(); }
    void claimRunAgainAfterDeadlock();
    void claim_data() { ENGINE_DATA(); }
    void claim();
    void useCancelList_data() { ENGINE_DATA(); }
    void useCancelList();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

void TestCardUse::debitConfirmed()
{
    QFETCH(QString, engine);
    Fx x(engine);
    insert(x.db(), {3, "{G1}"});
    const Confirmation c = ConfirmUse(x.db(), asked("{G1}"), "{G1}", {}, Now);
    QVERIFY2(c.ok, qPrintable(c.message));
    QCOMPARE(c.idCardNo, QStringLiteral("CHIP01"));
    QCOMPARE(c.stampTime, Now);
    // Balances after: shown less what the row took; points shown plus gained.
    QCOMPARE(x.rows("SELECT CardType, CardBrokeRate, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, UserCode, SourceRunTime "
                    "FROM CardShare_Client_OptList"),
             QStringList{"JK|0.8|70|15|12|001|2026-12-13 10:00:00"});
}

void TestCardUse::debitRefused_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");   // applied to the service's row
    QTest::addColumn<QString>("reply");    // the answer's GUID
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("message");
    const struct {
        const char* name;
        const char* change;
        const char* reply;
        const char* info;
        const char* message;
    } cases[] = {
        {"service refused", "", "{G1}", "卡内余额不足", "操作失败！\r\n\r\n卡内余额不足"},
        {"other guid", "", "{G2}", "", "指令标识码出错，操作失败！"},
        {"no row", "UPDATE CardShare_Client_OptList SET OptGUID = '{GX}'", "{G1}", "", "出错，未成功新增本地数据库操作的记录"},
        {"already confirmed", "UPDATE CardShare_Client_OptList SET SourceRunTime = '2026-12-13 09:00:00'", "{G1}", "",
         "本地数据库操作的记录已意外被确认，操作失败！"},
        {"other card", "UPDATE CardShare_Client_OptList SET CardNo = 'R0002'", "{G1}", "",
         "请求消费返回的卡号与当前操作不相同，操作失败！"},
        {"other money", "UPDATE CardShare_Client_OptList SET UseMoney = 30.01", "{G1}", "",
         "请求消费返回的消费金额与当前操作不相同，操作失败！"},
        {"null money", "UPDATE CardShare_Client_OptList SET UseMoney = NULL", "{G1}", "",
         "请求消费返回的消费金额与当前操作不相同，操作失败！"},
        {"other gift", "UPDATE CardShare_Client_OptList SET UseGiftMoney = 4", "{G1}", "",
         "请求消费返回的消费积分与当前操作不相同，操作失败！"},
    };
    for (const QString& e : TestDb::engines())
        for (const auto& c : cases)
            QTest::addRow("%s %s", qPrintable(e), c.name) << e << QString::fromUtf8(c.change) << QString::fromUtf8(c.reply)
                                                         << QString::fromUtf8(c.info) << QString::fromUtf8(c.message);
}

void TestCardUse::debitRefused()
{
    QFETCH(QString, engine);
    QFETCH(QString, change);
    QFETCH(QString, reply);
    QFETCH(QString, info);
    QFETCH(QString, message);
    Fx x(engine);
    insert(x.db(), {3, "{G1}"});
    if (!change.isEmpty()) x.db().exec(change);
    const QStringList before = x.all();
    const Confirmation c = ConfirmUse(x.db(), asked("{G1}"), reply, info, Now);
    QVERIFY(!c.ok);
    QVERIFY(!c.dbError);
    QCOMPARE(c.message, message);
    QCOMPARE(x.all(), before);
}

void TestCardUse::debitStampOnlyUnconfirmedFree()
{
    QFETCH(QString, engine);
    Fx x(engine);
    // A use claimed by a cancel meanwhile (or cancelled) is no voucher to make:
    // the stamp finds no row in that state, rolls back and says why.
    for (const QString& change : {QStringLiteral("UPDATE CardShare_Client_OptList SET RecvBillID = -1"),
                                  QStringLiteral("UPDATE CardShare_Client_OptList SET CancelSourceGUID = '{G1}'")}) {
        x.db().exec("DELETE FROM CardShare_Client_OptList");
        insert(x.db(), {3, "{G1}"});
        x.db().exec(change);
        const QStringList before = x.all();
        const Confirmation c = ConfirmUse(x.db(), asked("{G1}"), "{G1}", {}, Now);
        QVERIFY(!c.ok);
        QVERIFY(c.dbError);
        QVERIFY2(c.message.startsWith(QStringLiteral("处理时出错，原因：\r\n")), qPrintable(c.message));
        QCOMPARE(x.all(), before);
    }
    if (engine == QLatin1String("sqlite")) {
        // An empty text stands for unconfirmed as Null does.
        x.db().exec("DELETE FROM CardShare_Client_OptList");
        insert(x.db(), {3, "{G1}"});
        x.db().exec("UPDATE CardShare_Client_OptList SET SourceRunTime = ''");
        QVERIFY(ConfirmUse(x.db(), asked("{G1}"), "{G1}", {}, Now).ok);
    }
}

void TestCardUse::cancelConfirmed()
{
    QFETCH(QString, engine);
    Fx x(engine);
    const qint64 use = voucher(x.db(), "{S1}");
    UseCancel c;
    QCOMPARE(ReadUseForCancel(x.db(), use, c), QString());
    QCOMPARE(c.sourceGuid, QStringLiteral("{S1}"));
    c.optGuid = "{C1}";
    QVERIFY(ClaimForCancel(x.db(), c));
    const qint64 row = cancelRow(x.db(), "{C1}");
    CancelStamp stamp{"002", true, "009"};
    const Confirmation done = ConfirmCancel(x.db(), c, {"{C1}", "{S1}", {}}, stamp, Now);
    QVERIFY2(done.ok, qPrintable(done.message));
    QCOMPARE(done.id, row);
    QCOMPARE(x.rows("SELECT ID, CardType, UserCode, SourceRunTime, RecvBillID, CancelSourceGUID, Remark "
                    "FROM CardShare_Client_OptList ORDER BY ID"),
             (QStringList{QString::number(use) + "|JK|001|2026-12-13 09:30:00|null|{S1}|null",
                          QString::number(row) + "|JK|002|2026-12-13 10:00:00|null|{S1}|009授权撤消"}));
    // Once cancelled it is read as such.
    QCOMPARE(ReadUseForCancel(x.db(), use, c), QStringLiteral("该记录已撤消，不允许重复操作！"));
}

void TestCardUse::cancelRefused_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("info");
    QTest::addColumn<bool>("window"); // the use-cancel window's checks
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("released");
    const struct {
        const char* name;
        const char* change;
        const char* reply;
        const char* source;
        const char* info;
        bool window;
        const char* message;
        bool released;
    } cases[] = {
        {"service refused", "", "{C1}", "{S1}", "没有找到要撤消的操作", false, "操作失败！\r\n\r\n没有找到要撤消的操作", true},
        {"other guid", "", "{C2}", "{S1}", "", false, "指令标识码出错，操作失败！", false},
        {"other source", "", "{C1}", "{S9}", "", false, "返回的撤消源指令标识码出错，操作失败！", false},
        {"no cancel row", "UPDATE CardShare_Client_OptList SET OptGUID = '{CX}' WHERE OptType = 4", "{C1}", "{S1}", "",
         false, "出错，未成功新增本地数据库操作的记录", false},
        {"cancel row confirmed", "UPDATE CardShare_Client_OptList SET SourceRunTime = '2026-12-13 09:59:00' WHERE OptType = 4",
         "{C1}", "{S1}", "", false, "本地数据库操作的记录已意外被确认，操作失败！", false},
        {"other card", "UPDATE CardShare_Client_OptList SET CardNo = 'R0002' WHERE OptType = 4", "{C1}", "{S1}", "", false,
         "请求撤消返回的卡号与当前操作不相同，操作失败！", false},
        {"amount not negated", "UPDATE CardShare_Client_OptList SET UseMoney = 30 WHERE OptType = 4", "{C1}", "{S1}", "",
         false, "请求撤消返回的消费金额与当前操作不相同，操作失败！", false},
        {"gift at checkout", "UPDATE CardShare_Client_OptList SET UseGiftMoney = 5 WHERE OptType = 4", "{C1}", "{S1}", "",
         false, "请求撤消返回的消费积分与当前操作不相同，操作失败！", false},
        {"gift in window", "UPDATE CardShare_Client_OptList SET UseGiftMoney = NULL WHERE OptType = 4", "{C1}", "{S1}", "",
         true, "请求撤消返回的消费赠送金额与当前操作不相同，操作失败！", false},
        {"points in window", "UPDATE CardShare_Client_OptList SET GainJiFen = NULL WHERE OptType = 4", "{C1}", "{S1}", "",
         true, "请求撤消返回的获取积分与当前操作不相同，操作失败！", false},
        {"source taken", "UPDATE CardShare_Client_OptList SET RecvBillID = 7 WHERE OptType = 3", "{C1}", "{S1}", "", false,
         "源消费凭证记录已结帐使用，不能撤消！", false},
        {"source cancelled", "UPDATE CardShare_Client_OptList SET CancelSourceGUID = '{S1}' WHERE OptType = 3", "{C1}",
         "{S1}", "", false, "源消费凭证记录已撤消，不允许重复操作！", false},
    };
    for (const QString& e : TestDb::engines())
        for (const auto& c : cases)
            QTest::addRow("%s %s", qPrintable(e), c.name)
                << e << QString::fromUtf8(c.change) << QString::fromUtf8(c.reply) << QString::fromUtf8(c.source)
                << QString::fromUtf8(c.info) << c.window << QString::fromUtf8(c.message) << c.released;
}

void TestCardUse::cancelRefused()
{
    QFETCH(QString, engine);
    QFETCH(QString, change);
    QFETCH(QString, reply);
    QFETCH(QString, source);
    QFETCH(QString, info);
    QFETCH(bool, window);
    QFETCH(QString, message);
    QFETCH(bool, released);
    Fx x(engine);
    const qint64 use = voucher(x.db(), "{S1}");
    UseCancel c;
    QCOMPARE(ReadUseForCancel(x.db(), use, c), QString());
    c.optGuid = "{C1}";
    QVERIFY(ClaimForCancel(x.db(), c));
    cancelRow(x.db(), "{C1}");
    if (!change.isEmpty()) x.db().exec(change);
    const QStringList before = x.all();
    const Confirmation done = ConfirmCancel(x.db(), c, {reply, source, info}, {"002", window, {}}, Now);
    QVERIFY(!done.ok);
    QCOMPARE(done.message, message);
    // A refusal gives the voucher back; anything else leaves it claimed, to
    // be tried again, and writes nothing.
    if (released) {
        QCOMPARE(x.rows("SELECT RecvBillID, Remark FROM CardShare_Client_OptList WHERE ID = ?", {use}),
                 QStringList{"null|null"});
    } else {
        QCOMPARE(x.all(), before);
    }
}

void TestCardUse::cancelStampRollsBack()
{
    QFETCH(QString, engine);
    Fx x(engine);
    const qint64 use = voucher(x.db(), "{S1}");
    UseCancel c;
    ReadUseForCancel(x.db(), use, c);
    c.optGuid = "{C1}";
    QVERIFY(ClaimForCancel(x.db(), c));
    cancelRow(x.db(), "{C1}");
    // The claim passed on to a later try meanwhile: the source no longer
    // counts for this request, so the cancel row written first is undone.
    x.db().exec("UPDATE CardShare_Client_OptList SET Remark = '{C2}' WHERE ID = ?", {use});
    const QStringList before = x.all();
    const Confirmation done = ConfirmCancel(x.db(), c, {"{C1}", "{S1}", {}}, {"002", false, {}}, Now);
    QVERIFY(!done.ok);
    QVERIFY(done.dbError);
    QVERIFY2(done.message.startsWith(QStringLiteral("处理时出错，原因：\r\n")), qPrintable(done.message));
    QCOMPARE(x.all(), before);
}

// The engine undoes the confirmation for a deadlock another program caused,
// after the cancel row's stamp: the service has answered already, so it runs
// again from its start and confirms once, as the window expects.
void TestCardUse::cancelRunAgainAfterDeadlock()
{
    QFETCH(QString, engine);
    Fx x(engine);
    const qint64 use = voucher(x.db(), "{S1}");
    UseCancel c;
    ReadUseForCancel(x.db(), use, c);
    c.optGuid = "{C1}";
    QVERIFY(ClaimForCancel(x.db(), c));
    const qint64 row = cancelRow(x.db(), "{C1}");
    bool undone = false;
    x.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (undone || !sql.startsWith(QStringLiteral("UPDATE CardShare_Client_OptList SET CancelSourceGUID"))) return;
        undone = true;
        throw db::DbError(QStringLiteral("deadlock detected"), sql, db::DbError::Kind::Deadlock);
    });
    const int retries = x.db().transactionRetries();
    const Confirmation done = ConfirmCancel(x.db(), c, {"{C1}", "{S1}", {}}, {"002", false, {}}, Now);
    x.db().setStatementObserver({});
    QVERIFY(undone);
    QVERIFY2(done.ok, qPrintable(done.message));
    QCOMPARE(done.id, row);
    QCOMPARE(x.db().transactionRetries(), retries + 1);
    QCOMPARE(x.rows("SELECT ID, UserCode, SourceRunTime, RecvBillID, CancelSourceGUID, Remark "
                    "FROM CardShare_Client_OptList ORDER BY ID"),
             (QStringList{QString::number(use) + "|001|2026-12-13 09:30:00|null|{S1}|null",
                          QString::number(row) + "|002|2026-12-13 10:00:00|null|{S1}|null"}));
}

// The engine undoes the claim of a use, and then the claim's release, for a
// deadlock: each runs again, once, and ends as it would have.
void TestCardUse::claimRunAgainAfterDeadlock()
{
    QFETCH(QString, engine);
    Fx x(engine);
    const qint64 use = voucher(x.db(), "{S1}");
    UseCancel c;
    ReadUseForCancel(x.db(), use, c);
    c.optGuid = "{C1}";
    const int retries = x.db().transactionRetries();
    {
        DeadlockOnce deadlock(x.db(), [](const QString& sql) {
            return sql.startsWith(QStringLiteral("UPDATE CardShare_Client_OptList SET RecvBillID = ?"));
        });
        QVERIFY(ClaimForCancel(x.db(), c));
        QVERIFY(deadlock.fired());
    }
    QCOMPARE(c.claimGuid, QStringLiteral("{C1}"));
    QCOMPARE(x.rows("SELECT RecvBillID, Remark FROM CardShare_Client_OptList WHERE ID = ?", {use}), QStringList{"-1|{C1}"});
    {
        DeadlockOnce deadlock(x.db(), [](const QString& sql) {
            return sql.startsWith(QStringLiteral("UPDATE CardShare_Client_OptList SET RecvBillID = NULL"));
        });
        ReleaseClaim(x.db(), c);
        QVERIFY(deadlock.fired());
    }
    QCOMPARE(x.db().transactionRetries(), retries + 2);
    QCOMPARE(x.rows("SELECT RecvBillID, Remark FROM CardShare_Client_OptList WHERE ID = ?", {use}), QStringList{"null|null"});
}

void TestCardUse::claim()
{
    QFETCH(QString, engine);
    Fx x(engine);
    const qint64 use = voucher(x.db(), "{S1}");
    UseCancel c;
    ReadUseForCancel(x.db(), use, c);
    c.optGuid = "{C1}";
    QVERIFY(ClaimForCancel(x.db(), c));
    // A second window reading the claimed use sees the earlier request; a
    // claim of its own as if the use were free is refused.
    UseCancel other;
    QCOMPARE(ReadUseForCancel(x.db(), use, other), QString());
    QCOMPARE(other.claimGuid, QStringLiteral("{C1}"));
    UseCancel blind = other;
    blind.claimGuid.clear();
    blind.optGuid = "{C3}";
    QVERIFY(!ClaimForCancel(x.db(), blind));
    // No answer came: nothing the service wrote yet, so the retry asks again
    // under a new GUID and the claim passes to it.
    QVERIFY(!EarlierCancelWritten(x.db(), other));
    other.optGuid = "{C2}";
    QVERIFY(ClaimForCancel(x.db(), other));
    QCOMPARE(x.rows("SELECT RecvBillID, Remark FROM CardShare_Client_OptList WHERE ID = ?", {use}),
             QStringList{"-1|{C2}"});
    // The service did carry out that try: the next one confirms its row.
    cancelRow(x.db(), "{C2}");
    UseCancel again;
    ReadUseForCancel(x.db(), use, again);
    QVERIFY(EarlierCancelWritten(x.db(), again));
    again.optGuid = again.claimGuid;
    QVERIFY(ConfirmCancel(x.db(), again, {"{C2}", "{S1}", {}}, {"001", true, {}}, Now).ok);
    // A taken or cancelled use is never claimed.
    const qint64 taken = voucher(x.db(), "{S2}");
    x.db().exec("UPDATE CardShare_Client_OptList SET RecvBillID = 9 WHERE ID = ?", {taken});
    UseCancel t{taken, "R0001", "CHIP01", "{S2}", "{C4}"};
    QVERIFY(!ClaimForCancel(x.db(), t));
    QCOMPARE(ReadUseForCancel(x.db(), taken, t), QStringLiteral("该记录已结帐使用，不能撤消！"));
    QCOMPARE(ReadUseForCancel(x.db(), 999, t), QStringLiteral("出错，未找到该凭证记录"));
}

void TestCardUse::useCancelList()
{
    QFETCH(QString, engine);
    Fx x(engine);
    auto add = [&](const char* guid, QVariant confirmed, QVariant user, QVariant recv = {}, QVariant cancelled = {},
                   qint32 wk = OwnWk, QVariant tagTime = QStringLiteral("2026-12-13 09:00:00")) {
        OptRow r;
        r.guid = guid;
        r.sourceRunTime = confirmed;
        r.userCode = user;
        r.recvBillID = recv;
        r.cancelSourceGUID = cancelled;
        r.sourceWk = wk;
        r.tagRunTime = tagTime;
        return insert(x.db(), r);
    };
    const qint64 own = add("{A}", "2026-12-13 09:59:00", "001");
    add("{B}", "2026-12-13 09:51:00", "002");                  // another cashier's, 9 minutes: not yet
    const qint64 tenMin = add("{C}", "2026-12-13 09:50:00", "002");
    add("{D}", "2026-12-13 09:00:00", "001", 12);                // taken
    add("{E}", "2026-12-13 09:00:00", "001", {}, "{E}");        // cancelled
    add("{F}", "2026-12-13 09:00:00", "001", {}, {}, 6);         // another workstation's
    const qint64 claimed = add("{G}", "2026-12-13 09:00:00", "002", ClaimedForCancel);
    const qint64 neverConfirmed = add("{H}", {}, {}, {}, {}, OwnWk, "2026-12-13 09:58:00");
    add("{I}", {}, {}, {}, {}, OwnWk, "2026-12-13 09:59:00");  // a window may still be waiting for it
    QStringList got;
    const db::RecordSet list = UseCancelList(x.db(), OwnWk, "001", Now);
    for (int i = 0; i < list.size(); ++i)
        got << QString::number(list.at(i).toInt("ID")) + ':' + list.at(i).text("State");
    QCOMPARE(got, (QStringList{QString::number(neverConfirmed) + ':' + UnconfirmedMark,
                               QString::number(claimed) + ':' + ClaimedMark, QString::number(tenMin) + ':',
                               QString::number(own) + ':'}));
}

// The connection goes at the COMMIT of a debit's stamp, a cancel's claim or
// a cancel's stamp: its answer lost, the row is found stamped (claimed) and
// the confirmation goes on as done, its key committed with it; the COMMIT
// lost, it is not done and told so, the rows and the keys as they were.
// What a stamp told as not known comes to is keptCommit's. PostgreSQL only:
// a SQLite file has no network to lose an answer on.
void TestCardUse::unansweredCommit_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("fault");
    const int lost = int(CommitRelay::Fault::AnswerLost), dropped = int(CommitRelay::Fault::CommitLost);
    for (const char* op : {"debit", "claim", "cancel"}) {
        QTest::addRow("%s: answer lost", op) << QString::fromLatin1(op) << lost;
        QTest::addRow("%s: commit lost", op) << QString::fromLatin1(op) << dropped;
    }
}

void TestCardUse::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, op);
    QFETCH(int, fault);
    const bool done = fault == int(CommitRelay::Fault::AnswerLost);
    CommitRelay relay(CommitRelay::testServer());
    Fx x(QStringLiteral("pg"));
    UseCancel c;
    qint64 row = 0;
    if (op == "debit") {
        row = insert(x.db(), {3, "{G1}"});
    } else {
        const qint64 use = voucher(x.db(), "{S1}");
        QCOMPARE(ReadUseForCancel(x.db(), use, c), QString());
        c.optGuid = "{C1}";
        row = use;
        if (op == "cancel") {
            QVERIFY(ClaimForCancel(x.db(), c));
            row = cancelRow(x.db(), "{C1}");
        }
    }
    const QStringList before = x.all();
    const QStringList keysBefore = commitkeyrows::all(x.db());
    const std::unique_ptr<db::Database> till = db::Database::open(relay.through(x.t.info()));
    relay.arm(CommitRelay::Fault(fault));
    Confirmation r;
    bool claimed = false;
    bool lostTold = false;
    if (op == "debit") {
        r = ConfirmUse(*till, asked("{G1}"), "{G1}", {}, Now);
    } else if (op == "cancel") {
        r = ConfirmCancel(*till, c, {"{C1}", "{S1}", {}}, {"002", true, {}}, Now);
    } else {
        try {
            claimed = ClaimForCancel(*till, c);
        } catch (const db::DbError& e) {
            lostTold = e.lostConnection() && !e.commitOutcomeUnknown();
        }
    }
    QCOMPARE(relay.fired(), 1);
    if (!done) {
        if (op == "claim") {
            QVERIFY(lostTold);
        } else {
            QVERIFY(!r.ok && r.dbError && !r.outcomeUnknown);
            QVERIFY2(r.message.startsWith(QStringLiteral("处理时出错，原因：\r\n与数据库服务器的连接断开了")), qPrintable(r.message));
        }
        QCOMPARE(x.all(), before);
        QCOMPARE(commitkeyrows::all(x.db()), keysBefore);
        return;
    }
    // One key more: this operation's, which the look-up found.
    QCOMPARE(commitkeyrows::dropAdded(x.db(), keysBefore), 1);
    if (op == "claim") {
        QVERIFY(claimed);
        QCOMPARE(x.rows("SELECT RecvBillID, Remark FROM CardShare_Client_OptList WHERE ID = ?", {row}),
                 QStringList{"-1|{C1}"});
        return;
    }
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.id, row);
    QCOMPARE(x.rows("SELECT SourceRunTime FROM CardShare_Client_OptList WHERE ID = ?", {row}), QStringList{Now});
    if (op == "cancel")
        QCOMPARE(x.rows("SELECT CancelSourceGUID, RecvBillID FROM CardShare_Client_OptList WHERE ID = ?", {c.sourceId}),
                 QStringList{"{S1}|null"});
}

void TestCardUse::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    addRows({"debit"});
    // A voucher is cancelled once: no other cancel of it, and none to ask
    // about again once one is found in.
    addRows({"voucher cancel"}, {Scenario::SettledByReturn, Scenario::NotInByReturn, Scenario::StillAway});
}

void TestCardUse::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    CommitRelay relay(CommitRelay::testServer());
    Fx x(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    // The service, to hear of the kept confirmation once it is found in.
    HandleKeptShareCommits();
    const std::unique_ptr<db::Database> svcDb = x.t.openAnother();
    cardsharesvc::ShareService svc(*svcDb, 1);
    QVERIFY(svc.start());
    const keptcommits::KeptOperation op = keptOperationNamed(name, x);
    relay.share(x.t.info());
    keptcommits::KeptCommitRun(op, relay, x.t.info(), boxes).run(keptcommits::Scenario(scenario));
    if (QTest::currentTestFailed()) return;

    // Found in, the service is told the row is complete, once, as the
    // window tells it after a commit it knows of; not in, nothing is sent.
    // The table's later requests are confirmed without a window, which
    // would complete them itself.
    if (keptcommits::Scenario(scenario) == keptcommits::Scenario::NotInByReturn) {
        QCOMPARE(svc.sessionCount(), 0);
        QCOMPARE(x.db().scalar("SELECT COUNT(*) FROM CardShare_Client_LoginTemp WHERE Type = 0").toInt(), 0);
        return;
    }
    const QString first = requestGuid(name == "debit" ? u'G' : u'C', 1);
    QTRY_COMPARE_WITH_TIMEOUT(svc.completed(), QStringList{first}, kLoadedWaitMs);
    const auto frame = std::find_if(svc.received().cbegin(), svc.received().cend(), [](const ShareFrame& f) {
        return f.command == QLatin1String("CardOpt_Complete");
    });
    QCOMPARE(frame->payload, QStringLiteral("IDCardNo::CHIP01@Cut@CardNo::R0001@Cut@ModiTime::") + Now);
}

QTEST_MAIN(TestCardUse)
#include "tst_carduse.moc"
