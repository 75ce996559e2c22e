/*
 * Draws a push button into an off-screen image and turns Qt's mouse, key and focus events into
 * calls on a behaviour object, b_, which answers through the callbacks built in hooks(). The
 * properties live in p_. Most setters store a value there and then ask for a fresh picture, which
 * paintSurface composes into surface_ and paintEvent merely copies to the screen. The visual state
 * read while painting comes from b_.f, so what the user sees follows the behaviour object and not
 * Qt's own idea of the widget. Both constructors must fill p_ before init, which reads it.
 */
#include "ui/windows/OwnerButton.h"

#include "platform/dialogs/MessageBoxes.h"
#include "ui/ButtonPaint.h"
#include "ui/Colour.h"
#include "ui/Picture.h"
#include "ui/windows/MousePointer.h"
#include "ui/windows/OwnerButtonTip.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QUrl>

namespace ui {

namespace {

// 220 twips, the smallest outer size either way.
constexpr int kMinSide = 15;

// Only the three main buttons have a code; extra ones such as back and forward are reported as 0.
int buttonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return mousebutton::Left;
    case Qt::RightButton: return mousebutton::Right;
    case Qt::MiddleButton: return mousebutton::Middle;
    default: return 0;
    }
}

// Centred, wrapped, "&" marking the access key; right-to-left reading comes
// from the painter's layout direction.
constexpr int kCaptionFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;

// The right and bottom edges of a LayoutBox are exclusive: left 4 and right 20 give a width of 16,
// covering columns 4 to 19.
QRect toRect(const LayoutBox& b) { return QRect(b.left, b.top, b.right - b.left, b.bottom - b.top); }

} // namespace

// The hooks are built while p_ still has its initial contents. That works because they are
// closures that read the members when called, not when made.
OwnerButton::OwnerButton(QWidget* parent) : QWidget(parent), b_(p_, hooks())
{
    p_ = NewControlProps(QStringLiteral("OwnerButton1"), palette());
    init();
}

OwnerButton::OwnerButton(const PropertyBag& saved, QWidget* parent) : QWidget(parent), b_(p_, hooks())
{
    p_ = ReadProps(saved, QWidget::font(), palette());
    init();
}

// Forgets the menu without deleting it: the button keeps only a pointer, and the menu stays with
// whoever made it.
OwnerButton::~OwnerButton() { UnsetPopupMenu(); }

void OwnerButton::init()
{
    // paintEvent covers the whole widget with surface_, so Qt can skip erasing the background
    // first, which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held, and a plain hover would
    // never reach b_.mouseMove.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(kMinSide, kMinSide);
    // The base class setters are named explicitly because they work on the widget; a resulting
    // change event comes back through changeEvent, which copies the value into p_ and redraws.
    QWidget::setFont(p_.Font);
    QWidget::setEnabled(p_.Enabled);
    updateAccessKey();
    updateCursor();
    applyRegion();
    Redraw();
}

// The closures capture this, so they are valid only as long as the button itself, which also holds
// b_. They are the way the behaviour object reaches the widget: drawing, signals, focus, tooltip
// and menu.
ButtonHooks OwnerButton::hooks()
{
    ButtonHooks h;
    h.redraw = [this] { paintSurface(); };
    h.click = [this] { emit Click(); };
    h.dblClick = [this] { emit DblClick(); };
    h.mouseEnter = [this] { emit MouseEnter(); };
    h.mouseLeave = [this] { emit MouseLeave(); };
    h.mouseDown = [this](int b, int s, float x, float y) { emit MouseDown(b, s, x, y); };
    h.mouseUp = [this](int b, int s, float x, float y) { emit MouseUp(b, s, x, y); };
    h.keyDown = [this](int k, int s) { emit KeyDown(k, s); };
    h.keyUp = [this](int k, int s) { emit KeyUp(k, s); };
    h.keyPress = [this](int c) { emit KeyPress(c); };
    h.clearOptionGroup = [this] { clearOptionGroup(); };
    h.showTooltip = [this] { showTooltip(); };
    h.showPopupMenu = [this] { showPopupMenu(); };
    // repaint draws at once, where update would only queue the drawing, so a changed look is on
    // screen before the caller goes on.
    h.processPending = [this] { repaint(); };
    h.moveFocus = [this](bool forward) { focusNextPrevChild(forward); };
    h.handCursor = [this] { setCursor(Qt::PointingHandCursor); };
    // Qt keeps the pointer's events with the widget while a button is held
    // and reports the leaving, so no explicit capture is taken.
    return h;
}

// ---- properties -------------------------------------------------------------

