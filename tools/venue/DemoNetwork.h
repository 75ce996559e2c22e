#pragma once

#include <QString>

namespace db { class Database; }

// The demo venue's place in the card-sharing network: its own workstation
// number (1), the payment method bills paid by cards of other venues are
// booked under, and, when the demo VIP card types are there, which of them
// the network's gold and silver cards (东城店 JK, 西城店 YK, as the
// card-sharing service's stand-in knows them) count as here.
namespace venue {

inline constexpr int DemoOwnWorkstation = 1;
inline constexpr char DemoRemoteCardPayCode[] = "23";

// Why the network data cannot be added ("" when it can): the venue needs its
// card-sharing tables, no own workstation yet and the payment code free.
QString demoNetworkRefusal(db::Database& db);

// Adds them, and lets the demo cashier and supervisor find a card without it
// at checkout, in one transaction; throws db::DbError.
void addDemoNetwork(db::Database& db);

} // namespace venue
