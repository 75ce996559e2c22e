// The gateway requests over HTTP(S) against the in-process stand-in: what
// arrives on the wire (path, headers, body, signature, fen), the answers
// judged, transport failures, the 30 s limit on the request's clock, the
// cancel flag, one request at a time, QR pictures decoded back to their
// text, TLS, and the order codes from the database.
#include "PayGateway.h"
#include "mobilepay/GatewayForm.h"
#include "mobilepay/GatewayHttp.h"
#include "mobilepay/Md5String.h"
#include "mobilepay/MerchantSettings.h"

#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "LoadedWait.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace mobilepay;

namespace {

// Each test except the one for order codes builds a Station: a database holding the gateway's
// endpoint, an in-process PayGateway that records what it receives, and the HttpGateway client. A
// test picks a payment mode or a fault in the gateway's options, sends an order through
// CreateOrder, QueryOrder or GetQRCode, and checks the filled MobilePayOrder against the recorded
// requests. Timers keep firing while a request waits, and the tests use this to move the fake
// clock, set the global cancel flag or start a second request.
const MerchantSettings Wx{QStringLiteral("商户A"), QStringLiteral("收银"), QStringLiteral("key-1"), QStringLiteral("11")};
const MerchantSettings Ali{QStringLiteral("支付宝商户"), QStringLiteral("收银"), QStringLiteral("key-2"), QStringLiteral("12")};
const QString PayCode = QStringLiteral("134567890123456789");
// Expected not only when the limit has passed, but also when nobody listens on the port or the TLS
// certificate is refused.
const QString Timeout = QStringLiteral("连接服务器超时，请检查网络！");

// One station with its database, the stand-in and the gateway client.
struct Station {
    // The client gets a callback to the database rather than a reference. It captures this, so a
    // Station must stay where it was built.
    explicit Station(const QString& engine)
        : t(engine), venue(t.db()), http([this]() -> db::Database& { return t.db(); })
    {
        // The gateway gets the same names, subjects and keys that the client signs with; otherwise
        // its signature check would refuse every order.
        gw.options().merchants = {{Wx.clientName, Wx.subject, Wx.secretKey}, {Ali.clientName, Ali.subject, Ali.secretKey}};
        listening = gw.listen();
        // Saved after listen(), because the base address contains the port the gateway is
        // listening on.
        SaveGatewayEndpoint(t.db(), {gw.baseAddress(), QStringLiteral("CashierPay")});
        // Replaces the lookup of merchant settings: 微信 gives Wx and any other pay type gives Ali,
        // so the tests need no settings rows.
        http.setSettingsSource([](db::Database&, const QString& payType) {
            return payType == QStringLiteral("微信") ? Wx : Ali;
        });
    }

    // A fake clock the test moves from timers that fire during the wait.
    void fakeClock() { http.setClock([this] { return now; }); }

    // Members are built in this order and destroyed in reverse. The database comes first because
    // venue is built from it and http reaches it through its callback.
    TestDb t;
    TestVenue venue;
    PayGateway gw;
    HttpGateway http;
    ScriptedBoxes boxes;
    bool listening = false;
    // The time in milliseconds that the client sees once fakeClock() was called. It stands still
    // until a test moves it, so a wait cannot run into its limit by itself.
    qint64 now = 0;
};

// Builds an order as the cashier's window would hand it over. Only the two payways that present a
// customer's code get a PayCode, with a space on either side so that the trimming by the client
// shows; QR orders leave it empty.
MobilePayOrder order(int payway, const QString& amount)
{
    MobilePayOrder o;
    o.Payway = payway;
    o.Amount = Money::parse(amount);
    o.PayCode = payway == WxPayCode || payway == AliPayCode ? u' ' + PayCode + u' ' : QString();
    o.ProductName = QStringLiteral("消费");
    o.ProductDescription = QStringLiteral("收银台消费");
    o.Attach = QStringLiteral("{8D3C3F7E-0F5A-4C9B-9E7D-1B2C3D4E5F60}");
    o.DeviceName = QStringLiteral("收银1-王丽娟");
    return o;
}

} // namespace

