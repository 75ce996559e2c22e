// The group checkout windows offscreen: the selection window's list, entry,
// card reads, toolbar and closing; the guide's tag choice with its ticks,
// question, "全选", confirmation and cancelling.
#include "CheckoutVenue.h"
#include "ScriptedBoxes.h"
#include "groups/windows/frmPaySelect_Group.h"
#include "groups/windows/frmPaySelect_GroupHandCode.h"
#include "mainwin/TaskWindows.h"
#include "platform/grid/windows/DataGrid.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

using namespace groups;

namespace {

// Plays the card reader's part: it fills in the answer on the row of the request that is open at
// the time of the call. The window notices nothing until its reader polls, so each call is
// followed by Poll().
void present(db::Database& db, const CardReadRequest& request, const QString& chip)
{
    db.exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?", {chip, request.requestId()});
}

// Reads the tags as displayed, from top to bottom, so a comparison checks both which lines are
// listed and their order.
QStringList gridTags(frmPaySelect_Group& w)
{
    QStringList out;
    const int tag = w.TDBOrders->columnIndex(QStringLiteral("手牌号"));
    for (int r = 0; r < w.TDBOrders->rowCount(); ++r) out << w.TDBOrders->displayText(tag, r);
    return out;
}

// Gives each tag's text with "+" added when it is ticked, so "005+" is chosen and "005" is not.
// One comparison covers texts, order and ticks.
QStringList ticks(frmPaySelect_GroupHandCode& w)
{
    QStringList out;
    for (int i = 0; i < w.List1->count(); ++i)
        out << w.List1->item(i)->text() + (w.List1->item(i)->checkState() == Qt::Checked ? "+" : "");
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for its
// namesake, which runs once per row and fetches the "engine" column from it.
class TestGroupCheckoutWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectionWindow_data() { ENGINE_DATA(); }
    void selectionWindow();
    void tagChoice_data() { ENGINE_DATA(); }
    void tagChoice();
    void tagChoiceHasNoLimit_data() { ENGINE_DATA(); }
    void tagChoiceHasNoLimit();
    void tagChoiceOfMissingBooking_data() { ENGINE_DATA(); }
    void tagChoiceOfMissingBooking();
};

void TestGroupCheckoutWindow::selectionWindow()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    // The last argument is the amount of the whole line, not a unit price: the footer checked
    // below is 20 + 10 = 30.00.
    g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "2", "20");
    g.pending(CheckoutVenue::Tag12, TestVenue::Goods, "1", "10");
    int paid = 0;
    // A counter takes the place of the payment window. It holds references to locals of this test,
    // so it has to be unregistered before the test ends.
    mainwin::RegisterTaskWindow("frmPay", [&] { ++paid; });

    frmPaySelect_Group w;
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("团体结帐选择"));
    QCOMPARE(w.TreeView1->topLevelItemCount(), 3);
    QCOMPARE(w.TreeView1->topLevelItem(0)->text(0), QStringLiteral("   ---------预约团体列表---------"));
    QCOMPARE(g.rows("SELECT RequestType FROM Request_Affirm"), QStringList{"结帐读手牌"});
    QVERIFY(w.reader.isPolling());

    // A typed tag and Enter.
    QTest::keyClicks(w.Text1, "005");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(gridTags(w), QStringList{"005"});
    QCOMPARE(w.Text1->text(), QString());
    QVERIFY(w.Label1->text().startsWith(QStringLiteral("预约编号：TD-001，团体名称：阳光旅行团")));
    // Paying for the group is blocked as soon as a single line is listed, and is possible again
    // once the list is empty, as checked further down.
    QVERIFY(!w.Toolbar1->findChild<QAction*>("GroupPay")->isEnabled());

    // A card read takes its tag like typing it and leaves it selected.
    present(g.db(), w.reader, "K012");
    // Polling by hand delivers the answer at once, without waiting for a timer.
    w.reader.Poll();
    QCOMPARE(gridTags(w), (QStringList{"005", "012"}));
    QCOMPARE(w.Text1->text(), CheckoutVenue::Tag12);
    QCOMPARE(w.Text1->selectedText(), CheckoutVenue::Tag12);
    boxes.answer(box::vbOK);
    present(g.db(), w.reader, "K999");
    w.reader.Poll();
    QCOMPARE(boxes.texts(), QStringList{"非法手牌号！"});
    // The unknown card added no line, so the total is still that of 005 and 012.
    QCOMPARE(w.TDBOrders->footerText(QStringLiteral("金额")), QStringLiteral("30.00"));

    // The checkout stops the polling while it is open and registers the
    // request again afterwards.
    bool pollingWhilePaying = true;
    // Replaces the first handler. The polling state is sampled inside the handler because polling
    // is already running again when trigger() returns. The flag starts as true, so the check also
    // fails if the handler never runs.
    mainwin::RegisterTaskWindow("frmPay", [&] { ++paid, pollingWhilePaying = w.reader.isPolling(); });
    w.Toolbar1->findChild<QAction*>("Pay")->trigger();
    QCOMPARE(paid, 1);
    QVERIFY(!pollingWhilePaying);
    QVERIFY(w.reader.isPolling());

    // Closing is refused while lines remain; "*" says so too.
    boxes.answer(box::vbOK).answer(box::vbOK);
    w.close();
    QTest::keyClicks(w.Text1, "*");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QVERIFY(w.isVisible());
    // Skips the earlier message about the illegal tag. The two that remain come from close() and
    // from "*".
    QCOMPARE(boxes.texts().mid(1), (QStringList{"要退出此窗口，应先把已选择的结帐单全部取消！",
                                                "要退出此窗口，应先把已选择的结帐单全部取消！"}));

    // The button column takes a line out; "-" the rest; then it closes.
    w.TDBOrders->setCurrentRow(0);
    // The signal is emitted directly instead of clicking the cell. Row 0 was made current first
    // and holds 005, so 012 is left.
    emit w.TDBOrders->buttonClicked(0, 0);
    QCOMPARE(gridTags(w), QStringList{"012"});
    QTest::keyClicks(w.Text1, "-");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(w.TDBOrders->rowCount(), 0);
    QVERIFY(w.Toolbar1->findChild<QAction*>("GroupPay")->isEnabled());
    QTest::keyClicks(w.Text1, "*");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QVERIFY(!w.isVisible());
    mainwin::RegisterTaskWindow("frmPay", {});
    VERIFY_BOXES(boxes);
}

