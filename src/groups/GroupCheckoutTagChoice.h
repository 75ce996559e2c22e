#pragma once

// The guide's choice of the booking's tags to settle together: the booking
// card, its agreed prices and quantity prices, and the tag list to tick.
// Only reads the database.
#include "platform/db/RecordSet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace db { class Database; }

namespace groups {

class GuideTagChoice {
public:
    static inline const QString Caption = QStringLiteral("领队结帐手牌号选择");

    struct Entry {
        QString tag;
        bool ticked = false;
    };

    GuideTagChoice(db::Database& db, const QString& bookingNo);

    // Reads the booking, its prices and its tags (none ticked). A booking
    // that is not there leaves everything empty and bookingNo "". A database
    // error reaches the caller.
    void Load();

    QString bookingNo;
    db::RecordSet booking;        // the Group_Booking row (empty when none)
    db::RecordSet prices;         // Group_Booking_Price rows by PriceID
    QHash<QString, QString> itemNames; // PriceID -> PriceName of commission items
    QList<Entry> entries;         // the booking's tags by HandCode

    // The item's shown name: its name, or the PriceID when not in the list.
    QString itemName(const QString& priceId) const;
    // The quantity prices of one item of the booking, by quantity.
    db::RecordSet QuantityPrices(const QString& priceId);

    // "选 择" with the tag box's text: ticks the entry equal to it (exactly),
    // asks before unticking a ticked one, says when there is none. False when
    // the text was empty (nothing happens).
    bool Select(const QString& typed);
    // "全选".
    void SelectAll(bool ticked);
    // "确 定": the ticked tags in the list's order.
    QStringList Chosen() const;

private:
    db::Database& db_;
};

} // namespace groups
