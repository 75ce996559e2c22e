/*
 * Builds, prints and counts the receipt of one settled bill. Control runs in a fixed order: the
 * rows are read into a ReceiptLines, the summary text is built from that and further queries, the
 * receipt is printed, and then one transaction raises the counts and stores the rows. Print
 * numbers are worked out as the stored count plus one before printing, so the count that follows
 * has to use the same ReceiptLines to agree with the paper. Options turns the cashier settings
 * into flags that decide which rows and which details appear.
 */
#include "receipts/printing/ReceiptPrint.h"

#include "core/Failures.h"
#include "core/GroupCommission.h"
#include "core/LoginState.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/MainState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <algorithm>

namespace receipts {

using checkout::RecvTempRow;

namespace {

const QString Cashier = QStringLiteral("收银");

// Only the exact text 是 switches an option on; whatever else the setting holds counts as off.
bool option(db::Database& db, const char* sub, const char* def)
{
    return GetSystemSetup(db, Cashier, QString::fromUtf8(sub), QString::fromUtf8(def)) == QStringLiteral("是");
}

// Each construction asks for all ten settings, so readLines and ReceiptSummary work from one
// instance instead of asking again for each row. Only otherDetail defaults to on.
struct Options {
    bool zeroMoney, zeroNum, otherDetail, otherZero, typeName, sendTime, printCount, payKind, holder, merge;
    explicit Options(db::Database& db)
        : zeroMoney(option(db, "打印收银单时是否打印金额为零记录", "否")),
          zeroNum(option(db, "打印收银单时是否打印数量为零记录", "否")),
          otherDetail(option(db, "打印收银单时是否打印其它子系统的开单明细", "是")),
          otherZero(option(db, "打印收银单时是否打印其它子系统金额为零的记录", "否")),
          typeName(option(db, "打印收银单时是否打印手牌的类型名称", "否")),
          sendTime(option(db, "打印收银单时是否打印手牌的发放时间", "否")),
          printCount(option(db, "打印收银单时是否打印手牌的打单次数", "否")),
          payKind(option(db, "打印收银单时是否打印付款方式的类别名称", "否")),
          holder(option(db, "打印收银单时是否打印贵宾卡的持卡人名称", "否")),
          merge(option(db, "打印结帐单时是否将贵宾卡余额与赠送余额合并打印", "否"))
    {
    }
};

// Null is tested ahead of the switch so that a bill without a price mode cannot pass for mode 0,
// 标准价. Codes outside 0 to 3 give an empty name as well.
QString priceModeWord(const db::Row& r)
{
    if (r.isNull(QStringLiteral("PriceMode"))) return {};
    switch (r.toInt(QStringLiteral("PriceMode"))) {
    case 0: return QStringLiteral("标准价");
    case 1: return QStringLiteral("会员价");
    case 2: return QStringLiteral("团体价");
    case 3: return QStringLiteral("套票价");
    default: return {};
    }
}

// A number of the summary: plain decimal text; a null value writes nothing.
QString num(const db::Row& r, const QString& col)
{
    return r.isNull(col) ? QString() : r.money(col).toString();
}

// Reads in dependent steps: the bill header gives the key and names, the sorted order lines give
// the bill code and time, and both go into the fields that every row starts from. Order rows are
// added first, then technicians' tips, then the company tip, and that is the order they print in.
ReceiptLines readLines(db::Database& db, qint64 billId, int guestCount, const Options& o)
{
    ReceiptLines out;
    // Travels with the lines so that CountReceiptPrint raises the tag counts exactly when the
    // printed tags could show them, even if the setting is changed while the receipt prints.
    out.countTags = o.printCount;
    const db::RecordSet head = db.query(
        QStringLiteral("SELECT ContractID, PriceMode, Remark, PrintCount, RecvUser, BookingNo FROM Bills WHERE BillID = ?"),
        {billId});
    // Without a Bills row the result keeps found at false and has no rows; PrintBill stops on
    // that.
    if (head.isEmpty()) return out;
    const db::Row& h = head.first();
    out.found = true;
    out.remark = h.text(QStringLiteral("Remark"));
    out.contractId = int(h.toInt(QStringLiteral("ContractID")));
    out.bookingNo = h.text(QStringLiteral("BookingNo")).trimmed();
    out.priceModeName = priceModeWord(h);
    const QString billUser = h.text(QStringLiteral("RecvUser"));
    out.key = ReceiptKey(billUser, CurUserCode);
    // The comparison ignores case, as in ReceiptKey, so the name and the key agree on whether this
    // is the cashier's own bill.
    out.userName = billUser.compare(CurUserCode, Qt::CaseInsensitive) == 0 ? CurUserName : GetChineseName(billUser);

    // The number this print will have once it is counted.
    out.printNumber = int(h.toInt(QStringLiteral("PrintCount"))) + 1;

    db::RecordSet ordersRs = db.query(QStringLiteral("SELECT * FROM Orders WHERE BillID = ? ORDER BY OrderID"), {billId});
    QList<db::Row> lines(ordersRs.begin(), ordersRs.end());
    // The sort has to be stable: lines of one tag keep the OrderID order of the query. Tags b2,
    // A1, B2 come out as A1, b2, B2. Lines without a tag come first.
    std::stable_sort(lines.begin(), lines.end(), [](const db::Row& a, const db::Row& b) {
        return a.text(QStringLiteral("HandCode")).compare(b.text(QStringLiteral("HandCode")), Qt::CaseInsensitive) < 0;
    });
    // The first line after sorting speaks for the whole receipt, so this must follow the sort. A
    // bill with no order lines keeps an empty code and time; the server time stands in only when a
    // line exists but has no RecvTime.
    if (!lines.isEmpty()) {
        out.billCode = lines.first().text(QStringLiteral("BillCode"));
        out.billTime = lines.first().text(QStringLiteral("RecvTime"));
        if (out.billTime.isEmpty()) out.billTime = GetServerTime();
    }

    // The issue records of the tags this bill returned (by the bill, not by
    // its time: another bill settled in the same second keeps its counts),
    // each with the count it will have once this print is counted.
    QHash<QString, QPair<QString, QString>> issues; // tag → send time, print count
    // The query is skipped when neither detail is wanted; the map then stays empty and the lookup
    // in base finds nothing.
    if (o.sendTime || o.printCount) {
        const db::RecordSet rs = db.query(
            QStringLiteral("SELECT HandCode, SendTime, PrintCount FROM Hand_Send_Recv WHERE BillID = ? ORDER BY ID"),
            {billId});
        for (const db::Row& r : rs) {
            const QString tag = r.text(QStringLiteral("HandCode")).toUpper();
            // When a tag has several records under this bill, the one with the lowest ID wins.
            // Keys are upper case, and base looks them up the same way.
            if (!issues.contains(tag))
                issues.insert(tag, {r.text(QStringLiteral("SendTime")), QString::number(r.toInt(QStringLiteral("PrintCount")) + 1)});
        }
    }

    RecvTempRow fields; // what every row of the receipt shares
    fields.billcode = out.billCode;
    fields.UserCode = out.key;
    fields.UserName = out.userName;
    fields.RecvTime = out.billTime;
    fields.PriceModeName = out.priceModeName;
    fields.BG = out.remark;
    // Starts a row from the shared fields and adds the tag and department of its line.
    // OtherOrderRows receives it too, so both sorts of row can show tags alike. The tag is
    // decorated in a fixed order, type name and then count: tag 012 of a type named 男宾 with a
    // stored count of 1 becomes 012(男宾)-2. The lookup uses the bare tag, not the decorated text.
    auto base = [&](const db::Row& l) {
        RecvTempRow row = fields;
        const QString tag = l.text(QStringLiteral("HandCode"));
        if (!tag.isEmpty()) {
            row.HandCode = tag;
            if (o.typeName) row.HandCode += QLatin1Char('(') + GetHandTypeName(tag) + QLatin1Char(')');
            auto it = issues.constFind(tag.toUpper());
            if (it != issues.constEnd()) {
                if (o.printCount) row.HandCode += QLatin1Char('-') + it->second;
                if (o.sendTime) row.HandSendTime = it->first;
            }
        }
        row.Depart_Name = GetDepartName(l.text(QStringLiteral("PriceId")));
        return row;
    };
    auto add = [&](const RecvTempRow& row) { out.rows << row; };
    auto orderRow = [&](const db::Row& l, Money unit) {
        const Money itemNum = l.money(QStringLiteral("ItemNum"));
        const Money should = l.money(QStringLiteral("ShouldMoney"));
        // The two filters work separately, so a line that is zero in both amount and quantity
        // needs both options on. With only zeroMoney on, a line of 0 items for 0 is still left
        // out.
        if ((should.isZero() && !o.zeroMoney) || (itemNum.isZero() && !o.zeroNum)) return;
        RecvTempRow row = base(l);
        row.kind = RecvTempRow::Item;
        row.PriceCode = l.text(QStringLiteral("PriceId"));
        row.PriceName = GetPriceName(row.PriceCode);
        row.ItemNum = itemNum;
        row.ItemSingl = unit;
        row.ShouMoney = should;
        row.RecvMoney = l.money(QStringLiteral("RecvMoney"));
        // A null WorkSele leaves the row's own initial value in place instead of writing a number
        // nobody chose.
        if (!l.isNull(QStringLiteral("WorkSele"))) row.WorkSele = l.toInt(QStringLiteral("WorkSele"));
        row.STime = l.text(QStringLiteral("WorkStartTime"));
        row.ETime = l.text(QStringLiteral("WorkEndTime"));
        row.HouseCode = l.text(QStringLiteral("HouseCode"));
        row.EmpCode = l.text(QStringLiteral("EmpCode"));
        row.Persons = guestCount;
        add(row);
    };

    checkout::OtherOrderRows others(db, lines, o.otherZero, base, add);
    for (const db::Row& l : lines) {
        const Money unit = checkout::ReceiptUnitPrice(l.money(QStringLiteral("ShouldMoney")), l.money(QStringLiteral("ItemNum")));
        // A line that came from another subsystem is first offered to others. Only when add
        // returns true is the line finished; otherwise it falls through to orderRow, so it is
        // printed as an ordinary line and does not drop out of the receipt.
        if (l.toInt(QStringLiteral("Other_OrdersID")) > 0 && o.otherDetail && others.add(l, unit)) continue;
        orderRow(l, unit);
    }

    const db::RecordSet tips = db.query(
        QStringLiteral("SELECT EmpCode, SUM(Exchange_Money) AS Exchange_Money FROM XiaoFei WHERE BillID = ?"
                       " GROUP BY EmpCode ORDER BY EmpCode"),
        {billId});
    // Tip rows start from the shared fields and not from base, since they belong to no order line
    // and so have no tag. Employees whose sum is zero or less get no row. These rows use
    // Exchange_Money, whereas the summary adds up XiaoFei by payment method.
    for (const db::Row& t : tips) {
        const Money sum = t.money(QStringLiteral("Exchange_Money"));
        if (sum > Money()) add(checkout::TipRow(fields, QStringLiteral("技师小费"), t.text(QStringLiteral("EmpCode")), sum));
    }
    const Money company = Money::fromDb(
        db.scalar(QStringLiteral("SELECT SUM(Exchange_Money) FROM XiaoFei_Company WHERE BillID = ?"), {billId}));
    // One row covers the whole bill, with an empty employee code because no technician earned it.
    if (company > Money()) add(checkout::TipRow(fields, QStringLiteral("公司小费"), QString(), company));

    return out;
}

// Column names are parameters because Card_UseList and CardShare_Client_OptList name the same
// amounts differently. Merged, a card that spent 80 plus 20 gift and keeps 300 plus 50 gift shows
// 100 spent and a balance of 350; unmerged, the two pairs are written apart. The result starts
// with a blank so that it can follow the card number directly, and is empty when none of the four
// amounts is above zero.
QString cardMoneyText(const db::Row& r, bool merge, const char* use, const char* cu, const char* useGift,
                      const char* cuGift, const char* giftBalanceWord)
{
    const Money u = r.money(QString::fromLatin1(use)), c = r.money(QString::fromLatin1(cu));
    const Money ug = r.money(QString::fromLatin1(useGift)), cg = r.money(QString::fromLatin1(cuGift));
    QString s;
    if (merge) {
        if (u > Money() || c > Money() || ug > Money() || cg > Money())
            s += QStringLiteral(" 消费:") + (u + ug).toString() + QStringLiteral(" 余额:") + (c + cg).toString();
        return s;
    }
    if (u > Money() || c > Money())
        s += QStringLiteral(" 消费:") + u.toString() + QStringLiteral(" 余额:") + num(r, QString::fromLatin1(cu));
    if (ug > Money() || cg > Money()) {
        // The balance wording also selects the rule: with 赠送金额结余 the spent gift amount is left out
        // when nothing was spent, with other wording it is written even at zero. Changing the word
        // in a caller therefore changes what is printed.
        const bool local = QString::fromUtf8(giftBalanceWord) == QStringLiteral("赠送金额结余");
        if (!local || ug > Money()) s += QStringLiteral(" 消费赠送金额:") + ug.toString();
        s += QLatin1Char(' ') + QString::fromUtf8(giftBalanceWord) + QLatin1Char(':') + num(r, QString::fromLatin1(cuGift));
    }
    return s;
}

} // namespace

// For a cashier's own bill the printing user's spelling is returned, so a bill of A01 printed by
// a01 gets the key a01. Printed by B02 it gets A01-B02, which keeps B02's reprint from replacing
// the rows stored under A01.
QString ReceiptKey(const QString& billUser, const QString& printingUser)
{
    if (billUser.compare(printingUser, Qt::CaseInsensitive) == 0) return printingUser;
    return billUser + QLatin1Char('-') + printingUser;
}

ReceiptLines ReadReceiptLines(db::Database& db, qint64 billId, int guestCount)
{
    return readLines(db, billId, guestCount, Options(db));
}

void CountReceiptPrint(db::Database& db, qint64 billId, const ReceiptLines& lines)
{
    // The print went out before this transaction began and is not part of
    // it: after a deadlock only the count runs again, never the print.
    db::runTransaction(db, [&] {
        db::Transaction tx(db);
        // Raised, not set: two workstations printing one bill at once count twice.
        db.exec(QStringLiteral("UPDATE Bills SET PrintCount = COALESCE(PrintCount, 0) + 1 WHERE BillID = ?"), {billId});
        if (lines.countTags) {
            // The bill's visits at once, ascending by ID, as a pre-bill of the
            // same tags locks them.
            db::lockRowsWhere(db, QStringLiteral("Hand_Send_Recv"), QStringLiteral("ID"), QStringLiteral("BillID = ?"),
                              {billId});
            db.exec(QStringLiteral("UPDATE Hand_Send_Recv SET PrintCount = COALESCE(PrintCount, 0) + 1 WHERE BillID = ?"),
                    {billId});
        }
        // The delete must come before the inserts: a key holds one receipt at a time, and rows
        // left by its previous receipt, even for a different bill, would mix with the new ones.
        db.exec(QStringLiteral("DELETE FROM RecvTemp WHERE UserCode = ?"), {lines.key});
        for (const RecvTempRow& r : lines.rows) checkout::InsertRecvTemp(db, r, true);
        // Stamps the number that stands on the paper, not the column just raised. If the count was
        // 2 when the lines were read, the rows say 3 even when another workstation has meanwhile
        // taken the bill to 4.
        db.exec(QStringLiteral("UPDATE RecvTemp SET PrintCount = ? WHERE UserCode = ?"), {lines.printNumber, lines.key});
        tx.commit();
    });
}

// Names are matched exactly, case included. Adding 现金 100, 刷卡 50 and 现金 20 leaves two entries, 120
// and 50, with repeats at 1. Once the list is full, amounts for names already in it are still
// added; only a new name is left out.
void AddSumList(SumList& list, const QString& name, Money amount)
{
    for (auto& slot : list.entries)
        if (slot.first == name) {
            slot.second += amount;
            ++list.repeats;
            return;
        }
    if (list.entries.size() < 100) list.entries.append({name, amount});
}

// A null PayMentType counts as 0, and a code with no PayMents row also gives 收入.
QString GetPayMentType(db::Database& db, const QString& payMentCode)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT PayMentType FROM PayMents WHERE PayMentCode = ? AND COALESCE(PayMentType, 0) <> 0"),
        {payMentCode});
    return rs.isEmpty() ? QStringLiteral("收入") : QStringLiteral("抵扣");
}

