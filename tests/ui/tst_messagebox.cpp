#include "BoxCopy.h"
#include "KeyBoxWindow.h"
#include "OnOwnDisplay.h"
#include "XMouse.h"
#include "ui/windows/MessageBox.h"
#include "ui/windows/WidgetBoxPresenter.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QShortcut>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

using ui::MessageBox;

namespace {

// A window shown, made active or closed on a real display is a round trip
// to its server: on a loaded computer, seconds.
const int kWait = 60000;

// Mouse events go to the window, as the platform would send them, so the
// widget under the pointer and the grab of a pressed caption are Qt's own.
QPoint inWindow(QWidget* w, QPoint p) { return w->mapTo(w->window(), p); }
QWindow* handle(QWidget* w) { return w->window()->windowHandle(); }
void moveTo(QWidget* w, QPoint p) { QTest::mouseMove(handle(w), inWindow(w, p)); }
void press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    QTest::mousePress(handle(w), b, {}, inWindow(w, p));
}
void release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    QTest::mouseRelease(handle(w), b, {}, inWindow(w, p));
}

QLabel* captionOf(MessageBox& mb, int i) { return mb.findChild<QLabel*>(QStringLiteral("Label%1").arg(i + 1)); }
QLabel* part(MessageBox& mb, const char* name) { return mb.findChild<QLabel*>(QLatin1String(name)); }

// The middle of a button's face, in its caption's coordinates.
QPoint faceMiddle(QLabel* cap) { return cap->mapFrom(cap->parentWidget(), cap->parentWidget()->rect().center()); }

std::unique_ptr<MessageBox> openBox(const QString& set, const QString& title = QStringLiteral("提示信息"),
                                    const QString& icon = QStringLiteral("vbExclamation"), bool rtl = false)
{
    box::Request r;
    r.kind = box::Request::Skinned;
    r.text = QStringLiteral("该手牌的账单正由其他收银员处理。");
    r.buttonSet = set;
    r.title = title;
    r.icon = icon;
    r.rightToLeft = rtl;
    auto mb = std::make_unique<MessageBox>(r);
    mb->show();
    return mb;
}

MessageBox* openModalBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* mb = qobject_cast<MessageBox*>(w); mb && mb->isVisible())
            return mb;
    return nullptr;
}

// A modal window whose box takes Enter whatever is held with it, as the
// checkout's boxes and Qt's line edit do, and which even gives Ctrl+Enter a
// shortcut of its own: `entered` counts what its Enter would have done.
struct EnterTakingDialog : QDialog {
    explicit EnterTakingDialog(QWidget* parent) : QDialog(parent), amount(new QLineEdit(this))
    {
        resize(420, 300);
        setWindowModality(Qt::ApplicationModal);
        QObject::connect(amount, &QLineEdit::returnPressed, [this] { ++entered; });
        auto* own = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
        QObject::connect(own, &QShortcut::activated, [this] { ++entered; });
    }
    bool openOver()
    {
        show();
        QApplication::setActiveWindow(this);
        amount->setFocus();
        return QTest::qWaitForWindowActive(this, kWait);
    }
    QLineEdit* amount;
    int entered = 0;
};

// The notice whose text ends with `what`; none when it is gone.
QMessageBox* noticeOf(const QString& what)
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* n = qobject_cast<QMessageBox*>(w); n && n->objectName() == QStringLiteral("notice")
                                                     && n->text().endsWith(what))
            return n;
    return nullptr;
}

// Where the cashier works with notices coming: the main window, or a modal
// dialog over it, of `dialogSize`.
struct NoticesAt {
    NoticesAt(QSize dialogSize = {})
    {
        window.main.activateWindow();
        if (!window.active()) return;
        if (dialogSize.isValid()) {
            dialog = std::make_unique<EnterTakingDialog>(&window.main);
            dialog->resize(dialogSize);
            if (!dialog->openOver()) return;
        }
        ready = true;
    }
    QWidget* beneath() { return dialog ? static_cast<QWidget*>(dialog.get()) : &window.main; }

    // `count` more notices (three in all at most), each of its own text,
    // the newest last; none where one did not come.
    QList<QPointer<QMessageBox>> notify(int count)
    {
        static const QStringList texts{QStringLiteral("读卡没有完成。"), QStringLiteral("自动刷新没有完成，系统会继续自动再试。"),
                                       QStringLiteral("与数据库服务器的连接已经恢复。")};
        QList<QPointer<QMessageBox>> up;
        for (int i = 0; i < count; ++i) {
            const QString& text = texts.at(shown++);
            box::Notify(text, box::vbInformation);
            QMessageBox* n = noticeOf(text);
            if (!n || !QTest::qWaitForWindowExposed(n->window(), kWait)) return {};
            up << n;
        }
        return up;
    }

    KeyBoxWindow window;
    std::unique_ptr<EnterTakingDialog> dialog;
    ui::WidgetBoxPresenter presenter;
    bool ready = false;
    int shown = 0;
};

QString unfitted(const QMessageBox* mb);

// Where `w` is on the screen.
QRect onScreen(const QWidget* w) { return w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint()), w->size()); }

// What is wrong with where the notices are: each shown whole, on the
// screen (in its window, a panel), clear of the dialog it stands beside and
// of every other notice. "" when nothing is.
QString covering(const QList<QPointer<QMessageBox>>& notices, const QWidget* beside)
{
    for (qsizetype i = 0; i < notices.size(); ++i) {
        const QMessageBox* n = notices.at(i);
        if (!n || !n->isVisible()) return QStringLiteral("notice %1 is not shown").arg(i + 1);
        const QRect at = onScreen(n);
        const QRect room = n->isWindow() ? n->screen()->availableGeometry() : onScreen(n->parentWidget());
        if (!room.contains(at)) return QStringLiteral("notice %1 is not whole in sight").arg(i + 1);
        if (const QString cut = unfitted(n); !cut.isEmpty()) return QStringLiteral("notice %1: %2").arg(i + 1).arg(cut);
        if (beside && beside->isModal() && at.intersects(beside->frameGeometry()))
            return QStringLiteral("notice %1 covers the dialog").arg(i + 1);
        for (qsizetype j = 0; j < i; ++j)
            if (notices.at(j) && onScreen(notices.at(j)).intersects(at))
                return QStringLiteral("notices %1 and %2 cover each other").arg(j + 1).arg(i + 1);
    }
    return {};
}

// A question over the window he works in, answered once `meanwhile` has
// looked at what is on the screen while it is up.
void questionAnswered(const std::function<void()>& meanwhile)
{
    QTimer::singleShot(0, [meanwhile] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question) return;
        if (QTest::qWaitForWindowExposed(question, kWait)) meanwhile();
        question->done(0);
    });
    box::MsgBox(QStringLiteral("是否打印这次充值的单据？"), box::vbYesNo | box::vbQuestion);
}

// A key as a supervisor looks it up, in a text that wraps over several
// lines, and in a run far longer than a line (a path a notice names).
const QString Key = QStringLiteral("5f0c9a3e71b24d8e9a6c0f3b2d7e4a19");
const QString Wrapped = QStringLiteral("本机无法自动查明上次的充值是否已经完成（数据库服务器拒绝了本机的查询）：\n"
                                       "请主管在数据库中查找表 Commit_Keys 中 CommitKey = '%1' 的记录：有这条记录即已经完成，"
                                       "没有即没有完成。核对之前不要重复收款，也不要重做。")
                            .arg(Key);
