// Settling a working bill of 50 lines paid in a split (cash, bank card and a
// foreign currency), beside its floor: the very statements one settlement
// runs, recorded once with their values and replayed as bare prepared SQL in
// one transaction. On SQLite and (when CASHIER_TEST_PG names a server) on
// PostgreSQL. The argument is the number of bills already settled in the
// venue, whose rows the numbering and the hand tags' checks read past.
//
// Each iteration first puts the working bill back as it was (untimed): the
// same working lines with the same identities, holding the same order lines.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "core/SystemSetup.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/SettleBill.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <memory>

namespace {

constexpr int kBillLines = 50;
const QString kCashier = QStringLiteral("C01");
const QString kStation = QStringLiteral("PC1");

class QuietBoxes : public box::Presenter {
public:
    box::Reply present(const box::Request&) override { return {box::vbOK, {}}; }
};

struct BenchVenue {
    bool pg;
    int earlier;
    ScratchDatabase scratch;
    settlement::SettleRequest request;

    BenchVenue(bool pg_, int earlier_) : pg(pg_), earlier(earlier_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        db::Transaction tx(d);
        venue::addPayMent(d, "01", "现金");
        venue::addPayMent(d, "02", "银行卡");
        venue::addPayMent(d, "03", "港币");
        d.exec("UPDATE PayMents SET ExchangeRate = 0.9 WHERE PayMentCode = '03'");
        auto price = [&](const char* id, const char* name, int amount, int minutes) {
            venue::PriceDef p;
            p.id = id, p.name = name, p.price = Money::fromInt(amount), p.hourNum = minutes;
            venue::addPrice(d, p);
        };
        price("001", "浴资", 68, 0);
        price("301", "可乐", 10, 0);
        price("101", "中式足疗", 98, 60);
        d.exec("INSERT INTO Employee (EmpCode, EmpName) VALUES ('08', '张敏')");

        // Earlier bills of the day, each with a few settled lines.
        for (int i = 0; i < earlier; ++i) {
            d.exec("INSERT INTO Bills (BillCode, BillDate, RecvMoney, RecvTime) VALUES (?, '2024-03-15', 30, GETDATE())",
                   {QString("%1").arg(i + 1, 6, 10, QChar('0'))});
            const qint64 bill = d.lastInsertId();
            for (int j = 0; j < 3; ++j)
                d.exec("INSERT INTO Orders (BillID, HandCode, PriceId, ItemNum, RecvMoney) VALUES (?, ?, '301', 1, 10)",
                       {bill, QString("H%1").arg(i % 500, 4, 10, QChar('0'))});
        }

        // The bill: five hand tags of ten lines, goods, tickets and massages.
        Money total;
        for (int tag = 0; tag < 5; ++tag) {
            const QString hand = QString("A%1").arg(tag + 1, 4, 10, QChar('0'));
            venue::addHandKey(d, hand, "01");
            venue::issueHandTag(d, hand);
            d.exec("INSERT INTO Loan_Info (HandCode, ItemMoney) VALUES (?, 50)", {hand});
        }
        for (int i = 0; i < kBillLines; ++i) {
            const QString hand = QString("A%1").arg(i / 10 + 1, 4, 10, QChar('0'));
            const int kind = i % 5;
            const char* item = kind == 0 ? "001" : kind == 1 ? "101" : "301";
            const Money money = kind == 0 ? Money::fromInt(68) : kind == 1 ? Money::fromInt(98) : Money::parse("12.5");
            d.exec("INSERT INTO OrderTemp (UserCode, ComputerName, HandCode, HouseCode, EmpCode, PriceId, ItemNum, "
                   "ShouldMoney, RecvMoney, WorkSele, WorkStartTime, WorkEndTime, BG) "
                   "VALUES (?, ?, ?, '', ?, ?, 1, ?, ?, ?, ?, ?, '')",
                   {kCashier, kStation, hand, kind == 1 ? "08" : "", item, money.toDb(), money.toDb(),
                    kind == 1 ? QVariant(1) : QVariant(), kind == 1 ? QVariant("2024-03-15 14:00:00") : QVariant(),
                    kind == 1 ? QVariant("2024-03-15 15:00:00") : QVariant()});
            const qint64 orderId = d.lastInsertId();
            d.exec("INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, ItemMoney, "
                   "OrderID, BillID, Status) VALUES (1, ?, '', '', ?, 1, ?, ?, -1, 1)",
                   {hand, item, money.toDb(), orderId});
            request.orderIds << orderId;
            total += money;
        }
        // The split: 200 in cash, 100 Hong Kong dollars (90), the rest by card.
        const Money card = total - Money::fromInt(290);
        d.exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode, "
               "Computer_Name) VALUES ('01', 1, 200, 200, 0, ?, ?), ('03', 1, 100, 90, 0, ?, ?), ('02', 1, ?, ?, 0, ?, ?)",
               {kCashier, kStation, kCashier, kStation, card.toDb(), card.toDb(), kCashier, kStation});
        tx.commit();

