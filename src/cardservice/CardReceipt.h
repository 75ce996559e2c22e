#pragma once

// The receipt of a card operation (issue, top-up, their reversal, and the
// reprint of any listed record): one Card_ACList record printed with the
// template report/Card_ACList.html and a receipt text (BG) saying how the
// money was received or who confirmed a reversal. Also the workstation's
// print options of issue and top-up in sys.ini [收银] and the request that
// asks the visual-card program to print a card's face.
#include "platform/money/Money.h"
#include "platform/printing/Printing.h"
#include "platform/printing/ReportTemplate.h"

#include <QString>
#include <functional>
#include <optional>

namespace db { class Database; }
namespace settings { class IniFile; }

namespace cardservice {

// ---- Receipt texts -------------------------------------------------------

// Issue commit: "收款说明：" + payment list (when not empty), then
// "欠款金额：" + arrears + "；" when the issue leaves arrears (arrears > 0).
QString IssueReceiptText(const QString& payMentList, Money arrears);

// Top-up commit: as the issue's, but the arrears part and the paying-card
// part (" 使用贵宾卡(" + card + ")代付款；", when `payingCardNo` is not
// empty) each start with a blank.
QString TopUpReceiptText(const QString& payMentList, Money arrears, const QString& payingCardNo);

// Reversal: "备注：撤消确认工号  " + the confirming user ("" when none).
QString ReversalReceiptText(const QString& confirmer);

// Reprint of a listed record: "收款说明：" + name(amount) ；for each of the
// record's payment lines (Other_RecvList by SourceID = recordId and RecvType
// "贵宾卡发行" when optType contains "发行", else "贵宾卡充值"), in the order
// the database returns them; "" when it has none. A database error reaches
// the caller.
QString ReprintReceiptText(db::Database& db, qint64 recordId, const QString& optType);

// ---- Print options in sys.ini [收银] -------------------------------------

enum class PrintOption {
    IssueReceipt,   // 发行贵宾卡时打印发行报表, default "1"
    IssueCardFace,  // 发行贵宾卡时打印卡内容, default "0"
    TopUpReceipt,   // 充值时贵宾卡打印充值报表, default "1"
    TopUpCardFace,  // 充值贵宾卡时打印卡内容, default "0"
};
inline const QString PrintOptionSection = QStringLiteral("收银");
QString PrintOptionKey(PrintOption option);
QString PrintOptionDefault(PrintOption option);

// Ticked when the numeric value of the key (absent: its default) equals 1;
// "2", "yes" or "" leave it unticked.
bool ReadPrintOption(const settings::IniFile& ini, PrintOption option);
// Writes "1" or "0"; false when the file cannot be written.
bool WritePrintOption(const settings::IniFile& ini, PrintOption option, bool on);
// The same on sys.ini beside the program.
bool ReadPrintOption(PrintOption option);
bool WritePrintOption(PrintOption option, bool on);

// ---- Card face -----------------------------------------------------------

// Asks the visual-card program to print the card's face: replaces this
// computer's Card_VisualRequest rows by one "打印卡信息" row. Call inside the
// commit's transaction, so it leaves with the commit; a database error
// reaches the caller (and rolls the commit back).
void RequestCardFacePrint(db::Database& db, const QString& computerName);

// ---- Printing ------------------------------------------------------------

inline const QString CardReceiptFile = QStringLiteral("Card_ACList.html");

// What the template receives for the record: card, type, kind, amount,
// payment text (BG, as plain text), cashier and time; for a top-up also the
// top-up's own ledger row (Card_UseList "充值" of that operation: gains and
// balances after). report::ReportError when the record does not exist.
report::ReportData CardReceiptData(db::Database& db, qint64 recordId, const QString& receiptText, bool topUp);

// Where the card services' receipts go unless a caller names a target: the
// preview window. Tests may set a PDF target; returns the previous one.
report::PrintTarget SetCardReceiptTarget(const report::PrintTarget& target);
report::PrintTarget CardReceiptTarget();

// The first half of a failed print of the issue and top-up receipts, of a
// reversal's and of the points-exchange reports.
using report::ReportPrintFailedText;

// Prints the record's receipt to the receipt target (titled `caption`).
// Any error shows ReportPrintFailedText, "\n" and the reason (critical icon,
// `caption` as title) and returns false; nothing is rolled back.
bool PrintCardReceipt(db::Database& db, qint64 recordId, const QString& receiptText, bool topUp,
                      const QString& caption);

// The print of every card-service receipt: `file` of the report folder
// filled by `data` to the receipt target (titled `caption`). `data` runs
// inside, so that an error of its reads is told as one of printing; it
// returns nullopt when it has told the cashier why there is nothing to
// print. Any error shows `failure` + "\n" + the reason (critical icon,
// `caption` as title). False when nothing was printed; nothing is rolled back.
bool PrintCardTemplate(const QString& file, const std::function<std::optional<report::ReportData>()>& data,
                       const QString& caption, const QString& failure);

// The first half of a failed confirmation print (`failure` above) of the
// transfer, conversion, replacement and master/secondary receipts, and of
// every reprint from the card history lists.
using report::PrintFailedText;

} // namespace cardservice
