/*
 * Checks how a settled bill is shown: its text panel, its order lines, their sums and captions,
 * and the window that puts these together. A test builds a DetailVenue on the engine its data row
 * names, inserts a bill with child rows tied to it by BillID, and compares the results with
 * literal text. The window tests pass the bill id through the global PassValue, so it has to be
 * set before frmBillDetail is constructed. They then compare the panel with BillDetailText for the
 * same id, whose exact wording the earlier tests pin down.
 */
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "receipts/reversal/BillDetail.h"
#include "receipts/windows/RegisterReceiptWindows.h"
#include "receipts/windows/frmBillDetail.h"
#include "venue/DemoVenue.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace receipts;

namespace {

// Amounts are written as decimal text and parsed, so a value such as 68.5 never passes through a
// floating-point literal in the test data.
Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }
// The form in which an amount is bound to a query parameter. The inserts use Money's own database
// conversion, so what is stored matches what Money reads back.
QVariant amt(const char* text) { return m(text).toDb(); }

// Shared by bills, order lines and the contract. The expected texts repeat it as literals, in full
// in the panel and shortened to "26-12-12 10:05" in the grid, so changing it means changing those
// too.
const QString BillTime = QStringLiteral("2026-12-12 10:05:09");
const QString Dollar = QStringLiteral("03");    // a foreign currency's method
// For such a payment the text prints the code itself where the name would be, as in "99 收取：12.25".
const QString NoMethod = QStringLiteral("99");  // a code no method has any more

// The small venue with the columns settlement adds to bills (contract, price
// mode), a dollar payment method, a contract company and two clock kinds.
struct DetailVenue {
    // The upgrade steps must run before the first addBill, which writes PriceMode and ContractID.
    // A failing QVERIFY leaves only this constructor, not the test that is building the venue, so
    // mismatches reported later can follow from a failed step.
    explicit DetailVenue(const QString& engine) : t(engine)
    {
        t.share();
        TestVenue v(db());
        for (int step : {62, 64, 107, 108}) QVERIFY(upgrade::step(step)->run(db()));
        venue::addPayMent(db(), Dollar, QStringLiteral("美元"));
        db().exec("INSERT INTO Contracts (ContractNo, ContractName, ContractDate, StartDate, EndDate)"
                  " VALUES ('C1', '东方公司', ?, ?, ?)", {BillTime, BillTime, BillTime});
        // Read straight after the contract's insert, because a later insert may change what
        // lastInsertId returns.
        contract = db().lastInsertId();
        // windowBill sets WorkSele to 2 on one line, and the grid must show that as the second
        // name here, 点钟.
        db().exec("INSERT INTO TimeKind (TimeType, TimeName) VALUES (1, '排钟'), (2, '点钟')");
    }
    db::Database& db() { return t.db(); }

    // The parameters are QVariants so that a test can store NULL in a column as well as a value.
    // The bill code is B0001 for each bill added here, so two bills in one venue differ by BillID
    // and not by code.
    qint64 addBill(const QVariant& priceMode, const QVariant& contractId, const QVariant& recvUser,
                   const QVariant& recvTime = BillTime)
    {
        db().exec("INSERT INTO Bills (BillCode, PriceMode, ContractID, RecvUser, RecvTime) VALUES ('B0001', ?, ?, ?, ?)",
                  {priceMode, contractId, recvUser, recvTime});
        // The id that line() and pay() need to attach their rows to this bill.
        return db().lastInsertId();
    }
    // Adds one order line. A null priceId makes a line without an item, and a code that no item
    // has makes one whose item was deleted. The bill code is stored on the line too and can differ
    // from the default, for a line of some other bill.
    void line(qint64 bill, const QVariant& priceId, const char* num, const char* should, const char* recv,
              const QString& billCode = QStringLiteral("B0001"))
    {
        db().exec("INSERT INTO Orders (BillID, BillCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney, RecvUser,"
                  " RecvTime) VALUES (?, ?, 'A01', ?, ?, ?, ?, '101', ?)",
                  {bill, billCode, priceId, amt(num), amt(should), amt(recv), BillTime});
    }
    // A null `left`: no home-currency amount.
    void pay(qint64 bill, const QVariant& code, const char* cy, const char* left)
    {
        // Cy_Money is the amount in the method's own currency and Left_Money its worth in home
        // currency: 10 dollars are stored as 10 and 68.5. A null pointer for `left` becomes SQL
        // NULL, which is different from an amount of 0.
        db().exec("INSERT INTO Bills_Currency (BillID, PayMentCode, Cy_Money, Left_Money) VALUES (?, ?, ?, ?)",
                  {bill, code, amt(cy), left ? amt(left) : QVariant()});
    }

