// The card reading dialog offscreen: every source it owns brings the same
// card to the same PayCards row; typed entry's refusals; the card-reader
// request types and the room picker; what closing leaves behind.
#include "CardReader.h"
#include "CardVenue.h"
#include "MiniApp.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "cards/CardDialogVars.h"
#include "cards/CardPayInfo.h"
#include "cards/windows/frmCard_Input_PassWord.h"
#include "cards/windows/frmRead_Card.h"
#include "checkout/PayRecords.h"
#include "core/LoginState.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/TaskWindows.h"
#include "venue/BaseSchema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Feeds one card to a payment dialog through each way in that it has and checks what comes out in
// the shared PayCards rows, the labels, the message boxes and the database tables. Each test
// builds a database and a venue, queues answers for the boxes, then creates the dialog and calls
// its slots or clicks its buttons. Whatever the dialog takes in at construction, such as a preset
// card, a room or the order rows, has to be in its global before that. These globals outlive the
// dialog, so init() resets them before every data row.
class TestFrmReadCard : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sources_data();
    void sources();
    void passwordAsked_data();
    void passwordAsked();
    void shortBalanceUsesDiscountedBill_data();
    void shortBalanceUsesDiscountedBill();
    void refusedText_data();
    void refusedText();
    void typedEntryRules_data() { ENGINE_DATA(); }
    void typedEntryRules();
    void readerRequestAndRoom_data() { ENGINE_DATA(); }
    void readerRequestAndRoom();
    void roomPicker_data() { ENGINE_DATA(); }
    void roomPicker();
    void rowButtons_data() { ENGINE_DATA(); }
    void rowButtons();
    void miniAppAnswerTakenOnce_data() { ENGINE_DATA(); }
    void miniAppAnswerTakenOnce();
};

namespace {

const QString kCard = QStringLiteral("8001");
const QString kTele = QStringLiteral("13800001111");
const QString kHolder = QStringLiteral("李明");

// A venue with one card (balance 500, gift 50) of a type without typed-entry
// markers, typed entry allowed to the cashier's role by the setting.
void cardVenue(db::Database& db)
{
    cardvenue::addCardType(db, "01", "金卡", "0.8");
    cardvenue::addCard(db, kCard, "01", "500", "50", {{"Tele", kTele}, {"ClientName", kHolder}});
    db.exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', ?, '1')",
            {QStringLiteral("贵宾卡读卡确认时,允许手工录入卡号的角色代码列表")});
}

// Registers a sibling dialog for one test: `body` runs as the dialog would.
struct StandIn {
    QString name;
    // The body must leave its result where the dialog looks for it, in PassValue or one of the
    // cards:: variables, because it has no return value of its own.
    StandIn(const QString& n, std::function<void()> body) : name(n) { mainwin::RegisterTaskWindow(n, std::move(body)); }
    // An empty function replaces the body, since many bodies capture locals of the test by
    // reference and must not stay registered beyond them. The object therefore has to live until
    // the click that opens the window has returned.
    ~StandIn() { mainwin::RegisterTaskWindow(name, {}); }
};

int count(db::Database& db, const QString& sql, const QVariantList& args = {})
{
    return db.scalar(sql, args).toInt();
}

// Expects a single card: row 1 holds it, row 0 repeats its number as the summary, and row 2 is
// still free. A failed QCOMPARE returns from this helper only, so the calling test runs on
// although it is already marked as failed.
void verifyLoaded(frmRead_Card& w)
{
    const cards::CardPayInfo& row = cards::PayCards()[1];
    QCOMPARE(row.CardNo, kCard);
    QCOMPARE(row.RemainNum, Money::fromInt(500));
    QCOMPARE(row.GiftMoney, Money::fromInt(50));
    QCOMPARE(cards::PayCards()[0].CardNo, kCard);
    QVERIFY(cards::PayCards()[2].isFree());
    QCOMPARE(w.Label2[1]->text(), kCard);
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("金卡"));
    QCOMPARE(w.Label2[2]->text(), QString());
    QVERIFY(w.CmdCardAC[1]->isEnabled());
}

} // namespace

// Qt Test calls this before every data row, not once per test function.
void TestFrmReadCard::init()
{
    cards::ClearPayCards();
    // This 300 is the bill that later checks look for: in the window title, in the PayMoney of the
    // mini-app request and in the total shown to the room.
    cards::CardBillMoney() = Money::fromInt(300);
    ReadAgoCardNo.clear();
    InfoKind.clear();
    InfoHouseCode.clear();
    OrderTempWhere.clear();
    PassValue.clear();
}