const QString LongRun = QStringLiteral("保存未确认操作的文件无法写入：/srv/till/kept/%1/%2.json，请通知管理员。")
                            .arg(Key, QStringLiteral("a1b2c3d4").repeated(36));
// Line breaks as many of the program's texts write them, "\r\n": each one
// place in the text shown.
const QString CrLf = QStringLiteral("撤消时发现错误，未能完成撤消操作。原因：\r\n\r\n找不到表 Commit_Keys 中 CommitKey = '%1' 的记录。")
                         .arg(Key);

// Where a box is: a question, a notice as a panel of the window the
// cashier types in, a notice above the modal dialog he works in.
enum class Place { Question, Panel, AboveDialog };
const char* const PlaceNames[] = {"question", "notice in the window", "notice above a dialog"};

// What is wrong with where `mb` is and how it shows its text: beyond the
// screen, or its text not whole in it; "" when nothing is.
QString unfitted(const QMessageBox* mb)
{
    const QRect screen = mb->screen()->availableGeometry();
    const QRect at(mb->mapToGlobal(QPoint()), mb->size());
    if (!screen.contains(at))
        return QStringLiteral("the box at %1,%2 %3x%4, beyond the screen").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    const QTextEdit* e = boxcopy::textOf(mb);
    if (e && (e->document()->size().width() > e->viewport()->width() + 1
              || e->document()->size().height() > e->viewport()->height() + 1))
        return QStringLiteral("its text, %1x%2, shown in %3x%4")
            .arg(e->document()->size().width())
            .arg(e->document()->size().height())
            .arg(e->viewport()->width())
            .arg(e->viewport()->height());
    return {};
}

// Shows `text` at `place` and hands the box to `take` once it is up; then
// closes it as the cashier does: a question with Enter (its default, 否), a
// notice with its key. A notice takes the keyboard by itself neither when
// it comes nor when it goes: it is back where it was. Fails the test where
// any of that went otherwise.
void showAt(Place place, const QString& text, const std::function<void(QMessageBox*)>& take)
{
    const auto type = KeyBoxWindow::type;
    if (place == Place::Question) {
        ui::WidgetBoxPresenter presenter;
        QString failed = QStringLiteral("no question came");
        QTimer::singleShot(0, [&] {
            auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!mb) return;
            if (!QTest::qWaitForWindowActive(mb, kWait)) {
                failed = QStringLiteral("the question never became the active window");
                mb->done(0);
                return;
            }
            failed = unfitted(mb);
            take(mb);
            if (!QApplication::focusWidget()) {
                failed += QStringLiteral("no widget has the keyboard");
                mb->done(0);
                return;
            }
            type(Qt::Key_Return);
            if (mb->isVisible()) {
                failed += QStringLiteral("Enter did not answer it");
                mb->done(0);
            }
        });
        const int answer = box::MsgBox(text, box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, QStringLiteral("充值"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(answer, int(box::vbNo));
        return;
    }
    KeyBoxWindow window;
    // Where no window manager hands a window shown the keyboard (an X
    // display of its own).
    window.main.activateWindow();
    QVERIFY(window.active());
    std::unique_ptr<EnterTakingDialog> dialog;
    if (place == Place::AboveDialog) {
        dialog = std::make_unique<EnterTakingDialog>(&window.main);
        QVERIFY(dialog->openOver());
    }
    QWidget* const typingIn = dialog ? dialog->amount : window.keyBox;
    const int& entered = dialog ? dialog->entered : window.entered;
    ui::WidgetBoxPresenter presenter;
    box::Notify(text, box::vbExclamation);
    const QPointer<QMessageBox> notice(noticeOf(text));
    QVERIFY(notice);
    QVERIFY(QTest::qWaitForWindowExposed(notice->window(), kWait));
    QCOMPARE(notice->isWindow(), place == Place::AboveDialog);
    QCOMPARE(QApplication::focusWidget(), typingIn);
    const QString failed = unfitted(notice);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    take(notice);
    QVERIFY2(QApplication::focusWidget(), "no widget has the keyboard");
    type(Qt::ControlModifier | Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!notice || !notice->isVisible(), kWait);
    // Back from a notice that was lent the keyboard: the dialog comes to
    // the front again, a round trip to a real display's server.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), typingIn, kWait);
    QCOMPARE(entered, 0);
}

} // namespace

class TestMessageBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void titleGradient();
    void answers_data();
    void answers();
    void dragOffThenRelease();
    void rightClickDoesNothing();
    void keys_data();
    void keys();
    void caption_data();
    void caption();
    void titleBarDragsWindow();
    void showMessageBoxWaitsForAnswer();
    void noticeLeavesKeysToTheWindow();
    void noticeWaitsForTheBoxBeingRead();
    void noticeOutlivesTheDialogBeneath();
    void noticeClosedByTheWindowManager();
    void noticeClosedByItsKey();
    void noticeAboveTheModalDialog_data();
    void noticeAboveTheModalDialog();
    void noticeKeptAboveAModalWindowOpenedOverIt_data();
    void noticeKeptAboveAModalWindowOpenedOverIt();
    void noticesCoverNoOther_data();
    void noticesCoverNoOther();
    void noticeKeyClosesTheOneOnTop_data();
    void noticeKeyClosesTheOneOnTop();
    void noticeClickedIntoKeepsItsKeys_data();
    void noticeClickedIntoKeepsItsKeys();
    void plainBoxWithinScreen_data();
    void plainBoxWithinScreen();
    void copiedAsWritten_data();
    void copiedAsWritten();
    void primarySelection_data();
    void primarySelection();
    void cleanupTestCase() { display_.reset(); }

private:
    // A display of the test's own, where the platform has no primary
    // selection (offscreen).
    std::unique_ptr<VirtualDisplay> display_;
};

void TestMessageBox::layout_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<int>("messageHeight");
    QTest::addColumn<QList<double>>("lefts");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("height");

    QTest::newRow("ok only") << "vbOKOnly" << 195 << QList<double>{2300} << QStringList{"确认"} << 945 << 1440;
    QTest::newRow("ok cancel") << "vbOKCancel" << 195 << QList<double>{1737.5, 2862.5}
                               << QStringList{"确认", "取消"} << 945 << 1440;
    QTest::newRow("yes no cancel") << "vbYesNoCancel" << 195 << QList<double>{1175, 2300, 3425}
                                   << QStringList{"Yes", "No", "取消"} << 945 << 1440;
    QTest::newRow("two lines") << "vbAbortRetryIgnore" << 390 << QList<double>{1175, 2300, 3425}
                               << QStringList{"Abort", "重试", "Ignore"} << 1140 << 1635;
    QTest::newRow("unknown set as designed") << "OK" << 195 << QList<double>{2320, 1200, 3450}
                                             << QStringList{"OK", "Cancel", "Cancel"} << 945 << 1440;
    QTest::newRow("case counts") << "vbokonly" << 195 << QList<double>{2320, 1200, 3450}
                                 << QStringList{"OK", "Cancel", "Cancel"} << 945 << 1440;
}

