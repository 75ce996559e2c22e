// The points exchange window's logic on both engines: the card query with
// its refusals, and the print options in sys.ini.
#include "CaughtReceipts.h"
#include "ReversalVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardJFExchange.h"
#include "cardservice/windows/frmCard_JFExchange.h"
#include "platform/settings/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace cardservice;

namespace {

const QString Card = ReversalVenue::Card;

struct Venue : ReversalVenue {
    explicit Venue(const QString& engine) : ReversalVenue(engine)
    {
        db().exec("UPDATE Cards SET JiFen = 100, ClientName = '李先生' WHERE CardNo = ?", {Card});
        tpl = addTemplate(2, "积分换护理", "20", "30", "5", ",01,02,");
        addTemplate(1, "积分换钱", "10", "10", "0", ",01,");
        addTemplate(0, "钻石专享", "10", "10", "0", ",02,");
        addTemplate(3, "前缀不算", "10", "10", "0", ",001,");
        cardvenue::insertRow(db(), "Card_JFExchange_Template_Prices",
                             {{"SourceID", tpl}, {"PriceType", "保健"}, {"PriceID", TestVenue::Massage}, {"FreeBL", 1},
                              {"ItemNum", Money::fromInt(2).toDb()}, {"ItemMoney", Money::fromInt(50).toDb()}});
    }
    qint64 addTemplate(int tno, const QString& name, const QString& points, const QString& money, const QString& gift,
                       const QString& types)
    {
        cardvenue::insertRow(db(), "Card_JFExchange_Template",
                             {{"Tno", tno}, {"TemplateName", name}, {"UseJiFen", Money::parse(points).toDb()},
                              {"GainMoney", Money::parse(money).toDb()}, {"GainGiftMoney", Money::parse(gift).toDb()},
                              {"ApplyCardType", types}});
        return db().lastInsertId();
    }
    QStringList rows(const QString& sql) { return TestDb::rowsOf(db(), sql); }
    qint64 tpl = 0;
};

void query(frmCard_JFExchange& w, const QString& card)
{
    w.Text1->setText(card);
    w.Command1_Click();
}

} // namespace

class TestCardJFExchangeWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { QFile::remove(settings::IniFile::beside().path()); }
    void cleanup() { QFile::remove(settings::IniFile::beside().path()); }
    void printOptions();
    void cardQuery_data();
    void cardQuery();
};

// Defaults: report ticked, card face not; a click writes its key at once;
// only a numeric 1 ticks.
void TestCardJFExchangeWindow::printOptions()
{
    const settings::IniFile ini = settings::IniFile::beside();
    QVERIFY(ReadJFExchangePrintOption(ini, JFExchangePrint::Report));
    QVERIFY(!ReadJFExchangePrintOption(ini, JFExchangePrint::CardFace));
    QVERIFY(WriteJFExchangePrintOption(ini, JFExchangePrint::CardFace, true));
    QVERIFY(WriteJFExchangePrintOption(ini, JFExchangePrint::Report, false));
    QCOMPARE(ini.read("收银", JFExchangeCardKey), QString("1"));
    QVERIFY(ReadJFExchangePrintOption(ini, JFExchangePrint::CardFace));
    QVERIFY(!ReadJFExchangePrintOption(ini, JFExchangePrint::Report));
    ini.write("收银", JFExchangeReportKey, "1.0");
    QVERIFY(ReadJFExchangePrintOption(ini, JFExchangePrint::Report));
    ini.write("收银", JFExchangeReportKey, "2");
    QVERIFY(!ReadJFExchangePrintOption(ini, JFExchangePrint::Report));
}

void TestCardJFExchangeWindow::cardQuery_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "unknown") << "" << "9999" << "此卡不存在";
        TestDb::newRow(e, "quote bound") << "" << "80'01" << "此卡不存在";
        TestDb::newRow(e, "lost") << "UPDATE Cards SET LostDate = '2026-01-01'" << Card << "该卡已挂失，不可以兑换！";
        TestDb::newRow(e, "paused") << "UPDATE Cards SET PauseTime = '2026-01-01 08:00:00'" << Card << "该卡已暂停使用，不可以兑换！";
        TestDb::newRow(e, "unissued") << "UPDATE Cards SET ReplDay = NULL" << Card << "该卡未发行，不可以兑换！";
        TestDb::newRow(e, "expired") << "UPDATE Cards SET EndDay = '2020-01-01 00:00:00'" << Card << "该卡已过有效期，不可以兑换!";
    }
}

void TestCardJFExchangeWindow::cardQuery()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(QString, card);
    QFETCH(QString, message);
    Venue v(engine);
    if (!setup.isEmpty()) v.db().exec(setup);
    QString refusal;
    QVERIFY(!QueryJFExchangeCard(v.db(), card, QDate(2026, 3, 15), &refusal));
    QCOMPARE(refusal, message);
}

QTEST_MAIN(TestCardJFExchangeWindow)
#include "tst_cardjfexchange_window.moc"
