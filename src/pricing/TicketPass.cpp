/*
 * Adds, keeps or removes the entrance ticket line of one hand tag in the current cashier's working
 * bill. CalcuTicketMoney picks the rule, asks the cashier when the tag has no lines, and only then
 * opens the transaction in which chargeTicket works. That step tests the waiver first; it then
 * either gives the ticket's grants back and deletes it, or makes sure a ticket line exists and
 * hands out the free units. The line list read at its start is shared by the later steps, and each
 * grant lowers the quantities in it.
 */
#include "pricing/TicketPass.h"

#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "pricing/PricingLines.h"
#include "pricing/RuleTables.h"
#include "pricing/PassFailure.h"

#include <QHash>
#include <optional>

namespace pricing {

namespace {

// Finds the ticket line by HelpStr, labels a new one, and is the free type under which its grants
// are written, counted and given back. These uses must keep the same text, or tickets already in a
// bill are no longer recognised.
const QString kTicket = QStringLiteral("门票");

// The id is what the child rows name in SourceID.
struct TicketRule {
    qint64 id = 0;
    QString priceId;
    QString priceRule;
};

// A line of the tag as the pass sees it; itemNum follows the grants made.
struct TagLine {
    qint64 orderId = 0;
    QString priceId;
    Money itemNum;
    QString houseCode;
    QString helpStr;
    QString housePriceId;
    Money housePriceNum;
};

// Walks the rules in query order and takes the first whose hand-type list applies; the ID as last
// sort key keeps the choice stable among equal lists. No match gives nullopt, and the pass then
// leaves the bill alone.
std::optional<TicketRule> ticketRule(db::Database& conn, const QString& handCode)
{
    const QString type = GetHandType(handCode);
    // Rules without a hand-type list (null, then empty) come first.
    const db::RecordSet rules = conn.query(
        QStringLiteral("SELECT ID, PriceID, HandTypeList, PriceRule FROM Prices_TicketSet WHERE SourceID IS NULL"
                       " AND COALESCE(PriceID, '') <> '' AND COALESCE(RecvType, 0) = 0 ORDER BY ")
        + NullsFirst(QStringLiteral("HandTypeList")) + QStringLiteral(", ID"));
    for (const db::Row& r : rules)
        if (HandTypeApplies(r.text(QStringLiteral("HandTypeList")), type))
            return TicketRule{r.toInt(QStringLiteral("ID")), r.text(QStringLiteral("PriceID")),
                              r.text(QStringLiteral("PriceRule"))};
    return std::nullopt;
}

// `where` is pasted into the statement, so it must be fixed text with its values in `params`. The
// OrderID order settles which ticket line is found first and the order in which lines are offered
// for free units.
QList<TagLine> linesOf(db::Database& conn, const QString& where, const QVariantList& params)
{
    const db::RecordSet rows = conn.query(
        QStringLiteral("SELECT OrderID, PriceID, ItemNum, HouseCode, HelpStr, HousePriceID, HousePrice_Num"
                       " FROM OrderTemp WHERE ") + where + QStringLiteral(" ORDER BY OrderID"),
        params);
    QList<TagLine> lines;
    for (const db::Row& r : rows)
        lines.append({r.toInt(QStringLiteral("OrderID")), r.text(QStringLiteral("PriceID")),
                      r.money(QStringLiteral("ItemNum")), r.text(QStringLiteral("HouseCode")),
                      r.text(QStringLiteral("HelpStr")), r.text(QStringLiteral("HousePriceID")),
                      r.money(QStringLiteral("HousePrice_Num"))});
    return lines;
}

QList<TagLine> tagLines(db::Database& conn, const QString& handCode)
{
    return linesOf(conn, QStringLiteral("HandCode = ? AND UserCode = ?"), {handCode, CurUserCode});
}

// The amounts of a line whose paid quantity the ticket changed: the item's
// price for what is left to pay, and the room price for no more units than
// that (none when nothing is left to pay).
void priceForPaidQuantity(db::Database& conn, const TagLine& line)
{
    if (line.itemNum <= Money()) {
        conn.exec(QStringLiteral("UPDATE OrderTemp SET PriceMoney = 0, HousePrice_Money = 0 WHERE OrderID = ?"),
                  {line.orderId});
        return;
    }
    conn.exec(QStringLiteral("UPDATE OrderTemp SET PriceMoney = ? WHERE OrderID = ?"),
              {GetItemMoney(line.priceId, {}, {}, line.itemNum, 0).toDb(), line.orderId});
    // With 3 paid units, 5 room units are priced as 3, while 2 room units stay 2.
    if (!line.housePriceId.isEmpty() && line.housePriceNum > Money()) {
        const Money units = line.housePriceNum < line.itemNum ? line.housePriceNum : line.itemNum;
        conn.exec(QStringLiteral("UPDATE OrderTemp SET HousePrice_Money = ? WHERE OrderID = ?"),
                  {GetItemMoney(line.housePriceId, {}, {}, units, 0).toDb(), line.orderId});
    }
}

// The waiver took the ticket away: what it made free is paid for again, and
// the line goes with the grant rows that name it.
void removeTicket(db::Database& conn, qint64 ticketId)
{
    // A line may have grants from several child rows but needs pricing once, hence the list
    // without duplicates. The ticket's own line is left out because it is deleted below. The lines
    // are read after GiveBackGrants has run, so they are priced on the quantity stored then.
    QList<qint64> given;
    for (const GivenBack& g : GiveBackGrants(conn, {.sourceOrderId = ticketId, .freeType = kTicket}))
        if (g.orderId != ticketId && !given.contains(g.orderId)) given << g.orderId;
    for (qint64 orderId : given)
        for (const TagLine& l : linesOf(conn, QStringLiteral("OrderID = ?"), {orderId})) priceForPaidQuantity(conn, l);
    conn.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID = ?"), {ticketId});
    conn.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE OrderID = ?"), {ticketId});
}

qint64 addTicket(db::Database& conn, const QString& handCode, const TicketRule& rule)
{
    // From the guest's arrival when the tag is out now.
    const QVariant sent = conn.scalar(
        QStringLiteral("SELECT SendTime FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode = ?"
                       " ORDER BY CASE WHEN SendTime IS NULL THEN 1 ELSE 0 END, SendTime DESC LIMIT 1"),
        {handCode});
    // Nineteen characters hold a date and time down to the second; anything after that is cut off.
    const QString start = sent.isNull() ? GetServerTime() : sent.toString().left(19);
    return InsertOrderTemp(conn, handCode, QString(), rule.priceId, Money::fromInt(1), kTicket, start,
                           GetServerTime());
}

// Lowers the quantities in `lines` as it grants, so a later child row is offered only the units
// that earlier ones left to pay.
void grantFreeItems(db::Database& conn, const TicketRule& rule, qint64 ticketId, QList<TagLine>& lines)
{
    const db::RecordSet children = conn.query(
        QStringLiteral("SELECT Free_PriceList, Free_Num, Free_HouseTypeList FROM Prices_TicketSet"
                       " WHERE COALESCE(Free_PriceList, '') <> '' AND SourceID = ? ORDER BY ID"),
        {rule.id});
    // Keeps each room's type after the first lookup. A child row without a room-type list never
    // asks for it.
    QHash<QString, QString> houseTypes;
    auto houseTypeOf = [&](const QString& room) {
        auto it = houseTypes.find(room);
        if (it == houseTypes.end()) it = houseTypes.insert(room, GetHouseType(conn, room));
        return it.value();
    };

    for (const db::Row& child : children) {
        const QString freeList = child.text(QStringLiteral("Free_PriceList"));
        const QString roomTypes = child.text(QStringLiteral("Free_HouseTypeList"));
        // Only what the ticket line has not granted yet.
        const Money wanted =
            child.money(QStringLiteral("Free_Num")) - GetCalcuFreeNum(conn, freeList, ticketId, kTicket);
        // With Free_Num 3 and 1 unit already granted, 2 are still wanted; with 3 granted the row
        // is skipped, so running the pass again does not grant the same units twice.
        if (wanted <= Money()) continue;

        // One entry per line, at the same index. Lines that do not qualify stay at zero and so
        // offer nothing.
        QVector<Money> paid(lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            const TagLine& l = lines.at(i);
            if (InItemList(freeList, l.priceId)
                && (roomTypes.isEmpty() || InItemList(roomTypes, houseTypeOf(l.houseCode))))
                paid[i] = l.itemNum;
        }
        const QVector<Money> taken = AllotFreeUnits(wanted, paid);
        for (int i = 0; i < lines.size(); ++i) {
            if (taken.at(i) <= Money()) continue;
            TagLine& l = lines[i];
            WriteGrant(conn, l.orderId, freeList, taken.at(i), ticketId, kTicket);
            // Must come before the pricing, which goes by this copy: 4 paid units with 1 granted
            // are priced as 3.
            l.itemNum -= taken.at(i);
            priceForPaidQuantity(conn, l);
        }
    }
}

void chargeTicket(db::Database& conn, const QString& handCode, const TicketRule& rule, bool aloneConfirmed)
{
    // Includes a ticket line charged earlier, so the waiver test sees that line too. A ticket
    // added below is not in this list.
    QList<TagLine> lines = tagLines(conn, handCode);
    QList<RuleLine> ruleLines;
    for (const TagLine& l : lines) ruleLines.append({l.priceId, l.itemNum});
    const bool waived = PriceRuleTest(rule.priceRule, ruleLines);

    qint64 ticketId = 0;
    for (const TagLine& l : lines)
        if (l.helpStr == kTicket) {
            ticketId = l.orderId;
            break;
        }

    if (ticketId != 0 && waived) {
        removeTicket(conn, ticketId);
        return;
    }
    if (waived) return;
    if (ticketId == 0) {
        // The lines seen before the transaction may be gone by now; without the cashier's Yes, a
        // tag with no lines gets no ticket.
        if (lines.isEmpty() && !aloneConfirmed) return;
        ticketId = addTicket(conn, handCode, rule);
    }
    // A ticket added for a tag without lines has nothing to make free.
    if (!lines.isEmpty()) grantFreeItems(conn, rule, ticketId, lines);
}

} // namespace

QString TicketResult::message() const
{
    return box::withReason(QStringLiteral("计算门票时出错，帐单仍是计算之前的样子。"), reason);
}

TicketResult CalcuTicketMoney(db::Database& conn, const QString& handCode, const QString& caption)
{
    // The early returns leave only the lambda: having no rule, or any answer but Yes, counts as
    // success with nothing changed.
    const auto failure = FailureOf([&] {
        const std::optional<TicketRule> rule = ticketRule(conn, handCode);
        if (!rule) return;

        // Asked before the transaction, so that no transaction waits for the cashier.
        bool aloneConfirmed = false;
        const bool hasLines = !conn.query(QStringLiteral("SELECT OrderID FROM OrderTemp WHERE HandCode = ?"
                                                         " AND UserCode = ? LIMIT 1"),
                                          {handCode, CurUserCode})
                                   .isEmpty();
        if (!hasLines) {
            const int answer = box::MsgBox(QStringLiteral("未找到手牌号（") + handCode
                                               + QStringLiteral("）的开单记录，是否要为该手牌号加入门票记录？"),
                                           box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, caption);
            if (answer != box::vbYes) return;
            aloneConfirmed = true;
        }

        db::Transaction run(conn);
        chargeTicket(conn, handCode, *rule, aloneConfirmed);
        run.commit();
    });
    if (failure) return {false, *failure};
    return {};
}

} // namespace pricing
