// The mobile-payment window's orders against the in-process gateway
// stand-in: the local log before and after each request, what is handed
// back, the poll, the unpaid list's check, the refund check, the mini-app's
// silent wait, and each command through a database failure.
#include "CommitKeyRows.h"
#include "CommitRelay.h"
#include "FailEachWrite.h"
#include "KeptCommitTable.h"
#include "MiniApp.h"
#include "PayGateway.h"
#include "ScriptedBoxes.h"
#include "StopWaiting.h"
#include "TestDb.h"
#include "PricedVenue.h"
#include "checkout/PayRecords.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "mobilepay/Gateway.h"
#include "mobilepay/GatewayHttp.h"
#include "mobilepay/MerchantSettings.h"
#include "mobilepay/OrderFlow.h"

#include <QScopeGuard>
#include <QtTest>
#include <memory>

using namespace mobilepay;

namespace {

const MerchantSettings Wx{QStringLiteral("商户A"), QStringLiteral("收银"), QStringLiteral("key-1"), QStringLiteral("11")};
const MerchantSettings Ali{QStringLiteral("支付宝商户"), QStringLiteral("收银"), QStringLiteral("key-2"), QStringLiteral("12")};
const QString PayCode = QStringLiteral("134567890123456789");

// What the window was asked to do, in order.
struct Host : PayWindowHost {
    QStringList log;
    QByteArray picture;
    bool closed = false;
    void ShowPayTip(bool qr, bool cancel, bool poll, const QString& text) override
    {
        log << QStringLiteral("tip:%1%2%3:%4").arg(qr).arg(cancel).arg(poll).arg(text);
    }
    void HidePayTip() override { log << QStringLiteral("hide"); }
    void Message(const QString& text, bool critical) override { log << (critical ? QStringLiteral("!") : QString()) + text; }
    bool ShowQRPicture(const QByteArray& p) override
    {
        picture = p;
        return !p.isEmpty();
    }
    void ShowList(int index) override { log << QStringLiteral("list:%1").arg(index); }
    void FocusPayCode() override { log << QStringLiteral("focus"); }
    void CloseWindow() override { closed = true; }
    // The waiting panel's last change took it down.
    bool panelDown() const
    {
        for (auto it = log.crbegin(); it != log.crend(); ++it)
            if (it->startsWith(u"tip:") || *it == u"hide") return *it == u"hide";
        return false;
    }
    QStringList messages() const
    {
        QStringList m;
        for (const QString& s : log)
            if (!s.startsWith(u"tip:") && s != u"hide" && !s.startsWith(u"list:") && s != u"focus") m << s;
        return m;
    }
};

struct Station {
    explicit Station(const QString& engine)
        : t(engine), venue(t.db()), http([this]() -> db::Database& { return t.db(); }),
          flow(t.db(), http, host)
    {
        gw.options().merchants = {{Wx.clientName, Wx.subject, Wx.secretKey}, {Ali.clientName, Ali.subject, Ali.secretKey}};
        listening = gw.listen();
        SaveGatewayEndpoint(t.db(), {gw.baseAddress(), QStringLiteral("CashierPay")});
        http.setSettingsSource([](db::Database&, const QString& payType) {
            return payType == QStringLiteral("微信") ? Wx : Ali;
        });
        MobilePays = {MobilePayItem{}};
        MobilePaidFlag = 0;
        MobileReqCancel = 0;
    }
    OrderContext context(const char* amount) const
    {
        return {Money::parse(QString::fromLatin1(amount)), QStringLiteral("消费"), QStringLiteral("001"),
                QStringLiteral("前台")};
    }
    db::RecordSet rows() { return t.db().query("SELECT * FROM MobilePay_List ORDER BY ID"); }
    // For FailEachWrite: the orders' rows and the keys as text.
    db::Database& db() { return t.db(); }
    QString snapshot()
    {
        return (TestDb::rowsOf(t.db(), "SELECT ID, R_OrderID, R_IsPaid, R_IsFail, R_TimeEnd, PayMoney, Recv_SourceID "
                                       "FROM MobilePay_List ORDER BY ID")
                + commitkeyrows::all(t.db()))
            .join(u'\n');
    }
    // The database goes as the gateway receives the `nth` request to `path`.
    void databaseGoesAt(const QString& path, int nth = 1)
    {
        QObject::connect(&gw, &PayGateway::requestReceived, &gw, [this, path, nth, seen = 0](const QString& p) mutable {
            if (p.endsWith(path) && ++seen == nth) t.databaseGoes();
        });
    }

