#include "cardshare/windows/RegisterCardShareWindows.h"

namespace cardshare {

void RegisterIssueWindows()
{
}

} // namespace cardshare
