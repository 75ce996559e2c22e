// A notice the cashier has clicked into, to copy a key out of it, has the
// keyboard: it is the active window. A window opened then (the wait after an
// unanswered commit, a question, the supervisor's authorisation, a window
// opened by name) belongs to the window he works in, never to the notice;
// the program goes on, the notice stays where he can reach it and close it,
// and no widget is its own ancestor. Closing a notice never takes another
// window with it. Each case runs offscreen and again on an X display of its
// own, where the click gives the notice the keyboard through the X server.
#include "BoxCopy.h"
#include "KeptTopUp.h"
#include "KeyBoxWindow.h"
#include "OnOwnDisplay.h"
#include "app/windows/frmAffirm.h"
#include "commitoutcome/CommitKeys.h"
#include "commitoutcome/windows/CommitWaitWindow.h"
#include "mainwin/TaskWindows.h"
#include "station/StationWindows.h"
#include "ui/windows/WidgetBoxPresenter.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const QString Key = QStringLiteral("5f0c9a3e71b24d8e9a6c0f3b2d7e4a19");

// A widget that is its own ancestor, by its class; "" when none is.
QString ownAncestor()
{
    for (QWidget* w : QApplication::allWidgets()) {
        QSet<const QWidget*> seen;
        for (const QWidget* p = w; p; p = p->parentWidget()) {
            if (seen.contains(p)) return QString::fromLatin1(w->metaObject()->className());
            seen.insert(p);
        }
    }
    return {};
}

bool inside(const QWidget* w, const QWidget* outer)
{
    for (; w; w = w->parentWidget())
        if (w == outer) return true;
    return false;
}

// Whether the cashier can click the notice: no modal window is up, or it is
// above (or inside) the one on top.
bool reachable(const QWidget* notice)
{
    const QWidget* modal = QApplication::activeModalWidget();
    return notice && notice->isVisible() && (!modal || inside(notice, modal));
}

void click(QAbstractButton* b)
{
    QTest::mouseClick(b->window()->windowHandle(), Qt::LeftButton, {}, b->mapTo(b->window(), b->rect().center()));
}

// The modal windows that open while `act` runs (each window opened with
// exec()), each handed to `inside`, which must close it.
void withEachModal(const std::function<void()>& act, const std::function<void(QWidget*)>& inside)
{
    QSet<QWidget*> handled;
    QWidget* const before = QApplication::activeModalWidget();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == before || handled.contains(w) || !w->isVisible()) return;
        handled.insert(w);
        look.stop();
        inside(w);
        // Never hang on a window the step left open.
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        look.start();
    });
    look.start(10);
    act();
}

// What a window opened over the notice must be: a window of the card
// window he works in, never the notice's; the notice moves above it, where
// he can still close it. "" when it is so.
QString misplaced(QWidget* opened, const QWidget* notice, const QWidget* workingIn)
{
    if (inside(opened, notice)) return QStringLiteral("a window of the notice's");
    if (!opened->parentWidget() || opened->parentWidget()->window() != workingIn)
        return QStringLiteral("not a window of the card window");
    if (!QTest::qWaitFor([notice] { return reachable(notice); }, kLoadedWaitMs))
        return QStringLiteral("the notice out of reach above it");
    const QString cycle = ownAncestor();
    return cycle.isEmpty() ? QString() : cycle + QStringLiteral(" its own ancestor");
}

// What was deleted later (a window closed that deletes itself) is gone.
void deletedLater()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

enum class Opened { Wait, Question, Supervisor, ByName };

} // namespace

class tst_NoticeOwner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { RegisterStationWindows(); }
    void cleanupTestCase() { display_.reset(); }

    void windowOpenedWhileTheNoticeHasTheKeyboard_data();
    void windowOpenedWhileTheNoticeHasTheKeyboard();
    void noticeClosedUnderAWindow_data();
    void noticeClosedUnderAWindow();

private:
    std::unique_ptr<VirtualDisplay> display_;
};

