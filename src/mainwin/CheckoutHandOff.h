#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace db { class Database; }

// What the main window hands to the checkout window and gets back from it:
// module-level state set just before the checkout opens and read after it
// closes.

// The settled bill's summary, filled by the settlement when it commits.
struct PayResult {
    QString HouseCodes; // rooms of the bill, comma-separated
    QString EmpCodes;   // technicians
    QString HandCodes;  // hand tags
    QString RecvMoney;  // the amount received, as shown
    qint32 BillID = 0;  // 0: no bill
    void clear() { *this = PayResult(); }
};

// The working lines to settle (OrderTemp.OrderID), in the bill's order; every
// statement binds them, none pastes them into its text.
extern QList<qint64> OrderTempWhere;
extern PayResult LastPay;
// The group booking of a group checkout; empty for an ordinary bill.
extern QString GroupBookingNo;
// The prices of a group checkout: 1 the guide's (the guide settles the
// chosen tags together), 2 the guests' (tag by tag); 0 for an ordinary bill.
extern int GroupPayMode;
// Kind and room of a checkout asked for by a room's message.
extern QString InfoKind;
extern QString InfoHouseCode;
// The hotel room-charge authorisation being settled from the menus (0: none)
// and the hotel account to charge.
extern qint32 HMSPayBindID;
extern qint32 HMSPayAcID;

// A bill settled after its checkout window had closed (a settlement told not
// known, found in later), LastPay already holding it: the main window shows
// it as after any checkout, its last-settled line and its working bill read
// again. The main window registers how; nothing is shown until it does.
void SetSettledMeanwhileHandler(std::function<void(const PayResult&)> show);
void ShowSettledMeanwhile(const PayResult& last);

// The checkout the main window began last at this computer (Pay), as its
// Temp_PayOpt row records it: its own mark (unique to it), its SendTime on
// the server's clock, and whether its window is still open. Empty before
// the first.
struct PayOptCheckout {
    QString id;
    QString sendTime;
    bool open = false;
};
extern PayOptCheckout LastPayOpt;

// A bill settled after `checkout` had ended (a settlement told not known,
// found in later): this computer's Temp_PayOpt row as that checkout's end
// leaves it for a bill (`cashier`'s, with the bill and the time it is
// known), unless a later checkout began here since, in this run or, by its
// row, in an earlier one. Nothing for a checkout the main window did not
// record (no SendTime). A database error reaches the caller.
void RecordSettledMeanwhile(db::Database& db, const PayOptCheckout& checkout, const QString& cashier, qint32 billId);
