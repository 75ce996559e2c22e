#pragma once

#include "platform/db/RecordSet.h"

#include <QList>
#include <QString>

namespace db { class Database; }

// Bills that other subsystems of the venue submitted for checkout
// (Other_Orders, their lines in Other_Orders_List) and that entered the
// working bill as lines carrying OrderTemp.Other_OrdersID. Read only.
namespace checkout {

// The submitted bills of the given working lines, by hand tag (each once,
// however many lines carry it); empty when no line carries one.
db::RecordSet OtherOrdersOfBill(db::Database& conn, const QList<qint64>& orderIds);

// The lines of one submitted bill: its kind and its number together name it,
// since two subsystems may number their bills alike.
db::RecordSet OtherOrderLines(db::Database& conn, const QString& sendType, qint64 sendBillId);

} // namespace checkout
