/*
 * Gathers what the database holds about a bill's hand tags and beauty-salon orders, and reads or
 * stores a few workstation settings. TagsOfLines comes first: its hand codes feed the loan,
 * deposit and card look-ups, and its order list feeds LoadBeautyNotes. The result of
 * LoadOpenDeposits is in turn the input of InsertDepositSplitLines, the one routine here that
 * writes to the database. Each of these returns early on an empty list, so inList is not asked for
 * an IN clause without values.
 */
#include "checkout/PayOpening.h"

#include "core/SystemSetup.h"
#include "core/TextCodes.h"
#include "mainwin/MainLoad.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/settings/IniFile.h"

namespace checkout {

namespace {

// The column goes into the SQL text as it stands, so callers pass literals. n must equal the
// number of values argsOf binds with the clause.
QString inList(const QString& column, int n)
{
    return column + QStringLiteral(" IN (") + db::placeholders(n) + u')';
}

template <typename T>
QVariantList argsOf(const QList<T>& values)
{
    QVariantList a;
    for (const T& v : values) a << v;
    return a;
}

} // namespace

BillTags TagsOfLines(const db::RecordSet& lines)
{
    BillTags t;
    for (const db::Row& r : lines) {
        // Independent of the tag check below: a beauty-salon line adds its order here and can
        // still add its hand tag.
        if (r.text(QStringLiteral("PriceId")) == QLatin1String("999")) t.beautyOrderIds << r.toInt(QStringLiteral("OrderID"));
        const QString hand = r.text(QStringLiteral("HandCode")).trimmed();
        // Letter case is ignored and the first spelling stays: "a01" after "A01" adds nothing.
        if (!hand.isEmpty() && !t.handCodes.contains(hand, Qt::CaseInsensitive)) t.handCodes << hand;
    }
    return t;
}

Money OpenLoanMoney(db::Database& db, const QStringList& handCodes)
{
    if (handCodes.isEmpty()) return {};
    const db::RecordSet rows = db.query(QStringLiteral("SELECT SUM(ItemMoney) AS Total FROM Loan_Info WHERE ")
                                            + inList(QStringLiteral("HandCode"), handCodes.size())
                                            + QStringLiteral(" AND Return_ModiTime IS NULL"),
                                        argsOf(handCodes));
    return rows.isEmpty() ? Money() : rows.first().money(QStringLiteral("Total"));
}

QString LoanNote(Money loanMoney)
{
    return QStringLiteral("借款总额：") + loanMoney.toString();
}

QString AppendNote(const QString& text, const QString& note)
{
    return text.isEmpty() ? note : text + QStringLiteral("\n") + note;
}

OpenDeposits LoadOpenDeposits(db::Database& db, const QStringList& handCodes)
{
    OpenDeposits d;
    if (handCodes.isEmpty()) return d;
    // COALESCE makes a missing ReturnMoney count as 0; a plain comparison with NULL would drop
    // deposits of which nothing was returned. A deposit of 200 with 50 returned adds 150 to the
    // total.
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT ID, RecvMoney, ReturnMoney FROM Hand_Deposit WHERE ")
            + inList(QStringLiteral("HandCode"), handCodes.size())
            + QStringLiteral(" AND COALESCE(RecvMoney,0)<>COALESCE(ReturnMoney,0) ORDER BY HandCode, ID"),
        argsOf(handCodes));
    for (const db::Row& r : rows) {
        d.ids << r.toInt(QStringLiteral("ID"));
        d.total += r.money(QStringLiteral("RecvMoney")) - r.money(QStringLiteral("ReturnMoney"));
    }
    return d;
}

int InsertDepositSplitLines(db::Database& db, const OpenDeposits& deposits, const Till& till)
{
    if (deposits.isEmpty()) return 0;
    db::Transaction tx(db);
    // Grouping by method merges receipts across all the deposits: two receipts of 100 and 50 under
    // one code become a single split line of 150.
    const db::RecordSet sums = db.query(
        QStringLiteral("SELECT PayMentCode, SUM(Cy_Money) AS Cy, SUM(Left_Money) AS HomeMoney FROM Hand_Deposit_RecvList"
                       " WHERE ") + inList(QStringLiteral("SourceID"), deposits.ids.size())
            + QStringLiteral(" GROUP BY PayMentCode ORDER BY PayMentCode"),
        argsOf(deposits.ids));
    for (const db::Row& r : sums)
        db.exec(QStringLiteral("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL,"
                               " Computer_Name, UserCode) VALUES (?, 1, ?, ?, 1, ?, ?)"),
                {r.text(QStringLiteral("PayMentCode")), r.money(QStringLiteral("Cy")).toDb(),
                 r.money(QStringLiteral("HomeMoney")).toDb(), till.computer, till.user});
    tx.commit();
    return sums.size();
}

