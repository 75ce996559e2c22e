// The top-up window offscreen, on both engines: the card look-up with its
// refusals and notices, the templates offered, crediting a master card, the
// two modes and the entry checks, the card reader and the visual-card
// reader, and the number handed over by the checkout's card dialog; a
// top-up told not known, as KeptCommitTable.h runs it.
#include "CardReader.h"
#include "CardVenue.h"
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "PricedVenue.h"
#include "CaughtReceipts.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "cards/CardDialogVars.h"
#include "cards/CardPayInfo.h"
#include "cards/windows/frmRead_Card.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReversal.h"
#include "cardservice/KeptCardSlips.h"
#include "cardservice/TopUpTransaction.h"
#include "cardservice/TopUpWindow.h"
#include "cardservice/windows/CardPayPanel.h"
#include "cardservice/windows/frmCardAC.h"
#include "cardservice/windows/frmCardInMoney.h"
#include "commitoutcome/CommitKeys.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/printing/Printing.h"
#include "platform/printing/ReportTemplate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

using namespace cardservice;

namespace {

// Days from TestDb::testDay(), the day the venue's clock is pinned on: the
// window judges a card's last day and birthday on its own reading of the
// clock, and the data tables lay their rows out before any test runs.
QString day(int offset)
{
    return TestDb::testDay().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

// Card types 01 金卡 and 02 银卡; card 8001 (金卡, 500 and gift 20, holder
// 李明) and the templates of the two types.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        t.pinClock();
        CurUserCode = TestVenue::CashierCode;
        PassValue.clear();
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCardType(db(), "02", "银卡");
        cardvenue::addCard(db(), "8001", "01", "500", "20", {{"ClientName", QStringLiteral("李明")}});
    }
    db::Database& db() { return t.db(); }
    qint64 addTemplate(const QString& name, const QString& types, const char* price, const char* money)
    {
        cardvenue::insertRow(db(), "Card_AC_Template",
                             {{"TempLate_Name", name},
                              {"Apply_CardType", types},
                              {"Sell_Price", Money::parse(price).toDb()},
                              {"Gain_Money", Money::parse(money).toDb()}});
        return db().lastInsertId();
    }
    void setting(const QString& key, const QString& value)
    {
        db().exec("DELETE FROM System_Setup WHERE Main_Item = '收银' AND Sub_Item = ?", {key});
        db().exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', ?, ?)", {key, value});
    }
    TestDb t;
    PricedVenue v;
};

void typeCard(frmCardAC& w, const QString& card)
{
    w.Text1->setFocus();
    w.Text1->clear();
    QTest::keyClicks(w.Text1, card);
    QTest::keyClick(w.Text1, Qt::Key_Return);
}

// A window whose look-up found nothing to show.
bool cleared(const frmCardAC& w)
{
    return w.Label3[1]->text().isEmpty() && w.Combo1->count() == 0 && !w.Command3->isEnabled()
           && w.CreditCardNo.isEmpty() && w.Label3[4]->isHidden();
}

// Registers a sibling window for one test.
struct StandIn {
    QString name;
    StandIn(const QString& n, std::function<void()> body) : name(n) { mainwin::RegisterTaskWindow(n, std::move(body)); }
    ~StandIn() { mainwin::RegisterTaskWindow(name, {}); }
};

// Runs `look` on the top-up window once it is shown modally and has looked
// its card up, then closes it.
void whenTopUpShown(std::function<void(frmCardAC&)> look, bool* seen)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, look, seen] {
        auto* w = qobject_cast<frmCardAC*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        QCoreApplication::processEvents();
        look(*w);
        *seen = true;
        w->close();
        poll->deleteLater();
    });
    poll->start(10);
}

Money balance(Venue& v, const char* card)
{
    return Money::fromDb(v.db().scalar("SELECT RemainNum FROM Cards WHERE CardNo = ?", {QString::fromLatin1(card)}));
}

} // namespace

class TestTopUpWindow : public QObject {
    Q_OBJECT
private slots:
    void lookUpRefusals_data();
    void lookUpRefusals();
    void showsCardAndTemplates_data() { ENGINE_DATA(); }
    void showsCardAndTemplates();
    void masterCard_data();
    void masterCard();
    void entryChecks_data();
    void entryChecks();
    void modes_data() { ENGINE_DATA(); }
    void modes();
    void readers_data() { ENGINE_DATA(); }
    void readers();
    void numberFromTheCardDialog_data() { ENGINE_DATA(); }
    void numberFromTheCardDialog();
    void payMentCode_data();
    void payMentCode();
    void wholeTopUps_data() { ENGINE_DATA(); }
    void wholeTopUps();
    void keptCommit_data();
    void keptCommit();
    void foundInShowsTheCardAsItIs_data();
    void foundInShowsTheCardAsItIs();
};

