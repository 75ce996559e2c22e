// The holder data window offscreen on both engines: each field group open
// only under its right, sex and birthday round trips, the refusals at query
// and save, a card lost meanwhile at another workstation, and the card
// intake's reader, visual-card, fingerprint and typed ways.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"

#include "app/AppIdentity.h"
#include "cards/CardDialogVars.h"
#include "cardservice/CardHolder.h"
#include "cardservice/CardOperations.h"
#include "cardservice/windows/CardIntake.h"
#include "cardservice/windows/frmCard_ModifyInfo.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "app/CardReadRequest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace cardservice;

namespace {

const QString Card = QStringLiteral("8001");

// Card 8001 (金卡, type 01) of 林晓梅 with every holder field set; type 02
// exists too; every right's setting exists and is empty.
struct HolderVenue {
    explicit HolderVenue(const QString& engine) : t(engine), v(t.share())
    {
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCardType(db(), "02", "银卡");
        cardvenue::addCard(db(), Card, "01", "100", "0",
                           {{"ClientName", QStringLiteral("林晓梅")}, {"ReplName", QStringLiteral("林晓梅")},
                            {"Tele", "13800000000"}, {"Addr", QStringLiteral("东街1号")}, {"Explain", QStringLiteral("老客")},
                            {"ClientProfession", QStringLiteral("教师")}, {"ClientIDNo", "110101"},
                            {"ClientPostCode", "100000"}, {"ClientEMail", "a@b.cn"},
                            {"Birthday", "1990-03-04 00:00:00"}, {"ClientSex", 0}});
        for (const QString& s : HolderRightSettings) SaveSystemSetup(db(), SetupMain, s, QString());
    }
    db::Database& db() { return t.db(); }
    void grant(int right) { SaveSystemSetup(db(), SetupMain, HolderRightSettings[right], QStringLiteral("2,1")); }
    void grantAll()
    {
        for (int i = 0; i < HolderRightCount; ++i) grant(i);
    }
    QString card(const QString& columns)
    {
        return TestDb::rowsOf(db(), "SELECT " + columns + " FROM Cards WHERE CardNo = ?", {Card}).value(0);
    }
    QString holder()
    {
        return card("CardType, EndDay, ClientName, ReplName, Tele, Addr, Explain, ClientProfession, ClientIDNo, "
                    "ClientPostCode, ClientEMail, Birthday, ClientSex");
    }

    TestDb t;
    PricedVenue v;
};

void typeCard(frmCard_ModifyInfo& w, const QString& cardNo)
{
    w.Text1->setText(cardNo);
    QTest::keyClick(w.Text1, Qt::Key_Return);
}

void present(db::Database& db, qint64 requestId, const QVariant& chip)
{
    db.exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?", {chip, requestId});
}

} // namespace

class TestCardHolder : public QObject {
    Q_OBJECT
private slots:
    void eachRightOpensItsFields_data();
    void eachRightOpensItsFields();
    void sexAndBirthdayRoundTrips_data();
    void sexAndBirthdayRoundTrips();
    void refusals_data() { ENGINE_DATA(); }
    void refusals();
    void lostMeanwhileIsNotSaved_data() { ENGINE_DATA(); }
    void lostMeanwhileIsNotSaved();
    void intake_data() { ENGINE_DATA(); }
    void intake();
    void intakeOptions_data() { ENGINE_DATA(); }
    void intakeOptions();
};

