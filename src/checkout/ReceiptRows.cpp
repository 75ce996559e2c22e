#include "checkout/ReceiptRows.h"

#include "platform/db/Database.h"

namespace checkout {

namespace {

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Text columns hold empty text, never NULL, where a value is empty.
QVariant text(const QString& s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

PrintBillFn printBill;

QString amount(Money m)
{
    return m.toString();
}

} // namespace

Money ReceiptUnitPrice(Money amount, Money quantity)
{
    if (quantity.isZero()) return Money();
    // The exact quotient, rounded once.
    __int128 n = amount.units(), d = quantity.units();
    const bool negative = (n < 0) != (d < 0);
    n = n < 0 ? -n : n;
    d = d < 0 ? -d : d;
    const qint64 whole = qint64((2 * n + d) / (2 * d));
    return Money::fromInt(negative ? -whole : whole);
}

void SetPrintBill(PrintBillFn print)
{
    printBill = std::move(print);
}

bool PrintBill(db::Database& db, qint64 billId, const report::PrintTarget& target, int guestCount, int copies)
{
    if (!printBill) return false;
    printBill(db, billId, target, guestCount, copies);
    return true;
}

report::PrintTarget PayPrintTarget(const QString& printSetting)
{
    QString s = printSetting;
    s.remove(QChar(u'\0'));
    report::PrintTarget t;
    t.destination = s == QLatin1String("1") ? report::Destination::Printer : report::Destination::Preview;
    return t;
}

void InsertRecvTemp(db::Database& db, const RecvTempRow& r, bool withPriceMode)
{
    QStringList cols;
    QVariantList vals;
    auto put = [&](const char* col, const QVariant& v) {
        cols << QString::fromLatin1(col);
        vals << v;
    };
    put("billcode", text(r.billcode));
    if (r.kind != RecvTempRow::Tip) put("PriceCode", text(r.PriceCode));
    put("PriceName", text(r.PriceName));
    put("ItemNum", r.ItemNum.toDb());
    if (r.kind != RecvTempRow::Tip) put("ItemSingl", r.ItemSingl.toDb());
    put("ShouMoney", r.ShouMoney.toDb());
    put("RecvMoney", r.RecvMoney.toDb());
    put("PriceMoney", r.ShouMoney.toDb());
    put("PriceRecvMoney", r.RecvMoney.toDb());
    put("XFMoney", r.XFMoney.toDb());
    put("XiaoFeiMoney", r.XFMoney.toDb());
    if (r.kind != RecvTempRow::Tip) put("ServicMoney", Money().toDb());
    if (r.kind == RecvTempRow::Item) {
        put("WorkSele", r.WorkSele);
        put("STime", textOrNull(r.STime));
        put("ETime", textOrNull(r.ETime));
    }
    put("UserCode", text(r.UserCode));
    put("UserName", text(r.UserName));
    put("RecvTime", textOrNull(r.RecvTime));
    if (r.kind != RecvTempRow::Tip) {
        put("HandCode", text(r.HandCode));
        put("HandSendTime", textOrNull(r.HandSendTime));
        put("HouseCode", text(r.HouseCode));
    }
    put("EmpCode", text(r.EmpCode));
    put("Depart_Name", text(r.Depart_Name));
    if (withPriceMode) put("PriceModeName", text(r.PriceModeName));
    if (r.kind != RecvTempRow::Tip) {
        put("Persons", r.Persons);
        put("CardCode", text(QString()));
    }
    put("BG", text(r.BG));
    put("Status", r.Status);

    QStringList marks;
    for (int i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
    db.exec(QStringLiteral("INSERT INTO RecvTemp (") + cols.join(QLatin1Char(',')) + QStringLiteral(") VALUES (")
                + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
            vals);
}

report::ReportData ReceiptData(const ReceiptHeading& h, const QList<RecvTempRow>& rows, const QString& summary)
{
    report::ReportData d;
    d.values[QStringLiteral("title")] = h.title;
    d.values[QStringLiteral("billcode")] = h.billCode;
    d.values[QStringLiteral("recvtime")] = h.recvTime;
    d.values[QStringLiteral("username")] = h.userName;
    d.values[QStringLiteral("pricemode")] = h.priceModeName;
    d.values[QStringLiteral("persons")] = h.persons > 0 ? QString::number(h.persons) : QString();
    d.values[QStringLiteral("remark")] = h.remark;
    d.values[QStringLiteral("printcount")] = h.printCount > 0 ? QString::number(h.printCount) : QString();
    d.values[QStringLiteral("summary")] = summary;

    QList<report::Fields> lines;
    QList<report::Fields> tips;
    Money should, recv, tipSum;
    QString lastHand;
    bool first = true;
    for (const RecvTempRow& r : rows) {
        report::Fields f;
        f[QStringLiteral("name")] = r.PriceName;
        f[QStringLiteral("num")] = amount(r.ItemNum);
        f[QStringLiteral("price")] = amount(r.ItemSingl);
        f[QStringLiteral("should")] = amount(r.ShouMoney);
        f[QStringLiteral("recv")] = amount(r.RecvMoney);
        f[QStringLiteral("emp")] = r.EmpCode;
        f[QStringLiteral("room")] = r.HouseCode;
        if (r.Status == 1) {
            tipSum += r.XFMoney;
            tips << f;
            continue;
        }
        // A heading line whenever the hand tag changes.
        if (first || r.HandCode != lastHand) {
            f[QStringLiteral("hand")] = r.HandCode.isEmpty() ? QStringLiteral("（无手牌）") : r.HandCode;
            if (!r.HandSendTime.isEmpty()) f[QStringLiteral("handtime")] = r.HandSendTime;
        }
        first = false;
        lastHand = r.HandCode;
        should += r.ShouMoney;
        recv += r.RecvMoney;
        lines << f;
    }
    d.lists[QStringLiteral("lines")] = lines;
    d.lists[QStringLiteral("tips")] = tips;
    d.values[QStringLiteral("shouldtotal")] = amount(should);
    d.values[QStringLiteral("recvtotal")] = amount(recv);
    d.values[QStringLiteral("tiptotal")] = tips.isEmpty() ? QString() : amount(tipSum);
    d.values[QStringLiteral("alltotal")] = amount(recv + tipSum);
    return d;
}

void PrintReceipt(const ReceiptHeading& heading, const QList<RecvTempRow>& rows, const QString& summary,
                  const report::PrintTarget& target)
{
    report::printTemplate(ReceiptTemplateFile, ReceiptData(heading, rows, summary), target);
}

} // namespace checkout
