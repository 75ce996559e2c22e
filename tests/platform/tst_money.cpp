/*
 * Holds Money to exact decimal arithmetic in units of one ten-thousandth: rounding, reading text,
 * sums, products, quotients and printing. Most checks are tables, a _data method supplying rows
 * that the method of the same name fetches. Two limits run through them: the smaller one for
 * amounts read from text, and the far larger 64-bit one at which arithmetic throws. The last tests
 * show that an amount kept as a double comes back unchanged.
 */
#include "platform/money/Money.h"
#include "platform/money/RealDecimal.h"

#include <QRegularExpression>
#include <QTest>
#include <limits>

class TestMoney : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rounding_data();
    void rounding();
    void parsing_data();
    void parsing();
    void exactSums();
    void productAndQuotient();
    void formatting();
    void overflowThrows_data();
    void overflowThrows();
    void doublesReadExactly_data();
    void doublesReadExactly();
    void everyAmountWithinBoundSurvivesADouble();
};

void TestMoney::rounding_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("expected");
    QTest::newRow("half up at two") << "12.345" << 2 << "12.35";
    QTest::newRow("never the even neighbour") << "12.445" << 2 << "12.45";
    QTest::newRow("negative half away from zero") << "-12.5" << 0 << "-13";
    QTest::newRow("negative below half") << "-12.449" << 1 << "-12.4";
    QTest::newRow("negative at two") << "-0.125" << 2 << "-0.13";
    QTest::newRow("below half") << "2.4999" << 0 << "2";
    // Negative places round to the left of the point: 125 is 12.5 tens, the half goes up to 13
    // tens, so 130.
    QTest::newRow("to tens") << "125" << -1 << "130";
    QTest::newRow("to hundreds negative") << "-150" << -2 << "-200";
    QTest::newRow("four places unchanged") << "1.2345" << 4 << "1.2345";
    QTest::newRow("zero") << "0" << 2 << "0";
}

void TestMoney::rounding()
{
    QFETCH(QString, amount);
    QFETCH(int, places);
    QFETCH(QString, expected);
    QCOMPARE(Money::parse(amount).rounded(places), Money::parse(expected));
}

void TestMoney::parsing_data()
{
    QTest::addColumn<QString>("text");
    // Units are ten-thousandths, so 12.34 is 123400.
    QTest::addColumn<QString>("units");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "12.34" << "123400" << true;
    QTest::newRow("leading number then text") << "12.5元" << "125000" << true;
    // Blanks are passed over inside the number as well as before it, so this reads as 1000.5.
    QTest::newRow("blanks skipped") << "  1 000.5" << "10005000" << true;
    QTest::newRow("no number") << "abc" << "0" << false;
    QTest::newRow("empty") << "" << "0" << false;
    QTest::newRow("sign") << "-3.5" << "-35000" << true;
    QTest::newRow("point first") << ".5" << "5000" << true;
    QTest::newRow("exponent") << "1.5e3" << "15000000" << true;
    QTest::newRow("fifth decimal rounds half up") << "0.00005" << "1" << true;
    QTest::newRow("second point ends the number") << "1.2.3" << "12000" << true;
    QTest::newRow("out of range") << "99999999999999999999" << "0" << false;
    QTest::newRow("largest amount") << "99999999999.9999" << "999999999999999" << true;
    QTest::newRow("largest negative amount") << "-99999999999.9999" << "-999999999999999" << true;
    QTest::newRow("one unit beyond") << "100000000000" << "0" << false;
    QTest::newRow("negative beyond") << "-100000000000.0000" << "0" << false;
    // The range applies to the rounded value: the fifth decimal lifts this to 1000000000000000
    // units, one more than the largest amount.
    QTest::newRow("rounds up beyond") << "99999999999.99995" << "0" << false;
    QTest::newRow("exponent beyond") << "1e11" << "0" << false;
    QTest::newRow("exponent within") << "9.99999999999999e10" << "999999999999999" << true;
    // The digits alone pass 64 bits before the exponent counts, and must still end as a refusal,
    // not a wrapped figure.
    QTest::newRow("huge exponent") << "123456789012345678901234567890e30" << "0" << false;
}

void TestMoney::parsing()
{
    QFETCH(QString, text);
    QFETCH(QString, units);
    QFETCH(bool, ok);
    // Starts as the opposite of what is expected, so a parse that left the flag alone would fail.
    bool parsedOk = !ok;
    QCOMPARE(Money::parse(text, &parsedOk).units(), units.toLongLong());
    QCOMPARE(parsedOk, ok);

    // Typed by the cashier: the same, but a number out of range is refused, never 0.
    const bool noNumber = !text.contains(QRegularExpression(QStringLiteral("[0-9]")));
    // Rows that fail although they hold a digit are the ones out of range. Text with no digit,
    // such as abc or nothing, goes on below, where typed gives 0 and clears its flag.
    if (!ok && !noNumber) {
        QVERIFY_THROWS_EXCEPTION(AmountOutOfRange, Money::typed(text));
        return;
    }
    bool isNumber = noNumber;
    QCOMPARE(Money::typed(text, &isNumber).units(), units.toLongLong());
    QCOMPARE(isNumber, !noNumber);
}

