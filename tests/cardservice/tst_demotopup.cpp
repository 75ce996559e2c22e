// The demo venue's cards and template as a person uses them by hand: the
// template is offered to both demo card types, and topping up card 8002 by
// it in cash gives the card what the README promises; its demo cashier may
// leave part of it owing ("输入欠收金额").
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/UpdateDataBase.h"
#include "cardservice/TopUpTemplates.h"
#include "cardservice/TopUpTransaction.h"
#include "cardservice/TopUpValidation.h"
#include "core/LoginState.h"
#include "platform/db/RecordSet.h"
#include "venue/BaseSchema.h"
#include "venue/DemoCards.h"
#include "venue/DemoVenue.h"

#include <QTest>

class TestDemoTopUp : public QObject {
    Q_OBJECT
private slots:
    void templateTopsUpDemoCard_data() { ENGINE_DATA(); }
    void templateTopsUpDemoCard();
    void partOwing_data() { ENGINE_DATA(); }
    void partOwing();
};

namespace {

// The demo venue as its first start leaves it, its cards added, cashier 101 in.
void demoVenueWithCards(db::Database& db)
{
    venue::createBaseSchema(db);
    venue::fillDemoVenue(db);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes); // the first start's currency question
    QVERIFY(UpdateDataBase());
    venue::addDemoCards(db);
    CurUserCode = QStringLiteral("101");
    PCName = QStringLiteral("SY-01");
    VERIFY_BOXES(boxes);
}

// 贵宾卡充值 on card 8002 with the demo template, paid in cash.
cardservice::TopUpWindowState demoTopUp(db::Database& db)
{
    const auto templates = cardservice::TemplatesForCardType(db, QStringLiteral("01"));
    cardservice::TopUpWindowState w;
    if (templates.isEmpty()) return w;
    w.panel.mode = cardservice::PayPanelMode::TopUp;
    w.panel.caption = QStringLiteral("贵宾卡充值");
    w.panel.cashier = CurUserCode;
    w.panel.computerName = PCName;
    w.panel.received = Money::fromInt(1000);
    w.panel.payMentCode = QStringLiteral("01");
    w.cardText = QStringLiteral("8002");
    w.cardTypeName = QStringLiteral("金卡");
    w.templateId = templates.first().id;
    w.templateName = templates.first().name;
    w.price = templates.first().sellPrice;
    return w;
}

cardservice::TopUpHooks quietHooks()
{
    cardservice::TopUpHooks hooks;
    hooks.acCheck = [] { return true; };
    hooks.clearWindow = [] {};
    hooks.setRemark = [](const QString&) {};
    return hooks;
}

} // namespace

void TestDemoTopUp::templateTopsUpDemoCard()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    demoVenueWithCards(db);
    if (QTest::currentTestFailed()) return;
    ScriptedBoxes boxes;

    // Both types see the one template; its text names the gift massages
    // with their period and limit.
    const auto gold = cardservice::TemplatesForCardType(db, QStringLiteral("01"));
    const auto silver = cardservice::TemplatesForCardType(db, QStringLiteral("02"));
    QCOMPARE(gold.size(), 1);
    QCOMPARE(silver.size(), 1);
    QCOMPARE(silver.first().id, gold.first().id);
    const QString text = cardservice::TemplateText(db, gold.first(), QStringLiteral("2026-03-10 12:00:00"));
    QVERIFY2(text.contains(QStringLiteral("保健项目(赠送)：中式足疗")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("6 月 至 2026-09-10")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("每日 1 次")), qPrintable(text));

    // 贵宾卡充值 on card 8002 with the template, 1000 in cash.
    const cardservice::TopUpWindowState w = demoTopUp(db);
    boxes.answer(box::vbYes); // 是否确认已收款
    const auto values = cardservice::ValidateTopUp(db, w, quietHooks());
    QVERIFY2(values, qPrintable(boxes.texts().join('\n')));
    const cardservice::TopUpResult r = cardservice::RunTopUp(db, *values, w.panel.caption);
    QVERIFY2(r.done, qPrintable(r.reason));
    VERIFY_BOXES(boxes);

    const db::Row card = db.query("SELECT RemainNum, GiftMoney, JiFen, EndDay FROM Cards WHERE CardNo = '8002'").first();
    QCOMPARE(card.money("RemainNum"), Money::fromInt(1300));
    QCOMPARE(card.money("GiftMoney"), Money::fromInt(200));
    QCOMPARE(card.money("JiFen"), Money::fromInt(100));
    QVERIFY2(card.text("EndDay").startsWith("2100-12-31"), qPrintable(card.text("EndDay")));
    const db::Row item = db.query("SELECT PriceID, FreeBL, RemainNum, TimesLimit FROM Card_Item_Prices WHERE CardNo = '8002'").first();
    QCOMPARE(item.text("PriceID"), QStringLiteral("101"));
    QVERIFY(item.toBool("FreeBL"));
    QCOMPARE(item.money("RemainNum"), Money::fromInt(5));
    QCOMPARE(item.text("TimesLimit"), QStringLiteral("1,1"));
    QCOMPARE(Money::fromDb(db.scalar("SELECT Left_Money FROM Other_RecvList WHERE SourceID = ? AND PayMentCode = '01'",
                                     {r.recordId})),
             Money::fromInt(1000));
}

// "输入欠收金额" on the demo venue: its cashier 101 enters 300 owing of the
// template's 1000 without a supervisor, and the top-up books the card in
// full, 700 received and 300 owing.
void TestDemoTopUp::partOwing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    demoVenueWithCards(db);
    if (QTest::currentTestFailed()) return;
    cardservice::TopUpWindowState w = demoTopUp(db);
    QCOMPARE(w.price, Money::fromInt(1000));

    ScriptedBoxes boxes;
    bool supervisorAsked = false;
    cardservice::PayDialogs dialogs;
    dialogs.affirm = [&] {
        supervisorAsked = true;
        return QString();
    };
    boxes.answerText(QStringLiteral("300"));
    const std::optional<Money> owing =
        cardservice::EnterArrears(db, w.panel.caption, CurUserCode, Money(), w.price, dialogs);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请输入欠款金额：")});
    QVERIFY(owing);
    QCOMPARE(*owing, Money::fromInt(300));
    QVERIFY(!supervisorAsked);

    w.panel.arrears = *owing;
    w.panel.received = cardservice::ReceivedAmount(w.panel.mode, false, w.price, Money(), *owing);
    QCOMPARE(w.panel.received, Money::fromInt(700));
    boxes.clear();
    boxes.answer(box::vbYes); // 是否确认已收款
    const auto values = cardservice::ValidateTopUp(db, w, quietHooks());
    QVERIFY2(values, qPrintable(boxes.texts().join('\n')));
    const cardservice::TopUpResult r = cardservice::RunTopUp(db, *values, w.panel.caption);
    QVERIFY2(r.done, qPrintable(r.reason));
    VERIFY_BOXES(boxes);
    QCOMPARE(Money::fromDb(db.scalar("SELECT RemainNum FROM Cards WHERE CardNo = '8002'")), Money::fromInt(1300));
    QCOMPARE(TestDb::rowsOf(db, "SELECT CardNo, OptMoney, QianKuanMoney FROM Card_AC_QianKuan"),
             QStringList{QStringLiteral("8002|700|300")});
}

QTEST_GUILESS_MAIN(TestDemoTopUp)
#include "tst_demotopup.moc"