    TestDb t;
    PricedVenue venue;
    PayGateway gw;
    HttpGateway http;
    Host host;
    OrderFlow flow;
    ScriptedBoxes boxes;
    bool listening = false;
};

// An order paid at once by a pay code, as the window sends it, on the
// station's shared connection (KeptCommitTable.h); the kept order is the one
// request 0 made, whose row is known once made. The same again is what the
// cashier told not known is asked to do: the order looked up in the unpaid
// list, as loaded before. Each order is its own: no other request on it.
void keptOrder(keptcommits::KeptOperation& op, Station& s)
{
    using keptcommits::Told;
    op.kind = MobilePayKind;
    op.unknownBoxes = 0; // the window tells it
    op.written = [&s] { return s.t.db().scalar("SELECT COUNT(*) FROM MobilePay_List WHERE R_IsPaid = 1").toInt(); };
    auto listed = std::make_shared<UnpaidOrderRow>();
    op.run = [&op, &s, listed](int n) {
        OrderFlow flow(db::AdoConn(), s.http, s.host);
        s.host.log.clear();
        s.host.closed = false;
        if (n == 0) {
            flow.CreatePayOrder(WxPayCode, s.context("12.5"), PayCode);
            const db::Row row = s.t.db().query("SELECT ID, LocalOrderCode FROM MobilePay_List ORDER BY ID DESC").first();
            op.subject = row.text("ID");
            *listed = {row.toInt("ID"), WxPayCode, Money::parse("12.5"), {}, {}, row.text("LocalOrderCode"), {}};
            if (s.host.closed) return Told::Done;
            return s.host.messages().value(0).contains(CommitUnknownText(MobilePayOperation)) ? Told::Unknown
                                                                                             : Told::Failed;
        }
        const qsizetype asked = s.gw.received().size();
        flow.CheckUnpaidOrder(*listed);
        if (s.gw.received().size() == asked) return Told::Refused;
        return s.host.messages() == QStringList{"该订单已支付成功"} ? Told::Done : Told::Failed;
    };
}

} // namespace

class TestOrderFlow : public QObject {
    Q_OBJECT
private slots:
    void names();
    void refusedBeforeAnything_data();
    void refusedBeforeAnything();
    void payCodePaidAtOnce_data() { ENGINE_DATA(); }
    void payCodePaidAtOnce();
    void qrOrderPaidByThePoll_data() { ENGINE_DATA(); }
    void qrOrderPaidByThePoll();
    void creationFailures_data() { ENGINE_DATA(); }
    void creationFailures();
    void unansweredOrderIsListedAndFound_data() { ENGINE_DATA(); }
    void unansweredOrderIsListedAndFound();
    void pollFailedAndCancelled_data() { ENGINE_DATA(); }
    void pollFailedAndCancelled();
    void refundCheck_data() { ENGINE_DATA(); }
    void refundCheck();
    void miniAppWaitIsSilent_data() { ENGINE_DATA(); }
    void miniAppWaitIsSilent();
    void commandsThroughOutage_data();
    void commandsThroughOutage();
    void orderNeverSent_data() { ENGINE_DATA(); }
    void orderNeverSent();
    void refundCheckFailingAtEachWrite_data() { ENGINE_DATA(); }
    void refundCheckFailingAtEachWrite();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

void TestOrderFlow::names()
{
    QCOMPARE(DeviceNameOf("001", "前台"), QStringLiteral("收银PC-001(前台)"));
    QCOMPARE(DeviceNameOf("001", ""), QStringLiteral("收银PC-001"));
    QCOMPARE(DeviceNameOf("001", "001"), QStringLiteral("收银PC-001"));
    QCOMPARE(DeviceNameOf("001", " 一个非常非常非常非常非常非常非常长的收银员名字 ").size(), 30);
    QCOMPARE(PayCodeKind("134567890123456789"), int(WxPayCode));
    QCOMPARE(PayCodeKind("104567890123456789"), int(WxPayCode));
    QCOMPARE(PayCodeKind("284567890123456789"), int(AliPayCode));
    QCOMPARE(PayCodeKind("164567890123456789"), int(AliPayCode));
}

void TestOrderFlow::refusedBeforeAnything_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        const QByteArray p = e.toLatin1() + ": ";
        QTest::newRow(p + "zero") << e << 1 << "0" << "" << "支付金额必须要大于0";
        QTest::newRow(p + "below one fen") << e << 1 << "0.0049" << "" << "支付金额必须要大于0";
        QTest::newRow(p + "negative") << e << 2 << "-5" << PayCode << "支付金额必须要大于0";
        QTest::newRow(p + "17 digits") << e << 2 << "5" << "13456789012345678" << "付款码格式不正确";
        QTest::newRow(p + "19 digits") << e << 2 << "5" << "1345678901234567890" << "付款码格式不正确";
        QTest::newRow(p + "a letter") << e << 12 << "5" << "28456789012345678A" << "付款码格式不正确";
    }
}

