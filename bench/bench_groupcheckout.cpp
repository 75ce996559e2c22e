// A guide checkout beside its floor: the guide's chosen tags taken into the
// working bill at guide prices, each tag with 3 pending lines (the entrance,
// a massage and an extra clock in a room with a room fee and beds, the two
// massages in one price group with quantity prices), and the whole bill
// priced once. The floor replays the very statements one checkout runs as
// bare prepared SQL in one transaction. On SQLite and (when CASHIER_TEST_PG
// names a server) on PostgreSQL.
//
// BM_GuideCheckout's argument is the number of tags (10,000 settled order
// lines beside them): the time should grow in step with it.
// BM_GuideCheckoutHistory's is the number of settled order lines of the
// same tags (200 tags): the time should stay flat.
// Each iteration first gives the tags' lines back (untimed).
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "groups/GroupCheckout.h"
#include "platform/db/DbError.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <memory>

namespace {

const QString kBooking = QStringLiteral("TD-BENCH");

struct BenchVenue {
    bool pg;
    int tags;
    int settled;
    ScratchDatabase scratch;
    QStringList chosen;
    qint64 logMark = 0;

    BenchVenue(bool pg_, int tags_, int settled_) : pg(pg_), tags(tags_), settled(settled_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        const SetupTime setup(d);
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        CurUserCode = QStringLiteral("101");
        PCName = QStringLiteral("SY-01");

        db::Transaction tx(d);
        auto item = [&](const char* id, const char* name, int price, int hourNum) {
            venue::PriceDef p;
            p.id = QString::fromLatin1(id), p.name = QString::fromUtf8(name), p.type = QStringLiteral("足疗");
            p.price = Money::fromInt(price), p.hourNum = hourNum;
            venue::addPrice(d, p);
        };
        item("001", "浴资", 68, 0);
        item("101", "足疗", 98, 60);
        item("102", "加钟足疗", 88, 60);
        item("901", "房费", 30, 0);
        item("902", "床位费", 20, 0);
        d.exec("INSERT INTO HouseTypes (HouseType, TypeName) VALUES ('01', '包房')");
        d.exec("INSERT INTO HouseType_Prices (HouseType, ItemPriceID, TypePriceID, PayNum, HeBingBL) "
               "VALUES ('01', '101', '901', 1, 0)");
        d.exec("INSERT INTO HouseType_Bed_Prices (HouseType, PriceID) VALUES ('01', '902')");
        d.exec("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, Booking_GuestNum) "
               "VALUES (?, '测试团', '导游', GETDATE(), ?)",
               {kBooking, tags});
        const char* prices[][4] = {{"001", "", "48", "38"}, {"101", "足疗", "88", "78"}, {"102", "足疗", "85", "75"},
                                   {"901", "", "20", "15"}, {"902", "", "10", "8"}};
        for (const auto& p : prices)
            d.exec("INSERT INTO Group_Booking_Price (BookingNo, PriceID, PriceGroup, Guest_Price, Guide_Price) "
                   "VALUES (?, ?, ?, ?, ?)",
                   {kBooking, QString::fromLatin1(p[0]), QString::fromUtf8(p[1]), QString::fromLatin1(p[2]),
                    QString::fromLatin1(p[3])});
        d.exec("INSERT INTO Group_Booking_MultiPrice (BookingNo, PriceID, ItemNum, Guest_Price, Guide_Price) "
               "VALUES (?, '101', 2, 160, 140)",
               {kBooking});

        // Tags G10001..: two to a room of two beds; each with three pending lines.
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                              .arg(tags);
        const QString tag = QStringLiteral("'G' || (10000 + i)");
        const QString room = QStringLiteral("'R' || ((i + 1) / 2)");
        d.exec("INSERT INTO Houses (HouseCode, HouseType, BedNum) " + n + "SELECT " + room +
               ", '01', 2 FROM n WHERE i % 2 = 1");
        d.exec("INSERT INTO HandKeys (HandCode, HandType, PauseBL) " + n + "SELECT " + tag + ", '01', 0 FROM n");
        d.exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode, Used) " + n + "SELECT ?, " + tag +
                   ", 0 FROM n",
               {kBooking});
        const QString pendingLine = "INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, "
                                    "WorkSele, WorkStartTime, OrderID, BillID, Status) " + n + "SELECT i, " + tag + ", ";
        d.exec(pendingLine + "'', '', '001', 1, 0, NULL, 0, 0, 0 FROM n");
        d.exec(pendingLine + room + ", 'E' || i, '101', 1, 1, '2026-03-15 10:00:00', 0, 0, 0 FROM n");
        d.exec(pendingLine + room + ", 'E' || i, '102', 1, 1, '2026-03-15 11:00:00', 0, 0, 0 FROM n");
        // The order history: settled lines of the same tags.
        d.exec("INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, ItemMoney, "
               "WorkSele, OrderID, BillID, Status) "
               "WITH RECURSIVE h(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM h WHERE i < ?) "
               "SELECT i, 'G' || (10001 + i % ?), '', '', '001', 1, 68, 0, i, i, 1 FROM h",
               {settled, tags});
        tx.commit();
        d.exec("ANALYZE");
        for (int i = 1; i <= tags; ++i) chosen << QStringLiteral("G%1").arg(10000 + i);
        logMark = d.scalar("SELECT COALESCE(MAX(ID), 0) FROM Error_Log").toLongLong();
    }
    ~BenchVenue() { db::closeAdoConn(); }

    // The tags' lines pending again and the working bill empty.
    void restore() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("UPDATE Center_Orders SET OrderID = 0, Status = 0, BillID = 0 WHERE BillID = -1");
        d.exec("DELETE FROM OrderTemp");
        d.exec("DELETE FROM Error_Log WHERE ID > ?", {logMark});
        tx.commit();
    }

    // What the key "领队结帐" does once the guide's choice returned the tags.
    void checkout() const
    {
        groups::GroupCheckout c(db::AdoConn());
        c.CurBookingNo = kBooking;
        c.GuideMode = true;
        c.TakeGuideTags(chosen);
        if (c.workingBill().size() < tags * 3) throw db::DbError(QStringLiteral("lines missing"));
    }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int tags, int settled)
{
    if (!current || current->pg != pg || current->tags != tags || current->settled != settled) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, tags, settled);
    }
    return *current;
}

