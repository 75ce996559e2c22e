#pragma once

// Settling under load: many workstations settling the same working bills
// at once, and a settling process killed at any moment. The venue holds
// ready working bills (OrderTemp lines, each holding one order line of
// Center_Orders) over hand tags that neighbouring bills share, and some of
// them paid in part by a shared-card voucher that two or three bills name,
// so that only one of them can take it; the table Load_Bills names each
// bill's lines, its voucher and the money it takes, so that the books can be
// checked from the database alone after anything happened.

#include "platform/db/ConnectionInfo.h"
#include "platform/money/Money.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Database; }

namespace settleload {

struct VenueOptions {
    int bills = 40;
    int linesPerBill = 3;
    quint32 seed = 1;
    bool neverReuseCodes = false; // "收银"/"结帐单流水号模式" at 1
};

// Creates the schema, runs the start-up upgrade and adds the working bills
// to an empty database. Every second bill is paid in a split (cash and bank
// card), the others in cash. In each run of 3 x linesPerBill bills, the
// bills at 0, linesPerBill and 2 x linesPerBill name one voucher besides:
// their tags differ once the venue has that many tags. Throws db::DbError.
void prepareVenue(db::Database& d, const VenueOptions& options);
// Adds `bills` more working bills to a venue that prepareVenue made.
void addBills(db::Database& d, int bills, int linesPerBill, quint32 seed);

// What the database shows, bill by bill.
struct BooksCheck {
    int settled = 0;    // bills settled in full, once
    int open = 0;       // bills still open and intact
    int refused = 0;    // of the open bills, those whose voucher another bill took
    int vouchers = 0;   // vouchers that the bills name
    int vouchersUsed = 0;
    Money booked;       // SUM(Bills_Currency.Left_Money)
    Money billsRecv;    // SUM(Bills.RecvMoney)
    Money settledMoney; // what the settled bills should have taken (Load_Bills)
    QStringList faults; // anything half, doubled or wrong; empty when sound
};
BooksCheck checkBooks(db::Database& d);

// Settles one bill of Load_Bills at a workstation: its split written as the
// checkout window writes it, then SettleBill. Gives whether it settled; the
// failure's reason in `reason`.
bool settleOne(db::Database& d, int billNo, const QString& workstation, QString* reason = nullptr);
// Bills of Load_Bills that can still settle, lowest first: their working
// lines are still there and their voucher, if any, is still free.
QList<int> openBills(db::Database& d);

struct LoadOptions {
    int workstations = 8;
    int attemptsPerBill = 2; // workstations that try each bill
};

struct LoadReport {
    int attempts = 0;
    int settled = 0;       // settlements that committed
    int conflicts = 0;     // refused because another workstation had settled the bill
    int voucherRefusals = 0; // refused because another bill had taken the voucher
    int otherFailures = 0; // failed for any other reason (each retried)
    QStringList otherReasons;
    Money taken;           // money of the settlements that committed
    double seconds = 0;
    BooksCheck books;
    QStringList faults;    // books' faults and disagreements with what was taken
};

// Runs the workstations, each in its own thread on its own connection, over
// every bill of Load_Bills, then checks the books against what they took.
LoadReport runLoad(const db::ConnectionInfo& info, const LoadOptions& options);

QString describe(const LoadReport& r);

} // namespace settleload
