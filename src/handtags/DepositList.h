#pragma once

// The deposit list: its filter, its statement, the totals under its columns,
// the operator entries and the payment lines of one deposit. Typed values
// are bound, never pasted.
//
// A deposit is open while RecvMoney differs from ReturnMoney (null on either
// side is neither open nor returned, as checkout and settlement read it).
// The untimed list holds the deposits of the last 24 hours and every open
// one: the open ones are found through their own index, so the list costs
// the same however many closed deposits the venue keeps (see
// ListIndexStatements).
#include "platform/db/ConnectionInfo.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

namespace db { class Database; class Dialect; }

namespace handtags {

// The status filter, by the position of its entry.
enum class DepositStatus { All = 0, Open = 1, Returned = 2 };
inline const QStringList DepositStatusEntries{QStringLiteral("(全部)"), QStringLiteral("未退还"),
                                              QStringLiteral("已退还")};

// Times are "yyyy-mm-dd hh:mm:ss".
struct DepositListFilter {
    bool timed = false;    // the time box ticked: ModiTime within [start, end]
    QString start;
    QString end;
    QString now;           // the server's present moment, for the untimed list
    DepositStatus status = DepositStatus::All;
    QString userCode;      // empty: every operator
    QString handCode;      // exact; empty: every tag
};

// The time window the list opens with: from the day before the server's
// date at 00:00:00 to the day after it at 23:59:59.
struct DepositRange {
    QString start;
    QString end;
};
DepositRange DefaultDepositRange(const QString& serverTime);

struct ListStatement {
    QString sql;
    QVariantList params;
};

// Every column of Hand_Deposit and SYMoney = RecvMoney - ReturnMoney, in
// descending ModiTime (then ID, so both engines list ties alike).
ListStatement DepositListQuery(const DepositListFilter& filter, const db::Dialect& dialect);
db::RecordSet QueryDeposits(db::Database& db, const DepositListFilter& filter);

// The footers: received, refunded, and their difference.
struct DepositTotals {
    Money received;
    Money returned;
    Money open() const { return received - returned; }
};
DepositTotals SumDeposits(const db::RecordSet& deposits);

// The operator list: "(全部)", then "code   name" for every user in
// ascending UserCode; codes[i] is entry i's code ("" for "(全部)").
struct OperatorEntries {
    QStringList texts;
    QStringList codes;
};
OperatorEntries LoadOperatorEntries(db::Database& db);

// The lines of deposit `depositId` (takings, refunds, use at checkout) in
// ascending ModiTime and PayMentCode.
db::RecordSet QueryDepositLines(db::Database& db, qint64 depositId);
// Every payment method's code and name, those no longer offered included.
QVector<QPair<QString, QString>> PayMentNames(db::Database& db);

// The indexes that keep the list's default query independent of the
// history: the deposits by time, and the open ones. The open state is an
// expression the engines index differently: SQLite through a partial index
// whose condition the query repeats word for word, PostgreSQL through an
// index on the expression, whose statistics tell its planner how few
// deposits are open.
QStringList DepositListIndexes(db::Engine engine);

} // namespace handtags
