// The card account window offscreen, on both engines: the look-up by typed
// number, reader, fingerprint and search with the state word, display
// fields, ledger, nine totals, arrears warning and photo; the toolbar's
// re-login gate and the windows it opens; the loss report with each refusal,
// and two workstations reporting one card at once.
#include "CardReader.h"
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "cards/CardDialogVars.h"
#include "cardservice/CardAccount.h"
#include "cardservice/windows/frmCardInMoney.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/RecordSet.h"
#include "platform/grid/windows/DataGrid.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <thread>

using namespace cardservice;

namespace {

// One database with the cashier logged in and card 8001 filled in completely: 500 money, 20 gift
// money, 35 points, holder, phone, password and remark. Tests add further cards beside it.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        CurUserCode = TestVenue::CashierCode;
        // Windows hand values to each other through this global, so a value left by an earlier
        // test would look like a card passed to this one.
        PassValue.clear();
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), "8001", "01", "500", "20",
                           {{"ClientName", QStringLiteral("李明")},
                            {"Tele", "13800000001"},
                            {"PassWord", "123"},
                            {"Explain", QStringLiteral("老客户")},
                            {"JiFen", Money::parse("35").toDb()}});
    }
    db::Database& db() { return t.db(); }
    void setting(const QString& key, const QString& value)
    {
        // Deleting first means one row per key whether or not the window has already created it.
        // An empty value is still a row, which is not the same as a missing setting; gate_data()
        // relies on that.
        db().exec("DELETE FROM System_Setup WHERE Main_Item = '收银' AND Sub_Item = ?", {key});
        db().exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', ?, ?)", {key, value});
    }
    // One ledger row of a card; `values` maps columns to amounts.
    void ledger(const QString& cardNo, const QString& time, const QVariantMap& values, int billId = 0)
    {
        QVariantMap row{{"CardNo", cardNo}, {"BillID", billId}, {"BillCode", QStringLiteral("充值")},
                        {"RecvUser", TestVenue::CashierCode}, {"RecvTime", time}};
        // Amounts are given as text and stored in the database form of Money; columns not named
        // are left out of the insert.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row.insert(it.key(), Money::parse(it.value().toString()).toDb());
        cardvenue::insertRow(db(), "Card_UseList", row);
    }
    // Without `recvTime` the column is null and the debt is open; with a time it counts as
    // collected.
    void arrears(const QString& cardNo, const char* money, const QVariant& recvTime = {})
    {
        cardvenue::insertRow(db(), "Card_AC_QianKuan",
                             {{"CardNo", cardNo}, {"OptType", QStringLiteral("发行")},
                              {"QianKuanMoney", Money::parse(money).toDb()}, {"ModiTime", "2026-01-01 10:00:00"},
                              {"UserCode", TestVenue::CashierCode}, {"RecvTime", recvTime}});
    }
    void photo(const QString& cardNo, QSize size)
    {
        // The tests look at the size alone, so a plain fill will do. PNG keeps the pixel size,
        // which photo() checks again on the file the window writes.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        cardvenue::insertRow(db(), "Cards_Photo", {{"CardNo", cardNo}, {"Photo", bytes}});
    }
    // Declared before `v`, whose initialiser calls t.share().
    TestDb t;
    PricedVenue v;
};

// Sends real key events, so the box's typing and Return handlers run as they would for a cashier.
// An empty number sends just Return.
void typeCard(frmCardInMoney& w, const QString& card)
{
    w.Text1->setFocus();
    w.Text1->clear();
    QTest::keyClicks(w.Text1, card);
    QTest::keyClick(w.Text1, Qt::Key_Return);
}

// The window's display fields by index, remark last.
QStringList shown(const frmCardInMoney& w)
{
    QStringList s;
    // The labels are not numbered in display order: 10 is the gift balance and is put after the
    // balance in 1. The result reads type, balance, gift, points, validity, state, holder, issue
    // date, password flag, phone, remark, and the expected lists must follow the same order.
    for (int i : {0, 1, 10, 2, 3, 4, 5, 6, 7, 8}) s << w.Label3[i]->text();
    s << w.TxtRemark->text();
    return s;
}

// The nine totals in a fixed order, six used and then three gained. Columns are found by name, so
// moving one in the grid does not upset the expected lists.
QStringList footers(const frmCardInMoney& w)
{
    QStringList s;
    for (const char* c : {"使用金额", "使用赠送金额", "使用积分", "划卡项目金额", "赠送项目金额", "折扣金额",
                          "获取金额", "获取赠送金额", "获取积分"})
        s << w.TDBCard->footerText(QString::fromUtf8(c));
    return s;
}

// Registers a sibling window for one test.
struct StandIn {
    QString name;
    StandIn(const QString& n, std::function<void()> body) : name(n) { mainwin::RegisterTaskWindow(n, std::move(body)); }
    // The body usually captures the test's locals by reference, so it must not outlive them; an
    // empty function takes its place. For the same reason a StandIn has to be declared after the
    // variables it captures. An earlier registration under the name does not come back.
    ~StandIn() { mainwin::RegisterTaskWindow(name, {}); }
};

} // namespace