void TestGroupCheckoutWindow::tagChoice()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    g.db().exec("UPDATE Prices SET TcEnable = 1 WHERE PriceID = ?", {TestVenue::Massage});
    g.db().exec("INSERT INTO Group_Booking_MultiPrice (BookingNo, PriceID, ItemNum, Guest_Price, Guide_Price) "
                "VALUES (?, ?, 2, 100, 90)",
                {CheckoutVenue::Booking, TestVenue::Goods});
    // PassValue is the window's input and is read during construction, so it must be set first.
    // GroupHandCodes is its output; the marker text shows later whether anything was written.
    PassValue = CheckoutVenue::Booking;
    GroupHandCodes = QStringList{"untouched"};

    {
        frmPaySelect_GroupHandCode w;
        w.show();
        QCOMPARE(w.bookingNoLabel->text(), CheckoutVenue::Booking);
        QCOMPARE(w.cardFields.value("团体名称")->text(), QStringLiteral("阳光旅行团"));
        QCOMPARE(w.cardFields.value("预约上钟数")->text(), QString()); // null
        QCOMPARE(ticks(w), (QStringList{"005", "012", "12A"}));
        // Item names only for commission items; others show their code.
        const int name = w.TDBGrid1->columnIndex("项目名称");
        QCOMPARE(w.TDBGrid1->displayText(name, 0), QStringLiteral("中式足疗"));
        QCOMPARE(w.TDBGrid1->displayText(name, 1), TestVenue::Goods);
        // Its quantity prices still open, by the stored item.
        w.TDBGrid1->setCurrentRow(1);
        w.ShowQuantityPrices();
        QVERIFY(!w.quantityPanel->isHidden());
        QCOMPARE(w.TDBGrid3->rowCount(), 1);

        // Typed tags: exact text only; a ticked one asks before unticking.
        boxes.answer(box::vbOK).answer(box::vbNo).answer(box::vbYes);
        // Step by step: "12" matches neither "012" nor "12A" and gets the message; "12A" and "005"
        // are ticked; the second "12A" is answered No and stays ticked; the third is answered Yes
        // and is unticked. Only 005 remains.
        for (const char* typed : {"12", "12A", "005", "12A", "12A"}) {
            w.Text10->setText(QString::fromLatin1(typed));
            w.Command_Select();
        }
        QCOMPARE(boxes.texts(), (QStringList{"未能找到该手牌号", "是否取消该手牌号的选择？", "是否取消该手牌号的选择？"}));
        QCOMPARE(ticks(w), (QStringList{"005+", "012", "12A"}));
        // Sets every tick rather than toggling it: 005 was ticked already and stays so.
        w.Check_All(true);
        QCOMPARE(ticks(w), (QStringList{"005+", "012+", "12A+"}));
        w.Check_All(false);
        QCOMPARE(ticks(w), (QStringList{"005", "012", "12A"}));
        // Cancelling writes nothing.
        w.List1->item(2)->setCheckState(Qt::Checked);
        w.reject();
        QCOMPARE(GroupHandCodes, QStringList{"untouched"});
    }
    {
        // Ticked out of order, returned in the list's order.
        frmPaySelect_GroupHandCode w;
        w.List1->item(2)->setCheckState(Qt::Checked);
        w.List1->item(0)->setCheckState(Qt::Checked);
        w.Command_OK();
        QCOMPARE(GroupHandCodes, (QStringList{"005", "12A"}));
    }
    VERIFY_BOXES(boxes);
}

