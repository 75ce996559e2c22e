/*
 * Builds the receipt rows of a bill under the title 预结单 and prints them. PrintPreBill checks the
 * remark and calls BuildPreBillRows, which reads the options and the server time and then, in one
 * transaction, reads the lines, updates and reads the tags' issue records and replaces the
 * cashier's RecvTemp rows. The stored rows are also returned as a list, and printing works from
 * that list.
 */
#include "checkout/PreBill.h"

#include "core/Failures.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QHash>
#include <QSet>

namespace checkout {

namespace {

const QString Cashier = QStringLiteral("收银");
const QString PreBillCode = QStringLiteral("打印单据");

// On only when the setting is exactly 是; any other stored text counts as off.
bool option(db::Database& db, const char* sub, const char* def)
{
    return GetSystemSetup(db, Cashier, QString::fromUtf8(sub), QString::fromUtf8(def)) == QStringLiteral("是");
}

// The receipt options of the cashier's settings.
struct Options {
    // readOptions fills these by position. They are all bool, so a change of order here without
    // the same change there compiles and silently swaps options.
    bool zeroMoney, zeroNum, otherDetail, otherZero, typeName, sendTime, printCount;
};

Options readOptions(db::Database& db)
{
    return {option(db, "打印收银单时是否打印金额为零记录", "否"),
            option(db, "打印收银单时是否打印数量为零记录", "否"),
            option(db, "打印收银单时是否打印其它子系统的开单明细", "是"),
            option(db, "打印收银单时是否打印其它子系统金额为零的记录", "否"),
            option(db, "打印收银单时是否打印手牌的类型名称", "否"),
            option(db, "打印收银单时是否打印手牌的发放时间", "否"),
            option(db, "打印收银单时是否打印手牌的打单次数", "否")};
}

struct TagIssue {
    QString sendTime;
    QString printCount;
};

// The OrderID order set here carries through to the order of the printed rows.
QList<db::Row> readLines(db::Database& db, const BillFilter& bill)
{
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT * FROM OrderTemp WHERE ") + bill.condition() + QStringLiteral(" ORDER BY OrderID"),
                 bill.args());
    return QList<db::Row>(rs.begin(), rs.end());
}

// The lines' hand tags' issue records (the first record per tag, codes
// without letter case), their print counts raised first when the receipt
// shows them. The visits are locked at once, ascending by ID, as a
// settlement, a reversal and a receipt's count lock them, before any is
// raised: raised by the condition alone, they would be taken in the order the
// engine reaches them, a circle with another till holding some of them.
QHash<QString, TagIssue> countTagIssues(db::Database& db, const QList<db::Row>& lines, const Options& o)
{
    QHash<QString, TagIssue> issues;
    if (!o.sendTime && !o.printCount) return issues;
    QVariantList tags;
    QSet<QString> seen;
    for (const db::Row& l : lines) {
        const QString tag = l.text(QStringLiteral("HandCode"));
        if (tag.isEmpty() || seen.contains(tag.toUpper())) continue;
        seen.insert(tag.toUpper());
        tags << tag;
    }
    if (tags.isEmpty()) return issues;
    const QString cond = QStringLiteral("BackTime IS NULL AND HandCode IN (%1)")
                             .arg(db::placeholders(tags.size()));
    // Raising the count before the query below makes the receipt include the current printing: a
    // stored 2 becomes 3 and prints as 3.
    if (o.printCount) {
        db::lockRowsWhere(db, QStringLiteral("Hand_Send_Recv"), QStringLiteral("ID"), cond, tags);
        db.exec(QStringLiteral("UPDATE Hand_Send_Recv SET PrintCount = COALESCE(PrintCount, 0) + 1 WHERE ") + cond, tags);
    }
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT HandCode, SendTime, PrintCount FROM Hand_Send_Recv WHERE ") + cond + QStringLiteral(" ORDER BY ID"),
        tags);
    for (const db::Row& r : rs) {
        const QString key = r.text(QStringLiteral("HandCode")).toUpper();
        // With rows ascending by ID, keeping the first means the lowest ID wins when a tag has
        // several open records.
        if (!issues.contains(key))
            issues.insert(key, {r.text(QStringLiteral("SendTime")), QString::number(r.toInt(QStringLiteral("PrintCount")))});
    }
    return issues;
}

