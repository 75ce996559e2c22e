#include "AsACashier.h"
#include "TestDb.h"
#include "platform/db/Dialect.h"

#include <QMap>
#include <QRegularExpression>
#include <QTest>

using db::ColumnType;

class TestDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void moneyRoundTrip_data() { ENGINE_DATA(); }
    void moneyRoundTrip();
    void exactSumAtBound_data();
    void exactSumAtBound();
    void sumGroupsAndIntegers_data() { ENGINE_DATA(); }
    void sumGroupsAndIntegers();
    void moneyArithmetic_data();
    void moneyArithmetic();
    void textWidths_data() { ENGINE_DATA(); }
    void textWidths();
    void quotedTextBound_data() { ENGINE_DATA(); }
    void quotedTextBound();
    void rollbackLeavesNoRow_data() { ENGINE_DATA(); }
    void rollbackLeavesNoRow();
    void nestedTransactions_data();
    void nestedTransactions();
    void failedStatementSpoilsItsLevel_data() { ENGINE_DATA(); }
    void failedStatementSpoilsItsLevel();
    void serverFunctions_data() { ENGINE_DATA(); }
    void serverFunctions();
    void catalogue_data() { ENGINE_DATA(); }
    void catalogue();
    void caseInsensitiveCodes_data() { ENGINE_DATA(); }
    void caseInsensitiveCodes();
    void columnsByName_data() { ENGINE_DATA(); }
    void columnsByName();
    void wideIndex();
    void rowsOutliveTheirSet();
    void errorsCarryReason_data() { ENGINE_DATA(); }
    void errorsCarryReason();
    void lostServer();
    void preparedStatementsReused_data() { ENGINE_DATA(); }
    void preparedStatementsReused();
    void schemaChangeBetweenRuns_data() { ENGINE_DATA(); }
    void schemaChangeBetweenRuns();
    void failureLeavesStatementUsable_data() { ENGINE_DATA(); }
    void failureLeavesStatementUsable();

private:
    static void createLedger(db::Database& d);
};

void TestDatabase::createLedger(db::Database& d)
{
    const db::Dialect& x = d.dialect();
    d.exec(QStringLiteral("CREATE TABLE Ledger (ID %1, Code %2, Remark %3, Amount %4, At %5)")
               .arg(x.columnType(ColumnType::Identity), x.columnType(ColumnType::VarChar, 20, true),
                    x.columnType(ColumnType::VarChar, 300), x.columnType(ColumnType::Money),
                    x.columnType(ColumnType::DateTime)));
}

void TestDatabase::moneyRoundTrip()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    createLedger(t.db());
    // The edges of the accepted range, amounts a double holds only nearly,
    // and whole amounts (SQLite stores those as integers).
    const QStringList amounts{"0.1", "0.2", "99999999999.9999", "-99999999999.9999", "-12345678901.2345",
                              "0.0001", "-0.0001", "7", "12.34", "1.0005", "3.7", "-3.7", "99999999998.0001"};
    for (const QString& a : amounts)
        t.db().exec("INSERT INTO Ledger (Code, Amount) VALUES (?, ?)", {a, Money::parse(a).toDb()});
    for (const QString& a : amounts) {
        const auto rs = t.db().query("SELECT Amount FROM Ledger WHERE Code = ?", {a});
        QCOMPARE(rs.size(), 1);
        QCOMPARE(rs.first().money("amount"), Money::parse(a));
        // The whole part, as the text PostgreSQL returns gives it (not a
        // double rounded to the nearest whole number).
        QCOMPARE(rs.first().toInt("amount"), Money::parse(a).wholePart());
    }
    // The engine's own sum of 0.1 and 0.2 reads back as exactly 0.3.
    const auto sum = t.db().query("SELECT SUM(Amount) AS S FROM Ledger WHERE Code IN ('0.1', '0.2')");
    QCOMPARE(sum.first().money("S"), Money::parse("0.3"));
    // A null amount reads as 0 and says so.
    t.db().exec("INSERT INTO Ledger (Code) VALUES ('none')");
    bool isNull = false;
    QCOMPARE(Money::fromDb(t.db().scalar("SELECT Amount FROM Ledger WHERE Code = 'none'"), &isNull), Money());
    QVERIFY(isNull);
}

void TestDatabase::exactSumAtBound_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("spread"); // how far an amount strays from the average share, either way
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + " largest amount")) << e << "99999999999.9999" << "9999999.9999";
        QTest::newRow(qPrintable(e + " largest negative amount")) << e << "-99999999999.9999" << "9999999.9999";
        QTest::newRow(qPrintable(e + " one unit from large amounts of both signs")) << e << "0.0001" << "500000000";
    }
}

