#include "ui/OwnerButtonBehaviour.h"
#include "ui/OwnerButtonProps.h"
#include "ui/Picture.h"
#include "ui/windows/OwnerButton.h"
#include "ui/windows/OwnerButtonTip.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace ui;

namespace {

// The behaviour on its own, with every hook recorded as a line of text.
struct Recorder {
    OwnerButtonProps p;
    QStringList log;
    ButtonBehaviour b{p, hooks()};
    ButtonHooks hooks()
    {
        ButtonHooks h;
        h.click = [this] { log << "Click"; };
        h.dblClick = [this] { log << "DblClick"; };
        h.mouseDown = [this](int, int, float, float) { log << "MouseDown"; };
        h.mouseUp = [this](int, int, float, float) { log << "MouseUp"; };
        h.mouseEnter = [this] { log << "MouseEnter"; };
        h.keyDown = [this](int k, int s) { log << QString("KeyDown %1/%2").arg(k).arg(s); };
        h.keyUp = [this](int k, int) { log << QString("KeyUp %1").arg(k); };
        h.showTooltip = [this] { log << "Tooltip"; };
        h.showPopupMenu = [this] { log << "Menu"; };
        h.moveFocus = [this](bool f) { log << (f ? "Next" : "Prev"); };
        return h;
    }
};

constexpr int W = 80, H = 30;

// A window of option/check buttons for the widget tests.
struct Panel {
    QWidget window;
    OwnerButton* btn[3];
    Panel(int mode)
    {
        window.resize(300, 60);
        for (int i = 0; i < 3; ++i) {
            btn[i] = new OwnerButton(&window);
            btn[i]->setGeometry(10 + i * 90, 10, W, H);
            btn[i]->setButtonStyle(10);
            btn[i]->setCaption(QStringLiteral("&%1项").arg(QChar('a' + i)));
            btn[i]->setMode(mode);
        }
        window.show();
        window.activateWindow();
    }
};

QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

} // namespace

class TestOwnerButton : public QObject {
    Q_OBJECT
private slots:
    void newAndSavedPropertySets();
    void settersSideEffects();
    void accessKeys();
    void mouseStatesAndClickEdges();
    void spaceEnterAndKeys();
    void clickInTheThreeModes();
    void optionGroupOnlyByClicks();
    void focusLossAndWindowMessages();
    void popupAlignments();
    void style10PixelsInEachState();
    void iconFileDrawnOverItsKeyColour();
    void themedStyleFallsBackWithoutTheme();
    void tooltipWindow();
};

void TestOwnerButton::newAndSavedPropertySets()
{
    const QPalette pal = QApplication::palette();
    const quint32 face = quint32(TranslateColor(syscolor::ButtonFace, pal));
    const quint32 text = quint32(TranslateColor(syscolor::ButtonText, pal));

    OwnerButton fresh;
    QCOMPARE(fresh.ButtonStyle(), 13);
    QCOMPARE(fresh.ColorScheme(), 0);
    QCOMPARE(fresh.BackColor(), 0u);
    QCOMPARE(fresh.ShowFocusRect(), false);
    QCOMPARE(fresh.ForeColor(), text);
    QCOMPARE(fresh.ForeColorHover(), 0u);
    QCOMPARE(fresh.PictureEffectOnOver(), 0);
    QCOMPARE(fresh.PictureEffectOnDown(), 0);
    QCOMPARE(fresh.TooltipBackColor(), 0u);
    QCOMPARE(fresh.Caption(), QStringLiteral("OwnerButton1"));
    QCOMPARE(fresh.PictureOpacity(), 255);
    QCOMPARE(fresh.UseMaskColor(), true);

    OwnerButton loaded{PropertyBag{}};
    QCOMPARE(loaded.ButtonStyle(), 1);
    QCOMPARE(loaded.ShowFocusRect(), false);
    QCOMPARE(loaded.PictureEffectOnOver(), 1);
    QCOMPARE(loaded.PictureEffectOnDown(), 2);
    QCOMPARE(loaded.MaskColor(), StoredRgb(224, 224, 224));
    QCOMPARE(loaded.UseMaskColor(), true);
    QCOMPARE(loaded.Enabled(), true);
    QCOMPARE(loaded.BackColor(), face);
    QCOMPARE(loaded.TooltipBackColor(), quint32(TranslateColor(syscolor::InfoBackground, pal)));
    QCOMPARE(loaded.Caption(), kDefaultCaption);
    // Writing it back stores only CaptionEffects, which is always written.
    QCOMPARE(loaded.SavedProperties(), (PropertyBag{{"CaptionEffects", 0}}));

    // Stored colours stand on reading (no style defaults), and what is
    // written reads back the same; opacities are held as bytes.
    const PropertyBag bag{{"ButtonStyle", 10}, {"BackColor", StoredRgb(1, 2, 3)}, {"Caption", "提示信息"},
                          {"Value", true}, {"Mode", 1}, {"PictureOpacity", 300}, {"TooltipIcon", 2}};
    OwnerButton b{bag};
    QCOMPARE(b.BackColor(), StoredRgb(1, 2, 3));
    QCOMPARE(b.PictureOpacity(), 255);
    QCOMPARE(b.ToolTipIcon(), 2);
    QCOMPARE(b.visualState(), VisualState::Pressed); // a set check button shows pressed
    const PropertyBag out = b.SavedProperties();
    QCOMPARE(out.value("Caption").toString(), QStringLiteral("提示信息"));
    QVERIFY(!out.contains("PictureOpacity"));
    QCOMPARE(ReadProps(out, b.font(), pal).BackColor, StoredRgb(1, 2, 3));
    QCOMPARE(ReadProps(out, b.font(), pal).ButtonStyle, 10);
}

