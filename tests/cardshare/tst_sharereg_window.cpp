// The issue window against the stand-in's socket: a card read to a printed
// receipt, and the ways a pending request ends — "取 消", the time-out, an
// answer under another GUID, an answer or a connection that comes late. On
// every engine TestDb gives.
#include "IssueNet.h"
#include "PdfText.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "cardshare/windows/frmRemoteCard_Reg.h"
#include "core/LoginState.h"
#include "ui/windows/OwnerButton.h"
#include "LoadedWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

namespace {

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
        w = std::make_unique<frmRemoteCard_Reg>();
        clock = QDateTime::fromString(QStringLiteral("2026-03-02 10:00:00"), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        w->Wait->setServerTime([this] { return clock.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); });
    }
    // Reads the blank card up to its display.
    bool cardShown()
    {
        w->AcceptCardID(IssueNet::Blank);
        return QTest::qWaitFor([&] { return w->LabCard[1]->text() == IssueNet::BlankNo; }, kLoadedWaitMs);
    }
    void typeHolder()
    {
        w->Text2[0]->setText(QStringLiteral(" 赵六 "));
        w->ComSex->setCurrentIndex(2);
        w->Combo2->setCurrentIndex(0); // 01 现金
    }
    QStringList stamped()
    {
        return n.rows(QStringLiteral("SELECT ClientName, UserCode FROM CardShare_Client_OptList "
                                     "WHERE OptType = 81 AND SourceRunTime IS NOT NULL"));
    }
    int regFrames()
    {
        int k = 0;
        for (const auto& f : n.svc->received()) k += f.command == u"CardReg";
        return k;
    }

    IssueNet& n;
    QTemporaryDir dir;
    QDateTime clock;
    std::unique_ptr<frmRemoteCard_Reg> w;
};

} // namespace

class TestShareRegWindow : public QObject {
    Q_OBJECT

private slots:
    void issueToReceipt_data() { ENGINE_DATA(); }
    void issueToReceipt();
    void pendingIssueEnds_data() { ENGINE_DATA(); }
    void pendingIssueEnds();
    void lateConnection_data() { ENGINE_DATA(); }
    void lateConnection();
};

void TestShareRegWindow::issueToReceipt()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.svc->start());
    Window win(n);
    QVERIFY(win.cardShown());
    QCOMPARE(win.w->Label5->text(), QStringLiteral("100"));
    QVERIFY(win.w->Frame2->isEnabled());

    // An empty holder is refused before any question.
    n.boxes.answer(box::vbOK);
    win.w->Command3_Click();
    QCOMPARE(n.boxes.last().text, QStringLiteral("客户名称不能为空"));
    win.typeHolder();
    win.w->Check3[0]->setChecked(true);
    n.boxes.answer(box::vbYes).answer(box::vbOK);
    win.w->Command3_Click();
    QTRY_COMPARE_WITH_TIMEOUT(win.stamped(), QStringList{QStringLiteral("赵六|101")}, kLoadedWaitMs);
    QString body;
    for (const auto& f : n.svc->received())
        if (f.command == u"CardReg") body = f.payload;
    QVERIFY2(body.contains(QStringLiteral("ClientName::赵六@Cut@ReplDay::")) && body.contains(QStringLiteral("ClientSex::1")),
             qPrintable(body));
    const QStringList guid = n.rows(QStringLiteral("SELECT OptGUID FROM CardShare_Client_OptList WHERE OptType = 81"));
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->completed(), guid, kLoadedWaitMs);
    QCOMPARE(n.boxes.texts().mid(1), (QStringList{QStringLiteral("是否确认已收款：100元?"),
                                                  QStringLiteral("发行成功，准备打印")}));
    QVERIFY(pdfText(win.dir.filePath(QStringLiteral("r.pdf"))).contains(QStringLiteral("收款说明：现金(100)")));
    QVERIFY(win.w->LabCard[1]->text().isEmpty()); // ready for the next card
    VERIFY_BOXES(n.boxes);
}