class tst_Gateway : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each data row. The cancel flag is global, so a value left by one
    // row would otherwise reach the next.
    void init() { MobileReqCancel = 0; }
    void createOrderOnTheWire_data();
    void createOrderOnTheWire();
    void answersJudged_data();
    void answersJudged();
    void paidWithAnotherAmount_data() { ENGINE_DATA(); }
    void paidWithAnotherAmount();
    void qrOrderPolledToPaidAndRefunded_data() { ENGINE_DATA(); }
    void qrOrderPolledToPaidAndRefunded();
    void waitLimitOnTheClock_data() { ENGINE_DATA(); }
    void waitLimitOnTheClock();
    void cancelFlag_data() { ENGINE_DATA(); }
    void cancelFlag();
    void oneRequestWaitsAtATime_data() { ENGINE_DATA(); }
    void oneRequestWaitsAtATime();
    void overTls_data() { ENGINE_DATA(); }
    void overTls();
    void newOrderCodes_data() { ENGINE_DATA(); }
    void newOrderCodes();
};

void tst_Gateway::createOrderOnTheWire_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("payway");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("productName");
    QTest::addColumn<QString>("fen");
    QTest::addColumn<QString>("kind");
    for (const QString& e : TestDb::engines()) {
        // 12.5 is sent as 1250 fen.
        TestDb::newRow(e, "wechat pay code") << 2 << "12.5" << "消费" << "1250" << "wx_micropay";
        // 0.125 is 12.5 fen, which goes out as 13.
        TestDb::newRow(e, "alipay QR, half fen up") << 11 << "0.125" << "消费" << "13" << "alipay_qrcode";
        // Signed over the raw text, sent encoded: the stand-in decodes
        // the form and checks the signature over what it decoded.
        TestDb::newRow(e, "form characters in a signed value")
            << 1 << "1" << "a&b=c+d%e f\r\n😀" << "100" << "wx_qrcode";
    }
}

void tst_Gateway::createOrderOnTheWire()
{
    QFETCH(QString, engine);
    QFETCH(int, payway);
    QFETCH(QString, amount);
    QFETCH(QString, productName);
    QFETCH(QString, fen);
    QFETCH(QString, kind);
    Station st(engine);
    QVERIFY(st.listening);
    MobilePayOrder o = order(payway, amount);
    o.ProductName = productName;
    st.http.CreateOrder(o);
    QVERIFY2(o.ReqOK, qPrintable(o.ReqError));
    QVERIFY(o.ReqSent);
    // The record keeps the amount it was given: in the half fen row 13 goes over the wire, yet
    // Amount stays 0.125 and is not replaced by 0.13.
    QCOMPARE(o.Amount, Money::parse(amount));
    QVERIFY(o.IsPaid);
    QVERIFY(!o.TimeEnd.isEmpty());
    QVERIFY(!o.ID.isEmpty());
    QCOMPARE(o.MchID, "1900000109");
    QCOMPARE(o.PayCode, payway == 2 ? PayCode : QString());  // trimmed in the record
    // A QR text comes back exactly when no customer's code was presented, here for payways 1 and
    // 11.
    QCOMPARE(o.QRCode.isEmpty(), payway == 2);

    QCOMPARE(st.gw.received().size(), 1);
    const PayGateway::Received& r = st.gw.received().first();
    QCOMPARE(r.path, "/CreateOrder");
    // In these rows payways 1 and 2 sign as the WeChat merchant and 11 as the Alipay one.
    const MerchantSettings& s = payway < 10 ? Wx : Ali;
    QCOMPARE(r.header("Content-Type"), "application/x-www-form-urlencoded;charset=utf-8");
    QCOMPARE(r.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(st.gw.port()));
    QCOMPARE(r.header("Content-Length").toInt(), r.body.size());
    QCOMPARE(r.header("SOAPAction"), "CashierPay");
    QStringList names;  // each once: ours, not the network layer's beside them
    for (const auto& h : r.headers) names << QString::fromLatin1(h.first).toLower();
    for (const char* once : {"content-type", "host", "content-length", "soapaction"})
        QCOMPARE(names.count(QLatin1String(once)), 1);
    QStringList keys;
    for (const auto& f : r.form) keys << f.first;
    // Pins the order of the fields as well as their names; Sign stands in the middle, after the
    // values it covers.
    QCOMPARE(keys, QStringList({"ClientName", "Subject", "ProductName", "Amount", "Sign", "ProductDescription",
                                "ProductID", "Attach", "Payway", "PayCode", "DeviceName"}));
    QCOMPARE(r.value("ClientName"), s.clientName);
    QCOMPARE(r.value("ProductName"), productName);
    QCOMPARE(r.value("Amount"), fen);
    QCOMPARE(r.value("Payway"), kind);
    QCOMPARE(r.value("Attach"), o.Attach);
    QCOMPARE(r.value("DeviceName"), o.DeviceName);
    // The signature is the MD5 of name, subject, product name, amount in fen and key, joined
    // without separators. It uses the fen text, so 12.5 enters as 1250, and the product name as it
    // was before form encoding.
    QCOMPARE(r.value("Sign"), MD5String(s.clientName + s.subject + productName + fen + s.secretKey));
    QVERIFY(r.body.startsWith("ClientName=" + s.clientName.toUtf8() + "&Subject="));
    // The product name with a line break must arrive percent-encoded, so the raw body holds no
    // carriage return.
    QVERIFY(!r.body.contains('\r'));
    VERIFY_BOXES(st.boxes);
}