    // db() returns a reference to the database held here, so a reference taken from it must not
    // outlive the venue.
    TestDb t;
    qint64 contract = 0;
};

// BillDetailText separates its lines with CR LF. Joining adds no separator after the last element,
// so an expected text built this way also asserts that the result has no trailing line break.
QString crlf(QStringList lines) { return lines.join(QStringLiteral("\r\n")); }

} // namespace

// Qt Test calls a slot's _data function first and then the slot once for each row that function
// added. The slots read their engine name from that row. header() needs its own table because its
// cases are multiplied by the engines.
class TestBillDetail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fullText_data() { ENGINE_DATA(); }
    void fullText();
    void header_data();
    void header();
    void linesAndTotals_data() { ENGINE_DATA(); }
    void linesAndTotals();
    void window_data() { ENGINE_DATA(); }
    void window();
    void windowWithoutLines_data() { ENGINE_DATA(); }
    void windowWithoutLines();
    void openedByName_data() { ENGINE_DATA(); }
    void openedByName();
};

// A bill with every section: payments in two currencies and by a deleted
// method, technicians' and company tips, two cards (one with every extra, one
// with none), card items of a known, a deleted and a missing item, deposits.
void TestBillDetail::fullText()
{
    QFETCH(QString, engine);
    DetailVenue v(engine);
    db::Database& db = v.db();
    const qint64 id = v.addBill(1, v.contract, TestVenue::CashierCode);
    // Both bills carry the code B0001, so a look-up by code instead of by id would let the 999
    // paid on this one into the text.
    const qint64 other = v.addBill(0, 0, TestVenue::CashierCode);   // its rows must not show

    // The conversion to home currency is printed only where the two amounts differ: 10 against
    // 68.5 shows it, 50 against 50 and 12.25 against 12.25 do not.
    v.pay(id, TestVenue::Cash, "50", "50");
    v.pay(id, Dollar, "10", "68.5");
    v.pay(id, NoMethod, "12.25", "12.25");
    v.pay(id, TestVenue::BankCard, "5", nullptr);   // no home amount: no conversion
    v.pay(other, TestVenue::Cash, "999", "999");
    // Technician 09 is inserted before 08, while the expected text lists 08 first, so the result
    // cannot rest on insertion order. The tip of 5 dollars is worth 34.25 and shows its
    // conversion; the 20 in cash does not.
    for (const auto& [emp, code, tip, home] : {std::tuple{"09", Dollar, "5", "34.25"},
                                               std::tuple{"08", TestVenue::Cash, "20", "20"}})
        db.exec("INSERT INTO XiaoFei (BillID, EmpCode, PayMentCode, XiaoFei, Exchange_Money) VALUES (?, ?, ?, ?, ?)",
                {id, emp, code, amt(tip), amt(home)});
    // A company tip belongs to no technician, so its printed line starts with the method's name.
    db.exec("INSERT INTO XiaoFei_Company (BillID, PayMentCode, XiaoFei, Exchange_Money) VALUES (?, ?, 5, 5)",
            {id, TestVenue::Cash});
    // V002 is inserted first but must print second. Its zero extras are left out, yet the card
    // amount is printed even at 0, giving "卡号：V002 金额：0".
    db.exec("INSERT INTO Card_UseList (BillID, CardNo, Use_CardMoney, Use_JiFen, Use_CardPriceMoney,"
            " Use_FreePriceMoney, Use_BrokeMoney, Gain_JiFen) VALUES"
            " (?, 'V002', 0, 0, 0, 0, 0, 0), (?, 'V001', 100, 50, 98, 10, 12.5, 8)",
            {id, id});
    // A deleted item and a NULL item both print an empty name, which leaves three spaces between
    // the card number and 使用. These lines must not vanish, because the use of the card still
    // happened. The NULL item's 0.5 is expected before the deleted item's 2, the reverse of the
    // insert order.
    db.exec("INSERT INTO Card_Item_UseList (BillID, CardNo, PriceType, PriceID, UseNum) VALUES"
            " (?, 'V001', '足疗', ?, 1), (?, 'V002', '饮品', 'GONE', 2), (?, 'V002', '饮品', NULL, 0.5)",
            {id, TestVenue::Massage, id, id});
    // Deposits follow the same rule for conversion as payments, with the hand code in front. A02
    // is inserted first and expected last.
    db.exec("INSERT INTO Hand_Deposit_RecvList (BillID, HandCode, PayMentCode, Cy_Money, Left_Money) VALUES"
            " (?, 'A02', ?, 10, 68.5), (?, 'A01', ?, 200, 200)",
            {id, Dollar, id, TestVenue::Cash});

    // The bank card was paid last but prints second, between cash and dollar. The first element is
    // empty because the text starts with a line break, and two empty elements stand between one
    // section's last entry and the next section's title.
    QCOMPARE(BillDetailText(db, id),
             crlf({"",
                   " 计价方式：会员价",
                   "",
                   " 收款人：101(王丽娟)  2026-12-12 10:05:09",
                   "",
                   " 合约单位：东方公司",
                   "",
                   "  - - - - - 付款方式明细 - - - - -",
                   "",
                   "  现金 收取：50",
                   "",
                   "  银行卡 收取：5",
                   "",
                   "  美元 收取：10   兑换本位币：68.5",
                   "",
                   "  99 收取：12.25",
                   "",
                   "",
                   "  - - - - - 技师小费明细 - - - - -",
                   "",
                   "  技师(08)  现金 收取：20",
                   "",
                   "  技师(09)  美元 收取：5   兑换本位币：34.25",
                   "",
                   "",
                   "  - - - - - 公司小费明细 - - - - -",
                   "",
                   "  现金 收取：5",
                   "",
                   "",
                   "  - - - - - 贵宾卡使用明细 - - - - -",
                   "",
                   "  卡号：V001 金额：100 积分：50 划卡项目金额：98 赠送项目金额：10 折扣金额：12.5 获取积分：8",
                   "",
                   "  卡号：V002 金额：0",
                   "",
                   "",
                   "  - - - - - 贵宾卡(划卡/赠送)项目明细 - - - - -",
                   "",
                   "  卡号：V001  中式足疗 使用：1",
                   "",
                   "  卡号：V002   使用：0.5",
                   "",
                   "  卡号：V002   使用：2",
                   "",
                   "",
                   "  - - - - - 押金处理明细 - - - - -",
                   "",
                   "  手牌：A01  现金 收取：200",
                   "",
                   "  手牌：A02  美元 收取：10   兑换本位币：68.5"}));
}

