/*
 * Pins down how money amounts are rounded by a numeric mode, how a foreign amount is found for a
 * home amount and a rate, and how a mode is read from text. The data-driven tests each take rows
 * from the function of the same name ending in _data. Money rows hold amounts as text, and both
 * the result and the expected value pass through Money before their texts are compared, so "13" in
 * a row need not match the output's own formatting.
 */
#include "core/Rounding.h"

#include <QTest>
#include <stdexcept>

namespace {
Money m(const char* text) { return Money::parse(QString::fromLatin1(text)); }
}

// Qt Test finds the tests as private slots and pairs them with their tables by name, so renaming a
// test means renaming its _data slot too.
class TestRounding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundMoney_data();
    void roundMoney();
    void roundExchangeMoney_data();
    void roundExchangeMoney();
    void foreignMoney_data();
    void foreignMoney();
    void foreignMoneyNeedsPositiveRate();
    void roundModeOf_data();
    void roundModeOf();
};

void TestRounding::roundMoney_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    // Mode 0 goes up to the next whole number once the fraction reaches 0.1: 12.1 gives 13, but
    // 12.09 falls back to 12.
    QTest::newRow("0: 12.1 up") << "12.1" << 0 << "13";
    QTest::newRow("0: 12.09 down") << "12.09" << 0 << "12";
    QTest::newRow("0: whole stays") << "12" << 0 << "12";
    QTest::newRow("0: 0.1 up") << "0.1" << 0 << "1";
    // The sign doesn't change the size of the result: -12.1 moves away from zero to -13, just as
    // 12.1 goes to 13.
    QTest::newRow("0: -12.1") << "-12.1" << 0 << "-13";
    QTest::newRow("0: -12.0999") << "-12.0999" << 0 << "-12";
    QTest::newRow("1: 12.99 cut") << "12.99" << 1 << "12";
    QTest::newRow("1: -12.99") << "-12.99" << 1 << "-12";
    QTest::newRow("2: 12.5 up") << "12.5" << 2 << "13";
    QTest::newRow("2: 12.49 down") << "12.49" << 2 << "12";
    QTest::newRow("2: -12.5") << "-12.5" << 2 << "-13";
    QTest::newRow("2: 0.4999") << "0.4999" << 2 << "0";
    QTest::newRow("3: 12.25 half up") << "12.25" << 3 << "12.3";
    QTest::newRow("3: 12.2499") << "12.2499" << 3 << "12.2";
    QTest::newRow("3: -12.25") << "-12.25" << 3 << "-12.3";
    // A mode without a rule of its own, negative ones included, rounds half up to two places.
    QTest::newRow("7: two places") << "12.345" << 7 << "12.35";
    QTest::newRow("-1: two places") << "12.345" << -1 << "12.35";
    QTest::newRow("99: -12.345") << "-12.345" << 99 << "-12.35";
    QTest::newRow("zero stays") << "0" << 0 << "0";
}

void TestRounding::roundMoney()
{
    QFETCH(QString, amount);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QCOMPARE(RoundMoney(Money::parse(amount), mode).toString(), Money::parse(expected).toString());
}

void TestRounding::roundExchangeMoney_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0: 97.1 up") << "97.1" << 0 << "98";
    QTest::newRow("0: 97.09 down") << "97.09" << 0 << "97";
    // Unlike RoundMoney, where mode 1 cuts 12.99 to 12, mode 1 here goes up from a fraction of
    // 0.9.
    QTest::newRow("1: 97.89 down") << "97.89" << 1 << "97";
    QTest::newRow("1: 97.9 up") << "97.9" << 1 << "98";
    QTest::newRow("1: -97.9") << "-97.9" << 1 << "-98";
    QTest::newRow("2: 97.5 up") << "97.5" << 2 << "98";
    QTest::newRow("2: -97.5") << "-97.5" << 2 << "-98";
    // The fallback here is one place, not the two of RoundMoney.
    QTest::newRow("99: one place") << "97.25" << 99 << "97.3";
    QTest::newRow("3: one place") << "97.24" << 3 << "97.2";
    QTest::newRow("zero") << "0" << 1 << "0";
}