void TestFrmReadCard::cleanup()
{
    cards::ClearPayCards();
}

void TestFrmReadCard::sources_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("source");
    // Twelve sources for each engine. The names are matched as text in sources(), so a new one
    // needs its own branch there, or the load must happen at construction as with
    // "pre-authorised"; otherwise verifyLoaded() finds row 1 empty.
    for (const QString& e : TestDb::engines())
        for (const char* s : {"reader", "visual card", "typed number", "telephone", "holder", "query window",
                              "sms code", "pre-authorised", "mini-app", "magnetic stripe", "phone card",
                              "fingerprint"})
            TestDb::newRow(e, s) << QString::fromLatin1(s);
}

void TestFrmReadCard::sources()
{
    QFETCH(QString, engine);
    QFETCH(QString, source);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardVenue(t.db());
    ScriptedBoxes boxes;
    // Set before the dialog exists because no branch below acts for this source: construction
    // alone has to load the card. The check for an empty ReadAgoCardNo further down shows that the
    // number was used up.
    if (source == "pre-authorised") ReadAgoCardNo = kCard;
    if (source == "sms code") {
        // Typed entry of this type only through a code sent to the holder.
        venue::createBaseSchema(t.db(), {"sms"});
        t.db().exec("UPDATE CardTypes SET InputCardNoRole = 'SMS'");
    }

    frmRead_Card w;
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("贵宾卡读卡___本单合计金额：300.0")));
    // Two workstation names are in play: the card-reader request goes by ReadComputerName(), while
    // the visual-card and mini-app requests go by PCName.
    const QString pc = ReadComputerName();
    // The answer is queued first because click() runs the slot at once, and the prompt opens
    // inside that call.
    auto typeIn = [&](const QString& text) {
        boxes.answerText(text);
        w.CmdInputCard->click();
    };

    if (source == "reader") {
        QVERIFY(cardreader::presentCard(t.db(), pc, "CHIP-" + kCard) > 0);
        // Polling by hand takes the answer now, so the test does not depend on the timer's
        // interval.
        w.Timer1->Poll();
    } else if (source == "visual card") {
        w.CmdReadMagnet->click();
        const db::RecordSet rs = t.db().query("SELECT SendType, SendValue FROM Card_VisualRequest WHERE ComputerName = ?",
                                              {PCName});
        QCOMPARE(rs.size(), 1);
        QCOMPARE(rs.first().text("SendType"), QStringLiteral("读卡"));
        w.CmdReadMagnet->click(); // replaced, never doubled
        QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Card_VisualRequest"), 1);
        // The visual-card program answers through the card-reader request.
        QVERIFY(cardreader::presentCard(t.db(), pc, "CHIP-" + kCard) > 0);
        w.Timer1->Poll();
    } else if (source == "typed number") {
        // The blanks around the number must not keep it from matching 8001.
        typeIn(QStringLiteral("  ") + kCard + QStringLiteral(" "));
    } else if (source == "telephone") {
        // The same prompt takes a telephone number or a holder's name. Only one card carries them
        // here, so it loads directly; typedEntryRules() covers two cards sharing one number.
        typeIn(kTele);
    } else if (source == "holder") {
        typeIn(kHolder);
    } else if (source == "query window") {
        StandIn query("frmCard_QuerySelect", [] {
            QVERIFY(PassValue.isEmpty()); // "*" opens it without a preset
            PassValue = kCard;
        });
        typeIn("*");
    } else if (source == "sms code") {
        // Three boxes in a row: the prompt takes the card number, the question about sending a
        // code gets Yes, and the notice that it was sent gets OK. mid(1) below leaves the prompt
        // out of the comparison.
        boxes.answerText(kCard).answer(box::vbYes).answer(box::vbOK);
        w.CmdInputCard->click();
        QCOMPARE(boxes.texts().mid(1), (QStringList{"是否发送短信验证码？", "验证码发送成功！"}));
        // Sending the code loads nothing yet. The card comes in only when the code is typed at the
        // next click, and its row in Temp_CardSMSCheck goes with it, so the code has to be read
        // from the table before that.
        QVERIFY(cards::PayCards()[1].isFree());
        const QString code = t.db().scalar("SELECT CheckCode FROM Temp_CardSMSCheck WHERE CardNo = ?", {kCard}).toString();
        QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM SMS_BatchSend WHERE TelNo = ?", {kTele}), 1);
        typeIn(code);
        QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Temp_CardSMSCheck"), 0);
    } else if (source == "mini-app") {
        // The request that the helper answers must be the one this dialog registered, hence the
        // comparison of the two ids.
        QVERIFY(miniapp::chooseCards(t.db(), PCName, {kCard}) == w.appRequestId());
        w.TimerWxAPP_Timer();
    } else if (source == "magnetic stripe") {
        StandIn mag("frmCard_ReadMagcard", [] { cards::MagCardNo() = kCard; });
        w.CmdReadMagnetic->click();
    } else if (source == "phone card") {
        w.CmdMPhoneCard->setVisible(true);
        StandIn phone("frmRead_Card_MPhoneCard", [] { cards::ReadMPhoneCard() = kCard; });
        // Without show() the check that the dialog has closed would pass on a window that was
        // never visible.
        w.show();
        w.CmdMPhoneCard->click();
        QVERIFY(!w.isVisible()); // a phone card on the bill closes the dialog
    } else if (source == "fingerprint") {
        StandIn finger("frmFinger", [] {
            // The dialog has to set mode and item type before it opens the fingerprint window, so
            // they are checked inside the body.
            QCOMPARE(cards::FingerMode(), 0);
            QCOMPARE(cards::FingerItemType(), QStringLiteral("Card"));
            cards::FingerResult() = kCard;
        });
        w.CmdFinger_Click();
    }
    verifyLoaded(w);
    QVERIFY(ReadAgoCardNo.isEmpty());
    VERIFY_BOXES(boxes);

    // A second presentation of the same card is refused by the load.
    boxes.answer(box::vbOK);
    QVERIFY(cardreader::presentCard(t.db(), pc, "CHIP-" + kCard) > 0);
    w.Timer1->Poll();
    // Row 2 staying free shows that the repeated card was not added as a second one.
    QVERIFY(cards::PayCards()[2].isFree());
}

