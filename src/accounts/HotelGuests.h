#pragma once

#include <QString>
#include <QStringList>

namespace db { class Database; }

// The hotel's guest accounts as the cashier station shows and picks them.
// Both read the hotel system's tables; a database error reaches the caller.

// One line describing the guest account: room, name ("无名称" when it has
// none), " --> 结余/信用额：", balance, "/", credit limit; a missing value
// adds nothing, money is written without trailing zeros. "" when there is no
// such account of AcType 1 (the kind the cashier may pick).
QString HMSGuestText(db::Database& db, qint64 acId);

namespace accounts {

// The hotel's rooms, in code order, for the in-house guest picker's list.
QStringList HotelRooms(db::Database& db);

// What the in-house guest picker makes of the account number and room the
// cashier typed: the account's AcID, or 0 with the refusal to show.
struct InHouseGuest {
    qint64 acId = 0;
    QString refusal;
};

// Refuses an empty or non-numeric account number and an empty or quoted
// room before it reads anything; then finds the account of AcType 1 in that
// room (the room compared as typed: a trailing blank finds nothing) and
// refuses it unless it is in normal stay ("N"; a missing status passes).
InHouseGuest FindInHouseGuest(db::Database& db, const QString& accountText, const QString& roomText);

} // namespace accounts
