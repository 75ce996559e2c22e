// What the card look-up windows read of a card, on both engines: the
// summary text in each card state, the items with their names and separate
// histories, the use-limit text, and the movements with their sums.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cards/CardDetails.h"
#include "venue/BaseSchema.h"

#include <QtTest>

using namespace cards;

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Each data row gets a new database with card type 01 on file; the cards themselves are added by
// the tests. debt(), use() and itemUse() plant the rows that the look-up functions are then asked
// for.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        cardvenue::addCardType(db(), "01", "金卡");
    }
    db::Database& db() { return t.db(); }
    // A Null RecvTime marks the debt as open. The amount may be negative, which arrears() uses to
    // bring open debts to nothing.
    void debt(const QString& card, const char* amount, bool collected = false)
    {
        db().exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, RecvTime)"
                  " VALUES (?, '充值', 1000, ?, '2026-01-02 10:00:00', ?)",
                  {card, Money::parse(amount).toDb(), collected ? QVariant("2026-01-03 10:00:00") : QVariant()});
    }
    void use(const QString& card, const QString& billCode, const QString& time, const QVariantMap& amounts,
             const QString& table = "Card_UseList")
    {
        QVariantMap row{{"CardNo", card}, {"BillCode", billCode}, {"RecvTime", time}, {"RecvUser", "101"}};
        for (auto it = amounts.cbegin(); it != amounts.cend(); ++it)
            row.insert(it.key(), Money::parse(it.value().toString()).toDb());
        cardvenue::insertRow(db(), table, row);
    }
    // The uses written here all carry one ModiTime, so the newest-first order that items() expects
    // cannot come from the time alone.
    void itemUse(const QString& card, const QString& priceId, bool gift, const char* used, const QString& bill)
    {
        db().exec("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, FreeBL, UseNum, GainNum, BillCode, "
                  "UserCode, ModiTime) VALUES (?, '保健', ?, ?, ?, 0, ?, '101', '2026-03-05 14:07:00')",
                  {card, priceId, gift ? 1 : 0, Money::parse(used).toDb(), bill});
    }
    TestDb t;
    PricedVenue v;
};

QString text(db::Database& db, const QString& card)
{
    const auto s = ReadCardSummary(db, card);
    return s ? CardDetailsText(*s) : QStringLiteral("<none>");
}

QStringList column(const db::RecordSet& rs, const QString& name)
{
    QStringList out;
    for (const db::Row& r : rs) out << r.text(name);
    return out;
}

QStringList moneyTexts(const QVector<Money>& sums)
{
    QStringList out;
    for (const Money& m : sums) out << m.toString();
    return out;
}

} // namespace

class TestCardDetails : public QObject {
    Q_OBJECT
private slots:
    void issuedCardInFull_data() { ENGINE_DATA(); }
    void issuedCardInFull();
    void states_data();
    void states();
    void arrears_data() { ENGINE_DATA(); }
    void arrears();
    void items_data() { ENGINE_DATA(); }
    void items();
    void timesLimit_data();
    void timesLimit();
    void movements_data() { ENGINE_DATA(); }
    void movements();
};

// Compares the whole text, blanks and line ends included, so a change of layout shows here;
// states() looks at fragments instead. Of the two debts only the open 200 is reported.
void TestCardDetails::issuedCardInFull()
{
    QFETCH(QString, engine);
    Venue v(engine);
    cardvenue::addCard(v.db(), "8001", "01", "512.5", "30",
                       {{"JiFen", "120"}, {"ClientName", "李明"}, {"Tele", "13800000001"}, {"PassWord", "secret"},
                        {"ReplDay", "2025-06-01"}, {"StartDay", "2025-06-01 00:00:00"}, {"EndDay", "2027-05-31 00:00:00"}});
    v.debt("8001", "200");
    v.debt("8001", "99", true);
    // The number as typed ("8001" is stored; the look-up ignores case, the text shows what was typed).
    QCOMPARE(text(v.db(), "8001"),
             CrLf + "  请注意该卡还有欠款 200 元未缴清!" + CrLf + CrLf
                 + CrLf + "  卡号：8001   卡类型：金卡" + CrLf + CrLf
                 + "  状态：已发行"
                 + CrLf + CrLf + "  储值余额：512.5  赠送金额：30       积分：120"
                 + CrLf + CrLf + "  有效期：2025年06月01日 至 2027年05月31日"
                 + CrLf + CrLf + "  客户名称：李明    联系电话：13800000001    领卡日期：2025-06-01"
                 + CrLf + CrLf + "  密码：有");
    QVERIFY(!text(v.db(), "8001").contains("secret"));
    QCOMPARE(text(v.db(), "9999"), QStringLiteral("<none>"));
}

