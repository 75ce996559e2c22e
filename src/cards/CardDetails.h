#pragma once

// What the card look-up windows (card details, card items, card query) read
// and show of one VIP card: the summary, the items held on it with their use
// history, the balance movements with their sums. Read only, on the shared
// connection; every typed or read card number is bound.
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <optional>

namespace db { class Database; }

namespace cards {

// "挂失" when the card was reported lost, else "未发行" while it has no issue
// date, else "已发行".
QString CardStateText(const db::Row& card);

// The open arrears of a card: the sum of its uncollected debts, none when it
// has no open debt (a sum of 0 over open rows is a value, not none).
std::optional<Money> CardArrears(db::Database& db, const QString& cardNo);

// A date or date-time text as "2026年03月05日"; "" for an empty value.
QString ChineseDate(const QString& value);

// The card as the details window's summary shows it.
struct CardSummary {
    QString cardNo;                    // as typed
    std::optional<QString> typeName;   // none: the type has no CardTypes row
    QString state;                     // CardStateText
    bool issued = false;               // ReplDay set
    Money remain, gift, points;        // Null counts as 0
    QString startDay, endDay, replDay; // stored text, "" when Null
    QString clientName, tele;
    bool hasPassword = false;
    std::optional<Money> arrears;
};

// Reads the card `cardNo` (exactly as typed); none when no card carries it.
std::optional<CardSummary> ReadCardSummary(db::Database& db, const QString& cardNo);

// The summary text: the arrears warning (only for a positive sum), number
// and type, state, balances, validity and, for an issued card, holder,
// issue date and whether a password is set (never the password). Lines end
// in "\r\n".
QString CardDetailsText(const CardSummary& card);

// ---- items held on a card ----

// The card's items ordered by kind and code, with a column "PriceName" added:
// the kind, a blank and the code (the key of ItemNames()).
db::RecordSet CardItemRows(db::Database& db, const QString& cardNo);

// The names of the items a card can hold: "保健 " + PriceID → PriceName for
// every price item and, when the beauty-salon tables are there, "美容 " +
// category code → category name for its second-layer categories.
QHash<QString, QString> ItemNames(db::Database& db);

// The use history of one item of a card, newest first. Bought and gift items
// of the same code have separate histories.
db::RecordSet ItemUseRows(db::Database& db, const QString& cardNo, const QString& priceType, const QString& priceId,
                          bool gift);

// The text of a use limit "period,count": "每日 2 次", "每周 3 次", "每月 10 次";
// "" for anything that is not two comma-separated parts. Each part counts as
// the number it begins with (0 when none), rounded down.
QString TimesLimitText(const QString& timesLimit);

// The number a text begins with, blanks ignored, rounded down to a whole
// number; 0 when it begins with no number.
qint64 LeadingWholeNumber(const QString& text);

// ---- balance movements ----

// Every movement of the card, oldest first (details window).
db::RecordSet CardUseRows(db::Database& db, const QString& cardNo);
// The sums of the details window's nine amount columns, in its order:
// Use_CardMoney, Use_GiftMoney, Use_JiFen, Use_CardPriceMoney,
// Use_FreePriceMoney, Use_BrokeMoney, Gain_Money, Gain_GiftMoney, Gain_JiFen.
QVector<Money> CardUseSums(db::Database& db, const QString& cardNo);
const QStringList& CardUseSumColumns();

// The query window's movements, newest first: only those of a card whose
// type is on file (the list joins the card type).
db::RecordSet QueryUseRows(db::Database& db, const QString& cardNo);
// Its six sums over the same rows: Use_CardMoney, Use_JiFen,
// Use_CardPriceMoney, Use_BrokeMoney, Gain_JiFen, Gain_Money.
QVector<Money> QueryUseSums(db::Database& db, const QString& cardNo);
const QStringList& QueryUseSumColumns();

} // namespace cards
