#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterPauseWindows()
{
}

} // namespace cardservice