quint32 OwnerButton::BackColor() const { return p_.BackColor; }
void OwnerButton::setBackColor(quint32 c)
{
    p_.BackColor = c;
    // Choosing a colour by hand moves the button to scheme 3, except in style 4, which keeps its
    // scheme.
    if (p_.ButtonStyle != 4) p_.ColorScheme = 3;
    changed();
}
QString OwnerButton::Caption() const { return p_.Caption; }
void OwnerButton::setCaption(const QString& c)
{
    p_.Caption = c;
    // The access key and the size hint both derive from the caption, so both are renewed before
    // the redraw.
    updateAccessKey();
    updateGeometry();
    changed();
}
int OwnerButton::ButtonStyle() const { return p_.ButtonStyle; }
void OwnerButton::setButtonStyle(int s)
{
    p_.ButtonStyle = s;
    // The order matters: the scheme is reset for the new style first, so that the style defaults
    // are then applied to the final pair of style and scheme. The window shape depends on the
    // style too, hence the new region.
    ResetSchemeForStyle(p_);
    ApplyStyleDefaults(p_, palette());
    applyRegion();
    changed();
}
int OwnerButton::ColorScheme() const { return p_.ColorScheme; }
void OwnerButton::setColorScheme(int s)
{
    p_.ColorScheme = s;
    ApplyStyleDefaults(p_, palette());
    changed();
}
QImage OwnerButton::PictureNormal() const { return p_.PictureNormal; }
void OwnerButton::setPictureNormal(const QImage& pic)
{
    p_.PictureNormal = pic;
    // The hot and down pictures are variants of the normal one and go with it. Together with the
    // two setters below, this keeps either from being set while there is no normal picture.
    if (pic.isNull()) {
        p_.PictureHot = QImage();
        p_.PictureDown = QImage();
        applyRegion();
    }
    changed();
}
void OwnerButton::setPictureHot(const QImage& pic)
{
    // The first picture given becomes the normal one, whichever setter it came through; only a
    // later one is kept as the hot picture.
    if (p_.PictureNormal.isNull()) {
        p_.PictureNormal = pic;
        return;
    }
    p_.PictureHot = pic;
    changed();
}
void OwnerButton::setPictureDown(const QImage& pic)
{
    if (p_.PictureNormal.isNull()) {
        p_.PictureNormal = pic;
        return;
    }
    p_.PictureDown = pic;
    changed();
}

void OwnerButton::setCaptionAlign(int v) { p_.CaptionAlign = v; changed(); }
void OwnerButton::setDropDownSymbol(int v) { p_.DropDownSymbol = v; changed(); }
void OwnerButton::setDropDownSeparator(bool v) { p_.DropDownSeparator = v; changed(); }
void OwnerButton::setDisabledPictureMode(int v) { p_.DisabledPictureMode = v; changed(); }
void OwnerButton::setEnabledProperty(bool v)
{
    p_.Enabled = v;
    // p_.Enabled is written before this call because the change event it can raise redraws
    // straight away from p_.
    QWidget::setEnabled(v); // the change event redraws
    changed();
}
// p_.Font is not set here: the FontChange event copies the widget's font into it, updates the
// geometry and redraws.
void OwnerButton::setFontProperty(const QFont& f) { QWidget::setFont(f); }
void OwnerButton::setForeColor(quint32 v) { p_.ForeColor = v; changed(); }
void OwnerButton::setForeColorHover(quint32 v) { p_.ForeColorHover = v; changed(); }
void OwnerButton::setHandPointer(bool v)
{
    p_.HandPointer = v;
    // updateCursor honours the hand only while MousePointer is 0, so turning the hand on clears
    // any other pointer choice.
    if (v) p_.MousePointer = 0;
    updateCursor();
    changed();
}
void OwnerButton::setMaskColor(quint32 v) { p_.MaskColor = v; changed(); }
void OwnerButton::setMode(int m) { b_.setMode(m); }
void OwnerButton::setMouseIcon(const QImage& icon)
{
    p_.MouseIcon = icon;
    // A picture takes over from both the hand and the system shapes by selecting code 99; a null
    // picture returns to the default pointer and leaves HandPointer as it was.
    if (!icon.isNull()) {
        p_.HandPointer = false;
        p_.MousePointer = 99;
    } else {
        p_.MousePointer = 0;
    }
    updateCursor();
}
void OwnerButton::setMousePointer(int v)
{
    p_.MousePointer = v;
    updateCursor();
}
void OwnerButton::setPictureAlign(int v)
{
    p_.PictureAlign = v;
    // The alignment has no visible effect without a picture, so the redraw is saved.
    if (!p_.PictureNormal.isNull()) changed();
}
void OwnerButton::setPictureShadow(bool v) { p_.PictureShadow = v; changed(); }
void OwnerButton::setPictureEffectOnOver(int v) { p_.PictureEffectOnOver = v; changed(); }
void OwnerButton::setPictureEffectOnDown(int v) { p_.PictureEffectOnDown = v; changed(); }
void OwnerButton::setPicturePushOnHover(bool v) { p_.PicturePushOnHover = v; changed(); }
// Opacity is held to 0 to 255: 300 is stored as 255 and -5 as 0.
void OwnerButton::setPictureOpacity(int v) { p_.PictureOpacity = std::clamp(v, 0, 255); changed(); }
void OwnerButton::setPictureOpacityOnOver(int v) { p_.PictureOpacityOnOver = std::clamp(v, 0, 255); changed(); }
void OwnerButton::setRightToLeft(bool v) { p_.RightToLeft = v; changed(); }
void OwnerButton::setCaptionEffects(int v) { p_.CaptionEffects = v; changed(); }
void OwnerButton::setShowFocusRect(bool v) { p_.ShowFocusRect = v; }
void OwnerButton::setUseMaskColor(bool v)
{
    p_.UseMaskColor = v;
    if (!p_.PictureNormal.isNull()) changed();
}
void OwnerButton::setValue(bool v) { b_.setValue(v); }
void OwnerButton::setTooltipTitle(const QString& v) { p_.TooltipTitle = v; changed(); }
void OwnerButton::setToolTip(const QString& v) { p_.ToolTip = v; changed(); }
void OwnerButton::setTooltipBackColor(quint32 v) { p_.TooltipBackColor = v; changed(); }
void OwnerButton::setToolTipIcon(int v) { p_.ToolTipIcon = v; changed(); }
void OwnerButton::setToolTipType(int v) { p_.ToolTipType = v; changed(); }