// The header and its look-ups, each case on a bill without any other row:
// the payment title stands alone and no other section shows.
void TestBillDetail::header_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QVariant>("priceMode");
    QTest::addColumn<QVariant>("contract");    // -1000: the venue's company
    QTest::addColumn<QVariant>("recvUser");
    QTest::addColumn<QVariant>("recvTime");
    QTest::addColumn<QString>("expected");     // without the payment title
    // A QVariant without a value, for the columns that are to hold NULL.
    const QVariant null;
    // It begins with its own line break, so it can start a text or follow the price mode line,
    // which ends with one.
    const QString cashier = "\r\n 收款人：101(王丽娟)  2026-12-12 10:05:09";
    // A price mode of NULL drops its line, while 4 and -1, which have no name, keep the title with
    // nothing after it. A contract of NULL, 0 or -5 prints no company line, but the positive id
    // 4711, which matches no contract, prints the title with an empty name.
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "standard price") << QVariant(0) << null << QVariant("101") << QVariant(BillTime)
                                            << "\r\n 计价方式：标准价\r\n" + cashier;
        TestDb::newRow(e, "package price, company") << QVariant(3) << QVariant(-1000) << QVariant("101")
                                                    << QVariant(BillTime)
                                                    << "\r\n 计价方式：套票价\r\n" + cashier + "\r\n\r\n 合约单位：东方公司";
        TestDb::newRow(e, "no price mode") << null << QVariant(0) << QVariant("101") << QVariant(BillTime)
                                           << cashier;
        TestDb::newRow(e, "price mode 4") << QVariant(4) << QVariant(-5) << QVariant("101") << QVariant(BillTime)
                                          << "\r\n 计价方式：\r\n" + cashier;
        TestDb::newRow(e, "price mode -1") << QVariant(-1) << null << QVariant("101") << QVariant(BillTime)
                                           << "\r\n 计价方式：\r\n" + cashier;
        TestDb::newRow(e, "unknown company") << null << QVariant(4711) << QVariant("101") << QVariant(BillTime)
                                             << cashier + "\r\n\r\n 合约单位：";
        // The cashier's code is kept when no name is found for it, so the receipt can still be
        // traced: 777 becomes "777()".
        TestDb::newRow(e, "cashier without a name") << null << null << QVariant("777") << QVariant(BillTime)
                                                    << "\r\n 收款人：777()  2026-12-12 10:05:09";
        // With both columns NULL the cashier line stays, and so do its brackets and the two spaces
        // that would precede the time.
        TestDb::newRow(e, "no cashier, no time") << null << null << null << null << "\r\n 收款人：()  ";
    }
}

