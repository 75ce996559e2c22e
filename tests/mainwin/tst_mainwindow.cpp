// The main window's load, close, accounting department, tree and grids.
#include "AsACashier.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "AsACashier.h"
#include "StationDriver.h"
#include "TestDb.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/GridCommands.h"
#include "mainwin/MainLoad.h"
#include "mainwin/MainState.h"
#include "mainwin/OrderTree.h"
#include "mainwin/PendingLines.h"
#include "mainwin/windows/OrderGrids.h"
#include "mainwin/windows/frmPaySelect.h"
#include "platform/settings/IniFile.h"
#include "mainwin/MainTimers.h"
#include "ui/windows/OwnerButton.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"
#include "LoadedWait.h"

#include <QAction>
#include <QColor>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <memory>

namespace {

const QString Cashier = QStringLiteral("收银");
const QString A01 = QStringLiteral("A01");
const QString A02 = QStringLiteral("A02");

// "text@image" of each node, children indented by two blanks.
QStringList describe(const QList<mainwin::TreeNode>& nodes)
{
    QStringList out;
    for (const mainwin::TreeNode& n : nodes)
        out << QString(n.parent < 0 ? 0 : 2, u' ') + n.text + u'@' + QString::number(n.image);
    return out;
}

} // namespace

class tst_MainWindow : public QObject {
    Q_OBJECT
private slots:
    void loadAndClose_data() { ENGINE_DATA(); }
    void loadAndClose();
    void heldLinesToldAtClose();
    void accountingDepartment_data();
    void accountingDepartment();
    void autoShowInfo_data();
    void autoShowInfo();
    void roomTree_data() { ENGINE_DATA(); }
    void roomTree();
    void handTagTree_data() { ENGINE_DATA(); }
    void handTagTree();
    void treeKeptWhileDatabaseAway_data();
    void treeKeptWhileDatabaseAway();
    void workingBillGrid_data() { ENGINE_DATA(); }
    void workingBillGrid();
    void pendingGrid_data() { ENGINE_DATA(); }
    void pendingGrid();
    void pendingButton_data();
    void pendingButton();
    void cancelRules_data();
    void cancelRules();
    void demoVenue_data() { ENGINE_DATA(); }
    void demoVenue();
};