PropertyBag OwnerButton::SavedProperties() const { return WriteProps(p_, QWidget::font(), palette()); }

qint64 OwnerButton::TranslateColor(quint32 colour) const { return ui::TranslateColor(colour, palette()); }

// Stored colours may name a system colour, so they are resolved against the current palette at
// each use and follow a palette change at the next redraw.
QRgb OwnerButton::rgb(quint32 stored) const { return TranslateToQRgb(stored, palette()); }

// The visual theme is the application's QStyle: any but the plain classic
// look counts as themed. Asked once per control.
bool OwnerButton::IsThemeActive()
{
    // A negative value means not asked yet. A style named "windows" in any letter case gives 0,
    // while "fusion", for example, gives 1; the answer then stays for the life of the control.
    if (themed_ < 0) {
        const QStyle* s = QApplication::style();
        themed_ = s && s->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0 ? 1 : 0;
    }
    return themed_ == 1;
}

void OwnerButton::updateAccessKey()
{
    // The old grab has to go first, or the letter of the previous caption would go on triggering
    // the button.
    if (shortcutId_ != 0) releaseShortcut(shortcutId_);
    shortcutId_ = 0;
    accessKey_ = AccessKeyOf(p_.Caption);
    // Qt's key codes for letters equal the upper-case characters, hence toUpper: the caption
    // "&save" is grabbed as Alt+S. A caption without an access key grabs nothing, and the id stays
    // 0.
    if (!accessKey_.isNull())
        shortcutId_ = grabShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(accessKey_.toUpper().unicode()))));
}

void OwnerButton::updateCursor()
{
    if (p_.HandPointer && p_.MousePointer == 0)
        setCursor(Qt::ArrowCursor); // the hand comes on press, release and double click
    else
        ApplyMousePointer(*this, p_.MousePointer, p_.MouseIcon);
}

// ---- drawing ----------------------------------------------------------------

void OwnerButton::Redraw() { b_.redraw(); }

// The mask cuts both the visible shape and the area that takes the mouse. It is computed from
// style and size, so it must be set again when either changes.
void OwnerButton::applyRegion() { setMask(ButtonRegion(p_.ButtonStyle, width(), height())); }