void TestTopUpWindow::lookUpRefusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QVariantMap>("state");
    QTest::addColumn<QString>("message");
    const QString expired = QStringLiteral("该卡已过有效期，不可以充值!");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "lost") << QVariantMap{{"LostDate", day(-3) + " 10:00:00"}}
                                  << QStringLiteral("该卡已挂失，不可以充值！");
        TestDb::newRow(e, "lost and paused: lost") << QVariantMap{{"LostDate", day(-3) + " 10:00:00"},
                                                                  {"PauseTime", day(-2) + " 10:00:00"}}
                                                   << QStringLiteral("该卡已挂失，不可以充值！");
        TestDb::newRow(e, "paused and expired: paused") << QVariantMap{{"PauseTime", day(-2) + " 10:00:00"},
                                                                       {"EndDay", day(-1) + " 00:00:00"}}
                                                        << QStringLiteral("该卡已暂停使用，不可以充值！");
        TestDb::newRow(e, "never issued") << QVariantMap{{"ReplDay", QVariant()}}
                                          << QStringLiteral("该卡未发行，不可以充值！");
        TestDb::newRow(e, "issue date empty") << QVariantMap{{"ReplDay", ""}}
                                              << QStringLiteral("该卡未发行，不可以充值！");
        TestDb::newRow(e, "ended yesterday") << QVariantMap{{"EndDay", day(-1) + " 00:00:00"}} << expired;
        TestDb::newRow(e, "ends today") << QVariantMap{{"EndDay", day(0) + " 00:00:00"}} << QString();
        TestDb::newRow(e, "no end date") << QVariantMap{{"EndDay", QVariant()}} << QString();
    }
}

void TestTopUpWindow::lookUpRefusals()
{
    QFETCH(QString, engine);
    QFETCH(QVariantMap, state);
    QFETCH(QString, message);
    Venue v(engine);
    cardvenue::addCard(v.db(), "8002", "01", "80", "0", state);
    v.addTemplate("季卡", ",01,", "100", "100");
    ScriptedBoxes boxes;
    frmCardAC w;
    w.show();

    // A card shown first: the refusal must clear it away.
    typeCard(w, "8001");
    QVERIFY(w.Command3->isEnabled());
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    typeCard(w, "8002");
    if (message.isEmpty()) {
        QCOMPARE(w.Label3[1]->text(), QStringLiteral("80"));
        QVERIFY(w.Command3->isEnabled());
        QCOMPARE(w.Combo1->count(), 1);
    } else {
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.last().title, QStringLiteral("贵宾卡充值"));
        QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
        QVERIFY(cleared(w));
        QCOMPARE(w.Text1->text(), QStringLiteral("8002")); // the number stays
    }

    // No such card.
    boxes.answer(box::vbOK);
    typeCard(w, "9999");
    QCOMPARE(boxes.texts().last(), QStringLiteral("此卡不存在"));
    QVERIFY(cleared(w));
    VERIFY_BOXES(boxes);
}

void TestTopUpWindow::showsCardAndTemplates()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 season = v.addTemplate("季卡", ",01,02,", "300", "350");
    v.addTemplate("年卡", ",02,01,", "1000", "1200");
    v.addTemplate("无外逗号", "01,02", "10", "10");
    v.addTemplate("类型1", ",1,", "10", "10");
    v.addTemplate("银卡专用", ",02,", "10", "10");
    const QString birthday = QStringLiteral("1990-") + day(0).mid(5) + QStringLiteral(" 00:00:00");
    cardvenue::addCard(v.db(), "8003", "09", "0", "15", {{"Birthday", birthday}}); // type not on file
    cardvenue::insertRow(v.db(), "Card_AC_Template",
                         {{"TempLate_Name", "未知类型"}, {"Apply_CardType", ",09,"}, {"Sell_Price", "5"}});
    ScriptedBoxes boxes;
    frmCardAC w;
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("贵宾卡充值"));
    QCOMPARE(w.Command3->text(), QStringLiteral("确认按模板充值"));
    QCOMPARE(v.db().scalar("SELECT RequestType FROM Request_Affirm WHERE Computer_Name = ?", {ReadComputerName()})
                 .toString(),
             QStringLiteral("充值"));

    typeCard(w, "80'0\"1"); // quotes are not taken
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(w.Label3[5]->text(), QStringLiteral("李明"));
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("500"));
    QCOMPARE(w.Label3[2]->text(), QStringLiteral("20"));
    QCOMPARE(w.Label3[3]->text(), QStringLiteral("2025-01-01 至 2099-12-31"));
    QCOMPARE(w.Label3[0]->text(), QStringLiteral("金卡"));
    // Offered only with a comma on each side of the type code.
    QCOMPARE(w.Combo1->count(), 2);
    QCOMPARE(w.Combo1->itemText(0), QStringLiteral("季卡"));
    QCOMPARE(w.Combo1->itemText(1), QStringLiteral("年卡"));
    QCOMPARE(w.TemplateIDs.first(), qint32(season));
    // The first is chosen and shown.
    QCOMPARE(w.Label4[1]->text(), QStringLiteral("300"));
    QVERIFY(w.Text2->toPlainText().contains(QStringLiteral("贵宾卡金额：350")));
    QVERIFY(w.Command3->isEnabled());

    w.Combo1->setCurrentIndex(1);
    w.Combo1_Click();
    QCOMPARE(w.Label4[1]->text(), QStringLiteral("1000"));
    QVERIFY(w.Text2->toPlainText().contains(QStringLiteral("贵宾卡金额：1200")));

    // A template gone meanwhile clears the window when chosen.
    v.db().exec("DELETE FROM Card_AC_Template WHERE ID = ?", {season});
    w.Combo1->setCurrentIndex(0);
    w.Combo1_Click();
    QVERIFY(cleared(w));
    QCOMPARE(w.Label4[1]->text(), QStringLiteral("0"));
    QCOMPARE(w.Text2->toPlainText(), QString());

    // A type not on file: no type name, its code's templates, its gift; the
    // holder's birthday today is told and the look-up goes on.
    boxes.answer(box::vbOK);
    typeCard(w, "8003");
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("当天(") + day(0).mid(5) + QStringLiteral(")为该持卡人的生日")});
    QCOMPARE(w.Label3[0]->text(), QString());
    QCOMPARE(w.Label3[2]->text(), QStringLiteral("15"));
    QCOMPARE(w.Label3[5]->text(), QStringLiteral("0")); // no holder on file
    QCOMPARE(w.Combo1->count(), 1);
    QVERIFY(w.Command3->isEnabled());

    // Editing the number clears the card but keeps the holder line.
    QTest::keyClick(w.Text1, Qt::Key_End);
    QTest::keyClick(w.Text1, Qt::Key_Backspace);
    QVERIFY(cleared(w));
    QCOMPARE(w.Label3[5]->text(), QStringLiteral("0"));
    VERIFY_BOXES(boxes);
}

