#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <optional>

// The database side of a shift handover at this workstation.

// Whether the user's role may use the cashier station.
bool UserMayUseCashier(const QString& userCode);

// A login of that user, still open, on another computer within the last 10
// hours (columns LoginTime, CmptName); none when there is no such login.
std::optional<db::Row> OpenLoginElsewhere(const QString& userCode, const QString& computerName);

// The incoming cashier's Logs row: its identity (0 when the table has none)
// and its login time as written.
struct HandedOver {
    qint64 logId = 0;
    QString loginTime;
};

// In one transaction: closes the outgoing cashier's open logins at this
// computer with the server time and writes the incoming cashier's login at
// that time. Throws db::DbError, having changed nothing.
HandedOver HandOverLogs(const QString& outgoingUser, const QString& incomingUser, const QString& computerName);