// "取 消" and the time-out end the issue and keep the card and the typing;
// a late answer or one under another GUID stamps nothing.
void TestShareRegWindow::pendingIssueEnds()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.svc->start());
    Window win(n);
    QVERIFY(win.cardShown());
    win.typeHolder();

    // The service refuses: the card stays for another try.
    n.svc->misbehave(QStringLiteral("CardReg"), {Misbehaviour::Refuse, QStringLiteral("该卡已被其他工作站发行")});
    n.boxes.answer(box::vbYes).answer(box::vbOK);
    win.w->Command3_Click();
    QTRY_COMPARE_WITH_TIMEOUT(n.boxes.texts().last(), QStringLiteral("操作失败！\n\n该卡已被其他工作站发行"), kLoadedWaitMs);
    QCOMPARE(win.w->LabCard[1]->text(), IssueNet::BlankNo);
    QVERIFY(win.w->Frame2->isEnabled());

    // Cancel, then the late answer.
    n.svc->misbehave(QStringLiteral("CardReg"), {Misbehaviour::Late, {}, 300});
    n.boxes.answer(box::vbYes);
    win.w->Command3_Click();
    QVERIFY(win.w->Wait->waiting());
    QCOMPARE(win.w->Wait->LabTip->text(), QStringLiteral("发送发行请求"));
    emit win.w->Wait->CmdTip->Click();
    QVERIFY(!win.w->Wait->waiting());
    QCOMPARE(win.w->LabCard[1]->text(), IssueNet::BlankNo);
    QCOMPARE(win.w->Text2[0]->text(), QStringLiteral(" 赵六 "));
    QVERIFY(win.w->Frame2->isEnabled());
    QTest::qWait(500);
    QVERIFY(win.stamped().isEmpty());

    // The service makes the card blank again (it issued it above).
    n.db().exec(QStringLiteral("DELETE FROM CardShare_Client_OptList"));
    QSignalSpy undo(win.w->RC, &RemoteCard_Ctl::CardRegCancelOK);
    const QString prev = n.svc->received().last().identifier;
    win.w->RC->CardReg_Cancel(IssueNet::Blank, IssueNet::BlankNo, M("100"), win.w->RC->GetGUID(), prev);
    QVERIFY(undo.wait(kLoadedWaitMs));

    // An answer under another GUID is not ours: the wait goes on.
    n.svc->misbehave(QStringLiteral("CardReg"), {Misbehaviour::OtherReplyGuid});
    n.boxes.answer(box::vbYes);
    const int sent = win.regFrames();
    win.w->Command3_Click();
    QTRY_COMPARE_WITH_TIMEOUT(win.regFrames(), sent + 1, kLoadedWaitMs);
    QTest::qWait(200);
    QVERIFY(win.w->Wait->waiting());
    QVERIFY(win.stamped().isEmpty());

    // The time-out: 60 s on the server's clock are still waiting, 61 end it.
    win.clock = win.clock.addSecs(60);
    win.w->Wait->TimerCheck_Timer();
    QVERIFY(win.w->Wait->waiting());
    n.boxes.answer(box::vbOK);
    win.clock = win.clock.addSecs(1);
    win.w->Wait->TimerCheck_Timer();
    QVERIFY(!win.w->Wait->waiting());
    QCOMPARE(n.boxes.last().text, QStringLiteral("与远程服务器通信失败，请检查本地服务器程序与网络连接"));
    QCOMPARE(win.w->LabCard[1]->text(), IssueNet::BlankNo);
    QVERIFY(win.w->Frame2->isEnabled() && win.w->Command3->isEnabled());
    QVERIFY(win.stamped().isEmpty());
    VERIFY_BOXES(n.boxes);
}

// "取 消" while connecting: the connection that comes afterwards sends
// nothing and arms no busy panel.
void TestShareRegWindow::lateConnection()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.svc->start());
    Window win(n);
    n.svc->misbehave(QStringLiteral("ClientConnect"), {Misbehaviour::Late, {}, 300});
    QSignalSpy connected(win.w->RC, &RemoteCard_Ctl::ConnectServerOK);
    win.w->AcceptCardID(IssueNet::Blank);
    QCOMPARE(win.w->Wait->LabTip->text(), QStringLiteral("连接到本地服务器"));
    emit win.w->Wait->CmdTip->Click();
    QVERIFY(connected.wait(kLoadedWaitMs));
    QVERIFY(connected.first().at(0).toBool());
    QTest::qWait(200);
    QVERIFY(!win.w->Wait->waiting());
    QVERIFY(win.w->Wait->PicTip->isHidden());
    for (const auto& f : n.svc->received()) QVERIFY(f.command != u"QueryCard");
    VERIFY_BOXES(n.boxes);
}

QTEST_MAIN(TestShareRegWindow)
#include "tst_sharereg_window.moc"
