#pragma once

#include <QString>

namespace db { class Database; }

// The database server's clock is the one clock of the system.

// The server's present moment "yyyy-mm-dd hh:mm:ss"; the workstation clock's
// present moment when the server cannot be asked. Never fails.
QString QueryServerTime();
// As QueryServerTime, and brings the workstation clock to the server's when
// the two are 10 seconds or more apart.
QString GetServerTime();
// Brings the workstation clock to the server's when they are more than 3
// seconds apart. Never reports anything.
void SyncServerTime();

// Whether the beauty-salon subsystem's tables are present (any error: no).
bool MRSystemExists();
// The same on a given connection.
bool MRSystemExists(db::Database& conn);
// Whether any fingerprint is stored; a database error reaches the caller.
bool FingerInfoExists();
