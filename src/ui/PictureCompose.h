#pragma once
// Putting one of the owner-drawn button's pictures onto its surface: blended
// pixel by pixel with what the style painter left there, with the picture
// opacities, the hover/press effects, the disabled treatments, the colour key
// and single-colour silhouettes (used for the picture shadow and the lifted
// picture of push-on-hover).
//
// The button chooses the picture and its place; DrawPicture only composites.

#include "ui/Colour.h"

#include <QImage>

#include <optional>

namespace ui {

enum class VisualState { Normal = 0, Hot = 1, Pressed = 2 };

// A button picture. `image` is the picture at its own size. An icon is drawn
// over the key colour RGB(192, 192, 192), so its transparent parts take that
// colour; a bitmap is copied as it is. `alpha` marks a 32-bit bitmap with an
// alpha channel: it is composited by its per-pixel alpha instead of the
// colour key. An icon is never on the alpha path.
struct ButtonPicture {
    QImage image;
    bool isIcon = false;
    bool alpha = false;
    bool isNull() const { return image.isNull() || image.width() == 0 || image.height() == 0; }
};

// The button's properties the compositing reads.
struct PictureOptions {
    bool enabled = true;
    VisualState state = VisualState::Normal;
    int opacity = 255;        // PictureOpacity, 0..255
    int opacityOnOver = 255;  // PictureOpacityOnOver, used while Hot
    int disabledMode = 0;     // 0 faint colours (52), 1 grey at opacity × 0.75, other: not drawn
    int effectOnOver = 0;     // 0 none, 1 lighten, 2 darken (while Hot)
    int effectOnDown = 0;     // the same while Pressed
    bool useMaskColor = false;
    // MaskColor as stored. A system-colour code never equals a pixel, so it
    // is passed as nullopt and then nothing is keyed out (for bitmaps).
    std::optional<QRgb> maskColor = qRgb(224, 224, 224);
};

// The colour key: RGB(192, 192, 192) for icons, else the stored MaskColor.
std::optional<QRgb> KeyColour(const ButtonPicture& pic, const PictureOptions& opt);

// Draws `pic` with its top-left at (left, top) of `surface`; with a
// silhouette colour, the picture's shape in that one colour instead. Pixels
// outside the surface are left out. Nothing is drawn for an empty picture.
void DrawPicture(QImage& surface, const ButtonPicture& pic, int left, int top, const PictureOptions& opt,
                 std::optional<QRgb> silhouette = std::nullopt);

} // namespace ui
