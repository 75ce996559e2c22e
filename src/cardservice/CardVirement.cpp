#include "cardservice/CardVirement.h"

namespace cardservice {

bool PrintVirementReceipt(db::Database&, qint64, const QString&)
{
    return false;
}

} // namespace cardservice
