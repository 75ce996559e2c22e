#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/printing/Printing.h"
#include "receipts/queries/OtherOrdersQuery.h"
#include "receipts/windows/frmQuery_OtherOrders.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

using namespace receipts;

namespace {

const QString Bar = QStringLiteral("水吧");
const QString Diner = QStringLiteral("餐厅");
const QString Quoted = QStringLiteral("O'Brien's");

// Bills submitted by other sub-systems around 2026-12-12, one of each
// status, with the edges of the day and of the submission range:
//   1 水吧  12-11 00:00:00  open               10.5
//   2 水吧  12-12 23:59:59  locked (taken)     20
//   3 餐厅  12-12 12:00:00  paid by 101 at 12-12 13:00, never taken   30
//   4 餐厅  12-10 18:00:00  paid by 901 at 12-12 10:00, taken first   40
//   5 NULL  12-12 08:00:00  open               5
//   6 ''    12-12 09:00:00  open               1
//   7 O'Brien's 12-12 10:00 locked by 101      7.25
struct OtherOrders {
    explicit OtherOrders(const QString& engine, bool sample = true) : t(engine)
    {
        t.share();
        TestVenue v(db());
        if (!sample) return;
        add(Bar, 11, "2026-12-11 00:00:00", {}, {}, {}, {}, "10.5");
        add(Bar, 12, "2026-12-12 23:59:59", 5, {}, TestVenue::CashierCode, {}, "20");
        add(Diner, 11, "2026-12-12 12:00:00", {}, 300, TestVenue::CashierCode, "2026-12-12 13:00:00", "30");
        add(Diner, 12, "2026-12-10 18:00:00", 6, 301, TestVenue::SupervisorCode, "2026-12-12 10:00:00", "40");
        add(QVariant(), 13, "2026-12-12 08:00:00", {}, {}, {}, {}, "5");
        add(QString(""), 14, "2026-12-12 09:00:00", {}, {}, {}, {}, "1");
        add(Quoted, 7, "2026-12-12 10:00:00", 8, {}, TestVenue::CashierCode, {}, "7.25");
    }
    db::Database& db() { return t.db(); }
    void add(const QVariant& type, int sendBillId, const char* sendTime, const QVariant& recvOrderId,
             const QVariant& recvBillId, const QVariant& recvUser, const QVariant& recvTime, const char* money)
    {
        db().exec("INSERT INTO Other_Orders (SendType, SendBillID, SendBillCode, SendTime, SendUser, HandCode,"
                  " RecvMoney, RecvOrderID, RecvBillID, RecvUser, RecvTime, RecvBillCode)"
                  " VALUES (?, ?, ?, ?, 'S1', 'A01', ?, ?, ?, ?, ?, ?)",
                  {type, sendBillId, QStringLiteral("K%1").arg(sendBillId), QString::fromLatin1(sendTime),
                   Money::parse(QString::fromLatin1(money)).toDb(), recvOrderId, recvBillId, recvUser, recvTime,
                   recvBillId.isNull() ? QVariant() : QVariant(QStringLiteral("B%1").arg(recvBillId.toInt()))});
    }
    TestDb t;
};

QString ids(const db::RecordSet& rs)
{
    QStringList out;
    for (const db::Row& r : rs) out << r.text("ID");
    return out.join(',');
}

// The texts a column of the grid shows, top to bottom.
QString shown(const grid::DataGrid* g, const QString& caption)
{
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r) out << g->displayText(g->columnIndex(caption), r);
    return out.join(',');
}

QStringList items(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

void clickHeader(grid::DataGrid* g, const QString& caption)
{
    QHeaderView* h = g->view()->horizontalHeader();
    const int c = g->columnIndex(caption);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(c) + 4, h->height() / 2));
}

// Runs `act` on the modal window of type W as soon as it shows, then closes
// it; `opened` tells whether one showed at all.
template <class W>
void whenShown(bool& opened, std::function<void(W&)> act)
{
    opened = false;
    QTimer::singleShot(0, [&opened, act] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w) return;
        opened = true;
        act(*w);
        w->reject();
    });
}

} // namespace

