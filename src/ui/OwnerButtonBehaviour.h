#pragma once
// The owner-drawn button's visual state machine: what mouse, keyboard, focus,
// access keys and window activation do to VisualState and the flags, which
// events go to the host and when Click is raised in each Mode. No widget here:
// the widget turns its Qt events into these calls and does what the hooks ask
// (repaint, tooltip, popup menu, focus moves), so the rules test on their own.

#include "ui/OwnerButtonProps.h"
#include "ui/PictureCompose.h"

#include <functional>

namespace ui {

// Mouse buttons and shift states as the events carry them.
namespace mousebutton {
constexpr int Left = 1, Right = 2, Middle = 4;
}
namespace shiftkey {
constexpr int Shift = 1, Ctrl = 2, Alt = 4;
}
namespace keycode {
constexpr int Enter = 13, Esc = 27, Space = 32, Left = 37, Up = 38, Right = 39, Down = 40;
}

// Qt's keys and modifiers as the key codes and shift states the events carry
// (both Enter keys are Enter).
int keyCodeOf(int qtKey);
int shiftOf(Qt::KeyboardModifiers modifiers);

struct ButtonFlags {
    VisualState state = VisualState::Normal;
    bool ButtonHeld = false;
    bool PointerInside = false;
    bool HasFocus = false;
    bool ShownAsDefault = false;
    bool WindowActive = false;
    bool SpaceHeld = false;
    bool MenuAttached = false;
    bool MenuJustClosed = false;
    bool MenuShowing = false;
    int LastButton = 0;
    int LastShift = 0;
    float LastX = 0, LastY = 0;
};

// What the state machine asks of its widget and raises to the host. Any hook
// may be left empty.
struct ButtonHooks {
    std::function<void()> redraw;
    std::function<void()> click, dblClick, mouseEnter, mouseLeave;
    std::function<void(int button, int shift, float x, float y)> mouseDown, mouseUp;
    std::function<void(int keyCode, int shift)> keyDown, keyUp;
    std::function<void(int keyAscii)> keyPress;
    std::function<void()> clearOptionGroup; // the other option buttons of the container
    std::function<void()> showTooltip;
    std::function<void()> showPopupMenu;
    std::function<void()> processPending;   // paint the new look before the host's handler
    std::function<void(bool take)> capture;
    std::function<void(bool forward)> moveFocus;
    std::function<void()> handCursor;       // set while HandPointer is True
};

class ButtonBehaviour {
public:
    ButtonBehaviour(OwnerButtonProps& props, ButtonHooks hooks) : p_(props), h_(std::move(hooks)) {}

    ButtonFlags f;

    // Repaints; a set check or option button of a style other than 0 and 6
    // shows Pressed.
    void redraw();

    void mouseMove(float x, float y, int width, int height);
    void mousePress(int button, int shift, float x, float y);
    void mouseRelease(int button, int shift, float x, float y, int width, int height);
    void doubleClick();
    void keyDown(int keyCode, int shift);
    void keyUp(int keyCode, int shift);
    void keyPress(int keyAscii);
    void accessKey(int keyAscii);
    void focusIn();
    void focusOut();
    // The popup menu closed; `overButton` when the pointer is over the button.
    void menuClosed(bool overButton);
    // WM_ACTIVATE and friends, as numbers.
    void windowMessage(quint32 msg, quint32 wParam);

    void setMode(int mode);
    void setValue(bool value);

private:
    void setState(VisualState s); // redraws when it changes
    void applyModeClick();
    bool menu() const { return f.MenuAttached; }
    void call(const std::function<void()>& fn) { if (fn) fn(); }
    void hand() { if (p_.HandPointer) call(h_.handCursor); }

    OwnerButtonProps& p_;
    ButtonHooks h_;
};

} // namespace ui
