#pragma once

#include "ui/OwnerButtonBehaviour.h"
#include "ui/OwnerButtonProps.h"
#include "ui/PictureCompose.h"
#include "ui/ButtonPaintLayout.h"
#include "ui/windows/OwnerButtonTip.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;

namespace ui {

// The program's own painted command button. Colours are stored values: an
// RGB value as 0x00BBGGRR or a system-colour code (0x80000000 | index).
// Host windows handle Click and set Caption, BackColor and PictureNormal.
//
// Each property setter stores the value and repaints; the rules of the
// states and events live in ButtonBehaviour, the stored form in
// OwnerButtonProps. The whole face is painted into an image on every redraw
// (no caching between redraws) and the paint event only shows that image.
class OwnerButton : public QWidget {
    Q_OBJECT
public:
    explicit OwnerButton(QWidget* parent = nullptr);
    // A control read from a saved form (keys missing take their defaults).
    OwnerButton(const PropertyBag& saved, QWidget* parent = nullptr);
    ~OwnerButton() override;

    quint32 BackColor() const;
    void setBackColor(quint32 New_BackColor);
    QString Caption() const;
    void setCaption(const QString& New_Caption);
    int ButtonStyle() const;
    void setButtonStyle(int New_ButtonStyle);
    int ColorScheme() const;
    void setColorScheme(int scheme);
    QImage PictureNormal() const;
    void setPictureNormal(const QImage& New_Picture);

    int CaptionAlign() const { return p_.CaptionAlign; }
    void setCaptionAlign(int New_CaptionAlign);
    int DropDownSymbol() const { return p_.DropDownSymbol; }
    void setDropDownSymbol(int New_Align);
    bool DropDownSeparator() const { return p_.DropDownSeparator; }
    void setDropDownSeparator(bool New_Value);
    int DisabledPictureMode() const { return p_.DisabledPictureMode; }
    void setDisabledPictureMode(int mode);
    bool Enabled() const { return p_.Enabled; }
    void setEnabledProperty(bool New_Enabled);
    QFont Font() const { return p_.Font; }
    void setFontProperty(const QFont& New_Font);
    quint32 ForeColor() const { return p_.ForeColor; }
    void setForeColor(quint32 New_ForeColor);
    quint32 ForeColorHover() const { return p_.ForeColorHover; }
    void setForeColorHover(quint32 New_ForeColorHover);
    bool HandPointer() const { return p_.HandPointer; }
    void setHandPointer(bool New_HandPointer);
    WId hwnd() { return winId(); }
    quint32 MaskColor() const { return p_.MaskColor; }
    void setMaskColor(quint32 New_MaskColor);
    int Mode() const { return p_.Mode; }
    void setMode(int mode);
    QImage MouseIcon() const { return p_.MouseIcon; }
    void setMouseIcon(const QImage& New_Icon);
    int MousePointer() const { return p_.MousePointer; }
    void setMousePointer(int New_Cursor);
    QImage PictureHot() const { return p_.PictureHot; }
    void setPictureHot(const QImage& New_Hot);
    QImage PictureDown() const { return p_.PictureDown; }
    void setPictureDown(const QImage& New_Down);
    int PictureAlign() const { return p_.PictureAlign; }
    void setPictureAlign(int New_PictureAlign);
    bool PictureShadow() const { return p_.PictureShadow; }
    void setPictureShadow(bool New_Shadow);
    int PictureEffectOnOver() const { return p_.PictureEffectOnOver; }
    void setPictureEffectOnOver(int New_Effect);
    int PictureEffectOnDown() const { return p_.PictureEffectOnDown; }
    void setPictureEffectOnDown(int New_Effect);
    bool PicturePushOnHover() const { return p_.PicturePushOnHover; }
    void setPicturePushOnHover(bool v);
    int PictureOpacity() const { return p_.PictureOpacity; }
    void setPictureOpacity(int New_Opacity);
    int PictureOpacityOnOver() const { return p_.PictureOpacityOnOver; }
    void setPictureOpacityOnOver(int New_Opacity);
    bool RightToLeft() const { return p_.RightToLeft; }
    void setRightToLeft(bool v);
    int CaptionEffects() const { return p_.CaptionEffects; }
    void setCaptionEffects(int New_Effects);
    bool ShowFocusRect() const { return p_.ShowFocusRect; }
    void setShowFocusRect(bool New_ShowFocusRect);
    bool UseMaskColor() const { return p_.UseMaskColor; }
    void setUseMaskColor(bool New_UseMaskColor);
    bool value() const { return p_.value; }
    void setValue(bool v);
    QString TooltipTitle() const { return p_.TooltipTitle; }
    void setTooltipTitle(const QString& New_title);
    QString ToolTip() const { return p_.ToolTip; }
    void setToolTip(const QString& New_Tooltip);
    quint32 TooltipBackColor() const { return p_.TooltipBackColor; }
    void setTooltipBackColor(quint32 New_Color);
    int ToolTipIcon() const { return p_.ToolTipIcon; }
    void setToolTipIcon(int lTooltipIcon);
    int ToolTipType() const { return p_.ToolTipType; }
    void setToolTipType(int lNewTTType);

