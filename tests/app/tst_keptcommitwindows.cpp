// The windows' side of the station's kept commits: no pass of its own
// while a password is being typed (the handover's login), so that no box
// it shows takes the keys of the password; an operation found in told in a
// notice the cashier closes from the keyboard, its slip offered then; the key
// of one the station cannot tell copied out of its boxes as written.
#include "BoxCopy.h"
#include "KeptTopUp.h"
#include "KeyBoxWindow.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "app/windows/KeptCommitWindows.h"
#include "app/windows/frmOver.h"
#include "commitoutcome/CommitKeys.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "core/LoginState.h"
#include "platform/clock/WorkstationClock.h"
#include "ui/windows/WidgetBoxPresenter.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

// Each way of copying the key out of `box` that did not give what it should
// (`whole` for the copy key alone, else the key), with what it gave.
QStringList wronglyCopied(QMessageBox* box, const QString& key, const QString& whole)
{
    QStringList wrong;
    for (const boxcopy::Way w : boxcopy::AllWays) {
        const QString got = boxcopy::copied(box, w, key);
        if (got != boxcopy::expected(w, whole, key))
            wrong << QStringLiteral("%1: %2").arg(QLatin1StringView(boxcopy::nameOf(w)), got);
    }
    return wrong;
}

// The texts of the notices the cashier sees.
QStringList noticesUp()
{
    QStringList up;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* n = qobject_cast<QMessageBox*>(w); n && n->objectName() == QStringLiteral("notice") && n->isVisible())
            up << n->text();
    return up;
}

enum class Settled { InByLookUp, NotInByLookUp, InBySupervisor, NotInBySupervisor };

} // namespace

class TestKeptCommitWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noPassOverTheHandoversLogin_data() { ENGINE_DATA(); }
    void noPassOverTheHandoversLogin();
    void foundInClosedFromTheKeyboard_data() { ENGINE_DATA(); }
    void foundInClosedFromTheKeyboard();
    void keyCopiedAsWritten_data() { ENGINE_DATA(); }
    void keyCopiedAsWritten();
    void outcomeInPlaceOfItsNotices_data();
    void outcomeInPlaceOfItsNotices();
    void latestReasonAlone_data();
    void latestReasonAlone();
};

void TestKeptCommitWindows::noPassOverTheHandoversLogin()
{
    QFETCH(QString, engine);
    KeptTopUp kept(engine);
    const auto forget = qScopeGuard([] { CommitSettler::setHoldOff({}); });
    RegisterKeptCommitWindows();
    ScriptedBoxes boxes;
    kept.keep();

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
    QTRY_VERIFY_WITH_TIMEOUT(!KeptCommits::isOpen(QStringLiteral("card.topup"), QStringLiteral("8001")), kLoadedWaitMs);
    QCOMPARE(boxes.texts().size(), 1);
    VERIFY_BOXES(boxes);
}

