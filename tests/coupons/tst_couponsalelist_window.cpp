// The sale list window driven as the cashier does: the own sales of the last
// 12 hours with their type names, a sale reversed by its row's button and
// the list queried again, the button of a reversed row doing nothing; and
// the window registered by name. On each engine of TestDb.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "coupons/CouponReversal.h"
#include "coupons/CouponSellList.h"
#include "coupons/windows/RegisterCouponWindows.h"
#include "coupons/windows/frmCoupon_SellList.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/DateMath.h"
#include "platform/grid/windows/DataGrid.h"

#include <QtTest>

using namespace coupons;

namespace {

// A picture of the window for a look at it (CASHIER_GRAB names a folder).
void grabTo(QWidget& w, const QString& name)
{
    if (qEnvironmentVariableIsEmpty("CASHIER_GRAB")) return;
    w.grab().save(qEnvironmentVariable("CASHIER_GRAB") + "/" + name + ".png");
}

// The column texts of every shown row of `caption`.
QStringList column(grid::DataGrid& g, const char* caption)
{
    QStringList out;
    const int c = g.columnIndex(QString::fromUtf8(caption));
    for (int r = 0; r < g.rowCount(); ++r) out << g.displayText(c, r);
    return out;
}

} // namespace

class TestCouponSaleListWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listAndReverse_data() { ENGINE_DATA(); }
    void listAndReverse();
    void registeredByName();
};

void TestCouponSaleListWindow::listAndReverse()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.share());
    db::Database& d = t.db();
    CurUserCode = TestVenue::CashierCode;
    const QString now = GetServerTime();
    bool ok = false;
    const auto ago = [&](int hours) { return db::datemath::dateAdd(QStringLiteral("hh"), -hours, now, &ok); };
    d.exec("INSERT INTO CouponTypes (TypeID, TypeCode, TypeName, SellPrice, ValueMoney, ValidMonth, ValidType) "
           "VALUES (1, '01', '代金券', 18, 20, 0, 0)");
    const auto sale = [&](const QString& seller, const QString& time, const QString& no) {
        d.exec("INSERT INTO Coupon_Sell (OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, SellTime, Remark) "
               "VALUES ('出售', '', 1, 1, 18, ?, ?, ?)",
               {seller, time, QStringLiteral("出售 %1 等1张优惠券 ").arg(no)});
        const qint64 id = d.lastInsertId();
        d.exec("INSERT INTO Coupons (CouponNo, CouponType, SellID, SellUser, SellTime) VALUES (?, 1, ?, ?, ?)",
               {no, id, seller, time});
        d.exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
               "RecvTime) VALUES (?, '出售优惠券', '01', 1, 18, 18, ?, ?)",
               {id, seller, time});
        return id;
    };
    const qint64 recent = sale(TestVenue::CashierCode, ago(1), "0012");
    sale(TestVenue::CashierCode, ago(13), "0013");
    sale(TestVenue::SupervisorCode, ago(1), "0014");
    const qint64 older = sale(TestVenue::CashierCode, ago(5), "0015");

    ScriptedBoxes boxes;
    frmCoupon_SellList w;
    w.Affirm = [] {
        QTest::qFail("no confirmation is asked", __FILE__, __LINE__);
        return QString();
    };
    QCOMPARE(w.windowTitle(), SellListCaption);
    QCOMPARE(column(*w.TDBGrid1, "ID"), (QStringList{QString::number(older), QString::number(recent)}));
    QCOMPARE(column(*w.TDBGrid1, "优惠券类型"), (QStringList{"代金券", "代金券"}));
    w.show();
    grabTo(w, "frmCoupon_SellList-" + engine);

    // The 5-hour-old sale is refused; the recent one is reversed.
    w.TDBGrid1->setCurrentRow(0);
    boxes.answer(box::vbOK);
    w.TDBGrid1_ButtonClick();
    QCOMPARE(boxes.texts(), QStringList{TooOldText});
    boxes.clear();
    w.TDBGrid1->setCurrentRow(1);
    boxes.answer(box::vbYes).answerText("0012").answer(box::vbOK);
    w.TDBGrid1_ButtonClick();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, ReversalDoneText);
    QCOMPARE(column(*w.TDBGrid1, "操作类型"), (QStringList{"撤消出售", "出售", "出售"}));
    QCOMPARE(column(*w.TDBGrid1, "CancelSourceID"), (QStringList{QString::number(recent), "", ""}));
    QCOMPARE(column(*w.TDBGrid1, "撤消操作员"), (QStringList{TestVenue::CashierCode, "", TestVenue::CashierCode}));
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Other_RecvList WHERE SourceID = ?", {recent}).toInt(), 0);
    grabTo(w, "frmCoupon_SellList-reversed-" + engine);

    // The reversal row and the reversed sale: nothing happens.
    boxes.clear();
    for (int row : {0, 2}) {
        w.TDBGrid1->setCurrentRow(row);
        w.TDBGrid1_ButtonClick();
    }
    QVERIFY(boxes.shown().isEmpty());
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Coupon_Sell").toInt(), 5);
}

void TestCouponSaleListWindow::registeredByName()
{
    QVERIFY(!mainwin::TaskWindowAvailable(QStringLiteral("frmCoupon_SellList")));
    RegisterCouponWindows();
    QVERIFY(mainwin::TaskWindowAvailable(QStringLiteral("frmCoupon_SellList")));
}

QTEST_MAIN(TestCouponSaleListWindow)
#include "tst_couponsalelist_window.moc"
