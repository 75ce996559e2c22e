// The station's words for each kind of database failure, as the cashier
// reads them after "原因：". A login the server refuses is an outage like a
// lost connection (everything that waits for the server treats it so), told
// as what it is: the administrator, not the network, has to act.
#include "core/Failures.h"
#include "platform/db/DbError.h"

#include <QTest>

Q_DECLARE_METATYPE(db::DbError)

class TestFailures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wordsOfEachKind_data();
    void wordsOfEachKind();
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
    QCOMPARE(error.lostConnection(), outage);
    const QString said = FailureWords(error);
    QVERIFY2(said.contains(words), qPrintable(said));
    // The engine's own text is for the error log, never for a box.
    if (error.fromEngine()) QVERIFY2(!said.contains(error.reason()), qPrintable(said));
    // Only a refused login sends the cashier to the administrator's password.
    QCOMPARE(said.contains(QStringLiteral("密码")), kind == int(FailureKind::LoginRefused));
}

QTEST_MAIN(TestFailures)
#include "tst_failures.moc"
