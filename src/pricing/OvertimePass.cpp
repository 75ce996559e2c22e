#include "pricing/OvertimePass.h"

namespace pricing {

void CalcuOverTimeMoney(db::Database&, const QString&)
{
}

} // namespace pricing
