/*
 * Checks PaintButtonStyle pixel by pixel on a small image in memory, for numbered button styles in
 * their normal, hot, pressed and disabled looks. A test builds its settings with input(), sets
 * further flags on the result where it needs them, and hands it to paint(), which runs the painter
 * once on a newly cleared image and returns the picture with a record of the hook calls. PIX then
 * compares single pixels with expected colours, many of them derived from the back colour. The
 * tests share nothing but constants, so their order does not matter.
 */
#include "ui/ButtonPaint.h"

#include <QTest>

#include <vector>

using namespace ui;

namespace {

// No test uses this as a back colour, so a pixel that still holds it was not painted.
const QRgb kClear = qRgb(1, 2, 3); // the cleared surface before the painter runs
// The expected band colours depend on this height: 24 / 2.7 gives the split at row 9 in style 8,
// and H − 1 = 23 rows give the 22 steps in style 10. A new size means new numbers there.
const int W = 40, H = 24;
const ButtonPalette kPal;

// Keeps the finished picture together with what the hooks saw on the way, because the order of
// content and frame can't be read from the final pixels.
struct Run {
    QImage img;
    int contentCalls = 0;
    int regionCalls = 0;
    QRgb atContent00 = 0; // pixel (0, 0) when the content was drawn
    std::vector<QRgb> foreColours;
};

// Takes the input by value and starts from a cleared image on every call, so nothing carries over
// between two runs.
Run paint(ButtonPaintInput in)
{
    Run r;
    r.img = QImage(W, H, QImage::Format_RGB32);
    r.img.fill(kClear);
    ButtonPaintHooks hooks;
    // Reads the image while the painter is still at work. If the frame were drawn before the
    // content, (0, 0) would already have the frame colour here.
    hooks.content = [&r] { ++r.contentCalls; r.atContent00 = r.img.pixel(0, 0); };
    // The hooks hold references to the local r, so they must not be called after paint() has
    // returned.
    hooks.applyRegion = [&r] { ++r.regionCalls; };
    hooks.setForeColor = [&r](QRgb c) { r.foreColours.push_back(c); };
    PaintButtonStyle(r.img, in, kPal, hooks);
    return r;
}

// Fields not named here keep the defaults of ButtonPaintInput; tests that need enabled, on, focus
// or pointer flags set them on the returned value.
ButtonPaintInput input(int style, VisualState state, QRgb back, int scheme = 3)
{
    ButtonPaintInput in;
    in.style = style;
    in.state = state;
    in.back = back;
    in.scheme = scheme;
    return in;
}

// pixel() returns opaque values for Format_RGB32, so the alpha byte is forced on before comparing;
// this also lets an inverted or masked colour be passed. QCOMPARE returns from the enclosing
// function on failure, so use this directly in a test function.
#define PIX(r, x, y, c) QCOMPARE((r).img.pixel((x), (y)), QRgb((c) | 0xFF000000u))

} // namespace

class TestButtonPaint : public QObject {
    Q_OBJECT
private slots:
    void contentOnceRegionOnlyInNormal();
    void style10FramesAndCornersInEachState();
    void style10Bands();
    void style8Bands();
    void style9();
    void style2Schemes();
    void edgeStyles();
    void style4And6();
    void glassAndWarmStyles();
    void unknownStylePaintsNothing();
};

// Runs styles 0 to 12 in three states, 39 paints in all. The region hook is expected once in
// Normal and not at all in Hot or Pressed; styles 4 and 8 do not call it in Normal either.
void TestButtonPaint::contentOnceRegionOnlyInNormal()
{
    for (int style = 0; style <= 12; ++style) {
        for (VisualState st : {VisualState::Normal, VisualState::Hot, VisualState::Pressed}) {
            const Run r = paint(input(style, st, qRgb(200, 200, 200)));
            QCOMPARE(r.contentCalls, 1);
            const bool shaped = st == VisualState::Normal && style != 4 && style != 8;
            QVERIFY2(r.regionCalls == (shaped ? 1 : 0), qPrintable(QString("style %1 state %2").arg(style).arg(int(st))));
        }
    }
}