// Qt Test runs each slot once per row of its `_data` partner. Those partners lay out rows for the
// database engines, while lossReportTwoWorkstations() has none because it runs on PostgreSQL
// alone.
class TestCardAccount : public QObject {
    Q_OBJECT
private slots:
    void lookUp_data();
    void lookUp();
    void failedLookUpClearsEverything_data() { ENGINE_DATA(); }
    void failedLookUpClearsEverything();
    void ledgerAndTotals_data() { ENGINE_DATA(); }
    void ledgerAndTotals();
    void arrears_data();
    void arrears();
    void otherSources_data() { ENGINE_DATA(); }
    void otherSources();
    void roleList_data() { ENGINE_DATA(); }
    void roleList();
    void pictureFit_data();
    void pictureFit();
    void photo_data() { ENGINE_DATA(); }
    void photo();
    void gate_data();
    void gate();
    void toolbar_data() { ENGINE_DATA(); }
    void toolbar();
    void lossReport_data();
    void lossReport();
    void lossReportTwoWorkstations();
    void logoutOnClose_data() { ENGINE_DATA(); }
    void logoutOnClose();
};

// `state` overrides columns of card 8002, and `fields` is what shown() must then return.
void TestCardAccount::lookUp_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QVariantMap>("state");
    QTest::addColumn<QStringList>("fields");
    // type, balance, gift, points, validity, state, holder, issued, password, phone, remark
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "issued") << QVariantMap{}
            << QStringList{"金卡", "80", "5", "0", "2025年01月01日 至 2099年12月31日", "已发行", "", "2025-01-01", "无", "", ""};
        // Loss is judged before issue: this card has no issue date either, yet the word is "挂失"
        // and not "未发行".
        TestDb::newRow(e, "lost before issue") << QVariantMap{{"LostDate", "2026-02-01 09:00:00"}, {"ReplDay", QVariant()}}
            << QStringList{"金卡", "80", "5", "0", "2025年01月01日 至 2099年12月31日", "挂失", "", "", "无", "", ""};
        TestDb::newRow(e, "not issued") << QVariantMap{{"ReplDay", QVariant()}}
            << QStringList{"金卡", "80", "5", "0", "2025年01月01日 至 2099年12月31日", "未发行", "", "", "无", "", ""};
        // An empty issue date counts the same as a null one.
        TestDb::newRow(e, "issue date empty") << QVariantMap{{"ReplDay", ""}}
            << QStringList{"金卡", "80", "5", "0", "2025年01月01日 至 2099年12月31日", "未发行", "", "", "无", "", ""};
        // Neither a pause nor a passed last day changes the state word; the end date is simply
        // displayed.
        TestDb::newRow(e, "paused and expired still issued")
            << QVariantMap{{"PauseTime", "2026-02-01 09:00:00"}, {"EndDay", "2025-06-30 00:00:00"}}
            << QStringList{"金卡", "80", "5", "0", "2025年01月01日 至 2025年06月30日", "已发行", "", "2025-01-01", "无", "", ""};
        // Type 99 has no row in CardTypes, so the type is blank, but the card is still found. Null
        // balances show as 0, a null end leaves the text after "至" blank, and an empty password
        // counts as none.
        TestDb::newRow(e, "nulls: balances 0, open end, no type")
            << QVariantMap{{"RemainNum", QVariant()}, {"GiftMoney", QVariant()}, {"JiFen", QVariant()},
                           {"EndDay", QVariant()}, {"CardType", "99"}, {"PassWord", ""}}
            << QStringList{"", "0", "0", "0", "2025年01月01日 至 ", "已发行", "", "2025-01-01", "无", "", ""};
    }
}

void TestCardAccount::lookUp()
{
    QFETCH(QString, engine);
    QFETCH(QVariantMap, state);
    QFETCH(QStringList, fields);
    Venue v(engine);
    cardvenue::addCard(v.db(), "8002", "01", "80", "5", state);
    ScriptedBoxes boxes;
    frmCardInMoney w;
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("贵宾卡管理 --- 操作员：101"));

    // The card with every field filled comes first, so anything the second look-up fails to
    // overwrite shows up as a leftover, such as the holder "李明" on a card without one.
    typeCard(w, "8001");
    QCOMPARE(shown(w), (QStringList{"金卡", "500", "20", "35", "2025年01月01日 至 2099年12月31日", "已发行",
                                    "李明", "2025-01-01", "有", "13800000001", "老客户"}));
    typeCard(w, "8002");
    QCOMPARE(shown(w), fields);
    VERIFY_BOXES(boxes);
}

