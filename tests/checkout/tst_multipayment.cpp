/*
 * Checks how one payment split over several methods is converted, stored and totalled, by running
 * MultiPayment against a test database on the engines TestDb lists. A test builds the database and
 * venue, mostly adds exchange rates, sets the cashier and till keys and calls TdbLoad before it
 * edits. Edits go through editCell or AutoFillRow, and their outcome is read in the lines in
 * memory, in the Recv_Temp_MultiPC rows and in the totals passed to ChangeValue. Some tests also
 * write to that table directly, and TDBReQuery or CheckData then has to bring the lines back in
 * step with it.
 */
#include "TestDb.h"
#include "TestVenue.h"
#include "checkout/MultiPayment.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QTest>

using checkout::MultiPayment;

namespace {

const QString Till = QStringLiteral("PC-01");
const QString Dollar = QStringLiteral("A:3");   // 6.8
const QString ZeroRate = QStringLiteral("A:4"); // stored 0
const QString BelowZero = QStringLiteral("A:5"); // stored -1
const QString Disabled = QStringLiteral("09");

Money m(const QString& text) { return Money::parse(text); }

// The venue after the start-up migration gave payment methods their rates:
// cash at 1, the bank card without a rate (a home-currency method added later),
// a dollar at 6.8, two methods with rates not above 0 (counted as 1) and one
// disabled.
void addRates(db::Database& db)
{
    const db::Dialect& d = db.dialect();
    // The dialect supplies the column type and the ALTER text for the engine in use. The column
    // must exist before the statements below name it.
    db.exec(d.addColumnSql(QStringLiteral("PayMents"), QStringLiteral("ExchangeRate"),
                           d.columnType(db::ColumnType::Money)));
    // Cash alone is updated, which leaves the bank card as the method without a rate that
    // conversion() expects to count as 1.
    db.exec("UPDATE PayMents SET ExchangeRate = 1 WHERE PayMentCode = ?", {TestVenue::Cash});
    const auto add = [&](const QString& code, const QString& name, const QVariant& rate, int disabled) {
        db.exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate, Use_Disabled) VALUES (?, ?, ?, ?)",
                {code, name, rate, disabled});
    };
    add(Dollar, QStringLiteral("美元"), QVariant::fromValue(m("6.8")), 0);
    // A default Money is 0, so this stores a real 0, a different case from the bank card's missing
    // rate.
    add(ZeroRate, QStringLiteral("日元"), QVariant::fromValue(Money()), 0);
    add(BelowZero, QStringLiteral("港币"), QVariant::fromValue(m("-1")), 0);
    add(Disabled, QStringLiteral("停用"), QVariant::fromValue(Money::fromInt(1)), 1);
}

// Sets the cashier and till under which a split's rows are kept. Call it before TdbLoad, which
// writes the rows under these values; another computer name gives the same cashier a separate
// split.
void keys(MultiPayment& s, const QString& computer = Till)
{
    s.C_UserCode = TestVenue::CashierCode;
    s.C_Computer_Name = computer;
}

// Returns the line's index, or -1 if there is none. A method can have a locked and an unlocked
// line at once, such as a cash deposit beside the cash line, so the code alone does not identify a
// line. Look the index up again after a TDBReQuery that brings in a locked row: it goes first and
// shifts the others down.
int rowOf(const MultiPayment& s, const QString& code, bool locked = false)
{
    for (int i = 0; i < s.lines().size(); ++i)
        if (s.lines().at(i).payMentCode == code && s.lines().at(i).locked == locked) return i;
    return -1;
}

// The row as stored: (Recv_Money, Exchange_Money) as text.
QPair<QString, QString> stored(db::Database& db, qint64 id)
{
    // The ID must exist, since the first row is taken without a check. Reading through Money gives
    // both sides of a comparison the same text form.
    const db::Row r = db.query("SELECT Recv_Money, Exchange_Money FROM Recv_Temp_MultiPC WHERE ID = ?", {id}).first();
    return {r.money("Recv_Money").toString(), r.money("Exchange_Money").toString()};
}

} // namespace

