// The shared-card checkout window against the stand-in service, over a bill
// of its own: a card identified, its discount and proposed amounts, a debit
// confirmed into the bill's vouchers and cancelled from the list, a reply
// that does not match refused with nothing confirmed, the debit's checks,
// and a voucher chosen from the choice window.
#include "PayNet.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "checkout/PayRecords.h"
#include "cards/windows/frmCard_Input_PassWord.h"
#include "core/SystemSetup.h"
#include "cardshare/windows/frmPay_RemoteCard.h"
#include "cardshare/windows/frmPay_RemoteCard_SelList.h"
#include "platform/grid/windows/DataGrid.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

using namespace cardshare;
using cardsharesvc::Misbehaviour;
using paynet::Net;
using payrows::m;

namespace {

// A bill of 100: the shared card's rate prices it; the amount still due is
// what the hand-over has not covered.
struct Bill {
    Money should = m("100");
    Money rate = Money::fromInt(1);
    QStringList priced; // "type@rate" per call
    CheckoutSide side()
    {
        CheckoutSide s;
        s.shouldMoney = [this] { return should; };
        s.recvMoney = [this] { return Money::mulDiv(should, rate, Money::fromInt(1)); };
        s.remoteBox = [] { return Money(); };
        s.nowMoney = [this] { return Money::mulDiv(should, rate, Money::fromInt(1)); };
        s.payMentCode = [](const QString& name) { return name == QStringLiteral("远程贵宾卡付款") ? QStringLiteral("15") : QString(); };
        s.brokeYes = [this](const QString& type, Money r) {
            rate = r;
            priced << type + '@' + r.toString();
        };
        s.calcuJifen = [](const QString&) { return m("7"); };
        s.localCardNo = [] { return QString(); };
        return s;
    }
};

struct Window {
    explicit Window(Net& n) : net(n)
    {
        RemotePay = RemoteCardPay{};
        n.db().exec("DELETE FROM CardShare_Client_CardType");
        w = std::make_unique<frmPay_RemoteCard>(bill.side());
        w->setServerTime([this] { return net.clock(); });
        w->resize(760, 520);
        w->show();
    }
    ~Window() { RemotePay = RemoteCardPay{}; }
    QString strip() const
    {
        QStringList t;
        for (QLabel* l : w->LabBill) t << l->text();
        return t.join('|');
    }
    QString card() const
    {
        QStringList t;
        for (QLabel* l : w->LabCard) t << l->text();
        return t.join('|');
    }
    bool identify()
    {
        w->IdentifyRemoteCard(paynet::Chip);
        return QTest::qWaitFor([this] { return w->cardShown() || !w->Wait->waiting(); }, kLoadedWaitMs) && w->cardShown();
    }
    // "扣款确认" answered Yes to every question.
    void debit(int questions)
    {
        for (int i = 0; i < questions; ++i) net.boxes.answer(box::vbYes);
        w->Command2_Click(0);
    }
    Net& net;
    Bill bill;
    std::unique_ptr<frmPay_RemoteCard> w;
};

} // namespace

class TestPayWindow : public QObject {
    Q_OBJECT
private slots:
    void debitAndCancel_data() { ENGINE_DATA(); }
    void debitAndCancel();
    void replyNotMatching_data() { ENGINE_DATA(); }
    void replyNotMatching();
    void debitChecks_data() { ENGINE_DATA(); }
    void debitChecks();
    void voucherChosen_data() { ENGINE_DATA(); }
    void voucherChosen();
    void cancelUnanswered_data() { ENGINE_DATA(); }
    void cancelUnanswered();
    void identifyChecks_data();
    void identifyChecks();
    void voucherFitsAmountDue_data();
    void voucherFitsAmountDue();
    void discountRules_data() { ENGINE_DATA(); }
    void discountRules();
    void password_data();
    void password();
    void proposedAmounts_data();
    void proposedAmounts();
    void cardlessLookUp_data() { ENGINE_DATA(); }
    void cardlessLookUp();
};

