// The cardless look-up against the stand-in service on both engines: the
// workstation list without this station, the search refusals, the cards
// listed under the chosen workstation, choosing with and without the SMS
// check code (the code's key, the 30-second rule, redeeming once and only
// for its card), and the wait ending with an empty list.
#include "FindNet.h"
#include "cardshare/FindCard.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "cardshare/windows/frmRemoteCard_FindCard.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/grid/windows/DataGrid.h"
#include "ui/windows/OwnerButton.h"
#include "LoadedWait.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

namespace {

struct Look : FindNet {
    explicit Look(const QString& engine, const QStringList& groups = {}) : FindNet(engine, groups)
    {
        svc.addCard(card(2, QStringLiteral("R8001"), QStringLiteral("8001")));
        svc.addCard(card(3, QStringLiteral("W8001"), QStringLiteral("8001"), QStringLiteral("王太太"),
                         QStringLiteral("13900000002")));
        svc.addCard(card(2, QStringLiteral("R8002"), QStringLiteral("8002"), QStringLiteral("李先生"),
                         QStringLiteral("1380000")));
        svc.addCard(card(2, QString(), QStringLiteral("8003"), QStringLiteral("赵先生")));
    }
    void open()
    {
        QVERIFY(svc.start());
        w = std::make_unique<frmRemoteCard_FindCard>();
        w->show();
    }
    // Searches workstation `item` of the list for the typed texts and waits
    // for the answer.
    void search(int item, const QStringList& typed)
    {
        w->Combo1->setCurrentIndex(item);
        for (int i = 0; i < 4; ++i) w->Text1[i]->setText(typed.value(i));
        QSignalSpy answered(w->RC, &RemoteCard_Ctl::QueryCardMulitOK);
        w->Command1_Click();
        QVERIFY(w->Wait->waiting());
        QVERIFY(!w->Picture1->isEnabled());
        QVERIFY(answered.wait(kLoadedWaitMs));
        QVERIFY(!w->Wait->waiting());
    }
    QStringList listed() const
    {
        QStringList out;
        for (const FoundCard& c : w->results()) out << c.cardNo + "/" + c.clientName + "/" + QString::number(c.wkid);
        return out;
    }
    QStringList lookUps() const
    {
        QStringList out;
        for (const cardshare::ShareFrame& f : svc.received())
            if (f.command == u"QueryCardMulit") out << f.payload;
        return out;
    }
    std::unique_ptr<frmRemoteCard_FindCard> w;
};

} // namespace

class TestFindCard : public QObject {
    Q_OBJECT
private slots:
    void searchRefusals_data() { ENGINE_DATA(); }
    void searchRefusals();
    void cardsListed_data() { ENGINE_DATA(); }
    void cardsListed();
    void answerTexts_data() { ENGINE_DATA(); }
    void answerTexts();
    void chooseAtOnce_data() { ENGINE_DATA(); }
    void chooseAtOnce();
    void checkCode_data() { ENGINE_DATA(); }
    void checkCode();
    void codeRules_data() { ENGINE_DATA(); }
    void codeRules();
    void waitEnds_data() { ENGINE_DATA(); }
    void waitEnds();
};

// The list leaves this station out (and, without a number, only ID 0);
// refused searches say why and send nothing.
void TestFindCard::searchRefusals()
{
    QFETCH(QString, engine);
    Look x(engine);
    x.open();
    QCOMPARE(x.w->windowTitle(), QStringLiteral("远程贵宾查询"));
    QCOMPARE(x.w->Combo1->count(), 2);
    QCOMPARE(x.w->Combo1->itemText(0), QStringLiteral("东城店"));
    QCOMPARE(x.w->WKIDList, (QVector<qint32>{2, 3}));
    QCOMPARE(x.w->Combo1->currentIndex(), -1);
    QCOMPARE(LoadOtherWorkstations(x.db(), 0).ids, (QVector<qint32>{1, 2, 3}));

    struct Case { int item; QStringList typed; QString message; };
    const QList<Case> cases{
        {-1, {"8001"}, "请选择卡属工作站"},
        {0, {" ", "  ", "", "\t"}, "请输入任一条件方可查询"},
        {0, {"8001", "O'Neil"}, "条件不能包括有引号"},
        {0, {"", "", "", "\"1\""}, "条件不能包括有引号"},
    };
    for (const Case& c : cases) {
        x.w->Combo1->setCurrentIndex(c.item);
        for (int i = 0; i < 4; ++i) x.w->Text1[i]->setText(c.typed.value(i));
        x.boxes.answer(box::vbOK);
        x.w->Command1_Click();
        QCOMPARE(x.boxes.last().text, c.message);
        QCOMPARE(x.boxes.last().title, QStringLiteral("远程贵宾查询"));
        QVERIFY(!x.w->Wait->waiting());
        QVERIFY(x.w->Picture1->isEnabled());
        QCOMPARE(x.w->Text1[1]->text(), c.typed.value(1)); // the fields stay
    }
    QTest::qWait(50);
    QVERIFY(x.lookUps().isEmpty());
    VERIFY_BOXES(x.boxes);
}

