/*
 * Builds the SQL for the deposit list from a filter, runs it and totals the result, and supplies
 * the lookups and indexes that go with it. DepositListQuery collects conditions and bound values
 * side by side, and QueryDeposits executes them. SumDeposits adds up just the rows it is given, so
 * its totals follow the filter. The open condition is shared by the query and the SQLite index and
 * must remain identical in both.
 */
#include "handtags/DepositList.h"

#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QDateTime>

namespace handtags {

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Cuts the text to 19 characters, so "09:30:15.250" loses its fraction. If that doesn't parse, the
// date alone is tried, giving midnight, and finally this computer's clock.
QDateTime moment(const QString& serverTime)
{
    QDateTime t = QDateTime::fromString(serverTime.left(19), TimeFormat);
    if (!t.isValid()) t = QDateTime::fromString(serverTime.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!t.isValid()) t = QDateTime::currentDateTime();
    return t;
}

// Word for word the condition of the open deposits' SQLite index, and the
// form PostgreSQL estimates from its expression index.
const QString OpenDeposit = QStringLiteral("(RecvMoney <> ReturnMoney) IS TRUE");

} // namespace

DepositRange DefaultDepositRange(const QString& serverTime)
{
    // The digits in the formats below are literal text. A server time on the 10th gives the 9th at
    // 00:00:00 up to the 11th at 23:59:59.
    const QDateTime now = moment(serverTime);
    return {now.addDays(-1).toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
            now.addDays(1).toString(QStringLiteral("yyyy-MM-dd 23:59:59"))};
}

// Placeholders are positional: values must be appended to params in the order their conditions
// join where.
ListStatement DepositListQuery(const DepositListFilter& f, const db::Dialect& d)
{
    ListStatement st;
    QStringList where;
    if (f.timed) {
        where << QStringLiteral("ModiTime >= ? AND ModiTime <= ?");
        st.params << f.start << f.end;
    } else {
        // The last 24 hours or still open: each half through its own index.
        where << QStringLiteral("ID IN (SELECT ID FROM Hand_Deposit WHERE ModiTime >= ? "
                                "UNION ALL SELECT ID FROM Hand_Deposit WHERE ")
                     + OpenDeposit + QLatin1Char(')');
        // One value suffices for both halves, as the open condition has no placeholder. A deposit
        // that is both recent and open occurs twice in the subquery, but IN still lists it once.
        st.params << moment(f.now).addSecs(-24 * 3600).toString(TimeFormat);
    }
    // The status narrows the time condition: on the untimed list, Returned yields just those of
    // the last 24 hours, while Open also keeps older ones.
    switch (f.status) {
    case DepositStatus::Open:
        where << OpenDeposit;
        break;
    case DepositStatus::Returned:
        where << QStringLiteral("RecvMoney = ReturnMoney");
        break;
    case DepositStatus::All:
        break;
    }
    if (!f.userCode.isEmpty()) {
        where << QStringLiteral("UserCode = ?");
        st.params << f.userCode;
    }
    if (!f.handCode.isEmpty()) {
        where << QStringLiteral("HandCode = ?");
        st.params << f.handCode;
    }
    // Both time branches add a condition, so WHERE is never left empty.
    st.sql = QStringLiteral("SELECT Hand_Deposit.*, %1 AS SYMoney FROM Hand_Deposit WHERE ")
                 .arg(d.moneySub("RecvMoney", "ReturnMoney"))
             + where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY ModiTime DESC, ID DESC");
    return st;
}

db::RecordSet QueryDeposits(db::Database& db, const DepositListFilter& filter)
{
    const ListStatement st = DepositListQuery(filter, db.dialect());
    return db.query(st.sql, st.params);
}

DepositTotals SumDeposits(const db::RecordSet& deposits)
{
    DepositTotals t;
    for (const db::Row& r : deposits) {
        t.received += r.money(QStringLiteral("RecvMoney"));
        t.returned += r.money(QStringLiteral("ReturnMoney"));
    }
    return t;
}

OperatorEntries LoadOperatorEntries(db::Database& db)
{
    OperatorEntries e;
    // Texts and codes grow in step. The empty code of entry 0 makes DepositListQuery leave out the
    // operator condition.
    e.texts << QStringLiteral("(全部)");
    e.codes << QString();
    for (const db::Row& r : db.query(QStringLiteral("SELECT UserCode, ChineseName FROM Users ORDER BY UserCode"))) {
        e.texts << r.text(QStringLiteral("UserCode")) + QStringLiteral("   ") + r.text(QStringLiteral("ChineseName"));
        e.codes << r.text(QStringLiteral("UserCode"));
    }
    return e;
}

db::RecordSet QueryDepositLines(db::Database& db, qint64 depositId)
{
    return db.query(QStringLiteral("SELECT * FROM Hand_Deposit_RecvList WHERE SourceID = ? "
                                   "ORDER BY ModiTime, PayMentCode, ID"),
                    {depositId});
}

QVector<QPair<QString, QString>> PayMentNames(db::Database& db)
{
    QVector<QPair<QString, QString>> names;
    for (const db::Row& r : db.query(QStringLiteral("SELECT PayMentCode, PayMentName FROM PayMents ORDER BY PayMentCode")))
        names.append({r.text(QStringLiteral("PayMentCode")), r.text(QStringLiteral("PayMentName"))});
    return names;
}

QStringList DepositListIndexes(db::Engine engine)
{
    // IF NOT EXISTS lets these statements run again on a database that already has the indexes.
    QStringList s{QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Hand_Deposit_ModiTime ON Hand_Deposit (ModiTime)")};
    if (engine == db::Engine::Sqlite)
        s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Hand_Deposit_Open ON Hand_Deposit (ModiTime) WHERE ")
                 + OpenDeposit;
    else
        s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Hand_Deposit_Open ON Hand_Deposit ((RecvMoney <> ReturnMoney))");
    return s;
}

} // namespace handtags