void TestCardAccount::failedLookUpClearsEverything()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.photo("8001", QSize(40, 60));
    v.ledger("8001", "2026-03-01 10:00:00", {{"Gain_Money", "500"}});
    ScriptedBoxes boxes;
    frmCardInMoney w;
    w.show();
    typeCard(w, "8001");
    // Checks that there is a photo and a ledger row to lose; without this the checks for an empty
    // window below would prove nothing.
    QVERIFY(w.photoSize().isValid());
    QCOMPARE(w.TDBCard->rowCount(), 1);

    // Nothing of the previous card stays: holder, password flag and photo
    // included.
    boxes.answer(box::vbOK);
    w.Text1->setText("9999");
    w.Command1->click();
    QCOMPARE(boxes.texts(), QStringList{"此卡不存在"});
    QCOMPARE(boxes.last().title, w.windowTitle());
    // Eleven empty strings: the ten labels and the remark.
    QCOMPARE(shown(w), QStringList(11, QString()));
    QVERIFY(!w.photoSize().isValid());
    QCOMPARE(w.TDBCard->rowCount(), 0);
    // With no rows the footer reads "0", not blank.
    QCOMPARE(w.TDBCard->footerText("获取金额"), QStringLiteral("0"));

    // An empty box looks the empty number up.
    boxes.answer(box::vbOK);
    typeCard(w, "");
    QCOMPARE(boxes.texts().last(), QStringLiteral("此卡不存在"));
    VERIFY_BOXES(boxes);
}

void TestCardAccount::ledgerAndTotals()
{
    QFETCH(QString, engine);
    Venue v(engine);
    // The card's type is gone from CardTypes: its history still shows.
    cardvenue::addCard(v.db(), "8003", "77", "0");
    v.ledger("8003", "2026-03-01 10:00:00",
             {{"Use_CardMoney", "10.5"}, {"Use_GiftMoney", "1"}, {"Use_JiFen", "2"}, {"Use_CardPriceMoney", "3"},
              {"Use_FreePriceMoney", "4"}, {"Use_BrokeMoney", "5"}, {"Gain_JiFen", "6"}},
             77);
    // The rows are entered out of time order, with the oldest last, so that the grid's order has
    // to come from the time and not from the ID.
    v.ledger("8003", "2026-03-02 11:30:00", {{"Gain_Money", "-100"}, {"Gain_GiftMoney", "-20"}, {"Use_CardMoney", "0.25"}});
    v.ledger("8003", "2026-02-28 09:00:00", {{"Gain_Money", "300"}, {"Gain_GiftMoney", "30"}});
    // Another card's row, which would lift the gained money from 200 to 1199 if it were counted.
    v.ledger("8001", "2026-03-01 10:00:00", {{"Gain_Money", "999"}});
    ScriptedBoxes boxes;
    frmCardInMoney w;
    w.show();
    // No card yet: empty grid, no footers.
    QCOMPARE(w.TDBCard->rowCount(), 0);

    typeCard(w, "8003");
    QCOMPARE(w.Label3[0]->text(), QString());
    QCOMPARE(w.TDBCard->rowCount(), 3);
    // Newest first, with a two-digit year and no seconds.
    QCOMPARE(w.TDBCard->displayText(w.TDBCard->columnIndex("操作时间"), 0), QStringLiteral("26-03-02 11:30"));
    QCOMPARE(w.TDBCard->displayText(w.TDBCard->columnIndex("操作时间"), 2), QStringLiteral("26-02-28 09:00"));
    // Stored signs, nothing netted.
    QCOMPARE(footers(w), (QStringList{"10.75", "1", "2", "3", "4", "5", "200", "10", "6"}));

    // A ledger row of a bill opens the bill; one of a card operation nothing.
    QString opened;
    StandIn bill("frmBillDetail", [&] { opened = PassValue; });
    // Row 0 is the entry of 2 March with BillID 0; row 1 is that of 1 March with BillID 77.
    w.TDBCard->setCurrentRow(0);
    w.TDBCard_DblClick();
    QCOMPARE(opened, QString());
    w.TDBCard->setCurrentRow(1);
    w.TDBCard_DblClick();
    QCOMPARE(opened, QStringLiteral("77"));

    // A card without rows totals 0.
    cardvenue::addCard(v.db(), "8004", "01", "0");
    typeCard(w, "8004");
    // The footers are filled from the previous card at this point, so this also shows that they
    // are worked out anew.
    QCOMPARE(footers(w), QStringList(9, QStringLiteral("0")));
    VERIFY_BOXES(boxes);
}

void TestCardAccount::arrears_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("owed");      // uncollected amounts
    QTest::addColumn<QStringList>("collected"); // collected amounts
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "none") << QStringList{} << QStringList{"50"} << QString();
        // 30 + 12.5 = 42.5; the collected 50 stays out of the sum.
        TestDb::newRow(e, "two rows") << QStringList{"30", "12.5"} << QStringList{"50"}
                                      << QStringLiteral("请注意该卡还有欠款42.5 元未缴清!");
        // The warning depends on open rows being there, not on their sum: 10 and -10 cancel out
        // and the cashier is still told, with 0 in the text.
        TestDb::newRow(e, "summing to 0") << QStringList{"10", "-10"} << QStringList{}
                                          << QStringLiteral("请注意该卡还有欠款0 元未缴清!");
    }
}

