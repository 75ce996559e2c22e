#pragma once

#include <QDateTime>
#include <QString>
#include <atomic>

namespace db {
class Database;
class Dialect;
} // namespace db

// The proof that a money operation went in: a key that only this try of it
// makes (128 random bits), written in the operation's own transaction as a
// row of the station's own table. A row ID the server hands out is no such
// proof: a backup started in place of a lost primary, or a standby promoted
// after a fail-over, hands the same ID to another operation. A key is never
// made twice, so wherever the venue's books now are, its row there means this
// try committed there, and its absence on the server that was sent the
// COMMIT (once that session is seen ended) means it did not.
//
// A venue whose login may not make the table (PostgreSQL 15 lets only the
// owner of the schema create in it), or may not write it, keeps its tills:
// their money operations run without a key, and the look-up of theirs keeps
// to the operation's own record. The start-up upgrade makes the table where
// it may and tells the administrator what to run where it may not.
//
// Keys are kept kKeepDays and then removed (KeyPurge), off the windows'
// thread; a commit not known older than pastHorizon() can no longer be told
// by its key.
namespace commitkeys {

inline constexpr const char* kTable = "Commit_Keys";
// How long a key is kept: far beyond any outage a kept commit waits through.
inline constexpr int kKeepDays = 180;

// A new key: 32 hexadecimal digits of the system's random source.
QString newKey();
// Whether `text` is a key as newKey() makes them (a file read back).
bool isKey(const QString& text);

// Whether the venue has the table, whatever this login may do with it.
bool tableThere(db::Database& db);
// Whether this session writes keys: the table is there and the login may
// insert into it and read it. Read once per session where it does; where it
// does not, read again at each call, so a table the administrator made
// meanwhile counts from the next operation on.
bool writable(db::Database& db);
// In the open transaction: writes a new key, made at `madeAt` (the
// workstation's clock), and returns it; "" where the session writes none.
QString write(db::Database& db, const QString& madeAt);

// Whether a commit made at `madeAt` (the workstation's clock) is old enough
// that its key may have been removed: kKeepDays less a day, so that a till
// whose clock runs ahead never removes a key still looked up.
bool pastHorizon(const QString& madeAt, const QDateTime& now);
// The moment before which keys are removed, as `now` is written.
QString removeBefore(const QDateTime& now);

// The table's statements, as the upgrade runs them and as the administrator
// is told to.
QString createTableSql(const db::Dialect& dialect);
QString createIndexSql();

// Removes the keys made before `before`, a few thousand at a time so that no
// statement holds the table long, until none is left or `stop` is set.
// Returns how many went. A database error goes to the caller.
int removeOld(db::Database& db, const QString& before, const std::atomic<bool>* stop = nullptr);

// "表 Commit_Keys 中 CommitKey = '…' 的记录", for a person to look up.
QString keyText(const QString& key);

} // namespace commitkeys