void TestBillDetail::header()
{
    QFETCH(QString, engine);
    QFETCH(QVariant, priceMode);
    QFETCH(QVariant, contract);
    QFETCH(QVariant, recvUser);
    QFETCH(QVariant, recvTime);
    QFETCH(QString, expected);
    DetailVenue v(engine);
    // Has to happen before addBill stores the value; otherwise the bill would refer to contract
    // -1000.
    if (contract == QVariant(-1000)) contract = v.contract;
    const qint64 id = v.addBill(priceMode, contract, recvUser, recvTime);
    // Without any payment the payment title is still printed, so it is appended here once rather
    // than in each row of the table.
    QCOMPARE(BillDetailText(v.db(), id), expected + "\r\n\r\n  - - - - - 付款方式明细 - - - - -");
}

// The lines, their sums and captions, including lines whose item is gone.
void TestBillDetail::linesAndTotals()
{
    QFETCH(QString, engine);
    DetailVenue v(engine);
    db::Database& db = v.db();
    // Contract 0 means no company, so the text of this bill is not the subject here; only its
    // lines matter.
    const qint64 id = v.addBill(1, 0, TestVenue::CashierCode);
    v.line(id, TestVenue::Massage, "1", "98", "88");
    v.line(id, TestVenue::Goods, "2", "20", "20");
    v.line(id, QStringLiteral("GONE"), "1.5", "30.25", "30");   // its item was deleted
    v.line(id, QVariant(), "1", "0", "0");                          // no item at all
    // This line sits under the next bill id with 9 pieces and 90 in money. It must appear neither
    // in the list nor in the sums.
    v.line(id + 1, TestVenue::Goods, "9", "90", "90", QStringLiteral("B0002"));

    const db::RecordSet lines = BillDetailLines(db, id);
    QStringList shown;
    // The item name and the money received are enough to tell the lines apart and show their
    // order. A deleted or missing item gives an empty name, as in "/30".
    for (const db::Row& r : lines) shown << r.text("PriceName") + '/' + r.money("RecvMoney").toString();
    QCOMPARE(shown, (QStringList{"中式足疗/88", "可乐/20", "/30", "/0"}));
    // The grid needs this column to show the clock kind. The comparison ignores case, so the test
    // does not depend on how an engine spells column names.
    QVERIFY(lines.columns().contains(QStringLiteral("WorkSele"), Qt::CaseInsensitive));
    const BillDetailTotals sums = BillDetailSums(db, id);
    // 1 + 2 + 1.5 + 1 = 5.5 pieces, the two lines without a known item included. Likewise 98 + 20
    // + 30.25 + 0 = 148.25 due and 88 + 20 + 30 + 0 = 138 received.
    QCOMPARE(sums.itemNum.toString(), QStringLiteral("5.5"));
    QCOMPARE(sums.shouldMoney.toString(), QStringLiteral("148.25"));
    QCOMPARE(sums.recvMoney.toString(), QStringLiteral("138"));
    // The captions are derived from the lines already read and get no bill id, which is why a bill
    // without lines has none.
    const BillDetailCaptions captions = BillDetailCaptionsOf(lines);
    QCOMPARE(captions.label, QStringLiteral("结帐流水号（B0001）的结帐信息"));
    QCOMPARE(captions.grid, QStringLiteral("结帐流水号（B0001）的结帐单明细表"));

    // A bill id without lines or Bills row: zero sums, no captions; the text
    // is the payment title and what other tables hold for the id (here a
    // payment and a deposit without a method code).
    const qint64 none = id + 50;
    // An id 50 higher is clear of both the bill and the stray line stored under the next id.
    QVERIFY(BillDetailLines(db, none).isEmpty());
    const BillDetailTotals zero = BillDetailSums(db, none);
    QVERIFY(zero.itemNum.isZero() && zero.shouldMoney.isZero() && zero.recvMoney.isZero());
    QCOMPARE(BillDetailCaptionsOf(BillDetailLines(db, none)).label, QString());
    v.pay(none, QVariant(), "7", "7");
    db.exec("INSERT INTO Hand_Deposit_RecvList (BillID, HandCode, Cy_Money, Left_Money) VALUES (?, 'A03', 100, NULL)",
            {none});
    // Without a Bills row the price mode and cashier lines are missing altogether. A payment
    // without a method code prints an empty name, hence the three spaces before 收取, and the
    // deposit's NULL home amount prints no conversion.
    QCOMPARE(BillDetailText(db, none), crlf({"", "", "  - - - - - 付款方式明细 - - - - -", "", "   收取：7", "", "",
                                             "  - - - - - 押金处理明细 - - - - -", "", "  手牌：A03   收取：100"}));
}

