#pragma once

#include <QString>

// Whether the user's role is in a comma-separated list of role identifiers.
// An empty list (after trimming) answers with the role's back-office right
// when `backOfficeFlag` is set, and refuses otherwise. A user code that
// matches no user, or a user whose role is missing, is refused. A database
// error reaches the caller.
bool CheckUserRole(const QString& userCode, const QString& roleList, bool backOfficeFlag);

// The leading number of a piece of a role list: blanks anywhere are ignored
// and reading stops at the first character that cannot continue the number;
// no number at all reads as 0 ("3a" is 3, "a" is 0, " 1 2 " is 12).
double RoleListNumber(const QString& piece);