// The cashier's receipt rows replaced by the pre-bill's; returns them in
// print order. After the visits, as a receipt's count takes the two.
QList<RecvTempRow> writeReceiptRows(db::Database& db, const PreBillInput& in, const Options& o, const QList<db::Row>& lines,
                                    const QHash<QString, TagIssue>& issues, const QString& recvTime)
{
    db.exec(QStringLiteral("DELETE FROM RecvTemp WHERE UserCode = ?"), {in.till.user});

    QList<RecvTempRow> rows;
    RecvTempRow fields; // what every row of the receipt shares
    fields.billcode = PreBillCode;
    fields.UserCode = in.till.user;
    fields.UserName = in.userName;
    fields.RecvTime = recvTime;
    fields.BG = in.remark;
    // Starts a row from the shared fields and adds the tag's details. With both options on, tag
    // A01 of type VIP on its third printing reads "A01(VIP)-3". A tag without an issue record gets
    // no count or send time.
    auto base = [&](const db::Row& l) {
        RecvTempRow row = fields;
        const QString tag = l.text(QStringLiteral("HandCode"));
        if (!tag.isEmpty()) {
            row.HandCode = tag;
            if (o.typeName) row.HandCode += QLatin1Char('(') + GetHandTypeName(tag) + QLatin1Char(')');
            auto it = issues.constFind(tag.toUpper());
            if (it != issues.constEnd()) {
                if (o.printCount) row.HandCode += QLatin1Char('-') + it->printCount;
                if (o.sendTime) row.HandSendTime = it->sendTime;
            }
        }
        row.Depart_Name = GetDepartName(l.text(QStringLiteral("PriceId")));
        return row;
    };
    // Each row is stored and listed together, so the returned list matches what went into
    // RecvTemp, in the same order.
    auto add = [&](const RecvTempRow& row) {
        InsertRecvTemp(db, row, false);
        rows << row;
    };
    auto itemRow = [&](const db::Row& l, Money unit) {
        // Free items count towards the printed quantity but not towards the unit price, which the
        // loop below derives from ItemNum alone: 2 paid and 1 free print as 3.
        const Money num = l.money(QStringLiteral("ItemNum")) + l.money(QStringLiteral("FreeNum"));
        const Money should = l.money(QStringLiteral("ShouldMoney"));
        // The two filters act separately: a line with both amount and quantity at zero needs both
        // options on to be printed.
        if ((should.isZero() && !o.zeroMoney) || (num.isZero() && !o.zeroNum)) return;
        RecvTempRow row = base(l);
        row.kind = RecvTempRow::Item;
        row.PriceCode = l.text(QStringLiteral("PriceId"));
        row.PriceName = GetPriceName(row.PriceCode);
        row.ItemNum = num;
        row.ItemSingl = unit;
        row.ShouMoney = should;
        row.RecvMoney = l.money(QStringLiteral("RecvMoney"));
        // An empty WorkSele leaves the row's default in place, so it stays apart from a stored
        // number.
        const QString ws = l.text(QStringLiteral("WorkSele"));
        if (!ws.isEmpty()) row.WorkSele = l.toInt(QStringLiteral("WorkSele"));
        row.STime = l.text(QStringLiteral("WorkStartTime"));
        row.ETime = l.text(QStringLiteral("WorkEndTime"));
        row.HouseCode = l.text(QStringLiteral("HouseCode"));
        row.EmpCode = l.text(QStringLiteral("EmpCode"));
        row.Persons = in.guestNum;
        add(row);
    };

    OtherOrderRows others(db, lines, o.otherZero, base, add);
    for (const db::Row& l : lines) {
        const Money unit = ReceiptUnitPrice(l.money(QStringLiteral("ShouldMoney")), l.money(QStringLiteral("ItemNum")));
        // When the detail option is off, or others.add returns false, the line falls through and
        // prints as an ordinary item row.
        if (l.toInt(QStringLiteral("Other_OrdersID")) > 0 && o.otherDetail && others.add(l, unit)) continue;
        itemRow(l, unit);
    }

    // The input's tip total decides whether the till's tip rows are read at all; at 0 they are not
    // printed even if some exist. Single tips of 0 or less are skipped too.
    if (in.empTips > Money()) {
        const db::RecordSet tips = db.query(
            QStringLiteral("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp WHERE UserCode = ? AND Computer_Name = ?"
                           " ORDER BY EmpCode"),
            {in.till.user, in.till.computer});
        for (const db::Row& t : tips) {
            const Money tip = t.money(QStringLiteral("XiaoFei"));
            if (tip > Money()) add(TipRow(fields, QStringLiteral("技师小费"), t.text(QStringLiteral("EmpCode")), tip));
        }
    }
    if (in.companyTip > Money()) add(TipRow(fields, QStringLiteral("公司小费"), QString(), in.companyTip));
    return rows;
}

} // namespace

QList<RecvTempRow> BuildPreBillRows(db::Database& db, const PreBillInput& in)
{
    // Options and time are read once, before the transaction, so all rows share one RecvTime.
    const Options o = readOptions(db);
    const QString recvTime = GetServerTime();
    return db::runTransaction(db, [&] {
        db::Transaction tx(db);
        const QList<db::Row> lines = readLines(db, in.bill);
        const QHash<QString, TagIssue> issues = countTagIssues(db, lines, o);
        const QList<RecvTempRow> rows = writeReceiptRows(db, in, o, lines, issues, recvTime);
        tx.commit();
        return rows;
    });
}

bool PrintPreBill(db::Database& db, const PreBillInput& in, const report::PrintTarget& target, const QString& caption)
{
    // Checked before any database work, so a refused remark raises no print count and leaves the
    // cashier's earlier rows alone.
    if (in.remark.contains(QLatin1Char('\'')) || in.remark.contains(QLatin1Char('"'))) {
        box::MsgBox(QStringLiteral("备注不能包含有引号"), box::vbInformation, caption);
        return false;
    }
    try {
        const QList<RecvTempRow> rows = BuildPreBillRows(db, in);
        ReceiptHeading h;
        h.title = QStringLiteral("预结单");
        // Taken from the rows so that heading and rows show the same time; a receipt without rows
        // asks the server afresh.
        h.recvTime = rows.isEmpty() ? GetServerTime() : rows.first().RecvTime;
        h.userName = in.userName;
        h.persons = in.guestNum;
        h.remark = in.remark;
        report::PrintTarget t = target;
        if (t.title.isEmpty()) t.title = h.title;
        // The rows and raised counts are already committed here, so a printing failure does not
        // undo them and a second attempt counts again.
        PrintReceipt(h, rows, QString(), t);
        return true;
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("打印时出错，原因：\r\n") + CashierReason(e), box::vbCritical, caption);
    } catch (const report::ReportError& e) {
        box::MsgBox(QStringLiteral("打印时出错，原因：\r\n") + e.reason(), box::vbCritical, caption);
    } catch (const std::exception& e) {
        box::MsgBox(QStringLiteral("打印时出错，原因：\r\n") + CashierReason(e), box::vbCritical, caption);
    }
    return false;
}

} // namespace checkout