void TestCardAccount::arrears()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, owed);
    QFETCH(QStringList, collected);
    QFETCH(QString, message);
    Venue v(engine);
    // The temporary byte array lives until the end of the whole call, so the pointer stays valid
    // while arrears() uses it.
    for (const QString& m : owed) v.arrears("8001", m.toLatin1().constData());
    for (const QString& m : collected) v.arrears("8001", m.toLatin1().constData(), "2026-01-02 10:00:00");
    v.arrears("8009", "70"); // another card's
    ScriptedBoxes boxes;
    // A box is expected exactly when the row has a message, so an answer is queued for that case
    // alone.
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    frmCardInMoney w;
    w.show();
    typeCard(w, "8001");
    QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("500")); // shown before the warning, and stays
    VERIFY_BOXES(boxes);
}

void TestCardAccount::otherSources()
{
    QFETCH(QString, engine);
    Venue v(engine);
    cardvenue::addCard(v.db(), "8002", "01", "80");
    ScriptedBoxes boxes;
    frmCardInMoney w;
    w.show();
    const QString pc = ReadComputerName();
    // Constructing and showing the window is enough to place a read request of type "查询" for this
    // computer.
    QCOMPARE(v.db().scalar("SELECT RequestType FROM Request_Affirm WHERE ID = ?", {w.Request->requestId()}).toString(),
             QStringLiteral("查询"));

    // The reader: the chip's card is shown and the request re-armed.
    QVERIFY(cardreader::presentCard(v.db(), pc, "CHIP-8002", "查询") > 0);
    // Called directly instead of waiting for the timer to fire, so the test does not depend on
    // timing.
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QStringLiteral("8002"));
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("80"));
    // A null ReturnValue means the request is waiting again. Its ID is asked of the window afresh,
    // so the check holds whether the request row is reused or replaced.
    QVERIFY(v.db().scalar("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {w.Request->requestId()}).isNull());
    // An unknown chip: the box emptied, the cashier told, the next card taken.
    boxes.answer(box::vbOK);
    QVERIFY(cardreader::presentCard(v.db(), pc, "CHIP-NONE", "查询") > 0);
    w.Timer1_Timer();
    QCOMPARE(boxes.texts(), QStringList{"此卡不存在"});
    QCOMPARE(w.Text1->text(), QString());
    QCOMPARE(w.Label3[1]->text(), QString());
    QVERIFY(cardreader::presentCard(v.db(), pc, "CHIP-8001", "查询") > 0);
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));

    // The fingerprint: identify mode; no card found changes nothing.
    QString finger;
    // `finger` is captured by reference: empty on the first click, which stands for no match, and
    // "8002" on the second. The assertions in the body check what the window set before opening
    // it.
    StandIn fingerWindow("frmFinger", [&] {
        QCOMPARE(cards::FingerMode(), 0);
        QCOMPARE(cards::FingerItemType(), QStringLiteral("Card"));
        cards::FingerResult() = finger;
    });
    w.CmdFinger_Click();
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    finger = "8002";
    w.CmdFinger_Click();
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("80"));

    // The search: opened with no preset; its choice is looked up, no choice
    // changes nothing.
    QString chosen, presetSeen = "unset";
    // PassValue works both ways here: the search reads its preset from it on opening and leaves
    // its choice in it on return. `presetSeen` starts as "unset", so a window that never opened
    // cannot pass for one opened with an empty preset.
    StandIn search("frmCard_QuerySelect", [&] {
        presetSeen = PassValue;
        PassValue = chosen;
    });
    w.Command3->click();
    QCOMPARE(presetSeen, QString());
    QCOMPARE(w.Text1->text(), QStringLiteral("8002"));
    chosen = "8001";
    w.Command3->click();
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("500"));
    // The choice must be cleared after use, or the next window opened would take it for its own
    // input.
    QCOMPARE(PassValue, QString());

    // The card's items: the trimmed number handed over; an empty box opens nothing.
    QStringList items;
    StandIn itemWindow("frmCard_Item", [&] { items << PassValue; });
    w.Text1->setText(" 8001 ");
    w.Command2->click();
    w.Text1->setText("  ");
    w.Command2->click();
    // One entry after two clicks: the first handed over "8001" without its blanks, and the second,
    // with blanks alone in the box, opened nothing.
    QCOMPARE(items, QStringList{"8001"});
    VERIFY_BOXES(boxes);
}