namespace {

// Another card of workstation 2 under chip `chip`, changed by `change`.
void addCard(Net& n, const QString& chip, const std::function<void(cardsharesvc::Card&)>& change)
{
    cardsharesvc::Card c = *n.svc->card(paynet::Chip);
    c.idCardNo = chip;
    c.cardNo = "R" + chip;
    change(c);
    n.svc->addCard(c);
}

} // namespace

void TestPayWindow::debitAndCancel()
{
    QFETCH(QString, engine);
    Net n(engine);
    Window x(n);
    QVERIFY(x.identify());
    QCOMPARE(x.card(), QStringLiteral("东城店|R0001|金卡|0.800|王先生|100|10|20|0|"));
    // The card's rate (no local type mapped) prices the bill; the amount due
    // is proposed from the balance.
    QCOMPARE(x.bill.priced, QStringList{"@0.8"});
    QCOMPARE(x.strip(), QStringLiteral("100|20|80|80"));
    QCOMPARE(x.w->TxtPay[0]->text(), QStringLiteral("80"));
    QCOMPARE(x.w->TxtPay[1]->text(), QStringLiteral("0"));
    QCOMPARE(x.w->BrokeMoney, m("20"));

    x.debit(1);
    QCOMPARE(n.boxes.last().text,
             QStringLiteral("是否确认对卡:R0001 扣款?确认后远程工作站(东城店)将对该卡扣款。"));
    QVERIFY(x.w->Wait->waiting());
    QTRY_VERIFY_WITH_TIMEOUT(!x.w->Wait->waiting(), kLoadedWaitMs);
    QVERIFY(!x.w->cardShown());
    QCOMPARE(x.w->TDBGrid1->rowCount(), 1);
    const QString guid = x.w->Debit.optGuid;
    QCOMPARE(n.rows("SELECT OptType, UseMoney, UseGiftMoney, GainJiFen, CardType, CardBrokeRate, Cu_CardMoney, "
                    "Cu_GiftMoney, Cu_JiFen, SourceRunTime FROM CardShare_Client_OptList WHERE OptGUID = ?",
                    {guid}),
             QStringList{"3|80|0|7|JK|0.8|20|20|17|2026-12-13 10:00:00"});
    const QString id = n.rows("SELECT ID FROM CardShare_Client_OptList WHERE OptGUID = ?", {guid}).first();
    QCOMPARE(RemotePay.OptIDList, " ID=" + id);
    QCOMPARE(RemotePay.UseMoney, m("80"));
    QCOMPARE(RemotePay.RemoteBroke, -1);
    QCOMPARE(x.strip(), QStringLiteral("100|20|80|0"));
    QTRY_VERIFY_WITH_TIMEOUT(n.svc->completed().contains(guid), kLoadedWaitMs);

    // Cancelled from the list: the money goes back, the voucher leaves the
    // bill and with it the card's discount.
    n.boxes.answer(box::vbYes);
    x.w->CancelVoucher(0);
    QTRY_VERIFY_WITH_TIMEOUT(!x.w->Wait->waiting(), kLoadedWaitMs);
    QCOMPARE(x.w->TDBGrid1->rowCount(), 0);
    QVERIFY(RemotePay.OptIDList.isEmpty());
    QVERIFY(RemotePay.UseMoney.isZero());
    QCOMPARE(x.bill.priced.last(), QStringLiteral("@1"));
    QCOMPARE(n.rows("SELECT OptType, CancelSourceGUID, RecvBillID FROM CardShare_Client_OptList ORDER BY ID"),
             (QStringList{"3|" + guid + "|null", "4|" + guid + "|null"}));
    QCOMPARE(n.svc->card(paynet::Chip)->remain, Money::fromInt(100));
    VERIFY_BOXES(n.boxes);
}

