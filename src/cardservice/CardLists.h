#pragma once

// The history lists of the card services and the two lists of a present
// state (paused cards, settlement pre-authorisations): their default time
// range, their statement and, for the points exchanges, the column sums.
// Typed filters are bound; the card box filters only when it holds more than
// blanks, and then by its text as typed.
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVector>

namespace db { class Database; }

namespace cardservice {

enum class CardList {
    BossChange,      // Card_Boss_ChangeList: binds and releases of secondary cards
    PauseHistory,    // Card_PauseList: pauses and their ends
    Virement,        // Card_Virement: transfers (source or target card)
    ItemConvert,     // Card_ItemConvertMoney: card items converted to balance
    JFExchange,      // Card_JFExchangeList: points exchanges and their cancellations
    LostReplace,     // Card_LostReplace: lost cards replaced (source or target card)
    PayAuthorized,   // Card_Read_Ago: settlement pre-authorisations
    PausedCards,     // Cards whose pause time is set, the range on PauseTime
};

// Times are "yyyy-mm-dd hh:mm:ss".
struct CardListRange {
    QString start;
    QString end;
};

// The range a list opens with, from the server's present moment: today from
// midnight to its last second; the pre-authorisations from midnight three
// days ago to the end of tomorrow; the paused cards from 2000-01-01 to the
// end of tomorrow.
CardListRange DefaultListRange(CardList list, const QString& serverTime);

// The pre-authorisations' status filter, by the position of its entry.
enum class PreAuthStatus { All = 0, Open = 1, Settled = 2, Voided = 3 };
inline const QStringList PreAuthStatusEntries{QStringLiteral("(全部)"), QStringLiteral("正常"),
                                              QStringLiteral("结帐"), QStringLiteral("作废")};

struct CardListFilter {
    CardListRange range;
    QString cardNo;     // as typed; only blanks: no card condition
    QString handCode;   // PayAuthorized only; as typed, only blanks: none
    PreAuthStatus status = PreAuthStatus::All;   // PayAuthorized only
};

struct CardListStatement {
    QString sql;
    QVariantList params;
};

// The list's statement: its rows in the range, the filters, its order.
CardListStatement CardListQuery(CardList list, const CardListFilter& filter);
// Runs it; a database error reaches the caller.
db::RecordSet QueryCardList(db::Database& db, CardList list, const CardListFilter& filter);

// The sums of the points exchanges listed under the same range and card
// (counter-rows of cancellations included, so a cancelled exchange adds 0);
// no rows give 0.
struct JFExchangeSums {
    Money exchangeNum;
    Money useJiFen;
    Money gainMoney;
    Money gainGiftMoney;
};
JFExchangeSums QueryJFExchangeSums(db::Database& db, const CardListFilter& filter);

// CardType → CardName for every card type, in the order the table gives them.
QVector<QPair<QString, QString>> CardTypeNames(db::Database& db);

} // namespace cardservice