class TestMultiPayment : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs a slot once for each row its _data partner adds. This pair and refusedEdits
    // build their own tables because they combine the engine with further columns.
    void conversion_data();
    void conversion();
    void refusedEdits_data();
    void refusedEdits();
    void loadsOncePerInstance_data() { ENGINE_DATA(); }
    void loadsOncePerInstance();
    void noEnabledMethod_data() { ENGINE_DATA(); }
    void noEnabledMethod();
    void lockedRowsAndFill_data() { ENGINE_DATA(); }
    void lockedRowsAndFill();
    void checkDataSeesTheTable_data() { ENGINE_DATA(); }
    void checkDataSeesTheTable();
};

// A row names the rounding mode, the method, the edited cell and its text, then both amounts
// expected afterwards. The typed amount is kept as entered and the other is derived from it: paid
// times rate, rounded by the mode, or home amount divided by rate.
void TestMultiPayment::conversion_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("recv");
    QTest::addColumn<QString>("home");
    // The data column is declared as int, and Qt Test checks the type of a streamed value against
    // that declaration.
    const int R = MultiPayment::RecvColumn, X = MultiPayment::ExchangeColumn;
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "2: 100 dollars") << "2" << Dollar << R << "100" << "100" << "680";
        TestDb::newRow(e, "2: 680 home to 100 dollars") << "2" << Dollar << X << "680" << "100" << "680";
        TestDb::newRow(e, "2: 10.5 dollars half up") << "2" << Dollar << R << "10.5" << "10.5" << "71";
        // -71.4 becomes -71, the mirror of the row above: a negative amount rounds to the same
        // size as a positive one.
        TestDb::newRow(e, "2: negative") << "2" << Dollar << R << "-10.5" << "-10.5" << "-71";
        // 22 dollars are 149.6, which rounds to 150.
        TestDb::newRow(e, "2: 150 home to 22 dollars") << "2" << Dollar << X << "150" << "22" << "150";
        TestDb::newRow(e, "0: 10.5 dollars up") << "0" << Dollar << R << "10.5" << "10.5" << "72";
        // No whole dollar amount gives 72 in mode 0: one decimal of the quotient.
        TestDb::newRow(e, "0: 72 home to 10.6") << "0" << Dollar << X << "72" << "10.6" << "72";
        // 95.2 falls to 95 here while 96.9 rises to 97 in the next row; rounding up as in mode 0
        // would give 96 for the first.
        TestDb::newRow(e, "1: 14 dollars is 95.2 down") << "1" << Dollar << R << "14" << "14" << "95";
        TestDb::newRow(e, "1: 14.25 dollars is 96.9 up") << "1" << Dollar << R << "14.25" << "14.25" << "97";
        TestDb::newRow(e, "1: 95 home to 14 dollars") << "1" << Dollar << X << "95" << "14" << "95";
        TestDb::newRow(e, "99: one decimal") << "99" << Dollar << R << "10.25" << "10.25" << "69.7";
        // 69.7 / 6.8 = 10.25, kept to one decimal as 10.3. Although 10.3 dollars come to 70.04,
        // the home amount stays at the typed 69.7: it is not recomputed from the derived one.
        TestDb::newRow(e, "99: 69.7 home to 10.3") << "99" << Dollar << X << "69.7" << "10.3" << "69.7";
        // 10.5 × 6.8 = 71.4 tells the modes apart: 71 is mode 2, while mode 0 gives 72 and one
        // decimal would keep 71.4.
        TestDb::newRow(e, "no number keeps mode 2") << "abc" << Dollar << R << "10.5" << "10.5" << "71";
        // At rate 1 nothing is rounded; rounding up would turn 55.55 into 56.
        TestDb::newRow(e, "rate 1: paid") << "0" << TestVenue::Cash << R << "55.55" << "55.55" << "55.55";
        TestDb::newRow(e, "rate 1: home") << "0" << TestVenue::Cash << X << "55.55" << "55.55" << "55.55";
        TestDb::newRow(e, "no rate counts 1") << "0" << TestVenue::BankCard << X << "12.3" << "12.3" << "12.3";
        // Counting rate 0 as 1 also keeps the home cell in the next row from dividing by 0. The
        // 10.5 stays unrounded although mode 2 is set.
        TestDb::newRow(e, "rate 0 counts 1") << "2" << ZeroRate << R << "10.5" << "10.5" << "10.5";
        TestDb::newRow(e, "rate 0 counts 1, home") << "2" << ZeroRate << X << "10.5" << "10.5" << "10.5";
        TestDb::newRow(e, "rate below 0 counts 1") << "2" << BelowZero << R << "-7.25" << "-7.25" << "-7.25";
    }
}

