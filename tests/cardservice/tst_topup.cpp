// The top-up of a VIP card: templates and their item rules, the checks of
// the commit button and the transaction, on both engines; another
// workstation taking the paying card's money or a mobile order first.
#include "CommitKeyRows.h"
#include "../settlement/SettleKinds.h"
#include "CardVenue.h"
#include "CommitRelay.h"
#include "CrossedStation.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardOperations.h"
#include "cardservice/TopUpTemplates.h"
#include "cardservice/TopUpTransaction.h"
#include "cardservice/TopUpValidation.h"

#include <QTest>

using namespace cardservice;
using namespace settlekinds;

namespace {

// Checks the top-up in two halves. ValidateTopUp turns a window state, built by window(), into
// TopUpValues, and RunTopUp writes those values in one transaction. Many tests skip the first half
// by building the values themselves with amountTopUp or templateTopUp, which lets them change the
// database between the checks and the write. Refusals and failures are largely judged by comparing
// snapshots of the Traced tables, successes by reading the rows back as text joined with bars.
// This fixed time makes the dates computed from it predictable.
const QString Time = QStringLiteral("2024-03-15 10:00:00");
const QString Caption = QStringLiteral("贵宾卡充值");

// What a top-up may write.
const QStringList Traced{"Cards", "Card_UseList", "Card_Item_Prices", "Card_Item_UseList", "Card_AC_QianKuan",
                         "Card_ACList", "Other_RecvList", "MobilePay_List", "Card_VisualRequest"};

// Type 01 ranks 2 and type 02 ranks 1, so going from 01 to 02 is a step down. C1 is of type 01,
// holds 100 and ended on 2024-01-31, which is before Time: a validity extension at Time therefore
// counts from Time, not from the card's end.
struct Venue : KindsVenue {
    explicit Venue(const QString& engine) : KindsVenue(engine, Traced)
    {
        cardvenue::addCardType(db(), "01", "金卡", "1", {{"CardRank", 2}});
        cardvenue::addCardType(db(), "02", "银卡", "1", {{"CardRank", 1}});
        cardvenue::addCard(db(), "C1", "01", "100", "0", {{"EndDay", "2024-01-31 00:00:00"}});
        // Ties the pay type 微信 to the method code under which the mobile money is expected in the
        // records.
        db().exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName) VALUES ('微信', ?, '店')", {WeChat});
    }

    // Sums other than the price are passed as database values, so that a test can leave one NULL.
    // The list of types needs a comma at both ends, as in ",01,02,", or no type will match it.
    qint32 addTemplate(const char* price, const QVariant& money, const QVariant& gift, const QVariant& points = {},
                       const QVariant& months = {}, const QVariant& setType = {}, const QString& types = ",01,02,")
    {
        db().exec("INSERT INTO Card_AC_Template (TempLate_Name, Apply_CardType, Sell_Price, Gain_Money, Gain_GiftMoney,"
                  " Gain_JF, SetValidity, SetCardType) VALUES ('套餐', ?, ?, ?, ?, ?, ?, ?)",
                  {types, m(price).toDb(), money, gift, points, months, setType});
        return qint32(db().lastInsertId());
    }
    // A free value of 1 marks a gift item and 0 a paid one. Expiry and limit are texts of the form
    // "unit,number", such as "2,1"; left out, they are stored as NULL.
    void addTemplateItem(qint32 tpl, const QString& type, const QString& id, const char* num, const char* money,
                         int free = 0, const QVariant& expire = {}, const QVariant& limit = {})
    {
        db().exec("INSERT INTO Card_AC_Template_Prices (SourceID, PriceType, PriceID, ItemNum, ItemMoney, FreeBL,"
                  " ExpireDate, TimesLimit) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {tpl, type, id, m(num).toDb(), m(money).toDb(), free, expire, limit});
    }
};

// A top-up of `amount` by a typed amount, paid in cash, as the checks hand it on.
TopUpValues amountTopUp(const QString& card, const char* amount, const char* gift = "0")
{
    // The sum received stands in both v and v.panel, and the two must agree: a test that changes
    // one changes the other too. The credited card equals the card typed, except where a test
    // makes the latter a secondary card.
    TopUpValues v;
    v.panel.mode = PayPanelMode::TopUp;
    v.panel.caption = Caption;
    v.panel.cashier = TestVenue::CashierCode;
    v.panel.computerName = PricedVenue::Workstation;
    v.panel.amountMode = true;
    v.panel.payMentCode = TestVenue::Cash;
    v.panel.received = m(amount);
    v.cardText = v.creditCardNo = card;
    v.cardTypeName = QStringLiteral("金卡");
    v.received = m(amount);
    v.money = m(amount);
    v.gift = m(gift);
    v.time = Time;
    return v;
}

// The same for a template: price paid in cash, its gains and items.
TopUpValues templateTopUp(Venue& venue, const QString& card, qint32 tpl)
{
    // The result is dereferenced unchecked, so the template must exist. Price and gain are
    // separate: a template sold at 300 may credit 250. Card items, months, new end and new type
    // are not filled in here; a test that needs them sets them itself.
    const TopUpTemplate t = *ReadTemplate(venue.db(), tpl);
    TopUpValues v = amountTopUp(card, "0");
    v.panel.amountMode = false;
    v.panel.received = v.received = t.sellPrice;
    v.templateMode = true;
    v.templateId = tpl;
    v.templateText = t.name;
    v.money = t.gainMoney;
    v.gift = t.gainGiftMoney;
    v.points = t.gainPoints;
    v.templateItems = ReadTemplateItems(venue.db(), tpl);
    return v;
}

// Stands for a card item as the checks would have read it. Id and count have to match a row really
// inserted with addCardItem, because RunTopUp uses this list to find an item to merge into. It
// describes a paid massage; other items are adjusted by the test.
HeldCardItem held(qint64 id, const char* remain, const char* money, const QString& expire = {}, const QString& limit = {})
{
    HeldCardItem h;
    h.id = id;
    h.priceType = QStringLiteral("保健");
    h.priceId = TestVenue::Massage;
    h.itemMoney = m(money);
    h.remainNum = m(remain);
    h.expireDate = expire;
    h.timesLimit = limit;
    return h;
}

// The window with card C1 and template `tpl` chosen, paid in cash.
TopUpWindowState window(qint32 tpl, const char* price)
{
    // Received equals the price, so the state passes the payment check as it stands, and each test
    // spoils the one thing it is about. No credited card is set, which leaves C1 itself to be
    // credited.
    TopUpWindowState w;
    w.panel.mode = PayPanelMode::TopUp;
    w.panel.caption = Caption;
    w.panel.cashier = TestVenue::CashierCode;
    w.panel.computerName = PricedVenue::Workstation;
    w.panel.payMentCode = TestVenue::Cash;
    w.panel.received = m(price);
    w.cardText = QStringLiteral("C1");
    w.cardTypeName = QStringLiteral("金卡");
    w.templateId = tpl;
    w.templateName = QStringLiteral("套餐");
    w.price = m(price);
    return w;
}

// Records what the checks do to the window: how often they clear it and the last remark they put
// back. The hooks refer to this object, so it must outlive their use.
struct Hooks {
    int cleared = 0;
    QString remark;
    TopUpHooks hooks()
    {
        TopUpHooks h;
        h.acCheck = [] { return true; };
        h.clearWindow = [this] { ++cleared; };
        h.setRemark = [this](const QString& r) { remark = r; };
        return h;
    }
};

} // namespace