void TestDatabase::exactSumAtBound()
{
    // 10,000 amounts with all four decimals whose total is the given amount.
    // Added as doubles, 10,000 such amounts drift by far more than a unit.
    QFETCH(QString, engine);
    QFETCH(QString, total);
    QFETCH(QString, spread);
    TestDb t(engine);
    createLedger(t.db());
    const Money target = Money::parse(total);
    const int n = 10000;
    QList<Money> amounts;
    Money sum;
    quint64 seed = 12345;
    for (int i = 0; i < n - 1; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const qint64 share = target.units() / n;
        const qint64 s = Money::parse(spread).units();
        const Money a = Money::fromUnits(share + qint64((seed >> 11) % quint64(2 * s)) - s);
        amounts << a;
        sum += a;
    }
    amounts << target - sum;
    QVERIFY(amounts.last().abs() <= Money::maxAmount());
    {
        db::Transaction tx(t.db());
        const int batch = 500;
        for (int i = 0; i < n; i += batch) {
            QStringList rows;
            QVariantList params;
            for (int j = i; j < i + batch; ++j) {
                rows << QStringLiteral("(?, ?)");
                params << QString::number(j % 7) << amounts.at(j).toDb();
            }
            t.db().exec("INSERT INTO Ledger (Code, Amount) VALUES " + rows.join(u','), params);
        }
        tx.commit();
    }
    QCOMPARE(t.db().query("SELECT SUM(Amount) AS S FROM Ledger").first().money("S"), target);
    // The same amounts summed in groups, and the groups' sums summed.
    Money groups;
    for (const db::Row& r : t.db().query("SELECT Code, SUM(Amount) AS S FROM Ledger GROUP BY Code")) {
        Money expected;
        for (int j = r.toInt("Code"); j < n; j += 7) expected += amounts.at(j);
        QCOMPARE(r.money("S"), expected);
        groups += r.money("S");
    }
    QCOMPARE(groups, target);
    // Every amount came back as it went in.
    const db::RecordSet rs = t.db().query("SELECT Amount FROM Ledger ORDER BY ID");
    QCOMPARE(rs.size(), n);
    for (int i = 0; i < n; ++i)
        if (rs.at(i).money("Amount") != amounts.at(i))
            QFAIL(qPrintable(QStringLiteral("row %1: %2 read back as %3")
                                 .arg(i).arg(amounts.at(i).toDbText(), rs.at(i).money("Amount").toDbText())));
}

void TestDatabase::sumGroupsAndIntegers()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    const db::Dialect& x = t.db().dialect();
    t.db().exec(QStringLiteral("CREATE TABLE Sums (ID %1, Code %2, Amount %3, Qty %4)")
                    .arg(x.columnType(ColumnType::Identity), x.columnType(ColumnType::VarChar, 10, true),
                         x.columnType(ColumnType::Money), x.columnType(ColumnType::Int)));
    auto add = [&](const char* code, const char* amount, const QVariant& qty) {
        t.db().exec("INSERT INTO Sums (Code, Amount, Qty) VALUES (?, ?, ?)",
                    {code, amount ? Money::parse(amount).toDb() : QVariant(), qty});
    };
    for (int i = 0; i < 10; ++i) add("a", "0.1", 1);        // 1, which ten doubles 0.1 miss
    for (int i = 0; i < 3; ++i) add("b", "33.3333", 2);     // 99.9999
    add("b", "0.0001", 4);                                  // and 100
    add("c", nullptr, QVariant());                          // nothing but nulls
    add("d", "-0.05", -3);
    for (int i = 0; i < 3; ++i) add("e", "0.0071", 0);    // squares of 0.00005041 each

    QMap<QString, QString> sums;
    for (const db::Row& r : t.db().query("SELECT Code, SUM(Amount) AS S FROM Sums GROUP BY Code ORDER BY Code"))
        sums[r.text("Code")] = r.isNull("S") ? QStringLiteral("null") : r.money("S").toString();
    QCOMPARE(sums, (QMap<QString, QString>{{"a", "1"}, {"b", "100"}, {"c", "null"}, {"d", "-0.05"}, {"e", "0.0213"}}));
    // Products keep their eight decimals until the total is read:
    // 0.00015123, not three times 0.0001.
    QCOMPARE(t.db().query("SELECT SUM(Amount * Amount) AS S FROM Sums WHERE Code = 'e'").first().money("S"),
             Money::parse("0.0002"));

    // The sum compares as a number in HAVING, exactly.
    QStringList codes;
    for (const db::Row& r : t.db().query("SELECT Code FROM Sums GROUP BY Code HAVING SUM(Amount) = 1 "
                                         "OR SUM(Amount) >= 100 ORDER BY Code"))
        codes << r.text("Code");
    QCOMPARE(codes, (QStringList{"a", "b"}));

    // A sum of integers stays an integer; no rows give null.
    const QVariant qty = t.db().scalar("SELECT SUM(Qty) FROM Sums");
    QVERIFY2(qty.typeId() == QMetaType::LongLong || qty.typeId() == QMetaType::ULongLong, qty.typeName());
    QCOMPARE(qty.toLongLong(), 10 + 6 + 4 - 3);
    QVERIFY(t.db().scalar("SELECT SUM(Amount) FROM Sums WHERE Code = 'none'").isNull());

    // SUM serves as a window function too (a frame that slides, so values
    // leave it as well as enter).
    const db::RecordSet w = t.db().query("SELECT SUM(Amount) OVER (ORDER BY ID ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) "
                                         "AS S FROM Sums WHERE Code IN ('a', 'b') ORDER BY ID");
    QCOMPARE(w.size(), 14);
    QCOMPARE(w.at(9).money("S"), Money::parse("0.3"));
    QCOMPARE(w.at(12).money("S"), Money::parse("99.9999"));
    QCOMPARE(w.at(13).money("S"), Money::parse("66.6667"));
}

