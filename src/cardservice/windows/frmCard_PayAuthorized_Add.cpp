#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterPreAuthWindow()
{
}

} // namespace cardservice
