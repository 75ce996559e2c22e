#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterHolderWindow()
{
}

} // namespace cardservice
