// The checkout, the top-up window and their notices as a venue's computer
// shows them: on a 1280x1024 screen under each window manager a venue runs
// (openbox, xfwm4), on an X display of the test's own, the keys and clicks a
// cashier's, through the X server. Notices beside a dialog stand side by
// side where there is room, each whole in sight, and with no room each
// shows at least its first lines; a box answered over the checkout with
// notices beside it gives the keyboard back to the checkout, the notices
// stay above it, none covering another, and Ctrl+Enter closes the one the
// X server has on top; the checkout moved takes them along. Where a window
// manager cannot be started the test says so, and fails under CI, which
// has both.
#include "BoxCopy.h"
#include "CardVenue.h"
#include "DrinkOnA01.h"
#include "LoadedWait.h"
#include "OnOwnDisplay.h"
#include "OwnNamespace.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "XMouse.h"
#include "cardservice/windows/frmCardAC.h"
#include "checkout/windows/frmPay.h"
#include "platform/printing/windows/PrintWindows.h"
#include "ui/windows/WidgetBoxPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <array>
#include <memory>

Q_DECLARE_METATYPE(WindowManager)

namespace {

// The checkout of a drink on A01 (or the top-up window, on card 8001), open
// over the main window as the station opens it, at its own size and place,
// with the station's boxes.
struct Checkout {
    explicit Checkout(const QString& engine, bool topUp = false) : t(engine), v(t.share())
    {
        takeDrinkOnA01(t.db(), v);
        main.setWindowTitle(QStringLiteral("收银"));
        main.showMaximized();
        if (topUp) {
            cardvenue::addCardType(t.db(), "01", "金卡");
            cardvenue::addCard(t.db(), "8001", "01", "500", "20");
            dialog = std::make_unique<cardservice::frmCardAC>(&main);
        } else {
            dialog = std::make_unique<frmPay>(&main);
            pay = static_cast<frmPay*>(dialog.get());
        }
        dialog->setWindowModality(Qt::ApplicationModal);
        // Where a venue's screen had it, centred over its card window: from
        // 268,121 with its frame, room for one row of notices under it and
        // none above it.
        if (topUp) dialog->move(268, 121);
        dialog->show();
    }