// Composes the complete button in surface_ and schedules a paint event to show it. Style 13 is
// handed to the application's QStyle; the other styles go to PaintButtonStyle, which gets a
// snapshot of the state and calls back for the content.
void OwnerButton::paintSurface()
{
    const int W = width(), H = height();
    // At least one pixel each way, since a QImage of zero size is null and cannot be painted on.
    if (surface_.size() != QSize(W, H)) surface_ = QImage(QSize(std::max(W, 1), std::max(H, 1)), QImage::Format_RGB32);
    surface_.fill(palette().color(QPalette::Window));
    const ButtonPalette pal = ButtonPalette::fromPalette(palette());

    if (p_.ButtonStyle == 13) {
        if (IsThemeActive()) {
            drawThemed();
            update();
            return;
        }
        // Without a theme the button becomes style 2 for good.
        p_.ButtonStyle = 2;
        // This writes to the property itself, so from now on the control reports and saves style
        // 2, and later redraws skip the theme test.
        p_.ColorScheme = 0;
        ApplyStyleDefaults(p_, palette());
    }
    ButtonPaintInput in;
    in.style = p_.ButtonStyle;
    in.scheme = p_.ColorScheme;
    in.back = rgb(p_.BackColor);
    in.state = b_.f.state;
    in.enabled = p_.Enabled;
    // The value counts as "on" only for a button with a mode; in mode 0 it is ignored, here and in
    // layoutAndDrawContent.
    in.on = p_.Mode != 0 && p_.value;
    in.pointerInside = b_.f.PointerInside;
    in.hasFocus = b_.f.HasFocus;
    in.shownAsDefault = b_.f.ShownAsDefault;
    in.windowActive = b_.f.WindowActive;
    in.buttonHeld = b_.f.ButtonHeld;
    in.showFocusRect = p_.ShowFocusRect;
    ButtonPaintHooks hooks;
    // The caption and pictures are drawn from inside PaintButtonStyle, at the moment it chooses,
    // and into the same surface_.
    hooks.content = [this] { layoutAndDrawContent(); };
    hooks.applyRegion = [this] { applyRegion(); };
    // The style painter can replace the text colour. It goes into p_ in stored form, so content
    // drawn afterwards in this same pass already uses it.
    hooks.setForeColor = [this](QRgb c) { p_.ForeColor = StoredFromQRgb(c); };
    PaintButtonStyle(surface_, in, pal, hooks);
    update();
}

void OwnerButton::drawThemed()
{
    surface_.fill(palette().color(QPalette::Button));
    // The focus look is for a button at rest in an active window; a hot or pressed one shows that
    // state instead.
    const bool focusLook = b_.f.state == VisualState::Normal && (b_.f.HasFocus || b_.f.ShownAsDefault) &&
                           b_.f.WindowActive;
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = QRect(0, 0, width(), height());
    // initFrom filled in Qt's own view of the widget. The flags are cleared and rebuilt from p_
    // and b_.f so the theme shows the state the behaviour object holds.
    opt.state = QStyle::State_None;
    if (p_.Enabled) opt.state |= QStyle::State_Enabled;
    if (p_.Enabled && b_.f.state == VisualState::Hot) opt.state |= QStyle::State_MouseOver;
    // The else belongs to the whole condition: a disabled button is raised even if its state still
    // says pressed.
    if (p_.Enabled && b_.f.state == VisualState::Pressed) opt.state |= QStyle::State_Sunken;
    else opt.state |= QStyle::State_Raised;
    if (p_.Enabled && focusLook) opt.state |= QStyle::State_HasFocus;
    if (b_.f.ShownAsDefault) opt.features |= QStyleOptionButton::DefaultButton;
    {
        // The painter lives in its own block because an image can have only one active painter,
        // and layoutAndDrawContent opens another on surface_.
        QPainter painter(&surface_);
        painter.setClipRect(opt.rect);
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &painter, this);
    }
    // A themed button takes its full rectangle, which removes any shape left by an earlier style.
    setMask(QRegion(0, 0, width(), height()));
    layoutAndDrawContent();
}

ButtonPicture OwnerButton::picture(const QImage& img) const
{
    ButtonPicture pic;
    pic.image = img;
    pic.isIcon = IsIconPicture(img);
    pic.alpha = img.hasAlphaChannel();
    return pic;
}

PictureOptions OwnerButton::pictureOptions() const
{
    PictureOptions o;
    o.enabled = p_.Enabled;
    o.state = b_.f.state;
    o.opacity = p_.PictureOpacity;
    o.opacityOnOver = p_.PictureOpacityOnOver;
    o.disabledMode = p_.DisabledPictureMode;
    o.effectOnOver = p_.PictureEffectOnOver;
    o.effectOnDown = p_.PictureEffectOnDown;
    o.useMaskColor = p_.UseMaskColor;
    // Only a plain colour, with a zero top byte, can be the mask: 0x00FF00FF is converted, while
    // 0x80000005, a system colour, gives no mask colour at all.
    if ((p_.MaskColor & 0xFF000000u) == 0)
        o.maskColor = QRgbFromStored(p_.MaskColor);
    else
        o.maskColor = std::nullopt;
    return o;
}

