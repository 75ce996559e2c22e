/*
 * Makes receipt rows, stores them in RecvTemp and turns a list of them into the data of the
 * receipt template. InsertRecvTemp picks its columns by kind while ReceiptData tells tips from
 * bill lines by Status, so a row must carry both in agreement, as TipRow sets them. OtherOrderRows
 * expands lines that stand for another subsystem's bill and remembers the bills it has done, so
 * one object serves one receipt. The print hook is process-wide state that SetPrintBill fills and
 * PrintBill calls.
 */
#include "checkout/ReceiptRows.h"

#include "core/Lookups.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"

#include <algorithm>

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
    // The sign is set aside because integer division cuts toward zero; on magnitudes, adding half
    // the divisor rounds halves away from zero. 5 over 2 gives (10 + 2) / 4 = 3, and -5 over 2
    // gives -3.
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
    // NUL characters go before the comparison, so "1" followed by a NUL still means the printer.
    // Spaces stay: " 1" gives a preview.
    QString s = printSetting;
    s.remove(QChar(u'\0'));
    report::PrintTarget t;
    t.destination = s == QLatin1String("1") ? report::Destination::Printer : report::Destination::Preview;
    return t;
}

void InsertRecvTemp(db::Database& db, const RecvTempRow& r, bool withPriceMode)
{
    // put adds a column name and its value together, so the two lists and the placeholder count
    // stay in step whichever columns a kind leaves out. The names become part of the SQL text and
    // must stay literals; the values are bound.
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
    // For the other kinds these columns are left out of the statement, so they take the table's
    // defaults.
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

    db.exec(QStringLiteral("INSERT INTO RecvTemp (") + cols.join(QLatin1Char(',')) + QStringLiteral(") VALUES (")
                + db::placeholders(cols.size()) + QLatin1Char(')'),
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
    // lastHand starts out null, which compares equal to an empty HandCode; without this flag a
    // receipt that opens with untagged lines would get no heading.
    bool first = true;
    // A line is compared with the one before it, so lines of one hand tag have to be adjacent:
    // tags A, B, A would give three headings.
    for (const RecvTempRow& r : rows) {
        report::Fields f;
        f[QStringLiteral("name")] = r.PriceName;
        f[QStringLiteral("num")] = amount(r.ItemNum);
        f[QStringLiteral("price")] = amount(r.ItemSingl);
        f[QStringLiteral("should")] = amount(r.ShouMoney);
        f[QStringLiteral("recv")] = amount(r.RecvMoney);
        f[QStringLiteral("emp")] = r.EmpCode;
        f[QStringLiteral("room")] = r.HouseCode;
        // Tips leave the loop here, before the hand-tag tracking and the line totals, so they get
        // no heading and count in tipSum alone.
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
    // Without tip rows the field is blank, while tips adding up to 0 still show an amount. The
    // grand total builds on the charged sum: should 200, recv 180 and tips 30 give 210.
    d.values[QStringLiteral("tiptotal")] = tips.isEmpty() ? QString() : amount(tipSum);
    d.values[QStringLiteral("alltotal")] = amount(recv + tipSum);
    return d;
}

void PrintReceipt(const ReceiptHeading& heading, const QList<RecvTempRow>& rows, const QString& summary,
                  const report::PrintTarget& target)
{
    report::printTemplate(ReceiptTemplateFile, ReceiptData(heading, rows, summary), target);
}

// Keeps references to db and lines, so both must outlive the object. The list has to be the
// receipt's full one, because add searches it for the other orders of a bill.
OtherOrderRows::OtherOrderRows(db::Database& db, const QList<db::Row>& lines, bool withZero, BaseFn base, AddFn add)
    : db_(db), lines_(lines), withZero_(withZero), base_(std::move(base)), add_(std::move(add))
{
}

bool OtherOrderRows::add(const db::Row& l, Money unit)
{
    const qint64 otherId = l.toInt(QStringLiteral("Other_OrdersID"));
    const db::RecordSet other =
        db_.query(QStringLiteral("SELECT SendType, SendBillID FROM Other_Orders WHERE ID = ?"), {otherId});
    if (other.isEmpty()) return true; // the submitted order is gone: left off the receipt
    const QString sendType = other.first().text(QStringLiteral("SendType"));
    const qint64 sendBill = other.first().toInt(QStringLiteral("SendBillID"));
    const db::RecordSet orders = db_.query(
        QStringLiteral("SELECT ID, RecvMoney FROM Other_Orders WHERE SendBillID = ? AND SendType = ? ORDER BY ID"),
        {sendBill, sendType});
    // Two sums over the same orders: what was submitted and what the checkout's lines charge. The
    // loop runs before a row is written, so a missing order can still return false with nothing
    // added.
    Money submitted, charged;
    for (const db::Row& s : orders) {
        const qint64 id = s.toInt(QStringLiteral("ID"));
        auto found = std::find_if(lines_.cbegin(), lines_.cend(),
                                  [&](const db::Row& w) { return w.toInt(QStringLiteral("Other_OrdersID")) == id; });
        if (found == lines_.cend()) return false;
        submitted += s.money(QStringLiteral("RecvMoney"));
        charged += found->money(QStringLiteral("RecvMoney"));
    }
    // Type and bill number identify a bill, the type in upper case so that letter case does not
    // make two of one. The first line to get here writes the rows; later lines of the bill find
    // the mark and return true.
    const QString mark = QLatin1Char('/') + sendType.toUpper() + QLatin1Char('/') + QString::number(sendBill);
    if (printed_.contains(mark)) return true;
    printed_.insert(mark);
    const db::RecordSet list = db_.query(
        QStringLiteral("SELECT * FROM Other_Orders_List WHERE SendBillID = ? AND SendType = ? ORDER BY ID"),
        {sendBill, sendType});
    for (const db::Row& d : list) {
        if (d.money(QStringLiteral("ShouldMoney")).isZero() && !withZero_) continue;
        RecvTempRow row = base_(l);
        row.kind = RecvTempRow::OtherLine;
        row.PriceCode = d.text(QStringLiteral("PriceID"));
        row.PriceName = d.text(QStringLiteral("PriceName"));
        row.ItemNum = d.money(QStringLiteral("ItemNum"));
        row.ItemSingl = unit;
        row.ShouMoney = row.RecvMoney = d.money(QStringLiteral("SendPayMoney"));
        row.HouseCode = d.text(QStringLiteral("HouseCode"));
        row.EmpCode = d.text(QStringLiteral("EmpCode"));
        add_(row);
    }
    // Submitted 300 and charged 270 give a row with RecvMoney -30; a charge above the submitted
    // sum gives a positive one. ShouMoney stays as base_ gave it.
    if (charged != submitted) {
        RecvTempRow row = base_(l);
        row.kind = RecvTempRow::OtherDiscount;
        row.PriceCode = l.text(QStringLiteral("PriceId"));
        row.PriceName = GetPriceName(row.PriceCode) + QStringLiteral("(折扣)");
        row.ItemNum = Money::fromInt(1);
        row.ItemSingl = unit;
        row.RecvMoney = charged - submitted;
        add_(row);
    }
    return true;
}

RecvTempRow TipRow(const RecvTempRow& fields, const QString& name, const QString& emp, Money tip)
{
    RecvTempRow row = fields;
    row.kind = RecvTempRow::Tip;
    row.PriceName = name;
    row.EmpCode = emp;
    row.ItemNum = Money::fromInt(1);
    row.ShouMoney = row.RecvMoney = row.XFMoney = tip;
    row.Depart_Name = QStringLiteral("小费");
    row.Status = 1;
    return row;
}

} // namespace checkout
