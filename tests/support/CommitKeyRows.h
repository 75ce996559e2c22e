#pragma once

// The station's commit keys (Commit_Keys) as a fixture reads them. A money
// operation writes its key in its own transaction, so a key is a row of the
// operation like any other: a try that failed leaves none, and one whose
// COMMIT was lost leaves none on the server either.
#include "TestDb.h"
#include "platform/db/Database.h"

#include <QString>
#include <QStringList>

namespace commitkeyrows {

// The key's insert, as a list of an operation's writes names a statement by
// its first three words; it comes just before the COMMIT (a settlement's at
// its start).
inline const QString Insert = QStringLiteral("INSERT INTO Commit_Keys");

// Every key, "CommitKey|MadeAt", for a snapshot of what an operation may
// write.
inline QStringList all(db::Database& db)
{
    return TestDb::rowsOf(db, QStringLiteral("SELECT CommitKey, MadeAt FROM Commit_Keys ORDER BY CommitKey"));
}

// Removes the keys written since all() gave `before`, and tells how many
// went: for a test that puts the venue back as it was after operations that
// went in, each with its key.
inline int dropAdded(db::Database& db, const QStringList& before)
{
    int dropped = 0;
    for (const QString& row : all(db))
        if (!before.contains(row))
            dropped += db.exec(QStringLiteral("DELETE FROM Commit_Keys WHERE CommitKey = ?"), {row.section(u'|', 0, 0)});
    return dropped;
}

// Whether `key`'s row is there.
inline bool has(db::Database& db, const QString& key)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM Commit_Keys WHERE CommitKey = ?"), {key}).toInt() == 1;
}

} // namespace commitkeyrows
