// Points exchanges and their cancellation, on both engines: what an exchange
// writes (merging into a held item, a new item, two grants of one item),
// each refusal leaving nothing, a failure rolling back the visual-card
// request; the cancellation taking back exactly its own exchange, its
// refusals; and two workstations on one card or one exchange.
#include "CaughtReceipts.h"
#include "ReversalVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardJFExchange.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"

#include <QtTest>

using namespace cardservice;

namespace {

const QString Card = ReversalVenue::Card;   // type 01, balance 100, gift 10
// T1 stamps the exchanges and T2 whatever happens later, so a query on the time alone picks out
// the rows a cancellation or a second exchange wrote.
const QString T1 = QStringLiteral("2026-03-15 10:00:00");
const QString T2 = QStringLiteral("2026-03-15 11:00:00");
// Passed as the request's day, so the expiry cases compare the card's end day with this date and
// not with the clock of the machine running the tests.
const QDate Today(2026, 3, 15);
const QString Cashier = TestVenue::CashierCode;

// The venue all database tests here start from: the card of ReversalVenue with 100 points on top,
// plus builders for templates, grants and requests. The expected figures below are worked out from
// balance 100, gift 10 and points 100, so changing a starting value changes nearly every one of
// them.
struct PointsVenue : ReversalVenue {
    explicit PointsVenue(const QString& engine) : ReversalVenue(engine)
    {
        db().exec("UPDATE Cards SET JiFen = 100 WHERE CardNo = ?", {Card});
    }

    // Points, money and gift are the amounts for one exchange; the request's count multiplies
    // them. The default card types name 01, the type of the test card. The returned row id ties
    // the grants to the template and goes into the request.
    qint64 addTemplate(const QString& points, const QString& money, const QString& gift, const QString& types = ",01,")
    {
        cardvenue::insertRow(db(), "Card_JFExchange_Template",
                             {{"Tno", 1}, {"TemplateName", "积分换护理"}, {"UseJiFen", Money::parse(points).toDb()},
                              {"GainMoney", Money::parse(money).toDb()}, {"GainGiftMoney", Money::parse(gift).toDb()},
                              {"ApplyCardType", types}});
        return db().lastInsertId();
    }
    // Gift flag, quantity and account money are variants so that a test can store NULL: an empty
    // gift flag is a valid grant, while an empty quantity is how a test makes the exchange fail
    // halfway.
    void addGrant(qint64 tpl, const QString& priceId, const QVariant& gift, const QVariant& num, const QString& itemMoney,
                  const QVariant& accountMoney = {})
    {
        cardvenue::insertRow(db(), "Card_JFExchange_Template_Prices",
                             {{"SourceID", tpl}, {"PriceType", "保健"}, {"PriceID", priceId}, {"FreeBL", gift},
                              {"ItemNum", num.isNull() ? QVariant() : Money::parse(num.toString()).toDb()},
                              {"ItemMoney", Money::parse(itemMoney).toDb()},
                              {"AccountMoney", accountMoney.isNull() ? QVariant() : Money::parse(accountMoney.toString()).toDb()}});
    }
    // A plain request by the cashier, with no print request and no authoriser set here; tests that
    // need those set them on the returned copy.
    JFExchangeRequest request(qint64 tpl, int count = 1, const QString& time = T1)
    {
        JFExchangeRequest r;
        r.cardNo = Card;
        r.templateId = tpl;
        r.templateName = "积分换护理";
        r.count = count;
        r.userCode = Cashier;
        r.time = time;
        r.today = Today;
        r.pcName = "SY-01";
        return r;
    }
    QStringList rows(const QString& sql) { return TestDb::rowsOf(db(), sql); }
    QString name(const QString& priceId)
    {
        return db().scalar("SELECT PriceName FROM Prices WHERE PriceID = ?", {priceId}).toString();
    }
    // Everything an exchange or a cancellation touches, to show that nothing changed.
    QStringList books()
    {
        // Of the three log tables only the row counts are taken, so replacing one row by another
        // goes unnoticed here. A test that cares about the content, as with the print request, has
        // to query it as well.
        return rows("SELECT CardNo, RemainNum, GiftMoney, JiFen FROM Cards ORDER BY CardNo") +
               rows("SELECT ID, RemainNum FROM Card_Item_Prices ORDER BY ID") +
               rows("SELECT ID, CancelTime FROM Card_JFExchangeList ORDER BY ID") +
               QStringList{QString::number(count("Card_UseList")), QString::number(count("Card_Item_UseList")),
                           QString::number(count("Card_VisualRequest"))};
    }
};

// Turns a refusal into its text, and a run that goes through into an empty string, so the data
// rows can use an empty message for "must succeed". Only JFExchangeRefused is caught: a database
// error passes on and fails the test instead of looking like a refusal.
QString refusalOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const JFExchangeRefused& e) {
        return e.text();
    }
    return {};
}

} // namespace

