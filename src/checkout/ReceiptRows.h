#pragma once

#include "platform/money/Money.h"
#include "platform/printing/Printing.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>

namespace db { class Database; class Row; }

// The rows of a receipt (table RecvTemp, one key per printing cashier) and the
// receipt template they print on. The pre-bill writes them for the working
// bill and the settlement receipt for a settled bill; both print with
// PrintReceipt, so a pre-bill and a receipt look alike.
namespace checkout {

// The receipt template in the report folder.
inline const QString ReceiptTemplateFile = QStringLiteral("pak_money.html");

struct RecvTempRow {
    // Which columns a row writes: item rows all of them, rows of another
    // subsystem's bill (its lines and its discount) no work fields, tip rows
    // only the names, amounts and the bill's fields.
    enum Kind { Item, OtherLine, OtherDiscount, Tip };
    Kind kind = Item;
    QString billcode;
    QString PriceCode;
    QString PriceName;
    Money ItemNum;
    Money ItemSingl;
    Money ShouMoney;  // also PriceMoney
    Money RecvMoney;  // also PriceRecvMoney
    Money XFMoney;    // also XiaoFeiMoney; 0 on bill lines
    QVariant WorkSele;    // null when the line has none
    QString STime;        // "" writes NULL
    QString ETime;
    QString UserCode;     // the receipt key
    QString UserName;
    QString RecvTime;     // "" writes NULL
    QString HandCode;     // the hand-tag text
    QString HandSendTime; // "" writes NULL
    QString HouseCode;
    QString EmpCode;
    QString Depart_Name;
    QString PriceModeName;
    int Persons = 0;
    QString BG;
    int Status = 0; // 0 bill lines, 1 tips
};

// Inserts one row with the columns of its kind, values bound. PriceModeName
// is written only when `withPriceMode` (the settlement receipt; the pre-bill
// leaves it empty).
void InsertRecvTemp(db::Database& db, const RecvTempRow& row, bool withPriceMode);

// The rows of bill lines that carry another subsystem's order (Other_OrdersID
// > 0). When every order of that subsystem's bill is among the receipt's lines,
// the bill prints once, at its first line: its Other_Orders_List lines (zero
// ones only with `withZero`, each with `unit` as its unit price) and, where the
// checkout charged other than was submitted, a "(折扣)" row with the difference.
// `base` gives a row the fields of its line (bill, key, hand tag, department);
// `add` takes each row written.
class OtherOrderRows {
public:
    using BaseFn = std::function<RecvTempRow(const db::Row&)>;
    using AddFn = std::function<void(const RecvTempRow&)>;
    OtherOrderRows(db::Database& db, const QList<db::Row>& lines, bool withZero, BaseFn base, AddFn add);
    // False when not every order of the line's bill is among the lines: the
    // line then prints as an item. True when the line is done, rows or none
    // (its order is gone, or its bill has printed already).
    bool add(const db::Row& line, Money unit);

private:
    db::Database& db_;
    const QList<db::Row>& lines_;
    bool withZero_;
    BaseFn base_;
    AddFn add_;
    QSet<QString> printed_;
};

// A tip row named `name` ("技师小费", "公司小费") for the employee `emp` ("" for
// the company). `fields` is a row holding only the fields every row of the
// receipt shares (billcode, UserCode, UserName, RecvTime, PriceModeName, BG).
RecvTempRow TipRow(const RecvTempRow& fields, const QString& name, const QString& emp, Money tip);

// What the receipt template shows: the rows (bill lines grouped by hand tag,
// then tips), their totals, the heading fields, the summary text (payments,
// cards, group, contract, remark; lines separated by "\n") and the print
// number (0: none shown).
struct ReceiptHeading {
    QString title;     // "结帐单", "预结单"
    QString billCode;  // "" for the pre-bill
    QString recvTime;
    QString userName;
    QString priceModeName;
    int persons = 0;
    QString remark;
    int printCount = 0;
};
report::ReportData ReceiptData(const ReceiptHeading& heading, const QList<RecvTempRow>& rows,
                               const QString& summary);

// Renders the receipt template with those rows and prints it to the target.
// report::ReportError when the template or the destination fails.
void PrintReceipt(const ReceiptHeading& heading, const QList<RecvTempRow>& rows, const QString& summary,
                  const report::PrintTarget& target);

// Where the checkout's receipts go by the print setting ("printsys" / "print",
// as GetPayPrintSys reads it): "1" the printer, any other value a preview.
report::PrintTarget PayPrintTarget(const QString& printSetting);

// The settled bill's receipt as settlement calls it after its commit (the
// receipts subsystem's PrintBill: bill, destination, guest count, copies).
// The receipts subsystem registers it at start-up; false when none is
// registered, and nothing prints.
using PrintBillFn = std::function<void(db::Database& db, qint64 billId, const report::PrintTarget& target,
                                       int guestCount, int copies)>;
void SetPrintBill(PrintBillFn print);
bool PrintBill(db::Database& db, qint64 billId, const report::PrintTarget& target, int guestCount, int copies);

// A unit price as the receipt prints it: 0 for no quantity, else the amount
// divided by the quantity rounded to a whole number (halves away from zero).
Money ReceiptUnitPrice(Money amount, Money quantity);

} // namespace checkout