void TestMessageBox::layout()
{
    QFETCH(QString, set);
    QFETCH(int, messageHeight);
    QFETCH(QList<double>, lefts);
    QFETCH(QStringList, labels);
    QFETCH(int, top);
    QFETCH(int, height);

    const ui::skin::BoxLayout l = ui::skin::layoutFor(set, messageHeight);
    QCOMPARE(l.width, 5725);
    QCOMPARE(l.buttonTop, top);
    QCOMPARE(l.height, height);
    QList<double> gotLefts;
    QStringList gotLabels;
    for (const auto& b : l.buttons)
        if (b.shown) {
            gotLefts << b.left;
            gotLabels << b.label;
        }
    QCOMPARE(gotLefts, lefts);
    QCOMPARE(gotLabels, labels);
}

void TestMessageBox::titleGradient()
{
    using ui::skin::gradientColour;
    const QColor c1(10, 36, 106), c2(166, 202, 240);
    QCOMPARE(gradientColour(c1, c2, 0, 385), c1);
    // Halves round to even: 0.5 → 0, 1.5 → 2, 2.5 → 2.
    QCOMPARE(gradientColour(QColor(0, 1, 2), QColor(1, 2, 3), 1, 2), QColor(0, 2, 2));
    // Falling channels too: 3 - 0.5 = 2.5 → 2.
    QCOMPARE(gradientColour(QColor(3, 0, 0), QColor(2, 0, 0), 1, 2), QColor(2, 0, 0));
}

void TestMessageBox::answers_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QList<int>>("answers");
    QTest::newRow("vbOKOnly") << "vbOKOnly" << QList<int>{1};
    QTest::newRow("vbOKCancel") << "vbOKCancel" << QList<int>{1, 2};
    QTest::newRow("vbYesNo") << "vbYesNo" << QList<int>{6, 7};
    QTest::newRow("vbYesNoCancel") << "vbYesNoCancel" << QList<int>{6, 7, 2};
    QTest::newRow("vbRetryCancel") << "vbRetryCancel" << QList<int>{4, 2};
    QTest::newRow("vbAbortRetryIgnore") << "vbAbortRetryIgnore" << QList<int>{3, 4, 5};
    QTest::newRow("unknown") << "OK" << QList<int>{1, 2, 2};
}

void TestMessageBox::answers()
{
    QFETCH(QString, set);
    QFETCH(QList<int>, answers);
    for (int i = 0; i < 3; ++i) {
        auto mb = openBox(set);
        QVERIFY(QTest::qWaitForWindowExposed(mb.get()));
        QLabel* cap = captionOf(*mb, i);
        QCOMPARE(cap->parentWidget()->isVisible(), i < answers.size());
        if (i >= answers.size())
            continue;
        press(cap, faceMiddle(cap));
        QCOMPARE(mb->face(i), MessageBox::Pressed);
        release(cap, faceMiddle(cap));
        QCOMPARE(mb->answer(), answers.at(i));
        QVERIFY(!mb->isVisible());
    }
}

void TestMessageBox::dragOffThenRelease()
{
    auto mb = openBox("vbOKCancel");
    QVERIFY(QTest::qWaitForWindowExposed(mb.get()));
    QLabel* cap = captionOf(*mb, 0);
    const QPoint on = faceMiddle(cap);
    const QPoint off = on - QPoint(0, cap->parentWidget()->height());

    moveTo(cap, on);
    QCOMPARE(mb->face(0), MessageBox::Hover);
    press(cap, on);
    moveTo(cap, off); // the pressed caption keeps the pointer
    QCOMPARE(mb->face(0), MessageBox::Hover);
    moveTo(cap, on);
    QCOMPARE(mb->face(0), MessageBox::Pressed);
    moveTo(cap, off);
    release(cap, off);
    QVERIFY(mb->isVisible());
    QCOMPARE(mb->answer(), 0);
    QCOMPARE(mb->face(0), MessageBox::Hover);

    // Over the message, everything rests; the button still answers later.
    QWidget* message = mb->findChild<QWidget*>("Message");
    moveTo(message, message->rect().center());
    QCOMPARE(mb->face(0), MessageBox::Rest);
    QCOMPARE(mb->face(1), MessageBox::Rest);
    press(cap, on);
    release(cap, on);
    QCOMPARE(mb->answer(), 1);
    QVERIFY(!mb->isVisible());
}

void TestMessageBox::rightClickDoesNothing()
{
    auto mb = openBox("vbYesNo");
    QVERIFY(QTest::qWaitForWindowExposed(mb.get()));
    QLabel* cap = captionOf(*mb, 1);
    moveTo(cap, faceMiddle(cap));
    QCOMPARE(mb->face(1), MessageBox::Hover);
    press(cap, faceMiddle(cap), Qt::RightButton);
    QCOMPARE(mb->face(1), MessageBox::Hover);
    release(cap, faceMiddle(cap), Qt::RightButton);
    QCOMPARE(mb->face(1), MessageBox::Hover);
    QVERIFY(mb->isVisible());
    QCOMPARE(mb->answer(), 0);
}

void TestMessageBox::keys_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QList<int>>("keys"); // key and modifiers combined, each pressed and released
    QTest::addColumn<bool>("heldBefore");  // presses repeated from a key held since before the box
    QTest::addColumn<QString>("answer");   // "" when the box stays open
    const int keypadEnter = (Qt::KeypadModifier | Qt::Key_Enter).toCombined();
    QTest::newRow("Enter") << "vbOKOnly" << QList<int>{Qt::Key_Return} << false << "1";
    QTest::newRow("keypad Enter") << "vbOKOnly" << QList<int>{keypadEnter} << false << "1";
    QTest::newRow("Space") << "vbOKOnly" << QList<int>{Qt::Key_Space} << false << "1";
    QTest::newRow("Esc does nothing") << "vbOKOnly" << QList<int>{Qt::Key_Escape} << false << "";
    QTest::newRow("Enter held since before the box") << "vbOKOnly" << QList<int>{Qt::Key_Return} << true << "";
    QTest::newRow("Right, then Enter") << "vbYesNo" << QList<int>{Qt::Key_Right, Qt::Key_Return} << false << "7";
    QTest::newRow("Left from the first, round to the last")
        << "vbAbortRetryIgnore" << QList<int>{Qt::Key_Left, Qt::Key_Space} << false << "5";
    QTest::newRow("Tab twice, then Space")
        << "vbYesNoCancel" << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space} << false << "2";
    QTest::newRow("Esc, then Enter") << "vbOKCancel" << QList<int>{Qt::Key_Escape, Qt::Key_Return} << false << "1";
}

