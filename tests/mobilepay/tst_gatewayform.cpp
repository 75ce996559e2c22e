// What the gateway requests send and how they read an answer, apart from
// the wire: form values, fen amounts, pay codes, the refusals made before
// anything is sent, and the judging of CreateOrder and QueryOrder answers.
#include "mobilepay/GatewayForm.h"
#include "mobilepay/MerchantSettings.h"

#include <QTest>

using namespace mobilepay;

namespace {

// The four values go in by position: clientName, subject, secretKey, paymentCode. The set is
// complete, so a test that wants a refusal takes a copy and spoils just one field of it.
MerchantSettings wechat()
{
    return {QStringLiteral("商户A"), QStringLiteral("收银"), QStringLiteral("key-1"), QStringLiteral("11")};
}

// Wraps bare JSON members in the gateway's envelope: head supplies the outer members and body
// those of "Body". Neither brings its own braces or a trailing comma. Leaving head out gives a
// successful answer, so a test passes one only to vary IsSuccess or Error.
QString answer(const QString& body, const QString& head = QStringLiteral(R"("IsSuccess":true,"Error":null)"))
{
    return u'{' + head + QStringLiteral(R"(,"Body":{)") + body + QStringLiteral("}}");
}

// Amount is in fen, so 1250 stands for 12.5 yuan. The rows of createAnswer_data make their
// variants by text replacement on this literal. If a spelling here changes, the replace finds
// nothing and the row silently tests the unchanged answer.
const QString PaidBody = QStringLiteral(
    R"("ID":"SG1","ClientName":"商户A","Amount":1250,"IsPaid":true,"TimeEnd":"2026-12-13T10:00:00",)"
    R"("TimeStart":"2026-12-13T09:59:58","MchID":"19","TransactionID":"42","OpenID":"o1","QRCode":"")");

} // namespace

// QtTest pairs a slot with the one of the same name ending in _data and runs it once per row.
// fenAndPayCode and queryAnswer have no rows and run once.
class tst_GatewayForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formValue_data();
    void formValue();
    void fenAndPayCode();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void createAnswer_data();
    void createAnswer();
    void queryAnswer();
};

void tst_GatewayForm::formValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("plain") << "abc 1" << QByteArray("abc 1");
    // These four have a meaning of their own in form data: & and = divide the fields, + is read as
    // a blank and % starts an escape. Left as they are, they would change what the receiver reads.
    QTest::newRow("form characters") << "a&b=c+d%e" << QByteArray("a%26b%3Dc%2Bd%25e");
    QTest::newRow("controls") << "a\r\nb\tc\x7f" << QByteArray("a%0D%0Ab%09c%7F");
    // Bytes above ASCII go out as raw UTF-8 and are not percent-encoded, so the expected value is
    // simply the UTF-8 of the text.
    QTest::newRow("Chinese as UTF-8") << "消费" << QString::fromUtf8("消费").toUtf8();
    QTest::newRow("other punctuation stays") << "?#/:;'\"" << QByteArray("?#/:;'\"");
}

void tst_GatewayForm::formValue()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, sent);
    QCOMPARE(FormValue(value), sent);
}

void tst_GatewayForm::fenAndPayCode()
{
    // Yuan become whole fen with a half rounded up: 0.125 yuan is 12.5 fen and gives 13, 0.005 is
    // 0.5 fen and gives 1, while 0.0049 is 0.49 fen and gives 0.
    QCOMPARE(FenOf(Money::parse("0.125")), 13);
    QCOMPARE(FenOf(Money::parse("12.5")), 1250);
    QCOMPARE(FenOf(Money::parse("0.0049")), 0);
    QCOMPARE(FenOf(Money::parse("0.005")), 1);
    QCOMPARE(YuanOfFen("1249"), Money::parse("12.49"));
    // Text that is no number yields a default Money and raises no error, so a caller cannot tell
    // it from a real zero by the value alone.
    QCOMPARE(YuanOfFen("x"), Money());

    QVERIFY(IsPayCode("134567890123456789"));
    // A pay code is exactly 18 ASCII digits. The list has the empty text, 17 and 19 digits, and
    // three texts of the right length with a letter, a blank and a full-width 3. The last is a
    // digit to Unicode, so a test by QChar::isDigit would let it through.
    for (const char* no : {"", "13456789012345678", "1345678901234567890", "13456789012345678a", "1345678901234567 8",
                           "１34567890123456789"})
        QVERIFY2(!IsPayCode(QString::fromUtf8(no)), no);
}