class TestTopUp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemRules_data();
    void itemRules();
    void newEndOfValidity_data();
    void newEndOfValidity();
    void templatesForType_data() { ENGINE_DATA(); }
    void templatesForType();
    void templateText_data() { ENGINE_DATA(); }
    void templateText();
    void byAmount_data() { ENGINE_DATA(); }
    void byAmount();
    void templateItems_data() { ENGINE_DATA(); }
    void templateItems();
    void creditedToMaster_data() { ENGINE_DATA(); }
    void creditedToMaster();
    void payingCard_data();
    void payingCard();
    void creditedCardChangedMeanwhile_data() { ENGINE_DATA(); }
    void creditedCardChangedMeanwhile();
    void mobileOrderRefundedMeanwhile_data() { ENGINE_DATA(); }
    void mobileOrderRefundedMeanwhile();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
    void twoWorkstations_data() { ENGINE_DATA(); }
    void twoWorkstations();
    void crossedPayingCards_data() { ENGINE_DATA(); }
    void crossedPayingCards();
    void checksThenWrite_data() { ENGINE_DATA(); }
    void checksThenWrite();
    void cardTypeRule_data();
    void cardTypeRule();
    void refusals_data();
    void refusals();
    void unansweredCommit_data();
    void unansweredCommit();
};

void TestTopUp::itemRules_data()
{
    // One rule text is read by two functions. For the expiry, unit 1 is days, 2 months and 3
    // years; for the limit, 1 is per day, 2 per week and 3 per month. So "2,1" is both "1 月" and
    // "每周 1 次".
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("limit");
    QTest::newRow("30 days") << "1,30" << "2024-01-15 09:00:00" << "30 日" << "2024-02-14" << "每日 30 次";
    // January 31 plus one month has no 31st to land on and falls back to the last day, February
    // 29; the next row does the same for a leap day one year later.
    QTest::newRow("a month at a month's end") << "2,1" << "2024-01-31 09:00:00" << "1 月" << "2024-02-29" << "每周 1 次";
    QTest::newRow("a year from a leap day") << "3,1" << "2024-02-29 09:00:00" << "1 年" << "2025-02-28" << "每月 1 次";
    QTest::newRow("another unit counts days") << "5,10" << "2024-01-15" << "10 日" << "2024-01-25" << "每日 10 次";
    // Each part is read up to where its leading number ends and is cut to a whole: "2 months"
    // gives 2 and "3.9" gives 3, hence three months from 2024-01-15 to 2024-04-15.
    QTest::newRow("leading numbers, whole") << "2 months,3.9" << "2024-01-15" << "3 月" << "2024-04-15" << "每周 3 次";
    // A rule needs exactly two parts. With one or three, both texts and the end date come out
    // empty.
    QTest::newRow("one number") << "5" << "2024-01-15" << "" << "" << "";
    QTest::newRow("three numbers") << "1,2,3" << "2024-01-15" << "" << "" << "";
}

void TestTopUp::itemRules()
{
    QFETCH(QString, rule);
    QFETCH(QString, now);
    QFETCH(QString, period);
    QFETCH(QString, end);
    QFETCH(QString, limit);
    // Starts with a wrong value on purpose: a malformed rule must empty the end date, not leave it
    // as it was.
    QString gotEnd = QStringLiteral("stale");
    QCOMPARE(ExpireDateText(rule, now, &gotEnd), period);
    QCOMPARE(gotEnd, end);
    QCOMPARE(TimesLimitText(rule), limit);
}

void TestTopUp::newEndOfValidity_data()
{
    QTest::addColumn<QString>("currentEnd");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("months");
    QTest::addColumn<bool>("fromToday");
    QTest::addColumn<QString>("newEnd");
    // The card still runs, so the months are added to its end: 2024-01-31 plus three months gives
    // April 30, since April has no 31st.
    QTest::newRow("from the card's end") << "2024-01-31" << "2023-12-01 10:00:00" << 3 << false << "2024-04-30";
    // The end is five days past, so counting starts from the day of the top-up, 2023-12-05.
    // Counted from the old end, part of the months paid for would already be gone.
    QTest::newRow("expired: from today") << "2023-11-30" << "2023-12-05 10:00:00" << 3 << false << "2024-03-05";
    QTest::newRow("setting 1: from today") << "2024-01-31" << "2023-12-01 10:00:00" << 3 << true << "2024-03-01";
    QTest::newRow("month end to February") << "2024-01-31" << "2024-01-02 10:00:00" << 1 << false << "2024-02-29";
    // Card end and today are the same day here, so both starting points lead to February 29; the
    // row can't show which one was used.
    QTest::newRow("ending today") << "2024-01-31" << "2024-01-31 10:00:00" << 1 << false << "2024-02-29";
}

void TestTopUp::newEndOfValidity()
{
    QFETCH(QString, currentEnd);
    QFETCH(QString, time);
    QFETCH(int, months);
    QFETCH(bool, fromToday);
    QFETCH(QString, newEnd);
    QCOMPARE(NewEndOfValidity(currentEnd, time, months, fromToday), newEnd);
}

void TestTopUp::templatesForType()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint32 both = v.addTemplate("100", {}, {});
    // Without the outer commas the list contains neither ",01," nor ",02,", so this template is
    // expected for no type.
    v.addTemplate("100", {}, {}, {}, {}, {}, "01,02");
    // Its code contains a percent sign. Asking for "0%" must find this template alone; if the code
    // worked as a pattern, ",01,02," would match as well.
    const qint32 wild = v.addTemplate("100", {}, {}, {}, {}, {}, ",0%,");
    auto ids = [&](const QString& type) {
        QList<qint32> out;
        for (const TopUpTemplate& t : TemplatesForCardType(v.db(), type)) out << t.id;
        return out;
    };
    QCOMPARE(ids("01"), QList<qint32>{both});
    QCOMPARE(ids("02"), QList<qint32>{both});
    // Parts of a code don't match: "1" and "0" both occur inside "01" but are no whole entries of
    // the list.
    QCOMPARE(ids("1"), QList<qint32>{});
    QCOMPARE(ids("0"), QList<qint32>{});
    // A code is a code, not a pattern.
    QCOMPARE(ids("0%"), QList<qint32>{wild});
}

