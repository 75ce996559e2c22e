#pragma once

// A drink on hand tag A01 in the cashier's working bill, handed to the
// checkout as the main window hands it: the venue's currencies merged into
// its payment methods, its settings read and the settle command in place.
#include "PricedVenue.h"
#include "TestVenue.h"
#include "app/Migrations.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/SelectOrders.h"
#include "platform/db/Database.h"
#include "settlement/windows/SettleCommand.h"

inline void takeDrinkOnA01(db::Database& db, PricedVenue& venue)
{
    if (!MergeCurrency(db)) qFatal("currency merge failed");
    LoadSystemSet();
    settlement::RegisterSettleCommand();
    OrderTempWhere.clear();
    venue.addPending({});
    mainwin::SelectOrders(TestVenue::HandTag, {}, false, QStringLiteral("结帐"));
    for (const db::Row& row : venue.workingBill()) OrderTempWhere << row.toInt("OrderID");
}
