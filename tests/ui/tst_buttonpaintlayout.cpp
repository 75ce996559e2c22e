/*
 * Checks the boxes LayoutContent gives for a button's caption, picture and drop-down glyph, by
 * plain numbers and without painting. Each test fills a ContentLayoutInput, hands over a FixedText
 * instead of measuring real text, and compares the resulting LayoutBox values, so no result
 * depends on a font. One test also feeds the kept picture place of one call into the next. The
 * tests share no state and can run in any order.
 */
#include "ui/ButtonPaintLayout.h"

#include <QTest>

using namespace ui;

namespace {

// A caption of fixed size, recording the width it was measured in.
struct FixedText {
    QSize size;
    // A pointer, so the const call operator can still write through it, even from a copy; the int
    // must outlive the layout call.
    int* measuredIn;
    QSize operator()(int w) const { *measuredIn = w; return size; }
};

char* toString(const LayoutBox& b)
{
    return QTest::toString(QStringLiteral("(%1, %2, %3, %4)").arg(b.left).arg(b.top).arg(b.right).arg(b.bottom));
}

} // namespace

namespace QTest {
// QCOMPARE prints a mismatch through this specialization, which must come before the first
// comparison of two boxes. The string is on the heap and QCOMPARE frees it.
template <> char* toString(const LayoutBox& b) { return ::toString(b); }
}

class TestButtonPaintLayout : public QObject {
    Q_OBJECT
private slots:
    void captionAlignmentsAndMargins();
    void pictureBesideCentredCaption();
    void pictureAlignments();
    void blankCaptionCentresPicture();
    void glyphAndPressOffsets();
    void carriedPictureDoesNotCreep();
};

void TestButtonPaintLayout::captionAlignmentsAndMargins()
{
    // In a 100 by 40 button the 40 by 14 caption has its top at (40 - 14) / 2 = 13. Left-aligned
    // it starts at 2, centred at (100 - 40) / 2 = 30, and right-aligned it ends at 96. margin is
    // how much narrower than the button the measuring width must be.
    const struct { int align; int symbol; bool sep; int pa; int margin; LayoutBox caption; } cases[] = {
        {0, 0, false, 1, 8, {2, 13, 42, 27}},
        {1, 0, false, 1, 8, {30, 13, 70, 27}},
        {2, 0, false, 1, 8, {56, 13, 96, 27}},
        {1, 6, false, 1, 16, {22, 13, 62, 27}},   // 8 further left with a drop-down
        {2, 0, true, 2, 24, {40, 13, 80, 27}},    // and 16 with a right-aligned caption
        {7, 0, false, 1, 8, {0, 0, 40, 14}},      // not moved
    };
    for (const auto& c : cases) {
        int measuredIn = 0;
        ContentLayoutInput in;
        in.width = 100;
        in.height = 40;
        in.captionAlign = c.align;
        in.dropDownSymbol = c.symbol;
        in.dropDownSeparator = c.sep;
        in.pictureAlign = c.pa;
        const ContentLayout l = LayoutContent(in, FixedText{{40, 14}, &measuredIn});
        QCOMPARE(measuredIn, 100 - c.margin);
        QCOMPARE(l.caption, c.caption);
    }
}

void TestButtonPaintLayout::pictureBesideCentredCaption()
{
    // A 32-pixel picture left of a centred caption: the caption sits 16 pixels
    // right of the centre, the picture 4 pixels left of the caption.
    int m = 0;
    ContentLayoutInput in;
    in.width = 100;
    in.height = 40;
    in.captionAlign = 1;
    in.pictureAlign = 1;
    in.pictureNormalSet = true;
    in.pictureWidth = in.pictureHeight = 32;
    const ContentLayout l = LayoutContent(in, FixedText{{40, 14}, &m});
    QCOMPARE(l.caption, (LayoutBox{46, 13, 86, 27}));
    // The caption's left is 30 + 16 = 46, so the picture ends at 46 - 4 = 42 and starts at 42 - 32
    // = 10.
    QCOMPARE(l.picture, (LayoutBox{10, 4, 42, 36}));
}