// The load gives back what this cashier held (also from another
// workstation), shows empty grids, hides the menus whose data are absent and
// titles the window with the cashier; closing asks and gives the bill back.
void tst_MainWindow::loadAndClose()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    const qint64 held = v.addLine(A01);
    PCName = QStringLiteral("SY-02");
    mainwin::PaySelect_SendPayMoney(v.db(), mainwin::PendingQuery::byKey("HandCode", A01),
                                    [](db::Database&, qint64, const QString&, const QString&, const QString&) {});
    PCName = PricedVenue::Workstation;
    ScriptedBoxes boxes;
    auto w = openMainWindow();

    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE ID = ? AND OrderID = 0 AND BillID = 0", {held}), 1);
    QVERIFY(!w->hasWorkingLines());
    QVERIFY(w->pendingLines().isEmpty());
    QCOMPARE(w->TDBOrdersFooter->text(), QStringLiteral("合计：  0"));
    QCOMPARE(w->windowTitle(), QStringLiteral("沐澜---收银系统           操作员：101"));
    QVERIFY(AcDepart.isEmpty());
    // Empty Other_Orders and Group_Booking, no shared-card identity, no hotel.
    for (const char* hidden : {"mnuQuery_Other_Orders", "mnuGroupTC", "mnuRemoteCard", "mnuHMSBind", "mnuCoupon"})
        QVERIFY2(!w->menuEntry(hidden)->isVisible(), hidden);
    for (const char* shown : {"mnuOutCard", "mnuQuery_Center_Orders", "mnuRptPayRecv", "mnuPayerApply"})
        QVERIFY2(w->menuEntry(shown)->isVisible(), shown);
    QCOMPARE(RemoteCardEnabled, 0);
    // The default settings hide "选择" and "最后房间" and show "取消选择".
    QVERIFY(w->TDBCenter_Orders->isColumnHidden(0));
    QVERIFY(w->TDBCenter_Orders->isColumnHidden(8));
    QVERIFY(!w->TDBOrders->isColumnHidden(0));
    QCOMPARE(w->TreeView1->topLevelItemCount(), 1); // the other items head: the line has no room
    QCOMPARE(v.count("SELECT COUNT(*) FROM Request_Affirm WHERE RequestType = '结帐读手牌'"), 1);

    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The message button is the painted glass button; the blink sets its
    // BackColor, and the frame follows: S(B, −0.33) of each colour.
    ui::OwnerButton* msg = w->CmdShowMessage;
    QCOMPARE(msg->ButtonStyle(), 10);
    QCOMPARE(msg->BackColor(), quint32(mainwin::MainTimers::MessageButtonColor));
    QCOMPARE(msg->grab().toImage().pixel(msg->width() / 2, 0), qRgb(89, 125, 171));
    w->setMessageButtonColor(mainwin::MainTimers::MessageBlinkColor);
    QCOMPARE(msg->BackColor(), quint32(mainwin::MainTimers::MessageBlinkColor));
    QCOMPARE(w->messageButtonColor(), mainwin::MainTimers::MessageBlinkColor);
    QCOMPARE(msg->grab().toImage().pixel(msg->width() / 2, 0), qRgb(171, 44, 44));
    w->setMessageButtonColor(mainwin::MainTimers::MessageButtonColor);
    // A look at the window as the cashier sees it.
    if (!qEnvironmentVariableIsEmpty("CASHIER_GRAB_DIR")) {
        w->resize(1280, 800);
        w->SelectOrders(A01, {}, true);
        w->LoadCenterOrders(mainwin::NoLinesFilter());
        w->grab().save(qEnvironmentVariable("CASHIER_GRAB_DIR") + "/frmPaySelect-" + engine + ".png");
    }

    boxes.answer(box::vbNo);
    QVERIFY(!w->close());
    QCOMPARE(boxes.last().text, QStringLiteral("是否退出收银系统？"));
    QCOMPARE(boxes.last().title, QStringLiteral("退出系统"));
    QCOMPARE(boxes.last().defaultButton(), 0);
    w->SelectOrders(A01, {}, true);
    QVERIFY(w->hasWorkingLines());
    boxes.answer(box::vbYes);
    QVERIFY(w->close());
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0 AND BillID = 0"), 1);
    VERIFY_BOXES(boxes);
}

// The connection goes while a tag's lines are being taken: the merge has
// held them, and the server is gone before the working bill is read again,
// so the bill does not show them. Closing, the release cannot reach the
// server: the cashier is told, in the station's words, which tag may stay
// held and what to do, and it does stay held. A tag whose selection went
// through is named as held. PostgreSQL only: a SQLite file has no server to
// lose.
void tst_MainWindow::heldLinesToldAtClose()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no server to lose");
    TestDb t(QStringLiteral("pg"));
    PricedVenue v(t.share());
    v.addLine(A02);
    const qint64 line = v.addLine(A01);
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    const StationsHold hold;
    w->SelectOrders(A02, {}, true);
    QVERIFY(w->tagInWorkingBill(A02));

    // The server goes at the first read after the merge's trace: its group
    // is committed by then.
    bool traced = false, gone = false;
    db::AdoConn().setStatementObserver([&](const QString& sql, const QVariantList& params) {
        if (gone) return;
        if (sql.contains(QStringLiteral("Error_Log")) && !params.isEmpty()
            && params.first().toString().contains(QStringLiteral("PaySelect_SendPayMoney"))) {
            traced = true;
        } else if (traced && sql.trimmed().startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive)) {
            gone = true;
            t.serverGoesAway();
        }
    });
    w->SelectOrders(A01, {}, true);
    db::AdoConn().setStatementObserver({});
    QVERIFY(gone);
    QVERIFY(!w->tagInWorkingBill(A01));
    QCOMPARE(w->selectionsCut(), QStringList{A01});

    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    QVERIFY(w->close());
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts().size(), 2);
    const QString told = boxes.texts().last();
    QCOMPARE(boxes.last().title, QStringLiteral("退出系统"));
    QVERIFY2(told.contains(QStringLiteral("仍由本收银员锁定：A02")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("可能已由本收银员锁定：A01")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("下次进入收银系统时会自动退还")) && told.contains(QStringLiteral("解除锁定")),
             qPrintable(told));
    for (const char* raw : {"server", "connection", "FATAL", "terminat", "PQ"})
        QVERIFY2(!told.contains(QLatin1String(raw), Qt::CaseInsensitive), qPrintable(told));

    // As told: the lines are still held by this cashier.
    t.serverComesBack();
    const auto direct = t.openAnother();
    QCOMPARE(direct->scalar("SELECT COUNT(*) FROM Center_Orders WHERE ID = ? AND OrderID <> 0", {line}).toInt(), 1);
    QCOMPARE(direct->scalar("SELECT COUNT(*) FROM OrderTemp WHERE HandCode = ?", {A01}).toInt(), 1);
}

