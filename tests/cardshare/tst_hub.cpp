// The hub "远程贵宾卡": its filters and translated columns, the net footers,
// the header sort, the position in the status bar, the toolbar opening the
// other windows by name (re-querying after those that change the list) and
// a failed query.
#include "HubRows.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "cardshare/windows/RegisterCardShareWindows.h"
#include "cardshare/windows/frmRemoteCard.h"
#include "core/LoginState.h"
#include "mainwin/MainLoad.h"
#include "mainwin/TaskWindows.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>

using namespace cardshare;
using hubrows::OptRow;

namespace {

// Fixture for the tests below: a database on the given engine, the venue data, and scripted
// message boxes. Build it before any frmRemoteCard, because the window reads its lists and rows as
// it is constructed.
struct Hub {
    explicit Hub(const QString& engine, bool network = true) : t(engine), v(t.share())
    {
        // Set before a window exists: opening removes the card-reader request of the computer with
        // this name, so it must match one of the two rows inserted below. The other row shows that
        // the removal goes by computer name.
        PCName = QStringLiteral("CASHIER-1");
        if (network) hubrows::addNetwork(t.db());
        for (const char* pc : {"CASHIER-1", "CASHIER-2"})
            t.db().exec(QStringLiteral("INSERT INTO Request_Affirm (RequestType, SendTime, Computer_Name, EmpCode) "
                                       "VALUES ('结帐读手牌', GETDATE(), ?, '')"),
                        {QString::fromUtf8(pc)});
    }
    db::Database& db() { return t.db(); }
    // Finds the column by caption, so the tests don't depend on column order, and returns the text
    // as displayed, after any translation of codes.
    QString cell(frmRemoteCard& w, const char* caption, int row)
    {
        return w.TDBGrid1->displayText(w.TDBGrid1->columnIndex(QString::fromUtf8(caption)), row);
    }
    // The column's displayed texts from top to bottom, so comparing them checks the row order as
    // well as the contents.
    QStringList column(frmRemoteCard& w, const char* caption)
    {
        QStringList texts;
        for (int r = 0; r < w.TDBGrid1->rowCount(); ++r) texts << cell(w, caption, r);
        return texts;
    }

    // The order matters: v is initialised from t, and members are destroyed in reverse, so the
    // database outlives both the venue and the boxes.
    TestDb t;
    TestVenue v;
    ScriptedBoxes boxes;
};

} // namespace

// Qt Test pairs each test with the slot of the same name ending in _data, whose rows supply the
// engine name that the test fetches. A new test needs both slots.
class TestHub : public QObject {
    Q_OBJECT
private slots:
    void opening_data() { ENGINE_DATA(); }
    void opening();
    void emptyNetwork_data() { ENGINE_DATA(); }
    void emptyNetwork();
    void filtersAndFooters_data() { ENGINE_DATA(); }
    void filtersAndFooters();
    void headerSort_data() { ENGINE_DATA(); }
    void headerSort();
    void toolbar_data() { ENGINE_DATA(); }
    void toolbar();
    void failedQuery_data() { ENGINE_DATA(); }
    void failedQuery();
    void menuEntryShown_data() { ENGINE_DATA(); }
    void menuEntryShown();
};

