#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterTopUpWindow()
{
}

} // namespace cardservice