void TestMoney::exactSums()
{
    // 0.1 + 0.2 is not 0.3 in double; it is here.
    QCOMPARE(Money::parse("0.1") + Money::parse("0.2"), Money::parse("0.3"));
    Money sum;
    // A thousand additions would show any drift: 1000 × 100 units must be exactly 100000, which is
    // 10.
    for (int i = 0; i < 1000; ++i) sum += Money::parse("0.01");
    QCOMPARE(sum, Money::fromInt(10));
    QCOMPARE((Money::parse("100") - Money::parse("99.99")).toString(), QString("0.01"));
}

void TestMoney::productAndQuotient()
{
    // Price × fractional quantity, rounded back to four places half up.
    QCOMPARE(Money::parse("33.3333") * Money::parse("0.5"), Money::parse("16.6667"));
    // 333333 × 5000 ÷ 10000 is 166666.5 units; the half goes away from zero, so the negative
    // product mirrors the positive one.
    QCOMPARE(Money::parse("-33.3333") * Money::parse("0.5"), Money::parse("-16.6667"));
    QCOMPARE(Money::parse("100") / Money::parse("3"), Money::parse("33.3333"));
    QCOMPARE(Money::parse("200") / Money::parse("3"), Money::parse("66.6667"));
    // Only the final result is rounded. Dividing first would give 3.3333, and twice that is
    // 6.6666, not 6.6667.
    QCOMPARE(Money::mulDiv(Money::parse("10"), Money::parse("2"), Money::parse("3")), Money::parse("6.6667"));
}

void TestMoney::formatting()
{
    QCOMPARE(Money::parse("12.5").toString(), QString("12.5"));
    QCOMPARE(Money::parse("12").toString(), QString("12"));
    QCOMPARE(Money::parse("-0.05").toString(), QString("-0.05"));
    QCOMPARE(Money::parse("12.345").toFixed(2), QString("12.35"));
    QCOMPARE(Money::parse("-12.345").toFixed(2), QString("-12.35"));
    // The database text carries all four decimals, where toString drops trailing zeros.
    QCOMPARE(Money::parse("7").toDbText(), QString("7.0000"));
    QCOMPARE(Money::parse("99999999999.9999").toDbText(), QString("99999999999.9999"));
}

namespace {

// The limit for arithmetic, well above Money::MaxUnits: results between the two are still held,
// though parse would refuse them.
const Money kTop = Money::fromUnits(std::numeric_limits<qint64>::max()); // 922,337,203,685,477.5807

} // namespace

void TestMoney::overflowThrows_data()
{
    // Each row: an operation, its operands as units, and the result in units
    // or "overflow". The operations next to the limit show that only a
    // result past it is refused.
    QTest::addColumn<QString>("op");
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<QString>("expected");
    // The typed parameters turn plain literals into the exact column types, which QTest checks as
    // a row is filled. What b means depends on the operation: an amount in units, a count, or a
    // number of places.
    auto row = [](const char* name, const char* op, qint64 a, qint64 b, const QString& expected) {
        QTest::newRow(name) << QString::fromLatin1(op) << a << b << expected;
    };
    const qint64 top = kTop.units();
    // The amount 1 in units, so multiplying or dividing by it must leave even the largest value as
    // it is.
    const qint64 one = Money::Scale;
    row("product at the limit", "*", top, one, QString::number(top));
    row("product past the limit", "*", top, 2 * one, "overflow");
    row("negative product past the limit", "*", -top, 2 * one, "overflow");
    // Two large amounts whose 64-bit product would wrap to a small figure.
    row("product that would wrap", "*", 4294967296LL * one, 4294967296LL * one, "overflow");
    row("quotient at the limit", "/", top, one, QString::number(top));
    row("quotient by a small rate", "/", top, one / 2, "overflow");
    // Dividing by one negative unit, -0.0001, multiplies by -10000: about -1e19 units, past the
    // 64-bit limit of about 9.22e18.
    row("largest amount by a tiny negative rate", "/", Money::MaxUnits, -1, "overflow");
    // The whole division drops a remainder of 1, so three times the third is one unit under the
    // limit, while four times is past it.
    row("times a count", "n", top / 3, 3, QString::number(top / 3 * 3));
    row("times a count past the limit", "n", top / 3, 4, "overflow");
    row("sum past the limit", "+", top, 1, "overflow");
    row("difference past the limit", "-", -top, 1, "overflow");
    // Twelve places left of the point: 922,337,203,685,477 goes up to 923,000,000,000,000, which
    // is past the limit.
    row("rounded up past the limit", "up", top, -12, "overflow");
    row("rounded to hundreds past the limit", "round", top, -2, "overflow");
    row("whole amount past the limit", "int", top / one + 1, 0, "overflow");
    // The product in between is about 8.5e37, far beyond 64 bits, yet only the final quotient has
    // to fit.
    row("a × b ÷ b, product far past the limit", "a*b/b", top, top, QString::number(top));
    row("a × b ÷ 1 past the limit", "a*b/1", top, 2 * one, "overflow");
    // A quotient by 0 has no amount: it throws rather than pass for 0.
    row("quotient by zero", "/", one, 0, "zero divisor");
    row("zero by zero", "/", 0, 0, "zero divisor");
    row("a × b ÷ 0", "a*b/0", one, one, "zero divisor");
}