void TestOwnerButton::settersSideEffects()
{
    OwnerButton b;
    b.setButtonStyle(2);
    QCOMPARE(b.ColorScheme(), 0);
    QCOMPARE(b.BackColor(), StoredRgb(236, 235, 231));
    b.setBackColor(StoredRgb(10, 20, 30));
    QCOMPARE(b.ColorScheme(), 3);

    b.setButtonStyle(4);
    QCOMPARE(b.PicturePushOnHover(), true);
    b.setBackColor(StoredRgb(10, 20, 30));
    QCOMPARE(b.ColorScheme(), 0); // style 4 keeps its scheme

    b.setButtonStyle(3);
    QCOMPARE(b.ColorScheme(), 2);
    QCOMPARE(b.BackColor(), StoredRgb(227, 227, 227));
    b.setColorScheme(1);
    QCOMPARE(b.BackColor(), StoredRgb(232, 237, 222));
    b.setButtonStyle(5);
    QCOMPARE(b.ColorScheme(), 1);
    QCOMPARE(b.BackColor(), StoredRgb(212, 214, 186));
    b.setButtonStyle(9);
    QCOMPARE(b.ShowFocusRect(), true);
    b.setButtonStyle(10);
    QCOMPARE(b.ColorScheme(), 0);
    QCOMPARE(b.BackColor(), StoredRgb(173, 209, 255));
    QCOMPARE(b.ShowFocusRect(), false);

    // Pictures: Hot without Normal becomes Normal; clearing Normal clears all.
    QImage pic(8, 8, QImage::Format_RGB32);
    pic.fill(Qt::red);
    b.setPictureHot(pic);
    QCOMPARE(b.PictureNormal(), pic);
    QVERIFY(b.PictureHot().isNull());
    b.setPictureHot(pic);
    b.setPictureDown(pic);
    b.setPictureNormal(QImage());
    QVERIFY(b.PictureHot().isNull() && b.PictureDown().isNull());

    // Cursors.
    b.setHandPointer(true);
    b.setMouseIcon(pic);
    QCOMPARE(b.HandPointer(), false);
    QCOMPARE(b.MousePointer(), 99);
    b.setMouseIcon(QImage());
    QCOMPARE(b.MousePointer(), 0);

    // Mode 0 returns to Normal; value in Mode 0 is not stored.
    b.setMode(1);
    b.setValue(true);
    QCOMPARE(b.visualState(), VisualState::Pressed);
    b.setMode(0);
    QCOMPARE(b.visualState(), VisualState::Normal);
    b.setValue(false);
    QCOMPARE(b.value(), true);

    // Enabled follows the widget and back; the size never goes below 15 px.
    b.setEnabledProperty(false);
    QVERIFY(!b.isEnabled());
    b.resize(5, 5);
    QCOMPARE(b.size(), QSize(15, 15));
}