// The box as every caller gets it: its first button has the focus when it
// opens, and keys reach it as the platform sends them, to the window.
void TestMessageBox::keys()
{
    QFETCH(QString, set);
    QFETCH(QList<int>, keys);
    QFETCH(bool, heldBefore);
    QFETCH(QString, answer);

    ui::WidgetBoxPresenter presenter;
    box::MessageBoxAnswer = QStringLiteral("0");
    QString focused, title;
    bool stillOpen = false;
    QTimer::singleShot(0, [&] {
        MessageBox* mb = openModalBox();
        if (!mb) return;
        // Active, however long a loaded computer takes to make it so.
        if (!QTest::qWaitForWindowActive(mb, 60000)) {
            mb->close();
            return;
        }
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        title = mb->windowTitle();
        for (int combined : keys) {
            const QKeyCombination k = QKeyCombination::fromCombined(combined);
            if (heldBefore) {
                QKeyEvent repeat(QEvent::KeyPress, k.key(), k.keyboardModifiers(), QString(), true);
                QApplication::sendEvent(QApplication::focusWidget(), &repeat);
            } else {
                QTest::keyClick(mb->windowHandle(), k.key(), k.keyboardModifiers());
            }
        }
        stillOpen = mb->isVisible();
        if (stillOpen)
            mb->close();
    });
    // Never reached where the box came.
    QTimer leftover;
    leftover.setSingleShot(true);
    QObject::connect(&leftover, &QTimer::timeout, [] {
        if (MessageBox* mb = openModalBox())
            mb->close();
    });
    leftover.start(120000);
    box::ShowMessageBox(QStringLiteral("请注意：手牌号（A05）已设为BOSS手牌，包含有 1 个附属的手牌，如下：\r\n\r\nA06"), set,
                        QStringLiteral("提示信息"), QStringLiteral("vbExclamation"));
    leftover.stop();
    QCOMPARE(focused, QStringLiteral("Picture1"));
    QCOMPARE(title, QStringLiteral("提示信息"));
    QCOMPARE(stillOpen, answer.isEmpty());
    // One left open is closed by the test, by no button: 确定, the only
    // choice of those boxes.
    QCOMPARE(box::MessageBoxAnswer, answer.isEmpty() ? QStringLiteral("1") : answer);
}

void TestMessageBox::caption_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("rtl");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<bool>("hasIcon");
    QTest::newRow("warning") << "警告" << "vbExclamation" << false << "警告" << true;
    QTest::newRow("empty caption, unknown icon, right to left")
        << "" << "vbStop" << true << box::applicationTitle() << false;
}

void TestMessageBox::caption()
{
    QFETCH(QString, title);
    QFETCH(QString, icon);
    QFETCH(bool, rtl);
    QFETCH(QString, shownTitle);
    QFETCH(bool, hasIcon);

    auto mb = openBox("vbOKOnly", title, icon, rtl);
    QLabel* label4 = part(*mb, "Label4");
    QLabel* label5 = part(*mb, "Label5");
    QCOMPARE(label4->text(), shownTitle);
    QCOMPARE(label5->text(), shownTitle);
    QCOMPARE(mb->windowTitle(), shownTitle);
    QVERIFY(label5->x() > label4->x() && label5->y() > label4->y());

    QLabel* micon = part(*mb, "micon");
    QCOMPARE(!micon->pixmap().isNull(), hasIcon);
    QLabel* message = part(*mb, "Message");
    QCOMPARE(message->x(), 56); // 840 twips whether or not an icon shows
    QCOMPARE(bool(message->alignment() & Qt::AlignRight), rtl);

    // 5725 twips wide, the one button centred at 2300, below the message.
    QCOMPARE(mb->width(), 382);
    QWidget* picture1 = mb->findChild<QWidget*>("Picture1");
    QCOMPARE(picture1->x(), 153);
    QVERIFY(picture1->y() > message->geometry().bottom());
    QCOMPARE(mb->height(), picture1->geometry().bottom() + 1 + 10);
}

void TestMessageBox::titleBarDragsWindow()
{
    auto mb = openBox("vbOKOnly");
    QVERIFY(QTest::qWaitForWindowExposed(mb.get()));
    QWidget* bar = mb->findChild<QWidget*>("TitleBar");
    const QPoint start = mb->pos();
    press(bar, QPoint(20, 10));
    moveTo(bar, QPoint(50, 30));
    // The grabbed point stays under the pointer.
    release(bar, QPoint(20, 10));
    QCOMPARE(mb->pos(), start + QPoint(30, 20));
    QVERIFY(mb->isVisible());
}

void TestMessageBox::showMessageBoxWaitsForAnswer()
{
    ui::WidgetBoxPresenter presenter;
    // Whatever happens, no box outlives the test.
    auto closeLeftover = [] {
        if (MessageBox* mb = openModalBox())
            mb->close();
    };

    box::MessageBoxAnswer = QStringLiteral("9");
    QTimer::singleShot(0, [] {
        MessageBox* mb = openModalBox();
        if (!mb) return;
        // Shown, however long a loaded computer takes to show it.
        if (!QTest::qWaitForWindowExposed(mb, 60000)) {
            mb->close();
            return;
        }
        QLabel* no = captionOf(*mb, 1);
        press(no, faceMiddle(no));
        release(no, faceMiddle(no));
    });
    // Never reached where the box came: it would answer nothing.
    QTimer leftover;
    leftover.setSingleShot(true);
    QObject::connect(&leftover, &QTimer::timeout, closeLeftover);
    leftover.start(120000);
    box::ShowMessageBox("是否结账？", "vbYesNo", "", "vbQuestion");
    leftover.stop();
    QCOMPARE(box::MessageBoxAnswer, QStringLiteral("7"));

    // Closed without a button: its only choice, 确定, never the old 否.
    QTimer::singleShot(0, closeLeftover);
    box::ShowMessageBox("请注意，该卡的卡金额不足以支付本次消费金额！", "vbOKOnly", "提示信息", "vbExclamation");
    QCOMPARE(box::MessageBoxAnswer, QStringLiteral("1"));
}

// A notice from work that runs by itself: the call returns at once, no box
// is modal, and what the cashier types goes on to the window beneath, so an
// Enter meant for it neither closes the notice nor is lost.
void TestMessageBox::noticeLeavesKeysToTheWindow()
{
    QWidget window;
    auto* keyBox = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    keyBox->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    int entered = 0;
    QObject::connect(keyBox, &QLineEdit::returnPressed, [&] { ++entered; });

    auto presenter = std::make_unique<ui::WidgetBoxPresenter>();
    box::Notify(QStringLiteral("自动刷新没有完成，系统会继续自动再试。"), box::vbCritical);
    QMessageBox* notice = window.findChild<QMessageBox*>();
    QVERIFY(notice);
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), kLoadedWaitMs);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!notice->isWindow());
    QCOMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(QApplication::focusWidget(), keyBox);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("-"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(keyBox->text(), QStringLiteral("-"));
    QCOMPARE(entered, 1);
    QVERIFY(notice->isVisible());

    // Still open when the program ends: the presenter takes it along.
    QPointer<QMessageBox> left(notice);
    presenter.reset();
    QVERIFY(left.isNull());
}

// A timer's notice (the card reader's poll meeting an outage) that comes
// while the cashier reads a box, here the one saying a commit's outcome is
// not known, does not cover it: it is shown once the box is answered.
void TestMessageBox::noticeWaitsForTheBoxBeingRead()
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    // Where no window manager hands a window shown the keyboard (an X
    // display of its own).
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, kWait));
    auto presenter = std::make_unique<ui::WidgetBoxPresenter>();
    const QString outage = QStringLiteral("读卡没有完成，原因：与数据库服务器的连接断开了。");
    const auto noticeShown = [&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* mb = qobject_cast<QMessageBox*>(w); mb && mb->isVisible() && mb->text() == outage) return true;
        return false;
    };
    bool whileUp = true;
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* up = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!up) return;
        box::Notify(outage, box::vbCritical);
        QApplication::processEvents();
        whileUp = noticeShown();
        answered = true;
        up->buttons().first()->click();
    });
    box::MsgBox(QStringLiteral("与数据库服务器的连接在提交时断开，暂时无法确认本次充值是否已经完成。"), box::vbExclamation,
                QStringLiteral("充值"));
    QVERIFY(answered);
    QVERIFY(!whileUp);
    QTRY_VERIFY_WITH_TIMEOUT(noticeShown(), kLoadedWaitMs);
}

