#include "ui/windows/OwnerWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace ui {

namespace {

const char* const NoticeMark = "cashierNotice";

// The notice `w` is or is inside, the outermost; none where it is in none.
QWidget* enclosingNotice(QWidget* w)
{
    QWidget* found = nullptr;
    for (; w; w = w->parentWidget())
        if (isNotice(w)) found = w;
    return found;
}

} // namespace

void markAsNotice(QWidget* w)
{
    if (w) w->setProperty(NoticeMark, true);
}

bool isNotice(const QWidget* w)
{
    return w && w->property(NoticeMark).toBool();
}

QWidget* standingFor(QWidget* w)
{
    // A notice never belongs to one of its own: the presenter's keeper sees
    // to it, so this walk ends.
    while (QWidget* notice = enclosingNotice(w)) w = notice->parentWidget();
    return w ? w->window() : nullptr;
}

QWidget* ownerWindow()
{
    if (QWidget* w = standingFor(QApplication::activeWindow())) return w;
    if (QWidget* modal = standingFor(QApplication::activeModalWidget()); modal && modal->isVisible()) return modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QMainWindow*>(w)) return w;
    return nullptr;
}

} // namespace ui
