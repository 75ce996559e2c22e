// The checkout and its notices as a venue's computer shows them: under a
// window manager (openbox), on an X display of the test's own, the keys and
// clicks a cashier's, through the X server. A box answered over the checkout
// with notices beside it gives the keyboard back to the checkout; the
// notices stay above it, none covering another; the checkout moved takes
// them along. Where no window manager can be started the test says so, and
// fails under CI, which has one.
#include "DrinkOnA01.h"
#include "LoadedWait.h"
#include "OnOwnDisplay.h"
#include "OwnNamespace.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "XMouse.h"
#include "checkout/windows/frmPay.h"
#include "ui/windows/WidgetBoxPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The checkout of a drink on A01, open over the main window as the station
// opens it, with the station's boxes.
struct Checkout {
    explicit Checkout(const QString& engine) : t(engine), v(t.share())
    {
        takeDrinkOnA01(t.db(), v);
        main.setWindowTitle(QStringLiteral("收银"));
        main.resize(1000, 700);
        main.show();
        pay = std::make_unique<frmPay>(&main);
        pay->setWindowModality(Qt::ApplicationModal);
        pay->show();
    }

    // `count` notices from work that runs by itself, beside the checkout.
    QList<QPointer<QMessageBox>> notify(int count)
    {
        QList<QPointer<QMessageBox>> up;
        for (int i = 1; i <= count; ++i) {
            const QString text = QStringLiteral("与数据库服务器的连接已经恢复。上次无法确认的充值已经完成：卡号 800%1").arg(i);
            box::Notify(text, box::vbInformation);
            for (QWidget* w : QApplication::allWidgets())
                if (auto* n = qobject_cast<QMessageBox*>(w); n && n->objectName() == QStringLiteral("notice") && n->text() == text)
                    up << n;
        }
        return up;
    }

    TestDb t;
    PricedVenue v;
    QMainWindow main;
    std::unique_ptr<frmPay> pay;
    // Gone first, with its notices.
    ui::WidgetBoxPresenter presenter;
};

// What is wrong with where the notices are: each shown whole on the screen,
// above the window they stand beside (the checkout, a question over it) and
// clear of it and of its frame, none covering another. "" when nothing.
QString misplaced(const QList<QPointer<QMessageBox>>& notices, const QWidget* beside)
{
    const int under = stackedAt(beside);
    const QRect framed = framedOnScreen(beside);
    if (under < 0 || framed.isEmpty()) return QStringLiteral("%1 is not shown").arg(beside->windowTitle());
    for (qsizetype i = 0; i < notices.size(); ++i) {
        const QMessageBox* n = notices.at(i);
        if (!n || !n->isVisible()) return QStringLiteral("notice %1 is not shown").arg(i + 1);
        const QRect at = n->frameGeometry();
        if (stackedAt(n) <= under) return QStringLiteral("notice %1 is under %2").arg(i + 1).arg(beside->windowTitle());
        if (at.intersects(framed)) return QStringLiteral("notice %1 covers %2").arg(i + 1).arg(beside->windowTitle());
        if (!n->screen()->availableGeometry().contains(at)) return QStringLiteral("notice %1 is beyond the screen").arg(i + 1);
        for (qsizetype j = 0; j < i; ++j)
            if (notices.at(j) && notices.at(j)->frameGeometry().intersects(at))
                return QStringLiteral("notices %1 and %2 cover each other").arg(j + 1).arg(i + 1);
    }
    return {};
}

} // namespace

class tst_WindowManager : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { display_.reset(); }

    void boxAnsweredOverTheCheckout_data();
    void boxAnsweredOverTheCheckout();
    void noticesFollowTheCheckout_data();
    void noticesFollowTheCheckout();

private:
    // The row again on the display of its own with its window manager.
    void againUnderWindowManager();

    std::unique_ptr<VirtualDisplay> display_;
};

void tst_WindowManager::againUnderWindowManager()
{
    QStringList missing;
    for (const char* tool : {"Xvfb", "xdotool", "openbox"})
        if (VirtualDisplay::tool(tool).isEmpty()) missing << QString::fromLatin1(tool);
    QString why;
    if (!missing.isEmpty()) {
        why = QStringLiteral("no window manager can be started here: needs %1 (scripts/install-deps)").arg(missing.join(u' '));
    } else if (!display_) {
        display_ = std::make_unique<VirtualDisplay>();
        if (!display_->start())
            why = QStringLiteral("no window manager can be started here: Xvfb did not start");
        else if (!display_->startWindowManager())
            why = QStringLiteral("no window manager can be started here: openbox did not start on Xvfb");
        if (!why.isEmpty()) display_.reset();
    }
    if (!why.isEmpty()) {
        if (runUnderCi()) QFAIL(qPrintable(QStringLiteral("under CI (CI=true): ") + why));
        QSKIP(qPrintable(why));
    }
    againOnOwnDisplay(display_, "tst_WindowManager");
}

