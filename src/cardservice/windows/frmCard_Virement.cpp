#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterTransferWindow()
{
}

} // namespace cardservice