// A notice placed in the dialog the cashier works in (under the box he
// reads) stays when that dialog ends: it moves to the main window, and what
// follows its reading runs once he closes it, not before.
void TestMessageBox::noticeOutlivesTheDialogBeneath()
{
    QMainWindow main;
    main.resize(800, 600);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QDialog checkout(&main);
    checkout.resize(600, 400);
    checkout.setWindowModality(Qt::ApplicationModal);
    checkout.show();
    QMessageBox reading(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("…"), QMessageBox::Ok, &checkout);
    reading.setWindowModality(Qt::ApplicationModal);
    reading.show();
    QApplication::setActiveWindow(&reading);
    QVERIFY(QTest::qWaitForWindowActive(&reading));
    auto presenter = std::make_unique<ui::WidgetBoxPresenter>();
    int closed = 0;
    box::Notify(QStringLiteral("与数据库服务器的连接已经恢复。上次无法确认的充值没有完成"), box::vbExclamation, {}, {},
                [&closed] { ++closed; });
    QMessageBox* notice = checkout.findChild<QMessageBox*>(QStringLiteral("notice"));
    QVERIFY(notice);
    QPointer<QMessageBox> kept(notice);

    reading.hide();
    checkout.hide();
    QVERIFY(kept);
    QCOMPARE(kept->parentWidget(), &main);
    QTRY_VERIFY_WITH_TIMEOUT(kept->isVisible(), kLoadedWaitMs);
    QCOMPARE(closed, 0);
    kept->buttons().first()->click();
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, kLoadedWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(kept.isNull() || !kept->isVisible(), kLoadedWaitMs);
}

// A notice above a dialog closed by the window manager (its close, Alt+F4
// once its text has the keyboard): as by its 确定, what follows its reading
// runs, once. One withdrawn runs nothing.
void TestMessageBox::noticeClosedByTheWindowManager()
{
    QMainWindow main;
    main.resize(800, 600);
    main.show();
    EnterTakingDialog dialog(&main);
    QVERIFY(dialog.openOver());
    ui::WidgetBoxPresenter presenter;
    int closed = 0, withdrawnRan = 0;
    box::Notify(QStringLiteral("与数据库服务器的连接已经恢复。上次无法确认的充值已经完成"), box::vbInformation, {}, {},
                [&closed] { ++closed; });
    box::Notify(QStringLiteral("自动刷新没有完成，系统会继续自动再试。"), box::vbCritical, {}, QStringLiteral("refresh"),
                [&withdrawnRan] { ++withdrawnRan; });
    const QPointer<QMessageBox> read(noticeOf(QStringLiteral("已经完成")));
    const QPointer<QMessageBox> withdrawn(noticeOf(QStringLiteral("再试。")));
    QVERIFY(read && read->isWindow() && withdrawn);

    read->close();
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, kLoadedWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!read || !read->isVisible(), kLoadedWaitMs);
    box::withdrawNotices(QStringLiteral("refresh"));
    QTRY_VERIFY_WITH_TIMEOUT(!withdrawn || !withdrawn->isVisible(), kLoadedWaitMs);
    QTest::qWait(50);
    QCOMPARE(closed, 1);
    QCOMPARE(withdrawnRan, 0);
    QVERIFY(dialog.isVisible());
}

// The notices' own key closes the one in front, its follow-up then running
// as after a click, while every other key, Enter with it, goes on to the box
// the cashier types in. The question that follows takes the keyboard.
void TestMessageBox::noticeClosedByItsKey()
{
    KeyBoxWindow window;
    QVERIFY(window.active());
    QMainWindow& main = window.main;
    QLineEdit* keyBox = window.keyBox;
    const int& entered = window.entered;
    const auto type = KeyBoxWindow::type;

    auto presenter = std::make_unique<ui::WidgetBoxPresenter>();
    QStringList closed;
    QString focusedOnQuestion;
    int answer = 0;
    box::Notify(QStringLiteral("与数据库服务器的连接已经恢复。上次无法确认的充值已经完成"), box::vbInformation, {}, {}, [&] {
        closed << QStringLiteral("充值");
        QTimer::singleShot(0, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The keyboard in it: its window active is not yet its focus.
            const auto inQuestion = [question] {
                const QWidget* f = QApplication::focusWidget();
                return f && f->window() == question;
            };
            if (!question || !QTest::qWaitFor(inQuestion, kLoadedWaitMs)) return;
            focusedOnQuestion = question->text();
            // Esc does what it does in any plain box of two answers: nothing.
            type(Qt::Key_Escape);
            type(Qt::Key_Return);
            if (question->isVisible()) question->done(0);
        });
        answer = box::MsgBox(QStringLiteral("是否打印这次充值的单据？"), box::vbYesNo | box::vbQuestion);
    });
    box::Notify(QStringLiteral("自动刷新没有完成，系统会继续自动再试。"), box::vbCritical, {}, {},
                [&] { closed << QStringLiteral("刷新"); });
    const QList<QMessageBox*> notices = main.findChildren<QMessageBox*>(QStringLiteral("notice"));
    QCOMPARE(notices.size(), 2);
    QPointer<QMessageBox> first(notices.at(0)), latest(notices.at(1));
    QCOMPARE(latest->text(), QStringLiteral("自动刷新没有完成，系统会继续自动再试。"));
    QVERIFY(latest->buttons().first()->text().contains(QStringLiteral("Ctrl+Enter")));
    QCOMPARE(QApplication::focusWidget(), keyBox);

    // The key box keeps its keys and its Enter.
    type(Qt::Key_Minus);
    type(Qt::Key_Return);
    type(Qt::KeypadModifier | Qt::Key_Enter);
    QCOMPARE(keyBox->text(), QStringLiteral("-"));
    QCOMPARE(entered, 2);
    QVERIFY(first && first->isVisible() && latest && latest->isVisible());

    // The notices' key: the latest first, then the one before it.
    type(Qt::ControlModifier | Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!latest || !latest->isVisible(), kLoadedWaitMs);
    QVERIFY(first->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(closed, QStringList{QStringLiteral("刷新")}, kLoadedWaitMs);
    type(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter);
    QTRY_COMPARE_WITH_TIMEOUT(closed, (QStringList{QStringLiteral("刷新"), QStringLiteral("充值")}), kLoadedWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!first || !first->isVisible(), kLoadedWaitMs);
    QCOMPARE(focusedOnQuestion, QStringLiteral("是否打印这次充值的单据？"));
    QCOMPARE(answer, int(box::vbYes));
    QCOMPARE(entered, 2);

    // No notice up: the key is nobody's, never the key box's Enter.
    QApplication::setActiveWindow(&main);
    keyBox->setFocus();
    type(Qt::ControlModifier | Qt::Key_Return);
    QCOMPARE(entered, 2);
}

