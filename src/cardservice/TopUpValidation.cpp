#include "cardservice/TopUpValidation.h"

namespace cardservice {

QString NewEndOfValidity(const QString& currentEnd, const QString& time, int months, bool fromOperationDate)
{
    QString start = currentEnd.left(10);
    const QString today = time.left(10);
    if (fromOperationDate || today > start) start = today;
    return AddMonthsClamped(start, months);
}

std::optional<TopUpValues> ValidateTopUp(db::Database&, const TopUpWindowState&, const TopUpHooks&)
{
    return std::nullopt; // the checks land next
}

} // namespace cardservice
