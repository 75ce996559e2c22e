// The arithmetic of time-period prices, without a database.
#include "core/MultiTimePrices.h"
#include "core/Rounding.h"
#include "platform/db/DbError.h"

#include <QTest>

namespace {

// Counts, unit lengths and amounts all go through Money, so the tests write them as decimal text
// and no binary floating point gets in.
Money m(const QString& text) { return Money::parse(text); }

// "1:100,2:180,4:320" → tiers.
MultiTimeTiers tiers(const QString& list)
{
    MultiTimeTiers t;
    // Skipping empty parts makes "" an empty tier list; without it the single empty part would
    // have no second field for nv[1].
    for (const QString& part : list.split(u',', Qt::SkipEmptyParts)) {
        const QStringList nv = part.split(u':');
        t << MultiTimeTier{m(nv[0]), m(nv[1])};
    }
    return t;
}

QVector<Money> amounts(const QString& list)
{
    QVector<Money> v;
    for (const QString& s : list.split(u',', Qt::SkipEmptyParts)) v << m(s);
    return v;
}

// Joins the amounts as plain decimals, so one comparison covers both the number of shares and
// their exact digits, such as "33.3333,33.3333,33.3334".
QString text(const QVector<Money>& v)
{
    QStringList s;
    for (Money x : v) s << x.toString();
    return s.join(u',');
}

// Used wherever a test names no tiers of its own. The totals for 1, 2, 3 and 4 units are 100, 180,
// 250 and 320, so the single units cost 100, 80, 70 and 70. These differ from the standard 120,
// which lets a wrong placement show up in the money.
const MultiTimeTiers kTiers = tiers("1:100,2:180,4:320");

// Sets no date limits. An empty weekDay means every day, and tests that leave out the tiers get
// kTiers.
MultiTimePeriod period(int id, const QString& start, const QString& end, const MultiTimeTiers& t = kTiers,
                       const QString& weekDay = {})
{
    MultiTimePeriod p;
    p.id = id;
    p.startTime = start;
    p.endTime = end;
    p.weekDay = weekDay;
    p.tiers = t;
    return p;
}

// The default item "S1" puts the lines of a test under the same item, which twoLinesShareOnePeriod
// needs for counting them together.
MultiTimeLine line(const QString& start, const QString& end, const QString& num, const QString& item = "S1")
{
    MultiTimeLine l;
    l.priceId = item;
    l.startTime = start;
    l.endTime = end;
    l.itemNum = m(num);
    return l;
}

// A unit lasts 60 minutes whatever the arguments, so the units of a line start one hour apart.
const UnitLengthFn kHour = [](const QString&, const QString&) { return Money::fromInt(60); };
// Standard price 120 a unit, half a unit 70.
const StandardChargeFn kStandard = [](Money q) {
    // The fraction costs a flat 70 whatever its size: 2.5 gives 2 * 120 + 70 = 310, and 0.5 gives
    // 70 alone.
    const Money whole = q.truncated(0);
    return Money::fromInt(120) * whole + (whole != q ? Money::fromInt(70) : Money());
};

// Writes the used slots as "period/count/money", separated by blanks. A periodId of 0 marks an
// unused slot and is left out, so a line with no period money gives an empty text.
QString slotText(const MultiTimeLine& l)
{
    QStringList s;
    for (const MultiTimeSlot& x : l.periodSlots)
        if (x.periodId != 0) s << QString("%1/%2/%3").arg(x.periodId).arg(x.num.toString(), x.money.toString());
    return s.join(u' ');
}

} // namespace

// The slots down to moments test the helpers one at a time, with tables from the matching _data
// slot. Those after it run SplitMultiTimeLines as a whole: cutting lines into units, placing units
// in periods, pricing them and writing the results back into the lines.
class TestMultiTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tierMoney_data();
    void tierMoney();
    void shares_data();
    void shares();
    void isInMultiTime_data();
    void isInMultiTime();
    void timeLengthByPeriod();
    void cutUnits_data();
    void cutUnits();
    void moments_data();
    void moments();

    void lineRunsBeyondPeriod();
    void twoLinesShareOnePeriod();
    void fractionCountsInTiers();
    void periodAcrossMidnightWithWeekdays();
    void startEqualsEndCoversTheDay();
    void threeSlotsOnly();
    void precedenceAndPeriodsWithoutTiers();
    void noPeriodChargesStandardPrice();
    void unpricedLinesKeepTheirValues();
    void fractionalMoneyRoundedSlotsNot();
};