void TestTopUp::templateText()
{
    QFETCH(QString, engine);
    Venue v(engine);
    // Beauty items take their names from this table, which the test has to create itself before it
    // can name M1.
    v.db().exec("CREATE TABLE mr_F_Sort (Sortbh VARCHAR(20), SortName VARCHAR(50))");
    v.db().exec("INSERT INTO mr_F_Sort (Sortbh, SortName) VALUES ('M1', '面部护理')");
    // The gift is NULL, and the text is expected to keep the gift label with nothing after it.
    const qint32 tpl = v.addTemplate("1000", m("1000").toDb(), QVariant(), m("50").toDb());
    // Inserted first but expected last, because the massage items are listed before the beauty
    // items. Both of its rules are malformed yet not NULL, so the validity line still appears,
    // with its values blank.
    v.addTemplateItem(tpl, "美容", "M1", "2", "120", 0, "5", "9,1,2");
    v.addTemplateItem(tpl, "保健", TestVenue::Massage, "5", "88", 1, "2,1", "2,3");
    // An unknown price code, and in the next line an unknown item type: neither may appear in the
    // text.
    v.addTemplateItem(tpl, "保健", "ZZZ", "1", "10");
    v.addTemplateItem(tpl, "其它", TestVenue::Massage, "1", "10");
    // Has no expiry and no limit, so the validity line is left out entirely, unlike the malformed
    // rules of M1.
    v.addTemplateItem(tpl, "保健", TestVenue::Massage, "1", "88");
    const QString name = v.db().scalar("SELECT PriceName FROM Prices WHERE PriceID = ?", {TestVenue::Massage}).toString();
    const QString crlf = "\r\n", rule = "  " + QString(45, u'-');
    const QString expected = crlf + "  贵宾卡金额：1000" + crlf + crlf + "  贵宾卡赠送金额：" + crlf + crlf + "  赠送积分：50"
                           + crlf + crlf + rule + crlf + "        (划卡\\赠送)  项  目  明  细" + crlf + rule
                           + crlf + "   保健项目(赠送)：" + name + "   数量：5   标准单价：88" + crlf
                           + "   有效期限：1 月 至 2024-02-29   使用周期：每周 3 次" + crlf
                           + crlf + "   保健项目(划卡)：" + name + "   数量：1   标准单价：88" + crlf
                           + crlf + "   美容项目(划卡)：面部护理   数量：2   标准单价：120" + crlf
                           + "   有效期限： 至    使用周期：：" + crlf;
    QCOMPARE(TemplateText(v.db(), *ReadTemplate(v.db(), tpl), "2024-01-31 11:00:00"), expected);
}

void TestTopUp::byAmount()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    // A NULL gift balance has to count as zero, since 50 on top of NULL would stay NULL in SQL.
    // The 7 points are there to show that a top-up without points leaves them alone.
    v.db().exec("UPDATE Cards SET GiftMoney = NULL, JiFen = 7 WHERE CardNo = 'C1'");
    TopUpValues t = amountTopUp("C1", "0.3", "50");
    // In binary floating point 0.1 + 0.2 is not exactly 0.3. The balance must come out as 100.3,
    // so sums have to stay exact from here to the database.
    t.money = m("0.1") + m("0.2");
    t.remark = QStringLiteral("老客户");
    t.printCardFace = true;
    const TopUpResult r = RunTopUp(v.db(), t);
    QVERIFY2(r.done, qPrintable(r.reason));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen, EndDay FROM Cards"),
             QStringList{"100.3|50|7|2024-01-31 00:00:00"});
    // The ledger row holds the balances on both sides of the top-up: 100 before and 0.3 gained
    // make 100.3 after, while points stand at 7 before and after.
    QCOMPARE(v.rows("SELECT BillID, BillCode, Gain_Money, Gain_GiftMoney, Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen,"
                    " Last_CardMoney, Last_JiFen, ReMark, RecvUser, RecvTime FROM Card_UseList"),
             QStringList{"0|充值|0.3|50|0|100.3|50|7|100|7|老客户|101|" + Time});
    // Without a template its id and the months are NULL, while the template name and the old card
    // type are empty strings. The old end is taken from the card's row, as these values were built
    // without one.
    QCOMPARE(v.rows("SELECT ID, CardNo, CardType, OptType, Item_Money, PayMentCode, Use_TempLateID, Use_Template,"
                    " SetValidity, OldCardType, Remark, UserCode, ModiTime, Old_EndDay FROM Card_ACList"),
             QStringList{QString::number(r.recordId) + "|C1|金卡|充值|0.3|01|null||null||老客户|101|" + Time + "|2024-01-31"});
    QCOMPARE(v.rows("SELECT SourceID, RecvType, PayMentCode, Cy_Money, Left_Money FROM Other_RecvList"),
             QStringList{QString::number(r.recordId) + "|贵宾卡充值|01|0.3|0.3"});
    QCOMPARE(r.payMentList, QStringLiteral("现金(0.3)"));
    QCOMPARE(v.rows("SELECT PayMentList FROM Card_ACList"), QStringList{"现金(0.3)"});
    QCOMPARE(r.receiptText, QStringLiteral("收款说明：现金(0.3)"));
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_Item_UseList"), QStringList{"0"});
    // printCardFace leaves a print request carrying the workstation's name.
    QCOMPARE(v.rows("SELECT SendType, ComputerName FROM Card_VisualRequest"), QStringList{"打印卡信息|SY-01"});
}