void TestFrmReadCard::passwordAsked_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("source");
    // How many times the password prompt must appear. For the pre-authorised rows the source also
    // carries the setting's value after the blank: 是 asks once, 否 does not ask.
    QTest::addColumn<int>("prompts");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "reader") << "reader" << 1;
        TestDb::newRow(e, "fingerprint") << "fingerprint" << 0;
        TestDb::newRow(e, "pre-authorised, checked") << "pre-authorised 是" << 1;
        TestDb::newRow(e, "pre-authorised, not checked") << "pre-authorised 否" << 0;
        TestDb::newRow(e, "mini-app") << "mini-app" << 1;
    }
}

void TestFrmReadCard::passwordAsked()
{
    QFETCH(QString, engine);
    QFETCH(QString, source);
    QFETCH(int, prompts);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardVenue(t.db());
    t.db().exec("UPDATE Cards SET PassWord = 'abc'");
    ScriptedBoxes boxes;
    // The cashier types the password whenever the prompt comes up. No other
    // card may come in meanwhile: the polls wait.
    int asked = 0;
    // Stays null while the dialog is being constructed. A pre-authorised card can bring up the
    // prompt during that time, and the timer's lambda then has no dialog whose polls it could
    // check.
    frmRead_Card* dialog = nullptr;
    // The password prompt is modal and holds up the call that opened it, so the test cannot answer
    // it in sequence. This timer fires inside the prompt's own event loop and does so.
    QTimer cashier;
    cashier.setInterval(5);
    connect(&cashier, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<frmCard_Input_PassWord*>(QApplication::activeModalWidget())) {
            ++asked;
            if (dialog) {
                QVERIFY(!dialog->Timer1->timer().isActive());
                QVERIFY(!dialog->TimerWxAPP.isActive());
            }
            d->Text1->setText("abc");
            d->Command1_Click();
        }
    });
    cashier.start();
    if (source.startsWith("pre-authorised")) {
        t.db().exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', ?, ?)",
                    {QStringLiteral("贵宾卡预授权结帐时是否还要检测卡密码"), source.section(' ', 1)});
        // Both the setting and the card number must be in place before the dialog is created,
        // since that is when this card is loaded.
        ReadAgoCardNo = kCard;
    }
    frmRead_Card w;
    dialog = &w;
    if (source == "reader") {
        cardreader::presentCard(t.db(), ReadComputerName(), "CHIP-" + kCard);
        w.Timer1->Poll();
    } else if (source == "fingerprint") {
        StandIn finger("frmFinger", [] { cards::FingerResult() = kCard; });
        w.CmdFinger_Click();
    } else if (source == "mini-app") {
        miniapp::chooseCards(t.db(), PCName, {kCard});
        w.TimerWxAPP_Timer();
    }
    QCOMPARE(cards::PayCards()[1].CardNo, kCard);
    QCOMPARE(asked, prompts);
    // Both polls must be running again once the prompt is over, or no further card could come in.
    QVERIFY(w.Timer1->timer().isActive());
    QVERIFY(w.TimerWxAPP.isActive());

    // A top-up reads the card again without its password.
    StandIn topUp("frmCardAC", [] {});
    w.CmdCardAC_Click(1);
    QCOMPARE(asked, prompts);
    VERIFY_BOXES(boxes);
}