// Trimmed values go out (connecting first); the cards come back under the
// workstation chosen; an answer with Info shows only it; Enter searches.
void TestFindCard::cardsListed()
{
    QFETCH(QString, engine);
    Look x(engine);
    x.open();
    x.search(0, {" 8001 "});
    QCOMPARE(x.lookUps().size(), 1);
    QVERIFY(x.lookUps().first().contains("WKID::2"));
    QVERIFY(x.lookUps().first().contains("CardNo::8001@"));
    QCOMPARE(x.listed(), QStringList{"8001/王先生/2"});
    QCOMPARE(x.w->TDBGrid1->rowCount(), 1);
    QCOMPARE(x.w->TDBGrid1->displayText(x.w->TDBGrid1->columnIndex("结余"), 0), QStringLiteral("1000"));
    QVERIFY(x.w->Picture1->isEnabled());

    // The holder's name at the other workstation, by Enter in a field.
    x.w->Combo1->setCurrentIndex(1);
    x.w->Text1[0]->clear();
    x.w->Text1[1]->setText("王");
    QSignalSpy answered(x.w->RC, &RemoteCard_Ctl::QueryCardMulitOK);
    QTest::keyClick(x.w->Text1[1], Qt::Key_Return);
    QVERIFY(answered.wait(kLoadedWaitMs));
    QCOMPARE(x.listed(), QStringList{"8001/王太太/3"});

    // Nothing found: the service's Info alone, and an empty list.
    x.boxes.answer(box::vbOK);
    x.search(0, {"9999"});
    QCOMPARE(x.boxes.last().text, QStringLiteral("没有找到符合条件的卡"));
    QVERIFY(x.w->results().isEmpty());
    QCOMPARE(x.w->TDBGrid1->rowCount(), 0);
    VERIFY_BOXES(x.boxes);
}

// Texts of an answer without a card number, or empty, are left out; the
// rows carry the chosen workstation, not the answering one.
void TestFindCard::answerTexts()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    RemoteCard_Ctl rc(t.db());
    const QVector<FoundCard> cards = ParseFoundCards(
        rc,
        {"", "CardNo::@Cut@ClientName::无卡号", "junk", "CardNo::7001@Cut@IDCardNo::C7001@Cut@Tele::139",
         "IDCardNo::C7002@Cut@CardNo::7002@Cut@RemainNum::12.50"},
        5);
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards[0].idCardNo, QStringLiteral("C7001"));
    QCOMPARE(cards[0].tele, QStringLiteral("139"));
    QCOMPARE(cards[1].remainNum, QStringLiteral("12.5"));
    QCOMPARE(cards[1].wkid, 5);
    QVERIFY(ParseFoundCards(rc, {}, 5).isEmpty());
    QCOMPARE(SMSCardKey("8001", 3), QStringLiteral("8001WK3"));
}

void TestFindCard::chooseAtOnce()
{
    QFETCH(QString, engine);
    Look x(engine);
    FindCardSMSCheck = 0;
    FindIDCardNo = QStringLiteral("stale");
    x.open();
    QVERIFY(FindIDCardNo.isEmpty()); // emptied on opening
    x.search(0, {"", "先生"});
    QCOMPARE(x.listed(), (QStringList{"8001/王先生/2", "8002/李先生/2", "8003/赵先生/2"}));
    // A card without a chip number cannot be used.
    x.boxes.answer(box::vbOK);
    emit x.w->TDBGrid1->buttonClicked(4, 2);
    QCOMPARE(x.boxes.last().text, QStringLiteral("该卡标识码为空，无法使用！"));
    QVERIFY(x.w->isVisible());
    emit x.w->TDBGrid1->buttonClicked(4, 1);
    QCOMPARE(FindIDCardNo, QStringLiteral("R8002"));
    QCOMPARE(x.w->result(), int(QDialog::Accepted));
    QVERIFY(!x.w->isVisible());
    VERIFY_BOXES(x.boxes);
}

