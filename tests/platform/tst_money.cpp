#include "platform/money/Money.h"

#include <QTest>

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
    QTest::addColumn<QString>("units");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "12.34" << "123400" << true;
    QTest::newRow("leading number then text") << "12.5元" << "125000" << true;
    QTest::newRow("blanks skipped") << "  1 000.5" << "10005000" << true;
    QTest::newRow("no number") << "abc" << "0" << false;
    QTest::newRow("empty") << "" << "0" << false;
    QTest::newRow("sign") << "-3.5" << "-35000" << true;
    QTest::newRow("point first") << ".5" << "5000" << true;
    QTest::newRow("exponent") << "1.5e3" << "15000000" << true;
    QTest::newRow("fifth decimal rounds half up") << "0.00005" << "1" << true;
    QTest::newRow("second point ends the number") << "1.2.3" << "12000" << true;
    QTest::newRow("out of range") << "99999999999999999999" << "0" << false;
}

void TestMoney::parsing()
{
    QFETCH(QString, text);
    QFETCH(QString, units);
    QFETCH(bool, ok);
    bool parsedOk = !ok;
    QCOMPARE(Money::parse(text, &parsedOk).units(), units.toLongLong());
    QCOMPARE(parsedOk, ok);
}

void TestMoney::exactSums()
{
    // 0.1 + 0.2 is not 0.3 in double; it is here.
    QCOMPARE(Money::parse("0.1") + Money::parse("0.2"), Money::parse("0.3"));
    Money sum;
    for (int i = 0; i < 1000; ++i) sum += Money::parse("0.01");
    QCOMPARE(sum, Money::fromInt(10));
    QCOMPARE((Money::parse("100") - Money::parse("99.99")).toString(), QString("0.01"));
}

void TestMoney::productAndQuotient()
{
    // Price × fractional quantity, rounded back to four places half up.
    QCOMPARE(Money::parse("33.3333") * Money::parse("0.5"), Money::parse("16.6667"));
    QCOMPARE(Money::parse("-33.3333") * Money::parse("0.5"), Money::parse("-16.6667"));
    QCOMPARE(Money::parse("100") / Money::parse("3"), Money::parse("33.3333"));
    QCOMPARE(Money::parse("200") / Money::parse("3"), Money::parse("66.6667"));
    QCOMPARE(Money::parse("1") / Money(), Money());
    QCOMPARE(Money::mulDiv(Money::parse("10"), Money::parse("2"), Money::parse("3")), Money::parse("6.6667"));
}

void TestMoney::formatting()
{
    QCOMPARE(Money::parse("12.5").toString(), QString("12.5"));
    QCOMPARE(Money::parse("12").toString(), QString("12"));
    QCOMPARE(Money::parse("-0.05").toString(), QString("-0.05"));
    QCOMPARE(Money::parse("12.345").toFixed(2), QString("12.35"));
    QCOMPARE(Money::parse("-12.345").toFixed(2), QString("-12.35"));
    QCOMPARE(Money::parse("7").toDbText(), QString("7.0000"));
    QCOMPARE(Money::parse("99999999999.9999").toDbText(), QString("99999999999.9999"));
}

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