void TestOrderFlow::refusedBeforeAnything()
{
    QFETCH(QString, engine);
    QFETCH(int, kind);
    QFETCH(QString, amount);
    QFETCH(QString, code);
    QFETCH(QString, message);
    Station s(engine);
    QVERIFY(s.listening);
    s.flow.CreatePayOrder(kind, s.context(qPrintable(amount)), code);
    QCOMPARE(s.host.messages(), QStringList{message});
    QCOMPARE(s.rows().size(), 0);
    QVERIFY(s.gw.received().isEmpty());
}

void TestOrderFlow::payCodePaidAtOnce()
{
    QFETCH(QString, engine);
    Station s(engine);
    s.flow.CreatePayOrder(WxPayCode, s.context("12.5"), PayCode);
    QCOMPARE(s.host.messages(), QStringList{"支付成功"});
    QVERIFY(s.host.closed);
    QCOMPARE(s.gw.received().size(), 1);
    const auto& sent = s.gw.received().first();
    QCOMPARE(sent.value("Amount"), QStringLiteral("1250"));
    QCOMPARE(sent.value("PayCode"), PayCode);
    QCOMPARE(sent.value("DeviceName"), QStringLiteral("收银PC-001(前台)"));

    const db::RecordSet rs = s.rows();
    QCOMPARE(rs.size(), 1);
    const db::Row& r = rs.first();
    QCOMPARE(r.toInt("R_IsPaid"), 1);
    QCOMPARE(r.toInt("R_IsFail"), 0);
    QCOMPARE(r.toInt("Payway"), 2);
    QCOMPARE(r.text("SubmitUser"), QStringLiteral("001"));
    QCOMPARE(r.text("LocalOrderCode"), sent.value("Attach"));
    QVERIFY(!r.text("R_OrderID").isEmpty());
    QCOMPARE(MobilePays.size(), 1);
    QCOMPARE(qint64(MobilePays[0].ID), r.toInt("ID"));
    QCOMPARE(MobilePays[0].Payway, 2);
    QCOMPARE(MobilePays[0].PayMoney, Money::parse("12.5"));
}

