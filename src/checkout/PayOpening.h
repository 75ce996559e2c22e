#pragma once

#include "checkout/Tips.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace db { class Database; }
namespace settings { class IniFile; }

// What the checkout window does when it first opens over a bill: the loans,
// deposits, beauty-salon notes and pre-authorised card of the bill's hand
// tags, the receipt copies and the guest-count option of the workstation.
// The window shows the results; these routines open no window.
namespace checkout {

// The hand tags (each once, in the lines' order) and the beauty-salon
// orders (PriceID "999") of the bill's lines.
struct BillTags {
    QStringList handCodes;
    QList<qint64> beautyOrderIds;
};
BillTags TagsOfLines(const db::RecordSet& lines);

// The open loans of the tags (Loan_Info rows not returned); 0 when none.
Money OpenLoanMoney(db::Database& db, const QStringList& handCodes);
// The system note's line for a loan total: "借款总额：" and the amount.
QString LoanNote(Money loanMoney);
// `note` added to the note box's text on a line of its own.
QString AppendNote(const QString& text, const QString& note);

// The tags' deposits not wholly given back.
struct OpenDeposits {
    QList<qint64> ids;
    Money total; // received less returned
    bool isEmpty() const { return ids.isEmpty(); }
};
OpenDeposits LoadOpenDeposits(db::Database& db, const QStringList& handCodes);
// One locked split line per payment method of the deposits' receipts
// (Recv_Temp_MultiPC, CurrencyID 1), in code order, in one transaction; the
// number of lines written. A database error reaches the caller.
int InsertDepositSplitLines(db::Database& db, const OpenDeposits& deposits, const Till& till);

// Beauty-salon orders of the bill: the card numbers registered on them
// (the message for the cashier, "" none) and the note of what their cards
// paid ("" none).
struct BeautyNotes {
    QString cardMessage;
    QString cardPayNote;
};
BeautyNotes LoadBeautyNotes(db::Database& db, const QList<qint64>& beautyOrderIds);

// The newest open pre-authorisation of the tags' cards from the last 72
// hours of the server's clock (not used for a bill, not cancelled, with a
// chip number): its card number, "" when none.
QString PreAuthorisedCard(db::Database& db, const QStringList& handCodes);

// The receipt copies from sys.ini [收银结帐单] 打印结帐单的页数 (as the
// window reads sys.ini values): the whole part of the number it begins with,
// "1" unless that is 1 to 5; the value is written back. Checkout and reprints
// read it alike.
QString ReceiptCopies(const settings::IniFile& ini);
// The guest-count option, sys.ini [结帐] 录入本次结帐客人数.
bool GuestCountOption(const settings::IniFile& ini);
void SaveGuestCountOption(const settings::IniFile& ini, bool on);

// Setting 收银/printsys.print as stored ("1" printer, "2" no receipt, other
// preview); PayPrintTarget (ReceiptRows.h) gives the destination it means.
QString GetPayPrintSys();

} // namespace checkout
