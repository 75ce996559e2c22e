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

// Seeds the database behind the exchange tests: a card with points and a holder's name, four
// templates of which two fit the card's type, and an item price for the first template. The
// figures asserted in exchangeThroughWindow derive from these values, so a change here has to be
// carried through there.
struct Venue : ReversalVenue {
    explicit Venue(const QString& engine) : ReversalVenue(engine)
    {
        db().exec("UPDATE Cards SET JiFen = 100, ClientName = '李先生' WHERE CardNo = ?", {Card});
        // The id is kept because the item price row below refers to its template through SourceID.
        tpl = addTemplate(2, "积分换护理", "20", "30", "5", ",01,02,");
        addTemplate(1, "积分换钱", "10", "10", "0", ",01,");
        addTemplate(0, "钻石专享", "10", "10", "0", ",02,");
        // The list of card types is delimited by commas on both sides. ",001," contains "01," but
        // not ",01,", so this template would be offered to a card of type 01 only if the match
        // dropped the leading comma.
        addTemplate(3, "前缀不算", "10", "10", "0", ",001,");
        // One exchange of this template grants 2 of the Massage item, so two exchanges have to
        // leave 4 on the card.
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
        // Read straight after the insert, since a further insert on this connection would replace
        // the value.
        return db().lastInsertId();
    }
    QStringList rows(const QString& sql) { return TestDb::rowsOf(db(), sql); }
    qint64 tpl = 0;
};

} // namespace

class TestCardJFExchangeWindow : public QObject {
    Q_OBJECT
private slots:
    // The file goes before each test as well as after it: an aborted run can leave one behind, and
    // printOptions needs to start without any key to see the defaults.
    void init() { QFile::remove(settings::IniFile::beside().path()); }
    void cleanup() { QFile::remove(settings::IniFile::beside().path()); }
    void printOptions();
    void cardQuery_data();
    void cardQuery();
    void cardOnTheWorkstationClock_data() { ENGINE_DATA(); }
    void cardOnTheWorkstationClock();
    void exchangeThroughWindow_data() { ENGINE_DATA(); }
    void exchangeThroughWindow();
};

// Defaults: report ticked, card face not; a click writes its key at once;
// only a numeric 1 ticks.
void TestCardJFExchangeWindow::printOptions()
{
    const settings::IniFile ini = settings::IniFile::beside();
    QVERIFY(ReadJFExchangePrintOption(ini, JFExchangePrint::Report));
    QVERIFY(!ReadJFExchangePrintOption(ini, JFExchangePrint::CardFace));
    QVERIFY(WriteJFExchangePrintOption(ini, JFExchangePrint::CardFace, true));
    // Both options are written with the opposite of their default, so the reads below cannot pass
    // by falling back to it.
    QVERIFY(WriteJFExchangePrintOption(ini, JFExchangePrint::Report, false));
    QCOMPARE(ini.read("收银", JFExchangeCardKey), QString("1"));
    QVERIFY(ReadJFExchangePrintOption(ini, JFExchangePrint::CardFace));
    QVERIFY(!ReadJFExchangePrintOption(ini, JFExchangePrint::Report));
    ini.write("收银", JFExchangeReportKey, "1.0");
    QVERIFY(ReadJFExchangePrintOption(ini, JFExchangePrint::Report));
    // The option stands ticked from the "1.0" above and is also ticked by default, so an unticked
    // result shows that 2 was read and rejected, neither taken as true for being nonzero nor
    // replaced by the default.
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
        // Pasted into the statement, the quote would end the literal and cause an SQL error; the
        // ordinary "no such card" refusal shows that the number is passed as a bound value.
        TestDb::newRow(e, "quote bound") << "" << "80'01" << "此卡不存在";
        // The setup statements have no WHERE clause and so change every card in the row's
        // database, including the one queried.
        TestDb::newRow(e, "lost") << "UPDATE Cards SET LostDate = '2026-01-01'" << Card << "该卡已挂失，不可以兑换！";
        TestDb::newRow(e, "paused") << "UPDATE Cards SET PauseTime = '2026-01-01 08:00:00'" << Card << "该卡已暂停使用，不可以兑换！";
        TestDb::newRow(e, "unissued") << "UPDATE Cards SET ReplDay = NULL" << Card << "该卡未发行，不可以兑换！";
        // This message ends in a half-width exclamation mark while the three above end in a
        // full-width one; the comparison is exact, so the difference matters.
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
    // The day is passed in, so expiry is judged against 15 March 2026 whenever the test runs. A
    // refusal makes the result test false and leaves its reason in the string.
    QVERIFY(!QueryJFExchangeCard(v.db(), card, QDate(2026, 3, 15), &refusal));
    QCOMPARE(refusal, message);
}

