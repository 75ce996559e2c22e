/*
 * Rounds money by numbered modes and converts home amounts into foreign ones. The rules see only
 * positive amounts and the sign is put back afterwards, so a refund rounds as the mirror image of
 * the charge. The conversion runs the exchange rounding backwards, looking for a whole foreign
 * amount that rounds to the given home amount. The wrappers at the end fetch their mode from the
 * system setup on each call.
 */
#include "core/Rounding.h"

#include "core/SystemSetup.h"

#include <limits>
#include <stdexcept>

namespace {

constexpr qint64 kTenth = Money::Scale / 10;

// Whole part plus one as soon as the fraction reaches `threshold` units.
Money ceilFrom(Money positive, qint64 threshold)
{
    // With a threshold of one tenth, 12.10 becomes 13 and 12.09 becomes 12; with nine tenths,
    // 12.90 becomes 13 and 12.89 becomes 12.
    const Money whole = positive.truncated(0);
    const qint64 fraction = positive.units() - whole.units();
    return fraction >= threshold ? whole + Money::fromInt(1) : whole;
}

template <typename Rule>
Money signed_(Money amount, Rule rule)
{
    if (amount.isZero()) return amount;
    const bool negative = amount.isNegative();
    const Money r = rule(amount.abs());
    return negative ? Money() - r : r;
}

} // namespace

Money RoundMoney(Money amount, int mode)
{
    return signed_(amount, [mode](Money a) {
        switch (mode) {
        case 0: return ceilFrom(a, kTenth);
        case 1: return a.truncated(0);
        case 2: return a.rounded(0);
        case 3: return a.rounded(1);
        default: return a.rounded(2);
        }
    });
}

Money RoundExchangeMoney(Money amount, int mode)
{
    return signed_(amount, [mode](Money a) {
        switch (mode) {
        case 0: return ceilFrom(a, kTenth);
        case 1: return ceilFrom(a, 9 * kTenth);
        case 2: return a.rounded(0);
        default: return a.rounded(1);
        }
    });
}

Money ForeignMoneyFor(Money home, Money rate, int mode)
{
    if (rate.units() <= 0)
        throw std::domain_error("exchange rate must be above 0");
    const bool negative = home.isNegative();
    const qint64 want = home.abs().units();

    // Both have four decimals, so the quotient of the units is the exact
    // quotient of the amounts; its floor starts the search.
    const qint64 base = want / rate.units();
    // 0 also means no match; a home amount of 0 ends in the division below, which gives 0 as well.
    qint64 found = 0;
    // Ascending, so the smallest matching amount wins. At rate 7.8 in mode 2, home 94 finds 12
    // (93.6 rounds to 94), while home 100 finds nothing: 12 gives 94 and 13 gives 101.
    for (qint64 n = std::max<qint64>(0, base - 5); n <= base + 5; ++n) {
        const __int128 product = __int128(n) * rate.units();
        // Products only grow with n, so no later one would fit either.
        if (product > std::numeric_limits<qint64>::max()) break;
        if (RoundExchangeMoney(Money::fromUnits(qint64(product)), mode).units() == want) {
            found = n;
            break;
        }
    }
    Money result;
    if (found != 0) {
        result = Money::fromInt(found);
    } else {
        // home ÷ rate to one decimal, one rounding on the exact quotient.
        const __int128 num = __int128(want) * 10;
        __int128 tenths = num / rate.units();
        // Comparing the doubled remainder rounds half up in integers: 100 ÷ 7.8 gives 128 tenths
        // and a small remainder, hence 12.8.
        if ((num % rate.units()) * 2 >= rate.units()) ++tenths;
        result = Money::fromUnits(qint64(tenths * kTenth));
    }
    return negative ? -result : result;
}

int RoundModeOf(const QString& settingText, int fallback)
{
    bool ok = false;
    const Money value = Money::parse(settingText, &ok);
    if (!ok) return fallback;
    return int(value.rounded(0).wholePart());
}

int OrderRoundMode()
{
    return RoundModeOf(GetSystemSetup(QStringLiteral("cz"), QStringLiteral("czOrder"), QStringLiteral("0")));
}

int BrokeRoundMode()
{
    return RoundModeOf(GetSystemSetup(QStringLiteral("cz"), QStringLiteral("cz1"), QStringLiteral("0")));
}

int ExchangeRoundMode()
{
    // A value that is no number keeps the default rule.
    return RoundModeOf(GetSystemSetup(QStringLiteral("收银"), QStringLiteral("币种兑换的取整方式"), QStringLiteral("2"),
                                      QStringLiteral("0:含角加一元,1:尾数<0.9时舍去角分取整至元,2:四舍五入取整至元,99:不取整")),
                       2);
}

Money RoundOrderMoney(Money amount)
{
    return RoundMoney(amount, OrderRoundMode());
}

Money RoundBrokeMoney(Money amount)
{
    return RoundMoney(amount, BrokeRoundMode());
}

Money GetForeignMoney(Money home, Money rate)
{
    return ForeignMoneyFor(home, rate, ExchangeRoundMode());
}