void TestTopUpWindow::masterCard_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("masterOnFile");
    QTest::addColumn<QVariantMap>("masterState");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("credited");
    QTest::addColumn<bool>("accepted");
    const QString self = QStringLiteral("，将自动充值到附属卡(8101)中！");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "mode 0: the card itself, silently") << "0" << true << QVariantMap{} << QString()
                                                               << QString() << true;
        TestDb::newRow(e, "a: master missing") << "1" << false << QVariantMap{}
                                               << QStringLiteral("没有找到该卡的主卡信息(8100)") + self << QString()
                                               << true;
        TestDb::newRow(e, "b: master lost") << "1" << true << QVariantMap{{"LostDate", day(-1) + " 09:00:00"}}
                                            << QStringLiteral("主卡(8100)已挂失") + self << QString() << true;
        TestDb::newRow(e, "c: master paused") << "1" << true << QVariantMap{{"PauseTime", day(-1) + " 09:00:00"}}
                                              << QStringLiteral("主卡(8100)已暂停使用，不可以充值！") << QString()
                                              << false;
        TestDb::newRow(e, "d: master never issued") << "1" << true << QVariantMap{{"ReplDay", QVariant()}}
                                                    << QStringLiteral("主卡(8100)未发行") + self << QString() << true;
        TestDb::newRow(e, "e: master expired") << "1" << true << QVariantMap{{"EndDay", day(-1) + " 00:00:00"}}
                                               << QStringLiteral("主卡(8100)已过有效期") + self << QString() << true;
        TestDb::newRow(e, "f: master credited") << "1" << true << QVariantMap{}
                                                << QStringLiteral("该卡的主卡为：8100，本次充值操作将自动入帐到主卡的帐户!")
                                                << "8100" << true;
    }
}

void TestTopUpWindow::masterCard()
{
    QFETCH(QString, engine);
    QFETCH(QString, mode);
    QFETCH(bool, masterOnFile);
    QFETCH(QVariantMap, masterState);
    QFETCH(QString, message);
    QFETCH(QString, credited);
    QFETCH(bool, accepted);
    Venue v(engine);
    v.setting("主附卡充值时的入帐模式", mode);
    if (masterOnFile) cardvenue::addCard(v.db(), "8100", "01", "1000", "0", masterState);
    cardvenue::addCard(v.db(), "8101", "01", "10", "0", {{"BossCardNo", "8100"}});
    v.addTemplate("季卡", ",01,", "100", "100");
    ScriptedBoxes boxes;
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    frmCardAC w;
    w.show();
    typeCard(w, "8101");

    QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(w.CreditCardNo, credited);
    QCOMPARE(w.Label3[4]->isHidden(), credited.isEmpty());
    QCOMPARE(w.CreditCaption->isHidden(), credited.isEmpty());
    if (!credited.isEmpty()) QCOMPARE(w.Label3[4]->text(), credited);
    QCOMPARE(w.Command3->isEnabled(), accepted);
    // The card typed is the one shown, whoever is credited.
    QCOMPARE(w.Label3[1]->text(), accepted ? QStringLiteral("10") : QString());
    VERIFY_BOXES(boxes);
}