// A template of 300 granting two rows of one plain item (4 and 6), one item
// with an expiry and one with a use limit, three months, and the type 02.
void TestTopUp::templateItems()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    const qint32 tpl = v.addTemplate("300", m("250").toDb(), m("30").toDb(), m("12").toDb(), 3, "02");
    // This row and the next are the same plain item, and C1 already has 3 of it. Both must go into
    // that one item: 3 + 4 = 7, then 7 + 6 = 13.
    v.addTemplateItem(tpl, "保健", TestVenue::Massage, "4", "50");
    v.addTemplateItem(tpl, "保健", TestVenue::Massage, "6", "50");
    // An expiry or a use limit keeps an item apart, so this row and the next become new card items
    // even though C1 already holds the same services.
    v.addTemplateItem(tpl, "保健", TestVenue::Massage, "2", "50", 0, "2,1");
    v.addTemplateItem(tpl, "保健", TestVenue::Ticket, "1", "20", 1, {}, "2,3");
    // The card's plain item takes the merges; an item with an end takes none.
    const qint64 ended = cardvenue::addCardItem(v.db(), "C1", TestVenue::Ticket, true, "1", "20",
                                                {{"ExpireDate", "2024-12-31 00:00:00"}});
    const qint64 plain = cardvenue::addCardItem(v.db(), "C1", TestVenue::Massage, false, "3", "50", {{"AllNum", 10}});
    TopUpValues t = templateTopUp(v, "C1", tpl);
    // The list has to describe both rows just inserted. The helper builds a paid massage, so the
    // second entry is turned into the free ticket by hand below.
    t.cardItems = {held(plain, "3", "50"), held(ended, "1", "20", "2024-12-31")};
    t.cardItems[1].priceId = TestVenue::Ticket;
    t.cardItems[1].freeBL = 1;
    t.months = 3;
    // C1 ended before Time, so the three months count from 2024-03-15 and give 2024-06-15.
    t.newEnd = NewEndOfValidity("2024-01-31", Time, 3, false);
    t.newType = "02", t.newTypeName = "银卡", t.oldType = "01";
    t.arrears = m("20");
    // 280 received plus 20 owing make up the template's price of 300.
    t.received = t.panel.received = m("280");
    const TopUpResult r = RunTopUp(v.db(), t);
    QVERIFY2(r.done, qPrintable(r.reason));
    VERIFY_BOXES(boxes);

    QCOMPARE(v.rows("SELECT CardType, EndDay, RemainNum, GiftMoney, JiFen FROM Cards"),
             QStringList{"02|2024-06-15 00:00:00|350|30|12"});
    QCOMPARE(v.rows("SELECT ReMark FROM Card_UseList"), QStringList{"有效期调至 2024-06-15,卡类型升至:银卡"});
    // The merged item's AllNum stays at 10 while its RemainNum rises to 13. The new massage item
    // ends one month after Time, on 2024-04-15, and the free ticket with an end keeps its single
    // use.
    QCOMPARE(v.rows("SELECT ID, PriceID, FreeBL, AllNum, RemainNum, ExpireDate, TimesLimit FROM Card_Item_Prices ORDER BY ID"),
             (QStringList{QString::number(ended) + "|001|1|1|1|2024-12-31 00:00:00|null",
                          QString::number(plain) + "|101|0|10|13|null|null",
                          QString::number(plain + 1) + "|101|0|2|2|2024-04-15 00:00:00|null",
                          QString::number(plain + 2) + "|001|1|1|1|null|2,3"}));
    // Two merges into one item log running counts.
    QCOMPARE(v.rows("SELECT CardItem_ID, GainNum, RemainNum, Last_RemainNum, BillID, BillCode FROM Card_Item_UseList ORDER BY ID"),
             (QStringList{QString::number(plain) + "|4|7|3|0|充值", QString::number(plain) + "|6|13|7|0|充值",
                          QString::number(plain + 1) + "|2|2|0|0|充值", QString::number(plain + 2) + "|1|1|0|0|充值"}));
    // Item_Money is the 280 received, not the price of 300; the missing 20 is spelled out in the
    // remark and stored as a row of its own in Card_AC_QianKuan.
    QCOMPARE(v.rows("SELECT Use_TempLateID, Use_Template, SetValidity, OldCardType, Item_Money, Remark, Old_EndDay FROM Card_ACList"),
             QStringList{QString::number(tpl) + "|套餐|3|01|280|欠收20元|2024-01-31"});
    QCOMPARE(v.rows("SELECT CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, UserCode, RecvTime FROM Card_AC_QianKuan"),
             QStringList{"C1|充值|280|20|" + Time + "|101|null"});
    QCOMPARE(r.receiptText, QStringLiteral("收款说明：现金(280) 欠款金额：20；"));
}

// A secondary card S1 topped up into its master C1 by a WeChat payment:
// every row names C1; the record keeps the type name of S1 shown.
void TestTopUp::creditedToMaster()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    cardvenue::addCard(v.db(), "S1", "02", "0", "0", {{"BossCardNo", "C1"}});
    const qint64 order = v.mobileOrder("100");
    TopUpValues t = amountTopUp("C1", "100");
    t.cardText = QStringLiteral("S1");
    t.creditedToMaster = true;
    t.cardTypeName = QStringLiteral("银卡");
    t.remark = QStringLiteral("转介绍");
    // The mobile order pays the whole 100, so the cash side must be zero or the payments would add
    // up to 200.
    t.received = t.panel.received = Money();
    t.mobile = t.panel.mobile = m("100");
    // The first entry has no order and no money. It must be skipped, leaving one payment row and
    // one order marked as taken.
    t.panel.mobilePays = {{0, Money()}, {order, m("100")}};
    t.checked.weChatMoney = m("100");
    t.checked.weChatPayCode = WeChat;
    const TopUpResult r = RunTopUp(v.db(), t);
    QVERIFY2(r.done, qPrintable(r.reason));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT CardNo, RemainNum FROM Cards ORDER BY CardNo"), (QStringList{"C1|200", "S1|0"}));
    // The note about the secondary card is added to the remark in the ledger only; Card_ACList
    // keeps the remark as typed.
    QCOMPARE(v.rows("SELECT CardNo, ReMark FROM Card_UseList"), QStringList{"C1|转介绍,由附属卡S1充值"});
    QCOMPARE(v.rows("SELECT CardNo, CardType, Item_Money, Remark FROM Card_ACList"), QStringList{"C1|银卡|100|转介绍"});
    QCOMPARE(v.rows("SELECT SourceID, PayMentCode, Cy_Money FROM Other_RecvList"),
             QStringList{QString::number(r.recordId) + "|" + WeChat + "|100"});
    QCOMPARE(v.rows("SELECT Recv_Type, Recv_SourceID, Recv_Remark, Recv_User, Recv_Time FROM MobilePay_List"),
             QStringList{"贵宾卡充值|" + QString::number(r.recordId) + "|充值卡号：C1|101|" + Time});
}

void TestTopUp::payingCard_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("payer");
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("cards"); // CardNo|RemainNum afterwards
    QTest::addColumn<QStringList>("ledger");
    for (const QString& e : TestDb::engines()) {
        // P1 goes from 500 to 200 and C1 from 100 to 400. The payer's debit must be the first
        // ledger row and the credit the second.
        TestDb::newRow(e, "another card pays") << "P1" << "0" << ""
            << QStringList{"C1|400", "P1|200"}
            << QStringList{"P1|代付(充值、发行)款|-300|200|500|null", "C1|充值|300|400|100|"};
        // The credit starts from the balance after the debit.
        TestDb::newRow(e, "the card pays itself") << "C1" << "0" << ""
            << QStringList{"C1|600", "P1|500"}
            << QStringList{"C1|代付(充值、发行)款|-300|100|400|null", "C1|充值|500|600|100|"};
        // Locked money is not the payer's to spend.
        TestDb::newRow(e, "locked money") << "P1" << "250" << PayingCardShortReason
            << QStringList{"C1|100", "P1|500"} << QStringList{};
    }
}

