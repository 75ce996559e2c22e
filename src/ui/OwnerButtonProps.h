#pragma once
// The owner-drawn button's properties without a widget: their stored form,
// the defaults of a new control and of a saved form, the style defaults, the
// access key taken from the caption, the window shape and where a popup menu
// opens. The widget (ui/windows/OwnerButton.h) holds one OwnerButtonProps and
// reads and writes it through these functions.
//
// Colours are stored values: an RGB value as 0x00BBGGRR or a system-colour
// code 0x80000000 | index. They become QRgb only through TranslateColor, at
// the moment of drawing, so a system colour follows the palette.

#include <QChar>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QRegion>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace ui {

// System-colour codes the button uses.
namespace syscolor {
constexpr quint32 AppWorkspace = 0x8000000Cu;
constexpr quint32 ButtonFace = 0x8000000Fu;
constexpr quint32 GrayText = 0x80000011u;
constexpr quint32 ButtonText = 0x80000012u;
constexpr quint32 InfoBackground = 0x80000018u;
} // namespace syscolor

// RGB(r, g, b) as stored (0x00BBGGRR).
constexpr quint32 StoredRgb(int r, int g, int b)
{
    return quint32(r & 0xff) | (quint32(g & 0xff) << 8) | (quint32(b & 0xff) << 16);
}
quint32 StoredFromQRgb(QRgb c);
QRgb QRgbFromStored(quint32 stored);

// A stored colour as its current RGB value (still 0x00BBGGRR); an RGB value
// comes back unchanged, a system colour from the palette. -1 when the value
// is neither (a system index the platform does not have, or stray high bits).
qint64 TranslateColor(quint32 colour, const QPalette& palette);
// The same as a QRgb for drawing; an untranslatable colour draws as
// 0xFFFFFF, which is what -1 amounts to when used as a colour.
QRgb TranslateToQRgb(quint32 colour, const QPalette& palette);

struct OwnerButtonProps {
    quint32 BackColor = 0;
    int ButtonStyle = 13;
    QString Caption;
    int CaptionAlign = 1;
    int DropDownSymbol = 0;
    bool DropDownSeparator = false;
    int DisabledPictureMode = 0;
    bool Enabled = true;
    QFont Font;
    quint32 ForeColor = 0;
    quint32 ForeColorHover = 0;
    bool HandPointer = false;
    quint32 MaskColor = StoredRgb(224, 224, 224);
    int Mode = 0;
    QImage MouseIcon;
    int MousePointer = 0;
    QImage PictureNormal;
    QImage PictureHot;
    QImage PictureDown;
    int PictureAlign = 1;
    bool PictureShadow = false;
    int PictureEffectOnOver = 0;
    int PictureEffectOnDown = 0;
    bool PicturePushOnHover = false;
    int PictureOpacity = 255;
    int PictureOpacityOnOver = 255;
    bool RightToLeft = false;
    int CaptionEffects = 0;
    bool ShowFocusRect = false;
    bool UseMaskColor = true;
    bool value = false;
    QString TooltipTitle;
    QString ToolTip;
    quint32 TooltipBackColor = 0;
    int ToolTipIcon = 0;
    int ToolTipType = 0;
    int ColorScheme = 0;
};

// The caption a saved form without a "Caption" key reads, and the one not
// written: one value for both sides, so a saved default comes back as it was.
inline const QString kDefaultCaption = QStringLiteral("OwnerButton");

// ColorScheme from ButtonStyle: 2 for styles 3 and 9, 0 for 0, 1, 2, 4, 6, 7,
// 8 and 10, unchanged otherwise.
void ResetSchemeForStyle(OwnerButtonProps& p);
// BackColor (by style and scheme), ForeColor, ShowFocusRect and, for style 4,
// PicturePushOnHover. System colours are taken as RGB at the moment of the call.
void ApplyStyleDefaults(OwnerButtonProps& p, const QPalette& palette);

// A control as newly placed: style 13, the display name as caption, font
// face "宋体", then the scheme and style defaults.
OwnerButtonProps NewControlProps(const QString& displayName, const QPalette& palette);

// The saved property set: keys and defaults of the property table. Pictures
// are QImage values, the font a QFont; a value equal to its default is not
// written (CaptionEffects always is). Reading runs no style defaults: the
// stored colours stand.
using PropertyBag = QVariantMap;
OwnerButtonProps ReadProps(const PropertyBag& bag, const QFont& ambientFont, const QPalette& palette);
PropertyBag WriteProps(const OwnerButtonProps& p, const QFont& ambientFont, const QPalette& palette);

// The access key of a caption, lower case; a null QChar when it has none.
// "&Save" → s; "A&&B" → none; "&&Save &As" → a; "Save&" → none.
QChar AccessKeyOf(const QString& caption);

// The window shape for a style on a W × H button: styles 2, 3, 7 and 9 the
// rectangle with a 3 × 3 corner rounding, 6 and 10 with 4 × 4, the others
// the whole rectangle.
QRegion ButtonRegion(int style, int width, int height);

// Where the popup menu opens for PopupAlign 0..7, as the point relative to
// the button's top left and the alignment flags (8 right-aligned, 32
// bottom-aligned: the menu's right or bottom edge goes to the point). Any
// other alignment shows no menu.
namespace popupflag {
constexpr int RightAlign = 8;
constexpr int BottomAlign = 32;
} // namespace popupflag
struct PopupPlace {
    QPoint at;
    int flags = 0;
    bool operator==(const PopupPlace&) const = default;
};
std::optional<PopupPlace> PlacePopup(int align, int width, int height, int flags);
// The menu's top left for a placement and the menu's size.
QPoint PopupTopLeft(const PopupPlace& place, QSize menuSize);

} // namespace ui
