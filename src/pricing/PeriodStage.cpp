#include "pricing/PeriodStage.h"

#include "core/LoginState.h"
#include "core/MultiTimePrices.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace pricing {

namespace {

bool sameCode(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// An item group: the first item's periods and tiers price every line of it.
struct PriceGroup {
    QString firstItem;
    QSet<QString> items; // lower case
};

QList<PriceGroup> loadGroups(db::Database& conn)
{
    struct Item { QString id; QString group; };
    QList<Item> items;
    for (const db::Row& r : conn.query(QStringLiteral(
             "SELECT DISTINCT Prices.PriceID, COALESCE(Prices.MtPriceGroup, '') AS MtPriceGroup"
             " FROM Prices INNER JOIN MultiTime_Prices ON Prices.PriceID = MultiTime_Prices.PriceID"
             " INNER JOIN Multi_Times ON MultiTime_Prices.Multi_Time_ID = Multi_Times.ID"
             " WHERE COALESCE(Prices.MtPriceEnable, 0) <> 0")))
        items << Item{r.text(QStringLiteral("PriceID")), r.text(QStringLiteral("MtPriceGroup"))};
    // Items without a group come first, each alone.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const int g = a.group.compare(b.group, Qt::CaseInsensitive);
        return g != 0 ? g < 0 : a.id.compare(b.id, Qt::CaseInsensitive) < 0;
    });
    QList<PriceGroup> groups;
    for (qsizetype i = 0; i < items.size();) {
        PriceGroup g;
        g.firstItem = items[i].id;
        g.items.insert(items[i].id.toLower());
        const QString name = items[i].group;
        ++i;
        if (!name.isEmpty())
            for (; i < items.size() && sameCode(items[i].group, name); ++i) g.items.insert(items[i].id.toLower());
        groups << g;
    }
    return groups;
}

// "ComputerName LIKE ?" matching the name and anything after it.
QString likePrefix(const QString& prefix)
{
    QString p = prefix;
    p.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return p + u'%';
}

class Stage {
public:
    Stage(db::Database& conn, const db::RecordSet& workingSet, const PeriodStageInput& in)
        : conn_(conn), set_(workingSet), in_(in),
          mode_(in.referenceMode >= 0 && in.referenceMode <= 3 ? in.referenceMode : 1),
          oneTag_(!in.handCode.isEmpty() && !in.wholeBill), roomKey_(PCName + QStringLiteral("_HP"))
    {
        for (int i = 0; i < set_.size(); ++i) byOrder_.insert(set_.at(i).toInt(QStringLiteral("OrderID")), i);
    }

    QList<qint64> run()
    {
        for (const PriceGroup& g : loadGroups(conn_)) priceGroup(g);
        return priced_;
    }

private:
    void priceGroup(const PriceGroup& g)
    {
        QList<int> lines;
        for (int i = 0; i < set_.size(); ++i)
            if (g.items.contains(set_.at(i).text(QStringLiteral("PriceID")).toLower())) lines << i;
        if (lines.isEmpty()) return;
        // A tag's lines side by side, earliest start first (no start first).
        std::stable_sort(lines.begin(), lines.end(), [this](int a, int b) {
            const db::Row& x = set_.at(a);
            const db::Row& y = set_.at(b);
            const int h = x.text(QStringLiteral("HandCode")).compare(y.text(QStringLiteral("HandCode")), Qt::CaseInsensitive);
            if (h != 0) return h < 0;
            return x.text(QStringLiteral("WorkStartTime")) < y.text(QStringLiteral("WorkStartTime"));
        });
        for (qsizetype from = 0; from < lines.size();) {
            const QString tag = set_.at(lines[from]).text(QStringLiteral("HandCode"));
            qsizetype to = from + 1;
            while (to < lines.size() && sameCode(set_.at(lines[to]).text(QStringLiteral("HandCode")), tag)) ++to;
            if (!oneTag_ || sameCode(tag, in_.handCode)) priceTag(g, tag, lines.mid(from, to - from));
            from = to;
        }
    }

