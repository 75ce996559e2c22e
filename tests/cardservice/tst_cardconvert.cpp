// Converting card items into balance, on both engines: the rows written with
// one server time and the balances as they stand, the count entry's and the
// card's refusals, the checks before writing, and two workstations
// converting the same units; the printout.
#include "CaughtReceipts.h"
#include "ConvertVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cardservice/CardItemConvert.h"

#include <QtTest>

using namespace cardservice;

namespace {

// With no arguments the affirm hook returns an empty string, which the conversion takes as a
// closed dialog when a role has to confirm. The calls counter is held by pointer, so the int
// behind it must outlive the hooks; null means the calls are not counted.
ConvertHooks hooks(QString affirmed = {}, int* calls = nullptr)
{
    ConvertHooks h;
    h.userCode = TestVenue::CashierCode;
    // A fixed clock, so ModiTime and RecvTime can be compared literally with Now in the expected
    // rows.
    h.serverTime = [] { return Now; };
    h.affirm = [affirmed, calls] {
        if (calls) ++*calls;
        return affirmed;
    };
    return h;
}

// The count goes straight through Money::parse and not through ConvertCountRefusal, which is how
// tests can hand negative counts to the conversion.
ConvertChoice choice(qint64 id, const QString& name, const QString& count)
{
    return ConvertChoice{id, name, Money::parse(count)};
}

} // namespace

// QtTest finds the private slots through the meta-object and runs each test once per row of the
// slot with the same name plus _data. A test that fetches "engine" needs that column from its
// _data slot, either through ENGINE_DATA or filled by hand as in cardRefusals_data.
class TestCardConvert : public QObject {
    Q_OBJECT
private slots:
    void convertsWholeAndHalfUnits_data() { ENGINE_DATA(); }
    void convertsWholeAndHalfUnits();
    void itemSetAndAmount_data() { ENGINE_DATA(); }
    void itemSetAndAmount();
    void countEntry_data();
    void countEntry();
    void cardRefusals_data();
    void cardRefusals();
    void checksBeforeWriting_data();
    void checksBeforeWriting();
    void negativeCountWritesNothing_data() { ENGINE_DATA(); }
    void negativeCountWritesNothing();
    void anItemChangedMeanwhileRollsBack_data() { ENGINE_DATA(); }
    void anItemChangedMeanwhileRollsBack();
    void twoWorkstationsConvertTheSameUnits_data() { ENGINE_DATA(); }
    void twoWorkstationsConvertTheSameUnits();
};