void TestCardHolder::eachRightOpensItsFields_data()
{
    QTest::addColumn<int>("right");   // -1: none
    QTest::addColumn<QString>("saved");
    const QString before = "01|2099-12-31 00:00:00|林晓梅|林晓梅|13800000000|东街1号|老客|教师|110101|100000|a@b.cn|1990-03-04 00:00:00|0";
    QTest::newRow("none") << -1 << before;
    QTest::newRow("basic") << int(BasicRight)
                           << "01|2099-12-31 00:00:00|林晓梅|林晓梅|13800000000|新址|新备注|新职业|110101|新邮编|新邮件|1990-03-04 00:00:00|1";
    QTest::newRow("card type") << int(CardTypeRight)
                               << "02|2099-12-31 00:00:00|林晓梅|林晓梅|13800000000|东街1号|老客|教师|110101|100000|a@b.cn|1990-03-04 00:00:00|0";
    QTest::newRow("validity") << int(EndDayRight)
                              << "01|2030-05-06 00:00:00|林晓梅|林晓梅|13800000000|东街1号|老客|教师|110101|100000|a@b.cn|1990-03-04 00:00:00|0";
    QTest::newRow("name, also ReplName") << int(NameRight)
                          << "01|2099-12-31 00:00:00|新名|新名|13800000000|东街1号|老客|教师|110101|100000|a@b.cn|1990-03-04 00:00:00|0";
    QTest::newRow("phone") << int(TeleRight)
                           << "01|2099-12-31 00:00:00|林晓梅|林晓梅|新电话|东街1号|老客|教师|110101|100000|a@b.cn|1990-03-04 00:00:00|0";
    QTest::newRow("id number") << int(IDNoRight)
                               << "01|2099-12-31 00:00:00|林晓梅|林晓梅|13800000000|东街1号|老客|教师|新证件|100000|a@b.cn|1990-03-04 00:00:00|0";
    QTest::newRow("birthday at midnight") << int(BirthdayRight)
                              << "01|2099-12-31 00:00:00|林晓梅|林晓梅|13800000000|东街1号|老客|教师|110101|100000|a@b.cn|1991-07-08 00:00:00|0";
}

// Every field is edited in the window (disabled ones too, as a stale value
// would be); only the granted group reaches the row. Without any right the
// save says so instead of "修改成功" and asks nothing.
void TestCardHolder::eachRightOpensItsFields()
{
    QFETCH(int, right);
    QFETCH(QString, saved);
    for (const QString& engine : TestDb::engines()) {
        HolderVenue v(engine);
        if (right >= 0) v.grant(right);
        ScriptedBoxes boxes;
        frmCard_ModifyInfo w;
        w.show();
        QVERIFY(!w.Frame1->isEnabled());
        typeCard(w, Card);
        QVERIFY(w.Frame1->isEnabled());
        QVERIFY(w.CmdSave->isEnabled());
        QCOMPARE(w.ComCardType->currentText(), QStringLiteral("金卡"));
        QCOMPARE(w.ComSex->currentText(), QStringLiteral("女"));

        const std::vector<QWidget*> basic{w.ComSex, w.Text2[2], w.Text2[3], w.Text2[4], w.Text2[6], w.Text2[7]};
        for (QWidget* c : basic) QCOMPARE(c->isEnabled(), right == BasicRight);
        QCOMPARE(w.ComCardType->isEnabled(), right == CardTypeRight);
        QCOMPARE(w.DTPEndDay->isEnabled(), right == EndDayRight);
        QCOMPARE(w.Text2[0]->isEnabled(), right == NameRight);
        QCOMPARE(w.Text2[1]->isEnabled(), right == TeleRight);
        QCOMPARE(w.Text2[5]->isEnabled(), right == IDNoRight);
        QCOMPARE(w.ChkBirthday->isEnabled(), right == BirthdayRight);

        w.ComCardType->setCurrentIndex(1);
        w.DTPEndDay->setDateTime(QDateTime(QDate(2030, 5, 6), QTime(15, 16, 17)));
        const QStringList texts{" 新名 ", "新电话", "新址", "新备注", "新职业", "新证件", "新邮编", "新邮件"};
        for (int i = 0; i < 8; ++i) w.Text2[i]->setText(texts[i]);
        w.DTPBirthday->setDateTime(QDateTime(QDate(1991, 7, 8), QTime(9, 10, 11)));
        w.ComSex->setCurrentIndex(2);

        if (right >= 0) boxes.answer(box::vbYes).answer(box::vbOK);
        else boxes.answer(box::vbOK);
        w.CmdSave->click();
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, right >= 0 ? QStringLiteral("修改成功") : HolderNothingText);
        QCOMPARE(boxes.last().title, HolderCaption);
        QCOMPARE(v.holder(), saved);
    }
}