// Edits one cell of a newly loaded split, then types 0 into the opposite cell. The other lines
// hold 0, so the reported total equals the edited line's home amount.
void TestMultiPayment::conversion()
{
    QFETCH(QString, engine);
    QFETCH(QString, mode);
    QFETCH(QString, method);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, recv);
    QFETCH(QString, home);
    TestDb t(engine);
    TestVenue v(t.db());
    addRates(t.db());
    SaveSystemSetup(t.db(), QStringLiteral("收银"), QStringLiteral("币种兑换的取整方式"), mode);

    MultiPayment s(t.db());
    keys(s);
    QList<Money> reported;
    // Set before TdbOnInit and TdbLoad, so the exact list compared below also shows that neither
    // of them reports a total here.
    s.ChangeValue = [&](Money total) { reported << total; };
    s.TdbOnInit();
    s.TdbLoad();
    const int row = rowOf(s, method);
    QVERIFY(row >= 0);

    QVERIFY(s.editCell(row, column, typed));
    const MultiPayment::Line& l = s.lines().at(row);
    QCOMPARE(l.recvMoney.toString(), m(recv).toString());
    QCOMPARE(l.exchangeMoney.toString(), m(home).toString());
    QCOMPARE(stored(t.db(), l.id), qMakePair(m(recv).toString(), m(home).toString()));
    QCOMPARE(reported, QList<Money>{m(home)});

    // 0 in either cell clears both amounts.
    QVERIFY(s.editCell(row, column == MultiPayment::RecvColumn ? MultiPayment::ExchangeColumn
                                                               : MultiPayment::RecvColumn,
                       QStringLiteral("0")));
    // The row stays in the table with both amounts at 0; it is not deleted.
    QCOMPARE(stored(t.db(), l.id), qMakePair(Money().toString(), Money().toString()));
    QCOMPARE(reported.last(), Money());
}

void TestMultiPayment::refusedEdits_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    for (const QString& e : TestDb::engines()) {
        // The leading digits are not read as 12: text after the number refuses the whole entry.
        TestDb::newRow(e, "no number") << Dollar << int(MultiPayment::RecvColumn) << "12元";
        TestDb::newRow(e, "empty") << Dollar << int(MultiPayment::ExchangeColumn) << "";
        // Column 1 is not an amount column, so even a valid number is refused there.
        TestDb::newRow(e, "method column") << Dollar << 1 << "100";
        TestDb::newRow(e, "beyond range") << Dollar << int(MultiPayment::RecvColumn) << "99999999999";
    }
}

void TestMultiPayment::refusedEdits()
{
    QFETCH(QString, engine);
    QFETCH(QString, method);
    QFETCH(int, column);
    QFETCH(QString, typed);
    TestDb t(engine);
    TestVenue v(t.db());
    addRates(t.db());
    MultiPayment s(t.db());
    keys(s);
    s.TdbOnInit();
    s.TdbLoad();
    const int row = rowOf(s, method);
    // A value already on the line stays on a refused edit.
    t.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 5, Exchange_Money = 7 WHERE ID = ?", {s.lines().at(row).id});
    // Brings the 5 and 7 written behind the instance into its lines. They do not fit the rate (5 ×
    // 6.8 = 34), so a recalculation during the refused edit would show.
    s.TDBReQuery();
    int reported = 0;
    // Attached after TDBReQuery, which reports a total itself, so the count covers the refused
    // edit alone.
    s.ChangeValue = [&](Money) { ++reported; };

    QVERIFY(!s.editCell(row, column, typed));
    QCOMPARE(s.lines().at(row).recvMoney, Money::fromInt(5));
    QCOMPARE(s.lines().at(row).exchangeMoney, Money::fromInt(7));
    QCOMPARE(stored(t.db(), s.lines().at(row).id), qMakePair(m("5").toString(), m("7").toString()));
    QCOMPARE(reported, 0);
}