// 2 units at 30 and half a unit at 45 give 82.5: every row carries one
// time, the ledgers log the values before and after, the record its items.
void TestCardConvert::convertsWholeAndHalfUnits()
{
    QFETCH(QString, engine);
    ConvertVenue v(engine);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);
    const QVector<ConvertItem> shown = ReadConvertItems(v.db(), Card);
    // The third choice has count 0: P03 must keep its 3 units and appear neither in the use list
    // nor in the item text. The spaces around the remark must be gone in the stored record.
    const ConvertResult r = ConvertCardItems(
        v.db(), Card, shown, {choice(v.p01, "足浴", "2"), choice(v.p02, "推拿", "0.5"), choice(v.p03, "修脚", "0")},
        "  老客户 ", hooks());
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, ConvertResult::Done);
    QCOMPARE(boxes.last().text, QString("是否要确认将项目兑换成金额？"));
    QCOMPARE(boxes.last().style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1);
    // 2 × 30 + 0.5 × 45 = 60 + 22.5 = 82.5.
    QCOMPARE(r.amount, Money::parse("82.5"));

    // The card held 100 before, so 100 + 82.5 = 182.5; GiftMoney and JiFen must not move.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT RemainNum, GiftMoney, JiFen FROM Cards"), QStringList{"182.5|10|5"});
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT PriceID, RemainNum FROM Card_Item_Prices ORDER BY PriceID"),
             (QStringList{"P01|0", "P02|0", "P03|3", "P04|0"}));
    // One row per converted item, in the order of the choices. GainNum is the count with its sign
    // turned, Last_RemainNum the units before and RemainNum those after: for P01, 2 - 2 = 0.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CardNo, PriceType, PriceID, FreeBL, GainNum, RemainNum, Last_RemainNum, "
                                    "BillID, BillCode, CardItem_ID, UserCode, ModiTime FROM Card_Item_UseList ORDER BY ID"),
             (QStringList{QString("8001|保健|P01|0|-2|0|2|0|项目转金额|%1|101|%2").arg(v.p01).arg(Now),
                          QString("8001|保健|P02|0|-0.5|0|0.5|0|项目转金额|%1|101|%2").arg(v.p02).arg(Now)}));
    // One row for the whole conversion, however many items it has. The Cu_ columns hold the
    // balances after it, and Remark stays empty here because the typed remark goes to
    // Card_ItemConvertMoney.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, Gain_Money, "
                                    "Gain_GiftMoney, Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, RecvUser, RecvTime, "
                                    "Remark FROM Card_UseList"),
             QStringList{"8001|0|项目转金额|0|0|0|82.5|0|0|182.5|10|5|101|" + Now + "|"});
    // ItemList is built from the names and counts in the choices, leaving out the zero count.
    // AuthorizeUser is empty since nobody had to confirm.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT ID, CardNo, ItemList, ConvertMoney, AuthorizeUser, Remark, UserCode, ModiTime "
                                    "FROM Card_ItemConvertMoney"),
             QStringList{QString("%1|8001|足浴(2)、推拿(0.5)|82.5||老客户|101|%2").arg(r.recordId).arg(Now)});

    // The printout selects the row just written.
    CaughtReceipts receipts;
    QVERIFY(PrintConvertReceipt(v.db(), r.recordId));
    QCOMPARE(receipts.shown.size(), 1);
    for (const QString& part : {QString("单号：%1").arg(r.recordId), QString("兑换项目：足浴(2)、推拿(0.5)"),
                                QString("兑换金额：82.5"), QString("备注：老客户"), QString(Now)})
        QVERIFY2(receipts.shown.first().contains(part), qPrintable(part));
}

// Only items with units left, in PriceType/PriceID order, named through
// the lookup; the amount counts the chosen rows only.
void TestCardConvert::itemSetAndAmount()
{
    QFETCH(QString, engine);
    ConvertVenue v(engine);
    // The lookup is asked with "PriceType PriceID". Where it answers with an empty string the key
    // itself becomes the name, as P02 and P03 show.
    const QVector<ConvertItem> items =
        ReadConvertItems(v.db(), Card, [](const QString& key) { return key == "保健 P01" ? QString("足浴") : QString(); });
    QStringList seen;
    for (const ConvertItem& i : items) seen << i.name + "|" + i.remain.toString() + "|" + i.accountMoney.toString();
    QCOMPARE(seen, (QStringList{"足浴|2|30", "保健 P02|0.5|45", "保健 P03|3|0"}));
    // 1.5 × 30 + 0.5 × 45 + 3 × 0 = 67.5. The rows are matched by id, so the empty names do not
    // matter.
    QCOMPARE(ConvertAmount(items, {choice(v.p01, "", "1.5"), choice(v.p02, "", "0.5"), choice(v.p03, "", "3")}),
             Money::parse("67.5"));
    QCOMPARE(ConvertAmount(items, {}), Money());
}