void TestMoney::overflowThrows()
{
    QFETCH(QString, op);
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(QString, expected);
    // Both operands are built for each row, even where b is a count or places; those branches use
    // the raw b instead.
    const Money x = Money::fromUnits(a), y = Money::fromUnits(b);
    auto run = [&]() -> Money {
        if (op == "*") return x * y;
        if (op == "/") return x / y;
        if (op == "n") return x * b;
        if (op == "+") return x + y;
        if (op == "-") { Money r = x; r -= y; return r; }
        if (op == "up") return x.roundedUp(int(b));
        if (op == "round") return x.rounded(int(b));
        if (op == "int") return Money::fromInt(a);
        if (op == "a*b/b") return Money::mulDiv(x, y, y);
        if (op == "a*b/1") return Money::mulDiv(x, y, Money::fromInt(1));
        if (op == "a*b/0") return Money::mulDiv(x, y, Money());
        // Reached only by an operation name not listed above. The rows expect an exception or an
        // amount other than 0, so a misspelt name fails.
        return Money();
    };
    if (expected == "zero divisor")
        QVERIFY_THROWS_EXCEPTION(MoneyDivisionByZero, run());
    else if (expected == "overflow")
        QVERIFY_THROWS_EXCEPTION(MoneyOverflow, run());
    else
        QCOMPARE(run().units(), expected.toLongLong());
}

void TestMoney::doublesReadExactly_data()
{
    // SQLite hands numerics back as doubles: each reads as the amount it
    // stands for, never as the double × 10,000 cut or rounded.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("largest amount") << 99999999999.9999 << "99999999999.9999";
    QTest::newRow("largest negative") << -99999999999.9999 << "-99999999999.9999";
    QTest::newRow("below the double") << 12.34 << "12.34"; // 12.339999999999999857...
    QTest::newRow("fifth place half up") << 1.00005 << "1.0001"; // 1.000049999999999883...
    QTest::newRow("negative half up") << -1.00005 << "-1.0001";
    QTest::newRow("drift of a double sum") << 0.1 + 0.2 << "0.3";
    QTest::newRow("tiny") << 1e-300 << "0";
    QTest::newRow("whole") << 7.0 << "7";
    // Fifteen significant digits are kept: twelve stand before the point here, which leaves three
    // after it.
    QTest::newRow("past the bound, still held") << 123456789012.3456 << "123456789012.346";
}

void TestMoney::doublesReadExactly()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(Money::fromDb(value).toString(), expected);
}

void TestMoney::everyAmountWithinBoundSurvivesADouble()
{
    // The claim the SQLite storage rests on, over amounts spread across the
    // whole range (every digit count, both signs, the edges): an amount
    // stored as the nearest double (an insert, or the exact SUM's answer)
    // reads back as itself.
    QList<qint64> units{0, 1, -1, Money::MaxUnits, -Money::MaxUnits, Money::MaxUnits - 1, 5, 50000, 99999};
    // A fixed seed makes each run check the same amounts, so a failure can be repeated.
    quint64 seed = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Taken from the top bits, as the low bits of such a generator repeat after short cycles.
        // The shift leaves 0 to 31, and the remainder plus one gives 1 to 15.
        const qint64 digits = 1 + qint64((seed >> 59) % 15); // 1..15 digits
        qint64 limit = 1;
        for (int d = 0; d < digits; ++d) limit *= 10;
        // Staying below 10 to the power of digits keeps the amount within the bound: with 15
        // digits the most is 999999999999999. Choosing the digit count first gives small amounts
        // their share, as a plain draw would nearly always be long.
        const qint64 u = qint64((seed >> 8) % quint64(limit));
        // The multiplier and the increment are both odd, so the lowest bit flips at each step and
        // the signs alternate.
        units << ((seed & 1) ? -u : u);
    }
    for (const qint64 u : units) {
        // The two routes to a double, through decimal text and straight from the units, must agree
        // to the last bit; hence the plain comparison below.
        const double viaText = QString(Money::fromUnits(u).toDbText()).toDouble();
        const double viaSum = money::realOfUnits(u, Money::Decimals);
        if (viaText != viaSum || Money::fromDb(viaText).units() != u)
            QFAIL(qPrintable(QStringLiteral("%1 read back as %2").arg(Money::fromUnits(u).toDbText(),
                                                                      Money::fromDb(viaText).toDbText())));
    }
}

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
