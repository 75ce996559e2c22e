#include "commitoutcome/CommitKeys.h"

#include "core/ErrorLog.h"
#include "core/LoginOwners.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QMutex>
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

// Whether `e`, met by the key's insert, says the session may not write the
// table at all.
bool refusesKeys(const db::Database& db, const db::DbError& e)
{
    if (db.engine() == db::Engine::Postgres)
        return e.code() == QLatin1StringView("42501") || e.code() == QLatin1StringView("42P01");
    return e.reason().contains(QLatin1StringView("no such table"), Qt::CaseInsensitive);
}

// A key refused whose notice is not told yet.
std::atomic<bool> refusalUntold{false};

// The connections (to their databases) a session of which found it may
// write keys, none having found since that it may not: a later session of
// one (every reconnect opens one) that finds the table gone, or its rights
// taken, has its refusal told as a key's insert refused is. By connection,
// not by the database's name alone: another connection of the program
// (one made afresh for another venue of the same name) knew nothing of it.
QMutex writableMutex;
QSet<QString>& writableInRun()
{
    static QSet<QString> connections;
    return connections;
}

QString connectionOf(const db::Database& db)
{
    return QString::number(db.connectionNumber()) + u'\n' + db.info().dataSource + u'\n' + db.info().database;
}

// The notices told in the run.
QMutex toldMutex;
QSet<QString>& toldTexts()
{
    static QSet<QString> told;
    return told;
}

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
    const QMutexLocker lock(&writableMutex);
    if (may)
        writableInRun().insert(connectionOf(db));
    else if (writableInRun().remove(connectionOf(db)))
        refusalUntold.store(true);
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
    try {
        db.exec(QStringLiteral("INSERT INTO Commit_Keys (CommitKey, MadeAt) VALUES (?, ?)"), {key, madeAt});
    } catch (const db::DbError& e) {
        if (!refusesKeys(db, e)) throw;
        // Revoked or dropped while this session was open: its answer is
        // read again at the next operation.
        knownWritable().remove(db.sessionNumber());
        {
            const QMutexLocker lock(&writableMutex);
            writableInRun().remove(connectionOf(db));
        }
        refusalUntold.store(true);
        throw KeyRefused(e);
    }
    return key;
}

namespace {

// What the administrator is told the keys' table is to this login.
enum class KeysTable {
    Unwritable, // there, but the login may not write it
    NotMade,    // not there, and the upgrade may not make it
    Gone,       // not there any more: found so by a key's insert
};

QString noticeOf(db::Database& db, KeysTable table)
{
    const QString purpose = QStringLiteral("（用来查明提交时连接断开的收款操作是否已经完成）");
    // Where the till did not try to make it, it says it found it gone.
    const bool gone = table == KeysTable::Gone;
    if (db.engine() != db::Engine::Postgres)
        return ((gone ? QStringLiteral("本收银台发现数据库 %1 中已经没有表 Commit_Keys%2：它在收银台运行时被删除或改名了。")
                      : QStringLiteral("数据库 %1 中没有表 Commit_Keys%2。"))
                + QStringLiteral("在此之前本收银台照常收款，但不写这种记录，提交时连接断开后只能按操作本身的记录查明。"
                                 "本程序下次启动时会重建此表，也可在该数据库中执行：%3; %4"))
            .arg(db.info().database, purpose, createTableSql(db.dialect()), createIndexSql());
    const LoginOwners names = ReadLoginOwners(db, {QString::fromLatin1(kTable)});
    const QString grant = QStringLiteral("GRANT SELECT, INSERT, DELETE ON Commit_Keys TO %1;").arg(names.login);
    if (table == KeysTable::Unwritable)
        return QStringLiteral("本收银台的数据库用户 %1 不能读写表 Commit_Keys%2。"
                              "在此之前各收银台照常收款，但不写这种记录，提交时连接断开后只能按操作本身的记录查明，"
                              "数据库服务器切换后可能无法自动查明。请由表的所有者 %3 在数据库 %4 中执行：%5")
            .arg(names.login, purpose, names.ownerOf(QString::fromLatin1(kTable)), names.database, grant);
    const QString what =
        gone ? QStringLiteral("本收银台（数据库用户 %1）发现数据库 %2 的 %3 模式中已经没有表 Commit_Keys%4：它在收银台运行时被删除或改名了。")
            : QStringLiteral("本收银台的数据库用户 %1 无权在数据库 %2 的 %3 模式中建表（PostgreSQL 15 起只有模式的所有者能建表），"
                             "未能创建表 Commit_Keys%4。");
    return (what
            + QStringLiteral("在此之前各收银台照常收款，但提交时连接断开后只能按操作本身的记录查明，数据库服务器切换后可能无法自动查明。"
                             "请由 %3 模式的所有者 %5 在数据库 %2 中执行：%6; %7; %8"))
        .arg(names.login, names.database, names.schema, purpose, names.schemaOwner, createTableSql(db.dialect()),
             createIndexSql(), grant);
}

} // namespace

QString administratorNotice(db::Database& db, bool tableThere)
{
    return noticeOf(db, tableThere ? KeysTable::Unwritable : KeysTable::NotMade);
}

void tellAdministrator(db::Database& db, const QString& text)
{
    {
        const QMutexLocker lock(&toldMutex);
        if (toldTexts().contains(text)) return;
        toldTexts().insert(text);
    }
    qWarning().noquote() << text;
    WriteErrorLog(db, text);
}

void tellRefusal(db::Database& db)
{
    // The money path's every operation asks: a load, nothing more.
    if (!refusalUntold.load(std::memory_order_relaxed) || !refusalUntold.exchange(false)) return;
    try {
        tellAdministrator(db, QStringLiteral("收款时写入表 Commit_Keys 被拒绝：")
                                  + noticeOf(db, tableThere(db) ? KeysTable::Unwritable : KeysTable::Gone));
    } catch (const db::DbError& e) {
        // The server away: told at the next operation.
        refusalUntold.store(true);
        qWarning().noquote() << "a refused commit key's notice waits for the server:" << e.reason();
    } catch (const std::exception& e) {
        // Told after an operation that went in: its failure is not the
        // operation's.
        refusalUntold.store(true);
        qWarning().noquote() << "a refused commit key's notice could not be told yet:" << e.what();
    }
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

} // namespace commitkeys
