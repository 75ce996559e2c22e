// The checkout window's contract and hotel buttons: the pickers' choice read
// back into the bill (the hotel account shown as the hotel describes it),
// a cancelled picker changing nothing, the clear buttons, and the guest of a
// paid room-charge authorisation shown from the start.
#include "../checkout/PayFixture.h"
#include "PayWindowDriver.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"

#include "accounts/HandOver.h"
#include "accounts/HotelTables.h"
#include "accounts/windows/RegisterAccountWindows.h"
#include "accounts/windows/frmHMSHouse_Input.h"
#include "checkout/windows/frmPay.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/TaskWindows.h"
#include "venue/BaseSchema.h"
#include "venue/DemoHotel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// The checkout's venue with the hotel system present: a bill of 10 on A01.
struct HotelPayVenue : PayVenue {
    explicit HotelPayVenue(const QString& engine) : PayVenue(engine)
    {
        venue::createBaseSchema(db(), {QStringLiteral("hotel")});
        venue::addDemoHotel(db());
        HMSCreateTables();
        line({});
    }
};

// Runs `act` on the picker once it is shown modally by `click`.
void inPicker(const std::function<void(accounts::frmHMSHouse_Input&)>& act, const std::function<void()>& click)
{
    QTimer::singleShot(0, [act] {
        if (auto* w = qobject_cast<accounts::frmHMSHouse_Input*>(QApplication::activeModalWidget())) act(*w);
    });
    click();
}

} // namespace

class TestHotelCheckout : public QObject {
    Q_OBJECT
private slots:
    void init() { accounts::RegisterAccountWindows(); }
    void cleanup()
    {
        mainwin::RegisterTaskWindow("frmContract_Select", {});
        HMSPayBindID = 0;
        HMSPayAcID = 0;
    }
    void hotelButtons_data() { ENGINE_DATA(); }
    void hotelButtons();
    void contractButtons_data() { ENGINE_DATA(); }
    void contractButtons();
    void paidAuthorisationShowsTheGuest_data() { ENGINE_DATA(); }
    void paidAuthorisationShowsTheGuest();
};

// A guest picked through the in-house guest picker becomes the bill's hotel
// account; a cancelled or refused pick keeps it; clearing asks first.
void TestHotelCheckout::hotelButtons()
{
    QFETCH(QString, engine);
    HotelPayVenue p(engine);
    ScriptedBoxes boxes;
    frmPay w;
    open(w);
    QVERIFY(w.TxtSelHMS->isVisible());
    QVERIFY(!w.CmdSelHMS[1]->isVisible());

    const auto pick = [&](const QString& account, const QString& room) {
        inPicker([=](accounts::frmHMSHouse_Input& d) {
            d.Text1->setText(account);
            d.ComHouse->setEditText(room);
            d.Command1[0]->click();
            if (d.isVisible()) d.Command1[1]->click(); // refused: give up
        }, [&] { w.CmdSelHMS[0]->click(); });
    };
    pick("1011", "8203");
    QCOMPARE(w.HMSAccountID, venue::DemoHotelGroupGuest);
    QCOMPARE(w.TxtSelHMS->text(), QStringLiteral("8203 王芳 --> 结余/信用额：0/0"));
    QVERIFY(w.CmdSelHMS[1]->isVisible());

    boxes.answer(box::vbOK);
    pick("1003", "8205"); // checked out: refused, then cancelled
    QCOMPARE(boxes.texts(), QStringList{"该客单目前状态不允许操作!"});
    QCOMPARE(w.HMSAccountID, venue::DemoHotelGroupGuest);
    QCOMPARE(w.TxtSelHMS->text(), QStringLiteral("8203 王芳 --> 结余/信用额：0/0"));

    pick("1001", "8201");
    QCOMPARE(w.HMSAccountID, venue::DemoHotelGuest);
    QCOMPARE(w.TxtSelHMS->text(), QStringLiteral("8201 刘建国 --> 结余/信用额：-250.5/2000"));

    boxes.clear();
    boxes.answer(box::vbNo).answer(box::vbYes);
    w.CmdSelHMS[1]->click();
    QCOMPARE(w.HMSAccountID, venue::DemoHotelGuest);
    w.CmdSelHMS[1]->click();
    QCOMPARE(boxes.texts(), QStringList(2, QStringLiteral("是否要清除酒店客房挂帐？")));
    QCOMPARE(w.HMSAccountID, 0);
    QCOMPARE(w.TxtSelHMS->text(), QString());
    QVERIFY(!w.CmdSelHMS[1]->isVisible());
    VERIFY_BOXES(boxes);
}

// The contract company chosen in its picker (here a stand-in that answers as
// the picker does) is kept with its name; a picker closed without a choice
// keeps the company, even when the hand-over still held an older choice.
void TestHotelCheckout::contractButtons()
{
    QFETCH(QString, engine);
    HotelPayVenue p(engine);
    ScriptedBoxes boxes;
    qint64 choice = 0;
    mainwin::RegisterTaskWindow("frmContract_Select", [&choice] {
        if (choice == 0) return;
        accounts::SelContractID = choice;
        accounts::SelContractName = QStringLiteral("华美公司");
    });
    frmPay w;
    open(w);
    choice = 8;
    w.CmdContract[0]->click();
    QCOMPARE(w.EditContractID, 8);
    QCOMPARE(w.EditContractName, QStringLiteral("华美公司"));
    QCOMPARE(w.TxtContract->text(), QStringLiteral("华美公司"));
    QVERIFY(w.CmdContract[1]->isVisible());

    choice = 0;
    accounts::SelContractID = 9;
    accounts::SelContractName = QStringLiteral("旧的选择");
    w.CmdContract[0]->click();
    QCOMPARE(w.EditContractID, 8);
    QCOMPARE(w.TxtContract->text(), QStringLiteral("华美公司"));

    boxes.answer(box::vbNo).answer(box::vbYes);
    w.CmdContract[1]->click();
    QCOMPARE(w.EditContractID, 8);
    w.CmdContract[1]->click();
    QCOMPARE(boxes.texts(), QStringList(2, QStringLiteral("是否要清除合约单位？")));
    QCOMPARE(w.EditContractID, 0);
    QCOMPARE(w.TxtContract->text(), QString());
    QVERIFY(!w.CmdContract[1]->isVisible());
    VERIFY_BOXES(boxes);
}

// Paying a room-charge authorisation: its guest account is the bill's, shown
// as the hotel describes it, and cannot be changed here.
void TestHotelCheckout::paidAuthorisationShowsTheGuest()
{
    QFETCH(QString, engine);
    HotelPayVenue p(engine);
    ScriptedBoxes boxes;
    HMSPayBindID = 3;
    HMSPayAcID = venue::DemoHotelGuest;
    frmPay w;
    open(w);
    QCOMPARE(w.HMSAccountID, venue::DemoHotelGuest);
    QCOMPARE(w.TxtSelHMS->text(), QStringLiteral("8201 刘建国 --> 结余/信用额：-250.5/2000"));
    QVERIFY(!w.CmdSelHMS[0]->isEnabled());
    QVERIFY(!w.CmdSelHMS[1]->isEnabled());
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestHotelCheckout)
#include "tst_hotel_checkout.moc"
