#include "cardshare/windows/RegisterCardShareWindows.h"

namespace cardshare {

void RegisterFindWindows()
{
}

} // namespace cardshare
