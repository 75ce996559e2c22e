/*
 * Checks how DrawPicture blends a ButtonPicture into a surface: opacity, hover and press effects,
 * disabled looks, colour keys, silhouettes, per-pixel alpha and clipping. The tests paint onto a
 * surface of one known background colour and read single pixels back, so expected values can be
 * worked out by hand. A blend is expected as (o × source + (255 − o) × background) / 256, rounded
 * down, with o the opacity in force. These weights add up to 255, so the formula alone would
 * darken slightly; full and zero opacity are instead expected to give the exact source or
 * background.
 */
#include "ui/PictureCompose.h"

#include <QTest>

using namespace ui;

namespace {

// Three different channel values, so that a blend with swapped channels shows up.
const QRgb kBack = qRgb(100, 50, 200);

QImage surface(int w = 8, int h = 6)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kBack);
    return img;
}

// A bitmap of one colour with the key colour in its top-left pixel.
ButtonPicture bitmap(QRgb colour, int w = 3, int h = 2)
{
    // The fill has to come before setPixel, or it would paint over the key pixel. Tests of the
    // body colour therefore read a pixel other than the top-left one.
    ButtonPicture p;
    p.image = QImage(w, h, QImage::Format_RGB32);
    p.image.fill(colour);
    p.image.setPixel(0, 0, qRgb(224, 224, 224));
    return p;
}

} // namespace

// The slots build their own surfaces and options, so they can run alone or in any order.
class TestPictureCompose : public QObject {
    Q_OBJECT
private slots:
    void emptyPictureDrawsNothing();
    void opacitiesAndEffects();
    void disabledTreatments();
    void colourKeyAndIcons();
    void silhouettes();
    void alphaPath();
    void oddWidthAndClipping();
};

void TestPictureCompose::emptyPictureDrawsNothing()
{
    QImage img = surface();
    // The copy shares its pixels with img until img is written to; QImage then detaches, so before
    // keeps the untouched background.
    const QImage before = img;
    DrawPicture(img, ButtonPicture{}, 1, 1, PictureOptions{});
    QCOMPARE(img, before);
}

void TestPictureCompose::opacitiesAndEffects()
{
    const QRgb src = qRgb(221, 128, 255);
    // Hovering takes opacityOnOver in place of opacity, while a pressed button keeps opacity. At
    // 128, red is (128 × 221 + 127 × 100) / 256 = 160. The last row blends the darkened 188 and
    // not 221, so the effect comes before the blend: (200 × 188 + 55 × 100) / 256 = 168.
    const struct {
        VisualState state; int opacity, over, effOver, effDown; QRgb expect;
    } cases[] = {
        {VisualState::Normal, 255, 0, 1, 1, src},                       // effects only when hot or pressed
        {VisualState::Normal, 0, 255, 0, 0, kBack},                     // opacity 0 leaves the background
        {VisualState::Hot, 0, 128, 0, 0, qRgb((128 * 221 + 127 * 100) / 256, (128 * 128 + 127 * 50) / 256,
                                               (128 * 255 + 127 * 200) / 256)},
        {VisualState::Hot, 255, 255, 1, 2, qRgb(253, 147, 255)},        // lighten: 221 → 253, 128 → 147
        {VisualState::Pressed, 255, 0, 1, 2, qRgb(188, 108, 217)},      // darken: 128 → 108, 255 → 217
        {VisualState::Pressed, 200, 0, 0, 2, qRgb((200 * 188 + 55 * 100) / 256, (200 * 108 + 55 * 50) / 256,
                                                   (200 * 217 + 55 * 200) / 256)},
    };
    for (const auto& c : cases) {
        QImage img = surface();
        PictureOptions o;
        o.state = c.state;
        o.opacity = c.opacity;
        o.opacityOnOver = c.over;
        o.effectOnOver = c.effOver;
        o.effectOnDown = c.effDown;
        DrawPicture(img, bitmap(src), 2, 1, o);
        // The 3 × 2 picture at (2, 1) covers x 2 to 4 and y 1 to 2, so (3, 2) is in its body and
        // the next two points lie just left and right of it.
        QCOMPARE(img.pixel(3, 2), c.expect | 0xFF000000u);
        QCOMPARE(img.pixel(1, 1), kBack); // outside the picture
        QCOMPARE(img.pixel(5, 1), kBack);
    }
}