void TestCardHolder::sexAndBirthdayRoundTrips_data()
{
    QTest::addColumn<QVariant>("sex");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("savedSex");
    QTest::addColumn<bool>("untick");
    QTest::addColumn<QString>("savedBirthday");
    QTest::newRow("none") << QVariant() << "" << "null" << false << "1990-03-04 00:00:00";
    QTest::newRow("female") << QVariant(0) << "女" << "0" << false << "1990-03-04 00:00:00";
    QTest::newRow("male") << QVariant(1) << "男" << "1" << false << "1990-03-04 00:00:00";
    QTest::newRow("other value saved as male") << QVariant(5) << "男" << "1" << false << "1990-03-04 00:00:00";
    QTest::newRow("birthday unticked") << QVariant(1) << "男" << "1" << true << "null";
}

// With every right, a save of what the query showed writes the stored
// values back (an odd sex value becomes 1); an unticked birthday becomes
// Null; a birthday stored as Null comes back as Null.
void TestCardHolder::sexAndBirthdayRoundTrips()
{
    QFETCH(QVariant, sex);
    QFETCH(QString, shown);
    QFETCH(QString, savedSex);
    QFETCH(bool, untick);
    QFETCH(QString, savedBirthday);
    for (const QString& engine : TestDb::engines()) {
        HolderVenue v(engine);
        v.grantAll();
        v.db().exec("UPDATE Cards SET ClientSex = ? WHERE CardNo = ?", {sex, Card});
        ScriptedBoxes boxes;
        frmCard_ModifyInfo w;
        typeCard(w, Card);
        QCOMPARE(w.ComSex->currentText(), shown);
        QVERIFY(w.ChkBirthday->isChecked());
        QVERIFY(w.DTPBirthday->isEnabled());
        QCOMPARE(w.DTPBirthday->date(), QDate(1990, 3, 4));
        if (untick) {
            w.ChkBirthday->setChecked(false);
            QVERIFY(!w.DTPBirthday->isEnabled());
        }
        boxes.answer(box::vbYes).answer(box::vbOK);
        w.CmdSave->click();
        VERIFY_BOXES(boxes);
        QCOMPARE(v.card("ClientSex, Birthday"), savedSex + "|" + savedBirthday);

        // Read again: a Null birthday shows unticked and stays Null.
        typeCard(w, Card);
        QCOMPARE(w.ChkBirthday->isChecked(), !untick);
        boxes.answer(box::vbYes).answer(box::vbOK);
        w.CmdSave->click();
        VERIFY_BOXES(boxes);
        QCOMPARE(v.card("ClientSex, Birthday"), savedSex + "|" + savedBirthday);
    }
}

