/*
 * Runs the queries behind the pending-lines and working-bill grids and builds the lookup tables
 * for their names. A filter from CenterOrdersFilter or NoLinesFilter is spliced into
 * QueryCenterOrders, whose rows can then be passed to EmpLastRooms. The working bill is limited to
 * CurUserCode, so that must be set before QueryOrderTemp runs. Nothing here catches a database
 * error.
 */
#include "mainwin/PendingLines.h"

#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <stdexcept>

namespace mainwin {

SqlFilter CenterOrdersFilter(const QString& column, const QString& value)
{
    static const QStringList allowed{QStringLiteral("HandCode"), QStringLiteral("EmpCode"),
                                     QStringLiteral("HouseCode"), QStringLiteral("PriceID")};
    // A column name cannot be bound like a value and is joined into the SQL text, so only these
    // exact spellings may pass. The match is case-sensitive.
    if (!allowed.contains(column)) throw std::invalid_argument("not a key column of Center_Orders");
    return {QStringLiteral(" AND Center_Orders.") + column + QStringLiteral(" = ?"), {value}};
}

SqlFilter NoLinesFilter()
{
    return {QStringLiteral(" AND Center_Orders.ID = 0"), {}};
}

db::RecordSet QueryCenterOrders(db::Database& conn, const SqlFilter& filter)
{
    // The filter lands between the WHERE clause and ORDER BY, so its text must be empty or start
    // with AND, and its params must follow the order of its placeholders.
    return conn.query(QStringLiteral("SELECT Center_Orders.*, COALESCE(Prices.PriceName, Center_Orders.PriceId) AS PriceName "
                                     "FROM Center_Orders LEFT JOIN Prices ON Center_Orders.PriceId = Prices.PriceID "
                                     "WHERE Center_Orders.OrderID = 0")
                          + filter.sql + QStringLiteral(" ORDER BY Center_Orders.ID"),
                      filter.params);
}

QHash<qint64, QString> EmpLastRooms(db::Database& conn, const db::RecordSet& lines)
{
    // Runs one lookup for each line that has a technician, so the cost grows with the list. Lines
    // without one still get an entry with an empty room.
    QHash<qint64, QString> rooms;
    for (const db::Row& r : lines) {
        const qint64 id = r.toInt(QStringLiteral("ID"));
        const QString emp = r.text(QStringLiteral("EmpCode"));
        QString room;
        if (!emp.isEmpty())
            room = conn.scalar(QStringLiteral("SELECT House_LockCode FROM VW_Lock_House_Emp WHERE Emp_LockType = 'emp' "
                                              "AND Emp_LockCode = ? AND House_LockSourceID = ?"),
                               {emp, r.value(QStringLiteral("SourceID"))})
                       .toString();
        rooms.insert(id, room);
    }
    return rooms;
}

WorkingBillRows QueryOrderTemp(db::Database& conn)
{
    WorkingBillRows out;
    // Null codes are sorted as empty ones, so both kinds of line without a code stay together, and
    // OrderID settles ties. A null FreeNum counts as 0; otherwise the whole Should_ItemNum would
    // become null.
    out.rows = conn.query(
        QStringLiteral("SELECT OrderTemp.*, COALESCE(Prices.PriceName, OrderTemp.PriceId) AS PriceName, "
                       "%1 AS Should_ItemNum "
                       "FROM OrderTemp LEFT JOIN Prices ON OrderTemp.PriceId = Prices.PriceID "
                       "WHERE OrderTemp.UserCode = ? ORDER BY COALESCE(OrderTemp.HandCode, ''), COALESCE(OrderTemp.EmpCode, ''), "
                       "COALESCE(OrderTemp.HouseCode, ''), "
                       "OrderTemp.OrderID")
            .arg(conn.dialect().moneyAdd("COALESCE(FreeNum, 0)", "ItemNum")),
        {CurUserCode});
    // Summed from the rows just read rather than by a second query, so the total matches the lines
    // shown even if the table changes meanwhile.
    for (const db::Row& r : out.rows) out.total += r.money(QStringLiteral("RecvMoney"));
    return out;
}

QHash<qint64, QString> WorkKindNames(db::Database& conn)
{
    QHash<qint64, QString> kinds;
    // If a TimeType occurs twice, the row read later replaces the earlier name.
    for (const db::Row& r : conn.query(QStringLiteral("SELECT TimeType, TimeName FROM TimeKind ORDER BY TimeType")))
        kinds.insert(r.toInt(QStringLiteral("TimeType")), r.text(QStringLiteral("TimeName")));
    return kinds;
}

QHash<QString, QString> RoomTypeNames(db::Database& conn)
{
    QHash<QString, QString> rooms;
    // The inner join leaves out rooms without a matching HouseTypes row, so a lookup can miss.
    // Lookups must upper-case the code: room "a1" is stored under "A1", while its label keeps
    // "a1".
    for (const db::Row& r : conn.query(QStringLiteral("SELECT Houses.HouseCode, HouseTypes.TypeName FROM Houses "
                                                      "INNER JOIN HouseTypes ON Houses.HouseType = HouseTypes.HouseType"))) {
        const QString code = r.text(QStringLiteral("HouseCode"));
        rooms.insert(code.toUpper(), code + u'(' + r.text(QStringLiteral("TypeName")) + u')');
    }
    return rooms;
}

} // namespace mainwin
