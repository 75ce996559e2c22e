#include "core/MultiTimePrices.h"

#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/Rounding.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QHash>
#include <optional>

namespace {

const QString kMomentFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kNextDayMarker = QStringLiteral("/次日");

// Moments are wall-clock texts of the server; UTC keeps arithmetic free of
// daylight-saving gaps.
QDateTime parseMoment(const QString& text)
{
    const QString t = text.trimmed();
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return {};
    QTime tm(0, 0);
    const QString rest = t.mid(10).trimmed();
    if (!rest.isEmpty()) {
        tm = QTime::fromString(rest.left(8), QStringLiteral("HH:mm:ss"));
        if (!tm.isValid()) tm = QTime::fromString(rest.left(5), QStringLiteral("HH:mm"));
        if (!tm.isValid()) return {};
    }
    return QDateTime(d, tm, Qt::UTC);
}

QString formatMoment(const QDateTime& m)
{
    return m.toString(kMomentFormat);
}

QTime parseTimeOfDay(const QString& text)
{
    QString t = text.trimmed();
    // A datetime column gives "yyyy-mm-dd hh:mm:ss": only the time counts.
    const int space = t.lastIndexOf(u' ');
    if (space >= 0) t = t.mid(space + 1);
    for (const char* f : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
        const QTime tm = QTime::fromString(t, QString::fromLatin1(f));
        if (tm.isValid()) return tm;
    }
    return {};
}

QString timeOfDayText(const QVariant& v)
{
    if (v.isNull()) return {};
    const QTime t = parseTimeOfDay(v.toString());
    return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : v.toString().trimmed();
}

QString dateText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString().trimmed().left(10);
}

QString weekDayList(const QString& stored)
{
    QString w = stored;
    return w.remove(kNextDayMarker);
}

Money averagePrice(const MultiTimeTier& t)
{
    return t.itemPrice / t.itemNum;
}

// Records `size` units of `periodId` in the first slot that holds it or is
// free; a fourth period of a line gets no slot.
void takeSlot(MultiTimeLine& line, int periodId, Money size)
{
    for (MultiTimeSlot& s : line.periodSlots) {
        if (s.periodId == periodId) {
            s.num += size;
            s.changed = true;
            return;
        }
        if (s.periodId == 0) {
            s.periodId = periodId;
            s.num = size;
            s.money = Money();
            s.changed = true;
            return;
        }
    }
}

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

struct LengthTable {
    Money hourNum;
    QVector<MultiTimeLength> lengths;
};

LengthTable loadLengths(db::Database& conn, const QString& priceId)
{
    LengthTable t;
    t.hourNum = Money::fromDb(conn.scalar(QStringLiteral("SELECT HourNum FROM Prices WHERE PriceID = ?"), {priceId}));
    // The price editor adds TimeLen; a venue that never opened it has no
    // period lengths, only the standard one.
    if (!conn.columnExists(QStringLiteral("MultiTime_Prices"), QStringLiteral("TimeLen")))
        return t;
    const db::RecordSet rs = conn.query(
        QStringLiteral("SELECT Multi_Times.*, MultiTime_Prices.TimeLen FROM Multi_Times INNER JOIN MultiTime_Prices"
                       " ON Multi_Times.ID = MultiTime_Prices.Multi_Time_ID"
                       " WHERE MultiTime_Prices.PriceID = ? AND MultiTime_Prices.ItemNum = 1"
                       " AND COALESCE(MultiTime_Prices.TimeLen, 0) > 0")
            + kPeriodOrder + QStringLiteral(", MultiTime_Prices.ID"),
        {priceId});
    QString now;
    for (const db::Row& r : rs) {
        MultiTimeLength l;
        l.period = periodFromRow(r);
        // A period without a time of day stands from the present moment.
        if (l.period.startTime.isEmpty() || l.period.endTime.isEmpty()) {
            if (now.isEmpty()) now = GetServerTime().mid(11, 8);
            if (l.period.startTime.isEmpty()) l.period.startTime = now;
            if (l.period.endTime.isEmpty()) l.period.endTime = now;
        }
        l.minutes = r.money(QStringLiteral("TimeLen"));
        t.lengths << l;
    }
    return t;
}

} // namespace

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
    const MultiTimeTier& last = tiers.last();
    return last.itemPrice + Money::mulDiv(count - last.itemNum, last.itemPrice, last.itemNum);
}