void TestMultiTime::tierMoney_data()
{
    QTest::addColumn<QString>("tierText");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("on a tier") << "1:100,2:180,4:320" << "2" << "180";
    // Between two tiers the money runs on a straight line: 3 lies halfway from 2 to 4, so 180 +
    // (320 - 180) / 2 = 250. Below the first tier the line starts at (0,0), which gives 50 for
    // 0.5.
    QTest::newRow("between tiers") << "1:100,2:180,4:320" << "3" << "250";
    QTest::newRow("below the first tier") << "1:100,2:180,4:320" << "0.5" << "50";
    // Past the largest tier its average price goes on: 320 / 4 = 80 a unit, so 5 units give 400
    // and 4.5 give 360.
    QTest::newRow("beyond the largest") << "1:100,2:180,4:320" << "5" << "400";
    QTest::newRow("beyond by a fraction") << "1:100,2:180,4:320" << "4.5" << "360";
    // Rounding must come after the multiplication. 200 / 3 gives 66.6667, whereas a rate rounded
    // first would give 2 * 33.3333 = 66.6666.
    QTest::newRow("four places, half up") << "3:100" << "2" << "66.6667";
    QTest::newRow("four places, down") << "3:100" << "1" << "33.3333";
    // The same order of steps matters beyond the last tier: 400 / 3 is 133.3333, but 4 * 33.3333
    // would be 133.3332.
    QTest::newRow("beyond, thirds") << "3:100" << "4" << "133.3333";
    QTest::newRow("no tiers") << "" << "2" << "0";
}

void TestMultiTime::tierMoney()
{
    QFETCH(QString, tierText);
    QFETCH(QString, count);
    QFETCH(QString, expected);
    QCOMPARE(MultiTimeTierMoney(tiers(tierText), m(count)).toString(), expected);
}

void TestMultiTime::shares_data()
{
    QTest::addColumn<QString>("tierText");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("expected");
    // A share is the rise in tier money over its stretch of the running count. The first 2 units
    // take 180, and going from 2 to 3 adds 250 - 180 = 70.
    QTest::newRow("2 then 1 at marginal rates") << "1:100,2:180,4:320" << "2,1" << "180,70";
    QTest::newRow("one unit each") << "1:100,2:180,4:320" << "1,1,1" << "100,80,70";
    // Beyond 4 units the average of 80 applies, so the running totals are 320, 400 and 480.
    QTest::newRow("beyond the largest tier") << "1:100,2:180,4:320" << "4,1,1" << "320,80,80";
    // The middle share is the rate times its count, rounded. Subtracting rounded running totals
    // would give 66.6667 - 33.3333 = 33.3334 there instead. The last share is 100 less the 66.6666
    // already handed out, which keeps the sum exact.
    QTest::newRow("last takes the rest") << "3:100" << "1,1,1" << "33.3333,33.3333,33.3334";
    // The stretch from 0.5 to 2 crosses the tier at 1: 50 up to it and 80 after it make 130.
    QTest::newRow("fractions") << "1:100,2:180,4:320" << "0.5,1.5" << "50,130";
    // A count of nothing that ends on a tier meets that tier from both sides.
    QTest::newRow("a count of nothing on a tier") << "1:100,2:180,4:320" << "1,0,1" << "100,0,80";
    // Falling tier prices: a negative marginal share is 0, a share beyond
    // what is left is cut to it.
    QTest::newRow("negative share is 0") << "1:100,2:50,3:150" << "1,1,1" << "100,0,50";
    // Two units cost 50 in total, so the first share of 100 is cut to 50 and nothing is left for
    // the second. In the row above, the last unit gets 150 - 100 = 50, although its own step from
    // 50 to 150 is 100.
    QTest::newRow("share cut to the money left") << "1:100,2:50" << "1,1" << "50,0";
}

