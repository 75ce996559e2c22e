#include "pricing/RestFeePass.h"

namespace pricing {

void CalcuXiuXiFeiMoney(db::Database&, const QString&)
{
}

} // namespace pricing
