/*
 * Checks the colour arithmetic and the pixel drawing helpers against worked values. The arithmetic
 * tests call the shift, blend and byte table functions directly; the drawing tests paint on small
 * images and read single pixels back, both where something must be drawn and just beside it.
 * Format_RGB32 reads back as opaque, so pixels compare directly with qRgb values. The tests share
 * no image or palette, so their order does not matter.
 */
#include "ui/Colour.h"

#include <QTest>

using namespace ui;

class TestColour : public QObject {
    Q_OBJECT
private slots:
    void shiftSteps();
    void shiftClampsAndSubtracts();
    void blendHalvesToEven();
    void lightenDarkenTables();
    void gradientVerticalAndAcross();
    void gradientSingleStepAndClipping();
    void linesFramesCorners();
    void edgesAndFocusRect();
    void paletteFromApplicationColours();
};

void TestColour::shiftSteps()
{
    // Each step is the amount times 255, rounded to the nearest: 0.01 gives 2.55 and so 3, 0.1
    // gives 25.5 and so 26.
    const struct { float amount; int step; } cases[] = {
        {0.01f, 3}, {0.02f, 5}, {0.03f, 8}, {0.04f, 10}, {0.05f, 13}, {0.06f, 15}, {0.07f, 18}, {0.08f, 20},
        {0.09f, 23}, {0.1f, 26}, {0.12f, 31}, {0.14f, 36}, {0.15f, 38}, {0.16f, 41}, {0.2f, 51}, {0.22f, 56},
        {0.23f, 59}, {0.25f, 64}, {0.28f, 71}, {0.3f, 77}, {0.33f, 84}, {0.34f, 87}, {0.36f, 92}, {0.4f, 102},
    };
    for (const auto& c : cases) {
        QCOMPARE(ShiftStep(c.amount), c.step);
        QCOMPARE(ShiftStep(-c.amount), -c.step);
        // The largest step, 102, takes 130 to 232, so no channel reaches the limit of 255 here.
        QCOMPARE(ShiftColor(qRgb(110, 120, 130), c.amount), qRgb(110 + c.step, 120 + c.step, 130 + c.step));
    }
}

void TestColour::shiftClampsAndSubtracts()
{
    QCOMPARE(ShiftColor(qRgb(250, 10, 128), 0.1f), qRgb(255, 36, 154));
    QCOMPARE(ShiftColor(qRgb(250, 10, 128), -0.1f), qRgb(224, 0, 102));
    QCOMPARE(ShiftColor(qRgb(0, 60, 116), 0.3f), qRgb(77, 137, 193));
}

void TestColour::blendHalvesToEven()
{
    QCOMPARE(BlendColors(qRgb(255, 0, 1), qRgb(236, 0, 2)), qRgb(246, 0, 2)); // 245.5 → 246, 1.5 → 2
    QCOMPARE(BlendColors(qRgb(255, 5, 3), qRgb(254, 0, 0)), qRgb(254, 2, 2)); // 254.5 → 254, 2.5 → 2, 1.5 → 2
    // 230 and 255 average 242.5, which goes down to the even 242; 236 and 255 average 245.5, which
    // goes up to the even 246.
    QCOMPARE(BlendColors(qRgb(230, 236, 249), qRgb(255, 255, 255)), qRgb(242, 246, 252));
}

void TestColour::lightenDarkenTables()
{
    // The result goes from 253 at 221 straight to 255 at 222 and stays there.
    QCOMPARE(int(LightenByte(221)), 253);
    for (int i = 222; i < 256; ++i)
        QCOMPARE(int(LightenTable()[i]), 255);
    QCOMPARE(int(LightenByte(0)), 0);
    QCOMPARE(int(LightenByte(100)), 114);
    QCOMPARE(int(DarkenByte(255)), 217);
    QCOMPARE(int(DarkenByte(128)), 108);
    QCOMPARE(int(DarkenByte(1)), 0);
    // The tables must match the functions for every byte value, so that callers may use either.
    for (int i = 0; i < 256; ++i) {
        QCOMPARE(LightenTable()[i], LightenByte(std::uint8_t(i)));
        QCOMPARE(DarkenTable()[i], DarkenByte(std::uint8_t(i)));
    }
}

