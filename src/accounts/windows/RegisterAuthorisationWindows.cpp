#include "accounts/windows/RegisterAccountWindows.h"

namespace accounts {

// Nothing registered yet: the menu entry or button says the function is not open.
void RegisterAuthorisationWindows() {}

} // namespace accounts
