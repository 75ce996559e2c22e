#pragma once

// What the settled-bill window reads: the settled and the reversed bills of
// a time window, narrowed by room, technician, hand tag and bill code; the
// reasons of recent reversals; the copies of a reprinted receipt; and the
// questions before a reprint. Opens no window; asks through the message-box
// layer.
#include "platform/db/RecordSet.h"
#include "platform/printing/Printing.h"

#include <QString>
#include <QStringList>

namespace db { class Database; }

namespace receipts {

// The caption of the settled-bill window, the title of its boxes.
inline const QString BillBackCaption = QStringLiteral("查询撤消明细");

// The filter panel. Times are "yyyy-mm-dd hh:mm:ss"; the four boxes are
// taken as typed (not trimmed), an empty box adds no condition.
struct BillFilter {
    QString start;
    QString end;
    QString room;       // HouseCode
    QString emp;        // EmpCode
    QString hand;       // HandCode
    QString billCode;   // BillCode
    // True when none of the four boxes holds anything.
    bool noConditions() const;
};

// The settled bills of the time window, one row per order line, newest bill
// first, then by hand tag, technician and room. Fields (in this order): ID,
// 流水号, 锁牌号, 技师号, 房间号, 项目, 数量, 实收, 收款人, 收款时间, 客人数,
// HMS_AcID. A condition selects whole bills: every line of a bill whose
// line in the time window matches all the given boxes together. A line
// whose item is gone from Prices is listed with an empty 项目.
db::RecordSet QuerySettledBills(db::Database& db, const BillFilter& filter);

// The reversed bills whose reversal lies in the time window, one row per
// copied line (a bill without lines gives one row with empty line fields),
// newest reversal first. Fields: 流水号, 手牌号, 技师号, 房间号, 项目, 数量,
// 应收, 实收, 收款人, 收款时间, 撤消时间, 撤消操作员, 撤消确认人, 撤消原因说明,
// 客人数. The boxes select whole bills as in the settled list.
db::RecordSet QueryReversedBills(db::Database& db, const BillFilter& filter);

// The reasons of the reversals of the last 180 days that the cashier may
// pick again: each once, sorted, without empty ones and without those that
// read as a number ("12", "3.5").
QStringList RecentReversalReasons(db::Database& db);

// Where a reprinted receipt goes, by setting "printsys" / "print" (read now):
// "1" the printer, any other value a preview.
report::PrintTarget ReceiptPrintTarget(db::Database& db);

// The questions before a reprint of the bill settled by `billUser`, asked of
// the cashier `user`: another cashier's bill is refused unless setting
// "是否允许打印非本人收款的结帐单" is "是", and then asked about; every reprint
// is confirmed with "是否要重新打印结帐单？". True when the receipt is to print.
bool ConfirmReprint(db::Database& db, const QString& billUser, const QString& user);

} // namespace receipts