void TestOwnerButton::accessKeys()
{
    const struct { const char* caption; QChar key; } cases[] = {
        {"&Save", 's'}, {"A&&B", {}}, {"&&Save &As", 'a'}, {"Save&", {}}, {"&", {}}, {"S", {}},
        {"&&a&&b", {}}, {"确认(&O)", 'o'}, {"", {}},
    };
    for (const auto& c : cases)
        QVERIFY2(AccessKeyOf(QString::fromUtf8(c.caption)) == c.key, c.caption);

    // Alt + the key reaches the button as its access key.
    Panel panel(0);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    QSignalSpy clicks(panel.btn[1], &OwnerButton::Click);
    QTest::keyClick(&panel.window, Qt::Key_B, Qt::AltModifier);
    QCOMPARE(clicks.count(), 1);
    panel.btn[1]->setCaption(QStringLiteral("none"));
    QTest::keyClick(&panel.window, Qt::Key_B, Qt::AltModifier);
    QCOMPARE(clicks.count(), 1);
}

void TestOwnerButton::mouseStatesAndClickEdges()
{
    Recorder r;
    r.b.mouseMove(10, 10, W, H);
    QCOMPARE(r.b.f.state, VisualState::Hot);
    r.b.mouseMove(11, 10, W, H); // no new tooltip while Hot, MouseEnter every time
    QCOMPARE(r.log, QStringList({"MouseEnter", "Tooltip", "MouseEnter"}));
    r.b.mouseMove(W, H, W, H); // the far edges still count as inside
    QVERIFY(r.b.f.PointerInside);

    // Releases on the edges raise no Click.
    for (QPointF edge : {QPointF(0, 10), QPointF(10, 0), QPointF(W, 10), QPointF(10, H)}) {
        r.log.clear();
        r.b.mousePress(mousebutton::Left, 0, 10, 10);
        QCOMPARE(r.b.f.state, VisualState::Pressed);
        r.b.mouseRelease(mousebutton::Left, 0, edge.x(), edge.y(), W, H);
        QCOMPARE(r.log, QStringList({"MouseDown", "MouseUp"}));
    }
    // Leaving while held shows Normal, coming back Pressed; release inside clicks.
    r.b.mousePress(mousebutton::Left, 0, 10, 10);
    r.b.mouseMove(-5, 10, W, H);
    QCOMPARE(r.b.f.state, VisualState::Normal);
    r.b.mouseMove(5, 10, W, H);
    QCOMPARE(r.b.f.state, VisualState::Pressed);
    r.log.clear();
    r.b.mouseRelease(mousebutton::Left, 0, 5, 10, W, H);
    QCOMPARE(r.log, QStringList({"Click", "MouseUp"}));
    QCOMPARE(r.b.f.state, VisualState::Normal);

    // A right press does nothing but record; its release raises MouseUp only.
    r.log.clear();
    r.b.mousePress(mousebutton::Right, 0, 5, 5);
    r.b.mouseRelease(mousebutton::Right, 0, 5, 5, W, H);
    QCOMPARE(r.log, QStringList({"MouseUp"}));

    // A double click replays the press and raises DblClick.
    r.b.mousePress(mousebutton::Left, 0, 5, 5);
    r.b.mouseRelease(mousebutton::Left, 0, 5, 5, W, H);
    r.log.clear();
    r.b.doubleClick();
    QCOMPARE(r.log, QStringList({"MouseDown", "DblClick"}));
}

