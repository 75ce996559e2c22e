/*
 * Cuts timed order lines into units of service, gives units to time-of-day periods and turns them
 * into money. Texts are read once into day numbers, seconds and Window values, so that testing a
 * unit's start is integer arithmetic. cutUnits makes the units, SplitMultiTimeLines walks the
 * periods in their given order and prices what each takes through MultiTimeTierMoney and
 * shareMoney, and what is left goes to the standard charge. The order of lines and periods decides
 * the result: earlier periods take units first and earlier lines get the lower tiers.
 * SplitMultiTimeMoney wraps this for the database, doing its reading and pricing before it opens
 * the transaction that writes the rows.
 */
#include "core/MultiTimePrices.h"

#include "core/LoginState.h"
#include "core/Rounding.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"

#include <algorithm>
#include <limits>
#include <QHash>
#include <QVarLengthArray>
#include <optional>

namespace {

constexpr qint64 kDaySeconds = 86400;
const QString kNextDayMarker = QStringLiteral("/次日");

// C++ division cuts towards zero, which would put moments before 1970 on the wrong day. The
// quotient is lowered by one when there is a remainder and the signs differ: -1 / 86400 gives -1
// here, not 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the well-known era arithmetic: 400 years are 146097 days).
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // The year is taken to begin in March, so January and February belong to the year before and
    // the leap day comes last, where it shifts no other month.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // Counts days from 1 March: March gives 0 for its first day, January 306.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the origin to 1970-01-01. That date has y 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64& y, int& m, int& d)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: for doe 146096 the sum is 146096 - 100 + 4 - 1 = 145999, giving year 399; without it
    // the result would be 400.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted with the previous March-based year, so they get their year
    // back here.
    y = yoe + era * 400 + (m <= 2);
}

// `m` must be 1 to 12, as it indexes the table; readDate tests the month before it calls this.
int daysInMonth(qint64 y, int m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// `n` decimal digits at `at`; false when any is not a digit.
bool readDigits(QStringView t, qsizetype at, int n, int& out)
{
    // Tested before any character is read, so callers may ask for digits past the end of a short
    // text and get false.
    if (at + n > t.size()) return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = t[at + i].unicode();
        if (c < u'0' || c > u'9') return false;
        out = out * 10 + (c - u'0');
    }
    return true;
}

// "yyyy-mm-dd" at the start of the text: its day number.
bool readDate(QStringView t, qint64& day)
{
    int y, m, d;
    // The length test comes after the first four digits and before the separators, so t[4] and
    // t[7] exist when they are read. Text after the tenth character is left to the caller.
    if (!readDigits(t, 0, 4, y) || t.size() < 10 || t[4] != u'-' || !readDigits(t, 5, 2, m) || t[7] != u'-'
        || !readDigits(t, 8, 2, d))
        return false;
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return false;
    day = daysFromCivil(y, m, d);
    return true;
}

// "h:mm", "hh:mm", "h:mm:ss" or "hh:mm:ss" at the start of the text: seconds
// of the day; `rest` is where reading stopped.
bool readClock(QStringView t, int& seconds, qsizetype& rest)
{
    int h, mi, s = 0;
    qsizetype at = 0;
    // Two digits are tried first. "9:05" fails that on the colon and is then read as a one-digit
    // hour.
    if (readDigits(t, 0, 2, h)) at = 2;
    else if (readDigits(t, 0, 1, h)) at = 1;
    else return false;
    if (at >= t.size() || t[at] != u':' || !readDigits(t, at + 1, 2, mi)) return false;
    // Steps over the colon and the two minute digits.
    at += 3;
    if (at < t.size() && t[at] == u':' && readDigits(t, at + 1, 2, s)) at += 3;
    if (h > 23 || mi > 59 || s > 59) return false;
    seconds = h * 3600 + mi * 60 + s;
    rest = at;
    return true;
}

// A time of day "hh:mm:ss" (a datetime column gives "yyyy-mm-dd hh:mm:ss":
// only the time counts); nothing may follow it.
bool readTimeOfDay(const QString& text, int& seconds)
{
    qsizetype rest = 0;
    // As the periods hold them: "hh:mm:ss" alone.
    if (text.size() == 8 && readClock(text, seconds, rest) && rest == 8) return true;
    // Takes what follows the last space, so "2024-05-01 08:30:00" is read as 08:30:00. A text
    // without a space is read whole.
    QStringView t = QStringView(text).trimmed();
    const qsizetype space = t.lastIndexOf(u' ');
    if (space >= 0) t = t.mid(space + 1);
    return readClock(t, seconds, rest) && rest == t.size();
}