// Centred by height alone the caption's top is (60 - 14) / 2 = 23; a picture above or below moves
// it by 10 / 2 = 5, to 28 or 18.
void TestButtonPaintLayout::pictureAlignments()
{
    // W 120, H 60, caption 40 × 14, picture 16 × 10, caption left-aligned.
    const struct { int pa; LayoutBox caption; LayoutBox picture; } cases[] = {
        {0, {20, 23, 62, 37}, {3, 25, 19, 35}},     // caption pushed right of the picture
        {2, {2, 23, 42, 37}, {101, 25, 117, 35}},
        {3, {2, 23, 42, 37}, {46, 25, 62, 35}},
        {5, {2, 28, 42, 42}, {52, 4, 68, 14}},      // caption down by half the picture
        {6, {2, 28, 42, 42}, {52, 16, 68, 26}},
        {7, {2, 18, 42, 32}, {52, 46, 68, 56}},
        {8, {2, 18, 42, 32}, {52, 34, 68, 44}},
        {9, {2, 23, 42, 37}, {7, 7, 23, 17}},       // keeps the previous place
    };
    for (const auto& c : cases) {
        int m = 0;
        ContentLayoutInput in;
        in.width = 120;
        in.height = 60;
        in.captionAlign = 0;
        in.pictureAlign = c.pa;
        in.pictureNormalSet = true;
        in.pictureWidth = 16;
        in.pictureHeight = 10;
        // The previous place has only a left and a top of use: in the last row right and bottom
        // come from the picture's size, 7 + 16 = 23 and 7 + 10 = 17.
        const ContentLayout l = LayoutContent(in, FixedText{{40, 14}, &m}, LayoutBox{7, 7, 0, 0});
        QCOMPARE(l.caption, c.caption);
        QCOMPARE(l.picture, c.picture);
    }
}

void TestButtonPaintLayout::blankCaptionCentresPicture()
{
    // With no caption to stand beside, these alignments all give the centre, (50 - 20) / 2 = 15
    // across; a drop-down symbol moves that 8 left, to 7.
    for (int pa : {0, 2, 5, 8}) {
        int m = 0;
        ContentLayoutInput in;
        in.width = 50;
        in.height = 30;
        in.captionBlank = true;
        in.pictureAlign = pa;
        in.pictureNormalSet = true;
        in.pictureWidth = 20;
        in.pictureHeight = 10;
        QCOMPARE(LayoutContent(in, FixedText{{0, 0}, &m}).picture, (LayoutBox{15, 10, 35, 20}));
        in.dropDownSymbol = 6;
        QCOMPARE(LayoutContent(in, FixedText{{0, 0}, &m}).picture, (LayoutBox{7, 10, 27, 20}));
    }
}

void TestButtonPaintLayout::glyphAndPressOffsets()
{
    int m = 0;
    ContentLayoutInput in;
    in.width = 60;
    in.height = 14;
    in.dropDownSymbol = 6;
    in.captionAlign = 0;
    ContentLayout l = LayoutContent(in, FixedText{{20, 12}, &m});
    QVERIFY(l.hasGlyph);
    // The glyph box is 15 by 15 against the right edge, 60 - 15 = 45, and so reaches one pixel
    // below a button 14 high.
    QCOMPARE(l.glyph, (LayoutBox{45, 0, 60, 15}));
    in.height = 15; // 7.5 rounds to 8
    QCOMPARE(LayoutContent(in, FixedText{{20, 12}, &m}).glyph, (LayoutBox{45, 1, 60, 16}));
    // Back to 14, so that the caption's top at rest is (14 - 12) / 2 = 1, the base for the offsets
    // below.
    in.height = 14;

    in.pressed = true;
    // How far a press shifts the caption and the glyph, right and down alike: style 0 moves them
    // by 1 and 2, style 8 by nothing.
    const struct { int style; int moved; int glyphMoved; } cases[] = {
        {10, 1, 1}, {0, 1, 2}, {8, 0, 0}, {5, 1, 1}, {7, 1, 2},
    };
    for (const auto& c : cases) {
        in.style = c.style;
        l = LayoutContent(in, FixedText{{20, 12}, &m});
        QCOMPARE(l.caption, (LayoutBox{2 + c.moved, 1 + c.moved, 22 + c.moved, 13 + c.moved}));
        QCOMPARE(l.glyph, (LayoutBox{45 + c.glyphMoved, c.glyphMoved, 60 + c.glyphMoved, 15 + c.glyphMoved}));
    }

    // The themed style keeps the caption 4 pixels inside the edges.
    in.pressed = false;
    in.style = 13;
    in.dropDownSymbol = 0;
    // The measured 70 by 12 does not fit, so the box is cut to the inset on all sides: 60 - 4 = 56
    // and 14 - 4 = 10.
    QCOMPARE(LayoutContent(in, FixedText{{70, 12}, &m}).caption, (LayoutBox{4, 4, 56, 10}));
}

void TestButtonPaintLayout::carriedPictureDoesNotCreep()
{
    // No PictureNormal (a down picture only): the last place is reused; the
    // press offset applies to the drawing, not to what is kept.
    int m = 0;
    ContentLayoutInput in;
    in.width = 60;
    in.height = 30;
    in.style = 10;
    in.pressed = true;
    LayoutBox kept{5, 6, 21, 22};
    for (int redraw = 0; redraw < 3; ++redraw) {
        const ContentLayout l = LayoutContent(in, FixedText{{20, 12}, &m}, kept);
        QCOMPARE(l.picture, (LayoutBox{6, 7, 22, 23}));
        // Were the pressed box kept instead, the second redraw would already start at 7, 8.
        kept = l.keptPicture;
    }
}

QTEST_GUILESS_MAIN(TestButtonPaintLayout)
#include "tst_buttonpaintlayout.moc"
