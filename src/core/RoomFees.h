#pragma once

#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

// Room fees charged with services performed in a room of a given type
// (table HouseType_Prices): a room type may cap the number of service units
// per hand tag and room for which its room fee is charged.

// Units of room fee still due: the quantity when there is no cap (cap 0 or
// less), else what the units already counted leave of the cap, at most the
// quantity, never below 0.
Money RoomFeeUnitsLeft(Money quantity, Money cap, Money counted);

// Units of room fee to charge for `quantity` units of `priceId` performed by
// hand tag `handCode` in room `houseCode`, counting the room-fee units
// already in the cashier's (CurUserCode) working bill. `merged` not 0: the
// fee is carried on the service line (HousePrice_Num); 0: it is a separate
// line marked "房费(" item ")". A room or item without a capped row of
// that kind has no cap. Database errors reach the caller.
Money GetHouseTypeFreeNum(const QString& handCode, const QString& houseCode, const QString& priceId, Money quantity,
                          int merged);
// The same on a given connection.
Money GetHouseTypeFreeNum(db::Database& conn, const QString& handCode, const QString& houseCode,
                          const QString& priceId, Money quantity, int merged);
