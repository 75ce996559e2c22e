/*
 * Checks the pre-bill, the slip a guest sees before paying: how the working lines, another
 * subsystem's submitted orders and the tips become receipt rows, how those rows print to PDF, and
 * how building them shares row locks with other workstations. The first database tests fill a
 * PreBillVenue with known lines and call BuildPreBillRows, which returns the rows and also
 * replaces the cashier's rows in RecvTemp. PrintPreBill runs on the same bill and its PDF text is
 * searched for the same figures. The last test uses a SettleVenue and a second connection, with
 * the order of setup steps deciding which row each side reaches first.
 */
#include "../settlement/SettleFixture.h"
#include "CrossedStation.h"
#include "PdfText.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "app/UpdateDataBase.h"
#include "checkout/PreBill.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "receipts/printing/ReceiptPrint.h"
#include "receipts/reversal/BillReversal.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace checkout;

namespace {

// Identifies whose rows are meant: RecvTemp is read back by the user, technicians' tips by user
// and computer.
const Till till{TestVenue::CashierCode, QStringLiteral("PC1")};
const QString Caption = QStringLiteral("收银结帐");

// Holds one test database with the venue's basic data and offers short helpers for inserting what
// a pre-bill is built from.
struct PreBillVenue {
    explicit PreBillVenue(const QString& engine) : t(engine)
    {
        t.share();
        TestVenue v(db());
        // The upgrade steps run in ascending order on top of the venue's data, and one that fails
        // marks the test as failed.
        for (int step : {5, 31, 51, 54, 57, 85, 109}) QVERIFY(upgrade::step(step)->run(db()));
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
    }
    db::Database& db() { return t.db(); }

    // A working line of the cashier; returns its OrderID.
    qint64 line(const QString& hand, const QString& item, const char* num, const char* should, const char* recv,
                qint64 otherId = 0)
    {
        // An otherId of 0 means the line belongs to no submitted order; otherwise it is the id
        // returned by submitted().
        db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney, Other_OrdersID)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {TestVenue::CashierCode, hand, item, m(num).toDb(), m(should).toDb(), m(recv).toDb(), otherId});
        return db().lastInsertId();
    }
    qint64 submitted(const char* recv)
    {
        // Every order entered here has the same SendType and SendBillID 7, so several calls make
        // several orders of one submitted bill. submittedLine() uses the same pair of values to
        // attach its lines.
        db().exec("INSERT INTO Other_Orders (HandCode, SendType, SendBillID, RecvMoney) VALUES ('A02', '美容', 7, ?)",
                  {m(recv).toDb()});
        return db().lastInsertId();
    }
    void submittedLine(const char* name, const char* should, const char* pay)
    {
        db().exec("INSERT INTO Other_Orders_List (SendType, SendBillID, PriceID, PriceName, ItemNum, ShouldMoney,"
                  " SendPayMoney, EmpCode) VALUES ('美容', 7, 'M1', ?, 1, ?, ?, '21')",
                  {QString::fromUtf8(name), m(should).toDb(), m(pay).toDb()});
    }
    void tech(const QString& emp, const char* tip, const QString& computer = till.computer)
    {
        db().exec("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, UserCode, Computer_Name) VALUES (?, ?, ?, ?)",
                  {emp, m(tip).toDb(), till.user, computer});
    }
    // "billcode|name|num|unit|should|recv|hand|status" of the cashier's receipt rows, sorted.
    QStringList stored()
    {
        QStringList out;
        for (const db::Row& r : db().query("SELECT * FROM RecvTemp WHERE UserCode = ?", {till.user})) {
            // A null unit price becomes an empty field, so that a tip row without one can be told
            // from a price of 0.
            out << QStringList{r.text("billcode"), r.text("PriceName"), r.money("ItemNum").toString(),
                               r.isNull("ItemSingl") ? QString() : r.money("ItemSingl").toString(),
                               r.money("ShouMoney").toString(), r.money("RecvMoney").toString(), r.text("HandCode"),
                               r.text("Status")}
                       .join('|');
        }
        // The query has no ORDER BY, so the rows may arrive in any order; a caller must sort its
        // expectation too.
        out.sort();
        return out;
    }

    TestDb t;
};

