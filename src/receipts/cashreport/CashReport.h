#pragma once

#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace db { class Database; }

// The cashier settlement report: what chosen cashiers took in a period, by
// payment method and kind of receipt, gathered into the operator's rows of
// LoginUserRecv (and the item summary into RptAllSum), and the data the two
// report templates print. Nothing here opens a window.
namespace receipts {

// Progress of a long run: the value and the maximum of the window's bar.
using ReportProgressFn = std::function<void(int value, int maximum)>;

// What a run reports: the period, whom, and how; filled from the window.
struct CashReportRun {
    QString start;             // "yyyy-mm-dd hh:mm:ss"
    QString end;               // "yyyy-mm-dd hh:mm:ss"
    bool allCashiers = false;  // "全部收银": no restriction on the cashier
    QStringList cashiers;      // the codes of the selected entries, in list order
    bool byCardType = false;   // card issue and top-up grouped by card type
    QString operatorCode;      // who runs the report: the key of the rows
    QString operatorName;
    ReportProgressFn progress; // optional
};

// Who was reported, as written into each row's Remark and printed: "全部收银",
// one cashier's code with his name in brackets, or the codes joined by "/".
QString CashReportPayer(const CashReportRun& run);

// A condition restricting a column to the reported cashiers: "" with all
// cashiers, else " AND (col = ? OR col = ?)" with the codes to bind.
struct CashierCondition {
    QString sql;
    QVariantList params;
};
CashierCondition CashierConditionOn(const CashReportRun& run, const QString& column);

// "抵扣项" for a payment method marked as a deduction, else "收入项".
QString GetPayMentItemType(db::Database& db, const QString& payMentCode);

struct CashReportResult {
    bool found = false;  // any bill, card or other receipt, or a commission payout
    QString groupTCText; // the group-commission line of the report ("" when none)
};

// Gathers the figures into the operator's rows of LoginUserRecv (the caller
// has deleted his earlier ones). Rows are written one by one, as the older
// report did; a database error stops the run and reaches the caller with
// the rows written so far left in place.
CashReportResult FillLoginUserRecv(db::Database& db, const CashReportRun& run);

// Rebuilds the operator's item summary in RptAllSum: quantity, amount due and
// amount received per item of the reported cashiers' order lines in the
// period, stamped with `runTime`. Returns the payer text.
QString FillRptAllSum(db::Database& db, const CashReportRun& run, const QString& runTime);

// The data the templates print, read from the operator's rows.
report::ReportData SettlementReportData(db::Database& db, const QString& operatorCode, const QString& groupTCText);
report::ReportData ItemSummaryData(db::Database& db, const QString& operatorCode, const QString& payer,
                                   const QString& start, const QString& end);

// The period the window opens with: from the start of the hour 12 hours
// before the server time to the end of the hour after it.
void DefaultReportPeriod(const QDateTime& serverTime, QDateTime* start, QDateTime* end);

// Why a run may not start ("" when it may): the period's order, a cashier
// selected, and the start within `hourSetting` (a text whose leading number
// counts, rounded to whole hours) hours before the server time.
QString CashReportRefusal(const QDateTime& start, const QDateTime& end, bool anySelected,
                          const QDateTime& serverTime, const QString& hourSetting);

// The cashiers the report may be run for: users whose role may work the
// cashier station and who are active, by code ("code  name" and the code).
struct CashierEntry {
    QString code;
    QString text;
};
QList<CashierEntry> ReportCashiers(db::Database& db);

// The two columns the figures need, added when missing; failures ignored.
void EnsureCashReportColumns(db::Database& db);

} // namespace receipts
