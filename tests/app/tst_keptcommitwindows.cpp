// The windows' side of the station's kept commits: no pass of its own
// while a password is being typed (the handover's login), so that no box
// it shows takes the keys of the password.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "app/windows/KeptCommitWindows.h"
#include "app/windows/frmOver.h"
#include "core/CommitOutcome.h"
#include "core/KeptCommits.h"
#include "core/LoginState.h"

#include <QTemporaryDir>
#include <QTest>

class TestKeptCommitWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noPassOverTheHandoversLogin_data() { ENGINE_DATA(); }
    void noPassOverTheHandoversLogin();
};

void TestKeptCommitWindows::noPassOverTheHandoversLogin()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    t.db().exec(QStringLiteral("CREATE TABLE Ops (ID INTEGER PRIMARY KEY, Amount NUMERIC(19,4))"));
    t.db().exec(QStringLiteral("INSERT INTO Ops (ID, Amount) VALUES (7, 100)"));
    QTemporaryDir dir;
    KeptCommits::setStore(dir.filePath(QStringLiteral("kept.json")));
    const auto forget = qScopeGuard([] {
        KeptCommits::clear();
        KeptCommits::setStore({});
        CommitSettler::setHoldOff({});
    });
    RegisterKeptCommitWindows();
    ScriptedBoxes boxes;
    PCName = QStringLiteral("SY-01");
    CurUserCode = TestVenue::CashierCode;
    const CommitParticulars topUp{QStringLiteral("card.topup"), QStringLiteral("充值"), "8001", "卡号 8001",
                                  Money::fromInt(100), {}};
    const CommitOutcomeUnknown unknown(
        QStringLiteral("充值"),
        UnansweredCommit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7),
                         db::SessionIdentity{1, QStringLiteral("2001-02-03 04:05:06.000007")}});
    (void)KeptCommits::keep(t.db(), topUp, unknown, QStringLiteral("贵宾卡充值"));

    // The station locked for the handover: its login takes a password.
    frmOver over;
    over.setWindowModality(Qt::ApplicationModal);
    over.show();
    QVERIFY(QTest::qWaitForWindowExposed(&over));
    QVERIFY(PasswordBeingTyped());
    CommitSettler settler(std::chrono::milliseconds(20));
    CommitSettler::settleSoon();
    QTest::qWait(300);
    QVERIFY(KeptCommits::isOpen(QStringLiteral("card.topup"), QStringLiteral("8001")));
    QVERIFY(boxes.texts().isEmpty());

    // The login over: the pass comes.
    over.hide();
    QVERIFY(!PasswordBeingTyped());
    QTRY_VERIFY(!KeptCommits::isOpen(QStringLiteral("card.topup"), QStringLiteral("8001")));
    QCOMPARE(boxes.texts().size(), 1);
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestKeptCommitWindows)
#include "tst_keptcommitwindows.moc"
