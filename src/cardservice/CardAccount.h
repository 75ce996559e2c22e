#pragma once

#include "platform/money/Money.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace db { class Database; class RecordSet; }

// The reads and writes behind the card account window ("贵宾卡管理"): one
// card's display data, its ledger with the column totals, its unpaid
// arrears and holder photo; the loss report, the re-login gate of the
// toolbar and the logout mark on closing. No widgets: questions and messages
// go through the message-box layer. Database errors reach the caller unless
// said otherwise.
namespace cardservice {

// What the window shows of a card.
struct AccountCard {
    QString cardNo;
    QString typeName;    // "" when the card's type is not in CardTypes
    Money remain;        // Null read as 0
    Money gift;
    Money jiFen;
    QString validity;    // "yyyy年MM月dd日 至 yyyy年MM月dd日", a Null side empty
    QString state;       // CardStateWord
    QString clientName;
    QString replDay;     // "yyyy-mm-dd", "" when not issued
    bool hasPassword = false;
    QString tele;
    QString remark;      // Cards.Explain
};

std::optional<AccountCard> ReadAccountCard(db::Database& db, const QString& cardNo);

// "挂失" once reported lost (issued or not), else "未发行" while the issue
// date is Null or empty, else "已发行". Pause and expiry are not shown here.
QString CardStateWord(const QString& lostDate, const QString& replDay);
// One side of the validity: "yyyy年MM月dd日" from a date text, "" for none.
QString ValidityDay(const QString& dateText);

// The sum of the card's arrears not collected yet; no value when the card
// has no uncollected arrears row (rows summing to 0 still give 0).
std::optional<Money> UnpaidArrears(db::Database& db, const QString& cardNo);
// "请注意该卡还有欠款" + sum + " 元未缴清!"
QString ArrearsWarning(const Money& sum);

// The ledger columns that carry a total in the grid's footer, in order.
extern const std::array<QString, 9> LedgerSumFields;
// The card's ledger rows, newest first, with the type's CardName beside
// them; a card whose type is missing from CardTypes still has its rows.
db::RecordSet ReadLedger(db::Database& db, const QString& cardNo);
// The nine column sums over every ledger row of the number, as stored
// (signs kept); 0 where there is no row.
std::array<Money, 9> LedgerTotals(db::Database& db, const QString& cardNo);

// The holder's photo written to `path` (raw bytes, replacing the file): the
// path, or "" when the card has no photo or the file cannot be written.
QString WriteHolderPhoto(db::Database& db, const QString& cardNo, const QString& path);
// The size a picture is painted at in a box: its own size when it fits,
// else scaled keeping its proportions, by the height first for a picture
// at least as high as wide and by the width first for a wider one, each new
// side taken to the nearest whole unit with halves to even.
QSize FitPicture(QSize picture, QSize box);

// The loss report: asks the number twice, the reason and a confirmation
// (input boxes titled "挂失卡操作", messages titled `caption`) and marks the
// card lost with the server's time. Returns the number reported, or ""
// when nothing was reported. Only a card not yet lost is marked: when
// another workstation reported it first the cashier is told it is lost
// already, and the first report's date and reason stay.
QString RunLossReport(db::Database& db, const QString& caption);

// The outcome of the one write of a loss report.
enum class LossWrite { Done, NoSuchCard, AlreadyLost };
LossWrite MarkCardLost(db::Database& db, const QString& cardNo, const QString& reason, const QString& serverTime);

// The re-login gate before a card operation of the toolbar. `passed` is the
// window's flag; `affirm` shows the authorisation dialog and returns the
// confirmed user code ("" when closed). True when the operation may go on.
bool PassCardHubGate(bool& passed, const std::function<QString()>& affirm, const QString& caption);

// Closing the window: marks this user's open "贵宾卡发行与充值" log rows of
// this computer as logged out at the server's time.
void MarkCardHubLogout(db::Database& db, const QString& userCode, const QString& computerName);

} // namespace cardservice
