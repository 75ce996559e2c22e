/*
 * Drives the X server's own pointer through XTEST and asks the server, not Qt, where a widget's
 * window stands, what covers it and what the primary selection holds. The XMouse methods share the
 * connection the constructor opened and need it to be there. Buttons act wherever the pointer is,
 * so a moveTo that returned an empty string comes before them. The free functions each open and
 * close a connection of their own. Windows are compared as children of the root, since a window
 * manager may have framed them.
 */
#include "XMouse.h"

#include "XDisplay.h"

#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <future>
#include <poll.h>

namespace {

// How long the X server may take to show a window where the program put it,
// on a loaded computer.
const int kWait = 60000;

Display* dpy(void* d) { return static_cast<Display*>(d); }

// The window of the screen's own (a child of the root) that `window` is in:
// itself, or the frame a window manager put it in.
Window topLevelOf(Display* d, Window window)
{
    // Climbs one parent a pass: for a window in a frame on the root, the first pass moves to the
    // frame and the second returns it. The root itself has no parent and is returned as it is; a
    // failed query gives 0.
    const Window root = DefaultRootWindow(d);
    for (;;) {
        Window rootOf = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, window, &rootOf, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || !parent) return window;
        window = parent;
    }
}

} // namespace

XMouse::XMouse()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        unusable_ = QStringLiteral("no X display");
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        unusable_ = QStringLiteral("the X server has no XTEST");
        return;
    }
    // Set only once both checks passed, so a null display_ goes with a reason in unusable_.
    display_ = d;
}

XMouse::~XMouse()
{
    if (display_) XCloseDisplay(dpy(display_));
}

QString XMouse::moveTo(const QWidget* w, QPoint p)
{
    Display* d = dpy(display_);
    const Window window = w->window()->winId();
    const Window root = DefaultRootWindow(d);
    const QPoint inWindow = w->mapTo(w->window(), p);
    const QPoint meant = w->mapToGlobal(p);
    QString wrong;
    // Shown, where the program has it and on top at that point: a person
    // points at what he sees.
    const auto there = [&] {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable) {
            wrong = QStringLiteral("its window is not shown");
            return false;
        }
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, window, root, inWindow.x(), inWindow.y(), &x, &y, &child);
        // The server's place for the point must equal Qt's: with the point 15,25 into the window,
        // 115,75 for Qt and 115,95 for the server, the message gives 100,50 and 100,70.
        if (QPoint(x, y) != meant) {
            wrong = QStringLiteral("its window is at %1,%2 for the program, at %3,%4 for the X server")
                        .arg(meant.x() - inWindow.x())
                        .arg(meant.y() - inWindow.y())
                        .arg(x - inWindow.x())
                        .arg(y - inWindow.y());
            return false;
        }
        // Screen -1 is the one the pointer is on. Each try moves it again, as the window may have
        // moved since.
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XSync(d, False);
        Window rootAt = 0, over = 0;
        int rx = 0, ry = 0, cx = 0, cy = 0;
        unsigned int mask = 0;
        XQueryPointer(d, root, &rootAt, &over, &rx, &ry, &cx, &cy, &mask);
        if (over != topLevelOf(d, window)) {
            wrong = QStringLiteral("the pointer at %1,%2 is over the window %3, not %4").arg(rx).arg(ry).arg(over).arg(window);
            return false;
        }
        return true;
    };
    // The event loop runs between the tries, so this program can still show or move its window;
    // the reason returned is that of the last try.
    return within(kWait, there) ? QString() : wrong;
}

void XMouse::press(int button)
{
    XTestFakeButtonEvent(dpy(display_), unsigned(button), True, 0);
    XSync(dpy(display_), False);
}

void XMouse::release(int button)
{
    XTestFakeButtonEvent(dpy(display_), unsigned(button), False, 0);
    XSync(dpy(display_), False);
}

