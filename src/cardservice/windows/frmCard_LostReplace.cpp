#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterReplaceWindow()
{
}

} // namespace cardservice
