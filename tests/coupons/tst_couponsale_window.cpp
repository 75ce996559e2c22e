// The coupon sale window: numbers typed with Enter, the template list and
// the amount, the clearing question, the refusals at confirmation, and sales
// paid by one method and split, with the rows written.
#include "CouponVenue.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "coupons/windows/RegisterCouponWindows.h"
#include "coupons/windows/frmCoupon_Sell.h"
#include "mainwin/TaskWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace coupons;

namespace {

// Returns the item texts in the order the box shows them, so a comparison checks the order as well
// as the content.
QStringList entries(QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// Types a number into box `i` and presses Enter.
void enter(frmCoupon_Sell& w, int i, const QString& text)
{
    w.Text1[i]->setFocus();
    // setText replaces what the box holds, so a number refused earlier, such as 12a, is not mixed
    // into the next one.
    w.Text1[i]->setText(text);
    QTest::keyClick(w.Text1[i], Qt::Key_Return);
}

// Drives both boxes as one entry. The second value works as a count in the calls below: 120001
// with 6 lists 120001 to 120006, and 120007 with 1 adds a single number.
void addRange(frmCoupon_Sell& w, const QString& start, const QString& end)
{
    enter(w, 0, start);
    enter(w, 1, end);
}

} // namespace

// Drives the real window against a test database. Answers to message boxes are queued in
// ScriptedBoxes before the action that raises them, and the results are read back from the widgets
// and from the tables. Steps inside a test build on each other: the list, the template and the
// amounts left by one step are the starting point of the next.
class tst_CouponSaleWindow : public QObject {
    Q_OBJECT
private slots:
    void registered()
    {
        RegisterCouponWindows();
        QVERIFY(mainwin::TaskWindowAvailable(QStringLiteral("frmCoupon_Sell")));
    }

    // One method: the list, the templates and the amount as numbers come in,
    // the refusals, the clearing, and a sale written and the window ready
    // for the next.
    void oneMethod_data()
    {
        TestDb::addEngineColumn();
        TestDb::addEngineRows();
    }
    void oneMethod()
    {
        QFETCH(QString, engine);
        CouponVenue c(engine);
        ScriptedBoxes boxes;
        frmCoupon_Sell w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.Combo1->isEnabled());
        QCOMPARE(entries(w.Combo2[0]).first(), QStringLiteral("01 现金"));

        boxes.answer(box::vbOK);
        // Calling the slot directly reaches the refusal whatever the button's state. click() does
        // nothing on a disabled button, and CmdOK is found disabled further down once the list is
        // empty.
        w.CmdOK_Click();
        QCOMPARE(boxes.last().text, QStringLiteral("必须选择出售号码方可确认"));

