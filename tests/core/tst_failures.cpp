// The station's words for each kind of database failure, as the cashier
// reads them after "原因：". A login the server refuses is an outage like a
// lost connection (everything that waits for the server treats it so), told
// as what it is: the administrator, not the network, has to act. An outage
// is told once for the whole station, for each of the two kinds, until a
// connection logs in again.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/Failures.h"
#include "platform/db/DbError.h"

#include <QTest>

Q_DECLARE_METATYPE(db::DbError)

class TestFailures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wordsOfEachKind_data();
    void wordsOfEachKind();
    void outageToldOnce_data();
    void outageToldOnce();
};

void TestFailures::wordsOfEachKind_data()
{
    QTest::addColumn<db::DbError>("error");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("outage");
    QTest::addColumn<QString>("words"); // a part of them

    const QString engineText = QStringLiteral("FATAL:  password authentication failed for user \"cashier\"");
    QTest::newRow("wrong password") << db::DbError::refusedLogin(engineText, "28P01")
                                    << int(FailureKind::LoginRefused) << true << "拒绝了本收银台的登录";
    QTest::newRow("no password to give")
        << db::DbError::refusedLogin("fe_sendauth: no password supplied", {}) << int(FailureKind::LoginRefused) << true
        << "请系统管理员检查数据库密码";
    QTest::newRow("server gone") << db::DbError::engineFailure("server closed the connection", {}, "08006", true)
                                 << int(FailureKind::LostConnection) << true << "检查网络";
    QTest::newRow("deadlock") << db::DbError::engineFailure("deadlock detected", "UPDATE x", "40P01", false,
                                                            db::DbError::Kind::Deadlock)
                              << int(FailureKind::Busy) << false << "数据库正忙";
    QTest::newRow("refused statement") << db::DbError::engineFailure("syntax error", "SELEC 1", "42601", false)
                                       << int(FailureKind::Refused) << false << "数据库没有接受这个操作";
    QTest::newRow("station's own") << db::DbError(QStringLiteral("事务已经结束")) << int(FailureKind::Station) << false
                                   << "事务已经结束";
}

void TestFailures::wordsOfEachKind()
{
    QFETCH(db::DbError, error);
    QFETCH(int, kind);
    QFETCH(bool, outage);
    QFETCH(QString, words);
    QCOMPARE(int(KindOfFailure(error)), kind);
    QCOMPARE(IsOutage(error), outage);
    const QString said = FailureWords(error);
    QVERIFY2(said.contains(words), qPrintable(said));
    // The engine's own text is for the error log, never for a box.
    if (error.fromEngine()) QVERIFY2(!said.contains(error.reason()), qPrintable(said));
    // Only a refused login sends the cashier to the administrator's password.
    QCOMPARE(said.contains(QStringLiteral("密码")), kind == int(FailureKind::LoginRefused));
}

void TestFailures::outageToldOnce_data()
{
    // Steps, in turn: "lost", "refused" (a login the server refused) or
    // "busy" (no outage) as work that runs by itself tells it (NotifyFailure),
    // followed by ":told" or ":quiet"; "box:" and one of them, a command's
    // own box (ReportFailure), always shown; "login", a connection opened.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("steps");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "told, quiet, told again after a login")
            << QStringList{"lost:told", "lost:quiet", "lost:quiet", "login", "lost:told", "lost:quiet"};
        TestDb::newRow(e, "a command's own box counts, and shows each time")
            << QStringList{"box:lost", "lost:quiet", "box:lost", "login", "box:refused", "refused:quiet"};
        TestDb::newRow(e, "no outage is never quieted")
            << QStringList{"busy:told", "busy:told", "lost:told", "busy:told"};
        TestDb::newRow(e, "lost, then refused: each kind told once")
            << QStringList{"lost:told", "refused:told", "refused:quiet", "lost:quiet", "box:lost", "refused:quiet"};
        TestDb::newRow(e, "refused, then lost") << QStringList{"refused:told", "lost:told", "lost:quiet"};
        TestDb::newRow(e, "a login ends both kinds")
            << QStringList{"lost:told", "refused:told", "login", "refused:told", "lost:told"};
    }
}

void TestFailures::outageToldOnce()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, steps);
    // Opening it is a login: no outage is told when the row starts.
    TestDb t(engine);
    ScriptedBoxes boxes;
    const auto failure = [](const QString& kind) {
        if (kind == u"lost")
            return db::DbError::engineFailure("server closed the connection unexpectedly", {}, "08006", true);
        if (kind == u"refused") return db::DbError::refusedLogin("password authentication failed", "28P01");
        return db::DbError::engineFailure("deadlock detected", "UPDATE Cards", "40P01", false,
                                          db::DbError::Kind::Deadlock);
    };
    std::vector<std::unique_ptr<db::Database>> logins;
    for (const QString& step : steps) {
        const qsizetype before = boxes.shown().size();
        if (step == u"login") {
            logins.push_back(t.openAnother());
        } else if (step.startsWith(u"box:")) {
            boxes.answer(box::vbOK);
            ReportFailure(QStringLiteral("充值不成功，"), failure(step.mid(4)));
            QVERIFY2(boxes.shown().size() == before + 1, qPrintable(step));
        } else {
            const QStringList kindAndWhether = step.split(u':');
            const bool told = NotifyFailure(QStringLiteral("自动刷新没有完成，"), failure(kindAndWhether.at(0)));
            QVERIFY2(told == (kindAndWhether.at(1) == u"told"), qPrintable(step));
            QCOMPARE(boxes.shown().size(), before + (told ? 1 : 0));
        }
    }
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestFailures)
#include "tst_failures.moc"
