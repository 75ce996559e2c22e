/*
 * Builds the form bodies of the gateway requests and reads the JSON answers back into the order,
 * without sending anything itself. A request that fails its checks comes back with an error and no
 * body, so the sender must test the error first. The readers copy fields as they go and set ReqOK
 * last, so a refused answer can leave some fields already overwritten. Signatures are made from
 * raw values in a fixed order with the secret key at the end; changing that order or a text on one
 * side breaks them.
 */
#include "mobilepay/GatewayForm.h"

#include "mobilepay/Md5String.h"
#include "mobilepay/MerchantSettings.h"
#include "mobilepay/ReplyReader.h"

namespace mobilepay {

namespace {

// Any other text, the empty one included, counts as false, so an answer has to say "true" outright
// to be believed.
bool isTrue(const QString& v)
{
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Strips U+0020 at both ends and nothing else: a tab or line break stays and makes IsPayCode
// refuse the code. A text of spaces alone becomes empty.
QString trimSpaces(const QString& t)
{
    qsizetype b = 0;
    qsizetype e = t.size();
    while (b < e && t[b] == u' ') ++b;
    while (e > b && t[e - 1] == u' ') --e;
    return t.mid(b, e - b);
}

// The payment code is left out because queries do without it; PrepareCreateOrder tests it
// separately.
bool settingsComplete(const MerchantSettings& s)
{
    return !s.clientName.isEmpty() && !s.subject.isEmpty() && !s.secretKey.isEmpty();
}

// The answer fields CreateOrder and QueryOrder read alike.
void readOrderState(const QString& a, MobilePayOrder& o)
{
    o.OpenID = JsonValue(a, QStringLiteral("Body,OpenID"));
    o.SubOpenID = JsonValue(a, QStringLiteral("Body,SubOpenID"));
    o.TimeStart = JsonDateText(JsonValue(a, QStringLiteral("Body,TimeStart")));
    o.TimeExpire = JsonDateText(JsonValue(a, QStringLiteral("Body,TimeExpire")));
    // Has to be read before IsPaid, which depends on it.
    o.TimeEnd = JsonDateText(JsonValue(a, QStringLiteral("Body,TimeEnd")));
    o.QRCode = JsonValue(a, QStringLiteral("Body,QRCode"));
    // Paid without a time of payment is not paid.
    o.IsPaid = isTrue(JsonValue(a, QStringLiteral("Body,IsPaid"))) && !o.TimeEnd.isEmpty();
    o.IsFail = isTrue(JsonValue(a, QStringLiteral("Body,IsFail")));
    o.FailDetail = JsonValue(a, QStringLiteral("Body,FailDetail"));
}

// False (ReqError set) unless the answer says IsSuccess true.
bool succeeded(const QString& a, MobilePayOrder& o)
{
    if (isTrue(JsonValue(a, QStringLiteral("IsSuccess")))) return true;
    // The gateway may give no Error text, which leaves ReqError empty, so callers must judge
    // success by ReqOK and not by an empty message.
    o.ReqError = JsonValue(a, QStringLiteral("Error"));
    return false;
}

} // namespace

QByteArray FormValue(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        // Made unsigned because a UTF-8 byte from 0x80 up can be negative as a char and would then
        // pass the test for control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '&' || c == '=' || c == '+' || c == '%' || c < 0x20 || c == 0x7F) {
            out += '%';
            // High half first, then low: "&" is 0x26 and becomes "%26".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

QByteArray FormBody(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [key, value] : fields) {
        // Keys are written as they are, without FormValue, so they must not contain "&", "=" or
        // other characters that need encoding.
        if (!body.isEmpty()) body += '&';
        body += key.toUtf8() + '=' + FormValue(value);
    }
    return body;
}

QString PaidOtherAmountWarning(Money taken)
{
    return QStringLiteral("请注意，订单已支付成功，支付的金额与系统不相同！支付的金额为：") + taken.toString();
}

GatewayRequest PrepareCreateOrder(MobilePayOrder& o, const MerchantSettings& s)
{
    GatewayRequest r;
    r.path = QStringLiteral("/CreateOrder");
    const bool wx = PayTypeOf(o.Payway) == QStringLiteral("微信");
    if (!settingsComplete(s)) {
        r.error = wx ? QStringLiteral("微信支付商户设置信息有误") : QStringLiteral("支付宝商户设置信息有误");
        return r;
    }
    if (s.paymentCode.isEmpty()) {
        r.error = wx ? QStringLiteral("没有设置微信支付的付款方式代码") : QStringLiteral("没有设置支付宝支付的付款方式代码");
        return r;
    }
    QString kind;
    switch (o.Payway) {
    case WxQrCode: kind = QStringLiteral("wx_qrcode"); break;
    case AliQrCode: kind = QStringLiteral("alipay_qrcode"); break;
    case WxPayCode:
    case AliPayCode:
        // The trimmed code is stored in the order, so the check below and the body use the same
        // text.
        o.PayCode = trimSpaces(o.PayCode);
        kind = o.Payway == WxPayCode ? QStringLiteral("wx_micropay") : QStringLiteral("alipay_micropay");
        break;
    // WxMiniApp ends here like an unknown number: it has a pay type but no kind that can be
    // created.
    default:
        r.error = QStringLiteral("支付方式出错");
        return r;
    }
    // Must follow the switch, which trims the code. QR-code kinds skip this test and may leave
    // PayCode empty.
    if ((o.Payway == WxPayCode || o.Payway == AliPayCode) && !IsPayCode(o.PayCode)) {
        r.error = QStringLiteral("付款码不正确");
        return r;
    }
    // Below one fen the gateway would be asked for 0: refused like 0.
    if (o.Amount.isNegative() || o.Amount.isZero() || FenOf(o.Amount) < 1) {
        // By rounding, 0.004 gives 0 fen and is refused, while 0.005 gives 1 fen and goes through.
        r.error = QStringLiteral("支付金额必须要大于0");
        return r;
    }
    // One text serves both the signature and the Amount field, so the two cannot differ in format.
    const QString fen = QString::number(FenOf(o.Amount));
    const QString sign = MD5String(s.clientName + s.subject + o.ProductName + fen + s.secretKey);
    r.body = FormBody({{QStringLiteral("ClientName"), s.clientName},
                       {QStringLiteral("Subject"), s.subject},
                       {QStringLiteral("ProductName"), o.ProductName},
                       {QStringLiteral("Amount"), fen},
                       {QStringLiteral("Sign"), sign},
                       {QStringLiteral("ProductDescription"), o.ProductDescription},
                       {QStringLiteral("ProductID"), o.ProductID},
                       {QStringLiteral("Attach"), o.Attach},
                       {QStringLiteral("Payway"), kind},
                       {QStringLiteral("PayCode"), o.PayCode},
                       {QStringLiteral("DeviceName"), o.DeviceName}});
    return r;
}

GatewayRequest PrepareQueryOrder(const MobilePayOrder& o, const MerchantSettings& s)
{
    GatewayRequest r;
    r.path = QStringLiteral("/QueryOrder");
    // Comes before the settings test because PayTypeOf(0) would blame the Alipay settings, and
    // because QueryOrder passes empty settings for kind 0.
    if (o.Payway == 0) {
        r.error = QStringLiteral("请指定支付方式");
        return r;
    }
    if (!settingsComplete(s)) {
        r.error = PayTypeOf(o.Payway) == QStringLiteral("微信") ? QStringLiteral("微信支付商户设置信息有误")
                                                               : QStringLiteral("支付宝商户设置信息有误");
        return r;
    }
    QString key;
    QString value;
    // The gateway's own number wins when both are known. Attach covers an order whose creation
    // brought back no number, for example after a timeout.
    if (!o.ID.isEmpty()) {
        key = QStringLiteral("OrderID");
        value = o.ID;
        // Tells ReadQueryAnswer to insist on the same number in the answer. With Attach there is
        // no number to compare.
        r.byId = true;
    } else if (!o.Attach.isEmpty()) {
        key = QStringLiteral("Attach");
        value = o.Attach;
    } else {
        r.error = QStringLiteral("订单ID或本地单号为空");
        return r;
    }
    // Signs whichever identifier was chosen above, so the signature must use the same value as the
    // first form field.
    const QString sign = MD5String(s.clientName + s.subject + value + s.secretKey);
    r.body = FormBody({{key, value},
                       {QStringLiteral("ClientName"), s.clientName},
                       {QStringLiteral("Subject"), s.subject},
                       {QStringLiteral("Sign"), sign}});
    return r;
}

GatewayRequest PrepareQRCode(const QString& qrText)
{
    GatewayRequest r;
    r.path = QStringLiteral("/QRCode");
    // Not signed, so no merchant settings are needed. Encoding keeps the text in one field:
    // "a=1&b=2" travels as "a%3D1%26b%3D2".
    r.body = FormBody({{QStringLiteral("QRCode"), qrText}});
    return r;
}

std::optional<Money> ReadCreateAnswer(const QString& a, MobilePayOrder& o, const QString& clientName)
{
    if (!succeeded(a, o)) return std::nullopt;
    o.ProductID = JsonValue(a, QStringLiteral("Body,ProductID"));
    o.MchID = JsonValue(a, QStringLiteral("Body,MchID"));
    o.SubMchID = JsonValue(a, QStringLiteral("Body,SubMchID"));
    o.TransactionID = JsonValue(a, QStringLiteral("Body,TransactionID"));
    // Stored ahead of the amount and client checks, so an order refused by them still has the
    // number needed to query it.
    o.ID = JsonValue(a, QStringLiteral("Body,ID"));
    readOrderState(a, o);

    std::optional<Money> paidOther;
    const Money taken = YuanOfFen(JsonValue(a, QStringLiteral("Body,Amount")));
    // Compared in the fen that were sent: 0.125 asked went out as 13 fen,
    // and 13 fen back is the same amount.
    if (taken != Money::fromUnits(FenOf(o.Amount) * (Money::Scale / 100))) {
        // An unpaid order with a different amount is refused, and Amount keeps what was asked.
        if (!o.IsPaid) {
            o.ReqError = QStringLiteral("返回金额与提交的不同:") + taken.toString();
            return std::nullopt;
        }
        // The money is taken: the bill must book what was collected, not
        // what was asked.
        o.Amount = taken;
        paidOther = taken;
    }
    const QString returnedClient = JsonValue(a, QStringLiteral("Body,ClientName"));
    // The paid amount is returned even on this failure, so the caller still warns about it
    // although ReqOK stays false.
    if (returnedClient != clientName) {
        o.ReqError = QStringLiteral("返回商户名称出错，返的为：") + returnedClient;
        return paidOther;
    }
    o.ReqOK = true;
    return paidOther;
}

void ReadQueryAnswer(const QString& a, MobilePayOrder& o, bool byId)
{
    if (!succeeded(a, o)) return;
    o.ProductID = JsonValue(a, QStringLiteral("Body,ProductID"));
    o.ProductName = JsonValue(a, QStringLiteral("Body,ProductName"));
    o.ProductDescription = JsonValue(a, QStringLiteral("Body,ProductDescription"));
    // Taken over without a comparison, unlike in ReadCreateAnswer; a caller that needs the asked
    // amount must keep it separately.
    o.Amount = YuanOfFen(JsonValue(a, QStringLiteral("Body,Amount")));
    o.Attach = JsonValue(a, QStringLiteral("Body,Attach"));
    // Lower-cased so that the gateway's spelling does not matter. A kind not matched below leaves
    // Payway as the caller set it.
    const QString kind = JsonValue(a, QStringLiteral("Body,Payway")).toLower();
    if (kind == u"wx_qrcode") o.Payway = WxQrCode;
    else if (kind == u"wx_micropay") o.Payway = WxPayCode;
    o.PayCode = JsonValue(a, QStringLiteral("Body,PayCode"));
    o.DeviceName = JsonValue(a, QStringLiteral("Body,DeviceName"));
    o.TransactionID = JsonValue(a, QStringLiteral("Body,TransactionID"));
    const QString id = JsonValue(a, QStringLiteral("Body,ID"));
    // Must run while o.ID still holds the number asked for. On a mismatch ID, IsPaid and the times
    // stay as they were, though the descriptive fields above have been replaced.
    if (byId && id != o.ID) {
        o.ReqError = QStringLiteral("查询返回的订单号与提交的不相同");
        return;
    }
    o.ID = id;
    readOrderState(a, o);
    o.ReqOK = true;
}

} // namespace mobilepay
