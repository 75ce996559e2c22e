#include "core/CommitKeys.h"

#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QSet>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtDebug>

namespace commitkeys {

namespace {

// The sessions known to write keys, by Database::sessionNumber(): one
// connection is used on one thread, so each thread keeps its own.
QSet<quint64>& knownWritable()
{
    thread_local QSet<quint64> known;
    return known;
}

bool readWritable(db::Database& db)
{
    const QString table = QString::fromLatin1(kTable);
    if (db.engine() != db::Engine::Postgres) return db.tableExists(table);
    // A table made by the administrator for the venue's login is there, but
    // writing it needs the rights granted too.
    const QVariant may = db.scalar(
        QStringLiteral("SELECT CASE WHEN has_table_privilege(c.oid, 'INSERT') AND has_table_privilege(c.oid, 'SELECT') "
                       "THEN 1 ELSE 0 END FROM pg_class c WHERE c.oid = to_regclass(lower(?))"),
        {table});
    return may.toInt() == 1;
}

// The keys removed at once: a statement that holds the table's rows a
// moment only.
constexpr int kRemovedAtOnce = 2000;

} // namespace

QString newKey()
{
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    return QStringLiteral("%1%2").arg(bits[0], 16, 16, QLatin1Char('0')).arg(bits[1], 16, 16, QLatin1Char('0'));
}

bool isKey(const QString& text)
{
    // Each thread its own: kept stores are read off the windows' thread too.
    static thread_local const QRegularExpression key(QStringLiteral("^[0-9a-f]{32}$"));
    return key.match(text).hasMatch();
}

bool writable(db::Database& db)
{
    const quint64 session = db.sessionNumber();
    if (session != 0 && knownWritable().contains(session)) return true;
    const bool may = readWritable(db);
    if (may && session != 0) knownWritable().insert(session);
    return may;
}

bool tableThere(db::Database& db)
{
    if (db.engine() != db::Engine::Postgres) return db.tableExists(QString::fromLatin1(kTable));
    // The catalogue's views show a table only to a login with rights on it.
    return db.scalar(QStringLiteral("SELECT CASE WHEN to_regclass(lower(?)) IS NULL THEN 0 ELSE 1 END"),
                     {QString::fromLatin1(kTable)})
               .toInt()
        == 1;
}

QString write(db::Database& db, const QString& madeAt)
{
    if (!db.inTransaction()) {
        // Outside the operation's transaction a key proves nothing of it.
        qWarning("a commit key was asked for outside a transaction: none written");
        return {};
    }
    if (!writable(db)) return {};
    const QString key = newKey();
    db.exec(QStringLiteral("INSERT INTO Commit_Keys (CommitKey, MadeAt) VALUES (?, ?)"), {key, madeAt});
    return key;
}

bool pastHorizon(const QString& madeAt, const QDateTime& now)
{
    const QDateTime made = wsclock::parse(madeAt);
    if (!made.isValid()) return false;
    return made.addDays(kKeepDays - 1) < now;
}

QString removeBefore(const QDateTime& now)
{
    return wsclock::format(now.addDays(-kKeepDays));
}

QString createTableSql(const db::Dialect& dialect)
{
    return QStringLiteral("CREATE TABLE Commit_Keys (CommitKey %1 NOT NULL PRIMARY KEY, MadeAt %2 NOT NULL)")
        .arg(dialect.columnType(db::ColumnType::VarChar, 32), dialect.columnType(db::ColumnType::DateTime));
}

QString createIndexSql()
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Commit_Keys_MadeAt ON Commit_Keys (MadeAt)");
}

int removeOld(db::Database& db, const QString& before, const std::atomic<bool>* stop)
{
    int removed = 0;
    for (;;) {
        if (stop && stop->load()) break;
        const int n = db.exec(QStringLiteral("DELETE FROM Commit_Keys WHERE CommitKey IN "
                                             "(SELECT CommitKey FROM Commit_Keys WHERE MadeAt < ? LIMIT %1)")
                                  .arg(kRemovedAtOnce),
                              {before});
        removed += n;
        if (n < kRemovedAtOnce) break;
    }
    return removed;
}

QString keyText(const QString& key)
{
    return QStringLiteral("表 Commit_Keys 中 CommitKey = '%1' 的记录").arg(key);
}

} // namespace commitkeys
