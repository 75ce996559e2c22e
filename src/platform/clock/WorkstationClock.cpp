/*
 * Keeps one process-wide offset in whole seconds and adds it to the system clock at each reading,
 * so setting the clock changes only that number. Moments are written as 19-character text and read
 * back by character position, as local time or as UTC.
 */
#include "platform/clock/WorkstationClock.h"

#include <atomic>

namespace wsclock {

namespace {
std::atomic<qint64> g_offset{0};
}

QDateTime now()
{
    return QDateTime::currentDateTime().addSecs(g_offset.load());
}

QString nowText()
{
    return format(now());
}

void setNow(const QDateTime& moment)
{
    // An invalid moment leaves the former offset in place. With the system at 10:00:00 and a
    // moment of 10:05:00, the offset becomes 300.
    if (moment.isValid())
        g_offset.store(QDateTime::currentDateTime().secsTo(moment));
}

qint64 offsetSeconds()
{
    return g_offset.load();
}

void resetOffset()
{
    g_offset.store(0);
}

QString format(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

namespace {

QDateTime parseAs(const QString& text, Qt::TimeSpec zone)
{
    // The one layout read here, taken digit by digit: the format parser of
    // QDateTime costs more than the query that brought the text.
    const QStringView t = QStringView(text).trimmed();
    if (t.size() < 19) {
        QDateTime m = QDateTime::fromString(t.toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Keeps the date and time as written and only labels them UTC; a conversion would shift
        // the hours.
        if (zone == Qt::UTC && m.isValid()) m = QDateTime(m.date(), m.time(), Qt::UTC);
        return m;
    }
    auto num = [&](int from, int n, bool* ok) {
        int v = 0;
        for (int i = from; i < from + n; ++i) {
            const QChar c = t.at(i);
            // The flag is only ever cleared, so one bad character in any number rejects the whole
            // text.
            if (c < u'0' || c > u'9') *ok = false;
            v = v * 10 + (c.unicode() - u'0');
        }
        return v;
    };
    // Nothing past the 19th character is looked at, so a trailing fraction such as .123 is
    // dropped.
    bool ok = t.at(4) == u'-' && t.at(7) == u'-' && t.at(10) == u' ' && t.at(13) == u':' && t.at(16) == u':';
    const QDate d(num(0, 4, &ok), num(5, 2, &ok), num(8, 2, &ok));
    const QTime tm(num(11, 2, &ok), num(14, 2, &ok), num(17, 2, &ok));
    if (!ok || !d.isValid() || !tm.isValid()) return QDateTime();
    return QDateTime(d, tm, zone);
}

} // namespace

QDateTime parse(const QString& text)
{
    return parseAs(text, Qt::LocalTime);
}

QDateTime parseUtc(const QString& text)
{
    return parseAs(text, Qt::UTC);
}

} // namespace wsclock
