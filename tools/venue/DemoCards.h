#pragma once

#include <QString>

namespace db { class Database; }

// The demo venue's VIP cards: two card types, two issued cards and a
// prepared one that the card-reader stand-in can present by their chip
// identifiers, and a top-up template.
namespace venue {

// Chip identifiers of the demo cards, as the card reader returns them.
inline constexpr char DemoCardChip1[] = "04A1B2C3";
inline constexpr char DemoCardChip2[] = "04D4E5F6";
inline constexpr char DemoCardChip3[] = "04A7B8C9";
inline constexpr char DemoCardChip4[] = "04B1C2D3";

// Why the cards cannot be added yet ("" when they can): they use the card
// columns the station's start-up upgrade adds, and are added once only.
QString demoCardsRefusal(db::Database& db);

// Adds the card type "01" 金卡 (10 % off, gift money may pay half a bill,
// a top-up suggested below 200), card 8001 (1000 and 200 of gift money,
// five foot massages on the card) and card 8002 (300), and the payment
// methods the card payment books under; for issuing and topping up by hand,
// the card type "02" 银卡 (sold at 200, valid 12 months from its issue),
// the prepared card 8003 of that type (not issued yet) and the top-up
// template "充值1000送200" for both types (1000 for 1000 with 200 of gift
// money, 100 points, 12 more months and five foot massages as a gift,
// usable for 6 months, once a day); and the blank 金卡 8004, which a lost
// 金卡 can be replaced by. The cashiers and supervisors (roles 1 and 2) may
// leave part of an issue or top-up owing (the setting 收银 /
// 允许在贵宾卡发行充值时录入欠款的权限ID). One transaction; throws db::DbError.
void addDemoCards(db::Database& db);

} // namespace venue
