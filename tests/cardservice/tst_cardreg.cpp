// The issue window offscreen: typed look-up and the card reader's answer,
// the arrears entry, the password prompts, the commit and its receipt.
#include "IssueFixture.h"
#include "PdfText.h"
#include "ScriptedBoxes.h"

#include "cards/CardDialogVars.h"
#include "cardservice/CardReceipt.h"
#include "cardservice/windows/CardPayPanel.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCardAC.h"
#include "cardservice/windows/frmCardReg.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/printing/ReportTemplate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace cardservice;

namespace {

// The card reader's answer to the window's request.
void present(db::Database& db, qint64 requestId, const QString& chip)
{
    db.exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?", {chip, requestId});
}

} // namespace

class TestCardReg : public QObject {
    Q_OBJECT
private slots:
    void lookUpAndReader_data() { ENGINE_DATA(); }
    void lookUpAndReader();
    void passWord();
    void issueAndReceipt_data() { ENGINE_DATA(); }
    void issueAndReceipt();
};

// A typed number and a chip read both look the card up; a number or chip of
// no card, and a card issued already, leave no card shown.
void TestCardReg::lookUpAndReader()
{
    QFETCH(QString, engine);
    IssueVenue v(engine);
    ScriptedBoxes boxes;
    cardvenue::addCard(v.db(), QStringLiteral("C1"), IssueVenue::Type, "10");
    SaveSystemSetup("收银", "贵宾卡发行与充值时是否允许手工输入卡号", "否");
    frmCardReg w;
    w.show();
    QVERIFY(!w.Text1->isEnabled());
    QVERIFY(!w.Command3->isEnabled());
    QCOMPARE(w.Panel->Label5[0]->text(), QStringLiteral("0"));
    QVERIFY(w.Timer1->isPolling());

    // Typing is off, yet the reader fills the box and looks the card up.
    present(v.db(), w.Timer1->requestId(), QStringLiteral("CHIP-P01"));
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QStringLiteral("P01"));
    QCOMPARE(w.Label3[0]->text(), IssueVenue::TypeName);
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("500"));
    QCOMPARE(w.Label3[2]->text(), QStringLiteral("100"));
    QCOMPARE(w.Label3[3]->text(), QStringLiteral("2020-01-01 至 2020-12-31"));
    QCOMPARE(w.Panel->Label5[0]->text(), QStringLiteral("100"));
    QVERIFY(w.Command3->isEnabled());
    QVERIFY(w.Panel->Command4->isEnabled());
    // The first look-up chooses the operators' list.
    QVERIFY(w.Panel->OptSaleUser[0]->isChecked());
    QVERIFY(w.Panel->ComSaleUser->count() > 0);
    // The request is armed again for the next card.
    QCOMPARE(v.rows("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {w.Timer1->requestId()}), QStringList{"null"});

    // A chip of no card empties the box.
    present(v.db(), w.Timer1->requestId(), QStringLiteral("CHIP-NONE"));
    boxes.answer(box::vbOK);
    w.Timer1_Timer();
    QCOMPARE(boxes.last().text, QStringLiteral("此卡不存在"));
    QCOMPARE(boxes.last().title, IssueCaption);
    QCOMPARE(w.Text1->text(), QString());
    QVERIFY(!w.Command3->isEnabled());

    // A card whose type is not on file: no type, no price, nothing to collect, issue allowed.
    v.prepared(QStringLiteral("P09"), QStringLiteral("99"));
    w.Text1->setText(QStringLiteral("P09"));
    w.Command1_Click();
    QCOMPARE(w.Label3[0]->text(), QString());
    QCOMPARE(w.Label3[2]->text(), QString());
    QCOMPARE(w.Panel->Label5[0]->text(), QStringLiteral("0"));
    QVERIFY(w.Command3->isEnabled());

    // The visual-card read asks for this computer only; closing the window takes the request back.
    v.db().exec("INSERT INTO Card_VisualRequest (SendType, SendValue, ComputerName) VALUES ('读卡', '', 'SY-02')");
    w.CmdReadMagnet_Click();
    QCOMPARE(v.rows("SELECT SendType, ComputerName FROM Card_VisualRequest ORDER BY ComputerName"),
             (QStringList{"读卡|SY-01", "读卡|SY-02"}));

    // An issued card, typed.
    w.Text1->setText(QStringLiteral("C1"));
    boxes.answer(box::vbOK);
    w.Command1_Click();
    QCOMPARE(boxes.last().text, CardLostOrIssuedText);
    QCOMPARE(w.Label3[0]->text(), QString());
    QVERIFY(!w.Command3->isEnabled());
    VERIFY_BOXES(boxes);
    w.reject();
    QCOMPARE(v.rows("SELECT ComputerName FROM Card_VisualRequest"), QStringList{"SY-02"});
}

// Two prompts must agree; a cancelled first one changes nothing.
void TestCardReg::passWord()
{
    IssueVenue v(QStringLiteral("sqlite"));
    ScriptedBoxes boxes;
    QStringList typed;
    QStringList prompts;
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Input_PassWord"), [&] {
        prompts << cards::InputPassWord();
        cards::InputPassWord() = typed.takeFirst();
    });
    frmCardReg w;
    w.show();
    typed = QStringList{"abc", "abc"};
    w.CmdSetPwd_Click();
    QCOMPARE(w.Text2[PassWord]->text(), QStringLiteral("abc"));
    QCOMPARE(prompts, (QStringList{"请输入新密码:", "请再输入一次确认新密码:"}));
    typed = QStringList{"xyz", "xyZ"};
    boxes.answer(box::vbOK);
    w.CmdSetPwd_Click();
    QCOMPARE(boxes.last().text, QStringLiteral("两次输入的密码不相同!"));
    QCOMPARE(w.Text2[PassWord]->text(), QStringLiteral("abc"));
    typed = QStringList{""};
    w.CmdSetPwd_Click();
    QCOMPARE(w.Text2[PassWord]->text(), QStringLiteral("abc"));
    QVERIFY(typed.isEmpty());
    VERIFY_BOXES(boxes);
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Input_PassWord"), {});
}