void OwnerButton::drawCaption(QPainter& painter, const QRect& r, QRgb colour, int dx, int dy)
{
    painter.setPen(QColor(colour));
    painter.drawText(r.translated(dx, dy), kCaptionFlags, p_.Caption);
}

// Picks the picture for the current state, lets LayoutContent place everything, then draws from
// back to front: separator, picture with its shadow, caption with its effect, drop-down glyph. The
// background must already be in surface_, because the separator takes its shades from it.
void OwnerButton::layoutAndDrawContent()
{
    const int W = width(), H = height();
    const VisualState st = b_.f.state;
    const bool on = p_.Mode != 0 && p_.value;
    const QImage* current = &p_.PictureNormal;
    // Pressed or switched on falls back from down to hot to normal, whichever is set first. This
    // test comes before the hover test, so a switched-on button keeps its down picture under the
    // pointer.
    if (st == VisualState::Pressed || on)
        current = !p_.PictureDown.isNull() ? &p_.PictureDown : !p_.PictureHot.isNull() ? &p_.PictureHot : &p_.PictureNormal;
    else if (st == VisualState::Hot && !p_.PictureHot.isNull())
        current = &p_.PictureHot;

    ContentLayoutInput li;
    li.width = W;
    li.height = H;
    li.style = p_.ButtonStyle;
    li.pressed = st == VisualState::Pressed;
    li.captionAlign = p_.CaptionAlign;
    li.captionBlank = p_.Caption.trimmed().isEmpty();
    li.pictureAlign = p_.PictureAlign;
    li.pictureNormalSet = !p_.PictureNormal.isNull();
    li.pictureWidth = current->isNull() ? 0 : current->width();
    li.pictureHeight = current->isNull() ? 0 : current->height();
    li.dropDownSymbol = p_.DropDownSymbol;
    li.dropDownSeparator = p_.DropDownSeparator;
    const QFontMetrics fm(QWidget::font());
    // Lets the layout ask how large the caption is when wrapped to a given width; the height of
    // 100000 is in effect unlimited. Wrapping and "&" are treated as in kCaptionFlags, so the
    // measured text matches the drawn one.
    const auto measure = [&](int w) {
        return fm.boundingRect(QRect(0, 0, std::max(w, 1), 100000), Qt::TextWordWrap | Qt::TextShowMnemonic, p_.Caption)
            .size();
    };
    const ContentLayout L = LayoutContent(li, measure, previousPicture_);
    // The layout's picture place is carried over to the next drawing as its input, so this call
    // must happen once per drawing and in order.
    previousPicture_ = L.keptPicture;

    // The separator is drawn before the press offset, against the caption's
    // unmoved place.
    const int pressShift = li.pressed && MovesWhenPressed(p_.ButtonStyle) ? 1 : 0;
    // Taking off the press shift keeps the separator from vanishing on a press: at W = 100 a
    // caption ending at 91 gives 92 > 91, and when pressed it ends at 92 and still gives 92 > 91.
    if (p_.DropDownSeparator && W - 8 > L.caption.right - pressShift) {
        // A darker column at W - 16 beside a lighter one at W - 15 reads as a groove. Both are
        // shaded from the background found at pixel (7, 7).
        DrawLine(surface_, W - 16, 3, W - 16, H - 3, ShiftColor(surface_.pixel(7, 7), -0.1f));
        DrawLine(surface_, W - 15, 3, W - 15, H - 3, ShiftColor(surface_.pixel(7, 7), 0.1f));
    }

    const PictureOptions po = pictureOptions();
    const ButtonPicture pic = picture(*current);
    const bool lifted = p_.PicturePushOnHover && st == VisualState::Hot;
    if (!pic.isNull()) {
        // On hover the picture seems to rise: a grey copy stays in its place and the picture
        // itself is drawn two pixels up and to the left.
        if (lifted) {
            DrawPicture(surface_, pic, L.picture.left, L.picture.top, po, qRgb(192, 192, 192));
            DrawPicture(surface_, pic, L.picture.left - 2, L.picture.top - 2, po);
        } else {
            DrawPicture(surface_, pic, L.picture.left, L.picture.top, po);
        }
        // The shadows, at offsets 2 and 1, overlap the picture already drawn, so it is drawn once
        // more on top. A lifted picture has its grey copy instead.
        if (p_.PictureShadow && !lifted) {
            const QRgb base = BlendColors(qRgb(128, 128, 128), rgb(p_.BackColor));
            DrawPicture(surface_, pic, L.picture.left + 2, L.picture.top + 2, po, ShiftColor(base, 0.05f));
            DrawPicture(surface_, pic, L.picture.left + 1, L.picture.top + 1, po, ShiftColor(base, -0.1f));
            DrawPicture(surface_, pic, L.picture.left, L.picture.top, po);
        }
    }

    // Opened only now, after the direct drawing on surface_ is finished, and used for all the text
    // and the glyph.
    QPainter painter(&surface_);
    painter.setFont(QWidget::font());
    if (p_.RightToLeft) painter.setLayoutDirection(Qt::RightToLeft);
    const QRect cap = toRect(L.caption);
    const QRgb grey = rgb(syscolor::GrayText);
    // This colour ignores hovering, unlike the text colour further down, so the drop-down glyph
    // keeps its colour under the pointer.
    const QRgb fore = p_.Enabled ? rgb(p_.ForeColor) : grey;
    // The effect is made of shifted copies laid under the caption: 1 is a lighter copy up and
    // left, 2 a lighter one down and right, 3 a grey one down and right, 4 and 5 a lighter or
    // darker outline. Other values draw the caption alone.
    if (p_.CaptionEffects >= 1 && p_.CaptionEffects <= 5) {
        const QRgb base = rgb(p_.BackColor);
        switch (p_.CaptionEffects) {
        case 1: drawCaption(painter, cap, ShiftColor(base, 0.14f), -1, -1); break;
        case 2: drawCaption(painter, cap, ShiftColor(base, 0.14f), 1, 1); break;
        case 3: drawCaption(painter, cap, qRgb(192, 192, 192), 1, 1); break;
        default: {
            const QRgb c = ShiftColor(base, p_.CaptionEffects == 4 ? 0.1f : -0.1f);
            // Four copies on the diagonals, one pixel out, surround the letters like an outline.
            for (QPoint d : {QPoint(1, 1), QPoint(1, -1), QPoint(-1, 1), QPoint(-1, -1)})
                drawCaption(painter, cap, c, d.x(), d.y());
        }
        }
        drawCaption(painter, cap, fore, 0, 0);
    }
    const QRgb text = !p_.Enabled ? grey : rgb(st == VisualState::Hot ? p_.ForeColorHover : p_.ForeColor);
    drawCaption(painter, cap, text, 0, 0);
    if (L.hasGlyph) drawGlyph(painter, L.glyph, fore);
}

