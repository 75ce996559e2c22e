// The top-up window against the stand-in's socket: the card, its owner's
// templates one request each, a top-up by template with a mobile part and
// its receipt, "手机支付" pressed twice, and "取 消" with a late answer.
#include "IssueNet.h"
#include "PdfText.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "cardshare/windows/frmRemoteCard_AC.h"
#include "checkout/PayRecords.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerButton.h"
#include "LoadedWait.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

namespace {

// Sets the globals for cashier, station name and receipt target before the top-up window is built,
// and sends receipts to a PDF in a folder of its own so that a test can read back what was
// printed. It holds the IssueNet by reference, so the net has to be declared first and outlive it.
struct Window {
    explicit Window(IssueNet& n) : n(n)
    {
        CurUserCode = TestVenue::CashierCode;
        PCName = QStringLiteral("PC1");
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        report::PrintTarget pdf;
        pdf.destination = report::Destination::Pdf;
        pdf.pdfFile = dir.filePath(QStringLiteral("r.pdf"));
        SetReceiptTarget(pdf);
        w = std::make_unique<frmRemoteCard_AC>();
    }
    bool cardWithTemplates()
    {
        w->AcceptCardID(IssueNet::Chip);
        // Both conditions matter: the templates arrive one per answer, and reaching the count does
        // not by itself show that the wait panel has been released. The count has to be exactly 3,
        // so a test that adds templates needs its own wait.
        return QTest::qWaitFor([&] { return w->templateCount() == 3 && !w->Wait->waiting(); }, kLoadedWaitMs);
    }
    IssueNet& n;
    QTemporaryDir dir;
    // Declared last and so destroyed first, while the temporary folder for the PDF still exists.
    std::unique_ptr<frmRemoteCard_AC> w;
};

} // namespace

class TestShareAcWindow : public QObject {
    Q_OBJECT

private slots:
    void topUpWithMobilePart_data() { ENGINE_DATA(); }
    void topUpWithMobilePart();
    void everyTemplateKept();
    void cancelAndLateAnswer_data() { ENGINE_DATA(); }
    void cancelAndLateAnswer();
};

void TestShareAcWindow::topUpWithMobilePart()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.svc->start());
    // Ties WeChat to payment code 05, the code the mobile line is expected under below.
    n.db().exec(QStringLiteral("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName) VALUES ('微信', '05', '商户')"));
    const qint64 order = n.paidOrder("200");
    Window win(n);
    QVERIFY(win.cardWithTemplates());
    QStringList indexes;
    // Other commands are received too, so they are filtered out. The section runs from the marker
    // to the end of the payload, so anything after the index would also fail the comparison.
    for (const auto& f : n.svc->received())
        if (f.command == u"QueryAcTemplate") indexes << f.payload.section(QStringLiteral("RecordIndex::"), 1);
    QCOMPARE(indexes, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    QCOMPARE(win.w->Combo1->currentText(), QStringLiteral("充500送50"));
    QCOMPARE(win.w->Label4->text(), QStringLiteral("500"));
    QCOMPARE(win.w->Label5->text(), QStringLiteral("500"));

    // The mobile window picks one order of 200; pressed again, the whole
    // 500 is offered once more.
    QList<Money> offered;
    // Takes the place of the mobile payment window: it notes the amount offered in MobilePayMoney
    // and leaves its choice in MobilePays, where the top-up window picks it up.
    mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), [&] {
        offered << MobilePayMoney;
        MobilePays = {MobilePayItem{static_cast<qint32>(order), 1, M("200")}};
    });
    win.w->Combo2->setCurrentIndex(0);
    win.w->CmdMobilePay_Click();
    QCOMPARE(win.w->Label5->text(), QStringLiteral("300"));
    // The second choice replaces the first instead of adding to it: 500 is offered again, not 300,
    // and 500 - 200 leaves 300, not 100.
    win.w->CmdMobilePay_Click();
    QCOMPARE(offered, (QList<Money>{M("500"), M("500")}));
    QCOMPARE(win.w->Label5->text(), QStringLiteral("300"));

    // Answers are queued before the click, in the order the boxes come: Yes to the question, OK to
    // the success message.
    n.boxes.answer(box::vbYes).answer(box::vbOK);
    win.w->Command3_Click();
    // The answer comes over the socket after the click has returned, so the row is polled for. A
    // filled SourceRunTime marks it as confirmed.
    QTRY_COMPARE_WITH_TIMEOUT(n.rows(QStringLiteral("SELECT ACTemplateID, ACSellPrice, GainMoney, GainGiftMoney, Cu_CardMoney, "
                                       "Cu_GiftMoney FROM CardShare_Client_OptList WHERE SourceRunTime IS NOT NULL")),
                 QStringList{QStringLiteral("7|500|500|50|1500|150")}, kLoadedWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(n.boxes.texts().last(), QStringLiteral("充值成功，准备打印"), kLoadedWaitMs);
    // The 500 is split into 300 under the method box's code and 200 under the mobile one.
    QCOMPARE(n.rows(QStringLiteral("SELECT PayMentCode, Cy_Money FROM Other_RecvList ORDER BY PayMentCode")),
             (QStringList{QStringLiteral("01|300"), QStringLiteral("05|200")}));
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM MobilePay_List WHERE Recv_Type = '远程贵宾卡充值'")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(pdfText(win.dir.filePath(QStringLiteral("r.pdf"))).contains(QStringLiteral("收款说明：现金(300)、微信支付(200)")), kLoadedWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->completed().size(), 1, kLoadedWaitMs); // the station does not wait for it to arrive
    QVERIFY(win.w->LabCard[1]->text().isEmpty());
    // The handler refers to locals of this test, so it is replaced by an empty one before they go
    // out of scope.
    mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), {});
    VERIFY_BOXES(n.boxes);
}