void TestTopUpWindow::entryChecks_data()
{
    QTest::addColumn<bool>("templateMode");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("gift");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");
    const int none = AcRefusal::NoFocus, amount = AcRefusal::AmountBox, gift = AcRefusal::GiftBox;
    QTest::newRow("received not a number") << true << "abc" << "季卡" << "" << "" << "实收应该为数字" << none;
    QTest::newRow("received negative") << true << "-0.01" << "季卡" << "" << "" << "实收不可以小于零!" << none;
    QTest::newRow("template chosen") << true << "0" << "季卡" << "" << "" << "" << none;
    QTest::newRow("no template") << true << "100" << "" << "" << "" << "充值模板不能为空" << none;
    QTest::newRow("amount empty") << false << "0" << "" << "" << "" << "输入的充值金额应为数字" << amount;
    QTest::newRow("amount not a number") << false << "0" << "" << "12abc" << "" << "输入的充值金额应为数字" << amount;
    QTest::newRow("amount 0") << false << "0" << "" << "0" << "" << "输入的充值金额应大于零" << amount;
    QTest::newRow("amount, no gift") << false << "500" << "" << "500" << "" << "" << none;
    QTest::newRow("gift not a number") << false << "500" << "" << "500" << "x" << "输入的赠送金额应为数字" << gift;
    QTest::newRow("gift negative") << false << "500" << "" << "500" << "-1" << "输入的赠送金额应大于或等于零" << gift;
    QTest::newRow("gift 0") << false << "500" << "" << "500" << "0" << "" << none;
    // By amount the template list is not asked about.
    QTest::newRow("amount mode, no template") << false << "1.5" << "" << "1.5" << "0.5" << "" << none;
}

void TestTopUpWindow::entryChecks()
{
    QFETCH(bool, templateMode);
    QFETCH(QString, received);
    QFETCH(QString, templateText);
    QFETCH(QString, amount);
    QFETCH(QString, gift);
    QFETCH(QString, message);
    QFETCH(int, focus);
    const std::optional<AcRefusal> r = CheckTopUpEntries({templateMode, received, templateText, amount, gift});
    QCOMPARE(r ? r->message : QString(), message);
    if (!r) return;
    QCOMPARE(int(r->focus), focus);
    // The amount and gift messages warn; the others inform.
    QCOMPARE(r->icon, focus == AcRefusal::NoFocus ? int(box::vbInformation) : int(box::vbExclamation));
}

void TestTopUpWindow::modes()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.addTemplate("季卡", ",01,", "100", "100");
    v.setting("允许在贵宾卡发行充值时录入欠款的权限ID", QString::number(TestVenue::CashierRole));
    ScriptedBoxes boxes;
    frmCardAC w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    CardPayPanel& p = *w.Panel;
    // No card: nothing to collect and nothing to choose.
    QCOMPARE(p.Label5[0]->text(), QStringLiteral("0"));
    QVERIFY(!p.Command4->isEnabled());
    QVERIFY(!p.Check2->isEnabled());
    typeCard(w, "8001");
    QVERIFY(w.FrameTemplate->isVisible());
    QVERIFY(!w.FrameAmount->isVisible());
    QVERIFY(w.TxtCustom_GiftMoney->isHidden()); // only when the setting allows it
    QVERIFY(p.Command4->isEnabled());
    QVERIFY(p.OptSaleUser[0]->isChecked()); // the look-up chose the operators

    // Template mode: the price less the arrears.
    QCOMPARE(p.Label5[0]->text(), QStringLiteral("100"));
    boxes.answerText("20");
    p.Command4->click();
    QCOMPARE(p.Label5[1]->text(), QStringLiteral("20"));
    QCOMPARE(p.Label5[0]->text(), QStringLiteral("80"));

    // By amount: the typed amount, the arrears hidden but kept.
    w.Option1[1]->click();
    QCOMPARE(w.Command3->text(), QStringLiteral("按实际金额充值"));
    QVERIFY(!w.FrameTemplate->isVisible());
    QVERIFY(w.FrameAmount->isVisible());
    QVERIFY(!p.Label5[1]->isVisible());
    QVERIFY(!p.Command4->isVisible());
    QCOMPARE(p.Label5[0]->text(), QStringLiteral("0"));
    QTest::keyClicks(w.TxtCustom_AcMoney, "500.5");
    QCOMPARE(p.Label5[0]->text(), QStringLiteral("500.5"));
    QVERIFY(w.AcCheck());

    // Entries refused by AcCheck put the focus where the cashier must type.
    boxes.answer(box::vbOK);
    w.TxtCustom_AcMoney->setText("0");
    QVERIFY(!w.AcCheck());
    QCOMPARE(boxes.last().text, QStringLiteral("输入的充值金额应大于零"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbExclamation));
    QCOMPARE(QApplication::focusWidget(), w.TxtCustom_AcMoney);

    w.Option1[0]->click();
    QCOMPARE(w.Command3->text(), QStringLiteral("按充值模板充值"));
    QVERIFY(w.FrameTemplate->isVisible());
    QVERIFY(!w.FrameAmount->isVisible());
    QVERIFY(p.Label5[1]->isVisible());
    QCOMPARE(p.Label5[1]->text(), QStringLiteral("20"));
    QCOMPARE(p.Label5[0]->text(), QStringLiteral("80"));

    // Another card clears the amounts and the payment options.
    typeCard(w, "8001");
    QCOMPARE(p.Label5[1]->text(), QStringLiteral("0"));
    QCOMPARE(p.Label5[0]->text(), QStringLiteral("100"));
    VERIFY_BOXES(boxes);

    // With the settings the gift box is offered, and numbers come only from
    // the readers or the opener.
    v.setting("贵宾卡按实际金额充值时是否允许录入赠送金额", "是");
    v.setting("贵宾卡发行与充值时是否允许手工输入卡号", "否");
    frmCardAC w2;
    QVERIFY(!w2.TxtCustom_GiftMoney->isHidden());
    QVERIFY(!w2.Text1->isEnabled());
}