// The drop-down symbols, drawn by us: the first digit of DropDownSymbol picks
// the shape, centred in the glyph box as a 14-pixel symbol cell would put it.
void OwnerButton::drawGlyph(QPainter& painter, const LayoutBox& g, QRgb colour)
{
    // Symbol 6 gives '6' and 12 gives '1'. A negative number gives '-', which matches no case, so
    // nothing is drawn.
    const QChar digit = QString::number(p_.DropDownSymbol).at(0);
    const int cx = g.left + 7, cy = g.top + 7;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The solid shapes are filled without a pen, whose outline would make them a pixel larger;
    // cases 1 and 2 are line drawings and switch to a pen without a brush.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(colour));
    auto tri = [&](QPoint a, QPoint b, QPoint c) { painter.drawPolygon(QPolygon({a, b, c})); };
    switch (digit.unicode()) {
    case '0': painter.drawRect(cx - 4, cy + 2, 8, 2); break;                        // minimise
    case '1': painter.setPen(QColor(colour)); painter.setBrush(Qt::NoBrush);
              painter.drawRect(cx - 4, cy - 4, 8, 8); painter.drawLine(cx - 4, cy - 3, cx + 4, cy - 3); break;
    case '2': painter.setPen(QColor(colour)); painter.setBrush(Qt::NoBrush);
              painter.drawRect(cx - 4, cy - 1, 6, 5); painter.drawRect(cx - 2, cy - 4, 6, 5); break;
    case '3': tri({cx + 2, cy - 4}, {cx + 2, cy + 4}, {cx - 2, cy}); break;           // left
    case '4': tri({cx - 2, cy - 4}, {cx - 2, cy + 4}, {cx + 2, cy}); break;           // right
    case '5': tri({cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 2}); break;           // up
    case '6': tri({cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}); break;           // down
    case '7': tri({cx - 3, cy - 1}, {cx + 3, cy - 1}, {cx, cy + 2}); break;           // small down
    case '8': tri({cx - 3, cy + 2}, {cx + 3, cy + 2}, {cx, cy - 1}); break;           // small up
    case '9': tri({cx + 1, cy - 3}, {cx + 1, cy + 3}, {cx - 2, cy}); break;           // small left
    default: break;
    }
    painter.restore();
}