// Writes returned rows in the format of stored() minus the leading billcode, so one list of
// expected strings serves both.
QStringList rowTexts(const QList<RecvTempRow>& rows)
{
    QStringList out;
    for (const RecvTempRow& r : rows)
        out << QStringList{r.PriceName, r.ItemNum.toString(), r.kind == RecvTempRow::Tip ? QString() : r.ItemSingl.toString(),
                           r.ShouMoney.toString(), r.RecvMoney.toString(), r.HandCode, QString::number(r.Status)}
                   .join('|');
    return out;
}

// A working bill with item lines, a line of no amount, a submitted bill of
// another subsystem on two lines (100 there, 90 here) and one whose
// submitted order is gone; technicians' tips of this till and another.
QList<qint64> fillBill(PreBillVenue& v)
{
    // The order of the ids matters to callers: index 3 is the line of the submitted order o1.
    QList<qint64> ids;
    ids << v.line("A01", TestVenue::Goods, "2", "30", "27");
    // One free unit on top of the two charged: the slip shows 3, yet the unit price is 30 / 2 =
    // 15.
    v.db().exec("UPDATE OrderTemp SET FreeNum = 1, EmpCode = '08', HouseCode = '101', WorkSele = 1,"
                " WorkStartTime = '2026-12-12 08:00:00' WHERE OrderID = ?", {ids.last()});
    ids << v.line("A01", TestVenue::Ticket, "3", "10", "10");
    // A line with nothing due and nothing charged gets no row on the slip.
    ids << v.line("A02", TestVenue::Goods, "1", "0", "0");
    // The two orders come to 60 + 40 = 100 in the other subsystem, while the lines linked to them
    // below charge 50 + 40 = 90.
    const qint64 o1 = v.submitted("60"), o2 = v.submitted("40");
    v.submittedLine("精油开背", "60", "60");
    v.submittedLine("修眉", "0", "0");
    v.submittedLine("面膜", "40", "40");
    ids << v.line("A02", TestVenue::Ticket, "1", "60", "50", o1);
    ids << v.line("A02", TestVenue::Ticket, "1", "40", "40", o2);
    // No submitted order has the id 999. The line gives no row, and its 5 is missing from the
    // printed total of 127.
    ids << v.line("A02", TestVenue::Ticket, "1", "5", "5", 999);
    v.tech("08", "20");
    // A tip of 0 and the tip entered at PC2 must both stay off this till's slip.
    v.tech("09", "0");
    v.tech("10", "30", QStringLiteral("PC2"));
    return ids;
}

} // namespace

class TestPreBill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unitPrice_data();
    void unitPrice();
    void rowsBuilt_data() { ENGINE_DATA(); }
    void rowsBuilt();
    void handTagOptions_data() { ENGINE_DATA(); }
    void handTagOptions();
    void printedToPdf_data() { ENGINE_DATA(); }
    void printedToPdf();
    void visitsMeetAnotherTill_data();
    void visitsMeetAnotherTill();
};

// Unit prices are rounded to whole amounts, halves away from zero: 25 / 2 = 12.5 gives 13 and
// -12.5 gives -13.
void TestPreBill::unitPrice_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("unit");
    QTest::newRow("half rounds up") << "25" << "2" << "13";
    QTest::newRow("below half") << "24.8" << "2" << "12";
    QTest::newRow("negative half away from zero") << "-25" << "2" << "-13";
    // 37.4999 / 3 is about 12.49997. Rounding to four decimals first would give 12.5 and then 13,
    // so the division must be rounded once only.
    QTest::newRow("just below half, rounded once") << "37.4999" << "3" << "12";
    QTest::newRow("fraction of a unit") << "50" << "0.5" << "100";
    // A quantity of 0 returns 0 and must not reach the division.
    QTest::newRow("no quantity") << "30" << "0" << "0";
}

void TestPreBill::unitPrice()
{
    QFETCH(QString, amount);
    QFETCH(QString, quantity);
    QFETCH(QString, unit);
    QCOMPARE(ReceiptUnitPrice(Money::parse(amount), Money::parse(quantity)).toString(), unit);
}

