#pragma once

#include "commitoutcome/CommitTexts.h"
#include "platform/db/DbError.h"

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
// it may and tells the administrator what to run where it may not. The same
// holds where the right is revoked or the table dropped while a till's
// session is open: the key's insert is refused (KeyRefused), the session's
// answer of writable() is read again, and the operation runs again without
// a key (RunMoneyTransaction); the administrator is told once in the run.
// A session opened after the change (every lost connection is opened again
// as a new one) finds so before its first key, writes none, and has the
// administrator told alike, where an earlier session of the same connection
// found it could write them.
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
// insert into it and read it. Read once per session where it does (until a
// key's insert is refused); where it does not, read again at each call, so
// a table the administrator made meanwhile counts from the next operation on.
// A session that finds it may not, where an earlier session of the same
// connection found it may (the table dropped, or the right revoked, and the
// connection opened again since), notes the notice tellRefusal tells, as a
// refused insert does.
bool writable(db::Database& db);

// The key's insert refused because the session may not write the table
// (PostgreSQL: insufficient_privilege 42501, undefined_table 42P01; SQLite:
// no such table): the engine's failure as it came, for a caller that cannot
// run its work again. Its transaction is spoiled (PostgreSQL aborts it).
class KeyRefused : public db::DbError {
public:
    explicit KeyRefused(const db::DbError& e) : db::DbError(e) {}
};
// In the open transaction: writes a new key, made at `madeAt` (the
// workstation's clock), and returns it; "" where the session writes none.
// A refused insert forgets the session's answer of writable(), notes the
// administrator's notice to be told (tellRefusal) and throws KeyRefused;
// any other failure goes to the caller as it came. No statement is added
// to the key's insert, nor a savepoint: a refusal is told by its code.
QString write(db::Database& db, const QString& madeAt);

// What the venue's administrator is told to run so that this login writes
// keys: the table is there but the login may not write it (`tableThere`:
// the grant, as the table's owner), or it is not there (PostgreSQL: the
// table and its index, as the schema's owner, and the grant; SQLite: the
// table and its index). The upgrade writes it at each start where it finds
// so, after "数据库升级："; a refused key (tellRefusal) writes its own after
// words of its own, which say the table was found gone where it is not
// there (the till never tried to make it). Reads the names it gives
// (ReadLoginOwners).
QString administratorNotice(db::Database& db, bool tableThere);
// Writes `text` to the error log and the program's output, once in the run:
// a text told already is not told again.
void tellAdministrator(db::Database& db, const QString& text);
// Tells the notice of a key refused since (write), once out of the
// transaction it spoiled, or of a session that found the table gone, or the
// login's right taken, where an earlier session of its connection found it
// could write keys (writable); nothing where none was. Read again
// at the next call where the server could not be asked. Never throws.
void tellRefusal(db::Database& db);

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

} // namespace commitkeys