void tst_MainWindow::accountingDepartment_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("required");   // the setting
    QTest::addColumn<QString>("stored");     // sys.ini before; "-" no file
    QTest::addColumn<QStringList>("picks");  // what the picker returns, in turn
    QTest::addColumn<QList<int>>("answers"); // answers to the questions, in turn
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QStringList>("boxes");
    const QString longName = QStringLiteral("康体休闲娱乐中心第一分部前台收银部门"); // 17 characters, 34 bytes
    const QString confirm = QStringLiteral("是否要确认以 前厅部 为本机的默认入帐部门？\r\n\r\n确认后如要修改，请到sys.ini文件中去处理。");
    const QString mustChoose = QStringLiteral("必须要选择入帐部门才可以进入系统，是否继续?");
    const QString missing = QStringLiteral("本机所设置的入帐部门在本系统中不存在，请重新选择");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "not required") << QStringLiteral("否") << QStringLiteral("前厅部") << QStringList() << QList<int>()
                                          << true << QString() << QStringList();
        TestDb::newRow(e, "stored and listed") << QStringLiteral("是") << QStringLiteral("前厅部") << QStringList()
                                               << QList<int>() << true << QStringLiteral("前厅部") << QStringList();
        TestDb::newRow(e, "no file: chosen, No, chosen again, Yes")
            << QStringLiteral("是") << QStringLiteral("-") << QStringList{QStringLiteral("前厅部"), QStringLiteral("前厅部")}
            << QList<int>{box::vbNo, box::vbYes} << true << QStringLiteral("前厅部")
            << QStringList{QStringLiteral("本系统设定，必须要选择入帐部门"), confirm, confirm};
        TestDb::newRow(e, "cut to 29 bytes, no longer listed")
            << QStringLiteral("是") << longName << QStringList{QStringLiteral("前厅部")} << QList<int>{box::vbYes} << true
            << QStringLiteral("前厅部") << QStringList{missing, confirm};
        TestDb::newRow(e, "cancelled, go on, then chosen")
            << QStringLiteral("是") << QString() << QStringList{QString(), QStringLiteral("前厅部")}
            << QList<int>{box::vbYes, box::vbYes} << true << QStringLiteral("前厅部")
            << QStringList{QStringLiteral("本系统设定，必须要选择入帐部门"), mustChoose, confirm};
        TestDb::newRow(e, "cancelled, No ends the program")
            << QStringLiteral("是") << QString() << QStringList{QString()} << QList<int>{box::vbNo} << false << QString()
            << QStringList{QStringLiteral("本系统设定，必须要选择入帐部门"), mustChoose};
    }
}