void TestPictureCompose::disabledTreatments()
{
    const QRgb src = qRgb(200, 100, 60);
    const int g = 126; // nearest(nearest(0.3 × 200) + 0.59 × 100 + 0.11 × 60) = nearest(125.6)
    // Green tells the modes apart: mode 1 gives (64 × 50 + 191 × 126) / 256 = 106, mode 0 gives
    // (52 × 100 + 203 × 50) / 256 = 59. Red comes to 119 in both.
    const struct { int mode; int opacity; VisualState state; QRgb expect; } cases[] = {
        {1, 255, VisualState::Normal, qRgb((64 * 100 + 191 * g) / 256, (64 * 50 + 191 * g) / 256,
                                           (64 * 200 + 191 * g) / 256)},                 // grey at 191
        {0, 255, VisualState::Normal, qRgb((52 * 200 + 203 * 100) / 256, (52 * 100 + 203 * 50) / 256,
                                           (52 * 60 + 203 * 200) / 256)},                // faint colours, 52
        {2, 255, VisualState::Normal, kBack},                                             // not drawn
        {1, 255, VisualState::Hot, qRgb(g, g, g)}, // while hot the hover opacity (255) applies on this path
    };
    for (const auto& c : cases) {
        QImage img = surface();
        PictureOptions o;
        o.enabled = false;
        o.disabledMode = c.mode;
        o.opacity = c.opacity;
        o.state = c.state;
        DrawPicture(img, bitmap(src), 0, 0, o);
        QCOMPARE(img.pixel(1, 1), c.expect | 0xFF000000u);
    }
}

void TestPictureCompose::colourKeyAndIcons()
{
    PictureOptions o;
    // A bitmap's key is MaskColor: skipped only with UseMaskColor.
    QImage img = surface();
    DrawPicture(img, bitmap(qRgb(1, 2, 3)), 0, 0, o);
    QCOMPARE(img.pixel(0, 0), qRgb(224, 224, 224));
    // maskColor is not set here, so the result also depends on its default being the RGB(224, 224,
    // 224) that bitmap() puts in the corner.
    o.useMaskColor = true;
    img = surface();
    DrawPicture(img, bitmap(qRgb(1, 2, 3)), 0, 0, o);
    QCOMPARE(img.pixel(0, 0), kBack);
    QCOMPARE(img.pixel(1, 0), qRgb(1, 2, 3));
    // A MaskColor stored as a system-colour code never matches.
    o.maskColor.reset();
    img = surface();
    DrawPicture(img, bitmap(qRgb(1, 2, 3)), 0, 0, o);
    QCOMPARE(img.pixel(0, 0), qRgb(224, 224, 224));

    // An icon's transparent parts take RGB(192, 192, 192), its key.
    ButtonPicture icon;
    icon.isIcon = true;
    // ARGB32 holds the alpha that marks the first pixel as transparent. A new QImage starts
    // uninitialised, so both pixels are set.
    icon.image = QImage(2, 1, QImage::Format_ARGB32);
    icon.image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    icon.image.setPixel(1, 0, qRgb(10, 20, 30));
    PictureOptions io;
    io.maskColor = qRgb(10, 20, 30); // ignored for icons
    img = surface();
    DrawPicture(img, icon, 0, 0, io);
    QCOMPARE(img.pixel(0, 0), qRgb(192, 192, 192));
    QCOMPARE(img.pixel(1, 0), qRgb(10, 20, 30));
    // maskColor equals the opaque pixel, so that pixel would vanish here if an icon took its key
    // from the options.
    io.useMaskColor = true;
    img = surface();
    DrawPicture(img, icon, 0, 0, io);
    QCOMPARE(img.pixel(0, 0), kBack);
    QCOMPARE(img.pixel(1, 0), qRgb(10, 20, 30));
}

void TestPictureCompose::silhouettes()
{
    const QRgb s = qRgb(192, 192, 192);
    PictureOptions o;
    o.useMaskColor = true;
    QImage img = surface();
    // Drawn at (1, 1), the key corner lands on surface pixel (1, 1) and the body starts at (2, 1).
    DrawPicture(img, bitmap(qRgb(5, 5, 5)), 1, 1, o, s);
    QCOMPARE(img.pixel(2, 1), s);      // shape in one colour
    QCOMPARE(img.pixel(1, 1), kBack);  // keyed pixel stays out of the shape
    // Red is now (100 × 192 + 155 × 100) / 256 = 135; lightening the 192 first would give more.
    o.opacity = 100;
    o.effectOnDown = 1;
    o.state = VisualState::Pressed;    // effects do not colour a silhouette
    img = surface();
    DrawPicture(img, bitmap(qRgb(5, 5, 5)), 1, 1, o, s);
    QCOMPARE(img.pixel(2, 1), qRgb((100 * 192 + 155 * 100) / 256, (100 * 192 + 155 * 50) / 256,
                                   (100 * 192 + 155 * 200) / 256));
}

