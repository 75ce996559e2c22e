// The station's look-ups by a hand tag, a technician and a bill in a venue
// with a long history, each beside its floor (the very statements one call
// runs, recorded once with their values and replayed as bare prepared SQL):
//   BM_TakeTag          a guest's tag taken into the working bill (the hold
//                       check, its pending lines merged and held, tickets,
//                       overtime and the repricing with the tag);
//   BM_SettleTag        that bill settled in cash (untimed: the tag taken);
//   BM_TechnicianLines  a technician's pending lines as the main window
//                       lists them after the technician's code is typed;
//   BM_HistoryTree      the main window's tree rebuild;
//   BM_BillDetail       an old bill's detail (lines, sums, payments, card use).
// On SQLite and (when CASHIER_TEST_PG names a server) on PostgreSQL. The
// argument is the number of rows of history in each table the station reads
// by a tag, a technician, a cashier or a bill: settled lines (Orders and
// Center_Orders), past visits (Hand_Send_Recv) and card uses (Card_UseList),
// skewed as a venue's are: 300 tags reused every day, 40 cashiers, 60
// technicians, 2,000 cards; a fifth as many bills with their payments. Each
// should cost the same with and without it.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/OrderTree.h"
#include "mainwin/PendingLines.h"
#include "mainwin/SelectOrders.h"
#include "platform/dialogs/MessageBoxes.h"
#include "receipts/reversal/BillDetail.h"
#include "settlement/SettleBill.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <memory>

namespace {

constexpr int kTags = 300;
constexpr int kOpenTags = 100;
constexpr int kCashiers = 40;
constexpr int kTechnicians = 60;
constexpr int kCards = 2000;
constexpr int kLinesPerBill = 5;
const QString kCashier = QStringLiteral("C01");
const QString kStation = QStringLiteral("PC1");
// A tag every day's guests wear, and a technician with lines on it and on
// other tags.
const QString kGuestTag = QStringLiteral("H7");
const QString kTechnician = QStringLiteral("T5");

QString tag(int i)
{
    return QStringLiteral("H%1").arg(i);
}

class QuietBoxes : public box::Presenter {
public:
    box::Reply present(const box::Request&) override { return {box::vbOK, {}}; }
};

struct HistoryVenue {
    bool pg;
    int history;
    ScratchDatabase scratch;
    qint64 oldBill = 0;
    qint64 guestVisit = 0;
    QVariantList guestLines;

    HistoryVenue(bool pg_, int history_) : pg(pg_), history(history_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        const SetupTime setup(d);
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        addHistory(d);
        db::Transaction tx(d);
        venue::addPayMent(d, "01", "现金");
        auto price = [&](const char* id, const char* name, int amount, int minutes) {
            venue::PriceDef p;
            p.id = id, p.name = name, p.price = Money::fromInt(amount), p.hourNum = minutes;
            venue::addPrice(d, p);
        };
        price("001", "浴资", 68, 0);
        price("301", "可乐", 10, 0);
        price("101", "中式足疗", 98, 60);
        for (int t = 1; t <= kTechnicians; ++t)
            d.exec("INSERT INTO Employee (EmpCode, EmpName) VALUES (?, ?)", {QString("T%1").arg(t), QString("技师%1").arg(t)});
        for (int t = 1; t <= kTags; ++t) venue::addHandKey(d, tag(t), "01");

        // Today: a third of the tags out, each with a ticket, drinks and a
        // technician's massage pending; the guest's tag has more of each.
        const qint64 sheet = venue::addOrderSheet(d, "S1");
        for (int t = 1; t <= kOpenTags; ++t) {
            const bool guest = tag(t) == kGuestTag;
            const qint64 visit = venue::issueHandTag(d, tag(t), 120 - t % 60);
            if (guest) guestVisit = visit;
            const int lines = guest ? 10 : 4;
            for (int l = 0; l < lines; ++l) {
                venue::PendingLine p;
                p.sheetId = sheet, p.handCode = tag(t), p.minutesAgo = 90 - l;
                p.priceId = l == 0 ? "001" : l % 2 ? "301" : "101";
                if (p.priceId == "101") p.empCode = guest && l < 6 ? kTechnician : QString("T%1").arg(t % kTechnicians + 1);
                const qint64 id = venue::addPendingLine(d, p);
                if (guest) guestLines << id;
            }
        }
        tx.commit();
        CurUserCode = kCashier;
        PCName = kStation;
        lastBill = d.scalar("SELECT COALESCE(MAX(BillID), 0) FROM Bills").toLongLong();
        lastLine = d.scalar("SELECT COALESCE(MAX(OrderID), 0) FROM Orders").toLongLong();
        if (pg) d.exec("ANALYZE");
    }
    ~HistoryVenue() { db::closeAdoConn(); }

