// The time-period split of one 24-unit line (an hour a unit, from 10:00 to
// 10:00 the next day) over three periods with the tiers 1:100, 2:180,
// 4:320, in memory. BM_SplitMultiTime runs the split as the pricing calls
// it; BM_SplitMultiTime_Floor does the same arithmetic on minutes that were
// read beforehand: what the split costs once no text is read in its loop.
#include "ScratchDatabase.h"
#include "core/MultiTimePrices.h"
#include "core/Rounding.h"

namespace {

const MultiTimeTiers kTiers{{Money::fromInt(1), Money::fromInt(100)},
                            {Money::fromInt(2), Money::fromInt(180)},
                            {Money::fromInt(4), Money::fromInt(320)}};
const char* const kBounds[3][2] = {{"10:00:00", "18:00:00"}, {"18:00:00", "02:00:00"}, {"02:00:00", "10:00:00"}};

QVector<MultiTimePeriod> periods()
{
    QVector<MultiTimePeriod> p(3);
    for (int i = 0; i < 3; ++i) {
        p[i].id = i + 1;
        p[i].startTime = QString::fromLatin1(kBounds[i][0]);
        p[i].endTime = QString::fromLatin1(kBounds[i][1]);
        p[i].tiers = kTiers;
    }
    return p;
}

Money standardCharge(Money q) { return q * Money::fromInt(120); }

Money split(const QVector<MultiTimePeriod>& p)
{
    static const UnitLengthAtFn hour = [](const QString&, MultiTimeMoment) { return Money::fromInt(60); };
    static const StandardChargeFn standard = standardCharge;
    QVector<MultiTimeLine> lines(1);
    lines[0].priceId = QStringLiteral("S");
    lines[0].startTime = QStringLiteral("2024-03-01 10:00:00");
    lines[0].endTime = QStringLiteral("2024-03-02 10:00:00");
    lines[0].itemNum = Money::fromInt(24);
    benchmark::DoNotOptimize(SplitMultiTimeLines(lines, p, hour, standard, 0));
    return lines[0].itemMoney;
}

void BM_SplitMultiTime(benchmark::State& state)
{
    const QVector<MultiTimePeriod> p = periods();
    for (auto _ : state)
        benchmark::DoNotOptimize(split(p));
}

// Periods as minutes of the day, the line as minutes from its start.
void BM_SplitMultiTime_Floor(benchmark::State& state)
{
    struct Period { int id; int start; int end; };
    const Period p[3] = {{1, 600, 1080}, {2, 1080, 120}, {3, 120, 600}};
    const int lineStart = 600; // 10:00 of the first day
    const int lineEnd = lineStart + 24 * 60;
    const Money one = Money::fromInt(1);
    Money itemMoney;
    for (auto _ : state) {
        int unitStart[24];
        int taken[24];
        Money remaining = Money::fromInt(24);
        int n = 0;
        int cursor = lineStart;
        while (remaining > Money()) {
            const Money size = remaining >= one ? one : remaining;
            remaining -= size;
            int end = cursor + int((Money::fromInt(60) * size).rounded(0).wholePart());
            if (end > lineEnd) end = lineEnd;
            unitStart[n] = cursor;
            taken[n++] = 0;
            cursor = end;
        }
        itemMoney = Money();
        Money left = Money::fromInt(24);
        MultiTimeSlot lineSlots[3];
        for (const Period& per : p) {
            Money count;
            for (int u = 0; u < n; ++u) {
                if (taken[u]) continue;
                const int t = unitStart[u] % 1440;
                const bool in = per.start < per.end ? (per.start <= t && t <= per.end) : (t >= per.start || t <= per.end);
                if (!in) continue;
                taken[u] = per.id;
                count += one;
            }
            if (count <= Money()) continue;
            left -= count;
            const Money money = MultiTimeTierMoney(kTiers, count);
            const QVector<Money> shares = ShareMultiTimeMoney(kTiers, money, {count});
            for (MultiTimeSlot& s : lineSlots)
                if (s.periodId == 0) { s.periodId = per.id; s.num = count; s.money = shares[0]; break; }
            itemMoney += shares[0];
        }
        if (left > Money()) itemMoney += standardCharge(left);
        if (itemMoney.truncated(0) != itemMoney) itemMoney = RoundMoney(itemMoney, 0);
        benchmark::DoNotOptimize(itemMoney);
        benchmark::DoNotOptimize(lineSlots);
    }
    // The floor must price the line as the split does.
    if (itemMoney != split(periods())) state.SkipWithError("the floor and the split disagree");
}

} // namespace

BENCHMARK(BM_SplitMultiTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitMultiTime_Floor)->Unit(benchmark::kMicrosecond);

CASHIER_BENCHMARK_MAIN()
