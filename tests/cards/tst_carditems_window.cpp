// The card items window offscreen: what it shows of the card and the bill,
// the entry panel in quantity and amount modes, and a line's cancel button.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cards/CardPayInfo.h"
#include "cards/windows/RegisterCardWindows.h"
#include "cards/windows/frmRead_Card_Prices.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {

Money m(const char* t) { return Money::parse(QString::fromUtf8(t)); }

const QString Me = TestVenue::CashierCode;
const QString Ws = PricedVenue::Workstation;

// Members are built in declaration order, and v opens on the connection that t shares, so t has to
// stay declared before v. The bill collects the ids of the lines a test adds, and each window is
// opened on that same filter.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), "8001", "01", "500");
        // The pay card records are global to the process, so they are cleared on the way in and
        // again in the destructor; otherwise a card from one test would still sit on the bill of
        // the next. Card 8001 goes into row 2 behind another card, which shows that the window
        // takes its card from the row number passed to it and not simply from the first row.
        cards::ClearPayCards();
        cards::PayCards()[1].CardNo = "7001";
        cards::PayCards()[2].CardNo = "8001";
        cards::PayCards()[2].CardName = QStringLiteral("金卡");
    }
    ~Venue() { cards::ClearPayCards(); }
    db::Database& db() { return t.db(); }
    // Adds one order line and puts its id on the bill. The received amount is also written as the
    // amount due, so a line of "2" and "100" is worth 50 a count. The id has to be read straight
    // after the insert, before another statement on the connection changes it.
    qint64 line(const QString& hand, const QString& priceId, const char* num, const char* recv)
    {
        db().exec("INSERT INTO OrderTemp (UserCode, ComputerName, HandCode, EmpCode, HouseCode, PriceId, ItemNum,"
                  " ShouldMoney, RecvMoney, BG) VALUES (?, ?, ?, '08', '101', ?, ?, ?, ?, '')",
                  {Me, Ws, hand, priceId, m(num).toDb(), m(recv).toDb(), m(recv).toDb()});
        const qint64 id = db().lastInsertId();
        bill.orderIds << id;
        return id;
    }
    // Gives each recorded card use as "line|item|count|money|account money", for example
    // "12|5|1|50|30", so a test can compare whole rows at once. Ordering by line id puts the uses
    // of an earlier line first.
    QStringList uses()
    {
        QStringList out;
        for (const db::Row& r : db().query("SELECT OrderID, CardItem_ID, Use_ItemNum, Use_Money, AccountMoney FROM"
                                           " Card_Item_RecvTemp ORDER BY OrderID"))
            out << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(r.toInt("OrderID"))
                       .arg(r.toInt("CardItem_ID"))
                       .arg(r.money("Use_ItemNum").toString(), r.money("Use_Money").toString(),
                            r.money("AccountMoney").toString());
        return out;
    }

    TestDb t;
    PricedVenue v;
    checkout::BillFilter bill;
};

void clickCell(QTableView* grid, int row, int column)
{
    // visualRect answers in viewport coordinates, so the click below goes to the viewport and not
    // to the table itself. A cell without a visible rectangle fails the check; that leaves only
    // this helper, and the calling test runs on.
    const QRect r = grid->visualRect(grid->model()->index(row, column));
    QVERIFY(r.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

QString cellText(const QStandardItemModel* model, int row, int column) { return model->item(row, column)->text(); }

} // namespace

class TestCardItemsWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the slot named with _data first and then runs the test once for each row it
    // made; here the rows supply the engine name that the test fetches.
    void shown_data() { ENGINE_DATA(); }
    void shown();
    void quantityMode_data() { ENGINE_DATA(); }
    void quantityMode();
    void amountMode_data() { ENGINE_DATA(); }
    void amountMode();
    void registered();
};

// The heading, the card's items and the bill's lines with an amount.
void TestCardItemsWindow::shown()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.line("A01", TestVenue::Massage, "2", "196");
    // An amount of 0 keeps this line out of the lower grid, which is why the line count further
    // down is 1 and not 2.
    v.line("A01", TestVenue::Goods, "1", "0");
    cardvenue::addCardItem(v.db(), "8001", TestVenue::Massage, true, "3", "98",
                           {{"ExpireDate", "2030-06-30 00:00:00"}, {"TimesLimit", "2,3"}, {"AccountMoney", "60"}});
    cardvenue::addCardItem(v.db(), "8001", "999", false, "3", "98"); // no such price: not listed
    // The last argument is the row in the pay card records; the heading's name and number, 金卡 and
    // 8001, come from row 2.
    frmRead_Card_Prices w(v.db(), v.bill, Me, Ws, 2);
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("选择赠送项目"));
    QCOMPARE(w.Label1->text(), QStringLiteral("金卡（8001） 使用（划卡\\赠送）项目明细"));
    QCOMPARE(w.itemsModel->rowCount(), 1);
    QStringList item;
    for (int c = 0; c < w.itemsModel->columnCount(); ++c) item << cellText(w.itemsModel, 0, c);
    QCOMPARE(item, (QStringList{"保健", "中式足疗", "", "3", "98", "60", "3", "2030-06-30", "每周 3 次"}));
    // The third column has no text, only a check box, so its state is compared apart from the
    // texts. It is checked because the item was added as a gift.
    QCOMPARE(w.itemsModel->item(0, 2)->checkState(), Qt::Checked);
    QCOMPARE(w.linesModel->rowCount(), 1);
    QCOMPARE(cellText(w.linesModel, 0, frmRead_Card_Prices::ColPriceName), QStringLiteral("中式足疗"));
    QCOMPARE(cellText(w.linesModel, 0, frmRead_Card_Prices::ColItemNum), QStringLiteral("2"));
    QCOMPARE(cellText(w.linesModel, 0, frmRead_Card_Prices::ColRecvMoney), QStringLiteral("196"));
    QVERIFY(!w.picking());
}