void TestPictureCompose::alphaPath()
{
    ButtonPicture p;
    p.alpha = true;
    p.image = QImage(4, 1, QImage::Format_ARGB32);
    p.image.setPixel(0, 0, qRgba(224, 224, 224, 255)); // key colour ignored on this path
    p.image.setPixel(1, 0, qRgba(40, 80, 120, 0));
    p.image.setPixel(2, 0, qRgba(40, 80, 120, 128));
    p.image.setPixel(3, 0, qRgba(200, 100, 60, 255));
    PictureOptions o;
    o.useMaskColor = true;
    o.opacity = 200;
    QImage img = surface();
    DrawPicture(img, p, 0, 0, o);
    // Pixel alpha and opacity multiply in whole numbers, 128 × 200 / 255 = 100, and the product is
    // the blend weight: red is (100 × 40 + 155 × 100) / 256 = 76.
    const int o2 = 128 * 200 / 255; // 100
    QCOMPARE(img.pixel(0, 0), qRgb((200 * 224 + 55 * 100) / 256, (200 * 224 + 55 * 50) / 256,
                                   (200 * 224 + 55 * 200) / 256));
    QCOMPARE(img.pixel(1, 0), kBack);  // alpha 0 whatever the opacity
    QCOMPARE(img.pixel(2, 0), qRgb((o2 * 40 + (255 - o2) * 100) / 256, (o2 * 80 + (255 - o2) * 50) / 256,
                                   (o2 * 120 + (255 - o2) * 200) / 256));

    // Disabled: the disabled opacity even while hot; grey with mode 1.
    o.enabled = false;
    o.disabledMode = 1;
    o.opacity = 255;
    o.state = VisualState::Hot;
    // A hover opacity of 0 would hide the picture if it counted. The grey at 191 must appear all
    // the same, unlike the hot row in disabledTreatments(), whose picture has no alpha.
    o.opacityOnOver = 0;
    img = surface();
    DrawPicture(img, p, 0, 0, o);
    QCOMPARE(img.pixel(3, 0), qRgb((64 * 100 + 191 * 126) / 256, (64 * 50 + 191 * 126) / 256,
                                   (64 * 200 + 191 * 126) / 256));

    // Full alpha and opacity with a silhouette gives the colour itself.
    PictureOptions full;
    img = surface();
    DrawPicture(img, p, 0, 0, full, qRgb(7, 8, 9));
    QCOMPARE(img.pixel(3, 0), qRgb(7, 8, 9));
    QCOMPARE(img.pixel(1, 0), kBack);
}

void TestPictureCompose::oddWidthAndClipping()
{
    // A 24-bit picture 5 pixels wide (rows padded in memory) keeps its columns.
    ButtonPicture p;
    // Five pixels of 3 bytes make 15, and QImage pads the row to 16. Stepping 15 bytes a row would
    // shift the columns from the second row on, which shows because x × 10 and y × 10 give each
    // pixel its own colour.
    p.image = QImage(5, 3, QImage::Format_RGB888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            p.image.setPixel(x, y, qRgb(x * 10, y * 10, 1));
    QImage img = surface(6, 4);
    // Only surface columns 3 to 5 and rows 2 to 3 are covered, so (5, 3) takes picture pixel (2,
    // 1), which is RGB(20, 10, 1).
    DrawPicture(img, p, 3, 2, PictureOptions{}); // hangs over the right and bottom
    QCOMPARE(img.pixel(3, 2), qRgb(0, 0, 1));
    QCOMPARE(img.pixel(5, 3), qRgb(20, 10, 1));
    QCOMPARE(img.pixel(2, 2), kBack);
    img = surface(6, 4);
    DrawPicture(img, p, 0, 0, PictureOptions{});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(img.pixel(x, y), qRgb(x * 10, y * 10, 1));
}

QTEST_GUILESS_MAIN(TestPictureCompose)
#include "tst_picturecompose.moc"