namespace {

// A bill of three lines (one of a deleted item) with a technician's clock,
// a payment and a card use; returns its id.
qint64 windowBill(DetailVenue& v)
{
    // The numbers are chosen so that the sums are easy to check: 1 + 3 + 2 = 6 pieces, 98 + 30 +
    // 12.5 = 140.5 due, 88 + 30 + 12.5 = 130.5 received.
    const qint64 id = v.addBill(2, v.contract, TestVenue::CashierCode);
    v.line(id, TestVenue::Massage, "1", "98", "88");
    v.line(id, TestVenue::Goods, "3", "30", "30");
    v.line(id, QStringLiteral("GONE"), "2", "12.5", "12.5");
    // Only the massage line gets a technician and clock times. The other two keep these columns
    // unset, so the tests can check that their cells stay blank.
    v.db().exec("UPDATE Orders SET EmpCode = '08', WorkSele = 2, WorkStartTime = '2026-12-12 09:00:00',"
                " WorkEndTime = '2026-12-12 10:01:00' WHERE PriceId = ?",
                {TestVenue::Massage});
    // Equal to the received money of the three lines, so the bill is paid in full.
    v.pay(id, TestVenue::Cash, "130.5", "130.5");
    // The card paid no money but 20 points, which checks that an amount of 0 is printed next to an
    // extra that is not 0.
    v.db().exec("INSERT INTO Card_UseList (BillID, CardNo, Use_CardMoney, Use_JiFen) VALUES (?, 'V001', 0, 20)", {id});
    return id;
}

// Reads a column as the user sees it, formatted and in the current row order, so the same helper
// checks formats, empty cells and sorting.
QStringList column(const grid::DataGrid* g, const QString& caption)
{
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r) out << g->displayText(g->columnIndex(caption), r);
    return out;
}

void clickHeader(grid::DataGrid* g, const QString& caption)
{
    QHeaderView* h = g->view()->horizontalHeader();
    const int section = g->columnIndex(caption);
    // The column may lie outside the visible part, where a click would not reach it. Scrolling
    // goes through a cell of row 0, so the grid must have at least one row.
    g->view()->scrollTo(g->view()->model()->index(0, section));
    // The header receives mouse events on its viewport, and the position is asked for only after
    // scrolling. The middle of the section is used because near an edge a press could start
    // resizing the column.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
}

} // namespace