void TestFrmReadCard::shortBalanceUsesDiscountedBill_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<bool>("disabled");
    for (const QString& e : TestDb::engines()) {
        // A bill of 100 is 80 at the card's rate.
        TestDb::newRow(e, "covers the discounted bill") << "90" << false;
        TestDb::newRow(e, "short of it") << "70" << true;
    }
}

void TestFrmReadCard::shortBalanceUsesDiscountedBill()
{
    QFETCH(QString, engine);
    QFETCH(QString, balance);
    QFETCH(bool, disabled);
    TestDb t(engine);
    PricedVenue v(t.share());
    t.db().exec("UPDATE Prices SET BrokeEnable = 1 WHERE PriceID = ?", {TestVenue::Goods});
    t.db().exec("INSERT INTO OrderTemp (UserCode, ComputerName, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney, BG) "
                "VALUES (?, ?, 'A01', ?, 10, 100, 100, '')",
                {TestVenue::CashierCode, PricedVenue::Workstation, TestVenue::Goods});
    // lastInsertId() must be read straight after the order row is inserted, because the card type
    // and card added next are inserts too.
    OrderTempWhere = {t.db().lastInsertId()};
    cardvenue::addCardType(t.db(), "01", "金卡", "0.8", {{"BrokeDisabled_LessPay", 1}});
    cardvenue::addCard(t.db(), kCard, "01", balance);
    ScriptedBoxes boxes;
    if (disabled) boxes.answer(box::vbOK);
    frmRead_Card w;
    cardreader::presentCard(t.db(), ReadComputerName(), "CHIP-" + kCard);
    w.Timer1->Poll();
    QCOMPARE(cards::PayCards()[1].CardNo, kCard);
    QCOMPARE(cards::PayCards()[1].NoBrokeBL, disabled);
    // A rate of 1 means the full price, so the card that is too short pays without its 0.8.
    QCOMPARE(cards::PayCards()[1].BrokeRate, disabled ? Money::fromInt(1) : Money::parse("0.8"));
    if (disabled) QCOMPARE(boxes.last().text, QStringLiteral("请注意：该卡余额不足，将禁止折扣！"));
    VERIFY_BOXES(boxes);
}

void TestFrmReadCard::refusedText_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "single quote") << "8001' OR '1'='1";
        TestDb::newRow(e, "double quote") << "\"8001";
        TestDb::newRow(e, "question mark") << "80?1";
        TestDb::newRow(e, "percent") << "%";
    }
}