BeautyNotes LoadBeautyNotes(db::Database& db, const QList<qint64>& beautyOrderIds)
{
    BeautyNotes n;
    if (beautyOrderIds.isEmpty()) return n;
    // Both queries below reuse this condition, so each binds the same order ids. The column
    // carries its table name because the first query joins two tables.
    const QString orders = inList(QStringLiteral("mr_O_Orders.OrderID"), beautyOrderIds.size());
    const db::RecordSet cards = db.query(
        QStringLiteral("SELECT DISTINCT mr_O_InCome.CardNo AS CardNo FROM mr_O_InCome JOIN mr_O_Orders"
                       " ON mr_O_InCome.SourceID=mr_O_Orders.Sourceid WHERE ") + orders
            + QStringLiteral(" AND COALESCE(mr_O_InCome.CardNo,'')<>'' ORDER BY mr_O_InCome.CardNo"),
        argsOf(beautyOrderIds));
    if (!cards.isEmpty()) {
        n.cardMessage = QStringLiteral("请注意，美容开单中已登记贵宾卡，卡号分别为：");
        for (const db::Row& r : cards) n.cardMessage += QStringLiteral("  ") + r.text(QStringLiteral("CardNo"));
    }
    const db::RecordSet paid = db.query(QStringLiteral("SELECT SUM(RecvMoney) AS Total FROM mr_O_Orders WHERE ") + orders
                                            + QStringLiteral(" AND COALESCE(CardPayBl,0)<>0"),
                                        argsOf(beautyOrderIds));
    // A SUM without GROUP BY returns one row even when no order matches, with NULL as its value;
    // the null test is what detects that no order was paid by card.
    if (!paid.isEmpty() && !paid.first().isNull(QStringLiteral("Total"))) {
        const Money total = paid.first().money(QStringLiteral("Total"));
        if (total > Money()) n.cardPayNote = QStringLiteral("美容卡付金额为：") + total.toString();
    }
    return n;
}

QString PreAuthorisedCard(db::Database& db, const QStringList& handCodes)
{
    if (handCodes.isEmpty()) return {};
    // Rows with the same ModiTime are decided by the higher ID, so the single row taken is well
    // defined.
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT CardNo FROM Card_Read_Ago WHERE ") + inList(QStringLiteral("HandCode"), handCodes.size())
            + QStringLiteral(" AND COALESCE(BillID,0)=0 AND COALESCE(IDCardNo,'')<>'' AND CancelTime IS NULL"
                             " AND ModiTime >= DATEADD('hour', -72, GETDATE()) ORDER BY ModiTime DESC, ID DESC LIMIT 1"),
        argsOf(handCodes));
    return rows.isEmpty() ? QString() : rows.first().text(QStringLiteral("CardNo"));
}

QString ReceiptCopies(const settings::IniFile& ini)
{
    const QString section = QStringLiteral("收银结帐单");
    const QString key = QStringLiteral("打印结帐单的页数");
    // Dividing by Scale turns Money's internal units back into a plain number: "2.9" is cut to 2
    // and gives "2", while "0" and "7" fall outside the range and give "1".
    const qint64 n = Money::parse(mainwin::IniValue(ini, section, key)).truncated(0).units() / Money::Scale;
    const QString pages = (n > 0 && n <= 5) ? QString::number(n) : QStringLiteral("1");
    ini.write(section, key, pages);
    return pages;
}

bool GuestCountOption(const settings::IniFile& ini)
{
    // The option is on for any non-zero whole part, not just for the "1" that SaveGuestCountOption
    // writes: "2" is on, "0.5" is cut to 0 and is off.
    return !Money::parse(ini.read(QStringLiteral("结帐"), QStringLiteral("录入本次结帐客人数"), QStringLiteral("0")))
                .truncated(0)
                .isZero();
}

void SaveGuestCountOption(const settings::IniFile& ini, bool on)
{
    ini.write(QStringLiteral("结帐"), QStringLiteral("录入本次结帐客人数"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString GetPayPrintSys()
{
    return GetSystemSetup(QStringLiteral("printsys"), QStringLiteral("print"), QStringLiteral("0"));
}

} // namespace checkout