void TestCardConvert::countEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("whole") << "1" << "";
    QTest::newRow("and a half") << "2.5" << "";
    // Spaces around a number are accepted, while a text of spaces alone counts as empty.
    QTest::newRow("half") << " 0.5 " << "";
    QTest::newRow("zero takes the row out") << "0" << "";
    QTest::newRow("all units left") << "3" << "";
    QTest::newRow("empty") << "  " << "兑换数不能为空";
    QTest::newRow("text") << "abc" << "兑换数必须为数字格式";
    QTest::newRow("trailing text") << "1x" << "兑换数必须为数字格式";
    // Only steps of 0.5 pass; 0.3 and 1.25 are numbers, so they get past the format check and fail
    // on the fraction.
    QTest::newRow("tenths") << "0.3" << "兑换数的小数点后必须为0.5";
    QTest::newRow("quarters") << "1.25" << "兑换数的小数点后必须为0.5";
    // A whole number, so the sign is the only thing to refuse.
    QTest::newRow("below zero") << "-1" << "兑换数不能小于0";
    // 3.5 is a proper half step and fails only against the 3 units left; the row with exactly 3
    // shows that the limit is inclusive.
    QTest::newRow("above the units left") << "3.5" << "兑换数不能大于结余";
}

void TestCardConvert::countEntry()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QCOMPARE(ConvertCountRefusal(typed, Money::fromInt(3)), refusal);
}

void TestCardConvert::cardRefusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("assignments");
    QTest::addColumn<QString>("refusal");
    for (const QString& e : TestDb::engines()) {
        // Starts a row named after the engine and already filled with its first column, so the
        // callers stream only the assignments and the refusal. The reference return type is needed
        // because QTestData cannot be copied.
        auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(e + ": " + name)) << e; };
        // The last day counts in full. EndDay is midnight at the start of that day, so comparing
        // it with a full time would refuse the card for the rest of the day.
        row("valid on its last day") << "EndDay = '2025-06-11 00:00:00'" << "";
        // As the back office may write it: a date without a time.
        row("valid on its last day, a bare date") << "EndDay = '2025-06-11'" << "";
        row("valid for a year") << "EndDay = '2026-06-10'" << "";
        // Two faults at once fix the order of the checks: lost wins over paused, and in the next
        // row paused over unissued.
        row("lost before paused") << "LostDate = '2025-01-02', PauseTime = '2025-01-03'" << "该卡已挂失，不可以操作！";
        row("paused before unissued") << "PauseTime = '2025-01-03', ReplDay = NULL" << "该卡已暂停使用，不可以操作！";
        row("unissued") << "ReplDay = NULL" << "该卡未发行，不可以操作！";
        row("expired yesterday") << "EndDay = '2025-06-10 00:00:00'" << "该卡已过有效期，不可以操作!";
    }
}

// The checks in their order, at the query and again inside the
// conversion: nothing is written.
void TestCardConvert::cardRefusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, assignments);
    QFETCH(QString, refusal);
    ConvertVenue v(engine);
    v.set(assignments);
    // The unknown card is refused whatever the row sets. A card without a refusal gives an empty
    // optional, which value_or turns into the "" of the valid rows.
    QCOMPARE(ConvertCardRefusal(v.db(), "9999", Now).value_or(""), QString("此卡不存在"));
    QCOMPARE(ConvertCardRefusal(v.db(), Card, Now).value_or(""), refusal);
    if (refusal.isEmpty()) {
        // The conversion's own condition on the card agrees.
        QCOMPARE(WriteConversion(v.db(), Card, {choice(v.p01, "A", "1")}, "", "", "101", Now).amount, Money::fromInt(30));
        return;
    }
    // Taken after the row's assignments, so that only what the conversion itself writes could make
    // a difference.
    const QStringList before = v.snapshot();
    QVERIFY_THROWS_EXCEPTION(ConvertRefused,
                             WriteConversion(v.db(), Card, {choice(v.p01, "A", "1")}, "", "", "101", Now));
    QCOMPARE(v.snapshot(), before);
}