void tst_MainWindow::accountingDepartment()
{
    QFETCH(QString, engine);
    QFETCH(QString, required);
    QFETCH(QString, stored);
    QFETCH(QStringList, picks);
    QFETCH(QList<int>, answers);
    QFETCH(bool, goesOn);
    QFETCH(QString, department);
    QFETCH(QStringList, boxes);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.db().exec("INSERT INTO S_Depart (Code, Name) VALUES ('01', '前厅部'), ('02', ?), ('', '无编码部门')",
                {QStringLiteral("康体休闲娱乐中心第一分部前台收银部门")});
    SaveSystemSetup(Cashier, QStringLiteral("是否允许选择入帐部门"), required);
    QTemporaryDir dir;
    const settings::IniFile ini(dir.filePath("sys.ini"));
    if (stored != u"-") ini.write(QStringLiteral("收银"), QStringLiteral("默认的入帐部门"), stored);
    const QByteArray before = stored == u"-" ? QByteArray() : [&] {
        QFile f(ini.path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    mainwin::setDepartmentPicker([&picks] { return picks.isEmpty() ? QString() : picks.takeFirst(); });
    ScriptedBoxes shown;
    // The questions take the answers in turn; the notices are acknowledged.
    for (const QString& text : boxes)
        shown.answer(text.endsWith(u'?') || text.contains(QStringLiteral("是否要确认")) ? answers.takeFirst() : int(box::vbOK));

    AcDepart = QStringLiteral("旧值");
    QCOMPARE(mainwin::SettleAcDepart(ini), goesOn);
    QCOMPARE(AcDepart, department);
    QCOMPARE(shown.texts(), boxes);
    QVERIFY(picks.isEmpty());
    if (!department.isEmpty()) {
        QCOMPARE(ini.read(QStringLiteral("收银"), QStringLiteral("默认的入帐部门")), department);
        for (const box::Request& r : shown.shown()) QCOMPARE(r.title, QStringLiteral("部门选择"));
    } else if (required == u"否") {
        QFile f(ini.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
    // The caption carries the department when there is one.
    QCOMPARE(frmPaySelect::MainCaption().endsWith(QStringLiteral("   入帐部门：前厅部")), department == u"前厅部");
    mainwin::setDepartmentPicker({});
    AcDepart.clear();
    VERIFY_BOXES(shown);
}

void tst_MainWindow::autoShowInfo_data()
{
    QTest::addColumn<QString>("stored"); // "-": no file
    QTest::addColumn<QString>("value");
    QTest::newRow("no file") << "-" << "1";
    QTest::newRow("0") << "0" << "0";
    QTest::newRow("letters") << "abc" << "0";
    QTest::newRow("leading blank") << " 1" << "1";
}

void tst_MainWindow::autoShowInfo()
{
    QFETCH(QString, stored);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const settings::IniFile ini(dir.filePath("sys.ini"));
    if (stored != u"-") ini.write(QStringLiteral("收银信息"), QStringLiteral("自动弹出提示窗口"), stored);
    QCOMPARE(mainwin::ReadAutoShowInfo(ini), value);
}

// Rooms group case-blind under the code read first; a room without
// technicians has no children; items without a technician (with or without
// a room) list under the other items head, unknown ones by their code; held
// lines count, settled ones do not.
void tst_MainWindow::roomTree()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    QVERIFY(mainwin::RoomTreeNodes(v.db()).isEmpty());
    v.addLine(A01, TestVenue::Massage, "08", 1, "v1");
    v.addLine(A01, TestVenue::Massage, "09", 1, "V1");
    v.addLine(A02, TestVenue::Goods, {}, 2, "102");
    v.addLine(A02, "777", {}, 2);
    const qint64 settled = v.addLine("A03", TestVenue::Massage, "07", 3, "103");
    v.db().exec("UPDATE Center_Orders SET BillID = 5, OrderID = 9 WHERE ID = ?", {settled});
    CurUserCode = TestVenue::SupervisorCode;
    mainwin::PaySelect_SendPayMoney(v.db(), mainwin::PendingQuery::byKey("HandCode", A01),
                                    [](db::Database&, qint64, const QString&, const QString&, const QString&) {});
    CurUserCode = TestVenue::CashierCode;

    const QList<mainwin::TreeNode> nodes = mainwin::RoomTreeNodes(v.db());
    QCOMPARE(describe(nodes), (QStringList{"已开单房间:3@1", "  房间 102@2", "  房间 v1@2", "  技师 08@3", "  技师 09@3",
                                          "其它项目开单明细@1", "  可乐@4", "  777@4"}));
    // The technicians hang under their room, keyed with its code as read.
    QCOMPARE(nodes.at(3).parent, 2);
    QCOMPARE(nodes.at(3).key, QStringLiteral("v1-技师08"));
    QVERIFY(nodes.first().expanded);
    QVERIFY(!nodes.at(5).expanded);

    // Clicks: heads do nothing; rooms, technicians and items filter.
    QVERIFY(!mainwin::NodeFilter(nodes.at(0).key, nodes.at(0).text));
    QVERIFY(!mainwin::NodeFilter(nodes.at(5).key, nodes.at(5).text));
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    auto rowsOf = [&](int node) {
        w->LoadCenterOrders(*mainwin::NodeFilter(nodes.at(node).key, nodes.at(node).text));
        return w->pendingLines().size();
    };
    QCOMPARE(rowsOf(1), 1);  // room 102
    QCOMPARE(rowsOf(3), 0);  // technician 08: held by the other cashier
    QCOMPARE(rowsOf(7), 1);  // item 777
    w->LoadCenterOrders({}); // an empty filter repeats the last query
    QCOMPARE(w->pendingLines().size(), 1);
    QCOMPARE(w->pendingLines().first().text("PriceId"), QStringLiteral("777"));
    VERIFY_BOXES(boxes);
}

void tst_MainWindow::handTagTree()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, BackTime) VALUES ('A03', '2024-03-15 09:00:00', NULL), "
                "('A01', '2024-03-15 10:05:00', NULL), ('A02', '2024-03-15 09:00:00', NULL), "
                "('A04', '2024-03-15 08:00:00', '2024-03-15 11:00:00')");
    v.addLine(A01);
    const QList<mainwin::TreeNode> nodes = mainwin::HandTagTreeNodes(v.db());
    QCOMPARE(describe(nodes), (QStringList{"手牌总数:3@5", "A02  03-15 09:00@6", "A03  03-15 09:00@6", "A01  03-15 10:05@6"}));
    // A tag node is at the top level, keyed by its issue and code.
    QCOMPARE(nodes.at(3).parent, -1);
    QVERIFY(nodes.at(3).key.startsWith(QStringLiteral("手牌")));
    QVERIFY(nodes.at(3).key.endsWith(QStringLiteral("/A01")));

    ScriptedBoxes boxes;
    auto w = openMainWindow();
    w->OptTree[1]->click();
    QCOMPARE(w->TreeView1->topLevelItemCount(), 4);
    w->LoadCenterOrders(*mainwin::NodeFilter(nodes.at(3).key, nodes.at(3).text));
    QCOMPARE(w->pendingLines().size(), 1);
    // A tag without free lines shows an empty grid.
    w->LoadCenterOrders(*mainwin::NodeFilter(nodes.at(1).key, nodes.at(1).text));
    QVERIFY(w->pendingLines().isEmpty());
    VERIFY_BOXES(boxes);
}