void XMouse::doubleClick(int button)
{
    Display* d = dpy(display_);
    // Both clicks go out with no delay and one sync after them, so no wait here stretches the time
    // between them.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(d, unsigned(button), True, 0);
        XTestFakeButtonEvent(d, unsigned(button), False, 0);
    }
    XSync(d, False);
}

// No value when the display did not open or no answer came within `ms`; an empty string when the
// owner refused or there is none, as the answer then names no property.
std::optional<QString> pastedPrimarySelection(int ms)
{
    // Another program's connection, in a thread of its own: the owner, when
    // it is this program, answers from its event loop, which runs meanwhile.
    auto asked = std::async(std::launch::async, [ms]() -> std::optional<QString> {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return std::nullopt;
        const Window into = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        const Atom property = XInternAtom(d, "PASTED", False);
        XConvertSelection(d, XA_PRIMARY, utf8, property, into, CurrentTime);
        XFlush(d);
        std::optional<QString> pasted;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Events Xlib has already read no longer wake poll, so its queue is looked at first;
            // XNextEvent is called only when an event is there, or it could block past the
            // deadline.
            if (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != SelectionNotify) continue;
                pasted = QString();
                if (e.xselection.property == property) {
                    Atom type = 0;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    if (XGetWindowProperty(d, into, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                                           &after, &data)
                            == Success
                        && data) {
                        pasted = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
                        XFree(data);
                    }
                }
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            ::poll(&fd, 1, int(qMin<long long>(left.count(), 100)));
        }
        XDestroyWindow(d, into);
        XCloseDisplay(d);
        return pasted;
    });
    // Keeps the event loop running until the thread is done; get() alone would block the loop that
    // has to answer when this program owns the selection.
    within(ms + kWait, [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return asked.get();
}

// The place among the root's children, which XQueryTree lists from the lowest up: of three, 0 is
// the bottom and 2 the top. -1 when the window is not shown or cannot be asked about.
int stackedAt(const QWidget* w)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    int at = -1;
    const Window top = topLevelOf(d, w->window()->winId());
    XWindowAttributes a{};
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (top && XGetWindowAttributes(d, top, &a) && a.map_state == IsViewable
        && XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == top) at = int(i);
    }
    if (children) XFree(children);
    XCloseDisplay(d);
    return at;
}

QRect framedOnScreen(const QWidget* w)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    QRect at;
    const Window top = topLevelOf(d, w->window()->winId());
    XWindowAttributes a{};
    // Width and height leave the border out while x and y are its outer corner, so 800 wide with a
    // border of 1 gives 802.
    if (top && XGetWindowAttributes(d, top, &a)) at = QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
    XCloseDisplay(d);
    return at;
}

QRegion inSightOnScreen(const QWidget* w)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    QRegion seen;
    const Window top = topLevelOf(d, w->window()->winId());
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XWindowAttributes a{};
    if (top && XGetWindowAttributes(d, top, &a) && a.map_state == IsViewable
        && XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        const auto onScreen = [](const XWindowAttributes& at) {
            return QRect(at.x, at.y, at.width + 2 * at.border_width, at.height + 2 * at.border_width);
        };
        XWindowAttributes r{};
        XGetWindowAttributes(d, DefaultRootWindow(d), &r);
        // Clipped to the screen: of a window 200 wide at x 1200 on a screen 1280 wide, 80 are
        // left.
        seen = QRegion(onScreen(a)) & QRegion(0, 0, r.width, r.height);
        bool above = false;
        // The lowest first: each shown one after `w` covers it.
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == top) {
                above = true;
                continue;
            }
            // Input-only windows draw nothing, so they hide nothing and are not taken off.
            XWindowAttributes o{};
            if (above && XGetWindowAttributes(d, children[i], &o) && o.map_state == IsViewable
                && o.c_class == InputOutput)
                seen -= onScreen(o);
        }
    }
    if (children) XFree(children);
    XCloseDisplay(d);
    return seen;
}
