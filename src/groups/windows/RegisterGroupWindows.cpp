/*
 * Runs the three group registrations in one call, checkout windows first.
 */
#include "groups/windows/RegisterGroupWindows.h"

namespace groups {

void RegisterGroupWindows()
{
    RegisterGroupCheckoutWindows();
    RegisterGroupBrowserWindows();
    RegisterGroupCommissionWindows();
}

} // namespace groups