void TestPayWindow::replyNotMatching()
{
    QFETCH(QString, engine);
    Net n(engine);
    Window x(n);
    QVERIFY(x.identify());
    // The service writes another amount than asked: nothing is confirmed,
    // nothing reported complete, the card panel closes, the discount goes.
    n.svc->misbehave("CardUse", {Misbehaviour::OtherAmount, {}, 50, m("79")});
    x.debit(1);
    n.boxes.answer(box::vbOK);
    QTRY_VERIFY_WITH_TIMEOUT(!x.w->Wait->waiting(), kLoadedWaitMs);
    QCOMPARE(n.boxes.last().text, QStringLiteral("请求消费返回的消费金额与当前操作不相同，操作失败！"));
    QCOMPARE(n.rows("SELECT SourceRunTime FROM CardShare_Client_OptList"), QStringList{"null"});
    QVERIFY(n.svc->completed().isEmpty());
    QVERIFY(!x.w->cardShown());
    QVERIFY(RemotePay.OptIDList.isEmpty());
    QCOMPARE(x.bill.priced.last(), QStringLiteral("@1"));
    VERIFY_BOXES(n.boxes);
}

void TestPayWindow::debitChecks()
{
    QFETCH(QString, engine);
    Net n(engine);
    Window x(n);
    QVERIFY(x.identify());
    // Typed amounts are cut back to what the card holds.
    x.w->TxtPay[1]->setText("25");
    QCOMPARE(x.w->TxtPay[1]->text(), QStringLiteral("20"));
    x.w->TxtPay[1]->setText("abc");
    QCOMPARE(x.w->TxtPay[1]->text(), QStringLiteral("0"));
    x.w->TxtPay[0]->setText("120");
    QCOMPARE(x.w->TxtPay[0]->text(), QStringLiteral("100"));
    // More than the amount due (80) is refused, one cent is enough.
    // Keys other than digits and the point do nothing; Enter in the card
    // money confirms, in the gift money it does nothing.
    x.w->TxtPay[0]->setText("80.0");
    QTest::keyClicks(x.w->TxtPay[0], "a-1");
    QCOMPARE(x.w->TxtPay[0]->text(), QStringLiteral("80.01"));
    QTest::keyClick(x.w->TxtPay[1], Qt::Key_Return);
    QVERIFY(n.boxes.shown().isEmpty());
    n.boxes.answer(box::vbOK);
    QTest::keyClick(x.w->TxtPay[0], Qt::Key_Return);
    QCOMPARE(n.boxes.last().text, QStringLiteral("付款额度比本次应扣款大，操作无效！"));
    // Zero asks first (No is the default); No sends nothing.
    x.w->TxtPay[0]->setText("0");
    x.w->TxtPay[1]->setText("0");
    n.boxes.answer(box::vbNo);
    x.w->Command2_Click(0);
    QCOMPARE(n.boxes.last().text, QStringLiteral("当前扣款额为0，是否继续？"));
    QVERIFY(!x.w->Wait->waiting());
    // Short of the amount due asks whether to go on.
    x.w->TxtPay[0]->setText("50");
    n.boxes.answer(box::vbNo);
    x.w->Command2_Click(0);
    QCOMPARE(n.boxes.last().text, QStringLiteral("当前卡支付的不足以减扣本单消费额，是否继续？"));
    QVERIFY(!x.w->Wait->waiting());
    VERIFY_BOXES(n.boxes);
}

void TestPayWindow::voucherChosen()
{
    QFETCH(QString, engine);
    Net n(engine);
    const qint64 earlier = n.debit("30", "5");
    QVERIFY(earlier > 0);
    n.db().exec("UPDATE CardShare_Client_OptList SET CardBrokeRate = 0.9, TagWKID = 2 WHERE ID = ?", {earlier});
    Window x(n);
    n.boxes.answer(box::vbYes);
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* list = qobject_cast<frmPay_RemoteCard_SelList*>(top)) {
                QCOMPARE(list->TDBGrid1->rowCount(), 1);
                QCOMPARE(list->TDBGrid1->displayText(1, 0), QStringLiteral("东城店"));
                list->Choose(0);
            }
    });
    x.w->CmdSelect_Click();
    QCOMPARE(n.boxes.last().text, QStringLiteral("是否选择卡号为：R0001 的凭证记录？"));
    QCOMPARE(x.w->SelectID, earlier);
    // It brings the discount it was debited with and is listed.
    QCOMPARE(x.bill.priced, QStringList{"@0.9"});
    QCOMPARE(RemotePay.OptIDList, " ID=" + QString::number(earlier));
    QCOMPARE(RemotePay.UseMoney + RemotePay.UseGiftMoney, m("35"));
    QCOMPARE(x.strip(), QStringLiteral("100|10|90|55"));
    VERIFY_BOXES(n.boxes);
}