// With the code demanded: the panel, the code sent under the card's key,
// refusals, a wrong code, then the right one closing the window once.
void TestFindCard::checkCode()
{
    QFETCH(QString, engine);
    Look x(engine, {"sms"});
    FindCardSMSCheck = -1;
    x.open();
    x.search(0, {"8001"});
    emit x.w->TDBGrid1->buttonClicked(4, 0);
    QVERIFY(x.w->PicSMS->isVisible());
    QVERIFY(!x.w->Picture1->isEnabled());
    QVERIFY(!x.w->TDBGrid1->isEnabled());
    QVERIFY(FindIDCardNo.isEmpty());

    // Confirming with no code sent; Enter in the empty box does nothing.
    x.w->TxtSMSCheckCode->setText("123456");
    x.boxes.answer(box::vbOK);
    x.w->CmdSMS_Click(0);
    QCOMPARE(x.boxes.last().text, QStringLiteral("验证码出错！"));
    x.w->TxtSMSCheckCode->clear();
    QTest::keyClick(x.w->TxtSMSCheckCode, Qt::Key_Return);
    QCOMPARE(x.boxes.shown().size(), 1);

    // "No" sends nothing; "Yes" sends under the key 8001WK2.
    x.boxes.answer(box::vbNo);
    x.w->CmdSMS_Click(2);
    QCOMPARE(TestDb::rowsOf(x.db(), "SELECT COUNT(*) FROM Temp_CardSMSCheck"), QStringList{"0"});
    x.boxes.answer(box::vbYes).answer(box::vbOK);
    x.w->CmdSMS_Click(2);
    QCOMPARE(x.boxes.last().text, QStringLiteral("验证码发送成功！"));
    const db::RecordSet sent =
        x.db().query("SELECT CardNo, CheckCode, SendUser, ComputerName FROM Temp_CardSMSCheck");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().text("CardNo"), QStringLiteral("8001WK2"));
    QCOMPARE(sent.first().text("SendUser"), TestVenue::CashierCode);
    QCOMPARE(sent.first().text("ComputerName"), QStringLiteral("TILL-1"));
    const QString code = sent.first().text("CheckCode");
    QVERIFY(QRegularExpression("^[1-9][0-9]{5}$").match(code).hasMatch());
    QCOMPARE(TestDb::rowsOf(x.db(), "SELECT CardNo, TelNo, SMSTxt FROM SMS_BatchSend"),
             QStringList{"8001WK2|13800000001|尊敬的顾客,您卡号8001WK2的本次消费验证码：" + code});

    // Again within 30 s: refused.
    x.boxes.answer(box::vbYes).answer(box::vbOK);
    x.w->CmdSMS_Click(2);
    QCOMPARE(x.boxes.last().text, QStringLiteral("同一张卡30秒内不允许重复发送验证码！"));

    // Blanks around the code or a quote make it wrong; the panel stays.
    for (const QString& typed : {" " + code, code + "'"}) {
        x.w->TxtSMSCheckCode->setText(typed);
        x.boxes.answer(box::vbOK);
        x.w->CmdSMS_Click(0);
        QCOMPARE(x.boxes.last().text,
                 typed.contains('\'') ? QStringLiteral("输入了非法字符！") : QStringLiteral("验证码出错！"));
        QVERIFY(x.w->PicSMS->isVisible());
    }
    x.w->TxtSMSCheckCode->setText(code);
    QTest::keyClick(x.w->TxtSMSCheckCode, Qt::Key_Return);
    QCOMPARE(FindIDCardNo, QStringLiteral("R8001"));
    QVERIFY(!x.w->isVisible());
    QCOMPARE(TestDb::rowsOf(x.db(), "SELECT COUNT(*) FROM Temp_CardSMSCheck"), QStringList{"0"});
    VERIFY_BOXES(x.boxes);
}