// A pass finds a top-up in while the cashier types a tag into the main
// window's key box: its notice leaves him the box and its Enter; the
// notices' key closes it, and the slip's question that follows takes the
// keyboard, answered with Enter (是, its default).
void TestKeptCommitWindows::foundInClosedFromTheKeyboard()
{
    QFETCH(QString, engine);
    KeptTopUp kept(engine);
    QStringList slips;
    KeptCommits::handle(KeptTopUp::Kind, {{}, [&slips](db::Database&, const KeptCommit& k) {
                                              if (AskKeptSlip(k)) slips << k.particulars.subject;
                                          }});
    const auto forget = qScopeGuard([] { KeptCommits::handle(KeptTopUp::Kind, {}); });
    kept.keep();

    KeyBoxWindow window;
    QVERIFY(window.active());
    QMainWindow& main = window.main;
    QLineEdit* keyBox = window.keyBox;
    const int& entered = window.entered;
    const auto type = KeyBoxWindow::type;
    ui::WidgetBoxPresenter presenter;
    CommitSettler settler(std::chrono::milliseconds(20));
    CommitSettler::settleSoon();
    QTRY_VERIFY_WITH_TIMEOUT(!KeptCommits::isOpen(KeptTopUp::Kind, QStringLiteral("8001")), kLoadedWaitMs);
    QMessageBox* notice = main.findChild<QMessageBox*>(QStringLiteral("notice"));
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), KeptFoundInText(KeptCommits::all().first()));
    QCOMPARE(QApplication::focusWidget(), keyBox);
    type(Qt::Key_A);
    type(Qt::Key_Return);
    QCOMPARE(keyBox->text(), QStringLiteral("a"));
    QCOMPARE(entered, 1);
    QVERIFY(notice->isVisible());
    QVERIFY(slips.isEmpty());

    QString asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question || !question->isActiveWindow()) return;
        answer.stop();
        const QWidget* f = QApplication::focusWidget();
        asked = f && f->window() == question ? question->text() : QStringLiteral("(no keyboard)");
        type(Qt::Key_Return);
        if (question->isVisible()) question->done(0);
    });
    answer.start(10);
    type(Qt::ControlModifier | Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(slips, QStringList{QStringLiteral("8001")}, kLoadedWaitMs);
    QCOMPARE(asked, KeptSlipQuestion(KeptCommits::all().first()));
    QCOMPARE(entered, 1);
}

// A top-up the station cannot tell, with the key its transaction wrote: the
// supervisor looks the key up in the database, copied out of the notice
// that tells it and out of both questions that settle it at the next press
// on the card, each way he may copy it. What he pastes is the key as
// written, and the whole text as written where he copies it all.
void TestKeptCommitWindows::keyCopiedAsWritten()
{
    QFETCH(QString, engine);
    KeptTopUp kept(engine);
    const QString key = commitkeys::newKey();
    kept.keep(key);
    const KeysRefused refused(kept.t.db());

    KeyBoxWindow window;
    QVERIFY(window.active());
    ui::WidgetBoxPresenter presenter;
    {
        CommitSettler settler(std::chrono::milliseconds(20));
        CommitSettler::settleSoon();
        QTRY_VERIFY_WITH_TIMEOUT(window.main.findChild<QMessageBox*>(QStringLiteral("notice")), kLoadedWaitMs);
    }
    const QPointer<QMessageBox> notice(window.main.findChild<QMessageBox*>(QStringLiteral("notice")));
    const KeptCommit cannotTell = KeptCommits::all().first();
    QCOMPARE(notice->text(), KeptCannotTellText(cannotTell));
    QVERIFY(notice->text().contains(commitkeys::keyText(key)));
    QCOMPARE(QApplication::focusWidget(), window.keyBox);
    const QStringList fromNotice = wronglyCopied(notice, key, KeptCannotTellText(cannotTell));
    QVERIFY2(fromNotice.isEmpty(), qPrintable(fromNotice.join(u'\n')));
    KeyBoxWindow::type(Qt::ControlModifier | Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!notice || !notice->isVisible(), kLoadedWaitMs);
    QCOMPARE(QApplication::focusWidget(), window.keyBox);

    // The next press: the supervisor says he has checked (是), then leaves
    // it unsettled (取消, the default, by Enter).
    KeptCommits::setSupervisor([](const QString&) { return QStringLiteral("901"); });
    const auto noSupervisor = qScopeGuard([] { KeptCommits::setSupervisor({}); });
    QStringList asked, wrong;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question || !question->isActiveWindow() || question->property("read").toBool()) return;
        question->setProperty("read", true);
        answer.stop();
        asked << question->text();
        for (const QString& w : wronglyCopied(question, key, question->text()))
            wrong << QStringLiteral("%1 %2").arg(asked.size()).arg(w);
        if (asked.size() == 1) {
            for (QAbstractButton* b : question->buttons())
                if (b->text() == QStringLiteral("是"))
                    QTest::mouseClick(b->window()->windowHandle(), Qt::LeftButton, {}, b->mapTo(b->window(), b->rect().center()));
        } else {
            KeyBoxWindow::type(Qt::Key_Return);
        }
        if (question->isVisible()) {
            wrong << QStringLiteral("%1 not answered").arg(asked.size());
            question->done(0);
        }
        answer.start();
    });
    answer.start(10);
    const bool ran = KeptCommits::mayRun(kept.t.db(), KeptTopUp::topUp(), QStringLiteral("贵宾卡充值"));
    answer.stop();
    QVERIFY(!ran);
    QVERIFY(KeptCommits::isOpen(KeptTopUp::Kind, QStringLiteral("8001")));
    const KeptCommit open = KeptCommits::all().first();
    QCOMPARE(asked, (QStringList{KeptSupervisorQuestion(open), KeptCheckedQuestion(open, QStringLiteral("901"))}));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