void TestMultiTime::shares()
{
    QFETCH(QString, tierText);
    QFETCH(QString, counts);
    QFETCH(QString, expected);
    const MultiTimeTiers t = tiers(tierText);
    const QVector<Money> c = amounts(counts);
    Money total;
    for (Money x : c) total += x;
    // The money to share is the tier price of the summed counts, not a sum of separately priced
    // counts. For "2,1" that is 250, where pricing 2 and 1 apart would give 280.
    const QVector<Money> s = ShareMultiTimeMoney(t, MultiTimeTierMoney(t, total), c);
    QCOMPARE(text(s), expected);
}

void TestMultiTime::isInMultiTime_data()
{
    QTest::addColumn<QString>("weekDay");
    QTest::addColumn<QString>("startDate");
    QTest::addColumn<QString>("endDate");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("inside");
    // 2024-03-01 is a Friday, 2024-03-04 a Monday.
    QTest::newRow("inside the day") << "" << "" << "" << "10:00:00" << "18:00:00" << "2024-03-01 12:00:00" << true;
    // Both ends belong to the period, to the second. Adjoining periods therefore have to end at
    // :59:59, as in threeSlotsOnly, or the shared moment lies in both.
    QTest::newRow("start included") << "" << "" << "" << "10:00:00" << "18:00:00" << "2024-03-01 10:00:00" << true;
    QTest::newRow("end included") << "" << "" << "" << "10:00:00" << "18:00:00" << "2024-03-01 18:00:00" << true;
    QTest::newRow("a second after") << "" << "" << "" << "10:00:00" << "18:00:00" << "2024-03-01 18:00:01" << false;
    QTest::newRow("a second before") << "" << "" << "" << "10:00:00" << "18:00:00" << "2024-03-01 09:59:59" << false;
    // A start later than the end means the period wraps: a time is inside from the start on or up
    // to the end, and noon meets neither condition.
    QTest::newRow("night: before midnight") << "" << "" << "" << "22:00:00" << "06:00:00" << "2024-03-01 23:00:00" << true;
    QTest::newRow("night: after midnight") << "" << "" << "" << "22:00:00" << "06:00:00" << "2024-03-02 01:00:00" << true;
    QTest::newRow("night: noon") << "" << "" << "" << "22:00:00" << "06:00:00" << "2024-03-01 12:00:00" << false;
    // The weekday is that of the moment itself, not of the evening the period began. Saturday
    // 01:00 therefore needs day 6 in the list, even for a night that started on Friday.
    QTest::newRow("night: Friday only, Saturday 01:00")
        << ",5," << "" << "" << "22:00:00" << "06:00:00" << "2024-03-02 01:00:00" << false;
    QTest::newRow("night: Friday and Saturday, Saturday 01:00")
        << ",5,6," << "" << "" << "22:00:00" << "06:00:00" << "2024-03-02 01:00:00" << true;
    // Equal ends behave like a wrapped period: 03:00 is not after 08:00 but is before it, so it is
    // inside, and no time of day is left out.
    QTest::newRow("equal ends: whole day") << "" << "" << "" << "08:00:00" << "08:00:00" << "2024-03-01 03:00:00" << true;
    QTest::newRow("equal ends: at the end") << "" << "" << "" << "08:00:00" << "08:00:00" << "2024-03-01 08:00:00" << true;
    // Equal ends of 00:00:00 let any time of day pass, so the weekday list alone decides these
    // rows.
    QTest::newRow("weekday listed") << ",1,3," << "" << "" << "00:00:00" << "00:00:00" << "2024-03-04 12:00:00" << true;
    QTest::newRow("weekday not listed") << ",1,3," << "" << "" << "00:00:00" << "00:00:00" << "2024-03-01 12:00:00" << false;
    // A day counts when it stands between two commas. ",1,5" has no comma after the 5, so Friday
    // is not found.
    QTest::newRow("last day without comma") << ",1,5" << "" << "" << "00:00:00" << "00:00:00" << "2024-03-01 12:00:00" << false;
    QTest::newRow("blank list: every day") << "  " << "" << "" << "00:00:00" << "00:00:00" << "2024-03-01 12:00:00" << true;
    // An empty date sets no limit on that side, and both limits include their own day.
    QTest::newRow("first date included") << "" << "2024-03-01" << "" << "10:00:00" << "18:00:00" << "2024-03-01 12:00:00" << true;
    QTest::newRow("before the first date") << "" << "2024-03-02" << "" << "10:00:00" << "18:00:00" << "2024-03-01 12:00:00" << false;
    QTest::newRow("last date included") << "" << "" << "2024-03-01" << "10:00:00" << "18:00:00" << "2024-03-01 12:00:00" << true;
    QTest::newRow("after the last date") << "" << "" << "2024-02-29" << "10:00:00" << "18:00:00" << "2024-03-01 12:00:00" << false;
    QTest::newRow("between both dates") << "" << "2024-02-01" << "2024-03-31" << "10:00:00" << "18:00:00" << "2024-03-01 12:00:00" << true;
    // Just the date part of a limit may count. Compared as a full datetime, the end limit of
    // 00:00:00 would shut out noon on the same day.
    QTest::newRow("dates of a datetime column") << "" << "2024-03-01 00:00:00" << "2024-03-01 00:00:00" << "10:00:00" << "18:00:00" << "2024-03-01 12:00:00" << true;
}

