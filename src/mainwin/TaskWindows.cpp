#include "mainwin/TaskWindows.h"

#include "platform/dialogs/MessageBoxes.h"

#include <QHash>

namespace mainwin {

namespace {
QHash<QString, TaskWindowFn>& registry()
{
    static QHash<QString, TaskWindowFn> r;
    return r;
}
} // namespace

void RegisterTaskWindow(const QString& name, TaskWindowFn show)
{
    if (show)
        registry().insert(name, std::move(show));
    else
        registry().remove(name);
}

bool TaskWindowAvailable(const QString& name)
{
    return registry().contains(name);
}

bool OpenTaskWindow(const QString& name, const QString& title)
{
    // A copy: the window may register or remove windows while it is open.
    const TaskWindowFn show = registry().value(name);
    if (!show) {
        box::MsgBox(NotOpenYet, box::vbInformation, title);
        return false;
    }
    show();
    return true;
}

} // namespace mainwin
