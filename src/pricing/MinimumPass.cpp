#include "pricing/MinimumPass.h"

namespace pricing {

void CalcuHouseTypeLeastMoney(db::Database&)
{
}

void CalcuHandLeastMoney(db::Database&, const QString&)
{
}

} // namespace pricing
