// The lines kept from the card discount: the list's entries and the window
// that edits them.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cards/CardPayInfo.h"
#include "cards/NoRebateList.h"
#include "cards/windows/RegisterCardWindows.h"
#include "cards/windows/frmRead_Card_NoRebate.h"
#include "mainwin/TaskWindows.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {
Money m(const QString& text) { return Money::parse(text); }
}

class TestNoRebate : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after each data row. The kept list is held in cards::PayCards(), outside
    // the window, so without the reset the second engine's run of window() would start with the
    // entry the first one left behind.
    void cleanup() { cards::ClearPayCards(); }
    void entries_data();
    void entries();
    void checks_data();
    void checks();
    void window_data() { ENGINE_DATA(); }
    void window();
};

void TestNoRebate::entries_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<qint64>("orderId");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("expected");
    // Each entry is written "/line id,quantity/" with its own pair of slashes, so two neighbours
    // meet as "//".
    QTest::newRow("added to an empty list") << "" << qint64(12) << "1.5" << "/12,1.5/";
    QTest::newRow("added after the others") << "/7,1/" << qint64(12) << "2" << "/7,1//12,2/";
    QTest::newRow("replaced in place") << "/7,1//12,1.5//9,3/" << qint64(12) << "2" << "/7,1//12,2//9,3/";
    QTest::newRow("removed by 0") << "/7,1//12,1.5//9,3/" << qint64(12) << "0" << "/7,1//9,3/";
    QTest::newRow("0 without an entry") << "/7,1/" << qint64(12) << "0" << "/7,1/";
    QTest::newRow("line 12 is not line 120") << "/120,3/" << qint64(12) << "1" << "/120,3//12,1/";
    QTest::newRow("line 120 is not line 12") << "/12,1//120,3/" << qint64(120) << "0" << "/12,1/";
}

void TestNoRebate::entries()
{
    QFETCH(QString, list);
    QFETCH(qint64, orderId);
    QFETCH(QString, quantity);
    QFETCH(QString, expected);
    const QString out = cards::WithKeptQuantity(list, orderId, m(quantity));
    QCOMPARE(out, expected);
    // This holds for the removal rows too: a line without an entry reads back as 0, the same
    // quantity that removed it.
    QCOMPARE(cards::KeptQuantity(out, orderId), m(quantity));
    // The other lines keep their quantities.
    for (qint64 other : {qint64(7), qint64(9), qint64(12), qint64(120)})
        if (other != orderId) QCOMPARE(cards::KeptQuantity(out, other), cards::KeptQuantity(list, other));
}

void TestNoRebate::checks_data()
{
    // An empty refusal means that the quantity is accepted.
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("refusal");
    // A line of quantity 3.
    QTest::newRow("2.5") << "2.5" << "";
    QTest::newRow("the whole line") << "3" << "";
    QTest::newRow("0") << "0" << "";
    // 2.3 lies between the steps 2 and 2.5, while 2.5 above passes as five halves. The two rows
    // below use whole numbers, so only the sign and the upper limit of 3 can refuse them.
    QTest::newRow("2.3") << "2.3" << "数量必须为0.5或1的倍数";
    QTest::newRow("-1") << "-1" << "数量不能小于零！";
    QTest::newRow("4") << "4" << "数量不能大于实际数量";
}

void TestNoRebate::checks()
{
    QFETCH(QString, quantity);
    QFETCH(QString, refusal);
    QCOMPARE(cards::CheckKeptQuantity(m(quantity), m("3")), refusal);
}

