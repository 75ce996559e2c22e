#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterAccountWindow()
{
}

} // namespace cardservice