// Amounts added and subtracted by the database, step by step, as the
// relative updates and their conditions do (a balance less the amount is not
// below 0; a deposit still holds what was read; received equals returned),
// and multiplied ("*" steps) as Money multiplies, to four places half up.
// On binary doubles 0.1 + 0.2 - 0.3 is not 0, 1 - 0.9 - 0.1 is below 0 and
// 1.0001 × 12345678.1235 is 12346912.6913124; PostgreSQL's plain product
// keeps eight places.
void TestDatabase::moneyArithmetic_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QStringList cents(100, QStringLiteral("0.01"));
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "0.1 + 0.2, then 0.3 back") << "0" << QStringList{"0.1", "0.2", "-0.3"};
        TestDb::newRow(e, "1 - 0.9 - 0.1, then below 0") << "1" << QStringList{"-0.9", "-0.1", "-0.1"};
        TestDb::newRow(e, "a hundred times 0.01, then 1 back") << "0" << cents + QStringList{"-1"};
        TestDb::newRow(e, "whole amounts and halves") << "5" << QStringList{"0.5", "-0.5", "2", "-7"};
        TestDb::newRow(e, "up to the largest amount by cents")
            << "99999999999.9" << QStringList{"0.0999", "-0.3", "0.1", "0.2"};
        TestDb::newRow(e, "the largest amount, all taken")
            << "99999999999.9999" << QStringList{"-99999999999.9998", "-0.0001", "0.0001"};
        TestDb::newRow(e, "the largest negative amount, back to 0")
            << "-99999999999.9999" << QStringList{"0.0001", "-0.0001", "99999999999.9999"};
        TestDb::newRow(e, "four decimals of eleven digits")
            << "12345678901.2345" << QStringList{"0.0001", "-12345678901.2346", "0.7", "0.2", "0.1"};
        TestDb::newRow(e, "products, halves away from zero")
            << "12345678.1235" << QStringList{"*1.0001", "*0.5", "*-1", "6173456.3454", "*0.5", "*-3"};
        TestDb::newRow(e, "products of whole amounts") << "7" << QStringList{"*3", "*0.1", "*10"};
    }
}

void TestDatabase::moneyArithmetic()
{
    QFETCH(QString, engine);
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    TestDb t(engine);
    db::Database& d = t.db();
    const db::Dialect& x = d.dialect();
    d.exec(QStringLiteral("CREATE TABLE Balances (ID %1, Amount %2, Other %2, Step %2)")
               .arg(x.columnType(ColumnType::Identity), x.columnType(ColumnType::Money)));
    Money now = Money::parse(start);
    d.exec("INSERT INTO Balances (Amount) VALUES (?)", {now.toDb()});
    const QString stillAsRead = x.moneySub("COALESCE(Amount, 0)", "?") + " = 0";
    const QString covers = x.moneySub("Amount", "?") + " >= 0";
    Money added;
    int n = 0;
    for (const QString& step : steps) {
        const QString at = QStringLiteral("step %1 (%2)").arg(++n).arg(step);
        const bool times = step.startsWith(u'*');
        const Money a = Money::parse(times ? step.mid(1) : step);
        const Money before = now;
        // Added, taken off or multiplied, and only while the amount is the one read.
        const QString update = QStringLiteral("UPDATE Balances SET Amount = %1 WHERE ID = 1 AND ") + stillAsRead;
        int changed = 0;
        if (times) {
            now = now * a;
            // The product as a statement reads it is the amount itself,
            // before any column holds it.
            QVERIFY2(d.scalar(QStringLiteral("SELECT COUNT(*) FROM Balances WHERE ID = 1 AND %1 = 0")
                                  .arg(x.moneySub(x.moneyMul("Amount", "?"), "?")),
                              {a.toDb(), now.toDb()}).toInt() == 1,
                     qPrintable(at));
            changed = d.exec(update.arg(x.moneyMul("Amount", "?")), {a.toDb(), before.toDb()});
        } else {
            now += a;
            added += a;
            changed = a.isNegative() ? d.exec(update.arg(x.moneySub("Amount", "?")), {(-a).toDb(), before.toDb()})
                                     : d.exec(update.arg(x.moneyAdd("Amount", "?")), {a.toDb(), before.toDb()});
            d.exec("INSERT INTO Balances (Step) VALUES (?)", {a.toDb()});
        }
        QVERIFY2(changed == 1, qPrintable(at));
        QVERIFY2(d.query("SELECT Amount FROM Balances WHERE ID = 1").first().money("Amount") == now, qPrintable(at));
        // Stored as the amount itself: equal to it bound, and to it stored
        // from bound text.
        QVERIFY2(d.scalar("SELECT COUNT(*) FROM Balances WHERE Amount = ?", {now.toDb()}).toInt() == 1, qPrintable(at));
        d.exec("UPDATE Balances SET Other = ? WHERE ID = 1", {now.toDb()});
        QVERIFY2(d.scalar("SELECT COUNT(*) FROM Balances WHERE (Amount <> Other) IS TRUE").toInt() == 0, qPrintable(at));
        // It covers itself exactly, and not a unit more.
        QVERIFY2(d.scalar("SELECT COUNT(*) FROM Balances WHERE ID = 1 AND " + covers, {now.toDb()}).toInt() == 1,
                 qPrintable(at));
        QVERIFY2(d.scalar("SELECT COUNT(*) FROM Balances WHERE ID = 1 AND " + covers,
                          {(now + Money::fromUnits(1)).toDb()}).toInt() == 0,
                 qPrintable(at));
        QVERIFY2(d.scalar(QStringLiteral("SELECT COUNT(*) FROM Balances WHERE ID = 1 AND %1 = 0")
                              .arg(x.moneySub(x.moneySub("Amount", "Other"), "?")),
                          {Money().toDb()}).toInt() == 1,
                 qPrintable(at));
    }
    QCOMPARE(d.query("SELECT SUM(Step) AS S FROM Balances").first().money("S"), added);
    // A null amount stays null, as with the operators.
    QVERIFY(d.scalar("SELECT " + x.moneyAdd("Amount", "?") + " FROM Balances WHERE ID = 2", {now.toDb()}).isNull());
}

