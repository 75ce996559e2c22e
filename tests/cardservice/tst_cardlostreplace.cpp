// Replacing a lost VIP card by a blank one, on both engines: what the
// replacement writes (cards, ledgers, items, record, report), each refusal
// with nothing written, who authorises, card types, a failure at each write,
// and two workstations on the same cards.
#include "CaughtReceipts.h"
#include "CommitKeyRows.h"
#include "ReversalVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardLostReplace.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"

#include <QtTest>

using namespace cardservice;

namespace {

const QString Lost = ReversalVenue::Card;   // 100, gift 10, points 5
const QString Blank = QStringLiteral("9001");

LostReplaceHooks hooks(const QString& affirmed = {})
{
    LostReplaceHooks h;
    h.userCode = TestVenue::CashierCode;
    h.affirm = [affirmed] { return affirmed; };
    return h;
}

// A card never issued: no issue day, no balances.
void addBlank(ReversalVenue& v, const QString& no = Blank, const QString& type = "01")
{
    cardvenue::addCard(v.db(), no, type, "0", "0", {{"ReplDay", QVariant()}, {"StartDay", QVariant()}, {"EndDay", QVariant()}});
}

QStringList rows(ReversalVenue& v, const QString& sql, const QVariantList& params = {})
{
    return TestDb::rowsOf(v.db(), sql, params);
}

const QString CardsSql = QStringLiteral(
    "SELECT CardNo, CardType, ClientName, PassWord, RemainNum, GiftMoney, JiFen, LostReason FROM Cards "
    "WHERE CardNo IN ('8001', '9001') ORDER BY CardNo");
const QString LedgerSql = QStringLiteral(
    "SELECT CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, Use_CardPriceMoney, Use_BrokeMoney, "
    "Gain_Money, Gain_GiftMoney, Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, Remark, RecvUser "
    "FROM Card_UseList ORDER BY ID");

// Everything a replacement may touch, its key included, to show that
// nothing was.
QStringList snapshot(ReversalVenue& v)
{
    QStringList out;
    for (const char* t : {"Cards", "Card_UseList", "Card_LostReplace", "Card_Item_Prices", "Card_Item_UseList"})
        for (const db::Row& r : v.db().query(QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(t)))
            for (int i = 0; i < r.size(); ++i) out << r.value(i).toString();
    return out + commitkeyrows::all(v.db());
}

} // namespace

class TestCardLostReplace : public QObject {
    Q_OBJECT
private slots:
    void replaces_data() { ENGINE_DATA(); }
    void replaces();
    void refusals_data();
    void refusals();
    void authorisation_data();
    void authorisation();
    void otherTypeWhenAllowed_data() { ENGINE_DATA(); }
    void otherTypeWhenAllowed();
    void aFailedWriteLeavesNothing_data() { ENGINE_DATA(); }
    void aFailedWriteLeavesNothing();
    void twoWorkstations_data() { ENGINE_DATA(); }
    void twoWorkstations();
};