    // Window messages of the control's window and its top-level window
    // (activation, colour and theme changes, mouse leave), by number.
    void Subclass_WndProc(quint32 uMsg, quint32 wParam);
    // Attaches `menu` (ignored when null): PopupAlign 0..7 chooses where it
    // opens, `flags` 8 right-aligned, 32 bottom-aligned; `defaultItem` is
    // shown as the menu's default.
    void SetPopupMenu(QMenu* menu, int align, int flags = 0, QAction* defaultItem = nullptr);
    void UnsetPopupMenu();
    void OpenWebsite(const QString& sAddress);
    void About();

    // Repaints everything for the current state and properties.
    void Redraw();
    // The whole property set as it would be saved.
    PropertyBag SavedProperties() const;

    // Colour arithmetic against this control's palette.
    qint64 TranslateColor(quint32 colour) const;
    bool IsThemeActive();

    // Read-only views for tests and hosts that draw around the button.
    VisualState visualState() const { return b_.f.state; }
    const ButtonFlags& flags() const { return b_.f; }
    QChar accessKey() const { return accessKey_; }
    OwnerButtonTip* tooltipWindow() const { return tip_; }
    QSize sizeHint() const override;

signals:
    void Click();
    void DblClick();
    void MouseEnter();
    void MouseLeave();
    void MouseMove(int Button, int Shift, float X, float Y); // declared, never raised
    void MouseUp(int Button, int Shift, float X, float Y);
    void MouseDown(int Button, int Shift, float X, float Y);
    void KeyDown(int KeyCode, int Shift);
    void KeyUp(int KeyCode, int Shift);
    void KeyPress(int KeyAcsii);

protected:
    bool event(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void changeEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void init();
    ButtonHooks hooks();
    void paintSurface();
    void applyRegion();
    void drawThemed();
    void layoutAndDrawContent();
    void drawCaption(QPainter& painter, const QRect& r, QRgb colour, int dx, int dy);
    void drawGlyph(QPainter& painter, const LayoutBox& g, QRgb colour);
    ButtonPicture picture(const QImage& img) const;
    PictureOptions pictureOptions() const;
    void updateAccessKey();
    void updateCursor();
    void showTooltip();
    void showPopupMenu();
    void clearOptionGroup();
    void changed() { Redraw(); }
    QRgb rgb(quint32 stored) const;

    OwnerButtonProps p_;
    ButtonBehaviour b_;
    QImage surface_;
    LayoutBox previousPicture_;
    QChar accessKey_;
    int shortcutId_ = 0;
    QPointer<OwnerButtonTip> tip_;
    QPointer<QMenu> popupMenu_;
    QPointer<QAction> popupDefault_;
    int popupAlign_ = 0;
    int popupFlags_ = 0;
    int themed_ = -1; // the theme test, taken once: -1 not yet, 0 no, 1 yes
};

// A button as a window's design places it: style, colour scheme and back
// colour read as a saved form holds them, so the scheme stays as designed
// (setting BackColor afterwards would make it custom).
OwnerButton* PlacedOwnerButton(QWidget* parent, const QString& caption, int style, int scheme, quint32 backColor);

} // namespace ui