void TestTopUp::payingCard()
{
    QFETCH(QString, engine);
    QFETCH(QString, payer);
    QFETCH(QString, lock);
    QFETCH(QString, reason);
    QFETCH(QStringList, cards);
    QFETCH(QStringList, ledger);
    Venue v(engine);
    ScriptedBoxes boxes;
    // In the locked row P1 holds 500 with 250 locked, which leaves 250 to spend, less than the 300
    // asked for.
    cardvenue::addCard(v.db(), "P1", "02", "500", "0", {{"LockMoney", m(lock.toUtf8()).toDb()}});
    TopUpValues t = amountTopUp("C1", "300");
    // When the card pays for itself, paid and credited sums differ on purpose: 400 - 300 = 100,
    // then 100 + 500 = 600. A credit worked out from the balance before the debit would give 900
    // and lose the payment.
    if (payer == "C1") {
        v.db().exec("UPDATE Cards SET RemainNum = 400 WHERE CardNo = 'C1'");
        t.money = m("500");
    }
    t.panel.payByCard = true;
    t.panel.payingCardNo = payer;
    // The cash code is still set while a card pays; the records checked below must carry the
    // card's method code instead.
    t.panel.payMentCode = TestVenue::Cash;
    t.checked.cardPayCode = CardCode;
    if (!reason.isEmpty()) boxes.answer(box::vbOK);
    const TopUpResult r = RunTopUp(v.db(), t);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT CardNo, RemainNum FROM Cards ORDER BY CardNo"), cards);
    if (!reason.isEmpty()) {
        QVERIFY(!r.done);
        QCOMPARE(boxes.last().text, TopUpFailureText(reason));
        QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
        QCOMPARE(boxes.last().title, Caption);
        QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_ACList"), QStringList{"0"});
        return;
    }
    QVERIFY2(r.done, qPrintable(r.reason));
    QCOMPARE(v.rows("SELECT CardNo, BillCode, Gain_Money, Cu_CardMoney, Last_CardMoney, ReMark FROM Card_UseList ORDER BY ID"),
             ledger);
    QCOMPARE(v.rows("SELECT PayMentCode, Remark FROM Card_ACList"), QStringList{CardCode + "|由卡 " + payer + " 代付"});
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money FROM Other_RecvList"), QStringList{CardCode + "|300"});
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_AC_QianKuan"), QStringList{"0"});
    QCOMPARE(r.receiptText, "收款说明：贵宾卡付款(300) 使用贵宾卡(" + payer + ")代付款；");
}

// Between the checks and the transaction the card was reported lost, or left
// with arrears: the credit is refused inside the transaction.
void TestTopUp::creditedCardChangedMeanwhile()
{
    QFETCH(QString, engine);
    ScriptedBoxes boxes;
    // Built once, before either change, and so stands for checks that were passed while the card
    // was still in order.
    const TopUpValues t = amountTopUp("C1", "300");
    // The arrears row in the second statement owes 0 and still blocks the top-up: what counts is
    // that the row exists, not its sum.
    for (const char* change : {"UPDATE Cards SET LostDate = '2024-03-15 09:00:00'",
                               "INSERT INTO Card_AC_QianKuan (CardNo, OptType, QianKuanMoney) VALUES ('C1', '发行', 0)"}) {
        // Each change gets its own database, so that the refusal can come from that change alone.
        Venue fresh(engine);
        fresh.db().exec(QString::fromUtf8(change));
        // Taken after the change, since the snapshot must show that RunTopUp added nothing, not
        // that the change never happened.
        const QString before = fresh.snapshot();
        boxes.answer(box::vbOK);
        const TopUpResult r = RunTopUp(fresh.db(), t);
        QVERIFY(!r.done);
        QCOMPARE(r.reason, CreditedCardGoneReason);
        QCOMPARE(fresh.snapshot(), before);
    }
    VERIFY_BOXES(boxes);
}

// Between the checks and the transaction the refund check marked the mobile
// order not paid, or the gateway failed it: the order is not taken and the
// card is not credited.
void TestTopUp::mobileOrderRefundedMeanwhile()
{
    QFETCH(QString, engine);
    ScriptedBoxes boxes;
    for (const char* change : {"UPDATE MobilePay_List SET R_IsPaid = 0", "UPDATE MobilePay_List SET R_IsFail = 1"}) {
        Venue fresh(engine);
        // The order is good when the values are built and is spoiled by the UPDATE just before
        // RunTopUp, which therefore has to look at the order again inside its transaction.
        const qint64 order = fresh.mobileOrder("100");
        TopUpValues t = amountTopUp("C1", "100");
        t.received = t.panel.received = Money();
        t.mobile = t.panel.mobile = m("100");
        t.panel.mobilePays = {{order, m("100")}};
        t.checked.weChatMoney = m("100");
        t.checked.weChatPayCode = WeChat;
        fresh.db().exec(QString::fromUtf8(change));
        const QString before = fresh.snapshot();
        boxes.answer(box::vbOK);
        const TopUpResult r = RunTopUp(fresh.db(), t);
        QVERIFY2(!r.done, change);
        QCOMPARE(r.reason, MobileOrderTakenReason);
        QCOMPARE(fresh.snapshot(), before);
    }
    VERIFY_BOXES(boxes);
}

