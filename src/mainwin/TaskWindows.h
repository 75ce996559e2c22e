#pragma once

#include <QString>
#include <functional>

// The windows of other tasks that the main window opens by name. A later
// subsystem registers its window here; until it does, choosing it says that
// the function is not open yet, so menu entries and buttons can stay.
namespace mainwin {

// Shows the window modally and returns when it has closed.
using TaskWindowFn = std::function<void()>;

// Registers (or, with an empty function, removes) the window `name`
// ("frmPay", "frmLoan_Info", …).
void RegisterTaskWindow(const QString& name, TaskWindowFn show);
bool TaskWindowAvailable(const QString& name);

// What the cashier is told for a window that is not there yet.
inline const QString NotOpenYet = QStringLiteral("该功能尚未开放");

// Shows the window; when none is registered tells the cashier so (titled
// `title`) and returns false. A failure that escapes the window is told to
// the cashier (and logged) here, and gives false too.
bool OpenTaskWindow(const QString& name, const QString& title = {});

} // namespace mainwin