// card overrides columns of an issued card of type 01; has and lacks are fragments that the text
// must and must not contain. Where a case expects the issue date 2025-01-01 without setting it,
// the date is the one the row from addCard() carries.
void TestCardDetails::states_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<QVariantMap>("card");
    QTest::addColumn<QStringList>("has");
    QTest::addColumn<QStringList>("lacks");
    const QVariant null;
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "not issued: no holder, issue date or password")
            << QVariantMap{{"ReplDay", null}, {"ClientName", "李明"}, {"PassWord", "x"}}
            << QStringList{"  状态：未发行"} << QStringList{"客户名称", "领卡日期", "密码"};
        TestDb::newRow(e, "empty issue date counts as not issued")
            << QVariantMap{{"ReplDay", ""}} << QStringList{"  状态：未发行"} << QStringList{"领卡日期"};
        // The lost date wins over the issue date for the status, yet the issue date and the
        // password line are still shown.
        TestDb::newRow(e, "lost though issued")
            << QVariantMap{{"LostDate", "2026-02-01 09:00:00"}}
            << QStringList{"  状态：挂失", "    领卡日期：2025-01-01", "  密码：无"} << QStringList{"已发行"};
        // One of the two is enough to show both labels, the missing name staying blank. With
        // neither, as in the next case, both labels go and the issue date stands alone on its
        // line.
        TestDb::newRow(e, "phone without a name")
            << QVariantMap{{"Tele", "13900000002"}}
            << QStringList{CrLf + CrLf + "  客户名称：    联系电话：13900000002    领卡日期："} << QStringList{};
        TestDb::newRow(e, "neither name nor phone")
            << QVariantMap{} << QStringList{CrLf + CrLf + "    领卡日期：2025-01-01"} << QStringList{"客户名称"};
        TestDb::newRow(e, "type not on file")
            << QVariantMap{{"CardType", "77"}} << QStringList{"  卡号：8001   卡类型：(空)"} << QStringList{};
        // The line end directly after 至 shows that a Null end date prints as nothing.
        TestDb::newRow(e, "null balances and dates")
            << QVariantMap{{"RemainNum", null}, {"GiftMoney", null}, {"JiFen", null}, {"StartDay", null}, {"EndDay", null}}
            << QStringList{"  储值余额：0  赠送金额：0       积分：0", "  有效期： 至 " + CrLf} << QStringList{};
    }
}

void TestCardDetails::states()
{
    QFETCH(QString, engine);
    QFETCH(QVariantMap, card);
    QFETCH(QStringList, has);
    QFETCH(QStringList, lacks);
    Venue v(engine);
    // Taken out of the map because addCard() has its own argument for the type; left in, the
    // column would be given twice.
    const QString type = card.take("CardType").toString();
    cardvenue::addCard(v.db(), "8001", type.isEmpty() ? "01" : type, "100", "0", card);
    const QString t = text(v.db(), "8001");
    for (const QString& h : has) QVERIFY2(t.contains(h), qPrintable(t));
    for (const QString& l : lacks) QVERIFY2(!t.contains(l), qPrintable(t));
    QVERIFY2(!t.contains("欠款"), qPrintable(t));
}

// Keeps three results apart: no open debt gives no value, open debts of 30 and -30 give a value of
// 0, and 0.05 + 12.3 gives 12.35. The text prints a notice for the last alone.
void TestCardDetails::arrears()
{
    QFETCH(QString, engine);
    Venue v(engine);
    cardvenue::addCard(v.db(), "A", "01", "0");
    cardvenue::addCard(v.db(), "B", "01", "0");
    cardvenue::addCard(v.db(), "C", "01", "0");
    v.debt("A", "50", true);   // collected only: none
    v.debt("B", "30");
    v.debt("B", "-30");        // open, but nothing owed
    v.debt("C", "0.05");
    v.debt("C", "12.3");
    QVERIFY(!CardArrears(v.db(), "A"));
    QCOMPARE(CardArrears(v.db(), "B"), std::optional<Money>(Money()));
    QCOMPARE(CardArrears(v.db(), "C"), std::optional<Money>(Money::parse("12.35")));
    QVERIFY(!text(v.db(), "A").contains("欠款"));
    QVERIFY(!text(v.db(), "B").contains("欠款"));
    QVERIFY(text(v.db(), "C").startsWith(CrLf + "  请注意该卡还有欠款 12.35 元未缴清!" + CrLf + CrLf + CrLf + "  卡号：C"));
}