void TestTopUp::failureAtEachWrite()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    cardvenue::addCard(v.db(), "P1", "02", "500");
    const qint32 tpl = v.addTemplate("300", m("250").toDb(), m("30").toDb(), {}, 3, "02");
    v.addTemplateItem(tpl, "保健", TestVenue::Massage, "4", "50");
    v.addTemplateItem(tpl, "保健", TestVenue::Ticket, "1", "20", 1, "1,30");
    const qint64 plain = cardvenue::addCardItem(v.db(), "C1", TestVenue::Massage, false, "3", "50");
    const qint64 order = v.mobileOrder("100");
    // Gives this workstation a request row from before the top-up, which must also be unchanged
    // after each failed run.
    v.db().exec("INSERT INTO Card_VisualRequest (SendType, SendValue, ComputerName) VALUES ('读卡', '', ?)",
                {PricedVenue::Workstation});
    TopUpValues t = templateTopUp(v, "C1", tpl);
    t.cardItems = {held(plain, "3", "50")};
    t.months = 3, t.newEnd = "2024-06-15";
    t.newType = "02", t.newTypeName = "银卡", t.oldType = "01";
    // P1 pays 200 and the mobile order 100, together the price of 300, so a single top-up goes
    // through both the card and the order writes.
    t.received = t.panel.received = m("200");
    t.mobile = t.panel.mobile = m("100");
    t.panel.mobilePays = {{order, m("100")}};
    t.checked.weChatMoney = m("100");
    t.checked.weChatPayCode = WeChat;
    t.panel.payByCard = true;
    t.panel.payingCardNo = "P1";
    t.checked.cardPayCode = CardCode;
    t.printCardFace = true;

    const QString before = v.snapshot();
    int failAt = 0, writes = 0;
    QString failed;
    // Counts INSERT, UPDATE, DELETE and COMMIT statements and throws at number failAt. Reads are
    // not counted, and failAt is 0 until the loop starts, which matches no write because the count
    // begins at 1.
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT";
        if (!write || ++writes != failAt) return;
        failed = sql;
        throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    TopUpResult r;
    QStringList failedAt;
    // Fails the first write, then the second, and so on, until a run gets through because failAt
    // is past its last write. The limit of 100 ends the loop if that never happens, and the check
    // of r.done below then fails.
    for (failAt = 1; failAt < 100; ++failAt) {
        // The count starts again for each run, or failAt would no longer point at a place within
        // the run.
        writes = 0;
        // A failing run uses this answer for its error box. The run that succeeds leaves one over,
        // which is why the boxes are cleared after the loop.
        boxes.answer(box::vbOK);
        r = RunTopUp(v.db(), t);
        if (r.done) break;
        QCOMPARE(r.reason, QStringLiteral("注入的故障"));
        QVERIFY2(v.snapshot() == before, qPrintable("a trace after failing at " + failed));
        // Keeps the first three words, such as "UPDATE Cards SET", which are enough to name the
        // table.
        failedAt << failed.section(u' ', 0, 2);
    }
    v.db().setStatementObserver({});
    QVERIFY(r.done);
    boxes.clear();
    // Proves that the loop reached the writes to these tables and didn't pass for want of them.
    // The arrears table is left out because nothing is owing here. Word boundaries keep "Cards"
    // from matching longer table names.
    for (const QString& table : Traced)
        if (table != "Card_AC_QianKuan")
            QVERIFY2(!failedAt.filter(QRegularExpression("\\b" + table + "\\b", QRegularExpression::CaseInsensitiveOption))
                          .isEmpty(),
                     qPrintable(table));
    // The commit key is the last write before COMMIT, and failing at either of the two must undo
    // everything.
    QCOMPARE(failedAt.mid(failedAt.size() - 2), (QStringList{commitkeyrows::Insert, "COMMIT"}));
    // Only the last run may have counted: C1 has 100 + 250 = 350 and P1 has 500 - 200 = 300,
    // whatever the number of failed runs before it.
    QCOMPARE(v.rows("SELECT CardNo, RemainNum, GiftMoney, CardType FROM Cards ORDER BY CardNo"),
             (QStringList{"C1|350|30|02", "P1|300|0|02"}));
    QCOMPARE(v.rows("SELECT Recv_SourceID, Recv_Remark FROM MobilePay_List"),
             QStringList{QString::number(r.recordId) + "|充值卡号：C1"});
}

// Two workstations with one paying card and one mobile order, both checked
// before either writes: the second to write finds the money or the order
// gone and leaves no trace.
void TestTopUp::twoWorkstations()
{
    QFETCH(QString, engine);
    if (engine == QStringLiteral("sqlite")) QSKIP("one SQLite file serves one workstation");
    Venue v(engine);
    ScriptedBoxes boxes;
    auto other = v.t.openAnother();
    cardvenue::addCard(v.db(), "C2", "01", "0");
    cardvenue::addCard(v.db(), "P1", "02", "500");
    const qint64 order = v.mobileOrder("100");

    TopUpValues byCard = amountTopUp("C1", "300");
    byCard.panel.payByCard = true;
    byCard.panel.payingCardNo = "P1";
    byCard.checked.cardPayCode = CardCode;
    // Same payer, other credited card: the two top-ups compete for nothing but P1's money, which
    // is enough for one of them. The mobile pair below shares one order in the same way.
    TopUpValues byCard2 = byCard;
    byCard2.cardText = byCard2.creditCardNo = "C2";

    TopUpValues byMobile = amountTopUp("C1", "100");
    byMobile.received = byMobile.panel.received = Money();
    byMobile.mobile = byMobile.panel.mobile = m("100");
    byMobile.panel.mobilePays = {{order, m("100")}};
    byMobile.checked.weChatMoney = m("100");
    byMobile.checked.weChatPayCode = WeChat;
    TopUpValues byMobile2 = byMobile;
    byMobile2.cardText = byMobile2.creditCardNo = "C2";

    struct Race { TopUpValues* first; TopUpValues* second; QString reason; };
    for (const Race& race : {Race{&byCard, &byCard2, PayingCardShortReason}, Race{&byMobile, &byMobile2, MobileOrderTakenReason}}) {
        // The other workstation writes once this one's transaction has begun,
        // before it locks anything.
        TopUpResult theirs;
        // Our own transaction is already open when the other workstation pays and commits, so the
        // checks made while locking are what must catch it. P1 then has 200 left for a payment of
        // 300.
        auto ran = v.onceBeforeLocking([&] { theirs = RunTopUp(*other, *race.first); });
        const QString before = v.snapshot();
        // A single answer, for the failure of our own top-up; the other one succeeds and shows no
        // box.
        boxes.answer(box::vbOK);
        const TopUpResult mine = RunTopUp(v.db(), *race.second);
        // Removed before the next race installs its own and before the rows are read.
        v.db().setStatementObserver({});
        // If the other top-up never ran there was no race, and the remaining checks would mean
        // nothing.
        QVERIFY(*ran);
        QVERIFY2(theirs.done, qPrintable(theirs.reason));
        QVERIFY(!mine.done);
        QCOMPARE(mine.reason, race.reason);
        QCOMPARE(boxes.last().text, TopUpFailureText(race.reason));
        QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_ACList WHERE CardNo = 'C2'"), QStringList{"0"});
        Q_UNUSED(before);
    }
    VERIFY_BOXES(boxes);
    // C1 won both races: 100 + 300 from P1 + 100 from the mobile order = 500. C2 got nothing, and
    // P1 paid once.
    QCOMPARE(v.rows("SELECT CardNo, RemainNum FROM Cards ORDER BY CardNo"), (QStringList{"C1|500", "C2|0", "P1|200"}));
    QCOMPARE(v.rows("SELECT c.CardNo FROM MobilePay_List m JOIN Card_ACList c ON c.ID = m.Recv_SourceID"), QStringList{"C1"});
}

