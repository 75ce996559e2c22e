/*
 * Sends one WM_DELETE_WINDOW message straight to the window, over a connection opened for this
 * call alone; true means the request went out, not that the window closed.
 */
#include "XClose.h"

#include <X11/Xlib.h>

bool askWindowToClose(const QString& display, unsigned long window)
{
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    if (!d) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    return true;
}
