/*
 * Checks the commission a group booking earns from the difference between guest and guide prices.
 * The rules are first tried on rows built in memory: one item's commission, its split over order
 * lines, and the summary. CalcuGroupTC is then run on a real database for each engine, where it
 * answers a question or, when told to write, replaces the booking's list, the lines' shares and
 * the account. Those tests call prepare() first, because Booking inserts into tables that the
 * venue creates. The expected sums all follow from the prices and lines in Booking, so changing
 * one there changes several checks.
 */
#include "TestDb.h"
#include "TestVenue.h"
#include "core/GroupCommission.h"
#include "core/LoginState.h"

#include <QTest>

namespace {

Money m(const char* text) { return Money::parse(QString::fromLatin1(text)); }

// Price rows as the booking's queries return them.
db::RecordSet rows(const QStringList& columns, const QList<QVariantList>& values)
{
    return db::RecordSet::fromRows(columns, values);
}

// Stands in for the progress display and keeps what it was told, so a test can check that it was
// shown first and hidden last, even when the recount throws. As highest starts at 0, a value above
// 0 proves that progress was reported.
class RecordedProgress : public GroupTCProgress {
public:
    void setVisible(bool v) override { events << (v ? "show" : "hide"); }
    void setMaximum(int max) override { maximum = max; }
    void setValue(int v) override { highest = qMax(highest, v); }
    QStringList events;
    int maximum = -1;
    int highest = 0;
};

// A small group booking G1 with three settled bills; see commissionOfBooking.
struct Booking {
    // Fills the database at once; the venue's tables must already exist.
    explicit Booking(db::Database& d) : d(d)
    {
        d.exec("INSERT INTO Group_Booking (BookingNo, GroupName) VALUES ('G1', '阳光旅行团'), ('G2', '其它团')");
        // Differences per piece: 101 gives 20, 301 gives 2, 001 gives 18, T9 gives 5 − 8 = −3 and
        // R01 gives 5. 301 and 001 share price group P1, so they are counted together.
        d.exec("INSERT INTO Group_Booking_Price (BookingNo, PriceID, PriceGroup, Guest_Price, Guide_Price) VALUES "
               "('G1', '101', NULL, 120, 100), ('G1', '301', 'P1', 10, 8), ('G1', '001', 'P1', 68, 50), "
               "('G1', 'T9', '', 5, 8), ('G1', 'R01', '', 10, 5)");
        // The prices here are for the whole quantity: two of item 101 bring 230 − 200 = 30, not 2
        // × 20 = 40.
        d.exec("INSERT INTO Group_Booking_MultiPrice (BookingNo, PriceID, ItemNum, Guest_Price, Guide_Price) VALUES "
               "('G1', '101', 2, 230, 200)");
        // Room type 01 includes the massage, merged into its own price item R01.
        d.exec("INSERT INTO HouseType_Prices (HouseType, ItemPriceID, TypePriceID, HeBingBL) VALUES ('01', '101', 'R01', 1)");
        bill1 = bill("000001", "G1");
        bill2 = bill("000002", "G1");
        bill3 = bill("000003", "G1");
        const qint64 other = bill("000004", "G2");
        // Three at 20 each: 60.
        line(bill1, "000001", "A01", "", "101", "3", "300");
        // The two P1 lines make one entry under 001 with quantity 1 + 2 = 3, so 3 × 18 = 54 rather
        // than 2 + 36 = 38. Its paid amount is 8 + 100 = 108.
        line(bill1, "000001", "A02", "", "301", "1", "8");
        line(bill1, "000001", "A02", "", "001", "2", "100");
        line(bill1, "000001", "A02", "", "T9", "1", "8");
        // Three separate lines of one piece, added up before pricing: 3 × 20 = 60, and the room
        // type's item R01 adds 3 × 5 = 15, together 75.
        line(bill2, "000002", "A03", "101", "101", "1", "100");
        line(bill2, "000002", "A03", "101", "101", "1", "100");
        line(bill2, "000002", "A03", "101", "101", "1", "100");
        // Quantity 2 meets the quantity price, giving 30. The other cashier and the later day let
        // the cashier and time conditions pick out this line alone.
        line(bill3, "000003", "A04", "", "101", "2", "200", 2, "901", "2024-03-02 12:00:00");
        // Not counted: guest prices, no tag, no quantity, another booking.
        line(bill1, "000001", "A01", "", "101", "5", "600", 1);
        line(bill1, "000001", "", "", "101", "5", "600");
        line(bill1, "000001", "A01", "", "101", "0", "0");
        line(other, "000004", "A05", "", "101", "5", "600", 2, "101", "2024-03-02 12:00:00", "G2");
        // The last payment uses the deduction method on the other booking's bill. If it were
        // counted, G1's deduction would be 129 instead of 30.
        d.exec("INSERT INTO Bills_Currency (BillID, PayMentCode, Cy_Money) VALUES (?, '05', 30), (?, '01', 70), (?, '06', 10), "
               "(?, '05', 99)",
               {bill1, bill1, bill2, other});
    }
    qint64 bill(const char* code, const char* booking)
    {
        d.exec("INSERT INTO Bills (BillCode, BillDate, BookingNo) VALUES (?, '2024-03-01', ?)", {code, booking});
        // Read straight after the insert, before another one can change it; the order lines refer
        // to the bill by this number.
        return d.lastInsertId();
    }
    // Pay mode 2 is the one that counts towards the commission. Group_TcMoney starts at 0, so a
    // test can tell whether a calculation wrote shares.
    void line(qint64 billId, const char* billCode, const char* hand, const char* house, const char* item, const char* qty,
              const char* recv, int payMode = 2, const char* user = "101", const char* time = "2024-03-01 12:00:00",
              const char* booking = "G1")
    {
        d.exec("INSERT INTO Orders (BillID, BillCode, HandCode, HouseCode, PriceId, ItemNum, PriceRecvMoney, Group_PayMode, "
               "BookingNo, RecvUser, RecvTime, Group_TcMoney) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
               {billId, billCode, hand, house, item, m(qty).toDb(), m(recv).toDb(), payMode, booking, user, time});
    }
    // Returns the stored shares in item code order, then line order, not in the order the lines
    // were inserted. For tag A02 that is 001, 301, T9. The filter leaves out the lines of pay mode
    // 1 and of quantity 0.
    QList<Money> shares(qint64 billId, const QString& hand)
    {
        QList<Money> r;
        for (const db::Row& row : d.query("SELECT Group_TcMoney FROM Orders WHERE BillID = ? AND HandCode = ? "
                                          "AND Group_PayMode = 2 AND ItemNum > 0 ORDER BY PriceId, OrderID",
                                          {billId, hand}))
            r << row.money("Group_TcMoney");
        return r;
    }
    // A reference only: the TestDb has to outlive the Booking.
    db::Database& d;
    qint64 bill1 = 0, bill2 = 0, bill3 = 0;
};

// Shares the connection, as CalcuGroupTC takes none. The venue object ends with this function, but
// the tests go on using the tables it made.
void prepare(TestDb& t)
{
    t.share();
    TestVenue v(t.db());
    CurUserCode = TestVenue::CashierCode;
    // Names the payment methods that count as deduction (05) and free (06), the codes used by the
    // payments in Booking.
    t.db().exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES "
                "('团体管理', '内扣付款方式的代码', '05'), ('团体管理', '免单付款方式的代码', '06')");
}

} // namespace

