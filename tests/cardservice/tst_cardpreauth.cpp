// Pre-authorising a card for a hand tag and voiding it, on both engines:
// the row as the checkout reads it (the tag as stored), the password tries,
// each refusal with nothing written, the checkout's choice among the rows,
// and a void that a settlement on another workstation got to first.
#include "PreAuthVenue.h"
#include "ScriptedBoxes.h"
#include "checkout/PayOpening.h"

#include <QtTest>
#include <thread>

using namespace cardservice;

namespace {

QString day(int fromToday)
{
    return TestDb::testDay().addDays(fromToday).toString("yyyy-MM-dd") + " 00:00:00";
}

// Rows of the table for each engine.
template <typename F>
void perEngine(F rows)
{
    for (const QString& e : TestDb::engines()) rows(e);
}

} // namespace

class TestCardPreAuth : public QObject {
    Q_OBJECT
private slots:
    void preAuthorisesWithTheTagAsStored_data() { ENGINE_DATA(); }
    void preAuthorisesWithTheTagAsStored();
    void refusals_data();
    void refusals();
    void passWordTries_data();
    void passWordTries();
    void checkoutTakesTheNewestOpenRow_data();
    void checkoutTakesTheNewestOpenRow();
    void voids_data();
    void voids();
    void voidAfterASettlementElsewhere_data() { ENGINE_DATA(); }
    void voidAfterASettlementElsewhere();
    void voidRacingASettlement();
};

// Tag typed "a01", stored "A01": the row carries the stored form, the
// chip number, no room, no bill; the checkout then reads the card.
void TestCardPreAuth::preAuthorisesWithTheTagAsStored()
{
    QFETCH(QString, engine);
    PreAuthVenue v(engine);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    const PreAuthResult r = PreAuthorise(v.db(), v.Card, "a01", TestVenue::CashierCode, v.prompt({v.PassWord}));
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, PreAuthResult::Done);
    QCOMPARE(v.prompts, 1);
    QCOMPARE(boxes.texts(), (QStringList{"是否确认贵宾卡:8001 预授权至手牌:A01 ?", PreAuthDoneText}));
    QCOMPARE(boxes.shown().first().style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton2);
    QCOMPARE(boxes.last().title, PreAuthCaption);
    QCOMPARE(v.rows(), QStringList{QString::number(r.id) + "|8001|CHIP-8001|A01||101|null|null|open"});
    QVERIFY(!v.db().scalar("SELECT ModiTime FROM Card_Read_Ago").isNull());
    QCOMPARE(checkout::PreAuthorisedCard(v.db(), {"A01"}), v.Card);

    // The same card may be bound again, to a tag that is not out once the
    // question is answered Yes; without a password nothing is asked.
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(PreAuthorise(v.db(), v.OtherCard, "A02", TestVenue::CashierCode, v.prompt({})).outcome,
             PreAuthResult::Done);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.prompts, 1);
    QCOMPARE(boxes.texts().first(), QString("该手牌没有发放记录，是否继续？"));
    QCOMPARE(boxes.shown().first().style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1);
    QCOMPARE(v.rows().size(), 2);
}

// Each refusal in its order, with its box; nothing is written. A refusal
// of the tag comes after the password.
void TestCardPreAuth::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cardSet");       // assignments on card 8001 first
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("hand");
    QTest::addColumn<QList<int>>("answers");    // after the password
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("prompts");

    const QList<int> ok{box::vbOK};
    const int refused = PreAuthResult::Refused;
    perEngine([&](const QString& e) {
        const auto row = [&](const char* name) { return std::ref(QTest::newRow(qPrintable(e + ": " + name)) << e); };
        row("no card") << "" << "  " << "A01" << ok << QStringList{"请选择贵宾卡号！"} << refused << 0;
        row("a quote") << "" << "80'01" << "A01" << ok << QStringList{"贵宾卡号非法！"} << refused << 0;
        row("unknown card") << "" << "9999" << "A01" << ok << QStringList{"贵宾卡号非法！"} << refused << 0;
        row("lost") << "LostDate = '2025-05-01 09:00:00', PauseTime = '2025-05-02 09:00:00'" << "8001" << "A01" << ok
                    << QStringList{"8001 已挂失，不可以再使用"} << refused << 0;
        row("paused") << "PauseTime = '2025-05-02 09:00:00', EndDay = '2000-01-01 00:00:00'" << "8001" << "A01" << ok
                      << QStringList{"8001 已暂停使用，不可以再使用"} << refused << 0;
        row("ended yesterday") << "EndDay = '" + day(-1) + "', ReplDay = NULL" << "8001" << "A01" << ok
                               << QStringList{"8001 卡有效使用期已过，不可以再使用！"} << refused << 0;
        row("never registered") << "ReplDay = NULL" << "8001" << "A01" << ok
                                << QStringList{"8001 卡并未登记，不可以使用！"} << refused << 0;
        row("no chip number") << "IDCardNo = ''" << "8001" << "A01" << ok << QStringList{PreAuthNoChipText} << refused
                              << 1;
        row("no tag") << "" << "8001" << "" << ok << QStringList{"手牌不能为空"} << refused << 1;
        row("unknown tag") << "" << "8001" << "A0'1" << ok << QStringList{"该手牌号不存在，请重输。"}
                           << int(PreAuthResult::UnknownTag) << 1;
        row("tag not out, No") << "" << "8001" << "A02" << QList<int>{box::vbNo}
                               << QStringList{"该手牌没有发放记录，是否继续？"} << int(PreAuthResult::TagNotOut) << 1;
        row("not confirmed") << "" << "8001" << "A01" << QList<int>{box::vbNo}
                             << QStringList{"是否确认贵宾卡:8001 预授权至手牌:A01 ?"} << refused << 1;
        row("last valid day") << "EndDay = '" + day(0) + "'" << "8001" << "A01" << QList<int>{box::vbYes, box::vbOK}
                              << QStringList{"是否确认贵宾卡:8001 预授权至手牌:A01 ?", PreAuthDoneText}
                              << int(PreAuthResult::Done) << 1;
    });
}