void TestButtonPaint::style10FramesAndCornersInEachState()
{
    // The main window's message button: BackColor RGB(173, 209, 255).
    const QRgb B = qRgb(173, 209, 255);
    // The trailing numbers are the shift of each channel from B: 173 − 84 = 89, 209 − 84 = 125,
    // 255 − 84 = 171. The corners keep −92 in the enabled states while the frame moves, so in
    // Pressed the two match.
    const struct { bool enabled; VisualState st; QRgb frame, corners; } cases[] = {
        {true, VisualState::Normal, qRgb(89, 125, 171), qRgb(81, 117, 163)},   // −84, −92
        {true, VisualState::Hot, qRgb(102, 138, 184), qRgb(81, 117, 163)},     // −71
        {true, VisualState::Pressed, qRgb(81, 117, 163), qRgb(81, 117, 163)},  // −92
        {false, VisualState::Normal, qRgb(122, 158, 204), qRgb(114, 150, 196)}, // −51, −59
    };
    for (const auto& c : cases) {
        ButtonPaintInput in = input(10, c.st, B);
        in.enabled = c.enabled;
        const Run r = paint(in);
        PIX(r, 0, 0, c.frame);
        PIX(r, W - 1, 10, c.frame);
        PIX(r, 10, H - 1, c.frame);
        // The corner marks lie one pixel inside the frame, at (1, 1), (1, 22), (38, 1) and (38,
        // 22).
        for (QPoint p : {QPoint(1, 1), QPoint(1, H - 2), QPoint(W - 2, 1), QPoint(W - 2, H - 2)})
            PIX(r, p.x(), p.y(), c.corners);
        QVERIFY(r.atContent00 != (c.frame | 0xFF000000u)); // the frame comes after the content
    }
}

// Samples the two gradients at both sides of row 5. The lower one starts at row 6 and has 22
// steps, so its white end would fall on row 28, below the 24-row image; row 22 gives 217 + 38 · 16
// / 22 = 244 in integer division.
void TestButtonPaint::style10Bands()
{
    // The cashier-messages window's buttons: RGB(230, 236, 249).
    const Run r = paint(input(10, VisualState::Normal, qRgb(230, 236, 249)));
    PIX(r, 0, 0, qRgb(146, 152, 165));
    PIX(r, 1, 1, qRgb(138, 144, 157));
    PIX(r, 5, 5, qRgb(222, 228, 241));  // the row between the gradients keeps the fill
    // Upper: white (S(P, +0.1) clamps) to B over 4 steps; row 1 is step 1.
    PIX(r, 5, 1, qRgb(249, 251, 254));
    // Row and step numbers agree in the upper band. Row 1 is 255 − 25 / 4 = 249 with the fraction
    // of the change dropped, and row 4 arrives at B.
    PIX(r, 5, 4, qRgb(230, 236, 249));
    // Lower: from S(B, −0.05) at row 6, spread over H − 1 rows.
    PIX(r, 5, 6, qRgb(217, 223, 236));
    // M(white, S(B, +0.1)) = M(white, (255, 255, 255)) = white; row 22 is step 16 of 22.
    PIX(r, 5, 22, qRgb(217 + 38 * 16 / 22, 223 + 32 * 16 / 22, 236 + 19 * 16 / 22));
}