// Expects seconds of one day, 0 to 86399, because each part gets exactly two digits: 3723 becomes
// "01:02:03".
QString clockText(int seconds)
{
    char16_t buf[8];
    const int v[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    for (int i = 0; i < 3; ++i) {
        buf[i * 3] = char16_t(u'0' + v[i] / 10);
        buf[i * 3 + 1] = char16_t(u'0' + v[i] % 10);
        // No colon follows the seconds; it would land at index 8, past the end of the buffer.
        if (i < 2) buf[i * 3 + 2] = u':';
    }
    return QString(reinterpret_cast<const QChar*>(buf), 8);
}

// Null gives an empty text, which loadLengths takes as "no time set". A text that is no time of
// day is passed on trimmed; makeWindow then marks the window invalid and the period matches
// nothing.
QString timeOfDayText(const QVariant& v)
{
    if (v.isNull()) return {};
    int seconds = 0;
    return readTimeOfDay(v.toString(), seconds) ? clockText(seconds) : v.toString().trimmed();
}

// The first ten characters are the date, so the time part of a datetime value is dropped.
QString dateText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString().trimmed().left(10);
}

// makeWindow counts a digit only when a comma follows it directly. In "3/次日," the marker stands
// between the two, and Wednesday would be lost if it stayed.
QString weekDayList(const QString& stored)
{
    if (stored.isEmpty() || !stored.contains(kNextDayMarker)) return stored;
    QString w = stored;
    return w.remove(kNextDayMarker);
}

// A period read once: weekdays as bits, dates as day numbers, times of day
// as seconds. Testing a moment against it reads no text.
struct Window {
    bool valid = false;           // both times of day readable
    quint8 days = 0x7f;           // bit d-1 for weekday d (Monday 1 … Sunday 7)
    // The widest limits stand for an open date range, so a missing date needs no test of its own.
    qint64 fromDay = std::numeric_limits<qint64>::min();
    qint64 toDay = std::numeric_limits<qint64>::max();
    int start = 0;                // seconds of the day
    int end = 0;

    // Tests `valid` first. The overload for DayAndTime does not, so its callers must skip invalid
    // windows themselves, as SplitMultiTimeLines does.
    bool contains(MultiTimeMoment m) const { return valid && contains(DayAndTime(m)); }

    // A moment taken apart once, to be tested against several windows.
    struct DayAndTime {
        // Must stay declared before `seconds`: members are initialised in this order, and
        // `seconds` is worked out from `day`.
        qint64 day = 0;
        int seconds = 0;

        DayAndTime() = default;
        explicit DayAndTime(MultiTimeMoment m)
            : day(m >= 0 ? m / kDaySeconds : floorDiv(m, kDaySeconds)), seconds(int(m - day * kDaySeconds))
        {
        }
    };

    bool contains(const DayAndTime& m) const
    {
        // Most periods hold on every day: no weekday to work out.
        if (days != 0x7f) {
            qint64 weekDay = (m.day + 3) % 7; // 1970-01-01 was a Thursday (bit 3)
            // The remainder is negative for days well before 1970. Day -4, a Sunday, gives -1 and
            // becomes 6, the bit of Sunday.
            if (weekDay < 0) weekDay += 7;
            if (!(days & (1u << weekDay))) return false;
        }
        if (m.day < fromDay || m.day > toDay) return false;
        // For 22:00 to 02:00 the window holds start 79200 and end 7200: 23:30 (84600) passes by
        // the start, 01:00 (3600) by the end, and noon (43200) fails both.
        const int t = m.seconds;
        // A start not before the end crosses midnight (equal ends: all day).
        return start < end ? (start <= t && t <= end) : (t >= start || t <= end);
    }
};

// `weekDay` is tested as given: callers strip the marker "/次日".
Window makeWindow(const QString& weekDay, const QString& startDate, const QString& endDate,
                  const QString& startTime, const QString& endTime)
{
    Window w;
    const QStringView list = QStringView(weekDay).trimmed();
    if (!list.isEmpty()) {
        // A day counts when its number is followed by a comma anywhere.
        w.days = 0;
        // Stops one short of the end because it looks at the next character. ",1,3," sets bits 0
        // and 2; a last digit without its comma is not counted, and a list that is not blank but
        // has no counted day matches no day.
        for (qsizetype i = 0; i + 1 < list.size(); ++i) {
            const char16_t c = list[i].unicode();
            if (c >= u'1' && c <= u'7' && list[i + 1] == u',') w.days |= quint8(1u << (c - u'1'));
        }
    }
    qint64 day = 0;
    // An empty or unreadable date leaves this side of the range open.
    if (!startDate.isEmpty() && readDate(QStringView(startDate).trimmed(), day)) w.fromDay = day;
    if (!endDate.isEmpty() && readDate(QStringView(endDate).trimmed(), day)) w.toDay = day;
    // Both times must be readable; with one missing the whole window is invalid rather than open
    // on that side.
    w.valid = readTimeOfDay(startTime, w.start) && readTimeOfDay(endTime, w.end);
    return w;
}