// A card's items and their histories are kept apart by card, by item and by the gift flag. The
// names of 美容 items come from the categories in mr_F_Sort.
void TestCardDetails::items()
{
    QFETCH(QString, engine);
    Venue v(engine);
    venue::createBaseSchema(v.db(), {"beauty"});
    v.db().exec("INSERT INTO mr_F_Sort (Sortbh, SortName, layer) VALUES ('M1', '面部护理', 2), ('M2', '顶层', 1)");
    cardvenue::addCard(v.db(), "8001", "01", "0");
    cardvenue::addCard(v.db(), "8002", "01", "0");
    // The same item twice, 3 as a gift and 5 bought, must give two rows and not one of 8.
    cardvenue::addCardItem(v.db(), "8001", TestVenue::Massage, true, "3", "98");
    cardvenue::addCardItem(v.db(), "8001", TestVenue::Massage, false, "5", "98");
    cardvenue::addCardItem(v.db(), "8001", TestVenue::Ticket, false, "2", "68");
    cardvenue::addCardItem(v.db(), "8001", "M1", false, "1", "0", {{"PriceType", "美容"}});
    cardvenue::addCardItem(v.db(), "8001", "M2", false, "1", "0", {{"PriceType", "美容"}});
    cardvenue::addCardItem(v.db(), "8002", TestVenue::Goods, false, "9", "10");

    const db::RecordSet items = CardItemRows(v.db(), "8001");
    // The order is by type and code, not by entry: item 001 was added third and comes first.
    QCOMPARE(column(items, "PriceName"),
             (QStringList{"保健 001", "保健 101", "保健 101", "美容 M1", "美容 M2"}));
    const QHash<QString, QString> names = ItemNames(v.db());
    QCOMPARE(names.value("保健 101"), QStringLiteral("中式足疗"));
    QCOMPARE(names.value("美容 M1"), QStringLiteral("面部护理"));
    QVERIFY(!names.contains("美容 M2")); // only the second layer names items

    // B-1 and B-3 are gifts, B-2 is bought and B-4 belongs to another card, so each list below has
    // entries to leave out.
    v.itemUse("8001", TestVenue::Massage, true, "1", "B-1");
    v.itemUse("8001", TestVenue::Massage, false, "2", "B-2");
    v.itemUse("8001", TestVenue::Massage, true, "1", "B-3");
    v.itemUse("8002", TestVenue::Massage, true, "1", "B-4");
    v.db().exec("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, FreeBL, UseNum, BillCode) "
                "VALUES ('8001', '保健', ?, NULL, 1, 'B-5')", {TestVenue::Massage}); // a Null flag is a bought item
    QCOMPARE(column(ItemUseRows(v.db(), "8001", "保健", TestVenue::Massage, true), "BillCode"),
             (QStringList{"B-3", "B-1"}));
    QCOMPARE(column(ItemUseRows(v.db(), "8001", "保健", TestVenue::Massage, false), "BillCode"),
             (QStringList{"B-5", "B-2"}));

    // Without the beauty-salon program its categories keep their stored text.
    v.db().exec("DROP TABLE mr_U_login");
    // mr_F_Sort still holds M1 here, so it is the missing mr_U_login that keeps the category out
    // of the names.
    QVERIFY(!ItemNames(v.db()).contains("美容 M1"));
}

