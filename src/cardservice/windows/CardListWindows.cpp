#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterListWindows()
{
}

} // namespace cardservice