// A cancel the service never answers: after the wait its voucher stays
// claimed, so it leaves the bill rather than be taken by the settlement.
void TestPayWindow::cancelUnanswered()
{
    QFETCH(QString, engine);
    Net n(engine);
    const qint64 earlier = n.debit("30", "0");
    QVERIFY(earlier > 0);
    Window x(n);
    RemotePay.OptIDList = " ID=" + QString::number(earlier);
    x.w->LoadChosenVouchers();
    QCOMPARE(RemotePay.UseMoney, m("30"));
    n.svc->misbehave("CardUse_Cancel", {Misbehaviour::Silent});
    n.boxes.answer(box::vbYes);
    x.w->CancelVoucher(0);
    QTRY_COMPARE_WITH_TIMEOUT(n.rows("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE OptType = 4"), QStringList{"1"}, kLoadedWaitMs);
    n.boxes.answer(box::vbOK);
    n.now = n.now.addSecs(61);
    x.w->Wait->TimerCheck_Timer();
    QVERIFY(!x.w->Wait->waiting());
    QCOMPARE(x.w->TDBGrid1->rowCount(), 0);
    QVERIFY(RemotePay.OptIDList.isEmpty());
    QVERIFY(RemotePay.UseMoney.isZero());
    QCOMPARE(n.rows("SELECT RecvBillID FROM CardShare_Client_OptList WHERE ID = ?", {earlier}), QStringList{"-1"});
    VERIFY_BOXES(n.boxes);
}

void TestPayWindow::identifyChecks_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("endDay");
    QTest::addColumn<QString>("replDay");
    QTest::addColumn<QString>("pauseTime");
    QTest::addColumn<QString>("message"); // "" shown
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "valid through today") << "2026-12-13" << "2025-01-01" << "" << "";
        TestDb::newRow(e, "ended yesterday") << "2026-12-12" << "2025-01-01" << ""
                                            << "该卡已过有效期，有效期为：2026-12-12";
        TestDb::newRow(e, "not issued") << "2030-01-01" << "" << "" << "该卡未发行";
        TestDb::newRow(e, "paused") << "2030-01-01" << "2025-01-01" << "2026-11-01" << "该卡已暂停使用";
    }
}

void TestPayWindow::identifyChecks()
{
    QFETCH(QString, engine);
    QFETCH(QString, endDay);
    QFETCH(QString, replDay);
    QFETCH(QString, pauseTime);
    QFETCH(QString, message);
    Net n(engine);
    addCard(n, "CHIP07", [&](cardsharesvc::Card& c) {
        c.endDay = endDay;
        c.replDay = replDay;
        c.pauseTime = pauseTime;
    });
    Window x(n);
    if (!message.isEmpty()) n.boxes.answer(box::vbOK);
    x.w->IdentifyRemoteCard("CHIP07");
    QTRY_VERIFY_WITH_TIMEOUT(!x.w->Wait->waiting(), kLoadedWaitMs);
    QCOMPARE(x.w->cardShown(), message.isEmpty());
    if (!message.isEmpty()) {
        QCOMPARE(n.boxes.last().text, message);
        QVERIFY(x.bill.priced.isEmpty());
    }
    VERIFY_BOXES(n.boxes);
}