// A guide may settle more than 500 tags at once.
void TestGroupCheckoutWindow::tagChoiceHasNoLimit()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    // Adds B1001 to B1520. Starting above 1000 keeps all numbers at four digits, so text order
    // equals number order. With the booking's own tag 021 that makes 521.
    g.db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode, Used) "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 520) "
                "SELECT ?, 'B' || (1000 + i), 0 FROM n",
                {CheckoutVenue::OtherBooking});
    PassValue = CheckoutVenue::OtherBooking;
    frmPaySelect_GroupHandCode w;
    w.Check_All(true);
    w.Command_OK();
    QCOMPARE(GroupHandCodes.size(), 521);
    QCOMPARE(GroupHandCodes.first(), QStringLiteral("021"));
    QCOMPARE(GroupHandCodes.last(), QStringLiteral("B1520"));
    VERIFY_BOXES(boxes);
}

// A booking that is not there: an empty window; confirming returns nothing.
void TestGroupCheckoutWindow::tagChoiceOfMissingBooking()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    PassValue = QStringLiteral("NO-SUCH");
    frmPaySelect_GroupHandCode w;
    QCOMPARE(w.bookingNoLabel->text(), QString());
    QCOMPARE(w.List1->count(), 0);
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
    // Filled beforehand so that an empty result proves confirming overwrote the list, whereas
    // cancelling leaves it alone.
    GroupHandCodes = QStringList{"x"};
    w.Command_OK();
    QVERIFY(GroupHandCodes.isEmpty());
    VERIFY_BOXES(boxes);
}

// Supplies main() with the application object the widgets need. The class with Q_OBJECT is
// declared in this source file, so its generated moc code has to be included below.
QTEST_MAIN(TestGroupCheckoutWindow)
#include "tst_groupcheckout_window.moc"