    // `history` rows in each history table, written in bulk: bills of five
    // lines each (and their payment), paid at one a minute back from
    // yesterday, by the venue's cashiers, on its tags in turn, a third of the
    // lines a technician's; visits of the tags; card uses of the bills.
    //
    // The rows go in before the tables' own indexes, which the upgrade then
    // builds again in one pass each: through the indexes a million rows
    // took minutes a table.
    void addHistory(db::Database& d)
    {
        if (history <= 0) return;
        static const char* const tables[] = {"Bills", "Bills_Currency", "Orders", "Center_Orders", "Hand_Send_Recv",
                                             "Card_UseList"};
        QStringList names;
        for (const char* t : tables) names << QStringLiteral("'%1'").arg(QString::fromLatin1(t).toLower());
        const QString list = names.join(u',');
        const db::RecordSet indexes = d.query(
            pg ? QStringLiteral("SELECT indexname AS name FROM pg_indexes WHERE schemaname = current_schema() "
                                "AND tablename IN (%1) AND indexname NOT IN (SELECT conname FROM pg_constraint)")
                     .arg(list)
               : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                "AND lower(tbl_name) IN (%1)")
                     .arg(list));
        for (const db::Row& ix : indexes) d.exec(QStringLiteral("DROP INDEX ") + ix.text("name"));
        db::Transaction tx(d);
        const int bills = history / kLinesPerBill;
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
        // The server's clock less some minutes, in the engine's own terms:
        // DATEADD a million times took minutes on SQLite.
        const auto minutesAgo = [this](const QString& minutes) {
            return pg ? QStringLiteral("CAST(LOCALTIMESTAMP(0) - (%1) * INTERVAL '1 minute' AS timestamp(0))").arg(minutes)
                      : QStringLiteral("datetime('now', 'localtime', '-' || (%1) || ' minutes')").arg(minutes);
        };
        const QString paid = minutesAgo(QStringLiteral("1440 + i"));
        d.exec(QStringLiteral("INSERT INTO Bills (BillCode, BillDate, Items, ShouldMoney, RecvMoney, RecvTime, RecvUser) ")
               + n.arg(bills - 1)
               + QStringLiteral("SELECT 'X' || i, '2024-01-01', 5, 50, 50, %1, 'U' || (i % %2) FROM n").arg(paid).arg(kCashiers));
        const qint64 firstBill = d.scalar("SELECT MIN(BillID) FROM Bills").toLongLong();
        oldBill = firstBill + bills / 2;
        d.exec(QStringLiteral("INSERT INTO Bills_Currency (BillID, PayMentCode, CurrencyID, Cy_Money, Left_Money) ")
               + n.arg(bills - 1) + QStringLiteral("SELECT %1 + i, '01', 1, 50, 0 FROM n").arg(firstBill));
        // Line i belongs to bill i / 5 (its visit's tag, its cashier, its time).
        const QString bill = QStringLiteral("(i / %1)").arg(kLinesPerBill);
        const QString lineTag = QStringLiteral("'H' || (%1 % %2 + 1)").arg(bill).arg(kTags);
        const QString item = QStringLiteral("CASE WHEN i % 3 = 0 THEN '101' ELSE '301' END");
        const QString emp = QStringLiteral("CASE WHEN i % 3 = 0 THEN 'T' || (i % %1 + 1) ELSE '' END").arg(kTechnicians);
        const QString linePaid = minutesAgo(QStringLiteral("1440 + ") + bill);
        d.exec(QStringLiteral("INSERT INTO Orders (BillDate, BillCode, BillID, HandCode, HouseCode, PriceId, EmpCode, "
                              "ItemNum, PriceMoney, ShouldMoney, RecvMoney, WorkStartTime, OrderTime, RecvTime, UserCode, "
                              "RecvUser) ")
               + n.arg(history - 1)
               + QStringLiteral("SELECT '2024-01-01', 'X' || %1, %2 + %1, %3, '', %4, %5, 1, 10, 10, 10, %6, %6, %6, "
                                "'U' || (%1 % %7), 'U' || (%1 % %7) FROM n")
                     .arg(bill)
                     .arg(firstBill)
                     .arg(lineTag, item, emp, linePaid)
                     .arg(kCashiers));
        const qint64 firstLine = d.scalar("SELECT MIN(OrderID) FROM Orders").toLongLong();
        d.exec(QStringLiteral("INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, "
                              "ItemMoney, WorkSele, ModiTime, OrderID, BillID, Status) ")
               + n.arg(history - 1)
               + QStringLiteral("SELECT %1, %2, '', %3, %4, 1, 10, 1, %5, %6 + i, %7 + %1, 1 FROM n")
                     .arg(bill, lineTag, emp, item, linePaid)
                     .arg(firstLine)
                     .arg(firstBill));
        // Visits: the tags given out in turn, each back within two hours.
        d.exec(QStringLiteral("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode, RecvTime, RecvUser, BillID, "
                              "BackTime) ")
               + n.arg(history - 1)
               + QStringLiteral("SELECT 'H' || (i % %1 + 1), %6, '', %2, 'U' || (i % %3), %4 + i % %5, %2 FROM n")
                     .arg(kTags)
                     .arg(paid)
                     .arg(kCashiers)
                     .arg(firstBill)
                     .arg(bills)
                     .arg(minutesAgo(QStringLiteral("1560 + i"))));
        d.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_JiFen, RecvUser, "
                              "RecvTime) ")
               + n.arg(history - 1)
               + QStringLiteral("SELECT 'V' || (i % %1), %2 + i % %3, 'X' || (i % %3), 10, 0, 'U' || (i % %4), %5 FROM n")
                     .arg(kCards)
                     .arg(firstBill)
                     .arg(bills)
                     .arg(kCashiers)
                     .arg(paid));
        tx.commit();
        upgrade::run(d);
    }

    // The guest's tag out and its lines pending again, nothing in the
    // working bill; on PostgreSQL the working tables' row versions this left
    // vacuumed (see bench_repricing). The guest's ten lines and visit leave
    // few in the large tables, and a vacuum of those would read every index
    // of a million rows each time.
    void releaseTag()
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("DELETE FROM OrderTemp WHERE UserCode = ?", {kCashier});
        d.exec("DELETE FROM OrderTemp_Calculate WHERE UserCode = ?", {kCashier});
        QStringList marks(guestLines.size(), QStringLiteral("?"));
        d.exec(QStringLiteral("UPDATE Center_Orders SET OrderID = 0, BillID = 0 WHERE ID IN (%1)").arg(marks.join(u',')),
               guestLines);
        d.exec("UPDATE Hand_Send_Recv SET RecvTime = NULL, RecvUser = NULL, BillID = NULL, BackTime = NULL WHERE ID = ?",
               {guestVisit});
        tx.commit();
        if (pg) d.exec("VACUUM (INDEX_CLEANUP ON) OrderTemp, OrderTemp_Calculate");
    }

    void takeTag()
    {
        const mainwin::SelectOutcome out = mainwin::SelectOrders(kGuestTag, {}, false, QStringLiteral("收银"));
        if (out.refused || !out.priced) throw db::DbError(QStringLiteral("the tag was not taken"));
    }

    // The taken bill as the checkout window hands it over, paid in cash.
    settlement::SettleRequest cashRequest()
    {
        settlement::SettleRequest r;
        const db::RecordSet lines =
            db::AdoConn().query("SELECT OrderID, ItemNum, RecvMoney FROM OrderTemp WHERE UserCode = ? ORDER BY OrderID",
                                {kCashier});
        Money total;
        for (const db::Row& l : lines) {
            r.orderIds << l.toInt("OrderID");
            r.itemCount += l.money("ItemNum");
            total += l.money("RecvMoney");
        }
        r.shouldMoney = r.recvMoney = r.received = total;
        r.cashier = kCashier;
        r.computerName = kStation;
        r.acDepart = "前台";
        r.guestNum = 1;
        r.payMentCode = "01";
        return r;
    }

    void settle(const settlement::SettleRequest& r)
    {
        const settlement::SettleResult s = settlement::SettleBill(db::AdoConn(), r);
        if (!s.settled) throw db::DbError(s.reason);
    }

    // A tag's working bill as a fresh take leaves it: every settlement
    // replays the same lines with the same identities.
    void snapshotBill()
    {
        db::Database& d = db::AdoConn();
        d.exec("DROP TABLE IF EXISTS Bench_OrderTemp");
        d.exec("CREATE TABLE Bench_OrderTemp AS SELECT * FROM OrderTemp WHERE 1 = 0");
        d.exec("INSERT INTO Bench_OrderTemp SELECT * FROM OrderTemp WHERE UserCode = ?", {kCashier});
    }
    // The bills settled here taken away again, so that each settlement
    // numbers and writes its bill as the first one did (a floor's replays
    // leave bills without a code, from which the numbering would count again
    // from the first code).
    qint64 lastBill = 0, lastLine = 0;
    void dropNewBills()
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("DELETE FROM Orders WHERE OrderID > ?", {lastLine});
        d.exec("DELETE FROM Bills_Currency WHERE BillID > ?", {lastBill});
        d.exec("DELETE FROM Bills WHERE BillID > ?", {lastBill});
        tx.commit();
    }
    void restoreBill()
    {
        releaseTag();
        dropNewBills();
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("INSERT INTO OrderTemp SELECT * FROM Bench_OrderTemp");
        // The guest's lines held by the working lines again, as the take left them.
        d.exec("UPDATE Center_Orders SET OrderID = (SELECT h.OrderID FROM Bench_Held h WHERE h.ID = Center_Orders.ID), "
               "BillID = -1 WHERE ID IN (SELECT ID FROM Bench_Held)");
        tx.commit();
    }
};