void TestPayWindow::voucherFitsAmountDue_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("due");
    QTest::addColumn<bool>("listed");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "equal") << "35" << true;
        TestDb::newRow(e, "one cent more") << "34.99" << false;
    }
}

void TestPayWindow::voucherFitsAmountDue()
{
    QFETCH(QString, engine);
    QFETCH(QString, due);
    QFETCH(bool, listed);
    Net n(engine);
    const qint64 earlier = n.debit("30", "5");
    n.db().exec("UPDATE CardShare_Client_OptList SET CardBrokeRate = NULL WHERE ID = ?", {earlier});
    Window x(n);
    x.bill.should = Money::parse(due);
    x.w->RefreshRemotePay();
    n.boxes.answer(box::vbYes);
    if (!listed) n.boxes.answer(box::vbOK);
    QTimer::singleShot(0, [] {
        if (auto* list = qobject_cast<frmPay_RemoteCard_SelList*>(QApplication::activeModalWidget())) list->Choose(0);
    });
    x.w->CmdSelect_Click();
    QCOMPARE(RemotePay.OptIDList.isEmpty(), !listed);
    if (!listed) {
        QCOMPARE(n.boxes.last().text, QStringLiteral("该支付凭证的扣款额比当前需支付总额大"));
        QCOMPARE(x.bill.priced, (QStringList{"@1", "@1"}));
    }
    VERIFY_BOXES(n.boxes);
}

void TestPayWindow::discountRules()
{
    QFETCH(QString, engine);
    Net n(engine);
    addCard(n, "CHIP10", [](cardsharesvc::Card& c) {
        c.remain = Money();
        c.gift = Money();
        c.brokeDisabledZero = "1";
    });
    addCard(n, "CHIP11", [](cardsharesvc::Card& c) { c.brokeDisabledCardPay = "1"; });
    {
        // Nothing on the card and no discount for such a card: the bill is
        // priced without one, and typing amounts does not bring it back.
        Window x(n);
        x.w->IdentifyRemoteCard("CHIP10");
        QTRY_VERIFY_WITH_TIMEOUT(x.w->cardShown(), kLoadedWaitMs);
        QCOMPARE(x.bill.priced, QStringList{"@1"});
        QCOMPARE(x.strip(), QStringLiteral("100|0|100|100"));
        x.w->TxtPay[0]->setText("5");
        QCOMPARE(x.w->TxtPay[0]->text(), QStringLiteral("0"));
        QCOMPARE(x.bill.priced, QStringList{"@1"});
    }
    {
        // No discount once card money pays: the proposal pays the full bill,
        // and without card money the discount stands again.
        Window x(n);
        x.w->IdentifyRemoteCard("CHIP11");
        QTRY_VERIFY_WITH_TIMEOUT(x.w->cardShown(), kLoadedWaitMs);
        QCOMPARE(x.w->TxtPay[0]->text(), QStringLiteral("100"));
        QCOMPARE(x.strip(), QStringLiteral("100|0|100|100"));
        x.w->TxtPay[0]->setText("0");
        QCOMPARE(x.strip(), QStringLiteral("100|20|80|80"));
    }
    VERIFY_BOXES(n.boxes);
}

void TestPayWindow::password_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("typed"); // "" cancels the prompt
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("shown");
    const QString wrong = QStringLiteral("密码错，请重新输入");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "right") << QStringList{"1234a"} << QStringList{} << true;
        TestDb::newRow(e, "cancelled") << QStringList{""} << QStringList{} << false;
        TestDb::newRow(e, "case matters, then right") << QStringList{"1234A", "1234a"} << QStringList{wrong} << true;
        TestDb::newRow(e, "three wrong") << QStringList{"1", "2", "3"}
                                         << QStringList{wrong, wrong, wrong, QStringLiteral("输入错误已超过三次!")} << false;
    }
}