class TestGroupCommission : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemCommission_data();
    void itemCommission();
    void shares_data();
    void shares();
    void summaryOfAlikeRows();
    void commissionOfBooking_data() { ENGINE_DATA(); }
    void commissionOfBooking();
    void recountWithoutLines_data() { ENGINE_DATA(); }
    void recountWithoutLines();
    void failedRecountKeepsOldCommission_data() { ENGINE_DATA(); }
    void failedRecountKeepsOldCommission();
};

void TestGroupCommission::itemCommission_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("commission");
    // (120 − 100) × 3 = 60.
    QTest::newRow("price difference times quantity") << "101" << "3" << "60";
    // The quantity row gives 230 − 200 = 30; the unit price would have given 40.
    QTest::newRow("quantity price row wins") << "101" << "2" << "30";
    QTest::newRow("fractional quantity") << "101" << "1.5" << "30";
    // (5 − 8) × 2 = −6: a loss stays negative and is not raised to 0.
    QTest::newRow("item codes ignore case") << "a7" << "2" << "-6";
    QTest::newRow("no price for the item") << "999" << "3" << "0";
    // B1 has a quantity row worth 40, but without a unit price row it earns nothing.
    QTest::newRow("quantity row without a unit price") << "B1" << "2" << "0";
}

void TestGroupCommission::itemCommission()
{
    QFETCH(QString, item);
    QFETCH(QString, quantity);
    QFETCH(QString, commission);
    const QStringList cols{"PriceID", "Guest_Price", "Guide_Price"};
    const db::RecordSet prices = rows(cols, {{"101", "120", "100"}, {"A7", "5", "8"}});
    const db::RecordSet multi = rows({"PriceID", "ItemNum", "Guest_Price", "Guide_Price"},
                                     {{"101", "2", "230", "200"}, {"B1", "2", "50", "10"}});
    QCOMPARE(GetGroupItemTC(item, Money::parse(quantity), prices, multi), Money::parse(commission));
}