void TestButtonPaint::style8Bands()
{
    // White in Normal: both bands plain white, frame S(white, −0.34).
    Run r = paint(input(8, VisualState::Normal, qRgb(255, 255, 255)));
    PIX(r, 5, 1, qRgb(255, 255, 255));
    PIX(r, 5, 20, qRgb(255, 255, 255));
    // −0.34 · 255 = −86.7, rounded to −87, and 255 − 87 = 168.
    PIX(r, 0, 5, qRgb(168, 168, 168));
    PIX(r, 1, 1, qRgb(255, 255, 255)); // no corner marks on this style

    // t = nearest(24 / 2.7) = 9.
    const QRgb pink = qRgb(255, 192, 192);
    // Rows 1 and 9 sample the upper band and the split at t. An on button differs from a plain
    // pressed one just while the pointer is outside; with the pointer inside, the last case
    // repeats the colours of the second.
    const struct { VisualState st; bool on, inside; QRgb row1, row9; } cases[] = {
        {VisualState::Hot, false, false, qRgb(255, 253, 219), qRgb(255, 215, 103)},
        {VisualState::Pressed, false, false, qRgb(255, 191, 88), qRgb(255, 143, 70)},
        {VisualState::Pressed, true, false, qRgb(255, 214, 162), qRgb(255, 171, 63)},
        {VisualState::Pressed, true, true, qRgb(255, 191, 88), qRgb(255, 143, 70)},
    };
    for (const auto& c : cases) {
        ButtonPaintInput in = input(8, c.st, pink);
        in.on = c.on;
        in.pointerInside = c.inside;
        r = paint(in);
        PIX(r, 5, 1, c.row1);
        PIX(r, 5, 9, c.row9);
        // The frame follows the back colour in all four cases: pink less 87 per channel is (168,
        // 105, 105).
        PIX(r, 0, 0, qRgb(168, 105, 105));
    }
}

void TestButtonPaint::style9()
{
    const QRgb B = qRgb(213, 214, 225);
    Run r = paint(input(9, VisualState::Pressed, B));
    PIX(r, 5, 0, qRgb(154, 155, 166));
    PIX(r, 5, H - 1, qRgb(111, 112, 123));
    PIX(r, 1, 1, qRgb(226, 227, 238)); // the last corner colour wins
    PIX(r, 1, 5, qRgb(255, 255, 255));

    for (bool enabled : {true, false}) { // disabled looks like Normal
        ButtonPaintInput in = input(9, VisualState::Normal, B);
        in.enabled = enabled;
        r = paint(in);
        PIX(r, 5, 0, qRgb(162, 163, 174));
        // At x = 1 the bottom row shows the colour of the top line, not the darker bottom line
        // checked at x = 5.
        PIX(r, 1, H - 1, qRgb(162, 163, 174));
        PIX(r, 5, H - 1, qRgb(149, 150, 161));
        PIX(r, 5, 1, qRgb(255, 255, 255));
        PIX(r, 5, 15, B);
        PIX(r, W - 2, H - 2, qRgb(226, 227, 238));
    }

    ButtonPaintInput in = input(9, VisualState::Hot, B);
    in.windowActive = true;
    in.hasFocus = true;
    // The same button without focus serves as the baseline, so the focus rectangle can be tested
    // as a change without fixing the gradient colours beneath it.
    const Run plain = paint(input(9, VisualState::Hot, B));
    r = paint(in);
    PIX(r, 5, 3, plain.img.pixel(5, 3) ^ 0x00FFFFFFu); // dotted focus rectangle
    // The dots fall where x + y is even: 5 + 3 is inverted, 4 + 3 is not. (37, 21) and (10, 10)
    // below have even sums too, so their being unchanged shows that the rectangle ends at (36, 20)
    // and is an outline.
    QCOMPARE(r.img.pixel(4, 3), plain.img.pixel(4, 3));
    PIX(r, W - 4, H - 4, plain.img.pixel(W - 4, H - 4) ^ 0x00FFFFFFu);
    QCOMPARE(r.img.pixel(W - 3, H - 3), plain.img.pixel(W - 3, H - 3));
    QCOMPARE(r.img.pixel(10, 10), plain.img.pixel(10, 10));
}