// Unknown, never issued and lost cards are refused at the query (leaving
// the fields of a card shown before empty and locked) and at the save; an
// empty name is refused even to an operator who may not change it; a type
// code outside the list is an error with the right to change the type.
void TestCardHolder::refusals()
{
    QFETCH(QString, engine);
    HolderVenue v(engine);
    cardvenue::addCard(v.db(), "8002", "01", "0", "0", {{"ReplDay", QVariant()}});
    cardvenue::addCard(v.db(), "8003", "01", "0", "0", {{"LostDate", "2025-05-01 09:00:00"}});
    ScriptedBoxes boxes;
    frmCard_ModifyInfo w;
    const QList<QPair<QString, QString>> cases{{"9999", "此卡不存在"}, {"8002", "该卡未发行！"}, {"8003", "该卡已挂失！"}};
    for (const auto& [cardNo, text] : cases) {
        typeCard(w, Card);
        QCOMPARE(w.Text2[0]->text(), QStringLiteral("林晓梅"));
        boxes.answer(box::vbOK);
        typeCard(w, cardNo);
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, text);
        QCOMPARE(boxes.last().title, HolderCaption);
        for (QLineEdit* t : w.Text2) QCOMPARE(t->text(), QString());
        QVERIFY(!w.Frame1->isEnabled());
        QVERIFY(!w.CmdSave->isEnabled());
    }

    // At the save: the card was lost after it was shown.
    v.grant(TeleRight);
    typeCard(w, Card);
    v.db().exec("UPDATE Cards SET LostDate = '2025-06-01 10:00:00' WHERE CardNo = ?", {Card});
    boxes.answer(box::vbOK);
    w.CmdSave->click();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QStringLiteral("该卡已挂失！"));
    v.db().exec("UPDATE Cards SET LostDate = NULL WHERE CardNo = ?", {Card});

    // An empty name, without the name right.
    typeCard(w, Card);
    QVERIFY(!w.Text2[0]->isEnabled());
    w.Text2[0]->setText("  ");
    boxes.answer(box::vbOK);
    w.CmdSave->click();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QStringLiteral("客户名称不能为空"));

    // A type code that is not listed: nothing is selected, the save fails.
    v.grant(CardTypeRight);
    v.db().exec("UPDATE Cards SET CardType = '09' WHERE CardNo = ?", {Card});
    typeCard(w, Card);
    QCOMPARE(w.ComCardType->currentIndex(), -1);
    w.Text2[1]->setText("新电话");
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.CmdSave->click();
    VERIFY_BOXES(boxes);
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("保存时出错，原因：\n")));
    QCOMPARE(boxes.last().style & box::vbCritical, box::vbCritical);
    QCOMPARE(v.card("CardType, Tele"), QStringLiteral("09|13800000000"));
}

// Another workstation reports the card lost while the question is open:
// the update finds no issued, unlost card and nothing is written.
void TestCardHolder::lostMeanwhileIsNotSaved()
{
    QFETCH(QString, engine);
    HolderVenue v(engine);
    auto other = v.t.openAnother();
    HolderEdit edit;
    edit.texts[TeleText] = QStringLiteral("新电话");
    const HolderSave r = SaveHolder(v.db(), Card, QStringLiteral("林晓梅"), edit, [&] {
        other->exec("UPDATE Cards SET LostDate = '2025-06-01 10:00:00' WHERE CardNo = ?", {Card});
        return true;
    });
    QCOMPARE(r, HolderSave::Lost);
    QCOMPARE(v.card("Tele"), QStringLiteral("13800000000"));
}