void TestBillDetail::window()
{
    QFETCH(QString, engine);
    DetailVenue v(engine);
    const qint64 id = windowBill(v);
    // The window's constructor takes no arguments and reads the bill id from here.
    PassValue = QString::number(id);
    ScriptedBoxes boxes;
    frmBillDetail w;
    VERIFY_BOXES(boxes);
    QCOMPARE(w.windowTitle(), QStringLiteral("结帐情况明细"));
    grid::DataGrid* g = w.tdbgrdItem;

    QStringList captions, fields;
    // Captions and data fields are gathered in one pass, so both lists follow the grid's column
    // order and can be checked against each other by position.
    for (int c = 0; c < g->columnCount(); ++c) captions << g->column(c).caption, fields << g->column(c).dataField;
    QCOMPARE(captions, (QStringList{"流水号", "手牌号", "房号", "技师", "项目名称", "数量", "应收金额", "实收金额",
                                    "团体预约号", "团体结帐方式", "团体提成", "上钟类别", "上钟时间", "下钟时间",
                                    "结帐人", "结帐时间"}));
    QCOMPARE(fields.join(','), QStringLiteral("BillCode,HandCode,HouseCode,EmpCode,PriceName,ItemNum,ShouldMoney,"
                                              "RecvMoney,BookingNo,Group_PayMode,Group_TcMoney,WorkSele,"
                                              "WorkStartTime,WorkEndTime,RecvUser,RecvTime"));
    // Every line shown, the deleted item's too, and the footers add them all up.
    QCOMPARE(column(g, "项目名称"), (QStringList{"中式足疗", "可乐", ""}));
    QCOMPARE(column(g, "上钟类别"), (QStringList{"点钟", "", ""}));
    // Clock times show month, day and minutes, while the settlement time below also has a
    // two-digit year. Seconds are dropped: 10:05:09 shows as 10:05.
    QCOMPARE(column(g, "上钟时间").first(), QStringLiteral("12-12 09:00"));
    QCOMPARE(column(g, "下钟时间").first(), QStringLiteral("12-12 10:01"));
    QCOMPARE(column(g, "结帐时间").first(), QStringLiteral("26-12-12 10:05"));
    QCOMPARE(column(g, "实收金额"), (QStringList{"88", "30", "12.5"}));
    QCOMPARE(g->footerText("数量"), QStringLiteral("6"));
    QCOMPARE(g->footerText("应收金额"), QStringLiteral("140.5"));
    QCOMPARE(g->footerText("实收金额"), QStringLiteral("130.5"));
    QCOMPARE(g->caption(), QStringLiteral("结帐流水号（B0001）的结帐单明细表"));
    QCOMPARE(w.Label1->text(), QStringLiteral("结帐流水号（B0001）的结帐信息"));

    // The panel: the bill's text, locked against typing.
    QCOMPARE(w.payRemark(), BillDetailText(v.db(), id));
    // A plain text edit returns its lines separated by LF, while payRemark() keeps CR LF, so one
    // side has to be converted.
    QCOMPARE(w.TxtPayRemark->toPlainText(), QString(w.payRemark()).replace("\r\n", "\n"));
    QVERIFY(w.TxtPayRemark->toPlainText().contains(QStringLiteral("  卡号：V001 金额：0 积分：20")));
    QVERIFY(w.TxtPayRemark->isReadOnly());
    w.show();
    w.TxtPayRemark->setFocus();
    // Keys are really sent to the focused field, since the read-only property alone would not show
    // that the text stays as it was.
    QTest::keyClicks(w.TxtPayRemark, "x");
    QCOMPARE(w.TxtPayRemark->toPlainText(), QString(w.payRemark()).replace("\r\n", "\n"));

    // Header clicks: ascending, descending, ascending again; another column
    // starts ascending. The footers stay.
    clickHeader(g, "实收金额");
    QCOMPARE(column(g, "实收金额"), (QStringList{"12.5", "30", "88"}));
    clickHeader(g, "实收金额");
    QCOMPARE(column(g, "实收金额"), (QStringList{"88", "30", "12.5"}));
    clickHeader(g, "实收金额");
    // The third click must return to ascending, not switch the sorting off.
    QCOMPARE(g->data().sortText(), QStringLiteral("RecvMoney Asc"));
    clickHeader(g, "数量");
    // The previous column was left ascending, so merely flipping the last direction would give
    // Desc here.
    QCOMPARE(g->data().sortText(), QStringLiteral("ItemNum Asc"));
    QCOMPARE(column(g, "数量"), (QStringList{"1", "2", "3"}));
    // 130.5 is a sum over the lines, so the new order must not change it.
    QCOMPARE(g->footerText("实收金额"), QStringLiteral("130.5"));
    // Showing and sorting must leave PassValue alone, because the next window opened from here
    // reads the id from it.
    QCOMPARE(PassValue, QString::number(id));
    VERIFY_BOXES(boxes);
}