void TestCardConvert::checksBeforeWriting_data()
{
    QTest::addColumn<QString>("counts");   // P01,P03
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("affirmed");
    // The replies to the message boxes in the order they appear; calls of the affirm hook are
    // counted apart, in "dialogs".
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QString>("lastText");   // "" : no box at the end
    QTest::addColumn<QString>("authoriser"); // "-": nothing written

    const QString cashier = QString::number(TestVenue::CashierRole);
    const QString supervisor = QString::number(TestVenue::SupervisorRole);
    const QString ask = "是否要确认将项目兑换成金额？";
    QTest::newRow("nothing chosen") << "0,0" << "" << "" << "" << QList<int>{box::vbOK} << 0
                                    << ConvertNothingChosenText << "-";
    // P03 is worth 0 a unit, so 2 units give amount 0 and an extra question comes first. Accepting
    // it leads on to the usual question, hence two Yes answers in the next row.
    QTest::newRow("zero amount, declined") << "0,2" << "" << "" << "" << QList<int>{box::vbNo} << 0
                                           << "兑换金额金额为0，是否继续？" << "-";
    QTest::newRow("zero amount, accepted") << "0,2" << "" << "" << "" << QList<int>{box::vbYes, box::vbYes} << 0 << ask
                                           << "";
    // The supervisor role is set, yet the affirm hook is not called: the remark is checked before
    // the roles.
    QTest::newRow("quote before any role")
        << "1,0" << "他's" << supervisor << "" << QList<int>{box::vbOK} << 0 << "备注不能包括有引号" << "-";
    // The setting is a comma-separated list of roles. The cashier has one of them, so no dialog
    // opens and the cashier is recorded as authoriser.
    QTest::newRow("the cashier's role") << "1,0" << "" << supervisor + "," + cashier << "" << QList<int>{box::vbYes} << 0
                                        << ask << TestVenue::CashierCode;
    QTest::newRow("a supervisor") << "1,0" << "" << supervisor << TestVenue::SupervisorCode << QList<int>{box::vbYes}
                                  << 1 << ask << TestVenue::SupervisorCode;
    // Closing the dialog ends the conversion silently, without any box.
    QTest::newRow("dialog closed") << "1,0" << "" << supervisor << "" << QList<int>{} << 1 << "" << "-";
    // A returned user code is not enough: that user must also have one of the roles.
    QTest::newRow("a waiter confirms") << "1,0" << "" << supervisor << TestVenue::WaiterCode << QList<int>{box::vbOK}
                                       << 1 << "你无确认的权限" << "-";
    QTest::newRow("question declined") << "1,0" << "" << "" << "" << QList<int>{box::vbNo} << 0 << ask << "-";
}

void TestCardConvert::checksBeforeWriting()
{
    QFETCH(QString, counts);
    QFETCH(QString, remark);
    QFETCH(QString, roles);
    QFETCH(QString, affirmed);
    QFETCH(QList<int>, answers);
    QFETCH(int, dialogs);
    QFETCH(QString, lastText);
    QFETCH(QString, authoriser);
    ConvertVenue v("sqlite");
    SaveSystemSetup(v.db(), SetupMain, ConvertRolesSetting, roles);
    const QStringList before = v.snapshot();
    ScriptedBoxes boxes;
    for (int a : answers) boxes.answer(a);
    int calls = 0;
    const QStringList c = counts.split(',');
    const ConvertResult r =
        ConvertCardItems(v.db(), Card, ReadConvertItems(v.db(), Card), {choice(v.p01, "A", c[0]), choice(v.p03, "C", c[1])},
                         remark, hooks(affirmed, &calls));
    VERIFY_BOXES(boxes);
    QCOMPARE(calls, dialogs);
    if (lastText.isEmpty()) QVERIFY(boxes.shown().isEmpty());
    else QCOMPARE(boxes.last().text, lastText);
    // "-" means nothing was written, whereas an empty authoriser means a written record with
    // nobody named in it.
    if (authoriser == "-") {
        QVERIFY(r.outcome != ConvertResult::Done);
        QCOMPARE(v.snapshot(), before);
        return;
    }
    QCOMPARE(r.outcome, ConvertResult::Done);
    QCOMPARE(v.db().scalar("SELECT AuthorizeUser FROM Card_ItemConvertMoney WHERE ID = ?", {r.recordId}).toString(),
             authoriser);
}