// Each text holds a character that is refused wherever it stands: a quote of either kind, a
// question mark or a percent sign. The message differs from the "非法卡！" that a card never issued
// gets in typedEntryRules(), and it bears the dialog's own title.
void TestFrmReadCard::refusedText()
{
    QFETCH(QString, engine);
    QFETCH(QString, text);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardVenue(t.db());
    ScriptedBoxes boxes;
    frmRead_Card w;
    boxes.answerText(text).answer(box::vbOK);
    w.CmdInputCard_Click();
    QCOMPARE(boxes.last().text, QStringLiteral("非法会员卡!"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(boxes.last().title, w.windowTitle());
    QVERIFY(cards::PayCards()[1].isFree());
    VERIFY_BOXES(boxes);
}

// One dialog goes through all the steps, and each step changes card types, cards or settings that
// the next one builds on, so their order matters.
void TestFrmReadCard::typedEntryRules()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardVenue(t.db());
    ScriptedBoxes boxes;
    frmRead_Card w;

    // Blanks only: nothing. A card number never issued: "非法卡！".
    cardvenue::addCard(t.db(), "8009", "01", "10", "0", {{"ReplDay", QVariant()}});
    boxes.answerText("   ");
    w.CmdInputCard_Click();
    boxes.answerText("8009").answer(box::vbOK);
    w.CmdInputCard_Click();
    QCOMPARE(boxes.last().text, QStringLiteral("非法卡！"));
    QCOMPARE(boxes.last().title, QStringLiteral("提示"));

    // Two cards on one phone: the query window with its preset; cancelled, nothing.
    cardvenue::addCard(t.db(), "8002", "01", "10", "0", {{"Tele", kTele}});
    QString preset;
    {
        StandIn query("frmCard_QuerySelect", [&] { preset = PassValue; PassValue.clear(); });
        boxes.answerText(kTele);
        w.CmdInputCard_Click();
    }
    QCOMPARE(preset, "Tel:" + kTele);

    // Types with markers of their own: a type without any may not be typed;
    // "SMS" alone, answered No, leads to a supervisor who cannot pass either.
    t.db().exec("INSERT INTO CardTypes (CardType, CardName, InputCardNoRole) VALUES ('02', '银卡', 'SMS')");
    boxes.answerText(kCard).answer(box::vbOK);
    w.CmdInputCard_Click();
    QCOMPARE(boxes.last().text, QStringLiteral("该卡禁止手工录入卡号!"));
    t.db().exec("UPDATE Cards SET CardType = '02' WHERE CardNo = ?", {kCard});
    bool affirmed = false;
    // Armed before the click because the authorisation dialog blocks inside it. The timer fires
    // once that dialog's event loop runs, and the affirmed flag proves that the dialog really came
    // up.
    QTimer::singleShot(0, [&] {
        // The supervisor confirms in the authorisation dialog.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible() && d->windowTitle() == "权限确认") {
                affirmed = true;
                // The user code has to be set before accept(), because the waiting caller goes on
                // as soon as the dialog closes.
                AffirmUserCode = TestVenue::SupervisorCode;
                d->accept();
            }
    });
    boxes.answerText(kCard).answer(box::vbNo).answer(box::vbOK);
    w.CmdInputCard_Click();
    QVERIFY(affirmed);
    QCOMPARE(boxes.last().text, QStringLiteral("你无确认的权限"));
    QVERIFY(cards::PayCards()[1].isFree());
    // The authorisation took the reader; the dialog registered its own again.
    QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Request_Affirm WHERE Computer_Name = ? AND RequestType = '结帐'",
                   {ReadComputerName()}),
             1);

    // "InputRole" with the cashier's role: typed in with its markers.
    t.db().exec("UPDATE CardTypes SET InputCardNoRole = 'NoPay InputRole1' WHERE CardType = '02'");
    boxes.answerText(kCard);
    w.CmdInputCard_Click();
    QCOMPARE(cards::PayCards()[1].CardNo, kCard);
    QCOMPARE(w.Label4[1]->text(), QStringLiteral("禁用"));
    QCOMPARE(cards::PayCards()[1].RemainNum, Money());
    VERIFY_BOXES(boxes);

    // Without markers on any type and an empty role list: refused before the prompt.
    t.db().exec("UPDATE CardTypes SET InputCardNoRole = NULL");
    t.db().exec("UPDATE System_Setup SET Item_Value = ' ' WHERE Sub_Item = ?",
                {QStringLiteral("贵宾卡读卡确认时,允许手工录入卡号的角色代码列表")});
    boxes.answer(box::vbOK);
    w.CmdInputCard_Click();
    // A Plain request as the last one shows that a message came up and not the input prompt.
    QCOMPARE(boxes.last().kind, box::Request::Plain);
    QCOMPARE(boxes.last().text, QStringLiteral("本系统设置不允许使用手工录入贵宾卡号"));
    VERIFY_BOXES(boxes);
}

