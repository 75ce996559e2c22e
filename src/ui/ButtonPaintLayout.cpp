/*
 * Computes where caption, picture and glyph go in a W × H button. The caption is measured and
 * placed first, then pushed aside for the picture; the picture is placed from the finished caption
 * box, so that order must stay. Space for the drop-down part is taken from both on the way, and
 * the press offset comes last so that no earlier step works from shifted boxes.
 */
#include "ui/ButtonPaintLayout.h"

#include "ui/Colour.h"

#include <algorithm>

namespace ui {

bool MovesWhenPressed(int style)
{
    switch (style) {
    case 0: case 1: case 5: case 6: case 7: case 10: case 11: case 12: return true;
    default: return false;
    }
}

// Subset of MovesWhenPressed: styles 5 and 10 move when pressed, but their glyph moves by one
// pixel instead of two.
bool GlyphMovesAgain(int style)
{
    switch (style) {
    case 0: case 1: case 6: case 7: case 11: case 12: return true;
    default: return false;
    }
}

namespace {

LayoutBox placePicture(const ContentLayoutInput& in, const LayoutBox& caption, const LayoutBox& previous, bool drop)
{
    const int W = in.width, H = in.height, PW = in.pictureWidth, PH = in.pictureHeight;
    int left = previous.left, top = previous.top;
    if (!in.captionBlank && in.pictureAlign != 4) {
        switch (in.pictureAlign) {
        case 0: left = 3; top = (H - PH) / 2; break;
        case 1: left = caption.left - PW - 4; top = (H - PH) / 2; break;
        case 2: left = W - PW - 3 - (drop ? 16 : 0); top = (H - PH) / 2; break;
        case 3: left = caption.right + 4 - (drop ? 16 : 0); top = (H - PH) / 2; break;
        case 5: left = (W - PW) / 2 - (drop ? 8 : 0); top = 4; break;
        case 6: left = (W - PW) / 2 - (drop ? 8 : 0); top = caption.top - PH - 2; break;
        case 7: left = (W - PW) / 2 - (drop ? 8 : 0); top = H - PH - 4; break;
        case 8: left = (W - PW) / 2 - (drop ? 8 : 0); top = caption.bottom + 2; break;
        default: break; // keeps the previous place
        }
        // Pictures to the right of the caption stay at least 2 pixels clear of it, even if that
        // pushes them past the button's edge.
        if (in.pictureAlign == 2 || in.pictureAlign == 3)
            left = std::max(left, caption.right + 2);
    } else {
        // With no caption text, or with alignment 4, the picture is centred on its own and the
        // caption box is ignored.
        left = (W - PW) / 2 - (drop ? 8 : 0);
        top = (H - PH) / 2;
    }
    return {left, top, left + PW, top + PH};
}

} // namespace

ContentLayout LayoutContent(const ContentLayoutInput& in, const std::function<QSize(int width)>& measure,
                            const LayoutBox& previousPicture)
{
    const int W = in.width, H = in.height, PW = in.pictureWidth, PH = in.pictureHeight;
    // A separator alone also reserves the drop-down space, although a glyph box is made just for a
    // symbol.
    const bool drop = in.dropDownSymbol != 0 || in.dropDownSeparator;
    const int pa = in.pictureAlign;
    ContentLayout out;

    int margin = 8;
    if (drop)
        margin = (pa == 2 || pa == 3) ? 24 : 16;
    const QSize text = measure ? measure(W - margin) : QSize();
    const int tw = text.width(), th = text.height();
    LayoutBox& c = out.caption;
    c = {0, 0, tw, th};

    switch (in.captionAlign) {
    case 0: c.move(2, (H - th) / 2); break;
    case 1:
        // Leaves room for a picture beside the text: W 100, text 40 and PW 16 give left 38 instead
        // of 30. Alignments 5 to 8 put the picture above or below, so the PW / 2 shift is taken
        // back there.
        c.move((W - tw + PW) / 2, (H - th) / 2);
        if (drop)
            c.move(-8, 0);
        if (pa >= 5 && pa <= 8)
            c.move(-(PW / 2), 0);
        break;
    case 2: c.move(W - tw - 4, (H - th) / 2); break;
    default: break;
    }

    if (in.pictureNormalSet && pa >= 0 && pa <= 8) {
        if (pa == 0 || pa == 1) {
            if (in.captionAlign != 1 && c.left < PW + 4) {
                c.left = PW + 4;
                c.right += PW + 4;
            }
        } else if (pa == 2 || pa == 3) {
            if (c.right > W - PW - 4) {
                c.right = W - PW - 4;
                c.left -= PW + 4;
            }
            if (in.captionAlign == 1)
                c.move(-12, 0);
        } else if (pa == 4) {
            if (in.captionAlign == 1)
                c.move(-16, 0);
        } else if (pa == 5 || pa == 6) {
            c.move(0, PH / 2);
        } else {
            c.move(0, -(PH / 2));
        }
    }
    if (in.captionAlign == 2 && drop)
        c.move(-16, 0);
    // Style 13 trims the caption box to 4 pixels inside the button; the box is cut here, not
    // moved.
    if (in.style == 13) {
        c.left = std::max(c.left, 4);
        c.top = std::max(c.top, 4);
        c.right = std::min(c.right, W - 4);
        c.bottom = std::min(c.bottom, H - 4);
    }

    out.picture = in.pictureNormalSet ? placePicture(in, c, previousPicture, drop) : previousPicture;
    out.keptPicture = out.picture;

    if (in.dropDownSymbol != 0) {
        out.hasGlyph = true;
        // The glyph box is 15 × 15 against the right edge: H 25 gives half 12, so top 5 and bottom
        // 20.
        const int half = RoundHalfEven(H / 2.0);
        out.glyph = {W - 15, half - 7, W, half + 8};
    }

    if (in.pressed && MovesWhenPressed(in.style)) {
        out.caption.move(1, 1);
        out.picture.move(1, 1);
        out.glyph.move(1, 1);
        if (GlyphMovesAgain(in.style))
            out.glyph.move(1, 1);
    }
    return out;
}

} // namespace ui