// The expected values follow one pattern: a line takes the item's own commission or what is left,
// whichever is smaller, lines after the rest reaches 0 get 0, and the last line takes all that
// remains. With 75, 60 and three lines: 60, then 15, then 0. With 5 and −3: −3, −3, and the last
// gets 5 + 6 = 11. Except where there are no lines, the shares add up to the commission exactly.
void TestGroupCommission::shares_data()
{
    QTest::addColumn<QString>("commission");
    QTest::addColumn<QString>("itemCommission");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one line takes it all") << "75" << "60" << 1 << QStringList{"75"};
    QTest::newRow("the last takes the room's part") << "75" << "60" << 3 << QStringList{"60", "15", "0"};
    QTest::newRow("less than the item's own") << "25" << "30" << 2 << QStringList{"25", "0"};
    QTest::newRow("nothing") << "0" << "0" << 2 << QStringList{"0", "0"};
    QTest::newRow("below 0 on the first line") << "-3" << "-3" << 3 << QStringList{"-3", "0", "0"};
    QTest::newRow("item below 0, room above") << "5" << "-3" << 3 << QStringList{"-3", "-3", "11"};
    QTest::newRow("fractions") << "0.05" << "0.02" << 3 << QStringList{"0.02", "0.02", "0.01"};
    QTest::newRow("no lines") << "10" << "10" << 0 << QStringList{};
}

void TestGroupCommission::shares()
{
    QFETCH(QString, commission);
    QFETCH(QString, itemCommission);
    QFETCH(int, lines);
    QFETCH(QStringList, expected);
    QList<Money> want;
    for (const QString& e : expected) want << Money::parse(e);
    QCOMPARE(SplitGroupTC(Money::parse(commission), Money::parse(itemCommission), lines), want);
}

// Bills whose tag used an item alike (quantity and commission) share one
// summary row that counts them; a tag written in two cases is one tag.
void TestGroupCommission::summaryOfAlikeRows()
{
    GroupTCInput in;
    // 20 a piece for item 101 and 2 for item 9.
    in.prices = rows({"PriceID", "PriceGroup", "Guest_Price", "Guide_Price"}, {{"101", "", "120", "100"}, {"9", "", "3", "1"}});
    // Item 9 is left without a name on purpose; its summary row then shows the code.
    in.itemNames.insert("101", "中式足疗");
    in.deducted = m("15");
    // Bills 1, 2 and 3 each come to two pieces of 101 under one tag, by one line, by two lines,
    // and by two lines whose tag differs in case.
    const struct { qint64 bill; const char* hand; const char* item; const char* qty; } lines[] = {
        {1, "A01", "101", "2"}, {2, "A02", "101", "1"}, {2, "A02", "101", "1"}, {3, "a03", "101", "1"}, {3, "A03", "101", "1"},
        {4, "A04", "101", "3"}, {4, "A04", "9", "1"}};
    qint64 id = 0;
    for (const auto& l : lines) in.lines.append({++id, l.bill, "B" + QString::number(l.bill), l.hand, "", l.item, m(l.qty), Money()});

    const GroupTCFigures f = ComputeGroupTC(in);
    QCOMPARE(f.total, m("182")); // 40 + 40 + 40 + 60 + 2
    // 182 − 15 deducted.
    QCOMPARE(f.payable, m("167"));
    // Seven lines make five detail rows, as bills 2 and 3 each merge two lines, while every line
    // still gets a share of its own.
    QCOMPARE(f.detail.size(), 5);
    QCOMPARE(f.shares.size(), 7);
    QStringList summary;
    for (const GroupTCSummary& s : f.summary) summary << s.priceName + "×" + QString::number(s.count) + "=" + s.commission.toString();
    // Each entry reads name(quantity)×count=commission. The 40 is the commission of one tag, not
    // the 120 of all three.
    QCOMPARE(summary, QStringList({"中式足疗(2)×3=40", "中式足疗(3)×1=60", "9(1)×1=2"}));

    QCOMPARE(ComputeGroupTC({}).total, Money());
    QVERIFY(ComputeGroupTC({}).summary.isEmpty());
}

