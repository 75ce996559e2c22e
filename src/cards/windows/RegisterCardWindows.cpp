#include "cards/windows/RegisterCardWindows.h"

namespace cards {

void RegisterCardWindows()
{
}

} // namespace cards