// Qt Test calls each private slot as a test, and the slot of the same name ending in _data first,
// to supply its rows. The database tests build a new venue for every row, so no row depends on
// what another one left behind.
class TestCardJFExchange : public QObject {
    Q_OBJECT
private slots:
    void count_data();
    void count();
    void exchangeWritesCardLedgersAndItems_data() { ENGINE_DATA(); }
    void exchangeWritesCardLedgersAndItems();
    void exchangeRefusals_data();
    void exchangeRefusals();
    void aFailedExchangeLeavesNoPrintRequest_data() { ENGINE_DATA(); }
    void aFailedExchangeLeavesNoPrintRequest();
    void anOverlongItemListLeavesNothing_data() { ENGINE_DATA(); }
    void anOverlongItemListLeavesNothing();
    void cancelTakesBackItsOwnExchange_data() { ENGINE_DATA(); }
    void cancelTakesBackItsOwnExchange();
    void cancelRefusals_data();
    void cancelRefusals();
    void listCancel_data();
    void listCancel();
    void twoWorkstations_data() { ENGINE_DATA(); }
    void twoWorkstations();
};

// The text is judged as a number before it is judged as a count: "2.0" is accepted as 2, "1.5" is
// refused as not whole, and text that is no number at all, including none, gets the format
// message.
void TestCardJFExchange::count_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("whole") << "1" << 1 << "";
    QTest::newRow("2.0 is twice") << "2.0" << 2 << "";
    QTest::newRow("half") << "1.5" << 0 << "兑换数量应为整数";
    QTest::newRow("zero") << "0" << 0 << "兑换数量最少为1";
    QTest::newRow("negative") << "-3" << 0 << "兑换数量最少为1";
    QTest::newRow("letters") << "ab" << 0 << "兑换数格式非法";
    QTest::newRow("empty") << "" << 0 << "兑换数格式非法";
}

void TestCardJFExchange::count()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, refusal);
    QString why;
    const std::optional<int> n = ReadExchangeCount(text, &why);
    // No result and a result of 0 look the same here; the message compared next is what tells a
    // refusal apart. It also has to stay empty when the count is accepted.
    QCOMPARE(n.value_or(0), value);
    QCOMPARE(why, refusal);
}

