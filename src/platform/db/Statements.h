#pragma once

// The connection's own (Database.cpp, Statements.cpp): not for the rest of
// the program.
#include "platform/db/Database.h"

#include <QHash>
#include <QSharedPointer>
#include <QSqlQuery>
#include <list>
#include <vector>

class QSqlRecord;

namespace db {

// A statement of the connection: read forward only, numerics exact.
QSqlQuery newQuery(const QSqlDatabase& db);

// Column names of a result and their index (letter case ignored), shared by
// every row read.
struct Columns {
    QSharedPointer<const ColumnIndex> index;
    // Rows the statement's last result had: PostgreSQL hands a result over
    // row by row, so its size is not known before it is read, and the same
    // statement usually returns about as many again.
    int lastRows = 0;

    void update(const QSqlRecord& rec);
};

// The connection's prepared statements by SQL text, most recently used first.
// A statement in use is lent out of the cache, so a call that starts while
// another of the same text is still being read prepares its own. Statements
// leaving the cache inside a transaction are kept until it ends: freeing one
// on PostgreSQL is a command of its own, which a failed transaction refuses.
class Database::Statements {
public:
    struct Entry {
        QString sql;
        QSqlQuery query;
        int paramCount = -1;
        quint64 generation = 0;
        // Its columns may follow a table's ("SELECT *").
        bool wide = false;
        Columns columns;
    };
    using List = std::list<Entry>;
    static constexpr int kCapacity = 256;

    // The idle statement for `sql`, lent out; end() when there is none.
    List::iterator take(const QString& sql);
    List::iterator lend(const QString& sql, QSqlQuery q);
    List::iterator none() { return lent_.end(); }
    // Back for the next call; a statement of the same text that came back
    // first, or a clearing since it was lent, wins.
    void giveBack(List::iterator e);
    void drop(List::iterator e) { retire(lent_, e); }
    void clear();
    void releaseRetired() { retired_.clear(); }
    bool hasRetired() const { return !retired_.empty(); }

    // Whether the schema may have changed since the cache was last checked
    // or cleared; the cache is cleared if so. SQLite re-prepares a statement
    // by itself after another connection changed a table, and its Qt driver
    // then reads a row of more columns than it made room for; a statement
    // newly prepared against an outdated picture of the schema fares the
    // same. The probe renews that picture. (Another connection changing the
    // schema between the probe and the statement still slips through; schema
    // changes come with upgrades, when one workstation logs in.)
    bool schemaMoved(const QSqlDatabase& db, const QString& probeSql);

private:
    void retire(List& from, List::iterator e);

    List idle_;
    List lent_;
    QHash<QString, List::iterator> index_;
    std::vector<QSqlQuery> retired_;
    quint64 generation_ = 0;
    QSqlQuery probe_;
    bool probeReady_ = false;
    qint64 schemaVersion_ = -1;
};

} // namespace db