void TestMessageBox::noticeAboveTheModalDialog_data()
{
    QTest::addColumn<QSize>("dialogSize");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("a card window, closed by a click") << QSize(420, 300) << false;
    QTest::newRow("a small dialog, closed by the key") << QSize(160, 60) << true;
}

// A notice that comes while a modal dialog is open (a card window left open,
// the connection back) is above it, whole, and takes a click or its key,
// while the dialog keeps the keyboard and stays open.
void TestMessageBox::noticeAboveTheModalDialog()
{
    QFETCH(QSize, dialogSize);
    QFETCH(bool, byKey);
    QMainWindow main;
    main.resize(800, 600);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QDialog pause(&main);
    auto* amount = new QLineEdit(&pause);
    pause.resize(dialogSize);
    pause.setWindowModality(Qt::ApplicationModal);
    pause.show();
    QApplication::setActiveWindow(&pause);
    amount->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&pause));

    auto presenter = std::make_unique<ui::WidgetBoxPresenter>();
    int closed = 0;
    box::Notify(QStringLiteral("与数据库服务器的连接已经恢复。上次无法确认的卡暂停已经完成"), box::vbInformation, {}, {},
                [&closed] { ++closed; });
    QMessageBox* notice = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QStringLiteral("notice")) notice = qobject_cast<QMessageBox*>(w);
    QVERIFY(notice);
    QPointer<QMessageBox> kept(notice);
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    QVERIFY(notice->isWindow());
    QCOMPARE(notice->windowHandle()->transientParent(), pause.windowHandle());
    QVERIFY(notice->size().width() >= notice->sizeHint().width());
    QCOMPARE(notice->visibleRegion().boundingRect(), notice->rect());
    QVERIFY(!notice->frameGeometry().intersects(pause.frameGeometry()));
    QVERIFY(notice->screen()->availableGeometry().contains(notice->frameGeometry()));
    QCOMPARE(QApplication::activeWindow(), &pause);
    QCOMPARE(QApplication::focusWidget(), amount);
    QTest::keyClick(pause.windowHandle(), Qt::Key_5);
    QTest::keyClick(pause.windowHandle(), Qt::Key_0);
    QCOMPARE(amount->text(), QStringLiteral("50"));

    QAbstractButton* ok = notice->buttons().first();
    if (byKey) {
        QTest::keyClick(pause.windowHandle(), Qt::Key_Return, Qt::ControlModifier);
    } else {
        press(ok, ok->rect().center());
        release(ok, ok->rect().center());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!kept || !kept->isVisible(), kLoadedWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, kLoadedWaitMs);
    QVERIFY(pause.isVisible());
    QCOMPARE(QApplication::focusWidget(), amount);
}

void TestMessageBox::noticeKeptAboveAModalWindowOpenedOverIt_data()
{
    QTest::addColumn<bool>("besideADialog");
    QTest::newRow("a panel of the main window") << false;
    QTest::newRow("beside a card window") << true;
}

