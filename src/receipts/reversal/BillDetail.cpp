/*
 * Gathers what is shown about one bill: its item lines, their sums, two captions and a long
 * descriptive text. The text starts with a header read from Bills, then BillDetailText walks the
 * table made by sections(), running each statement with the bill id and letting the entry's own
 * function word each row. The captions are taken from the lines already loaded, so BillDetailLines
 * has to run before BillDetailCaptionsOf. ClockKindValueList stands apart and reads code and name
 * pairs from TimeKind.
 */
#include "receipts/reversal/BillDetail.h"

#include "core/Lookups.h"
#include "platform/db/Database.h"

#include <functional>

namespace receipts {

namespace {

const QString CrLf = QStringLiteral("\r\n");

// The lines and their sums read the same join, so the footer always adds up
// the rows shown. Left join: a line of a deleted item still counts.
const QString LinesFrom = QStringLiteral(
    " FROM Orders LEFT JOIN Prices ON Orders.PriceId = Prices.PriceID WHERE Orders.BillId = ?");

// An amount as its shortest decimal text (100, 12.5); NULL adds nothing.
QString amount(const db::Row& r, const QString& column)
{
    bool isNull = false;
    const Money m = Money::fromDb(r.value(column), &isNull);
    return isNull ? QString() : m.toString();
}

// Both amounts present and different (NULL on either side: not different).
bool differs(const db::Row& r, const QString& a, const QString& b)
{
    if (r.isNull(a) || r.isNull(b)) return false;
    return Money::fromDb(r.value(a)) != Money::fromDb(r.value(b));
}

// NULL, zero and negative amounts all count as not positive, which keeps the optional card amounts
// out of the text.
bool positive(const db::Row& r, const QString& column)
{
    return !r.isNull(column) && Money::fromDb(r.value(column)) > Money();
}

// The look-ups take a code; a NULL code has no name to find.
QString payMentName(const db::Row& r)
{
    return r.isNull(QStringLiteral("PaymentCode")) ? QString() : GetPayMentName(r.text(QStringLiteral("PaymentCode")));
}

// An unknown mode gives an empty word; header() then still prints the label with nothing after it.
QString priceModeWord(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("标准价");
    case 1: return QStringLiteral("会员价");
    case 2: return QStringLiteral("团体价");
    case 3: return QStringLiteral("套票价");
    default: return {};
    }
}

QString title(const QString& words)
{
    return QStringLiteral("  - - - - - ") + words + QStringLiteral(" - - - - -");
}

QString header(db::Database& db, qint64 billId)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT ContractID, PriceMode, RecvUser, RecvTime FROM Bills WHERE BillID = ?"), {billId});
    // Without a Bills row the header is empty, but BillDetailText carries on with the sections.
    if (rs.isEmpty()) return {};
    const db::Row& bill = rs.first();
    QString text;
    // A NULL mode drops the whole line, label included, unlike an unknown mode number.
    if (!bill.isNull(QStringLiteral("PriceMode")))
        text = CrLf + QStringLiteral(" 计价方式：") + priceModeWord(int(bill.toInt(QStringLiteral("PriceMode")))) + CrLf;
    const QString user = bill.text(QStringLiteral("RecvUser"));
    // The name is looked up only for a code that is present. The brackets are printed either way,
    // so a NULL user leaves them empty.
    const QString userName = bill.isNull(QStringLiteral("RecvUser")) ? QString() : GetChineseName(user);
    text += CrLf + QStringLiteral(" 收款人：") + user + '(' + userName + QStringLiteral(")  ")
          + bill.text(QStringLiteral("RecvTime"));
    // Only a positive ContractID names a contract; with 0 the line is left out and no look-up is
    // made.
    const qint64 contract = bill.toInt(QStringLiteral("ContractID"));
    if (contract > 0) text += CrLf + CrLf + QStringLiteral(" 合约单位：") + GetContractName(int(contract));
    return text;
}

// One block of the text: where its rows come from, its heading and how a row is worded. The
// statement takes exactly one bound value, and row returns its text without leading line breaks,
// since BillDetailText puts those in.
struct Section {
    QString sql;          // ends in "= ?" for the bill id, then its order
    QString title;        // with the empty lines before it
    bool alwaysTitled = false;
    std::function<QString(const db::Row&)> row;
};