void TestGroupCommission::commissionOfBooking()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();
    Booking b(d);
    // An account from an earlier count: the recount must replace the 1s but keep the 100 already
    // paid.
    d.exec("INSERT INTO Group_TC (BookingNo, ShouldTC_Money, TC_Money, Sub_Money, Free_Money, Pay_Money) VALUES ('G1', 1, 1, 0, 0, 100)");

    // Questions write nothing.
    QCOMPARE(CalcuGroupTC("G1", GroupTCCondition::bill(b.bill2)), m("75"));
    // The one line received by 901 is at 12:00:00 on that day. The full day finds its 30; a window
    // ending one second earlier finds nothing.
    GroupTCCondition byCashier;
    byCashier.recvUser = "901";
    byCashier.recvFrom = "2024-03-02 00:00:00";
    byCashier.recvTo = "2024-03-02 23:59:59";
    QCOMPARE(CalcuGroupTC("G1", byCashier), m("30"));
    byCashier.recvTo = "2024-03-02 11:59:59";
    QCOMPARE(CalcuGroupTC("G1", byCashier), Money());
    // Both checks must come before the first writing call: they show that a calculation without
    // the write flag left the list and the shares untouched.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Group_TCList").toInt(), 0);
    QCOMPARE(d.scalar("SELECT SUM(Group_TcMoney) FROM Orders").toString().toDouble(), 0.0);

    // 60 (A01) + 54 (price group under 001) − 3 (T9) + 75 (A03 with its room type) + 30 (quantity price).
    RecordedProgress progress;
    QCOMPARE(CalcuGroupTC("G1", {}, true, &progress), m("216"));
    QCOMPARE(progress.events.first(), QStringLiteral("show"));
    QCOMPARE(progress.events.last(), QStringLiteral("hide"));
    QVERIFY(progress.highest > 0);

    const db::RecordSet detail = d.query("SELECT * FROM Group_TCList WHERE PMode = 0 ORDER BY BillCode, HandCode");
    // The −3 of T9 is missing from the list but still counts in the total, so the listed
    // commissions add up to 219 and not to 216.
    QCOMPARE(detail.size(), 4); // no row for the negative commission
    struct Expected { const char* bill; const char* hand; const char* item; const char* name; const char* qty; const char* pay; const char* tc; };
    const Expected expected[] = {
        {"000001", "A01", "101", "中式足疗", "3", "300", "60"},
        {"000001", "A02", "001", "浴资", "3", "108", "54"},
        {"000002", "A03", "101", "中式足疗", "3", "300", "75"},
        {"000003", "A04", "101", "中式足疗", "2", "200", "30"},
    };
    for (int i = 0; i < 4; ++i) {
        const db::Row& r = detail.at(i);
        QCOMPARE(r.text("BookingNo"), QStringLiteral("G1"));
        QCOMPARE(r.text("GroupName"), QStringLiteral("阳光旅行团"));
        QCOMPARE(r.text("BillCode"), QString::fromLatin1(expected[i].bill));
        QCOMPARE(r.text("HandCode"), QString::fromLatin1(expected[i].hand));
        QCOMPARE(r.text("PriceID"), QString::fromLatin1(expected[i].item));
        QCOMPARE(r.text("PriceName"), QString::fromUtf8(expected[i].name));
        QCOMPARE(r.money("ItemNum"), m(expected[i].qty));
        QCOMPARE(r.money("Pay_Money"), m(expected[i].pay));
        QCOMPARE(r.money("TC_Money"), m(expected[i].tc));
        QCOMPARE(r.text("UserCode"), TestVenue::CashierCode);
    }
    // Sorted by commission: 30, 54, 60, 75. The last two are both three pieces of the same item,
    // yet they stay apart because their commissions differ.
    const db::RecordSet summary = d.query("SELECT * FROM Group_TCList WHERE PMode = 1 ORDER BY TC_Money");
    QCOMPARE(summary.size(), 4);
    QCOMPARE(summary.at(0).text("PriceName"), QStringLiteral("中式足疗(2)"));
    QCOMPARE(summary.at(1).text("PriceName"), QStringLiteral("浴资(3)"));
    QCOMPARE(summary.at(2).text("PriceName"), QStringLiteral("中式足疗(3)"));
    QCOMPARE(summary.at(2).money("TC_Money"), m("60"));
    // In a summary row ItemNum holds how many tags it stands for; the quantity is in the name,
    // here (3).
    QCOMPARE(summary.at(2).money("ItemNum"), m("1"));
    QCOMPARE(summary.at(2).text("BillCode"), QString());

    // Each line's share; the shares of a bill and tag add up to its commission.
    QCOMPARE(b.shares(b.bill1, "A01"), QList<Money>({m("60")}));
    QCOMPARE(b.shares(b.bill1, "A02"), QList<Money>({m("54"), m("0"), m("-3")})); // 001, 301, T9
    QCOMPARE(b.shares(b.bill2, "A03"), QList<Money>({m("60"), m("15"), m("0")}));
    QCOMPARE(b.shares(b.bill3, "A04"), QList<Money>({m("30")}));

    // The account: 30 paid with the deduction method, 10 with the free method.
    const db::Row acc = d.query("SELECT * FROM Group_TC WHERE BookingNo = 'G1'").first();
    // 216 earned, less the 30 deduction, leaves 186. The free 10 is recorded but not subtracted.
    QCOMPARE(acc.money("ShouldTC_Money"), m("216"));
    QCOMPARE(acc.money("TC_Money"), m("186"));
    QCOMPARE(acc.money("Sub_Money"), m("30"));
    QCOMPARE(acc.money("Free_Money"), m("10"));
    QCOMPARE(acc.money("Pay_Money"), m("100"));

    // A recount replaces the list; a new account starts with nothing paid.
    d.exec("DELETE FROM Group_TC");
    QCOMPARE(CalcuGroupTC("G1", {}, true), m("216"));
    // Four detail rows and four summary rows; 16 would mean that the first count's rows had
    // stayed.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Group_TCList").toInt(), 8);
    QCOMPARE(d.query("SELECT Pay_Money FROM Group_TC WHERE BookingNo = 'G1'").first().money("Pay_Money"), Money());
}

