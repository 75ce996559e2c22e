#pragma once

#include <QString>

// Checks on a hand tag (or a room) before the cashier works with it.

// Whether the tag may be used: it exists and is not paused, no working bill
// holds it, and (unless it is a group tag or the venue switched the check off
// with "开单"/"开单前是否要检测手牌已发放") it is issued to a guest who has
// not left. On false `handCode` is replaced by the reason for the cashier.
// Never throws: a database error gives false with its reason.
bool CheckHandCode(QString& handCode);

// Warns ("警告" box) when a time charge of the order side is still running
// for the guest (kind "HandCode") or the room (kind "HouseCode"); false after
// the warning, true otherwise, and for any other kind without asking the
// database. A database error reaches the caller.
bool CheckLockTime(const QString& code, const QString& kind);