// The tiers play no part here, so a period without tiers still gives a usable window; the split
// skips such periods itself.
Window periodWindow(const MultiTimePeriod& p)
{
    return makeWindow(weekDayList(p.weekDay), p.startDate, p.endDate, p.startTime, p.endTime);
}

// `itemNum` must not be 0. The tiers' rule that counts are above 0 guarantees it.
Money averagePrice(const MultiTimeTier& t)
{
    return t.itemPrice / t.itemNum;
}

// Records `size` units of `periodId` in the first slot that holds it or is
// free, and returns that slot; a fourth period of a line gets none.
MultiTimeSlot* takeSlot(MultiTimeLine& line, int periodId, Money size)
{
    // Slots fill from the front, so the first free one also shows that the period is in none of
    // the earlier ones. A period already recorded on the line is added to, not replaced.
    for (MultiTimeSlot& s : line.periodSlots) {
        if (s.periodId == periodId) {
            s.num += size;
            // Marks the slot for writing; SplitMultiTimeMoney leaves unmarked slots out of its
            // UPDATE.
            s.changed = true;
            return &s;
        }
        if (s.periodId == 0) {
            s.periodId = periodId;
            s.num = size;
            s.money = Money();
            s.changed = true;
            return &s;
        }
    }
    return nullptr;
}

// Units carry whole minutes: seconds do not count. A line of n units, the
// last one perhaps a fraction, gives ceil(n) of them: the result is sized
// once and filled in place.
QVector<MultiTimeUnit> cutUnits(const QVector<MultiTimeLine>& lines, const UnitLengthAtFn& unitLength)
{
    // This count must agree with the loop below, which writes through a bare pointer without a
    // bound check. A quantity of 2.5 gives 2 + 1 = 3 units, sized 1, 1 and 0.5.
    qsizetype total = 0;
    for (const MultiTimeLine& line : lines)
        if (line.itemNum > Money())
            total += qsizetype(line.itemNum.wholePart()) + (line.itemNum.units() % Money::Scale != 0 ? 1 : 0);
    QVector<MultiTimeUnit> units(total);
    MultiTimeUnit* u = units.data();
    const Money one = Money::fromInt(1);
    for (int i = 0; i < lines.size(); ++i) {
        const MultiTimeLine& line = lines[i];
        // Lines without a quantity are passed over before their times are read, so an empty or
        // unreadable time on them raises no error.
        if (line.itemNum <= Money()) continue;
        MultiTimeMoment cursor = 0;
        MultiTimeMoment end = 0;
        if (!ParseMultiTimeMoment(line.startTime, &cursor) || !ParseMultiTimeMoment(line.endTime, &end))
            throw db::DbError(QStringLiteral("分时段计价的开始或结束时间无效：%1 / %2").arg(line.startTime, line.endTime));
        cursor = floorDiv(cursor, 60) * 60;
        end = floorDiv(end, 60) * 60;
        Money remaining = line.itemNum;
        while (remaining > Money()) {
            // Asked again at each unit's start, so the length can change along a line when it runs
            // from one period into another.
            const Money length = unitLength(line.priceId, cursor);
            const Money size = remaining >= one ? one : remaining;
            // Lowered on every pass whatever the length is, so the loop ends even when a length of
            // 0 leaves the cursor in place.
            remaining -= size;
            // A whole unit of whole minutes, the usual case, needs no rounding.
            const qint64 minutes = size == one && length.units() % Money::Scale == 0
                ? length.wholePart()
                : (length * size).rounded(0).wholePart();
            MultiTimeMoment unitEnd = cursor + minutes * 60;
            // The line's end shortens units but does not remove them. Three units of 60 minutes
            // from 18:00 to 19:30 become 18:00-19:00, 19:00-19:30 and an empty one at 19:30, and
            // all three are priced.
            if (end < unitEnd) unitEnd = end;
            u->line = i;
            u->startAt = cursor;
            u->endAt = unitEnd;
            u->size = size;
            ++u;
            cursor = unitEnd;
        }
    }
    return units;
}

void fillUnitTexts(QVector<MultiTimeUnit>& units)
{
    for (MultiTimeUnit& u : units) {
        u.start = MultiTimeMomentText(u.startAt);
        u.end = MultiTimeMomentText(u.endAt);
    }
}