// The first TdbLoad of an instance replaces the rows found under its cashier and till with one
// zero row per enabled method. A later load on that instance leaves the rows and their amounts
// alone.
void TestMultiPayment::loadsOncePerInstance()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    addRates(t.db());
    auto other = t.openAnother();
    const QString count = "SELECT COUNT(*) FROM Recv_Temp_MultiPC WHERE UserCode = ? AND Computer_Name = ?";

    // A split left by an earlier operation at this till, and another till's split.
    MultiPayment earlier(t.db());
    keys(earlier);
    earlier.TdbLoad();
    QVERIFY(earlier.editCell(rowOf(earlier, TestVenue::Cash), MultiPayment::RecvColumn, "30"));
    MultiPayment otherTill(*other);
    keys(otherTill, QStringLiteral("PC-02"));
    otherTill.TdbLoad();
    QVERIFY(otherTill.editCell(rowOf(otherTill, Dollar), MultiPayment::RecvColumn, "100"));

    MultiPayment s(t.db());
    keys(s);
    s.TdbOnInit();
    s.TdbLoad();
    QStringList codes;
    for (const auto& l : s.lines()) {
        codes << l.payMentCode;
        QVERIFY(l.recvMoney.isZero() && l.exchangeMoney.isZero() && !l.locked);
    }
    // The disabled method is left out although it has a rate, and the bank card is present without
    // one.
    QCOMPARE(codes, (QStringList{TestVenue::Cash, TestVenue::BankCard, Dollar, ZeroRate, BelowZero}));
    QCOMPARE(s.payMentName(Dollar), QStringLiteral("美元"));
    // Five rows, not ten: those written by the earlier instance were removed, not kept beside the
    // new ones.
    QCOMPARE(t.db().scalar(count, {TestVenue::CashierCode, Till}).toInt(), 5);
    // Both tills use the same cashier, so this total survives because the replacement also goes by
    // computer name: 100 × 6.8 = 680.
    QCOMPARE(otherTill.CaluExchangeMoney(false), Money::fromInt(680));
    QVERIFY(otherTill.CheckData());

    // A second load on the same instance keeps the lines entered.
    QVERIFY(s.editCell(rowOf(s, TestVenue::Cash), MultiPayment::RecvColumn, "20"));
    s.TdbLoad();
    QCOMPARE(t.db().scalar(count, {TestVenue::CashierCode, Till}).toInt(), 5);
    QCOMPARE(s.CaluExchangeMoney(false), Money::fromInt(20));
    QVERIFY(s.CheckData());
}

// Runs without addRates, so loading also has to work when PayMents has not been given the
// ExchangeRate column.
void TestMultiPayment::noEnabledMethod()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.db().exec("UPDATE PayMents SET Use_Disabled = 1");
    MultiPayment s(t.db());
    keys(s);
    QList<Money> reported;
    s.ChangeValue = [&](Money total) { reported << total; };
    s.TdbOnInit();
    s.TdbLoad();
    QVERIFY(s.lines().isEmpty());
    s.TDBReQuery();
    // One report of 0 across TdbOnInit, TdbLoad and TDBReQuery: an empty split still tells the
    // host its total.
    QCOMPARE(reported, QList<Money>{Money()});
    QVERIFY(s.CheckData());
}

