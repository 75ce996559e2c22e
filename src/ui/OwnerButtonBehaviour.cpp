/*
 * Keeps the button's look and held-down flags in step with input, and tells the host about it
 * through the hooks. Handlers update the flags in f first, then choose a VisualState, then repaint
 * through redraw, which may itself turn the state into Pressed for a set button. A click by mouse
 * or Space applies the mode before the click hook runs, so the host sees the new value. Flags
 * carry over between calls: a press is finished by mouseRelease, and a Space press by keyUp.
 */
#include "ui/OwnerButtonBehaviour.h"

namespace ui {

// Keys without a case pass through unchanged; Qt's letter keys already equal their upper-case
// ASCII codes, so Key_A stays 65.
int keyCodeOf(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return keycode::Enter;
    case Qt::Key_Escape: return keycode::Esc;
    case Qt::Key_Space: return keycode::Space;
    case Qt::Key_Left: return keycode::Left;
    case Qt::Key_Up: return keycode::Up;
    case Qt::Key_Right: return keycode::Right;
    case Qt::Key_Down: return keycode::Down;
    default: return key;
    }
}

// The bits add up: Shift with Alt gives 5. keyDown compares with Alt alone, so Ctrl+Alt+Space (6)
// still presses the button.
int shiftOf(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? shiftkey::Shift : 0) | (m & Qt::ControlModifier ? shiftkey::Ctrl : 0) |
           (m & Qt::AltModifier ? shiftkey::Alt : 0);
}

void ButtonBehaviour::redraw()
{
    // This only ever adds Pressed. Code that clears the value must set another state first, and
    // callers must read f.state again afterwards.
    if (p_.Mode != 0 && p_.value && p_.ButtonStyle != 0 && p_.ButtonStyle != 6) f.state = VisualState::Pressed;
    call(h_.redraw);
}

// Skips the repaint when the state stays the same. Handlers that also changed the value write
// f.state and call redraw directly instead.
void ButtonBehaviour::setState(VisualState s)
{
    if (f.state == s) return;
    f.state = s;
    redraw();
}

void ButtonBehaviour::applyModeClick()
{
    if (p_.Mode == 1) {
        p_.value = !p_.value;
    } else if (p_.Mode == 2) {
        // The group is cleared first, so the value set next stands whatever the hook cleared.
        call(h_.clearOptionGroup);
        p_.value = true;
    }
}

void ButtonBehaviour::mouseMove(float x, float y, int w, int h)
{
    // The edges count as inside here, but not in mouseRelease: at x = 0 the button turns hot, yet
    // a release there raises no click.
    const bool inside = x >= 0 && x <= w && y >= 0 && y <= h;
    if (inside) {
        if (h_.capture) h_.capture(true);
        f.PointerInside = true;
        call(h_.mouseEnter);
    } else {
        if (h_.capture) h_.capture(false);
        f.PointerInside = false;
    }
    // While Space is down the look belongs to the keyboard; the pointer only updates
    // PointerInside, which keyUp reads.
    if (f.SpaceHeld) return;
    if (inside && f.ButtonHeld) {
        setState(VisualState::Pressed);
    } else if (inside) {
        if (f.state != VisualState::Hot) {
            f.state = VisualState::Hot;
            redraw();
            // redraw may have turned Hot into Pressed for a set button, and then no tooltip is
            // asked for.
            if (f.state != VisualState::Pressed) call(h_.showTooltip);
        }
    } else {
        setState(VisualState::Normal);
    }
}

void ButtonBehaviour::mousePress(int button, int shift, float x, float y)
{
    // Kept for doubleClick, which replays the press with these values.
    f.LastButton = button;
    f.LastShift = shift;
    f.LastX = x;
    f.LastY = y;
    hand();
    if (button != mousebutton::Left && !f.MenuJustClosed) return;
    f.HasFocus = true;
    f.ButtonHeld = true;
    if (!f.SpaceHeld) setState(VisualState::Pressed);
    if (!menu()) {
        if (h_.mouseDown) h_.mouseDown(button, shift, x, y);
    } else if (!f.MenuJustClosed) {
        // Skipped when the menu has just closed over the button, so the press that dismissed it
        // does not open it again.
        call(h_.showPopupMenu);
    }
}

void ButtonBehaviour::mouseRelease(int button, int shift, float x, float y, int w, int h)
{
    hand();
    // With a menu, a release raises neither click nor mouseUp; clearing MenuJustClosed lets the
    // next press open the menu.
    if (menu()) {
        f.ButtonHeld = false;
        f.MenuJustClosed = false;
        f.state = VisualState::Normal;
        redraw();
        return;
    }
    if (button == mousebutton::Left) {
        f.ButtonHeld = false;
        if (x > 0 && x < w && y > 0 && y < h) {
            applyModeClick();
            // Normal is set before redraw so that a value just switched off loses its pressed
            // look; one switched on gets Pressed back there.
            f.state = VisualState::Normal;
            redraw();
            call(h_.click);
        }
    }
    if (h_.mouseUp) h_.mouseUp(button, shift, x, y);
}

void ButtonBehaviour::doubleClick()
{
    hand();
    if (f.LastButton != mousebutton::Left) return;
    if (h_.capture) h_.capture(true);
    f.state = VisualState::Pressed;
    redraw();
    mousePress(f.LastButton, f.LastShift, f.LastX, f.LastY);
    if (!menu())
        call(h_.dblClick);
    else if (!f.MenuJustClosed)
        call(h_.showPopupMenu);
}