QVector<Money> ShareMultiTimeMoney(const MultiTimeTiers& tiers, Money money, const QVector<Money>& counts)
{
    QVector<Money> shares;
    shares.reserve(counts.size());
    Money left = money;
    Money sofar;
    for (int i = 0; i < counts.size(); ++i) {
        const Money n = counts[i];
        MultiTimeTier lower;
        if (sofar > Money()) {
            for (const MultiTimeTier& t : tiers)
                if (t.itemNum <= sofar) lower = t;
        }
        const MultiTimeTier* upper = nullptr;
        for (const MultiTimeTier& t : tiers) {
            if (t.itemNum >= sofar + n) { upper = &t; break; }
        }
        Money rate;
        if (upper)
            rate = (upper->itemPrice - lower.itemPrice) / (upper->itemNum - lower.itemNum);
        else if (lower.itemNum > Money())
            rate = averagePrice(lower);
        else if (!tiers.isEmpty())
            rate = averagePrice(tiers.last());
        Money share = rate * n;
        if (share < Money()) share = Money();
        if (left <= Money()) share = Money();
        if (i == counts.size() - 1) share = left;
        if (share > left) share = left;
        shares << share;
        left -= share;
        sofar += n;
    }
    return shares;
}

bool IsInMultiTime(const QString& weekDay, const QString& startDate, const QString& endDate,
                   const QString& startTime, const QString& endTime, const QString& moment)
{
    const QDateTime m = parseMoment(moment);
    if (!m.isValid()) return false;
    const QDate day = m.date();

    const QString list = weekDay.trimmed();
    if (!list.isEmpty() && !list.contains(QString::number(day.dayOfWeek()) + u','))
        return false;

    const QDate from = QDate::fromString(startDate.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    const QDate to = QDate::fromString(endDate.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    if (from.isValid() && day < from) return false;
    if (to.isValid() && day > to) return false;

    const QTime st = parseTimeOfDay(startTime);
    const QTime et = parseTimeOfDay(endTime);
    if (!st.isValid() || !et.isValid()) return false;
    QDateTime winStart(day, st, Qt::UTC);
    QDateTime winEnd(day, et, Qt::UTC);
    if (st >= et) {
        const QTime mt = m.time();
        if (mt >= st) winEnd = winEnd.addDays(1);
        if (mt <= et) winStart = winStart.addDays(-1);
    }
    return winStart <= m && m <= winEnd;
}

Money PickPriceTimeLen(Money standardMinutes, const QVector<MultiTimeLength>& lengths, const QString& moment)
{
    for (const MultiTimeLength& l : lengths) {
        const MultiTimePeriod& p = l.period;
        if (IsInMultiTime(weekDayList(p.weekDay), p.startDate, p.endDate, p.startTime, p.endTime, moment))
            return l.minutes;
    }
    return standardMinutes;
}

QVector<MultiTimeUnit> CutMultiTimeUnits(const QVector<MultiTimeLine>& lines, const UnitLengthFn& unitLength)
{
    QVector<MultiTimeUnit> units;
    for (int i = 0; i < lines.size(); ++i) {
        const MultiTimeLine& line = lines[i];
        if (line.itemNum <= Money()) continue;
        QDateTime cursor = parseMoment(line.startTime);
        QDateTime end = parseMoment(line.endTime);
        if (!cursor.isValid() || !end.isValid())
            throw db::DbError(QStringLiteral("分时段计价的开始或结束时间无效：%1 / %2").arg(line.startTime, line.endTime));
        // Seconds do not count.
        cursor = cursor.addSecs(-cursor.time().second());
        end = end.addSecs(-end.time().second());
        Money remaining = line.itemNum;
        const Money one = Money::fromInt(1);
        while (remaining > Money()) {
            const Money length = unitLength(line.priceId, formatMoment(cursor));
            const Money size = remaining >= one ? one : remaining;
            remaining -= size;
            const qint64 minutes = (length * size).rounded(0).wholePart();
            QDateTime unitEnd = cursor.addSecs(minutes * 60);
            if (end < unitEnd) unitEnd = end;
            MultiTimeUnit u;
            u.line = i;
            u.start = formatMoment(cursor);
            u.end = formatMoment(unitEnd);
            u.size = size;
            units << u;
            cursor = unitEnd;
        }
    }
    return units;
}

QVector<MultiTimeUnit> SplitMultiTimeLines(QVector<MultiTimeLine>& lines, const QVector<MultiTimePeriod>& periods,
                                           const UnitLengthFn& unitLength, const StandardChargeFn& standardCharge,
                                           int roundMode)
{
    QVector<MultiTimeUnit> units = CutMultiTimeUnits(lines, unitLength);
    for (MultiTimeLine& line : lines)
        line.priced = line.itemNum > Money();

    QVector<Money> inPeriod(lines.size());
    for (const MultiTimePeriod& period : periods) {
        if (period.tiers.isEmpty()) continue;
        const QString days = weekDayList(period.weekDay);
        Money count;
        for (MultiTimeUnit& u : units) {
            if (u.periodId != 0) continue;
            if (!IsInMultiTime(days, period.startDate, period.endDate, period.startTime, period.endTime, u.start))
                continue;
            u.periodId = period.id;
            MultiTimeLine& line = lines[u.line];
            line.itemNum -= u.size;
            inPeriod[u.line] += u.size;
            takeSlot(line, period.id, u.size);
            count += u.size;
        }
        if (count <= Money()) continue;

        QVector<int> holders;
        QVector<Money> counts;
        for (int i = 0; i < lines.size(); ++i) {
            if (inPeriod[i] > Money()) {
                holders << i;
                counts << inPeriod[i];
            }
        }
        const QVector<Money> shares =
            ShareMultiTimeMoney(period.tiers, MultiTimeTierMoney(period.tiers, count), counts);
        for (int k = 0; k < holders.size(); ++k) {
            MultiTimeLine& line = lines[holders[k]];
            line.itemMoney += shares[k];
            for (MultiTimeSlot& s : line.periodSlots)
                if (s.periodId == period.id) { s.money += shares[k]; break; }
            inPeriod[holders[k]] = Money();
        }
    }

    for (MultiTimeLine& line : lines) {
        if (!line.priced) continue;
        if (line.itemNum > Money()) {
            line.itemMoney += standardCharge(line.itemNum);
            line.itemNum = Money();
        }
        if (line.itemMoney.truncated(0) != line.itemMoney)
            line.itemMoney = RoundMoney(line.itemMoney, roundMode);
    }
    return units;
}

Money GetPriceTimeLen(const QString& priceId, const QString& moment)
{
    const LengthTable t = loadLengths(db::AdoConn(), priceId);
    return PickPriceTimeLen(t.hourNum, t.lengths, moment);
}

void SplitMultiTimeMoney(const QString& priceId, const QString& computerName)
{
    db::Database& conn = db::AdoConn();
    const db::RecordSet rows = conn.query(
        QStringLiteral("SELECT * FROM OrderTemp_MT WHERE UserCode = ? AND ComputerName = ? ORDER BY StartTime, ID"),
        {CurUserCode, computerName});
    if (rows.isEmpty()) return;

    QVector<MultiTimeLine> lines;
    QVector<qint64> ids;
    for (const db::Row& r : rows) {
        MultiTimeLine l;
        l.priceId = r.text(QStringLiteral("PriceID"));
        l.startTime = r.text(QStringLiteral("StartTime"));
        l.endTime = r.text(QStringLiteral("EndTime"));
        l.itemNum = r.money(QStringLiteral("ItemNum"));
        l.itemMoney = r.money(QStringLiteral("ItemMoney"));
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
    for (const db::Row& r : conn.query(QStringLiteral("SELECT Multi_Time_ID, ItemNum, ItemPrice FROM MultiTime_Prices"
                                                      " WHERE PriceID = ? AND ItemNum > 0 AND ItemPrice IS NOT NULL"
                                                      " ORDER BY Multi_Time_ID, ItemNum, ID"),
                                       {priceId})) {
        const auto it = byId.constFind(int(r.toInt(QStringLiteral("Multi_Time_ID"))));
        if (it != byId.constEnd())
            periods[*it].tiers << MultiTimeTier{r.money(QStringLiteral("ItemNum")), r.money(QStringLiteral("ItemPrice"))};
    }

    QHash<QString, LengthTable> lengths; // per unit item, for this call only
    const UnitLengthFn unitLength = [&](const QString& item, const QString& moment) {
        const QString key = item.toLower();
        auto it = lengths.find(key);
        if (it == lengths.end()) it = lengths.insert(key, loadLengths(conn, item));
        return PickPriceTimeLen(it->hourNum, it->lengths, moment);
    };

    const int mode = OrderRoundMode();
    std::optional<db::RecordSet> price;
    const StandardChargeFn standard = [&](Money quantity) {
        if (!price) price = conn.query(QStringLiteral("SELECT Price, HalfItem_Price FROM Prices WHERE PriceID = ?"), {priceId});
        if (price->isEmpty()) return Money();
        const db::Row& p = price->first();
        if (p.isNull(QStringLiteral("Price")))
            throw db::DbError(QStringLiteral("项目 %1 没有单价").arg(priceId));
        return StandardItemMoney(p.money(QStringLiteral("Price")), p.money(QStringLiteral("HalfItem_Price")),
                                    quantity, mode);
    };

    SplitMultiTimeLines(lines, periods, unitLength, standard, mode);

    // The lines change together or not at all (inside a caller's
    // transaction, with it).
    db::Transaction tx(conn);
    for (int i = 0; i < lines.size(); ++i) {
        const MultiTimeLine& l = lines[i];
        if (!l.priced) continue;
        QString sql = QStringLiteral("UPDATE OrderTemp_MT SET ItemNum = 0, ItemNumMT = 0, ItemMoney = ?");
        QVariantList params{l.itemMoney.toDb()};
        for (int s = 0; s < 3; ++s) {
            if (!l.periodSlots[s].changed) continue;
            const QString n = QString::number(s + 1);
            sql += QStringLiteral(", MTID_%1 = ?, MTNum_%1 = ?, MTMoney_%1 = ?").arg(n);
            params << l.periodSlots[s].periodId << l.periodSlots[s].num.toDb() << l.periodSlots[s].money.toDb();
        }
        sql += QStringLiteral(" WHERE ID = ?");
        params << ids[i];
        conn.exec(sql, params);
    }
    tx.commit();
}
