#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <optional>

class QWidget;

// A person's mouse on the X display this program is on: the X server makes
// the moves and the buttons (its XTEST extension) and sends them to the
// program through its own connection, as it sends a person's, with their
// button state and times. Each step is done by the server when it returns.
class XMouse {
public:
    XMouse();
    ~XMouse();
    XMouse(const XMouse&) = delete;
    XMouse& operator=(const XMouse&) = delete;

    // Why it cannot be used here (no X display, no XTEST); empty when it can.
    const QString& unusable() const { return unusable_; }

    // The pointer moved over `p` of `w`, where the X server has `w`'s window
    // (once it has it where the program put it: a window just shown or moved
    // may not be there yet), on top there, in the frame a window manager
    // put it in or alone: "" once there, else what the pointer is over.
    QString moveTo(const QWidget* w, QPoint p);
    void press(int button = 1);
    void release(int button = 1);
    // Two clicks where the pointer is, sent as one: the server times them as
    // one double-click however busy the computer.
    void doubleClick(int button = 1);

private:
    void* display_ = nullptr;
    QString unusable_;
};

// X11's primary selection as another program pastes it (the middle button):
// asked of its owner through the X server while this program's events run
// (it may be the owner); none when no answer came within `ms`, "" when
// nothing is selected.
std::optional<QString> pastedPrimarySelection(int ms = 10000);

// Where `w`'s window (or the frame a window manager put it in) is in the X
// server's stacking of the screen's windows: 0 the lowest; -1 where it is
// not shown.
int stackedAt(const QWidget* w);
// Where `w`'s window is on the screen, with the frame a window manager put
// it in, as the X server has it; empty where it cannot be asked.
QRect framedOnScreen(const QWidget* w);
// What a person sees of `w`'s window on the screen, as the X server stacks
// the windows: its part that no window shown above it covers, within the
// screen. Empty where it is not shown.
QRegion inSightOnScreen(const QWidget* w);