// Two exchanges: a held massage with the same price and value is topped up,
// the gift goods item becomes a new row, a second grant of the massage logs
// on top of the first; the points exactly covering the second leave 0.
void TestCardJFExchange::exchangeWritesCardLedgersAndItems()
{
    QFETCH(QString, engine);
    PointsVenue v(engine);
    // Held before the exchange: 3 of the massage, not a gift, value 50. It matches both massage
    // grants below, so they must end up in this row and not open a new one.
    const qint64 held = cardvenue::addCardItem(v.db(), Card, TestVenue::Massage, false, "3", "50");
    const qint64 tpl = v.addTemplate("20", "30", "5");
    v.addGrant(tpl, TestVenue::Massage, QVariant(), "2", "50");   // empty gift flag: paid by the card
    v.addGrant(tpl, TestVenue::Goods, 1, "1", "10");
    v.addGrant(tpl, TestVenue::Massage, 0, "1", "50");
    v.db().exec("INSERT INTO Card_VisualRequest (SendType, SendValue, SendTime, ComputerName) "
                "VALUES ('读卡', '', '2026-03-15 09:00:00', 'SY-01')");

    // Count 2 doubles everything: 40 points go, 60 money and 10 gift money come, which takes the
    // card from 100, 10 and 100 to 160, 20 and 60.
    JFExchangeRequest r = v.request(tpl, 2);
    r.printCard = true;
    r.authoriser = TestVenue::SupervisorCode;
    const qint64 first = WriteJFExchange(v.db(), r);
    QCOMPARE(v.rows("SELECT CardNo, RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '8001'"),
             QStringList{"8001|160|20|60"});
    const QString massage = v.name(TestVenue::Massage), goods = v.name(TestVenue::Goods);
    // The price list has one entry per grant in the order of the grants, each quantity times the
    // count, and does not merge the two massage entries: 4, 2 and 2. The Remark is empty text,
    // which prints as nothing, while the missing CancelTime prints as null.
    QCOMPARE(v.rows("SELECT ID, CardNo, TemplateID, TemplateName, ExchangeNum, UseJiFen, GainMoney, GainGiftMoney, PriceList, "
                    "Remark, UserCode, ModiTime, AuthorizeUser, CancelTime FROM Card_JFExchangeList"),
             QStringList{QString("%1|8001|%2|积分换护理|2|40|60|10|%3(4)/%4(2)/%3(2)||101|%5|901|null")
                             .arg(first).arg(tpl).arg(massage, goods, T1)});
    // The Cu_ columns hold the balances after the exchange, so they must agree with the card row
    // checked above.
    QCOMPARE(v.rows("SELECT BillCode, Use_JiFen, Gain_Money, Gain_GiftMoney, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, RecvUser, "
                    "RecvTime FROM Card_UseList WHERE CardNo = '8001'"),
             QStringList{"积分兑换|40|60|10|160|20|60|101|" + T1});
    // The goods item is the only new row, so the highest ID is its own.
    const qint64 goodsRow = v.db().scalar("SELECT MAX(ID) FROM Card_Item_Prices").toLongLong();
    // Topping up raises only what remains, 3 + 4 + 2 = 9; the held row keeps its AllNum of 3 and
    // its NULL account money. The new row starts with 2 in both quantities, and the grant's
    // missing account money is stored as 0.
    QCOMPARE(v.rows("SELECT ID, PriceID, FreeBL, AllNum, ItemMoney, AccountMoney, RemainNum FROM Card_Item_Prices ORDER BY ID"),
             (QStringList{QString("%1|101|0|3|50|null|9").arg(held), QString("%1|301|1|2|10|0|2").arg(goodsRow)}));
    // Each grant gets its own log row, and the rows of one item chain: the first massage grant
    // goes from 3 to 7, the second from 7 to 9. JFExchangeID ties them to the exchange, which is
    // what a cancellation needs to find them.
    QCOMPARE(v.rows("SELECT CardItem_ID, FreeBL, GainNum, RemainNum, Last_RemainNum, BillCode, UserCode, ModiTime, "
                    "JFExchangeID FROM Card_Item_UseList ORDER BY ID"),
             (QStringList{QString("%1|0|4|7|3|积分兑换|101|%2|%3").arg(held).arg(T1).arg(first),
                          QString("%1|1|2|2|0|积分兑换|101|%2|%3").arg(goodsRow).arg(T1).arg(first),
                          QString("%1|0|2|9|7|积分兑换|101|%2|%3").arg(held).arg(T1).arg(first)}));
    // The earlier card-reading request of this workstation is gone: the print request took its
    // place and was not added beside it.
    QCOMPARE(v.rows("SELECT SendType, ComputerName FROM Card_VisualRequest"), QStringList{"打印卡信息|SY-01"});

    // Exactly the points left: taken, leaving 0.
    const qint64 tpl2 = v.addTemplate("60", "0", "0");
    WriteJFExchange(v.db(), v.request(tpl2, 1, T2));
    QCOMPARE(v.rows("SELECT JiFen FROM Cards WHERE CardNo = '8001'"), QStringList{"0"});
    // The two tables are joined by time, which is unambiguous only because this exchange ran at T2
    // and the first one at T1.
    QCOMPARE(v.rows("SELECT PriceList, Cu_JiFen FROM Card_JFExchangeList E JOIN Card_UseList U ON U.RecvTime = E.ModiTime "
                    "WHERE E.ModiTime = '" + T2 + "'"),
             QStringList{"|0"});
}

