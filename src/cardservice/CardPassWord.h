#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace db { class Database; }

// What the card password window reads and writes, without its widgets.
namespace cardservice {

// The card the window shows: its number and whether it has a password.
struct PassWordCard {
    enum Outcome { Shown, Missing, NotIssued, Lost };
    Outcome outcome = Missing;
    QString cardNo;
    bool hasPassWord = false;
    // The message of a refusal ("" for Shown and for a manual number that
    // is not found, which ends silently).
    QString message() const;
};

// The card whose chip identifier the reader gave.
PassWordCard CardOfChip(db::Database& db, const QString& chip);
// A card found by manual entry: issued cards only (ReplDay not empty).
PassWordCard CardOfNumber(db::Database& db, const QString& cardNo);

// Manual entry: the typed text as an issued card's number, else as a
// phone. `cardNo` holds the number when the text named one card; otherwise
// `phoneCards` lists the issued cards with that phone (none: unknown; several:
// the cashier picks one in the card search).
struct TypedCard {
    QString cardNo;
    QStringList phoneCards;
};
TypedCard FindTypedCard(db::Database& db, const QString& typed);

// The stored password of the card, or no value when the card is gone.
// Null reads as "".
std::optional<QString> StoredPassWord(db::Database& db, const QString& cardNo);

// Replaces the password of `cardNo` (`newPassWord` empty clears it to Null),
// only while it is still `confirmedOld` (the one the cashier confirmed; ""
// for a card without one, which matches Null and empty). False when another
// workstation changed it meanwhile or the card is gone: nothing written.
bool WriteCardPassWord(db::Database& db, const QString& cardNo, const QString& confirmedOld,
                       const QString& newPassWord);

} // namespace cardservice
