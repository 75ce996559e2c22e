/*
 * Holds the rules around the button's properties: colour translation, defaults by style and
 * scheme, saving and loading, and the geometry of its shape and popup. Colours travel as 32-bit
 * stored values and become concrete through TranslateColor, which takes system colours from the
 * palette. ReadProps and WriteProps share one field table, so a key, its member and its default
 * cannot drift apart. For a new control, ResetSchemeForStyle must run before ApplyStyleDefaults,
 * which picks the background from the scheme. PlacePopup and PopupTopLeft also work as a pair: the
 * first gives an anchor and flags, the second turns them into a corner.
 */
#include "ui/OwnerButtonProps.h"

#include "ui/Colour.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace ui {

quint32 StoredFromQRgb(QRgb c) { return StoredRgb(qRed(c), qGreen(c), qBlue(c)); }

// Stored colours keep red in the lowest byte, the reverse of QRgb: 0x0080FF becomes red 255, green
// 128, blue 0. The top byte is ignored and the result is opaque, so a system colour has to go
// through TranslateColor first.
QRgb QRgbFromStored(quint32 s) { return qRgb(s & 0xff, (s >> 8) & 0xff, (s >> 16) & 0xff); }

namespace {

// The system colours by index, as the palette of this platform gives them.
std::optional<QColor> systemColour(unsigned index, const QPalette& p)
{
    using P = QPalette;
    // Index 25 and those above 30 have no entry, which TranslateColor reports as -1. The colour
    // group is named in each case, so the answer does not depend on the palette's current group.
    switch (index) {
    case 0: return p.color(P::Active, P::Mid);            // scroll bar
    case 1: return p.color(P::Active, P::Window);         // desktop
    case 2: return p.color(P::Active, P::Highlight);      // active caption
    case 3: return p.color(P::Inactive, P::Highlight);    // inactive caption
    case 4: return p.color(P::Active, P::Window);         // menu
    case 5: return p.color(P::Active, P::Base);           // window
    case 6: return p.color(P::Active, P::Shadow);         // window frame
    case 7: return p.color(P::Active, P::WindowText);     // menu text
    case 8: return p.color(P::Active, P::Text);           // window text
    case 9: return p.color(P::Active, P::HighlightedText); // caption text
    case 10: return p.color(P::Active, P::Mid);           // active border
    case 11: return p.color(P::Inactive, P::Mid);         // inactive border
    case 12: return p.color(P::Active, P::Mid);           // application workspace
    case 13: return p.color(P::Active, P::Highlight);
    case 14: return p.color(P::Active, P::HighlightedText);
    case 15: return p.color(P::Active, P::Button);        // button face
    case 16: return p.color(P::Active, P::Dark);          // button shadow
    case 17: return p.color(P::Disabled, P::Text);        // grey text
    case 18: return p.color(P::Active, P::ButtonText);
    case 19: return p.color(P::Inactive, P::WindowText);  // inactive caption text
    case 20: return p.color(P::Active, P::Light);         // button highlight
    case 21: return p.color(P::Active, P::Shadow);        // 3-D dark shadow
    case 22: return p.color(P::Active, P::Midlight);      // 3-D light
    case 23: return p.color(P::Active, P::ToolTipText);   // info text
    case 24: return p.color(P::Active, P::ToolTipBase);   // info background
    case 26: return p.color(P::Active, P::Link);          // hot-tracked item
    case 27: return p.color(P::Active, P::Highlight);     // gradient active caption
    case 28: return p.color(P::Inactive, P::Highlight);   // gradient inactive caption
    case 29: return p.color(P::Active, P::Highlight);     // menu highlight
    case 30: return p.color(P::Active, P::Window);        // menu bar
    default: return std::nullopt;
    }
}

} // namespace

// A top byte of 0 means a literal colour, returned as it is; 0x80 means a system colour whose
// index is in the low 24 bits, so 0x8000000F is index 15, the button face. Other top bytes and
// unknown indices give -1, which the 64-bit result keeps apart from each 32-bit colour.
qint64 TranslateColor(quint32 colour, const QPalette& palette)
{
    if ((colour & 0xFF000000u) == 0) return colour;
    if ((colour & 0xFF000000u) != 0x80000000u) return -1;
    const std::optional<QColor> c = systemColour(colour & 0x00FFFFFFu, palette);
    if (!c) return -1;
    return StoredFromQRgb(c->rgb());
}

