#include "DemoCards.h"
#include "DemoVenue.h"

#include "platform/db/Database.h"
#include "platform/money/Money.h"

namespace venue {

namespace {

QVariant money(const char* text) { return QVariant::fromValue(Money::parse(QString::fromLatin1(text))); }

} // namespace

QString demoCardsRefusal(db::Database& db)
{
    if (!db.tableExists(QStringLiteral("Cards")))
        return QStringLiteral("the database holds no venue (no table Cards)");
    if (!db.columnExists(QStringLiteral("Cards"), QStringLiteral("GiftMoney"))
        || !db.columnExists(QStringLiteral("CardTypes"), QStringLiteral("GiftMoneyPayRate"))
        || !db.columnExists(QStringLiteral("Card_AC_Template"), QStringLiteral("Gain_JF"))
        || !db.columnExists(QStringLiteral("Card_Item_Prices"), QStringLiteral("AccountMoney")))
        return QStringLiteral("start the cashier station on this venue once first: its upgrade adds the card columns");
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM Cards WHERE CardNo IN ('8001', '8002', '8003', '8004')")).toInt() > 0)
        return QStringLiteral("the demo cards are there already");
    return {};
}

void addDemoCards(db::Database& db)
{
    db::Transaction t(db);
    // The card payment books its amounts under methods found by name; the
    // cashier never chooses them.
    const char* methods[][2] = {{"06", "贵宾卡划卡项目"}, {"07", "贵宾卡赠送项目"}};
    for (const auto& m : methods) {
        const QString name = QString::fromUtf8(m[1]);
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM PayMents WHERE PayMentName = ?"), {name}).toInt() > 0) continue;
        db.exec(QStringLiteral("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, UserCode, ModiTime) "
                               "VALUES (?, ?, 1, 'sys', GETDATE())"),
                {QString::fromLatin1(m[0]), name});
    }

    db.exec(QStringLiteral("INSERT INTO CardTypes (CardType, CardName, BrokeRate, JiFen_Multiple, GiftMoneyPayRate, "
                           "TipLeastMoney, CardRank) VALUES ('01', '金卡', ?, ?, ?, ?, 2)"),
            {money("0.9"), money("1"), money("0.5"), money("200")});
    db.exec(QStringLiteral("INSERT INTO CardTypes (CardType, CardName, BrokeRate, JiFen_Multiple, Sell_Price, "
                           "AutoSetValidity, ValiMonth, CardRank) VALUES ('02', '银卡', ?, ?, ?, 1, 12, 1)"),
            {money("0.95"), money("1"), money("200")});
    const QString card = QStringLiteral(
        "INSERT INTO Cards (CardNo, IDCardNo, CardType, StartDay, EndDay, ReplDay, RemainNum, GiftMoney, JiFen, LockMoney, "
        "UseMoney, UseTimes, ClientName, Tele) VALUES (?, ?, '01', '2024-01-01 00:00:00', '2099-12-31 00:00:00', "
        "'2024-01-01', ?, ?, 0, 0, 0, 0, ?, ?)");
    db.exec(card, {QStringLiteral("8001"), QString::fromLatin1(DemoCardChip1), money("1000"), money("200"),
                   QStringLiteral("林晓梅"), QStringLiteral("13800138001")});
    db.exec(card, {QStringLiteral("8002"), QString::fromLatin1(DemoCardChip2), money("300"), money("0"),
                   QStringLiteral("郑伟"), QStringLiteral("13800138002")});
    // Prepared for its holder: no issue date, no balances, no holder yet.
    db.exec(QStringLiteral("INSERT INTO Cards (CardNo, IDCardNo, CardType, RemainNum, GiftMoney, JiFen, LockMoney, UseMoney, "
                           "UseTimes) VALUES ('8003', ?, '02', 0, 0, 0, 0, 0, 0)"),
            {QString::fromLatin1(DemoCardChip3)});
    // A blank card of the first type: a lost card is replaced only by one of its own type.
    db.exec(QStringLiteral("INSERT INTO Cards (CardNo, IDCardNo, CardType, RemainNum, GiftMoney, JiFen, LockMoney, UseMoney, "
                           "UseTimes) VALUES ('8004', ?, '01', 0, 0, 0, 0, 0, 0)"),
            {QString::fromLatin1(DemoCardChip4)});
    // An issue or top-up may leave part of its price owing ("输入欠收金额"):
    // the cashiers and supervisors may enter it (roles 1 and 2).
    setCashierSetting(db, QStringLiteral("允许在贵宾卡发行充值时录入欠款的权限ID"), QStringLiteral("1,2"),
                      QStringLiteral("权限ID之间以逗号分隔,为空即不允许操作"));
    db.exec(QStringLiteral("INSERT INTO Card_AC_Template (TempLate_Name, Apply_CardType, Sell_Price, Gain_Money, "
                           "Gain_GiftMoney, Gain_JF, SetValidity, Tno) VALUES ('充值1000送200', ',01,02,', ?, ?, ?, ?, ?, 1)"),
            {money("1000"), money("1000"), money("200"), money("100"), money("12")});
    const qint64 templateId = db.lastInsertId();
    db.exec(QStringLiteral("INSERT INTO Card_AC_Template_Prices (SourceID, PriceType, PriceID, ItemNum, ItemMoney, FreeBL, "
                           "ExpireDate, TimesLimit) VALUES (?, '保健', '101', 5, ?, 1, '2,6', '1,1')"),
            {templateId, money("98")});
    // Five foot massages (item 101) bought with card 8001, each booked at 98:
    // what one unit brings when it is turned into balance (项目转金额).
    db.exec(QStringLiteral("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, RemainNum, "
                           "AccountMoney) VALUES ('8001', '保健', '101', 0, 5, ?, 5, ?)"),
            {money("98"), money("98")});
    // Points to exchange: 8001 holds 600; the template takes 500 of them for
    // 100 on the balance, 20 of gift money and one foot massage as a gift.
    db.exec(QStringLiteral("UPDATE Cards SET JiFen = ? WHERE CardNo = '8001'"), {money("600")});
    db.exec(QStringLiteral("INSERT INTO Card_JFExchange_Template (Tno, TemplateName, UseJiFen, GainMoney, GainGiftMoney, "
                           "ApplyCardType, UserCode, ModiTime) VALUES (1, '500积分换100元', ?, ?, ?, ',01,', 'sys', GETDATE())"),
            {money("500"), money("100"), money("20")});
    db.exec(QStringLiteral("INSERT INTO Card_JFExchange_Template_Prices (SourceID, PriceType, PriceID, FreeBL, ItemNum, "
                           "ItemMoney, AccountMoney, UserCode, ModiTime) VALUES (?, '保健', '101', 1, 1, ?, 0, 'sys', GETDATE())"),
            {db.lastInsertId(), money("98")});
    t.commit();
}

} // namespace venue
