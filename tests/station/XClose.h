#pragma once

#include <QString>

// Asks the window `window` of the X display `display` to close, as a window
// manager's close box does (WM_DELETE_WINDOW). False when the display cannot
// be opened.
bool askWindowToClose(const QString& display, unsigned long window);
