#pragma once

#include <QString>
#include <optional>

namespace db { class Database; }

// Traces a text (usually a critical statement about to run or just run) into
// table Error_Log as "收银" + text, with "computer-user" and the server time.
// Never fails towards the caller and never spoils a transaction the caller
// has open: the row is written inside a savepoint there. A text that cannot
// be stored whole is stored cut to its first 480 characters. Returns whether
// the row was written (whole or cut); when not, the text went to the
// program's output.
bool WriteErrorLog(const QString& text);
// The same on a given connection (a routine that works on a connection of
// its own writes its traces inside its own transaction).
bool WriteErrorLog(db::Database& conn, const QString& text);
// The same in the name of `till` and `user` (what one till and cashier did,
// written later by whoever is logged in when it is known).
bool WriteErrorLog(db::Database& conn, const QString& text, const QString& till, const QString& user);

// Whether the log holds the row WriteErrorLog(conn, text, till, user) writes
// (whole, or cut as it is where the log refuses the whole), for a row that
// must be in it once and may have been written by another run that could
// not note so. Only the log's latest kErrorLogLooked rows are looked at, so
// that the look stays quick in a log of years: an older row is not found.
// None where the log could not be read.
inline constexpr int kErrorLogLooked = 20000;
std::optional<bool> ErrorLogHolds(db::Database& conn, const QString& text, const QString& till, const QString& user);

// Leaves a message for the voice and display controller of a room in table
// Control_PlayVoice. A room without a controller number or without a
// controlling computer gets nothing. A database error reaches the caller.
void SendRoomVoice(const QString& houseCode, const QString& showText, const QString& playList);