void TestCardJFExchange::exchangeRefusals_data()
{
    // The setup is an SQL statement to run, one of the words "arrears" and "template" for cases
    // the test arranges itself, or empty. Points is the price of the template. The limits are
    // tested from both sides: an end day of the 14th refuses and the 15th passes, and 101 points
    // are one more than the card has.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("message");
    const QString head = "卡号 8001";
    for (const QString& e : TestDb::engines()) {
        // Returns a pointer because a lambda with a deduced return type would drop the reference
        // that newRow gives back, and the row data must be streamed into the original.
        auto row = [&](const char* name) { return &QTest::newRow(qPrintable(e + ": " + name)); };
        *row("lost") << e << "UPDATE Cards SET LostDate = '2026-03-01' WHERE CardNo = '8001'" << "20"
                     << head + " 已挂失，不可以兑换！";
        *row("paused") << e << "UPDATE Cards SET PauseTime = '2026-03-01 08:00:00' WHERE CardNo = '8001'" << "20"
                       << head + " 已暂停使用，不可以兑换！";
        *row("unissued") << e << "UPDATE Cards SET ReplDay = NULL WHERE CardNo = '8001'" << "20" << head + " 未发行，不可以兑换！";
        *row("expired") << e << "UPDATE Cards SET EndDay = '2026-03-14 00:00:00' WHERE CardNo = '8001'" << "20"
                        << head + " 已过有效期，不可以兑换!";
        *row("ends today") << e << "UPDATE Cards SET EndDay = '2026-03-15 00:00:00' WHERE CardNo = '8001'" << "20" << "";
        *row("arrears of 0") << e << "arrears" << "20" << head + " 还有欠款0 元，不可以兑换!";
        *row("one point short") << e << "" << "101" << head + " 积分结余不足以兑换！";
        *row("no points asked") << e << "" << "0" << "积分兑换时，模板定义的使用积分必须要大于0!";
        *row("template gone") << e << "template" << "20" << "兑换时发生错误，未找到兑换模板";
        *row("missing card") << e << "UPDATE Cards SET CardNo = '8009' WHERE CardNo = '8001'" << "20" << head + " 该卡号不存在";
    }
}

void TestCardJFExchange::exchangeRefusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(QString, points);
    QFETCH(QString, message);
    PointsVenue v(engine);
    const qint64 tpl = v.addTemplate(points, "30", "5");
    v.addGrant(tpl, TestVenue::Massage, 0, "1", "50");
    // A debt of amount 0 is enough to refuse: it is the open debt that counts, not its size.
    if (setup == "arrears")
        v.debt(Card, "充值", "0", "2026-03-01 08:00:00", Cashier);
    else if (setup == "template")
        v.db().exec("DELETE FROM Card_JFExchange_Template");
    else if (!setup.isEmpty())
        v.db().exec(setup);
    // Taken after the setup, so that only changes made by the exchange itself can show up in the
    // comparison.
    const QStringList before = v.books();
    JFExchangeRequest r = v.request(tpl);
    // Asking for the print makes sure that a refusal leaves no request behind either.
    r.printCard = true;
    QCOMPARE(refusalOf([&] { WriteJFExchange(v.db(), r); }), message);
    // In the case that must succeed the books have changed, so there is nothing to compare.
    if (message.isEmpty()) return;
    QCOMPARE(v.books(), before);
}

// Any failure inside the transaction (here a template item without a
// quantity) rolls everything back: the earlier print request stays as it was.
void TestCardJFExchange::aFailedExchangeLeavesNoPrintRequest()
{
    QFETCH(QString, engine);
    PointsVenue v(engine);
    const qint64 tpl = v.addTemplate("20", "30", "5");
    v.addGrant(tpl, TestVenue::Massage, 0, "1", "50");
    // The faulty grant comes after a good one, so the failure is not simply that of a template
    // with nothing usable in it.
    v.addGrant(tpl, TestVenue::Goods, 0, QVariant(), "10");
    v.db().exec("INSERT INTO Card_VisualRequest (SendType, SendValue, SendTime, ComputerName) "
                "VALUES ('读卡', '', '2026-03-15 09:00:00', 'SY-01')");
    const QStringList before = v.books();
    JFExchangeRequest r = v.request(tpl);
    r.printCard = true;
    // This is a database error and not a refusal; the caller gets a different exception type, but
    // the books must be just as untouched.
    QVERIFY_THROWS_EXCEPTION(db::DbError, WriteJFExchange(v.db(), r));
    QCOMPARE(v.books(), before);
    // The books count one request whether the old one survived or the new one replaced it, so its
    // type is checked here too.
    QCOMPARE(v.rows("SELECT SendType FROM Card_VisualRequest"), QStringList{"读卡"});
}

