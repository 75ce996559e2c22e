/*
 * Tests coupon sales from the typed number range through to the rows a sale leaves in the
 * database. The early tests check ranges, the list they go into, templates, amounts and validity
 * dates. The later ones build a SaleRequest with cashSale(), pass it to SellCoupons() and compare
 * both the SaleResult and the tables, since a refused sale has to leave no trace. Most database
 * tests run once per engine on a CouponVenue of their own. The tests that need two tills skip
 * SQLite, and the two that break the connection at COMMIT run on PostgreSQL through a CommitRelay.
 */
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "CouponVenue.h"
#include "core/Failures.h"
#include "coupons/CouponSale.h"

#include <atomic>
#include <thread>

using namespace coupons;

namespace {

using Focus = CouponSaleList::Focus;

// The day part of a stored date (SQLite keeps the text, PostgreSQL a timestamp).
QStringList days(CouponVenue& c, const QString& no)
{
    // Ten characters cover yyyy-MM-dd, so "2024-01-31" compares equal whether or not a time of day
    // follows it.
    const db::RecordSet rs = c.db().query("SELECT StartDate, EndDate FROM Coupons WHERE CouponNo = ?", {no});
    return {rs.first().text("StartDate").left(10), rs.first().text("EndDate").left(10)};
}

// Fills just the fields that the sales here have in common. templateName and split keep their
// defaults, so a test that needs them sets them on the returned request, and a second till
// replaces computer in the same way.
SaleRequest cashSale(const QStringList& numbers, const char* amount, const QString& time)
{
    SaleRequest r;
    r.numbers = numbers;
    r.amount = m(amount);
    r.payMentCode = TestVenue::Cash;
    r.cashier = TestVenue::CashierCode;
    r.computer = PricedVenue::Workstation;
    r.saleTime = time;
    return r;
}

// A sale of 2001 in cash told as not known, as KeptCommitTable.h runs it
// (another: the same coupon for 25 in place of 30). Before each press a
// coupon an earlier sale took is free again, as a reversal at another till
// leaves it, so that the same sale can be written once more.
keptcommits::KeptOperation keptSale()
{
    using keptcommits::Told;
    keptcommits::KeptOperation op;
    // The kind is read from a CouponSaleRequest instead of being typed again, so it cannot drift
    // from the one that class uses.
    op.kind = CouponSaleRequest({CouponVenue::FirstBath}, m("30")).kind;
    op.subject = CouponVenue::FirstBath;
    // The connection is looked up at each call and not captured, because keptCommit() builds this
    // operation before it calls relay.share().
    op.written = [] { return db::AdoConn().scalar("SELECT COUNT(*) FROM Coupon_Sell").toInt(); };
    // n selects which sale is sent: 2 gives the other one for 25, and any other value repeats the
    // sale for 30.
    op.run = [](int n) {
        db::Database& db = db::AdoConn();
        // Not while the server is away.
        db.tryExec("UPDATE Coupons SET SellID = NULL, SellUser = NULL, SellTime = NULL WHERE CouponNo = ?",
                   {CouponVenue::FirstBath});
        // The sale time is a constant, so two presses with the same amount send requests that are
        // equal in every field. An empty optional becomes Refused. After that outcomeUnknown is
        // looked at before done, so an unknown outcome is not reported as Done or Failed.
        const std::optional<SaleResult> res = ConfirmSale(
            db, cashSale({CouponVenue::FirstBath}, n == 2 ? "25" : "30", "2024-01-31 10:00:00"), QStringLiteral("优惠券出售"), {});
        if (!res) return Told::Refused;
        return res->outcomeUnknown ? Told::Unknown : res->done ? Told::Done : Told::Failed;
    };
    return op;
}

} // namespace