Q_DECLARE_METATYPE(OtherOrdersFilter)

class TestOtherOrders : public QObject {
    Q_OBJECT
private slots:
    // The list and its total for each kind of condition; every list comes in
    // submission order and the total always sums exactly what is listed.
    void conditions_data();
    void conditions();
    void statusKeyAndSubSystems_data() { ENGINE_DATA(); }
    void statusKeyAndSubSystems();
    void lines_data() { ENGINE_DATA(); }
    void lines();
    void defaultRange_data();
    void defaultRange();

    void windowLoad_data() { ENGINE_DATA(); }
    void windowLoad();
    void windowFilters_data() { ENGINE_DATA(); }
    void windowFilters();
    void statusColoursAndSettledBill_data() { ENGINE_DATA(); }
    void statusColoursAndSettledBill();
    void headerSort_data() { ENGINE_DATA(); }
    void headerSort();
    void linesWindow_data() { ENGINE_DATA(); }
    void linesWindow();
};

void TestOtherOrders::conditions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<OtherOrdersFilter>("filter");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("total");

    const auto none = [] { OtherOrdersFilter f; f.bySendTime = false; return f; };
    const auto sent = [](const char* from, const char* to) {
        OtherOrdersFilter f;
        f.sendFrom = QString::fromLatin1(from), f.sendTo = QString::fromLatin1(to);
        return f;
    };
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "nothing ticked, every list at (全部)") << none() << "4,1,5,6,7,3,2" << "113.75";
        // Both ends inclusive, to the second.
        TestDb::newRow(e, "submission range") << sent("2026-12-11 00:00:00", "2026-12-12 23:59:59")
                                              << "1,5,6,7,3,2" << "73.75";
        TestDb::newRow(e, "submission range ends a second early")
            << sent("2026-12-11 00:00:01", "2026-12-12 23:59:58") << "5,6,7,3" << "43.25";
        OtherOrdersFilter f = none();
        f.byRecvTime = true, f.recvFrom = "2026-12-12 10:00:00", f.recvTo = "2026-12-12 12:59:59";
        TestDb::newRow(e, "settlement range") << f << "4" << "40";
        // Bills never settled have no settlement time and drop out.
        f = sent("2026-12-10 00:00:00", "2026-12-12 23:59:59");
        f.byRecvTime = true, f.recvFrom = "2026-12-12 00:00:00", f.recvTo = "2026-12-12 23:59:59";
        TestDb::newRow(e, "both ranges") << f << "4,3" << "70";
        f = none(), f.status = SubmittedLocked;
        TestDb::newRow(e, "锁定: taken and not settled") << f << "7,2" << "27.25";
        f.status = SubmittedPaid;
        TestDb::newRow(e, "已收款: settled, taken or not") << f << "4,3" << "70";
        f.status = SubmittedOpen;
        TestDb::newRow(e, "未收款: neither") << f << "1,5,6" << "16.5";
        f.status = AllEntries;
        TestDb::newRow(e, "(全部) status") << f << "4,1,5,6,7,3,2" << "113.75";
        f = none(), f.recvUser = TestVenue::CashierCode;
        TestDb::newRow(e, "settling cashier by code") << f << "7,3,2" << "57.25";
        f = none(), f.sendType = Diner;
        TestDb::newRow(e, "sub-system") << f << "4,3" << "70";
        f.sendType = Quoted;
        TestDb::newRow(e, "sub-system with quotes") << f << "7" << "7.25";
        f = sent("2026-12-12 00:00:00", "2026-12-12 23:59:59");
        f.status = SubmittedLocked, f.recvUser = TestVenue::SupervisorCode;
        TestDb::newRow(e, "nothing matches") << f << "" << "0";
    }
}