// A text longer than its column's width is refused on both engines
// (PostgreSQL by itself); code columns have none there, and blanks beyond the
// width are cut there rather than refused.
void TestDatabase::textWidths()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& d = t.db();
    const db::Dialect& x = d.dialect();
    d.exec(QStringLiteral("CREATE TABLE Texts (ID %1, Code %2, Name %3, Note %4, Body %5)")
               .arg(x.columnType(ColumnType::Identity), x.columnType(ColumnType::VarChar, 5, true),
                    x.columnType(ColumnType::VarChar, 5), x.columnType(ColumnType::NVarChar, 6),
                    x.columnType(ColumnType::Text)));
    // Note widened to 8, which SQLite's declaration does not show.
    const QString widen = x.widenColumnSql("Texts", "Note", 8);
    if (!widen.isEmpty()) d.exec(widen);
    // A text over its width kept from before the checks (PostgreSQL never
    // took one) does not stop the rest of its row from changing.
    if (engine == "sqlite") d.exec("INSERT INTO Texts (ID, Name) VALUES (100, 'abcdefgh')");
    const QHash<QString, int> wider{{"texts.note", 8}};
    for (const QString& sql : x.textWidthSql(d, wider)) d.exec(sql);
    QCOMPARE(x.textWidthSql(d, wider), QStringList());
    if (engine == "sqlite") {
        QVERIFY(d.tryExec("UPDATE Texts SET Note = 'n', Name = Name WHERE ID = 100"));
        QVERIFY(!d.tryExec("UPDATE Texts SET Name = 'abcdefghi' WHERE ID = 100"));
        d.exec("DELETE FROM Texts WHERE ID = 100");
    }

    const struct {
        const char* column;
        QString text;
        bool kept;
    } cases[] = {
        {"Name", "abcde", true},
        {"Name", "abcdef", false},
        {"Name", QString(5, u'字'), true},
        {"Name", QString(6, u'字'), false},
        {"Name", "abcde   ", true},
        {"Name", "abcd e ", false},
        {"Code", "abcdefghij", true},
        {"Note", "12345678", true},
        {"Note", "123456789", false},
        {"Body", QString(5000, u'x'), true},
    };
    d.exec("INSERT INTO Texts (Name) VALUES ('x')");
    const qint64 row = d.lastInsertId();
    for (const auto& c : cases) {
        const QString what = QStringLiteral("%1 of %2").arg(QString::fromLatin1(c.column)).arg(c.text.size());
        for (const QString& sql : {QStringLiteral("INSERT INTO Texts (%1) VALUES (?)"),
                                   QStringLiteral("UPDATE Texts SET %1 = ? WHERE ID = ?")}) {
            QString reason;
            QVariantList values{c.text};
            if (sql.startsWith("UPDATE")) values << row;
            const bool kept = d.tryExec(sql.arg(QString::fromLatin1(c.column)), values, &reason);
            QVERIFY2(kept == c.kept, qPrintable(what + ": " + reason));
            if (!kept) QVERIFY2(reason.contains("value too long"), qPrintable(reason));
        }
    }
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Texts").toInt(), 1 + 6);
}

void TestDatabase::quotedTextBound()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    createLedger(t.db());
    const QString nasty = QStringLiteral("a'b\"c'); DROP TABLE Ledger; --") + QString(270, u'字');
    QCOMPARE(nasty.size(), 300);
    t.db().exec("INSERT INTO Ledger (Code, Remark) VALUES (?, ?)", {"q1", nasty});
    QCOMPARE(t.db().scalar("SELECT Remark FROM Ledger WHERE Remark = ?", {nasty}).toString(), nasty);
    QVERIFY(t.db().tableExists("Ledger"));
}

void TestDatabase::rollbackLeavesNoRow()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    createLedger(t.db());
    {
        db::Transaction tx(t.db());
        t.db().exec("INSERT INTO Ledger (Code) VALUES ('x')");
        QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Ledger").toInt(), 1);
        // Leaving the scope without commit rolls back, as an error would.
    }
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Ledger").toInt(), 0);
    // A failing statement inside a transaction: the whole of it goes.
    try {
        db::Transaction tx(t.db());
        t.db().exec("INSERT INTO Ledger (Code) VALUES ('y')");
        t.db().exec("INSERT INTO NoSuchTable (Code) VALUES ('y')");
        tx.commit();
        QFAIL("the second insert must fail");
    } catch (const db::DbError&) {
    }
    QVERIFY(!t.db().inTransaction());
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Ledger").toInt(), 0);
    db::Transaction tx(t.db());
    t.db().exec("INSERT INTO Ledger (Code) VALUES ('z')");
    const qint64 id = t.db().lastInsertId();
    tx.commit();
    QCOMPARE(t.db().scalar("SELECT ID FROM Ledger WHERE Code = 'z'").toLongLong(), id);
}

