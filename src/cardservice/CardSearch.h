#pragma once

#include "platform/db/RecordSet.h"

#include <QDate>
#include <QPair>
#include <QString>
#include <QVector>

namespace db { class Database; }

// The multi-criteria card search without its window: which criteria it was
// given, the statement they make, and the preset another window may pass.
namespace cardservice {

struct CardSearchCriteria {
    QString cardNo;   // as typed: a box holding blanks still adds its condition
    QString name;
    QString phone;
    bool birthday = false;
    QDate birthdayDate; // month and day count, any year
    // Set by a preset: name and phone must then be equal, not contained.
    bool locked = false;
};

// Whether anything was asked: a box counts when its trimmed text is not
// empty, the birthday when it is ticked.
bool HasSearchCriterion(const CardSearchCriteria& criteria);

// The issued cards (ReplDay neither Null nor empty) matching every given
// criterion, all columns of Cards, ordered by CardNo. Typed text is bound;
// a name or phone "containing" the text takes it literally (% and _ match
// only themselves) and ignores the letter case of Latin letters on both
// engines. A database error reaches the caller.
db::RecordSet SearchCards(db::Database& db, const CardSearchCriteria& criteria);

// The preset another window passes in PassValue: "Tel:" + a phone or
// "ClientName:" + a holder name. Any other non-empty text locks the
// criteria with nothing in them.
struct CardSearchPreset {
    bool locked = false;
    QString phone;
    QString name;
};
CardSearchPreset ParseCardSearchPreset(const QString& passValue);


} // namespace cardservice
