#pragma once

#include <QString>

// One-value look-ups that turn a code into the name shown to the cashier.
// Each reads the first row of one statement on the shared connection; the
// code is bound, never pasted into the statement. Unless said otherwise a
// database error reaches the caller.

// The user's name; "" when the user is unknown or has no name.
QString GetChineseName(const QString& userCode);
// The item's name; "" when the item is unknown or has no name.
QString GetPriceName(const QString& priceId);
// The payment method's name; the code itself when the method is unknown or
// its name is null, so a list shows the code where the name is missing.
QString GetPayMentName(const QString& payMentCode);
// The item's department; "" when unknown or empty.
QString GetDepartName(const QString& priceId);
// The contract company's name; "" when unknown or empty.
QString GetContractName(int contractId);
// This installation's number in the shared-card network; 0 when there is
// none, and on any error (missing table, null or non-numeric value). Safe
// inside a transaction: it never makes a statement fail.
int GetOwnWorkStationID();
// The shared-card workstation's name; its number as decimal text when it is
// unknown or has no name.
QString GetWorkStationName(int workStationId);
// The hand tag's type code; "" when the tag is unknown or has no type.
QString GetHandType(const QString& handCode);
// The name of the hand tag's type; "" when the tag, its type or the name is missing.
QString GetHandTypeName(const QString& handCode);
