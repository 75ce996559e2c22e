#pragma once

#include <QString>

// Date arithmetic of the server functions DATEDIFF and DATEADD, for the
// engine that has none of its own. Moments are "yyyy-mm-dd hh:mm:ss" (or a
// bare date). Parts: year/yy/yyyy, month/mm/m, day/dd/d, hour/hh,
// minute/mi/n, second/ss/s. DATEDIFF counts the boundaries of the part
// crossed between the two moments, as the older database does: from 10:59:59
// to 11:00:00 is one hour.
namespace db::datemath {

qint64 dateDiff(const QString& part, const QString& from, const QString& to, bool* ok);
QString dateAdd(const QString& part, qint64 n, const QString& moment, bool* ok);

// The lower end of a period, bound against a time column that another
// program may fill with a bare date ("2026-03-01"). A moment at midnight is
// given as that bare date, which every form of the day reaches: SQLite
// compares the text, where "2026-03-01" sorts before "2026-03-01 00:00:00",
// PostgreSQL the times, where both are the same. Any other moment as given.
QString periodStart(const QString& moment);

} // namespace db::datemath
