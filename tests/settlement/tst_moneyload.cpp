// Every money operation at once, briefly: money-load as a child process on
// a fresh venue (two workstations on the server, one on SQLite, one kill
// round) must leave sound books and no operation failed on a database
// error; and the check it ends with finds money that the ledger does not
// explain.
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

    // A card's balance moved without a ledger row is found.
    db::Database& d = t.db();
    QVERIFY2(moneyload::checkBooks(d).faults.isEmpty(), qPrintable(moneyload::checkBooks(d).faults.join(u'\n')));
    d.exec(QStringLiteral("UPDATE Cards SET RemainNum = RemainNum + 0.01 WHERE CardNo = 'M3'"));
    const QStringList faults = moneyload::checkBooks(d).faults;
    QVERIFY2(faults.filter(QStringLiteral("card M3 holds")).size() == 1, qPrintable(faults.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestMoneyLoad)
#include "tst_moneyload.moc"