// A line paid with one count through the panel, then taken off again.
void TestCardItemsWindow::quantityMode()
{
    QFETCH(QString, engine);
    Venue v(engine);
    // Two counts for 100 make 50 a count. The items are priced at 40, so the money expected below
    // shows which of the two prices a quantity use is charged at.
    const qint64 l = v.line("A01", TestVenue::Massage, "2", "100");
    const qint64 item = cardvenue::addCardItem(v.db(), "8001", TestVenue::Massage, false, "5", "40",
                                               {{"AccountMoney", m("30").toDb()}});
    const qint64 gift = cardvenue::addCardItem(v.db(), "8001", TestVenue::Massage, true, "1", "40");
    frmRead_Card_Prices w(v.db(), v.bill, Me, Ws, 2);
    w.show();
    // Mouse clicks, key presses and the focus check below need a window that is really on screen,
    // even on an offscreen platform.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ScriptedBoxes boxes;

    clickCell(w.TDBGrid1, 0, frmRead_Card_Prices::ColPick);
    QVERIFY(w.picking());
    QVERIFY(!w.TDBGrid1->isEnabled() && !w.TDBGrid2->isEnabled());
    QCOMPARE(w.Combo1->count(), 2);
    QCOMPARE(w.Combo1->itemText(1), QStringLiteral("中式足疗  (赠送)"));
    QCOMPARE(w.Label3->text(), QStringLiteral("可用数：5"));
    // The proposed count is the smaller of what the item and the line have left: min(5, 2) is 2
    // here, and min(1, 2) is 1 once the gift item is chosen.
    QCOMPARE(w.Text1->text(), QStringLiteral("2")); // the line's two counts
    w.Combo1->setCurrentIndex(1);
    QCOMPARE(w.Label3->text(), QStringLiteral("可用数：1"));
    QCOMPARE(w.Text1->text(), QStringLiteral("1"));
    w.Combo1->setCurrentIndex(0);
    w.Text1->setFocus();
    // The proposed 2 is selected so that the typed 1 replaces it; without this the field could end
    // up holding both digits.
    w.Text1->selectAll();
    QTest::keyClicks(w.Text1, "1");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QVERIFY(w.Command1[0]->hasFocus());
    // The answer is queued before the key press because the question is asked and answered inside
    // that call.
    boxes.answer(box::vbYes);
    QTest::keyClick(w.Command1[0], Qt::Key_Return);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{"是否确认本次划卡或赠送？"});
    // One count is charged at the line's own price, 100 / 2 = 50, and not at the item's 40. The 30
    // is the account money carried over from the item.
    QCOMPARE(v.uses(), QStringList{QStringLiteral("%1|%2|1|50|30").arg(l).arg(item)});
    QVERIFY(!w.picking());
    QVERIFY(w.TDBGrid1->isEnabled());
    QCOMPARE(cellText(w.linesModel, 0, frmRead_Card_Prices::ColCardItems), QStringLiteral("中式足疗"));
    QCOMPARE(cellText(w.linesModel, 0, frmRead_Card_Prices::ColCardMoney), QStringLiteral("50"));
    // Only the card column gets the orange background; the total column keeps no brush although
    // its figures change as well.
    QCOMPARE(w.linesModel->item(0, frmRead_Card_Prices::ColCardCount)->background().color(), QColor(0xFF, 0xC0, 0x80));
    QCOMPARE(w.linesModel->item(0, frmRead_Card_Prices::ColTotalMoney)->background().style(), Qt::NoBrush);

    // The gift item pays the other count; then the line has none left.
    clickCell(w.TDBGrid1, 0, frmRead_Card_Prices::ColPick);
    // The line has one count left and the gift item holds one, so the proposed count is accepted
    // as it stands.
    w.Combo1->setCurrentIndex(1);
    boxes.answer(box::vbYes);
    QTest::mouseClick(w.Command1[0], Qt::LeftButton);
    QCOMPARE(v.uses().size(), 2);
    QCOMPARE(v.uses().at(1), QStringLiteral("%1|%2|1|50|0").arg(l).arg(gift));
    // Both counts are used now, so choosing the line brings a message instead of the panel.
    boxes.answer(box::vbOK);
    clickCell(w.TDBGrid1, 0, frmRead_Card_Prices::ColPick);
    QVERIFY(!w.picking());
    QCOMPARE(boxes.last().text, QStringLiteral("该记录的消费数已赠送完毕"));

    boxes.answer(box::vbYes);
    clickCell(w.TDBGrid1, 0, frmRead_Card_Prices::ColCancel);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QStringLiteral("是否要取消赠送？"));
    // One cancel removes every use of the line, here both the paid count and the gift.
    QVERIFY(v.uses().isEmpty());
    QCOMPARE(cellText(w.linesModel, 0, frmRead_Card_Prices::ColTotalCount), QStringLiteral("0"));
}