// An item list longer than its column (300 characters) fails the exchange
// on both engines, and nothing of it stays.
void TestCardJFExchange::anOverlongItemListLeavesNothing()
{
    QFETCH(QString, engine);
    PointsVenue v(engine);
    v.db().exec("UPDATE Prices SET PriceName = ? WHERE PriceID = ?", {QString(100, u'护'), TestVenue::Massage});
    const qint64 tpl = v.addTemplate("20", "30", "5");
    for (int i = 0; i < 3; ++i) v.addGrant(tpl, TestVenue::Massage, 0, "1", "50");
    // Checks the premise of the test: a name of 100 characters plus "(1)" makes 103, three of them
    // with two slashes make 311, which is over the 300 the column takes.
    QCOMPARE(ExchangePriceList(v.db(), tpl, 1).size(), 3 * 103 + 2);
    const QStringList before = v.books();
    // Written out as try and catch because the reason has to be read: another database error would
    // leave the books unchanged too, without showing that the length was refused.
    try {
        WriteJFExchange(v.db(), v.request(tpl));
        QFAIL("the exchange must fail");
    } catch (const db::DbError& e) {
        QVERIFY2(e.reason().contains("value too long"), qPrintable(e.reason()));
    }
    QCOMPARE(v.books(), before);
}

// Two exchanges of the same template by the same cashier in the same second:
// cancelling the first takes back its credits and only its items, writes the
// counter-rows, and the two exchange rows net to zero.
void TestCardJFExchange::cancelTakesBackItsOwnExchange()
{
    QFETCH(QString, engine);
    PointsVenue v(engine);
    const qint64 tpl = v.addTemplate("20", "30", "5");
    v.addGrant(tpl, TestVenue::Massage, 1, "2", "50");
    const qint64 first = WriteJFExchange(v.db(), v.request(tpl, 1));
    JFExchangeRequest second = v.request(tpl, 2);
    second.authoriser = TestVenue::SupervisorCode;
    WriteJFExchange(v.db(), second);
    // From 100, 10 and 100: the first exchange gives 30 and 5 for 20 points, the second twice
    // that, which makes 190, 25 and 40.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '8001'"), QStringList{"190|25|40"});
    const qint64 item = v.db().scalar("SELECT ID FROM Card_Item_Prices").toLongLong();
    // A single row of 2 + 4 shows that the second exchange topped up the item the first one
    // created. Time, cashier, template and item are therefore the same for both, and only the
    // exchange ID can tell them apart.
    QCOMPARE(v.rows("SELECT RemainNum FROM Card_Item_Prices"), QStringList{"6"});

    const qint64 counter = CancelJFExchange(v.db(), first, Cashier, "", T2);
    // Only the first exchange's 30, 5 and 20 points are reversed; the double one stays in force.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '8001'"), QStringList{"160|20|60"});
    QCOMPARE(v.rows("SELECT RemainNum FROM Card_Item_Prices"), QStringList{"4"});
    QCOMPARE(v.rows("SELECT BillCode, Use_JiFen, Gain_Money, Gain_GiftMoney, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, RecvTime "
                    "FROM Card_UseList WHERE RecvTime = '" + T2 + "'"),
             QStringList{"积分兑换撤消|-20|-30|-5|160|20|60|" + T2});
    // The counter-row in the item log carries the ID of the cancelled exchange, not that of the
    // counter-row in the exchange list.
    QCOMPARE(v.rows("SELECT CardItem_ID, FreeBL, GainNum, RemainNum, Last_RemainNum, BillCode, ModiTime, JFExchangeID "
                    "FROM Card_Item_UseList WHERE ModiTime = '" + T2 + "'"),
             QStringList{QString("%1|1|-2|4|6|积分兑换撤消|%2|%3").arg(item).arg(T2).arg(first)});
    // The original keeps its amounts and is only marked as cancelled. The counter-row has the
    // amounts negated, names the original in CancelSourceID and carries a CancelTime of its own,
    // so it counts as cancelled as well.
    QCOMPARE(v.rows(QString("SELECT ID, ExchangeNum, UseJiFen, GainMoney, GainGiftMoney, TemplateName, UserCode, ModiTime, "
                            "CancelUser, CancelTime, CancelAuthorizeUser, CancelSourceID FROM Card_JFExchangeList "
                            "WHERE ID IN (%1, %2) ORDER BY ID").arg(first).arg(counter)),
             (QStringList{QString("%1|1|20|30|5|积分换护理|101|%2|101|%3||null").arg(first).arg(T1, T2),
                          QString("%1|-1|-20|-30|-5|积分换护理|101|%2|101|%2||%3").arg(counter).arg(T2).arg(first)}));
    QCOMPARE(v.rows("SELECT SUM(UseJiFen), SUM(GainMoney), SUM(GainGiftMoney) FROM Card_JFExchangeList "
                    "WHERE ID = " + QString::number(first) + " OR CancelSourceID = " + QString::number(first)),
             QStringList{"0|0|0"});
}