// "X 收取：a" and, when the home-currency amount differs, its conversion.
QString takenWithConversion(const db::Row& r, const QString& taken, const QString& home)
{
    // With 100 taken and a home amount of 85 this gives " 收取：100   兑换本位币：85". With 100 on both
    // sides, or a NULL home amount, only the first part appears. A NULL taken amount leaves the
    // label with no figure.
    QString s = QStringLiteral(" 收取：") + amount(r, taken);
    if (differs(r, home, taken)) s += QStringLiteral("   兑换本位币：") + amount(r, home);
    return s;
}

// The order of the entries is the order of the blocks in the text. The functions capture nothing
// and work only from the row they are given, so an entry can be moved or added without touching
// the others.
QVector<Section> sections()
{
    // NULLS FIRST: both engines order a missing code as the original did.
    return {
        {QStringLiteral("SELECT * FROM Bills_Currency WHERE BillID = ? ORDER BY PaymentCode NULLS FIRST"),
         CrLf + CrLf + title(QStringLiteral("付款方式明细")), true,
         [](const db::Row& r) {
             return QStringLiteral("  ") + payMentName(r)
                  + takenWithConversion(r, QStringLiteral("Cy_Money"), QStringLiteral("Left_Money"));
         }},
        {QStringLiteral("SELECT * FROM XiaoFei WHERE BillId = ? ORDER BY EmpCode NULLS FIRST, PaymentCode NULLS FIRST"),
         CrLf + CrLf + CrLf + title(QStringLiteral("技师小费明细")), false,
         [](const db::Row& r) {
             return QStringLiteral("  技师(") + r.text(QStringLiteral("EmpCode")) + QStringLiteral(")  ")
                  + payMentName(r) + takenWithConversion(r, QStringLiteral("XiaoFei"), QStringLiteral("ExChange_Money"));
         }},
        {QStringLiteral("SELECT * FROM XiaoFei_Company WHERE BillId = ? ORDER BY PaymentCode NULLS FIRST"),
         CrLf + CrLf + CrLf + title(QStringLiteral("公司小费明细")), false,
         [](const db::Row& r) {
             return QStringLiteral("  ") + payMentName(r)
                  + takenWithConversion(r, QStringLiteral("XiaoFei"), QStringLiteral("ExChange_Money"));
         }},
        {QStringLiteral("SELECT * FROM Card_UseList WHERE BillID = ? ORDER BY CardNo NULLS FIRST"),
         CrLf + CrLf + CrLf + title(QStringLiteral("贵宾卡使用明细")), false,
         [](const db::Row& r) {
             QString s = QStringLiteral("  卡号：") + r.text(QStringLiteral("CardNo")) + QStringLiteral(" 金额：")
                       + amount(r, QStringLiteral("Use_CardMoney"));
             // Column name and label of each optional amount, printed in this order after the card
             // number and the main amount. For a card with Use_JiFen 50 and the other four at
             // zero, only " 积分：50" is added.
             const std::pair<const char*, const char*> extras[] = {
                 {"Use_JiFen", " 积分："},
                 {"Use_CardPriceMoney", " 划卡项目金额："},
                 {"Use_FreePriceMoney", " 赠送项目金额："},
                 {"Use_BrokeMoney", " 折扣金额："},
                 {"Gain_JiFen", " 获取积分："},
             };
             for (const auto& [column, label] : extras) {
                 // The column names are plain ASCII, while the labels hold Chinese and so have to
                 // be decoded as UTF-8 below.
                 const QString c = QString::fromLatin1(column);
                 if (positive(r, c)) s += QString::fromUtf8(label) + amount(r, c);
             }
             return s;
         }},
        {QStringLiteral("SELECT * FROM Card_Item_UseList WHERE BillID = ?"
                        " ORDER BY CardNo NULLS FIRST, PriceType NULLS FIRST, PriceID NULLS FIRST"),
         CrLf + CrLf + CrLf + title(QStringLiteral("贵宾卡(划卡/赠送)项目明细")), false,
         [](const db::Row& r) {
             // As with payment codes, a NULL PriceID is not looked up; the row still shows its
             // card number and the quantity used.
             const QString item = r.isNull(QStringLiteral("PriceID")) ? QString()
                                                                       : GetPriceName(r.text(QStringLiteral("PriceID")));
             return QStringLiteral("  卡号：") + r.text(QStringLiteral("CardNo")) + QStringLiteral("  ") + item
                  + QStringLiteral(" 使用：") + amount(r, QStringLiteral("UseNum"));
         }},
        {QStringLiteral("SELECT * FROM Hand_Deposit_RecvList WHERE BillId = ?"
                        " ORDER BY HandCode NULLS FIRST, PaymentCode NULLS FIRST"),
         CrLf + CrLf + CrLf + title(QStringLiteral("押金处理明细")), false,
         [](const db::Row& r) {
             return QStringLiteral("  手牌：") + r.text(QStringLiteral("HandCode")) + QStringLiteral("  ") + payMentName(r)
                  + takenWithConversion(r, QStringLiteral("Cy_Money"), QStringLiteral("Left_Money"));
         }},
    };
}

} // namespace