    // `count` notices from work that runs by itself, beside the checkout: an
    // earlier top-up of a card each, found done, as the station tells it.
    QList<QPointer<QMessageBox>> notify(int count)
    {
        QList<QPointer<QMessageBox>> up;
        for (int i = 1; i <= count; ++i) {
            const QString text = QStringLiteral("与数据库服务器的连接已经恢复。上次无法确认的充值已经完成：\n"
                                                "充值：卡号 800%1，金额 1000.00（2026-12-15 18:09:4%1，收银台 SY-01，收银员 101）\n"
                                                "不要重复收款，也不要重做。")
                                     .arg(i);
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
    std::unique_ptr<QDialog> dialog;
    frmPay* pay = nullptr;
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

// Where a notice tells its card ("卡号 8001"), on the screen; empty where it
// tells none.
QRect cardOnScreen(const QMessageBox* n)
{
    const QTextEdit* text = boxcopy::textOf(n);
    if (!text) return {};
    const qsizetype at = text->toPlainText().indexOf(QStringLiteral("卡号"));
    if (at < 0) return {};
    QTextCursor c(text->document());
    c.setPosition(int(at));
    const QRect from = text->cursorRect(c);
    c.setPosition(int(at + QStringLiteral("卡号 8001").size()));
    const QRect card = from.united(text->cursorRect(c));
    return QRect(text->viewport()->mapToGlobal(card.topLeft()), card.size());
}

// What the cashier cannot see of the notices beside `dialog` as the X server
// shows them: each whole (or, `cardsOnly`, at least its card), above the
// dialog and clear of it and its frame (or over it, `over`, where it leaves
// no room beside it). "" when he sees all that.
QString unseen(const QList<QPointer<QMessageBox>>& notices, const QWidget* dialog, bool cardsOnly, bool over = false)
{
    const int under = stackedAt(dialog);
    const QRect framed = framedOnScreen(dialog);
    if (under < 0 || framed.isEmpty()) return QStringLiteral("%1 is not shown").arg(dialog->windowTitle());
    for (qsizetype i = 0; i < notices.size(); ++i) {
        const QMessageBox* n = notices.at(i);
        if (!n || !n->isVisible()) return QStringLiteral("notice %1 is not shown").arg(i + 1);
        const QRect at = framedOnScreen(n);
        if (stackedAt(n) <= under) return QStringLiteral("notice %1 is under %2").arg(i + 1).arg(dialog->windowTitle());
        if (!over && at.intersects(framed))
            return QStringLiteral("notice %1 covers %2").arg(i + 1).arg(dialog->windowTitle());
        const QRect meant = cardsOnly ? cardOnScreen(n) : at;
        if (meant.isEmpty()) return QStringLiteral("notice %1 tells no card").arg(i + 1);
        const QRegion hidden = QRegion(meant) - inSightOnScreen(n);
        if (!hidden.isEmpty())
            return QStringLiteral("notice %1 at %2,%3 %4x%5: %6 of %7 hidden at %8,%9 %10x%11")
                .arg(i + 1)
                .arg(at.x())
                .arg(at.y())
                .arg(at.width())
                .arg(at.height())
                .arg(cardsOnly ? QStringLiteral("its card") : QStringLiteral("a part"))
                .arg(n->text().section(u'\n', 1, 1).left(12))
                .arg(hidden.boundingRect().x())
                .arg(hidden.boundingRect().y())
                .arg(hidden.boundingRect().width())
                .arg(hidden.boundingRect().height());
    }
    return {};
}

const std::array<WindowManager, 2> WindowManagers{WindowManager::Openbox, WindowManager::Xfwm4};

} // namespace

class tst_WindowManager : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase()
    {
        for (auto& display : displays_) display.reset();
    }

    void noticesSideBySide_data();
    void noticesSideBySide();
    void boxAnsweredOverTheCheckout_data();
    void boxAnsweredOverTheCheckout();
    void noticesFollowTheCheckout_data();
    void noticesFollowTheCheckout();
    void noticesAboveThePreview_data();
    void noticesAboveThePreview();

private:
    // The row again on a display of its own with the row's window manager.
    void againUnderWindowManager();

    std::array<std::unique_ptr<VirtualDisplay>, 2> displays_;
};

void tst_WindowManager::againUnderWindowManager()
{
    QFETCH(WindowManager, wm);
    const QString name = QString::fromLatin1(nameOf(wm));
    QStringList missing;
    const QStringList tools = QStringList{QStringLiteral("Xvfb"), QStringLiteral("xdotool")} + VirtualDisplay::programsOf(wm);
    for (const QString& tool : tools)
        if (VirtualDisplay::tool(qPrintable(tool)).isEmpty()) missing << tool;
    std::unique_ptr<VirtualDisplay>& display = displays_.at(std::size_t(wm));
    QString why;
    if (!missing.isEmpty()) {
        why = QStringLiteral("%1 cannot be started here: needs %2 (scripts/install-deps)").arg(name, missing.join(u' '));
    } else if (!display) {
        display = std::make_unique<VirtualDisplay>();
        if (!display->start())
            why = QStringLiteral("%1 cannot be started here: Xvfb did not start").arg(name);
        else if (!display->startWindowManager(wm))
            why = QStringLiteral("%1 cannot be started here: it did not start on Xvfb").arg(name);
        if (!why.isEmpty()) display.reset();
    }
    if (!why.isEmpty()) {
        if (runUnderCi()) QFAIL(qPrintable(QStringLiteral("under CI (CI=true): ") + why));
        QSKIP(qPrintable(why));
    }
    againOnOwnDisplay(display, "tst_WindowManager");
}

// Rows "<window manager>: <engine>: <name>", with those columns filled in.
QTestData& newRow(WindowManager wm, const QString& engine, const char* name)
{
    return QTest::addRow("%s: %s: %s", nameOf(wm), qPrintable(engine), name) << wm << engine;
}

void tst_WindowManager::noticesSideBySide_data()
{
    QTest::addColumn<WindowManager>("wm");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("topUp");
    QTest::addColumn<int>("notices");
    for (WindowManager wm : WindowManagers)
        for (const QString& engine : TestDb::engines()) {
            newRow(wm, engine, "two beside the top-up window") << true << 2;
            newRow(wm, engine, "three beside the top-up window") << true << 3;
            newRow(wm, engine, "two beside the checkout") << false << 2;
            newRow(wm, engine, "three beside the checkout") << false << 3;
        }
}

// Notices that come one after another beside 贵宾卡充值 or the checkout, on a
// 1280x1024 screen, the window at its own size and place with the window
// manager's title bar: two stand side by side, each whole in sight; of
// three, each shows at least its card, as the X server shows them.
void tst_WindowManager::noticesSideBySide()
{
    if (!onOwnDisplay()) return againUnderWindowManager();
    QFETCH(QString, engine);
    QFETCH(bool, topUp);
    QFETCH(int, notices);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 1024));
    Checkout c(engine, topUp);
    QVERIFY(QTest::qWaitForWindowExposed(c.dialog.get(), kLoadedWaitMs));
    // Framed by the window manager, as the notices are placed beside it.
    QVERIFY2(within(kLoadedWaitMs, [&] { return c.dialog->frameGeometry() != c.dialog->geometry(); }),
             "the window manager gave the window no frame");
    const QList<QPointer<QMessageBox>> up = c.notify(notices);
    QCOMPARE(up.size(), notices);
    QString wrong;
    QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = unseen(up, c.dialog.get(), notices > 2)).isEmpty(); }),
             qPrintable(wrong));
}

