#pragma once

#include <QString>
#include <functional>
#include <optional>

// Module-level state of the cashier's main window that other windows read.

// "1": the message window opens by itself on a new message (sys.ini
// [收银信息] 自动弹出提示窗口, read when the main window loads).
extern QString AutoShowInfo;
// The workstation's accounting department; "" when departments are not used.
extern QString AcDepart;
// -1 when this workstation has its own shared-card identity, else 0.
extern int RemoteCardEnabled;

namespace mainwin {

// The accounting-department dialog (frmSelectAcDepart), registered by the
// window that provides it: shows it modally and returns the chosen name, or
// "" when the cashier cancelled. Without a registration nothing can be chosen.
using DepartmentPicker = std::function<QString()>;
void setDepartmentPicker(DepartmentPicker picker);
QString runDepartmentPicker();

// The message check of the message window (frmPaySelect.CheckNewMessage),
// registered by the window that provides it: `forced` from the message
// button; true while unread messages exist, false when none, nullopt when
// the check failed. Without a registration it answers nullopt.
using MessageCheck = std::function<std::optional<bool>(bool forced)>;
void setMessageCheck(MessageCheck check);
std::optional<bool> runMessageCheck(bool forced);

// False after a selection whose repricing failed, until a repricing
// succeeds: the bill's amounts are then not to be trusted and checkout must
// wait (the merged lines are stored, but unpriced or priced before the
// change).
bool WorkingBillPriced();
void setWorkingBillPriced(bool priced);

} // namespace mainwin
