/*
 * Turns open order lines and issued hand tags into flat node lists for the tree, and turns a
 * clicked node back into a filter on Center_Orders. Parents are given as list indexes, so a head
 * or room is appended before its children. NodeFilter works from the key and text alone, which
 * makes the prefixes, spaces and quotes written by the two builders a format it depends on.
 * Changing a label or key in a builder means changing the matching offset there.
 */
#include "mainwin/OrderTree.h"

#include "mainwin/PendingLines.h"
#include "platform/db/Database.h"

#include <QHash>

namespace mainwin {

QList<TreeNode> RoomTreeNodes(db::Database& conn)
{
    QList<TreeNode> nodes;
    // Sorted in the query: the tree groups consecutive rows by room.
    const db::RecordSet pairs = conn.query(QStringLiteral(
        "SELECT DISTINCT HouseCode, EmpCode FROM Center_Orders WHERE BillID <= 0 AND HouseCode <> '' "
        "ORDER BY HouseCode, EmpCode"));
    // A room per pair at most, and a node per pair.
    nodes.reserve(2 * pairs.size() + 2);
    if (!pairs.isEmpty()) {
        nodes.append({QStringLiteral("root"), QStringLiteral("已开单房间:") + QString::number(pairs.size()), 1, -1, true});
        QString room, emp;
        int roomNode = -1;
        bool first = true;
        for (const db::Row& r : pairs) {
            const QString house = r.text(QStringLiteral("HouseCode"));
            // Compared without regard to case, so "a1" directly after "A1" stays under the same
            // node, which keeps the spelling read first.
            if (first || house.toUpper() != room.toUpper()) {
                first = false;
                nodes.append({QStringLiteral("'房间") + house + u'\'', QStringLiteral("房间 ") + house, 2, 0, false});
                roomNode = nodes.size() - 1;
                room = house;
                // Forgetting the technician lets the same one appear again under the next room.
                emp.clear();
            }
            const QString e = r.text(QStringLiteral("EmpCode"));
            // A line without a technician still produces its room node above, but no child. The
            // second test drops a technician repeated in consecutive rows, as happens when room
            // codes differ only in case.
            if (!e.isEmpty() && e != emp) {
                nodes.append({room + QStringLiteral("-技师") + e, QStringLiteral("技师 ") + e, 3, roomNode, false});
                emp = e;
            }
        }
    }

    // Selected by the missing technician alone, so a line with a room but no technician is
    // represented both by its room and by its item here.
    const db::RecordSet items = conn.query(QStringLiteral(
        "SELECT DISTINCT Center_Orders.PriceID FROM Center_Orders WHERE BillID <= 0 AND COALESCE(EmpCode, '') = '' "
        "ORDER BY PriceID"));
    if (!items.isEmpty()) {
        nodes.reserve(nodes.size() + items.size() + 1);
        nodes.append({QStringLiteral("'其它项目明细列表'"), QStringLiteral("其它项目开单明细"), 1, -1, false});
        const int head = nodes.size() - 1;
        // One read of the names, looked up per item.
        QHash<QString, QString> names;
        for (const db::Row& p : conn.query(QStringLiteral("SELECT PriceID, PriceName FROM Prices")))
            names.insert(p.text(QStringLiteral("PriceID")).toUpper(), p.text(QStringLiteral("PriceName")));
        for (const db::Row& r : items) {
            const QString id = r.text(QStringLiteral("PriceID"));
            // An item without a Prices row shows its ID as the label. Both sides are upper-cased,
            // so codes differing only in case still find their name.
            const auto it = names.constFind(id.toUpper());
            nodes.append({QStringLiteral("'其它项目") + id + u'\'', it == names.cend() ? id : *it, 4, head, false});
        }
    }
    return nodes;
}

QList<TreeNode> HandTagTreeNodes(db::Database& conn)
{
    QList<TreeNode> nodes;
    const db::RecordSet tags = conn.query(QStringLiteral(
        "SELECT DISTINCT ID, HandCode, SendTime FROM Hand_Send_Recv WHERE BackTime IS NULL ORDER BY SendTime, HandCode"));
    if (tags.isEmpty()) return nodes;
    nodes.reserve(tags.size() + 1);
    nodes.append({QStringLiteral("root"), QStringLiteral("手牌总数:") + QString::number(tags.size()), 5, -1, false});
    for (const db::Row& r : tags) {
        const QString hand = r.text(QStringLiteral("HandCode"));
        const QString sent = r.text(QStringLiteral("SendTime"));
        // The ID keeps keys distinct when a hand code occurs twice, and the code after the slash
        // is what NodeFilter reads. A time such as "2024-05-06 07:08:09" is cut to "05-06 07:08";
        // one shorter than 16 characters is shown whole.
        nodes.append({QStringLiteral("手牌") + r.text(QStringLiteral("ID")) + u'/' + hand,
                      hand + QStringLiteral("  ") + (sent.size() >= 16 ? sent.mid(5, 11) : sent), 6, -1, false});
    }
    return nodes;
}

std::optional<SqlFilter> NodeFilter(const QString& key, const QString& text)
{
    // Both trees use "root" for their head, so this one test covers the two of them.
    if (key == u"root") return std::nullopt;
    // The prefix is two characters and a space, so mid(3) of "房间 101" leaves "101". The technician
    // label below has the same shape.
    if (text.startsWith(QStringLiteral("房间"))) return CenterOrdersFilter(QStringLiteral("HouseCode"), text.mid(3));
    if (text.startsWith(QStringLiteral("技师"))) return CenterOrdersFilter(QStringLiteral("EmpCode"), text.mid(3));
    // A hand tag's label begins with the code itself, so the key is tested instead. Splitting at
    // the first slash keeps a code that contains slashes whole.
    if (key.startsWith(QStringLiteral("手牌"))) {
        const int slash = key.indexOf(u'/');
        return CenterOrdersFilter(QStringLiteral("HandCode"), slash < 0 ? QString() : key.mid(slash + 1));
    }
    if (text == u"其它项目开单明细") return std::nullopt;
    // Undoes the quoted item key: "'其它项目A1'" loses its first five characters, then the closing
    // quote, leaving "A1". For a key of five characters or fewer mid gives an empty text, and
    // chopping a character from that would be out of range.
    return CenterOrdersFilter(QStringLiteral("PriceID"), key.mid(5).chopped(key.size() > 5 ? 1 : 0));
}

} // namespace mainwin