void tst_WindowManager::boxAnsweredOverTheCheckout_data()
{
    QTest::addColumn<WindowManager>("wm");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("notices");
    for (WindowManager wm : WindowManagers)
        for (const QString& engine : TestDb::engines()) {
            newRow(wm, engine, "a notice") << 1;
            newRow(wm, engine, "two notices") << 2;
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
    QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = misplaced(up, c.pay)).isEmpty(); }), qPrintable(wrong));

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
        QVERIFY2(within(kLoadedWaitMs, [&] { return answered && QApplication::activeModalWidget() == c.pay; }),
                 "the question was not answered");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        QVERIFY2(hands.keysInto(pay, {QStringLiteral("ctrl+a")}), "the keyboard did not come back to the checkout");
        QVERIFY(hands.type(amount));
        QVERIFY2(within(kLoadedWaitMs, [&] { return c.pay->Text4[0]->text() == amount; }),
                 qPrintable(QStringLiteral("收到 holds \"%1\"").arg(c.pay->Text4[0]->text())));
        QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = misplaced(up, c.pay)).isEmpty(); }), qPrintable(wrong));
    }

    // Ctrl+Enter in the checkout closes the notice the X server has on top,
    // then the next; the checkout takes it as no Enter of its own.
    QList<QPointer<QMessageBox>> left = up;
    while (!left.isEmpty()) {
        const QPointer<QMessageBox> top = *std::max_element(
            left.begin(), left.end(), [](const auto& a, const auto& b) { return stackedAt(a) < stackedAt(b); });
        QVERIFY(hands.keysInto(pay, {QStringLiteral("ctrl+Return")}));
        QVERIFY2(within(kLoadedWaitMs, [&] { return !top || !top->isVisible(); }), "the notice on top stayed");
        left.removeAll(top);
        for (const QMessageBox* n : std::as_const(left)) QVERIFY2(n && n->isVisible(), "a notice beneath went too");
    }
    QVERIFY(c.pay->isVisible());
    QCOMPARE(c.pay->Text4[0]->text(), QStringLiteral("600"));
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
    QVERIFY(QTest::qWaitForWindowExposed(c.pay, kLoadedWaitMs));
    const QList<QPointer<QMessageBox>> up = c.notify(notices);
    QCOMPARE(up.size(), notices);
    QString wrong;
    QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = misplaced(up, c.pay)).isEmpty(); }), qPrintable(wrong));
    const auto offsets = [&] {
        QList<QPoint> at;
        for (const QMessageBox* n : up) at << n->pos() - c.pay->pos();
        return at;
    };
    const QList<QPoint> beside = offsets();

    const QPoint from = c.pay->pos();
    QVERIFY(hands.moveWindow(c.pay->winId(), from - QPoint(60, 40)));
    QVERIFY2(within(kLoadedWaitMs, [&] { return c.pay->pos() != from; }), "the checkout did not move");
    QVERIFY2(within(kLoadedWaitMs, [&] { return offsets() == beside && (wrong = misplaced(up, c.pay)).isEmpty(); }),
             qPrintable(wrong.isEmpty() ? QStringLiteral("the notices stayed where they were") : wrong));
}