void TestButtonPaint::style2Schemes()
{
    const QRgb B = qRgb(200, 210, 220);
    for (int scheme : {0, 1, 2, 3}) {
        const Run r = paint(input(2, VisualState::Normal, B, scheme));
        // Scheme 1 has its own green frame and corners; 0, 2 and 3 share the blue ones.
        const QRgb frame = scheme == 1 ? qRgb(55, 98, 6) : qRgb(0, 60, 116);
        const QRgb corner = scheme == 1 ? qRgb(132, 175, 83) : qRgb(77, 137, 193);
        PIX(r, 0, 0, frame);
        PIX(r, W - 1, H - 1, frame);
        PIX(r, 1, 1, corner);
        PIX(r, W - 2, H - 2, corner);
    }
    // Common Normal: shading lines over the gradient.
    Run r = paint(input(2, VisualState::Normal, B, 0));
    PIX(r, 5, H - 2, qRgb(177, 187, 197));          // S(B, −0.09)
    PIX(r, 1, 5, BlendColors(qRgb(255, 255, 255), B));
    // Four rows make three steps: from 226 to 220, step 1 is 226 − 6 / 3 = 224.
    PIX(r, 5, 1, qRgb(224, 234, 244));              // S(B, +0.1) to S(B, +0.08) over 4 rows: step 1
    // Scheme 2 Normal: white side lines.
    r = paint(input(2, VisualState::Normal, B, 2));
    PIX(r, 1, 5, qRgb(255, 255, 255));
    PIX(r, W - 2, 5, qRgb(255, 255, 255));
    // Hot: the warm frame lines.
    r = paint(input(2, VisualState::Hot, B, 0));
    PIX(r, 5, 1, qRgb(255, 240, 207));
    PIX(r, 5, H - 2, qRgb(229, 151, 0));
    // Pressed, common: darker fill and lines.
    r = paint(input(2, VisualState::Pressed, B, 3));
    // The fill is B less 13 per channel and the line at row 2 is B less 26, so 200 becomes 187 and
    // 174.
    PIX(r, 10, 10, qRgb(187, 197, 207));
    PIX(r, 5, 2, qRgb(174, 184, 194));
    // Disabled: M(button face, S(B, +0.1)), frame and corners S(B, −0.1).
    ButtonPaintInput in = input(2, VisualState::Normal, B, 0);
    in.enabled = false;
    r = paint(in);
    PIX(r, 10, 10, BlendColors(kPal.buttonFace, qRgb(226, 236, 246)));
    PIX(r, 0, 0, qRgb(174, 184, 194));
    PIX(r, 1, 1, qRgb(174, 184, 194));
    // Focused and active in Normal: the blue focus lines under the frame.
    in = input(2, VisualState::Normal, B, 0);
    in.windowActive = true;
    // The default-button flag with an active window brings out the focus lines here, without the
    // test setting hasFocus. The dotted rectangle is switched off so that it can't invert sampled
    // pixels.
    in.shownAsDefault = true;
    in.showFocusRect = false;
    r = paint(in);
    PIX(r, 5, 2, qRgb(188, 212, 246));
    PIX(r, 5, H - 2, qRgb(105, 130, 238));
}