void TestKeptCommitWindows::outcomeInPlaceOfItsNotices_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("settled");
    for (const QString& engine : TestDb::engines()) {
        TestDb::newRow(engine, "done, by the station's look-up") << int(Settled::InByLookUp);
        TestDb::newRow(engine, "not done, by the station's look-up") << int(Settled::NotInByLookUp);
        TestDb::newRow(engine, "done, by a supervisor") << int(Settled::InBySupervisor);
        TestDb::newRow(engine, "not done, by a supervisor") << int(Settled::NotInBySupervisor);
    }
}

// A top-up the station cannot tell (its record there, its key not): the
// notice that says so, "核对之前不要重复收款", is up. Once the station's
// look-up or a supervisor has settled it, that notice is gone: what is left
// of it is the outcome, a notice of the pass, or the box that a press
// shows, with no notice beside it.
void TestKeptCommitWindows::outcomeInPlaceOfItsNotices()
{
    QFETCH(QString, engine);
    QFETCH(int, settled);
    KeptTopUp kept(engine);
    const QString key = commitkeys::newKey();
    kept.keep(key);
    KeyBoxWindow window;
    QVERIFY(window.active());
    ui::WidgetBoxPresenter presenter;
    // The station cannot tell: its key is not found while its record is
    // there, or, for one the look-up later finds not done, the look-up of
    // its key is refused (a top-up told "key missing" is never found not
    // done by its record going afterwards).
    std::optional<KeysRefused> refused;
    if (Settled(settled) == Settled::NotInByLookUp) refused.emplace(kept.t.db());
    QCOMPARE(KeptCommits::settleOpen(kept.t.db()), 1);
    refused.reset();
    const KeptCommit cannotTell = KeptCommits::all().first();
    QCOMPARE(noticesUp(), QStringList{KeptCannotTellText(cannotTell)});

    const bool in = Settled(settled) == Settled::InByLookUp || Settled(settled) == Settled::InBySupervisor;
    if (Settled(settled) == Settled::InByLookUp)
        kept.t.db().exec(QStringLiteral("INSERT INTO Commit_Keys (CommitKey, MadeAt) VALUES (?, ?)"),
                         {key, wsclock::nowText()});
    if (Settled(settled) == Settled::NotInByLookUp) kept.t.db().exec(QStringLiteral("DELETE FROM Ops"));
    if (Settled(settled) == Settled::InByLookUp || Settled(settled) == Settled::NotInByLookUp) {
        QCOMPARE(KeptCommits::settleOpen(kept.t.db()), 0);
        QCOMPARE(noticesUp(), QStringList{in ? KeptFoundInText(cannotTell) : KeptNotInText(cannotTell)});
        return;
    }

    // The next press on the card: the supervisor has checked (是), confirms
    // who he is, and answers; a top-up found done is not made again (否).
    KeptCommits::setSupervisor([](const QString&) { return QStringLiteral("901"); });
    const auto noSupervisor = qScopeGuard([] { KeptCommits::setSupervisor({}); });
    const QString outcome = KeptCheckedText(cannotTell, in, QStringLiteral("901"));
    QStringList asked, upWithTheOutcome;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question || !question->isVisible() || question->property("read").toBool()) return;
        question->setProperty("read", true);
        asked << question->text();
        if (question->text() == outcome) upWithTheOutcome = noticesUp();
        const QString button = question->text() == outcome                               ? QStringLiteral("确定")
                             : question->text().startsWith(QStringLiteral("刚才的充值")) ? QStringLiteral("否")
                             : question->text().startsWith(QStringLiteral("主管 901")) && !in ? QStringLiteral("否")
                                                                                          : QStringLiteral("是");
        for (QAbstractButton* b : question->buttons())
            if (b->text() == button) b->click();
        if (question->isVisible()) question->done(0);
    });
    answer.start(10);
    const bool ran = KeptCommits::mayRun(kept.t.db(), KeptTopUp::topUp(), QStringLiteral("贵宾卡充值"));
    answer.stop();
    QCOMPARE(ran, !in);
    QVERIFY(asked.contains(outcome));
    QCOMPARE(upWithTheOutcome, QStringList());
    QCOMPARE(noticesUp(), QStringList());
}