void TestCardJFExchange::cancelRefusals_data()
{
    // The setup runs after an exchange that brought 30 money, 5 gift money and 2 massages. Each
    // balance must still cover its part: 29.9999 is refused, exactly 30 passes, a NULL gift
    // balance does not cover 5, and a removed item row is treated like one that has been used up.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        auto row = [&](const char* name) { return &QTest::newRow(qPrintable(e + ": " + name)); };
        *row("balance spent") << e << "UPDATE Cards SET RemainNum = 29.9999 WHERE CardNo = '8001'" << Cashier
                              << "该卡的余额不足以减扣撤消兑换的减扣额，可能已经消费过。操作无效！";
        *row("balance exactly the credit") << e << "UPDATE Cards SET RemainNum = 30 WHERE CardNo = '8001'" << Cashier << "";
        *row("gift money Null") << e << "UPDATE Cards SET GiftMoney = NULL WHERE CardNo = '8001'" << Cashier
                                << "该卡的赠送金额不足以减扣撤消兑换的减扣额，可能已经消费过。操作无效！";
        *row("item used") << e << "UPDATE Card_Item_Prices SET RemainNum = 1" << Cashier
                          << "该卡的划卡或赠送项目的余额不足以减扣撤消兑换的减扣额，可能已经消费过。操作无效！";
        *row("item removed") << e << "DELETE FROM Card_Item_Prices" << Cashier
                             << "该卡的划卡或赠送项目的余额不足以减扣撤消兑换的减扣额，可能已经消费过。操作无效！";
        *row("card gone") << e << "UPDATE Cards SET CardNo = '8009' WHERE CardNo = '8001'" << Cashier
                          << "未找到该卡的信息，操作无效！";
        *row("already cancelled") << e << "UPDATE Card_JFExchangeList SET CancelTime = '2026-03-15 10:30:00'" << Cashier
                                  << "该记录已经撤消，不可以重复撤消操作！";
        *row("another cashier's") << e << "" << TestVenue::SupervisorCode << "该记录不是你操作的，不可以撤消！";
    }
}

void TestCardJFExchange::cancelRefusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(QString, user);
    QFETCH(QString, message);
    PointsVenue v(engine);
    const qint64 tpl = v.addTemplate("20", "30", "5");
    v.addGrant(tpl, TestVenue::Massage, 0, "2", "50");
    // The exchange comes first and the setup after it, since the setup plays what happened to the
    // card or the record between exchange and cancellation.
    const qint64 id = WriteJFExchange(v.db(), v.request(tpl));
    if (!setup.isEmpty()) v.db().exec(setup);
    const QStringList before = v.books();
    QCOMPARE(refusalOf([&] { CancelJFExchange(v.db(), id, user, "", T2); }), message);
    if (message.isEmpty()) {
        // Only the row with exactly 30 left gets here, and taking back the whole credit empties
        // the balance.
        QCOMPARE(v.rows("SELECT RemainNum FROM Cards WHERE CardNo = '8001'"), QStringList{"0"});
        return;
    }
    QCOMPARE(v.books(), before);
}