void TestMultiTime::isInMultiTime()
{
    QFETCH(QString, weekDay);
    QFETCH(QString, startDate);
    QFETCH(QString, endDate);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, moment);
    QFETCH(bool, inside);
    QCOMPARE(IsInMultiTime(weekDay, startDate, endDate, start, end, moment), inside);
}

void TestMultiTime::timeLengthByPeriod()
{
    // The first length whose period holds the moment; the marker "/次日"
    // changes nothing.
    QVector<MultiTimeLength> lengths;
    lengths << MultiTimeLength{period(1, "22:00:00", "06:00:00", {}, ",5,/次日"), m("45")};
    lengths << MultiTimeLength{period(2, "10:00:00", "23:00:00"), m("50")};
    // Friday 23:00 lies in both periods, as the second includes its end, and the first in the list
    // wins. On Saturday the first drops out by weekday, which leaves 50 at 22:30. At 08:00 neither
    // matches and the 60 passed in comes back. The first period has no tiers, which makes no
    // difference to picking a length.
    QCOMPARE(PickPriceTimeLen(m("60"), lengths, "2024-03-01 23:00:00"), m("45"));
    QCOMPARE(PickPriceTimeLen(m("60"), lengths, "2024-03-02 22:30:00"), m("50"));
    QCOMPARE(PickPriceTimeLen(m("60"), lengths, "2024-03-02 08:00:00"), m("60"));
}

void TestMultiTime::cutUnits_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("num");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("expected");
    // A count of 2.5 gives three units; the last has size 0.5 and lasts half the length, 30
    // minutes.
    QTest::newRow("2.5 units, last is half")
        << "2024-03-01 10:00:00" << "2024-03-01 12:30:00" << "2.5" << "60"
        << "10:00-11:00x1 11:00-12:00x1 12:00-12:30x0.5";
    // The line's end caps both ends of a unit. The second would start at 11:00 but is pulled back
    // to 10:45, and it keeps its full size of 1, so the count to be priced does not shrink.
    QTest::newRow("line ends early: later units start at its end")
        << "2024-03-01 10:00:00" << "2024-03-01 10:45:00" << "2" << "60"
        << "10:00-10:45x1 10:45-10:45x1";
    // Start and end are cut to the minute before the units are laid out, so 10:00:40 counts as
    // 10:00.
    QTest::newRow("seconds dropped")
        << "2024-03-01 10:00:40" << "2024-03-01 12:00:59" << "2" << "60"
        << "10:00-11:00x1 11:00-12:00x1";
    // The number of units comes from the count, not from the time span, so a length of 0 still
    // gives two units, both without duration.
    QTest::newRow("length 0: every unit at the start")
        << "2024-03-01 10:00:00" << "2024-03-01 12:00:00" << "2" << "0"
        << "10:00-10:00x1 10:00-10:00x1";
    // Half of 45 minutes is 22.5, rounded up to 23: 10:45 becomes 11:08. The line's end at 12:00
    // does not stretch the last unit.
    QTest::newRow("fraction of a length rounds to the minute")
        << "2024-03-01 10:00:00" << "2024-03-01 12:00:00" << "1.5" << "45"
        << "10:00-10:45x1 10:45-11:08x0.5";
}