void TestCardAccount::roleList()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    {
        // Scoped so that this window is gone before the setting changes. An empty role list
        // restricts nobody.
        frmCardInMoney w; // the setting is created empty, with its remark
        QVERIFY(w.Text1->isEnabled() && w.Command1->isEnabled() && w.Command3->isEnabled());
    }
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT Item_Value, Item_Remark FROM System_Setup WHERE Sub_Item = ?",
                            {QStringLiteral("允许查询贵宾卡基本信息的权限ID")}).size(), 1);
    // The cashier is logged in but the supervisor's role is listed, so typing, look-up and search
    // are locked.
    v.setting("允许查询贵宾卡基本信息的权限ID", QString::number(TestVenue::SupervisorRole));
    frmCardInMoney w;
    w.show();
    QVERIFY(!w.Text1->isEnabled() && !w.Command1->isEnabled() && !w.Command3->isEnabled());
    // The reader still shows the card.
    QVERIFY(cardreader::presentCard(v.db(), ReadComputerName(), "CHIP-8001", "查询") > 0);
    w.Timer1_Timer();
    QCOMPARE(w.Label3[5]->text(), QStringLiteral("李明"));
    // Blanks around the entries must not matter, and one matching role in the list is enough. A
    // new window is built because the first one was set up under the old list.
    v.setting("允许查询贵宾卡基本信息的权限ID", QStringLiteral(" 9, %1").arg(TestVenue::CashierRole));
    frmCardInMoney allowed;
    QVERIFY(allowed.Text1->isEnabled());
    VERIFY_BOXES(boxes);
}

// A picture that fits keeps its size. A larger one is scaled by its longer side first, and by the
// other side if the result still does not fit the box.
void TestCardAccount::pictureFit_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("fitted");
    QTest::newRow("fits") << QSize(100, 120) << QSize(150, 180) << QSize(100, 120);
    QTest::newRow("fits exactly") << QSize(150, 180) << QSize(150, 180) << QSize(150, 180);
    // 100 × 180 / 360 = 50, which is within the width of 150.
    QTest::newRow("high: by height") << QSize(100, 360) << QSize(150, 180) << QSize(50, 180);
    QTest::newRow("square counts as high") << QSize(300, 300) << QSize(150, 100) << QSize(100, 100);
    // By height it would be 225 × 300, too wide for 100, so the width decides: 400 × 100 / 300 =
    // 133.3, cut to 133.
    QTest::newRow("high, still too wide: by width") << QSize(300, 400) << QSize(100, 300) << QSize(100, 133);
    QTest::newRow("wide: by width") << QSize(300, 100) << QSize(150, 180) << QSize(150, 50);
    // By width it would be 200 × 150, too high for 100, so the height decides: 400 × 100 / 300
    // gives 133.
    QTest::newRow("wide, then too high: by height") << QSize(400, 300) << QSize(200, 100) << QSize(133, 100);
    // Halves go to the even side, before the comparison with the box.
    QTest::newRow("high 2.5 to 2") << QSize(5, 10) << QSize(100, 5) << QSize(2, 5);
    QTest::newRow("high 3.5 to 4") << QSize(7, 10) << QSize(100, 5) << QSize(4, 5);
    QTest::newRow("wide 2.5 to 2") << QSize(10, 5) << QSize(5, 100) << QSize(5, 2);
    QTest::newRow("wide 3.5 to 4") << QSize(10, 7) << QSize(5, 100) << QSize(5, 4);
    // 5 × 150 / 300 = 2.5 becomes 2, which is within 3, so the width keeps deciding.
    QTest::newRow("rounded height compared") << QSize(300, 5) << QSize(150, 3) << QSize(150, 2);
}

void TestCardAccount::pictureFit()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, box);
    QFETCH(QSize, fitted);
    QCOMPARE(FitPicture(picture, box), fitted);
}

void TestCardAccount::photo()
{
    QFETCH(QString, engine);
    Venue v(engine);
    cardvenue::addCard(v.db(), "8002", "01", "80");
    v.photo("8001", QSize(600, 300));
    ScriptedBoxes boxes;
    frmCardInMoney w;
    w.show();
    // The room inside the frame depends on the layout, so the expected size is worked out from it
    // and not written as fixed pixels.
    const QSize box = w.picHolder->contentsRect().size();
    typeCard(w, "8001");
    QCOMPARE(w.photoSize(), FitPicture(QSize(600, 300), box));
    // The picture is twice as wide as high, so scaling it must fill the box from side to side.
    QCOMPARE(w.photoSize().width(), box.width());
    // The window leaves the photo in a file beside the program. It must hold the stored picture at
    // its full 600 × 300, not the scaled one.
    QFile written(QDir(QCoreApplication::applicationDirPath()).filePath("PhotoTemp.bak"));
    QVERIFY(written.exists());
    QVERIFY(QImage(written.fileName()).size() == QSize(600, 300));
    // A card without a photo leaves the box clear; so does typing.
    typeCard(w, "8002");
    QVERIFY(!w.photoSize().isValid());
    typeCard(w, "8001");
    QVERIFY(w.photoSize().isValid());
    // A single key without Return: typing alone clears the photo and the balance, before a look-up
    // takes place.
    QTest::keyClick(w.Text1, Qt::Key_1);
    QVERIFY(!w.photoSize().isValid());
    QCOMPARE(w.Label3[1]->text(), QString());
    QCOMPARE(w.Label3[5]->text(), QStringLiteral("李明")); // holder stays until the next look-up
    VERIFY_BOXES(boxes);
}