void TestFrmReadCard::readerRequestAndRoom()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardVenue(t.db());
    ScriptedBoxes boxes;
    const QString pc = ReadComputerName();
    // Gives "type/room" when the workstation has exactly one request, the room being kept in
    // EmpCode. Any other number of rows comes back as "rows: N", so a failed comparison shows how
    // many there were.
    auto request = [&] {
        const db::RecordSet rs = t.db().query("SELECT RequestType, EmpCode FROM Request_Affirm WHERE Computer_Name = ?",
                                              {pc});
        return rs.size() == 1 ? rs.first().text("RequestType") + "/" + rs.first().text("EmpCode") : QString("rows: %1").arg(rs.size());
    };
    {
        frmRead_Card w;
        QCOMPARE(request(), QStringLiteral("结帐/"));
        QVERIFY(w.Check1->isVisibleTo(&w));
        QVERIFY(w.Timer1->isPolling());
        // Ticked with the picker cancelled: the room's reader without a room.
        w.selectHouse = [](frmRead_Card&) {};
        w.Check1->click();
        QCOMPARE(request(), QStringLiteral("贵宾卡远程刷卡/"));
        QCOMPARE(w.Check1->text(), QStringLiteral("允许房间刷卡"));
        w.selectHouse = [](frmRead_Card& d) { d.RCardHC = TestVenue::Room; };
        // The box is still ticked from before, so this click unticks it and brings back the
        // checkout request. The next click ticks it again, now with a picker that supplies the
        // room.
        w.Check1->click();
        QCOMPARE(request(), QStringLiteral("结帐/"));
        w.Check1->click();
        QCOMPARE(request(), "贵宾卡远程刷卡/" + TestVenue::Room);
        QCOMPARE(w.Check1->text(), "允许房间刷卡   刷卡房号：" + TestVenue::Room);
        // Closing leaves the reader request, takes the visual and mini-app rows.
        w.CmdReadMagnet_Click();
        w.Command1->click();
        QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Card_VisualRequest"), 0);
        QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Temp_MicroCloudPay"), 0);
        QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Request_Affirm"), 1);
        QVERIFY(!w.Timer1->isPolling());
    }

    // A room asked for the checkout: its reader, for good; the room is told the total.
    t.db().exec("UPDATE Houses SET ControlerCode = '07', ComputerName = 'ROOM-PC' WHERE HouseCode = ?", {TestVenue::Room});
    // Kind and room are read when the dialog is created, so they are set first. The box then
    // starts ticked and disabled, and the cashier cannot go back to the desk's reader.
    InfoKind = QStringLiteral("贵宾卡结帐");
    InfoHouseCode = TestVenue::Room;
    frmRead_Card w;
    QCOMPARE(request(), "贵宾卡远程刷卡/" + TestVenue::Room);
    QVERIFY(w.Check1->isChecked());
    QVERIFY(!w.Check1->isEnabled());
    QCOMPARE(t.db().scalar("SELECT ShowList FROM Control_PlayVoice").toString(),
             QStringLiteral("『 收 银 信 息 』//消费总额：300元"));
    VERIFY_BOXES(boxes);
}

void TestFrmReadCard::roomPicker()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    QString room;
    // The picker writes its result through this pointer, and only for a room that exists: it stays
    // empty after the blank entry and after 999.
    frmRead_Card_SelectHouse p(&room);
    QCOMPARE(p.windowTitle(), QStringLiteral("选择远程读卡房间号"));
    QCOMPARE(p.Combo1->count(), 2);
    boxes.answer(box::vbOK).answer(box::vbOK);
    p.Command1->click();
    p.Combo1->setEditText("999");
    p.Command1->click();
    QCOMPARE(boxes.texts(), (QStringList{"请选择或输入房号", "该房号不存在!"}));
    QVERIFY(room.isEmpty());
    // The blanks are trimmed before the lookup, and the code is handed back without them.
    p.Combo1->setEditText(" " + TestVenue::Room + " ");
    p.Command1->click();
    QCOMPARE(room, TestVenue::Room);
    QCOMPARE(p.result(), int(QDialog::Accepted));
    VERIFY_BOXES(boxes);
}

