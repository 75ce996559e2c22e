#pragma once

// The leave and return list: the Hand_Leave_Return rows chosen by leave
// time, return time, return state, tag and fingerprint identifier, in
// ascending leave time. Every value is bound; a typed quote is just text.
// Its default (the leaves from 24 hours before to 2 hours after the server's
// clock) finds its rows through the index on Leave_ModiTime, so it costs the
// same with years of returned leaves behind it.
#include "platform/db/RecordSet.h"

#include <QString>
#include <QStringList>

namespace db { class Database; }

namespace handtags {

inline const QString LeaveListGridCaption = QStringLiteral("客人临时出入登记一览表");

// The return-state box's entries; the first selects nothing.
inline const QStringList LeaveReturnStates = {QStringLiteral("(全部)"), QStringLiteral("未返回"),
                                              QStringLiteral("已返回")};

struct LeaveListFilter {
    bool byLeaveTime = true;         // "离开时间" ticked
    QString leaveFrom, leaveTo;      // "yyyy-mm-dd hh:mm:ss", both ends included
    bool byReturnTime = false;       // "返回时间" ticked (leaves still away drop out)
    QString returnFrom, returnTo;
    int returnState = 0;             // index into LeaveReturnStates
    QString handCode;                // exact Source_HandCode, "" for any
    QString fingerId;                // exact Leave_HandCode, "" for any
};

// The filter a list opens with at the server's time `now`: leave time from
// 24 hours before to 2 hours after (the return-time range the same, off).
LeaveListFilter DefaultLeaveListFilter(const QString& now);

// The rows: ID, ArriveCode, Source_HandCode, Leave_HandCode, Leave_UserCode,
// Leave_ModiTime, Return_UserCode, Return_ModiTime, BG. A database error
// reaches the caller.
db::RecordSet QueryLeaveList(db::Database& db, const LeaveListFilter& filter);

} // namespace handtags