QSize OwnerButton::sizeHint() const
{
    const QFontMetrics fm(QWidget::font());
    // Measured without wrapping, so the hint is for the caption as its own line breaks leave it. A
    // caption of 50 by 16 pixels asks for 74 by 28; one 20 wide asks for the minimum width of 60.
    const QRect r = fm.boundingRect(QRect(0, 0, 1000, 1000), Qt::TextShowMnemonic, p_.Caption);
    return QSize(std::max(r.width() + 24, 60), std::max(r.height() + 12, 25));
}

// ---- events -----------------------------------------------------------------

bool OwnerButton::event(QEvent* e)
{
    if (e->type() == QEvent::Shortcut) {
        auto* se = static_cast<QShortcutEvent*>(e);
        // A grabbed key arrives as a Shortcut event carrying the id from grabShortcut. Other ids
        // fall through to the base class.
        if (se->shortcutId() == shortcutId_) {
            b_.accessKey(accessKey_.unicode());
            return true;
        }
    }
    return QWidget::event(e);
}

void OwnerButton::paintEvent(QPaintEvent*)
{
    // Normally surface_ is already up to date and is just copied; it is composed here only if its
    // size no longer fits the widget.
    if (surface_.size() != size()) paintSurface();
    QPainter p(this);
    p.drawImage(0, 0, surface_);
}

void OwnerButton::resizeEvent(QResizeEvent*)
{
    applyRegion();
    Redraw();
}

void OwnerButton::mousePressEvent(QMouseEvent* e)
{
    const QPointF at = e->position();
    b_.mousePress(buttonOf(e->button()), shiftOf(e->modifiers()), float(at.x()), float(at.y()));
}

void OwnerButton::mouseReleaseEvent(QMouseEvent* e)
{
    const QPointF at = e->position();
    // The size goes along with the position so that b_ can tell a release over the button from one
    // outside it; Qt still delivers the latter here while the button is held.
    b_.mouseRelease(buttonOf(e->button()), shiftOf(e->modifiers()), float(at.x()), float(at.y()), width(), height());
}

void OwnerButton::mouseDoubleClickEvent(QMouseEvent*) { b_.doubleClick(); }

void OwnerButton::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF at = e->position();
    b_.mouseMove(float(at.x()), float(at.y()), width(), height());
}

// The pointer left: the movement outside that a captured pointer would report.
void OwnerButton::leaveEvent(QEvent*)
{
    // (-1, -1) lies outside a button of whatever size. The test avoids reporting a departure that
    // a move outside, with a button held, has already reported.
    if (b_.f.PointerInside) b_.mouseMove(-1, -1, width(), height());
}

void OwnerButton::keyPressEvent(QKeyEvent* e)
{
    // Holding Space sends repeated presses; dropping them makes it one long press. Other keys may
    // repeat.
    if (e->isAutoRepeat() && e->key() == Qt::Key_Space) return;
    b_.keyDown(keyCodeOf(e->key()), shiftOf(e->modifiers()));
    const QString t = e->text();
    // The key code is reported first and the character after it, and only for keys that produce
    // text; arrows and function keys stop at keyDown.
    if (!t.isEmpty() && t.at(0).unicode() != 0) b_.keyPress(t.at(0).unicode());
}

void OwnerButton::keyReleaseEvent(QKeyEvent* e)
{
    // Qt also sends releases between auto-repeated presses. Only the real one, when the key comes
    // up, may count.
    if (e->isAutoRepeat()) return;
    b_.keyUp(keyCodeOf(e->key()), shiftOf(e->modifiers()));
}

void OwnerButton::focusInEvent(QFocusEvent*) { b_.focusIn(); }

void OwnerButton::focusOutEvent(QFocusEvent*)
{
    b_.focusOut();
    if (tip_) tip_->hide();
}

void OwnerButton::changeEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::EnabledChange:
        // isEnabled is also false when a parent is disabled, so the button turns grey together
        // with its container.
        p_.Enabled = isEnabled();
        Redraw();
        break;
    case QEvent::FontChange:
        // The font may have been set directly or inherited from a parent; copying it here keeps
        // the property in step, and the new text size calls for a new size hint.
        p_.Font = QWidget::font();
        updateGeometry();
        Redraw();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        Redraw();
        break;
    default:
        break;
    }
    QWidget::changeEvent(e);
}