void TestButtonPaint::edgeStyles()
{
    const QRgb B = qRgb(200, 200, 200);
    // Disabled style 0: the raised edge over the cleared surface, no BackColor.
    ButtonPaintInput in = input(0, VisualState::Normal, B);
    in.enabled = false;
    Run r = paint(in);
    PIX(r, 0, 0, kPal.light3d);
    PIX(r, 1, 1, kPal.highlight3d);
    PIX(r, W - 1, H - 1, kPal.darkShadow3d);
    PIX(r, W - 2, H - 2, kPal.shadow3d);
    // The cleared colour in the middle proves that no fill was painted.
    PIX(r, 10, 10, kClear);

    // Pressed style 1: grey top and left, white right and bottom.
    r = paint(input(1, VisualState::Pressed, B));
    PIX(r, 5, 0, kPal.greyText);
    PIX(r, 0, 5, kPal.greyText);
    PIX(r, W - 1, 5, qRgb(255, 255, 255));
    PIX(r, 5, H - 1, qRgb(255, 255, 255));
    PIX(r, 10, 10, B);

    // Pressed style 0: black outside, RGB(172, 168, 153) inside.
    r = paint(input(0, VisualState::Pressed, B));
    PIX(r, 0, 0, qRgb(0, 0, 0));
    PIX(r, 1, 5, qRgb(172, 168, 153));

    // Focused style 0 in Normal: workspace frame inside a black one.
    in = input(0, VisualState::Normal, B);
    in.hasFocus = true;
    r = paint(in);
    PIX(r, W - 1, 5, qRgb(0, 0, 0));
    PIX(r, W - 2, 5, kPal.appWorkspace);
    PIX(r, 1, 1, kPal.highlight3d);

    // On: S(B, +0.02) with a sunken edge, except style 12.
    in = input(11, VisualState::Pressed, B);
    in.on = true;
    r = paint(in);
    // 0.02 · 255 = 5.1, rounded to 5, lifts 200 to 205.
    PIX(r, 10, 10, qRgb(205, 205, 205));
    PIX(r, 0, 0, kPal.shadow3d);
    PIX(r, 1, 1, kPal.darkShadow3d);
    in.style = 12;
    r = paint(in);
    // Style 12 has the same fill right up to the corner, so the sunken edge is missing.
    PIX(r, 0, 0, qRgb(205, 205, 205));

    // Hot: style 11 raised, style 12 thin raised; Normal 11 and 12 flat.
    r = paint(input(11, VisualState::Hot, B));
    PIX(r, 1, 1, kPal.highlight3d);
    PIX(r, 0, 0, kPal.light3d);
    r = paint(input(12, VisualState::Hot, B));
    PIX(r, 0, 0, kPal.highlight3d);
    // The thin edge is one pixel wide: B already shows at (1, 1), where style 11 still has its
    // highlight.
    PIX(r, 1, 1, B);
    r = paint(input(12, VisualState::Normal, B));
    PIX(r, 0, 0, B);
}

void TestButtonPaint::style4And6()
{
    // Style 4, scheme 0, on and under the pointer: S(T, −0.01) with edge E.
    ButtonPaintInput in = input(4, VisualState::Pressed, qRgb(255, 255, 255), 0);
    in.on = true;
    in.pointerInside = true;
    Run r = paint(in);
    PIX(r, 10, 10, qRgb(190, 207, 235));
    PIX(r, 0, 0, qRgb(49, 106, 197));
    in.pointerInside = false;
    r = paint(in);
    // With the pointer outside, the fill is 10 lower per channel than with it inside, for example
    // 180 against 190.
    PIX(r, 10, 10, qRgb(180, 197, 225));
    // Scheme 3 hot: T = B, E = S(B, −0.12).
    r = paint(input(4, VisualState::Hot, qRgb(100, 100, 100), 3));
    PIX(r, 10, 10, qRgb(108, 108, 108));
    PIX(r, 0, 0, qRgb(69, 69, 69));
    r = paint(input(4, VisualState::Normal, qRgb(100, 100, 100), 3));
    // Without the pointer or a press, the corner is plain B, so this look has no edge.
    PIX(r, 0, 0, qRgb(100, 100, 100));

    // Style 6 rewrites ForeColor: white when pressed, button text otherwise.
    r = paint(input(6, VisualState::Pressed, qRgb(240, 240, 240)));
    // Comparing the whole list also checks that the colour is set exactly once per paint.
    QCOMPARE(r.foreColours, std::vector<QRgb>{0xFFFFFFFFu});
    PIX(r, 10, 10, qRgb(229, 228, 221));
    PIX(r, 0, 0, qRgb(157, 157, 146));
    PIX(r, 1, 1, qRgb(130, 129, 120));      // S(RGB(181, 180, 171), −0.2)
    r = paint(input(6, VisualState::Hot, qRgb(240, 240, 240)));
    QCOMPARE(r.foreColours, std::vector<QRgb>{kPal.buttonText});
    PIX(r, 0, 0, qRgb(206, 206, 195));
    PIX(r, 1, 1, qRgb(199, 199, 188));
    // On and held: painted as pressed.
    in = input(6, VisualState::Normal, qRgb(240, 240, 240));
    in.on = true;
    // Held and on together must win over the Normal state; the fill is the same (229, 228, 221) as
    // in Pressed above. Released, the button takes its separate on look with a blue frame.
    in.buttonHeld = true;
    r = paint(in);
    PIX(r, 10, 10, qRgb(229, 228, 221));
    in.buttonHeld = false;
    r = paint(in);
    PIX(r, 10, 10, qRgb(254, 254, 254));
    PIX(r, 0, 0, qRgb(122, 152, 175));
    QCOMPARE(r.foreColours.back(), kPal.buttonText);
}