// The cashier at 贵宾卡充值 (a card window, modal over the main window) has
// a notice beside it and clicks into its text; then a press opens a window.
struct CardWindowWithNotice {
    CardWindowWithNotice() : card(&window.main)
    {
        window.main.activateWindow();
        card.resize(420, 300);
        card.setWindowTitle(QStringLiteral("贵宾卡充值"));
        card.setWindowModality(Qt::ApplicationModal);
        card.show();
        QApplication::setActiveWindow(&card);
    }

    // The notice up beside the card window, its text clicked into: false
    // where any of it did not come.
    bool clickedIntoNotice()
    {
        if (!QTest::qWaitForWindowActive(&card)) return false;
        box::Notify(QStringLiteral("本机无法自动查明上次的充值是否已经完成：请主管查找表 Commit_Keys 中 CommitKey = '%1' 的记录。")
                        .arg(Key),
                    box::vbExclamation);
        for (QWidget* w : QApplication::allWidgets())
            if (auto* n = qobject_cast<QMessageBox*>(w); n && n->objectName() == QStringLiteral("notice")) notice = n;
        if (!notice || !QTest::qWaitForWindowExposed(notice)) return false;
        QTextEdit* text = boxcopy::textOf(notice);
        if (!text) return false;
        boxcopy::mouse(QEvent::MouseButtonPress, text, boxcopy::pointAt(text, 3));
        boxcopy::mouse(QEvent::MouseButtonRelease, text, boxcopy::pointAt(text, 3));
        return QTest::qWaitFor([this] { return QApplication::activeWindow() == notice; }, kLoadedWaitMs);
    }

    KeyBoxWindow window;
    QDialog card;
    ui::WidgetBoxPresenter presenter;
    QPointer<QMessageBox> notice;
};

void tst_NoticeOwner::windowOpenedWhileTheNoticeHasTheKeyboard_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("opened");
    for (const QString& engine : TestDb::engines()) {
        TestDb::newRow(engine, "the wait window") << int(Opened::Wait);
        TestDb::newRow(engine, "a question") << int(Opened::Question);
        TestDb::newRow(engine, "the supervisor's authorisation") << int(Opened::Supervisor);
        TestDb::newRow(engine, "a window opened by name") << int(Opened::ByName);
    }
}

void tst_NoticeOwner::windowOpenedWhileTheNoticeHasTheKeyboard()
{
    QFETCH(QString, engine);
    QFETCH(int, opened);
    KeptTopUp kept(engine);
    CardWindowWithNotice at;
    QVERIFY(at.clickedIntoNotice());
    QStringList wrong;
    const auto check = [&](QWidget* w) {
        const QString why = misplaced(w, at.notice, &at.card);
        if (!why.isEmpty()) wrong << QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(": ") + why;
    };

    switch (Opened(opened)) {
    case Opened::Wait: {
        CommitWaitWindow wait;
        wait.started(std::chrono::seconds(30), {});
        QWidget* shown = QApplication::activeModalWidget();
        QVERIFY(shown && shown != &at.card);
        check(shown);
        wait.finished();
        break;
    }
    case Opened::Question:
        withEachModal([] { box::MsgBox(QStringLiteral("是否打印这次充值的单据？"), box::vbYesNo | box::vbQuestion); },
                      [&](QWidget* w) {
                          check(w);
                          if (auto* q = qobject_cast<QMessageBox*>(w)) q->done(0);
                      });
        break;
    case Opened::Supervisor: {
        // A top-up the station cannot tell, its key's table out of reach: a
        // press on its card asks the supervisor (是), then his authorisation.
        kept.keep(commitkeys::newKey());
        const KeysRefused refused(kept.t.db());
        bool authorisationShown = false;
        withEachModal([&] { (void)KeptCommits::mayRun(kept.t.db(), KeptTopUp::topUp(), QStringLiteral("贵宾卡充值")); },
                      [&](QWidget* w) {
                          check(w);
                          if (auto* affirm = qobject_cast<frmAffirm*>(w)) {
                              authorisationShown = true;
                              affirm->CmdCancel->click();
                          } else if (auto* q = qobject_cast<QMessageBox*>(w)) {
                              for (QAbstractButton* b : q->buttons())
                                  if (b->text() == QStringLiteral("是")) b->click();
                          }
                      });
        QVERIFY(authorisationShown);
        break;
    }
    case Opened::ByName: {
        QString name;
        withEachModal([] { mainwin::OpenTaskWindow(QStringLiteral("frmMulti_Time")); }, [&](QWidget* w) {
            name = QString::fromLatin1(w->metaObject()->className());
            check(w);
        });
        QCOMPARE(name, QStringLiteral("frmMulti_Time"));
        break;
    }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));

    // The program goes on: the card window and the notice are still there,
    // and he closes the notice.
    QVERIFY(at.card.isVisible());
    QVERIFY(at.notice);
    QTRY_VERIFY_WITH_TIMEOUT(reachable(at.notice), kLoadedWaitMs);
    QCOMPARE(ownAncestor(), QString());
    click(at.notice->buttons().first());
    QTRY_VERIFY_WITH_TIMEOUT(!at.notice || !at.notice->isVisible(), kLoadedWaitMs);
    QVERIFY(at.card.isVisible());
    if (!onOwnDisplay()) againOnOwnDisplay(display_, "tst_NoticeOwner");
}