// The window judges the card on the workstation's clock, which may stand
// days apart from this PC's own (here a year ahead).
void TestCardJFExchangeWindow::cardOnTheWorkstationClock()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const QDate day = v.t.pinClock(QDateTime(TestDb::testDay().addYears(1), QTime(12, 0))).date();
    // The card ends one day before the pinned day, which is still almost a year after testDay.
    // Judged by testDay it would be valid, so the refusal can come only from the pinned clock.
    v.db().exec("UPDATE Cards SET EndDay = ? WHERE CardNo = ?", {day.addDays(-1).toString("yyyy-MM-dd 00:00:00"), Card});
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    frmCard_JFExchange w;
    w.Text1->setText(Card);
    w.Command1_Click();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{"该卡已过有效期，不可以兑换!"});
}

// The window shows the card and the templates of its type; a count the
// exchange refuses writes nothing; two exchanges of a template credit the
// card once with the doubled values and clear the window.
void TestCardJFExchangeWindow::exchangeThroughWindow()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    frmCard_JFExchange w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Text1->setText(Card);
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QCOMPARE(w.Label3[0]->text(), QString("金卡"));
    QCOMPARE(w.Label3[4]->text(), QString("100"));
    QCOMPARE(w.Label3[5]->text(), QString("李先生"));
    QStringList offered;
    for (int i = 0; i < w.Combo1->count(); ++i) offered << w.Combo1->itemText(i);
    // Sorting makes the check independent of the order in the box; the expected list therefore has
    // to be written in sorted order too.
    offered.sort();
    QCOMPARE(offered, (QStringList{"积分换护理", "积分换钱"}));
    w.Combo1->setCurrentIndex(w.Combo1->findText("积分换护理"));
    // Qt emits no index change when the chosen entry is already the current one, so the handler is
    // called directly.
    w.Combo1_Click();
    QVERIFY(!w.Text2->toPlainText().isEmpty());
    QVERIFY(w.Command2->isEnabled());
    for (QCheckBox* c : w.Check3) c->setChecked(false);
    VERIFY_BOXES(boxes);

    // The statements name 8001 literally, so they have to change together with Card.
    const QStringList before = v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '8001'");
    // A count that is not a number brings up a single box. The card's balances and the exchange
    // list are then both checked, as either could have been written alone.
    w.TxtNum->setText("x");
    boxes.answer(box::vbOK);
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '8001'"), before);
    QVERIFY(v.rows("SELECT ID FROM Card_JFExchangeList").isEmpty());

    // Clearing the script drops the refusal's box, so the texts compared below belong to the
    // successful exchange alone.
    boxes.clear();
    w.TxtNum->setText("2");
    boxes.answer(box::vbYes).answer(box::vbOK);
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), (QStringList{"是否确认积分兑换?", "兑换成功"}));
    // Two exchanges add 2 × 30 = 60 money to reach 160 and 2 × 5 = 10 gift money to reach 20, and
    // take 2 × 20 = 40 of the 100 points, leaving 60.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '8001'"), QStringList{"160|20|60"});
    QCOMPARE(v.rows("SELECT PriceID, RemainNum FROM Card_Item_Prices WHERE CardNo = '8001'"),
             QStringList{TestVenue::Massage + "|4"});
    QVERIFY(!w.Command2->isEnabled());
    QVERIFY(w.Label3[0]->text().isEmpty());
}

QTEST_MAIN(TestCardJFExchangeWindow)
#include "tst_cardjfexchange_window.moc"