void tst_GatewayForm::refusedBeforeSending_data()
{
    QTest::addColumn<int>("payway");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("payCode");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("paymentCode");
    QTest::addColumn<QString>("error");
    const QString code = QStringLiteral("134567890123456789");
    // The settings are judged ahead of the pay code and the amount, and the message names the
    // service by kind: 2 is answered as WeChat, 12 as Alipay.
    QTest::newRow("wechat settings") << 2 << "1" << code << false << "11" << "微信支付商户设置信息有误";
    QTest::newRow("alipay settings") << 12 << "1" << code << false << "11" << "支付宝商户设置信息有误";
    // Here the merchant's name and key are present and only the payment-method code is empty,
    // which has its own message for each service.
    QTest::newRow("wechat method") << 1 << "1" << code << true << "" << "没有设置微信支付的付款方式代码";
    QTest::newRow("alipay method") << 11 << "1" << code << true << "" << "没有设置支付宝支付的付款方式代码";
    QTest::newRow("kind 3 is never created") << 3 << "1" << code << true << "11" << "支付方式出错";
    QTest::newRow("kind 5") << 5 << "1" << code << true << "11" << "支付方式出错";
    // Kinds 2 and 12 need the code read from the guest's phone. The amount rows below use kind 1
    // with an empty pay code and still get as far as the amount check, so that kind does not ask
    // for one.
    QTest::newRow("pay code short") << 2 << "1" << "13456789012345678" << true << "11" << "付款码不正确";
    QTest::newRow("pay code letter") << 12 << "1" << "13456789012345678a" << true << "11" << "付款码不正确";
    QTest::newRow("amount 0") << 1 << "0" << "" << true << "11" << "支付金额必须要大于0";
    QTest::newRow("amount negative") << 1 << "-5" << "" << true << "11" << "支付金额必须要大于0";
    // Would be sent as 0 fen.
    QTest::newRow("below one fen") << 1 << "0.0049" << "" << true << "11" << "支付金额必须要大于0";
}

void tst_GatewayForm::refusedBeforeSending()
{
    QFETCH(int, payway);
    QFETCH(QString, amount);
    QFETCH(QString, payCode);
    QFETCH(bool, complete);
    QFETCH(QString, paymentCode);
    QFETCH(QString, error);
    MerchantSettings s = wechat();
    // One missing field is enough to make the settings incomplete; the name and subject stay
    // filled.
    if (!complete) s.secretKey.clear();
    s.paymentCode = paymentCode;
    MobilePayOrder o;
    o.Payway = payway;
    o.Amount = Money::parse(amount);
    o.PayCode = payCode;
    const GatewayRequest r = PrepareCreateOrder(o, s);
    QCOMPARE(r.error, error);
    // A refusal has to leave the body empty as well as set the error, so that there is nothing to
    // post.
    QVERIFY(r.body.isEmpty());
}

void tst_GatewayForm::createAnswer_data()
{
    // asked is the order's amount in yuan before the answer is read and amountAfter the one it
    // holds afterwards. warnedAmount is what ReadCreateAnswer returns, with empty text for no
    // value.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("paid");
    QTest::addColumn<QString>("amountAfter");
    QTest::addColumn<QString>("warnedAmount");

    QTest::newRow("paid") << answer(PaidBody) << "12.5" << true << "" << true << "12.5" << "";
    // Upper-case TRUE is not valid JSON, so a strict parser alone would turn this answer down.
    QTest::newRow("IsSuccess True in any case")
        << answer(PaidBody, R"("IsSuccess":TRUE)") << "12.5" << true << "" << true << "12.5" << "";
    // The body says paid, yet the order stays unpaid: without success the body is not taken over,
    // and the gateway's own Error becomes the order's error.
    QTest::newRow("IsSuccess 1 is no success")
        << answer(PaidBody, R"("IsSuccess":1,"Error":"失败")") << "12.5" << false << "失败" << false << "12.5" << "";
    // The request failed although the error text is empty, so callers must go by ReqOK and not by
    // whether ReqError has text.
    QTest::newRow("no IsSuccess, no Error") << R"({"Body":{}})" << "12.5" << false << "" << false << "12.5" << "";
    // IsPaid counts only together with a readable TimeEnd. The request itself still succeeded, so
    // the order is open and can be asked about later.
    QTest::newRow("paid without TimeEnd is not paid")
        << answer(QString(PaidBody).replace("2026-12-13T10:00:00", "")) << "12.5" << true << "" << false << "12.5" << "";
    QTest::newRow("paid with a TimeEnd that is no date")
        << answer(QString(PaidBody).replace("2026-12-13T10:00:00", "soon")) << "12.5" << true << "" << false << "12.5" << "";
    // The comparison is made in fen: 12.51 yuan asked is 1251 against 1250 returned. Nothing has
    // been paid, so the order is refused and keeps the amount it asked for.
    QTest::newRow("other amount, open") << answer(QString(PaidBody).replace("\"IsPaid\":true", "\"IsPaid\":false"))
                                        << "12.51" << false << "返回金额与提交的不同:12.5" << false << "12.51" << "";
    // The money is taken: the order comes back with what the gateway took.
    QTest::newRow("other amount, paid")
        << answer(PaidBody) << "12.51" << true << "" << true << "12.5" << "12.5";
    // Sent as 13 fen: 13 fen back agree with it.
    QTest::newRow("half a fen asked") << answer(QString(PaidBody).replace("1250", "13")) << "0.125" << true << ""
                                      << true << "0.125" << "";
    // Names are compared exactly, case included. The order is refused but IsPaid stays true, since
    // the gateway did report the payment.
    QTest::newRow("merchant differs in case")
        << answer(QString(PaidBody).replace("商户A", "商户a")) << "12.5" << false << "返回商户名称出错，返的为：商户a" << true
        << "12.5" << "";
}