// Codes left in Ledger after an outer transaction with one inner piece of
// work, for each way the two can end.
void TestDatabase::nestedTransactions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("inner");   // commit, rollback, fail (caught by the caller)
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<QString>("left");
    const struct { const char* inner; bool outer; const char* left; } cases[] = {
        {"commit", true, "a,b,c"},
        {"rollback", true, "a,c"},
        {"fail", true, "a,c"},
        {"commit", false, ""},
        {"rollback", false, ""},
    };
    for (const QString& e : TestDb::engines())
        for (const auto& c : cases)
            QTest::newRow(qPrintable(QStringLiteral("%1 inner %2, outer %3").arg(e, c.inner, c.outer ? "commit" : "rollback")))
                << e << QString(c.inner) << c.outer << QString(c.left);
}

void TestDatabase::nestedTransactions()
{
    QFETCH(QString, engine);
    QFETCH(QString, inner);
    QFETCH(bool, outerCommits);
    QFETCH(QString, left);
    TestDb t(engine);
    db::Database& d = t.db();
    createLedger(d);
    {
        db::Transaction outer(d);
        d.exec("INSERT INTO Ledger (Code) VALUES ('a')");
        try {
            db::Transaction in(d);
            QVERIFY(!in.isOutermost());
            d.exec("INSERT INTO Ledger (Code) VALUES ('b')");
            if (inner == u"fail") d.exec("INSERT INTO NoSuchTable (Code) VALUES ('b')");
            if (inner == u"commit") in.commit();
            if (inner == u"rollback") in.rollback();
        } catch (const db::DbError&) {
            QCOMPARE(inner, QStringLiteral("fail"));
        }
        // The caller's transaction is still usable after the inner one ended.
        d.exec("INSERT INTO Ledger (Code) VALUES ('c')");
        QVERIFY(d.inTransaction());
        if (outerCommits) outer.commit();
    }
    QVERIFY(!d.inTransaction());
    QStringList codes;
    for (const auto& r : d.query("SELECT Code FROM Ledger ORDER BY Code")) codes << r.text("Code");
    QCOMPARE(codes.join(','), left);
}

void TestDatabase::failedStatementSpoilsItsLevel()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& d = t.db();
    createLedger(d);
    // A failure swallowed by the caller without a savepoint of its own:
    // committing must refuse and undo all, never commit half or report
    // success for a transaction the server threw away.
    {
        db::Transaction tx(d);
        d.exec("INSERT INTO Ledger (Code) VALUES ('a')");
        QVERIFY(!d.tryExec("INSERT INTO NoSuchTable (Code) VALUES ('a')"));
        QVERIFY_THROWS_EXCEPTION(db::DbError, tx.commit());
    }
    QVERIFY(!d.inTransaction());
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Ledger").toInt(), 0);
    // The same failure inside an inner piece that commits: refused there,
    // its work undone, and the caller goes on and commits its own.
    {
        db::Transaction tx(d);
        d.exec("INSERT INTO Ledger (Code) VALUES ('a')");
        {
            db::Transaction in(d);
            d.exec("INSERT INTO Ledger (Code) VALUES ('b')");
            QVERIFY(!d.tryExec("INSERT INTO NoSuchTable (Code) VALUES ('b')"));
            QVERIFY_THROWS_EXCEPTION(db::DbError, in.commit());
        }
        tx.commit();
    }
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Ledger").toInt(), 1);
    // Savepoints three deep, the middle one undone.
    {
        db::Transaction tx(d);
        db::Transaction one(d);
        d.exec("INSERT INTO Ledger (Code) VALUES ('x1')");
        {
            db::Transaction two(d);
            d.exec("INSERT INTO Ledger (Code) VALUES ('x2')");
            db::Transaction three(d);
            d.exec("INSERT INTO Ledger (Code) VALUES ('x3')");
            three.commit();
        }
        one.commit();
        tx.commit();
    }
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Ledger WHERE Code LIKE 'x%'").toInt(), 1);
}

void TestDatabase::serverFunctions()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    createLedger(t.db());
    // Read back through a row, which gives datetimes as text on both engines.
    // The server here is this machine: its local time, to the second, read
    // between two readings of this one's clock.
    const QDateTime before = QDateTime::currentDateTime();
    t.db().exec("INSERT INTO Ledger (Code, At) VALUES ('now', GETDATE())");
    const QDateTime after = QDateTime::currentDateTime();
    const QString stored = t.db().query("SELECT At FROM Ledger").first().text("At");
    const QRegularExpression moment("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    QVERIFY2(moment.match(stored).hasMatch(), qPrintable(stored));
    const QDateTime at = QDateTime::fromString(stored, "yyyy-MM-dd hh:mm:ss");
    QVERIFY2(before.addMSecs(-before.time().msec()) <= at && at <= after, qPrintable(stored));

    const QString a = t.db().scalar("SELECT NEWID()").toString();
    const QString b = t.db().scalar("SELECT NEWID()").toString();
    QCOMPARE(a.size(), 36);
    QVERIFY(a != b);

    struct Case { const char* part; const char* from; const char* to; qint64 diff; };
    const Case cases[] = {
        {"minute", "2026-01-01 10:59:59", "2026-01-01 11:00:00", 1},
        {"hour", "2026-01-01 10:59:59", "2026-01-01 11:00:00", 1},
        {"day", "2026-01-01 23:59:59", "2026-01-02 00:00:01", 1},
        {"second", "2026-01-01 10:00:00", "2026-01-01 10:01:30", 90},
        {"minute", "2026-01-01 10:30:00", "2026-01-01 10:00:00", -30},
        {"month", "2025-12-31 00:00:00", "2026-01-01 00:00:00", 1},
        {"n", "2026-03-01 00:00:00", "2026-03-01 01:00:00", 60},
    };
    for (const Case& c : cases) {
        const QVariant d = t.db().scalar("SELECT DATEDIFF(?, ?, ?)", {c.part, c.from, c.to});
        QVERIFY2(d.toLongLong() == c.diff, qPrintable(QString("%1 %2 %3 gave %4").arg(c.part, c.from, c.to, d.toString())));
    }
    const auto added = t.db().query("SELECT DATEADD('minute', 90, ?) AS T", {"2026-01-01 23:00:00"});
    QCOMPARE(added.first().text("T"), QString("2026-01-02 00:30:00"));
    // The server functions inside a comparison against a stored moment (one
    // that holds whichever second or day the clock has turned to since).
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Ledger WHERE At <= GETDATE() "
                           "AND DATEDIFF('second', At, GETDATE()) BETWEEN 0 AND 86400").toInt(), 1);
}