void TestHub::opening()
{
    QFETCH(QString, engine);
    Hub h(engine);
    // The values are operation type, card number, remote workstation, age in hours, debit amount,
    // debit bonus and top-up money received. Here that is a debit of 100 with a bonus of 5 at
    // workstation 2, three hours ago.
    hubrows::addOpt(h.db(), {3, QStringLiteral("8001"), 2, 3, "100", "5", ""});
    OptRow topUp{1, QStringLiteral("8002"), 3, 2, "", "", "500"};
    topUp.cardType = QStringLiteral("YK");   // a card type the network did not name
    hubrows::addOpt(h.db(), topUp);

    frmRemoteCard w;
    QCOMPARE(w.windowTitle(), QStringLiteral("远程贵宾卡"));
    // This workstation's card-reader request is gone, another's stays.
    QCOMPARE(TestDb::rowsOf(h.db(), QStringLiteral("SELECT Computer_Name FROM Request_Affirm")),
             QStringList{"CASHIER-2"});
    QStringList types;
    for (int i = 0; i < w.Combo2[0]->count(); ++i) types << w.Combo2[0]->itemText(i);
    QCOMPARE(types, (QStringList{"(全部)", "发行", "发行撤消", "充值", "充值撤消", "消费", "消费撤消"}));
    QCOMPARE(w.Combo2[1]->count(), 3);
    QCOMPARE(w.Combo2[1]->itemText(2), QStringLiteral("西城店"));
    // WKIDList runs parallel to the workstation combo: index 0, "(全部)", holds 0, and index 2,
    // "西城店", holds 3.
    QCOMPARE(w.WKIDList, (QVector<int>{0, 2, 3}));

    QCOMPARE(w.TDBGrid1->rowCount(), 2);
    QCOMPARE(h.column(w, "操作类别"), (QStringList{"消费", "充值"}));
    QCOMPARE(h.column(w, "远程工作站"), (QStringList{"东城店", "西城店"}));
    // A card type without a known name falls back to workstation@type, hence "3@YK" for type YK at
    // workstation 3.
    QCOMPARE(h.column(w, "卡类别"), (QStringList{"金卡", "3@YK"}));
    QCOMPARE(h.cell(w, "操作员", 0), TestVenue::CashierCode + " (" + TestVenue::CashierName + ")");
    // The footers add up their column over the listed rows, and an empty amount counts as nothing:
    // the debit row leaves the top-up total at 500.
    QCOMPARE(w.TDBGrid1->footerText(QStringLiteral("充值收款额")), QStringLiteral("500"));
    QCOMPARE(w.TDBGrid1->footerText(QStringLiteral("消费金额")), QStringLiteral("100"));
    QCOMPARE(w.TDBGrid1->footerText(QStringLiteral("消费赠送金额")), QStringLiteral("5"));
    QCOMPARE(w.Panel1->text(), QStringLiteral("记录: 1/2"));
    // The grid counts rows from 0 and the status bar from 1, so row 1 reads as 2/2.
    w.TDBGrid1->setCurrentRow(1);
    QCOMPARE(w.Panel1->text(), QStringLiteral("记录: 2/2"));
    VERIFY_BOXES(h.boxes);
}

void TestHub::emptyNetwork()
{
    QFETCH(QString, engine);
    // No workstation rows: the workstation filter holds only "(全部)".
    Hub h(engine, false);
    h.db().exec(QStringLiteral("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (1)"));
    frmRemoteCard w;
    QCOMPARE(w.Combo2[1]->count(), 1);
    // With "(全部)" as the only choice the filter carries no workstation at all, rather than the
    // number 0.
    QCOMPARE(w.filter().tagWkid, std::nullopt);
    QCOMPARE(w.Panel1->text(), QStringLiteral("记录: 0/0"));
    QCOMPARE(w.TDBGrid1->footerText(QStringLiteral("消费金额")), QStringLiteral("0"));
    QCOMPARE(w.TDBGrid1->footerText(QStringLiteral("充值收款额")), QStringLiteral("0"));
    VERIFY_BOXES(h.boxes);
}