// The list's cancel button on a line: its checks before anything is asked,
// the card number typed again exactly, the question, who confirms, and the
// report of the counter-row with the confirming user in its remark.
void TestCardJFExchange::listCancel_data()
{
    // In typed, "-" means that no card number is asked for, while empty text is an input box that
    // was cancelled. An answer of 0 means the question is not reached. In confirming, "-" means
    // nothing is cancelled, while empty text is a cancellation with no confirming user on record.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("lineState");   // "", "cancelled", "other"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("affirmed");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("confirming");   // written when cancelled
    const QString ok = "撤消成功，准备打印报表";
    for (const QString& e : TestDb::engines()) {
        // Without a role list nobody has to confirm. When the list covers the cashier's own role
        // the cashier is recorded without being asked for anyone else; otherwise the user from the
        // dialog counts, and must have a listed role. Closing the dialog ends the matter without a
        // message.
        TestDb::newRow(e, "no role list") << "" << "8001" << int(box::vbYes) << "" << "" << QStringList{ok} << "";
        TestDb::newRow(e, "cashier listed") << "" << "8001" << int(box::vbYes) << "1" << "" << QStringList{ok} << "101";
        TestDb::newRow(e, "supervisor") << "" << "8001" << int(box::vbYes) << "2" << "901" << QStringList{ok} << "901";
        TestDb::newRow(e, "waiter") << "" << "8001" << int(box::vbYes) << "2" << "301" << QStringList{"你无确认的权限"}
                                    << "-";
        TestDb::newRow(e, "dialog closed") << "" << "8001" << int(box::vbYes) << "2" << "" << QStringList{} << "-";
        TestDb::newRow(e, "answered No") << "" << "8001" << int(box::vbNo) << "" << "" << QStringList{} << "-";
        TestDb::newRow(e, "extra blank") << "" << "8001 " << 0 << "" << "" << QStringList{"输入的卡号不正确！"} << "-";
        TestDb::newRow(e, "input cancelled") << "" << "" << 0 << "" << "" << QStringList{"输入的卡号不正确！"} << "-";
        TestDb::newRow(e, "counter-row") << "cancelled" << "-" << 0 << "" << "" << QStringList{"该记录已撤消"} << "-";
        TestDb::newRow(e, "another cashier's") << "other" << "-" << 0 << "" << "" << QStringList{"该记录不是你操作的，不可以撤消！"}
                                               << "-";
    }
}

void TestCardJFExchange::listCancel()
{
    QFETCH(QString, engine);
    QFETCH(QString, lineState);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QString, roles);
    QFETCH(QString, affirmed);
    QFETCH(QStringList, messages);
    QFETCH(QString, confirming);
    PointsVenue v(engine);
    CaughtReceipts receipts;
    SaveSystemSetup(v.db(), "收银", JFExchangeCancelRolesSetting, roles);
    const qint64 tpl = v.addTemplate("20", "30", "5");
    const qint64 id = WriteJFExchange(v.db(), v.request(tpl));
    // The state is set only in the line, while the stored exchange stays open and belongs to the
    // cashier. The two refused line states therefore show that the button judges by the line it is
    // given.
    JFExchangeLine line{QString::number(id), lineState == "cancelled" ? T2 : "",
                        lineState == "other" ? TestVenue::SupervisorCode : Cashier, Card};
    JFExchangeCancelHooks h;
    h.userCode = Cashier;
    // Stands in for the dialog in which someone else confirms: it returns that user's code, or
    // empty text when it was closed.
    h.affirm = [affirmed] { return affirmed; };
    h.serverTime = [] { return T2; };

    ScriptedBoxes boxes;
    // Answers are queued in the order the boxes appear: card number, question, then one OK for
    // each expected message.
    if (typed != "-") boxes.answerText(typed);
    if (answer) boxes.answer(answer);
    for (int i = 0; i < messages.size(); ++i) boxes.answer(box::vbOK);
    const QStringList before = v.books();
    RunJFExchangeCancel(v.db(), line, h);
    VERIFY_BOXES(boxes);
    QStringList shown;
    // The two prompts are left out so that the messages column needs to list only results and
    // refusals.
    for (const box::Request& b : boxes.shown())
        if (b.text != "请再输入一次该兑换记录的卡号：" && b.text != "是否要撤消该积分兑换记录？") shown << b.text;
    QCOMPARE(shown, messages);
    if (confirming == "-") {
        QCOMPARE(v.books(), before);
        QVERIFY(receipts.shown.isEmpty());
        return;
    }
    QCOMPARE(v.rows(QString("SELECT CancelAuthorizeUser FROM Card_JFExchangeList WHERE CancelSourceID = %1").arg(id)),
             QStringList{confirming});
    QCOMPARE(receipts.shown.size(), 1);
    // The report shows the confirming user in the remark, and the -20 points show that it is the
    // counter-row being printed and not the original exchange.
    QVERIFY(receipts.shown.first().contains("备注：撤消确认工号  " + confirming));
    QVERIFY(receipts.shown.first().contains("-20"));
}