void TestOwnerButton::spaceEnterAndKeys()
{
    Recorder r;
    r.p.Mode = 1;
    r.b.keyDown(keycode::Space, 0);
    QCOMPARE(r.p.value, true); // inverted when the key goes down
    QCOMPARE(r.b.f.state, VisualState::Pressed);
    r.b.keyUp(keycode::Space, 0);
    QCOMPARE(r.log, QStringList({"KeyDown 32/0", "Click", "KeyUp 32"}));

    r.log.clear();
    r.b.keyDown(keycode::Enter, 0); // Click without touching value
    QCOMPARE(r.p.value, true);
    r.b.keyDown(keycode::Space, shiftkey::Alt); // nothing at all
    r.b.keyUp('A', 0);                          // KeyUp for Space only
    r.b.keyDown(keycode::Left, 0);
    r.b.keyDown(keycode::Down, 0);
    QCOMPARE(r.log, QStringList({"Click", "KeyDown 13/0", "Prev", "KeyDown 37/0", "Next", "KeyDown 40/0"}));

    // Another key while Space is held cancels it: Space up raises no Click.
    r.log.clear();
    r.p.Mode = 0;
    r.b.keyDown(keycode::Space, 0);
    r.b.keyDown('A', 0);
    QCOMPARE(r.b.f.state, VisualState::Normal);
    r.b.keyUp(keycode::Space, 0);
    QVERIFY(!r.log.contains("Click"));

    // Space released while the left button is held raises no Click.
    r.log.clear();
    r.b.mouseMove(5, 5, W, H);
    r.b.mousePress(mousebutton::Left, 0, 5, 5);
    r.b.keyDown(keycode::Space, 0);
    r.b.keyUp(keycode::Space, 0);
    QVERIFY(!r.log.contains("Click"));
}

void TestOwnerButton::clickInTheThreeModes()
{
    // Each input on a real widget: clicks raised and value after two inputs.
    enum Input { Mouse, Space, Enter, Access, AccessEsc };
    const struct { int mode; Input input; int clicks; bool valueAfterOne, valueAfterTwo; } cases[] = {
        {0, Mouse, 2, false, false}, {0, Space, 2, false, false}, {0, Enter, 2, false, false},
        {0, Access, 2, false, false}, {0, AccessEsc, 2, false, false},
        {1, Mouse, 2, true, false}, {1, Space, 2, true, false}, {1, Enter, 2, false, false},
        {1, Access, 2, true, false}, {1, AccessEsc, 0, false, false},
        {2, Mouse, 2, true, true}, {2, Space, 2, true, true}, {2, Enter, 2, false, false},
        {2, Access, 2, true, true}, {2, AccessEsc, 0, false, false},
    };
    for (const auto& c : cases) {
        const QString what = QString("mode %1 input %2").arg(c.mode).arg(int(c.input));
        Panel panel(c.mode);
        OwnerButton* b = panel.btn[0];
        b->setFocus();
        QSignalSpy clicks(b, &OwnerButton::Click);
        auto once = [&] {
            switch (c.input) {
            case Mouse: QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(W / 2, H / 2)); break;
            case Space: QTest::keyClick(b, Qt::Key_Space); break;
            case Enter: QTest::keyClick(b, Qt::Key_Return); break;
            case Access:
            case AccessEsc: break;
            }
        };
        // The access keys go through the behaviour the shortcut reaches.
        Recorder r;
        r.p.Mode = c.mode;
        auto input = [&] {
            if (c.input == Access) r.b.accessKey('a');
            else if (c.input == AccessEsc) r.b.accessKey(keycode::Esc);
            else once();
        };
        const bool viaRecorder = c.input == Access || c.input == AccessEsc;
        input();
        const bool v1 = viaRecorder ? r.p.value : b->value();
        input();
        const bool v2 = viaRecorder ? r.p.value : b->value();
        const int n = viaRecorder ? int(r.log.count("Click")) : int(clicks.count());
        QVERIFY2(n == c.clicks, qPrintable(what));
        QVERIFY2(v1 == c.valueAfterOne && v2 == c.valueAfterTwo, qPrintable(what));
        if (!viaRecorder && (c.mode == 0 || !b->value()))
            QVERIFY2(b->visualState() != VisualState::Pressed, qPrintable(what));
        if (!viaRecorder && c.mode != 0 && b->value())
            QVERIFY2(b->visualState() == VisualState::Pressed, qPrintable(what));
    }
}