void TestOrderFlow::qrOrderPaidByThePoll()
{
    QFETCH(QString, engine);
    Station s(engine);
    s.gw.options().payMode = PayGateway::PayMode::WhenTold;
    s.flow.CreatePayOrder(AliQrCode, s.context("30"), QString());
    QVERIFY(s.host.messages().isEmpty());
    QVERIFY(!s.host.picture.isEmpty());
    QCOMPARE(s.host.log.last(), QStringLiteral("tip:111:请等待用户支付"));
    QCOMPARE(s.flow.watched().payway, int(AliQrCode));
    const QString gatewayId = s.flow.watched().orderId;
    QVERIFY(!gatewayId.isEmpty());
    // The picture is the order's QR code.
    QCOMPARE(QImage::fromData(s.host.picture).isNull(), false);

    s.flow.PollTick(); // not paid yet: nothing changes
    QVERIFY(s.host.messages().isEmpty());
    QVERIFY(s.rows().first().isNull("R_IsPaid") == false);
    QCOMPARE(s.rows().first().toInt("R_IsPaid"), 0);

    QVERIFY(s.gw.pay(gatewayId));
    s.flow.PollTick();
    QCOMPARE(s.host.messages(), QStringList{"支付成功"});
    QVERIFY(s.host.closed);
    QCOMPARE(s.rows().first().toInt("R_IsPaid"), 1);
    QVERIFY(!s.rows().first().isNull("R_TimeEnd"));
    QCOMPARE(MobilePays[0].PayMoney, Money::fromInt(30));
    QCOMPARE(MobilePays[0].Payway, int(AliQrCode));
}

void TestOrderFlow::creationFailures()
{
    QFETCH(QString, engine);
    {
        // Answered failed: no row is left.
        Station s(engine);
        s.gw.options().fault = PayGateway::Fault::PaymentFails;
        s.flow.CreatePayOrder(WxPayCode, s.context("8"), PayCode);
        QCOMPARE(s.host.messages().size(), 1);
        QVERIFY(s.host.messages().first().startsWith(QStringLiteral("支付失败，")));
        QCOMPARE(s.rows().size(), 0);
        QCOMPARE(s.host.log.last(), QStringLiteral("focus"));
    }
    {
        // Nothing sent (no merchant): no row.
        Station s(engine);
        s.http.setSettingsSource([](db::Database&, const QString&) { return MerchantSettings{}; });
        s.flow.CreatePayOrder(WxQrCode, s.context("8"), QString());
        QCOMPARE(s.host.messages().size(), 1);
        QVERIFY(s.host.messages().first().startsWith(QStringLiteral("!支付失败！")));
        QCOMPARE(s.rows().size(), 0);
        QVERIFY(s.gw.received().isEmpty());
    }
    {
        // Paid with another amount than asked: the log and the hand-back
        // carry what was taken.
        Station s(engine);
        s.gw.options().fault = PayGateway::Fault::OtherAmount;
        s.boxes.answer(box::vbOK);
        s.flow.CreatePayOrder(WxPayCode, s.context("12.5"), PayCode);
        QVERIFY(s.host.closed);
        QCOMPARE(s.rows().first().money("PayMoney"), Money::parse("12.51"));
        QCOMPARE(MobilePays[0].PayMoney, Money::parse("12.51"));
    }
}

void TestOrderFlow::unansweredOrderIsListedAndFound()
{
    QFETCH(QString, engine);
    Station s(engine);
    // The gateway takes the order but its answer never arrives.
    s.gw.options().payMode = PayGateway::PayMode::WhenTold;
    s.gw.options().fault = PayGateway::Fault::ServerError;
    s.flow.CreatePayOrder(WxQrCode, s.context("20"), QString());
    QCOMPARE(s.host.messages().size(), 1);
    QCOMPARE(s.rows().size(), 1);
    QVERIFY(s.rows().first().isNull("R_IsPaid"));
    QVERIFY(s.rows().first().isNull("R_OrderID"));

    // The unpaid list offers it by its local code.
    const auto unpaid = LoadUnpaidOrders(s.t.db(), QDateTime::currentDateTime().addSecs(60));
    QCOMPARE(unpaid.size(), 1);
    QVERIFY(unpaid[0].orderId.isEmpty());
    QCOMPARE(unpaid[0].localOrderCode, s.rows().first().text("LocalOrderCode"));
}

