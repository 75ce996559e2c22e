// The demo venue's VIP cards and top-up template, added by the back office's
// stand-in once the station has upgraded the venue: refused before, and once
// only.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/UpdateDataBase.h"
#include "platform/db/RecordSet.h"
#include "venue/BaseSchema.h"
#include "venue/DemoCards.h"
#include "venue/DemoVenue.h"

#include <QProcess>
#include <QTest>

class TestDemoCards : public QObject {
    Q_OBJECT
private slots:
    void addedToTheUpgradedVenue_data() { ENGINE_DATA(); }
    void addedToTheUpgradedVenue();
};

void TestDemoCards::addedToTheUpgradedVenue()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    venue::createBaseSchema(db);
    venue::fillDemoVenue(db);
    const QStringList target = db.engine() == db::Engine::Sqlite ? QStringList{"--sqlite", t.info().database}
                                                                  : QStringList{"--pg", t.info().toConninfo()};
    auto run = [&target](QString* out) {
        QProcess p;
        p.start(QStringLiteral(CASHIER_VENUE_BIN), target + QStringList{"--demo-cards"});
        if (!p.waitForFinished(60000)) return -1;
        *out = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
        return p.exitCode();
    };
    QString out;
    QCOMPARE(run(&out), 1);
    QVERIFY2(out.contains("start the cashier station"), qPrintable(out));

    // The station's first start (its currency question answered Yes).
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);
    QVERIFY(UpdateDataBase());
    VERIFY_BOXES(boxes);
    QCOMPARE(run(&out), 0);
    QVERIFY2(out.contains(venue::DemoCardChip1), qPrintable(out));

    auto rows = [&db](const QString& sql) {
        QStringList out;
        for (const db::Row& r : db.query(sql)) {
            QStringList cells;
            for (int i = 0; i < r.size(); ++i) cells << Money::fromDb(r.value(i)).toString();
            out << cells.join(u'|');
        }
        return out;
    };
    // Card 8001 with gift money and five foot massages, 8002 with money only,
    // both found by their chips; the methods the card payment books under.
    QCOMPARE(rows("SELECT CardNo, RemainNum, GiftMoney FROM Cards ORDER BY CardNo"),
             (QStringList{"8001|1000|200", "8002|300|0", "8003|0|0", "8004|0|0"}));
    QCOMPARE(db.scalar("SELECT CardNo FROM Cards WHERE IDCardNo = ?", {QString::fromLatin1(venue::DemoCardChip2)}).toString(),
             QStringLiteral("8002"));
    // Each with a book value, so that 项目转金额 takes them.
    QCOMPARE(rows("SELECT PriceID, RemainNum, ItemMoney, AccountMoney FROM Card_Item_Prices WHERE CardNo = '8001'"),
             QStringList{"101|5|98|98"});
    QCOMPARE(rows("SELECT COUNT(*) FROM PayMents WHERE PayMentName IN ('贵宾卡付款', '贵宾卡赠送金额', '贵宾卡划卡项目',"
                  " '贵宾卡赠送项目')"),
             QStringList{"4"});

    // For issuing and topping up by hand: 8003 prepared but not issued, of a
    // type sold at 200 with 12 months of validity; a template both demo
    // types may use, with its gift massages.
    QCOMPARE(rows("SELECT COUNT(*) FROM Cards WHERE CardNo = '8003' AND ReplDay IS NULL AND LostDate IS NULL"),
             QStringList{"1"});
    QCOMPARE(db.scalar("SELECT CardNo FROM Cards WHERE IDCardNo = ?", {QString::fromLatin1(venue::DemoCardChip3)}).toString(),
             QStringLiteral("8003"));
    QCOMPARE(rows("SELECT t.Sell_Price, t.AutoSetValidity, t.ValiMonth FROM CardTypes t "
                  "JOIN Cards c ON c.CardType = t.CardType WHERE c.CardNo = '8003' AND t.CardType = '02'"),
             QStringList{"200|1|12"});
    QCOMPARE(rows("SELECT Sell_Price, Gain_Money, Gain_GiftMoney, Gain_JF, SetValidity FROM Card_AC_Template "
                  "WHERE Apply_CardType LIKE '%,01,%' AND Apply_CardType LIKE '%,02,%'"),
             QStringList{"1000|1000|200|100|12"});
    QCOMPARE(db.scalar("SELECT p.ExpireDate || ';' || p.TimesLimit || ';' || p.PriceType FROM Card_AC_Template_Prices p "
                       "JOIN Card_AC_Template t ON t.ID = p.SourceID").toString(),
             QStringLiteral("2,6;1,1;保健"));
    QCOMPARE(rows("SELECT p.PriceID, p.ItemNum, p.ItemMoney, p.FreeBL FROM Card_AC_Template_Prices p "
                  "JOIN Card_AC_Template t ON t.ID = p.SourceID JOIN Prices i ON i.PriceID = p.PriceID"),
             QStringList{"101|5|98|1"});
    // A lost 金卡 is replaced by the blank 8004 of its type.
    QCOMPARE(db.scalar("SELECT CardNo FROM Cards WHERE IDCardNo = ? AND CardType = '01' AND ReplDay IS NULL",
                       {QString::fromLatin1(venue::DemoCardChip4)})
                 .toString(),
             QStringLiteral("8004"));
    // Points to exchange: 600 on 8001, a gold-card template taking 500.
    QCOMPARE(rows("SELECT JiFen FROM Cards WHERE CardNo = '8001'"), QStringList{"600"});
    QCOMPARE(rows("SELECT t.UseJiFen, t.GainMoney, t.GainGiftMoney, p.PriceID, p.ItemNum, p.FreeBL "
                  "FROM Card_JFExchange_Template t JOIN Card_JFExchange_Template_Prices p ON p.SourceID = t.ID "
                  "WHERE t.ApplyCardType LIKE '%,01,%'"),
             QStringList{"500|100|20|101|1|1"});

    QCOMPARE(run(&out), 1);
    QVERIFY2(out.contains("already"), qPrintable(out));
    QCOMPARE(rows("SELECT COUNT(*) FROM Cards"), QStringList{"4"});
    QCOMPARE(rows("SELECT COUNT(*) FROM Card_AC_Template"), QStringList{"1"});
}

QTEST_GUILESS_MAIN(TestDemoCards)
#include "tst_democards.moc"