// The returned function holds a reference to `unitLength` and must not outlive it. Both callers
// pass it straight into the call that uses it.
UnitLengthAtFn byText(const UnitLengthFn& unitLength)
{
    return [&unitLength](const QString& item, MultiTimeMoment at) { return unitLength(item, MultiTimeMomentText(at)); };
}

// Leaves `tiers` empty; they depend on the price item and are added by SplitMultiTimeMoney.
MultiTimePeriod periodFromRow(const db::Row& r)
{
    MultiTimePeriod p;
    p.id = int(r.toInt(QStringLiteral("ID")));
    p.weekDay = r.text(QStringLiteral("WeekDay"));
    p.startDate = dateText(r.value(QStringLiteral("StartDate")));
    p.endDate = dateText(r.value(QStringLiteral("EndDate")));
    p.startTime = timeOfDayText(r.value(QStringLiteral("StartTime")));
    p.endTime = timeOfDayText(r.value(QStringLiteral("EndTime")));
    return p;
}

// SQL Server puts null Tno first; both engines are told to do the same.
const QString kPeriodOrder = QStringLiteral(
    " ORDER BY CASE WHEN Multi_Times.Tno IS NULL THEN 0 ELSE 1 END, Multi_Times.Tno, Multi_Times.ID");

struct CompiledLength {
    Window window;
    Money minutes;
};

// The lengths of one item with their windows built once, so that a moment can be looked up for
// each unit without reading texts. `lengths` keeps the query's order, and the first window that
// contains the moment decides.
struct LengthTable {
    Money hourNum;
    QVector<CompiledLength> lengths;

    Money at(MultiTimeMoment moment) const
    {
        for (const CompiledLength& l : lengths)
            if (l.window.contains(moment)) return l.minutes;
        return hourNum;
    }
};

LengthTable loadLengths(db::Database& conn, const QString& priceId)
{
    LengthTable t;
    t.hourNum = Money::fromDb(conn.scalar(QStringLiteral("SELECT HourNum FROM Prices WHERE PriceID = ?"), {priceId}));
    // The price editor adds TimeLen; a venue that never opened it has no
    // period lengths, only the standard one.
    if (!conn.columnExists(QStringLiteral("MultiTime_Prices"), QStringLiteral("TimeLen")))
        return t;
    // Takes one-unit tiers with a length above 0. The tier's ID ends the sort order, so of two
    // such tiers in one period the one with the lower ID wins.
    const db::RecordSet rs = conn.query(
        QStringLiteral("SELECT Multi_Times.*, MultiTime_Prices.TimeLen FROM Multi_Times INNER JOIN MultiTime_Prices"
                       " ON Multi_Times.ID = MultiTime_Prices.Multi_Time_ID"
                       " WHERE MultiTime_Prices.PriceID = ? AND MultiTime_Prices.ItemNum = 1"
                       " AND COALESCE(MultiTime_Prices.TimeLen, 0) > 0")
            + kPeriodOrder + QStringLiteral(", MultiTime_Prices.ID"),
        {priceId});
    QString now;
    for (const db::Row& r : rs) {
        MultiTimePeriod p = periodFromRow(r);
        // A period without a time of day stands from the present moment.
        if (p.startTime.isEmpty() || p.endTime.isEmpty()) {
            // Read at most once per load, so that the periods share one present moment; characters
            // 11 to 18 are the time of day. With both times missing, start and end become equal,
            // and equal ends cover the whole day.
            if (now.isEmpty()) now = GetServerTime().mid(11, 8);
            if (p.startTime.isEmpty()) p.startTime = now;
            if (p.endTime.isEmpty()) p.endTime = now;
        }
        t.lengths << CompiledLength{periodWindow(p), r.money(QStringLiteral("TimeLen"))};
    }
    return t;
}

} // namespace

// Works on the absolute quantity and puts the sign back at the end, so a return mirrors the sale
// exactly. At price 100 and half-item price 60, a quantity of 2.5 comes to 2 * 100 + 60 = 260
// before rounding; with no half-item price it is 2.5 * 100 = 250.
Money StandardItemMoney(Money price, Money halfItemPrice, Money quantity, int roundMode)
{
    const bool negative = quantity.isNegative();
    const Money qty = quantity.abs();
    Money half;
    Money charged = qty;
    const Money whole = qty.truncated(0);
    // A whole quantity keeps `half` at 0 and is charged by the unit price alone. A quantity of 0.5
    // leaves `charged` at 0 and costs just the half-item price.
    if (halfItemPrice > Money() && whole != qty) {
        half = halfItemPrice;
        charged = whole;
    }
    const Money standard = RoundMoney(price * charged, roundMode);
    const Money result = RoundMoney(standard + half, roundMode);
    return negative ? -result : result;
}