// The intake of the holder window: a chip of no card empties the box and
// says so, a known chip fills it and queries, an answer without a chip is
// left answered, typed quotes are refused, the visual-card read leaves its
// request, a fingerprint match queries, and another registration of this
// workstation ends the polling. Closing removes the visual-card request
// and leaves the reader's.
void TestCardHolder::intake()
{
    QFETCH(QString, engine);
    HolderVenue v(engine);
    ScriptedBoxes boxes;
    frmCard_ModifyInfo w;
    w.show();
    CardIntake& in = w.intake();
    QVERIFY(in.Timer1().isActive());
    const qint64 id = in.request().requestId();
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT RequestType FROM Request_Affirm WHERE ID = ?", {id}), QStringList{"查询"});

    present(v.db(), id, "CHIP-NONE");
    w.Text1->setText("8001");
    boxes.answer(box::vbOK);
    in.Timer1_Timer();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QStringLiteral("此卡不存在"));
    QCOMPARE(boxes.last().title, HolderCaption);
    QCOMPARE(w.Text1->text(), QString());

    present(v.db(), id, "CHIP-8001");
    in.Timer1_Timer();
    QCOMPARE(w.Text1->text(), Card);
    QCOMPARE(w.Text2[0]->text(), QStringLiteral("林晓梅"));
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {id}), QStringList{"null"});

    // An answer without a chip changes nothing and stays answered.
    present(v.db(), id, "");
    in.Timer1_Timer();
    QCOMPARE(w.Text2[0]->text(), QStringLiteral("林晓梅"));
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT COUNT(*) FROM Request_Affirm WHERE ID = ? AND ReturnTime IS NOT NULL", {id}),
             QStringList{"1"});

    // Typing: each change clears the card; quotes are refused.
    w.Text1->clear();
    QVERIFY(!w.Frame1->isEnabled());
    QTest::keyClicks(w.Text1, "80'\"01");
    QCOMPARE(w.Text1->text(), Card);

    // Visual-card read; a fingerprint match.
    w.CmdReadMagnet->click();
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT SendType FROM Card_VisualRequest WHERE ComputerName = ?", {PCName}),
             QStringList{"读卡"});
    mainwin::RegisterTaskWindow(QStringLiteral("frmFinger"), [] {
        QCOMPARE(cards::FingerMode(), 0);
        QCOMPARE(cards::FingerItemType(), QStringLiteral("Card"));
        cards::FingerResult() = Card;
    });
    w.Text1->clear();
    in.CmdFinger_Click();
    mainwin::RegisterTaskWindow(QStringLiteral("frmFinger"), {});
    QCOMPARE(w.Text1->text(), Card);
    QVERIFY(w.Frame1->isEnabled());

    // Another window of this workstation takes over the reader.
    CardReadRequest otherWindow;
    otherWindow.StartReadCard(QStringLiteral("充值"));
    otherWindow.StopReadCard();
    in.Timer1_Timer();
    QVERIFY(!in.Timer1().isActive());

    w.close();
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT COUNT(*) FROM Card_VisualRequest WHERE ComputerName = ?", {PCName}),
             QStringList{"0"});
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT COUNT(*) FROM Request_Affirm"), QStringList{"1"});
}

// The exchange's setting "否" locks typing, yet a swiped card still fills
// the box and runs the query; the conversion's box takes quotes.
void TestCardHolder::intakeOptions()
{
    QFETCH(QString, engine);
    HolderVenue v(engine);
    const QString setting = QStringLiteral("贵宾卡发行与兑换时是否允许手工输入卡号");
    SaveSystemSetup(v.db(), SetupMain, setting, QStringLiteral("否"));
    QWidget window;
    auto* text1 = new QLineEdit(&window);
    QStringList queried;
    int cleared = 0;
    CardIntakeOptions o;
    o.caption = QStringLiteral("贵宾卡积兑换");
    o.requestType = QStringLiteral("充值");
    o.manualEntrySetting = setting;
    CardIntake locked(text1, o, [&] { queried << text1->text(); }, [&] { ++cleared; });
    locked.Load();
    QVERIFY(!text1->isEnabled());
    QVERIFY(!locked.manualEntryAllowed());
    present(v.db(), locked.request().requestId(), "CHIP-8001");
    locked.Timer1_Timer();
    QCOMPARE(queried, QStringList{Card});
    QCOMPARE(cleared, 1);

    auto* text2 = new QLineEdit(&window);
    o.manualEntrySetting.clear();
    o.refuseQuotes = false;
    CardIntake open(text2, o, [&] { queried << text2->text(); }, {});
    open.Load();
    QVERIFY(text2->isEnabled());
    QTest::keyClicks(text2, "8'\"1");
    QTest::keyClick(text2, Qt::Key_Enter);
    QCOMPARE(queried.last(), QStringLiteral("8'\"1"));
}

QTEST_MAIN(TestCardHolder)
#include "tst_cardholder.moc"