void TestTopUpWindow::payMentCode_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "by code") << TestVenue::Cash << "" << TestVenue::Cash;
        TestDb::newRow(e, "unknown code: not by name") << "99" << "现金" << "";
        TestDb::newRow(e, "by name") << "" << "现金" << TestVenue::Cash;
        TestDb::newRow(e, "unknown name") << "" << "无此方式" << "";
    }
}

void TestTopUpWindow::payMentCode()
{
    QFETCH(QString, engine);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    Venue v(engine);
    QCOMPARE(GetPayMentCode(v.db(), code, name), expected);
}

void TestTopUpWindow::readers()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    frmCardAC w;
    w.show();
    const QString pc = ReadComputerName();

    // The reader's answer is the card's chip: the card is looked up, and the
    // request is ready for the next card.
    QVERIFY(cardreader::presentCard(v.db(), pc, "CHIP-8001", "充值") > 0);
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("500"));
    QVERIFY(v.db().scalar("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {w.Request->requestId()}).isNull());
    QVERIFY(w.Timer1().isActive());

    // A chip of no card empties the box.
    boxes.answer(box::vbOK);
    cardreader::presentCard(v.db(), pc, "CHIP-NONE", "充值");
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QString());
    QVERIFY(cleared(w));
    QCOMPARE(boxes.texts(), QStringList{"此卡不存在"});

    // The visual-card reader: one "读卡" request of this workstation, which
    // the visual-card program answers through the card-reader request.
    PCName = pc;
    w.CmdReadMagnet_Click();
    w.CmdReadMagnet_Click();
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Card_VisualRequest WHERE ComputerName = ? AND SendType = '读卡'",
                           {PCName}).toInt(),
             1);
    cardvenue::addCard(v.db(), "8002", "01", "66");
    const QList<cardreader::VisualAction> served = cardreader::serveVisualRequests(v.db(), PCName, "CHIP-8002", "充值");
    QCOMPARE(served.size(), 1);
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QStringLiteral("8002"));
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("66"));
    w.CmdReadMagnet_Click(); // a request left open: closing removes it
    // A fingerprint's card is looked up.
    {
        StandIn finger("frmFinger", [] { cards::FingerResult() = QStringLiteral("8001"); });
        w.CmdFinger_Click();
    }
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("500"));
    // The items dialog gets the number trimmed.
    QString handed;
    {
        StandIn items("frmCard_Item", [&] { handed = PassValue; });
        w.Text1->setText(QStringLiteral(" 8001 "));
        w.Command2_Click();
    }
    QCOMPARE(handed, QStringLiteral("8001"));
    w.close();
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Card_VisualRequest WHERE ComputerName = ?", {PCName}).toInt(), 0);
    VERIFY_BOXES(boxes);
}

void TestTopUpWindow::numberFromTheCardDialog()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    RegisterTopUpWindow();
    const auto unregister = qScopeGuard([] { mainwin::RegisterTaskWindow(QStringLiteral("frmCardAC"), {}); });

    // The checkout's card dialog hands its row's card over in PassValue; the
    // window looks it up at its first activation.
    cards::ClearPayCards();
    frmRead_Card dialog;
    cardreader::presentCard(v.db(), ReadComputerName(), "CHIP-8001");
    dialog.Timer1->Poll();
    QCOMPARE(cards::PayCards()[1].CardNo, QStringLiteral("8001"));
    bool seen = false;
    QString number, balance;
    whenTopUpShown([&](frmCardAC& w) {
        number = w.Text1->text();
        balance = w.Label3[1]->text();
    }, &seen);
    dialog.CmdCardAC_Click(1);
    QVERIFY(seen);
    QCOMPARE(number, QStringLiteral("8001"));
    QCOMPARE(balance, QStringLiteral("500"));
    QCOMPARE(PassValue, QString());

    // The issue window's preset; the next opening without one starts empty.
    cardvenue::addCard(v.db(), "8009", "01", "9");
    frmCardAC::PresetCardNo(QStringLiteral("8009"));
    seen = false;
    whenTopUpShown([&](frmCardAC& w) { balance = w.Label3[1]->text(); }, &seen);
    QVERIFY(mainwin::OpenTaskWindow(QStringLiteral("frmCardAC")));
    QVERIFY(seen);
    QCOMPARE(balance, QStringLiteral("9"));
    seen = false;
    whenTopUpShown([&](frmCardAC& w) { number = w.Text1->text(); }, &seen);
    mainwin::OpenTaskWindow(QStringLiteral("frmCardAC"));
    QCOMPARE(number, QString());
    cards::ClearPayCards();
    VERIFY_BOXES(boxes);
}