void tst_MainWindow::treeKeptWhileDatabaseAway_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("added");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "rooms") << 0 << QStringLiteral("  房间 102");
        TestDb::newRow(e, "hand tags") << 1 << QStringLiteral("A02  03-15 11:00");
    }
}

// While the database cannot be read the tree keeps what it showed, and the
// cashier is told once; back, the next refresh shows what came meanwhile.
void tst_MainWindow::treeKeptWhileDatabaseAway()
{
    QFETCH(QString, engine);
    QFETCH(int, view);
    QFETCH(QString, added);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime) VALUES ('A01', '2024-03-15 10:00:00')");
    v.addLine(A01, TestVenue::Massage, TestVenue::Technician, 1, TestVenue::Room);
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    // Clicked again, the view already chosen stays chosen.
    w->OptTree[view]->click();
    QVERIFY(w->OptTree[view]->isChecked() && !w->OptTree[1 - view]->isChecked());
    // Each node's text, children indented by two blanks.
    const auto shown = [&w] {
        QStringList out;
        for (QTreeWidgetItemIterator it(w->TreeView1); *it; ++it)
            out << QString((*it)->parent() ? 2 : 0, u' ') + (*it)->text(0);
        return out;
    };
    const QStringList before = shown();
    QVERIFY(!before.isEmpty());
    const StationsHold hold;

    t.databaseGoes();
    for (int i = 0; i < 3; ++i) w->timers().Timer1_Timer();
    QCOMPARE(shown(), before);
    QCOMPARE(int(boxes.shown().size()), 1);
    QCOMPARE(boxes.last().kind, box::Request::Notice);

    t.databaseReturns();
    // The timer's ticks take the connection back, quietly, and keep what the
    // tree showed until then.
    QVERIFY(ticksUntil([&] { w->timers().Timer1_Timer(); }, stationsConnectionBack));
    QCOMPARE(shown(), before);
    v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime) VALUES ('A02', '2024-03-15 11:00:00')");
    v.addLine(A02, TestVenue::Goods, {}, 2, TestVenue::OtherRoom);
    w->timers().Timer1_Timer();
    QVERIFY2(shown().contains(added), qPrintable(shown().join(u'\n')));
    QCOMPARE(int(boxes.shown().size()), 1);
    VERIFY_BOXES(boxes);
}