// Amount mode through the checks and the transaction: the arrears typed in
// template mode are not used, the remark loses its quotes, the months and
// type of no template apply.
void TestTopUp::checksThenWrite()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    TopUpWindowState w = window(0, "0");
    // Amount mode has no template, so the id that window() filled in is taken out again.
    w.templateId.reset();
    w.panel.amountMode = true;
    // Left over from template mode. It must neither appear in the question nor reach the values or
    // the arrears table.
    w.panel.arrears = m("20");
    w.panel.received = m("450");
    w.panel.mobile = Money();
    w.typedAmount = m("450");
    w.typedGift = m("50");
    w.remark = QStringLiteral("老\'客\"户");
    Hooks h;
    boxes.answer(box::vbYes);
    const std::optional<TopUpValues> values = ValidateTopUp(v.db(), w, h.hooks());
    QVERIFY(values);
    QCOMPARE(boxes.texts(), QStringList{"是否确认已收款：450元 ?"});
    QCOMPARE(boxes.last().title, Caption);
    // The cleaned remark also goes back to the window through the hook, so that what is shown
    // matches what is stored.
    QCOMPARE(h.remark, QStringLiteral("老客户"));
    QCOMPARE(values->arrears, Money());
    QCOMPARE(values->months, 0);
    QCOMPARE(values->creditCardNo, QStringLiteral("C1"));
    // The time comes from the clock, so only the length of "yyyy-MM-dd HH:mm:ss" is checked here;
    // the record must later carry this same text.
    QCOMPARE(values->time.size(), 19);
    const TopUpResult r = RunTopUp(v.db(), *values);
    QVERIFY2(r.done, qPrintable(r.reason));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, EndDay FROM Cards"), QStringList{"550|50|2024-01-31 00:00:00"});
    QCOMPARE(v.rows("SELECT Item_Money, Remark, SetValidity, Use_TempLateID, ModiTime FROM Card_ACList"),
             QStringList{"450|老客户|null|null|" + values->time});
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_AC_QianKuan"), QStringList{"0"});
}

void TestTopUp::cardTypeRule_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setType");
    QTest::addColumn<QString>("downgrade");
    QTest::addColumn<QStringList>("change"); // new type, its name, old type
    for (const QString& e : TestDb::engines()) {
        // Type 03 is created below with an empty name, and the change then reports "0" as its
        // name.
        TestDb::newRow(e, "raised") << "03" << "否" << QStringList{"03", "0", "01"};
        // Rank 1 is below the card's rank 2 and the setting says 否, so all three fields stay
        // empty. No box is shown and the top-up itself goes on.
        TestDb::newRow(e, "lowered: refused quietly") << "02" << "否" << QStringList{"", "", ""};
        TestDb::newRow(e, "lowered: allowed") << "02" << "是" << QStringList{"02", "银卡", "01"};
        TestDb::newRow(e, "the same type") << "01" << "否" << QStringList{"", "", ""};
        // Rank 2 against rank 2 is no step down, so the type changes although the setting forbids
        // lowering.
        TestDb::newRow(e, "equal rank") << "04" << "否" << QStringList{"04", "白金", "01"};
    }
}

// The card C1 (type 01, rank 2, valid to 2099-12-31) takes a template of
// three months setting a type.
void TestTopUp::cardTypeRule()
{
    QFETCH(QString, engine);
    QFETCH(QString, setType);
    QFETCH(QString, downgrade);
    QFETCH(QStringList, change);
    Venue v(engine);
    ScriptedBoxes boxes;
    cardvenue::addCardType(v.db(), "03", "", "1", {{"CardRank", 3}});
    cardvenue::addCardType(v.db(), "04", "白金", "1", {{"CardRank", 2}});
    // ValidateTopUp uses the real clock, so the end is put far ahead to keep the card valid. Three
    // months are then added to it, giving 2100-03-31 whenever the test runs.
    v.db().exec("UPDATE Cards SET EndDay = '2099-12-31 00:00:00' WHERE CardNo = 'C1'");
    SaveSystemSetup(v.db(), SetupMain, TopUpDowngradeSetting, downgrade);
    const qint32 tpl = v.addTemplate("100", m("100").toDb(), {}, {}, 3, setType);
    v.addTemplateItem(tpl, "保健", TestVenue::Massage, "2", "50");
    const qint64 item = cardvenue::addCardItem(v.db(), "C1", TestVenue::Massage, false, "1", "50");
    // Received and arrears add up to the price exactly (0.1 + 0.2 is 0.3).
    TopUpWindowState w = window(tpl, "0.3");
    // 0.1 received and 0.2 owing are measured against the 0.3 shown in the window, not against the
    // stored template price of 100, while the money credited does come from the template.
    w.panel.received = m("0.1");
    w.panel.arrears = m("0.2");
    Hooks h;
    boxes.answer(box::vbYes);
    const std::optional<TopUpValues> values = ValidateTopUp(v.db(), w, h.hooks());
    VERIFY_BOXES(boxes);
    QVERIFY(values);
    QCOMPARE(boxes.texts(), QStringList{"是否确认已收款：0.1元，并欠款：0.2元 ?"});
    QCOMPARE(values->arrears, m("0.2"));
    QCOMPARE((QStringList{values->newType, values->newTypeName, values->oldType}), change);
    QCOMPARE(values->months, 3);
    QCOMPARE(values->currentEnd, QStringLiteral("2099-12-31"));
    QCOMPARE(values->newEnd, QStringLiteral("2100-03-31"));
    QCOMPARE(values->money, m("100"));
    QCOMPARE(values->templateItems.size(), 1);
    QCOMPARE(values->cardItems.size(), 1);
    QCOMPARE(values->cardItems.first().id, item);
    QCOMPARE(values->templateText, QStringLiteral("套餐"));
}

void TestTopUp::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");      // a statement run first, or ""
    QTest::addColumn<QString>("tweak");      // what the window holds otherwise
    QTest::addColumn<QList<int>>("answers"); // to the boxes before the refusal
    QTest::addColumn<QString>("message");    // "" = a quiet stop
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("cleared");
    const int info = box::vbInformation, error = box::vbCritical;
    // The row with open arrears also marks the card as lost and still expects the arrears message,
    // without the window being cleared, which fixes the order of the two checks.
    const QString arrears = "INSERT INTO Card_AC_QianKuan (CardNo, OptType, QianKuanMoney) VALUES ('C1', '发行', 20)";
    for (const QString& e : TestDb::engines()) {
        // Arrears refuse before the card's state is looked at.
        TestDb::newRow(e, "open arrears") << arrears + "; UPDATE Cards SET LostDate = '2024-03-01 00:00:00'" << ""
            << QList<int>{} << "卡号 C1 还有欠款20 元，不可以充值!" << info << false;
        // A secondary card credited to its master: the master is checked.
        TestDb::newRow(e, "the master's arrears") << arrears << "master" << QList<int>{}
            << "卡号 C1 还有欠款20 元，不可以充值!" << info << false;
        TestDb::newRow(e, "no such card") << "" << "unknown" << QList<int>{} << "卡号 C9 该卡号不存在" << info << false;
        // A lost or an unissued card also clears the window; the other refusals leave the entries
        // in place to be corrected.
        TestDb::newRow(e, "lost") << "UPDATE Cards SET LostDate = '2024-03-01 00:00:00'" << "" << QList<int>{}
            << "卡号 C1 已挂失，不可以充值！" << info << true;
        TestDb::newRow(e, "not issued") << "UPDATE Cards SET ReplDay = NULL" << "" << QList<int>{}
            << "卡号 C1 未发行，不可以充值！" << info << true;
        TestDb::newRow(e, "no method chosen") << "" << "no method" << QList<int>{} << "请选择收款方式" << info << false;
        TestDb::newRow(e, "received differs from the price") << "" << "short" << QList<int>{} << "收款金额不等于售价"
            << info << false;
        // Answering No ends the checks without a further box, hence the empty message.
        TestDb::newRow(e, "collection not confirmed") << "" << "" << QList<int>{box::vbNo} << "" << 0 << false;
        // The template is looked up after the payment has been confirmed, so the Yes comes before
        // this error.
        TestDb::newRow(e, "template gone") << "" << "gone" << QList<int>{box::vbYes}
            << "充值时发生错误，未找到充值模板" << error << false;
        TestDb::newRow(e, "template's type missing") << "UPDATE Card_AC_Template SET SetCardType = '99'" << ""
            << QList<int>{box::vbYes} << "该充值模板升级后的卡类型：99 不存在！" << info << false;
    }
}