        boxes.answer(box::vbOK);
        enter(w, 0, "12a");
        QCOMPARE(boxes.last().text, QStringLiteral("号码必须要为数字格式"));
        addRange(w, "120001", "6");
        QCOMPARE(w.List1->count(), 6);
        QCOMPARE(w.List1->item(5)->text(), QStringLiteral("120006"));
        QVERIFY(w.Text1[0]->text().isEmpty() && w.Text1[1]->text().isEmpty());
        QCOMPARE(entries(w.Combo1), (QStringList{"不使用模板", CouponVenue::ThreeMassages, CouponVenue::PairMassage}));
        QCOMPARE(w.LabSellCount->text(), QStringLiteral("6"));
        // Without a template the amount is the sum of the single prices: 480 for 6 coupons, 80
        // each.
        QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("480"));
        w.Combo1->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // test emits it by hand.
        emit w.Combo1->activated(1);
        // The template sells 3 coupons for 200, so 6 coupons are 2 sets and cost 400.
        QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("400"));
        QVERIFY(w.Text2->toPlainText().contains(QStringLiteral("模板售价：200    每份张数：3")));

        boxes.answer(box::vbOK);
        // The first coupon in the list fixes the type for the sale. A number of another type is
        // refused and the list stays at 6.
        addRange(w, "000101", "1");
        QCOMPARE(boxes.last().text, QStringLiteral("号码 000101 选择的第一张优惠券类型不相同，不可以一起出售"));
        QCOMPARE(w.List1->count(), 6);
        addRange(w, "120007", "1");
        // 7 is not a multiple of 3, so the template gives no amount. The question marks stand
        // until the count fits, and the confirmation is refused as well.
        QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("????"));
        boxes.answer(box::vbOK);
        w.CmdOK_Click();
        QCOMPARE(boxes.last().text, QStringLiteral("选择以模板方式出售时，出售的优惠券张数必须是模板设置张数的倍数！"));

        // No keeps all seven numbers. The second click asks again, and Yes empties the list and
        // leaves the check box unchecked.
        boxes.answer(box::vbNo);
        w.Check1->click();
        QCOMPARE(w.List1->count(), 7);
        boxes.answer(box::vbYes);
        w.Check1->click();
        QVERIFY(!w.Check1->isChecked());
        QCOMPARE(boxes.last().text, QStringLiteral("是否要清空已选号码列表？"));
        QCOMPARE(w.List1->count(), 0);
        QVERIFY(!w.Combo1->isEnabled() && !w.CmdOK->isEnabled());

        // The number refused above is accepted now, because the emptied list no longer holds a
        // first coupon of another type. The templates offered change with the type, and 3 coupons
        // at 45 make 135.
        addRange(w, "000101", "3");
        QCOMPARE(entries(w.Combo1), (QStringList{"不使用模板", CouponVenue::TenVouchers}));
        QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("135"));
        // Answers are used in the order queued: Yes for the question, OK for the closing message.
        boxes.answer(box::vbYes).answer(box::vbOK);
        w.CmdOK->click();
        QCOMPARE(boxes.texts().mid(boxes.texts().size() - 2),
                 (QStringList{"是否确认出售优惠券？", "出售操作完成"}));
        VERIFY_BOXES(boxes);
        // The row starts with a bar because TemplateName is empty when no template is chosen. The
        // blank at the end of the remark is part of the stored text.
        QCOMPARE(c.rows("SELECT TemplateName, CouponType, SellCount, RecvMoney, Remark FROM Coupon_Sell"),
                 QStringList{"|1|3|135|出售 000101/000102/000103 等3张优惠券 "});
        QCOMPARE(c.rows("SELECT PayMentCode, Cy_Money, Left_Money FROM Other_RecvList"), QStringList{"01|135|135"});
        QCOMPARE(c.count("SELECT COUNT(*) FROM Coupons WHERE SellTime IS NOT NULL AND EndDate IS NOT NULL"), 3);
        QCOMPARE(w.List1->count(), 0);
        QVERIFY(!w.Combo1->isEnabled() && !w.CmdOK->isEnabled() && w.LabRecvMoney->text().isEmpty());
    }

    // Split: the grid's total must be the amount; the sale books the split's
    // non-zero lines; the grid keeps its amounts afterwards.
    void split_data() { ENGINE_DATA(); }
    void split()
    {
        QFETCH(QString, engine);
        CouponVenue c(engine);
        ScriptedBoxes boxes;
        frmCoupon_Sell w;
        w.show();
        // isVisible() is true for a child only when its window is shown too, so the check on the
        // split grid needs this.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        addRange(w, "2001", "3");
        // Three coupons at 33.3333. The four decimals make the comparison with the split's total
        // exact to the last digit.
        QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("99.9999"));
        w.Check2->click();
        QVERIFY(w.MulitiPC_Control1->isVisible() && !w.Combo2[0]->isEnabled());
        // Writes the amounts straight into the grid's working table, then has the control read
        // them again. The UPDATE reaches only rows already there for this cashier and computer
        // name. Received and exchanged amounts are set equal, so the total is the plain sum.
        auto put = [&](const char* code, const char* amount) {
            c.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = ?, Exchange_Money = ? WHERE PayMentCode = ? "
                        "AND UserCode = ? AND Computer_Name = ?",
                        {m(amount).toDb(), m(amount).toDb(), QString::fromLatin1(code), TestVenue::CashierCode,
                         w.ComputerName});
            w.MulitiPC_Control1->TDBReQuery();
        };
        put("01", "90");
        QCOMPARE(w.MulitiPC_Control1->TipTxt(), QStringLiteral("兑换本位币金额合计：90"));
        // The total is checked after the question has been answered: Yes is used up first, then
        // the refusal takes the OK. 90 is short of 99.9999, and no sale is written.
        boxes.answer(box::vbYes).answer(box::vbOK);
        w.CmdOK->click();
        QCOMPARE(boxes.last().text, QStringLiteral("以多种付款及币种付款时，合计的本位币金额一定要等于收款金额！"));
        QCOMPARE(c.count("SELECT COUNT(*) FROM Coupon_Sell"), 0);
        put("02", "9.9999");
        boxes.answer(box::vbYes).answer(box::vbOK);
        w.CmdOK->click();
        QCOMPARE(boxes.last().text, QStringLiteral("出售操作完成"));
        VERIFY_BOXES(boxes);
        const QString id = c.rows("SELECT ID FROM Coupon_Sell").value(0);
        QCOMPARE(c.rows("SELECT SourceID, PayMentCode, Cy_Money FROM Other_RecvList ORDER BY PayMentCode"),
                 (QStringList{id + "|01|90", id + "|02|9.9999"}));
        QCOMPARE(w.MulitiPC_Control1->TipTxt(), QStringLiteral("兑换本位币金额合计：0"));
        QVERIFY(w.Check2->isChecked());
        // The tip text is back at 0 while the sum taken from the grid is still 99.9999, so after a
        // sale the two must not be read as the same figure.
        QCOMPARE(w.MulitiPC_Control1->CaluExchangeMoney(false), m("99.9999"));
    }
};

QTEST_MAIN(tst_CouponSaleWindow)
#include "tst_couponsale_window.moc"