void tst_Gateway::answersJudged_data()
{
    QTest::addColumn<QString>("engine");
    // Values from 0 up are PayGateway::Fault numbers. The two negative ones are made by changing
    // the saved endpoint instead: -1 for a port nobody listens on, -2 for an address that is not
    // HTTP.
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("createError");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("queryError");
    using F = PayGateway::Fault;
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "refused by the gateway")
            << int(F::RequestFails) << "商户余额账户异常" << true << "查询失败";
        // The returned name differs from 商户A only in the case of its last letter, so the
        // comparison must be case-sensitive. Only the create refuses it; the query expects no
        // error.
        TestDb::newRow(e, "another merchant") << int(F::OtherMerchant) << "返回商户名称出错，返的为：商户a" << true << "";
        // A create has no order number to compare with yet, so it accepts whichever comes back.
        // The query knows the number it asked for and refuses a different one.
        TestDb::newRow(e, "another order number")
            << int(F::OtherOrderId) << "" << true << "查询返回的订单号与提交的不相同";
        TestDb::newRow(e, "404") << int(F::NotFound) << "404:URL地址不存在" << true << "404:URL地址不存在";
        TestDb::newRow(e, "500") << int(F::ServerError) << "500：Internal Server Error" << true
                                 << "500：Internal Server Error";
        TestDb::newRow(e, "nobody listening") << -1 << Timeout << true << Timeout;
        // The only row with sent false: the address is rejected before a request goes out. A
        // request that found nobody listening still counts as sent.
        TestDb::newRow(e, "no address of ours")
            << -2 << "系统出错，原因：\r\n支付网关地址不正确：ftp://gateway" << false
            << "系统出错，原因：\r\n支付网关地址不正确：ftp://gateway";
    }
}

void tst_Gateway::answersJudged()
{
    QFETCH(QString, engine);
    QFETCH(int, fault);
    QFETCH(QString, createError);
    QFETCH(bool, sent);
    QFETCH(QString, queryError);
    Station st(engine);
    QVERIFY(st.listening);
    // An order the gateway knows, for the query.
    MobilePayOrder known = order(WxPayCode, "10");
    st.http.CreateOrder(known);
    QVERIFY(known.ReqOK);

    if (fault == -1) {
        // A port below those the system hands out: a port freed here could
        // be taken by another test's server, running beside this one, before
        // the query reaches it.
        SaveGatewayEndpoint(st.t.db(), {QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("X")});
    } else if (fault == -2) {
        SaveGatewayEndpoint(st.t.db(), {QStringLiteral("ftp://gateway"), QStringLiteral("X")});
    } else {
        // Set only after the known order was accepted, so the query below has a real number and
        // its result depends on the fault alone.
        st.gw.options().fault = PayGateway::Fault(fault);
    }
    MobilePayOrder o = order(WxPayCode, "10");
    st.http.CreateOrder(o);
    QCOMPARE(o.ReqError, createError);
    // ReqOK and ReqError must agree: a call has succeeded exactly when its error text is empty.
    QCOMPARE(o.ReqOK, createError.isEmpty());
    QCOMPARE(o.ReqSent, sent);

    MobilePayOrder q;
    q.Payway = WxPayCode;
    q.ID = known.ID;
    st.http.QueryOrder(q);
    QCOMPARE(q.ReqError, queryError);
    QCOMPARE(q.ReqOK, queryError.isEmpty());

    QByteArray picture;
    QString error;
    // The picture request fails only where no usable HTTP answer arrives: both negative cases, 404
    // and 500. Faults that spoil the content of an order's answer leave it unaffected.
    QCOMPARE(st.http.GetQRCode(QStringLiteral("x"), picture, error), fault >= 0 && fault != int(PayGateway::Fault::NotFound) && fault != int(PayGateway::Fault::ServerError));
    if (fault == -1 || fault == -2 || fault == int(PayGateway::Fault::NotFound)) QCOMPARE(error, queryError);
    VERIFY_BOXES(st.boxes);
}