void TestShareAcWindow::cancelAndLateAnswer()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.svc->start());
    Window win(n);
    QVERIFY(win.cardWithTemplates());
    win.w->Option1[1]->click();
    win.w->TxtCustom_AcMoney->setText(QStringLiteral("abc"));
    // The bad amount costs one message and no question. The card stays loaded, so the next attempt
    // goes on without entering it again.
    n.boxes.answer(box::vbOK);
    win.w->Command3_Click();
    QCOMPARE(n.boxes.last().text, QStringLiteral("输入的充值金额应为数字"));
    QCOMPARE(n.boxes.last().iconOf(), int(box::vbExclamation));

    win.w->TxtCustom_AcMoney->setText(QStringLiteral("88"));
    win.w->Combo2->setCurrentIndex(0);
    n.svc->misbehave(QStringLiteral("CardAC"), {Misbehaviour::Late, {}, 300});
    n.boxes.answer(box::vbYes);
    win.w->Command3_Click();
    QVERIFY(win.w->Wait->waiting());
    QTRY_VERIFY_WITH_TIMEOUT(n.svc->received().last().payload.contains(QStringLiteral("AcTempLate_ID::0@Cut@AcTempLate_Name::@Cut@")), kLoadedWaitMs);
    emit win.w->Wait->CmdTip->Click();
    QVERIFY(win.w->LabCard[1]->text().isEmpty()); // the top-up window resets
    // Leaves time for the late answer to arrive. Checked at once, the counts would prove nothing
    // about how it is handled.
    QTest::qWait(500);
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE SourceRunTime IS NOT NULL")), 0);
    // The requested row stays in the table, but unconfirmed.
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM CardShare_Client_OptList")), 1);
    VERIFY_BOXES(n.boxes);
}

// More templates than the older window's table of 101 rows held: every one
// is listed and can be chosen.
void TestShareAcWindow::everyTemplateKept()
{
    IssueNet n(TestDb::engines().first());
    for (int i = 0; i < 100; ++i)
        n.svc->addTemplate({2, 100 + i, QStringLiteral("模板%1").arg(i), Money::fromInt(10 + i), Money::fromInt(10 + i),
                            Money(), Money(), 0, QString()});
    QVERIFY(n.svc->start());
    Window win(n);
    win.w->AcceptCardID(IssueNet::Chip);
    QVERIFY(QTest::qWaitFor([&] { return win.w->templateCount() == 103 && !win.w->Wait->waiting(); }, kLoadedWaitMs));
    win.w->Combo1->setCurrentIndex(102);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test emits it itself.
    emit win.w->Combo1->activated(102);
    // Index 102 is the last template added, i = 99, priced 10 + 99 = 109.
    QCOMPARE(win.w->Label4->text(), QStringLiteral("109"));
    VERIFY_BOXES(n.boxes);
}

QTEST_MAIN(TestShareAcWindow)
#include "tst_shareac_window.moc"
