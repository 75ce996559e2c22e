#pragma once

// A floor made of the very statements one call of the program runs: recorded
// once with their values, replayed as bare prepared statements (each prepared
// once) in one transaction, every value of every row read, as the data layer
// does. Transaction control is left to the one transaction around the replay.
#include "ScratchDatabase.h"
#include "platform/money/Money.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

struct RecordedStatement {
    QString sql;
    QVariantList params;
};

// The statements `work` runs on `conn`, transaction control left out. `work`
// throws when the call it makes fails.
inline QVector<RecordedStatement> recordStatements(db::Database& conn, const std::function<void()>& work)
{
    QVector<RecordedStatement> out;
    conn.setStatementObserver([&](const QString& sql, const QVariantList& params) { out.push_back({sql, params}); });
    try {
        work();
    } catch (...) {
        conn.setStatementObserver({});
        throw;
    }
    conn.setStatementObserver({});
    static const QRegularExpression control(QStringLiteral("^\\s*(BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const RecordedStatement& s) { return control.match(s.sql).hasMatch(); }),
              out.end());
    return out;
}

// The floor's loop: each statement prepared once, then every iteration puts
// the data back with `reset` (untimed) and replays the statements in one
// transaction. A money operation's key is made anew at each, as the
// operation makes it: a key is never written twice. False (rolled back, the
// benchmark marked skipped) when a statement does not prepare or run.
inline bool replayStatements(benchmark::State& state, db::Database& db, const QVector<RecordedStatement>& statements,
                             const std::function<void()>& reset)
{
    std::map<QString, std::unique_ptr<QSqlQuery>> prepared;
    for (const RecordedStatement& s : statements) {
        auto& q = prepared[s.sql];
        if (q) continue;
        q = std::make_unique<QSqlQuery>(db.handle());
        q->setForwardOnly(true);
        q->setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!q->prepare(s.sql)) {
            state.SkipWithError(qPrintable(q->lastError().text()));
            return false;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        state.ResumeTiming();
        bareExec(db, bareBegin(db));
        for (const RecordedStatement& s : statements) {
            QSqlQuery& q = *prepared[s.sql];
            QVariantList params = s.params;
            freshCommitKey(s.sql, params);
            for (int i = 0; i < params.size(); ++i) {
                const QVariant& p = params.at(i);
                q.bindValue(i, p.typeId() == qMetaTypeId<Money>() ? QVariant(p.value<Money>().toDbText()) : p);
            }
            if (!q.exec()) {
                state.SkipWithError(qPrintable(q.lastError().text()));
                bareExec(db, "ROLLBACK");
                return false;
            }
            const int columns = q.record().count();
            while (q.next())
                for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(q.value(c));
            q.finish();
        }
        bareExec(db, "COMMIT");
    }
    state.counters["statements"] = double(statements.size());
    return true;
}
