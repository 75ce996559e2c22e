// The collection window and the reversal window driven as the cashier does:
// a company chosen, its charges ticked, a split and card 8001, the receipt
// printed to a PDF; then the reprint and the reversal from the list. On
// each engine of TestDb.
#include "tst_collection_venue.h"

#include "PdfText.h"
#include "accounts/CollectionReversal.h"
#include "accounts/HandOver.h"
#include "accounts/windows/frmContract_ARRecv.h"
#include "accounts/windows/frmContract_ARRecv_Cancel.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "mainwin/TaskWindows.h"
#include "platform/printing/ReportTemplate.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace accounts;

// QtTest runs initTestCase once, then calls a test's _data slot and runs the test for each row it
// added. Here a row names an engine, which the test fetches to build its own CollectVenue.
class TestCollectionWindow : public QObject {
    Q_OBJECT
private slots:
    // CASHIER_REPORT_DIR is a string macro the build has to define. The folder is set once, ahead
    // of the tests that print.
    void initTestCase() { report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR)); }
    void collectAndReverse_data() { ENGINE_DATA(); }
    void collectAndReverse();
    void receiptFails_data() { ENGINE_DATA(); }
    void receiptFails();
};

// Collects all three charges, 180, as 30 cash and 150 from the card, then reverses it. The card
// balance goes 200, 50, 200, while the gift amount stays at 60 throughout.
void TestCollectionWindow::collectAndReverse()
{
    QFETCH(QString, engine);
    CollectVenue v(engine);
    // Deletes its folder when it goes out of scope, so it is declared at test level to keep the
    // PDF until the last read.
    QTemporaryDir dir;
    report::PrintTarget pdf;
    pdf.destination = report::Destination::Pdf;
    pdf.pdfFile = dir.filePath("receipt.pdf");
    SetCollectionReceiptTarget(pdf);
    // Takes the place of the company picker: it fills the two selection globals at once and opens
    // no window.
    mainwin::RegisterTaskWindow("frmContract_Select", [&] {
        SelContractID = v.company;
        SelContractName = CollectVenue::Company;
    });

    ScriptedBoxes boxes;
    frmContract_ARRecv w;
    // Before a company is chosen, the tick-all box and the card amount are both disabled.
    QVERIFY(!w.Check1->isEnabled());
    QVERIFY(!w.TxtCardPay[0]->isEnabled());
    w.ComContract_Click();
    QCOMPARE(w.TxtContract->text(), CollectVenue::Company);
    QCOMPARE(w.TDBGrid1->rowCount(), 3);
    QVERIFY(w.Check1->isEnabled());
    // Rows count from 0, so this is B002 and the total is 50.
    w.setTicked(1, true);
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("50"));
    // From a partial selection the first click ticks everything, 100 + 50 + 30 = 180. The second
    // clears it, and the third ticks all again for the save below.
    w.Check1->click();
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("180"));
    w.Check1->click();
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("0"));
    w.Check1->click();

    // 30 in cash on the split; the card then covers the 150 left.
    v.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 30, Exchange_Money = 30 WHERE PayMentCode = '01'");
    // The amounts were changed directly in the table, so the control must query again before it
    // shows 30.
    w.MulitiPC_Control1->TDBReQuery();
    QCOMPARE(w.MulitiPC_Control1->TipTxt(), QStringLiteral("本位币合计：30"));
    // Supplies the card number without a reader; it must be set before the click that reads the
    // card.
    w.ReadCard = [] { return CollectVenue::Card; };
    w.CmdSelCard_Click(0);
    QCOMPARE(w.LabCard->text(), CollectVenue::Card);
    QVERIFY(w.CmdSelCard[1]->isVisibleTo(&w));
    // 180 ticked less 30 in the split leaves 150, which the balance of 200 covers, so the gift box
    // stays empty.
    QCOMPARE(w.TxtCardPay[0]->text(), QStringLiteral("150"));
    QCOMPARE(w.TxtCardPay[1]->text(), QString());

    // Answers are queued before the click because the boxes come up inside it: Yes to the
    // question, then OK to the completion message.
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command1_Click(0);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QStringLiteral("挂帐收款操作完成"));
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("0"));
    // 200 - 150 = 50 left on the card.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney FROM Cards"), QStringList{"50|60"});
    // A fresh form: the next collection presents its own card and enters
    // its own split; nothing of this one is charged again.
    QCOMPARE(w.LabCard->text(), QString());
    QVERIFY(!w.CmdSelCard[1]->isVisibleTo(&w));
    for (QLineEdit* box : w.TxtCardPay) {
        QCOMPARE(box->text(), QString());
        QVERIFY(!box->isEnabled());
    }
    QVERIFY(!w.Check1->isChecked());
    QCOMPARE(w.MulitiPC_Control1->TipTxt(), QStringLiteral("本位币合计：0"));
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Recv_Temp_MultiPC WHERE Recv_Money <> 0"), QStringList{"0"});
    // simplified() turns each run of whitespace into one space, so line breaks and padding in the
    // PDF text don't break the matches below.
    const QString receipt = pdfText(pdf.pdfFile).simplified();
    for (const QString& part : {"合约单位挂帐收款单", "合约单位：星海贸易公司", "帐单号：B001 金额：100.00", "帐单号：B003 金额：30.00",
                                "收款金额：180.00", "现金(30) ；贵宾卡付款(150) ；", "收银员：101 王丽娟"})
        QVERIFY2(receipt.contains(part), qPrintable(part + " not in " + receipt));

    // The list: the reprint, then the reversal.
    QFile::remove(pdf.pdfFile);
    frmContract_ARRecv_Cancel list;
    // One collection makes one row with the full 180, however many charges it paid.
    QCOMPARE(list.TDBGrid1->rowCount(), 1);
    QCOMPARE(list.TDBGrid1->item(0, frmContract_ARRecv_Cancel::ColContract)->text(), CollectVenue::Company);
    QCOMPARE(list.TDBGrid1->item(0, frmContract_ARRecv_Cancel::ColMoney)->text(), QStringLiteral("180"));
    qobject_cast<QPushButton*>(list.TDBGrid1->cellWidget(0, frmContract_ARRecv_Cancel::ColPrint))->click();
    QVERIFY(pdfText(pdf.pdfFile).simplified().contains("收款说明：现金(30) ；贵宾卡付款(150) ；"));
    // The same script object serves the reversal, which also asks a question and then reports
    // completion.
    boxes.answer(box::vbYes).answer(box::vbOK);
    qobject_cast<QPushButton*>(list.TDBGrid1->cellWidget(0, frmContract_ARRecv_Cancel::ColCancel))->click();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QStringLiteral("撤消操作完成"));
    QCOMPARE(list.TDBGrid1->rowCount(), 0);
    // The 150 is back on the card: 50 + 150 = 200.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney FROM Cards"), QStringList{"200|60"});
    // All three charges are open again and could be collected once more.
    QCOMPARE(LoadARList(v.db(), v.company).size(), 3);
    // The handler holds a reference to v, which ends with this function, so an empty one replaces
    // it.
    mainwin::RegisterTaskWindow("frmContract_Select", {});
}