void TestPayWindow::password()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, messages);
    QFETCH(bool, shown);
    Net n(engine);
    addCard(n, "CHIP09", [](cardsharesvc::Card& c) { c.passWord = QStringLiteral("1234a"); });
    Window x(n);
    for (int i = 0; i < messages.size(); ++i) n.boxes.answer(box::vbOK);
    // Answers each prompt as it opens.
    int extra = 0;
    const bool cancels = typed.last().isEmpty();
    QTimer typist;
    typist.setInterval(20);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<frmCard_Input_PassWord*>(QApplication::activeModalWidget());
        if (!prompt) return;
        // A prompt more than scripted is cancelled (and found out below).
        const QString next = typed.isEmpty() ? QString() : typed.takeFirst();
        if (typed.isEmpty() && next.isEmpty()) ++extra;
        if (next.isEmpty()) {
            prompt->reject();
        } else {
            prompt->Text1->setText(next);
            prompt->Command1_Click();
        }
    });
    typist.start();
    x.w->IdentifyRemoteCard("CHIP09");
    QTRY_VERIFY_WITH_TIMEOUT(!x.w->Wait->waiting(), kLoadedWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(typed.isEmpty(), kLoadedWaitMs);
    QCOMPARE(extra, cancels ? 1 : 0);
    QCOMPARE(x.w->cardShown(), shown);
    QCOMPARE(n.boxes.texts(), messages);
    VERIFY_BOXES(n.boxes);
}

void TestPayWindow::proposedAmounts_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("gift");
    QTest::addColumn<QString>("giftProposed");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "gift 50") << "50" << "50";
        TestDb::newRow(e, "gift 80") << "80" << "50";
        TestDb::newRow(e, "gift 20") << "20" << "20";
    }
}

// Balance 100 of which 30 held, 120 due: the card pays what it may (70),
// the gift money the rest as far as it goes.
void TestPayWindow::proposedAmounts()
{
    QFETCH(QString, engine);
    QFETCH(QString, gift);
    QFETCH(QString, giftProposed);
    Net n(engine);
    addCard(n, "CHIP08", [&](cardsharesvc::Card& c) {
        c.lockMoney = m("30");
        c.gift = Money::parse(gift);
        c.brokeRate = Money::fromInt(1);
    });
    Window x(n);
    x.bill.should = m("120");
    x.w->IdentifyRemoteCard("CHIP08");
    QTRY_VERIFY_WITH_TIMEOUT(x.w->cardShown(), kLoadedWaitMs);
    QCOMPARE(x.w->TxtPay[0]->text(), QStringLiteral("70"));
    QCOMPARE(x.w->TxtPay[1]->text(), giftProposed);
    VERIFY_BOXES(n.boxes);
}

void TestPayWindow::cardlessLookUp()
{
    QFETCH(QString, engine);
    Net n(engine);
    const QString roles = QStringLiteral("远程贵宾卡消费时,允许手工录入卡号的角色代码列表");
    const QString sms = QStringLiteral("远程贵宾卡无卡消费时是否允许短信验证");
    QList<bool> asked;
    frmPay_RemoteCard::setCardLookUp([&](bool smsCheck) {
        asked << smsCheck;
        return paynet::Chip;
    });
    Window x(n);
    // Neither a role list nor the SMS check: refused, nothing opened.
    SaveSystemSetup("收银", roles, "");
    SaveSystemSetup("收银", sms, "否");
    n.boxes.answer(box::vbOK);
    x.w->CmdQueryCard_Click();
    QCOMPARE(n.boxes.last().text, QStringLiteral("本系统设置不允许使用无卡使用"));
    QVERIFY(asked.isEmpty());
    // The SMS check allowed and no role list: the look-up asks for the code,
    // and the card it finds is read.
    SaveSystemSetup("收银", sms, "是");
    x.w->CmdQueryCard_Click();
    QCOMPARE(asked, QList<bool>{true});
    QTRY_VERIFY_WITH_TIMEOUT(x.w->cardShown(), kLoadedWaitMs);
    frmPay_RemoteCard::setCardLookUp({});
    VERIFY_BOXES(n.boxes);
}

QTEST_MAIN(TestPayWindow)
#include "tst_paywindow.moc"
