#include "handtags/windows/RegisterHandTagWindows.h"

namespace handtags {

// Nothing registered yet: the menu entry says the function is not open.
void RegisterDepositWindows() {}

} // namespace handtags