        request.itemCount = Money::fromInt(kBillLines);
        request.shouldMoney = request.recvMoney = request.received = total;
        request.cashier = kCashier;
        request.computerName = kStation;
        request.acDepart = "前台";
        request.guestNum = 5;
        request.payMentCode = "01";
        request.splitMode = true;

        d.exec("CREATE TABLE Bench_OrderTemp AS SELECT * FROM OrderTemp WHERE 1 = 0");
        d.exec("INSERT INTO Bench_OrderTemp SELECT * FROM OrderTemp WHERE UserCode = ?", {kCashier});
        d.exec("CREATE TABLE Bench_Center AS SELECT * FROM Center_Orders WHERE BillID = -1");
        d.exec("CREATE TABLE Bench_Hands AS SELECT * FROM Hand_Send_Recv");
        d.exec("CREATE TABLE Bench_Loans AS SELECT * FROM Loan_Info");
        lastBill = d.scalar("SELECT COALESCE(MAX(BillID), 0) FROM Bills").toLongLong();
        lastLine = d.scalar("SELECT COALESCE(MAX(OrderID), 0) FROM Orders").toLongLong();
    }
    qint64 lastBill = 0;
    qint64 lastLine = 0;
    ~BenchVenue() { db::closeAdoConn(); }

    // The working bill, its order lines, hand tags and loans as they were,
    // and no bill settled here: each settlement numbers its bill as the first
    // one did (a floor's replays leave bills without a code, from which the
    // numbering would count again from the first code past every earlier bill).
    void resetBill()
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("DELETE FROM Orders WHERE OrderID > ?", {lastLine});
        d.exec("DELETE FROM Bills_Currency WHERE BillID > ?", {lastBill});
        d.exec("DELETE FROM Bills WHERE BillID > ?", {lastBill});
        d.exec("DELETE FROM OrderTemp WHERE UserCode = ?", {kCashier});
        d.exec("INSERT INTO OrderTemp SELECT * FROM Bench_OrderTemp");
        d.exec("DELETE FROM Center_Orders WHERE ID IN (SELECT ID FROM Bench_Center)");
        d.exec("INSERT INTO Center_Orders SELECT * FROM Bench_Center");
        d.exec("DELETE FROM Hand_Send_Recv");
        d.exec("INSERT INTO Hand_Send_Recv SELECT * FROM Bench_Hands");
        d.exec("DELETE FROM Loan_Info");
        d.exec("INSERT INTO Loan_Info SELECT * FROM Bench_Loans");
        tx.commit();
    }
};

std::unique_ptr<BenchVenue> current;
QuietBoxes quiet;

BenchVenue& venueFor(bool pg, int earlier)
{
    box::setPresenter(&quiet);
    if (!current || current->pg != pg || current->earlier != earlier) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, earlier);
    }
    return *current;
}

void BM_SettleBill(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    BenchVenue& v = venueFor(pg, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        v.resetBill();
        state.ResumeTiming();
        const settlement::SettleResult r = settlement::SettleBill(db::AdoConn(), v.request);
        if (!r.settled) {
            state.SkipWithError(qPrintable(r.reason));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBillLines);
}

QVector<RecordedStatement> recordSettlement(BenchVenue& v)
{
    db::Database& conn = db::AdoConn();
    v.resetBill();
    return recordStatements(conn, [&] {
        const settlement::SettleResult r = settlement::SettleBill(conn, v.request);
        if (!r.settled) throw db::DbError(r.reason);
    });
}

// The floor: the very statements one settlement runs, replayed bare.
void BM_SettleBill_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    BenchVenue& v = venueFor(pg, int(state.range(0)));
    if (replayStatements(state, db::AdoConn(), recordSettlement(v), [&] { v.resetBill(); }))
        state.SetItemsProcessed(state.iterations() * kBillLines);
}

const bool registered = (registerEnginePairs("BM_SettleBill", BM_SettleBill, BM_SettleBill_Floor, {0, 10000}), true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