// Another workstation commits between this one's checks and its writes:
// two exchanges whose points cover one, two cancellations of one exchange,
// a cancellation racing a spend of the credited balance. One wins, the other
// gets its message, and the books stay exact.
void TestCardJFExchange::twoWorkstations()
{
    QFETCH(QString, engine);
    // The race needs a second connection that commits while the first is in the middle of its
    // work.
    if (engine == QStringLiteral("sqlite")) QSKIP("one SQLite file serves one workstation");
    PointsVenue v(engine);
    auto other = v.t.openAnother();
    const qint64 tpl = v.addTemplate("60", "30", "5");
    v.addGrant(tpl, TestVenue::Massage, 0, "2", "50");

    // The other workstation acts just before this one's first update.
    auto before = [&](std::function<void()> theirs) {
        // The flag is shared and the action copied because the observer outlives this call. The
        // flag is set before the action runs, so the later updates of the same operation do not
        // trigger it again.
        auto ran = std::make_shared<bool>(false);
        v.db().setStatementObserver([ran, theirs](const QString& sql, const QVariantList&) {
            if (*ran || !sql.trimmed().startsWith("UPDATE", Qt::CaseInsensitive)) return;
            *ran = true;
            theirs();
        });
    };
    // The observer holds actions that refer to local variables, and it sees every statement on
    // this connection, so it is removed after each race.
    auto done = [&] { v.db().setStatementObserver({}); };

    qint64 theirs = 0;
    // Both sides see 100 points when they check, but each exchange costs 60. The rival's leaves
    // 40, so this side must notice the shortage when it writes and not rely on what it read
    // before.
    before([&] { theirs = WriteJFExchange(*other, v.request(tpl)); });
    QCOMPARE(refusalOf([&] { WriteJFExchange(v.db(), v.request(tpl)); }), QString("卡号 8001 积分结余不足以兑换！"));
    done();
    QVERIFY(theirs > 0);
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '8001'"), QStringList{"130|15|40"});
    QCOMPARE(v.count("Card_JFExchangeList"), 1);
    QCOMPARE(v.count("Card_UseList", "CardNo = '8001'"), 1);
    QCOMPARE(v.rows("SELECT RemainNum FROM Card_Item_Prices"), QStringList{"2"});

    before([&] { CancelJFExchange(*other, theirs, Cashier, "", T2); });
    QCOMPARE(refusalOf([&] { CancelJFExchange(v.db(), theirs, Cashier, "", T2); }),
             QString("该记录已经撤消，不可以重复撤消操作！"));
    done();
    // The credit was taken back once, not twice: the card is exactly where it started.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '8001'"), QStringList{"100|10|100"});
    // The item row stays with nothing left in it; cancelling does not delete it. The two exchange
    // rows and two item log rows counted next are the exchange and its one counter-entry.
    QCOMPARE(v.rows("SELECT RemainNum FROM Card_Item_Prices"), QStringList{"0"});
    QCOMPARE(v.count("Card_JFExchangeList"), 2);
    QCOMPARE(v.count("Card_Item_UseList"), 2);

    // A new exchange, its credited balance spent elsewhere meanwhile.
    const qint64 next = WriteJFExchange(v.db(), v.request(tpl, 1, T2));
    // The card stands at 130 after the new exchange; spending 120 leaves 10, which no longer
    // covers the 30 to be taken back.
    before([&] { other->exec("UPDATE Cards SET RemainNum = RemainNum - 120 WHERE CardNo = '8001'"); });
    QCOMPARE(refusalOf([&] { CancelJFExchange(v.db(), next, Cashier, "", T2); }),
             QString("该卡的余额不足以减扣撤消兑换的减扣额，可能已经消费过。操作无效！"));
    done();
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '8001'"), QStringList{"10|15|40"});
    // The refused cancellation must not leave its mark on the exchange, or it could not be
    // cancelled later once the balance covers it again.
    QCOMPARE(v.rows(QString("SELECT CancelTime FROM Card_JFExchangeList WHERE ID = %1").arg(next)), QStringList{"null"});
}

// Supplies main for this test program. The generated moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCardJFExchange)
#include "tst_cardjfexchange.moc"
