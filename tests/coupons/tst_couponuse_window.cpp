// The coupon entry dialog: the keyboard's Enter and "+", refusals keeping
// the typed text, removal by double click, cancel; and the checkout's coupon
// button through the dialog to a settled bill whose coupons are marked used.
#include "PayWindowDriver.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/Migrations.h"
#include "checkout/PayRecords.h"
#include "checkout/windows/frmPay.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "coupons/windows/RegisterCouponWindows.h"
#include "coupons/windows/frmRead_Coupon.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/SelectOrders.h"
#include "platform/printing/Printing.h"
#include "platform/printing/ReportTemplate.h"
#include "receipts/printing/ReceiptPrint.h"
#include "settlement/windows/SettleCommand.h"
#include "venue/DemoVenue.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

using coupons::frmRead_Coupon;

namespace {

const QString Caption = QStringLiteral("结帐       --- 101");
const QString CouponMethod = QStringLiteral("16");

// The checkout's venue: the priced venue after the upgrade, a coupon
// payment method, two coupon types and sold coupons. The server's clock is
// pinned (TestDb::pinClock): a coupon's last day is judged on the day of the
// code's own reading of the clock, which is then the day laid out here.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        if (!MergeCurrency(db())) qFatal("currency merge failed");
        LoadSystemSet();
        receipts::RegisterReceipts();
        settlement::RegisterSettleCommand();
        coupons::RegisterCouponWindows();
        previous = report::setPreviewHandler([](QTextDocument&, QPagedPaintDevice&, const report::PrintTarget&) {});
        SaveSystemSetup(QStringLiteral("printsys"), QStringLiteral("print"), QStringLiteral("2")); // no receipt
        LastPay.clear();
        OrderTempWhere.clear();
        checkout::ResetCouponsRecord();
        venue::addPayMent(db(), CouponMethod, QStringLiteral("优惠券金额"));
        db().exec("INSERT INTO CouponTypes (TypeID, TypeName, SellPrice, ValueMoney) VALUES (1, '代金券', 45, 50),"
                  " (2, '小额券', 18, 20)");
        const QString today = t.pinClock().toString(Qt::ISODate).left(10);
        coupon("0001", 1, QDate::fromString(today, Qt::ISODate).addDays(1).toString(Qt::ISODate));
        coupon("0002", 2, {});
        coupon("0003", 1, today); // ends at the first moment of today
        coupon("0004", 1, {});    // not chosen
    }
    ~Venue() { report::setPreviewHandler(previous); }
    db::Database& db() { return t.db(); }
    void coupon(const QString& no, int type, const QVariant& endDate)
    {
        db().exec("INSERT INTO Coupons (CouponNo, CouponType, SellTime, EndDate) VALUES (?, ?, '2024-03-01 10:00:00', ?)",
                  {no, type, endDate});
    }
    QStringList rows(const QString& sql, const QVariantList& params = {}) { return TestDb::rowsOf(db(), sql, params); }
    // Tag A01 with a drink of 60 and a ticket of 68, taken into the working bill.
    void selectTag()
    {
        PricedVenue::Pending drink;
        drink.money = QStringLiteral("60");
        v.addPending(drink);
        PricedVenue::Pending ticket;
        ticket.price = TestVenue::Ticket;
        ticket.money = QStringLiteral("68");
        v.addPending(ticket);
        mainwin::SelectOrders(TestVenue::HandTag, {}, false, Caption);
        for (const db::Row& row : v.workingBill()) OrderTempWhere << row.toInt("OrderID");
    }

    TestDb t;
    PricedVenue v;
    report::PrintDevice previous;
};

// Types into the dialog's number box and presses Enter.
void typeNumber(frmRead_Coupon& d, const QString& text)
{
    d.Text1->setFocus();
    d.Text1->selectAll();
    QTest::keyClicks(d.Text1, text);
    QTest::keyClick(d.Text1, Qt::Key_Return);
}

// Runs `drive` on the coupon dialog once it is the modal window.
void whenDialogOpens(std::function<void(frmRead_Coupon&)> drive)
{
    QTimer::singleShot(0, [drive] {
        auto* d = qobject_cast<frmRead_Coupon*>(QApplication::activeModalWidget());
        if (!d) qFatal("the coupon dialog did not open");
        drive(*d);
        if (d->isVisible()) d->reject();
    });
}

} // namespace

class tst_CouponUseWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyboard_data() { ENGINE_DATA(); }
    void keyboard();
    void checkoutSettlesWithCoupons_data() { ENGINE_DATA(); }
    void checkoutSettlesWithCoupons();
};

