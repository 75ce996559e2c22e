/*
 * Reports no line as priced by period, leaving the regular stage none to skip.
 */
#include "pricing/PeriodStage.h"

namespace pricing {

QList<qint64> PriceLinesByPeriod(db::Database&, const db::RecordSet&, const PeriodStageInput&)
{
    return {};
}

} // namespace pricing