void tst_Gateway::paidWithAnotherAmount()
{
    QFETCH(QString, engine);
    Station st(engine);
    QVERIFY(st.listening);
    // The gateway reports one fen more than was asked, 12.51 for 12.5.
    st.gw.options().fault = PayGateway::Fault::OtherAmount;
    // The reply to the warning is scripted beforehand, because the box appears while CreateOrder
    // is still running.
    st.boxes.answer(box::vbOK);
    MobilePayOrder o = order(AliPayCode, "12.5");
    st.http.CreateOrder(o);
    QVERIFY2(o.ReqOK, qPrintable(o.ReqError));
    QVERIFY(o.IsPaid);
    // The bill books what was collected.
    QCOMPARE(o.Amount, Money::parse("12.51"));
    QCOMPARE(st.boxes.shown().size(), 1);
    QCOMPARE(st.boxes.last().text, "请注意，订单已支付成功，支付的金额与系统不相同！支付的金额为：12.51");
    QCOMPARE(st.boxes.last().title, "警告");
    QCOMPARE(st.boxes.last().style, box::vbOKOnly | box::vbCritical);
    VERIFY_BOXES(st.boxes);

    // Not paid: refused, nothing shown.
    st.gw.options().payMode = PayGateway::PayMode::WhenTold;
    // The amount fault is still on, but this order is unpaid. Nothing was collected, so the client
    // rejects the answer, keeps 12.5 in the record and shows no second box.
    MobilePayOrder open = order(WxQrCode, "12.5");
    st.http.CreateOrder(open);
    QVERIFY(!open.ReqOK);
    QCOMPARE(open.ReqError, "返回金额与提交的不同:12.51");
    QCOMPARE(open.Amount, Money::parse("12.5"));
    QCOMPARE(st.boxes.shown().size(), 1);
}

void tst_Gateway::qrOrderPolledToPaidAndRefunded()
{
    QFETCH(QString, engine);
    Station st(engine);
    QVERIFY(st.listening);
    // Orders now stay open until the test calls pay() with their number.
    st.gw.options().payMode = PayGateway::PayMode::WhenTold;
    MobilePayOrder o = order(WxQrCode, "88");
    st.http.CreateOrder(o);
    QVERIFY2(o.ReqOK, qPrintable(o.ReqError));
    QVERIFY(!o.IsPaid);
    QVERIFY(!o.QRCode.isEmpty());

    // The picture the gateway draws reads back as the order's QR text.
    QByteArray png;
    QString error;
    QVERIFY2(st.http.GetQRCode(o.QRCode, png, error), qPrintable(error));
    QVERIFY(png.startsWith("\x89PNG"));
    QCOMPARE(st.gw.received().last().value("QRCode"), o.QRCode);
    QTemporaryDir dir;
    QFile f(dir.filePath("qr.png"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(png);
    // Closing writes out the buffered bytes, so that the other process reads a complete picture.
    f.close();
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), f.fileName()});
    // Needs the zbarimg program on the machine; without it waitForFinished returns false and the
    // test fails with this message.
    QVERIFY2(zbar.waitForFinished(kLoadedWaitMs), "zbarimg (zbar-tools) did not run");
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), o.QRCode);

    MobilePayOrder q;
    q.Payway = WxQrCode;
    q.ID = o.ID;
    st.http.QueryOrder(q);
    QVERIFY(q.ReqOK);
    QVERIFY(!q.IsPaid);
    QCOMPARE(st.gw.received().last().value("OrderID"), o.ID);
    // A query signs name, subject, order number and key; amount and product name take no part.
    QCOMPARE(st.gw.received().last().value("Sign"), MD5String(Wx.clientName + Wx.subject + o.ID + Wx.secretKey));

    QVERIFY(st.gw.pay(o.ID));
    // With no ID set, the query looks the order up by Attach, which is then the first field of the
    // body. The answer fills in the number, amount, product and time that this empty record lacks.
    MobilePayOrder byAttach;
    byAttach.Payway = WxQrCode;
    byAttach.Attach = o.Attach;
    st.http.QueryOrder(byAttach);
    QVERIFY2(byAttach.ReqOK, qPrintable(byAttach.ReqError));
    QVERIFY(byAttach.IsPaid);
    QCOMPARE(byAttach.ID, o.ID);
    QCOMPARE(byAttach.Amount, Money::fromInt(88));
    QCOMPARE(byAttach.ProductName, "消费");
    QVERIFY(!byAttach.TimeEnd.isEmpty());
    QCOMPARE(st.gw.received().last().body.left(7), "Attach=");
    QCOMPARE(st.gw.received().last().value("Attach"), o.Attach);

    QVERIFY(st.gw.refund(o.ID));
    // After the refund the query itself still succeeds: ReqOK is true, IsPaid is false and the
    // reason is in FailDetail. A caller therefore cannot read ReqOK as paid.
    st.http.QueryOrder(q);
    QVERIFY(q.ReqOK);
    QVERIFY(!q.IsPaid);
    QCOMPARE(q.FailDetail, "已退款");

    // Paid some time later (the demo's --pay-after), found by the next poll.
    st.gw.options().payMode = PayGateway::PayMode::After;
    // Even with 0 seconds the create still answers unpaid; the payment shows up only in a later
    // query.
    st.gw.options().payAfterSeconds = 0;
    MobilePayOrder later = order(AliQrCode, "5");
    st.http.CreateOrder(later);
    QVERIFY(later.ReqOK && !later.IsPaid);
    MobilePayOrder poll;
    poll.Payway = AliQrCode;
    poll.ID = later.ID;
    // The comma expression sends a new query on each try and then tests its result, until the
    // order is paid or the time runs out.
    QTRY_VERIFY_WITH_TIMEOUT((st.http.QueryOrder(poll), poll.IsPaid), kLoadedWaitMs);
}