void TestPreBill::rowsBuilt()
{
    QFETCH(QString, engine);
    PreBillVenue v(engine);
    const QList<qint64> ids = fillBill(v);
    // The cashier's leftover row must disappear when the rows are rebuilt, and the row of user 102
    // must survive.
    v.db().exec("INSERT INTO RecvTemp (UserCode, PriceName) VALUES (?, 'old'), ('102', 'other')", {till.user});

    PreBillInput in{BillFilter{ids}, till, TestVenue::CashierName, QStringLiteral("<b>&"), 2, m("20"), m("5")};
    // Fields are name, quantity, unit price, due, charged, tag and status. The submitted bill is
    // printed from its own lines, 60 and 40, and one extra row of 90 - 100 = -10 brings it to what
    // is charged here. Status is 1 on tip rows and 0 on the others.
    const QStringList expected{
        "可乐|3|15|30|27|A01|0",        // ItemNum + FreeNum, unit price on ItemNum
        "浴资|3|3|10|10|A01|0",         // 10 / 3 rounds to 3
        "精油开背|1|60|60|60|A02|0",    // the submitted bill's lines once, its zero line left out
        "面膜|1|60|40|40|A02|0",
        "浴资(折扣)|1|60|0|-10|A02|0",  // 90 here against 100 there
        "技师小费|1||20|20||1",          // this till's technicians above 0
        "公司小费|1||5|5||1",
    };
    // The returned list is compared in its own order, which is the order on the slip; the stored
    // rows can only be compared as sorted sets.
    QCOMPARE(rowTexts(BuildPreBillRows(v.db(), in)), expected);
    QStringList sorted;
    for (const QString& e : expected) sorted << QStringLiteral("打印单据|") + e;
    sorted.sort();
    QCOMPARE(v.stored(), sorted);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM RecvTemp WHERE UserCode = '102'").toInt(), 1);

    const db::Row first = v.db().query("SELECT * FROM RecvTemp WHERE PriceName = '可乐'").first();
    // The remark is stored as typed, with no escaping of the markup characters.
    QCOMPARE(first.text("BG"), QStringLiteral("<b>&"));
    QCOMPARE(first.toInt("Persons"), 2);
    QCOMPARE(first.text("STime"), QStringLiteral("2026-12-12 08:00:00"));
    QCOMPARE(first.toInt("WorkSele"), 1);
    QCOMPARE(first.text("Depart_Name"), QStringLiteral("水吧"));
    QCOMPARE(first.text("EmpCode"), QStringLiteral("08"));
    QVERIFY(first.isNull("ETime"));
    // The technician comes from the submitted bill's line, not from the working line, which has
    // none.
    QCOMPARE(v.db().query("SELECT Persons, EmpCode FROM RecvTemp WHERE PriceName = '精油开背'").first().text("EmpCode"),
             QStringLiteral("21"));

    // Tip totals of 0 write no tip rows, whatever the till's tip table holds.
    in.empTips = in.companyTip = Money();
    // Seven rows less the two tip rows leave five, although the tip table still holds 20 for
    // technician 08.
    QCOMPARE(BuildPreBillRows(v.db(), in).size(), 5);
    // The submitted bill with one order outside this bill: its lines print as items.
    in.bill = BillFilter{{ids[3]}};
    // The other order of submitted bill 7 is not among these lines, so its own lines and the -10
    // row would not match. The working line is printed instead, 60 due and 50 charged.
    QCOMPARE(rowTexts(BuildPreBillRows(v.db(), in)), QStringList{"浴资|1|60|60|50|A02|0"});
    // No line at all: nothing, and the report still runs.
    in.bill = {};
    QVERIFY(BuildPreBillRows(v.db(), in).isEmpty());
    // Even an empty bill clears the cashier's earlier rows.
    QVERIFY(v.stored().isEmpty());
}

