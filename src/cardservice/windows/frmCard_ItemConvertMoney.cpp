#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterConvertWindow()
{
}

} // namespace cardservice