void tst_Gateway::waitLimitOnTheClock()
{
    QFETCH(QString, engine);
    Station st(engine);
    QVERIFY(st.listening);
    st.fakeClock();
    st.gw.options().fault = PayGateway::Fault::Silent;
    bool waitingAtTheLimit = false;
    // Puts the clock exactly on the limit. The timer at 200 ms finds the request still waiting and
    // only then adds one millisecond, so a wait ends when the limit is exceeded, not when it is
    // reached.
    QTimer::singleShot(20, [&] { st.now = HttpGateway::WaitLimitMs; });
    QTimer::singleShot(200, [&] {
        waitingAtTheLimit = HttpGateway::waiting();
        st.now = HttpGateway::WaitLimitMs + 1;
    });
    MobilePayOrder o = order(WxPayCode, "1");
    st.http.CreateOrder(o);
    QVERIFY(waitingAtTheLimit);
    QVERIFY(!HttpGateway::waiting());
    QCOMPARE(o.ReqError, Timeout);
    // The request had gone out and the gateway had received it, so a timeout does not mean that no
    // order was made.
    QVERIFY(o.ReqSent);
    QCOMPARE(st.gw.received().size(), 1);
}

void tst_Gateway::cancelFlag()
{
    QFETCH(QString, engine);
    Station st(engine);
    QVERIFY(st.listening);
    // The clock stands at 0 and the gateway is silent, so only the cancel flag can end the first
    // two waits.
    st.fakeClock();
    st.gw.options().fault = PayGateway::Fault::Silent;

    // QueryOrder: the cancel ends the wait; no message, the flag stays.
    MobilePayOrder q;
    q.Payway = WxQrCode;
    q.ID = QStringLiteral("SG1");
    // A leftover text that the query must clear; a cancelled query ends with ReqOK false and an
    // empty error.
    q.ReqError = QStringLiteral("old");
    MobileReqCancel = -1;  // left from before: the send clears it
    QTimer::singleShot(100, [] { MobileReqCancel = -1; });
    st.http.QueryOrder(q);
    QVERIFY(!q.ReqOK);
    QCOMPARE(q.ReqError, QString());
    QCOMPARE(MobileReqCancel, qint16(-1));

    // QRCode: false, the error text untouched.
    QByteArray png;
    QString error = QStringLiteral("kept");
    QTimer::singleShot(100, [] { MobileReqCancel = -1; });
    QVERIFY(!st.http.GetQRCode(QStringLiteral("x"), png, error));
    QCOMPARE(error, "kept");

    // CreateOrder cannot be cancelled: it waits for its limit and leaves
    // the flag as the cashier set it.
    bool stillWaiting = false;
    QTimer::singleShot(50, [] { MobileReqCancel = -1; });
    // The flag is set at 50 ms and the request is still waiting at 250 ms, which shows that the
    // cancel had no effect. Moving the clock past the limit then ends the wait, as nothing else
    // would.
    QTimer::singleShot(250, [&] {
        stillWaiting = HttpGateway::waiting();
        st.now = HttpGateway::WaitLimitMs + 1;
    });
    MobilePayOrder o = order(WxPayCode, "1");
    st.http.CreateOrder(o);
    QVERIFY(stillWaiting);
    QCOMPARE(o.ReqError, Timeout);
    QCOMPARE(MobileReqCancel, qint16(-1));

    // An answer clears it again.
    st.gw.options().fault = PayGateway::Fault::None;
    st.http.QueryOrder(q);
    QCOMPARE(MobileReqCancel, qint16(0));
}