// With all three options on, the tag prints with its type name and print count, and its time of
// issue goes into a separate field.
void TestPreBill::handTagOptions()
{
    QFETCH(QString, engine);
    PreBillVenue v(engine);
    SaveSystemSetup(v.db(), "收银", "打印收银单时是否打印手牌的类型名称", "是");
    SaveSystemSetup(v.db(), "收银", "打印收银单时是否打印手牌的发放时间", "是");
    SaveSystemSetup(v.db(), "收银", "打印收银单时是否打印手牌的打单次数", "是");
    // An issue already returned, with its own count of 5. It must be neither raised nor used for
    // the time on the slip.
    v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, BackTime, PrintCount)"
                " VALUES ('A01', '2026-12-11 20:00:00', '2026-12-11 23:00:00', 5)");
    // The open issues start with a null count, which is taken as 0 when it is raised.
    v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime) VALUES ('A01', '2026-12-12 09:30:00'),"
                " ('A03', '2026-12-12 09:31:00')");
    // Lower case on the line still finds tag A01, while the slip keeps the spelling of the line.
    const QList<qint64> ids{v.line("a01", TestVenue::Goods, "1", "10", "10")};
    const PreBillInput in{BillFilter{ids}, till, TestVenue::CashierName, {}, 1, {}, {}};

    // Each build raises the count, so the second one below shows -2.
    BuildPreBillRows(v.db(), in);
    const QList<RecvTempRow> rows = BuildPreBillRows(v.db(), in);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().HandCode, QStringLiteral("a01(男宾)-2"));
    QCOMPARE(rows.first().HandSendTime, QStringLiteral("2026-12-12 09:30:00"));
    QCOMPARE(v.db().query("SELECT HandSendTime FROM RecvTemp").first().text("HandSendTime"),
             QStringLiteral("2026-12-12 09:30:00"));
    // Only the tag's open issue counts; a bill without tags counts nothing.
    const PreBillInput noTag{BillFilter{{v.line("", TestVenue::Goods, "1", "10", "10")}}, till, {}, {}, 0, {}, {}};
    BuildPreBillRows(v.db(), noTag);
    QStringList counts;
    for (const db::Row& r : v.db().query("SELECT HandCode, PrintCount FROM Hand_Send_Recv ORDER BY ID"))
        counts << r.text("HandCode") + '=' + r.text("PrintCount");
    // The returned issue stays at 5, the open one was raised twice, and A03, which is on no bill
    // here, is still null and reads as empty text.
    QCOMPARE(counts, (QStringList{"A01=5", "A01=2", "A03="}));
}

// Prints the fillBill() bill for real and looks for its figures in the text of the PDF.
void TestPreBill::printedToPdf()
{
    QFETCH(QString, engine);
    PreBillVenue v(engine);
    ScriptedBoxes boxes;
    const QList<qint64> ids = fillBill(v);
    QTemporaryDir dir;
    report::PrintTarget target;
    target.destination = report::Destination::Pdf;
    target.pdfFile = dir.filePath(QStringLiteral("prebill.pdf"));

    // A quote in the remark is refused before anything is written.
    PreBillInput in{BillFilter{ids}, till, TestVenue::CashierName, QStringLiteral("O'Neil"), 2, m("20"), m("5")};
    // The answer is queued before the call because the message box appears inside it; without one
    // the box would have no scripted reply.
    boxes.answer(box::vbOK);
    QVERIFY(!PrintPreBill(v.db(), in, target, Caption));
    QCOMPARE(boxes.texts(), QStringList{"备注不能包含有引号"});
    QCOMPARE(boxes.last().title, Caption);
    QVERIFY(v.stored().isEmpty());
    QVERIFY(!QFile::exists(target.pdfFile));

    // Characters that mean something in markup must reach the paper unchanged.
    in.remark = QStringLiteral("<b>靠窗 & 安静");
    QVERIFY2(PrintPreBill(v.db(), in, target, Caption), qPrintable(boxes.texts().join(u'\n')));
    VERIFY_BOXES(boxes);
    const QString text = pdfText(target.pdfFile);
    // The slip prints quantity, unit price and amount charged. 27 + 10 + 60 + 40 - 10 = 127 for
    // items, 20 + 5 = 25 for tips, 152 in all. The patterns allow any white space between columns,
    // since extracted PDF text does not keep exact gaps.
    for (const char* re : {"预结单", "王丽娟", "手牌：A01", "可乐\\s+3\\s+15\\s+27", "浴资\\s+3\\s+3\\s+10",
                           "精油开背\\s+1\\s+60\\s+60", "浴资\\(折扣\\)\\s+1\\s+60\\s+-10", "技师小费（08）\\s+1\\s+20",
                           "公司小费\\s+1\\s+5", "消费合计\\s+127", "小费合计\\s+25", "总计\\s+152",
                           "<b>靠窗 & 安静"}) {
        QVERIFY2(text.contains(QRegularExpression(QString::fromUtf8(re))), qPrintable(QString::fromUtf8(re) + "\n" + text));
    }
}

