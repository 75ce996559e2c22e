#include "pricing/TicketPass.h"

namespace pricing {

void CalcuTicketMoney(db::Database&, const QString&)
{
}

} // namespace pricing
