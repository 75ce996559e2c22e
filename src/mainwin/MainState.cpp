#include "mainwin/MainState.h"

QString AutoShowInfo = QStringLiteral("1");
QString AcDepart;
int RemoteCardEnabled = 0;

namespace mainwin {

namespace {
DepartmentPicker& picker()
{
    static DepartmentPicker p;
    return p;
}
bool priced = true;
} // namespace

void setDepartmentPicker(DepartmentPicker p)
{
    picker() = std::move(p);
}

QString runDepartmentPicker()
{
    return picker() ? picker()() : QString();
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