// The cashier's pre-bill of tags A01 and A02 printed again at a second
// workstation, raising the tags' print counts, while another workstation
// locks the same visits: the settlement of that working bill (the visits
// open); or, of a bill that settled the tags earlier (the tags still out),
// its reversal or its receipt's count, which also replaces the cashier's
// receipt rows. A02's visit, the lower, was written last (a return undone),
// so the engine reaches A01's first. A third workstation holds one visit a
// moment, so that the two queue for it, the other first: the lower, or for
// the receipt's count the one the engine reaches first. All of them lock the
// visits at once, ascending, and the receipt rows after them: one waits for
// the other, both end as they would alone, neither runs again, and the
// server counts no deadlock.
void TestPreBill::visitsMeetAnotherTill_data()
{
    // There is no engine column because the test runs on PostgreSQL alone. holdLower chooses the
    // visit that the third workstation holds.
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("holdLower");
    QTest::newRow("settlement") << "settlement" << true;
    QTest::newRow("reversal") << "reversal" << true;
    QTest::newRow("receipt count") << "receipt" << false;
}

void TestPreBill::visitsMeetAnotherTill()
{
    QFETCH(QString, other);
    QFETCH(bool, holdLower);
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    SettleVenue v(QStringLiteral("pg"), {});
    ScriptedBoxes boxes;
    auto watcher = v.t.openAnother();
    SaveSystemSetup(v.db(), "收银", "打印收银单时是否打印手牌的打单次数", "是");
    // A02 is issued first so that it gets the lower ID, against the order of the tag names.
    // Sorting by tag and sorting by ID then give different lock orders.
    const qint64 lower = v.v.issueHandTag(QStringLiteral("A02"));
    const qint64 higher = v.v.issueHandTag(QStringLiteral("A01"));
    // Enters one line for each tag and returns a request that pays the bill in full. With
    // autoReturnHand off, the tags stay out after settlement and can be used on the next bill.
    const auto workingBill = [&] {
        for (const char* tag : {"A01", "A02"}) v.working(QString::fromLatin1(tag), TestVenue::Goods, "1", "10", 1, {}, {});
        settlement::SettleRequest r = v.request();
        r.received = r.recvMoney;
        r.autoReturnHand = false;
        return r;
    };
    qint64 earlier = 0;
    receipts::ReceiptLines receipt;
    receipts::ReversalInput reversal;
    // Reversal and receipt count need a bill that is already settled, so a first working bill is
    // entered and closed here.
    if (other != QLatin1String("settlement")) {
        const settlement::SettleResult res = settlement::SettleBill(v.db(), workingBill());
        QVERIFY2(res.settled, qPrintable(res.reason));
        earlier = res.billId;
        receipt = receipts::ReadReceiptLines(v.db(), earlier, 1);
        // Without this the receipt's count would leave the visits alone and nothing would be
        // contested.
        QVERIFY(receipt.countTags);
        reversal.billId = earlier;
        reversal.bill = v.db().query("SELECT * FROM Bills WHERE BillID = ?", {earlier}).first();
        reversal.reason = QStringLiteral("客人要求");
        // The reversal is given the bill's own payment time from the settlement result.
        reversal.repTime = res.payTime;
        reversal.user = TestVenue::CashierCode;
    }
    // A fresh working bill in every case: the pre-bill prints it, and in the settlement case the
    // other station settles it at the same time.
    const settlement::SettleRequest next = workingBill();
    const PreBillInput in{BillFilter{next.orderIds}, till, TestVenue::CashierName, {}, 2, {}, {}};
    // A first build alone sets both tags' counts to 1 and leaves receipt rows in place, so the
    // contested build has old rows to replace.
    QCOMPARE(BuildPreBillRows(v.db(), in).size(), 2);
    // The two updates leave BackTime null as before. PostgreSQL writes a new row version on each
    // update, which puts A02 behind A01 in the table although its ID is lower.
    v.db().exec("UPDATE Hand_Send_Recv SET BackTime = SendTime WHERE ID = ?", {lower});
    v.db().exec("UPDATE Hand_Send_Recv SET BackTime = NULL WHERE ID = ?", {lower});
    // The server's count is cumulative, so it is noted before the race and compared afterwards.
    const qint64 deadlocks = countedDeadlocks(v.db());

    HeldRows held(v.t.info(), QStringLiteral("Hand_Send_Recv"), QStringLiteral("ID"), {holdLower ? lower : higher},
                  v.db().scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    // Declared before the other station starts, because its callback writes to them by reference;
    // they may be read only after join().
    settlement::SettleResult settled;
    receipts::ReversalResult reversed;
    // The condition picks statements that lock rows and name the visits table, which is the point
    // where the two stations have to meet.
    CrossedStation crossed(
        v.db(), *watcher, v.t.info(),
        [&](const QString& sql) { return TestDb::locksRows(v.db(), sql) && sql.contains(QStringLiteral(" Hand_Send_Recv ")); },
        [&](db::Database& d) {
            if (other == QLatin1String("settlement"))
                settled = settlement::SettleBill(d, next);
            else if (other == QLatin1String("reversal"))
                reversed = receipts::ReverseBill(d, reversal);
            else
                receipts::CountReceiptPrint(d, earlier, receipt);
        });
    QList<RecvTempRow> rows;
    QString failed;
    // An exception is kept as text instead of leaving the function, so that both other stations
    // are joined before any check can return early.
    try {
        rows = BuildPreBillRows(v.db(), in);
    } catch (const std::exception& e) {
        failed = QString::fromUtf8(e.what());
    }
    crossed.join();
    held.join();
    // Guards against an empty success: if the other station never began, the remaining checks
    // would prove nothing about locking.
    QVERIFY(crossed.started());
    QCOMPARE(failed, QString());
    QCOMPARE(crossed.error(), QString());
    QCOMPARE(held.error(), QString());
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    // A retry would hide a wrong lock order, since the second attempt could succeed. Both
    // connections must therefore finish at the first attempt.
    QCOMPARE(crossed.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    VERIFY_BOXES(boxes);

    // The build before the race and the one during it make 2; the receipt's count adds one more to
    // the same tags, giving 3.
    const QString counted = other == QLatin1String("receipt") ? QStringLiteral("3") : QStringLiteral("2");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(v.rows("SELECT HandCode, PrintCount FROM Hand_Send_Recv ORDER BY ID"),
             (QStringList{"A02|" + counted, "A01|" + counted}));
    // One distinct pair means that only pre-bill rows of this cashier remain, not a mixture with
    // the rows the other station wrote.
    QCOMPARE(v.rows("SELECT DISTINCT UserCode, billcode FROM RecvTemp"),
             QStringList{TestVenue::CashierCode + QStringLiteral("|打印单据")});
    if (other == QLatin1String("settlement")) {
        QVERIFY2(settled.settled, qPrintable(settled.reason));
        // Both visits must now point to the new bill, so the pre-bill did not overwrite the
        // settlement's changes.
        QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Send_Recv WHERE BillID = ?", {settled.billId}), 2);
    } else if (other == QLatin1String("reversal")) {
        QVERIFY2(reversed.ok, qPrintable(reversed.reason));
        // The reversal frees both visits again: neither a bill nor a settlement time is left on
        // them.
        QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Send_Recv WHERE BillID IS NULL AND RecvTime IS NULL"), 2);
    } else {
        // The bill's own print count goes up by one for the receipt; the pre-bill raises only the
        // tags' counts.
        QCOMPARE(v.rows("SELECT PrintCount FROM Bills WHERE BillID = ?", {earlier}), QStringList{"1"});
    }
}

// Unlike the pay-bill tests, these print to PDF, so they run with the full application object that
// QTEST_MAIN creates.
QTEST_MAIN(TestPreBill)
#include "tst_prebill.moc"
