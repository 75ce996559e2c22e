#include "ui/windows/MousePointer.h"

#include <QCursor>
#include <QPixmap>
#include <QWidget>

namespace ui {

namespace {

// The system shapes by code, from 1. The icon pointer (4) has no shape of
// its own here and shows the arrow.
constexpr Qt::CursorShape kShapes[] = {
    Qt::ArrowCursor,     Qt::CrossCursor,    Qt::IBeamCursor,     Qt::ArrowCursor,   Qt::SizeAllCursor,
    Qt::SizeBDiagCursor, Qt::SizeVerCursor,  Qt::SizeFDiagCursor, Qt::SizeHorCursor, Qt::UpArrowCursor,
    Qt::WaitCursor,      Qt::ForbiddenCursor, Qt::BusyCursor,     Qt::WhatsThisCursor, Qt::SizeAllCursor,
};

} // namespace

bool IsMousePointer(int code) { return (code >= 0 && code <= 15) || code == kCustomPointer; }

bool ApplyMousePointer(QWidget& w, int code, const QImage& mouseIcon)
{
    if (!IsMousePointer(code)) return false;
    if (code == kCustomPointer && !mouseIcon.isNull())
        w.setCursor(QCursor(QPixmap::fromImage(mouseIcon)));
    else if (code >= 1 && code <= 15)
        w.setCursor(kShapes[code - 1]);
    else
        w.unsetCursor();
    return true;
}

} // namespace ui
