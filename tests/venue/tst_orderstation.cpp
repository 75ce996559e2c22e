// cashier-venue --add-order: an order station's pending line on a hand tag,
// as the cashier's selection expects it, refused for codes the venue lacks.
#include "TestDb.h"
#include "TestVenue.h"
#include "venue/OrderStation.h"

#include <QProcess>
#include <QTest>

// Checks an order station's order twice over: by calling addStationOrder in the test's own
// process, and by running the program as a child process on the same database. Both ways the
// stored rows are read back with plain SQL, so the checks rest on what was written and not only on
// the reported result. Each data row gets a database of its own on the engine it names. The
// refusal cases also count rows afterwards, since a refused order must leave nothing behind.
class TestOrderStation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesPendingLine_data() { ENGINE_DATA(); }
    void writesPendingLine();
    void refusals_data();
    void refusals();
    void commandLine_data() { ENGINE_DATA(); }
    void commandLine();
};

// The two orders depend on their sequence: the second is expected to find the tag already out and
// to get a higher line ID and another SourceId than the first.
void TestOrderStation::writesPendingLine()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    // Typed in another letter case and with blanks, as a person would.
    venue::StationOrder o{" a01 ", TestVenue::Massage, Money::fromInt(2), TestVenue::Technician, TestVenue::Room};
    const venue::StationResult r = venue::addStationOrder(t.db(), o);
    QVERIFY(r.lineId > 0);
    QVERIFY(r.issued); // the tag was not out yet
    // Fetched by the returned ID, then compared with the venue's own codes: the typed " a01 " must
    // have been stored as the tag's proper code.
    const db::Row line = t.db().query("SELECT * FROM Center_Orders WHERE ID = ?", {r.lineId}).first();
    QCOMPARE(line.text("HandCode"), TestVenue::HandTag);
    QCOMPARE(line.text("PriceId"), TestVenue::Massage);
    QCOMPARE(line.text("EmpCode"), TestVenue::Technician);
    QCOMPARE(line.text("HouseCode"), TestVenue::Room);
    QCOMPARE(line.money("ItemNum"), Money::fromInt(2));
    QCOMPARE(line.money("ItemMoney"), Money::fromInt(196)); // 98 a unit
    // Zero in both columns is what marks the line as pending.
    QCOMPARE(line.toInt("OrderID"), 0);
    QCOMPARE(line.toInt("BillID"), 0);
    QCOMPARE(line.toInt("WorkSele"), 1);
    // A line with a technician starts with the work running: a start time but no end. The goods
    // line below, without a technician, has no start time.
    QVERIFY(!line.isNull("WorkStartTime"));
    QVERIFY(line.isNull("WorkEndTime"));
    QVERIFY(!line.isNull("ModiTime"));
    QVERIFY(line.toInt("SourceId") > 0);
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Hand_Send_Recv WHERE HandCode = 'A01' AND BackTime IS NULL").toInt(), 1);

    // A second order on the tag: its own sheet, the tag stays issued once.
    const venue::StationResult r2 = venue::addStationOrder(t.db(), {"A01", TestVenue::Goods, Money::fromInt(-1), {}, {}});
    QVERIFY(r2.lineId > r.lineId);
    QVERIFY(!r2.issued);
    const db::Row goods = t.db().query("SELECT * FROM Center_Orders WHERE ID = ?", {r2.lineId}).first();
    // A negative quantity is accepted and carries its sign into the amount: -1 at 10 a unit gives
    // -10.
    QCOMPARE(goods.money("ItemMoney"), Money::fromInt(-10));
    QCOMPARE(goods.text("EmpCode"), QString());
    QVERIFY(goods.isNull("WorkStartTime"));
    QVERIFY(goods.toInt("SourceId") != line.toInt("SourceId"));
    // Unlike the count after the first order, this one has no BackTime condition, so a returned
    // and reissued tag would show up as a second row.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Hand_Send_Recv WHERE HandCode = 'A01'").toInt(), 1);
}