// `moment` may be null when only the validity matters, and it is written only on success.
// "1970-01-02 00:01" gives 86400 + 60 = 86460.
bool ParseMultiTimeMoment(const QString& text, MultiTimeMoment* moment)
{
    const QStringView t = QStringView(text).trimmed();
    qint64 day = 0;
    if (!readDate(t, day)) return false;
    int seconds = 0;
    const QStringView rest = t.mid(10).trimmed();
    qsizetype stop = 0;
    // A bare date stands for its midnight. `stop` is not looked at, which is why text after the
    // time does no harm here, unlike in readTimeOfDay.
    if (!rest.isEmpty() && !readClock(rest, seconds, stop)) return false;
    if (moment) *moment = day * kDaySeconds + seconds;
    return true;
}

// The reverse of ParseMultiTimeMoment. Rounding the day down keeps the seconds within 0 to 86399
// also before 1970: -1 gives day -1 and "1969-12-31 23:59:59".
QString MultiTimeMomentText(MultiTimeMoment moment)
{
    const qint64 day = floorDiv(moment, kDaySeconds);
    const int seconds = int(moment - day * kDaySeconds);
    qint64 y;
    int m, d;
    civilFromDays(day, y, m, d);
    // The buffer has room for a four-digit year; other years give an empty text.
    if (y < 0 || y > 9999) return {};
    char16_t buf[19];
    const int parts[3] = {int(y / 100), int(y % 100), 0};
    buf[0] = char16_t(u'0' + parts[0] / 10);
    buf[1] = char16_t(u'0' + parts[0] % 10);
    buf[2] = char16_t(u'0' + parts[1] / 10);
    buf[3] = char16_t(u'0' + parts[1] % 10);
    buf[4] = u'-';
    buf[5] = char16_t(u'0' + m / 10);
    buf[6] = char16_t(u'0' + m % 10);
    buf[7] = u'-';
    buf[8] = char16_t(u'0' + d / 10);
    buf[9] = char16_t(u'0' + d % 10);
    buf[10] = u' ';
    const int v[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    for (int i = 0; i < 3; ++i) {
        buf[11 + i * 3] = char16_t(u'0' + v[i] / 10);
        buf[12 + i * 3] = char16_t(u'0' + v[i] % 10);
        // The third part gets no colon: its index would be 19, one past the buffer.
        if (i < 2) buf[13 + i * 3] = u':';
    }
    return QString(reinterpret_cast<const QChar*>(buf), 19);
}

// Walks the tiers upwards with `prev` starting at 0 units for 0 money, so it relies on their
// ascending order. With tiers 1:100, 2:180, 4:320, a count of 3 stops at the third: 180 + 1 * 140
// / 2 = 250.
Money MultiTimeTierMoney(const MultiTimeTiers& tiers, Money count)
{
    if (tiers.isEmpty()) return Money();
    MultiTimeTier prev;
    for (const MultiTimeTier& t : tiers) {
        if (t.itemNum == count) return t.itemPrice;
        if (t.itemNum > count && prev.itemNum < count)
            return prev.itemPrice + Money::mulDiv(count - prev.itemNum, t.itemPrice - prev.itemPrice,
                                                  t.itemNum - prev.itemNum);
        prev = t;
    }
    // Reached when the count lies beyond the largest tier: 5 units give 320 + 1 * 320 / 4 = 400.
    const MultiTimeTier& last = tiers.last();
    return last.itemPrice + Money::mulDiv(count - last.itemNum, last.itemPrice, last.itemNum);
}

namespace {

// ShareMultiTimeMoney over arrays: `shares` receives one share per count.
void shareMoney(const MultiTimeTiers& tiers, Money money, const Money* counts, qsizetype n, Money* shares)
{
    // `left` is the money not yet handed out and `sofar` the units of the lines already served.
    // With tiers 1:100, 2:180, 4:320 and 250 for three lines of one unit, the shares are 100, then
    // 80, then the remaining 70.
    Money left = money;
    Money sofar;
    for (qsizetype i = 0; i < n; ++i) {
        const Money c = counts[i];
        // The largest tier the earlier lines have already filled, or 0 units for 0 money when they
        // have filled none.
        MultiTimeTier lower;
        if (sofar > Money()) {
            for (const MultiTimeTier& t : tiers)
                if (t.itemNum <= sofar) lower = t;
        }
        // The first tier that reaches past this line's units; it stays null when they go beyond
        // the largest tier.
        const MultiTimeTier* upper = nullptr;
        for (const MultiTimeTier& t : tiers) {
            if (t.itemNum >= sofar + c) { upper = &t; break; }
        }
        // Between two tiers the rate is the slope from `lower` to `upper`: from 1:100 to 4:320 it
        // is 220 / 3 per unit. Without an upper tier it is the average price of `lower`, or of the
        // last tier when no tier is filled yet.
        Money rate;
        if (upper) {
            // Both tiers on one count only for a count of nothing, which adds nothing.
            if (upper->itemNum != lower.itemNum)
                rate = (upper->itemPrice - lower.itemPrice) / (upper->itemNum - lower.itemNum);
        }
        else if (lower.itemNum > Money())
            rate = averagePrice(lower);
        else if (!tiers.isEmpty())
            rate = averagePrice(tiers.last());
        Money share = rate * c;
        if (share < Money()) share = Money();
        if (left <= Money()) share = Money();
        // Makes the shares add up to `money`, whatever the divisions above lost; it must come
        // after the tests that set a share to 0.
        if (i == n - 1) share = left;
        if (share > left) share = left;
        shares[i] = share;
        left -= share;
        sofar += c;
    }
}

} // namespace

QVector<Money> ShareMultiTimeMoney(const MultiTimeTiers& tiers, Money money, const QVector<Money>& counts)
{
    QVector<Money> shares(counts.size());
    shareMoney(tiers, money, counts.constData(), counts.size(), shares.data());
    return shares;
}

// An unreadable moment or time of day gives false. The weekday list is used as it stands, so a
// caller with a stored list must take the marker out first.
bool IsInMultiTime(const QString& weekDay, const QString& startDate, const QString& endDate,
                   const QString& startTime, const QString& endTime, const QString& moment)
{
    MultiTimeMoment m = 0;
    return ParseMultiTimeMoment(moment, &m) && makeWindow(weekDay, startDate, endDate, startTime, endTime).contains(m);
}

// The same rule as LengthTable::at, but the windows are built anew on each call. A moment that
// cannot be read gets the standard length.
Money PickPriceTimeLen(Money standardMinutes, const QVector<MultiTimeLength>& lengths, const QString& moment)
{
    MultiTimeMoment m = 0;
    if (!ParseMultiTimeMoment(moment, &m)) return standardMinutes;
    for (const MultiTimeLength& l : lengths)
        if (periodWindow(l.period).contains(m)) return l.minutes;
    return standardMinutes;
}

QVector<MultiTimeUnit> CutMultiTimeUnits(const QVector<MultiTimeLine>& lines, const UnitLengthFn& unitLength)
{
    QVector<MultiTimeUnit> units = cutUnits(lines, byText(unitLength));
    fillUnitTexts(units);
    return units;
}

QVector<MultiTimeUnit> SplitMultiTimeLines(QVector<MultiTimeLine>& lines, const QVector<MultiTimePeriod>& periods,
                                           const UnitLengthFn& unitLength, const StandardChargeFn& standardCharge,
                                           int roundMode)
{
    // byText returns a UnitLengthAtFn, which selects the overload below; the texts are added once
    // the pricing is done.
    QVector<MultiTimeUnit> units = SplitMultiTimeLines(lines, periods, byText(unitLength), standardCharge, roundMode);
    fillUnitTexts(units);
    return units;
}

QVector<MultiTimeUnit> SplitMultiTimeLines(QVector<MultiTimeLine>& lines, const QVector<MultiTimePeriod>& periods,
                                           const UnitLengthAtFn& unitLength, const StandardChargeFn& standardCharge,
                                           int roundMode)
{
    QVector<MultiTimeUnit> units = cutUnits(lines, unitLength);
    const qsizetype unitCount = units.size();
    const qsizetype lineCount = lines.size();
    MultiTimeUnit* const unit = units.data();
    MultiTimeLine* const line = lines.data();
    // Must be noted before the periods take units: the quantity has fallen to 0 by the end and
    // could no longer tell priced lines from untouched ones.
    for (qsizetype i = 0; i < lineCount; ++i) line[i].priced = line[i].itemNum > Money();

    // Each unit's start taken apart once, for all the periods.
    QVarLengthArray<Window::DayAndTime, 64> starts(unitCount);
    for (qsizetype k = 0; k < unitCount; ++k) starts[k] = Window::DayAndTime(unit[k].startAt);

    // A period's units are summed per line first: the line's quantity, slot
    // and money then change once per period, as they would unit by unit.
    QVarLengthArray<Money, 16> inPeriod(lineCount);
    // The sums must be 0 at the start of each period; the loop that collects the holders puts them
    // back to 0.
    std::fill(inPeriod.begin(), inPeriod.end(), Money());
    QVarLengthArray<qsizetype, 16> holders;
    QVarLengthArray<Money, 16> counts;
    QVarLengthArray<Money, 16> shares;
    for (const MultiTimePeriod& period : periods) {
        // A period without tiers takes nothing, so its units stay free for later periods or the
        // standard charge.
        if (period.tiers.isEmpty()) continue;
        const Window window = periodWindow(period);
        if (!window.valid) continue;
        Money count;
        for (qsizetype k = 0; k < unitCount; ++k) {
            MultiTimeUnit& u = unit[k];
            // A unit taken by an earlier period stays there. Only its start counts: a unit from
            // 17:50 to 18:50 does not belong to a period that begins at 18:00.
            if (u.periodId != 0 || !window.contains(starts[k])) continue;
            u.periodId = period.id;
            inPeriod[u.line] += u.size;
            count += u.size;
        }
        if (count <= Money()) continue;

        holders.clear();
        counts.clear();
        // Collects the lines in their given order, which decides who is charged at the lower tiers
        // in shareMoney.
        for (qsizetype i = 0; i < lineCount; ++i) {
            if (inPeriod[i] > Money()) {
                holders.append(i);
                counts.append(inPeriod[i]);
                inPeriod[i] = Money();
            }
        }
        shares.resize(counts.size());
        // The tiers are applied to the period's units of all lines together, so one line with 1
        // unit and another with 2 are priced as 3 units and then share that money.
        shareMoney(period.tiers, MultiTimeTierMoney(period.tiers, count), counts.constData(), counts.size(),
                   shares.data());
        for (qsizetype k = 0; k < holders.size(); ++k) {
            MultiTimeLine& l = line[holders[k]];
            // What remains in itemNum after the last period is the quantity no period took.
            l.itemNum -= counts[k];
            l.itemMoney += shares[k];
            if (MultiTimeSlot* slot = takeSlot(l, period.id, counts[k])) slot->money += shares[k];
        }
    }

    for (qsizetype i = 0; i < lineCount; ++i) {
        MultiTimeLine& l = line[i];
        if (!l.priced) continue;
        if (l.itemNum > Money()) {
            // The rest of a line is charged as one quantity, not unit by unit, so a half-item
            // price is added at most once per line.
            l.itemMoney += standardCharge(l.itemNum);
            l.itemNum = Money();
        }
        // Whole amounts are left alone. The slots keep their unrounded money, so their sum can
        // differ from the line's amount.
        if (l.itemMoney.truncated(0) != l.itemMoney)
            l.itemMoney = RoundMoney(l.itemMoney, roundMode);
    }
    return units;
}

Money GetPriceTimeLen(const QString& priceId, const QString& moment)
{
    MultiTimeMoment m = 0;
    const LengthTable t = loadLengths(db::AdoConn(), priceId);
    // An unreadable moment gets the standard length, though the table has been loaded by then and
    // a database error still reaches the caller.
    return ParseMultiTimeMoment(moment, &m) ? t.at(m) : t.hourNum;
}

void SplitMultiTimeMoney(const QString& priceId, const QString& computerName)
{
    SplitMultiTimeMoney(db::AdoConn(), priceId, computerName);
}

void SplitMultiTimeMoney(db::Database& conn, const QString& priceId, const QString& computerName)
{
    // The sort gives the ascending start times that SplitMultiTimeLines expects, with the ID
    // settling equal starts.
    const db::RecordSet rows = conn.query(
        QStringLiteral("SELECT * FROM OrderTemp_MT WHERE UserCode = ? AND ComputerName = ? ORDER BY StartTime, ID"),
        {CurUserCode, computerName});
    if (rows.isEmpty()) return;

    QVector<MultiTimeLine> lines;
    // Runs parallel to `lines`: ids[i] is the row that lines[i] is written back to.
    QVector<qint64> ids;
    for (const db::Row& r : rows) {
        MultiTimeLine l;
        l.priceId = r.text(QStringLiteral("PriceID"));
        l.startTime = r.text(QStringLiteral("StartTime"));
        l.endTime = r.text(QStringLiteral("EndTime"));
        l.itemNum = r.money(QStringLiteral("ItemNum"));
        l.itemMoney = r.money(QStringLiteral("ItemMoney"));
        // Slots filled earlier are loaded too, so a period already on the row is added to and new
        // ones go into the free slots behind it.
        for (int s = 0; s < 3; ++s) {
            const QString n = QString::number(s + 1);
            l.periodSlots[s].periodId = int(r.toInt(QStringLiteral("MTID_") + n));
            l.periodSlots[s].num = r.money(QStringLiteral("MTNum_") + n);
            l.periodSlots[s].money = r.money(QStringLiteral("MTMoney_") + n);
        }
        lines << l;
        ids << r.toInt(QStringLiteral("ID"));
    }

    // Periods with both times of day, each with the price item's tiers.
    QVector<MultiTimePeriod> periods;
    // Maps a period's ID to its index, which stays right while the vector grows, as a pointer
    // would not.
    QHash<int, int> byId;
    for (const db::Row& r : conn.query(QStringLiteral("SELECT * FROM Multi_Times"
                                                      " WHERE StartTime IS NOT NULL AND EndTime IS NOT NULL")
                                       + kPeriodOrder)) {
        MultiTimePeriod p = periodFromRow(r);
        if (r.text(QStringLiteral("StartTime")).trimmed().isEmpty()
            || r.text(QStringLiteral("EndTime")).trimmed().isEmpty())
            continue;
        byId.insert(p.id, periods.size());
        periods << p;
    }
    // The sort by ItemNum gives the ascending tiers the arithmetic relies on, and ItemNum > 0
    // keeps its divisions from meeting a zero.
    for (const db::Row& r : conn.query(QStringLiteral("SELECT Multi_Time_ID, ItemNum, ItemPrice FROM MultiTime_Prices"
                                                      " WHERE PriceID = ? AND ItemNum > 0 AND ItemPrice IS NOT NULL"
                                                      " ORDER BY Multi_Time_ID, ItemNum, ID"),
                                       {priceId})) {
        // Tiers of a period that was not loaded, such as one without times of day, are passed
        // over.
        const auto it = byId.constFind(int(r.toInt(QStringLiteral("Multi_Time_ID"))));
        if (it != byId.constEnd())
            periods[*it].tiers << MultiTimeTier{r.money(QStringLiteral("ItemNum")), r.money(QStringLiteral("ItemPrice"))};
    }

    // Unit lengths per item, read once for this call; a run of units of one
    // item asks for the same table again.
    QHash<QString, LengthTable> lengths;
    QString lastItem;
    const LengthTable* last = nullptr;
    const UnitLengthAtFn unitLength = [&](const QString& item, MultiTimeMoment moment) {
        if (!last || item != lastItem) {
            // Item codes that differ only in case share one table.
            const QString key = item.toLower();
            auto it = lengths.find(key);
            if (it == lengths.end()) it = lengths.insert(key, loadLengths(conn, item));
            // Points into the hash, where an insertion may move the entries; it is set again after
            // each look-up, so no old pointer is used after one.
            last = &*it;
            lastItem = item;
        }
        return last->at(moment);
    };

    const int mode = OrderRoundMode();
    std::optional<db::RecordSet> price;
    const StandardChargeFn standard = [&](Money quantity) {
        // The price is read when the first quantity outside the periods turns up and then kept.
        // Lines fully covered by periods thus need no price, and the error for a missing one does
        // not arise.
        if (!price) price = conn.query(QStringLiteral("SELECT Price, HalfItem_Price FROM Prices WHERE PriceID = ?"), {priceId});
        // An unknown item is charged 0, while a known item with a null price stops the run; that
        // happens before any row is written.
        if (price->isEmpty()) return Money();
        const db::Row& p = price->first();
        if (p.isNull(QStringLiteral("Price")))
            throw db::DbError(QStringLiteral("项目 %1 没有单价").arg(priceId));
        return StandardItemMoney(p.money(QStringLiteral("Price")), p.money(QStringLiteral("HalfItem_Price")),
                                    quantity, mode);
    };

    // The results are left in `lines`; the returned units are not needed here.
    SplitMultiTimeLines(lines, periods, unitLength, standard, mode);

    // The lines change together or not at all (inside a caller's
    // transaction, with it).
    db::Transaction tx(conn);
    for (int i = 0; i < lines.size(); ++i) {
        const MultiTimeLine& l = lines[i];
        if (!l.priced) continue;
        // Setting ItemNum to 0 also keeps a second run from charging the row again, as rows
        // without a quantity are not priced.
        QString sql = QStringLiteral("UPDATE OrderTemp_MT SET ItemNum = 0, ItemNumMT = 0, ItemMoney = ?");
        QVariantList params{l.itemMoney.toDb()};
        for (int s = 0; s < 3; ++s) {
            if (!l.periodSlots[s].changed) continue;
            const QString n = QString::number(s + 1);
            sql += QStringLiteral(", MTID_%1 = ?, MTNum_%1 = ?, MTMoney_%1 = ?").arg(n);
            // The values must follow the order of the placeholders: ItemMoney first, then three
            // per changed slot, and the row's ID last.
            params << l.periodSlots[s].periodId << l.periodSlots[s].num.toDb() << l.periodSlots[s].money.toDb();
        }
        sql += QStringLiteral(" WHERE ID = ?");
        params << ids[i];
        conn.exec(sql, params);
    }
    tx.commit();
}
