#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cardservice/windows/CardPayPanel.h"
#include "checkout/PayRecords.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

using namespace cardservice;

namespace {

Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

const QString Caption = QStringLiteral("贵宾卡充值");

// The panel in a host window of the top-up or issue kind, with the
// mobile-payment window and the card-reading dialog stood in by name.
struct Host {
    // Declared before v and window, so the panel, a child of window, is destroyed while its
    // database still exists.
    TestDb t;
    PricedVenue v{t.share()};
    ScriptedBoxes boxes;
    QWidget window;
    // Owned by window as its parent, so it is not deleted here.
    CardPayPanel* panel = nullptr;
    // The panel asks for this through a callback, so a change takes effect at its next
    // calculation.
    Money price = m("100");
    bool byAmount = false;
    int reRegistered = 0;
    QList<Money> mobileAsked;  // MobilePayMoney at each opening of frmMobilePay
    Money nextMobile;          // what the next mobile payment pays (0: nothing)

    explicit Host(const QString& engine, PayPanelMode mode = PayPanelMode::TopUp) : t(engine)
    {
        // The panel takes the caption of its boxes from the title of its window.
        window.setWindowTitle(Caption);
        panel = new CardPayPanel(t.db(), mode, &window);
        panel->price = [this] { return price; };
        panel->amountMode = [this] { return byAmount; };
        panel->reRegisterCard = [this] { ++reRegistered; };
        panel->mobileExplain = [] { return QStringLiteral("会员卡(8001) 充值：充100"); };
        // Plays the payment window: notes the amount it was offered and answers through the global
        // MobilePays.
        mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), [this] {
            mobileAsked << MobilePayMoney;
            QCOMPARE_EQ(MobileBillType, QStringLiteral("贵宾卡充值"));
            QCOMPARE_EQ(MobileExplain, QStringLiteral("会员卡(8001) 充值：充100"));
            // When nothing is paid, the list still has one item, left at its defaults, so the
            // panel has to cope with an item without money.
            MobilePays = QVector<MobilePayItem>(1);
            if (nextMobile > Money()) MobilePays[0] = {.ID = 7, .PayMoney = nextMobile};
        });
        mainwin::RegisterTaskWindow(QStringLiteral("frmReadCard"), [] { PassValue = QStringLiteral("8002"); });
    }
    ~Host()
    {
        // The payment handler holds this, so empty handlers replace both before the Host is gone.
        mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), {});
        mainwin::RegisterTaskWindow(QStringLiteral("frmReadCard"), {});
    }
    void setting(const QString& sub, const QString& value)
    {
        t.db().exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', ?, ?)", {sub, value});
    }
    // Does the host window's part: fill the panel first, then work out the received amount from
    // the price.
    void load()
    {
        panel->Load();
        panel->CalcRecvMoney();
    }
    void payMobile(const char* amount)
    {
        nextMobile = m(amount);
        panel->CmdMobilePay->click();
    }
    // Label5[0] shows the amount received and Label5[1] the arrears.
    QString received() const { return panel->Label5[0]->text(); }
};

} // namespace