// The holder, balances and items move; the lost card keeps its row emptied,
// its items with no uses left, and names its successor; the ledgers show
// the move; the record is the one printed.
void TestCardLostReplace::replaces()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    addBlank(v);
    v.db().exec("UPDATE Cards SET RemainNum = -3 WHERE CardNo = ?", {Blank});   // negative balances are taken
    v.db().exec("UPDATE Cards SET ClientName = '张三', PassWord = 'abc', Birthday = '1980-02-29 00:00:00', ClientSex = 1, "
                "LostDate = '2026-01-01 00:00:00', LostReason = '挂失' WHERE CardNo = ?",
                {Lost});
    const qint64 a = cardvenue::addCardItem(v.db(), Lost, "P01", false, "3", "90");
    const qint64 b = cardvenue::addCardItem(v.db(), Lost, "P02", true, "0", "0");   // used up: still moved
    // Another record first, so the report must select its own.
    v.db().exec("INSERT INTO Card_LostReplace (SourceCardNo, TagCardNo) VALUES ('x', 'y')");

    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    int done = 0;
    LostReplaceHooks h = hooks();
    h.done = [&] {
        ++done;
        QVERIFY(receipts.shown.isEmpty());
    };
    const LostReplaceResult r = RunLostReplace(v.db(), {Lost, Blank, "  换新卡 "}, h);
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, LostReplaceResult::Done);
    QCOMPARE(done, 1);
    QCOMPARE(boxes.texts(), (QStringList{"是否确认将遗失卡 8001 更换为 9001？", "操作成功"}));
    QCOMPARE(boxes.shown().first().defaultButton(), 1);

    QCOMPARE(rows(v, CardsSql), (QStringList{"8001|01|张三|abc|0|0|0|遗失补卡至9001", "9001|01|张三|abc|100|10|5|null"}));
    QCOMPARE(rows(v, "SELECT ClientSex, Birthday, ReplDay, StartDay, EndDay FROM Cards WHERE CardNo = ?", {Blank}),
             rows(v, "SELECT ClientSex, Birthday, ReplDay, StartDay, EndDay FROM Cards WHERE CardNo = ?", {Lost}));
    const QString time = v.db().scalar("SELECT ModiTime FROM Card_LostReplace WHERE ID = ?", {r.replaceId}).toString();
    QCOMPARE(v.db().scalar("SELECT LostDate FROM Cards WHERE CardNo = ?", {Lost}).toString(), time);
    QCOMPARE(rows(v, LedgerSql),
             (QStringList{"9001|0|遗失补卡|0|0|0|0|0|100|10|5|100|10|5|由8001补卡转入|101",
                          "8001|0|遗失补卡|0|0|0|0|0|-100|-10|-5|0|0|0|遗失补卡至9001|101"}));
    QCOMPARE(v.count("Card_UseList", "RecvTime = ?", {time}), 2);
    QCOMPARE(rows(v, "SELECT SourceCardNo, TagCardNo, VirementMoney, VirementGiftMoney, VirementJiFen, Remark, "
                     "AuthorizeUser, UserCode FROM Card_LostReplace WHERE ID = ?",
                  {r.replaceId}),
             QStringList{"8001|9001|100|10|5|换新卡||101"});

    QCOMPARE(rows(v, "SELECT CardNo, PriceID, FreeBL, AllNum, ItemMoney, RemainNum, ExpireDate FROM Card_Item_Prices "
                     "ORDER BY ID"),
             (QStringList{"8001|P01|0|3|90|0|null", "8001|P02|1|0|0|0|null", "9001|P01|0|3|90|3|null",
                          "9001|P02|1|0|0|0|null"}));
    const QStringList newIds = rows(v, "SELECT ID FROM Card_Item_Prices WHERE CardNo = ? ORDER BY ID", {Blank});
    QCOMPARE(rows(v, "SELECT CardNO, PriceType, PriceID, FreeBL, GainNum, RemainNum, Last_RemainNum, BillID, BillCode, "
                     "CardItem_ID, UserCode FROM Card_Item_UseList ORDER BY ID"),
             (QStringList{QString("8001|保健|P01|0|-3|0|3|0|遗失补卡|%1|101").arg(a),
                          QString("9001|保健|P01|0|3|3|0|0|遗失补卡|%1|101").arg(newIds[0]),
                          QString("8001|保健|P02|1|0|0|0|0|遗失补卡|%1|101").arg(b),
                          QString("9001|保健|P02|1|0|0|0|0|遗失补卡|%1|101").arg(newIds[1])}));
    QCOMPARE(v.count("Card_Item_UseList", "ModiTime = ?", {time}), 4);

    QVERIFY(r.printed);
    QCOMPARE(receipts.shown.size(), 1);
    for (const QString& part : {"单号：" + QString::number(r.replaceId), QString("遗失卡号：8001"), QString("补卡卡号：9001"),
                                QString("持卡人：张三"), QString("转入金额：100"), QString("备注：换新卡"),
                                "收银员：" + TestVenue::CashierName})
        QVERIFY2(receipts.shown.first().contains(part), qPrintable(part + " in\n" + receipts.shown.first()));

    // The emptied lost card can be replaced again: holder data, no values.
    addBlank(v, "9002");
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(RunLostReplace(v.db(), {Lost, "9002", ""}, hooks()).outcome, LostReplaceResult::Done);
    VERIFY_BOXES(boxes);
    QCOMPARE(rows(v, "SELECT ClientName, RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = '9002'"),
             QStringList{"张三|0|0|0"});
    QCOMPARE(v.count("Card_Item_Prices", "CardNo = '9002' AND RemainNum = 0"), 2);
}