void TestOwnerButton::optionGroupOnlyByClicks()
{
    Panel panel(2);
    panel.btn[0]->setValue(true);
    panel.btn[1]->setValue(true); // from code: the others stay
    QVERIFY(panel.btn[0]->value() && panel.btn[1]->value());
    QTest::mouseClick(panel.btn[2], Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!panel.btn[0]->value() && !panel.btn[1]->value() && panel.btn[2]->value());
    QCOMPARE(panel.btn[0]->visualState(), VisualState::Normal);
    QTest::keyClick(panel.btn[0], Qt::Key_Space);
    QVERIFY(panel.btn[0]->value() && !panel.btn[2]->value());

    // A button in another container is not of the group.
    QWidget other(&panel.window);
    auto* outside = new OwnerButton(&other);
    outside->setMode(2);
    outside->setValue(true);
    QTest::mouseClick(panel.btn[1], Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(outside->value());
}

void TestOwnerButton::focusLossAndWindowMessages()
{
    Recorder r;
    r.b.focusIn();
    r.b.mousePress(mousebutton::Left, 0, 5, 5);
    r.b.keyDown(keycode::Space, 0);
    r.b.focusOut();
    QVERIFY(!r.b.f.HasFocus && !r.b.f.ButtonHeld && !r.b.f.SpaceHeld);
    QCOMPARE(r.b.f.state, VisualState::Normal);

    // Active window and pointer inside: focus loss leaves it Hot.
    r.b.windowMessage(6, 1);
    QVERIFY(r.b.f.WindowActive);
    r.b.mouseMove(5, 5, W, H);
    r.b.focusOut();
    QCOMPARE(r.b.f.state, VisualState::Hot);
    r.b.windowMessage(134, 0);
    QVERIFY(!r.b.f.WindowActive);
    QCOMPARE(r.b.f.state, VisualState::Normal);
    r.b.mouseMove(5, 5, W, H);
    r.log.clear();
    r.b.windowMessage(675, 0); // mouse leave
    QVERIFY(!r.b.f.PointerInside);
    QCOMPARE(r.b.f.state, VisualState::Normal);
}

void TestOwnerButton::popupAlignments()
{
    using namespace popupflag;
    const int w = 80, h = 30, flags = 2;
    const struct { int align; std::optional<PopupPlace> place; QPoint topLeft; } cases[] = {
        {0, PopupPlace{{0, h}, flags}, {0, h}},
        {1, PopupPlace{{0, 0}, BottomAlign}, {0, -50}},
        {2, PopupPlace{{0, 0}, flags | RightAlign}, {-100, 0}},
        {3, PopupPlace{{w, 0}, flags}, {w, 0}},
        {4, PopupPlace{{0, 0}, RightAlign | BottomAlign}, {-100, -50}},
        {5, PopupPlace{{0, h}, flags | RightAlign}, {-100, h}},
        {6, PopupPlace{{w, 0}, BottomAlign}, {w, -50}},
        {7, PopupPlace{{w, h}, flags}, {w, h}},
        {8, std::nullopt, {}},
        {-1, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto got = PlacePopup(c.align, w, h, flags);
        QVERIFY2(got == c.place, qPrintable(QString::number(c.align)));
        if (got) QCOMPARE(PopupTopLeft(*got, QSize(100, 50)), c.topLeft);
    }

    // With a menu at alignment 8 a left press shows nothing and raises no
    // MouseDown; a release raises nothing either.
    OwnerButton b;
    QMenu menu;
    menu.addAction(QStringLiteral("一"));
    b.SetPopupMenu(&menu, 8);
    QSignalSpy down(&b, &OwnerButton::MouseDown), up(&b, &OwnerButton::MouseUp), click(&b, &OwnerButton::Click);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(down.isEmpty() && up.isEmpty() && click.isEmpty());
    QVERIFY(!menu.isVisible());
    QVERIFY(!b.flags().MenuShowing);
    b.UnsetPopupMenu();
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(click.count(), 1);

    // Alignment 3: a left press opens the menu at the button's right edge,
    // top edges aligned, and raises no MouseDown.
    QWidget window;
    window.resize(200, 80);
    auto* host = new OwnerButton(&window);
    host->setGeometry(10, 10, W, H);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    host->SetPopupMenu(&menu, 3);
    QSignalSpy hostDown(host, &OwnerButton::MouseDown);
    QPoint shownAt;
    QTimer::singleShot(0, &menu, [&] { shownAt = menu.pos(); menu.close(); });
    QTest::mousePress(host, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(shownAt, host->mapToGlobal(QPoint(W, 0)));
    QVERIFY(hostDown.isEmpty());
    QTest::mouseRelease(host, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(host->visualState(), VisualState::Normal);

    // Nothing that is not a menu is attached.
    b.SetPopupMenu(nullptr, 0);
    QVERIFY(!b.flags().MenuAttached);
}

void TestOwnerButton::style10PixelsInEachState()
{
    // The placed buttons: style 10, custom colours, in Normal, Hot and Pressed
    // as real pointer events put them.
    const struct { QRgb back; QRgb fill; QRgb frame[3]; QRgb corners[3]; } cases[] = {
        {qRgb(173, 209, 255), qRgb(165, 201, 247),
         {qRgb(89, 125, 171), qRgb(102, 138, 184), qRgb(81, 117, 163)},
         {qRgb(81, 117, 163), qRgb(81, 117, 163), qRgb(81, 117, 163)}},
        {qRgb(230, 236, 249), qRgb(222, 228, 241),
         {qRgb(146, 152, 165), qRgb(159, 165, 178), qRgb(138, 144, 157)},
         {qRgb(138, 144, 157), qRgb(138, 144, 157), qRgb(138, 144, 157)}},
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(120, 50);
        auto* b = new OwnerButton(&window);
        b->setGeometry(10, 10, W, H);
        b->setButtonStyle(10);
        b->setBackColor(StoredFromQRgb(c.back));
        b->setCaption(QStringLiteral("提示信息"));
        QCOMPARE(b->ColorScheme(), 3);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        for (int s = 0; s < 3; ++s) {
            if (s == 1) {
                QTest::mouseMove(&window, QPoint(1, 1)); // a move to a new place is delivered
                QTest::mouseMove(b, QPoint(W / 2, H / 2));
            }
            if (s == 2) QTest::mousePress(b, Qt::LeftButton, {}, QPoint(W / 2, H / 2));
            QCOMPARE(int(b->visualState()), s);
            const QImage img = b->grab().toImage();
            const QString what = QString("back %1 state %2").arg(c.back, 0, 16).arg(s);
            QVERIFY2(at(img, W / 2, 0) == c.frame[s], qPrintable(what));
            QVERIFY2(at(img, W - 1, H / 2) == c.frame[s], qPrintable(what));
            for (QPoint p : {QPoint(1, 1), QPoint(1, H - 2), QPoint(W - 2, 1), QPoint(W - 2, H - 2)})
                QVERIFY2(at(img, p.x(), p.y()) == c.corners[s], qPrintable(what));
            QVERIFY2(at(img, 3, 5) == c.fill, qPrintable(what)); // the row between the bands
            if (!qEnvironmentVariableIsEmpty("CASHIER_GRAB_DIR"))
                img.scaled(img.size() * 4).save(qEnvironmentVariable("CASHIER_GRAB_DIR") +
                                               QString("/ownerbutton-%1-%2.png").arg(c.back, 0, 16).arg(s));
        }
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(W / 2, H / 2));
        // The shape: corners of the 4 × 4 rounding are cut, the rest kept.
        const QRegion shape = b->mask();
        for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(W - 1, H - 1), QPoint(W - 2, H - 1)})
            QVERIFY(!shape.contains(p));
        for (QPoint p : {QPoint(1, 1), QPoint(2, 0), QPoint(W / 2, H - 1), QPoint(W - 1, 2)})
            QVERIFY(shape.contains(p));
    }
    // Styles without rounding keep the whole rectangle.
    QCOMPARE(ButtonRegion(8, W, H), QRegion(0, 0, W, H));
    QVERIFY(!ButtonRegion(2, W, H).contains(QPoint(0, 0)) && ButtonRegion(2, W, H).contains(QPoint(1, 0)));
}

// A picture read from an icon file is drawn as an icon: its transparent
// parts take the key colour RGB(192, 192, 192), which UseMaskColor keys out.
// The same picture from a PNG file is a bitmap and goes by its alpha.
void TestOwnerButton::iconFileDrawnOverItsKeyColour()
{
    QTemporaryDir dir;
    QImage art(16, 16, QImage::Format_ARGB32);
    art.fill(qRgb(200, 0, 0));
    for (int y = 5; y < 11; ++y)
        for (int x = 5; x < 11; ++x) art.setPixel(x, y, qRgba(0, 0, 0, 0));
    QVERIFY(art.save(dir.filePath("pic.ico"), "ico"));
    QVERIFY(art.save(dir.filePath("pic.png"), "png"));
    QVERIFY(LoadPicture(dir.filePath("none.ico")).isNull());

    const struct { const char* file; bool useMask; bool grey; } cases[] = {
        {"pic.ico", false, true}, {"pic.ico", true, false}, {"pic.png", false, false}};
    for (const auto& c : cases) {
        // 40 x 40 with no caption: the picture's transparent square covers
        // the centre, its red rim the row 14.
        OwnerButton b;
        b.resize(40, 40);
        b.setButtonStyle(8);
        b.setCaption(QString());
        b.setUseMaskColor(c.useMask);
        const QRgb plain = at(b.grab().toImage(), 20, 20);
        const QImage pic = LoadPicture(dir.filePath(c.file));
        QCOMPARE(IsIconPicture(pic), c.grey || c.useMask);
        b.setPictureNormal(pic);
        const QImage img = b.grab().toImage();
        const QString what = QString("%1 UseMaskColor %2").arg(c.file).arg(c.useMask);
        QVERIFY2(at(img, 20, 20) == (c.grey ? qRgb(192, 192, 192) : plain), qPrintable(what));
        QVERIFY2(at(img, 20, 14) == qRgb(200, 0, 0), qPrintable(what));
        // The mark goes with the saved property set.
        QCOMPARE(IsIconPicture(OwnerButton(b.SavedProperties()).PictureNormal()), IsIconPicture(pic));
    }
}

void TestOwnerButton::themedStyleFallsBackWithoutTheme()
{
    OwnerButton themed;
    themed.resize(W, H);
    QVERIFY(themed.IsThemeActive()); // the application's style here is a themed one
    QCOMPARE(themed.ButtonStyle(), 13);

    QStyle* before = QApplication::style();
    const QString name = before->name();
    QApplication::setStyle(QStringLiteral("windows"));
    {
        OwnerButton plain;
        plain.resize(W, H);
        plain.Redraw();
        QCOMPARE(plain.ButtonStyle(), 2);
        QCOMPARE(plain.ColorScheme(), 0);
        QCOMPARE(plain.BackColor(), StoredRgb(236, 235, 231));
        // Style 2's outer frame, scheme 0: RGB(0, 60, 116).
        QCOMPARE(at(plain.grab().toImage(), W / 2, 0), qRgb(0, 60, 116));
    }
    QApplication::setStyle(name);
}

void TestOwnerButton::tooltipWindow()
{
    QWidget window;
    window.resize(200, 60);
    auto* b = new OwnerButton(&window);
    b->setGeometry(10, 10, W, H);
    b->setToolTip(QStringLiteral("有新的收银信息，请点击查看。这是一段较长的提示文字，会在二百四十像素处换行。"));
    b->setTooltipTitle(QStringLiteral("提示"));
    b->setToolTipIcon(1);
    b->setToolTipType(1);
    b->setTooltipBackColor(StoredRgb(255, 255, 225));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(b->toolTip().isEmpty()); // only our own tooltip while shown

    QTest::mouseMove(b, QPoint(5, 5));
    QPointer<OwnerButtonTip> first = b->tooltipWindow();
    QVERIFY(first);
    QCOMPARE(first->content().title, QStringLiteral("提示"));
    QCOMPARE(first->content().icon, 1);
    QVERIFY(first->content().balloon);
    QVERIFY(first->content().back == QColor(255, 255, 225));
    first->popUp();
    QVERIFY(first->isVisible());
    QVERIFY(first->width() <= OwnerButtonTip::MaxWidth);

    // A press hides it; leaving and coming back makes a new one.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!first->isVisible());
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&window, QPoint(150, 50));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    QTest::mouseMove(b, QPoint(6, 6));
    QVERIFY(b->tooltipWindow() && !first); // the previous one is gone

    // TooltipBackColor 0 keeps the tooltip's own colour; disabled: no tooltip.
    b->setTooltipBackColor(0);
    QCoreApplication::sendEvent(b, &leave);
    QTest::mouseMove(b, QPoint(7, 7));
    QVERIFY(!b->tooltipWindow()->content().back);
    b->hide();
    QCOMPARE(b->toolTip(), b->ToolTip());
}

QTEST_MAIN(TestOwnerButton)
#include "tst_ownerbutton.moc"
