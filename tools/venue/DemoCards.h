#pragma once

#include <QString>

namespace db { class Database; }

// The demo venue's VIP cards: one card type and two cards that the
// card-reader stand-in can present by their chip identifiers.
namespace venue {

// Chip identifiers of the demo cards, as the card reader returns them.
inline constexpr char DemoCardChip1[] = "04A1B2C3";
inline constexpr char DemoCardChip2[] = "04D4E5F6";

// Why the cards cannot be added yet ("" when they can): they use the card
// columns the station's start-up upgrade adds, and are added once only.
QString demoCardsRefusal(db::Database& db);

// Adds the card type "01" 金卡 (10 % off, gift money may pay half a bill,
// a top-up suggested below 200), card 8001 (1000 and 200 of gift money,
// five foot massages on the card) and card 8002 (300), and the payment
// methods the card payment books under. One transaction; throws db::DbError.
void addDemoCards(db::Database& db);

} // namespace venue
