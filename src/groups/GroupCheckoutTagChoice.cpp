/*
 * Keeps the ticks of one booking's tags in memory. Load fills the entries from the database,
 * Select and SelectAll change their ticks, and Chosen reads the ticked ones out. The constructor
 * stores only the booking number, so Load has to run before there is anything to tick. Ticks are
 * never written back, and a second Load starts again with none.
 */
#include "groups/GroupCheckoutTagChoice.h"

#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

namespace groups {

GuideTagChoice::GuideTagChoice(db::Database& db, const QString& bookingNo_) : bookingNo(bookingNo_), db_(db) {}

void GuideTagChoice::Load()
{
    booking = db_.query(QStringLiteral("SELECT * FROM Group_Booking WHERE BookingNo = ?"), {bookingNo});
    // Emptied before the check below, so a booking that is no longer there does not keep the
    // prices, names and tags of an earlier Load.
    prices = db::RecordSet();
    entries.clear();
    itemNames.clear();
    if (booking.isEmpty()) {
        bookingNo.clear();
        return;
    }
    // Items without a name or with TcEnable off are left out; itemName then shows their PriceID
    // instead.
    const db::RecordSet names = db_.query(
        QStringLiteral("SELECT PriceID, PriceName FROM Prices WHERE COALESCE(PriceID, '') <> '' "
                       "AND COALESCE(PriceName, '') <> '' AND COALESCE(TcEnable, 0) <> 0 ORDER BY PriceID"));
    for (const db::Row& r : names) itemNames.insert(r.text(QStringLiteral("PriceID")), r.text(QStringLiteral("PriceName")));
    prices = db_.query(QStringLiteral("SELECT ID, BookingNo, PriceID, PriceGroup, Guide_Price, Guest_Price "
                                      "FROM Group_Booking_Price WHERE BookingNo = ? ORDER BY PriceID, ID"),
                       {bookingNo});
    const db::RecordSet tags = db_.query(
        QStringLiteral("SELECT HandCode FROM Group_Booking_HandCode WHERE BookingNo = ? ORDER BY HandCode, ID"),
        {bookingNo});
    for (const db::Row& r : tags) entries << Entry{r.text(QStringLiteral("HandCode")), false};
}

QString GuideTagChoice::itemName(const QString& priceId) const
{
    return itemNames.value(priceId, priceId);
}

db::RecordSet GuideTagChoice::QuantityPrices(const QString& priceId)
{
    return db_.query(QStringLiteral("SELECT ItemNum, Guide_Price, Guest_Price, BookingNo, PriceID "
                                    "FROM Group_Booking_MultiPrice WHERE BookingNo = ? AND PriceID = ? ORDER BY ItemNum"),
                     {bookingNo, priceId});
}

bool GuideTagChoice::Select(const QString& typed)
{
    if (typed.isEmpty()) return false;
    for (Entry& e : entries) {
        if (e.tag != typed) continue;
        if (!e.ticked)
            e.ticked = true;
        else if (box::MsgBox(QStringLiteral("是否取消该手牌号的选择？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton1,
                             Caption)
                 == box::vbYes)
            e.ticked = false;
        // Also true when the cashier answers No and the tick stays: the result says that text was
        // handled, not that a tick changed.
        return true;
    }
    box::MsgBox(QStringLiteral("未能找到该手牌号"), box::vbInformation, Caption);
    return true;
}

void GuideTagChoice::SelectAll(bool ticked)
{
    for (Entry& e : entries) e.ticked = ticked;
}

QStringList GuideTagChoice::Chosen() const
{
    QStringList chosen;
    for (const Entry& e : entries)
        if (e.ticked) chosen << e.tag;
    return chosen;
}

} // namespace groups