QRgb TranslateToQRgb(quint32 colour, const QPalette& palette)
{
    const qint64 t = TranslateColor(colour, palette);
    // A colour that cannot be translated is drawn white.
    return t < 0 ? qRgb(255, 255, 255) : QRgbFromStored(quint32(t));
}

// Styles not listed, such as 5, 11, 12 and 13, keep the scheme they had.
void ResetSchemeForStyle(OwnerButtonProps& p)
{
    switch (p.ButtonStyle) {
    case 3: case 9: p.ColorScheme = 2; break;
    case 0: case 1: case 2: case 4: case 6: case 7: case 8: case 10: p.ColorScheme = 0; break;
    default: break;
    }
}

// The background comes from style and scheme together: style 3 with scheme 2 gives 227, 227, 227.
// The text colour and focus rectangle are set for any style, even when the background is left
// alone.
void ApplyStyleDefaults(OwnerButtonProps& p, const QPalette& palette)
{
    const quint32 face = quint32(TranslateColor(syscolor::ButtonFace, palette));
    const int s = p.ButtonStyle;
    const int k = p.ColorScheme;
    // Outside these ranges, as with style 13, BackColor keeps its value. The check also lets pick
    // treat a scheme that is neither 0 nor 1 as 2.
    if (k >= 0 && k <= 2 && s >= 0 && s <= 12) {
        auto pick = [&](quint32 a, quint32 b, quint32 c) { p.BackColor = k == 0 ? a : k == 1 ? b : c; };
        switch (s) {
        case 2: pick(StoredRgb(236, 235, 231), StoredRgb(243, 238, 219), StoredRgb(240, 241, 252)); break;
        case 3: pick(StoredRgb(224, 236, 253), StoredRgb(232, 237, 222), StoredRgb(227, 227, 227)); break;
        case 5: pick(StoredRgb(202, 225, 252), StoredRgb(212, 214, 186), StoredRgb(198, 196, 224)); break;
        case 8: case 10: pick(StoredRgb(173, 209, 255), StoredRgb(212, 214, 186), StoredRgb(224, 223, 227)); break;
        case 9: pick(StoredRgb(173, 209, 255), StoredRgb(212, 214, 186), StoredRgb(213, 214, 225)); break;
        default: p.BackColor = face; break; // 0, 1, 4, 6, 7, 11, 12
        }
    }
    p.ForeColor = quint32(TranslateColor(syscolor::ButtonText, palette));
    p.ShowFocusRect = s == 0 || s == 1 || s == 9;
    // Only switched on here; moving to another style does not switch it off again.
    if (s == 4) p.PicturePushOnHover = true;
}

OwnerButtonProps NewControlProps(const QString& displayName, const QPalette& palette)
{
    OwnerButtonProps p;
    p.ShowFocusRect = true;
    p.Enabled = true;
    // Neither helper below has a scheme or background for this style, so both stay as the struct
    // sets them, while ForeColor and ShowFocusRect come from ApplyStyleDefaults.
    p.ButtonStyle = 13;
    p.Caption = displayName;
    p.Font = QFont(QStringLiteral("宋体"));
    p.PictureOpacity = p.PictureOpacityOnOver = 255;
    p.PictureAlign = p.CaptionAlign = 1;
    p.UseMaskColor = true;
    p.MaskColor = StoredRgb(224, 224, 224);
    ResetSchemeForStyle(p);
    ApplyStyleDefaults(p, palette);
    return p;
}