void TestCardPreAuth::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, cardSet);
    QFETCH(QString, card);
    QFETCH(QString, hand);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, texts);
    QFETCH(int, outcome);
    QFETCH(int, prompts);
    PreAuthVenue v(engine);
    if (!cardSet.isEmpty()) v.set(cardSet);
    ScriptedBoxes boxes;
    for (int a : answers) boxes.answer(a);
    const PreAuthResult r = PreAuthorise(v.db(), card, hand, TestVenue::CashierCode, v.prompt({v.PassWord}));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), texts);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(v.prompts, prompts);
    QCOMPARE(v.rows().size(), outcome == PreAuthResult::Done ? 1 : 0);
    if (boxes.last().text.startsWith(card + " ")) {
        QCOMPARE(boxes.last().title, QString("提示"));
        QCOMPARE(boxes.last().style, int(box::vbExclamation));
    }
}

// Three tries, compared exactly; an empty answer ends at once in silence.
void TestCardPreAuth::passWordTries_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("written");
    const QString wrong = "密码错，请重新输入";
    const QString done = "是否确认贵宾卡:8001 预授权至手牌:A01 ?";
    perEngine([&](const QString& e) {
        const auto row = [&](const char* name) { return std::ref(QTest::newRow(qPrintable(e + ": " + name)) << e); };
        row("right at the third") << QStringList{"ab1", "Ab1 x", "Ab1"} << QStringList{wrong, wrong, done, PreAuthDoneText}
                                  << true;
        row("three wrong") << QStringList{"AB1", "1", "ab1", "Ab1"}
                           << QStringList{wrong, wrong, wrong, "输入错误已超过三次!"} << false;
        row("cancelled at the second") << QStringList{"x", ""} << QStringList{wrong} << false;
    });
}

void TestCardPreAuth::passWordTries()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, texts);
    QFETCH(bool, written);
    PreAuthVenue v(engine);
    ScriptedBoxes boxes;
    for (const QString& t : texts) boxes.answer(t.startsWith("是否") ? box::vbYes : box::vbOK);
    PreAuthorise(v.db(), v.Card, "A01", TestVenue::CashierCode, v.prompt(typed));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), texts);
    QCOMPARE(v.prompts, std::min<int>(typed.size(), 3));
    QCOMPARE(v.rows().size(), written ? 1 : 0);
    if (!written && texts.size() == 4) QCOMPARE(boxes.last().title, PreAuthCaption);
}

// One open row of card 8001 for A01 two hours old, and one more row of
// 8002 as the case says: the checkout reads the newest row that is open,
// not older than 72 hours, with a chip number, for one of the bill's tags.
void TestCardPreAuth::checkoutTakesTheNewestOpenRow_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("baseHours");     // age of 8001's row
    QTest::addColumn<QString>("otherSet");  // the 8002 row ("" for none)
    QTest::addColumn<QString>("expected");
    perEngine([&](const QString& e) {
        const auto row = [&](const char* name) { return std::ref(QTest::newRow(qPrintable(e + ": " + name)) << e); };
        row("newer open row") << 2 << "HandCode = 'A01'" << "8002";
        row("newer on the other tag of the bill") << 2 << "HandCode = 'A02'" << "8002";
        row("newer but voided") << 2 << "HandCode = 'A01', CancelTime = GETDATE()" << "8001";
        row("newer but settled") << 2 << "HandCode = 'A01', BillID = 7" << "8001";
        row("newer without chip") << 2 << "HandCode = 'A01', IDCardNo = ''" << "8001";
        row("newer on a tag not on the bill") << 2 << "HandCode = 'A03'" << "8001";
        row("older than 72 hours") << 73 << "" << "";
    });
}

