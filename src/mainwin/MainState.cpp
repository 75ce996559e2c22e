/*
 * Holds the state and the registered callbacks through which the main window and other windows
 * reach each other without depending on one another directly.
 */
#include "mainwin/MainState.h"

QString AutoShowInfo = QStringLiteral("1");
QString AcDepart;
int RemoteCardEnabled = 0;

namespace mainwin {

namespace {
DepartmentPicker& picker()
{
    // Created on first use, so registering does not depend on the initialization order of static
    // objects.
    static DepartmentPicker p;
    return p;
}
bool priced = true;
MessageCheck& messageCheck()
{
    static MessageCheck c;
    return c;
}
} // namespace

void setDepartmentPicker(DepartmentPicker p)
{
    picker() = std::move(p);
}

QString runDepartmentPicker()
{
    return picker() ? picker()() : QString();
}

void setMessageCheck(MessageCheck check)
{
    messageCheck() = std::move(check);
}

std::optional<bool> runMessageCheck(bool forced)
{
    return messageCheck() ? messageCheck()(forced) : std::nullopt;
}

bool WorkingBillPriced()
{
    return priced;
}

void setWorkingBillPriced(bool value)
{
    priced = value;
}

} // namespace mainwin