// Notices up when a modal window opens over them (the checkout over the
// main window, a dialog over a card window they are beside) move above it,
// beside it, where a click or their key closes them, and back once it
// closes. Their key is never that window's Enter, a notice up or not.
void TestMessageBox::noticeKeptAboveAModalWindowOpenedOverIt()
{
    QFETCH(bool, besideADialog);
    KeyBoxWindow window;
    QVERIFY(window.active());
    const auto type = KeyBoxWindow::type;
    std::unique_ptr<EnterTakingDialog> card;
    if (besideADialog) {
        card = std::make_unique<EnterTakingDialog>(&window.main);
        QVERIFY(card->openOver());
    }
    QWidget* beneath = card ? static_cast<QWidget*>(card.get()) : &window.main;
    const int& enteredBeneath = card ? card->entered : window.entered;
    const auto backBeneath = [&] {
        QApplication::setActiveWindow(beneath);
        (card ? card->amount : window.keyBox)->setFocus();
        return QTest::qWaitForWindowActive(beneath);
    };
    // Where a notice is: a panel of the main window, or above a dialog,
    // beside it, as a window that never takes the keyboard.
    const auto placedAt = [](const QMessageBox* n, const QWidget* w) {
        if (!n || !n->isVisible()) return false;
        if (!w->isModal()) return !n->isWindow() && n->parentWidget() == w;
        const Qt::WindowFlags kept = Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        return n->isWindow() && n->windowHandle() && n->windowHandle()->transientParent() == w->windowHandle()
            && (n->windowHandle()->flags() & kept) == kept && n->visibleRegion().boundingRect() == n->rect()
            && !n->frameGeometry().intersects(w->frameGeometry());
    };

    auto presenter = std::make_unique<ui::WidgetBoxPresenter>();
    QStringList closed;
    const QStringList what{QStringLiteral("卡暂停"), QStringLiteral("充值"), QStringLiteral("结帐")};
    for (const QString& w : what)
        box::Notify(QStringLiteral("与数据库服务器的连接已经恢复。上次无法确认的") + w, box::vbInformation, {}, {},
                    [&closed, w] { closed << w; });
    QPointer<QMessageBox> paused(noticeOf(what[0])), topUp(noticeOf(what[1])), settled(noticeOf(what[2]));
    QTRY_VERIFY_WITH_TIMEOUT(placedAt(paused, beneath) && placedAt(topUp, beneath) && placedAt(settled, beneath), kLoadedWaitMs);

    EnterTakingDialog checkout(beneath);
    QVERIFY(checkout.openOver());
    QTRY_VERIFY_WITH_TIMEOUT(placedAt(paused, &checkout) && placedAt(topUp, &checkout) && placedAt(settled, &checkout), kLoadedWaitMs);
    QCOMPARE(QApplication::focusWidget(), checkout.amount);

    // The newest by the key, the next by a click; the window beneath takes
    // neither.
    type(Qt::ControlModifier | Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(closed, QStringList{what[2]}, kLoadedWaitMs);
    QAbstractButton* ok = topUp->buttons().first();
    press(ok, ok->rect().center());
    release(ok, ok->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(closed, (QStringList{what[2], what[1]}), kLoadedWaitMs);
    QCOMPARE(checkout.entered, 0);
    QVERIFY(checkout.isVisible());
    QCOMPARE(QApplication::focusWidget(), checkout.amount);

    // The checkout left: the last notice goes back where it was.
    checkout.reject();
    QTRY_VERIFY_WITH_TIMEOUT(placedAt(paused, beneath), kLoadedWaitMs);
    QCOMPARE(closed.size(), 2);
    QVERIFY(backBeneath());
    type(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 3, kLoadedWaitMs);
    QCOMPARE(enteredBeneath, 0);

    // None up: the key does nothing, in the window beneath or in the
    // checkout opened again; Enter is still theirs.
    type(Qt::ControlModifier | Qt::Key_Return);
    QCOMPARE(enteredBeneath, 0);
    QVERIFY(checkout.openOver());
    type(Qt::ControlModifier | Qt::Key_Return);
    type(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Return);
    type(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter);
    QCOMPARE(checkout.entered, 0);
    QVERIFY(checkout.isVisible());
    type(Qt::Key_Return);
    QCOMPARE(checkout.entered, 1);
    checkout.reject();
    QVERIFY(backBeneath());
    type(Qt::Key_Return);
    QCOMPARE(enteredBeneath, 1);
}

void TestMessageBox::noticesCoverNoOther_data()
{
    QTest::addColumn<QSize>("dialogSize"); // none: the main window
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("questionOverThem");
    QTest::newRow("two in the main window") << QSize() << 2 << false;
    QTest::newRow("three in the main window") << QSize() << 3 << false;
    QTest::newRow("two beside a dialog") << QSize(300, 180) << 2 << false;
    QTest::newRow("three beside a dialog") << QSize(300, 180) << 3 << false;
    QTest::newRow("three in the main window, a question over it") << QSize() << 3 << true;
    QTest::newRow("three beside a dialog, a question over it") << QSize(300, 180) << 3 << true;
}

// Notices that come one after another stand one next to another while
// there is room, each whole in sight: in the window the cashier works in,
// or beside the dialog he works in; beside a question that opens over it,
// and back once it is answered.
void TestMessageBox::noticesCoverNoOther()
{
    QFETCH(QSize, dialogSize);
    QFETCH(int, count);
    QFETCH(bool, questionOverThem);
    NoticesAt at(dialogSize);
    QVERIFY(at.ready);
    const QList<QPointer<QMessageBox>> up = at.notify(count);
    QCOMPARE(up.size(), count);
    QString wrong;
    QVERIFY2(QTest::qWaitFor([&] { return (wrong = covering(up, at.beneath())).isEmpty(); }, kWait), qPrintable(wrong));
    if (questionOverThem) {
        wrong = QStringLiteral("no question came");
        questionAnswered([&] {
            const QWidget* question = QApplication::activeModalWidget();
            // `wrong` says what is wrong where they never stand so.
            (void)QTest::qWaitFor([&] { return (wrong = covering(up, question)).isEmpty(); }, kWait);
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("beside the question: ") + wrong));
        QVERIFY2(QTest::qWaitFor([&] { return (wrong = covering(up, at.beneath())).isEmpty(); }, kWait),
                 qPrintable(QStringLiteral("once it was answered: ") + wrong));
    }
    if (!onOwnDisplay()) againOnOwnDisplay(display_, "TestMessageBox");
}

void TestMessageBox::noticeKeyClosesTheOneOnTop_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("the newest come while a window is open over the dialog") << false;
    QTest::newRow("a question answered over them") << true;
}

// Where there is no room beside the dialog, notices lie on one another, the
// newest on top, the edges of those beneath in sight; so too once they have
// been above a window opened over the dialog, the newest come meanwhile,
// or above a question answered over it. The notices' key closes the one
// the cashier sees on top, then the next. On an X display of the test's
// own, whose server stacks the windows as he sees them.
void TestMessageBox::noticeKeyClosesTheOneOnTop()
{
    if (!onOwnDisplay()) {
        if (VirtualDisplay::tool("Xvfb").isEmpty()) QSKIP("no Xvfb: the X server stacks the windows");
        againOnOwnDisplay(display_, "TestMessageBox");
        return;
    }
    QFETCH(bool, question);
    NoticesAt at(QGuiApplication::primaryScreen()->availableGeometry().size());
    QVERIFY(at.ready);
    QList<QPointer<QMessageBox>> up;
    if (question) {
        up = at.notify(3);
        QCOMPARE(up.size(), 3);
        questionAnswered([] {});
    } else {
        // A window of the dialog's (the supervisor's authorisation): the
        // notice moves above it, beside it; two come meanwhile.
        up = at.notify(1);
        QCOMPARE(up.size(), 1);
        QDialog over(at.dialog.get());
        over.setWindowModality(Qt::ApplicationModal);
        over.resize(300, 200);
        over.show();
        QVERIFY(QTest::qWaitForWindowExposed(&over, kWait));
        QVERIFY(QTest::qWaitFor([&] { return up.first()->parentWidget() == &over && up.first()->isVisible(); }, kWait));
        up += at.notify(2);
        QCOMPARE(up.size(), 3);
        over.hide();
    }
    // What he sees where they all lie.
    const auto seenOnTop = [&] {
        QRect all = onScreen(up.first());
        for (const QMessageBox* n : up) all &= onScreen(n);
        for (QWidget* w = all.isEmpty() ? nullptr : QApplication::widgetAt(all.center()); w; w = w->parentWidget())
            if (up.contains(w)) return static_cast<QMessageBox*>(w);
        return static_cast<QMessageBox*>(nullptr);
    };
    while (!up.isEmpty()) {
        const QPointer<QMessageBox> newest = up.last();
        QVERIFY2(QTest::qWaitFor([&] { return seenOnTop() == newest; }, kWait),
                 qPrintable(QStringLiteral("on top of %1 notices: %2, not the newest")
                                .arg(up.size())
                                .arg(seenOnTop() ? seenOnTop()->text() : QStringLiteral("none"))));
        for (qsizetype i = 0; i + 1 < up.size(); ++i) {
            QRegion seen(onScreen(up.at(i)));
            for (qsizetype j = i + 1; j < up.size(); ++j) seen -= onScreen(up.at(j));
            QVERIFY2(!seen.isEmpty(), qPrintable(QStringLiteral("%1 hidden whole").arg(up.at(i)->text())));
        }
        QTest::keyClick(at.dialog->windowHandle(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!newest || !newest->isVisible(), kWait);
        up.removeLast();
        for (const QMessageBox* n : up) QVERIFY(n && n->isVisible());
    }
    QCOMPARE(at.dialog->entered, 0);
}

void TestMessageBox::noticeClickedIntoKeepsItsKeys_data()
{
    QTest::addColumn<QSize>("dialogSize");
    QTest::newRow("in the main window") << QSize();
    QTest::newRow("above a dialog") << QSize(420, 300);
}

// A supervisor clicks into a notice's text to copy a key out of it: a plain
// Return, Enter or Escape then leaves the notice up, and the window beneath
// takes none of them; the notices' key closes it.
void TestMessageBox::noticeClickedIntoKeepsItsKeys()
{
    QFETCH(QSize, dialogSize);
    NoticesAt at(dialogSize);
    QVERIFY(at.ready);
    const QList<QPointer<QMessageBox>> up = at.notify(1);
    QCOMPARE(up.size(), 1);
    const QPointer<QMessageBox> notice = up.first();
    QTextEdit* text = boxcopy::textOf(notice);
    QVERIFY(text);
    if (onOwnDisplay()) {
        // A person's click, through the X server: the keyboard lent to a
        // notice above a dialog is asked for with the click's own time, which
        // the server honours however late the program gets to it.
        XMouse mouse;
        QVERIFY2(mouse.unusable().isEmpty(), qPrintable(mouse.unusable()));
        const QString away = mouse.moveTo(text->viewport(), boxcopy::pointAt(text, 2));
        QVERIFY2(away.isEmpty(), qPrintable(away));
        mouse.press();
        mouse.release();
    } else {
        boxcopy::mouse(QEvent::MouseButtonPress, text, boxcopy::pointAt(text, 2));
        boxcopy::mouse(QEvent::MouseButtonRelease, text, boxcopy::pointAt(text, 2));
    }
    QVERIFY(boxcopy::hasKeyboard(text));
    for (const QKeyCombination k : std::initializer_list<QKeyCombination>{
             Qt::Key_Return, Qt::KeypadModifier | Qt::Key_Enter, Qt::Key_Escape, Qt::ShiftModifier | Qt::Key_Return}) {
        KeyBoxWindow::type(k);
        QCoreApplication::processEvents();
        QVERIFY2(notice && notice->isVisible(), qPrintable(QKeySequence(k).toString() + QStringLiteral(" closed it")));
    }
    QCOMPARE(at.dialog ? at.dialog->entered : at.window.entered, 0);
    KeyBoxWindow::type(Qt::ControlModifier | Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!notice || !notice->isVisible(), kWait);
    if (!onOwnDisplay()) againOnOwnDisplay(display_, "TestMessageBox");
}

void TestMessageBox::plainBoxWithinScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << QStringLiteral("服务器将于今晚维护") << false;
    QTest::newRow("one run, no place to break") << QString(4000, u'W') << true;
    QTest::newRow("Chinese") << QString(3000, QChar(0x7EF4)) << true;
    QTest::newRow("many lines") << QStringLiteral("第几行\n").repeated(300) << true;
    QTest::newRow("markup shown as text") << QStringLiteral("<b>维护</b>") << false;
}

// Whatever text a plain box is given, it stays within the screen; a text cut
// short for the box keeps all of it in the box's details.
void TestMessageBox::plainBoxWithinScreen()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    ui::WidgetBoxPresenter presenter;
    QRect box, screen;
    QString shown, details;
    QTimer::singleShot(0, [&] {
        auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!mb || !QTest::qWaitForWindowExposed(mb)) return;
        box = mb->frameGeometry();
        screen = mb->screen()->availableGeometry();
        shown = mb->text();
        details = mb->detailedText();
        mb->done(0);
    });
    box::MsgBox(text, box::vbInformation, QStringLiteral("用户登录"));
    QVERIFY(!screen.isEmpty());
    QVERIFY2(screen.contains(box), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y())
                                                   .arg(box.width()).arg(box.height())));
    if (cut) {
        QVERIFY(shown.endsWith(QStringLiteral("……")));
        QVERIFY(text.startsWith(shown.chopped(2)));
        QCOMPARE(details, text);
    } else {
        QCOMPARE(shown, text);
        QCOMPARE(details, QString());
    }
}

