// libFuzzer target for everything the station reads from a gateway answer:
// the key-path reader, the date reader, and the judging of CreateOrder and
// QueryOrder answers into an order. An input holding a NUL byte is a key
// path, the NUL, and the answer; any other input is an answer read with the
// paths the requests use.

#include "mobilepay/GatewayForm.h"
#include "mobilepay/ReplyReader.h"

#include <cstddef>
#include <cstdint>

using namespace mobilepay;

namespace {

void checkValue(const QString& v)
{
    // What the reader hands out is trimmed and never the word null.
    if (!v.isEmpty() && (v.front() == u' ' || v.back() == u' ')) __builtin_trap();
    if (v.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) __builtin_trap();
}

void checkDate(const QString& d)
{
    if (!d.isEmpty() && d.size() != 19) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) {
        const QString path = QString::fromUtf8(bytes.left(nul));
        const QString answer = QString::fromUtf8(bytes.mid(nul + 1));
        const QString v = JsonValue(answer, path);
        checkValue(v);
        checkDate(JsonDateText(v));
        return 0;
    }
    const QString answer = QString::fromUtf8(bytes);
    checkDate(JsonDateText(answer));

    MobilePayOrder created;
    created.Payway = WxPayCode;
    created.Amount = Money::parse(QStringLiteral("12.5"));
    ReadCreateAnswer(answer, created, QStringLiteral("商户A"));
    if (created.ReqOK && !created.ReqError.isEmpty()) __builtin_trap();
    if (created.IsPaid && created.TimeEnd.isEmpty()) __builtin_trap();
    checkDate(created.TimeStart);
    checkDate(created.TimeEnd);
    checkValue(created.ID);

    for (const bool byId : {true, false}) {
        MobilePayOrder queried;
        queried.Payway = AliQrCode;
        queried.ID = byId ? QStringLiteral("SG1") : QString();
        queried.Attach = QStringLiteral("{A}");
        ReadQueryAnswer(answer, queried, byId);
        if (queried.ReqOK && byId && queried.ID != QStringLiteral("SG1")) __builtin_trap();
        if (queried.IsPaid && queried.TimeEnd.isEmpty()) __builtin_trap();
        checkDate(queried.TimeExpire);
    }
    return 0;
}
