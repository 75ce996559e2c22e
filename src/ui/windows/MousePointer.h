#pragma once
// The mouse-pointer codes a control's MousePointer holds, applied to its
// widget: 0 the default (the parent's pointer), 1 to 15 the system shapes
// (arrow, cross, I-beam, icon, size, size NE-SW, size N-S, size NW-SE,
// size W-E, up arrow, hourglass, no drop, arrow and hourglass, arrow and
// question mark, size all) and 99 the control's own MouseIcon picture.

#include <QImage>

class QWidget;

namespace ui {

constexpr int kCustomPointer = 99;

bool IsMousePointer(int code);

// Sets `w`'s cursor for `code`; 99 without a MouseIcon shows the default.
// False, and the cursor left alone, for a code that is none of the above.
bool ApplyMousePointer(QWidget& w, int code, const QImage& mouseIcon);

} // namespace ui
