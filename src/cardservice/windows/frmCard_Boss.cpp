#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterBossWindows()
{
}

} // namespace cardservice