namespace {

// One table drives both reading and writing, so a key and its default are
// written down once.
struct Field {
    // The name in the saved form, which may differ from the member's: TooltipIcon fills
    // ToolTipIcon. Renaming a key cuts off values saved under the old one.
    const char* key;
    std::function<QVariant(const OwnerButtonProps&)> get;
    std::function<void(OwnerButtonProps&, const QVariant&)> set;
    QVariant def;
};

template <class T>
Field field(const char* key, T OwnerButtonProps::*m, QVariant def)
{
    // The two lambdas hide the member's type behind QVariant, so fields of different types fit in
    // one list. A saved value that cannot be converted to T arrives as an empty T, not as the
    // field's default; the default serves missing keys only.
    return {key, [m](const OwnerButtonProps& p) { return QVariant::fromValue(p.*m); },
            [m](OwnerButtonProps& p, const QVariant& v) { p.*m = v.value<T>(); }, std::move(def)};
}

// Key order is the reading order of a saved form.
std::vector<Field> fields(const QFont& ambientFont, const QPalette& pal)
{
    // Defaults for colours and font follow the palette and ambient font passed in. Reading with
    // others than those used for writing gives omitted keys different values. The colours are
    // translated to literal ones here, so a BackColor still held as 0x8000000F differs from the
    // default and is written.
    const QVariant face = QVariant::fromValue(quint32(TranslateColor(syscolor::ButtonFace, pal)));
    const QVariant text = QVariant::fromValue(quint32(TranslateColor(syscolor::ButtonText, pal)));
    const QVariant info = QVariant::fromValue(quint32(TranslateColor(syscolor::InfoBackground, pal)));
    const QVariant noPicture = QVariant::fromValue(QImage());
    return {
        field("ButtonStyle", &OwnerButtonProps::ButtonStyle, 1),
        field("ShowFocusRect", &OwnerButtonProps::ShowFocusRect, false),
        field("Font", &OwnerButtonProps::Font, ambientFont),
        field("BackColor", &OwnerButtonProps::BackColor, face),
        field("Enabled", &OwnerButtonProps::Enabled, true),
        field("Caption", &OwnerButtonProps::Caption, kDefaultCaption),
        field("Value", &OwnerButtonProps::value, false),
        field("MousePointer", &OwnerButtonProps::MousePointer, 0),
        field("HandPointer", &OwnerButtonProps::HandPointer, false),
        field("MouseIcon", &OwnerButtonProps::MouseIcon, noPicture),
        field("PictureNormal", &OwnerButtonProps::PictureNormal, noPicture),
        field("PictureHot", &OwnerButtonProps::PictureHot, noPicture),
        field("PictureDown", &OwnerButtonProps::PictureDown, noPicture),
        field("PictureShadow", &OwnerButtonProps::PictureShadow, false),
        field("PictureOpacity", &OwnerButtonProps::PictureOpacity, 255),
        field("PictureOpacityOnOver", &OwnerButtonProps::PictureOpacityOnOver, 255),
        field("DisabledPictureMode", &OwnerButtonProps::DisabledPictureMode, 0),
        field("PicturePushOnHover", &OwnerButtonProps::PicturePushOnHover, false),
        field("PictureEffectOnOver", &OwnerButtonProps::PictureEffectOnOver, 1),
        field("PictureEffectOnDown", &OwnerButtonProps::PictureEffectOnDown, 2),
        field("MaskColor", &OwnerButtonProps::MaskColor, QVariant::fromValue(StoredRgb(224, 224, 224))),
        field("UseMaskColor", &OwnerButtonProps::UseMaskColor, true),
        field("CaptionEffects", &OwnerButtonProps::CaptionEffects, 0),
        field("Mode", &OwnerButtonProps::Mode, 0),
        field("PictureAlign", &OwnerButtonProps::PictureAlign, 1),
        field("CaptionAlign", &OwnerButtonProps::CaptionAlign, 1),
        field("ForeColor", &OwnerButtonProps::ForeColor, text),
        field("ForeColorHover", &OwnerButtonProps::ForeColorHover, text),
        field("DropDownSeparator", &OwnerButtonProps::DropDownSeparator, false),
        field("TooltipTitle", &OwnerButtonProps::TooltipTitle, QString()),
        field("ToolTip", &OwnerButtonProps::ToolTip, QString()),
        field("TooltipIcon", &OwnerButtonProps::ToolTipIcon, 0),
        field("TooltipType", &OwnerButtonProps::ToolTipType, 0),
        field("TooltipBackColor", &OwnerButtonProps::TooltipBackColor, info),
        field("RightToLeft", &OwnerButtonProps::RightToLeft, false),
        field("DropDownSymbol", &OwnerButtonProps::DropDownSymbol, 0),
        field("ColorScheme", &OwnerButtonProps::ColorScheme, 0),
    };
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    // Images are compared by content, so two separate copies of a picture count as equal, and an
    // empty picture matches the empty default and is left out of the bag.
    if (a.metaType() == QMetaType::fromType<QImage>()) return a.value<QImage>() == b.value<QImage>();
    return a == b;
}

// After the 16-bit cast in ReadProps, 300 is held as 255, while 65535 wraps to -1 and is held as
// 0.
int clampByte(int v) { return std::clamp(v, 0, 255); }

} // namespace