void TestDatabase::catalogue()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    createLedger(t.db());
    QVERIFY(t.db().tableExists("ledger"));
    QVERIFY(!t.db().tableExists("Nothing"));
    QVERIFY(t.db().columnExists("Ledger", "remark"));
    QVERIFY(!t.db().columnExists("Ledger", "Missing"));
    QCOMPARE(t.db().columnWidth("Ledger", "Remark"), 300);
    QCOMPARE(t.db().columnWidth("Ledger", "Missing"), -1);
    QCOMPARE(t.db().columnWidth("Nothing", "Remark"), -1);
    // Widening, where the engine has widths to widen.
    const QString widen = t.db().dialect().widenColumnSql("Ledger", "Remark", 400);
    if (!widen.isEmpty()) {
        t.db().exec(widen);
        QCOMPARE(t.db().columnWidth("Ledger", "Remark"), 400);
    }
}

void TestDatabase::caseInsensitiveCodes()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    createLedger(t.db());
    t.db().exec("INSERT INTO Ledger (Code) VALUES ('A01')");
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Ledger WHERE Code = ?", {"a01"}).toInt(), 1);
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Ledger WHERE Code LIKE ?", {"a0%"}).toInt(), 1);
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Ledger WHERE Code IN (?, ?)", {"x", "a01"}).toInt(), 1);
}

// A result's columns read by name however the program spells it: PostgreSQL
// lower-cases unquoted names, SQLite keeps them as written.
void TestDatabase::columnsByName()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    const db::RecordSet rs = t.db().query(QStringLiteral("SELECT 1 AS Amount, 2 AS amount, 3 AS 金额, 4 AS \"Émis\""));
    QCOMPARE(rs.size(), 1);
    const db::Row& r = rs.first();
    for (const char* name : {"Amount", "amount", "AMOUNT", "aMoUnT"})
        QCOMPARE(r.value(QString::fromLatin1(name)).toInt(), 1); // the first of equal names
    QCOMPARE(r.value(QStringLiteral("金额")).toInt(), 3);
    QCOMPARE(r.value(QStringLiteral("éMIS")).toInt(), 4);
    QVERIFY(!r.has(QStringLiteral("Amoun")));
    QVERIFY(!r.has(QStringLiteral("Amounts")));
    QVERIFY(!r.has(QString()));
    QVERIFY(r.value(QStringLiteral("金")).isNull());
}

// Enough columns that names share their places in the index: each is
// found, and only by its own name.
void TestDatabase::wideIndex()
{
    QStringList names;
    for (int i = 0; i < 200; ++i) names << QStringLiteral("Col_%1").arg(i);
    const auto index = db::ColumnIndex::of(names);
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(index->find(names.at(i)), i);
        QCOMPARE(index->find(names.at(i).toUpper()), i);
        QCOMPARE(index->find(names.at(i) + u'x'), -1);
    }
    QCOMPARE(db::ColumnIndex::of({})->find(u"ID"), -1);
}

// The rows of a set read the set's values: a row taken out of it, copied
// or moved, keeps them after the set is gone, and so does a copy of the set.
void TestDatabase::rowsOutliveTheirSet()
{
    db::Row copied, moved, assigned;
    QVector<db::Row> list;
    db::RecordSet copy;
    {
        const db::RecordSet rs = db::RecordSet::fromRows({"Code", "Amount"}, {{"A01", "1.50"}, {"A02", "2.25"}});
        copied = rs.at(1);
        db::Row one = rs.first();
        moved = std::move(one);
        db::Row other(rs.at(1));
        assigned = other;
        other = rs.at(0);
        list = QVector<db::Row>(rs.begin(), rs.end());
        copy = rs;
    }
    QCOMPARE(copied.text("code"), QStringLiteral("A02"));
    QCOMPARE(moved.money("AMOUNT"), Money::parse("1.50"));
    QCOMPARE(assigned.text("Code"), QStringLiteral("A02"));
    QCOMPARE(list.at(1).money("amount"), Money::parse("2.25"));
    QCOMPARE(copy.size(), 2);
    QCOMPARE(copy.at(0).text("Code"), QStringLiteral("A01"));
    // A row of fewer values than columns reads null in the rest.
    const db::RecordSet ragged = db::RecordSet::fromRows({"A", "B"}, {{1}});
    QVERIFY(ragged.first().isNull("B"));
    QCOMPARE(ragged.first().size(), 2);
}

