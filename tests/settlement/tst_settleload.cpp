// Settlement under load and under SIGKILL: workstations settling the same
// working bills at once on the server, and a settling process killed at
// random points; the books must show every bill settled once in full or
// still open, every shared voucher taken by one bill at most, and the money
// booked equal to the money taken.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "settleload/SettleLoad.h"
#include "settlement/SettleSteps.h"
#include "LoadedWait.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <csignal>

using settleload::BooksCheck;

namespace {

QStringList childArgs(const TestDb& t)
{
    const db::ConnectionInfo& info = t.info();
    if (info.engine() == db::Engine::Sqlite) return {QStringLiteral("--sqlite"), info.database};
    return {QStringLiteral("--pg"), info.toConninfo()};
}

} // namespace

class TestSettleLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workstationsAtOnce_data();
    void workstationsAtOnce();
    void booksCheckFindsFaults_data();
    void booksCheckFindsFaults();
    void killedAtRandomPoints_data() { ENGINE_DATA(); }
    void killedAtRandomPoints();
    void sqliteOnlyWithSettleOpen();
};

void TestSettleLoad::workstationsAtOnce_data()
{
    QTest::addColumn<bool>("neverReuse");
    QTest::newRow("default numbering") << false;
    QTest::newRow("codes never reused") << true;
}

// Four workstations, each bill tried by two of them at about the same time.
// In runs of nine bills, bills 1, 4, 7 | 10, 13, 16 | ... | 37, 40 name one
// voucher each and race for it: 5 vouchers over 14 bills, so 9 bills are
// refused for their voucher and stay open.
void TestSettleLoad::workstationsAtOnce()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    QFETCH(bool, neverReuse);
    TestDb t(QStringLiteral("pg"));
    settleload::VenueOptions v;
    v.bills = 40;
    v.neverReuseCodes = neverReuse;
    settleload::prepareVenue(t.share(), v);

    settleload::LoadOptions o;
    o.workstations = 4;
    const settleload::LoadReport r = settleload::runLoad(t.info(), o);
    QVERIFY2(r.faults.isEmpty(), qPrintable(settleload::describe(r)));
    QCOMPARE(r.books.vouchers, 5);
    QCOMPARE(r.books.vouchersUsed, 5);
    QCOMPARE(r.settled, 31);
    QCOMPARE(r.books.settled, 31);
    QCOMPARE(r.books.open, 9);
    QCOMPARE(r.books.refused, 9);
    QCOMPARE(r.taken, r.books.settledMoney);
    QCOMPARE(r.taken, r.books.booked);
    // Every other try found its bill settled by the other workstation, or
    // the bill's voucher taken by another bill.
    QVERIFY(r.voucherRefusals >= 9);
    QCOMPARE(r.conflicts + r.voucherRefusals + r.settled, 80);
}

// The check itself: a bill left half, a payment line lost, a line charged on
// two bills, a code given twice and a voucher used twice are each found.
// Bills 1 and 4 name one voucher: bill 1 took it, so bill 4 stays open.
void TestSettleLoad::booksCheckFindsFaults_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("settleAfter"); // a bill settled after the damage, 0 for none
    QTest::addColumn<QString>("fault");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "open bill lost a working line")
            << "DELETE FROM OrderTemp WHERE OrderID = (SELECT MIN(OrderID) FROM Load_Bills WHERE BillNo = 3)"
            << 0 << "bill 3 half settled";
        TestDb::newRow(e, "open bill's order line released")
            << "UPDATE Center_Orders SET BillID = 0, OrderID = 0 WHERE ID = (SELECT MIN(CenterID) FROM Load_Bills "
               "WHERE BillNo = 3)"
            << 0 << "open bill 3 lost";
        TestDb::newRow(e, "payment line lost")
            << "DELETE FROM Bills_Currency WHERE BillID = (SELECT MIN(BillID) FROM Bills)" << 0 << "paid 0, owed";
        TestDb::newRow(e, "a second settled line for a bill")
            << "INSERT INTO Orders (BillID, RecvMoney) SELECT MIN(BillID), 1 FROM Bills" << 0 << "4 lines of 3";
        TestDb::newRow(e, "a code twice") << "UPDATE Bills SET BillCode = '000001'" << 0 << "bill code 000001 twice";
        TestDb::newRow(e, "a bill that settles nothing")
            << "INSERT INTO Bills (BillCode, RecvMoney) VALUES ('X1', 0)" << 0 << "settles no working bill";
        // The voucher freed under bill 1, as a lost conditional update would
        // leave it, and taken again by bill 4.
        TestDb::newRow(e, "a voucher used twice")
            << "UPDATE CardShare_Client_OptList SET RecvBillID = 0, RecvBillCode = NULL, RecvTime = NULL" << 4
            << "used by bills 1 and 4";
        TestDb::newRow(e, "a voucher stamped with a bill that did not name it")
            << "UPDATE CardShare_Client_OptList SET RecvBillID = (SELECT MAX(BillID) FROM Bills)" << 0
            << "which settled no bill naming it";
        TestDb::newRow(e, "a voucher payment on a bill without one")
            << "UPDATE Bills_Currency SET PayMentCode = '15' WHERE BillID = (SELECT MAX(BillID) FROM Bills)" << 0
            << "by a voucher it does not name";
    }
}