// `confirmed` is the user code the dialog returns, empty when cancelled. A row with a message
// expects a refusal box; a cancelled dialog opens nothing and says nothing.
void TestCardAccount::gate_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("ask");       // 操作贵宾卡管理时是否要重新输入工号及密码; "-" missing
    QTest::addColumn<QString>("anyUser");   // 是否允许非登录工号确认…; "-" missing
    QTest::addColumn<QString>("confirmed"); // what the dialog confirms
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message");
    const QString own = TestVenue::CashierCode, other = TestVenue::SupervisorCode;
    const QString refused = QStringLiteral("必须为进入本系统的工号才可以操作！");
    for (const QString& e : TestDb::engines()) {
        // With neither setting present the dialog is asked for, and it accepts just the user who
        // is logged in.
        TestDb::newRow(e, "defaults, own code") << "-" << "-" << own << true << true << QString();
        TestDb::newRow(e, "defaults, other user") << "-" << "-" << other << true << false << refused;
        TestDb::newRow(e, "other user allowed") << "是" << "是" << other << true << true << QString();
        TestDb::newRow(e, "cancelled") << "是" << "是" << QString() << true << false << QString();
        TestDb::newRow(e, "gate off") << "否" << "-" << QString() << false << true << QString();
        // An empty value switches the gate off, although a missing setting switches it on.
        TestDb::newRow(e, "gate empty") << "" << "-" << QString() << false << true << QString();
    }
}

void TestCardAccount::gate()
{
    QFETCH(QString, engine);
    QFETCH(QString, ask);
    QFETCH(QString, anyUser);
    QFETCH(QString, confirmed);
    QFETCH(bool, asked);
    QFETCH(bool, opens);
    QFETCH(QString, message);
    Venue v(engine);
    if (ask != "-") v.setting("操作贵宾卡管理时是否要重新输入工号及密码", ask);
    if (anyUser != "-") v.setting("是否允许非登录工号确认操作贵宾卡管理前的权限确认", anyUser);
    ScriptedBoxes boxes;
    // Two answers, because the button is pressed twice below and a refusal is announced each time.
    if (!message.isEmpty()) boxes.answer(box::vbOK).answer(box::vbOK);
    int opened = 0, affirmed = 0, authorised = 0;
    StandIn issue("frmCardReg", [&] { ++opened; });
    StandIn preAuth("frmCard_PayAuthorized", [&] { ++authorised; });
    frmCardInMoney w;
    // Takes the place of the login dialog and counts how often it is asked for.
    w.Affirm = [&] {
        ++affirmed;
        return confirmed;
    };
    // Pre-authorisations never ask.
    w.Buttons[15]->trigger();
    QCOMPARE(affirmed, 0);
    QCOMPARE(authorised, 1);

    w.Buttons[1]->trigger();
    QCOMPARE(affirmed, asked ? 1 : 0);
    QCOMPARE(opened, opens ? 1 : 0);
    QCOMPARE(w.GatePassed, opens);
    QCOMPARE(boxes.shown().size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) QCOMPARE(boxes.last().text, message);
    // Once passed it is not asked again in this opening; refused, it is.
    w.Buttons[1]->trigger();
    // Passed: asked once in total and opened twice. Refused or cancelled: asked twice and never
    // opened. Gate off: not asked, opened twice.
    QCOMPARE(affirmed, asked ? (opens ? 1 : 2) : 0);
    QCOMPARE(opened, opens ? 2 : 0);
    VERIFY_BOXES(boxes);
}

void TestCardAccount::toolbar()
{
    QFETCH(QString, engine);
    Venue v(engine);
    // With the gate on, the first button would stop at the login dialog.
    v.setting("操作贵宾卡管理时是否要重新输入工号及密码", "否");
    ScriptedBoxes boxes;
    frmCardInMoney w;
    QCOMPARE(w.Buttons[1]->text(), QStringLiteral("发  行"));
    QCOMPARE(w.Buttons[16]->text(), QStringLiteral("退  出"));
    // Each window opened by name with nothing handed over; those of buttons
    // 1 to 9 give the card reader back to this window, the others do not.
    for (int i = 1; i <= 15; ++i) {
        // Button 13 is the loss report, which works through input boxes in this window and opens
        // no other.
        if (i == 13) continue;
        const QString name = frmCardInMoney::ButtonWindow(i);
        QVERIFY(!name.isEmpty());
        QString passed = "unset";
        CardReadRequest* other = nullptr;
        StandIn window(name, [&] {
            // PassValue is set to "8001" before each press, so an empty value here shows that the
            // window cleared it before opening the next one.
            passed = PassValue;
            // A window that reads cards takes the reader over.
            other = new CardReadRequest;
            other->StartReadCard(QStringLiteral("设置密码"));
        });
        PassValue = "8001";
        w.Buttons[i]->trigger();
        QCOMPARE(passed, QString());
        const QString type = v.db().scalar("SELECT RequestType FROM Request_Affirm WHERE Computer_Name = ?",
                                           {ReadComputerName()}).toString();
        QCOMPARE(type, i <= 9 ? QStringLiteral("查询") : QStringLiteral("设置密码"));
        if (i <= 9) QVERIFY(w.Timer1().isActive());
        // Let go of the other request before this window starts its own, so that the next round
        // begins with the reader here.
        delete other;
        w.StartReadCard();
    }
    // A window of a later issue is announced as not open yet.
    boxes.answer(box::vbOK);
    w.Buttons[9]->trigger();
    QCOMPARE(boxes.texts(), QStringList{mainwin::NotOpenYet});
    VERIFY_BOXES(boxes);
}