// Each refusal, in its box, and nothing written.
void TestCardLostReplace::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("lost");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("asked");   // the question comes before the refusal
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    const QString none = "SELECT 1";
    const QString caption = LostReplaceCaption;
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no lost card") << none << "" << Blank << false << "遗失卡号与补卡卡号均不能为空" << caption;
        TestDb::newRow(e, "no replacement") << none << Lost << " " << false << "遗失卡号与补卡卡号均不能为空" << caption;
        TestDb::newRow(e, "unknown lost card") << none << "7777" << Blank << true << "遗失卡号非法！" << "提示";
        TestDb::newRow(e, "quote in the lost number") << none << "80'01" << Blank << true << "遗失卡号非法！" << "提示";
        TestDb::newRow(e, "lost card never issued") << "UPDATE Cards SET ReplDay = NULL WHERE CardNo = '8001'" << Lost
                                                    << Blank << true << "8001 卡并未登记，不可以使用！" << "提示";
        TestDb::newRow(e, "lost card pre-authorised") << "UPDATE Cards SET LockMoney = 20 WHERE CardNo = '8001'" << Lost
                                                      << Blank << true << "8001 已经有预授权额度，请取消后再操作！"
                                                      << "提示";
        TestDb::newRow(e, "unknown replacement") << none << Lost << "7777" << true << "补卡卡号非法！" << "提示";
        TestDb::newRow(e, "the same card") << none << Lost << Lost << true << "8001 已经发行，不可以使用！" << "提示";
        TestDb::newRow(e, "replacement lost") << "UPDATE Cards SET LostDate = '2026-01-01' WHERE CardNo = '9001'" << Lost
                                              << Blank << true << "9001 已挂失，不可以再使用" << "提示";
        TestDb::newRow(e, "replacement issued") << none << Lost << "8002" << true << "8002 已经发行，不可以使用！" << "提示";
        TestDb::newRow(e, "replacement with points") << "UPDATE Cards SET JiFen = 1 WHERE CardNo = '9001'" << Lost
                                                     << Blank << true << "9001 余额或积分大于0，不可以使用！" << "提示";
        TestDb::newRow(e, "replacement with an item")
            << "INSERT INTO Card_Item_Prices (CardNo, PriceID, RemainNum) VALUES ('9001', 'P01', 0)" << Lost << Blank
            << true << "9001 已有划卡或赠送项目，不可以使用！" << "提示";
        TestDb::newRow(e, "another card type") << "UPDATE Cards SET CardType = '02' WHERE CardNo = '9001'" << Lost
                                               << Blank << true << "两张卡的卡类型不相同，不允许操作！" << caption;
    }
}

void TestCardLostReplace::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(QString, lost);
    QFETCH(QString, target);
    QFETCH(bool, asked);
    QFETCH(QString, message);
    QFETCH(QString, title);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    addBlank(v);
    v.db().exec(setup);
    GetSystemSetup(v.db(), "收银", LostReplaceRolesSetting, QString());
    GetSystemSetup(v.db(), "收银", LostReplaceTypeSetting, "否");
    const QStringList before = snapshot(v);

    ScriptedBoxes boxes;
    if (asked) boxes.answer(box::vbYes);
    boxes.answer(box::vbOK);
    QCOMPARE(RunLostReplace(v.db(), {lost, target, ""}, hooks()).outcome, LostReplaceResult::Refused);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(boxes.last().title, title);
    QVERIFY(snapshot(v) == before);
    QVERIFY(receipts.shown.isEmpty());
}

