/*
 * Composites a button picture onto the surface one pixel at a time. The state and enabled flag are
 * first turned into an effect, a grey flag and a disabled opacity, and the picture into plain
 * 32-bit pixels. Each pixel inside the surface then gets an opacity, from its own alpha or from
 * one flat value with the colour key, and is recoloured and blended with what is already there, so
 * the background must be painted beforehand.
 */
#include "ui/PictureCompose.h"

#include <QPainter>

namespace ui {

namespace {

struct Treatment {
    int effect = 0;       // 0, 1 lighten, 2 darken
    bool grey = false;
    int disabledOpacity = 0;
};

Treatment treatmentFor(const PictureOptions& o)
{
    Treatment t;
    if (o.state == VisualState::Hot)
        t.effect = o.effectOnOver;
    else if (o.state == VisualState::Pressed)
        t.effect = o.effectOnDown;
    if (!o.enabled) {
        if (o.disabledMode == 0)
            t.disabledOpacity = 52;
        else if (o.disabledMode == 1) {
            t.grey = true;
            // Full opacity 255 gives 191.25, so 191.
            t.disabledOpacity = RoundHalfEven(o.opacity * 0.75);
        } else
            t.disabledOpacity = 0;
    }
    return t;
}

int applyEffect(int effect, int x)
{
    if (effect == 1)
        return LightenTable()[x];
    if (effect == 2)
        return DarkenTable()[x];
    return x;
}

int greyOf(QRgb s)
{
    // Red is rounded before the sum is: (2, 1, 0) gives 1 + 0.59, so 2, where a single rounding of
    // 1.19 would give 1.
    return RoundHalfEven(RoundHalfEven(0.3 * qRed(s)) + 0.59 * qGreen(s) + 0.11 * qBlue(s));
}

// The source pixels: a bitmap copied, an icon drawn over the key colour.
QImage sourcePixels(const ButtonPicture& pic)
{
    if (!pic.isIcon)
        return pic.image.convertToFormat(pic.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage src(pic.image.size(), QImage::Format_RGB32);
    src.fill(qRgb(192, 192, 192));
    QPainter p(&src);
    p.drawImage(0, 0, pic.image);
    return src;
}

// The divisor is 256, not 255: a blend never quite reaches the picture's
// colour, which only full opacity gives.
QRgb blend(QRgb dst, int r, int g, int b, int a)
{
    // The weights add up to 255, so even white over white drops to 65025 / 256 = 254.
    auto mix = [&](int d, int s) { return (a * s + (255 - a) * d) / 256; };
    return qRgb(mix(qRed(dst), r), mix(qGreen(dst), g), mix(qBlue(dst), b));
}

} // namespace

std::optional<QRgb> KeyColour(const ButtonPicture& pic, const PictureOptions& opt)
{
    if (pic.isIcon)
        return qRgb(192, 192, 192);
    return opt.maskColor;
}

void DrawPicture(QImage& surface, const ButtonPicture& pic, int left, int top, const PictureOptions& opt,
                 std::optional<QRgb> silhouette)
{
    if (pic.isNull())
        return;
    const Treatment t = treatmentFor(opt);
    const QImage src = sourcePixels(pic);
    const bool alphaPath = pic.alpha && !pic.isIcon;
    const auto key = KeyColour(pic, opt);

    int flatOpacity = opt.state == VisualState::Hot ? opt.opacityOnOver : opt.opacity;
    // A disabled picture that is Hot keeps opacityOnOver here, while the alpha path takes the
    // disabled opacity in every state.
    if (!opt.enabled && opt.state != VisualState::Hot)
        flatOpacity = t.disabledOpacity;

    for (int y = 0; y < src.height(); ++y) {
        const int sy = top + y;
        if (sy < 0 || sy >= surface.height())
            continue;
        for (int x = 0; x < src.width(); ++x) {
            const int sx = left + x;
            if (sx < 0 || sx >= surface.width())
                continue;
            const QRgb s = src.pixel(x, y);
            const QRgb d = surface.pixel(sx, sy);
            int a;
            if (alphaPath) {
                const int base = !opt.enabled ? t.disabledOpacity
                               : opt.state == VisualState::Hot ? opt.opacityOnOver : opt.opacity;
                a = qAlpha(s) * base / 255;
            } else {
                a = flatOpacity;
                // A 32-bit surface shows every colour, so the nearest colour
                // of a source pixel is the pixel itself.
                if (opt.useMaskColor && key && (s & 0x00FFFFFFu) == (*key & 0x00FFFFFFu))
                    continue;
            }
            // Blending at 0 would not be neutral: a surface value of 200 would become 255 * 200 /
            // 256 = 199.
            if (a <= 0)
                continue;
            QRgb out;
            // A silhouette overrides grey and effects; opacity and colour key still shape it.
            if (silhouette) {
                const QRgb c = *silhouette;
                out = a >= 255 ? c : blend(d, qRed(c), qGreen(c), qBlue(c), a);
            } else if (t.grey) {
                const int g = greyOf(s);
                out = a >= 255 ? qRgb(g, g, g) : blend(d, g, g, g, a);
            } else {
                const int r = applyEffect(t.effect, qRed(s)), g = applyEffect(t.effect, qGreen(s)),
                          b = applyEffect(t.effect, qBlue(s));
                out = a >= 255 ? qRgb(r, g, b) : blend(d, r, g, b, a);
            }
            // Forces the pixel opaque, even if the silhouette colour carries an alpha of its own.
            surface.setPixel(sx, sy, out | 0xFF000000u);
        }
    }
}

} // namespace ui
