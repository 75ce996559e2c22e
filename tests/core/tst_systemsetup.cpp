// The settings store on both engines.
#include "TestDb.h"
#include "core/SystemSetup.h"
#include "venue/BaseSchema.h"
#include "LoadedWait.h"

#include <QThread>
#include <QTest>
#include <atomic>
#include <thread>

class TestSystemSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingRowIsCreated_data() { ENGINE_DATA(); }
    void missingRowIsCreated();
    void storedValues_data() { ENGINE_DATA(); }
    void storedValues();
    void save_data() { ENGINE_DATA(); }
    void save();
    void loadSystemSet_data() { ENGINE_DATA(); }
    void loadSystemSet();
    void twoWorkstationsMakeOneRow_data();
    void twoWorkstationsMakeOneRow();

private:
    static db::RecordSet rows(db::Database& d, const QString& sub)
    {
        return d.query("SELECT Item_Value, Item_Remark FROM System_Setup WHERE Main_Item = '收银' AND Sub_Item = ?", {sub});
    }
};

void TestSystemSetup::missingRowIsCreated()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    venue::createBaseSchema(t.db());
    db::Database& d = t.share();

    // Created with the caller's default and remark; the default is returned.
    const QString sub = QStringLiteral("是否允许刷操作员卡进入系统");
    QCOMPARE(GetSystemSetup("收银", sub, "否", "权限ID之间以逗号分隔"), QStringLiteral("否"));
    auto rs = rows(d, sub);
    QCOMPARE(rs.size(), 1);
    QCOMPARE(rs.first().text("Item_Value"), QStringLiteral("否"));
    QCOMPARE(rs.first().text("Item_Remark"), QStringLiteral("权限ID之间以逗号分隔"));

    // Read later with another default: the first default stays the value.
    QCOMPARE(GetSystemSetup("收银", sub, "是", "other"), QStringLiteral("否"));
    QCOMPARE(rows(d, sub).size(), 1);

    // An empty remark leaves the remark Null; a quote in the key is bound.
    QCOMPARE(GetSystemSetup("收银", "it's \"quoted\"", "1"), QStringLiteral("1"));
    rs = rows(d, "it's \"quoted\"");
    QCOMPARE(rs.size(), 1);
    QVERIFY(rs.first().isNull("Item_Remark"));

    // An empty default is stored as an empty value, not as Null.
    QCOMPARE(GetSystemSetup("收银", "empty default", QString()), QString());
    rs = rows(d, "empty default");
    QCOMPARE(rs.size(), 1);
    QVERIFY(!rs.first().isNull("Item_Value"));
}

void TestSystemSetup::storedValues()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    venue::createBaseSchema(t.db());
    db::Database& d = t.share();
    d.exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', 'null', NULL)");
    d.exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', 'empty', '')");
    d.exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', 'set', '是')");
    // Null: the default, and the row stays Null.
    QCOMPARE(GetSystemSetup("收银", "null", "默认"), QStringLiteral("默认"));
    QVERIFY(rows(d, "null").first().isNull("Item_Value"));
    // Empty stays empty.
    QCOMPARE(GetSystemSetup("收银", "empty", "默认"), QString());
    QCOMPARE(GetSystemSetup("收银", "set", "否"), QStringLiteral("是"));
    // Main and sub items compare without regard to letter case, as before.
    QCOMPARE(GetSystemSetup("收银", "SET", "否"), QStringLiteral("是"));
}

void TestSystemSetup::save()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    venue::createBaseSchema(t.db());
    db::Database& d = t.share();
    SaveSystemSetup("收银", "new", "A1");
    auto rs = rows(d, "new");
    QCOMPARE(rs.size(), 1);
    QCOMPARE(rs.first().text("Item_Value"), QStringLiteral("A1"));
    QVERIFY(rs.first().isNull("Item_Remark"));
    // Saving an empty value stores an empty text: the value is no longer Null.
    SaveSystemSetup("收银", "new", QString());
    QVERIFY(!rows(d, "new").first().isNull("Item_Value"));
    QCOMPARE(GetSystemSetup("收银", "new", "默认"), QString());

    GetSystemSetup("收银", "old", "1", "说明");
    SaveSystemSetup("收银", "old", "2");
    rs = rows(d, "old");
    QCOMPARE(rs.size(), 1);
    QCOMPARE(rs.first().text("Item_Value"), QStringLiteral("2"));
    QCOMPARE(rs.first().text("Item_Remark"), QStringLiteral("说明"));
}

void TestSystemSetup::loadSystemSet()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    venue::createBaseSchema(t.db());
    db::Database& d = t.share();
    d.exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('Ticket', 'TickSele', '1')");
    LoadSystemSet();
    QCOMPARE(WorkDayStart, QStringLiteral("08:00:00"));
    QCOMPARE(WorkDayEnd, QStringLiteral("07:59:59"));
    QCOMPARE(TickSeleMode, QStringLiteral("1"));
    // The rounding settings exist from the first start.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM System_Setup WHERE Main_Item = 'cz'").toInt(), 2);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM System_Setup").toInt(), 5);
}

void TestSystemSetup::twoWorkstationsMakeOneRow_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("save");
    for (const QString& e : TestDb::engines()) {
        QTest::addRow("%s save", qPrintable(e)) << e << true;
        QTest::addRow("%s first read", qPrintable(e)) << e << false;
    }
}

// Workstation A creates a setting inside its transaction; workstation B, not
// seeing it yet, creates the same one and has to wait for A. When A commits
// there is one row: B's save goes into it, B's read returns A's default.
void TestSystemSetup::twoWorkstationsMakeOneRow()
{
    QFETCH(QString, engine);
    QFETCH(bool, save);
    TestDb t(engine);
    venue::createBaseSchema(t.db());
    db::Database& a = t.db();
    const db::ConnectionInfo info = t.info();
    const QString sub = QStringLiteral("新设置");

    db::Transaction tx(a);
    if (save) SaveSystemSetup(a, "收银", sub, "A");
    else QCOMPARE(GetSystemSetup(a, "收银", sub, "A"), QStringLiteral("A"));

    QString read;
    QString failure;
    std::atomic<bool> done{false};
    std::thread b([&] {
        try {
            auto conn = db::Database::open(info);
            if (save) SaveSystemSetup(*conn, "收银", sub, "B");
            else read = GetSystemSetup(*conn, "收银", sub, "B");
        } catch (const db::DbError& e) {
            failure = e.reason();
        }
        done = true;
    });
    bool waiting = false;
    if (engine == "pg") {
        // Until B waits for A's row (seen from outside A's transaction, which
        // keeps one picture of the server's activity).
        auto watcher = t.openAnother();
        for (QDeadlineTimer limit(kLoadedWaitMs); !waiting && !done && !limit.hasExpired();) {
            waiting = watcher->scalar("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                               "AND wait_event_type = 'Lock'").toInt() > 0;
            if (!waiting) QThread::msleep(10);
        }
    } else {
        // SQLite shows no waiting writer: give B a moment to meet A's lock.
        QThread::msleep(300);
        waiting = true;
    }
    tx.commit();
    b.join();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(waiting);

    const db::RecordSet rs = rows(a, sub);
    QCOMPARE(rs.size(), 1);
    QCOMPARE(rs.first().text("Item_Value"), save ? QStringLiteral("B") : QStringLiteral("A"));
    if (!save) QCOMPARE(read, QStringLiteral("A"));
}

QTEST_MAIN(TestSystemSetup)
#include "tst_systemsetup.moc"