// The rules of the codes between cards and tills, without the window: the
// key tells cards of one number apart, a code serves only its card and only
// once (also from another till), the life purges, the phone's length, a
// database without the SMS module.
void TestFindCard::codeRules()
{
    QFETCH(QString, engine);
    FindNet x(engine, {"sms"});
    db::Database& db = x.db();
    const QString now = GetServerTime();
    const QString k2 = SMSCardKey("8001", 2), k3 = SMSCardKey("8001", 3);
    QCOMPARE(SendFindCardCode(db, k2, "13800000001", now, "101", "TILL-1"), QStringLiteral("验证码发送成功！"));
    // The same number at another workstation is another card.
    std::unique_ptr<db::Database> till2 = x.t.openAnother();
    QCOMPARE(SendFindCardCode(*till2, k3, "13900000002", now, "102", "TILL-2"), QStringLiteral("验证码发送成功！"));
    QCOMPARE(SendFindCardCode(*till2, k2, "13800000001", now, "102", "TILL-2"),
             QStringLiteral("同一张卡30秒内不允许重复发送验证码！"));
    QCOMPARE(SendFindCardCode(db, SMSCardKey("8002", 2), "1380000", now, "101", "TILL-1"),
             QStringLiteral("该卡未登记合法的手机号码，无法发送验证码！"));
    QCOMPARE(SendFindCardCode(db, SMSCardKey("8004", 2), "abcdefghijk", now, "101", "TILL-1"),
             QStringLiteral("验证码发送成功！"));
    QCOMPARE(SendFindCardCode(db, SMSCardKey("123456789012345678", 2), "13800000001", now, "101", "TILL-1"),
             QStringLiteral("该卡卡号过长，无法发送验证码！"));

    const QString code2 = db.scalar("SELECT CheckCode FROM Temp_CardSMSCheck WHERE CardNo=?", {k2}).toString();
    const QString code3 = db.scalar("SELECT CheckCode FROM Temp_CardSMSCheck WHERE CardNo=?", {k3}).toString();
    QVERIFY(code2 != code3);
    // Another card's code is wrong and stays usable for its card.
    QCOMPARE(ConfirmFindCardCode(db, k2, code3), QStringLiteral("验证码出错！"));
    QCOMPARE(ConfirmFindCardCode(*till2, k2, code2), QString());
    QCOMPARE(ConfirmFindCardCode(db, k2, code2), QStringLiteral("验证码出错！"));
    // Past its life (0 s: everything sent before this second) it is gone.
    SaveSystemSetup(db, "收银", "贵宾卡无卡使用时发送短信验证码的有效时间(秒)", "0");
    db.exec("UPDATE Temp_CardSMSCheck SET SendTime = DATEADD('second', -1, GETDATE())");
    QCOMPARE(ConfirmFindCardCode(db, k3, code3), QStringLiteral("验证码出错！"));
    QCOMPARE(TestDb::rowsOf(db, "SELECT COUNT(*) FROM Temp_CardSMSCheck"), QStringList{"0"});

    // A database without the SMS module.
    FindNet plain(engine);
    QCOMPARE(SendFindCardCode(plain.db(), k2, "13800000001", now, "101", "TILL-1"),
             QStringLiteral("本系统没有短信模块！"));
}

// A cancel, a lost line or a time-out ends the wait with an empty list; the
// window cannot be closed while waiting; the look-up stays pending, so a
// connection completing after a cancel still sends it.
void TestFindCard::waitEnds()
{
    QFETCH(QString, engine);
    Look x(engine);
    x.open();
    x.search(0, {"8001"});
    QCOMPARE(x.w->results().size(), 1);

    x.svc.misbehave("QueryCardMulit", FindNet::how(Misbehaviour::Silent));
    x.w->Command1_Click();
    QTRY_COMPARE_WITH_TIMEOUT(x.lookUps().size(), 2, kLoadedWaitMs);
    QVERIFY(x.w->Wait->PicTip->isVisible());
    QCOMPARE(x.w->Wait->LabTip->text(), QStringLiteral("向远程工作站查询请求"));
    x.w->close();
    QVERIFY(x.w->isVisible());
    QTest::keyClick(x.w.get(), Qt::Key_Escape);
    QVERIFY(x.w->isVisible());
    emit x.w->Wait->CmdTip->Click();
    QVERIFY(!x.w->Wait->waiting());
    QVERIFY(x.w->results().isEmpty());
    QVERIFY(x.w->Picture1->isEnabled());

    // A lost line, even while idle, says so and empties the list.
    x.search(0, {"8001"});
    QCOMPARE(x.w->results().size(), 1);
    x.boxes.answer(box::vbOK);
    x.svc.dropAll();
    QTRY_COMPARE_WITH_TIMEOUT(x.boxes.shown().size(), 1, kLoadedWaitMs);
    QVERIFY(x.boxes.last().text.startsWith(QStringLiteral("与服务端连接时出错，原因：")));
    QVERIFY(x.w->results().isEmpty());

    // Reconnecting: cancelled while connecting, the look-up still goes out
    // once the connection completes, with the fields as they are then.
    x.svc.misbehave("ClientConnect", FindNet::how(Misbehaviour::Late, 300));
    x.w->Text1[0]->setText("8002");
    x.w->Command1_Click();
    QCOMPARE(x.w->Wait->LabTip->text(), QStringLiteral("连接到本地服务器"));
    emit x.w->Wait->CmdTip->Click();
    QTRY_COMPARE_WITH_TIMEOUT(x.lookUps().size(), 4, kLoadedWaitMs);
    QVERIFY(x.lookUps().last().contains("CardNo::8002@"));
    QTRY_COMPARE_WITH_TIMEOUT(x.listed(), QStringList{"8002/李先生/2"}, kLoadedWaitMs);
    x.w->close();
    QVERIFY(!x.w->isVisible());
    VERIFY_BOXES(x.boxes);
}

QTEST_MAIN(TestFindCard)
#include "tst_findcard.moc"
