#pragma once

#include "commitoutcome/KeptCommits.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace db { class Database; }

// Mobile-phone cards: a guest's 11-digit mobile number is the card number
// and no physical card exists. A number that is no card yet may be issued on
// the spot, with nothing on it, as a card of a type marked MPhoneCard.
namespace cards {

struct PhoneCardType {
    QString code; // CardTypes.CardType
    QString name; // CardTypes.CardName, as the list shows it
};

// The card types that may be issued as phone cards, in code order.
QList<PhoneCardType> PhoneCardTypes(db::Database& db);

// The message refusing a typed number ("" when it has 11 digits).
QString PhoneNumberError(const QString& number);

// The issued 11-character card numbers that begin with `typed`, ascending;
// none while fewer than 5 characters are typed.
QStringList PhoneCardSuggestions(db::Database& db, const QString& typed);

// Whether a card carries `number` as its card number (of any type or state).
bool PhoneCardExists(db::Database& db, const QString& number);

// The holder's name as stored: blanks at both ends removed, quotes deleted,
// "无" for nothing.
QString PhoneCardHolder(const QString& typed);

// A card issued today runs through the same day `valiMonth` months later
// (the month's last day where it is shorter); no validity means 48 months.
QDate PhoneCardEndDay(const QDate& startDay, const QVariant& valiMonth);

enum class PhoneCardIssue {
    Issued,
    TypeGone, // the card type was deleted meanwhile: nothing written
    Conflict, // another workstation issued the number meanwhile: nothing written
};

// Issues `number` as a card of type `typeCode` with a zero balance, and its
// "发行" entry in the card account list (whose CardType holds `typeName`),
// in one transaction, dated by the server. A database error reaches the
// caller with nothing written. A commit whose answer was lost is looked up by
// the record's ID (commitoutcome/CommitOutcome.h): found, Issued; not known,
// CommitOutcomeUnknown, which the window tells and keeps (PhoneCardRequest):
// once it is known, the number is found issued, or is issued anew.
inline const QString PhoneCardOperation = QStringLiteral("发行");
inline const QString PhoneCardKind = QStringLiteral("card.phone"); // its kept commits' kind
// An issue of a phone card as a kept commit names it: the number and the
// card type.
inline CommitParticulars PhoneCardRequest(const QString& number, const QString& typeName)
{
    return {PhoneCardKind, PhoneCardOperation, number, QStringLiteral("手机卡号 ") + number,
            std::nullopt, QStringLiteral("卡类型 ") + typeName};
}
PhoneCardIssue IssuePhoneCard(db::Database& db, const QString& number, const QString& typeCode,
                              const QString& typeName, const QString& holder, const QString& userCode);

} // namespace cards