void TestOrderFlow::pollFailedAndCancelled()
{
    QFETCH(QString, engine);
    Station s(engine);
    s.gw.options().payMode = PayGateway::PayMode::WhenTold;
    s.flow.CreatePayOrder(WxPayCode, s.context("9"), PayCode);
    const QString id = s.flow.watched().orderId;
    QVERIFY(!id.isEmpty());
    QVERIFY(s.gw.fail(id, QStringLiteral("余额不足")));
    s.host.log.clear();
    s.flow.PollTick();
    QCOMPARE(s.host.messages(), QStringList{"支付失败，余额不足"});
    QVERIFY(s.host.log.contains("list:1"));
    QCOMPARE(s.rows().first().toInt("R_IsFail"), 1);
    QVERIFY(!s.host.closed);

    // A cancel while the poll's query waits ends it without a word.
    s.host.log.clear();
    s.gw.options().fault = PayGateway::Fault::Silent;
    QTimer::singleShot(50, [] { MobileReqCancel = -1; });
    s.flow.PollTick();
    QVERIFY(s.host.messages().isEmpty());
    QCOMPARE(s.host.log, QStringList{"hide"});
}

void TestOrderFlow::refundCheck()
{
    QFETCH(QString, engine);
    Station s(engine);
    for (int i = 0; i < 3; ++i) {
        s.flow.CreatePayOrder(WxPayCode, s.context("5"), PayCode);
        QVERIFY(s.host.closed);
        s.host.closed = false;
    }
    auto rows = LoadPaidOrders(s.t.db());
    QCOMPARE(rows.size(), 3);
    // Nothing ticked.
    s.host.log.clear();
    s.flow.CheckRefunds(rows);
    QCOMPARE(s.host.messages(), QStringList{"请选择要使用的支付订单！"});

    for (auto& r : rows) r.sel = true;
    s.host.log.clear();
    s.flow.CheckRefunds(rows);
    QCOMPARE(s.host.messages(), QStringList{"查询的所有订单都未退款！"});

    QVERIFY(s.gw.refund(rows[1].orderId));
    s.host.log.clear();
    s.flow.CheckRefunds(rows);
    QCOMPARE(s.host.messages(), QStringList{"已有 1 笔订单已退款！"});
    QVERIFY(s.host.log.contains("list:0"));
    QVERIFY(s.host.log.contains("tip:010:正在查询订单-3"));
    // The refunded order is no longer offered to a bill.
    const auto after = LoadPaidOrders(s.t.db());
    QCOMPARE(after.size(), 2);
    for (const auto& r : after) QVERIFY(r.id != rows[1].id);
}

void TestOrderFlow::miniAppWaitIsSilent()
{
    QFETCH(QString, engine);
    Station s(engine);
    // The guest's order in the mini-app, open at the gateway and logged here.
    PayGateway::Order o;
    o.fen = 8800;
    o.payway = QStringLiteral("wx_jsapi");
    o.clientName = Wx.clientName;
    const QString id = s.gw.addOrder(o);
    s.t.db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_OrderID, R_IsPaid, R_IsFail, SubmitTime) "
                  "VALUES (3, '88', ?, 0, 0, GETDATE())", {id});
    const qint64 row = s.t.db().lastInsertId();

    s.flow.WatchAppOrder({row, id, QString(), 3});
    QCOMPARE(s.host.log.first(), QStringLiteral("tip:011:等待用户支付"));
    QVERIFY(!s.host.closed);
    QVERIFY(s.gw.pay(id));
    s.flow.PollTick();
    QVERIFY(s.host.closed);
    QVERIFY(s.host.messages().isEmpty());
    QCOMPARE(MobilePaidFlag, -1);
    QCOMPARE(qint64(MobilePays[0].ID), row);
    QCOMPARE(MobilePays[0].PayMoney, Money::fromInt(88));
}

void TestOrderFlow::commandsThroughOutage_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("command");
    for (const QString& e : TestDb::engines())
        for (const char* c : {"pay code", "qr", "unpaid check", "refund check"}) TestDb::newRow(e, c) << QString::fromLatin1(c);
}

