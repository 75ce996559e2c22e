/*
 * Keeps prepared queries for reuse, keyed by SQL text. An entry moves between an idle list, which
 * index_ covers, and a lent one: take or lend hands it out, giveBack returns or drops it. A moved
 * schema empties the idle list and raises the generation, so entries still lent are dropped on
 * return.
 */
#include "platform/db/Statements.h"

#include <QSqlRecord>
#include <iterator>

namespace db {

QSqlQuery newQuery(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    return q;
}

// Names are compared in order; the same columns in another order get a new index.
void Columns::update(const QSqlRecord& rec)
{
    const int n = rec.count();
    if (index && index->names().size() == n) {
        bool same = true;
        for (int i = 0; i < n && same; ++i) same = index->names().at(i) == rec.fieldName(i);
        if (same) return;
    }
    QStringList names;
    names.reserve(n);
    for (int i = 0; i < n; ++i) names << rec.fieldName(i);
    index = ColumnIndex::of(names);
}

Database::Statements::List::iterator Database::Statements::take(const QString& sql)
{
    const auto it = index_.find(sql);
    if (it == index_.end()) return lent_.end();
    const List::iterator e = *it;
    index_.erase(it);
    // Splicing relinks the node, so e stays valid in the other list.
    lent_.splice(lent_.begin(), idle_, e);
    e->generation = generation_;
    return e;
}

Database::Statements::List::iterator Database::Statements::lend(const QString& sql, QSqlQuery q)
{
    lent_.push_front(Entry{sql, std::move(q), -1, generation_, false, {}});
    return lent_.begin();
}

void Database::Statements::giveBack(List::iterator e)
{
    // Two lent entries can share one SQL text; the second one back is dropped.
    if (e->generation != generation_ || index_.contains(e->sql)) {
        drop(e);
        return;
    }
    idle_.splice(idle_.begin(), lent_, e);
    index_.insert(e->sql, e);
    if (idle_.size() > kCapacity) {
        // Unindexed first, since retire erases the entry holding this key.
        index_.remove(idle_.back().sql);
        retire(idle_, std::prev(idle_.end()));
    }
}

void Database::Statements::clear()
{
    ++generation_;
    index_.clear();
    while (!idle_.empty()) retire(idle_, idle_.begin());
}

bool Database::Statements::schemaMoved(const QSqlDatabase& db, const QString& probeSql)
{
    if (!probeReady_) {
        probe_ = newQuery(db);
        probeReady_ = probe_.prepare(probeSql);
    }
    // Stays -1 when the probe fails, which counts as a move and clears the cache.
    qint64 version = -1;
    if (probeReady_ && probe_.exec() && probe_.next()) version = probe_.value(0).toLongLong();
    probe_.finish();
    if (version >= 0 && version == schemaVersion_) return false;
    clear();
    schemaVersion_ = version;
    return true;
}

void Database::Statements::retire(List& from, List::iterator e)
{
    retired_.push_back(std::move(e->query));
    from.erase(e);
}

} // namespace db