void TestCardLostReplace::authorisation_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("affirmed");
    QTest::addColumn<int>("answer");   // to the question, when asked
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("authoriser");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no list") << "" << "" << int(box::vbYes) << int(LostReplaceResult::Done) << "";
        TestDb::newRow(e, "cashier listed") << " 1, 2" << "" << int(box::vbYes) << int(LostReplaceResult::Done) << "101";
        TestDb::newRow(e, "supervisor") << "2" << "901" << int(box::vbYes) << int(LostReplaceResult::Done) << "901";
        TestDb::newRow(e, "dialog closed") << "2" << "" << 0 << int(LostReplaceResult::Cancelled) << "";
        TestDb::newRow(e, "waiter") << "2" << "301" << 0 << int(LostReplaceResult::Refused) << "";
        TestDb::newRow(e, "answered No") << "" << "" << int(box::vbNo) << int(LostReplaceResult::Cancelled) << "";
    }
}

void TestCardLostReplace::authorisation()
{
    QFETCH(QString, engine);
    QFETCH(QString, roles);
    QFETCH(QString, affirmed);
    QFETCH(int, answer);
    QFETCH(int, outcome);
    QFETCH(QString, authoriser);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    addBlank(v);
    SaveSystemSetup(v.db(), "收银", LostReplaceRolesSetting, roles);

    ScriptedBoxes boxes;
    if (answer) boxes.answer(answer);
    if (outcome != LostReplaceResult::Cancelled) boxes.answer(box::vbOK);
    const LostReplaceResult r = RunLostReplace(v.db(), {Lost, Blank, ""}, hooks(affirmed));
    VERIFY_BOXES(boxes);
    QCOMPARE(int(r.outcome), outcome);
    if (outcome == LostReplaceResult::Refused) QCOMPARE(boxes.texts(), QStringList{"你无确认的权限"});
    if (outcome != LostReplaceResult::Done) {
        QCOMPARE(v.count("Card_LostReplace"), 0);
        QCOMPARE(v.money("RemainNum"), QString("100"));
        return;
    }
    QCOMPARE(rows(v, "SELECT AuthorizeUser FROM Card_LostReplace WHERE ID = ?", {r.replaceId}), QStringList{authoriser});
}

// With "是" the replacement card takes the lost card's type.
void TestCardLostReplace::otherTypeWhenAllowed()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    addBlank(v, Blank, "02");
    SaveSystemSetup(v.db(), "收银", LostReplaceTypeSetting, "是");
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(RunLostReplace(v.db(), {Lost, Blank, ""}, hooks()).outcome, LostReplaceResult::Done);
    VERIFY_BOXES(boxes);
    QCOMPARE(rows(v, "SELECT CardType, RemainNum FROM Cards WHERE CardNo = ?", {Blank}), QStringList{"01|100"});
}

// A failure injected at each write in turn leaves no trace; the cashier
// reads why. Then it goes through.
void TestCardLostReplace::aFailedWriteLeavesNothing()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    addBlank(v);
    cardvenue::addCardItem(v.db(), Lost, "P01", false, "3", "90");
    GetSystemSetup(v.db(), "收银", LostReplaceRolesSetting, QString());
    const QStringList before = snapshot(v);
    int failAt = 0, writes = 0;
    QStringList failed;
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s == "COMMIT";
        if (!write || ++writes != failAt) return;
        failed << sql.section(u' ', 0, 2);
        throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    LostReplaceResult r;
    for (failAt = 1; failAt < 20; ++failAt) {
        writes = 0;
        ScriptedBoxes boxes;
        boxes.answer(box::vbYes).answer(box::vbOK);
        r = RunLostReplace(v.db(), {Lost, Blank, ""}, hooks());
        VERIFY_BOXES(boxes);
        if (r.outcome == LostReplaceResult::Done) break;
        QCOMPARE(r.outcome, LostReplaceResult::Failed);
        QCOMPARE(boxes.last().text, QString("系统出错，操作未能完成！原因:\n注入的故障"));
        QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
        QVERIFY2(snapshot(v) == before, qPrintable(QString("a trace after failing at write %1").arg(failAt)));
    }
    v.db().setStatementObserver({});
    QCOMPARE(r.outcome, LostReplaceResult::Done);
    QCOMPARE(failed.size(), 13);
    QCOMPARE(failed.at(11), commitkeyrows::Insert);
    QCOMPARE(failed.last(), QString("COMMIT"));
    QCOMPARE(rows(v, "SELECT CardNo, RemainNum FROM Card_Item_Prices ORDER BY ID"), (QStringList{"8001|0", "9001|3"}));
}