void tst_Gateway::oneRequestWaitsAtATime()
{
    QFETCH(QString, engine);
    Station st(engine);
    QVERIFY(st.listening);
    st.fakeClock();
    st.gw.options().fault = PayGateway::Fault::Silent;
    MobilePayOrder inner;
    inner.Payway = WxQrCode;
    inner.ID = QStringLiteral("SG1");
    // A click handled during the wait, once the first request is there.
    QObject::connect(
        &st.gw, &PayGateway::requestReceived, &st.gw,
        [&] {
            // Deferred to the event loop, so that the second request starts from within the
            // client's wait and not inside the gateway's signal.
            QTimer::singleShot(0, [&] {
                st.http.QueryOrder(inner);
                // Reached because the inner query is turned away at once. Without this step the
                // outer request would wait on, as the clock does not move by itself.
                st.now = HttpGateway::WaitLimitMs + 1;
            });
        },
        Qt::SingleShotConnection);
    MobilePayOrder o = order(WxPayCode, "1");
    st.http.CreateOrder(o);
    QCOMPARE(o.ReqError, Timeout);
    QCOMPARE(inner.ReqError, "系统出错，原因：\r\n另一个支付网关请求正在等待回复");
    // Only the first request reached the gateway; the inner one was refused before sending.
    QCOMPARE(st.gw.received().size(), 1);
}

void tst_Gateway::overTls()
{
    QFETCH(QString, engine);
    Station st(engine);
    QFile certFile(QStringLiteral(GATEWAY_TEST_DATA "/gateway-test.crt"));
    QFile keyFile(QStringLiteral(GATEWAY_TEST_DATA "/gateway-test.key"));
    QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate cert(certFile.readAll());
    QSslConfiguration server = QSslConfiguration::defaultConfiguration();
    server.setLocalCertificate(cert);
    server.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    // A second gateway with the same merchants as the plain one in Station, which stays unused
    // here.
    PayGateway tls(st.gw.options());
    QVERIFY(tls.listen(QHostAddress::LocalHost, 0, server));
    QVERIFY(tls.baseAddress().startsWith("https://localhost:"));
    SaveGatewayEndpoint(st.t.db(), {tls.baseAddress(), QStringLiteral("CashierPay")});

    // A certificate nobody vouches for: no answer.
    MobilePayOrder refused = order(WxPayCode, "3");
    st.http.CreateOrder(refused);
    // A failed handshake is reported with the same text as a timeout, so the message alone does
    // not tell the two apart.
    QCOMPARE(refused.ReqError, Timeout);

    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    // Adds the test certificate to the trusted ones in this client's configuration only; the
    // process-wide default stays as it is.
    client.addCaCertificate(cert);
    st.http.setSslConfiguration(client);
    MobilePayOrder o = order(WxPayCode, "3");
    st.http.CreateOrder(o);
    QVERIFY2(o.ReqOK, qPrintable(o.ReqError));
    QVERIFY(o.IsPaid);
    // The refused attempt was never recorded as a request; only the order sent with the trusted
    // certificate arrived.
    QCOMPARE(tls.received().size(), 1);
    QCOMPARE(tls.received().first().value("Amount"), "300");
}

void tst_Gateway::newOrderCodes()
{
    QFETCH(QString, engine);
    // Order codes come from the database connection alone, so no Station or gateway is needed.
    TestDb t(engine);
    const QString a = GetNewID(t.db());
    const QString b = GetNewID(t.db());
    // The code must be a GUID in braces with upper-case hex digits, grouped 8-4-4-4-12, the same
    // shape as the Attach value in order().
    const QRegularExpression form(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    QVERIFY(a != b);
}

QTEST_GUILESS_MAIN(tst_Gateway)
#include "tst_gateway.moc"