// Amount mode: the amount follows the quantity; an amount beyond what the
// line has left is replaced by it and nothing is written until confirmed.
void TestCardItemsWindow::amountMode()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 l = v.line("A01", TestVenue::Massage, "3", "150");
    const qint64 other = v.line("A02", TestVenue::Massage, "3", "60");
    const qint64 item = cardvenue::addCardItem(v.db(), "8001", TestVenue::Massage, false, "5", "40");
    frmRead_Card_Prices w(v.db(), v.bill, Me, Ws, 2);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ScriptedBoxes boxes;
    w.pickForLine(0);
    // isHidden tests the field's own state, while isVisible further down also needs its parents to
    // be shown; the window is therefore already open at this point.
    QVERIFY(w.Text2->isHidden());
    w.Check1->setChecked(true);
    QVERIFY(w.Text2->isVisible());
    QCOMPARE(w.Text1->text(), QStringLiteral("3")); // 150 buys three whole counts at 40
    QCOMPARE(w.Text2->text(), QStringLiteral("120"));
    // Four counts at 40 would come to 160, so the amount stops at the line's 150.
    w.Text1->setText(QStringLiteral("4"));
    QCOMPARE(w.Text2->text(), QStringLiteral("150")); // never beyond the line's amount
    // Changing the quantity rewrites the amount, so the quantity is set first. 2.5 × 40 gives a
    // ceiling of 100, and 100.01 is refused by the smallest step above it.
    w.Text1->setText(QStringLiteral("2.5"));
    w.Text2->setText(QStringLiteral("100.01"));
    boxes.answer(box::vbOK);
    w.confirm();
    QCOMPARE(boxes.last().text, QStringLiteral("使用金额大于卡的（赠送/划卡）单价乘以使用数量，不允许使用！"));
    w.Text2->setText(QStringLiteral("95.5"));
    boxes.answer(box::vbYes);
    w.confirm();
    VERIFY_BOXES(boxes);
    // In amount mode the typed 95.5 is stored as the money used, not a figure worked out from the
    // count.
    QCOMPARE(v.uses(), QStringList{QStringLiteral("%1|%2|2.5|95.5|0").arg(l).arg(item)});
    QVERIFY(!w.picking());
    QVERIFY(!w.Check1->isChecked());

    // Two counts of a line worth 20 each: 70 is more than its 60.
    w.pickForLine(1);
    w.Check1->setChecked(true);
    // 60 / 40 is 1.5, which is cut down to one whole count.
    QCOMPARE(w.Text1->text(), QStringLiteral("1"));
    w.Text1->setText(QStringLiteral("2"));
    QCOMPARE(w.Text2->text(), QStringLiteral("60"));
    // 70 passes the first test, since 2 × 40 is 80, and so reaches the second one against the 60
    // the line has left.
    w.Text2->setText(QStringLiteral("70"));
    boxes.answer(box::vbOK);
    w.confirm();
    QCOMPARE(boxes.last().text, QStringLiteral("该记录可（划卡/赠送）的金额为：60 元,请重新确认！"));
    QCOMPARE(w.Text2->text(), QStringLiteral("60"));
    QVERIFY(w.picking());
    QCOMPARE(v.uses().size(), 1);
    // The first line took 2.5 of the item's 5 counts, so the 2 wanted here are still available.
    boxes.answer(box::vbYes);
    QTest::mouseClick(w.Command1[0], Qt::LeftButton);
    QCOMPARE(v.uses().at(1), QStringLiteral("%1|%2|2|60|0").arg(other).arg(item));
    // 取 消 closes the panel and writes nothing.
    w.pickForLine(1);
    // The line's whole 60 is paid but only two of its three counts are used, and the panel still
    // opens.
    QVERIFY(w.picking());
    QTest::mouseClick(w.Command1[1], Qt::LeftButton);
    QVERIFY(!w.picking());
    QCOMPARE(v.uses().size(), 2);
    VERIFY_BOXES(boxes);
}

void TestCardItemsWindow::registered()
{
    // Registration lasts for the whole process, so the window's absence can be checked only before
    // the call below. A test that registered the card windows earlier in this program would break
    // this line.
    QVERIFY(!mainwin::TaskWindowAvailable(QStringLiteral("frmRead_Card_Prices")));
    cards::RegisterCardWindows();
    QVERIFY(mainwin::TaskWindowAvailable(QStringLiteral("frmRead_Card_Prices")));
}

// The window and its widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestCardItemsWindow)
#include "tst_carditems_window.moc"