// Each field is set, from the bag or from its default, so the result does not depend on the
// struct's own initial values for them. Apart from the opacities, numbers are taken without a
// range check, so code that switches on a style or alignment must cope with unknown ones.
OwnerButtonProps ReadProps(const PropertyBag& bag, const QFont& ambientFont, const QPalette& palette)
{
    OwnerButtonProps p;
    for (const Field& f : fields(ambientFont, palette)) {
        const auto it = bag.constFind(QLatin1String(f.key));
        f.set(p, it == bag.constEnd() ? f.def : *it);
    }
    // Opacities are read as 16-bit numbers and held as bytes.
    p.PictureOpacity = clampByte(qint16(p.PictureOpacity));
    p.PictureOpacityOnOver = clampByte(qint16(p.PictureOpacityOnOver));
    return p;
}

PropertyBag WriteProps(const OwnerButtonProps& p, const QFont& ambientFont, const QPalette& palette)
{
    PropertyBag bag;
    for (const Field& f : fields(ambientFont, palette)) {
        const QVariant v = f.get(p);
        // CaptionEffects is written even at its default; other keys only when they differ from it.
        // ReadProps fills the gaps again.
        if (std::strcmp(f.key, "CaptionEffects") == 0 || !sameValue(v, f.def)) bag.insert(QLatin1String(f.key), v);
    }
    return bag;
}

// Finds the character after a single ampersand, in lower case; a doubled one is a literal
// ampersand. "Save && &Exit" has its first at 5, doubled, so the search goes on from 7 and yields
// e. One doubled pair is stepped over at most. Without a key, or with the ampersand at the very
// end, the result is a null QChar.
QChar AccessKeyOf(const QString& caption)
{
    if (caption.size() < 2) return {};
    qsizetype at = caption.indexOf(QLatin1Char('&'));
    if (at < 0 || at == caption.size() - 1) return {};
    if (caption[at + 1] != QLatin1Char('&')) return caption[at + 1].toLower();
    at = caption.indexOf(QLatin1Char('&'), at + 2);
    if (at >= 0 && at + 1 < caption.size() && caption[at + 1] != QLatin1Char('&')) return caption[at + 1].toLower();
    return {};
}

QRegion ButtonRegion(int style, int width, int height)
{
    QRegion r(0, 0, width, height);
    int cut = 0;
    if (style == 2 || style == 3 || style == 7 || style == 9)
        cut = 1;
    else if (style == 6 || style == 10)
        cut = 2;
    // Below this size the corner cuts would overlap, so a 3-pixel-wide button with cut 2 stays a
    // full rectangle.
    if (cut == 0 || width < 2 * cut || height < 2 * cut) return r;
    // The rounding leaves out a small corner triangle: `cut` pixels of the
    // edge row, one fewer on the next.
    for (int row = 0; row < cut; ++row) {
        // With cut 2 and width 10, row 0 loses x 0, 1, 8 and 9, and row 1 loses 0 and 9; the inner
        // loop does the same to the mirrored rows at the bottom.
        const int n = cut - row;
        for (int y : {row, height - 1 - row}) {
            r -= QRegion(0, y, n, 1);
            r -= QRegion(width - n, y, n, 1);
        }
    }
    return r;
}

// Gives the anchor in the button's own coordinates, and flags telling which menu edge touches it.
// Alignments 1, 4 and 6 put the menu above the button and replace the caller's flags; the others
// keep them, adding RightAlign for 2 and 5. An unknown alignment gives no place at all, which the
// caller has to handle.
std::optional<PopupPlace> PlacePopup(int align, int w, int h, int flags)
{
    using namespace popupflag;
    switch (align) {
    case 0: return PopupPlace{{0, h}, flags};
    case 1: return PopupPlace{{0, 0}, BottomAlign};
    case 2: return PopupPlace{{0, 0}, flags | RightAlign};
    case 3: return PopupPlace{{w, 0}, flags};
    case 4: return PopupPlace{{0, 0}, RightAlign | BottomAlign};
    case 5: return PopupPlace{{0, h}, flags | RightAlign};
    case 6: return PopupPlace{{w, 0}, BottomAlign};
    case 7: return PopupPlace{{w, h}, flags};
    default: return std::nullopt;
    }
}

// Without flags the anchor is the menu's top left corner. RightAlign and BottomAlign make it the
// right or bottom edge, so the menu's size is taken off: alignment 1 with a menu of 120 by 80 goes
// from 0, 0 to 0, -80, just above the button.
QPoint PopupTopLeft(const PopupPlace& place, QSize menu)
{
    QPoint p = place.at;
    if (place.flags & popupflag::RightAlign) p.rx() -= menu.width();
    if (place.flags & popupflag::BottomAlign) p.ry() -= menu.height();
    return p;
}

} // namespace ui
