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

} // namespace db::datemath