void tst_WindowManager::noticesAboveThePreview_data() { boxAnsweredOverTheCheckout_data(); }

// A receipt's preview opened over the checkout with notices beside it, as
// large as the screen: the notices lie over it, above it, each one's card in
// sight, also once the cashier has clicked into the preview; closed, they
// are back beside the checkout.
void tst_WindowManager::noticesAboveThePreview()
{
    if (!onOwnDisplay()) return againUnderWindowManager();
    QFETCH(QString, engine);
    QFETCH(int, notices);
    Checkout c(engine);
    XMouse mouse;
    QVERIFY2(mouse.unusable().isEmpty(), qPrintable(mouse.unusable()));
    QVERIFY(QTest::qWaitForWindowExposed(c.pay, kLoadedWaitMs));
    const QList<QPointer<QMessageBox>> up = c.notify(notices);
    QCOMPARE(up.size(), notices);
    QString wrong;
    QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = misplaced(up, c.pay)).isEmpty(); }), qPrintable(wrong));

    QDialog preview(c.pay);
    preview.setWindowTitle(QStringLiteral("打印预览"));
    preview.setWindowModality(Qt::ApplicationModal);
    report::fitToScreen(preview);
    preview.show();
    const auto aboveIt = [&] {
        for (const QMessageBox* n : up)
            if (!n || n->parentWidget() != &preview) return QStringLiteral("a notice did not come above the preview");
        return unseen(up, &preview, true, true);
    };
    QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = aboveIt()).isEmpty(); }), qPrintable(wrong));
    // A click into the preview, clear of the notices, as the cashier pages
    // it: the window manager raises it before the click reaches it.
    struct Clicks : QObject {
        int released = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonRelease) ++released;
            return false;
        }
    } clicks;
    preview.windowHandle()->installEventFilter(&clicks);
    QRect free = preview.rect();
    free.setHeight(free.height() / 4);
    wrong = mouse.moveTo(&preview, free.center());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    mouse.press();
    mouse.release();
    QVERIFY2(within(kLoadedWaitMs, [&] { return clicks.released == 1; }), "the click did not reach the preview");
    QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = aboveIt()).isEmpty(); }),
             qPrintable(QStringLiteral("once clicked into: ") + wrong));
    // Raised, the notices take no keyboard from it.
    const VirtualDisplay hands(qEnvironmentVariable("DISPLAY"));
    QVERIFY2(within(kLoadedWaitMs, [&] { return hands.focused() == preview.winId(); }), "the preview lost the keyboard");

    preview.reject();
    QVERIFY2(within(kLoadedWaitMs, [&] { return (wrong = misplaced(up, c.pay)).isEmpty(); }),
             qPrintable(QStringLiteral("once it closed: ") + wrong));
}

QTEST_MAIN(tst_WindowManager)
#include "tst_windowmanager.moc"