void TestColour::gradientVerticalAndAcross()
{
    QImage img(6, 5, QImage::Format_RGB32);
    img.fill(qRgb(1, 2, 3));
    // Top to bottom over 4 steps; channels truncate toward zero, also downward.
    DrawGradient(img, 1, 0, 4, 5, qRgb(0, 100, 10), qRgb(10, 0, 13), 1);
    // Red gains 10 / 4 = 2.5 a row, cut to 2, 5 and 7 on the way; blue's 10.75 is cut to 10; green
    // falls by an even 25.
    const QRgb rows[] = {qRgb(0, 100, 10), qRgb(2, 75, 10), qRgb(5, 50, 11), qRgb(7, 25, 12), qRgb(10, 0, 13)};
    for (int y = 0; y < 5; ++y) {
        QCOMPARE(img.pixel(1, y), rows[y] | 0xFF000000u);
        QCOMPARE(img.pixel(4, y), rows[y] | 0xFF000000u);
        // Left 1 and width 4 fill columns 1 to 4, so the columns on both sides must keep the fill
        // colour.
        QCOMPARE(img.pixel(0, y), qRgb(1, 2, 3));
        QCOMPARE(img.pixel(5, y), qRgb(1, 2, 3));
    }
    // A last argument of 0 runs the gradient across: three columns make two steps, in rows 1 and 2
    // only.
    DrawGradient(img, 0, 1, 3, 2, qRgb(255, 255, 255), qRgb(0, 0, 0), 0);
    QCOMPARE(img.pixel(0, 2), qRgb(255, 255, 255));
    QCOMPARE(img.pixel(1, 1), qRgb(128, 128, 128)); // 255 + (−255 × 1) \ 2 = 255 − 127
    QCOMPARE(img.pixel(2, 2), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(0, 0), qRgb(1, 2, 3));
}

void TestColour::gradientSingleStepAndClipping()
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(qRgb(9, 9, 9));
    // A single row leaves no step to spread the colours over. Each end colour gives its half,
    // truncated before the sum, so 101 becomes 50 + 50 = 100 and 3 becomes 1 + 1 = 2.
    DrawGradient(img, 0, 0, 4, 1, qRgb(255, 101, 3), qRgb(255, 101, 3), 1); // one row: 127 + 127
    QCOMPARE(img.pixel(2, 0), qRgb(254, 100, 2));
    // A width of zero must draw nothing, though the height is valid.
    DrawGradient(img, 0, 0, 0, 3, qRgb(0, 0, 0), qRgb(0, 0, 0), 1);
    QCOMPARE(img.pixel(0, 1), qRgb(9, 9, 9));
    // Reaching past the bottom: spread over 8 rows, only the first shown.
    DrawGradient(img, 0, 2, 4, 8, qRgb(0, 0, 0), qRgb(70, 70, 70), 1);
    QCOMPARE(img.pixel(0, 2), qRgb(0, 0, 0));
    // Eight rows make seven steps of 70 / 7 = 10. Were the height cut to the image before the
    // steps are counted, this row would already be 70.
    QCOMPARE(img.pixel(0, 3), qRgb(10, 10, 10));
}

void TestColour::linesFramesCorners()
{
    QImage img(6, 5, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 0));
    const QRgb r = qRgb(255, 0, 0), g = qRgb(0, 255, 0);
    DrawLine(img, 1, 1, 4, 1, r); // end point excluded
    QCOMPARE(img.pixel(3, 1), r);
    QCOMPARE(img.pixel(4, 1), qRgb(0, 0, 0));
    DrawLine(img, 0, 4, 0, 0, g); // upward, (0, 0) excluded
    QCOMPARE(img.pixel(0, 4), g);
    QCOMPARE(img.pixel(0, 1), g);
    QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 0));

    img.fill(qRgb(0, 0, 0));
    FrameBox(img, 1, 1, 7, 7, r); // overhangs right and bottom: clipped
    QCOMPARE(img.pixel(1, 1), r);
    QCOMPARE(img.pixel(5, 1), r);
    QCOMPARE(img.pixel(1, 4), r);
    // The far corner stays black: the right and bottom sides lie outside the image and are
    // dropped, not pulled in to its edge.
    QCOMPARE(img.pixel(5, 4), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(2, 2), qRgb(0, 0, 0));
    FillBox(img, QRect(2, 2, 2, 1), g);
    QCOMPARE(img.pixel(3, 2), g);
    QCOMPARE(img.pixel(4, 2), qRgb(0, 0, 0));

    img.fill(qRgb(0, 0, 0));
    MarkCorners(img, g);
    // The marks sit one pixel in from each corner, diagonally: columns 1 and 4, rows 1 and 3 in an
    // image of 6 by 5.
    for (QPoint p : {QPoint(1, 1), QPoint(1, 3), QPoint(4, 1), QPoint(4, 3)})
        QCOMPARE(img.pixel(p), g);
    QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 0));
}

