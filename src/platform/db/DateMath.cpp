/*
 * Date arithmetic on moments held as text, done in UTC so that each day has 24 hours. dateDiff and
 * dateAdd both turn the part's name into a Part and read their text through parse, then report
 * through `ok` whether both steps worked. `ok` is written unconditionally, so it must point to a
 * bool. periodStart works on the text alone and parses nothing.
 */
#include "platform/db/DateMath.h"

#include <QDateTime>


namespace db::datemath {

namespace {

enum class Part { Year, Month, Day, Hour, Minute, Second, Bad };

Part partOf(const QString& p)
{
    const QString s = p.trimmed().toLower();
    if (s == u"year" || s == u"yy" || s == u"yyyy") return Part::Year;
    if (s == u"month" || s == u"mm" || s == u"m") return Part::Month;
    if (s == u"day" || s == u"dd" || s == u"d") return Part::Day;
    if (s == u"hour" || s == u"hh") return Part::Hour;
    // Minutes go by "mi" or "n", since "mm" and "m" already mean month.
    if (s == u"minute" || s == u"mi" || s == u"n") return Part::Minute;
    if (s == u"second" || s == u"ss" || s == u"s") return Part::Second;
    return Part::Bad;
}

QDateTime parse(const QString& text)
{
    const QString t = text.trimmed();
    // Tried from the longest form to the shortest; cutting at 19 characters drops any fraction of
    // a second.
    QDateTime dt = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!dt.isValid()) dt = QDateTime::fromString(t.left(16), QStringLiteral("yyyy-MM-dd hh:mm"));
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
        if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
    }
    // Naive wall-clock arithmetic: no time zone may shift an hour.
    if (dt.isValid()) dt.setTimeSpec(Qt::UTC);
    return dt;
}

} // namespace

qint64 dateDiff(const QString& partText, const QString& fromText, const QString& toText, bool* ok)
{
    const Part part = partOf(partText);
    const QDateTime a = parse(fromText), b = parse(toText);
    *ok = part != Part::Bad && a.isValid() && b.isValid();
    // 0 is also a genuine difference, so only `ok` tells a failure apart.
    if (!*ok) return 0;
    const qint64 sa = a.toSecsSinceEpoch(), sb = b.toSecsSinceEpoch();
    // Rounds down for moments before 1970 too: -1 second falls in hour -1, where plain division
    // would give hour 0 and lose the boundary at the epoch.
    auto floorDiv = [](qint64 x, qint64 d) { return x >= 0 ? x / d : -((-x + d - 1) / d); };
    switch (part) {
    case Part::Year: return b.date().year() - a.date().year();
    // From 2025-12-31 to 2026-01-01: 12 + 1 - 12 = 1 month.
    case Part::Month: return (b.date().year() - a.date().year()) * 12 + b.date().month() - a.date().month();
    case Part::Day: return a.date().daysTo(b.date());
    case Part::Hour: return floorDiv(sb, 3600) - floorDiv(sa, 3600);
    case Part::Minute: return floorDiv(sb, 60) - floorDiv(sa, 60);
    case Part::Second: return sb - sa;
    case Part::Bad: break;
    }
    return 0;
}

QString dateAdd(const QString& partText, qint64 n, const QString& moment, bool* ok)
{
    const Part part = partOf(partText);
    QDateTime t = parse(moment);
    *ok = part != Part::Bad && t.isValid();
    if (!*ok) return {};
    switch (part) {
    case Part::Year: t = t.addYears(int(n)); break;
    // A day the target month lacks becomes its last: 2026-01-31 plus one month is 2026-02-28.
    case Part::Month: t = t.addMonths(int(n)); break;
    case Part::Day: t = t.addDays(n); break;
    case Part::Hour: t = t.addSecs(n * 3600); break;
    case Part::Minute: t = t.addSecs(n * 60); break;
    case Part::Second: t = t.addSecs(n); break;
    case Part::Bad: break;
    }
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString periodStart(const QString& moment)
{
    const QString m = moment.trimmed();
    if (m.size() == 19 && m.mid(10) == QStringLiteral(" 00:00:00")) return m.left(10);
    return moment;
}

} // namespace db::datemath