void TestTopUp::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(QString, tweak);
    QFETCH(QList<int>, answers);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(bool, cleared);
    Venue v(engine);
    ScriptedBoxes boxes;
    const qint32 tpl = v.addTemplate("100", m("100").toDb(), {});
    // A row may hold several statements separated by "; "; they are run one at a time.
    for (const QString& statement : setup.split(QStringLiteral("; "), Qt::SkipEmptyParts)) v.db().exec(statement);
    TopUpWindowState w = window(tpl, "100");
    // S1 is not in the Cards table at all. The refusal still has to name C1, so it is the credited
    // card whose arrears count.
    if (tweak == "master") w.cardText = QStringLiteral("S1"), w.creditCardNo = QStringLiteral("C1");
    if (tweak == "unknown") w.cardText = QStringLiteral("C9");
    if (tweak == "no method") w.panel.payMentCode.clear();
    if (tweak == "short") w.panel.received = m("90");
    // A single template was added, so the next id belongs to none.
    if (tweak == "gone") w.templateId = tpl + 1;
    for (int a : answers) boxes.answer(a);
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    Hooks h;
    QVERIFY(!ValidateTopUp(v.db(), w, h.hooks()));
    VERIFY_BOXES(boxes);
    // An exact count, so a second refusal after the first would also be noticed.
    QCOMPARE(boxes.shown().size(), answers.size() + (message.isEmpty() ? 0 : 1));
    if (!message.isEmpty()) {
        QCOMPARE(boxes.last().text, message);
        QCOMPARE(boxes.last().iconOf(), icon);
        QCOMPARE(boxes.last().title, Caption);
    }
    QCOMPARE(h.cleared, cleared ? 1 : 0);
}

// A top-up of C1 paid by P1 while another workstation tops P1 up paid by
// C1: the second waits for the first, both commit, and neither meets a
// deadlock nor runs again.
void TestTopUp::crossedPayingCards()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    auto watcher = v.t.openAnother();
    cardvenue::addCard(v.db(), "P1", "02", "500");
    const auto paidBy = [](const QString& card, const char* amount, const QString& payer) {
        TopUpValues t = amountTopUp(card, amount);
        t.panel.payByCard = true;
        t.panel.payingCardNo = payer;
        t.checked.cardPayCode = CardCode;
        return t;
    };
    const TopUpValues mine = paidBy("C1", "100", "P1");
    const TopUpValues theirs = paidBy("P1", "50", "C1");
    int cardUpdates = 0;
    TopUpResult their;
    // The other station starts at our second UPDATE of Cards, when our first has already been
    // made. If each side took its own cards in its own order, the two could then wait for each
    // other.
    CrossedStation other(
        v.db(), *watcher, v.t.info(),
        [&](const QString& sql) { return sql.startsWith(QStringLiteral("UPDATE Cards")) && ++cardUpdates == 2; },
        [&](db::Database& d) { their = RunTopUp(d, theirs); });
    const TopUpResult my = RunTopUp(v.db(), mine);
    // Waits for the other top-up to finish; its result and the final balances can't be read before
    // that.
    other.join();
    VERIFY_BOXES(boxes);
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QVERIFY2(my.done, qPrintable(my.reason));
    QVERIFY2(their.done, qPrintable(their.reason));
    // A deadlock that was settled by running a transaction again would still give the right
    // balances, so the retry counts of both stations are checked as well.
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    // C1 gains 100 and pays 50, giving 150; P1 pays 100 and gains 50, giving 450.
    QCOMPARE(v.rows("SELECT CardNo, RemainNum FROM Cards ORDER BY CardNo"), (QStringList{"C1|150", "P1|450"}));
}

// The connection goes at the top-up's COMMIT: its answer lost, the record
// is found and the top-up is done; the COMMIT lost, it failed with the card
// as it was. PostgreSQL only: a SQLite file has no network to lose an answer
// on.
void TestTopUp::unansweredCommit_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("answer lost: done") << int(CommitRelay::Fault::AnswerLost);
    QTest::newRow("commit lost: not done") << int(CommitRelay::Fault::CommitLost);
}

void TestTopUp::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, fault);
    CommitRelay relay(CommitRelay::testServer());
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    const QString before = v.snapshot();
    // The top-up goes through the relay, while v keeps its own direct connection and can read the
    // true state after the fault.
    db::Database& till = relay.share(v.t.info());
    // Armed after the setup and the snapshot, so that the one fault is left for the top-up's
    // COMMIT.
    relay.arm(CommitRelay::Fault(fault));
    const bool done = fault == int(CommitRelay::Fault::AnswerLost);
    if (!done) boxes.answer(box::vbOK);
    const TopUpResult r = RunTopUp(till, amountTopUp("C1", "50"));
    QCOMPARE(relay.fired(), 1);
    QCOMPARE(r.done, done);
    // In both cases the outcome is settled by looking for the record, so the result may not be
    // reported as unknown.
    QVERIFY(!r.outcomeUnknown);
    VERIFY_BOXES(boxes);
    if (!done) {
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("充值不成功")), qPrintable(boxes.last().text));
        QCOMPARE(v.snapshot(), before);
        return;
    }
    // The record id has to be right even though the answer to the COMMIT never came, and one row
    // means that the top-up was not written twice.
    QCOMPARE(v.rows("SELECT ID FROM Card_ACList"), QStringList{QString::number(r.recordId)});
    QCOMPARE(v.rows("SELECT RemainNum FROM Cards WHERE CardNo = 'C1'"), QStringList{"150"});
}

QTEST_MAIN(TestTopUp)
#include "tst_topup.moc"
