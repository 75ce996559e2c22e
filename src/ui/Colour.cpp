/*
 * Works out button colours and sets pixels directly on a QImage. Single pixels go through
 * setPixelClipped, which drops coordinates outside the image and forces opaque alpha, so the line,
 * frame and edge code needs no clipping of its own. Filled areas and gradients use a QPainter in
 * Source mode instead. Rounding is centralised in RoundHalfEven, which the colour steps, slanted
 * lines and the button layout depend on for exact results.
 */
#include "ui/Colour.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

int clampByte(int v) { return std::clamp(v, 0, 255); }

void setPixelClipped(QImage& img, int x, int y, QRgb c)
{
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
        img.setPixel(x, y, c | 0xFF000000u);
}

// Integer division rounding toward zero, as the gradient formula says.
int truncDiv(int a, int b) { return a / b; }

} // namespace

// Grey text comes from the Disabled group; the other colours come from Active, so they do not
// change with the window's focus.
ButtonPalette ButtonPalette::fromPalette(const QPalette& p)
{
    auto rgb = [&](QPalette::ColorGroup g, QPalette::ColorRole r) { return p.color(g, r).rgb(); };
    ButtonPalette b;
    b.buttonFace = rgb(QPalette::Active, QPalette::Button);
    b.buttonText = rgb(QPalette::Active, QPalette::ButtonText);
    b.greyText = rgb(QPalette::Disabled, QPalette::Text);
    b.appWorkspace = rgb(QPalette::Active, QPalette::Mid);
    b.highlight3d = rgb(QPalette::Active, QPalette::Light);
    b.light3d = rgb(QPalette::Active, QPalette::Midlight);
    b.shadow3d = rgb(QPalette::Active, QPalette::Dark);
    b.darkShadow3d = rgb(QPalette::Active, QPalette::Shadow);
    return b;
}

// Exact halves are worked out by hand, so they do not depend on the current floating-point
// rounding mode. For 3.5 the floor 3 is odd, giving 4; for -2.5 the floor -3 is odd, giving -2.
int RoundHalfEven(double v)
{
    double r = std::nearbyint(v); // default rounding mode: halves to even
    if (std::fabs(v - std::trunc(v)) == 0.5) {
        double f = std::floor(v);
        r = (std::fmod(f, 2.0) == 0.0) ? f : f + 1.0;
    }
    return static_cast<int>(r);
}

int ShiftStep(float amount)
{
    // The float is widened exactly before multiplying: 0.1f × 255 lies just
    // above 25.5 and must give 26.
    return RoundHalfEven(static_cast<double>(amount) * 255.0);
}

// The same step is added to the three channels and each is clamped separately, so a strong shift
// can change the hue: a channel already at 255 stays there while the others rise.
QRgb ShiftColor(QRgb colour, float amount)
{
    const int s = ShiftStep(amount);
    return qRgb(clampByte(qRed(colour) + s), clampByte(qGreen(colour) + s), clampByte(qBlue(colour) + s));
}

QRgb BlendColors(QRgb a, QRgb b)
{
    // An odd sum is a half; the truncated mean is raised just when it is odd. 255 + 236 = 491
    // gives 245, raised to 246, while 255 + 234 = 489 gives 244, which stays.
    auto mean = [](int x, int y) {
        const int s = x + y;
        int r = s / 2;
        if ((s & 1) && (r & 1))
            ++r;
        return r;
    };
    return qRgb(mean(qRed(a), qRed(b)), mean(qGreen(a), qGreen(b)), mean(qBlue(a), qBlue(b)));
}

// The product is computed as int, so it cannot overflow the byte before the limit applies: 200
// gives 229, and inputs from 222 up give 255. DarkenByte needs no limit, since 255 gives 217.
std::uint8_t LightenByte(std::uint8_t i) { return static_cast<std::uint8_t>(std::min(255, i * 293 / 255)); }
std::uint8_t DarkenByte(std::uint8_t i) { return static_cast<std::uint8_t>(i * 217 / 255); }

// Built on the first call and kept until the program ends, so callers may hold the reference.
const ByteTable& LightenTable()
{
    static const ByteTable t = [] {
        ByteTable r{};
        for (int i = 0; i < 256; ++i)
            r[i] = LightenByte(static_cast<std::uint8_t>(i));
        return r;
    }();
    return t;
}

const ByteTable& DarkenTable()
{
    static const ByteTable t = [] {
        ByteTable r{};
        for (int i = 0; i < 256; ++i)
            r[i] = DarkenByte(static_cast<std::uint8_t>(i));
        return r;
    }();
    return t;
}

void DrawLine(QImage& img, int x1, int y1, int x2, int y2, QRgb colour)
{
    // Only straight lines are drawn by the painters; a slanted one is walked
    // by its longer axis, end point excluded like the straight ones.
    const int dx = x2 - x1, dy = y2 - y1;
    // The longer axis sets the number of pixels, so a slanted line has no gaps: (0, 0) to (4, 2)
    // sets (0, 0), (1, 0), (2, 1) and (3, 2). Equal end points give n = 0 and draw nothing.
    const int n = std::max(std::abs(dx), std::abs(dy));
    for (int k = 0; k < n; ++k) {
        const int x = x1 + (n ? RoundHalfEven(double(dx) * k / n) : 0);
        const int y = y1 + (n ? RoundHalfEven(double(dy) * k / n) : 0);
        setPixelClipped(img, x, y, colour);
    }
}

