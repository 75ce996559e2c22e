#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace db { class Database; }

// The fingerprints bound to VIP cards (FingerInfo rows of item type "Card"),
// apart from the window that edits them. Database errors reach the caller.
namespace cards {

inline const QString CardFingerType = QStringLiteral("Card");

// What the fingerprints editor reads of a card.
struct FingerCard {
    QString cardNo;
    QString clientName;
    QString passWord;
    bool paused = false;  // PauseTime set
    bool issued = false;  // ReplDay set
};

// The card whose number is `cardNo`, or when that is empty the card whose
// chip identifier is `chipNo`.
std::optional<FingerCard> FindFingerCard(db::Database& db, const QString& cardNo, const QString& chipNo);

// One stored fingerprint of a card: who enrolled it and when
// ("yyyy-mm-dd hh:mm:ss").
struct CardFinger {
    QString userCode;
    QString modiTime;
};

// The card's fingerprints in the order they were enrolled.
QList<CardFinger> CardFingers(db::Database& db, const QString& cardNo);

// The editor's text of a card and its fingerprints.
QString CardFingersText(const QString& cardNo, const QString& clientName, const QList<CardFinger>& fingers);

// Stores one more fingerprint template for the card, enrolled by `userCode`
// now (the server's time).
void AddCardFinger(db::Database& db, const QString& cardNo, const QString& templateText, const QString& userCode);

// Removes every fingerprint of the card.
void DeleteCardFingers(db::Database& db, const QString& cardNo);

} // namespace cards
