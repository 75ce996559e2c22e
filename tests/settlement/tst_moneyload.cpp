// Every money operation at once, briefly: money-load as a child process on
// a fresh venue (two workstations on the server, one on SQLite, one kill
// round) must leave sound books and no operation failed on a database
// error; and the check it ends with finds each kind of damage to the books.
#include "TestDb.h"
#include "moneyload/MoneyLoad.h"
#include "platform/db/Database.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class TestMoneyLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void briefLoad_data() { ENGINE_DATA(); }
    void briefLoad();
};

void TestMoneyLoad::briefLoad()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    const db::ConnectionInfo& info = t.info();
    QStringList args = info.engine() == db::Engine::Sqlite
                           ? QStringList{QStringLiteral("--sqlite"), info.database, QStringLiteral("--workstations"), QStringLiteral("1")}
                           : QStringList{QStringLiteral("--pg"), info.toConninfo(), QStringLiteral("--workstations"), QStringLiteral("2")};
    args << QStringLiteral("--operations") << QStringLiteral("30") << QStringLiteral("--kill-rounds") << QStringLiteral("1");
    QProcess load;
    load.setProcessChannelMode(QProcess::MergedChannels);
    load.start(QStringLiteral(MONEY_LOAD_EXE), args);
    QVERIFY(load.waitForFinished(300000));
    const QString said = QString::fromUtf8(load.readAll());
    // What went wrong, short enough for the test's message.
    const QString wrong = said.split(u'\n').filter(QRegularExpression(QStringLiteral("FAULT|FAILED|money-load"))).join(u'\n');
    QVERIFY2(load.exitStatus() == QProcess::NormalExit && load.exitCode() == 0, qPrintable(wrong));
    QVERIFY2(said.contains(QStringLiteral("0 faults in the books, 0 operations failed")), qPrintable(wrong));

    // Each damage, undone after it is checked, is found by its own fault.
    db::Database& d = t.db();
    QVERIFY2(moneyload::checkBooks(d).faults.isEmpty(), qPrintable(moneyload::checkBooks(d).faults.join(u'\n')));
    const struct {
        const char* damage;
        const char* fault;
    } damages[] = {
        {"UPDATE Cards SET RemainNum = RemainNum + 0.01 WHERE CardNo = 'M3'", "card M3 holds"},
        {"UPDATE Card_UseList SET Cu_GiftMoney = Cu_GiftMoney + 1 WHERE ID = (SELECT MIN(ID) FROM Card_UseList)",
         "running balance"},
        {"UPDATE Card_Item_Prices SET RemainNum = RemainNum + 1 WHERE ID = (SELECT MIN(ID) FROM Card_Item_Prices)",
         "its log gives"},
        {"INSERT INTO Card_ACList (CardNo, OptType, Item_Money) VALUES ('M1', '充值', 10)",
         "took 10, its payment lines add up to 0"},
        {"INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('D2', 5, 0)", "its lines add up to 0"},
        {"UPDATE Coupons SET SellID = 999999 WHERE CouponNo = '9001'", "sale 999999, which is reversed or missing"},
        {"UPDATE Contract_ARList SET RecvID = 999999, RecvTime = GETDATE() WHERE BillCode = 'AR001'",
         "collection 999999, which is reversed or missing"},
    };
    for (const auto& [damage, fault] : damages) {
        db::Transaction undone(d);
        d.exec(QString::fromUtf8(damage));
        const QStringList faults = moneyload::checkBooks(d).faults;
        QVERIFY2(faults.filter(QString::fromUtf8(fault)).size() == 1,
                 qPrintable(QString::fromUtf8(damage) + u'\n' + faults.join(u'\n')));
    }
}

QTEST_GUILESS_MAIN(TestMoneyLoad)
#include "tst_moneyload.moc"
