#pragma once

// The lines the order stations took for one settled bill (Center_Orders with
// the bill's BillID), each with its item's name, for comparing a settled bill
// with what was first ordered for it. Only reads.
#include "platform/db/RecordSet.h"

#include <QPair>
#include <QString>
#include <QVector>
#include <optional>

namespace db { class Database; }

namespace receipts {

// The number a dialog parameter's text begins with (blanks skipped), as the
// whole number that identifies a bill; 0 when the text begins with no number.
// A number with a fraction names no bill: nullopt.
std::optional<qint64> BillIdOfText(const QString& text);

// Bills.BillCode of the bill, "" when there is no such bill.
QString CenterOrderBillCode(db::Database& db, const QString& billId);

// Every column of the bill's Center_Orders lines and PriceName, by ascending
// ID. A line whose item has since been deleted from Prices is still listed,
// with a null PriceName.
db::RecordSet CenterOrderLines(db::Database& db, const QString& billId);

// The caption of the lines: "结帐流水号 (<bill code>) 的所有原始开单记录".
QString CenterOrderCaption(const QString& billCode);

// The names of the clock kinds (TimeKind) by their code, for the "类别"
// column; a null code or name becomes "".
QVector<QPair<QString, QString>> TimeKindValueList(db::Database& db);

} // namespace receipts
