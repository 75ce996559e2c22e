/*
 * Draws one push button onto an image in one of thirteen looks, numbered 0 to 12. PaintButtonStyle
 * wraps the image, the input, the palette and the hooks in a Painter and hands it to the painter
 * of the chosen style. That painter picks colours from the enabled flag, the on flag and the
 * visual state, lays down the background, calls the content hook and adds borders. Later strokes
 * cover earlier ones, so the order of calls is part of each look. Styles 4, 5, 6 and 8 never test
 * the enabled flag, and styles 2, 3, 7, 9 and 10 never test the on flag.
 */
#include "ui/ButtonPaint.h"

namespace ui {

namespace {

constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kBlack = 0xFF000000u;

// Turns edge coordinates into a QRect, with right and bottom exclusive. For W = 100, ltrb(4, 4, W
// - 4, H - 4) is 92 wide and covers columns 4 to 95.
QRect ltrb(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// The drawing vocabulary the painters are written in.
struct Painter {
    // The four references come first because PaintButtonStyle fills them by position in its
    // braces. They are borrowed, so a Painter must not outlive that call.
    QImage& img;
    const ButtonPaintInput& in;
    const ButtonPalette& pal;
    const ButtonPaintHooks& hooks;
    // The size is read once here, so a hook must not swap the image for one of another size. H has
    // to stay declared before h2, since members are initialised in declaration order.
    int W = img.width();
    int H = img.height();
    QRgb B = in.back;
    int h2 = RoundHalfEven(H / 2.0);

    static QRgb S(QRgb c, float a) { return ShiftColor(c, a); }
    static QRgb M(QRgb a, QRgb b) { return BlendColors(a, b); }
    void line(int x1, int y1, int x2, int y2, QRgb c) { DrawLine(img, x1, y1, x2, y2, c); }
    void frame(int x, int y, int w, int h, QRgb c) { FrameBox(img, x, y, w, h, c); }
    void fill(QRgb c) { FillBox(img, QRect(0, 0, W, H), c); }
    // The final 1 selects the direction used for the upper and lower halves of a button; across()
    // passes 0 for the narrow strips at the sides.
    void grad(int x, int y, int w, int h, QRgb c1, QRgb c2) { DrawGradient(img, x, y, w, h, c1, c2, 1); }
    void across(int x, int y, int w, int h, QRgb c1, QRgb c2) { DrawGradient(img, x, y, w, h, c1, c2, 0); }
    void corners(QRgb c) { MarkCorners(img, c); }
    void edge(const QRect& r, Edge e) { DrawEdge(img, r, e, pal); }
    void focusRect(const QRect& r) { DrawFocusRect(img, r); }
    // Both this hook and the region hook are optional; an empty std::function is skipped rather
    // than called, which would throw.
    void content() { if (hooks.content) hooks.content(); }
    void region() { if (hooks.applyRegion) hooks.applyRegion(); }
    bool focusedOrDefault() const { return in.hasFocus || in.shownAsDefault; }
    bool is(VisualState s) const { return in.state == s; }
};

// Serves styles 0, 1, 11 and 12, which differ mainly in their edge. At rest, style 0 is raised,
// style 1 is thinly raised, and 11 and 12 show no edge until the pointer or a press brings one.
void paintEdgeStyles(Painter& p)
{
    const int st = p.in.style;
    const QRect all(0, 0, p.W, p.H);
    if (!p.in.enabled) {
        // This branch makes no fill call, so what the surface held beforehand can show through.
        // The edge goes on before the content here, while the branches below draw it afterwards.
        if (st == 0)
            p.edge(all, Edge::Raised);
        else if (st == 1)
            p.edge(all, Edge::ThinRaised);
        p.content();
        return;
    }
    // The on look overrides the visual state and returns early, so neither the hot and pressed
    // edges nor the shared focus drawing at the end apply to it.
    if (p.in.on) {
        p.fill(Painter::S(p.B, 0.02f));
        p.content();
        // Style 12 stays without an edge while on; the shifted fill is then its only mark.
        if (st != 12) {
            p.edge(all, Edge::Sunken);
            if (st == 0 && p.in.showFocusRect && p.in.hasFocus)
                p.frame(4, 4, p.W - 7, p.H - 7, p.pal.appWorkspace);
        }
        return;
    }
    if (p.is(VisualState::Normal)) {
        p.region();
        p.fill(p.B);
        p.content();
        if (st == 0)
            p.edge(all, Edge::Raised);
        else if (st == 1)
            p.edge(all, Edge::ThinRaised);
    } else if (p.is(VisualState::Hot)) {
        p.fill(p.B);
        p.content();
        p.edge(all, (st == 1 || st == 12) ? Edge::ThinRaised : Edge::Raised);
    } else {
        p.fill(p.B);
        p.content();
        if (st == 0) {
            // The two frames nest: grey one pixel inside, black on the outermost pixels.
            p.frame(1, 1, p.W - 2, p.H - 2, qRgb(172, 168, 153));
            p.frame(0, 0, p.W, p.H, kBlack);
        } else if (st == 1 || st == 12) {
            // The second frame overhangs right and bottom: top and left end
            // grey, right and bottom keep the white.
            p.frame(0, 0, p.W, p.H, kWhite);
            p.frame(0, 0, p.W + 1, p.H + 1, p.pal.greyText);
        } else {
            p.edge(all, Edge::Sunken);
        }
    }
    // Reached only by an enabled button that is not on. Unlike the other painters, this one also
    // asks for userMode before it draws the focus rectangle.
    if (p.focusedOrDefault()) {
        if (p.in.userMode && p.in.showFocusRect && p.in.windowActive)
            p.focusRect((st == 0 || st == 11) ? ltrb(4, 4, p.W - 4, p.H - 4) : ltrb(3, 3, p.W - 3, p.H - 3));
        // Makes room for a black default border by redrawing the edge one pixel smaller. With W =
        // 100 the appWorkspace frame spans columns 0 to 98 and the black one 0 to 99, so black
        // covers the left and top and appWorkspace stays visible at column 98 and on the row above
        // the bottom. Pressed is left out because it already has its own black frame.
        if (st == 0 && !p.is(VisualState::Pressed)) {
            p.edge(QRect(0, 0, p.W - 1, p.H - 1), Edge::Raised);
            p.frame(0, 0, p.W - 1, p.H - 1, p.pal.appWorkspace);
            p.frame(0, 0, p.W, p.H, kBlack);
        }
    }
}

// Every enabled state paints its body and inner lines first, then shares the focus marks and the
// outer frame at the end. Scheme 2 has its own body gradients, and scheme 1 its own focus and
// outer colours.
void paintStyle2(Painter& p)
{
    const int W = p.W, H = p.H;
    const QRgb B = p.B;
    const bool scheme2 = p.in.scheme == 2;
    auto S = Painter::S;
    if (!p.in.enabled) {
        p.region();
        p.fill(Painter::M(p.pal.buttonFace, S(B, 0.1f)));
        p.content();
        p.frame(0, 0, W, H, S(B, -0.1f));
        p.corners(S(B, -0.1f));
        return;
    }
    // Shared by Normal and Hot, so hovering changes only the inner border lines and not the body.
    auto normalGradients = [&] {
        if (scheme2) {
            p.grad(0, 0, W, p.h2, S(B, 0.22f), B);
            p.grad(0, p.h2, W, p.h2, S(B, -0.01f), S(B, -0.15f));
        } else {
            p.grad(0, 0, W, H, S(B, 0.07f), B);
            // Repaints the top four rows over the full-height gradient, so it has to come second.
            p.grad(0, 0, W, 4, S(B, 0.1f), S(B, 0.08f));
        }
    };
    if (p.is(VisualState::Normal)) {
        p.region();
        normalGradients();
        p.content();
        if (scheme2) {
            p.line(W - 2, 2, W - 2, H - 2, kWhite);
            p.line(1, 1, 1, H - 2, kWhite);
        } else {
            p.line(1, H - 2, W - 2, H - 2, S(B, -0.09f));
            p.line(1, H - 3, W - 2, H - 3, S(B, -0.05f));
            p.line(1, H - 4, W - 2, H - 4, S(B, -0.01f));
            p.line(W - 2, 2, W - 2, H - 2, S(B, -0.08f));
            p.line(1, 1, 1, H - 2, Painter::M(kWhite, B));
        }
    } else if (p.is(VisualState::Hot)) {
        normalGradients();
        p.content();
        p.line(1, 2, W - 2, 2, qRgb(253, 216, 137));
        p.line(1, 1, W - 2, 1, qRgb(255, 240, 207));
        p.line(1, 1, 1, H - 2, qRgb(249, 189, 73));
        p.line(W - 2, 2, W - 2, H - 2, qRgb(249, 189, 73));
        p.line(2, 2, 2, H - 3, qRgb(252, 210, 122));
        p.line(W - 3, 3, W - 3, H - 3, qRgb(252, 210, 122));
        p.line(2, H - 3, W - 2, H - 3, qRgb(248, 179, 48));
        p.line(2, H - 2, W - 2, H - 2, qRgb(229, 151, 0));
    } else if (scheme2) {
        // Covers all but the last six rows: with H = 24, rows 0 to 17, and the next gradient
        // starts at row 18.
        p.grad(0, 0, W, H - 6, S(B, -0.2f), S(B, 0.05f));
        // Its height reaches past the bottom: only the first six rows show.
        p.grad(0, H - 6, W, H - 1, S(B, 0.08f), kWhite);
        p.content();
        p.frame(1, 1, W - 2, H - 2, kWhite);
    } else {
        p.fill(S(B, -0.05f));
        p.content();
        p.line(1, 1, W - 2, 1, S(B, -0.16f));
        p.line(1, 2, W - 2, 2, S(B, -0.1f));
        p.line(1, H - 2, W - 2, H - 2, S(B, 0.01f));
        p.line(1, 1, 1, H - 2, S(B, -0.16f));
        p.line(2, 2, 2, H - 2, S(B, -0.1f));
        p.line(W - 2, 2, W - 2, H - 2, S(B, 0.04f));
    }

    // Marks focus or default at rest only. The eight lines use the same coordinates and order as
    // the Hot lines above, so they replace the Normal inner lines; Hot and Pressed keep their own
    // borders.
    if (p.in.windowActive && p.focusedOrDefault() && p.is(VisualState::Normal)) {
        QRgb c[8];
        if (p.in.scheme == 1) {
            c[0] = qRgb(194, 209, 143);
            c[1] = qRgb(177, 203, 128);
            // Scheme 1 uses one colour for entries 2 to 6, which are the four vertical lines and
            // the upper of the two bottom lines.
            for (int i = 2; i < 7; ++i)
                c[i] = qRgb(160, 200, 104);
            c[7] = qRgb(168, 167, 102);
        } else {
            const QRgb x = scheme2 ? kWhite : qRgb(184, 209, 244);
            const QRgb set[8] = {qRgb(188, 212, 246), qRgb(206, 231, 255), qRgb(142, 175, 230), qRgb(142, 175, 230),
                                 x, x, qRgb(137, 173, 228), qRgb(105, 130, 238)};
            std::copy(std::begin(set), std::end(set), c);
        }
        p.line(1, 2, W - 2, 2, c[0]);
        p.line(1, 1, W - 2, 1, c[1]);
        p.line(1, 1, 1, H - 2, c[2]);
        p.line(W - 2, 2, W - 2, H - 2, c[3]);
        p.line(2, 2, 2, H - 3, c[4]);
        p.line(W - 3, 3, W - 3, H - 3, c[5]);
        p.line(2, H - 3, W - 2, H - 3, c[6]);
        p.line(2, H - 2, W - 2, H - 2, c[7]);
    }
    if (p.in.windowActive && p.in.showFocusRect && p.focusedOrDefault())
        p.focusRect(ltrb(2, 2, W - 2, H - 2));
    // The outer frame is common to all enabled states and comes last, followed by the corners,
    // which must overwrite the frame's own corner pixels.
    const QRgb outer = p.in.scheme == 1 ? qRgb(55, 98, 6) : qRgb(0, 60, 116);
    p.frame(0, 0, W, H, outer);
    p.corners(S(outer, 0.3f));
}

// Draws a body of two halves, then, for Hot and Pressed, shaded strips along both sides. The
// double frame is recoloured for focus only at rest, and the enabled states share one corner
// colour.
void paintStyle3(Painter& p)
{
    const int W = p.W, H = p.H;
    const QRgb B = p.B;
    auto S = Painter::S;
    // With H = 24 the upper strips are 10 rows high from row 3, and the lower ones 11 rows from
    // row 12. They meet at row 12, where the lower strip wins, and end at row 22, leaving row 23
    // to the frame.
    const int upperH = RoundHalfEven(H / 2.0 - 2), lowerH = RoundHalfEven(H - H / 2.0 - 1);
    // Takes start and end colours for left upper, left lower, right upper and right lower. Each
    // strip is 5 pixels wide and one pixel in from the side: for W = 100, columns 1 to 5 and 94 to
    // 98.
    auto bands = [&](QRgb lu1, QRgb lu2, QRgb ll1, QRgb ll2, QRgb ru1, QRgb ru2, QRgb rl1, QRgb rl2) {
        p.across(1, 3, 5, upperH, lu1, lu2);
        p.across(1, p.h2, 5, lowerH, ll1, ll2);
        p.across(W - 6, 3, 5, upperH, ru1, ru2);
        p.across(W - 6, p.h2, 5, lowerH, rl1, rl2);
    };
    if (!p.in.enabled) {
        p.region();
        p.fill(S(B, 0.03f));
        p.content();
        p.frame(0, 0, W, H, S(B, -0.25f));
        p.frame(1, 1, W - 2, H - 2, S(B, 0.25f));
        p.corners(S(B, -0.03f));
        return;
    }
    if (p.is(VisualState::Normal)) {
        p.region();
        p.grad(1, 1, W - 1, H, S(B, 0.05f), B);
        // The height reaches past the bottom on purpose of the colour: with H = 24 it starts at
        // row 12 and is 22 high, so just 12 rows of the ramp show. Cutting the height to the
        // visible part would squeeze the whole ramp in and darken or lighten the bottom edge.
        p.grad(1, p.h2, W - 2, H - 2, S(B, -0.02f), S(B, -0.15f));
        p.content();
        p.frame(0, 0, W, H, qRgb(112, 112, 112));
        p.frame(1, 1, W - 2, H - 2, kWhite);
    } else if (p.is(VisualState::Hot)) {
        p.grad(1, 1, W - 2, p.h2, qRgb(228, 247, 255), qRgb(218, 243, 255));
        p.grad(1, p.h2, W - 2, H - 2, qRgb(193, 233, 255), qRgb(174, 225, 253));
        const QRgb lowLight = S(qRgb(172, 225, 253), 0.01f);
        // The right-hand pairs are the left-hand ones swapped, so the two sides mirror each other.
        bands(qRgb(205, 238, 255), qRgb(228, 247, 255), qRgb(143, 214, 250), lowLight, qRgb(228, 247, 255),
              qRgb(205, 238, 255), lowLight, qRgb(143, 214, 250));
        p.content();
        p.frame(0, 0, W, H, qRgb(50, 117, 167));
        p.frame(1, 1, W - 2, H - 2, kWhite);
    } else {
        // Equal start and end colours make these two gradients flat fills. Frame, lines and strips
        // all precede the content here, so the content may cover them.
        p.grad(1, 1, W - 1, H, qRgb(194, 228, 246), qRgb(194, 228, 246));
        p.grad(1, p.h2, W - 2, H - 2, qRgb(154, 210, 240), qRgb(154, 210, 240));
        p.frame(0, 0, W, H, qRgb(29, 65, 92));
        p.line(1, 1, W - 1, 1, qRgb(113, 156, 179));
        p.line(1, 2, W - 1, 2, qRgb(169, 198, 214));
        p.line(1, 3, W - 1, 3, qRgb(185, 217, 236));
        p.line(1, 1, 1, RoundHalfEven(H / 2.0 - 1), qRgb(115, 176, 207));
        p.line(1, p.h2, 1, RoundHalfEven(H - H / 2.0 - 1), qRgb(43, 145, 197));
        const QRgb a = S(qRgb(145, 200, 230), 0.02f), b = S(qRgb(194, 228, 246), -0.01f),
                   c = S(qRgb(78, 171, 220), 0.02f), d = S(qRgb(154, 210, 240), -0.01f);
        bands(a, b, c, d, b, a, d, c);
        p.content();
    }
    if (p.in.windowActive) {
        if (p.is(VisualState::Normal) && p.focusedOrDefault()) {
            p.frame(0, 0, W, H, qRgb(50, 117, 167));
            p.frame(1, 1, W - 2, H - 2, qRgb(72, 216, 251));
        }
        // The focus rectangle needs real focus here; being shown as default only recolours the
        // frames above.
        if (p.in.showFocusRect && p.in.hasFocus)
            p.focusRect(ltrb(2, 2, W - 2, H - 2));
    }
    p.corners(qRgb(95, 150, 190));
}

// A flat fill T with a border E, both fixed by schemes 0 to 2 and derived from the back colour for
// other values. At rest there is no border, just the back colour.
void paintStyle4(Painter& p)
{
    QRgb T, E;
    switch (p.in.scheme) {
    case 0: T = qRgb(193, 210, 238); E = qRgb(49, 106, 197); break;
    case 1: T = qRgb(212, 214, 186); E = qRgb(147, 160, 112); break;
    case 2: T = qRgb(224, 223, 227); E = qRgb(178, 180, 191); break;
    default: T = p.B; E = Painter::S(p.B, -0.12f); break;
    }
    if (p.in.on) {
        p.fill(Painter::S(T, -0.05f));
        p.frame(0, 0, p.W, p.H, E);
        // The pointer variant repaints the whole surface, so it fully replaces the fill and frame
        // just drawn. Content comes after both.
        if (p.in.pointerInside) {
            p.fill(Painter::S(T, -0.01f));
            p.frame(0, 0, p.W, p.H, E);
        }
        p.content();
        return;
    }
    if (p.is(VisualState::Normal)) {
        p.fill(p.B);
        p.content();
        return;
    }
    p.fill(Painter::S(T, p.is(VisualState::Hot) ? 0.03f : -0.08f));
    p.content();
    p.frame(0, 0, p.W, p.H, E);
}

void paintStyle5(Painter& p)
{
    const QRgb navy = qRgb(0, 0, 128);
    const int W = p.W, H = p.H;
    if (p.in.on) {
        // With the pointer inside, an on button gets the same gradient as a pressed one, so the
        // two look alike.
        if (p.in.pointerInside)
            p.grad(0, 0, W, H, qRgb(254, 145, 78), qRgb(255, 211, 142));
        else
            p.grad(0, 0, W, H, qRgb(255, 213, 140), qRgb(255, 173, 85));
        p.content();
        p.frame(0, 0, W, H, navy);
        return;
    }
    if (p.is(VisualState::Normal)) {
        p.region();
        p.grad(0, 0, W, p.h2, Painter::M(kWhite, Painter::S(p.B, 0.08f)), p.B);
        // The extra row makes up for rounding: with H = 25 the two halves together cover at least
        // 25 rows whichever way the .5 goes. With H = 24 it is 13 rows from row 12, one past the
        // bottom.
        p.grad(0, p.h2, W, RoundHalfEven(H / 2.0 + 1), p.B, Painter::S(p.B, -0.15f));
        p.content();
        return;
    }
    if (p.is(VisualState::Hot))
        p.grad(0, 0, W, H, qRgb(255, 244, 204), qRgb(255, 208, 145));
    else
        p.grad(0, 0, W, H, qRgb(254, 145, 78), qRgb(255, 211, 142));
    p.content();
    p.frame(0, 0, W, H, navy);
}

void paintStyle6(Painter& p)
{
    const int W = p.W, H = p.H;
    auto S = Painter::S;
    // An on button counts as pressed while the button is held, even if its state is not Pressed.
    // The on look below is therefore for a button that is on but not held.
    const bool pressed = p.is(VisualState::Pressed) || (p.in.on && p.in.buttonHeld);
    // The text colour is set before any content call, so that the hook can draw with it.
    if (p.hooks.setForeColor)
        p.hooks.setForeColor(pressed ? kWhite : p.pal.buttonText);
    if (p.in.on && !pressed) {
        p.fill(qRgb(254, 254, 254));
        if (p.hooks.setForeColor)
            p.hooks.setForeColor(p.pal.buttonText);
        p.content();
        p.frame(0, 0, W, H, qRgb(122, 152, 175));
        p.corners(S(qRgb(160, 179, 193), -0.2f));
        // An on button still reacts to hovering, but only through these lines along the right and
        // bottom edges.
        if (p.is(VisualState::Hot)) {
            p.line(W - 2, 2, W - 2, H - 2, qRgb(242, 240, 237));
            p.line(2, H - 2, W - 2, H - 2, qRgb(228, 222, 216));
            p.line(1, H - 3, W - 1, H - 3, qRgb(239, 236, 232));
            p.line(1, H - 4, W - 1, H - 4, qRgb(250, 249, 248));
        }
        return;
    }
    if (pressed) {
        p.fill(qRgb(229, 228, 221));
        p.content();
        p.line(1, 1, W - 2, 1, S(qRgb(220, 218, 209), -0.02f));
        p.line(1, 2, W - 2, 2, S(qRgb(227, 225, 218), -0.02f));
        p.line(1, H - 3, W - 2, H - 3, S(qRgb(230, 229, 222), 0.02f));
        p.line(1, H - 2, W - 2, H - 2, S(qRgb(235, 234, 229), 0.02f));
        p.frame(0, 0, W, H, qRgb(157, 157, 146));
        p.corners(S(qRgb(181, 180, 171), -0.2f));
    } else if (p.is(VisualState::Hot)) {
        p.grad(0, 0, W, p.h2, qRgb(254, 254, 253), qRgb(244, 244, 238));
        p.grad(0, p.h2, W, p.h2, qRgb(244, 244, 238), qRgb(241, 241, 234));
        p.content();
        p.line(W - 2, 2, W - 2, H - 2, qRgb(234, 231, 224));
        p.line(W - 3, 2, W - 3, H - 2, qRgb(240, 240, 234));
        p.line(0, H - 4, W, H - 4, qRgb(238, 237, 229));
        p.line(0, H - 3, W, H - 3, qRgb(228, 225, 214));
        p.line(0, H - 2, W, H - 2, qRgb(215, 210, 198));
        p.frame(0, 0, W, H, qRgb(206, 206, 195));
        p.corners(S(qRgb(212, 212, 201), -0.05f));
    } else {
        p.region();
        p.fill(p.B);
        p.content();
    }
}

void paintStyle7(Painter& p)
{
    const QRgb F = qRgb(97, 158, 202);
    const int W = p.W, H = p.H;
    if (!p.in.enabled) {
        p.fill(p.B);
        p.content();
        p.corners(p.B);
        return;
    }
    if (p.is(VisualState::Normal)) {
        p.region();
        p.fill(p.B);
        p.content();
        return;
    }
    if (p.is(VisualState::Hot)) {
        p.grad(1, 1, W - 2, H - 2, qRgb(241, 249, 253), qRgb(208, 236, 248));
        // Flattens the lower part: with H = 34 it starts at row 20. Its height runs past the
        // bottom without harm to the colour, because both ends are equal.
        p.grad(1, RoundHalfEven(H / 1.7), W - 2, H - 2, qRgb(208, 236, 248), qRgb(208, 236, 248));
    } else {
        p.grad(1, 1, W - 2, H - 2, qRgb(176, 222, 241), qRgb(219, 241, 249));
    }
    p.content();
    p.frame(0, 0, W, H, F);
    p.frame(1, 1, W - 2, H - 2, kWhite);
    p.corners(Painter::S(F, 0.3f));
}

// Every look is two stacked gradients inside one frame colour, split at about 37 percent of the
// height. The on flag is tested before the state, so a pressed on button shows the pressed colours
// only while pointerInside is set.
void paintStyle8(Painter& p)
{
    const int W = p.W, H = p.H;
    const QRgb B = p.B;
    // With H = 27 the upper band has 10 rows and the lower 17, which together fill the height.
    const int t = RoundHalfEven(H / 2.7), lowerH = RoundHalfEven(H - H / 2.7);
    const QRgb frameColour = Painter::S(B, -0.34f);
    auto bands = [&](QRgb u1, QRgb u2, QRgb l1, QRgb l2) {
        p.grad(0, 0, W, t, u1, u2);
        p.grad(0, t, W, lowerH, l1, l2);
    };
    auto pressedBands = [&] {
        bands(qRgb(255, 193, 88), qRgb(255, 175, 81), qRgb(255, 143, 70), qRgb(255, 211, 95));
    };
    if (p.in.on) {
        bands(qRgb(255, 217, 169), qRgb(255, 192, 111), qRgb(255, 171, 63), qRgb(255, 225, 117));
        p.frame(0, 0, W, H, frameColour);
        if (p.in.pointerInside) {
            pressedBands();
            p.frame(0, 0, W, H, frameColour);
        }
        p.content();
        return;
    }
    if (p.is(VisualState::Normal)) {
        p.fill(B);
        bands(Painter::M(Painter::S(B, 0.09f), kWhite), Painter::M(Painter::S(B, 0.07f), B), B,
              Painter::S(B, 0.03f));
    } else if (p.is(VisualState::Hot)) {
        bands(qRgb(255, 255, 225), qRgb(255, 234, 172), qRgb(255, 215, 103), qRgb(255, 228, 153));
    } else {
        pressedBands();
    }
    p.content();
    p.frame(0, 0, W, H, frameColour);
}

// Has just two bodies, pressed and not pressed, and both finish with the same corner marks and
// focus rectangle.
void paintStyle9(Painter& p)
{
    const int W = p.W, H = p.H;
    const QRgb B = p.B;
    auto S = Painter::S;
    // A disabled button looks like Normal; Hot looks like Normal too.
    const bool pressed = p.in.enabled && p.is(VisualState::Pressed);
    if (!pressed) {
        if (!p.in.enabled || p.is(VisualState::Normal))
            p.region();
        p.grad(0, 0, W, p.h2, kWhite, B);
        p.grad(0, p.h2, W, H, B, B);
        p.content();
        p.frame(1, 1, W - 2, H, kWhite); // its bottom line falls outside
        p.frame(0, 0, W, H, S(B, -0.2f));
        // Drawn over the bottom row of the frame, so it must follow it; starting at column 2 keeps
        // it clear of the left corner.
        p.line(2, H - 1, W - 2, H - 1, S(B, -0.25f));
    } else {
        p.grad(0, 0, W, p.h2, kWhite, S(B, -0.1f));
        // Half of this ramp lies below the image: with H = 24, 12 of its 24 rows show, so the
        // bottom row is only about midway between the two shifts.
        p.grad(0, p.h2, W, H, S(B, -0.1f), S(B, -0.05f));
        p.content();
        p.frame(1, 1, W - 2, H, kWhite);
        p.frame(0, 0, W, H, S(B, -0.23f));
        p.corners(S(B, -0.1f));
        p.line(2, H - 1, W - 2, H - 1, S(B, -0.4f));
    }
    p.corners(S(B, 0.05f));
    if (p.in.windowActive && p.in.showFocusRect && p.focusedOrDefault())
        p.focusRect(ltrb(3, 3, W - 3, H - 3));
}

// One drawing sequence serves all states; the state only selects a row of seven colours. To change
// a state's appearance, edit its row and leave the calls below alone.
void paintStyle10(Painter& p)
{
    const QRgb B = p.B;
    const QRgb P = Painter::M(B, kWhite);
    auto S = Painter::S;
    auto M = Painter::M;
    // The rows below fill these members by position, and all have the same type, so a changed
    // order would still compile and silently swap colours.
    struct Look { QRgb fill, up1, up2, lo1, lo2, frame, corners; };
    Look l;
    if (!p.in.enabled)
        l = {B, S(P, 0.05f), B, S(B, -0.02f), M(kWhite, S(B, 0.08f)), S(B, -0.2f), S(B, -0.23f)};
    else if (p.is(VisualState::Normal))
        l = {S(B, -0.03f), S(P, 0.1f), B, S(B, -0.05f), M(kWhite, S(B, 0.1f)), S(B, -0.33f), S(B, -0.36f)};
    else if (p.is(VisualState::Hot))
        l = {S(B, -0.03f), S(P, 0.15f), B, S(B, -0.05f), M(kWhite, S(B, 0.2f)), S(B, -0.28f), S(B, -0.36f)};
    else
        l = {S(B, -0.03f), S(P, 0.1f), B, S(B, -0.08f), M(kWhite, S(B, 0.05f)), S(B, -0.36f), S(B, -0.36f)};
    if (p.in.enabled && p.is(VisualState::Normal))
        p.region();
    p.fill(l.fill);
    p.grad(0, 0, p.W, 5, l.up1, l.up2);
    // Starts at 6 and reaches past the bottom: row 5 keeps the fill.
    p.grad(0, 6, p.W, p.H - 1, l.lo1, l.lo2);
    p.content();
    p.frame(0, 0, p.W, p.H, l.frame);
    p.corners(l.corners);
}

} // namespace

// Returns false for a style outside 0 to 12, with the surface untouched and no hook called, so the
// caller can tell that nothing was drawn.
bool PaintButtonStyle(QImage& surface, const ButtonPaintInput& in, const ButtonPalette& pal,
                      const ButtonPaintHooks& hooks)
{
    Painter p{surface, in, pal, hooks};
    switch (in.style) {
    case 0: case 1: case 11: case 12: paintEdgeStyles(p); return true;
    case 2: paintStyle2(p); return true;
    case 3: paintStyle3(p); return true;
    case 4: paintStyle4(p); return true;
    case 5: paintStyle5(p); return true;
    case 6: paintStyle6(p); return true;
    case 7: paintStyle7(p); return true;
    case 8: paintStyle8(p); return true;
    case 9: paintStyle9(p); return true;
    case 10: paintStyle10(p); return true;
    default: return false;
    }
}

} // namespace ui