// A negative count, alone or beside a good one, is refused before anything
// is written; so is a choice with no count above 0.
void TestCardConvert::negativeCountWritesNothing()
{
    QFETCH(QString, engine);
    ConvertVenue v(engine);
    const QStringList before = v.snapshot();
    // In the second case the good choice stands first, so a conversion that wrote row by row
    // without undoing it would show up in the snapshot.
    const struct {
        QVector<ConvertChoice> choices;
        QString refusal;
    } cases[] = {
        {{choice(v.p01, "A", "-1")}, QStringLiteral("兑换数不能小于0")},
        {{choice(v.p01, "A", "2"), choice(v.p02, "B", "-0.5")}, QStringLiteral("兑换数不能小于0")},
        {{choice(v.p01, "A", "0")}, ConvertNothingChosenText},
    };
    for (const auto& c : cases) {
        try {
            WriteConversion(v.db(), Card, c.choices, "", "", "101", Now);
            QFAIL("the conversion was written");
        } catch (const ConvertRefused& r) {
            QCOMPARE(r.message(), c.refusal);
        }
        QCOMPARE(v.snapshot(), before);
    }
}

// An item was used after the grid was read: the plain box says why and
// nothing is written.
void TestCardConvert::anItemChangedMeanwhileRollsBack()
{
    QFETCH(QString, engine);
    ConvertVenue v(engine);
    const QVector<ConvertItem> shown = ReadConvertItems(v.db(), Card);
    // Done after the grid was read, so shown still offers 0.5 units of P02 that the table no
    // longer has.
    v.db().exec("UPDATE Card_Item_Prices SET RemainNum = 0 WHERE ID = ?", {v.p02});
    const QStringList before = v.snapshot();
    ScriptedBoxes boxes;
    // Yes to the question, then OK to the box with the refusal: ConvertCardItems shows the refusal
    // and returns Refused instead of throwing.
    boxes.answer(box::vbYes).answer(box::vbOK);
    const ConvertResult r =
        ConvertCardItems(v.db(), Card, shown, {choice(v.p01, "A", "2"), choice(v.p02, "B", "0.5")}, "", hooks());
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, ConvertResult::Refused);
    QCOMPARE(boxes.last().text, ConvertChangedText);
    QCOMPARE(boxes.last().style, int(box::vbOKOnly));
    QCOMPARE(v.snapshot(), before);
}

// Both workstations chose the same 2 units and passed their checks: the
// first converts them, the second's transaction finds them gone and rolls
// back its other item too; the books hold one conversion.
void TestCardConvert::twoWorkstationsConvertTheSameUnits()
{
    QFETCH(QString, engine);
    ConvertVenue v(engine);
    // A second connection to the same database plays the other workstation.
    auto other = v.t.openAnother();
    const ConvertWrite first = WriteConversion(*other, Card, {choice(v.p01, "A", "2")}, "", "", "102", Now);
    QCOMPARE(first.amount, Money::fromInt(60));
    const QStringList afterFirst = v.snapshot();

    try {
        // P02 comes first on purpose: its half unit is still there, so the failure on P01 has to
        // undo work that could already have succeeded.
        WriteConversion(v.db(), Card, {choice(v.p02, "B", "0.5"), choice(v.p01, "A", "2")}, "", "", "101", Now);
        QFAIL("the second conversion went through");
    } catch (const ConvertRefused& r) {
        QCOMPARE(r.message(), ConvertChangedText);
        QVERIFY(r.plain());
    }
    QCOMPARE(v.snapshot(), afterFirst);
    // 100 + 60 from the first conversion. Had P02 been kept from the second one, its 22.5 would
    // show here.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT RemainNum FROM Cards"), QStringList{"160"});
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT RemainNum FROM Card_Item_Prices WHERE ID = ?", {v.p01}), QStringList{"0"});
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT COUNT(*) FROM Card_ItemConvertMoney"), QStringList{"1"});
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it
// for the slots to link.
QTEST_MAIN(TestCardConvert)
#include "tst_cardconvert.moc"