// Enter in an empty box does nothing; "+" with an empty list refuses and
// leaves the box empty; a refused number stays selected; a double click asks
// before taking a number off; cancel hands nothing over.
void tst_CouponUseWindow::keyboard()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    frmRead_Coupon d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QCOMPARE(d.windowTitle(), QStringLiteral("录入优惠券"));
    QCOMPARE(d.LabCount->text(), QStringLiteral("总共选择了 0 张优惠券"));
    QVERIFY(d.Text1->hasFocus());

    QTest::keyClick(d.Text1, Qt::Key_Return);
    QCOMPARE(boxes.shown().size(), 0);
    boxes.answer(box::vbOK);
    typeNumber(d, "+");
    QCOMPARE(boxes.last().text, QStringLiteral("请选择优惠券"));
    QCOMPARE(boxes.last().title, QStringLiteral("录入优惠券"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(d.Text1->text(), QString());

    boxes.answer(box::vbOK);
    typeNumber(d, "0003"); // its validity ended at the first moment of today
    QCOMPARE(boxes.last().text, QStringLiteral("号码 0003 已过有效期，不允许使用！"));
    QApplication::processEvents();
    QCOMPARE(d.Text1->selectedText(), QStringLiteral("0003"));
    QCOMPARE(d.List1->count(), 0);

    for (const char* no : {"0001", "0002"}) typeNumber(d, no);
    QCOMPARE(d.Text1->text(), QString());
    QCOMPARE(d.LabCount->text(), QStringLiteral("总共选择了 2 张优惠券"));

    d.List1->setCurrentRow(0);
    boxes.answer(box::vbNo).answer(box::vbYes);
    d.List1_DblClick();
    QCOMPARE(d.List1->count(), 2);
    d.List1_DblClick();
    QCOMPARE(boxes.last().text, QStringLiteral("是否要取消号码 0001 ？"));
    QCOMPARE(boxes.last().style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1);
    QCOMPARE(d.List1->count(), 1);
    QCOMPARE(d.List1->item(0)->text(), QStringLiteral("0002"));
    QCOMPARE(d.LabCount->text(), QStringLiteral("总共选择了 1 张优惠券"));

    d.Command1[1]->click();
    QVERIFY(!d.isVisible());
    QCOMPARE(PayCoupons.Count, 0);
    QCOMPARE(PayCoupons.TotalMoney, Money());
    VERIFY_BOXES(boxes);
}

// The checkout's coupon button opens the dialog by name; two coupons taken
// with "+" fill the coupon boxes and lower the amount due; the bill settled
// in cash for the rest books the coupons' face value on the coupon method
// and marks exactly those coupons used by the bill.
void tst_CouponUseWindow::checkoutSettlesWithCoupons()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.selectTag();
    frmPay w;
    open(w);
    const Money total = Money::parse(w.LabRecvMoney->text());
    QCOMPARE(total, Money::fromInt(128));

    whenDialogOpens([](frmRead_Coupon& d) {
        for (const char* no : {"0002", "0001"}) typeNumber(d, no);
        typeNumber(d, "+");
    });
    w.Command2_Click();
    QCOMPARE(PayCoupons.Count, 2);
    QCOMPARE(PayCoupons.TotalMoney, Money::fromInt(70));
    QCOMPARE(PayCoupons.CouponNo[0], QStringLiteral("0002"));
    QCOMPARE(PayCoupons.TypeName[1], QStringLiteral("代金券"));
    QCOMPARE(w.Text7[0]->text(), QStringLiteral("0002等2张优惠券"));
    QCOMPARE(w.Text7[1]->text(), QStringLiteral("70"));
    QCOMPARE(Money::parse(w.Text4[0]->text()), Money::fromInt(58));

    w.Text4[0]->setFocus();
    QApplication::processEvents();
    QTest::keyClick(w.Text4[0], Qt::Key_Return);
    boxes.answer(box::vbYes);
    QTest::keyClick(w.Text4[1], Qt::Key_Return);
    VERIFY_BOXES(boxes);
    QVERIFY(w.BillPaid);

    const QStringList bill = v.rows("SELECT BillID, RecvTime FROM Bills");
    QCOMPARE(bill.size(), 1);
    const QString billId = bill.first().section(u'|', 0, 0);
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money FROM Bills_Currency WHERE BillID = ? ORDER BY PayMentCode", {billId}),
             (QStringList{TestVenue::Cash + "|58", CouponMethod + "|70"}));
    const QString used = billId + "|" + TestVenue::CashierCode + "|" + bill.first().section(u'|', 1);
    QCOMPARE(v.rows("SELECT CouponNo, RecvBillID, RecvUser, RecvTime FROM Coupons ORDER BY CouponNo"),
             (QStringList{"0001|" + used, "0002|" + used, "0003|null|null|null", "0004|null|null|null"}));
}

QTEST_MAIN(tst_CouponUseWindow)
#include "tst_couponuse_window.moc"
