#include "groups/windows/RegisterGroupWindows.h"

namespace groups {

// Nothing registered yet: the toolbar key and the menu entry say the
// function is not open.
void RegisterGroupCheckoutWindows() {}

} // namespace groups
