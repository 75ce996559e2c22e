#pragma once

class QWidget;

namespace ui {

// The window a new window or box belongs to: the one the cashier works in,
// never a notice. A notice is a message box that stays open beside the work
// (WidgetBoxPresenter) and goes when he closes it; a click into its text
// makes it the active window, so that he can copy from it. A window opened
// over it would go with it, and the notice, which moves above each modal
// window opened over it, would be made a window of its own child. A notice
// stands for the window it belongs to.
//
// The active window, or the one a notice in front stands for; with none
// (the program not in front, or a notice that belongs to no window), the
// modal window on top, else the main window shown; else none.
QWidget* ownerWindow();

// The window `w` stands for: its own window, or where that is a notice (or
// inside one) the window the notice belongs to; none where that is none.
QWidget* standingFor(QWidget* w);

// Marks `w` as a notice, for the two above. The presenter marks each one it
// shows.
void markAsNotice(QWidget* w);
bool isNotice(const QWidget* w);

} // namespace ui