void TestGroupCommission::recountWithoutLines()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();
    // G9 has an old list and account but no order lines, as if its bills had gone since the last
    // count.
    d.exec("INSERT INTO Group_TCList (BookingNo, PMode, TC_Money) VALUES ('G9', 0, 5)");
    d.exec("INSERT INTO Group_TC (BookingNo, ShouldTC_Money, TC_Money, Sub_Money, Free_Money, Pay_Money) VALUES ('G9', 5, 4, 1, 2, 3)");
    RecordedProgress progress;
    QCOMPARE(CalcuGroupTC("G9", {}, true, &progress), Money());
    // With nothing to count, the progress display must not even appear.
    QVERIFY(progress.events.isEmpty());
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Group_TCList").toInt(), 0);
    const db::Row acc = d.query("SELECT * FROM Group_TC WHERE BookingNo = 'G9'").first();
    // The calculated amounts fall to zero, while the 3 already paid out is kept.
    for (const char* col : {"ShouldTC_Money", "TC_Money", "Sub_Money", "Free_Money"}) QCOMPARE(acc.money(col), Money());
    QCOMPARE(acc.money("Pay_Money"), m("3"));
    QCOMPARE(acc.text("UserCode"), TestVenue::CashierCode);
}

void TestGroupCommission::failedRecountKeepsOldCommission()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    prepare(t);
    db::Database& d = t.db();
    Booking b(d);
    QCOMPARE(CalcuGroupTC("G1", {}, true), m("216"));
    // The prices change, and the account cannot be written this time.
    d.exec("UPDATE Group_Booking_Price SET Guide_Price = 90 WHERE PriceID = '101'");
    // Without this table the account cannot be written and the recount throws. With the new price
    // A01 would earn (120 − 90) × 3 = 90, so finding 60 afterwards proves that the old list and
    // shares were kept, not written again with equal numbers.
    d.exec("DROP TABLE Group_TC");
    RecordedProgress progress;
    QVERIFY_THROWS_EXCEPTION(db::DbError, CalcuGroupTC("G1", {}, true, &progress));
    // The display has to be hidden on the failing path as well.
    QCOMPARE(progress.events.last(), QStringLiteral("hide"));
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Group_TCList").toInt(), 8);
    QCOMPARE(d.query("SELECT TC_Money FROM Group_TCList WHERE PMode = 0 AND HandCode = 'A01'").first().money("TC_Money"), m("60"));
    QCOMPARE(b.shares(b.bill1, "A01"), QList<Money>({m("60")}));
}

QTEST_GUILESS_MAIN(TestGroupCommission)
#include "tst_groupcommission.moc"
