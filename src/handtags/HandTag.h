#pragma once

// Small look-ups on a hand tag that every hand-tag window shares.
#include <QString>
#include <QStringList>

namespace db { class Database; }

namespace handtags {

// Whether the text holds a single or a double quote (refused with the
// windows' messages before a typed number is used).
bool HasQuote(const QString& text);

// The tag as HandKeys stores it ("a01 " finds "A01": blanks and letter case
// do not count); "" when there is no such tag.
QString StoredHandCode(db::Database& db, const QString& typed);

// Whether the tag is out with a guest (an issue with BackTime null).
bool HandTagOut(db::Database& db, const QString& tag);

// The tag whose key card has chip `chip`; "" after telling the cashier
// "非法手牌号！" (titled `caption`) when no tag has that card, or after logging a
// failed look-up (the guest presents the card again).
QString ReadTagCard(const QString& chip, const QString& caption);

// The other tags issued in one arrival, given back or not, ascending. An
// empty arrival number joins no one: it is no arrival.
QStringList OtherTagsOfArrival(db::Database& db, const QString& arriveCode, const QString& handCode);

} // namespace handtags
