// The cancel window against the stand-in's socket: the list, the typed card
// number, the question, the cancellation and its reloaded list, the reprint,
// the authorisation mark, and an answer under another GUID. On every engine
// TestDb gives.
#include "IssueNet.h"
#include "PdfText.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "cardshare/windows/frmRemoteCard_ACCancel.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "ui/windows/OwnerButton.h"
#include "LoadedWait.h"

#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

class TestShareCancelWindow : public QObject {
    Q_OBJECT

private slots:
    void cancelIssue_data() { ENGINE_DATA(); }
    void cancelIssue();
};

void TestShareCancelWindow::cancelIssue()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    CurUserCode = TestVenue::CashierCode;
    ConfirmRequest r = n.issueRequest(n.requestIssue(), Money::fromInt(100));
    const ConfirmResult issued = ConfirmOperation(n.db(), r);
    QCOMPARE(issued.outcome, ConfirmResult::Done);
    cardsharesvc::Card second = *n.svc->card(IssueNet::Blank);
    second.idCardNo = QStringLiteral("R2902");
    second.cardNo = QStringLiteral("2902");
    second.replDay.clear();
    n.svc->addCard(second);
    QSignalSpy reg(n.rc.get(), &RemoteCard_Ctl::CardRegOK);
    const QString g2 = n.rc->GetGUID();
    n.rc->C_RegSellPrice = QStringLiteral("100");
    QCOMPARE(n.rc->CardReg(QStringLiteral("R2902"), QStringLiteral("2902"), g2), QString());
    QVERIFY(reg.wait(kLoadedWaitMs));
    r = n.issueRequest(g2, Money::fromInt(100));
    r.cardNo = QStringLiteral("2902");
    QCOMPARE(ConfirmOperation(n.db(), r).outcome, ConfirmResult::Done);
    // The cashier's role may cancel: no supervisor, and the mark is the cashier's.
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("允许撤消远程贵宾卡充值的权限ID"),
                    QString::number(TestVenue::CashierRole));

    QTemporaryDir dir;
    report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
    report::PrintTarget pdf;
    pdf.destination = report::Destination::Pdf;
    pdf.pdfFile = dir.filePath(QStringLiteral("r.pdf"));
    SetReceiptTarget(pdf);

    PassValue = QStringLiteral("发行");
    frmRemoteCard_ACCancel w;
    QCOMPARE(w.windowTitle(), QStringLiteral("远程贵宾卡发行撤消"));
    QVERIFY(w.TDBGrid1->isColumnHidden(3));
    QCOMPARE(w.TDBGrid1->rowCount(), 2);
    QCOMPARE(w.TDBGrid1->item(0, 2)->text(), QStringLiteral("2902")); // newest first
    QCOMPARE(w.TDBGrid1->item(1, 2)->text(), IssueNet::BlankNo);

    // The reprint.
    n.boxes.answer(box::vbYes);
    w.ReprintRow(1);
    QVERIFY(pdfText(pdf.pdfFile).contains(QStringLiteral("收款说明：现金(100)")));

    // A card number with a blank is refused and nothing is sent.
    const int frames = n.svc->received().size();
    n.boxes.answerText(IssueNet::BlankNo + u' ').answer(box::vbOK);
    w.CancelRow(1);
    QCOMPARE(n.boxes.last().text, QStringLiteral("输入卡号不对，请重新操作！"));
    QCOMPARE(n.svc->received().size(), frames);

    // An answer under another GUID is not ours: the wait goes on.
    n.svc->misbehave(QStringLiteral("CardReg_Cancel"), {Misbehaviour::OtherReplyGuid});
    n.boxes.answerText(IssueNet::BlankNo).answer(box::vbYes);
    w.CancelRow(1);
    QCOMPARE(n.boxes.last().style & box::vbDefaultButton2, int(box::vbDefaultButton2));
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->received().last().command, QStringLiteral("CardReg_Cancel"), kLoadedWaitMs);
    QTest::qWait(200);
    QVERIFY(w.Wait->waiting());
    QVERIFY(!w.TDBGrid1->isEnabled());
    emit w.Wait->CmdTip->Click();
    QVERIFY(w.TDBGrid1->isEnabled());

    // The abandoned row stays listed; the other one is cancelled for real.
    QCOMPARE(w.TDBGrid1->rowCount(), 2);
    n.boxes.answerText(QStringLiteral("2902")).answer(box::vbYes).answer(box::vbOK);
    w.CancelRow(0);
    QTRY_COMPARE_WITH_TIMEOUT(n.boxes.texts().last(), QStringLiteral("撤消操作成功"), kLoadedWaitMs);
    QCOMPARE(w.TDBGrid1->rowCount(), 1);
    QCOMPARE(n.rows(QStringLiteral("SELECT ACSellPrice, Remark FROM CardShare_Client_OptList WHERE OptType = 82 "
                                   "AND SourceRunTime IS NOT NULL")),
             QStringList{QStringLiteral("-100|101授权撤消")});
    QCOMPARE(n.rows(QStringLiteral("SELECT SourceID FROM Other_RecvList")), QStringList{QString::number(issued.id)});
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->completed().size(), 1, kLoadedWaitMs);
    VERIFY_BOXES(n.boxes);
}

QTEST_MAIN(TestShareCancelWindow)
#include "tst_sharecancel_window.moc"
