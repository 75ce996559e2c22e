// The main window's 20-second tree rebuild (both views: rooms with their
// technicians and the other items, and the issued hand tags) in venues of
// 250, 500 and 1,000 open hand tags with 20 pending lines each (5,000 to
// 20,000 lines), beside its floor: the same queries as bare prepared SQL,
// every value read once. Its cost should stay within 1.5 times the floor and
// grow linearly with the tags. On SQLite and (when CASHIER_TEST_PG names a
// server) on PostgreSQL.
#include "ScratchDatabase.h"
#include "app/UpdateDataBase.h"
#include "mainwin/OrderTree.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <memory>

namespace {

constexpr int kLinesPerTag = 20;
constexpr int kRooms = 120;
constexpr int kTechnicians = 80;
constexpr int kItems = 60;

struct TreeVenue {
    bool pg;
    int tags;
    ScratchDatabase scratch;

    TreeVenue(bool pg_, int tags_) : pg(pg_), tags(tags_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        db::Transaction tx(d);
        for (int i = 0; i < kItems; ++i) {
            venue::PriceDef p;
            p.id = QString::number(100 + i), p.name = QStringLiteral("项目%1").arg(i), p.price = Money::fromInt(10 + i);
            // A few items the back office has dropped: the tree names them by code.
            if (i % 20 != 19) venue::addPrice(d, p);
        }
        // Each tag: an issue record and 20 lines on one order sheet, half of
        // them a technician's work in a room, the rest goods with or
        // without a room; some lines are held in a working bill.
        for (int t = 0; t < tags; ++t) {
            const QString hand = QStringLiteral("H%1").arg(t, 4, 10, QChar(u'0'));
            d.exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode) VALUES (?, GETDATE(), ?)",
                   {hand, QString::number(t / 4)});
            const QString room = QString::number(100 + t % kRooms);
            for (int l = 0; l < kLinesPerTag; ++l) {
                const bool work = l % 2 == 0;
                const QString emp = work ? QStringLiteral("%1").arg((t + l) % kTechnicians, 3, 10, QChar(u'0')) : QString();
                d.exec("INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, ItemMoney, "
                       "WorkSele, ModiTime, OrderID, BillID, Status) VALUES (?, ?, ?, ?, ?, 1, 10, 1, GETDATE(), ?, ?, 0)",
                       {t, hand, work || l % 4 == 1 ? room : QString(), emp, QString::number(100 + (t * 7 + l) % kItems),
                        l == 3 ? 1 : 0, l == 3 ? -1 : 0});
            }
        }
        // Settled lines stay in the table and out of the tree.
        d.exec("INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, ItemMoney, WorkSele, "
               "ModiTime, OrderID, BillID, Status) SELECT SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, "
               "ItemMoney, WorkSele, ModiTime, 9, 7, 1 FROM Center_Orders");
        tx.commit();
        // One read before timing, so that neither of a pair meets the fresh
        // venue's cold pages first.
        mainwin::RoomTreeNodes(d);
        mainwin::HandTagTreeNodes(d);
    }
    ~TreeVenue() { db::closeAdoConn(); }
};

std::unique_ptr<TreeVenue> current;

TreeVenue& venueFor(bool pg, int tags)
{
    if (!current || current->pg != pg || current->tags != tags) {
        current.reset();
        current = std::make_unique<TreeVenue>(pg, tags);
    }
    return *current;
}

void BM_TreeRebuild(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    venueFor(pg, int(state.range(0)));
    db::Database& conn = db::AdoConn();
    for (auto _ : state) {
        benchmark::DoNotOptimize(mainwin::RoomTreeNodes(conn));
        benchmark::DoNotOptimize(mainwin::HandTagTreeNodes(conn));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The four reads of the rebuild, prepared once, every value read.
void BM_TreeRebuild_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    venueFor(pg, int(state.range(0)));
    db::Database& conn = db::AdoConn();
    BareStatement pairs(conn, "SELECT DISTINCT HouseCode, EmpCode FROM Center_Orders WHERE BillID <= 0 AND HouseCode <> '' "
                              "ORDER BY HouseCode, EmpCode");
    BareStatement items(conn, "SELECT DISTINCT Center_Orders.PriceID FROM Center_Orders WHERE BillID <= 0 "
                              "AND COALESCE(EmpCode, '') = '' ORDER BY PriceID");
    BareStatement names(conn, "SELECT PriceID, PriceName FROM Prices");
    BareStatement tags(conn, "SELECT DISTINCT ID, HandCode, SendTime FROM Hand_Send_Recv WHERE BackTime IS NULL "
                             "ORDER BY SendTime, HandCode");
    for (auto _ : state) {
        benchmark::DoNotOptimize(pairs.run());
        benchmark::DoNotOptimize(items.run());
        benchmark::DoNotOptimize(names.run());
        benchmark::DoNotOptimize(tags.run());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each size's pair runs back to back, so that its venue is built once.
const bool registered = (registerEnginePairs("BM_TreeRebuild", BM_TreeRebuild, BM_TreeRebuild_Floor, {250, 500, 1000}), true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
