#include "cardservice/CardBossChange.h"

namespace cardservice {

report::PrintTarget SetBossChangeReceiptTarget(const report::PrintTarget& target)
{
    return target;
}

bool PrintBossChangeReceipt(db::Database&, qint64, const QString&)
{
    return false;
}

} // namespace cardservice
