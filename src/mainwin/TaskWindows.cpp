#include "mainwin/TaskWindows.h"

#include "core/Failures.h"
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
    // A failure inside the window ends here: the cashier is told and the
    // window that opened it stays usable.
    try {
        show();
    } catch (const std::exception& e) {
        ReportFailure(QStringLiteral("窗口没有打开或操作没有完成，"), e, title);
        return false;
    }
    return true;
}

} // namespace mainwin