void TestColour::edgesAndFocusRect()
{
    // Four different reds, so that a sampled pixel tells which palette entry drew it.
    ButtonPalette pal;
    pal.highlight3d = qRgb(1, 0, 0);
    pal.light3d = qRgb(2, 0, 0);
    pal.shadow3d = qRgb(3, 0, 0);
    pal.darkShadow3d = qRgb(4, 0, 0);
    const QRgb bg = qRgb(50, 50, 50);
    // The thin edge is a single ring, so its inner samples must still be the background.
    const struct { Edge edge; QRgb outerTL, outerBR, innerTL, innerBR; } cases[] = {
        {Edge::Raised, pal.light3d, pal.darkShadow3d, pal.highlight3d, pal.shadow3d},
        {Edge::ThinRaised, pal.highlight3d, pal.shadow3d, bg, bg},
        {Edge::Sunken, pal.shadow3d, pal.highlight3d, pal.darkShadow3d, pal.light3d},
    };
    for (const auto& c : cases) {
        QImage img(8, 6, QImage::Format_RGB32);
        img.fill(bg);
        DrawEdge(img, QRect(0, 0, 8, 6), c.edge, pal);
        QCOMPARE(img.pixel(3, 0), c.outerTL);
        QCOMPARE(img.pixel(0, 3), c.outerTL);
        QCOMPARE(img.pixel(7, 3), c.outerBR);
        QCOMPARE(img.pixel(3, 5), c.outerBR);
        QCOMPARE(img.pixel(3, 1), c.innerTL);
        QCOMPARE(img.pixel(6, 3), c.innerBR);
        // Two rings take up rows 0, 1, 4 and 5 of the six, which leaves row 3 untouched.
        QCOMPARE(img.pixel(3, 3), bg);
    }

    // Every other border pixel inverted; a second call restores the surface.
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(qRgb(10, 20, 30));
    const QImage before = img;
    DrawFocusRect(img, QRect(1, 1, 6, 4));
    // Inverting takes each channel from 255: 255 - 10 = 245. Of the border pixels sampled, those
    // whose x + y is even are inverted, (1, 1) and (6, 4), and (2, 1) is not.
    QCOMPARE(img.pixel(1, 1), qRgb(245, 235, 225));
    QCOMPARE(img.pixel(2, 1), qRgb(10, 20, 30));
    QCOMPARE(img.pixel(6, 4), qRgb(245, 235, 225)); // the far corner is inside
    QCOMPARE(img.pixel(3, 3), qRgb(10, 20, 30));
    QCOMPARE(img.pixel(7, 4), qRgb(10, 20, 30)); // right edge exclusive
    DrawFocusRect(img, QRect(1, 1, 6, 4));
    QCOMPARE(img, before);
}

void TestColour::paletteFromApplicationColours()
{
    QPalette p;
    p.setColor(QPalette::Active, QPalette::Button, QColor(11, 12, 13));
    // QPalette keeps a colour for each group and role, so the group matters: the grey text comes
    // from the disabled group, the other two from the active one.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 121, 122));
    p.setColor(QPalette::Active, QPalette::Shadow, QColor(5, 6, 7));
    const ButtonPalette b = ButtonPalette::fromPalette(p);
    QCOMPARE(b.buttonFace, qRgb(11, 12, 13));
    QCOMPARE(b.greyText, qRgb(120, 121, 122));
    QCOMPARE(b.darkShadow3d, qRgb(5, 6, 7));
}

QTEST_GUILESS_MAIN(TestColour)
#include "tst_colour.moc"