// Only our own tooltip shows over the button.
void OwnerButton::showEvent(QShowEvent*) { QWidget::setToolTip(QString()); }
// While the button is hidden, Qt's own tooltip property holds the text; showEvent empties it so
// that two tips cannot appear.
void OwnerButton::hideEvent(QHideEvent*) { QWidget::setToolTip(p_.ToolTip); }

void OwnerButton::Subclass_WndProc(quint32 uMsg, quint32 wParam) { b_.windowMessage(uMsg, wParam); }

// ---- tooltip, menu, option groups ------------------------------------------

void OwnerButton::showTooltip()
{
    // No tip for a disabled or pressed button, nor just after its menu has closed.
    if (!p_.Enabled || b_.f.MenuJustClosed || b_.f.state == VisualState::Pressed) return;
    // At most one tip exists per button, so the previous one goes before a new one is made with
    // the current properties.
    delete tip_;
    OwnerButtonTip::Content c;
    c.text = p_.ToolTip;
    c.title = p_.TooltipTitle;
    // The icon is tied to the title: without a title, none is shown.
    c.icon = p_.TooltipTitle.isEmpty() ? 0 : p_.ToolTipIcon;
    c.balloon = p_.ToolTipType == 1;
    c.rightToLeft = p_.RightToLeft;
    // A stored 0 means no colour was chosen and leaves the tip's own background.
    if (p_.TooltipBackColor != 0) c.back = QColor(rgb(p_.TooltipBackColor));
    tip_ = new OwnerButtonTip(this, c);
}

// A null menu is ignored and leaves an earlier one attached; UnsetPopupMenu is the way to detach.
// The menu and its default item are only pointed to and must stay alive while attached.
void OwnerButton::SetPopupMenu(QMenu* menu, int align, int flags, QAction* defaultItem)
{
    if (!menu) return;
    popupMenu_ = menu;
    popupAlign_ = align;
    popupFlags_ = flags;
    popupDefault_ = defaultItem;
    b_.f.MenuAttached = true;
}

void OwnerButton::UnsetPopupMenu()
{
    popupMenu_ = nullptr;
    popupDefault_ = nullptr;
    b_.f.MenuAttached = false;
    b_.f.MenuJustClosed = false;
}

void OwnerButton::showPopupMenu()
{
    if (!popupMenu_) return;
    b_.f.MenuShowing = true;
    const std::optional<PopupPlace> place = PlacePopup(popupAlign_, width(), height(), popupFlags_);
    // No place for these settings means no menu, so the showing mark is taken back before leaving.
    if (!place) {
        b_.f.MenuShowing = false;
        return;
    }
    // The flags PlacePopup settled on are kept and are its input the next time the menu opens.
    popupFlags_ = place->flags;
    popupMenu_->setDefaultAction(popupDefault_);
    const QPoint at = PopupTopLeft(*place, popupMenu_->sizeHint());
    // exec runs its own event loop and returns only when the menu has closed. The pointer may have
    // moved meanwhile, so its place is looked up afresh to tell b_ whether it is over this button.
    popupMenu_->exec(mapToGlobal(at));
    b_.menuClosed(QApplication::widgetAt(QCursor::pos()) == this);
}

void OwnerButton::clearOptionGroup()
{
    QWidget* container = parentWidget();
    if (!container) return;
    // An option group is the set of mode 2 buttons with the same direct parent; two groups in one
    // window therefore need separate containers. Without a parent there is no group.
    for (OwnerButton* other : container->findChildren<OwnerButton*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->Mode() == 2) other->setValue(false);
}

void OwnerButton::OpenWebsite(const QString& sAddress) { QDesktopServices::openUrl(QUrl::fromUserInput(sAddress)); }

void OwnerButton::About()
{
    box::MsgBox(QStringLiteral("OwnerButton 1.0\n本程序自绘按钮，收银系统开发组编写。"), box::vbInformation,
                QStringLiteral("About"));
}

// Builds the button through the saved-properties constructor, not the setters: setBackColor would
// change the requested scheme to 3 in styles other than 4. The parent owns the result; with a null
// parent the caller does.
OwnerButton* PlacedOwnerButton(QWidget* parent, const QString& caption, int style, int scheme, quint32 backColor)
{
    const PropertyBag saved{{QStringLiteral("Caption"), caption},
                            {QStringLiteral("ButtonStyle"), style},
                            {QStringLiteral("ColorScheme"), scheme},
                            {QStringLiteral("BackColor"), backColor}};
    return new OwnerButton(saved, parent);
}

} // namespace ui