// The host window is never shown, so the tests ask isHidden(); isVisible() would be false for
// every control.
class tst_CardPayPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Template price 100, mobile 30, arrears 20: 50 collected now, 80 named
    // in the collection question. A second mobile payment is offered what
    // is left once the first is discarded.
    void topUpAmounts_data() { ENGINE_DATA(); }
    void topUpAmounts()
    {
        QFETCH(QString, engine);
        Host h(engine);
        // Role 1 is the cashier's; with an empty list the arrears button would only bring a
        // refusal.
        h.setting(QStringLiteral("允许在贵宾卡发行充值时录入欠款的权限ID"), "1");
        h.load();
        QCOMPARE(h.received(), "100");

        h.payMobile("30");
        QCOMPARE(h.panel->LabMobilePayMoney->text(), "30");
        QCOMPARE(h.received(), "70");

        h.boxes.answerText("20");
        // The input box takes 20, and 100 − 30 − 20 leaves 50.
        h.panel->Command4->click();
        QCOMPARE(h.panel->Label5[1]->text(), "20");
        QCOMPARE(h.received(), "50");

        h.boxes.answer(box::vbYes);
        QVERIFY(ConfirmCollection(h.panel->state()));
        QCOMPARE(h.boxes.last().text, QStringLiteral("是否确认已收款：80元，并欠款：20元 ?"));
        QCOMPARE(h.boxes.last().title, Caption);

        h.payMobile("0");
        // The second payment is offered 80, the price less the arrears of 20, without taking off
        // the first 30.
        QCOMPARE(h.mobileAsked, (QList<Money>{m("100"), m("80")}));
        QCOMPARE(h.panel->LabMobilePayMoney->text(), "0");
        QCOMPARE(h.received(), "80");

        // A cancelled input box clears the arrears.
        h.boxes.answerText(QString());
        h.panel->Command4->click();
        QCOMPARE(h.panel->Label5[1]->text(), "0");
        QCOMPARE(h.received(), "100");
        VERIFY_BOXES(h.boxes);
    }

    // Amount mode: no arrears shown or counted; received = typed − mobile.
    void amountMode_data() { ENGINE_DATA(); }
    void amountMode()
    {
        QFETCH(QString, engine);
        Host h(engine);
        h.load();
        // The 20 stay set during amount mode to show that they do not count: 60.5 is received, not
        // 40.5.
        h.panel->setArrears(m("20"));
        h.byAmount = true;
        h.price = m("60.5");
        h.panel->CalcRecvMoney();
        QVERIFY(h.panel->Label5[1]->isHidden());
        QVERIFY(h.panel->Command4->isHidden());
        QCOMPARE(h.received(), "60.5");
        h.payMobile("0.5");
        QCOMPARE(h.received(), "60");
        QCOMPARE(h.mobileAsked, QList<Money>{m("60.5")});

        h.byAmount = false;
        h.panel->CalcRecvMoney();
        QVERIFY(!h.panel->Command4->isHidden());
        VERIFY_BOXES(h.boxes);
    }

    // Pay by another card after a mobile payment: the whole price, the
    // mobile part kept, no arrears; the two boxes untick each other.
    void payByCardAndSplit_data() { ENGINE_DATA(); }
    void payByCardAndSplit()
    {
        QFETCH(QString, engine);
        Host h(engine);
        // Lets the box for paying by another card appear; the issue panel keeps it hidden even
        // with this setting.
        h.setting(QStringLiteral("贵宾卡发行充值时是否允许使用其它贵宾卡支付"), QStringLiteral("是"));
        h.load();
        QVERIFY(!h.panel->Check1->isHidden());
        h.payMobile("30");
        h.panel->setArrears(m("10"));

        h.panel->Check1->click();
        QCOMPARE(h.received(), "100");
        QCOMPARE(h.panel->LabMobilePayMoney->text(), "30");
        QCOMPARE(h.panel->Label5[1]->text(), "0");
        QVERIFY(!h.panel->Combo2[0]->isEnabled());
        QVERIFY(!h.panel->Command4->isEnabled());
        QVERIFY(!h.panel->FrameCard->isHidden());

        h.panel->Command5->click();
        QCOMPARE(h.panel->Label7->text(), "8002");
        QCOMPARE(h.reRegistered, 1);
        const PayPanelState card = h.panel->state();
        QVERIFY(card.payByCard && !card.severalMethods);
        QCOMPARE(card.payingCardNo, "8002");

        // Changing over to the split brings the arrears button back, but the method box stays
        // disabled, since the split names its own methods.
        h.panel->Check2->click();
        QVERIFY(!h.panel->Check1->isChecked());
        QVERIFY(h.panel->FrameCard->isHidden());
        QVERIFY(h.panel->Command4->isEnabled());
        QVERIFY(!h.panel->Combo2[0]->isEnabled());
        QVERIFY(!h.panel->MulitiPC_Control1->isHidden());
        QVERIFY(!h.panel->Text4->isHidden());

        h.panel->Check1->click();
        QVERIFY(!h.panel->Check2->isChecked());
        QVERIFY(h.panel->MulitiPC_Control1->isHidden());
        QVERIFY(h.panel->Text4->isHidden());
        QVERIFY(!h.panel->Combo2[0]->isEnabled());

        // Unticking leaves the amounts as they are.
        h.panel->Check1->click();
        // The method box is enabled again only when both ticks are gone.
        QVERIFY(h.panel->Combo2[0]->isEnabled());
        QCOMPARE(h.received(), "100");
        VERIFY_BOXES(h.boxes);
    }

    // Ticking the split again keeps the total of the rows it shows, so a
    // commit without another edit is judged by them.
    void splitTickedAgain_data() { ENGINE_DATA(); }
    void splitTickedAgain()
    {
        QFETCH(QString, engine);
        Host h(engine);
        h.price = m("50");
        h.load();
        h.panel->Check2->click();
        QCOMPARE(h.panel->MultiPayTotal, Money());
        // Takes the place of typing into the control. It relies on the first tick having created a
        // cash row for this cashier and workstation; without one the update would change nothing
        // and the total would stay 0.
        h.t.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 50, Exchange_Money = 50 WHERE PayMentCode = ? "
                      "AND UserCode = ? AND Computer_Name = ?",
                      {TestVenue::Cash, TestVenue::CashierCode, PricedVenue::Workstation});
        h.panel->MulitiPC_Control1->TDBReQuery();
        QCOMPARE(h.panel->Text4->text(), QStringLiteral("兑换本位币金额合计：50"));

        h.panel->Check2->click();
        QVERIFY(h.panel->Combo2[0]->isEnabled());
        QVERIFY(h.panel->MulitiPC_Control1->isHidden());
        h.panel->Check2->click();
        // The total is back without an edit and equals the price of 50, which is what the next
        // check compares.
        QCOMPARE(h.panel->MultiPayTotal, m("50"));
        QVERIFY(CheckSeveralMethods(h.panel->state()));
        VERIFY_BOXES(h.boxes);
    }

    // Nothing to collect: neither a split nor another card.
    void zeroRefusals_data() { ENGINE_DATA(); }
    void zeroRefusals()
    {
        QFETCH(QString, engine);
        Host h(engine);
        h.price = Money();
        h.setting(QStringLiteral("贵宾卡发行充值时是否允许使用其它贵宾卡支付"), QStringLiteral("是"));
        h.load();
        h.boxes.answer(box::vbOK).answer(box::vbOK);
        h.panel->Check2->click();
        h.panel->Check1->click();
        QCOMPARE(h.boxes.texts(), (QStringList{QStringLiteral("售价为零时，无须使用多付款方式及币种付款!"),
                                              QStringLiteral("售价为零时，无须使用贵宾卡付款!")}));
        // A refused click must not leave its tick behind.
        QVERIFY(!h.panel->Check2->isChecked() && !h.panel->Check1->isChecked());
        QVERIFY(h.panel->MulitiPC_Control1->isHidden() && h.panel->FrameCard->isHidden());
        VERIFY_BOXES(h.boxes);
    }

    // The issue panel: no card or mobile payment; received = price − arrears;
    // its split is refused by the price, shown total in the control's tip.
    void issuePanel_data() { ENGINE_DATA(); }
    void issuePanel()
    {
        QFETCH(QString, engine);
        Host h(engine, PayPanelMode::Issue);
        h.setting(QStringLiteral("贵宾卡发行充值时是否允许使用其它贵宾卡支付"), QStringLiteral("是"));
        h.setting(QStringLiteral("允许在贵宾卡发行充值时录入欠款的权限ID"), "1");
        h.price = m("200");
        h.load();
        QVERIFY(h.panel->Check1->isHidden() && !h.panel->Check1->isEnabled());
        QVERIFY(h.panel->CmdMobilePay->isHidden());
        h.boxes.answerText("50");
        h.panel->Command4->click();
        // 200 less 50 owed.
        QCOMPARE(h.received(), "150");
        h.panel->Check2->click();
        QCOMPARE(h.panel->MulitiPC_Control1->TipTxt(), QStringLiteral("兑换本位币金额合计：0"));
        VERIFY_BOXES(h.boxes);
    }

    // The method list holds enabled home-currency methods; the sale-user
    // list follows its option and a typed text counts as typed.
    void lists_data() { ENGINE_DATA(); }
    void lists()
    {
        QFETCH(QString, engine);
        Host h(engine);
        // 03 is left out for its rate and 04 because it is disabled. 05 has null in both columns,
        // which counts as enabled and as home currency.
        h.t.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, ExchangeRate) VALUES "
                      "('03', '港币', 0, 0.8), ('04', '停用', 1, 1), ('05', '支票', NULL, NULL)");
        h.load();
        QCOMPARE(h.panel->PayMentCodes, (QStringList{"01", "02", "05"}));
        QCOMPARE(h.panel->Combo2[0]->currentText(), QStringLiteral("01 现金"));
        // Stays empty until one of the two sale-user options is chosen.
        QCOMPARE(h.panel->ComSaleUser->count(), 0);

        h.panel->SelectOperatorIfNone();
        QVERIFY(h.panel->OptSaleUser[0]->isChecked());
        QCOMPARE(h.panel->SaleUserCodes.size(), 3);
        QCOMPARE(h.panel->state().saleUserIndex, -1);
        h.panel->ComSaleUser->setCurrentIndex(2);
        QCOMPARE(h.panel->state().saleUserIndex, 2);
        // The text is the name of a listed user, yet typing it drops the index to −1, so
        // CheckSaleUser will judge the text and not the earlier choice.
        h.panel->ComSaleUser->setEditText(TestVenue::SupervisorName);
        QCOMPARE(h.panel->state().saleUserIndex, -1);
        QCOMPARE(h.panel->state().saleUserText, TestVenue::SupervisorName);

        h.panel->OptSaleUser[1]->click();
        // The panel keeps the bare code; CheckSaleUser adds the "E-" later.
        QCOMPARE(h.panel->SaleUserCodes, QStringList{TestVenue::Technician});
        QVERIFY(h.panel->state().saleUserTechnician);
        VERIFY_BOXES(h.boxes);
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(tst_CardPayPanel)
#include "tst_cardpaypanel.moc"
