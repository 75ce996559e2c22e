#pragma once

// The order summary of a booking in the booking browser: per tag, the
// technicians that served it and the items it ordered; and the census of the
// booking's tags (with orders, settled or open, without) with the booking's
// quantity per item. A settled tag draws on the lines settled under the
// booking, an open tag on every line of its tag number not settled yet.
//
// The lines come from three statements per booking whatever its number of
// tags (the tags as a join on the booking's own rows), then are picked per
// tag in memory. Nothing here writes.
#include "platform/money/Money.h"

#include <QHash>
#include <QString>
#include <QVector>

namespace db { class Database; }

namespace groups {

// A tag of the booking as the browser's tag grid holds it.
struct SummaryTag {
    QString handCode;
    bool settled = false;   // RecvTime set
};

// One group of lines (batch, tag, technician, item) with its quantity.
struct SummaryLine {
    QString handCode;
    QString empCode;
    QString priceId;
    Money quantity;
};

struct SummaryLines {
    QVector<SummaryLine> settled;   // settled under the booking
    QVector<SummaryLine> open;      // not settled, of the booking's tags
    QHash<QString, QString> names;  // item (lower case) → name ("" for a null name)
};
// The three sets; a database error reaches the caller.
SummaryLines ReadSummaryLines(db::Database& db, const QString& bookingNo);

// The tag's texts for the columns "上钟技师" and "开单明细".
struct TagSummary {
    QString handCode;
    QString technicians;
    QString items;
};
struct OrderSummary {
    QVector<TagSummary> tags;   // in the tags' order
    QString census;             // Label4's text; "" for a booking without tags
};
// A tag lists its first 11 distinct items, the census the first 31 item names.
OrderSummary ComputeOrderSummary(const QVector<SummaryTag>& tags, const SummaryLines& lines);
// Both steps; a booking without tags reads nothing.
OrderSummary ShowOrderSummary(db::Database& db, const QString& bookingNo, const QVector<SummaryTag>& tags);

} // namespace groups