void TestRounding::roundExchangeMoney()
{
    QFETCH(QString, amount);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QCOMPARE(RoundExchangeMoney(Money::parse(amount), mode).toString(), Money::parse(expected).toString());
}

void TestRounding::foreignMoney_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    // 15 × 6.5 is 97.5, which mode 2 rounds to 98, so the answer is a whole 15 rather than the
    // quotient 15.08.
    QTest::newRow("15 units convert to 98") << "98" << "6.5" << 2 << "15";
    // 15 units give 98 and 16 give 104; nothing hits 100, so the quotient 15.38 is returned to one
    // place.
    QTest::newRow("no whole number: quotient") << "100" << "6.5" << 2 << "15.4";
    QTest::newRow("negative keeps sign") << "-98" << "6.5" << 2 << "-15";
    QTest::newRow("negative quotient") << "-100" << "6.5" << 2 << "-15.4";
    QTest::newRow("zero") << "0" << "6.5" << 2 << "0";
    // 2, 3 and 4 units (0.6, 0.9 and 1.2) all round to 1; the lowest is taken.
    QTest::newRow("smallest match wins") << "1" << "0.3" << 2 << "2";
    QTest::newRow("mode 0 smallest match") << "7" << "6.5" << 0 << "1";
    QTest::newRow("mode 99 exact") << "97.5" << "6.5" << 99 << "15";
    QTest::newRow("rate 1") << "123.45" << "1" << 99 << "123.5";
    // 0.0001 a unit: the search starts at 49,995 units, 4.9995, which
    // already rounds to 5.
    QTest::newRow("tiny rate") << "5" << "0.0001" << 2 << "49995";
    // The search starts five below the quotient 16,666: 16,661 units are
    // 4.9983, which mode 0 takes up to 5.
    QTest::newRow("tiny rate, mode 0") << "5" << "0.0003" << 0 << "16661";
    // The quotient is 1,428,571,428 and a fraction; five below it, the product is 999,999.9961,
    // which already rounds to 1,000,000.
    QTest::newRow("tiny rate, large amount") << "1000000" << "0.0007" << 2 << "1428571423";
    // 0.01 ÷ 6.5 is 0.0015: a tiny home amount keeps its quotient.
    QTest::newRow("tiny amount") << "0.01" << "6.5" << 2 << "0";
    // 15.34995 is rounded once, not first to four places.
    QTest::newRow("quotient rounded once") << "30.6999" << "2" << 99 << "15.3";
    QTest::newRow("quotient half up") << "30.7" << "2" << 99 << "15.4";
}

void TestRounding::foreignMoney()
{
    QFETCH(QString, home);
    QFETCH(QString, rate);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QCOMPARE(ForeignMoneyFor(Money::parse(home), Money::parse(rate), mode).toString(),
             Money::parse(expected).toString());
}

void TestRounding::foreignMoneyNeedsPositiveRate()
{
    // A default Money is refused as a rate, like a negative one, with an exception instead of a
    // result.
    QVERIFY_THROWS_EXCEPTION(std::domain_error, ForeignMoneyFor(m("98"), Money(), 2));
    QVERIFY_THROWS_EXCEPTION(std::domain_error, ForeignMoneyFor(m("98"), m("-6.5"), 2));
}

void TestRounding::roundModeOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("number") << "2" << 2;
    QTest::newRow("blanks") << " 3 " << 3;
    QTest::newRow("fraction rounds") << "2.5" << 3;
    QTest::newRow("negative") << "-1" << -1;
    // Unreadable text yields 0, which is itself a working mode, so callers can't tell it from a
    // stored "0".
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestRounding::roundModeOf()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(RoundModeOf(text), expected);
}

// Runs without a GUI application; the .moc include below is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestRounding)
#include "tst_rounding.moc"
