#include "receipts/windows/RegisterReceiptWindows.h"

namespace receipts {

void RegisterReceiptWindows()
{
}

} // namespace receipts