// The database goes while the gateway answers a command. The command tells
// its own failure in the station's words (an order that may have been
// charged: look in the lists first), takes the waiting panel down, puts the
// watched order back, and leaves the orders' rows as they were; once the
// database is back, the lists find what the gateway did.
void TestOrderFlow::commandsThroughOutage()
{
    QFETCH(QString, engine);
    QFETCH(QString, command);
    Station s(engine);
    const bool creates = command == u"pay code" || command == u"qr";
    // Two orders before, the second the one watched: open and paid since
    // for the unpaid list's check, paid and refunded since for the refund
    // check.
    QVector<qint64> earlier;
    if (!creates) {
        const bool refunds = command == u"refund check";
        s.gw.options().payMode = refunds ? PayGateway::PayMode::AtOnce : PayGateway::PayMode::WhenTold;
        for (int i = 0; i < 2; ++i) {
            s.flow.CreatePayOrder(WxPayCode, s.context("5"), PayCode);
            earlier << s.t.db().scalar("SELECT MAX(ID) FROM MobilePay_List").toLongLong();
        }
        for (const PayGateway::Order& o : s.gw.orders()) QVERIFY(refunds ? s.gw.refund(o.id) : s.gw.pay(o.id));
    }
    s.gw.options().payMode = command == u"qr" ? PayGateway::PayMode::WhenTold : PayGateway::PayMode::AtOnce;
    s.host.closed = false;
    const qint32 taken = MobilePays[0].ID;
    const WatchedOrder watched = s.flow.watched();
    const QString before = s.snapshot();
    s.host.log.clear();

    QString told;
    if (command == u"pay code") {
        s.databaseGoesAt("/CreateOrder");
        s.flow.CreatePayOrder(WxPayCode, s.context("12.5"), PayCode);
        told = OrderNotDone;
    } else if (command == u"qr") {
        s.databaseGoesAt("/CreateOrder");
        s.flow.CreatePayOrder(AliQrCode, s.context("30"), QString());
        told = OrderNotDone;
    } else if (command == u"unpaid check") {
        const QVector<UnpaidOrderRow> unpaid = LoadUnpaidOrders(s.t.db(), QDateTime::currentDateTime().addSecs(60));
        QCOMPARE(unpaid.size(), 2);
        const auto first = std::find_if(unpaid.begin(), unpaid.end(), [&](const auto& r) { return r.id == earlier[0]; });
        QVERIFY(first != unpaid.end());
        QVERIFY(s.flow.watched().id != first->id);
        s.databaseGoesAt("/QueryOrder");
        s.flow.CheckUnpaidOrder(*first);
        told = QueryNotDone;
    } else {
        QVector<PaidOrderRow> paid = LoadPaidOrders(s.t.db());
        QCOMPARE(paid.size(), 2);
        for (PaidOrderRow& r : paid) r.sel = true;
        // The first is answered refunded before the database goes.
        s.databaseGoesAt("/QueryOrder", 2);
        s.flow.CheckRefunds(paid);
        told = QueryNotDone;
    }
    const QStringList messages = s.host.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(u'!' + told + QStringLiteral("原因：")), qPrintable(messages.first()));
    for (const char* raw : {"disk I/O", "terminating", "server closed"})
        QVERIFY2(!messages.first().contains(QLatin1String(raw)), qPrintable(messages.first()));
    QVERIFY(s.host.panelDown());
    QCOMPARE(s.host.log.contains("focus"), command == u"pay code");
    QCOMPARE(s.flow.watched().id, watched.id);
    QVERIFY(!s.flow.silent());
    QVERIFY(!s.host.closed);
    QCOMPARE(MobilePays[0].ID, taken);
    s.t.databaseReturns();

    if (creates) {
        // The row written before the request is all there is: the unpaid
        // list offers it and its check finds the order the gateway made.
        QCOMPARE(s.rows().size(), 1);
        QVERIFY(s.rows().first().isNull("R_OrderID"));
        QVERIFY(s.rows().first().isNull("R_IsPaid"));
        const QVector<UnpaidOrderRow> unpaid = LoadUnpaidOrders(s.t.db(), QDateTime::currentDateTime().addSecs(60));
        QCOMPARE(unpaid.size(), 1);
        s.host.log.clear();
        s.flow.CheckUnpaidOrder(unpaid.first());
        QCOMPARE(s.host.messages(),
                 QStringList{command == u"pay code" ? QStringLiteral("该订单已支付成功") : QStringLiteral("该订单还未支付！")});
        return;
    }
    QCOMPARE(s.snapshot(), before);
    s.host.log.clear();
    if (command == u"unpaid check") {
        s.flow.CheckUnpaidOrder(LoadUnpaidOrders(s.t.db(), QDateTime::currentDateTime().addSecs(60)).first());
        QCOMPARE(s.host.messages(), QStringList{"该订单已支付成功"});
    } else {
        QVector<PaidOrderRow> paid = LoadPaidOrders(s.t.db());
        for (PaidOrderRow& r : paid) r.sel = true;
        s.flow.CheckRefunds(paid);
        QCOMPARE(s.host.messages(), QStringList{"已有 2 笔订单已退款！"});
        QVERIFY(LoadPaidOrders(s.t.db()).isEmpty());
    }
}

