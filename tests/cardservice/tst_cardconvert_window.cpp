// The item conversion window on both engines: a card's items by query, the
// count entry with its refusals, the amount, and a conversion written and
// told; an item without book value cannot be chosen.
#include "ConvertVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cardservice/windows/frmCard_ItemConvertMoney.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace cardservice;

class TestCardConvertWindow : public QObject {
    Q_OBJECT
private slots:
    void convertsChosenUnits_data() { ENGINE_DATA(); }
    void convertsChosenUnits();
};

void TestCardConvertWindow::convertsChosenUnits()
{
    QFETCH(QString, engine);
    ConvertVenue v(engine);
    ScriptedBoxes boxes;
    frmCard_ItemConvertMoney w;
    int affirmCalls = 0;
    w.Affirm = [&affirmCalls] {
        ++affirmCalls;
        return QString();
    };
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    w.Text1->setText(Card);
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QCOMPARE(w.TDBItem->rowCount(), 3);   // the used-up item is not offered
    QCOMPARE(w.Label3->text(), QString("0"));

    // P03 has no book value: refused, the entry stays shut.
    boxes.answer(box::vbOK);
    w.ItemButton_Click(2);
    QCOMPARE(boxes.last().text, QString("该项目的帐面金额小于或等于零，不允许兑换！"));
    QVERIFY(w.Picture1->isHidden());

    // P01: the entry offers the units left; 0.3 is refused, 1.5 taken.
    w.ItemButton_Click(0);
    QVERIFY(!w.Picture1->isHidden());
    QVERIFY(!w.TDBItem->isEnabled());
    QCOMPARE(w.Text2->text(), QString("2"));
    w.Text2->setText("0.3");
    boxes.answer(box::vbOK);
    QTest::mouseClick(w.Command4[0], Qt::LeftButton);
    QCOMPARE(boxes.last().text, QString("兑换数的小数点后必须为0.5"));
    QVERIFY(!w.Picture1->isHidden());
    w.Text2->setText("1.5");
    QTest::mouseClick(w.Command4[0], Qt::LeftButton);
    QVERIFY(w.Picture1->isHidden());
    QCOMPARE(w.Label3->text(), QString("45"));
    QCOMPARE(w.TDBItem->item(0, 5)->text(), QString("1.5"));

    // P02: half a unit; cancelling a second entry keeps the count.
    w.ItemButton_Click(1);
    w.Text2->setText("0.5");
    QTest::mouseClick(w.Command4[0], Qt::LeftButton);
    QCOMPARE(w.Label3->text(), QString("67.5"));
    w.ItemButton_Click(1);
    QCOMPARE(w.Text2->text(), QString("0.5"));
    w.Text2->setText("0");
    QTest::mouseClick(w.Command4[1], Qt::LeftButton);
    QCOMPARE(w.Label3->text(), QString("67.5"));

    VERIFY_BOXES(boxes);
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbNo);   // convert; no printout
    w.TxtRemark->setText("老客户");
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), (QStringList{"是否要确认将项目兑换成金额？", "兑换成功，是否打印报表？"}));
    QCOMPARE(affirmCalls, 0);   // no role list: nobody is asked
    QVERIFY(!w.isVisible());

    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT RemainNum FROM Cards"), QStringList{"167.5"});
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT PriceID, RemainNum FROM Card_Item_Prices ORDER BY PriceID"),
             (QStringList{"P01|0.5", "P02|0", "P03|3", "P04|0"}));
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT ConvertMoney, Remark FROM Card_ItemConvertMoney"),
             QStringList{"67.5|老客户"});
}

QTEST_MAIN(TestCardConvertWindow)
#include "tst_cardconvert_window.moc"
