#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <optional>

// The checks every login-like window shares (the login, the supervisor
// authorisation, the shift handover, the own password), on the shared
// connection. Typed codes are bound, never pasted into SQL.

// The own password as stored: characters 1 to 5 are shifted down by 10 plus
// their position, later ones by 14. Length-keeping; leading and trailing
// blanks are dropped first. A password only counts as usable when decoding
// its encoded form gives it back (the own-password dialog checks that).
QString OwnerPwd_Encode(const QString& text);
QString OwnerPwd_Decode(const QString& text);

// Blanks removed at both ends (blanks only, not other white space).
QString TrimBlanks(const QString& text);

// The user who may log in with that code ("Availability = 1"): columns
// password, ChineseName, RoleID, OwnerPwd. A database error reaches the caller.
std::optional<db::Row> FindAvailableUser(const QString& userCode);
// The password such a user must type: the decoded own password when one is
// set, the administrator's password otherwise (Null reads as "").
QString ExpectedPassword(const db::Row& user);
// Both trimmed of blanks, then compared exactly (letter case counts).
bool PasswordMatches(const QString& typed, const QString& expected);

// Whether the role may use the cashier station (Roles.ViriZad); false when
// the role does not exist.
bool RoleMayUseCashier(const QString& roleId);

// "autologin='code/password'" anywhere in the command line (the key word in
// any letter case): the code before the first "/", the password after it.
struct AutoLogin {
    bool given = false;
    QString userCode;
    QString password;
};
AutoLogin ParseAutoLogin(const QString& commandLine);

// Identity of the Logs row of the cashier now logged in at this workstation
// (the login's, or the handover's after a shift change): LoginLogID 0 when
// the table has none, and the row's login time as written. The logout at the
// end of the run closes that row.
extern qint64 LoginLogID;
extern QString LoginLogTime;

// Writes the login's Logs row (adding ID and AppVersion to an older table
// first) and returns its identity, 0 when the table has none. A database
// error reaches the caller with no row written.
qint64 RecordLogin(const QString& loginTime, const QString& userCode, const QString& computerName);
// Sets the logout time of the login's row at this computer: the row of that
// identity, user, login time and computer when the identity is known, else
// the row of that login time and user.
void RecordLogout(qint64 logId, const QString& loginTime, const QString& userCode);

// The cashier chose to leave (the main window's "是"): the logout at the end
// of the run, written then or kept, carries this moment of the workstation
// clock, not the later one at which it is written (a box may stay open for
// minutes in between, a locked file may hold the write).
void NoteLeaving();

// The logout at the end of the run, at the moment of NoteLeaving (the
// present one when the cashier did not choose to leave; never before the
// login). When the database cannot take it (the server away, the connection
// lost), the logout is kept in the station's saved settings (SavedServer.h),
// with that moment, and WritePendingLogouts writes it when the station next
// reaches that database: a login's row never stays open, and no other till
// is told that this cashier is still logged in here. Never throws; the
// failure goes to the error log.
void RecordLogoutAtExit(qint64 logId, const QString& loginTime, const QString& userCode) noexcept;
// Writes the logouts kept for the shared connection's database, in one
// transaction, and forgets them; those of other databases stay kept. Each
// closes only its own row, still open: not a row closed meanwhile, nor
// another login that a database made again gave the same identity. Returns
// how many rows it closed. A database error reaches the caller, with every
// logout still kept.
int WritePendingLogouts();

// Stores the scrambled own password of the available user with that code.
// False when no row changed (the user was removed or disabled since the
// check). A database error reaches the caller.
bool SaveOwnPassword(const QString& userCode, const QString& scrambled);

// The column that identifies a Logs row ("" when the table has none).
QString LogsKeyColumn();