void run(benchmark::State& state, bool pg, int tags, int settled)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, tags, settled);
        for (auto _ : state) {
            state.PauseTiming();
            v.restore();
            state.ResumeTiming();
            v.checkout();
        }
        state.counters["lines"] = double(db::AdoConn().scalar("SELECT COUNT(*) FROM OrderTemp").toLongLong());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void floor(benchmark::State& state, bool pg, int tags, int settled)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, tags, settled);
        v.restore();
        statements = recordStatements(db::AdoConn(), [&] { v.checkout(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] { current->restore(); });
}

void BM_GuideCheckout(benchmark::State& s, bool pg) { run(s, pg, int(s.range(0)), 10000); }
void BM_GuideCheckout_Floor(benchmark::State& s, bool pg) { floor(s, pg, int(s.range(0)), 10000); }
void BM_GuideCheckoutHistory(benchmark::State& s, bool pg) { run(s, pg, 200, int(s.range(0))); }
void BM_GuideCheckoutHistory_Floor(benchmark::State& s, bool pg) { floor(s, pg, 200, int(s.range(0))); }

const bool registered = [] {
    registerEnginePairs("BM_GuideCheckout", BM_GuideCheckout, BM_GuideCheckout_Floor, {50, 100, 200});
    registerEnginePairs("BM_GuideCheckoutHistory", BM_GuideCheckoutHistory, BM_GuideCheckoutHistory_Floor,
                        {10000, 1000000});
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