void TestButtonPaint::glassAndWarmStyles()
{
    const QRgb B = qRgb(200, 200, 200);
    // Spot checks, one pixel per row, all on the same grey. The Normal rows of styles 5 and 7
    // expect that grey unchanged, even at the corner for style 7.
    const struct { int style; VisualState st; QPoint at; QRgb colour; } cases[] = {
        {3, VisualState::Normal, {0, 5}, qRgb(112, 112, 112)},
        {3, VisualState::Normal, {1, 5}, qRgb(255, 255, 255)},
        {3, VisualState::Normal, {1, 1}, qRgb(95, 150, 190)},
        {3, VisualState::Hot, {0, 5}, qRgb(50, 117, 167)},
        {3, VisualState::Hot, {2, 5}, qRgb(210, 240, 255)},   // left upper band, across, step 1 of 4
        {3, VisualState::Pressed, {5, 1}, qRgb(113, 156, 179)},
        {3, VisualState::Pressed, {0, 0}, qRgb(29, 65, 92)},
        {5, VisualState::Hot, {0, 0}, qRgb(0, 0, 128)},
        {5, VisualState::Hot, {5, 1}, qRgb(255, 243, 202)},
        {5, VisualState::Normal, {5, 12}, qRgb(200, 200, 200)},
        {7, VisualState::Hot, {0, 0}, qRgb(97, 158, 202)},
        {7, VisualState::Hot, {1, 1}, qRgb(174, 235, 255)},
        {7, VisualState::Hot, {5, 1}, qRgb(255, 255, 255)},
        {7, VisualState::Pressed, {5, 2}, qRgb(178, 222, 241)},
        {7, VisualState::Normal, {0, 0}, qRgb(200, 200, 200)},
    };
    for (const auto& c : cases) {
        const Run r = paint(input(c.style, c.st, B));
        // A failure ends the test at once, so the message names the style, state and position of
        // the row, with the colour found in hex.
        QVERIFY2(r.img.pixel(c.at) == (c.colour | 0xFF000000u),
                 qPrintable(QString("style %1 state %2 at %3,%4: %5").arg(c.style).arg(int(c.st))
                                .arg(c.at.x()).arg(c.at.y()).arg(r.img.pixel(c.at) & 0xFFFFFF, 6, 16)));
    }
}

void TestButtonPaint::unknownStylePaintsNothing()
{
    // Values on both sides of the handled range 0 to 12. This test calls the painter directly
    // because paint() drops its return value, which must be false here, with neither content nor
    // fill drawn.
    for (int style : {13, 14, -1}) {
        QImage img(W, H, QImage::Format_RGB32);
        img.fill(kClear);
        int calls = 0;
        ButtonPaintHooks hooks;
        hooks.content = [&] { ++calls; };
        ButtonPaintInput in;
        in.style = style;
        QVERIFY(!PaintButtonStyle(img, in, kPal, hooks));
        QCOMPARE(calls, 0);
        QCOMPARE(img.pixel(5, 5), kClear);
    }
}

// A QCoreApplication is enough because the pictures live in a QImage and the content hook draws
// nothing. A test that draws real text would need a QGuiApplication for the fonts.
QTEST_GUILESS_MAIN(TestButtonPaint)
#include "tst_buttonpaint.moc"