void tst_WindowManager::boxAnsweredOverTheCheckout_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("notices");
    for (const QString& engine : TestDb::engines()) {
        TestDb::newRow(engine, "a notice") << 1;
        TestDb::newRow(engine, "two notices") << 2;
    }
}

// F8 in the checkout with notices beside it, and 否 to its question: the
// notices stand beside the question meanwhile, its title in sight too; then
// the keyboard is back in the checkout, where the amount the cashier types
// reaches 收到, and the notices are above the checkout, beside it, each whole.
void tst_WindowManager::boxAnsweredOverTheCheckout()
{
    if (!onOwnDisplay()) return againUnderWindowManager();
    QFETCH(QString, engine);
    QFETCH(int, notices);
    Checkout c(engine);
    const VirtualDisplay hands(qEnvironmentVariable("DISPLAY"));
    XMouse mouse;
    QVERIFY2(mouse.unusable().isEmpty(), qPrintable(mouse.unusable()));
    const unsigned long pay = c.pay->winId();
    QVERIFY2(within(kLoadedWaitMs, [&] { return hands.focused() == pay; }), "the checkout never had the keyboard");
    const QList<QPointer<QMessageBox>> up = c.notify(notices);
    QCOMPARE(up.size(), notices);
    QString wrong;
    QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = misplaced(up, c.pay.get())).isEmpty(); }), qPrintable(wrong));

    // Twice: where the window manager hands the keyboard on is a race the
    // program can win once by chance.
    for (const QString& amount : {QStringLiteral("500"), QStringLiteral("600")}) {
        // The question, answered 否 with a click as the cashier answers it.
        wrong = QStringLiteral("no question came");
        bool answered = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question || question->windowTitle() != QStringLiteral("结帐提示") || !question->isVisible()) return;
            look.stop();
            answered = true;
            if (!within(kLoadedWaitMs, [&] { return (wrong = misplaced(up, question)).isEmpty(); })) {
                question->done(0);
                return;
            }
            QAbstractButton* no = nullptr;
            for (QAbstractButton* b : question->buttons())
                if (b->text() == QStringLiteral("否")) no = b;
            wrong = no ? mouse.moveTo(no, no->rect().center()) : QStringLiteral("the question has no 否");
            if (!wrong.isEmpty()) {
                question->done(0);
                return;
            }
            mouse.press();
            mouse.release();
        });
        look.start(50);
        QVERIFY(hands.keysInto(pay, {QStringLiteral("F8")}));
        QVERIFY2(within(kLoadedWaitMs, [&] { return answered && QApplication::activeModalWidget() == c.pay.get(); }),
                 "the question was not answered");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        QVERIFY2(hands.keysInto(pay, {QStringLiteral("ctrl+a")}), "the keyboard did not come back to the checkout");
        QVERIFY(hands.type(amount));
        QVERIFY2(within(kLoadedWaitMs, [&] { return c.pay->Text4[0]->text() == amount; }),
                 qPrintable(QStringLiteral("收到 holds \"%1\"").arg(c.pay->Text4[0]->text())));
        QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = misplaced(up, c.pay.get())).isEmpty(); }), qPrintable(wrong));
    }
}

void tst_WindowManager::noticesFollowTheCheckout_data() { boxAnsweredOverTheCheckout_data(); }

// The checkout moved by the cashier: its notices go along, where they were
// beside it, above it and whole.
void tst_WindowManager::noticesFollowTheCheckout()
{
    if (!onOwnDisplay()) return againUnderWindowManager();
    QFETCH(QString, engine);
    QFETCH(int, notices);
    Checkout c(engine);
    const VirtualDisplay hands(qEnvironmentVariable("DISPLAY"));
    QVERIFY(QTest::qWaitForWindowExposed(c.pay.get(), kLoadedWaitMs));
    const QList<QPointer<QMessageBox>> up = c.notify(notices);
    QCOMPARE(up.size(), notices);
    QString wrong;
    QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = misplaced(up, c.pay.get())).isEmpty(); }), qPrintable(wrong));
    const auto offsets = [&] {
        QList<QPoint> at;
        for (const QMessageBox* n : up) at << n->pos() - c.pay->pos();
        return at;
    };
    const QList<QPoint> beside = offsets();

    const QPoint from = c.pay->pos();
    QVERIFY(hands.moveWindow(c.pay->winId(), from - QPoint(60, 40)));
    QVERIFY2(within(kLoadedWaitMs, [&] { return c.pay->pos() != from; }), "the checkout did not move");
    QVERIFY2(within(kLoadedWaitMs, [&] { return offsets() == beside && (wrong = misplaced(up, c.pay.get())).isEmpty(); }),
             qPrintable(wrong.isEmpty() ? QStringLiteral("the notices stayed where they were") : wrong));
}

QTEST_MAIN(tst_WindowManager)
#include "tst_windowmanager.moc"