// Corners, and a frame one pixel wide or high, are written more than once; that is harmless
// because the colour is set, not combined with what is there.
void FrameBox(QImage& img, int x, int y, int width, int height, QRgb colour)
{
    if (width < 1 || height < 1)
        return;
    const int r = x + width - 1, b = y + height - 1;
    for (int i = x; i <= r; ++i) {
        setPixelClipped(img, i, y, colour);
        setPixelClipped(img, i, b, colour);
    }
    for (int j = y; j <= b; ++j) {
        setPixelClipped(img, x, j, colour);
        setPixelClipped(img, r, j, colour);
    }
}

void FillBox(QImage& img, const QRect& rect, QRgb colour)
{
    if (rect.width() < 1 || rect.height() < 1)
        return;
    QPainter p(&img);
    // Source mode replaces the pixels rather than blending with them, so the old surface cannot
    // show through.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect, QColor::fromRgb(colour | 0xFF000000u));
}

void DrawGradient(QImage& img, int x, int y, int width, int height, QRgb c1, QRgb c2, int direction)
{
    if (width < 1 || height < 1)
        return;
    const int extent = direction == 0 ? width : height;
    const int n = extent - 1;
    // The last step lands exactly on the second colour: 0 to 10 over 4 pixels gives 0, 3, 6, 10.
    // The n == 0 case avoids a division by zero.
    auto channel = [n](int a, int b, int k) { return n == 0 ? a / 2 + b / 2 : a + truncDiv((b - a) * k, n); };
    // The band is built at full size and clipped when drawn, so a rectangle partly outside the
    // image keeps the same colours in its visible part. Its memory therefore grows with the
    // rectangle, not with the visible area.
    QImage band(width, height, QImage::Format_RGB32);
    for (int k = 0; k <= n; ++k) {
        const QRgb c = qRgb(channel(qRed(c1), qRed(c2), k), channel(qGreen(c1), qGreen(c2), k),
                            channel(qBlue(c1), qBlue(c2), k));
        if (direction == 0)
            for (int j = 0; j < height; ++j)
                band.setPixel(k, j, c);
        else
            std::fill_n(reinterpret_cast<QRgb*>(band.scanLine(k)), width, c);
    }
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(x, y), band);
}

void MarkCorners(QImage& img, QRgb colour)
{
    const int W = img.width(), H = img.height();
    setPixelClipped(img, 1, 1, colour);
    setPixelClipped(img, 1, H - 2, colour);
    setPixelClipped(img, W - 2, 1, colour);
    setPixelClipped(img, W - 2, H - 2, colour);
}

namespace {

// One border ring: top and left in `tl`, bottom and right in `br`; the
// bottom-right colour owns the bottom-left and top-right corners.
void ring(QImage& img, const QRect& r, QRgb tl, QRgb br)
{
    const int x0 = r.left(), y0 = r.top(), x1 = r.left() + r.width() - 1, y1 = r.top() + r.height() - 1;
    if (x1 < x0 || y1 < y0)
        return;
    for (int x = x0; x <= x1; ++x)
        setPixelClipped(img, x, y0, tl);
    for (int y = y0; y <= y1; ++y)
        setPixelClipped(img, x0, y, tl);
    for (int x = x0; x <= x1; ++x)
        setPixelClipped(img, x, y1, br);
    for (int y = y0; y <= y1; ++y)
        setPixelClipped(img, x1, y, br);
}

} // namespace

void DrawEdge(QImage& img, const QRect& rect, Edge edge, const ButtonPalette& pal)
{
    // The inner ring lies one pixel further in. For a rectangle one or two pixels wide or high it
    // is empty, and ring() then draws nothing.
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    switch (edge) {
    case Edge::Raised:
        ring(img, rect, pal.light3d, pal.darkShadow3d);
        ring(img, inner, pal.highlight3d, pal.shadow3d);
        break;
    case Edge::ThinRaised:
        ring(img, rect, pal.highlight3d, pal.shadow3d);
        break;
    case Edge::Sunken:
        ring(img, rect, pal.shadow3d, pal.highlight3d);
        ring(img, inner, pal.darkShadow3d, pal.light3d);
        break;
    }
}

void DrawFocusRect(QImage& img, const QRect& rect)
{
    const int x0 = rect.left(), y0 = rect.top(), x1 = rect.left() + rect.width() - 1,
              y1 = rect.top() + rect.height() - 1;
    if (x1 < x0 || y1 < y0)
        return;
    // The dots follow image coordinates, not the rectangle's corner, so the second call must use
    // the same rectangle to undo the first.
    auto invert = [&](int x, int y) {
        if (((x + y) & 1) == 0 && x >= 0 && y >= 0 && x < img.width() && y < img.height())
            img.setPixel(x, y, (img.pixel(x, y) ^ 0x00FFFFFFu) | 0xFF000000u);
    };
    for (int x = x0; x <= x1; ++x) {
        invert(x, y0);
        if (y1 != y0)
            invert(x, y1);
    }
    // Starts below the top row and stops above the bottom one, because a corner inverted twice
    // would return to its old colour. The y1 != y0 and x1 != x0 tests prevent the same for a
    // rectangle one pixel high or wide.
    for (int y = y0 + 1; y < y1; ++y) {
        invert(x0, y);
        if (x1 != x0)
            invert(x1, y);
    }
}

} // namespace ui