// The database fails once right after the order's row is written, before
// the request could go: no order, so the row goes again, and the cashier
// reads that the order was not submitted.
void TestOrderFlow::orderNeverSent()
{
    QFETCH(QString, engine);
    Station s(engine);
    bool written = false, failed = false;
    s.t.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (sql.startsWith(QStringLiteral("INSERT INTO MobilePay_List"))) {
            written = true;
        } else if (written && !failed) {
            failed = true;
            throw db::DbError::engineFailure(QStringLiteral("disk I/O error"), sql, QStringLiteral("10"), false);
        }
    });
    s.flow.CreatePayOrder(WxPayCode, s.context("8"), PayCode);
    s.t.db().setStatementObserver({});
    QVERIFY(failed);
    const QStringList messages = s.host.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(u'!' + OrderNotSent + QStringLiteral("原因：")), qPrintable(messages.first()));
    QVERIFY(!messages.first().contains(QLatin1String("disk I/O")));
    QVERIFY(s.host.panelDown());
    QCOMPARE(s.host.log.last(), QStringLiteral("focus"));
    QCOMPARE(s.rows().size(), 0);
    QVERIFY(s.gw.received().isEmpty());
}

// Two orders refunded at the gateway: whichever write of the check fails,
// neither order's row changes, the cashier is told and the panel is down.
void TestOrderFlow::refundCheckFailingAtEachWrite()
{
    QFETCH(QString, engine);
    Station s(engine);
    for (int i = 0; i < 2; ++i) s.flow.CreatePayOrder(WxPayCode, s.context("5"), PayCode);
    QVector<PaidOrderRow> paid = LoadPaidOrders(s.t.db());
    QCOMPARE(paid.size(), 2);
    for (PaidOrderRow& r : paid) {
        r.sel = true;
        QVERIFY(s.gw.refund(r.orderId));
    }
    bool tidy = true;
    const int failed = FailEachWrite(s, [&] {
        s.host.log.clear();
        s.flow.CheckRefunds(paid);
        const QStringList m = s.host.messages();
        if (m == QStringList{"已有 2 笔订单已退款！"}) return true;
        tidy = tidy && m.size() == 1 && m.first().startsWith(u'!' + QueryNotDone + QStringLiteral("原因："))
               && s.host.panelDown();
        return false;
    });
    QVERIFY(tidy);
    QVERIFY2(failed >= 3, qPrintable(QString::number(failed))); // two rows' writes and the commit
    QVERIFY(LoadPaidOrders(s.t.db()).isEmpty());
}

// The connection goes at the COMMIT that keeps a paid order's answer: its
// answer lost, the row is found as kept and the order is taken as paid; the
// COMMIT lost, the cashier is told the order is not done and to look it up
// before paying again. With the server away until the cashier stops
// waiting, it is told as not known and kept under that order: the next
// guest's order of the same business, the server back, is an order of its
// own, sent and taken, never the earlier one. PostgreSQL only: a SQLite
// file has no network to lose an answer on.
void TestOrderFlow::unansweredCommit_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("away");
    QTest::newRow("answer lost: paid") << int(CommitRelay::Fault::AnswerLost) << false;
    QTest::newRow("commit lost: not done") << int(CommitRelay::Fault::CommitLost) << false;
    QTest::newRow("not known: the next order is its own") << int(CommitRelay::Fault::AnswerLost) << true;
}