void ButtonBehaviour::keyDown(int key, int shift)
{
    switch (key) {
    case keycode::Enter:
        call(h_.click);
        break;
    case keycode::Space:
        if (shift == shiftkey::Alt) return;
        if (!f.ButtonHeld) {
            f.SpaceHeld = true;
            // The value changes on the way down; the click follows in keyUp.
            applyModeClick();
            setState(VisualState::Pressed);
        } else {
            setState(f.PointerInside ? VisualState::Pressed : VisualState::Normal);
        }
        if (h_.capture) h_.capture(true);
        break;
    case keycode::Left:
    case keycode::Up:
        if (h_.moveFocus) h_.moveFocus(false);
        break;
    case keycode::Right:
    case keycode::Down:
        if (h_.moveFocus) h_.moveFocus(true);
        break;
    default:
        // A key without its own case cancels the Space press, so keyUp raises no click.
        if (f.SpaceHeld) {
            f.SpaceHeld = false;
            f.state = VisualState::Normal;
            redraw();
        }
        break;
    }
    if (h_.keyDown) h_.keyDown(key, shift);
}

void ButtonBehaviour::keyUp(int key, int shift)
{
    if (key != keycode::Space) return;
    if (h_.capture) h_.capture(false);
    if (f.PointerInside && f.ButtonHeld) {
        setState(VisualState::Pressed);
    } else if (f.PointerInside) {
        setState(VisualState::Hot);
        if (f.SpaceHeld) call(h_.click);
    } else {
        setState(VisualState::Normal);
        if (f.SpaceHeld && !f.ButtonHeld) call(h_.click);
    }
    if (h_.keyUp) h_.keyUp(key, shift);
    // Cleared last, because the click conditions above still read both flags.
    f.SpaceHeld = false;
    f.ButtonHeld = false;
}

void ButtonBehaviour::keyPress(int keyAscii)
{
    if (h_.keyPress) h_.keyPress(keyAscii);
}

void ButtonBehaviour::accessKey(int key)
{
    if (!p_.Enabled) return;
    if (f.SpaceHeld) {
        f.SpaceHeld = false;
        f.ButtonHeld = false;
    }
    // Enter and Esc click a plain button (Mode 0) but leave check and option buttons alone.
    const bool plainKey = key != keycode::Esc && key != keycode::Enter;
    if (p_.Mode == 1 && plainKey) {
        p_.value = !p_.value;
        if (!p_.value) f.state = VisualState::Normal;
        redraw();
    } else if (p_.Mode == 2 && plainKey) {
        call(h_.clearOptionGroup);
        p_.value = true;
        redraw();
    }
    if (p_.Mode == 0 || plainKey) {
        call(h_.processPending);
        call(h_.click);
    }
}

void ButtonBehaviour::focusIn() { f.HasFocus = true; }

void ButtonBehaviour::focusOut()
{
    f.HasFocus = false;
    f.ButtonHeld = false;
    f.SpaceHeld = false;
    f.state = f.WindowActive && f.PointerInside ? VisualState::Hot : VisualState::Normal;
    redraw();
    if (f.ShownAsDefault) redraw();
}

void ButtonBehaviour::menuClosed(bool overButton)
{
    if (overButton) {
        // State and held flags stay as they are; mousePress reads this mark and mouseRelease
        // clears it.
        f.MenuJustClosed = true;
        return;
    }
    f.ButtonHeld = f.PointerInside = f.SpaceHeld = f.MenuJustClosed = f.MenuShowing = false;
    f.state = VisualState::Normal;
    redraw();
}

void ButtonBehaviour::windowMessage(quint32 msg, quint32 wParam)
{
    constexpr quint32 WM_ACTIVATE = 6, WM_NCACTIVATE = 134, WM_SYSCOLORCHANGE = 21, WM_THEMECHANGED = 794,
                      WM_MOUSELEAVE = 675;
    switch (msg) {
    case WM_ACTIVATE:
    case WM_NCACTIVATE:
        if (wParam != 0) {
            f.WindowActive = true;
            f.state = VisualState::Normal;
            redraw();
            if (f.ShownAsDefault) redraw();
        } else {
            f.ButtonHeld = f.SpaceHeld = f.HasFocus = f.WindowActive = false;
            f.state = VisualState::Normal;
            redraw();
        }
        break;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
        redraw();
        break;
    case WM_MOUSELEAVE:
        f.PointerInside = false;
        if (menu()) {
            // The pointer left for the open menu: the look is kept and the next press will not
            // reopen it.
            if (f.MenuShowing) {
                f.MenuShowing = false;
                f.MenuJustClosed = true;
                return;
            }
            f.MenuJustClosed = false;
        }
        if (!f.SpaceHeld) {
            setState(VisualState::Normal);
            call(h_.mouseLeave);
        }
        break;
    default:
        break;
    }
}

void ButtonBehaviour::setMode(int mode)
{
    p_.Mode = mode;
    // redraw ignores the value in Mode 0 and would leave an earlier Pressed in place.
    if (mode == 0) f.state = VisualState::Normal;
    redraw();
}

void ButtonBehaviour::setValue(bool value)
{
    // A plain button holds no value: the argument is dropped and the look reset.
    if (p_.Mode == 0) {
        f.state = VisualState::Normal;
        redraw();
        return;
    }
    p_.value = value;
    if (!value) f.state = VisualState::Normal;
    redraw();
}

} // namespace ui