// The grid's ordered quantity, the total with null amounts as 0, the
// footer, work kinds and room types through their value lists.
void tst_MainWindow::workingBillGrid()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    SaveSystemSetup(Cashier, QStringLiteral("在已选结帐单表格中是否要显示房间类别"), QStringLiteral("是"));
    v.db().exec("DELETE FROM TimeKind");
    v.db().exec("INSERT INTO TimeKind (TimeType, TimeName) VALUES (1, '点钟'), (2, '轮钟')");
    auto add = [&](const QString& hand, const QVariant& free, const QString& num, const QVariant& recv, const QVariant& sele,
                   const QString& house) {
        v.db().exec("INSERT INTO OrderTemp (UserCode, HandCode, HouseCode, PriceId, ItemNum, FreeNum, RecvMoney, WorkSele) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {TestVenue::CashierCode, hand, house, TestVenue::Goods, num, free, recv, sele});
    };
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    add(A02, QVariant(), "2", "20.5", 1, TestVenue::Room);
    add(A01, "1", "2", QVariant(), QVariant(), {});
    add(A01, QVariant(), "1", "0.25", 99, "999");
    w->LoadOrderTemp();
    mainwin::WorkingBillModel& m = *w->workingModel();
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.footerText(), QStringLiteral("20.75"));
    QCOMPARE(w->TDBOrdersFooter->text(), QStringLiteral("合计：  20.75"));
    QCOMPARE(m.cellText(0, "手牌号"), A01);
    QCOMPARE(m.cellText(0, "应收数量"), QStringLiteral("3"));
    QCOMPARE(m.cellText(1, "应收数量"), QStringLiteral("1"));
    QCOMPARE(m.cellText(2, "应收数量"), QStringLiteral("2"));
    QCOMPARE(m.cellText(2, "房间号"), QStringLiteral("101(普通包房)"));
    QCOMPARE(m.cellText(1, "房间号"), QStringLiteral("999"));
    QCOMPARE(m.cellText(1, "上钟类别"), QStringLiteral("99"));
    QCOMPARE(m.cellText(2, "上钟类别"), QStringLiteral("点钟"));
    for (const QString& caption : mainwin::WorkingBillModel::captions())
        QCOMPARE(m.headerData(mainwin::WorkingBillModel::column(caption), Qt::Horizontal).toString(), caption);
    VERIFY_BOXES(boxes);
}

void tst_MainWindow::pendingGrid()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    SaveSystemSetup(Cashier, QStringLiteral("在待选结帐单表格钟是否显示技师上钟的最后房间"), QStringLiteral("是"));
    for (int dz : {1, -1, 0, 2}) {
        PricedVenue::Pending p;
        p.emp = dz == 1 ? QStringLiteral("08") : QStringLiteral("");
        p.house = TestVenue::Room;
        p.start = QStringLiteral("2024-03-15 13:05:00");
        const qint64 id = v.addPending(p);
        v.db().exec("UPDATE Center_Orders SET DZOK = ? WHERE ID = ?", {dz, id});
    }
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    QVERIFY(!w->TDBCenter_Orders->isColumnHidden(8));
    w->LoadCenterOrders(mainwin::CenterOrdersFilter("HandCode", A01));
    const mainwin::PendingLinesModel& m = *w->pendingModel();
    QCOMPARE(m.rowCount(), 4);
    QStringList status, teal;
    for (int r = 0; r < 4; ++r) {
        status << m.cellText(r, "状态");
        teal << (m.data(m.index(r, 2), Qt::BackgroundRole).value<QColor>() == QColor(0, 166, 166) ? "teal" : "");
    }
    QCOMPARE(status, (QStringList{"下钟", "下钟", "", "2"}));
    QCOMPARE(teal, (QStringList{"teal", "teal", "", ""}));
    QCOMPARE(m.cellText(0, "最后房间"), TestVenue::Room);
    QCOMPARE(m.cellText(1, "最后房间"), QString());
    QCOMPARE(m.cellText(0, "上钟时间"), QStringLiteral("03-15 13:05"));
    QCOMPARE(m.cellText(0, "项目"), QStringLiteral("可乐"));
    VERIFY_BOXES(boxes);
}

void tst_MainWindow::pendingButton_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("taken"); // order lines held afterwards
    QTest::addColumn<bool>("bossFollowed");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "switched off") << "否" << "0" << 0 << false;
        TestDb::newRow(e, "mode 0: the whole tag, BOSS followed") << "是" << "0" << 3 << true;
        TestDb::newRow(e, "mode 1: the row's sheet, item, technician, room") << "是" << "1" << 2 << false;
    }
}