void TestDatabase::errorsCarryReason()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    try {
        t.db().query("SELECT Nope FROM Nowhere");
        QFAIL("query must fail");
    } catch (const db::DbError& e) {
        QVERIFY2(e.reason().contains("nowhere", Qt::CaseInsensitive), qPrintable(e.reason()));
    }
    QString reason;
    QVERIFY(!t.db().tryExec("DELETE FROM Nowhere", {}, &reason));
    QVERIFY(!reason.isEmpty());
    // The connection is still usable after the failures.
    QCOMPARE(t.db().scalar("SELECT 1").toInt(), 1);
}

// The session ended under the connection, and the server away. The wait for
// a try to log in again is the station's own: a statement on the windows'
// thread that starts one waits for it a moment only, and is told meanwhile
// that the connection is still away; the next step is then taken as a
// cashier takes it, again a moment later.
void TestDatabase::lostServer()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG");
    TestDb t("pg");
    db::Database& d = t.db();
    createLedger(d);
    auto other = t.openAnother();
    const StationsHold hold;
    // Another session ends ours, as a server restart or a dropped network would.
    const auto endOurs = [&] {
        other->exec("SELECT pg_terminate_backend(?, 5000)", {d.scalar("SELECT pg_backend_pid()")});
    };
    const auto count = [&](const QString& code) {
        return asACashier([&] { return d.scalar("SELECT COUNT(*) FROM Ledger WHERE Code = ?", {code}); }).toInt();
    };
    const auto failsAsLost = [](const std::function<void()>& work) {
        try {
            work();
        } catch (const db::DbError& e) {
            return e.lostConnection() && !e.reason().isEmpty();
        }
        return false;
    };

    // Between statements: the next read opens the connection again, with one
    // login however often it is asked meanwhile, and is answered.
    const int before = d.scalar("SELECT pg_backend_pid()").toInt();
    const int logins = d.loginAttempts();
    endOurs();
    QCOMPARE(asACashier([&] { return d.scalar("SELECT COUNT(*) FROM Ledger"); }).toInt(), 0);
    QCOMPARE(d.loginAttempts(), logins + 1);
    QVERIFY(d.scalar("SELECT pg_backend_pid()").toInt() != before);
    // Prepared again as at the login: the server functions answer.
    QVERIFY(!d.scalar("SELECT GETDATE()").toString().isEmpty());

    // Inside a transaction: nothing of it is carried over to the new
    // connection, neither its later statements nor its commit.
    {
        db::Transaction tx(d);
        d.exec("INSERT INTO Ledger (Code) VALUES ('a')");
        endOurs();
        QVERIFY(failsAsLost([&] { d.exec("INSERT INTO Ledger (Code) VALUES ('b')"); }));
        QVERIFY(failsAsLost([&] { d.exec("INSERT INTO Ledger (Code) VALUES ('c')"); }));
        QVERIFY(failsAsLost([&] { tx.commit(); }));
    }
    QVERIFY(!d.inTransaction());
    QCOMPARE(count("a") + count("b") + count("c"), 0);
    // The same work again succeeds.
    asACashier([&] {
        db::Transaction tx(d);
        d.exec("INSERT INTO Ledger (Code) VALUES ('a')");
        tx.commit();
    });
    QCOMPARE(count("a"), 1);

    // A write outside a transaction that meets the loss is reported, not
    // run again: it might have been done before the connection went.
    endOurs();
    QVERIFY(failsAsLost([&] { d.exec("INSERT INTO Ledger (Code) VALUES ('d')"); }));
    QCOMPARE(count("d"), 0);

    // While the server refuses connections every statement fails as a lost
    // connection, with a reason; once it accepts them again work goes on.
    other.reset();
    t.serverGoesAway();
    QVERIFY(failsAsLost([&] { d.scalar("SELECT 1"); }));
    QVERIFY(failsAsLost([&] { d.scalar("SELECT 1"); }));
    QVERIFY(failsAsLost([&] { db::Transaction tx(d); }));
    t.serverComesBack();
    QCOMPARE(asACashier([&] { return d.scalar("SELECT COUNT(*) FROM Ledger"); }).toInt(), 1);
}

void TestDatabase::preparedStatementsReused()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& d = t.db();
    createLedger(d);
    const QString insert = QStringLiteral("INSERT INTO Ledger (Code, Amount) VALUES (?, ?)");
    for (int i = 1; i <= 5; ++i) d.exec(insert, {QStringLiteral("c%1").arg(i), Money::fromInt(i).toDb()});
    const QString select = QStringLiteral("SELECT Code, Amount FROM Ledger WHERE Amount >= ? ORDER BY Code");
    const db::RecordSet first = d.query(select, {Money::fromInt(4).toDb()});
    // The same statement again while the first result is still in hand:
    // each keeps its own rows.
    const db::RecordSet second = d.query(select, {Money::fromInt(2).toDb()});
    QCOMPARE(first.size(), 2);
    QCOMPARE(first.at(0).text("Code"), QString("c4"));
    QCOMPARE(first.at(1).money("amount"), Money::fromInt(5));
    QCOMPARE(second.size(), 4);
    QCOMPARE(second.first().text("Code"), QString("c2"));
    QCOMPARE(d.scalar(select, {Money::fromInt(6).toDb()}), QVariant());
    QCOMPARE(d.exec("UPDATE Ledger SET Remark = ? WHERE Code = ?", {"x", "c1"}), 1);
    QCOMPARE(d.exec("UPDATE Ledger SET Remark = ? WHERE Code = ?", {"y", "none"}), 0);
    // Fewer values than before for the same text: refused, never filled up
    // with the values of the earlier call.
    QVERIFY_THROWS_EXCEPTION(db::DbError, d.exec(insert, {QStringLiteral("c9")}));
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Ledger WHERE Code = 'c9'").toInt(), 0);
    if (engine == u"pg")
        QCOMPARE(d.scalar("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE ?",
                          {"%Amount >= $1 ORDER BY Code"}).toInt(), 1);

    // Many different statements: every one answers right, and the server
    // keeps a bounded number of them prepared.
    constexpr int kDistinct = 300;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kDistinct; ++i)
            QCOMPARE(d.scalar(QStringLiteral("SELECT COUNT(*) + %1 FROM Ledger WHERE Code = ?").arg(i), {"c3"}).toInt(), i + 1);
    if (engine == u"pg") {
        const int kept = d.scalar("SELECT COUNT(*) FROM pg_prepared_statements").toInt();
        QVERIFY2(kept > 0 && kept < kDistinct, qPrintable(QString::number(kept)));
    }
}

