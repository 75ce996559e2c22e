#pragma once

#include "platform/db/RecordSet.h"

#include <QList>
#include <QString>

namespace db { class Database; }

namespace pricing {
struct PeriodStageInput { QString handCode; bool wholeBill = false; int referenceMode = 1; };
// Prices by period the unlocked working lines (of in.handCode unless wholeBill) of items priced by
// period, writing PriceMoney/HousePrice_Money and the period slots into OrderTemp; returns the
// OrderIDs it priced (the regular-price stage skips them).
QList<qint64> PriceLinesByPeriod(db::Database& conn, const db::RecordSet& workingSet, const PeriodStageInput& in);
}