void TestOtherOrders::conditions()
{
    QFETCH(QString, engine);
    QFETCH(OtherOrdersFilter, filter);
    QFETCH(QString, ids);
    QFETCH(QString, total);
    OtherOrders o(engine);
    const OtherOrdersWhere w = OtherOrdersCondition(filter);
    // No condition at all gives no WHERE; any condition begins with one.
    const bool everything = ids == "4,1,5,6,7,3,2";
    QCOMPARE(w.sql.isEmpty(), everything);
    if (!everything) QVERIFY(w.sql.startsWith(" WHERE "));
    QCOMPARE(::ids(QueryOtherOrders(o.db(), w)), ids);
    QCOMPARE(OtherOrdersTotal(o.db(), w), total);
}

// The status key the list sorts by, and the sub-systems the cashier may
// choose from: no empty or missing name, each once.
void TestOtherOrders::statusKeyAndSubSystems()
{
    QFETCH(QString, engine);
    OtherOrders o(engine);
    o.add(QStringLiteral(" "), 15, "2026-12-12 09:30:00", {}, {}, {}, {}, "1");
    o.add(Bar, 16, "2026-12-12 09:40:00", {}, {}, {}, {}, "1");
    OtherOrdersFilter all;
    all.bySendTime = false;
    QStringList keys;
    for (const db::Row& r : QueryOtherOrders(o.db(), OtherOrdersCondition(all)))
        keys << r.text("ID") + '=' + OtherOrderStatusText(r.toInt("BLSY"));
    QCOMPARE(keys.join(','), QStringLiteral("4=已收款,1=未收款,5=未收款,6=未收款,8=未收款,9=未收款,7=锁定,3=已收款,2=锁定"));
    QCOMPARE(OtherOrdersSendTypes(o.db()), (QStringList{Quoted, Bar, Diner}));
}

// The lines of one submitted bill: the sub-system and its bill id together
// name it; a sub-system name with a quote works.
void TestOtherOrders::lines()
{
    QFETCH(QString, engine);
    OtherOrders o(engine);
    const auto line = [&](const QString& type, int bill, const char* name) {
        o.db().exec("INSERT INTO Other_Orders_List (SendType, SendBillID, SendBillCode, PriceName, ItemNum,"
                    " ShouldMoney, RecvMoney, SendPayMoney) VALUES (?, ?, 'K', ?, 1, 2, 2, 2)",
                    {type, bill, QString::fromUtf8(name)});
    };
    line(Quoted, 7, "牛排");
    line(Bar, 7, "咖啡");
    line(Quoted, 8, "红酒");
    line(Quoted, 7, "沙拉");
    QStringList names;
    for (const db::Row& r : OtherOrderLines(o.db(), Quoted, "7")) names << r.text("PriceName");
    QCOMPARE(names, (QStringList{"牛排", "沙拉"}));
    QVERIFY(OtherOrderLines(o.db(), Diner, "7").isEmpty());
}

void TestOtherOrders::defaultRange_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("afternoon") << "2026-12-12 15:04:05" << "2026-12-11 00:00:00" << "2026-12-12 23:59:59";
    QTest::newRow("just after midnight, first of March")
        << "2028-03-01 00:00:01" << "2028-02-29 00:00:00" << "2028-03-01 23:59:59";
    QTest::newRow("last second of the year") << "2026-12-31 23:59:59" << "2026-12-30 00:00:00" << "2026-12-31 23:59:59";
}

// From yesterday at midnight to the very end of today.
void TestOtherOrders::defaultRange()
{
    QFETCH(QString, server);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QCOMPARE(OtherOrdersRangeStart(server), from);
    QCOMPARE(OtherOrdersRangeEnd(server), to);
}