// Qt Test pairs the slots by name: x_data() fills a table and x() runs once for each of its rows,
// fetching the columns with QFETCH. A column name must therefore be the same in both, which is
// checked when the test runs and not by the compiler.
class tst_CouponSale : public QObject {
    Q_OBJECT
private slots:
    // Ranges typed as start and end or count, with each refusal.
    void rangeEnds_data()
    {
        // In these rows the second text is either the last number or a count. A count becomes an
        // end by start + count - 1, padded to the width of the start, and the later checks work on
        // that result. expandedEnd is therefore compared for refused rows too.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("expandedEnd");
        QTest::addColumn<qint64>("size");
        using R = RangeRefusal;
        // 100 + 5 - 1 = 104, padded to the four digits of the start.
        QTest::newRow("count keeps the width") << "0100" << "5" << int(R::None) << "0104" << qint64(5);
        QTest::newRow("count of one") << "000101" << "1" << int(R::None) << "000101" << qint64(1);
        // Read as a count this would end at 101 + 101 - 1 = 201; the expected single coupon shows
        // that the text is taken as an end.
        QTest::newRow("end equal to a long start") << "000101" << "000101" << int(R::None) << "000101" << qint64(1);
        // Equal length alone does not make the text an end: 15 is still a count here, and 12 + 15
        // - 1 = 26. The four-digit "0100" further down is taken as an end.
        QTest::newRow("short end is a count") << "12" << "15" << int(R::None) << "26" << qint64(15);
        // 5 + 0 - 1 = 4, so the end falls below the start and a count of 0 needs no refusal of its
        // own.
        QTest::newRow("count 0") << "0005" << "0" << int(R::StartAfterEnd) << "0004" << qint64(0);
        // 2 - 3 - 1 = -2. Padding gives four digits after the sign, so the text has five
        // characters against four and is refused for its length, before the order of the numbers
        // matters.
        QTest::newRow("negative count") << "0002" << "-3" << int(R::LengthDiffers) << "-0002" << qint64(0);
        // 999 + 5 - 1 = 1003, which has one digit more than the start.
        QTest::newRow("count past the width") << "999" << "5" << int(R::LengthDiffers) << "1003" << qint64(0);
        QTest::newRow("end below start") << "0200" << "0100" << int(R::StartAfterEnd) << "0100" << qint64(0);
        // With an empty start nothing is worked out from the count, so the end comes back empty
        // and not as "5".
        QTest::newRow("empty start") << "" << "5" << int(R::EmptyStart) << "" << qint64(0);
        QTest::newRow("empty end") << "0100" << "" << int(R::EmptyEnd) << "" << qint64(0);
        QTest::newRow("start not digits") << "01a0" << "0105" << int(R::StartNotDigits) << "0105" << qint64(0);
        QTest::newRow("end not digits") << "0100" << "01b5" << int(R::EndNotDigits) << "01b5" << qint64(0);
        // 15 digits: past what a double counts one by one near 2^53 they stay exact.
        QTest::newRow("15 digits") << "999999999999990" << "10" << int(R::None) << "999999999999999" << qint64(10);
        // Typed as an end and not as a count; both ends belong to the range, so 101 - 99 + 1 = 3
        // on the last digits.
        QTest::newRow("15 digits, end") << "900719925474099" << "900719925474101" << int(R::None) << "900719925474101"
                                        << qint64(3);
    }
    void rangeEnds()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, refusal);
        QFETCH(QString, expandedEnd);
        QFETCH(qint64, size);
        const RangeEnds r = CheckRange(start, end);
        QCOMPARE(int(r.refusal), refusal);
        QCOMPARE(r.end, expandedEnd);
        QCOMPARE(r.size, size);
        // A refused range has no list to expand. The size is compared first because QCOMPARE
        // leaves the function on a mismatch, so first() and last() are not reached on an empty
        // list.
        if (refusal == int(RangeRefusal::None)) {
            const QStringList all = ExpandRange(r.start, r.end);
            QCOMPARE(all.size(), size);
            QCOMPARE(all.first(), start);
            QCOMPARE(all.last(), expandedEnd);
        }
    }
    void rangeCarriesTheWidth()
    {
        // Stepping from 999 to 1000 uses up one leading zero and keeps six digits. The numbers are
        // stored as text, so "1000" would be a different coupon from "001000".
        QCOMPARE(ExpandRange("000998", "001001"), (QStringList{"000998", "000999", "001000", "001001"}));
        QCOMPARE(ExpandRange("123456789012344", "123456789012346"),
                 (QStringList{"123456789012344", "123456789012345", "123456789012346"}));
    }

    // A range goes into the list whole or not at all.
    void addRange_data()
    {
        // TestDb::newRow() fills this column itself, which is why the values streamed into the
        // rows below begin with the ranges added first.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("before"); // ranges added first, "start:end"
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("size");
        for (const QString& e : TestDb::engines()) {
            TestDb::newRow(e, "range") << QStringList{} << "000101" << "5" << "" << int(Focus::Start) << 5;
            TestDb::newRow(e, "one coupon") << QStringList{} << CouponVenue::LongBath << "1" << "" << int(Focus::Start) << 1;
            // Two coupons from the earlier range and three from 000110 to 000112 make 5.
            TestDb::newRow(e, "after another range") << QStringList{"000101:2"} << "000110" << "000112" << ""
                                                     << int(Focus::Start) << 5;
            // The coupon that stops the range is its last one. The two good ones before it must
            // not stay in the list, so the size is 0.
            TestDb::newRow(e, "sold inside") << QStringList{} << "000129" << "000131" << "号码 000131 已出售/使用/作废"
                                             << int(Focus::Start) << 0;
            TestDb::newRow(e, "used") << QStringList{} << CouponVenue::UsedVoucher << "1" << "号码 000132 已出售/使用/作废"
                                      << int(Focus::Start) << 0;
            TestDb::newRow(e, "cancelled") << QStringList{} << CouponVenue::CancelledVoucher << "1"
                                           << "号码 000133 已出售/使用/作废" << int(Focus::Start) << 0;
            TestDb::newRow(e, "missing inside") << QStringList{} << "000136" << "000138" << "号码 000137 不存在"
                                                << int(Focus::Start) << 0;
            // With an empty list the first coupon of the range, 000134, sets the type that the
            // others are measured against.
            TestDb::newRow(e, "other type inside") << QStringList{} << "000134" << "000136"
                                                   << "号码 000135 选择的第一张优惠券类型不相同，不可以一起出售"
                                                   << int(Focus::Start) << 0;
            // Here the coupons already listed set the type, so the very first number of the new
            // range is refused and the list stays at 2.
            TestDb::newRow(e, "other type than the list") << QStringList{"2001:2"} << "000101" << "5"
                                                          << "号码 000101 选择的第一张优惠券类型不相同，不可以一起出售"
                                                          << int(Focus::Start) << 2;
            // 000105 lies inside the new range. The list keeps its 1 + 3 = 4 coupons, and the
            // focus goes to the end field, unlike the refusals above that concern a coupon's state
            // or type.
            TestDb::newRow(e, "chosen already") << QStringList{"000105:1", "000120:3"} << "000101" << "000110"
                                                << "号码 000105 已经选择了，不可以重复选择" << int(Focus::End) << 4;
            TestDb::newRow(e, "length differs") << QStringList{} << "999" << "5" << "起始号码与结束号码的长度必须要一致"
                                                << int(Focus::None) << 0;
            // The count 0 turns into the end 0004, so the message is the one for a start above its
            // end.
            TestDb::newRow(e, "start after end") << QStringList{} << "0005" << "0" << "起始号码不能大于结束号码"
                                                 << int(Focus::End) << 0;
            // The range alone holds 32766 + 1 = 32767 numbers, exactly the limit. It is refused
            // because the 2 coupons already listed count as well, making 32769.
            TestDb::newRow(e, "past the list's capacity")
                << QStringList{"000101:2"} << "100000000000000" << "100000000032766" << "已选号码不能超过32767张"
                << int(Focus::End) << 2;
        }
    }
    void addRange()
    {
        QFETCH(QString, engine);
        QFETCH(QStringList, before);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, message);
        QFETCH(int, focus);
        QFETCH(int, size);
        CouponVenue c(engine);
        CouponSaleList list;
        // "000101:2" is split at the colon into start and end or count. The earlier ranges go
        // through addRange() as well, and each must be accepted, or the row would test a list
        // other than the one it describes.
        for (const QString& r : before) QVERIFY(list.addRange(c.db(), r.section(u':', 0, 0), r.section(u':', 1)).added);
        // Taken before the call under test, so that a refusal can be checked against the numbers
        // and their order and not just the size.
        const QStringList was = list.numbers();
        const CouponSaleList::AddResult res = list.addRange(c.db(), start, end);
        QCOMPARE(res.message, message);
        QCOMPARE(res.added, message.isEmpty());
        QCOMPARE(int(res.focus), focus);
        QCOMPARE(list.size(), size);
        // On success the new numbers follow the old ones, so the first entry past the old size
        // must be the start of the range.
        if (!res.added) QCOMPARE(list.numbers(), was);
        else QCOMPARE(list.numbers().mid(was.size()).first(), start);
    }

    // The type number is a whole number of the list; a set of no coupons is never offered.
    void templateNamesType_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("names");
        QTest::newRow("exact") << "1" << 1 << true;
        // A plain text search would find 1 inside 12. The row with 22 and 2 guards the same rule
        // when the digit appears in several entries.
        QTest::newRow("12 is not 1") << "12" << 1 << false;
        QTest::newRow("in a list") << "1,12" << 12 << true;
        QTest::newRow("22 is not 2") << "12,22" << 2 << false;
        QTest::newRow("other separators") << " 3 ; 7" << 7 << true;
        // A list without any type sets no limit. Empty, blank and null texts are tried separately,
        // since QString tells null from empty and blanks are neither.
        QTest::newRow("empty names all") << "" << 5 << true;
        QTest::newRow("blank names all") << "  " << 5 << true;
        QTest::newRow("null names all") << QString() << 5 << true;
    }
    void templateNamesType()
    {
        QFETCH(QString, list);
        QFETCH(int, type);
        QFETCH(bool, names);
        QCOMPARE(TemplateNamesType(list, type), names);
    }

    // The templates offered per type and the amounts due, to four decimals.
    void templatesAndAmounts_data() { ENGINE_DATA(); }
    void templatesAndAmounts()
    {
        QFETCH(QString, engine);
        CouponVenue c(engine);
        // Keeps the order in which LoadSellTemplates() returns the templates, so the comparisons
        // below fix the order as well as the names.
        auto names = [&](int type) {
            QStringList n;
            for (const SellTemplate& t : LoadSellTemplates(c.db(), type)) n << t.name;
            return n;
        };
        QCOMPARE(names(CouponVenue::Voucher), QStringList{CouponVenue::TenVouchers});
        QCOMPARE(names(CouponVenue::Massage), (QStringList{CouponVenue::ThreeMassages, CouponVenue::PairMassage}));
        QCOMPARE(names(CouponVenue::BathTicket), QStringList{});

        // The cases hold pointers into this list, so it has to outlive them and stay unchanged.
        // The indexes 0 and 1 rely on the order just checked: three massages, then the pair.
        const QList<SellTemplate> massage = LoadSellTemplates(c.db(), CouponVenue::Massage);
        // A null t means the coupons are sold singly at the price of their type.
        struct Case { QStringList numbers; const SellTemplate* t; QString amount; QString text; };
        const QString voucherLine = QStringLiteral("\n 优惠券类型：代金券    每张售价：45    面值：50");
        const QString massageLine = QStringLiteral("\n 优惠券类型：足疗券    每张售价：80    面值：98");
        const QList<Case> cases{
            {ExpandRange("000101", "000104"), nullptr, "180", voucherLine},
            {ExpandRange("2001", "2003"), nullptr, "99.9999", QStringLiteral("\n 优惠券类型：洗浴券    每张售价：33.3333")},
            {ExpandRange("120001", "120004"), &massage[0], "????",
             massageLine + QStringLiteral("\n\n 模板售价：200    每份张数：3")},
            {ExpandRange("120001", "120006"), &massage[0], "400", massageLine + QStringLiteral("\n\n 模板售价：200    每份张数：3")},
            {ExpandRange("120001", "120002"), &massage[1], "150.5",
             massageLine + QStringLiteral("\n\n 模板售价：150.5    每份张数：2")},
            {{}, nullptr, "????", ""},
        };
        for (const Case& k : cases) {
            const SaleSummary s = ShowSellMoney(c.db(), k.numbers, k.t);
            QCOMPARE(s.amountText(), k.amount);
            QCOMPARE(s.text, k.text);
            QCOMPARE(s.count, int(k.numbers.size()));
        }
    }

    // Validity by calendar months from the day of sale.
    void validity_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("end");
        for (const QString& e : TestDb::engines()) {
            // One month after 31 January would be 31 February, so the end falls back to the last
            // day of that month: the 29th in 2024 and the 28th in 2023.
            TestDb::newRow(e, "leap February") << CouponVenue::Voucher << "2024-01-31" << "2024-02-29";
            TestDb::newRow(e, "February") << CouponVenue::Voucher << "2023-01-31" << "2023-02-28";
            TestDb::newRow(e, "into a shorter month") << CouponVenue::Voucher << "2026-03-31" << "2026-04-30";
            TestDb::newRow(e, "across the year") << CouponVenue::Voucher << "2026-12-15" << "2027-01-15";
            // The massage type runs for a year, and 2025 has no 29 February, so the end moves back
            // to the 28th.
            TestDb::newRow(e, "a year from the leap day") << CouponVenue::Massage << "2024-02-29" << "2025-02-28";
            TestDb::newRow(e, "no validity") << CouponVenue::BathTicket << "2024-01-31" << "";
        }
    }
    void validity()
    {
        QFETCH(QString, engine);
        QFETCH(int, type);
        QFETCH(QString, day);
        QFETCH(QString, end);
        CouponVenue c(engine);
        const Validity v = ValidityFor(c.db(), type, QDate::fromString(day, Qt::ISODate));
        QCOMPARE(v.endDate, end);
        // A type without validity leaves both dates empty. A start date on its own would be a
        // mistake, even though the day of sale is known.
        QCOMPARE(v.startDate, end.isEmpty() ? QString() : day);
    }

    // One transaction: the sale row, its coupons sold with their dates, its payment lines.
    void sale_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QStringList>("grid");
        QTest::addColumn<QStringList>("lines");
        for (const QString& e : TestDb::engines()) {
            // Without a split the whole amount goes on one line under the request's own payment
            // code.
            TestDb::newRow(e, "one method") << false << QStringList{} << QStringList{"01|400|400"};
            // The other workstation's rows and the 0 rows are not this sale's money.
            TestDb::newRow(e, "split") << true << QStringList{"01:300:300", "02:100:100", "03:0:0"}
                                       << QStringList{"01|300|300", "02|100|100"};
        }
    }
    void sale()
    {
        QFETCH(QString, engine);
        QFETCH(bool, split);
        QFETCH(QStringList, grid);
        QFETCH(QStringList, lines);
        CouponVenue c(engine);
        c.split(grid);
        // This row has the same cashier and payment code as the sale, so the computer name is what
        // keeps its 50 apart. It is present in the unsplit case too, where the temporary rows must
        // play no part.
        c.db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, UserCode, "
                    "Computer_Name) VALUES ('01', 1, 50, 50, ?, 'SY-02')", {TestVenue::CashierCode});
        const QStringList numbers = ExpandRange("000101", "000110");
        SaleRequest r = cashSale(numbers, "400", "2024-01-31 10:00:00");
        r.templateName = CouponVenue::TenVouchers;
        r.split = split;
        const SaleResult res = SellCoupons(c.db(), r);
        QVERIFY2(res.done, qPrintable(res.message));
        // The remark names the first four coupons and then gives the total of 10. The trailing
        // space belongs to the stored text, so the comparison needs it.
        QCOMPARE(c.rows("SELECT ID, OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, SellTime, "
                        "CancelTime, Remark FROM Coupon_Sell"),
                 QStringList{QStringLiteral("%1|出售|十张套票|1|10|400|101|2024-01-31 10:00:00|null|"
                                            "出售 000101/000102/000103/000104 等10张优惠券 ").arg(res.saleId)});
        QCOMPARE(c.count("SELECT COUNT(*) FROM Coupons WHERE SellID = ? AND SellUser = '101' "
                         "AND SellTime = '2024-01-31 10:00:00'", {res.saleId}), 10);
        // Looks at the last coupon of the range, so dates written to the first one alone would not
        // pass. One month from 31 January 2024 ends on 29 February.
        QCOMPARE(days(c, "000110"), (QStringList{"2024-01-31", "2024-02-29"}));
        // The neighbour just past the range must be untouched, which catches an update that runs
        // one number too far.
        QCOMPARE(c.state("000111"), QStringLiteral("null|null|null|null|null|null|null"));
        QCOMPARE(c.rows("SELECT PayMentCode, Cy_Money, Left_Money FROM Other_RecvList WHERE SourceID = ? "
                        "AND RecvType = '出售优惠券' AND CurrencyID = 1 AND RecvUser = '101' "
                        "AND RecvTime = '2024-01-31 10:00:00' ORDER BY PayMentCode", {res.saleId}),
                 lines);
        // The query above is filtered by sale, user and time. This count has no filter, so it also
        // finds a line booked under anything else.
        QCOMPARE(c.count("SELECT COUNT(*) FROM Other_RecvList"), lines.size());
    }

    // A type without validity keeps the coupons' dates; a sale of nothing
    // due in a split of zeros books no line, and one method books a 0 line.
    void saleEdges_data() { ENGINE_DATA(); }
    void saleEdges()
    {
        QFETCH(QString, engine);
        CouponVenue c(engine);
        // Dates are planted first, because on a coupon without dates "kept" and "cleared" would
        // look the same.
        c.db().exec("UPDATE Coupons SET StartDate = '2020-01-01', EndDate = '2020-12-31' WHERE CouponNo = ?",
                    {CouponVenue::LongBath});
        SaleRequest r = cashSale({CouponVenue::LongBath}, "0", "2024-01-31 10:00:00");
        c.split({"01:0:0", "02:0:0"});
        r.split = true;
        SaleResult res = SellCoupons(c.db(), r);
        QVERIFY(res.done);
        QCOMPARE(days(c, CouponVenue::LongBath), (QStringList{"2020-01-01", "2020-12-31"}));
        QCOMPARE(c.count("SELECT COUNT(*) FROM Other_RecvList"), 0);
        // A fresh request puts split back to its default, and another coupon is needed because the
        // first one has just been sold.
        r = cashSale({CouponVenue::FirstBath}, "0", "2024-01-31 10:00:00");
        res = SellCoupons(c.db(), r);
        QVERIFY(res.done);
        QCOMPARE(c.rows("SELECT PayMentCode, Cy_Money FROM Other_RecvList WHERE SourceID = ?", {res.saleId}),
                 QStringList{"01|0"});
    }

    // Refusals write nothing: a number taken since it was listed, and a split
    // with no rows for this cashier and workstation.
    void saleRefused_data() { ENGINE_DATA(); }
    void saleRefused()
    {
        QFETCH(QString, engine);
        CouponVenue c(engine);
        // The rows are stored under SY-02 while cashSale() uses PricedVenue::Workstation, so the
        // split sale below finds none of its own. They must go in before the snapshot, or the
        // final comparison would see them as a change.
        c.split({"01:90:90"}, QStringLiteral("SY-02"));
        const QString before = c.snapshot();
        // The free coupon comes first and the sold one second, so refusing the sale must also
        // leave 000101 unsold. This refusal carries a message and is not marked failed; the split
        // without rows below is the reverse, failed with an empty message.
        SaleResult res = SellCoupons(c.db(), cashSale({"000101", CouponVenue::SoldVoucher}, "90", "2024-01-31 10:00:00"));
        QVERIFY(!res.done && !res.failed);
        QCOMPARE(res.message, QStringLiteral("号码 000131 已出售/使用/作废，不可以出售"));
        SaleRequest r = cashSale({"000101", "000102"}, "90", "2024-01-31 10:00:00");
        r.split = true;
        res = SellCoupons(c.db(), r);
        QVERIFY(!res.done && res.failed);
        QCOMPARE(res.message, QString());
        // One comparison covers both attempts, since neither may change the data.
        QCOMPARE(c.snapshot(), before);
    }

    // Two workstations: the sale that comes second to a coupon loses whole,
    // its money not booked; each sale's coupons carry its own sale's ID.
    void twoWorkstations_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("otherStart");
        QTest::addColumn<bool>("overlap");
        for (const QString& e : TestDb::engines()) {
            TestDb::newRow(e, "overlapping") << "000105" << true;
            TestDb::newRow(e, "apart") << "000121" << false;
        }
    }
    void twoWorkstations()
    {
        QFETCH(QString, engine);
        QFETCH(QString, otherStart);
        QFETCH(bool, overlap);
        if (engine == QStringLiteral("sqlite")) QSKIP("one SQLite file serves one workstation");
        CouponVenue c(engine);
        // A connection of its own gives the other till its own transaction, which can commit while
        // this one's is still open.
        auto other = c.t.openAnother();
        const QStringList mine = ExpandRange("000101", "000110");
        // Ten numbers: 105 + 9 = 114 gives 000105 to 000114, which shares 000105 to 000110 with
        // this till. From 000121 the range ends at 000130 and shares nothing.
        const QStringList theirs = ExpandRange(otherStart, PadNumber(LeadingNumber(otherStart) + 9, 6));
        SaleResult otherRes;
        // The other sale runs and commits after this one's sale row went in,
        // before its coupons are locked and marked.
        auto ran = c.onceBeforeLocking([&] {
            // Runs inside the SellCoupons() call made below on c.db(), so it must use the other
            // connection. Its time is one second later, which lets the last check tell the two
            // sales apart.
            SaleRequest r = cashSale(theirs, "450", "2024-01-31 10:00:01");
            r.computer = QStringLiteral("SY-02");
            otherRes = SellCoupons(*other, r);
        }, QStringLiteral("Coupons"));
        const SaleResult res = SellCoupons(c.db(), cashSale(mine, "450", "2024-01-31 10:00:00"));
        // The checks below query the same connection and should not pass through the observer.
        c.db().setStatementObserver({});
        // Without this the "apart" row would pass even if the other sale had never run in between.
        QVERIFY(*ran);
        QVERIFY2(otherRes.done, qPrintable(otherRes.message));
        QCOMPARE(res.done, !overlap);
        if (overlap) {
            QCOMPARE(res.message, QStringLiteral("号码 000105 已出售/使用/作废，不可以出售"));
            // This till's sale row had already been inserted when it lost, so finding just the
            // other ID shows that the row was rolled back.
            QCOMPARE(c.rows("SELECT ID FROM Coupon_Sell"), QStringList{QString::number(otherRes.saleId)});
            QCOMPARE(c.rows("SELECT SourceID, Cy_Money FROM Other_RecvList"),
                     QStringList{QStringLiteral("%1|450").arg(otherRes.saleId)});
            // Coupon numbers compare as text, so the bound leaves out 000131, which the venue
            // holds as sold from the start, and also the numbers that begin with 1 or 2. What
            // remains is the winner's ten.
            QCOMPARE(c.count("SELECT COUNT(*) FROM Coupons WHERE SellTime IS NOT NULL AND CouponNo < '000131'"), 10);
        } else {
            QCOMPARE(c.count("SELECT COUNT(*) FROM Coupons WHERE SellID = ? AND CouponNo BETWEEN '000101' AND '000110'",
                             {res.saleId}), 10);
            QCOMPARE(c.count("SELECT COUNT(*) FROM Other_RecvList WHERE SourceID = ?", {res.saleId}), 1);
        }
        QCOMPARE(c.count("SELECT COUNT(*) FROM Coupons WHERE SellID = ?", {otherRes.saleId}), 10);
        // The two sales differ by a second, so a coupon carrying one sale's ID and the other's
        // time would show up here.
        QCOMPARE(c.count("SELECT COUNT(*) FROM Coupons c JOIN Coupon_Sell s ON s.ID = c.SellID "
                         "WHERE c.SellTime <> s.SellTime"), 0);
    }

    // Overlapping ranges confirmed at the same moment on two workstations:
    // exactly one sale stands, every coupon is sold once, the other sale's
    // money is not booked.
    void atOnce_data() { ENGINE_DATA(); }
    void atOnce()
    {
        QFETCH(QString, engine);
        if (engine == QStringLiteral("sqlite")) QSKIP("one SQLite file serves one workstation");
        CouponVenue c(engine);
        const db::ConnectionInfo info = c.t.info();
        const QStringList lists[2] = {ExpandRange("000101", "000120"), ExpandRange("000111", "000130")};
        SaleResult results[2];
        QString errors[2];
        // Each thread opens its connection first and then waits until both are counted, so the
        // time taken to connect does not put the sales one after the other.
        std::atomic<int> ready{0};
        auto station = [&](int n) {
            // An exception that leaves a std::thread ends the whole program, so it is kept as text
            // for the main thread to report. Each thread writes to its own array slots, and they
            // are read after both joins.
            try {
                auto conn = db::Database::open(info);
                // The amounts differ, 100 for station 0 and 200 for station 1, so the booked money
                // shows whose sale it belongs to.
                SaleRequest r = cashSale(lists[n], n ? "200" : "100", QStringLiteral("2024-01-31 10:00:0%1").arg(n));
                r.computer = QStringLiteral("SY-0%1").arg(n + 1);
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                results[n] = SellCoupons(*conn, r);
            } catch (const std::exception& e) {
                errors[n] = QString::fromUtf8(e.what());
            }
        };
        std::thread a(station, 0);
        std::thread b(station, 1);
        a.join();
        b.join();
        QVERIFY2(errors[0].isEmpty() && errors[1].isEmpty(), qPrintable(errors[0] + errors[1]));
        QCOMPARE(int(results[0].done) + int(results[1].done), 1);
        const int won = results[0].done ? 0 : 1;
        const SaleResult& lost = results[1 - won];
        // The loser must be turned away by the rule on sold coupons, with its message, and not by
        // a database failure.
        QVERIFY(!lost.failed);
        // The message is the same whichever till loses: 000111 is the first number of the second
        // list and the first shared number, eleventh in place, of the first.
        QCOMPARE(lost.message, QStringLiteral("号码 000111 已出售/使用/作废，不可以出售"));
        QCOMPARE(c.rows("SELECT ID FROM Coupon_Sell"), QStringList{QString::number(results[won].saleId)});
        QCOMPARE(c.rows("SELECT SourceID, Cy_Money FROM Other_RecvList"),
                 QStringList{QStringLiteral("%1|%2").arg(results[won].saleId).arg(won ? 200 : 100)});
        // 20 and not 30: the loser's ten unshared coupons must be free again along with the shared
        // ones.
        QCOMPARE(c.count("SELECT COUNT(*) FROM Coupons WHERE SellTime IS NOT NULL AND CouponNo < '000131'"), 20);
        QCOMPARE(c.count("SELECT COUNT(*) FROM Coupons WHERE SellID = ?", {results[won].saleId}), 20);
    }

    // The connection goes at the sale's COMMIT: its answer lost, the sale is
    // found and done; the COMMIT lost, it failed and the coupons stay free.
    // PostgreSQL only: a SQLite file has no network to lose an answer on.
    void unansweredCommit_data()
    {
        // The enum travels through the table as an int and is cast back when the relay is armed.
        QTest::addColumn<int>("fault");
        QTest::newRow("answer lost: done") << int(CommitRelay::Fault::AnswerLost);
        QTest::newRow("commit lost: not done") << int(CommitRelay::Fault::CommitLost);
    }
    void unansweredCommit()
    {
        if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
        QFETCH(int, fault);
        CommitRelay relay(CommitRelay::testServer());
        CouponVenue c(QStringLiteral("pg"));
        // The sale goes through this connection, while the counts below are read through c, so
        // they show what the server really holds.
        db::Database& till = relay.share(c.t.info());
        relay.arm(CommitRelay::Fault(fault));
        const SaleResult res = SellCoupons(till, cashSale({CouponVenue::FirstBath}, "30", "2024-01-31 10:00:00"));
        // Proves that the fault struck. An undisturbed COMMIT would otherwise satisfy the "answer
        // lost" row without testing anything.
        QCOMPARE(relay.fired(), 1);
        // In both cases the sale has to settle what happened by itself; neither may end as
        // unknown.
        QVERIFY(!res.outcomeUnknown);
        const QString sold = QStringLiteral("SELECT COUNT(*) FROM Coupons WHERE SellTime IS NOT NULL AND CouponNo = ?");
        if (fault == int(CommitRelay::Fault::CommitLost)) {
            QVERIFY(!res.done && res.failed);
            // The expected text is produced by FailureWords() from an equivalent error, so a
            // change of wording there does not break this test.
            QCOMPARE(res.message, FailureWords(db::DbError::engineFailure({}, {}, {}, true)));
            QCOMPARE(c.count("SELECT COUNT(*) FROM Coupon_Sell"), 0);
            QCOMPARE(c.count(sold, {CouponVenue::FirstBath}), 0);
            return;
        }
        QVERIFY2(res.done, qPrintable(res.message));
        // A single row with the reported ID shows that the sale was found again and not written a
        // second time.
        QCOMPARE(c.rows("SELECT ID FROM Coupon_Sell"), QStringList{QString::number(res.saleId)});
        QCOMPARE(c.count(sold, {CouponVenue::FirstBath}), 1);
    }

    // What a sale told as not known comes to. It prints no slip.
    void keptCommit_data()
    {
        keptcommits::addColumns();
        keptcommits::addRows({"sale"});
    }
    void keptCommit()
    {
        if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
        QFETCH(int, scenario);
        CommitRelay relay(CommitRelay::testServer());
        CouponVenue c(QStringLiteral("pg"));
        ScriptedBoxes boxes;
        // Building the operation sells nothing; its lambdas run later, from within run().
        const keptcommits::KeptOperation op = keptSale();
        // The returned reference is not needed here, because the operation reaches its connection
        // through db::AdoConn().
        relay.share(c.t.info());
        keptcommits::KeptCommitRun(op, relay, c.t.info(), boxes).run(keptcommits::Scenario(scenario));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it is included
// below, after the definition it depends on.
QTEST_MAIN(tst_CouponSale)
#include "tst_couponsale.moc"