void TestMultiTime::cutUnits()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, num);
    QFETCH(QString, minutes);
    QFETCH(QString, expected);
    const Money len = m(minutes);
    const QVector<MultiTimeUnit> units =
        CutMultiTimeUnits({line(start, end, num)}, [len](const QString&, const QString&) { return len; });
    QStringList got;
    // Characters 11 to 15 of "yyyy-MM-dd HH:mm:ss" are the hour and minute, so the date and the
    // seconds of a unit are not compared here.
    for (const MultiTimeUnit& u : units)
        got << QString("%1-%2x%3").arg(u.start.mid(11, 5), u.end.mid(11, 5), u.size.toString());
    QCOMPARE(got.join(u' '), expected);
}

void TestMultiTime::moments_data()
{
    // A moment, minutes added, the text it gives ("" = no moment), and
    // whether it falls on a Saturday.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("saturday");
    QTest::newRow("into a leap day") << "2024-02-28 23:30:00" << 60 << "2024-02-29 00:30:00" << false;
    QTest::newRow("out of a leap day") << "2024-02-29 23:30:00" << 60 << "2024-03-01 00:30:00" << false;
    QTest::newRow("no leap day in 2023") << "2023-02-28 23:30:00" << 60 << "2023-03-01 00:30:00" << false;
    // The seconds survive the addition: 23:59:59 plus one minute is 00:00:59 of the next year.
    QTest::newRow("new year") << "2023-12-31 23:59:59" << 1 << "2024-01-01 00:00:59" << false;
    QTest::newRow("2000 is a leap year") << "2000-02-29 12:00:00" << 0 << "2000-02-29 12:00:00" << false;
    QTest::newRow("a Saturday") << "2000-01-01 08:00:00" << 0 << "2000-01-01 08:00:00" << true;
    QTest::newRow("before 1970") << "1969-12-31 23:00:00" << 120 << "1970-01-01 01:00:00" << false;
    QTest::newRow("date alone") << "2024-03-02" << 0 << "2024-03-02 00:00:00" << true;
    // Blanks around the text and a double blank before the time are accepted, as are a one-digit
    // hour and missing seconds; the output is always padded to the full form.
    QTest::newRow("minutes alone, blanks") << " 2024-03-02  9:05 " << 0 << "2024-03-02 09:05:00" << true;
    // The fraction is cut off, not rounded, so 07.5 stays at second 07.
    QTest::newRow("fraction of a second") << "2024-03-02 09:05:07.5" << 0 << "2024-03-02 09:05:07" << true;
    // Impossible values are refused rather than carried over: February 29 of 2023 does not become
    // March 1, and hour 24 does not become the next midnight.
    QTest::newRow("no such day") << "2023-02-29 12:00:00" << 0 << "" << false;
    QTest::newRow("no such hour") << "2024-03-01 24:00:00" << 0 << "" << false;
    QTest::newRow("empty") << "" << 0 << "" << false;
}

void TestMultiTime::moments()
{
    QFETCH(QString, text);
    QFETCH(int, minutes);
    QFETCH(QString, expected);
    QFETCH(bool, saturday);
    MultiTimeMoment at = 0;
    QCOMPARE(ParseMultiTimeMoment(text, &at), !expected.isEmpty());
    // After a failed parse there is no moment to format, so the checks below are skipped.
    if (expected.isEmpty()) return;
    // A moment counts seconds, hence minutes * 60.
    QCOMPARE(MultiTimeMomentText(at + minutes * 60), expected);
    // The period covers the whole day with day 6 alone in its list, so the result depends purely
    // on the weekday worked out from the text.
    QCOMPARE(IsInMultiTime(",6,", "", "", "00:00:00", "00:00:00", MultiTimeMomentText(at + minutes * 60)), saturday);
}

void TestMultiTime::lineRunsBeyondPeriod()
{
    // Units are placed by their start: 16:30 and 17:30 in the period (the
    // second runs past 18:00), 18:30 at the standard price.
    QVector<MultiTimeLine> lines{line("2024-03-01 16:30:00", "2024-03-01 19:30:00", "3")};
    SplitMultiTimeLines(lines, {period(7, "10:00:00", "18:00:00")}, kHour, kStandard, 0);
    // Two units in the period cost 180 and the one outside 120. itemNum ends at zero for the whole
    // line, though the slot accounts for just 2 of the 3 units.
    QCOMPARE(lines[0].itemMoney, m("300"));
    QCOMPARE(lines[0].itemNum, Money());
    QCOMPARE(slotText(lines[0]), QString("7/2/180"));
    QVERIFY(lines[0].priced);
}

