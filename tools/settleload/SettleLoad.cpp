/*
 * Puts bill settlement under concurrent load and then proves from the database that no money was
 * lost or charged twice. prepareVenue creates the Load_Bills table and addBills fills it with
 * working bills that deliberately share tags and vouchers; that table keeps what each bill owes
 * after its working lines are gone. runLoad lets several threads, each with its own connection,
 * settle the same bills through settleOne. Once they have all finished, checkBooks compares
 * Load_Bills with the bills, order lines, payment lines and vouchers, and runLoad sets its own
 * tallies against that result. describe turns the report into text.
 */
#include "SettleLoad.h"

#include "loadkit/LoadKit.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleBill.h"
#include "settlement/SettleSteps.h"
#include "venue/DemoVenue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <atomic>
#include <thread>

namespace settleload {

namespace {

using loadkit::BankCard;
using loadkit::Cash;
const QString Voucher = QStringLiteral("15"); // "远程贵宾卡付款"
const QString Goods = QStringLiteral("301");
const QString Taker = QStringLiteral("LOAD"); // the cashier who took the working bills

// Pads to four digits, so 7 gives L0007; a larger number simply grows longer, 12345 giving L12345.
QString tagOf(int n) { return QStringLiteral("L%1").arg(n, 4, 10, QLatin1Char('0')); }

// The count doubles as the next free number, which holds as long as the L tags are numbered from 0
// without gaps and no other hand code starts with L.
int tagCount(db::Database& d) { return int(d.scalar(QStringLiteral("SELECT COUNT(*) FROM HandKeys WHERE HandCode LIKE 'L%'")).toLongLong()); }

// Tags that bills share: bill n's line j is on tag (n + j) mod tags, so each
// tag carries lines of several neighbouring bills.
void ensureTags(db::Database& d, int wanted)
{
    // Adds only what is lacking: with L0000 to L0002 present and five wanted, it makes L0003 and
    // L0004.
    for (int n = tagCount(d); n < wanted; ++n) {
        venue::addHandKey(d, tagOf(n), QStringLiteral("01"));
        venue::issueHandTag(d, tagOf(n));
    }
}

struct Line {
    qint64 orderId = 0;
    Money money;
};
// One working bill as Load_Bills records it. voucherMoney is a part of money(), not an addition to
// it.
struct Bill {
    int no = 0;
    bool split = false;
    qint64 optId = 0;   // its voucher (CardShare_Client_OptList.ID), 0 for none
    Money voucherMoney; // what the voucher pays
    QList<Line> lines;
    Money money() const
    {
        Money m;
        for (const Line& l : lines) m += l.money;
        return m;
    }
};

// Reads only Load_Bills and the voucher, not the working lines, so it gives the same answer before
// and after settlement; runLoad counts on that. The order by OrderID fixes which line is first,
// and settleOne charges that one in cash. An unknown number gives a bill without lines.
Bill readBill(db::Database& d, int billNo)
{
    Bill b;
    b.no = billNo;
    const db::RecordSet rs = d.query(
        QStringLiteral("SELECT l.OrderID, l.RecvMoney, l.Split, l.OptID, v.UseMoney, v.UseGiftMoney FROM Load_Bills l "
                       "LEFT JOIN CardShare_Client_OptList v ON v.ID = l.OptID WHERE l.BillNo = ? ORDER BY l.OrderID"),
        {billNo});
    for (const db::Row& r : rs) {
        // Split and OptID are repeated on each row of a bill, so taking them from the last row
        // read is enough.
        b.split = r.toBool(QStringLiteral("Split"));
        b.optId = r.toInt(QStringLiteral("OptID"));
        // Without a voucher the outer join leaves these two columns null, so they are read only
        // when OptID names one.
        if (b.optId > 0) b.voucherMoney = r.money(QStringLiteral("UseMoney")) + r.money(QStringLiteral("UseGiftMoney"));
        b.lines << Line{r.toInt(QStringLiteral("OrderID")), r.money(QStringLiteral("RecvMoney"))};
    }
    return b;
}

// What the checkout window hands over for the bill at a workstation.
settlement::SettleRequest requestFor(const Bill& b, const QString& workstation)
{
    settlement::SettleRequest r;
    for (const Line& l : b.lines) {
        r.orderIds << l.orderId;
        r.itemCount += Money::fromInt(1);
    }
    r.shouldMoney = r.recvMoney = r.received = b.money();
    // The workstation's name serves as both cashier and computer, the same pair under which
    // settleOne files the split payment rows.
    r.cashier = workstation;
    r.computerName = workstation;
    r.acDepart = QStringLiteral("前台");
    r.caption = QStringLiteral("结帐");
    r.guestNum = 1;
    r.payMentCode = Cash;
    r.splitMode = b.split;
    if (b.optId > 0) {
        // The voucher's share is stated separately while the totals above still include it.
        r.remoteCardMoney = b.voucherMoney;
        r.remoteOptIds = {b.optId};
    }
    return r;
}

} // namespace

// Appends bills to those already there, in one transaction. The same seed on the same starting
// data gives the same amounts. linesPerBill must be at least 1, since it is used as a divisor
// below.
void addBills(db::Database& d, int bills, int linesPerBill, quint32 seed)
{
    QRandomGenerator rng(seed);
    db::Transaction tx(d);
    // Numbering goes on from the highest bill: after 40 bills the next call starts at 41, and an
    // empty table starts at 1.
    const int first = int(d.scalar(QStringLiteral("SELECT COALESCE(MAX(BillNo), 0) FROM Load_Bills")).toLongLong()) + 1;
    // About one tag for every two bills, counting earlier calls: 40 old and 10 new bills give 25
    // tags. The lower limit of 1 matters for a single bill, where the division gives 0 and the
    // modulo for the tag would fail.
    const int tags = std::max(1, (first - 1 + bills) / 2);
    ensureTags(d, tags);
    // With 3 lines a run is 9 bills, and bills 1, 4 and 7 share one voucher. Their lines fall on
    // tags 1-3, 4-6 and 7-9, so given enough tags these bills compete for the voucher alone, while
    // neighbouring bills compete for tags.
    const int run = 3 * linesPerBill; // bills sharing a voucher are linesPerBill apart in a run
    for (int n = first; n < first + bills; ++n) {
        // Even bills are split between cash and card. One line cannot be split this way, as the
        // card takes the lines after the first.
        const bool split = n % 2 == 0 && linesPerBill > 1;
        const int at = (n - 1) % run;
        qint64 optId = 0;
        Money voucher;
        if (at % linesPerBill == 0) {
            // The run's first bill made the voucher (in this call or an earlier one).
            if (at > 0)
                optId = d.scalar(QStringLiteral("SELECT COALESCE(MAX(OptID), 0) FROM Load_Bills WHERE BillNo = ?"), {n - at})
                            .toLongLong();
            // True for the first bill of a run, and also when the bill looked up carries no
            // voucher, as can happen if an earlier call used another linesPerBill.
            if (optId == 0) {
                // The upper bound is exclusive: use runs from 100000 to 399900 units and gift from
                // 0 to 99900.
                const Money use = Money::fromUnits(qint64(rng.bounded(1000, 4000)) * 100);
                const Money gift = Money::fromUnits(qint64(rng.bounded(0, 1000)) * 100);
                d.exec(QStringLiteral("INSERT INTO CardShare_Client_OptList (OptType, UseMoney, UseGiftMoney, SourceRunTime, "
                                      "RecvBillID, CardNo) VALUES (3, ?, ?, GETDATE(), 0, ?)"),
                       {use.toDb(), gift.toDb(), QStringLiteral("V%1").arg(n)});
                // Must be read before the next insert on this connection, or it would no longer
                // name the voucher.
                optId = d.lastInsertId();
            }
            // Read back from the table because a voucher made for an earlier bill has amounts this
            // pass never drew.
            const db::RecordSet v =
                d.query(QStringLiteral("SELECT UseMoney, UseGiftMoney FROM CardShare_Client_OptList WHERE ID = ?"), {optId});
            voucher = v.first().money(QStringLiteral("UseMoney")) + v.first().money(QStringLiteral("UseGiftMoney"));
        }
        for (int j = 0; j < linesPerBill; ++j) {
            // With 4 tags and 3 lines, bill 5 gets tags 1, 2, 3 and bill 6 gets 2, 3, 0, so the
            // two meet on tags 2 and 3.
            const QString tag = tagOf((n + j) % tags);
            // Amounts with cents, as the repricing leaves them; a voucher
            // bill's first line covers the voucher, so that no split line
            // goes below zero.
            Money money = Money::fromUnits(qint64(rng.bounded(100, 20000)) * 100);
            if (j == 0 && money < voucher) money = voucher;
            const loadkit::WorkingLine w = loadkit::addWorkingLine(d, Taker, tag, Goods, money);
            d.exec(QStringLiteral("INSERT INTO Load_Bills (BillNo, OrderID, CenterID, RecvMoney, Split, OptID) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"),
                   {n, w.orderId, w.centerId, money.toDb(), split ? 1 : 0, optId});
        }
    }
    tx.commit();
}

// Needs a database without Load_Bills, since the table is created unconditionally. The payment
// method, the goods and the table must all exist before addBills, which therefore comes last.
void prepareVenue(db::Database& d, const VenueOptions& o)
{
    loadkit::prepareBase(d, o.neverReuseCodes);
    loadkit::ensurePayMent(d, Voucher, QStringLiteral("远程贵宾卡付款"));
    venue::PriceDef p;
    p.id = Goods, p.name = QStringLiteral("可乐"), p.price = Money::fromInt(10);
    venue::addPrice(d, p);
    // One row per order line; Split and OptID belong to the bill and are repeated on each of its
    // rows.
    d.exec(QStringLiteral("CREATE TABLE Load_Bills (BillNo INTEGER NOT NULL, OrderID INTEGER NOT NULL, "
                          "CenterID INTEGER NOT NULL, RecvMoney NUMERIC(19,4) NOT NULL, Split INTEGER NOT NULL, "
                          "OptID INTEGER NOT NULL)"));
    addBills(d, o.bills, o.linesPerBill, o.seed);
}

// Lists the bills that can still be settled. The join with OrderTemp drops those whose working
// lines are gone, and the voucher test drops open bills whose voucher another bill has taken.
// COALESCE lets through both bills without a voucher and vouchers whose RecvBillID is null.
QList<int> openBills(db::Database& d)
{
    QList<int> out;
    const db::RecordSet rs = d.query(QStringLiteral(
        "SELECT DISTINCT l.BillNo FROM Load_Bills l JOIN OrderTemp t ON t.OrderID = l.OrderID "
        "LEFT JOIN CardShare_Client_OptList v ON v.ID = l.OptID WHERE COALESCE(v.RecvBillID, 0) = 0 ORDER BY l.BillNo"));
    for (const db::Row& r : rs) out << int(r.toInt(QStringLiteral("BillNo")));
    return out;
}

// Makes one settlement try and returns whether it was settled; reason may be null. A refused try
// can be repeated, because the split rows are rebuilt each time.
bool settleOne(db::Database& d, int billNo, const QString& workstation, QString* reason)
{
    const Bill b = readBill(d, billNo);
    const settlement::SettleRequest r = requestFor(b, workstation);
    if (b.split) {
        // The workstation's split as the control leaves it: the first line in
        // cash (less the voucher), the rest on the bank card.
        d.exec(QStringLiteral("DELETE FROM Recv_Temp_MultiPC WHERE UserCode = ? AND Computer_Name = ?"),
               {workstation, workstation});
        // Lines of 120, 50 and 30 with a voucher of 40 give 80 in cash and 80 on the card; with
        // the voucher that makes the 200 owed. addBills makes the first line at least as large as
        // the voucher, so cash can be zero but not negative.
        const Money cash = b.lines.first().money - b.voucherMoney;
        const Money card = b.money() - b.lines.first().money;
        for (const auto& [code, amount] : {std::pair{Cash, cash}, std::pair{BankCard, card}})
            d.exec(QStringLiteral("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, "
                                  "LockBL, UserCode, Computer_Name) VALUES (?, 1, ?, ?, 0, ?, ?)"),
                   {code, amount.toDb(), amount.toDb(), workstation, workstation});
    }
    const settlement::SettleResult res = settlement::SettleBill(d, r);
    if (reason) *reason = res.reason;
    return res.settled;
}

// Loads both sides into maps, walks the working bills to match each with a booked bill, then goes
// through vouchers and booked bills the other way to find leftovers. Mismatches are collected in
// faults and the check goes on. It makes several separate queries, so call it when no station is
// settling, or they may see different states.
BooksCheck checkBooks(db::Database& d)
{
    BooksCheck c;
    auto fault = [&](const QString& f) { c.faults << f; };

    // The bills' lines as they stand.
    struct LineState {
        int billNo;
        qint64 orderId;
        Money money;
        // True while the line still has its row in OrderTemp.
        bool open;
        // The order number in Center_Orders: the working line's own while open, and the settled
        // line's number in Orders afterwards.
        qint64 centerOrder;
        qint64 centerBill;
        qint64 optId;
    };
    QMap<int, QList<LineState>> bills;
    const db::RecordSet lines = d.query(QStringLiteral(
        "SELECT l.BillNo, l.OrderID, l.RecvMoney, l.OptID, t.OrderID AS TempID, c.OrderID AS COrder, c.BillID AS CBill "
        "FROM Load_Bills l JOIN Center_Orders c ON c.ID = l.CenterID LEFT JOIN OrderTemp t ON t.OrderID = l.OrderID "
        "ORDER BY l.BillNo, l.OrderID"));
    for (const db::Row& r : lines)
        bills[int(r.toInt(QStringLiteral("BillNo")))] << LineState{int(r.toInt(QStringLiteral("BillNo"))),
                                                                  r.toInt(QStringLiteral("OrderID")),
                                                                  r.money(QStringLiteral("RecvMoney")),
                                                                  !r.isNull(QStringLiteral("TempID")),
                                                                  r.toInt(QStringLiteral("COrder")),
                                                                  r.toInt(QStringLiteral("CBill")),
                                                                  r.toInt(QStringLiteral("OptID"))};

    // The vouchers the bills name, and the bills that took them.
    struct VoucherState {
        Money money;
        qint64 recvBill = 0;
        QString recvCode;
        QList<int> settledBy; // working bills settled with it
    };
    QHash<qint64, VoucherState> vouchers;
    for (const db::Row& r : d.query(QStringLiteral(
             "SELECT v.ID, v.UseMoney, v.UseGiftMoney, v.RecvBillID, v.RecvBillCode FROM CardShare_Client_OptList v "
             "WHERE v.ID IN (SELECT OptID FROM Load_Bills)"))) {
        VoucherState& v = vouchers[r.toInt(QStringLiteral("ID"))];
        v.money = r.money(QStringLiteral("UseMoney")) + r.money(QStringLiteral("UseGiftMoney"));
        // Null and 0 both mean that no bill has taken the voucher.
        v.recvBill = r.isNull(QStringLiteral("RecvBillID")) ? 0 : r.toInt(QStringLiteral("RecvBillID"));
        v.recvCode = r.text(QStringLiteral("RecvBillCode"));
        if (v.recvBill > 0) ++c.vouchersUsed;
    }
    c.vouchers = int(vouchers.size());

    // The books: bills, their settled lines and their payment lines.
    struct Booked {
        QString code;
        Money recv, orders, paid;
        Money byVoucher; // paid on the voucher method
        int orderLines = 0;
        // Stays 0 until the walk over the working bills matches one to it; what is still 0 at the
        // end is a stray bill.
        int loadBill = 0; // the working bill it settled
        qint64 voucher = 0; // the voucher that working bill names
    };
    QHash<qint64, Booked> booked;
    for (const db::Row& r : d.query(QStringLiteral("SELECT BillID, BillCode, RecvMoney FROM Bills"))) {
        Booked& b = booked[r.toInt(QStringLiteral("BillID"))];
        b.code = r.text(QStringLiteral("BillCode"));
        b.recv = r.money(QStringLiteral("RecvMoney"));
        c.billsRecv += b.recv;
    }
    QHash<qint64, qint64> orderBill; // Orders.OrderID -> BillID
    for (const db::Row& r : d.query(QStringLiteral("SELECT OrderID, BillID, RecvMoney FROM Orders"))) {
        const qint64 bill = r.toInt(QStringLiteral("BillID"));
        orderBill.insert(r.toInt(QStringLiteral("OrderID")), bill);
        // Checked before the subscript, because QHash's operator[] would insert an empty bill for
        // an unknown ID and hide the fault.
        if (!booked.contains(bill)) {
            fault(QStringLiteral("settled line %1 on no bill").arg(r.toInt(QStringLiteral("OrderID"))));
            continue;
        }
        booked[bill].orders += r.money(QStringLiteral("RecvMoney"));
        ++booked[bill].orderLines;
    }
    for (const db::Row& r : d.query(QStringLiteral("SELECT BillID, PayMentCode, Left_Money FROM Bills_Currency"))) {
        const qint64 bill = r.toInt(QStringLiteral("BillID"));
        const Money m = r.money(QStringLiteral("Left_Money"));
        // Added before the bill is looked up, so a payment line without a bill still counts in the
        // total that runLoad compares.
        c.booked += m;
        if (!booked.contains(bill)) {
            fault(QStringLiteral("payment line on no bill %1").arg(bill));
            continue;
        }
        booked[bill].paid += m;
        if (r.text(QStringLiteral("PayMentCode")) == Voucher) booked[bill].byVoucher += m;
    }
    QHash<QString, int> codes;
    // Reports at the second use only, so a code used three times gives one fault.
    for (auto it = booked.cbegin(); it != booked.cend(); ++it)
        if (++codes[it->code] == 2) fault(QStringLiteral("bill code %1 twice").arg(it->code));

    // Each working bill: open and intact, or settled once and in full.
    QSet<qint64> settledLines;
    for (auto it = bills.cbegin(); it != bills.cend(); ++it) {
        const QList<LineState>& ls = *it;
        Money money;
        int open = 0;
        for (const LineState& l : ls) {
            money += l.money;
            if (l.open) ++open;
        }
        if (open == ls.size()) {
            bool held = true;
            // An unsettled line must still have bill ID -1 and its own order number in
            // Center_Orders; anything else means a failed try left changes behind.
            for (const LineState& l : ls) held = held && l.centerBill == -1 && l.centerOrder == l.orderId;
            if (!held) fault(QStringLiteral("open bill %1 lost its order lines' hold").arg(it.key()));
            ++c.open;
            // Counts open bills that have a good reason to be open. value() is used so that a
            // missing voucher is not added to the hash by the lookup.
            if (ls.first().optId > 0 && vouchers.value(ls.first().optId).recvBill > 0) ++c.refused;
            continue;
        }
        if (open != 0) {
            fault(QStringLiteral("bill %1 half settled: %2 of %3 working lines left").arg(it.key()).arg(open).arg(ls.size()));
            continue;
        }
        // The first line names the candidate bill, and the loop below requires all the others to
        // agree with it. The default of -1 for an unknown order cannot match, as the candidate
        // must be above 0.
        const qint64 bill = ls.first().centerBill;
        bool sound = bill > 0 && booked.contains(bill);
        for (const LineState& l : ls) {
            sound = sound && l.centerBill == bill && orderBill.value(l.centerOrder, -1) == bill;
            // The set spans all working bills, so it also catches two of them pointing at the same
            // settled line.
            if (settledLines.contains(l.centerOrder)) fault(QStringLiteral("settled line %1 charged twice").arg(l.centerOrder));
            settledLines.insert(l.centerOrder);
        }
        if (!sound) {
            fault(QStringLiteral("bill %1: its working lines are gone but its order lines are not on one bill").arg(it.key()));
            continue;
        }
        Booked& b = booked[bill];
        if (b.loadBill != 0) fault(QStringLiteral("bills %1 and %2 on one bill").arg(b.loadBill).arg(it.key()));
        b.loadBill = it.key();
        b.voucher = ls.first().optId;
        // The line count and three separate sums must each agree with Load_Bills: for lines of
        // 120, 50 and 30 that is three order lines adding up to 200, a bill of 200 and payments of
        // 200.
        if (b.orderLines != ls.size() || b.orders != money || b.recv != money || b.paid != money)
            fault(QStringLiteral("bill %1 (%2): %3 lines of %4, lines %5, bill %6, paid %7, owed %8")
                      .arg(it.key())
                      .arg(b.code)
                      .arg(b.orderLines)
                      .arg(ls.size())
                      .arg(b.orders.toString(), b.recv.toString(), b.paid.toString(), money.toString()));
        // Its voucher: taken by this bill alone, and paid in full on its method.
        const qint64 optId = ls.first().optId;
        if (optId > 0) {
            if (!vouchers.contains(optId)) {
                fault(QStringLiteral("bill %1: its voucher %2 is gone").arg(it.key()).arg(optId));
            } else {
                VoucherState& v = vouchers[optId];
                // Both the ID and the code stamped on the voucher must be those of this bill.
                if (v.recvBill != bill || v.recvCode != b.code)
                    fault(QStringLiteral("voucher %1 of bill %2 (%3) is stamped with bill ID %4 (%5)")
                              .arg(optId)
                              .arg(it.key())
                              .arg(b.code)
                              .arg(v.recvBill)
                              .arg(v.recvCode));
                if (b.byVoucher != v.money)
                    fault(QStringLiteral("bill %1 (%2): voucher paid %3 of %4")
                              .arg(it.key())
                              .arg(b.code)
                              .arg(b.byVoucher.toString(), v.money.toString()));
                // Names each pair: if bills 1, 4 and 7 all used one voucher, the faults are 1 with
                // 4, 1 with 7 and 4 with 7.
                for (int other : v.settledBy)
                    fault(QStringLiteral("voucher %1 used by bills %2 and %3").arg(optId).arg(other).arg(it.key()));
                v.settledBy << it.key();
            }
        } else if (!b.byVoucher.isZero()) {
            fault(QStringLiteral("bill %1 (%2) paid %3 by a voucher it does not name")
                      .arg(it.key())
                      .arg(b.code)
                      .arg(b.byVoucher.toString()));
        }
        // Reached even if amounts or vouchers were at fault above; only open, half settled and
        // unsound bills are left out of these totals.
        c.settledMoney += money;
        ++c.settled;
    }
    // A used voucher's bill is one that settled a working bill naming it.
    for (auto it = vouchers.cbegin(); it != vouchers.cend(); ++it) {
        if (it->recvBill <= 0) continue;
        const auto b = booked.constFind(it->recvBill);
        // The reverse of the check above: it finds a voucher marked as used although the bill it
        // points to is absent, matches no working bill, or matches one naming another voucher.
        if (b == booked.cend() || b->loadBill == 0 || b->voucher != it.key())
            fault(QStringLiteral("voucher %1 is stamped with bill ID %2 (%3), which settled no bill naming it")
                      .arg(it.key())
                      .arg(it->recvBill)
                      .arg(it->recvCode));
    }
    for (auto it = booked.cbegin(); it != booked.cend(); ++it)
        if (it->loadBill == 0) fault(QStringLiteral("bill %1 (%2) settles no working bill").arg(it.key()).arg(it->code));
    return c;
}

// Expects books that are empty at the start: checkBooks counts every bill in the database, while
// the tallies here cover this run alone, so earlier settlements would show up as faults.
LoadReport runLoad(const db::ConnectionInfo& info, const LoadOptions& o)
{
    LoadReport report;
    QList<int> all;
    {
        auto d = db::Database::open(info);
        for (const db::Row& r : d->query(QStringLiteral("SELECT DISTINCT BillNo FROM Load_Bills ORDER BY BillNo")))
            all << int(r.toInt(QStringLiteral("BillNo")));
    }
    const int n = std::max(1, o.workstations);
    // No more tries than workstations, so that no station finds the same bill twice in its queue.
    const int attempts = std::clamp(o.attemptsPerBill, 1, n);

    loadkit::QuietBoxes quiet;
    QMutex lock;
    std::atomic<int> ready{0};
    QElapsedTimer clock;
    auto station = [&](int w) {
        const QString name = QStringLiteral("LOAD-%1").arg(w + 1);
        // Bill b is tried by workstations b, b+1, ... (mod n); each takes its
        // bills in the same order, so the tries of one bill meet.
        QList<int> queue;
        // With 3 stations and 2 tries, bill 4 goes to w = 1 and w = 2, which are LOAD-2 and
        // LOAD-3.
        for (int b : all)
            for (int k = 0; k < attempts; ++k)
                if ((b + k) % n == w) queue << b;
        // Each thread counts in its own report and takes the lock only once, at the end, so
        // counting does not slow down the settling.
        LoadReport mine;
        try {
            auto d = db::Database::open(info);
            // Stations wait here until all have connected, so that they start settling together.
            ++ready;
            while (ready.load() < n) std::this_thread::yield();
            for (int b : queue) {
                // Only an unexpected reason leads to another try, up to three in all; success and
                // the two expected refusals leave the loop at once.
                for (int tryNo = 0; tryNo < 3; ++tryNo) {
                    QString reason;
                    ++mine.attempts;
                    if (settleOne(*d, b, name, &reason)) {
                        ++mine.settled;
                        // Taken from Load_Bills rather than from the books, which makes it an
                        // independent figure to hold against them. It includes the voucher's part.
                        mine.taken += readBill(*d, b).money();
                        break;
                    }
                    if (reason == settlement::LinesGoneReason) {
                        ++mine.conflicts;
                        break;
                    }
                    // Another bill took the voucher: the bill stays open.
                    if (reason == settlement::VoucherTakenReason) {
                        ++mine.voucherRefusals;
                        break;
                    }
                    // Anything else the cashier sees and settles again.
                    ++mine.otherFailures;
                    mine.otherReasons << QStringLiteral("%1 bill %2: %3").arg(name).arg(b).arg(reason);
                }
            }
        } catch (const std::exception& e) {
            // If opening the database failed, the others would spin forever without this count.
            // After the start it does no harm, as the wait only asks for fewer than n. The rest of
            // this station's queue is dropped, but its tallies so far are still merged below.
            ++ready;
            mine.faults << QStringLiteral("%1: %2").arg(name, QString::fromUtf8(e.what()));
        }
        QMutexLocker l(&lock);
        report.attempts += mine.attempts;
        report.settled += mine.settled;
        report.conflicts += mine.conflicts;
        report.voucherRefusals += mine.voucherRefusals;
        report.otherFailures += mine.otherFailures;
        report.otherReasons << mine.otherReasons;
        report.taken += mine.taken;
        report.faults << mine.faults;
    };
    // Started before the threads, so the measured time includes opening their connections.
    clock.start();
    std::vector<std::thread> threads;
    for (int w = 0; w < n; ++w) threads.emplace_back(station, w);
    // The threads use this function's locals by reference, so all must be joined before the report
    // is read or the function returns.
    for (std::thread& t : threads) t.join();
    report.seconds = double(clock.nsecsElapsed()) / 1e9;

    auto d = db::Database::open(info);
    report.books = checkBooks(*d);
    report.faults << report.books.faults;
    if (report.books.settled != report.settled)
        report.faults << QStringLiteral("%1 settlements committed, %2 bills settled").arg(report.settled).arg(report.books.settled);
    // Three figures must be equal: what the stations took, the sum of the payment lines and the
    // sum of the bills.
    if (report.books.booked != report.taken || report.books.billsRecv != report.taken)
        report.faults << QStringLiteral("money taken %1, booked %2 on payment lines and %3 on bills")
                             .arg(report.taken.toString(), report.books.booked.toString(), report.books.billsRecv.toString());
    // Only a bill whose voucher another bill took may stay open.
    if (report.books.open != report.books.refused)
        report.faults << QStringLiteral("%1 bills left open after every try").arg(report.books.open - report.books.refused);
    return report;
}

QString describe(const LoadReport& r)
{
    // arg() fills the lowest-numbered place still open, so the calls below must stay in the order
    // of the numbers. The rate is given as 0 when no time was measured, which avoids a division by
    // zero.
    QString s = QStringLiteral("%1 bills settled in %2 s (%3 settlements/s); %4 tries, %5 refused as settled "
                               "elsewhere, %6 refused for a voucher taken by another bill, %7 failed otherwise; "
                               "money taken %8, booked %9; %10 open, %11 of them for their voucher; "
                               "%12 of %13 vouchers used")
                    .arg(r.settled)
                    .arg(r.seconds, 0, 'f', 2)
                    .arg(r.seconds > 0 ? r.settled / r.seconds : 0.0, 0, 'f', 1)
                    .arg(r.attempts)
                    .arg(r.conflicts)
                    .arg(r.voucherRefusals)
                    .arg(r.otherFailures)
                    .arg(r.taken.toString(), r.books.booked.toString())
                    .arg(r.books.open)
                    .arg(r.books.refused)
                    .arg(r.books.vouchersUsed)
                    .arg(r.books.vouchers);
    // Shows at most 10 failures and 20 faults; the full lists remain in the report.
    for (const QString& f : r.otherReasons.mid(0, 10)) s += QStringLiteral("\n  failure: ") + f;
    for (const QString& f : r.faults.mid(0, 20)) s += QStringLiteral("\n  FAULT: ") + f;
    return s;
}

} // namespace settleload