void tst_NoticeOwner::noticeClosedUnderAWindow_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("ownedByTheNotice");
    for (const QString& engine : TestDb::engines()) {
        TestDb::newRow(engine, "a question over it") << false;
        TestDb::newRow(engine, "a window made one of the notice's") << true;
    }
}

// The notice closed while a window opened over it is up: that window stays
// up, whole, until it is done with; the notice goes then, not before.
void tst_NoticeOwner::noticeClosedUnderAWindow()
{
    QFETCH(QString, engine);
    QFETCH(bool, ownedByTheNotice);
    TestDb t(engine);
    CardWindowWithNotice at;
    QVERIFY(at.clickedIntoNotice());

    if (ownedByTheNotice) {
        // As a window opened with the active window as its owner was.
        QPointer<QDialog> over = new QDialog(at.notice);
        over->setWindowTitle(QStringLiteral("打印"));
        over->show();
        QVERIFY(QTest::qWaitForWindowExposed(over.data()));
        click(at.notice->buttons().first());
        QTRY_VERIFY_WITH_TIMEOUT(!at.notice || !at.notice->isVisible(), kLoadedWaitMs);
        deletedLater();
        QVERIFY2(over && over->isVisible(), "the window went with the notice");
        over->reject();
        delete over.data();
        QTRY_VERIFY_WITH_TIMEOUT(!at.notice, kLoadedWaitMs);
    } else {
        int answer = 0;
        QString wrong = QStringLiteral("no question came");
        withEachModal(
            [&] { answer = box::MsgBox(QStringLiteral("是否打印这次充值的单据？"), box::vbYesNo | box::vbQuestion); },
            [&](QWidget* w) {
                auto* q = qobject_cast<QMessageBox*>(w);
                if (!q) return;
                const QPointer<QMessageBox> question(q);
                if (!QTest::qWaitFor([&] { return reachable(at.notice); }, kLoadedWaitMs)) {
                    wrong = QStringLiteral("the notice out of reach");
                    return;
                }
                click(at.notice->buttons().first());
                if (!QTest::qWaitFor([&] { return !at.notice || !at.notice->isVisible(); }, kLoadedWaitMs)) {
                    wrong = QStringLiteral("the notice not closed");
                    return;
                }
                deletedLater();
                wrong = question && question->isVisible() ? QString() : QStringLiteral("the question went with the notice");
                for (QAbstractButton* b : q->buttons())
                    if (question && b->text() == QStringLiteral("是")) click(b);
            });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(answer, int(box::vbYes));
        QTRY_VERIFY_WITH_TIMEOUT(!at.notice, kLoadedWaitMs);
    }
    QVERIFY(at.card.isVisible());
    QCOMPARE(ownAncestor(), QString());
    if (!onOwnDisplay()) againOnOwnDisplay(display_, "tst_NoticeOwner");
}

QTEST_MAIN(tst_NoticeOwner)
#include "tst_noticeowner.moc"