void TestFrmReadCard::rowButtons()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardVenue(t.db());
    cardvenue::addCard(t.db(), "8002", "01", "100");
    ScriptedBoxes boxes;
    frmRead_Card w;
    const QString pc = ReadComputerName();
    for (const char* chip : {"CHIP-8001", "CHIP-8002"}) {
        cardreader::presentCard(t.db(), pc, chip);
        w.Timer1->Poll();
    }
    // With two cards loaded, summary row 0 shows 多卡 in place of a card number.
    QCOMPARE(cards::PayCards()[0].CardNo, QStringLiteral("多卡"));

    // Items of card 2 chosen (a bought item's book value, a gift item's
    // amount; another cashier's row does not count), even when the items
    // window was cancelled afterwards.
    {
        StandIn items("frmRead_Card_Prices", [&] {
            QCOMPARE(cards::CardRowIndex(), 2);
            const QString ins = "INSERT INTO Card_Item_RecvTemp (CardNo, OrderID, FreeBL, Use_Money, AccountMoney, "
                                "UserCode, Computer_Name) VALUES ('8002', 1, ?, ?, ?, ?, ?)";
            // FreeBL 0 counts AccountMoney, so 60 and not 98 goes to the bought items. FreeBL 1
            // counts Use_Money, which gives 30; the row of user 999 would make it 60 if it were
            // included.
            t.db().exec(ins, {0, "98", "60", CurUserCode, PCName});
            t.db().exec(ins, {1, "30", QVariant(), CurUserCode, PCName});
            t.db().exec(ins, {1, "30", "0", "999", PCName});
        });
        w.Command2_Click(2);
    }
    QCOMPARE(cards::PayCards()[2].UseCardPriceMoney, Money::fromInt(60));
    QCOMPARE(cards::PayCards()[2].UseFreePriceMoney, Money::fromInt(30));
    QCOMPARE(cards::PayCards()[0].UseFreePriceMoney, Money::fromInt(30));

    // A top-up reads the row's card again.
    {
        StandIn topUp("frmCardAC", [&] {
            QCOMPARE(PassValue, QStringLiteral("8002"));
            // The balance changes while the top-up window is open, so only a fresh reading of the
            // card can show 900. The total label then holds 500 + 900 = 1400.
            t.db().exec("UPDATE Cards SET RemainNum = 900 WHERE CardNo = '8002'");
        });
        w.CmdCardAC_Click(2);
        w.CmdCardAC_Click(3); // an empty row: nothing
    }
    QCOMPARE(cards::PayCards()[2].RemainNum, Money::fromInt(900));
    QCOMPARE(w.Label4[2]->text(), QStringLiteral("900"));
    QCOMPARE(w.Label12[1]->text(), QStringLiteral("1400"));

    // F9: the details of the card read last.
    QString shown;
    StandIn info("frmRead_Card_Info", [&] { shown = PassValue; });
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.HotKey("F9");
    // 8002 was presented second and read again by the top-up, so it is the last one either way.
    QCOMPARE(shown, QStringLiteral("8002"));
    VERIFY_BOXES(boxes);
}

void TestFrmReadCard::miniAppAnswerTakenOnce()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardVenue(t.db());
    cardvenue::addCard(t.db(), "8002", "01", "100");
    ScriptedBoxes boxes;
    frmRead_Card w;
    QCOMPARE(t.db().query("SELECT PayMoney FROM Temp_MicroCloudPay WHERE ID = ?", {w.appRequestId()}).first().money("PayMoney"),
             Money::fromInt(300));
    // Cards before a remote one are loaded; the message comes once.
    miniapp::writeAnswer(t.db(), PCName, "贵宾卡支付", "L8001\tR9001\tL8002", "a\tb\tc");
    boxes.answer(box::vbOK);
    w.TimerWxAPP_Timer();
    // The second tick finds the answer already taken, so it neither repeats the message nor loads
    // a card.
    w.TimerWxAPP_Timer();
    QCOMPARE(boxes.texts(), QStringList{"卡号：9001 为远程卡，不可以在此使用"});
    QCOMPARE(cards::PayCards()[1].CardNo, kCard);
    QVERIFY(cards::PayCards()[2].isFree());

    // Another window of the workstation took the request: no message, no new request.
    t.db().exec("DELETE FROM Temp_MicroCloudPay");
    w.TimerWxAPP_Timer();
    // The timer keeps running although its request row is gone, and it must not insert a new one,
    // as the count of 0 shows.
    QVERIFY(w.TimerWxAPP.isActive());
    QCOMPARE(count(t.db(), "SELECT COUNT(*) FROM Temp_MicroCloudPay"), 0);
    VERIFY_BOXES(boxes);
}

// The class with Q_OBJECT is declared in this .cpp file, so its moc output has to be included
// here, after the declaration.
QTEST_MAIN(TestFrmReadCard)
#include "tst_frmread_card.moc"