// A line whose item is gone from Prices still comes back, with PriceName NULL. OrderId fixes the
// order of the lines.
db::RecordSet BillDetailLines(db::Database& db, qint64 billId)
{
    return db.query(QStringLiteral("SELECT Orders.*, Prices.PriceName") + LinesFrom + QStringLiteral(" ORDER BY OrderId"),
                    {billId});
}

BillDetailTotals BillDetailSums(db::Database& db, qint64 billId)
{
    // Without GROUP BY the sums come back as a single row, even for a bill that has no lines. The
    // join is the one BillDetailLines uses, so a change to LinesFrom reaches both.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT SUM(Orders.ItemNum) AS ItemNum, SUM(Orders.ShouldMoney) AS ShouldMoney,"
                       " SUM(Orders.RecvMoney) AS RecvMoney")
            + LinesFrom,
        {billId});
    BillDetailTotals t;
    // No row at all leaves the totals as BillDetailTotals sets them up.
    if (rs.isEmpty()) return t;
    // A NULL sum (no line) reads as 0.
    t.itemNum = rs.first().money(QStringLiteral("ItemNum"));
    t.shouldMoney = rs.first().money(QStringLiteral("ShouldMoney"));
    t.recvMoney = rs.first().money(QStringLiteral("RecvMoney"));
    return t;
}

BillDetailCaptions BillDetailCaptionsOf(const db::RecordSet& lines)
{
    // Without lines there is no BillCode to name, so both captions stay empty. Otherwise the first
    // line speaks for the set, as BillDetailLines loads the lines of a single bill.
    if (lines.isEmpty()) return {};
    const QString code = lines.first().text(QStringLiteral("BillCode"));
    return {QStringLiteral("结帐流水号（") + code + QStringLiteral("）的结帐信息"),
            QStringLiteral("结帐流水号（") + code + QStringLiteral("）的结帐单明细表")};
}

QString BillDetailText(db::Database& db, qint64 billId)
{
    QString text = header(db, billId);
    for (const Section& s : sections()) {
        const db::RecordSet rows = db.query(s.sql, {billId});
        // The payment block keeps its heading even with no rows; the other blocks vanish entirely
        // when empty. A bill with no rows in any of these tables thus ends with the payment
        // heading.
        if (s.alwaysTitled || !rows.isEmpty()) text += s.title;
        // Two line breaks before each row leave one empty line between it and the heading or row
        // above.
        for (const db::Row& r : rows) text += CrLf + CrLf + s.row(r);
    }
    return text;
}

// Each pair holds the TimeType code first and its TimeName second. The statement sets no order, so
// the pairs come as the database returns them.
QVector<QPair<QString, QString>> ClockKindValueList(db::Database& db)
{
    QVector<QPair<QString, QString>> list;
    for (const db::Row& r : db.query(QStringLiteral("SELECT TimeType, TimeName FROM TimeKind")))
        list.append({r.text(QStringLiteral("TimeType")), r.text(QStringLiteral("TimeName"))});
    return list;
}

} // namespace receipts
