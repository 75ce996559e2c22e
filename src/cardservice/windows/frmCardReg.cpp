#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterIssueWindow()
{
}

} // namespace cardservice