void TestHub::filtersAndFooters()
{
    QFETCH(QString, engine);
    Hub h(engine);
    // A debit, its cancellation as a negative amount, and a debit at the other workstation. The
    // row of 70 below must stay out of every count and total in this test.
    hubrows::addOpt(h.db(), {3, QStringLiteral("8001"), 2, 3, "100", "", ""});
    hubrows::addOpt(h.db(), {4, QStringLiteral("8001"), 2, 2, "-100", "", ""});
    hubrows::addOpt(h.db(), {3, QStringLiteral("8002"), 3, 1, "40", "", ""});
    hubrows::addOpt(h.db(), {3, QStringLiteral("8001"), 2, 50, "70", "", ""});   // older than 48 hours

    frmRemoteCard w;
    QCOMPARE(w.TDBGrid1->rowCount(), 3);
    QCOMPARE(w.TDBGrid1->footerText(QStringLiteral("消费金额")), QStringLiteral("40"));   // 100 - 100 + 40

    // Choosing a filter does not query by itself; the button does.
    w.Combo2[0]->setCurrentIndex(w.Combo2[0]->findText(QStringLiteral("消费")));
    QCOMPARE(w.TDBGrid1->rowCount(), 3);
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    // The cancellation has a type of its own, so filtering on "消费" drops it and leaves 100 + 40 =
    // 140.
    QCOMPARE(w.TDBGrid1->rowCount(), 2);
    QCOMPARE(w.TDBGrid1->footerText(QStringLiteral("消费金额")), QStringLiteral("140"));

    // Enter in the card box queries; the card with the debit and its cancellation.
    w.Combo2[0]->setCurrentIndex(0);
    w.Text1->setText(QStringLiteral("8001"));
    QTest::keyClick(w.Text1, Qt::Key_Return);
    // Card 8001 has three rows, but the one 50 hours old stays out even when the card is asked for
    // by number.
    QCOMPARE(w.TDBGrid1->rowCount(), 2);
    QCOMPARE(w.TDBGrid1->footerText(QStringLiteral("消费金额")), QStringLiteral("0"));

    // The filters combine, so the card number has to go first: 8001 has no operation at
    // workstation 3 and the list would be empty.
    w.Text1->clear();
    w.Combo2[1]->setCurrentIndex(w.Combo2[1]->findText(QStringLiteral("西城店")));
    w.QueryOptList();
    QCOMPARE(h.column(w, "卡号"), QStringList{"8002"});
    QCOMPARE(w.Panel1->text(), QStringLiteral("记录: 1/1"));
    VERIFY_BOXES(h.boxes);
}

void TestHub::headerSort()
{
    QFETCH(QString, engine);
    Hub h(engine);
    // Added in an order that is sorted neither by card number nor by type, so each sort has to
    // move rows.
    hubrows::addOpt(h.db(), {81, QStringLiteral("8002"), 2, 3, "", "", "200"});
    hubrows::addOpt(h.db(), {3, QStringLiteral("8003"), 2, 2, "10", "", ""});
    hubrows::addOpt(h.db(), {3, QStringLiteral("8001"), 2, 1, "20", "", ""});
    frmRemoteCard w;
    const int cardNo = w.TDBGrid1->columnIndex(QStringLiteral("卡号"));
    const QStringList asc{"8001", "8002", "8003"}, desc{"8003", "8002", "8001"};
    w.HeaderClick(cardNo);
    QCOMPARE(h.column(w, "卡号"), asc);
    w.HeaderClick(cardNo);
    QCOMPARE(h.column(w, "卡号"), desc);
    w.HeaderClick(cardNo);
    QCOMPARE(h.column(w, "卡号"), asc);

    // A new query shows ID order but remembers the sort: the next click on
    // the same column sorts descending.
    w.QueryOptList();
    QCOMPARE(h.column(w, "卡号"), (QStringList{"8002", "8003", "8001"}));
    w.HeaderClick(cardNo);
    QCOMPARE(h.column(w, "卡号"), desc);

    // A translated column sorts by its codes (3 before 81), not by its texts.
    w.HeaderClick(w.TDBGrid1->columnIndex(QStringLiteral("操作类别")));
    // Moving to another column starts ascending again, although the last sort was descending.
    // Sorted by text, "发行" would come before "消费".
    QCOMPARE(h.column(w, "操作类别"), (QStringList{"消费", "消费", "发行"}));
    VERIFY_BOXES(h.boxes);
}