// The limit is "period,count", where 2 is a week, 3 a month and another number a day. No database
// is read, so there is no engine column.
void TestCardDetails::timesLimit_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("week") << "2,3" << "每周 3 次";
    QTest::newRow("month") << "3,10" << "每月 10 次";
    QTest::newRow("day") << "1,2" << "每日 2 次";
    QTest::newRow("unknown period is a day") << "5,2" << "每日 2 次";
    // Exactly two parts are needed; one part, three parts or an empty limit give an empty text.
    QTest::newRow("no count") << "2" << "";
    QTest::newRow("three parts") << "2,3,4" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("fractions round down") << "2.9,3.5" << "每周 3 次";
    // x counts as 0, and since 0 is neither 2 nor 3 the period is a day.
    QTest::newRow("not a number is 0") << "x,4" << "每日 4 次";
    // Blanks go first, also inside a number, so "1 2abc" becomes "12abc", and of that the leading
    // digits count: 12.
    QTest::newRow("blanks ignored") << " 3 , 1 2abc" << "每月 12 次";
    // Rounding goes down and not towards zero, so -1.5 becomes -2.
    QTest::newRow("negative rounds down") << "2,-1.5" << "每周 -2 次";
}

void TestCardDetails::timesLimit()
{
    QFETCH(QString, limit);
    QFETCH(QString, shown);
    QCOMPARE(TimesLimitText(limit), shown);
}

void TestCardDetails::movements()
{
    QFETCH(QString, engine);
    Venue v(engine);
    cardvenue::addCard(v.db(), "8001", "01", "0");
    cardvenue::addCard(v.db(), "8003", "77", "0"); // type not on file
    cardvenue::addCard(v.db(), "8004", "01", "0");
    // The movements are entered as March 2, 1 and 3, so both the oldest-first and the newest-first
    // list below differ from the order of entry.
    v.use("8001", "B-2", "2026-03-02 10:00:00",
          {{"Use_CardMoney", "100.5"}, {"Use_GiftMoney", "10"}, {"Use_JiFen", "5"}, {"Use_CardPriceMoney", "98"},
           {"Use_FreePriceMoney", "68"}, {"Use_BrokeMoney", "20.1"}, {"Gain_JiFen", "3"}});
    v.use("8001", "充值", "2026-03-01 09:00:00", {{"Gain_Money", "1000"}, {"Gain_GiftMoney", "100"}});
    v.use("8001", "B-3", "2026-03-03 11:00:00", {{"Use_CardMoney", "0.25"}, {"Use_BrokeMoney", "0.05"}});
    v.use("8003", "B-9", "2026-03-03 11:00:00", {{"Use_CardMoney", "7"}});

    QCOMPARE(column(CardUseRows(v.db(), "8001"), "BillCode"), (QStringList{"充值", "B-2", "B-3"}));
    // The nine sums stand for Use_CardMoney, Use_GiftMoney, Use_JiFen, Use_CardPriceMoney,
    // Use_FreePriceMoney, Use_BrokeMoney, Gain_Money, Gain_GiftMoney and Gain_JiFen, in this
    // order; the first is 100.5 + 0.25.
    QCOMPARE(moneyTexts(CardUseSums(v.db(), "8001")),
             (QStringList{"100.75", "10", "5", "98", "68", "20.15", "1000", "100", "3"}));
    QCOMPARE(moneyTexts(CardUseSums(v.db(), "8004")), QStringList(9, "0"));

    // The query window: newest first, six sums, nothing for a card whose type is not on file.
    const db::RecordSet q = QueryUseRows(v.db(), "8001");
    QCOMPARE(column(q, "BillCode"), (QStringList{"B-3", "B-2", "充值"}));
    QCOMPARE(q.first().text("CardName"), QStringLiteral("金卡"));
    // The order differs from the nine above: Use_CardMoney, Use_JiFen, Use_CardPriceMoney,
    // Use_BrokeMoney, Gain_JiFen, Gain_Money. The gift money columns and Use_FreePriceMoney are
    // not among them.
    QCOMPARE(moneyTexts(QueryUseSums(v.db(), "8001")), (QStringList{"100.75", "5", "98", "20.15", "3", "1000"}));
    // Card 8003 does have a movement, so the empty result and the zero sums below come from its
    // unknown type 77 and not from a lack of data.
    QCOMPARE(CardUseRows(v.db(), "8003").size(), 1);
    QVERIFY(QueryUseRows(v.db(), "8003").isEmpty());
    QCOMPARE(moneyTexts(QueryUseSums(v.db(), "8003")), QStringList(6, "0"));
}

QTEST_GUILESS_MAIN(TestCardDetails)
#include "tst_carddetails.moc"