// Two workstations: two replacements onto one blank card (one wins, the
// other is told the card is issued now); a spend and a pre-authorisation of
// the lost card after the checks (the values moved are those at the move,
// a pre-authorised card stays).
void TestCardLostReplace::twoWorkstations()
{
    QFETCH(QString, engine);
    if (engine == QStringLiteral("sqlite")) QSKIP("one SQLite file serves one workstation");
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    auto other = v.t.openAnother();
    addBlank(v);
    GetSystemSetup(v.db(), "收银", LostReplaceRolesSetting, QString());

    // Between my checks and my transaction the other workstation replaces
    // 8002 onto the same blank card.
    bool ran = false;
    LostReplaceResult theirs;
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (ran || !TestDb::locksRows(v.db(), sql)) return;
        ran = true;
        theirs = RunLostReplace(*other, {"8002", Blank, ""}, hooks());
    });
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);                      // my question
    boxes.answer(box::vbYes).answer(box::vbOK);    // the other's whole replacement
    boxes.answer(box::vbOK);                       // my refusal
    QCOMPARE(RunLostReplace(v.db(), {Lost, Blank, ""}, hooks()).outcome, LostReplaceResult::Refused);
    v.db().setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(ran);
    QCOMPARE(theirs.outcome, LostReplaceResult::Done);
    QCOMPARE(boxes.last().text, QString("9001 已经发行，不可以使用！"));
    QCOMPARE(rows(v, "SELECT CardNo, RemainNum, LostReason FROM Cards WHERE CardNo IN ('8001', '8002', '9001') ORDER BY CardNo"),
             (QStringList{"8001|100|null", "8002|0|遗失补卡至9001", "9001|500|null"}));
    QCOMPARE(v.count("Card_LostReplace"), 1);
    QCOMPARE(v.count("Card_UseList", "CardNo = '8001'"), 0);

    // A pre-authorisation of the lost card after the checks keeps it.
    addBlank(v, "9002");
    // The other workstation runs `sql` at my first write.
    bool raced = false;
    const auto raceAt = [&](const QString& sql) {
        raced = false;
        v.db().setStatementObserver([&, sql](const QString& s, const QVariantList&) {
            if (raced || !TestDb::locksRows(v.db(), s)) return;
            raced = true;
            other->exec(sql);
        });
    };
    raceAt("UPDATE Cards SET LockMoney = 20 WHERE CardNo = '8001'");
    boxes.answer(box::vbYes).answer(box::vbOK);
    const LostReplaceResult locked = RunLostReplace(v.db(), {Lost, "9002", ""}, hooks());
    v.db().setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(raced);
    QCOMPARE(locked.outcome, LostReplaceResult::Refused);
    QCOMPARE(boxes.last().text, QString("8001 已经有预授权额度，请取消后再操作！"));
    QCOMPARE(v.count("Card_LostReplace"), 1);

    // A spend of the lost card after the checks: the balance at the move
    // goes over, the ledgers agree with it.
    v.db().exec("UPDATE Cards SET LockMoney = 0 WHERE CardNo = '8001'");
    raceAt("UPDATE Cards SET RemainNum = RemainNum - 30 WHERE CardNo = '8001'");
    boxes.answer(box::vbYes).answer(box::vbOK);
    const LostReplaceResult spent = RunLostReplace(v.db(), {Lost, "9002", ""}, hooks());
    v.db().setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(raced);
    QCOMPARE(spent.outcome, LostReplaceResult::Done);
    QCOMPARE(rows(v, "SELECT CardNo, RemainNum FROM Cards WHERE CardNo IN ('8001', '9002') ORDER BY CardNo"),
             (QStringList{"8001|0", "9002|70"}));
    QCOMPARE(rows(v, "SELECT CardNo, Gain_Money, Cu_CardMoney FROM Card_UseList WHERE CardNo IN ('8001', '9002') ORDER BY ID"),
             (QStringList{"9002|70|70", "8001|-70|0"}));
    QCOMPARE(rows(v, "SELECT VirementMoney FROM Card_LostReplace WHERE ID = ?", {spent.replaceId}), QStringList{"70"});
}

QTEST_MAIN(TestCardLostReplace)
#include "tst_cardlostreplace.moc"