void TestMultiTime::twoLinesShareOnePeriod()
{
    QVector<MultiTimeLine> lines{line("2024-03-01 10:00:00", "2024-03-01 12:00:00", "2"),
                                line("2024-03-01 11:00:00", "2024-03-01 12:00:00", "1")};
    SplitMultiTimeLines(lines, {period(3, "10:00:00", "18:00:00")}, kHour, kStandard, 0);
    // The three units are priced together: 250 in all, not 180 + 100. Both lines have a unit at
    // 11:00, and the earlier line's counts first; the other way round, the lines would get 170 and
    // 80.
    QCOMPARE(lines[0].itemMoney, m("180"));
    QCOMPARE(lines[1].itemMoney, m("70"));
    QCOMPARE(slotText(lines[0]), QString("3/2/180"));
    QCOMPARE(slotText(lines[1]), QString("3/1/70"));
}

void TestMultiTime::fractionCountsInTiers()
{
    // Half a unit in the period is priced on the line from (0,0) to the
    // first tier; the leftover fraction takes the standard half price.
    QVector<MultiTimeLine> lines{line("2024-03-01 17:30:00", "2024-03-01 19:30:00", "1.5")};
    SplitMultiTimeLines(lines, {period(1, "17:00:00", "18:00:00", tiers("2:180"))}, kHour, kStandard, 2);
    // 17:30 unit in the period (90), 18:30 half unit outside (70).
    QCOMPARE(lines[0].itemMoney, m("160"));

    QVector<MultiTimeLine> half{line("2024-03-01 10:00:00", "2024-03-01 10:30:00", "0.5")};
    SplitMultiTimeLines(half, {period(1, "10:00:00", "18:00:00")}, kHour, kStandard, 2);
    // Inside a period half a unit follows the tiers, 100 / 2 = 50, and not the flat standard 70.
    QCOMPARE(half[0].itemMoney, m("50"));
    QCOMPARE(slotText(half[0]), QString("1/0.5/50"));
}

void TestMultiTime::periodAcrossMidnightWithWeekdays()
{
    // Friday 22:00–06:00 (marked "/次日"): the Friday 23:00 unit is in;
    // Saturday's 00:00 and 01:00 units are not, Saturday not being listed.
    QVector<MultiTimeLine> lines{line("2024-03-01 23:00:00", "2024-03-02 02:00:00", "3")};
    const QVector<MultiTimeUnit> units = SplitMultiTimeLines(
        lines, {period(9, "22:00:00", "06:00:00", kTiers, ",5,/次日")}, kHour, kStandard, 0);
    // The returned list has one entry per unit in time order, and a periodId of 0 marks a unit
    // charged at the standard price.
    QCOMPARE(units.size(), 3);
    QCOMPARE(units[0].periodId, 9);
    QCOMPARE(units[1].periodId, 0);
    // One unit at the first tier and two at the standard price: 100 + 2 * 120 = 340.
    QCOMPARE(lines[0].itemMoney, m("340"));
    QCOMPARE(slotText(lines[0]), QString("9/1/100"));

    // With Saturday listed the whole line is in the night period.
    QVector<MultiTimeLine> both{line("2024-03-01 23:00:00", "2024-03-02 02:00:00", "3")};
    SplitMultiTimeLines(both, {period(9, "22:00:00", "06:00:00", kTiers, ",5,6,/次日")}, kHour, kStandard, 0);
    // All three units now count in the same tiers, across midnight: 250.
    QCOMPARE(both[0].itemMoney, m("250"));
}

void TestMultiTime::startEqualsEndCoversTheDay()
{
    QVector<MultiTimeLine> lines{line("2024-03-01 06:00:00", "2024-03-01 10:00:00", "4")};
    SplitMultiTimeLines(lines, {period(5, "12:00:00", "12:00:00")}, kHour, kStandard, 0);
    // No unit starts at 12:00, so if equal ends meant a single instant, the line would cost 4 *
    // 120 = 480 instead of the tier price of 320.
    QCOMPARE(lines[0].itemMoney, m("320"));
    QCOMPARE(slotText(lines[0]), QString("5/4/320"));
}