// The rows follow the order of the checks: the number, its repetition, the reason, the
// confirmation, then the card itself. The last two refusals therefore need a Yes first, while the
// earlier ones end before the question and have `confirm` 0.
void TestCardAccount::lossReport_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("inputs"); // the answers of the input boxes
    QTest::addColumn<int>("confirm");        // 0 when not asked
    QTest::addColumn<QString>("message");
    const QString ok = QStringLiteral("操作完成");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "reported") << QStringList{"8002", "8002", "丢失"} << int(box::vbYes) << ok;
        TestDb::newRow(e, "not issued yet") << QStringList{"8005", "8005", "丢失"} << int(box::vbYes) << ok;
        TestDb::newRow(e, "cancelled") << QStringList{""} << 0 << QString();
        TestDb::newRow(e, "quote in number") << QStringList{"80'02"} << 0 << QStringLiteral("输入卡号非法");
        // The trailing blank is kept in the comparison, so the two entries count as different.
        TestDb::newRow(e, "second differs") << QStringList{"8002", "8002 "} << 0
                                            << QStringLiteral("两次输入的卡号不相同，操作无效！");
        // Cancelling yields an empty text, which differs from the first number and so gets the
        // same message. Cancelling the first box ends without a word.
        TestDb::newRow(e, "second cancelled") << QStringList{"8002", ""} << 0
                                              << QStringLiteral("两次输入的卡号不相同，操作无效！");
        TestDb::newRow(e, "no reason") << QStringList{"8002", "8002", ""} << 0 << QStringLiteral("挂失原因不能为空");
        TestDb::newRow(e, "quote in reason") << QStringList{"8002", "8002", "say \"lost\""} << 0
                                             << QStringLiteral("挂失原因非法，不能包括有引号");
        TestDb::newRow(e, "answered no") << QStringList{"8002", "8002", "丢失"} << int(box::vbNo) << QString();
        TestDb::newRow(e, "no such card") << QStringList{"7777", "7777", "丢失"} << int(box::vbYes)
                                          << QStringLiteral("输入的卡号不存在，操作失败!");
        TestDb::newRow(e, "reported twice") << QStringList{"8003", "8003", "又丢了"} << int(box::vbYes)
                                            << QStringLiteral("该卡已挂失，不可以重复挂失！");
    }
}

void TestCardAccount::lossReport()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, inputs);
    QFETCH(int, confirm);
    QFETCH(QString, message);
    Venue v(engine);
    v.setting("操作贵宾卡管理时是否要重新输入工号及密码", "否");
    cardvenue::addCard(v.db(), "8002", "01", "80");
    cardvenue::addCard(v.db(), "8003", "01", "80",  "0",
                       {{"LostDate", "2026-01-05 08:00:00"}, {"LostReason", QStringLiteral("被盗")}});
    // A card without an issue date can be reported lost too.
    cardvenue::addCard(v.db(), "8005", "01", "0", "0", {{"ReplDay", QVariant()}});
    const QStringList before = TestDb::rowsOf(v.db(), "SELECT CardNo, LostDate, LostReason FROM Cards ORDER BY CardNo");
    ScriptedBoxes boxes;
    // Answers are queued in the order the boxes come up: the inputs, the question, then the
    // closing message.
    for (const QString& s : inputs) boxes.answerText(s);
    if (confirm) boxes.answer(confirm);
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    frmCardInMoney w;
    w.show();
    w.Buttons[13]->trigger();

    for (const box::Request& r : boxes.shown())
        if (r.kind == box::Request::Input) QCOMPARE(r.title, QStringLiteral("挂失卡操作"));
    if (confirm) {
        // The input boxes take the places before it, so after three inputs the question stands at
        // index 3. Its default is the second button, No, so that a stray Return reports nothing.
        const box::Request& q = boxes.shown().at(inputs.size());
        QCOMPARE(q.text, QStringLiteral("确认要对卡号为 %1 的贵宾卡进行挂失处理？").arg(inputs.first()));
        QCOMPARE(q.style, int(box::vbYesNo | box::vbQuestion | box::vbDefaultButton2));
    }
    // A completed report shows 3 + 1 + 1 = 5 boxes; cancelling the first input shows 1.
    QCOMPARE(boxes.shown().size(), inputs.size() + (confirm ? 1 : 0) + (message.isEmpty() ? 0 : 1));
    if (!message.isEmpty()) {
        QCOMPARE(boxes.last().text, message);
        QCOMPARE(boxes.last().title, w.windowTitle());
    }
    const QStringList after = TestDb::rowsOf(v.db(), "SELECT CardNo, LostDate, LostReason FROM Cards ORDER BY CardNo");
    if (message == QStringLiteral("操作完成")) {
        const QString card = inputs.first();
        const QStringList lost = TestDb::rowsOf(v.db(), "SELECT LostReason FROM Cards WHERE CardNo = ? AND LostDate IS NOT NULL", {card});
        QCOMPARE(lost, QStringList{"丢失"});
        // The reported card is shown, lost.
        QCOMPARE(w.Text1->text(), card);
        QCOMPARE(w.Label3[4]->text(), QStringLiteral("挂失"));
        QCOMPARE(after.size(), before.size());
        int changed = 0;
        // Each comparison adds 0 or 1, so a total of 1 means that no other card's loss fields were
        // touched.
        for (int i = 0; i < before.size(); ++i) changed += before[i] != after[i];
        QCOMPARE(changed, 1);
    } else {
        QCOMPARE(after, before); // the first report's date and reason stay
    }
    VERIFY_BOXES(boxes);
}