void TestTopUpWindow::wholeTopUps()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 season = v.addTemplate("季卡", ",01,", "300", "350");
    v.setting("主附卡充值时的入帐模式", "1");
    v.setting("贵宾卡发行充值时是否允许使用其它贵宾卡支付", "是");
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, ExchangeRate) VALUES ('11', ?, 0, 1)",
                {QStringLiteral("贵宾卡付款")});
    cardvenue::addCard(v.db(), "8100", "01", "1000");
    cardvenue::addCard(v.db(), "8101", "01", "10", "0", {{"BossCardNo", "8100"}});
    ScriptedBoxes boxes;
    CaughtReceipts receipts;
    frmCardAC w;
    w.show();
    w.Check3[0]->setChecked(true);
    w.Check3[1]->setChecked(false);

    // By template, the card presented to the reader, paid in cash.
    QVERIFY(cardreader::presentCard(v.db(), ReadComputerName(), "CHIP-8001", "充值") > 0);
    w.Timer1_Timer();
    QCOMPARE(w.Label4[1]->text(), QStringLiteral("300"));
    w.TxtRemark->setText(QStringLiteral("老'客\"户"));
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command3->click();
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("是否确认已收款：300元 ?"), QStringLiteral("充值成功")}));
    QCOMPARE(balance(v, "8001"), Money::fromInt(850));
    const db::RecordSet rec = v.db().query("SELECT ID, CardNo, CardType, Item_Money, Use_TemplateID, Remark, UserCode "
                                           "FROM Card_ACList WHERE OptType = '充值'");
    QCOMPARE(rec.size(), 1);
    const qint64 id = rec.first().toInt("ID");
    QCOMPARE(rec.first().text("CardType"), QStringLiteral("金卡"));
    QCOMPARE(rec.first().money("Item_Money"), Money::fromInt(300));
    QCOMPARE(rec.first().toInt("Use_TemplateID"), season);
    QCOMPARE(rec.first().text("Remark"), QStringLiteral("老客户"));
    QCOMPARE(w.TxtRemark->text(), QStringLiteral("老客户")); // cleaned in the box too
    QCOMPARE(v.db().scalar("SELECT PayMentCode FROM Other_RecvList WHERE SourceID = ? AND RecvType = '贵宾卡充值'", {id})
                 .toString(),
             TestVenue::Cash);
    // Cleared, the number kept; the receipt printed for that record.
    QVERIFY(cleared(w));
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(receipts.shown.size(), 1);
    QVERIFY(receipts.shown.first().contains(QStringLiteral("收款说明：现金(300)")));
    QVERIFY(receipts.shown.first().contains(QStringLiteral("8001")));

    // By amount, a secondary card credited to its master, the card's face
    // asked for and no receipt.
    w.Check3[0]->setChecked(false);
    w.Check3[1]->setChecked(true);
    boxes.answer(box::vbOK);
    typeCard(w, "8101");
    QCOMPARE(w.CreditCardNo, QStringLiteral("8100"));
    w.Option1[1]->click();
    QTest::keyClicks(w.TxtCustom_AcMoney, "200");
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command3->click();
    QCOMPARE(boxes.texts().mid(3), (QStringList{QStringLiteral("是否确认已收款：200元 ?"), QStringLiteral("充值成功")}));
    QCOMPARE(balance(v, "8100"), Money::fromInt(1200));
    QCOMPARE(balance(v, "8101"), Money::fromInt(10));
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Card_ACList WHERE CardNo = '8100' AND Use_TemplateID IS NULL").toInt(), 1);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Card_VisualRequest WHERE SendType = '打印卡信息' AND ComputerName = ?",
                           {PCName}).toInt(),
             1);
    QCOMPARE(receipts.shown.size(), 1);

    // By template, paid by another card read in its dialog; the window's
    // request is registered again afterwards.
    w.Check3[1]->setChecked(false);
    w.Option1[0]->click();
    typeCard(w, "8001");
    w.Panel->Check1->click();
    {
        StandIn reader("frmReadCard", [&] {
            v.db().exec("DELETE FROM Request_Affirm WHERE Computer_Name = ?", {ReadComputerName()});
            PassValue = QStringLiteral("8100");
        });
        w.Panel->Command5->click();
    }
    QCOMPARE(w.Panel->Label7->text(), QStringLiteral("8100"));
    QCOMPARE(v.db().scalar("SELECT RequestType FROM Request_Affirm WHERE Computer_Name = ?", {ReadComputerName()})
                 .toString(),
             QStringLiteral("充值"));
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command3->click();
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("是否确认使用贵宾卡付款？"), QStringLiteral("充值成功")}));
    QCOMPARE(balance(v, "8100"), Money::fromInt(900));
    QCOMPARE(balance(v, "8001"), Money::fromInt(1200));
    QCOMPARE(v.db().scalar("SELECT Remark FROM Card_ACList WHERE CardNo = '8001' AND PayMentCode = '11'").toString(),
             QStringLiteral("老客户,由卡 8100 代付"));

    // A refused commit writes nothing: the amount box emptied.
    typeCard(w, "8001");
    w.Option1[1]->click();
    boxes.answer(box::vbOK);
    w.Command3->click();
    QCOMPARE(boxes.texts().last(), QStringLiteral("输入的充值金额应为数字"));
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Card_ACList").toInt(), 3);
    VERIFY_BOXES(boxes);
}

