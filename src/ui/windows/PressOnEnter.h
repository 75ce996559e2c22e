#pragma once

#include <QList>

class QPushButton;
class QWidget;

// Return and keypad Enter on any of `buttons` press it, as Space does. A
// window whose buttons are no dialog default (setAutoDefault(false), so that
// Enter in a text box presses nothing) would otherwise let Enter on a
// focused button do nothing, or press the dialog's default in its place.
// A key held down presses once; one held with Ctrl, Shift or Alt is left
// alone. One filter serves all the buttons of `window`; it is the window's
// child and lives as long as it. Call it again for a button made later (a
// grid row's).
void PressOnEnter(QWidget* window, const QList<QPushButton*>& buttons);