void TestOrderFlow::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, fault);
    QFETCH(bool, away);
    const bool done = fault == int(CommitRelay::Fault::AnswerLost);
    const auto forget = qScopeGuard([] { KeptCommits::clear(); });
    CommitRelay relay(CommitRelay::testServer());
    Station s(QStringLiteral("pg"));
    const std::unique_ptr<db::Database> till = db::Database::open(relay.through(s.t.info()));
    OrderFlow flow(*till, s.http, s.host);
    StopWaiting stop;
    CommitWaitDisplay* display = away ? setCommitWaitDisplay(&stop) : nullptr;
    relay.arm(CommitRelay::Fault(fault), away);
    flow.CreatePayOrder(WxPayCode, s.context("12.5"), PayCode);
    if (away) setCommitWaitDisplay(display);
    QCOMPARE(relay.fired(), 1);
    QCOMPARE(s.gw.received().size(), 1);
    const QString rows = QStringLiteral("SELECT ID, R_IsPaid FROM MobilePay_List ORDER BY ID");
    if (away) {
        QCOMPARE(s.host.messages(),
                 QStringList{u'!' + CommitUnknownText(MobilePayOperation) + QStringLiteral("\r\n") + OrderCheckFirst});
        QVERIFY(!s.host.closed);
        const QString first = s.t.db().scalar("SELECT ID FROM MobilePay_List").toString();
        QVERIFY(KeptCommits::isOpen(MobilePayKind, first));
        relay.comeBack();
        s.t.reconnectPausesOver();
        s.host.log.clear();
        flow.CreatePayOrder(WxPayCode, s.context("30"), QStringLiteral("134567890123456780"));
        QCOMPARE(s.gw.received().size(), 2);
        QCOMPARE(s.host.messages(), QStringList{"支付成功"});
        QVERIFY(s.host.closed);
        const QStringList both = TestDb::rowsOf(s.t.db(), rows);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.last(), QStringLiteral("%1|1").arg(MobilePays[0].ID));
        QVERIFY(QString::number(MobilePays[0].ID) != first);
        QCOMPARE(MobilePays[0].PayMoney, Money::fromInt(30));
        QVERIFY(KeptCommits::isOpen(MobilePayKind, first));
        return;
    }
    const QStringList kept = TestDb::rowsOf(s.t.db(), rows);
    QCOMPARE(kept.size(), 1);
    if (!done) {
        QCOMPARE(s.host.messages().size(), 1);
        QVERIFY2(s.host.messages().first().startsWith(u'!' + OrderNotDone + QStringLiteral("原因：与数据库服务器的连接断开了")),
                 qPrintable(s.host.messages().first()));
        QVERIFY(!s.host.closed);
        QVERIFY(!kept.first().endsWith(QStringLiteral("|1")));
        return;
    }
    QCOMPARE(s.host.messages(), QStringList{"支付成功"});
    QVERIFY(s.host.closed);
    QCOMPARE(kept.first(), QStringLiteral("%1|1").arg(MobilePays[0].ID));
    QCOMPARE(MobilePays[0].PayMoney, Money::parse("12.5"));
}

void TestOrderFlow::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    addRows({"pay-code order"}, {Scenario::SettledByReturn, Scenario::NotInByReturn, Scenario::StillAway});
}

void TestOrderFlow::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, scenario);
    CommitRelay relay(CommitRelay::testServer());
    Station s(QStringLiteral("pg"));
    keptcommits::KeptOperation op;
    keptOrder(op, s);
    relay.share(s.t.info());
    keptcommits::KeptCommitRun(op, relay, s.t.info(), s.boxes).run(keptcommits::Scenario(scenario));
}

QTEST_MAIN(TestOrderFlow)
#include "tst_orderflow.moc"