    void priceTag(const PriceGroup& g, const QString& tag, const QList<int>& lines)
    {
        conn_.exec(QStringLiteral("DELETE FROM OrderTemp_MT WHERE UserCode = ?"
                                  " AND (ComputerName = ? OR ComputerName LIKE ? ESCAPE '\\')"),
                   {CurUserCode, PCName, likePrefix(roomKey_)});

        // Every mode but 1 starts all units of the tag at one moment. A line
        // without a start never gives an empty moment: the next choice is
        // the earliest start the tag's lines have, then now.
        QString start, end;
        if (mode_ == 2) {
            start = now();
        } else if (mode_ == 3 && !tag.isEmpty()) {
            start = conn_.scalar(QStringLiteral("SELECT SendTime FROM Hand_Send_Recv WHERE BackTime IS NULL"
                                                " AND HandCode = ? ORDER BY SendTime DESC LIMIT 1"),
                                 {tag}).toString();
        }
        if (mode_ != 1) {
            for (int i : lines) {
                if (!start.isEmpty()) break;
                start = set_.at(i).text(QStringLiteral("WorkStartTime")); // lines are sorted by it
            }
            if (start.isEmpty()) start = now();
            end = start;
        }

        QStringList roomPrices;
        for (int i : lines) {
            const db::Row& line = set_.at(i);
            if (mode_ == 1) {
                start = line.text(QStringLiteral("WorkStartTime"));
                end = line.text(QStringLiteral("WorkEndTime"));
                if (start.isEmpty()) start = now();
                if (end.isEmpty()) end = now();
            }
            const qint64 orderId = line.toInt(QStringLiteral("OrderID"));
            const Money itemNum = line.money(QStringLiteral("ItemNum"));
            const QString item = unitItem(line);
            insertRow(orderId, item, start, end, itemNum, PCName);

            QString roomPrice = line.text(QStringLiteral("HousePriceID"));
            const Money roomNum = line.money(QStringLiteral("HousePrice_Num"));
            if (roomNum > Money() && !roomPrice.isEmpty()) {
                // Each room price once, in the order the lines name them.
                const auto known = std::find_if(roomPrices.begin(), roomPrices.end(),
                                                [&](const QString& p) { return sameCode(p, roomPrice); });
                if (known == roomPrices.end()) roomPrices << roomPrice;
                else roomPrice = *known;
                insertRow(orderId, item, start, end, std::min(itemNum, roomNum), roomKey_ + roomPrice);
            }
            priced_ << orderId;
        }

        SplitMultiTimeMoney(conn_, g.firstItem, PCName);
        for (const db::Row& r : conn_.query(QStringLiteral("SELECT * FROM OrderTemp_MT WHERE UserCode = ? AND ComputerName = ?"),
                                            {CurUserCode, PCName})) {
            QVariantList params{r.money(QStringLiteral("ItemMoney")).toDb()};
            for (int s = 1; s <= 3; ++s) {
                const QString n = QString::number(s);
                params << r.value(QStringLiteral("MTID_") + n) << money(r, QStringLiteral("MTNum_") + n)
                       << money(r, QStringLiteral("MTMoney_") + n);
            }
            params << r.toInt(QStringLiteral("OrderID"));
            conn_.exec(QStringLiteral("UPDATE OrderTemp SET PriceMoney = ?, MTID_1 = ?, MTNum_1 = ?, MTMoney_1 = ?,"
                                      " MTID_2 = ?, MTNum_2 = ?, MTMoney_2 = ?, MTID_3 = ?, MTNum_3 = ?, MTMoney_3 = ?"
                                      " WHERE OrderID = ?"),
                       params);
        }

        // Room price parts, by the periods and tiers of each room price.
        for (const QString& roomPrice : roomPrices) {
            const QString key = roomKey_ + roomPrice;
            SplitMultiTimeMoney(conn_, roomPrice, key);
            for (const db::Row& r : conn_.query(QStringLiteral("SELECT OrderID, ItemMoney FROM OrderTemp_MT"
                                                               " WHERE UserCode = ? AND ComputerName = ?"),
                                                {CurUserCode, key}))
                conn_.exec(QStringLiteral("UPDATE OrderTemp SET HousePrice_Money = ? WHERE OrderID = ?"),
                           {r.money(QStringLiteral("ItemMoney")).toDb(), r.toInt(QStringLiteral("OrderID"))});
        }
    }

    // The item whose unit length lays the line's units out: a room fee
    // written as a line of its own follows the service line it belongs to.
    QString unitItem(const db::Row& line)
    {
        const QString own = line.text(QStringLiteral("PriceID"));
        const qint64 source = line.toInt(QStringLiteral("SourceID"));
        if (source <= 0 || !line.text(QStringLiteral("HelpStr")).contains(QStringLiteral("房费"))) return own;
        QString item;
        const auto it = byOrder_.constFind(source);
        if (it != byOrder_.constEnd())
            item = set_.at(*it).text(QStringLiteral("PriceID"));
        else
            item = conn_.scalar(QStringLiteral("SELECT PriceID FROM OrderTemp WHERE OrderID = ?"), {source}).toString();
        return item.isEmpty() ? own : item;
    }

    void insertRow(qint64 orderId, const QString& item, const QString& start, const QString& end, Money num,
                   const QString& key)
    {
        conn_.exec(QStringLiteral("INSERT INTO OrderTemp_MT (OrderID, PriceID, StartTime, EndTime, ItemNum, ItemNumMT,"
                                  " ItemMoney, UserCode, ComputerName) VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?)"),
                   {orderId, item, start, end, num.toDb(), CurUserCode, key});
    }

    static QVariant money(const db::Row& r, const QString& column)
    {
        return r.isNull(column) ? QVariant() : r.money(column).toDb();
    }

    // One moment for the whole run: every tag priced "now" is priced at the
    // same time.
    const QString& now()
    {
        if (now_.isEmpty()) now_ = GetServerTime();
        return now_;
    }

    db::Database& conn_;
    const db::RecordSet& set_;
    const PeriodStageInput& in_;
    const int mode_;
    const bool oneTag_;
    const QString roomKey_;
    QHash<qint64, int> byOrder_;
    QList<qint64> priced_;
    QString now_;
};

} // namespace

QList<qint64> PriceLinesByPeriod(db::Database& conn, const db::RecordSet& workingSet, const PeriodStageInput& in)
{
    if (workingSet.isEmpty()) return {};
    db::Transaction tx(conn);
    const QList<qint64> priced = Stage(conn, workingSet, in).run();
    tx.commit();
    return priced;
}

} // namespace pricing
