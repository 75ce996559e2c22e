#pragma once
// Colour arithmetic and drawing primitives of the owner-drawn button.
//
// Colours are plain QRgb values (alpha ignored, written opaque). System
// colours never reach these functions as codes: the caller translates them
// through a ButtonPalette first, so everything here is pure and testable on a
// QImage without any widget.
//
// All primitives draw on a QImage (Format_RGB32 or Format_ARGB32) with exact,
// un-antialiased pixels; right and bottom edges are exclusive throughout.

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>

#include <array>
#include <cstdint>

namespace ui {

// The system colours the painters need, handed in by the host so the
// painters never read global state. The defaults are a plain light desktop;
// fromPalette() takes them from the application's palette instead.
struct ButtonPalette {
    static ButtonPalette fromPalette(const QPalette& p);

    QRgb buttonFace = qRgb(240, 240, 240);
    QRgb buttonText = qRgb(0, 0, 0);
    QRgb greyText = qRgb(109, 109, 109);
    QRgb appWorkspace = qRgb(171, 171, 171);
    // Three-dimensional edge colours: highlight, light, shadow, dark shadow.
    QRgb highlight3d = qRgb(255, 255, 255);
    QRgb light3d = qRgb(227, 227, 227);
    QRgb shadow3d = qRgb(160, 160, 160);
    QRgb darkShadow3d = qRgb(105, 105, 105);
};

// Adds round(amount × 255) to red, green and blue, each clamped to 0..255.
// The amount is single precision on purpose: the step is taken from the float
// value exactly (0.1f gives 26, 0.3f gives 77).
QRgb ShiftColor(QRgb colour, float amount);
// The step ShiftColor adds for an amount (negative for negative amounts).
int ShiftStep(float amount);

// Channel-wise mean, halves rounded to even (255 and 236 give 246).
QRgb BlendColors(QRgb a, QRgb b);

// i × 293 \ 255 limited to 255, and i × 217 \ 255: the hover/press effects.
std::uint8_t LightenByte(std::uint8_t i);
std::uint8_t DarkenByte(std::uint8_t i);
using ByteTable = std::array<std::uint8_t, 256>;
const ByteTable& LightenTable();
const ByteTable& DarkenTable();

// Rounds to the nearest integer, halves to even (2.5 → 2, 3.5 → 4).
int RoundHalfEven(double v);

// ---- primitives -------------------------------------------------------------

// A solid one-pixel line; the end point itself is not drawn.
void DrawLine(QImage& img, int x1, int y1, int x2, int y2, QRgb colour);
// One-pixel frame along the inside of (x, y, width, height); clipped.
void FrameBox(QImage& img, int x, int y, int width, int height, QRgb colour);
// Fills (x, y, width, height); clipped.
void FillBox(QImage& img, const QRect& rect, QRgb colour);
// Direction 0 left to right, 1 top to bottom, over n = extent − 1 steps:
// colour k has each channel c1 + (c2 − c1) × k \ n (truncated toward zero);
// a one-pixel extent uses (c1 \ 2) + (c2 \ 2). Clipped to the image, the
// colours still spread over the whole rectangle. Nothing for width or
// height below 1.
void DrawGradient(QImage& img, int x, int y, int width, int height, QRgb c1, QRgb c2, int direction);
// Sets (1, 1), (1, H − 2), (W − 2, 1) and (W − 2, H − 2).
void MarkCorners(QImage& img, QRgb colour);

// Three-dimensional edges over a rectangle (right/bottom exclusive), all four
// sides, in the palette's edge colours.
enum class Edge { Raised, ThinRaised, Sunken };
void DrawEdge(QImage& img, const QRect& rect, Edge edge, const ButtonPalette& pal);
// Dotted focus rectangle: every other border pixel inverted, so drawing it
// twice restores the surface.
void DrawFocusRect(QImage& img, const QRect& rect);

} // namespace ui