QString GetGroupBillText(db::Database& db, const QString& bookingNo, qint64 billId)
{
    const db::RecordSet g =
        db.query(QStringLiteral("SELECT GroupName, GuideName FROM Group_Booking WHERE BookingNo = ?"), {bookingNo});
    if (g.isEmpty()) return {};
    QString text;
    const QString group = g.first().text(QStringLiteral("GroupName"));
    // An empty group name leaves out the contact as well, but the commission and income still
    // follow.
    if (!group.isEmpty())
        text = QStringLiteral("团体名:") + group + QStringLiteral("  联系人:") + g.first().text(QStringLiteral("GuideName"));
    const Money bill = Money::fromDb(db.scalar(QStringLiteral("SELECT RecvMoney FROM Bills WHERE BillID = ?"), {billId}));
    const Money tc = CalcuGroupTC(bookingNo, GroupTCCondition::bill(billId), false);
    // Income is the bill's received amount less its commission: 1000 with a commission of 80 shows
    // 920.
    return text + QStringLiteral("  提成:") + tc.toString() + QStringLiteral("  收入:") + (bill - tc).toString();
}

// Each part is added to sections only when it has content, so the final join leaves no blank gaps.
// The order of the blocks below is the printed order, and the totals block must follow the payment
// and tip blocks because they fill sums.
QString ReceiptSummary(db::Database& db, qint64 billId, const ReceiptLines& lines, bool remoteCard)
{
    const Options o(db);
    QStringList sections;
    SumList sums;
    // The label is both the printed text and the key in sums, so payments and tips add up only if
    // both use it. With payKind on it reads like 收入-现金.
    auto label = [&](const QString& code) {
        const QString name = GetPayMentName(code);
        return o.payKind ? GetPayMentType(db, code) + QLatin1Char('-') + name : name;
    };

    QStringList pay;
    for (const db::Row& r : db.query(QStringLiteral("SELECT b.PayMentCode, b.Cy_Money FROM Bills_Currency b INNER JOIN"
                                                    " PayMents p ON b.PayMentCode = p.PayMentCode WHERE b.BillID = ?"
                                                    " ORDER BY b.ID"),
                                     {billId})) {
        const QString l = label(r.text(QStringLiteral("PayMentCode")));
        pay << QStringLiteral("  ") + l + QLatin1Char(':') + num(r, QStringLiteral("Cy_Money"));
        AddSumList(sums, l, r.money(QStringLiteral("Cy_Money")));
    }
    if (!pay.isEmpty()) sections << QStringLiteral("--消费项目收款--\n") + pay.join(QLatin1Char('\n'));

    // A table name cannot be bound as a query parameter, so it is joined into the SQL; keep it to
    // fixed literals like the two calls below.
    auto tipSection = [&](const char* table, const char* title) {
        QStringList entries;
        for (const db::Row& r : db.query(QStringLiteral("SELECT SUM(XiaoFei) AS XiaoFei, PayMentCode FROM ")
                                             + QString::fromLatin1(table)
                                             + QStringLiteral(" WHERE BillID = ? GROUP BY PayMentCode ORDER BY PayMentCode"),
                                         {billId})) {
            const Money sum = r.money(QStringLiteral("XiaoFei"));
            if (sum <= Money()) continue;
            const QString l = label(r.text(QStringLiteral("PayMentCode")));
            entries << QStringLiteral("  ") + l + QLatin1Char(':') + sum.toString();
            AddSumList(sums, l, sum);
        }
        if (!entries.isEmpty()) sections << QString::fromUtf8(title) + QLatin1Char('\n') + entries.join(QLatin1Char('\n'));
    };
    tipSection("XiaoFei", "--技师小费收款--");
    tipSection("XiaoFei_Company", "--公司小费收款--");

    // Totals are worth printing only when some label came up more than once; otherwise they would
    // repeat the lines above. 现金 200 for items and 现金 30 for tips make one repeat and a total of
    // 230.
    if (sums.repeats > 0) {
        QStringList entries;
        for (const auto& s : sums.entries) entries << QStringLiteral("  ") + s.first + QLatin1Char(':') + s.second.toString();
        sections << QStringLiteral("--以上收款项目汇总--\n") + entries.join(QLatin1Char('\n'));
    }

    // Card details, one line.
    QString cards;
    const db::RecordSet items = db.query(
        QStringLiteral("SELECT PriceID, UseNum, RemainNum, FreeBL FROM Card_Item_UseList WHERE BillID = ? ORDER BY PriceID"),
        {billId});
    QString itemText;
    for (const db::Row& i : items)
        itemText += QLatin1Char(' ') + GetPriceName(i.text(QStringLiteral("PriceID")))
                  + (i.toBool(QStringLiteral("FreeBL")) ? QStringLiteral("(赠送)") : QString()) + QStringLiteral(":消费")
                  + num(i, QStringLiteral("UseNum")) + QStringLiteral("剩余") + num(i, QStringLiteral("RemainNum"));
    for (const db::Row& c : db.query(QStringLiteral("SELECT * FROM Card_UseList WHERE BillID = ? ORDER BY CardNo"), {billId})) {
        // Testing the text so far puts the separator between cards and not before the first. The
        // shared-card loop appends to the same string, so it carries on the same list.
        if (!cards.isEmpty()) cards += QStringLiteral("、");
        const QString cardNo = c.text(QStringLiteral("CardNo"));
        cards += cardNo;
        if (o.holder) {
            const db::RecordSet h = db.query(
                QStringLiteral("SELECT ClientName FROM Cards WHERE CardNo = ? AND COALESCE(ClientName, '') <> ''"), {cardNo});
            if (!h.isEmpty()) cards += QLatin1Char('(') + h.first().text(QStringLiteral("ClientName")) + QLatin1Char(')');
        }
        cards += cardMoneyText(c, o.merge, "Use_CardMoney", "Cu_CardMoney", "Use_GiftMoney", "Cu_GiftMoney", "赠送金额结余");
        const Money use = c.money(QStringLiteral("Use_JiFen")), gain = c.money(QStringLiteral("Gain_JiFen")),
                    cu = c.money(QStringLiteral("Cu_JiFen"));
        // The points balance appears when any of the three values is positive. A card that used
        // its last 50 points thus still shows a balance of 0, while one with no points at all
        // shows nothing.
        if (use > Money() || gain > Money() || cu > Money()) {
            if (use > Money()) cards += QStringLiteral(" 用积分:") + use.toString();
            if (gain > Money()) cards += QStringLiteral(" 得积分:") + gain.toString();
            cards += QStringLiteral(" 积分余额:") + num(c, QStringLiteral("Cu_JiFen"));
        }
        cards += itemText;
    }
    if (remoteCard) {
        for (const db::Row& c : db.query(
                 QStringLiteral("SELECT * FROM CardShare_Client_OptList WHERE RecvBillID = ? ORDER BY CardNo"), {billId})) {
            if (!cards.isEmpty()) cards += QStringLiteral("、");
            cards += GetWorkStationName(int(c.toInt(QStringLiteral("TagWKID")))) + QLatin1Char('-')
                   + c.text(QStringLiteral("CardNo"));
            // The wording 赠送余额 differs from the one used for local cards, so cardMoneyText writes
            // the spent gift amount here even when it is zero.
            cards += cardMoneyText(c, o.merge, "UseMoney", "Cu_CardMoney", "UseGiftMoney", "Cu_GiftMoney", "赠送余额");
            if (c.money(QStringLiteral("GainJiFen")) > Money())
                cards += QStringLiteral(" 获取积分:") + c.money(QStringLiteral("GainJiFen")).toString()
                       + QStringLiteral(" 积分余额:") + num(c, QStringLiteral("Cu_JiFen"));
        }
    }
    if (!cards.isEmpty()) sections << QStringLiteral("贵宾卡明细 >> ") + cards;

    if (!lines.bookingNo.isEmpty()) {
        const QString group = GetGroupBillText(db, lines.bookingNo, billId);
        if (!group.isEmpty()) sections << group;
    }
    if (lines.contractId > 0) sections << QStringLiteral("合约单位:") + GetContractName(lines.contractId);
    if (!lines.remark.isEmpty()) sections << QLatin1Char('(') + lines.remark + QLatin1Char(')');
    return sections.join(QStringLiteral("\n\n"));
}