void TestNoRebate::window()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = t.db();
    // The ticket's price allows no discount, so its line has nothing to be kept from and must stay
    // out of the grid.
    d.exec("UPDATE Prices SET BrokeEnable = 0 WHERE PriceID = ?", {TestVenue::Ticket});
    auto line = [&](const QString& hand, const QString& item, const QString& num) {
        d.exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney) VALUES (?, ?, ?, ?, 100, 100)",
               {TestVenue::CashierCode, hand, item, m(num).toDb()});
        return d.lastInsertId();
    };
    // The A02 line goes in before the A01 line and so gets the smaller id. The grid's order by
    // hand tag then differs from the order by id.
    const qint64 a02 = line("A02", TestVenue::Massage, "2");
    line("A01", TestVenue::Goods, "0");   // no quantity
    line("A01", TestVenue::Ticket, "1");  // no discount allowed
    const qint64 a01 = line("A01", TestVenue::Massage, "3");
    line("A03", TestVenue::Massage, "1"); // not on this bill
    checkout::BillFilter bill;
    // a02 + 1 and a02 + 2 are the no-quantity and the ticket lines, which relies on consecutive
    // ids: insert nothing between these calls. Both belong to the bill, so the window itself has
    // to filter them out, leaving two rows.
    bill.orderIds = {a02, a02 + 1, a02 + 2, a01};

    ScriptedBoxes boxes;
    auto w = std::make_unique<frmRead_Card_NoRebate>(d, bill);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->model->rowCount(), 2);
    QCOMPARE(w->model->item(0, frmRead_Card_NoRebate::ColOrderID)->text(), QString::number(a01)); // by hand tag
    QCOMPARE(w->model->item(1, frmRead_Card_NoRebate::ColOrderID)->text(), QString::number(a02));

    // Clicks the middle of the row's button cell. The cell needs a laid-out position, hence the
    // wait for exposure above.
    auto click = [&](int row) {
        const QRect r = w->TDBGrid1->visualRect(w->model->index(row, frmRead_Card_NoRebate::ColButton));
        QTest::mouseClick(w->TDBGrid1->viewport(), Qt::LeftButton, {}, r.center());
    };
    auto store = [&](const QString& typed) {
        w->Text1->setText(typed);
        QTest::mouseClick(w->Command1[0], Qt::LeftButton);
    };
    auto kept = [&](int row) { return w->model->item(row, frmRead_Card_NoRebate::ColKept)->text(); };
    auto coloured = [&](int row) {
        return w->model->item(row, frmRead_Card_NoRebate::ColPriceName)->data(Qt::BackgroundRole).isValid();
    };

    // The panel offers the whole quantity first.
    click(0);
    QVERIFY(w->Picture1->isVisible());
    QVERIFY(!w->TDBGrid1->isEnabled());
    QCOMPARE(w->Text1->text(), QString("3"));
    // The reply is queued before the click, because the message box asks for it while the click is
    // still being handled.
    boxes.answer(box::vbOK);
    store("2.3");
    QCOMPARE(boxes.texts(), QStringList{"数量必须为0.5或1的倍数"});
    QCOMPARE(boxes.last().title, QString("定义不折扣的项目及数量"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QVERIFY(w->Picture1->isVisible());
    // The refused 2.3 must not reach the list, which is kept in entry 0 of PayCards.
    QVERIFY(cards::PayCards()[0].NoRebateList.isEmpty());
    store("2.5");
    QVERIFY(!w->Picture1->isVisible());
    QVERIFY(w->TDBGrid1->isEnabled());
    QCOMPARE(cards::PayCards()[0].NoRebateList, QString("/%1,2.5/").arg(a01));
    QCOMPARE(kept(0), QString("2.5"));
    QVERIFY(coloured(0));
    QVERIFY(!coloured(1));

    // The panel offers the kept quantity; cancelling changes nothing.
    click(0);
    QCOMPARE(w->Text1->text(), QString("2.5"));
    w->Text1->setText("1");
    QTest::mouseClick(w->Command1[1], Qt::LeftButton);
    QCOMPARE(cards::PayCards()[0].NoRebateList, QString("/%1,2.5/").arg(a01));

    click(1);
    store("1");
    QCOMPARE(cards::PayCards()[0].NoRebateList, QString("/%1,2.5//%2,1/").arg(a01).arg(a02));
    // Destroying the window shows that the entries outlive it.
    w.reset();

    // Opened again, through its name: the kept quantities and colours stand.
    cards::RegisterCardWindows();
    QVERIFY(mainwin::TaskWindowAvailable("frmRead_Card_NoRebate"));
    w = std::make_unique<frmRead_Card_NoRebate>(d, bill);
    QCOMPARE(kept(0), QString("2.5"));
    QCOMPARE(kept(1), QString("1"));
    QVERIFY(coloured(0) && coloured(1));
    // This second window is not shown by the test, so the button's handler is called directly
    // instead of clicking at a cell position.
    w->TDBGrid1_ButtonClick(0);
    store("0");
    // Storing 0 drops the first line's entry and leaves the other's; the cell goes blank rather
    // than showing 0, and the colour goes with it.
    QCOMPARE(cards::PayCards()[0].NoRebateList, QString("/%1,1/").arg(a02));
    QCOMPARE(kept(0), QString());
    QVERIFY(!coloured(0));
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestNoRebate)
#include "tst_norebate.moc"
