#pragma once

#include "platform/money/Money.h"

#include <QString>
#include <optional>

namespace db { class Database; }

// What the top-up window decides without its widgets: which card it may top
// up, whether the top-up goes to a master card, and whether its entries
// allow a commit. The window reads the rows and shows the messages.
namespace cardservice {

// A card as the top-up window's look-up reads it. Dates are "yyyy-mm-dd"
// ("" when the column is Null or empty); the states are the raw texts.
struct TopUpCard {
    QString cardNo;
    QString cardType;
    QString clientName;
    bool clientNameNull = false; // shown as "0", as a missing balance is
    QString startDay;
    QString endDay;
    QString replDay;
    QString lostDate;
    QString pauseTime;
    QString birthday;
    QString bossCardNo;
    Money remain;
    Money gift;
};

// The Cards row of `cardNo` (compared as the card box holds it), or none.
std::optional<TopUpCard> ReadTopUpCard(db::Database& db, const QString& cardNo);

// Past its validity: an end date earlier than the server's date (both
// "yyyy-mm-dd"); a card without one never is.
bool PastValidity(const QString& endDay, const QString& serverDate);

// Why the look-up refuses the card, "" when it accepts it. Lost before
// paused before unissued before expired: the first state found is told.
QString TopUpRefusal(const TopUpCard& card, const QString& serverDate);

// The holder's birthday notice when the birthday's month and day are the
// server date's, else "".
QString BirthdayNotice(const QString& birthday, const QString& serverDate);

// Crediting a secondary card's top-up to its master card (setting
// 主附卡充值时的入帐模式 "1").
struct MasterCredit {
    enum Outcome { None, Missing, Lost, Paused, NotIssued, Expired, Credited };
    Outcome outcome = None;
    QString message;      // shown to the cashier; "" for None
    QString creditCardNo; // the master card when Credited, else ""
    bool refused() const { return outcome == Paused; }
};
// `typedCardNo` is the card typed, `master` the row of its BossCardNo when one
// was read. With a mode other than "1" or no master number: None.
MasterCredit DecideMasterCredit(const QString& mode, const QString& typedCardNo, const QString& bossCardNo,
                                const std::optional<TopUpCard>& master, const QString& serverDate);

// The entries AcCheck examines, as the boxes hold them.
struct TopUpEntries {
    bool templateMode = true;
    QString received;     // amount received now (Label5(0))
    QString templateText; // the template list's text
    QString amount;       // TxtCustom_AcMoney
    QString gift;         // TxtCustom_GiftMoney ("" when hidden)
};
struct AcRefusal {
    enum Focus { NoFocus, AmountBox, GiftBox };
    QString message;
    int icon = 0; // box::vbInformation or box::vbExclamation
    Focus focus = NoFocus;
};
// The first entry that does not allow a commit, or none. An amount beyond
// range throws AmountOutOfRange.
std::optional<AcRefusal> CheckTopUpEntries(const TopUpEntries& e);

// The name of a card type, "" when CardTypes has no such type.
QString CardTypeName(db::Database& db, const QString& cardType);

// A payment method's code: by `code` when it is not empty (no look-up by
// name then), else the first method with a code named `name`; "" when none.
QString GetPayMentCode(db::Database& db, const QString& code, const QString& name);

} // namespace cardservice