// Opened without changes: yesterday 00:00:00 to today 23:59:59 by the
// server's clock, every status, cashier and sub-system, oldest first; the
// first activation queries and later ones do not.
void TestOtherOrders::windowLoad()
{
    QFETCH(QString, engine);
    OtherOrders o(engine, false);
    ScriptedBoxes boxes;
    // Pinned: the window opens on the day of its own reading of the clock.
    const QDate today = o.t.pinClock().date();
    const auto at = [&](int days, const char* time) {
        return QByteArray((today.addDays(days).toString("yyyy-MM-dd ") + time).toLatin1());
    };
    o.add(Bar, 1, at(-2, "23:59:59"), {}, {}, {}, {}, "1");
    o.add(Bar, 2, at(0, "23:40:00"), {}, {}, {}, {}, "2");
    o.add(Diner, 3, at(-1, "00:00:00"), {}, {}, {}, {}, "4");
    o.add(QVariant(), 4, at(0, "08:00:00"), {}, {}, {}, {}, "8");
    o.db().exec("INSERT INTO Users (UserCode, ChineseName, RoleID, Availability) VALUES ('099', NULL, 1, 1)");

    frmQuery_OtherOrders w;
    QVERIFY(w.Check1->isChecked() && !w.Check2->isChecked());
    QVERIFY(w.DTP1->isEnabled() && w.DTP2->isEnabled() && !w.DTP3->isEnabled() && !w.DTP4->isEnabled());
    for (QDateTimeEdit* from : {w.DTP1, w.DTP3})
        QCOMPARE(from->dateTime(), QDateTime(today.addDays(-1), QTime(0, 0, 0)));
    for (QDateTimeEdit* to : {w.DTP2, w.DTP4}) QCOMPARE(to->dateTime(), QDateTime(today, QTime(23, 59, 59)));
    QCOMPARE(items(w.Combo1), (QStringList{"(全部)", "已收款", "锁定", "未收款"}));
    QCOMPARE(items(w.Combo3), (QStringList{"(全部)", Bar, Diner}));
    QCOMPARE(items(w.Combo2), (QStringList{"(全部)", "099  ", "101  王丽娟", "301  刘小燕", "901  陈志强"}));
    for (QComboBox* c : {w.Combo1, w.Combo2, w.Combo3}) QCOMPARE(c->currentIndex(), 0);
    w.Check2->setChecked(true);
    QVERIFY(w.DTP3->isEnabled() && w.DTP4->isEnabled());
    w.Check2->setChecked(false);

    w.show();
    QCOMPARE(shown(w.TDBGrid1, "开单流水号"), QStringLiteral("K3,K4,K2"));
    QCOMPARE(w.TDBGrid1->footerText("金额"), QStringLiteral("14"));
    QCOMPARE(w.Panel1->text(), QStringLiteral("1/3"));
    o.add(Bar, 5, at(0, "09:00:00"), {}, {}, {}, {}, "16");
    w.hide();
    w.show();
    QCOMPARE(w.TDBGrid1->rowCount(), 3);
    w.button("Query")->trigger();
    QCOMPARE(w.TDBGrid1->rowCount(), 4);
    VERIFY_BOXES(boxes);
}