void PrintBill(db::Database& db, qint64 billId, const report::PrintTarget& target, int guestCount, int copies)
{
    const QString caption = QStringLiteral("打印结帐单");
    const QString outside = QDir(report::reportFolder()).filePath(QStringLiteral("BillPrint.exe"));
    // Both answers end in the return, so on this path no lines are read and CountReceiptPrint does
    // not run. The outside program is started detached, without waiting for it to finish.
    if (QFileInfo::exists(outside)) {
        if (box::MsgBox(QStringLiteral("是否要使用外挂程式打印结帐单据？"), box::vbYesNo | box::vbQuestion,
                        QStringLiteral("单据"))
            == box::vbYes)
            QProcess::startDetached(outside, {ConnString + QStringLiteral("///") + QString::number(billId)});
        return;
    }
    // A copy, because the copies and perhaps the title are filled in here and the caller's target
    // is const.
    report::PrintTarget t = target;
    t.copies = copies;
    // Reading, printing and counting share one try block: a failure in reading or printing skips
    // the count, and the cashier gets a message instead of the caller getting an exception.
    try {
        const ReceiptLines lines = ReadReceiptLines(db, billId, guestCount);
        if (!lines.found) {
            box::MsgBox(QStringLiteral("打印单据时出错，未找到该帐单"), box::vbInformation, QStringLiteral("打印"));
            return;
        }
        const QString summary = ReceiptSummary(db, billId, lines, RemoteCardEnabled != 0);
        checkout::ReceiptHeading h;
        h.title = QStringLiteral("结帐单");
        h.billCode = lines.billCode;
        h.recvTime = lines.billTime;
        h.userName = lines.userName;
        h.priceModeName = lines.priceModeName;
        h.persons = guestCount;
        h.printCount = lines.printNumber;
        // A title set by the caller is kept; only an empty one becomes 结帐单 and the bill code.
        if (t.title.isEmpty()) t.title = h.title + QLatin1Char(' ') + lines.billCode;
        // Printed with no transaction open, so a slow printer or a preview
        // left open keeps no other workstation waiting; counted only once it
        // went out.
        checkout::PrintReceipt(h, lines.rows, summary, t);
        // Reached only if PrintReceipt did not throw. The call counts one print however many
        // copies were asked for: three copies raise the stored count by 1.
        CountReceiptPrint(db, billId, lines);
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("打印时出错，原因：\r\n") + CashierReason(e), box::vbCritical, caption);
    } catch (const report::ReportError& e) {
        box::MsgBox(QStringLiteral("打印时出错，原因：\r\n") + e.reason(), box::vbCritical, caption);
    } catch (const std::exception& e) {
        box::MsgBox(QStringLiteral("打印时出错，原因：\r\n") + CashierReason(e), box::vbCritical, caption);
    }
}

void RegisterReceipts()
{
    // Settlement reaches PrintBill through this pointer, so a change to its parameters has to be
    // made in checkout as well.
    checkout::SetPrintBill(&PrintBill);
}

} // namespace receipts