void TestKeptCommitWindows::latestReasonAlone_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("atAPress");
    for (const QString& engine : TestDb::engines()) {
        TestDb::newRow(engine, "the later reason found by the station's pass") << false;
        TestDb::newRow(engine, "the later reason found at a press on the card") << true;
    }
}

// A top-up the station cannot tell for one reason, then for another: the
// look-up of its key refused (its notice sends the supervisor to the key),
// then the table of keys dropped and its own record unreadable. One notice
// is up for it, the latest, naming its own record and never the key: one
// left naming the key would send a supervisor to a table no longer there.
// Found at a press, the press's own box tells it, and no notice is left.
void TestKeptCommitWindows::latestReasonAlone()
{
    QFETCH(QString, engine);
    QFETCH(bool, atAPress);
    KeptTopUp kept(engine);
    db::Database& d = kept.t.db();
    const QString key = commitkeys::newKey();
    kept.keep(key);
    KeyBoxWindow window;
    QVERIFY(window.active());
    ui::WidgetBoxPresenter presenter;
    {
        const KeysRefused refused(d);
        QCOMPARE(KeptCommits::settleOpen(d), 1);
    }
    QStringList up = noticesUp();
    QVERIFY2(up.size() == 1 && up.first().contains(commitkeys::keyText(key)), qPrintable(up.join(u'\n')));

    d.exec(QStringLiteral("DROP TABLE Commit_Keys"));
    d.exec(QStringLiteral("ALTER TABLE Ops RENAME COLUMN ID TO ID_Unread"));
    const QString ownRecord = QStringLiteral("请主管在数据库中查找表 Ops 中 ID = 7 的记录");
    if (!atAPress) {
        QCOMPARE(KeptCommits::settleOpen(d), 1);
        const KeptCommit latest = KeptCommits::all().first();
        QVERIFY(latest.keysGone);
        up = noticesUp();
        QCOMPARE(up, QStringList{KeptCannotTellText(latest)});
        QVERIFY2(up.first().contains(ownRecord) && !up.first().contains(key), qPrintable(up.first()));
        return;
    }

    // No supervisor confirms here: the press tells why and leaves it.
    QString asked;
    QStringList upWhileAsked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question || !question->isVisible()) return;
        answer.stop();
        asked = question->text();
        upWhileAsked = noticesUp();
        question->done(0);
    });
    answer.start(10);
    const bool ran = KeptCommits::mayRun(d, KeptTopUp::topUp(), QStringLiteral("贵宾卡充值"));
    answer.stop();
    QVERIFY(!ran);
    QVERIFY2(asked.contains(ownRecord) && !asked.contains(key), qPrintable(asked));
    QCOMPARE(upWhileAsked, QStringList());
    QCOMPARE(noticesUp(), QStringList());
}

QTEST_MAIN(TestKeptCommitWindows)
#include "tst_keptcommitwindows.moc"