// No lines: the label and caption keep their design texts, the footers read
// 0; a query that fails is reported and the window still opens.
void TestBillDetail::windowWithoutLines()
{
    QFETCH(QString, engine);
    DetailVenue v(engine);
    const qint64 id = v.addBill(0, 0, TestVenue::CashierCode);
    PassValue = QString::number(id);
    {
        // The inner scope destroys this window before the table is dropped and a second window is
        // built.
        frmBillDetail w;
        QCOMPARE(w.Label1->text(), QStringLiteral("结帐信息"));
        QCOMPARE(w.tdbgrdItem->caption(), QString());
        QCOMPARE(w.tdbgrdItem->rowCount(), 0);
        for (const char* c : {"数量", "应收金额", "实收金额"}) QCOMPARE(w.tdbgrdItem->footerText(c), QStringLiteral("0"));
        QVERIFY(w.payRemark().startsWith(QStringLiteral("\r\n 计价方式：标准价")));
    }

    // BillDetailText reads the technicians' tips from this table, so dropping it makes that read
    // fail while PassValue still names a valid bill.
    v.db().exec("DROP TABLE XiaoFei");
    ScriptedBoxes boxes;
    // Set up before the window is built, because the message comes up during construction.
    boxes.answer(box::vbOK);
    frmBillDetail w;
    VERIFY_BOXES(boxes);
    // Only the fixed start is compared, since the reason after it is the engine's own wording.
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("读取结帐信息时出错，原因：")));
    QCOMPARE(boxes.last().title, QStringLiteral("结帐情况明细"));
}

// Opened by name as the other windows open it; its button opens the
// order-station lines with the bill id still in PassValue and PassValue2 empty.
void TestBillDetail::openedByName()
{
    QFETCH(QString, engine);
    DetailVenue v(engine);
    const qint64 id = windowBill(v);
    // OpenTaskWindow finds a window by its registered name, so registration has to come first.
    RegisterReceiptWindows();
    QStringList seen;
    // Takes the place of the real order-station window and records both globals at the moment of
    // opening, the only time their values matter to it.
    mainwin::RegisterTaskWindow(QStringLiteral("frmRptCenter_Order"), [&] { seen << PassValue + '|' + PassValue2; });
    PassValue = QString::number(id);
    // Filled beforehand so that the empty value seen later proves that it was cleared.
    PassValue2 = QStringLiteral("left over");

    // Checked after the window has closed: a failure inside it would leave it open.
    int rowsBefore = -1, rowsAfter = -1;
    // Opening the window blocks until it closes, so the test's steps are queued first and run
    // inside the window's event loop. The counts start at -1, which tells steps that never ran
    // from a grid without rows.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* w = qobject_cast<frmBillDetail*>(modal)) {
            rowsBefore = w->tdbgrdItem->rowCount();
            QTest::mouseClick(w->Command1, Qt::LeftButton);
            rowsAfter = w->tdbgrdItem->rowCount();
        }
        // Closes whatever is modal, even if it is not the expected window; otherwise
        // OpenTaskWindow would not return and the test would hang.
        if (modal) modal->close();
    });
    QVERIFY(mainwin::OpenTaskWindow(QStringLiteral("frmBillDetail")));
    QCOMPARE(rowsBefore, 3);
    QCOMPARE(rowsAfter, 3);
    // Exactly one entry: one click opens the window once, with the id before the bar and nothing
    // after it.
    QCOMPARE(seen, QStringList{QString::number(id) + '|'});
    QCOMPARE(PassValue, QString::number(id));
    QCOMPARE(PassValue2, QString());
    // The handler holds a reference to the local `seen`, so it is replaced before this function
    // returns.
    mainwin::RegisterTaskWindow(QStringLiteral("frmRptCenter_Order"), {});
}

// Supplies a main with an application object, which the widgets need. The moc file is included
// after it because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestBillDetail)
#include "tst_billdetail.moc"