// A01 has two drinks on sheet 1 (the clicked one and its twin) and a drink on
// sheet 2; A01 pays for A02 as a BOSS tag.
void tst_MainWindow::pendingButton()
{
    QFETCH(QString, engine);
    QFETCH(QString, allowed);
    QFETCH(QString, mode);
    QFETCH(int, taken);
    QFETCH(bool, bossFollowed);
    TestDb t(engine);
    PricedVenue v(t.share());
    SaveSystemSetup(Cashier, QStringLiteral("是否允许在待选结帐单表格中选择开单记录结帐"), allowed);
    SaveSystemSetup(Cashier, QStringLiteral("在待选结帐单表格中选择开单记录结帐的操作模式"), mode);
    v.addLine(A01);
    v.addLine(A01);
    v.addLine(A01, TestVenue::Goods, {}, 2);
    v.addLine(A02, TestVenue::Goods, {}, 3);
    v.db().exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, ModiTime) VALUES (?, '/A02/', '2024-03-15 12:00:00')",
                {A01});
    ScriptedBoxes boxes;
    if (bossFollowed) boxes.answer(box::vbOK);
    auto w = openMainWindow();
    QCOMPARE(w->TDBCenter_Orders->isColumnHidden(0), allowed == u"否");
    w->LoadCenterOrders(mainwin::CenterOrdersFilter("HandCode", A01));
    w->TDBCenter_Orders->setCurrentIndex(w->pendingModel()->index(0, 0));
    w->TDBCenter_Orders_ButtonClick();
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE HandCode = 'A01' AND BillID = -1"), taken);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE HandCode = 'A02' AND BillID = -1"), bossFollowed ? 1 : 0);
    // The grid re-runs its query: what was taken has left it.
    QCOMPARE(w->pendingLines().size(), 3 - taken);
    VERIFY_BOXES(boxes);
}

void tst_MainWindow::cancelRules_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cancel");   // the line cancelled: "fee", "service", "grant", "min"
    QTest::addColumn<QString>("alone");    // "在已选结帐单表格中是否允许单独取消房费等记录"
    QTest::addColumn<bool>("package");
    QTest::addColumn<QStringList>("left"); // labels of the lines left ("-" for none)
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "room fee takes its service line") << "fee" << "否" << false << QStringList{"drink", "grant", "other tag"} << "";
        TestDb::newRow(e, "room fee alone when allowed") << "fee" << "是" << false << QStringList{"service", "drink", "grant", "other tag"} << "";
        TestDb::newRow(e, "a line granting free items is refused")
            << "grant" << "否" << false << QStringList{"service", "fee", "drink", "grant", "最低消费", "other tag"}
            << "该记录不可以单独取消";
        TestDb::newRow(e, "the minimum line goes without repricing") << "min" << "否" << false
            << QStringList{"service", "fee", "drink", "grant", "other tag"} << "";
        TestDb::newRow(e, "a package line takes the whole tag") << "service" << "否" << true << QStringList{"other tag"} << "";
    }
}

