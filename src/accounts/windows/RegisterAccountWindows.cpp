/*
 * Runs the registrations of the four window groups in turn behind a single call.
 */
#include "accounts/windows/RegisterAccountWindows.h"

namespace accounts {

void RegisterAccountWindows()
{
    RegisterHotelPicker();
    RegisterContractWindows();
    RegisterCollectionWindows();
    RegisterAuthorisationWindows();
}

} // namespace accounts