// A top-up told as not known (its COMMIT unanswered, the server away until
// the cashier stops waiting) leaves the window as it was, and is kept. By
// amount on card 8001, 200; another request tops up 300. PostgreSQL only: a
// SQLite file has no network to lose an answer on.
void TestTopUpWindow::keptCommit_data()
{
    keptcommits::addColumns();
    keptcommits::addRows({"top-up"});
    // Found in, then reversed at this till: the same top-up again is a new one.
    keptcommits::addRows({"top-up"}, {keptcommits::Scenario::ChangedMeanwhile});
}

void TestTopUpWindow::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, scenario);
    RegisterKeptCardServiceSlips();
    // Before the venue, so that the station's connection through it ends first.
    CommitRelay relay(CommitRelay::testServer());
    Venue v(QStringLiteral("pg"));
    relay.share(v.t.info());
    ScriptedBoxes boxes;
    CaughtReceipts receipts;
    frmCardAC w;
    w.show();
    w.Check3[0]->setChecked(false);
    w.Check3[1]->setChecked(false);
    w.Request->timer().stop();
    const auto amount = [](int n) { return QString(n == 2 ? "300" : "200"); };
    // The card read and the amount typed, as the cashier does.
    const auto fill = [&](int n) {
        typeCard(w, "8001");
        w.Option1[1]->click();
        w.TxtCustom_AcMoney->clear();
        QTest::keyClicks(w.TxtCustom_AcMoney, amount(n));
        w.Request->timer().stop();
    };
    fill(0);

    keptcommits::KeptOperation op;
    op.kind = TopUpKind;
    op.subject = "8001";
    op.written = [&] { return v.db().scalar("SELECT COUNT(*) FROM Card_ACList WHERE OptType = '充值'").toInt(); };
    op.run = [&](int n) {
        // The window holds a top-up not known as it was; once done it is
        // cleared and the next is typed.
        if (!w.Command3->isEnabled() || w.TxtCustom_AcMoney->text() != amount(n)) fill(n);
        const qsizetype shown = boxes.shown().size();
        const bool keptBefore = KeptCommits::isOpen(TopUpKind, "8001");
        w.Command3->click();
        const bool done = boxes.texts().mid(shown).contains(QStringLiteral("充值成功"));
        return done                                                    ? keptcommits::Told::Done
               : !keptBefore && KeptCommits::isOpen(TopUpKind, "8001") ? keptcommits::Told::Unknown
                                                                       : keptcommits::Told::Refused;
    };
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
    op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
    op.slipOffers = 1;
    // The top-up reversed from the reversal list, as the cashier does.
    op.between = [&](ScriptedBoxes& b) {
        ReversalRecord topUp;
        for (const db::Row& r : LoadReversalRecords(v.db(), TestVenue::CashierCode, 24))
            if (r.text("OptType") == OptTopUp) topUp = ReversalRecord::fromRow(r);
        b.answer(box::vbYes).answerText("8001").answer(box::vbOK);
        ReversalHooks h;
        h.userCode = TestVenue::CashierCode;
        QCOMPARE(int(ReverseRecord(v.db(), topUp, h).outcome), int(ReversalResult::Reversed));
    };
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
    if (QTest::currentTestFailed()) return;
    // Found in with no press: the window, still open on the card, shows it
    // as it now is.
    if (keptcommits::Scenario(scenario) == keptcommits::Scenario::SettledByReturn) {
        QCOMPARE(w.Label3[1]->text(), balance(v, "8001").toString());
        QCOMPARE(w.TxtCustom_AcMoney->text(), QString());
    }
    // Each top-up written and not reversed credited the card once, and none
    // other did.
    QCOMPARE(balance(v, "8001"),
             Money::fromInt(500)
                 + Money::fromDb(v.db().scalar("SELECT COALESCE(SUM(Item_Money), 0) FROM Card_ACList "
                                               "WHERE OptType = '充值' AND Cancel_Time IS NULL")));
}

namespace {
enum class SettledBy { LookUp, Supervisor, SupervisorThenAgain };
} // namespace