// The filters as the cashier sets them: two cashiers of the same name told
// apart by code, a sub-system with quotes, and an empty result.
void TestOtherOrders::windowFilters()
{
    QFETCH(QString, engine);
    OtherOrders o(engine);
    ScriptedBoxes boxes;
    o.db().exec("INSERT INTO Users (UserCode, ChineseName, RoleID, Availability) VALUES ('102', ?, 1, 1)",
                {TestVenue::CashierName});
    o.db().exec("UPDATE Other_Orders SET RecvUser = '102' WHERE ID = 2");
    frmQuery_OtherOrders w;
    w.show();
    w.Check1->setChecked(false);
    w.Combo2->setCurrentText("102  王丽娟");
    w.button("Query")->trigger();
    QCOMPARE(shown(w.TDBGrid1, "开单流水号"), QStringLiteral("K12"));
    QCOMPARE(shown(w.TDBGrid1, "收款人"), QStringLiteral("102 (王丽娟)"));
    w.Combo2->setCurrentText("101  王丽娟");
    w.button("Query")->trigger();
    QCOMPARE(shown(w.TDBGrid1, "开单流水号"), QStringLiteral("K7,K11"));
    QCOMPARE(w.TDBGrid1->footerText("金额"), QStringLiteral("37.25"));

    w.Combo2->setCurrentIndex(0);
    w.Combo3->setCurrentText(Quoted);
    w.button("Query")->trigger();
    QCOMPARE(shown(w.TDBGrid1, "子系统"), Quoted);

    w.Combo1->setCurrentText(SubmittedPaid);
    w.button("Query")->trigger();
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
    QCOMPARE(w.TDBGrid1->footerText("金额"), QStringLiteral("0"));
    QCOMPARE(w.Panel1->text(), QStringLiteral("0/0"));
    QVERIFY(!w.button("PayInfo")->isEnabled());
    bool opened = true;
    PassValue = "untouched";
    whenShown<frmQuery_OtherOrders_List>(opened, [](frmQuery_OtherOrders_List&) {});
    w.button("QueryList")->trigger();
    QTest::qWait(10);
    QVERIFY(!opened);
    QCOMPARE(PassValue, QStringLiteral("untouched"));

    // A failing statement is told to the cashier; the window stays open.
    o.db().exec("DROP TABLE Other_Orders");
    boxes.answer(box::vbOK);
    w.button("Query")->trigger();
    QVERIFY(boxes.last().text.contains("原因"));
    QCOMPARE(boxes.last().title, w.windowTitle());
    VERIFY_BOXES(boxes);
}

// Only the status cell is coloured, by the status it shows; "结帐明细" is
// enabled exactly on settled rows and hands their bill over by number.
void TestOtherOrders::statusColoursAndSettledBill()
{
    QFETCH(QString, engine);
    OtherOrders o(engine);
    ScriptedBoxes boxes;
    QString passed;
    mainwin::RegisterTaskWindow("frmBillDetail", [&] { passed = PassValue; });
    frmQuery_OtherOrders w;
    w.show();
    w.Check1->setChecked(false);
    w.button("Query")->trigger();
    grid::DataGrid* g = w.TDBGrid1;
    QAbstractItemModel* model = g->view()->model();
    const int status = g->columnIndex("状态");
    QStringList seen;
    for (int r = 0; r < g->rowCount(); ++r) {
        const QVariant bg = model->index(r, status).data(Qt::BackgroundRole);
        seen << g->displayText(status, r) + '=' + (bg.isValid() ? bg.value<QColor>().name() : QStringLiteral("normal"));
        for (int c = 0; c < g->columnCount(); ++c)
            if (c != status) QVERIFY(!model->index(r, c).data(Qt::BackgroundRole).isValid());
        g->setCurrentRow(r);
        QCOMPARE(w.Panel1->text(), QStringLiteral("%1/7").arg(r + 1));
        QCOMPARE(w.button("PayInfo")->isEnabled(), g->displayText(status, r) == SubmittedPaid);
    }
    QCOMPARE(seen.join(','), QStringLiteral("已收款=#bdd8b8,未收款=normal,未收款=normal,未收款=normal,锁定=#ff9f9f,"
                                            "已收款=#bdd8b8,锁定=#ff9f9f"));
    g->setCurrentRow(0);
    w.button("PayInfo")->trigger();
    QCOMPARE(passed, QStringLiteral("301"));
    mainwin::RegisterTaskWindow("frmBillDetail", {});

    // The print preview: the window's caption heads the pages of the list.
    report::PrintTarget printed;
    QString text;
    const auto previous = report::setPreviewHandler([&](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget& t) {
        printed = t;
        text = doc.toPlainText();
    });
    w.button("Print")->trigger();
    report::setPreviewHandler(previous);
    QVERIFY(printed.pageHeaderHtml.contains("查询其它子系统结帐提交记录"));
    QVERIFY(text.contains("O'Brien's") && text.contains("锁定"));
    VERIFY_BOXES(boxes);
}