void tst_GatewayForm::createAnswer()
{
    QFETCH(QString, reply);
    QFETCH(QString, asked);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(bool, paid);
    QFETCH(QString, amountAfter);
    QFETCH(QString, warnedAmount);
    MobilePayOrder o;
    o.Payway = 2;
    o.Amount = Money::parse(asked);
    const auto warned = ReadCreateAnswer(reply, o, wechat().clientName);
    QCOMPARE(o.ReqOK, ok);
    QCOMPARE(o.ReqError, error);
    QCOMPARE(o.IsPaid, paid);
    QCOMPARE(o.Amount, Money::parse(amountAfter));
    QCOMPARE(warned ? warned->toString() : QString(), warnedAmount);
    // These fields are checked only for accepted answers. TimeStart shows the conversion of times:
    // the T between date and time becomes a blank.
    if (ok) {
        QCOMPARE(o.ID, "SG1");
        QCOMPARE(o.TimeStart, "2026-12-13 09:59:58");
        QCOMPARE(o.MchID, "19");
    }
}

void tst_GatewayForm::queryAnswer()
{
    const QString body = QStringLiteral(
        R"("ID":"SG9","Attach":"{A}","Payway":"alipay_micropay","Amount":990,"ProductName":"消费",)"
        R"("IsPaid":true,"TimeEnd":"2026-12-13T10:00:00","IsFail":false,"FailDetail":null)");
    {   // by ID: another order number is refused, the fields read so far stay
        MobilePayOrder o;
        o.Payway = 12;
        o.ID = QStringLiteral("SG8");
        // The last argument tells how the order was looked up: true by ID, where the returned
        // number must match, false by Attach. The amount is already converted, 990 fen to 9.9,
        // when the mismatch is found.
        ReadQueryAnswer(answer(body), o, true);
        QVERIFY(!o.ReqOK);
        QCOMPARE(o.ReqError, "查询返回的订单号与提交的不相同");
        QCOMPARE(o.Amount, Money::parse("9.9"));
        QCOMPARE(o.ID, "SG8");
    }
    {   // by Attach: whatever number comes back is taken; Alipay kinds keep the caller's Payway
        MobilePayOrder o;
        o.Payway = 12;
        o.Attach = QStringLiteral("{A}");
        ReadQueryAnswer(answer(body), o, false);
        QVERIFY(o.ReqOK);
        QCOMPARE(o.ID, "SG9");
        QCOMPARE(o.Payway, 12);
        QVERIFY(o.IsPaid);
        QCOMPARE(o.TimeEnd, "2026-12-13 10:00:00");
    }
    {
        MobilePayOrder o;
        o.Payway = 1;
        o.Attach = QStringLiteral("{A}");
        // Unlike the Alipay kinds, a WeChat answer corrects the caller's kind: WX_MICROPAY turns
        // the 1 set above into 2.
        ReadQueryAnswer(answer(QString(body).replace("alipay_micropay", "WX_MICROPAY")), o, false);
        QCOMPARE(o.Payway, 2);
    }
    {   // refusals of a query before sending
        MobilePayOrder o;
        // The refusals come in a fixed order: first the kind, then an ID or Attach, then the
        // merchant settings. Each step below supplies just what the previous message asked for, so
        // the next check is reached.
        QCOMPARE(PrepareQueryOrder(o, wechat()).error, "请指定支付方式");
        o.Payway = 1;
        QCOMPARE(PrepareQueryOrder(o, wechat()).error, "订单ID或本地单号为空");
        o.Attach = QStringLiteral("{A}");
        QCOMPARE(PrepareQueryOrder(o, MerchantSettings{}).error, "微信支付商户设置信息有误");
        o.Payway = 11;
        QCOMPARE(PrepareQueryOrder(o, MerchantSettings{}).error, "支付宝商户设置信息有误");
        // the payment-method code is not needed to ask
        MerchantSettings s = wechat();
        s.paymentCode.clear();
        QVERIFY(PrepareQueryOrder(o, s).error.isEmpty());
    }
}

// Runs without an application object, so nothing tested here may depend on an event loop.
QTEST_APPLESS_MAIN(tst_GatewayForm)
#include "tst_gatewayform.moc"
