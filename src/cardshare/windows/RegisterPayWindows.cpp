#include "cardshare/windows/RegisterCardShareWindows.h"

namespace cardshare {

void RegisterPayWindows()
{
}

} // namespace cardshare