void TestCardAccount::lossReportTwoWorkstations()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    TestDb t("pg");
    PricedVenue venue(t.share());
    cardvenue::addCardType(t.db(), "01", "金卡");
    cardvenue::addCard(t.db(), "8001", "01", "100");

    // The first workstation's report holds the row; the second has read
    // the card as not lost and writes while the first has not committed.
    auto first = t.openAnother();
    first->begin();
    QCOMPARE(MarkCardLost(*first, "8001", "丢失", "2026-03-01 10:00:00"), LossWrite::Done);
    // Starts with the value that is not expected, so the check below fails if the thread never
    // stores its result.
    LossWrite second = LossWrite::Done;
    std::thread other([&] {
        // The thread opens a connection of its own, because the two reports must run in separate
        // transactions.
        auto conn = t.openAnother();
        second = MarkCardLost(*conn, "8001", "被盗", "2026-03-01 10:00:05");
    });
    // Gives the second report time to reach the row while the first still holds it uncommitted;
    // the commit then lets it go on.
    QTest::qWait(500);
    first->commit();
    // Joined before `second` is read, so the thread has finished writing it.
    other.join();
    QCOMPARE(second, LossWrite::AlreadyLost);
    // The first report's time and reason must survive; the second's "被盗" five seconds later must
    // leave no trace.
    QCOMPARE(TestDb::rowsOf(t.db(), "SELECT LostDate, LostReason FROM Cards WHERE CardNo = '8001'"),
             QStringList{"2026-03-01 10:00:00|丢失"});
}

void TestCardAccount::logoutOnClose()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const QString pc = ReadComputerName();
    // A null `out` is a session still open. Five rows follow, each after the first differing from
    // it in one respect.
    auto log = [&](const QString& user, const QString& operate, const QString& computer, const QVariant& out) {
        cardvenue::insertRow(v.db(), "Logs", {{"LoginTime", "2026-03-01 08:00:00"}, {"UserCode", user},
                                              {"Operate", operate}, {"CmptName", computer}, {"LogoutTime", out}});
    };
    const QString op = QStringLiteral("贵宾卡发行与充值");
    log(TestVenue::CashierCode, op, pc, {});                       // marked
    log(TestVenue::CashierCode, op, pc, "2026-03-01 09:00:00");     // already out
    log(TestVenue::SupervisorCode, op, pc, {});                    // another user
    log(TestVenue::CashierCode, QStringLiteral("登录"), pc, {});     // another operation
    log(TestVenue::CashierCode, op, "OTHER-PC", {});               // another computer
    ScriptedBoxes boxes;
    {
        frmCardInMoney w;
        w.show();
        // Leaving goes through the toolbar although the gate settings are at their defaults, so a
        // login dialog here would hold the test up.
        w.Buttons[16]->trigger(); // no gate
        QVERIFY(!w.isVisible());
    }
    // Reads the rows in the order they were entered. The first is now closed and the second
    // already was; another user, operation or computer keeps a row open.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CASE WHEN LogoutTime IS NULL THEN 'open' ELSE 'out' END FROM Logs ORDER BY ID"),
             (QStringList{"out", "out", "open", "open", "open"}));
    VERIFY_BOXES(boxes);
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// after it; without that the program does not link.
QTEST_MAIN(TestCardAccount)
#include "tst_cardaccount.moc"