void TestTopUpWindow::foundInShowsTheCardAsItIs_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("by");
    for (const QString& engine : TestDb::engines()) {
        TestDb::newRow(engine, "the station's look-up") << int(SettledBy::LookUp);
        TestDb::newRow(engine, "a supervisor at the next press") << int(SettledBy::Supervisor);
        TestDb::newRow(engine, "a supervisor, then the same again") << int(SettledBy::SupervisorThenAgain);
    }
}

// A top-up of 200 on card 8001 (500) told not known, 贵宾卡充值 still open on
// the card with the amount typed and 贵宾卡管理 under it showing the card.
// The top-up went in (the books hold 700): once the station or a supervisor
// has found so, both show 700, and the top-up window is cleared as after a
// top-up answered at once. Found by the supervisor at the window's own
// press, the press goes on with what the cashier typed: asked again, 是 tops
// up once more.
void TestTopUpWindow::foundInShowsTheCardAsItIs()
{
    QFETCH(QString, engine);
    QFETCH(int, by);
    Venue v(engine);
    QTemporaryDir store;
    KeptCommits::setStore(store.filePath(QStringLiteral("kept.json")));
    const auto forget = qScopeGuard([] {
        KeptCommits::clear();
        KeptCommits::setStore({});
        KeptCommits::setSupervisor({});
    });
    ScriptedBoxes boxes;
    frmCardInMoney hub;
    hub.show();
    hub.Request->timer().stop();
    hub.Text1->setText(QStringLiteral("8001"));
    hub.Command1_Click();
    QCOMPARE(hub.Label3[1]->text(), Money::fromInt(500).toString());
    frmCardAC w;
    w.show();
    w.Check3[0]->setChecked(false);
    w.Check3[1]->setChecked(false);
    typeCard(w, "8001");
    w.Request->timer().stop();
    w.Option1[1]->click();
    QTest::keyClicks(w.TxtCustom_AcMoney, "200");
    QCOMPARE(w.Label3[1]->text(), Money::fromInt(500).toString());

    // Its record is in the books; with its key only where the station
    // cannot tell (the key gone while its record is there).
    v.db().exec("CREATE TABLE Ops (ID INTEGER PRIMARY KEY, Amount NUMERIC(19,4))");
    v.db().exec("INSERT INTO Ops (ID, Amount) VALUES (7, 200)");
    v.db().exec("UPDATE Cards SET RemainNum = ? WHERE CardNo = '8001'", {Money::fromInt(700).toDb()});
    const bool bySupervisor = SettledBy(by) != SettledBy::LookUp;
    const CommitOutcomeUnknown unknown(
        TopUpOperation, UnansweredCommit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7),
                                         db::SessionIdentity{1, QStringLiteral("2001-02-03 04:05:06.000007"),
                                                             v.db().session().server},
                                         bySupervisor ? commitkeys::newKey() : QString()});
    (void)KeptCommits::keep(v.db(), TopUpRequest("8001", Money::fromInt(200), {}), unknown, QStringLiteral("贵宾卡充值"));

    if (!bySupervisor) {
        QCOMPARE(KeptCommits::settleOpen(v.db()), 0);
        QCOMPARE(boxes.texts().size(), 1);
    } else {
        KeptCommits::setSupervisor([](const QString&) { return QStringLiteral("901"); });
        const bool again = SettledBy(by) == SettledBy::SupervisorThenAgain;
        QStringList typedWhenAsked;
        boxes.onShown([&](const box::Request& r) {
            if (r.text.startsWith(QStringLiteral("刚才的充值已经完成"))) typedWhenAsked << w.TxtCustom_AcMoney->text();
        });
        boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK).answer(again ? box::vbYes : box::vbNo);
        if (again) boxes.answer(box::vbYes).answer(box::vbOK);
        w.Command3->click();
        boxes.onShown({});
        QCOMPARE(typedWhenAsked, QStringList{QStringLiteral("200")});
        QCOMPARE(boxes.texts().last(), again ? QStringLiteral("充值成功") : KeptAgainQuestion(KeptCommits::all().first()));
        QCOMPARE(balance(v, "8001"), Money::fromInt(again ? 900 : 700));
    }
    VERIFY_BOXES(boxes);
    QVERIFY(!KeptCommits::isOpen(TopUpKind, "8001"));
    // The hub as the top-up found in left the card (one answered at once
    // shows at its next look-up).
    QCOMPARE(hub.Label3[1]->text(), Money::fromInt(700).toString());
    const Money now = balance(v, "8001");
    if (SettledBy(by) == SettledBy::SupervisorThenAgain) {
        // Topped up again: cleared as after any top-up.
        QVERIFY(cleared(w));
    } else {
        QCOMPARE(w.Label3[1]->text(), now.toString());
        QCOMPARE(w.Label3[2]->text(), Money::fromInt(20).toString());
        QCOMPARE(w.TxtCustom_AcMoney->text(), QString());
        QVERIFY(!w.Command3->isEnabled());
    }
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
}

QTEST_MAIN(TestTopUpWindow)
#include "tst_topupwin.moc"