// Adds the engine column itself, because every refusal case is repeated for each engine.
void TestOrderStation::refusals_data()
{
    QTest::addColumn<QString>("engine");
    // Read by position in refusals(), so a row needs all five strings, with "" for no technician
    // or no room.
    QTest::addColumn<QStringList>("order"); // hand item qty emp room
    QTest::addColumn<QString>("refusal");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "unknown tag") << QStringList{"Z99", "301", "1", "", ""} << "no hand tag Z99";
        // The quote would end an SQL string literal if the code were pasted into the statement. It
        // must count as just another unknown code and come back unchanged in the message.
        TestDb::newRow(e, "quote in tag") << QStringList{"A0'1", "301", "1", "", ""} << "no hand tag A0'1";
        TestDb::newRow(e, "unknown item") << QStringList{"A01", "777", "1", "", ""} << "no item 777";
        TestDb::newRow(e, "unknown technician") << QStringList{"A01", "101", "1", "99", ""} << "no technician 99";
        TestDb::newRow(e, "unknown room") << QStringList{"A01", "101", "1", "", "999"} << "no room 999";
        TestDb::newRow(e, "zero quantity") << QStringList{"A01", "301", "0", "", ""} << "must not be 0";
    }
}

void TestOrderStation::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, order);
    QFETCH(QString, refusal);
    TestDb t(engine);
    TestVenue v(t.db());
    const venue::StationResult r =
        venue::addStationOrder(t.db(), {order[0], order[1], Money::parse(order[2]), order[3], order[4]});
    QCOMPARE(r.lineId, 0);
    QVERIFY2(r.refusal.contains(refusal), qPrintable(r.refusal));
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Center_Orders").toInt(), 0);
    // The tag must not be issued either, even where the tag itself is known and only the item,
    // technician, room or quantity is refused.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Hand_Send_Recv").toInt(), 0);
}

void TestOrderStation::commandLine()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    const QStringList target = t.db().engine() == db::Engine::Sqlite ? QStringList{"--sqlite", t.info().database}
                                                                     : QStringList{"--pg", t.info().toConninfo()};
    // Gives -1 when the program crashes or runs past 60 seconds, so neither can pass for exit code
    // 0. After a timeout, out and err still hold the previous run's text.
    auto run = [](const QStringList& args, QString* out, QString* err) {
        QProcess p;
        p.start(QStringLiteral(CASHIER_VENUE_BIN), args);
        if (!p.waitForFinished(60000)) return -1;
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QString out, err;
    // No venue yet.
    QVERIFY(run(target + QStringList{"--add-order", "A01", "301"}, &out, &err) != 0);
    // Filling needs an empty database, so this also shows that the failed order above created
    // nothing.
    QVERIFY2(run(target + QStringList{"--demo"}, &out, &err) == 0, qPrintable(err));
    // The demo venue brings pending lines of its own, so the final count is taken relative to this
    // one.
    const int before = t.db().scalar("SELECT COUNT(*) FROM Center_Orders").toInt();

    QVERIFY2(run(target + QStringList{"--add-order", "A05", "101", "--qty", "2", "--emp", "08", "--room", "101"}, &out,
                 &err)
                 == 0,
             qPrintable(err));
    QVERIFY2(out.contains("Order line"), qPrintable(out));
    const db::RecordSet added = t.db().query("SELECT * FROM Center_Orders WHERE HandCode = 'A05'");
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().money("ItemNum"), Money::fromInt(2));
    QCOMPARE(added.first().text("EmpCode"), QStringLiteral("08"));
    QCOMPARE(added.first().text("HouseCode"), QStringLiteral("101"));
    QCOMPARE(added.first().toInt("OrderID"), 0);

    // Refusals write nothing.
    QVERIFY(run(target + QStringList{"--add-order", "A05", "nope"}, &out, &err) != 0);
    QVERIFY2(err.contains("no item nope"), qPrintable(err));
    // These three are judged by exit code alone: an order without its item, a quantity that is no
    // number, and a quantity without an order.
    QVERIFY(run(target + QStringList{"--add-order", "A05"}, &out, &err) != 0);
    QVERIFY(run(target + QStringList{"--add-order", "A05", "301", "--qty", "x"}, &out, &err) != 0);
    QVERIFY(run(target + QStringList{"--qty", "2"}, &out, &err) != 0);
    // One more than before covers all four refusals at once: only the accepted order on A05 was
    // added.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Center_Orders").toInt(), before + 1);
}

QTEST_MAIN(TestOrderStation)
#include "tst_orderstation.moc"