void TestMultiTime::threeSlotsOnly()
{
    // Four one-hour periods: the fourth has no slot but its money counts.
    const MultiTimeTiers t = tiers("1:10");
    QVector<MultiTimeLine> lines{line("2024-03-01 10:00:00", "2024-03-01 14:00:00", "4")};
    // The periods end at :59:59 because the end is included. With 11:00:00 as its end, period 1
    // would come first for the 11:00 unit as well.
    SplitMultiTimeLines(lines,
                        {period(1, "10:00:00", "10:59:59", t), period(2, "11:00:00", "11:59:59", t),
                         period(3, "12:00:00", "12:59:59", t), period(4, "13:00:00", "13:59:59", t)},
                        kHour, kStandard, 0);
    QCOMPARE(slotText(lines[0]), QString("1/1/10 2/1/10 3/1/10"));
    // The slots add up to 30 while the line costs 40, so itemMoney cannot be rebuilt from the
    // slots.
    QCOMPARE(lines[0].itemMoney, m("40"));
}

void TestMultiTime::precedenceAndPeriodsWithoutTiers()
{
    // Period 1 has no tiers for the item: its unit falls to period 2, which
    // comes before the overlapping period 3.
    QVector<MultiTimeLine> lines{line("2024-03-01 10:00:00", "2024-03-01 11:00:00", "1")};
    // The order of the list decides, not the narrower period or the lower price: period 3 fits the
    // hour exactly and costs 50, but period 2 stands before it.
    SplitMultiTimeLines(lines,
                        {period(1, "09:00:00", "12:00:00", {}), period(2, "10:00:00", "18:00:00", tiers("1:80")),
                         period(3, "10:00:00", "11:00:00", tiers("1:50"))},
                        kHour, kStandard, 0);
    QCOMPARE(slotText(lines[0]), QString("2/1/80"));
}

void TestMultiTime::noPeriodChargesStandardPrice()
{
    // Without a period the units are outside every period: standard price.
    QVector<MultiTimeLine> lines{line("2024-03-01 10:00:00", "2024-03-01 12:30:00", "2.5")};
    SplitMultiTimeLines(lines, {}, kHour, kStandard, 0);
    // Two whole units and a half: 2 * 120 + 70 = 310. No slot is filled, as no period took part.
    QCOMPARE(lines[0].itemMoney, m("310"));
    QCOMPARE(slotText(lines[0]), QString());
}

void TestMultiTime::unpricedLinesKeepTheirValues()
{
    // Counts of 0 and below are not priced: the line keeps its count and money, and priced stays
    // false. Such a line may even lack its times.
    QVector<MultiTimeLine> lines{line("2024-03-01 10:00:00", "2024-03-01 11:00:00", "0"),
                                 line(QString(), QString(), "-1")};
    lines[0].itemMoney = m("12.34");
    SplitMultiTimeLines(lines, {period(1, "10:00:00", "18:00:00")}, kHour, kStandard, 0);
    QCOMPARE(lines[0].itemMoney, m("12.34"));
    QCOMPARE(lines[1].itemNum, m("-1"));
    QVERIFY(!lines[0].priced && !lines[1].priced);

    // A line to price needs both times.
    QVector<MultiTimeLine> broken{line(QString(), "2024-03-01 11:00:00", "1")};
    // The times are required even with an empty period list, where the standard price alone would
    // apply.
    QVERIFY_THROWS_EXCEPTION(db::DbError, SplitMultiTimeLines(broken, {}, kHour, kStandard, 0));
}

void TestMultiTime::fractionalMoneyRoundedSlotsNot()
{
    QVector<MultiTimeLine> lines{line("2024-03-01 10:00:00", "2024-03-01 11:00:00", "1")};
    SplitMultiTimeLines(lines, {period(1, "10:00:00", "18:00:00", tiers("3:100"))}, kHour, kStandard, 0);
    // One unit of "3:100" is 33.3333. The line's money goes up to 34, where rounding to the
    // nearest whole would give 33, while the slot keeps its four places. The two figures may
    // therefore differ even when a single period covers the line.
    QCOMPARE(lines[0].itemMoney, m("34"));
    QCOMPARE(slotText(lines[0]), QString("1/1/33.3333"));
}

QTEST_GUILESS_MAIN(TestMultiTime)
#include "tst_multitime.moc"
