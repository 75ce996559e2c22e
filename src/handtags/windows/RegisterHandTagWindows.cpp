/*
 * Runs the six group registrations, so one call makes the hand-tag windows available by name.
 */
#include "handtags/windows/RegisterHandTagWindows.h"

namespace handtags {

void RegisterHandTagWindows()
{
    RegisterDepositWindows();
    RegisterDepositList();
    RegisterTreatWindows();
    RegisterLeaveWindows();
    RegisterMessageWindows();
    RegisterPremisesWindows();
}

} // namespace handtags