// A receipt that cannot be printed is told; the collection stands.
void TestCollectionWindow::receiptFails()
{
    QFETCH(QString, engine);
    CollectVenue v(engine);
    report::PrintTarget pdf;
    pdf.destination = report::Destination::Pdf;
    // The folder does not exist, so the PDF can't be created and printing fails.
    pdf.pdfFile = "/nonexistent-folder/receipt.pdf";
    SetCollectionReceiptTarget(pdf);
    mainwin::RegisterTaskWindow("frmContract_Select", [&] {
        SelContractID = v.company;
        SelContractName = CollectVenue::Company;
    });
    ScriptedBoxes boxes;
    frmContract_ARRecv w;
    w.ComContract_Click();
    // Row 2 is B003, 30, which the cash amount below covers exactly, so no card is needed.
    w.setTicked(2, true);
    v.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 30, Exchange_Money = 30 WHERE PayMentCode = '01'");
    w.MulitiPC_Control1->TDBReQuery();
    // One answer more than in a normal save: Yes to the question, OK to a message, and OK to the
    // print error, which is the last box.
    boxes.answer(box::vbYes).answer(box::vbOK).answer(box::vbOK);
    w.Command1_Click(0);
    VERIFY_BOXES(boxes);
    QVERIFY(boxes.last().text.startsWith("打印报表时出错，原因：\n"));
    // The 30 is still recorded after the failed print, and the list has dropped from three charges
    // to two.
    QCOMPARE(v.rows("SELECT ARMoney FROM Contract_ARRecv"), QStringList{"30"});
    QCOMPARE(w.TDBGrid1->rowCount(), 2);
    mainwin::RegisterTaskWindow("frmContract_Select", {});
}

// The Q_OBJECT class is declared in a .cpp, so its generated moc code must be included here for
// the test to link.
QTEST_MAIN(TestCollectionWindow)
#include "tst_collection_window.moc"