void TestMessageBox::copiedAsWritten_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("way");
    for (const Place place : {Place::Question, Place::Panel, Place::AboveDialog})
        for (const auto& [text, name] : {std::pair{Wrapped, "wrapped"}, std::pair{LongRun, "in a long run"}})
            for (const boxcopy::Way way : boxcopy::AllWays)
                QTest::addRow("%s, %s, %s", PlaceNames[int(place)], name, boxcopy::nameOf(way))
                    << int(place) << text << int(way);
    for (const boxcopy::Way way : boxcopy::AllWays)
        QTest::addRow("question, after CRLF, %s", boxcopy::nameOf(way)) << int(Place::Question) << CrLf << int(way);
}

// A key copied out of a box, however the cashier takes it, is the key as
// written: a supervisor who pastes it into a query finds its row. The copy
// key with nothing selected takes the whole text, as written. The text
// wraps within the screen, whole in its box; a question still answers
// Enter with its default, and a notice's text, which he clicked into, gives
// the keyboard back when its key closes it.
void TestMessageBox::copiedAsWritten()
{
    QFETCH(int, place);
    QFETCH(QString, text);
    QFETCH(int, way);
    const auto w = boxcopy::Way(way);
    QString got;
    showAt(Place(place), text, [&](QMessageBox* mb) { got = boxcopy::copied(mb, w, Key); });
    if (QTest::currentTestFailed()) return;
    QCOMPARE(got, boxcopy::expected(w, text, Key));
}

void TestMessageBox::primarySelection_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("way");
    // The key selected already, by a double-click, and another program's
    // selection taken since: the drag starts on the selection.
    QTest::addColumn<bool>("selectedBefore");
    for (const Place place : {Place::Question, Place::Panel, Place::AboveDialog}) {
        for (const auto& [text, name] : {std::pair{Wrapped, "wrapped"}, std::pair{LongRun, "in a long run"}})
            for (const boxcopy::Way way : {boxcopy::Way::DoubleClick, boxcopy::Way::Drag})
                QTest::addRow("%s, %s, %s", PlaceNames[int(place)], name, boxcopy::nameOf(way))
                    << int(place) << text << int(way) << false;
        QTest::addRow("%s, wrapped, drag over the key selected before", PlaceNames[int(place)])
            << int(place) << Wrapped << int(boxcopy::Way::Drag) << true;
    }
}

// What a mouse selection puts in X11's primary selection, as another
// program pastes it with the middle button, is the key as written. The
// mouse is a person's: the X server makes its moves and buttons and sends
// them to the program as it sends a person's. Each case runs on an X
// display of the test's own (Xvfb), in this test started again there: the
// offscreen platform has no primary selection, and a display the test does
// not own is a person's, whose mouse it leaves alone.
void TestMessageBox::primarySelection()
{
    if (!onOwnDisplay()) {
        if (VirtualDisplay::tool("Xvfb").isEmpty()) QSKIP("no Xvfb: the primary selection is X11's");
        againOnOwnDisplay(display_, "TestMessageBox");
        return;
    }
    QFETCH(int, place);
    QFETCH(QString, text);
    QFETCH(int, way);
    QFETCH(bool, selectedBefore);
    QVERIFY(QGuiApplication::clipboard()->supportsSelection());
    XMouse mouse;
    QVERIFY2(mouse.unusable().isEmpty(), qPrintable(mouse.unusable()));
    const boxcopy::Hand person = [&mouse](QEvent::Type type, QTextEdit* e, QPoint p, Qt::MouseButton b) {
        const int button = b == Qt::RightButton ? 3 : 1;
        if (const QString away = mouse.moveTo(e->viewport(), p); !away.isEmpty()) return away;
        if (type == QEvent::MouseButtonPress) mouse.press(button);
        if (type == QEvent::MouseButtonRelease) mouse.release(button);
        if (type == QEvent::MouseButtonDblClick) mouse.doubleClick(button);
        return QString();
    };
    std::optional<QString> pasted;
    QString stopped;
    showAt(Place(place), text, [&](QMessageBox* mb) {
        if (selectedBefore) {
            stopped = boxcopy::takeSteps(mb, boxcopy::Way::DoubleClick, Key, person);
            if (!stopped.isEmpty()) return;
            QTextEdit* e = boxcopy::textOf(mb);
            if (!within(kWait, [e] { return e->textCursor().selectedText() == Key; })) {
                stopped = QStringLiteral("a double-click did not select the key");
                return;
            }
        }
        // Another program's selection: the mouse's must replace it.
        QGuiApplication::clipboard()->setText(QStringLiteral("another program's"), QClipboard::Selection);
        stopped = boxcopy::takeSteps(mb, boxcopy::Way(way), Key, person);
        if (!stopped.isEmpty()) return;
        within(kWait, [&] { return (pasted = pastedPrimarySelection()) == Key; });
    });
    if (QTest::currentTestFailed()) return;
    QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
    QVERIFY2(pasted, "no answer to a paste of the primary selection");
    QCOMPARE(*pasted, Key);
}

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
