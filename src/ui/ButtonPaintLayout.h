#pragma once
// Where the owner-drawn button's content goes: the caption, picture and
// drop-down glyph rectangles for one redraw. Pure arithmetic; the caller
// measures the caption (wrapped within the width it is given) in the
// button's font, so the layout needs no widget or font here.

#include <functional>

#include <QSize>

namespace ui {

// left, top, right, bottom; right and bottom exclusive.
struct LayoutBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    void move(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    bool operator==(const LayoutBox&) const = default;
};

struct ContentLayoutInput {
    int width = 0, height = 0;    // W, H
    int style = 1;                // ButtonStyle
    bool pressed = false;         // VisualState is Pressed
    int captionAlign = 1;         // 0 left, 1 centre, 2 right
    bool captionBlank = false;    // caption empty once spaces are trimmed
    int pictureAlign = 1;         // 0..8, see PlacePicture
    bool pictureNormalSet = false;
    int pictureWidth = 0, pictureHeight = 0; // of the current picture, 0 × 0 when none
    int dropDownSymbol = 0;
    bool dropDownSeparator = false;
};

struct ContentLayout {
    LayoutBox caption;
    LayoutBox picture;  // where the current picture is drawn this time
    // What the caller keeps as `previousPicture` for the next redraw: the
    // picture place before the press offset, so that a picture rectangle
    // carried over (no PictureNormal set) does not creep one pixel right and
    // down on every pressed redraw.
    LayoutBox keptPicture;
    LayoutBox glyph;    // meaningful only with a drop-down symbol
    bool hasGlyph = false;
};

// `measure(width)` returns the caption's size wrapped within `width`.
// `previousPicture` is the picture rectangle of the last redraw. The
// rectangles come back as drawn: the press offset of styles that move when
// pressed applied, and the glyph's second pixel for styles whose glyph moves
// again.
ContentLayout LayoutContent(const ContentLayoutInput& in, const std::function<QSize(int width)>& measure,
                            const LayoutBox& previousPicture = {});

// Styles whose caption, picture and glyph move one pixel while pressed, and
// those whose glyph moves one pixel more.
bool MovesWhenPressed(int style);
bool GlyphMovesAgain(int style);

} // namespace ui