// The arrears entered under a supervisor, the commit, the window cleared
// for the next card, and the receipt of the record just written.
void TestCardReg::issueAndReceipt()
{
    QFETCH(QString, engine);
    IssueVenue v(engine);
    ScriptedBoxes boxes;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
    report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
    report::PrintTarget target;
    target.destination = report::Destination::Pdf;
    target.pdfFile = pdf;
    const report::PrintTarget previous = SetCardReceiptTarget(target);
    SaveSystemSetup("收银", "允许在贵宾卡发行充值时录入欠款的权限ID", "2");
    frmCardReg w;
    int affirmed = 0;
    w.Panel->affirm = [&] { ++affirmed; return TestVenue::SupervisorCode; };
    w.show();
    w.Check3[0]->setChecked(true);
    w.Check3[1]->setChecked(true);

    w.Text1->setText(QStringLiteral("P01"));
    w.Command1_Click();
    const qint64 request = w.Timer1->requestId();
    boxes.answerText(QStringLiteral("40"));
    QTest::mouseClick(w.Panel->Command4, Qt::LeftButton);
    QCOMPARE(affirmed, 1);
    // The supervisor dialog took the reader; the window has its own request again.
    QVERIFY(w.Timer1->requestId() != request);
    QCOMPARE(boxes.last().text, QStringLiteral("请输入欠款金额："));
    QCOMPARE(w.Panel->Label5[1]->text(), QStringLiteral("40"));
    QCOMPARE(w.Panel->Label5[0]->text(), QStringLiteral("60"));

    // Looking the card up again gives the full price back but keeps the
    // arrears: the press is refused until the arrears are entered again.
    w.Command1_Click();
    QCOMPARE(w.Panel->Label5[0]->text(), QStringLiteral("100"));
    QCOMPARE(w.Panel->Label5[1]->text(), QStringLiteral("40"));
    w.Text2[Name]->setText(QStringLiteral("张三"));
    boxes.answer(box::vbYes).answer(box::vbOK);
    QTest::mouseClick(w.Command3, Qt::LeftButton);
    QCOMPARE(boxes.last().text, QStringLiteral("实收加上欠收不等于售价"));
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_ACList"), QStringList{"0"});
    boxes.answerText(QStringLiteral("40"));
    QTest::mouseClick(w.Panel->Command4, Qt::LeftButton);
    QCOMPARE(affirmed, 2);
    QCOMPARE(w.Panel->Label5[0]->text(), QStringLiteral("60"));
    VERIFY_BOXES(boxes);
    boxes.clear();

    const char* typed[HolderFields] = {"张三", "138", "路1号", "备注", "教师", "110", "100000", "a@b.cn", ""};
    for (int i = 0; i < HolderFields - 1; ++i) w.Text2[i]->setText(QString::fromUtf8(typed[i]));
    w.ComSex->setCurrentIndex(1);
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    QTest::mouseClick(w.Command3, Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), (QStringList{"是否确认要发行当前卡？", "是否确认已收款：60元，并欠款：40元 ?", "发行成功"}));
    const QString id = v.db().scalar("SELECT ID FROM Card_ACList WHERE CardNo = 'P01'").toString();
    QCOMPARE(v.rows("SELECT Item_Money, PayMentCode, PayMentList, Remark FROM Card_ACList"),
             QStringList{"60|01|现金(60)|欠收40元"});
    QCOMPARE(v.rows("SELECT SourceID, Cy_Money FROM Other_RecvList"), QStringList{id + "|60"});
    QCOMPARE(v.rows("SELECT ClientName, ClientSex, SaleUser FROM Cards c JOIN Card_ACList a ON a.CardNo = c.CardNo"),
             QStringList{"张三|0|"});
    QCOMPARE(v.rows("SELECT SendType FROM Card_VisualRequest WHERE ComputerName = 'SY-01'"), QStringList{"打印卡信息"});

    // Back to no card; the holder's name, phone, address and remark go, the rest stays.
    QCOMPARE(w.LastCardNo, QStringLiteral("P01"));
    QCOMPARE(w.Text1->text(), QStringLiteral("P01"));
    QVERIFY(!w.Command3->isEnabled());
    QCOMPARE(w.Label3[0]->text(), QString());
    QCOMPARE(w.Text2[Name]->text(), QString());
    QCOMPARE(w.Text2[Remark]->text(), QString());
    QCOMPARE(w.Text2[Profession]->text(), QStringLiteral("教师"));
    QCOMPARE(w.ComSex->currentIndex(), 1);

    const QString printed = pdfText(pdf);
    QVERIFY2(printed.contains(QStringLiteral("收款说明：现金(60)欠款金额：40；")), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("P01")), qPrintable(printed));
    SetCardReceiptTarget(previous);

    // "充 值" with the box emptied tops up the card just issued, and the
    // issue window closes with the top-up window.
    RegisterTopUpWindow();
    w.Text1->clear();
    QString topUpCard;
    QTimer::singleShot(0, [&] {
        if (auto* topUp = qobject_cast<frmCardAC*>(QApplication::activeModalWidget())) {
            topUpCard = topUp->Text1->text();
            topUp->reject();
        }
    });
    w.CmdAC_Click();
    QCOMPARE(topUpCard, QStringLiteral("P01"));
    QVERIFY(!w.isVisible());
    mainwin::RegisterTaskWindow(QStringLiteral("frmCardAC"), {});
}

QTEST_MAIN(TestCardReg)
#include "tst_cardreg.moc"