void TestDatabase::schemaChangeBetweenRuns()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& d = t.db();
    createLedger(d);
    d.exec("INSERT INTO Ledger (Code) VALUES ('a')");
    const QString all = QStringLiteral("SELECT * FROM Ledger WHERE Code = ?");
    QCOMPARE(d.query(all, {"a"}).columns().size(), 5);

    // On this connection.
    d.exec("ALTER TABLE Ledger ADD Extra1 INTEGER");
    d.exec("UPDATE Ledger SET Extra1 = 7");
    QCOMPARE(d.query(all, {"a"}).first().toInt("Extra1"), 7);

    // By another workstation, between two runs here.
    auto other = t.openAnother();
    other->exec("ALTER TABLE Ledger ADD Extra2 INTEGER");
    other->exec("UPDATE Ledger SET Extra2 = 8");
    other.reset();
    const db::RecordSet rs = d.query(all, {"a"});
    QCOMPARE(rs.columns().size(), 7);
    QCOMPARE(rs.first().toInt("Extra2"), 8);

    // Undone by a rollback: statements prepared in between go with it.
    {
        db::Transaction tx(d);
        d.exec("ALTER TABLE Ledger ADD Extra3 INTEGER");
        QCOMPARE(d.query(all, {"a"}).columns().size(), 8);
    }
    QCOMPARE(d.query(all, {"a"}).columns().size(), 7);
    {
        db::Transaction tx(d);
        {
            db::Transaction in(d);
            d.exec("ALTER TABLE Ledger ADD Extra4 INTEGER");
            QCOMPARE(d.query(all, {"a"}).columns().size(), 8);
        }
        QCOMPARE(d.query(all, {"a"}).columns().size(), 7);
        tx.commit();
    }
    d.exec("DROP TABLE Ledger");
    QVERIFY_THROWS_EXCEPTION(db::DbError, d.query(all, {"a"}));
    createLedger(d);
    QVERIFY(d.query(all, {"a"}).isEmpty());

    // Changed elsewhere, then read inside a transaction here. PostgreSQL
    // refuses the outdated statement there, and the transaction can only be
    // rolled back; the next attempt reads afresh.
    other = t.openAnother();
    other->exec("ALTER TABLE Ledger ADD Extra5 INTEGER");
    other.reset();
    {
        db::Transaction tx(d);
        if (engine == u"pg") {
            QVERIFY_THROWS_EXCEPTION(db::DbError, d.query(all, {"a"}));
        } else {
            QCOMPARE(d.query(all, {"a"}).columns().size(), 6);
            QCOMPARE(d.query(all, {"a"}).columns().size(), 6);
            tx.commit();
        }
    }
    QCOMPARE(d.query(all, {"a"}).columns().size(), 6);
}

void TestDatabase::failureLeavesStatementUsable()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& d = t.db();
    d.exec("CREATE TABLE Keyed (Code VARCHAR(20) NOT NULL UNIQUE, Amount " + d.dialect().columnType(ColumnType::Money) + ")");
    const QString insert = QStringLiteral("INSERT INTO Keyed (Code, Amount) VALUES (?, ?)");
    d.exec(insert, {"a", Money::fromInt(1).toDb()});
    try {
        d.exec(insert, {"a", Money::fromInt(2).toDb()});
        QFAIL("a duplicate must fail");
    } catch (const db::DbError& e) {
        QVERIFY(!e.reason().isEmpty());
    }
    d.exec(insert, {"b", Money::fromInt(3).toDb()});

    // A statement first prepared inside a transaction that fails and is
    // rolled back serves again afterwards.
    const QString sum = QStringLiteral("SELECT SUM(Amount) FROM Keyed WHERE Code <> ?");
    {
        db::Transaction tx(d);
        QCOMPARE(Money::fromDb(d.scalar(sum, {"x"})), Money::fromInt(4));
        d.exec(insert, {"c", Money::fromInt(5).toDb()});
        QVERIFY(!d.tryExec(insert, {"a", Money::fromInt(6).toDb()}));
        QVERIFY_THROWS_EXCEPTION(db::DbError, tx.commit());
    }
    QCOMPARE(Money::fromDb(d.scalar(sum, {"x"})), Money::fromInt(4));
    d.exec(insert, {"c", Money::fromInt(5).toDb()});
    QCOMPARE(Money::fromDb(d.scalar(sum, {"b"})), Money::fromInt(6));
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
