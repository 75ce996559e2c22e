#pragma once

// The deposit receipt: one deposit with the net sum of each payment method
// it was paid, refunded or used with, printed through the report template
// report/HandDeposit_Info.html after a taking or refund and from the list.
// A refund drawn on several deposits prints them all on one receipt.
#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

class CommitOutcomeUnknown;
struct KeptCommit;
namespace db { class Database; }

namespace handtags {

inline const QString DepositReceiptFile = QStringLiteral("HandDeposit_Info.html");

struct DepositMethodSum {
    QString payMentCode;
    QString payMentName;   // the code itself when the method no longer exists
    Money sum;             // Cy_Money of every line of the deposit with that method
};

// Every method the deposit has lines of, in PayMentCode order, also those
// summing to 0; empty for a deposit without lines.
QVector<DepositMethodSum> GetReportRecvList(db::Database& db, qint64 depositId);

// What the template receives: the list "lines", for each deposit a heading
// row (deposit, id, hand, recv, returned, open, user, time) followed by one
// row per method (method, sum). report::ReportError when a deposit is gone.
report::ReportData DepositReceiptData(db::Database& db, const QVector<qint64>& depositIds);

// Prints the receipt of deposit `depositId`, titling messages `caption`.
// With `applyPrintMode` the setting "押金单打印模式" chooses the printer
// ("2") or the preview (anything else); without it the preview shows.
// A missing template or a failed print is told to the cashier; false then.
// Never rolls anything back: the receipt comes after the commit.
bool PrintDepositReceipt(db::Database& db, qint64 depositId, const QString& caption, bool applyPrintMode);
// The same for the deposits a refund drew on, on one receipt.
bool PrintDepositReceipts(db::Database& db, const QVector<qint64>& depositIds, const QString& caption,
                          bool applyPrintMode);

// A taking or refund told as not known keeps what its receipt needs: the
// deposits it wrote, as its write noted them before the commit.
QJsonObject DepositSlip(const CommitOutcomeUnknown& unknown);
QVector<qint64> DepositSlipIds(const QJsonObject& slip);
// Once such a taking or refund is found in: its receipt offered, and printed
// as after a taking (the print mode applied). Prints only: writes nothing.
void OfferDepositSlip(db::Database& db, const KeptCommit& kept);

} // namespace handtags
