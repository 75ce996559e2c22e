#pragma once
// The style painters of the owner-drawn button: for ButtonStyle 0 to 12 and
// each ColorScheme, what is painted in each visual state — backgrounds,
// gradients, frames and corner pixels — and the point at which the button's
// content (caption, picture, drop-down glyph) goes on top.
//
// The painters are pure: they draw on the QImage they are given (its size is
// the button's W × H), read only ButtonPaintInput and the palette, and reach
// back to the button solely through ButtonPaintHooks. The button itself
// (a later widget) decides the state (a set check/option button of a style
// other than 0 and 6 arrives here already as Pressed), lays out and draws the
// content, and gives the window its shape.

#include "ui/Colour.h"
#include "ui/PictureCompose.h"

#include <QImage>

#include <functional>

namespace ui {

struct ButtonPaintInput {
    int style = 1;           // ButtonStyle 0..12 (13 is the themed style: not painted here)
    int scheme = 0;          // ColorScheme 0..3
    QRgb back = qRgb(240, 240, 240); // BackColor, already translated to RGB
    VisualState state = VisualState::Normal;
    bool enabled = true;
    bool on = false;         // Mode is not 0 and value is True
    bool pointerInside = false;
    bool hasFocus = false;
    bool shownAsDefault = false;
    bool windowActive = false;
    bool buttonHeld = false;
    bool showFocusRect = true;
    bool userMode = true;    // the container runs in user (not design) mode
};

struct ButtonPaintHooks {
    // Lays out and draws the content over what is painted so far.
    std::function<void()> content;
    // Gives the window its shape for the style (called where the Normal state
    // is painted).
    std::function<void()> applyRegion;
    // Style 6 rewrites the ForeColor property at each redraw, before the
    // content is drawn with it.
    std::function<void(QRgb)> setForeColor;
};

// Paints ButtonStyle 0..12 on `surface`. Returns false, painting nothing,
// for any other style (13 goes through the visual theme, the rest paint
// nothing after the clearing).
bool PaintButtonStyle(QImage& surface, const ButtonPaintInput& in, const ButtonPalette& pal,
                      const ButtonPaintHooks& hooks);

} // namespace ui