void TestHub::toolbar()
{
    QFETCH(QString, engine);
    Hub h(engine);
    hubrows::addOpt(h.db(), {3, QStringLiteral("8001"), 2, 3, "100", "", ""});
    frmRemoteCard w;
    // One toolbar button: its key, the window it opens, the PassValue that window must find, and
    // whether the list is queried again afterwards.
    struct Case {
        const char* key;
        const char* window;
        const char* passValue;   // nullptr: PassValue left alone
        bool requery;
    };
    // RegCancel and ACCancel open the same window; only PassValue tells it which kind of operation
    // to cancel.
    const Case cases[] = {
        {"Query", "frmRemoteCard_QueryCard", nullptr, false},
        {"CardReg", "frmRemoteCard_Reg", nullptr, true},
        {"RegCancel", "frmRemoteCard_ACCancel", "发行", true},
        {"CardAC", "frmRemoteCard_AC", nullptr, true},
        {"ACCancel", "frmRemoteCard_ACCancel", "充值", true},
        {"UseCancel", "frmRemoteCard_UseCancel", nullptr, true},
        {"OnLine", "frmRemoteCard_OnLineWK", nullptr, false},
    };
    QStringList captions;
    for (QAction* a : w.Toolbar1->actions()) captions << a->text();
    QCOMPARE(captions, (QStringList{"查询卡信息", "发 行", "发行撤消", "充 值", "充值撤消", "消费撤消", "在线工作站",
                                    "退  出"}));
    // Counts the operations added so far, including those the grid has not shown yet. Query adds
    // one and the grid stays at 1 row; CardReg adds the second and its re-query shows 1 + 2 = 3.
    int added = 0;
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.window);
        QString seen;
        // Each window adds an operation, which only a re-query shows.
        mainwin::RegisterTaskWindow(name, [&] {
            // PassValue is read while the window is being opened, so the button must have set it
            // before that.
            seen = PassValue;
            hubrows::addOpt(h.db(), {3, QStringLiteral("8009"), 2, 1, "1", "", ""});
            ++added;
        });
        // A marker value: a button that passes nothing must leave it as it is.
        PassValue = QStringLiteral("before");
        const int rows = w.TDBGrid1->rowCount();
        w.button(QString::fromUtf8(c.key))->trigger();
        QCOMPARE(seen, c.passValue ? QString::fromUtf8(c.passValue) : QStringLiteral("before"));
        QVERIFY2(w.TDBGrid1->rowCount() == (c.requery ? 1 + added : rows), c.key);
        mainwin::RegisterTaskWindow(name, {});
    }
    // A window not there yet says so.
    h.boxes.answer(box::vbOK);
    w.button(QStringLiteral("CardAC"))->trigger();
    QCOMPARE(h.boxes.last().text, mainwin::NotOpenYet);

    // Shown first, since a window that was never shown would pass the check after Quit anyway.
    w.show();
    w.button(QStringLiteral("Quit"))->trigger();
    QVERIFY(!w.isVisible());
    VERIFY_BOXES(h.boxes);

    // The main window's entry opens the hub by name.
    RegisterCardShareWindows();
    QVERIFY(mainwin::TaskWindowAvailable(QStringLiteral("frmRemoteCard")));
    QVERIFY(mainwin::TaskWindowAvailable(QStringLiteral("frmRemoteCard_OnLineWK")));
}

void TestHub::failedQuery()
{
    QFETCH(QString, engine);
    Hub h(engine);
    hubrows::addOpt(h.db(), {3, QStringLiteral("8001"), 2, 3, "100", "", ""});
    frmRemoteCard w;
    QCOMPARE(w.TDBGrid1->rowCount(), 1);
    h.db().exec(QStringLiteral("DROP TABLE CardShare_Client_OptList"));
    // The answer is queued before the query because the error box comes up inside QueryOptList.
    h.boxes.answer(box::vbOK);
    w.QueryOptList();
    QVERIFY(h.boxes.last().text.startsWith(QStringLiteral("查询时出现错误，原因：")));
    QCOMPARE(h.boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(h.boxes.last().title, QStringLiteral("远程贵宾卡"));
    // What was shown stays.
    QCOMPARE(w.TDBGrid1->rowCount(), 1);
    // The footers survive the failure together with the rows, so the totals still match the list.
    QCOMPARE(w.TDBGrid1->footerText(QStringLiteral("消费金额")), QStringLiteral("100"));
    VERIFY_BOXES(h.boxes);
}

// The main window shows "◆远程贵宾卡" only with a workstation number of
// its own above 0 in the network.
void TestHub::menuEntryShown()
{
    QFETCH(QString, engine);
    Hub h(engine, false);
    // Three steps: no row for this station's number, a row holding 0, then 7. Each call reads the
    // database anew, so the change shows at once.
    QVERIFY(!mainwin::ReadPresentData().remoteCard);
    h.db().exec(QStringLiteral("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (0)"));
    QVERIFY(!mainwin::ReadPresentData().remoteCard);
    h.db().exec(QStringLiteral("UPDATE CardShare_Client_Workstation_OwnSet SET WorkStationID = 7"));
    QVERIFY(mainwin::ReadPresentData().remoteCard);
}

QTEST_MAIN(TestHub)
#include "tst_hub.moc"