void TestSettleLoad::booksCheckFindsFaults()
{
    QFETCH(QString, engine);
    QFETCH(QString, damage);
    QFETCH(int, settleAfter);
    QFETCH(QString, fault);
    TestDb t(engine);
    settleload::VenueOptions v;
    v.bills = 4;
    db::Database& d = t.share();
    settleload::prepareVenue(d, v);
    for (int bill : {1, 2}) QVERIFY(settleload::settleOne(d, bill, QStringLiteral("W1")));
    {
        ScriptedBoxes boxes;
        boxes.answer(box::vbOK);
        QString reason;
        QVERIFY(!settleload::settleOne(d, 4, QStringLiteral("W1"), &reason));
        QCOMPARE(reason, settlement::VoucherTakenReason);
        VERIFY_BOXES(boxes);
    }
    QCOMPARE(settleload::openBills(d), QList<int>{3});
    const BooksCheck sound = settleload::checkBooks(d);
    QVERIFY2(sound.faults.isEmpty(), qPrintable(sound.faults.join(u'\n')));
    QCOMPARE(sound.settled, 2);
    QCOMPARE(sound.open, 2);
    QCOMPARE(sound.refused, 1);
    QCOMPARE(sound.vouchersUsed, 1);
    QCOMPARE(sound.booked, sound.settledMoney);

    d.exec(damage);
    if (settleAfter) QVERIFY(settleload::settleOne(d, settleAfter, QStringLiteral("W1")));
    const QStringList faults = settleload::checkBooks(d).faults;
    QVERIFY2(faults.filter(fault).size() == 1, qPrintable(faults.join(u'\n')));
}

// A settling process killed at random points, ten times: after each kill
// every bill is settled in full or open and intact. Half the rounds stop the
// process at a chosen write (inside a settlement, as a rule) before killing
// it; the others kill it after a random delay.
void TestSettleLoad::killedAtRandomPoints()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    settleload::VenueOptions v;
    v.bills = 30;
    db::Database& d = t.share();
    settleload::prepareVenue(d, v);
    QRandomGenerator rng(12);
    int heldInside = 0;
    for (int round = 0; round < 10; ++round) {
        if (settleload::openBills(d).size() < 30) settleload::addBills(d, 30, 3, round);
        const bool hold = round % 2 == 0;
        const int at = int(rng.bounded(1, 60));
        QProcess child;
        QStringList args = childArgs(t);
        args << QStringLiteral("--settle-open");
        if (hold) args << QStringLiteral("--hold-at-write") << QString::number(at);
        child.start(QStringLiteral(SETTLE_LOAD_EXE), args);
        QVERIFY(child.waitForStarted());
        QByteArray said;
        const QByteArray awaited = hold ? "held at" : "settling";
        while (!said.contains(awaited) && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.contains(awaited), said.constData());
        if (hold) ++heldInside;
        else QTest::qWait(int(rng.bounded(0, 40)));
        // A child that ran out of bills has ended: there is nothing to kill
        // (and pid 0 would be our own process group).
        const qint64 pid = child.processId();
        if (child.state() == QProcess::Running && pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
            QVERIFY(child.waitForFinished(kLoadedWaitMs));
        }

        const BooksCheck c = settleload::checkBooks(d);
        QVERIFY2(c.faults.isEmpty(), qPrintable(QStringLiteral("round %1 (%2): ").arg(round).arg(QString::fromUtf8(said))
                                               + c.faults.join(u'\n')));
        QCOMPARE(c.booked, c.settledMoney);
    }
    QCOMPARE(heldInside, 5);

    // What is left settles, and the books hold every bill once.
    QProcess child;
    child.start(QStringLiteral(SETTLE_LOAD_EXE), childArgs(t) << QStringLiteral("--settle-open"));
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const BooksCheck c = settleload::checkBooks(d);
    QVERIFY2(c.faults.isEmpty(), qPrintable(c.faults.join(u'\n')));
    QCOMPARE(c.open, c.refused);
    QCOMPARE(c.vouchersUsed, c.vouchers);
    QCOMPARE(c.booked, c.settledMoney);
    QCOMPARE(c.billsRecv, c.settledMoney);
}

// The help offers --sqlite for what it serves, --settle-open (used above);
// asked for the load, it is refused with that said.
void TestSettleLoad::sqliteOnlyWithSettleOpen()
{
    QProcess help;
    help.start(QStringLiteral(SETTLE_LOAD_EXE), {QStringLiteral("--help")});
    // A program's start, however long a loaded computer takes.
    QVERIFY(help.waitForFinished(120000));
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    const QString entry = text.mid(text.indexOf(QStringLiteral("  --sqlite")), 160).section(QStringLiteral("\n  --pg"), 0, 0);
    QVERIFY2(entry.contains(QStringLiteral("With --settle-open")), qPrintable(text));

    QProcess load;
    load.start(QStringLiteral(SETTLE_LOAD_EXE), {QStringLiteral("--sqlite"), QStringLiteral("venue.db"),
                                                 QStringLiteral("--bills"), QStringLiteral("10")});
    QVERIFY(load.waitForFinished(120000));
    QCOMPARE(load.exitCode(), 2);
    QVERIFY(QString::fromUtf8(load.readAllStandardError()).contains(QStringLiteral("--sqlite FILE serves --settle-open only")));
}

QTEST_MAIN(TestSettleLoad)
#include "tst_settleload.moc"