void TestCardPreAuth::checkoutTakesTheNewestOpenRow()
{
    QFETCH(QString, engine);
    QFETCH(int, baseHours);
    QFETCH(QString, otherSet);
    QFETCH(QString, expected);
    PreAuthVenue v(engine);
    const qint64 base = WritePreAuth(v.db(), v.Card, "CHIP-8001", "A01", TestVenue::CashierCode);
    v.db().exec(QString("UPDATE Card_Read_Ago SET ModiTime = DATEADD('hour', -%1, GETDATE()) WHERE ID = ?").arg(baseHours),
                {base});
    if (!otherSet.isEmpty()) {
        const qint64 other = WritePreAuth(v.db(), v.OtherCard, "CHIP-8002", "A01", TestVenue::CashierCode);
        v.db().exec("UPDATE Card_Read_Ago SET " + otherSet + " WHERE ID = ?", {other});
    }
    QCOMPARE(checkout::PreAuthorisedCard(v.db(), {"A01", "A02"}), expected);
}

// The void of the list: an open row is voided by the cashier; a row that
// is settled or voided is refused with nothing changed; no row asks nothing.
void TestCardPreAuth::voids_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("rowSet");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("requery");
    QTest::addColumn<QString>("after");    // CancelUser|state
    const QString question = "是否要作废该结帐预授权记录?";
    perEngine([&](const QString& e) {
        const auto row = [&](const char* name) { return std::ref(QTest::newRow(qPrintable(e + ": " + name)) << e); };
        row("open") << "" << true << QList<int>{box::vbYes} << QStringList{question} << true << "101|voided";
        row("answered No") << "" << true << QList<int>{box::vbNo} << QStringList{question} << false << "null|open";
        row("settled") << "BillID = 9" << true << QList<int>{box::vbYes, box::vbOK}
                       << QStringList{question, PreAuthVoidedMeanwhileText} << true << "null|open";
        row("voided") << "CancelUser = '007', CancelTime = GETDATE()" << true << QList<int>{box::vbYes, box::vbOK}
                      << QStringList{question, PreAuthVoidedMeanwhileText} << true << "007|voided";
        row("no row") << "" << false << QList<int>{} << QStringList{} << false << "null|open";
    });
}

void TestCardPreAuth::voids()
{
    QFETCH(QString, engine);
    QFETCH(QString, rowSet);
    QFETCH(bool, selected);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, texts);
    QFETCH(bool, requery);
    QFETCH(QString, after);
    PreAuthVenue v(engine);
    const qint64 id = WritePreAuth(v.db(), v.Card, "CHIP-8001", "A01", TestVenue::CashierCode);
    if (!rowSet.isEmpty()) v.db().exec("UPDATE Card_Read_Ago SET " + rowSet + " WHERE ID = ?", {id});
    ScriptedBoxes boxes;
    for (int a : answers) boxes.answer(a);
    QCOMPARE(VoidPreAuthorisation(v.db(), selected ? QString::number(id) : QString(), TestVenue::CashierCode), requery);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), texts);
    if (!texts.isEmpty()) QCOMPARE(boxes.last().title, PreAuthListCaption);
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CancelUser, CASE WHEN CancelTime IS NULL THEN 'open' ELSE 'voided' END "
                                    "FROM Card_Read_Ago"),
             QStringList{after});
}

// The list showed the row open; meanwhile another workstation settled the
// tag's bill with the card. The void refuses and the settled row keeps its
// bill, uncancelled.
void TestCardPreAuth::voidAfterASettlementElsewhere()
{
    QFETCH(QString, engine);
    PreAuthVenue v(engine);
    const qint64 id = WritePreAuth(v.db(), v.Card, "CHIP-8001", "A01", TestVenue::CashierCode);
    {
        auto other = v.t.openAnother();
        db::Transaction tx(*other);
        QCOMPARE(other->exec("UPDATE Card_Read_Ago SET BillID = ? WHERE HandCode = ? AND COALESCE(BillID, 0) = 0 "
                             "AND CancelTime IS NULL",
                             {42, "A01"}),
                 1);
        tx.commit();
    }
    QVERIFY(!VoidPreAuth(v.db(), id, TestVenue::CashierCode));
    QCOMPARE(v.rows(), QStringList{QString::number(id) + "|8001|CHIP-8001|A01||101|42|null|open"});
}

// The settlement holds the row uncommitted when the void comes: the void
// waits for it and then finds the row settled; the bill keeps it.
void TestCardPreAuth::voidRacingASettlement()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    PreAuthVenue v("pg");
    const qint64 id = WritePreAuth(v.db(), v.Card, "CHIP-8001", "A01", TestVenue::CashierCode);
    auto settlement = v.t.openAnother();
    settlement->begin();
    QCOMPARE(settlement->exec("UPDATE Card_Read_Ago SET BillID = ? WHERE HandCode = ? AND COALESCE(BillID, 0) = 0 "
                              "AND CancelTime IS NULL",
                              {42, "A01"}),
             1);
    bool voided = true;
    std::thread other([&] {
        auto conn = v.t.openAnother();
        voided = VoidPreAuth(*conn, id, TestVenue::CashierCode);
    });
    QTest::qWait(500);
    settlement->commit();
    other.join();
    QVERIFY(!voided);
    QCOMPARE(v.rows(), QStringList{QString::number(id) + "|8001|CHIP-8001|A01||101|42|null|open"});
}

QTEST_MAIN(TestCardPreAuth)
#include "tst_cardpreauth.moc"