// Header clicks in a fresh window: "状态" sorts by BLSY, paid first, then
// open first; the direction outlives a new query, which comes in time order.
void TestOtherOrders::headerSort()
{
    QFETCH(QString, engine);
    OtherOrders o(engine);
    ScriptedBoxes boxes;
    frmQuery_OtherOrders w;
    w.show();
    w.Check1->setChecked(false);
    w.button("Query")->trigger();
    grid::DataGrid* g = w.TDBGrid1;
    clickHeader(g, "状态");
    QCOMPARE(shown(g, "状态"), QStringLiteral("已收款,已收款,锁定,锁定,未收款,未收款,未收款"));
    clickHeader(g, "状态");
    QCOMPARE(shown(g, "状态"), QStringLiteral("未收款,未收款,未收款,锁定,锁定,已收款,已收款"));
    clickHeader(g, "金额");
    QCOMPARE(shown(g, "金额"), QStringLiteral("1,5,7.25,10.5,20,30,40"));
    clickHeader(g, "状态");
    QCOMPARE(shown(g, "状态").left(3), QStringLiteral("已收款"));
    w.button("Query")->trigger();
    QCOMPARE(shown(g, "开单流水号"), QStringLiteral("K12,K11,K13,K14,K7,K11,K12"));
    clickHeader(g, "状态");
    QCOMPARE(shown(g, "状态").left(3), QStringLiteral("未收款"));
    VERIFY_BOXES(boxes);
}

// "查看明细" hands the row's sub-system and bill id to the lines window,
// which lists that bill's lines; a bill without lines shows an empty grid.
void TestOtherOrders::linesWindow()
{
    QFETCH(QString, engine);
    OtherOrders o(engine);
    ScriptedBoxes boxes;
    o.db().exec("INSERT INTO Other_Orders_List (SendType, SendBillID, SendBillCode, PriceName, ItemNum, ShouldMoney,"
                " RecvMoney, SendPayMoney, BG) VALUES (?, 7, 'K7', '牛排', 2, 176, 160, 150, '五分熟')",
                {Quoted});
    frmQuery_OtherOrders w;
    w.show();
    w.Check1->setChecked(false);
    w.Combo3->setCurrentText(Quoted);
    w.button("Query")->trigger();
    bool opened = false;
    QStringList got;
    whenShown<frmQuery_OtherOrders_List>(opened, [&](frmQuery_OtherOrders_List& l) {
        got << l.windowTitle();
        for (int c = 0; c < l.TDBGrid1->columnCount(); ++c)
            if (l.TDBGrid1->column(c).visible) got << l.TDBGrid1->column(c).caption + '=' + l.TDBGrid1->displayText(c, 0);
    });
    w.button("QueryList")->trigger();
    QVERIFY(opened);
    QCOMPARE(PassValue, QStringLiteral("7"));
    QCOMPARE(PassValue2, Quoted);
    QCOMPARE(got, (QStringList{" 子系统开单明细记录", "流水号=K7", "项目名称=牛排", "数量=2", "应收金额=176",
                               "实收金额=160", "提交金额=150", "备注=五分熟"}));

    // A row without a sub-system bill id opens nothing.
    o.db().exec("UPDATE Other_Orders SET SendBillID = NULL WHERE ID = 7");
    w.button("Query")->trigger();
    PassValue = "untouched";
    whenShown<frmQuery_OtherOrders_List>(opened, [](frmQuery_OtherOrders_List&) {});
    w.button("QueryList")->trigger();
    QTest::qWait(10);
    QVERIFY(!opened);
    QCOMPARE(PassValue, QStringLiteral("untouched"));

    PassValue = "12";
    PassValue2 = Bar;
    frmQuery_OtherOrders_List empty;
    QCOMPARE(empty.TDBGrid1->rowCount(), 0);
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestOtherOrders)
#include "tst_otherquery.moc"