// A01's bill: a massage ("service") with its room-fee line ("fee"), a drink,
// a line whose quantity grants free items ("grant") and a minimum line; A02
// has one drink ("other tag"). The repricing is left out: the rules decide.
void tst_MainWindow::cancelRules()
{
    QFETCH(QString, engine);
    QFETCH(QString, cancel);
    QFETCH(QString, alone);
    QFETCH(bool, package);
    QFETCH(QStringList, left);
    QFETCH(QString, message);
    TestDb t(engine);
    PricedVenue v(t.share());
    SaveSystemSetup(Cashier, QStringLiteral("在已选结帐单表格中是否允许单独取消房费等记录"), alone);
    ScriptedBoxes boxes;
    auto w = openMainWindow();
    QHash<QString, qint64> ids;
    auto add = [&](const QString& label, const QString& hand, const QString& helpStr, qint64 source) {
        v.db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, RecvMoney, HelpStr, SourceID, BG) "
                    "VALUES (?, ?, ?, 1, 10, ?, ?, ?)",
                    {TestVenue::CashierCode, hand, TestVenue::Goods, helpStr, source, label});
        ids.insert(label, v.db().lastInsertId());
    };
    const qint64 held = v.addLine(A01);
    add("service", A01, package ? QStringLiteral("套餐(足疗)") : QString(), 0);
    v.db().exec("UPDATE Center_Orders SET OrderID = ?, BillID = -1 WHERE ID = ?", {ids.value("service"), held});
    add("fee", A01, QStringLiteral("房费(101)"), ids.value("service"));
    add("drink", A01, {}, 0);
    add("grant", A01, {}, 0);
    add("最低消费", A01, QStringLiteral("最低消费"), -1);
    add("other tag", A02, {}, 0);
    v.db().exec("INSERT INTO OrderTemp_Calculate (OrderID, Source_OrderID, FreeNum, UserCode) VALUES (?, ?, 1, ?)",
                {ids.value("drink"), ids.value("grant"), TestVenue::CashierCode});
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    // The repricing of the test venue would rewrite the minimum line; here
    // it must only run when the rules say so.
    w->LoadOrderTemp();
    w->LoadCenterOrders(mainwin::NoLinesFilter());
    const QString target = cancel == u"min" ? QStringLiteral("最低消费") : cancel;
    int row = -1;
    for (int r = 0; r < w->workingBill().size(); ++r)
        if (w->workingBill().at(r).text("BG") == target) row = r;
    QVERIFY(row >= 0);
    w->TDBOrders->setCurrentIndex(w->workingModel()->index(row, 0));
    w->TDBOrders_ButtonClick();

    QStringList labels;
    for (const db::Row& r : v.db().query("SELECT BG FROM OrderTemp WHERE SourceID >= -1 OR SourceID IS NULL ORDER BY OrderID"))
        labels << r.text("BG");
    // The venue has no minimum rule: a repricing (any cancel but the
    // minimum line's own) drops the minimum line.
    QCOMPARE(labels, left);
    QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    // The order line held by the service line is pending again when that line went.
    const bool serviceGone = !left.contains("service");
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE ID = ? AND OrderID = 0 AND BillID = 0", {held}),
             serviceGone ? 1 : 0);
    // The package path leaves the pending grid as it was; the others re-query it.
    QCOMPARE(w->pendingLines().size(), 0);
    QCOMPARE(w->workingBill().size(), left.size());
    VERIFY_BOXES(boxes);
}

// The demo venue after its first start, as a person meets it: rooms,
// technicians and tags in the tree, and a tag taken with its repriced total.
void tst_MainWindow::demoVenue()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& d = t.share();
    venue::createBaseSchema(d);
    venue::fillDemoVenue(d);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes); // the currency merge of the first start
    QVERIFY(UpdateDataBase());
    CurUserCode = TestVenue::CashierCode;
    PCName = QStringLiteral("SY-01");
    auto w = openMainWindow();
    QVERIFY(w->TreeView1->topLevelItemCount() > 0);
    QVERIFY(w->TreeView1->topLevelItem(0)->text(0).startsWith(QStringLiteral("已开单房间:")));
    QVERIFY(w->TreeView1->topLevelItem(0)->childCount() > 0);
    w->OptTree[1]->click();
    QVERIFY(w->TreeView1->topLevelItem(0)->text(0).startsWith(QStringLiteral("手牌总数:")));

    // The tag typed into the key box as the focus comes in: what the box
    // held is selected, to be overwritten; a first key that came before that
    // selection (a busy computer) is kept, not overwritten by the next.
    w->setKeyKind(mainwin::HandTagKey);
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->Text1->setText(QStringLiteral("B02"));
    w->TreeView1->setFocus();
    w->Text1->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(w->Text1->selectedText(), QStringLiteral("B02"), kLoadedWaitMs);
    w->TreeView1->setFocus();
    w->Text1->clear();
    w->Text1->setFocus();
    QTest::keyClick(w->Text1, 'A');
    QCoreApplication::processEvents();
    QTest::keyClicks(w->Text1, QStringLiteral("01"));
    QCOMPARE(w->Text1->text(), QStringLiteral("A01"));
    QTest::keyClick(w->Text1, Qt::Key_Return);
    QVERIFY(w->hasWorkingLines());
    QVERIFY(w->workingBillPriced());
    QVERIFY(w->workingModel()->total() > Money());
    QCOMPARE(w->TDBOrdersFooter->text(), QStringLiteral("合计：  ") + w->workingModel()->total().toString());
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
