#pragma once

#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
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
// has deleted his earlier ones), all in one transaction: a database error
// writes none of them and reaches the caller.
CashReportResult FillLoginUserRecv(db::Database& db, const CashReportRun& run);

// What FillLoginUserRecv reads: sums per payment method as the queries give
// them.
struct CashReportSum {
    QString payMentCode;
    Money recv;               // in the method's currency (Cy_Money)
    Money standard;           // in the home currency (Left_Money)
    QString kind;             // other receipts: RecvType; card issue and top-up: the card type's name
    bool noCardType = false;  // card issue and top-up whose card or type is not found
};
struct CashReportMethod {
    QString itemType;         // GetPayMentItemType
    QString name;             // GetPayMentName
};
struct CashReportInput {
    bool byCardType = false;
    QVector<CashReportSum> bills;         // settled bills, by payment code
    QVector<CashReportSum> cardReceipts;  // card issue and top-up per card type (by card type only), unsorted
    QStringList kinds;                    // every kind of other receipt ever recorded
    QVector<CashReportSum> otherReceipts; // other receipts per kind, unsorted
    QVector<CashReportSum> payouts;       // group commission paid out, by payment code
    Money commission;                     // the group commission of the reported lines
    Money gainMoney, gainGift, gainPoints; // what the period's card top-ups gave
    QHash<QString, CashReportMethod> methods; // by payment code as the sums hold it
};
// One row of LoginUserRecv as the report writes it (RecordSort is its place).
struct CashReportRow {
    QString itemType;
    QString itemCode;
    QString item;
    Money recvMoney;
    Money standardMoney;
    QString groupName;
    int groupSort = 0;
};
struct CashReportFigures {
    CashReportResult result;
    QVector<CashReportRow> rows;
};
CashReportFigures ComputeCashReport(const CashReportInput& input);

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
