#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterCardServiceWindows()
{
}

} // namespace cardservice