void TestMultiPayment::lockedRowsAndFill()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    addRates(t.db());
    MultiPayment s(t.db());
    keys(s);
    s.ShowAutoCal = true;
    Money due = Money::fromInt(250);
    // Captures due by reference, so a fill sees the amount as it stands at that moment.
    s.AutoCal = [&] { return due; };
    QList<Money> reported;
    s.ChangeValue = [&](Money total) { reported << total; };
    s.TdbOnInit();
    s.TdbLoad();

    // The checkout window's deposit line: 50 paid in cash, locked.
    t.db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, "
                "Computer_Name, UserCode) VALUES (?, 1, 50, 50, 1, ?, ?)",
                {TestVenue::Cash, Till, TestVenue::CashierCode});
    s.TDBReQuery();
    QCOMPARE(reported.last(), Money::fromInt(50));
    const int locked = rowOf(s, TestVenue::Cash, true);
    QCOMPARE(locked, 0); // locked lines come first
    QVERIFY(!s.editCell(locked, MultiPayment::RecvColumn, "10"));
    QVERIFY(!s.AutoFillRow(locked, MultiPayment::RecvColumn));
    QCOMPARE(s.lines().at(locked).exchangeMoney, Money::fromInt(50));

    // "+" on the dollar line: 200 left in home currency. No whole dollar amount
    // rounds to 200 (29 give 197, 30 give 204), so 200 ÷ 6.8 to one decimal.
    const int dollar = rowOf(s, Dollar);
    QVERIFY(s.AutoFillRow(dollar, MultiPayment::RecvColumn));
    QCOMPARE(s.lines().at(dollar).exchangeMoney, Money::fromInt(200));
    QCOMPARE(s.lines().at(dollar).recvMoney, m("29.4"));
    QCOMPARE(reported.last(), Money::fromInt(250));
    QCOMPARE(stored(t.db(), s.lines().at(dollar).id), qMakePair(m("29.4").toString(), m("200").toString()));

    // Nothing is left for the cash line; then, with more taken than due, "+"
    // gives the last line a negative amount.
    const int cash = rowOf(s, TestVenue::Cash);
    // The fill returns true although it writes 0, since 250 - 50 - 200 = 0; the result tells that
    // "+" was handled, not that money was placed.
    QVERIFY(s.AutoFillRow(cash, MultiPayment::ExchangeColumn));
    QCOMPARE(s.lines().at(cash).exchangeMoney, Money());
    QVERIFY(s.editCell(cash, MultiPayment::RecvColumn, "80"));
    const int card = rowOf(s, TestVenue::BankCard);
    // The lines now hold 50 + 200 + 80 = 330 against 250 due, hence -80; without a rate both cells
    // get the same amount.
    QVERIFY(s.AutoFillRow(card, MultiPayment::ExchangeColumn));
    QCOMPARE(s.lines().at(card).exchangeMoney, Money::fromInt(-80));
    QCOMPARE(s.lines().at(card).recvMoney, Money::fromInt(-80));
    QCOMPARE(s.CaluExchangeMoney(false), due);

    // Without ShowAutoCal, or in another column, "+" is an ordinary key.
    s.ShowAutoCal = false;
    QVERIFY(!s.AutoFillRow(cash, MultiPayment::RecvColumn));
    s.ShowAutoCal = true;
    QVERIFY(!s.AutoFillRow(cash, 1));
    QCOMPARE(s.lines().at(cash).exchangeMoney, Money::fromInt(80));
    // A host that does not answer leaves 0 to cover.
    s.AutoCal = nullptr;
    // The line's own -80 is left out of the sum before it is refilled: 0 - (50 + 200 + 80) = -330.
    // Counting it would give -250.
    QVERIFY(s.AutoFillRow(card, MultiPayment::ExchangeColumn));
    QCOMPARE(s.lines().at(card).exchangeMoney, m("-330"));
    QVERIFY(s.CheckData());
}

void TestMultiPayment::checkDataSeesTheTable()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    addRates(t.db());
    MultiPayment s(t.db());
    keys(s);
    s.TdbOnInit();
    s.TdbLoad();
    QVERIFY(s.editCell(rowOf(s, Dollar), MultiPayment::RecvColumn, "100"));
    QVERIFY(s.CheckData());

    // Another workstation's connection changes the table behind the grid.
    auto other = t.openAnother();
    other->exec("UPDATE Recv_Temp_MultiPC SET Exchange_Money = 600 WHERE PayMentCode = ? AND UserCode = ?",
                {Dollar, TestVenue::CashierCode});
    // The failing call also reloads the lines, which is why the same check passes straight
    // afterwards.
    QVERIFY(!s.CheckData());
    // The lines are those of the table now, and agree with it.
    QCOMPARE(s.CaluExchangeMoney(false), Money::fromInt(600));
    // 100 dollars at 6.8 would be 680, yet 600 passes: the check compares the lines with the
    // table, not with the rate.
    QVERIFY(s.CheckData());

    // A line whose row went away takes no amount.
    other->exec("DELETE FROM Recv_Temp_MultiPC WHERE PayMentCode = ?", {TestVenue::Cash});
    // The deletion has not reached the lines, so rowOf still finds cash. The edit is refused
    // because its row is gone, and the total keeps its 600.
    QVERIFY(!s.editCell(rowOf(s, TestVenue::Cash), MultiPayment::RecvColumn, "10"));
    QCOMPARE(s.CaluExchangeMoney(false), Money::fromInt(600));
}

QTEST_GUILESS_MAIN(TestMultiPayment)
#include "tst_multipayment.moc"