std::unique_ptr<HistoryVenue> current;
QuietBoxes quiet;

HistoryVenue& venueFor(bool pg, int history)
{
    box::setPresenter(&quiet);
    if (!current || current->pg != pg || current->history != history) {
        current.reset();
        current = std::make_unique<HistoryVenue>(pg, history);
    }
    return *current;
}

// Runs `work` (which throws on failure) as a benchmark's loop, each time
// after `reset` (untimed).
template <typename Reset, typename Work>
void timed(benchmark::State& state, Reset&& reset, Work&& work)
{
    try {
        for (auto _ : state) {
            state.PauseTiming();
            reset();
            state.ResumeTiming();
            work();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// Records `work` after `reset`, then replays it after `reset` each time.
template <typename Reset, typename Work>
void floorOf(benchmark::State& state, Reset&& reset, Work&& work)
{
    QVector<RecordedStatement> statements;
    try {
        reset();
        statements = recordStatements(db::AdoConn(), work);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, reset);
}

void BM_TakeTag(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    timed(state, [&] { v.releaseTag(); }, [&] { v.takeTag(); });
}

void BM_TakeTag_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    floorOf(state, [&] { v.releaseTag(); }, [&] { v.takeTag(); });
}

// The bill a take leaves, kept with the lines it holds, so that every
// settlement (and its recording) starts from the same rows.
settlement::SettleRequest prepareSettlement(HistoryVenue& v)
{
    v.releaseTag();
    v.dropNewBills();
    v.takeTag();
    v.snapshotBill();
    db::Database& d = db::AdoConn();
    d.exec("DROP TABLE IF EXISTS Bench_Held");
    d.exec("CREATE TABLE Bench_Held (ID int, OrderID int)");
    QStringList marks(v.guestLines.size(), QStringLiteral("?"));
    d.exec(QStringLiteral("INSERT INTO Bench_Held SELECT ID, OrderID FROM Center_Orders WHERE ID IN (%1)")
               .arg(marks.join(u',')),
           v.guestLines);
    return v.cashRequest();
}

void BM_SettleTag(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    settlement::SettleRequest r;
    try {
        r = prepareSettlement(v);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    timed(state, [&] { v.restoreBill(); }, [&] { v.settle(r); });
}

void BM_SettleTag_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    settlement::SettleRequest r;
    try {
        r = prepareSettlement(v);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    floorOf(state, [&] { v.restoreBill(); }, [&] { v.settle(r); });
}

void technicianLines()
{
    db::Database& conn = db::AdoConn();
    const db::RecordSet lines = mainwin::QueryCenterOrders(conn, mainwin::CenterOrdersFilter("EmpCode", kTechnician));
    if (lines.isEmpty()) throw db::DbError(QStringLiteral("the technician has no pending lines"));
    benchmark::DoNotOptimize(mainwin::EmpLastRooms(conn, lines));
}

void BM_TechnicianLines(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    v.releaseTag();
    timed(state, [] {}, technicianLines);
}

void BM_TechnicianLines_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    v.releaseTag();
    floorOf(state, [] {}, technicianLines);
}

void tree()
{
    db::Database& conn = db::AdoConn();
    benchmark::DoNotOptimize(mainwin::RoomTreeNodes(conn));
    benchmark::DoNotOptimize(mainwin::HandTagTreeNodes(conn));
}

void BM_HistoryTree(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    v.releaseTag();
    timed(state, [] {}, tree);
}

void BM_HistoryTree_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    v.releaseTag();
    floorOf(state, [] {}, tree);
}

// Without history the bill shown is one settled here first.
qint64 billToShow(HistoryVenue& v)
{
    if (v.oldBill > 0) return v.oldBill;
    v.releaseTag();
    v.dropNewBills();
    v.takeTag();
    v.settle(v.cashRequest());
    v.oldBill = db::AdoConn().scalar("SELECT MAX(BillID) FROM Bills").toLongLong();
    return v.oldBill;
}

void billDetail(qint64 bill)
{
    db::Database& conn = db::AdoConn();
    const db::RecordSet lines = receipts::BillDetailLines(conn, bill);
    if (lines.isEmpty()) throw db::DbError(QStringLiteral("the bill has no lines"));
    benchmark::DoNotOptimize(receipts::BillDetailSums(conn, bill));
    benchmark::DoNotOptimize(receipts::BillDetailText(conn, bill));
}

void BM_BillDetail(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    try {
        const qint64 bill = billToShow(v);
        timed(state, [] {}, [bill] { billDetail(bill); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_BillDetail_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    HistoryVenue& v = venueFor(pg, int(state.range(0)));
    try {
        const qint64 bill = billToShow(v);
        floorOf(state, [] {}, [bill] { billDetail(bill); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// Every pair of a size runs before the next size, so that each venue is built once.
const bool registered = (registerEnginePairs({{"BM_TakeTag", BM_TakeTag, BM_TakeTag_Floor},
                                              {"BM_SettleTag", BM_SettleTag, BM_SettleTag_Floor},
                                              {"BM_TechnicianLines", BM_TechnicianLines, BM_TechnicianLines_Floor},
                                              {"BM_HistoryTree", BM_HistoryTree, BM_HistoryTree_Floor},
                                              {"BM_BillDetail", BM_BillDetail, BM_BillDetail_Floor}},
                                             {0, 1000000}),
                         true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
