// Collecting a contract company's receivables and reversing a collection:
// what each writes, every refusal, failures at each write, the hour limit,
// two workstations at once, and a commit lost or told as not known on
// PostgreSQL.
#include "CommitKeyRows.h"
#include "CommitRelay.h"
#include "FailEachWrite.h"
#include "KeptCommitTable.h"
#include "TwoStations.h"
#include "tst_collection_venue.h"

#include "accounts/CollectionReversal.h"
#include "accounts/windows/RegisterAccountWindows.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace accounts;

namespace {


// Tests collecting a company's receivables and reversing a collection, from the questions on
// screen down to the rows written. CheckCollection asks and returns a plan or nothing, and
// WriteCollection writes that plan, so a test can change the database between the two;
// ReverseCollection asks and WriteReversal writes in the same way. Times are passed in as text
// built from the fixed T0 (2026-03-15 10:00:00), which makes hour limits exact. Most refusals are
// proved by comparing a snapshot from before with one from after. The last tests need PostgreSQL,
// for two connections at once or for a relay that breaks the connection at COMMIT.
QString minutesAfter(const QString& t, int minutes)
{
    // Input and result share one format, so the result compares directly with stored times. 91
    // minutes after 10:00:00 gives 11:31:00, and passing midnight moves the date. Text in another
    // format gives an empty string.
    return QDateTime::fromString(t, "yyyy-MM-dd HH:mm:ss").addSecs(minutes * 60).toString("yyyy-MM-dd HH:mm:ss");
}

} // namespace

// Each test builds its own CollectVenue, so the slots do not depend on one another's rows. Tests
// with an engine column run on each engine TestDb lists; the three at the end have none because
// they work on PostgreSQL alone, and prefill needs no database.
class TestCollection : public QObject {
    Q_OBJECT
private slots:
    // The receipt's offer of a collection found in.
    void initTestCase() { RegisterCollectionWindows(); }
    void collect_data();
    void collect();
    void restrictedMethods_data() { ENGINE_DATA(); }
    void restrictedMethods();
    void refusals_data();
    void refusals();
    void cardChoice_data();
    void cardChoice();
    void prefill();
    void cardValidThroughItsEndDay_data();
    void cardValidThroughItsEndDay();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
    void reversal_data() { ENGINE_DATA(); }
    void reversal();
    void reversalOfOneOfTwoInOneSecond_data();
    void reversalOfOneOfTwoInOneSecond();
    void reversalHoursAndRoles_data() { ENGINE_DATA(); }
    void reversalHoursAndRoles();
    void reversalList_data() { ENGINE_DATA(); }
    void reversalList();
    void twoWorkstations_data();
    void twoWorkstations();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

void TestCollection::collect_data()
{
    QTest::addColumn<QString>("engine");
    // Empty when the card pays the whole amount. The parts, together with balance and gift, come
    // to 180 in each row.
    QTest::addColumn<QString>("splitText");   // "code:amount,…"
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("gift");
    QTest::addColumn<QStringList>("lines");   // Other_RecvList: code|cy|left
    QTest::addColumn<QString>("breakdown");
    QTest::addColumn<QString>("paidBy");      // RecvPayment
    // The movement comes first, when there is one, then the card itself as number, balance, gift
    // money and points. A payment without the card therefore expects one entry, with the starting
    // 200, 60 and 5.
    QTest::addColumn<QStringList>("card");    // Card_UseList + Cards
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "cash") << "01:180" << "" << "" << QStringList{"01|180|180"} << "现金(180) ；" << "现金"
                                  << QStringList{"8001|200|60|5"};
        TestDb::newRow(e, "split") << "01:100.5,02:79.5" << "" << ""
                                   << QStringList{"01|100.5|100.5", "02|79.5|79.5"} << "现金(100.5) ；银行卡(79.5) ；"
                                   << "现金、银行卡" << QStringList{"8001|200|60|5"};
        // 150 + 30 = 180 with no split at all. The card goes from 200 to 50 and its gift money
        // from 60 to 30, the points stay 5, and the two parts become separate lines under 08 and
        // 09.
        TestDb::newRow(e, "card balance and gift money") << "" << "150" << "30"
                                                         << QStringList{"08|150|150", "09|30|30"}
                                                         << "贵宾卡付款(150) ；贵宾卡赠送金额(30) ；"
                                                         << "贵宾卡付款、贵宾卡赠送金额"
                                                         << QStringList{"8001|挂帐支付|150|30|50|30|5", "8001|50|30|5"};
        // Gift money is left empty, so there is no 09 line and the movement carries 0 for it: 200
        // - 80 = 120, gift money still 60.
        TestDb::newRow(e, "split and card") << "02:100" << "80" << "" << QStringList{"02|100|100", "08|80|80"}
                                            << "银行卡(100) ；贵宾卡付款(80) ；" << "银行卡、贵宾卡付款"
                                            << QStringList{"8001|挂帐支付|80|0|120|60|5", "8001|120|60|5"};
    }
}

// All three charges (180) collected: one collection, its lines, the card's
// debit with the balances it left, the charges marked with the collection.
void TestCollection::collect()
{
    QFETCH(QString, engine);
    QFETCH(QString, splitText);
    QFETCH(QString, balance);
    QFETCH(QString, gift);
    QFETCH(QStringList, lines);
    QFETCH(QString, breakdown);
    QFETCH(QString, paidBy);
    QFETCH(QStringList, card);
    CollectVenue v(engine);
    QMap<QString, QString> split;
    // "01:100.5,02:79.5" becomes {01: 100.5, 02: 79.5}. Skipping empty parts makes the empty text
    // an empty map rather than one entry with an empty code.
    for (const QString& part : splitText.split(',', Qt::SkipEmptyParts)) split.insert(part.section(':', 0, 0), part.section(':', 1));
    v.split(split);
    // A card is named only when it pays something, because a chosen card that pays nothing is
    // itself refused.
    const QString cardNo = balance.isEmpty() && gift.isEmpty() ? QString() : CollectVenue::Card;
    const CollectionResult r = v.collect(v.form(3, cardNo, balance, gift), v.dialogs());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(r.breakdown, breakdown);
    QCOMPARE(v.rows("SELECT ContractID, ARMoney, RecvUser, RecvTime, RecvRemark, CancelTime FROM Contract_ARRecv WHERE ID = ?", {r.id}),
             QStringList{QString::number(v.company) + "|180|101|" + CollectVenue::T0 + "||null"});
    QStringList written;
    // Read in ID order, so the lines must also have been written in the expected order: split
    // first, then card balance, then gift money.
    for (const QString& l : v.rows("SELECT SourceID, RecvType, CurrencyID, RecvUser, RecvTime, AuthUser, PayMentCode, Cy_Money, Left_Money "
                                   "FROM Other_RecvList ORDER BY ID")) {
        // The first six fields are the same for each line and are checked here; the rest, code and
        // amounts, differ and are gathered for one comparison. A null AuthUser means that no
        // supervisor was needed.
        QCOMPARE(l.section('|', 0, 5), QString::number(r.id) + "|合约单位挂帐收款|1|101|" + CollectVenue::T0 + "|null");
        written << l.section('|', 6);
    }
    QCOMPARE(written, lines);
    // Each of the three charges names all the methods of the collection, not a share of its own.
    QCOMPARE(v.rows("SELECT RecvID, RecvPayment, RecvUser, RecvTime, RecvRemark FROM Contract_ARList ORDER BY ID"),
             QStringList(3, QString::number(r.id) + "|" + paidBy + "|101|" + CollectVenue::T0 + "|"));
    // The conditions on user, time and remark are part of the test: a movement written with other
    // values would not be found and the list would be one entry short.
    QCOMPARE(v.rows("SELECT CardNo, BillCode, Use_CardMoney, Use_GiftMoney, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen FROM Card_UseList "
                    "WHERE BillID = 0 AND RecvUser = '101' AND RecvTime = ? AND ReMark = '合约单位：星海贸易公司'",
                    {CollectVenue::T0}) +
                 v.rows("SELECT CardNo, RemainNum, GiftMoney, JiFen FROM Cards"),
             card);
    // A collected charge must no longer be offered for collecting.
    QVERIFY(LoadARList(v.db(), v.company).isEmpty());
}

// Two restricted methods whose lists both hold the supervisor's role: one
// supervisor dialog, both lines carry the supervisor; a supervisor without
// the role or a closed dialog ends the command with nothing written.
void TestCollection::restrictedMethods()
{
    QFETCH(QString, engine);
    CollectVenue v(engine);
    // 100 + 80 covers the 180 due, so the split itself gives no ground for refusal and only the
    // restriction is at work.
    v.split({{CollectVenue::Signed, "100"}, {CollectVenue::Free, "80"}});
    {
        ScriptedBoxes boxes;
        // Answers for two runs in a row: Yes, the notice and the refusal for the waiter, then Yes
        // and the notice for the closed dialog, which ends without a further box.
        boxes.answer(box::vbYes).answer(box::vbOK).answer(box::vbOK).answer(box::vbYes).answer(box::vbOK);
        int asked = 0;
        QVERIFY(!CheckCollection(v.db(), v.form(3), v.dialogs({TestVenue::WaiterCode}, &asked), CollectVenue::Today));
        // The first text is the question whether to collect and is left out of the comparison.
        QCOMPARE(boxes.texts().mid(1), (QStringList{"付款方式：签单 需要授权才可以操作,点击“确定”后授权刷卡。", "你无确认的权限"}));
        asked = 0;
        QVERIFY(!CheckCollection(v.db(), v.form(3), v.dialogs({}, &asked), CollectVenue::Today));
        // The closed dialog ends the command at the first method; the second is not asked about.
        QCOMPARE(asked, 1);
        VERIFY_BOXES(boxes);
    }
    int asked = 0;
    ScriptedBoxes boxes;
    // One notice is scripted although two methods are restricted, since the first supervisor's
    // role also covers the second method.
    boxes.answer(box::vbYes).answer(box::vbOK);
    const std::optional<CollectionPlan> plan =
        CheckCollection(v.db(), v.form(3), v.dialogs({TestVenue::SupervisorCode}, &asked), CollectVenue::Today);
    QVERIFY(plan);
    QCOMPARE(asked, 1);
    VERIFY_BOXES(boxes);
    QVERIFY(WriteCollection(v.db(), *plan, CollectVenue::T0, CollectVenue::Today).ok);
    // The supervisor's code 901 stands on both lines, although only one of the methods brought up
    // the dialog.
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money, AuthUser FROM Other_RecvList ORDER BY PayMentCode"),
             (QStringList{"03|100|901", "04|80|901"}));
}

void TestCollection::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");   // "" = ended silently
    // The names are keys as well as row titles: refusals() chooses what to spoil by comparing
    // them. A renamed case matches no branch there, leaves the form valid and fails, so both
    // places must change together.
    const QList<QPair<const char*, QString>> cases{
        {"nothing ticked", "必须选择要收款的挂帐记录"},
        {"card chosen, nothing from it", "当前选择了贵宾卡但未使用该卡付款，请将该卡取消后再操作！"},
        {"balance not a number", "卡余额支付格式非法"},
        {"gift money below 0", "赠送金额支付不能小于0"},
        {"question answered No", ""},
        {"split grid disagrees", "发现“付款方式及币种分配表有误，请退出后重来！"},
        {"split short of the amount", "付款表与收款金额不相同!"},
        {"split negative", "指定的付款方式合计不能为负数!"},
        {"charge collected meanwhile", ChargeChangedText("B002")},
        {"charge amount changed", ChargeChangedText("B001")},
        {"no split rows", "付款表有误，请重新操作!"},
        {"card lost meanwhile", CardChangedText},
        {"card expired", CardChangedText},
        {"card short of gift money", CardShortText},
        {"no balance method", "用卡金额付款时，必须在收款方式中增加“贵宾卡付款”才可收款！"},
        {"no gift method", "用卡金额付款时，必须在收款方式中增加“贵宾卡赠送金额”才可收款！"},
    };
    for (const QString& e : TestDb::engines())
        for (const auto& c : cases) TestDb::newRow(e, c.first) << QString::fromUtf8(c.first) << c.second;
}

// Each check of the confirmation refuses with its message and writes nothing.
void TestCollection::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, what);
    QFETCH(QString, message);
    CollectVenue v(engine);
    // The starting point is a valid collection, three charges and 180 in cash. Each case then
    // spoils one thing, so the message can only come from that.
    v.split({{TestVenue::Cash, "180"}});
    CollectionForm f = v.form(3);
    CollectionDialogs d = v.dialogs();
    QDate today = CollectVenue::Today;
    // These four are faults of the input and are refused before the question. The others are found
    // after it is answered Yes, so their script needs one more answer.
    const bool asks = !QStringList{"nothing ticked", "card chosen, nothing from it", "balance not a number",
                                   "gift money below 0"}.contains(what);
    // Lowers the cash by what the card pays, so the sum stays 180 and the total check does not
    // hide the fault under test. For 100 and 10 the cash becomes 70.
    auto useCard = [&](const QString& balance, const QString& gift) {
        v.split({{TestVenue::Cash, Money::fromInt(180).operator-(Money::parse(balance) + Money::parse(gift)).toString()}});
        f.cardNo = CollectVenue::Card;
        f.cardPayText[0] = balance;
        f.cardPayText[1] = gift;
    };
    // Branches that need several steps join them with commas, as the chain has no braces. Some
    // values sit just past a limit: 179.99 is a cent short of 180, and 60.01 a cent more than the
    // card's gift money. In the negative case 200 from the card and -20 in cash still make 180, so
    // only the sign is wrong.
    if (what == "nothing ticked") f = v.form(0);
    else if (what == "card chosen, nothing from it") useCard("0", "");
    else if (what == "balance not a number") useCard("12a", "1");
    else if (what == "gift money below 0") useCard("10", "-5");
    else if (what == "split grid disagrees") d.checkData = [] { return false; };
    else if (what == "split short of the amount") v.split({{TestVenue::Cash, "179.99"}});
    else if (what == "split negative") useCard("200", "0"), v.split({{TestVenue::Cash, "-20"}}), f.cardPayText[1] = "0";
    else if (what == "charge collected meanwhile") v.db().exec("UPDATE Contract_ARList SET RecvTime = ? WHERE BillCode = 'B002'", {CollectVenue::T0});
    else if (what == "charge amount changed") v.db().exec("UPDATE Contract_ARList SET ARMoney = 101 WHERE BillCode = 'B001'");
    else if (what == "no split rows") v.db().exec("DELETE FROM Recv_Temp_MultiPC");
    else if (what == "card lost meanwhile") useCard("100", ""), v.db().exec("UPDATE Cards SET LostDate = ?", {CollectVenue::T0});
    else if (what == "card expired") useCard("100", ""), today = QDate(2100, 1, 1);
    else if (what == "card short of gift money") useCard("100", "60.01");
    else if (what == "no balance method") useCard("100", ""), v.db().exec("DELETE FROM PayMents WHERE PayMentCode = '08'");
    else if (what == "no gift method") useCard("100", "10"), v.db().exec("DELETE FROM PayMents WHERE PayMentCode = '09'");
    // With the rows deleted the total would no longer match and that check would answer first. A
    // fixed 180 lets the command get as far as the missing rows.
    if (what == "no split rows" && f.cardNo.isEmpty()) d.splitTotal = [] { return Money::fromInt(180); };

    // Taken after the case has changed the data, so the comparison at the end shows only what the
    // check itself wrote.
    const QString before = v.snapshot();
    ScriptedBoxes boxes;
    // Order matters: the question is answered first, the refusal's box after it. A silent end has
    // no second answer.
    if (asks) boxes.answer(what == "question answered No" ? box::vbNo : box::vbYes);
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    QVERIFY(!CheckCollection(v.db(), f, d, today));
    VERIFY_BOXES(boxes);
    if (!message.isEmpty()) {
        QCOMPARE(boxes.last().text, message);
        QCOMPARE(boxes.last().title, CollectionCaption);
    }
    QCOMPARE(v.snapshot(), before);
}

void TestCollection::cardChoice_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("column");     // a column of the card set first
    // An invalid QVariant is written as NULL. With an empty column name the value is not used and
    // the card stays as the venue made it.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("taken");
    const QVariant none;
    for (const QString& e : TestDb::engines()) {
        // The blanks around the number must be trimmed, or the card would not be found.
        TestDb::newRow(e, "plain card") << " 8001 " << "" << none << QStringList() << QStringList() << true;
        TestDb::newRow(e, "empty number") << " " << "" << none << QStringList() << QStringList{"请选择贵宾卡号！"} << false;
        TestDb::newRow(e, "quote") << "80'1" << "" << none << QStringList() << QStringList{"贵宾卡号非法！"} << false;
        TestDb::newRow(e, "unknown") << "9999" << "" << none << QStringList() << QStringList{"贵宾卡号非法！"} << false;
        TestDb::newRow(e, "lost") << "8001" << "LostDate" << QVariant("2026-03-01 00:00:00") << QStringList()
                                  << QStringList{"8001 已挂失，不可以再使用"} << false;
        TestDb::newRow(e, "paused") << "8001" << "PauseTime" << QVariant("2026-03-01 00:00:00") << QStringList()
                                    << QStringList{"8001 已暂停使用，不可以再使用"} << false;
        // With the day fixed at 2026-03-15, this row and the next lie on either side of the limit:
        // the 14th has ended, the 15th is still valid all day.
        TestDb::newRow(e, "ended yesterday") << "8001" << "EndDay" << QVariant("2026-03-14 00:00:00") << QStringList()
                                             << QStringList{"8001 卡有效使用期已过，不可以再使用！"} << false;
        TestDb::newRow(e, "ends today") << "8001" << "EndDay" << QVariant("2026-03-15 00:00:00") << QStringList()
                                        << QStringList() << true;
        TestDb::newRow(e, "no end day") << "8001" << "EndDay" << none << QStringList() << QStringList() << true;
        // A card without ReplDay counts as not registered and is refused, while one without EndDay
        // is accepted: NULL means something different in the two columns.
        TestDb::newRow(e, "never registered") << "8001" << "ReplDay" << none << QStringList()
                                              << QStringList{"8001 卡并未登记，不可以使用！"} << false;
        // "ab1" is refused and "Ab1" accepted, so the password is compared with its case.
        TestDb::newRow(e, "password at the second try") << "8001" << "PassWord" << QVariant("Ab1")
                                                        << QStringList{"ab1", "Ab1"} << QStringList{"密码错，请重新输入"} << true;
        // Three tries give four boxes: each wrong entry has its own, and the third is followed by
        // the one that ends the choice.
        TestDb::newRow(e, "three wrong passwords") << "8001" << "PassWord" << QVariant("Ab1")
                                                   << QStringList{"1", "2", "3"}
                                                   << QStringList{"密码错，请重新输入", "密码错，请重新输入", "密码错，请重新输入",
                                                                  "输入错误已超过三次!"}
                                                   << false;
        // An empty answer is the cancelled dialog: no message and no further try.
        TestDb::newRow(e, "password dialog cancelled") << "8001" << "PassWord" << QVariant("Ab1") << QStringList{""}
                                                       << QStringList() << false;
    }
}

// The card choice's checks by the workstation's date (a card is valid
// through its EndDay; one without EndDay never expires) and the password.
void TestCollection::cardChoice()
{
    QFETCH(QString, engine);
    QFETCH(QString, number);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QStringList, passwords);
    QFETCH(QStringList, messages);
    QFETCH(bool, taken);
    CollectVenue v(engine);
    // A column name cannot be bound as a parameter, so it is put into the statement; the names
    // come from the data table above. The value is bound.
    if (!column.isEmpty()) v.db().exec(QString("UPDATE Cards SET %1 = ?").arg(column), {value});
    ScriptedBoxes boxes;
    for (int i = 0; i < messages.size(); ++i) boxes.answer(box::vbOK);
    int asked = 0;
    const auto card = CheckCollectionCard(v.db(), number, CollectVenue::Today, [&](const QString& prompt) {
        // QCOMPARE leaves the function it stands in with a plain return, which does not fit a
        // lambda that returns a QString. The inner lambda returns nothing and so can hold it.
        [&] { QCOMPARE(prompt, QStringLiteral("请输入密码:")); }();
        // Hands out the answers in turn. Beyond the end value() gives an empty string, which acts
        // as a cancel, and the count below then shows the extra request.
        return passwords.value(asked++);
    });
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), messages);
    // Also proves that a card without a password brings no dialog, and that there is no fourth try
    // after three wrong ones.
    QCOMPARE(asked, passwords.size());
    QCOMPARE(bool(card), taken);
    if (card) {
        QCOMPARE(card->cardNo, CollectVenue::Card);
        QCOMPARE(card->remain.toString() + "|" + card->gift.toString(), QStringLiteral("200|60"));
    }
}

void TestCollection::cardValidThroughItsEndDay_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("endDay");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("reason");   // "" = collected
    for (const QString& e : TestDb::engines()) {
        // As the venue's back office may write it: a date without a time.
        TestDb::newRow(e, "a bare date, its last day") << "2026-03-15" << "100" << "";
        // The same day as in the row above, with a time added: both forms must count as valid on
        // the 15th. Compared as text, "2026-03-15" and "2026-03-15 00:00:00" would differ.
        TestDb::newRow(e, "midnight of its last day") << "2026-03-15 00:00:00" << "100" << "";
        TestDb::newRow(e, "a bare date, next year") << "2027-01-01" << "100" << "";
        TestDb::newRow(e, "a bare date, ended yesterday") << "2026-03-14" << "100" << CardChangedText;
        // The card is in date but holds 200, a cent too little, so the reason must be the shortage
        // and not the changed card.
        TestDb::newRow(e, "valid, short of the balance") << "2026-03-15" << "200.01" << CardShortText;
    }
}

// The debit's own condition reads the end as a date on both engines; when
// it refuses, the reason is the true one. The card changes after the
// confirmation's checks, before the transaction.
void TestCollection::cardValidThroughItsEndDay()
{
    QFETCH(QString, engine);
    QFETCH(QString, endDay);
    QFETCH(QString, balance);
    QFETCH(QString, reason);
    CollectVenue v(engine);
    v.split({{TestVenue::Cash, "80"}});
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);
    const std::optional<CollectionPlan> plan =
        CheckCollection(v.db(), v.form(3, CollectVenue::Card, "100", ""), v.dialogs(), CollectVenue::Today);
    VERIFY_BOXES(boxes);
    QVERIFY(plan);
    CollectionPlan p = *plan;
    // Raised in the finished plan, after the confirmation has passed, so that the debit has to
    // notice the shortage by itself. 200.01 in the form could be stopped earlier.
    p.fromBalance = Money::parse(balance);
    v.db().exec("UPDATE Cards SET EndDay = ?", {endDay});
    // Taken after the new EndDay is set, so a refused write must leave exactly this state.
    const QString before = v.snapshot();
    const CollectionResult r = WriteCollection(v.db(), p, CollectVenue::T0, CollectVenue::Today);
    QCOMPARE(r.reason, reason);
    QCOMPARE(r.ok, reason.isEmpty());
    // 200 - 100 = 100. The successful rows all use 100, so one expected value is enough.
    if (reason.isEmpty()) QCOMPARE(v.rows("SELECT RemainNum FROM Cards"), QStringList{"100"});
    else QCOMPARE(v.snapshot(), before);
}

// What the card's boxes are prefilled with.
void TestCollection::prefill()
{
    // Shows an amount that is not prefilled as "-", which keeps it apart from a prefilled 0.
    const auto text = [](const std::optional<Money>& m) { return m ? m->toString() : QStringLiteral("-"); };
    struct Case { const char* due; const char* split; const char* remain; const char* gift; const char* expect; };
    // The balance is used before the gift money, and neither exceeds what is still due. For 100
    // due and 40 in the split 60 remain; the balance is 0, so the gift money gives 60 of its 80.
    // When the split or a zero amount leaves nothing due, both boxes stay empty.
    const Case cases[] = {
        {"100", "0", "30", "50", "30|50"},   // 20 left for the split
        {"100", "0", "300", "50", "100|-"},
        {"100", "40", "0", "80", "-|60"},
        {"100", "100", "30", "50", "-|-"},
        {"0", "0", "30", "50", "-|-"},
    };
    for (const Case& c : cases) {
        const CardPrefill p = PrefillCardAmounts(Money::parse(c.due), Money::parse(c.split),
                                                 {"8001", Money::parse(c.remain), Money::parse(c.gift), Money()});
        QCOMPARE(text(p.fromBalance) + "|" + text(p.fromGift), QString::fromLatin1(c.expect));
    }
}

// A failure at any write of a collection (split, restricted method, card)
// or of its reversal leaves nothing behind.
void TestCollection::failureAtEachWrite()
{
    QFETCH(QString, engine);
    CollectVenue v(engine);
    // 50 + 30 + 80 from the balance + 20 gift money = 180. The mixture touches each kind of write
    // in one collection: ordinary and restricted method, both card amounts, three charges.
    v.split({{TestVenue::Cash, "50"}, {CollectVenue::Signed, "30"}});
    ScriptedBoxes boxes;
    // Yes to the question, then OK to the notice that the signed method needs a supervisor. The
    // plan is made once; the repeated runs below ask nothing.
    boxes.answer(box::vbYes).answer(box::vbOK);
    const std::optional<CollectionPlan> plan =
        CheckCollection(v.db(), v.form(3, CollectVenue::Card, "80", "20"), v.dialogs({TestVenue::SupervisorCode}), CollectVenue::Today);
    QVERIFY(plan);
    CollectionResult r;
    QStringList failedAt;
    // The function is run again with the failure at a later write and returns whether it
    // succeeded. `r` is captured by reference and keeps the result of the last run.
    const int writes = FailEachWrite(v, [&] {
        r = WriteCollection(v.db(), *plan, CollectVenue::T0, CollectVenue::Today);
        return r.ok;
    }, &failedAt);
    // The collection, 4 payment lines, the card and its movement, 3 charges, the key, the commit.
    QCOMPARE(writes, 12);
    // The commit key goes in as the last write before COMMIT, inside the same transaction, so it
    // stands exactly when the collection does.
    QCOMPARE(failedAt.mid(writes - 2), (QStringList{commitkeyrows::Insert, "COMMIT"}));
    // Shows that the last run went through, so r.id below names a collection that exists.
    QVERIFY(r.reason.isEmpty());
    const ListedCollection row{r.id, CollectVenue::Company, CollectVenue::T0};
    failedAt.clear();
    // Calls WriteReversal rather than ReverseCollection, because the questions would need answers
    // for each repeated run.
    const int reversalWrites = FailEachWrite(v, [&] {
        return WriteReversal(v.db(), row, TestVenue::CashierCode, minutesAfter(CollectVenue::T0, 5), "").outcome ==
               ReversalOutcome::Reversed;
    }, &failedAt);
    // The stamp, the charges, the lines, the card and its counter-row, the key, the commit.
    QCOMPARE(reversalWrites, 7);
    QCOMPARE(failedAt.mid(reversalWrites - 2), (QStringList{commitkeyrows::Insert, "COMMIT"}));
    VERIFY_BOXES(boxes);
}

// A reversal opens the charges again, deletes the lines, returns the card's
// money by the counter-row and stamps the collection; points stay.
void TestCollection::reversal()
{
    QFETCH(QString, engine);
    CollectVenue v(engine);
    // Cash covers 100 and the card 50 + 30, so the reversal has both payment lines and a card
    // movement to undo.
    v.split({{TestVenue::Cash, "100"}});
    const QString before = v.snapshot();
    const CollectionResult r = v.collect(v.form(3, CollectVenue::Card, "50", "30"), v.dialogs());
    QVERIFY(r.ok);
    // The card spent meanwhile: the refund adds to what it holds now.
    v.db().exec("UPDATE Cards SET RemainNum = RemainNum - 10");
    const QString now = minutesAfter(CollectVenue::T0, 30);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    // The supervisor function is empty. It is not called here, since no role setting leaves the
    // cashier out.
    QCOMPARE(ReverseCollection(v.db(), {r.id, CollectVenue::Company, CollectVenue::T0}, TestVenue::CashierCode, now, {}),
             ReversalOutcome::Reversed);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), (QStringList{"是否要撤消 星海贸易公司 在 2026-03-15 10:00:00 的收款记录吗？", "撤消操作完成"}));
    // The confirming user is stored as empty text, not as null, when no role setting asked for
    // one.
    QCOMPARE(v.rows("SELECT CancelTime, CancelAffirmUser FROM Contract_ARRecv"), QStringList{now + "|"});
    QCOMPARE(v.count("SELECT COUNT(*) FROM Other_RecvList"), 0);
    QCOMPARE(v.rows("SELECT RecvID, RecvPayment, RecvUser, RecvTime, RecvRemark FROM Contract_ARList"),
             QStringList(3, "null|null|null|null|null"));
    // The counter-row repeats the amounts with a minus and states the balances afterwards. The
    // balance went 200, 150 after the collection, 140 after the spending, and 190 with the 50
    // returned; gift money is 30 + 30 = 60.
    QCOMPARE(v.rows("SELECT BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, Gain_Money, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, "
                    "RecvUser, RecvTime FROM Card_UseList WHERE BillCode = '撤消挂帐支付'"),
             QStringList{"撤消挂帐支付|-50|-30|0|0|190|60|5|101|" + now});
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards"), QStringList{"190|60|5"});
    QCOMPARE(LoadARList(v.db(), v.company).size(), 3);
    Q_UNUSED(before);

    // Twice: the stamp finds it reversed.
    boxes.clear();
    // The question still comes the second time; only the write finds the stamp, so the script
    // needs the same two answers.
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(ReverseCollection(v.db(), {r.id, CollectVenue::Company, CollectVenue::T0}, TestVenue::CashierCode, now, {}),
             ReversalOutcome::Gone);
    QCOMPARE(boxes.last().text, AlreadyReversedText);
    // The second attempt must not return the money again.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney FROM Cards"), QStringList{"190|60"});
}

void TestCollection::reversalOfOneOfTwoInOneSecond_data()
{
    QTest::addColumn<QString>("engine");
    // False stands for a movement with no SourceID, which the reversal has to find by cashier and
    // time instead.
    QTest::addColumn<bool>("linked");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "movements carry their collection") << true;
        TestDb::newRow(e, "a movement written before the link") << false;
    }
}

// Two collections by one cashier in the same second, both wholly from the
// card (200): A takes 100, B 50. Reversing A gives back A's 100 alone with
// one counter-row tied to A; B stays collected and its movement stands. A
// movement written before the ledger carried its collection is found by
// the cashier's second.
void TestCollection::reversalOfOneOfTwoInOneSecond()
{
    QFETCH(QString, engine);
    QFETCH(bool, linked);
    CollectVenue v(engine);
    // No other method takes part, so each collection is paid by the card alone.
    v.split({});
    const CollectionResult a = v.collect(v.form(1, CollectVenue::Card, "100", ""), v.dialogs());
    QVERIFY2(a.ok, qPrintable(a.reason));
    // Expected ledger as it grows: bill code, amount and collection. The counter-row is added at
    // the end.
    QStringList movements{"挂帐支付|100|" + QString::number(a.id)};
    if (!linked) {
        // Clears the link to imitate the older row. B is not collected in this case, so cashier
        // and second point to one movement only.
        v.db().exec("UPDATE Card_UseList SET SourceID = NULL");
        movements = QStringList{"挂帐支付|100|null"};
    } else {
        // A's charge is no longer open, so the first one on the form is now the next charge, of
        // 50. Both collections carry T0, which makes the second useless for telling them apart.
        const CollectionResult b = v.collect(v.form(1, CollectVenue::Card, "50", ""), v.dialogs());
        QVERIFY2(b.ok, qPrintable(b.reason));
        movements << "挂帐支付|50|" + QString::number(b.id);
    }
    // 200 - 100 - 50 = 50 with both collections, 200 - 100 = 100 with A alone.
    const QString remain = linked ? "50" : "100";
    QCOMPARE(v.rows("SELECT RemainNum FROM Cards"), QStringList{remain});

    const ReversalWrite w =
        WriteReversal(v.db(), {a.id, CollectVenue::Company, CollectVenue::T0}, TestVenue::CashierCode,
                      minutesAfter(CollectVenue::T0, 5), "");
    QCOMPARE(w.outcome, ReversalOutcome::Reversed);
    // Only A's 100 comes back: 50 becomes 150, or 100 becomes 200. Returning B's 50 as well would
    // show here.
    QCOMPARE(v.rows("SELECT RemainNum FROM Cards"), QStringList{(Money::parse(remain) + Money::fromInt(100)).toString()});
    // The counter-row carries A's ID in both cases, even when the movement it answers has none.
    QCOMPARE(v.rows("SELECT BillCode, Use_CardMoney, SourceID FROM Card_UseList ORDER BY ID"),
             movements << "撤消挂帐支付|-100|" + QString::number(a.id));
    // One charge still belongs to B; without B none is collected.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Contract_ARList WHERE RecvID IS NOT NULL"), linked ? 1 : 0);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Contract_ARRecv WHERE CancelTime IS NULL"), linked ? 1 : 0);
}

// The hour limit to the minute, with the settings as they stand or absent;
// the role setting: the cashier's own role, a supervisor, a closed dialog.
void TestCollection::reversalHoursAndRoles()
{
    QFETCH(QString, engine);
    CollectVenue v(engine);
    v.split({{TestVenue::Cash, "180"}});
    const CollectionResult r = v.collect(v.form(3), v.dialogs());
    QVERIFY(r.ok);
    const ListedCollection row{r.id, CollectVenue::Company, CollectVenue::T0};
    const QString cashier = TestVenue::CashierCode;

    // No hour setting yet: the list creates it with 12, the reversal reads 12.
    LoadARRecvList(v.db(), cashier, CollectVenue::T0);
    // The default "x" would come back if the setting did not exist, so 12 proves that loading the
    // list has stored it.
    QCOMPARE(GetSystemSetup(v.db(), "收银", ReversalHoursSetting, "x"), QStringLiteral("12"));
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    // 721 minutes is one past the limit. The refusal comes before the question, so only an OK is
    // scripted.
    QCOMPARE(ReverseCollection(v.db(), row, cashier, minutesAfter(CollectVenue::T0, 12 * 60 + 1), {}), ReversalOutcome::Declined);
    QCOMPARE(boxes.last().text, QStringLiteral("不能撤消12小时之前的操作记录"));
    QCOMPARE(boxes.last().title, QStringLiteral("提示"));
    // The hours may have a fraction: 1.5 is 90 minutes, and 91 is refused. The message repeats the
    // setting as it was written.
    SaveSystemSetup(v.db(), "收银", ReversalHoursSetting, "1.5");
    boxes.answer(box::vbOK);
    QCOMPARE(ReverseCollection(v.db(), row, cashier, minutesAfter(CollectVenue::T0, 91), {}), ReversalOutcome::Declined);
    QCOMPARE(boxes.last().text, QStringLiteral("不能撤消1.5小时之前的操作记录"));
    SaveSystemSetup(v.db(), "收银", ReversalHoursSetting, "12");

    // Roles that leave the cashier out: the supervisor dialog.
    SaveSystemSetup(v.db(), "收银", ReversalRolesSetting, "2,5");
    // Exactly 720 minutes. The successful reversal below uses it, which shows that the limit
    // itself is still allowed.
    const QString limit = minutesAfter(CollectVenue::T0, 12 * 60);
    boxes.answer(box::vbYes);
    // The closed supervisor dialog declines without a box, while the waiter in the next attempt
    // gets one for the lack of the role.
    QCOMPARE(ReverseCollection(v.db(), row, cashier, limit, [] { return QString(); }), ReversalOutcome::Declined);
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(ReverseCollection(v.db(), row, cashier, limit, [] { return TestVenue::WaiterCode; }), ReversalOutcome::Declined);
    QCOMPARE(boxes.last().text, QStringLiteral("你无确认的权限"));
    // Neither declined attempt has stamped the collection, so the third can still reverse it.
    QCOMPARE(v.rows("SELECT CancelTime FROM Contract_ARRecv"), QStringList{"null"});
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(ReverseCollection(v.db(), row, cashier, limit, [] { return TestVenue::SupervisorCode; }), ReversalOutcome::Reversed);
    // The supervisor who confirmed is stored, not the cashier who gave the command.
    QCOMPARE(v.rows("SELECT CancelTime, CancelAffirmUser FROM Contract_ARRecv"), QStringList{limit + "|901"});

    // The cashier's own role listed: no dialog, the cashier confirms.
    v.split({{TestVenue::Cash, "180"}});
    // The reversal has opened the three charges again, so the same form can collect them once
    // more.
    const CollectionResult again = v.collect(v.form(3), v.dialogs());
    QVERIFY(again.ok);
    SaveSystemSetup(v.db(), "收银", ReversalRolesSetting, "1");
    boxes.answer(box::vbYes).answer(box::vbOK);
    // The empty supervisor function shows that no dialog is opened when the cashier's own role is
    // listed.
    QCOMPARE(ReverseCollection(v.db(), {again.id, CollectVenue::Company, CollectVenue::T0}, cashier, limit, {}),
             ReversalOutcome::Reversed);
    QCOMPARE(v.rows("SELECT CancelAffirmUser FROM Contract_ARRecv WHERE ID = ?", {again.id}), QStringList{"101"});
    VERIFY_BOXES(boxes);
}

// The list: the cashier's own standing collections within the hours, newest first.
void TestCollection::reversalList()
{
    QFETCH(QString, engine);
    CollectVenue v(engine);
    // Writes the row directly, so that user, time and cancellation can be set freely. An empty
    // QVariant leaves CancelTime null, which means the collection stands.
    auto add = [&](const QString& user, const QString& time, const QVariant& cancel) {
        v.db().exec("INSERT INTO Contract_ARRecv (ContractID, ARMoney, RecvUser, RecvTime, RecvRemark, CancelTime) "
                    "VALUES (?, 10, ?, ?, '', ?)",
                    {v.company, user, time, cancel});
        return v.db().lastInsertId();
    };
    // The list is read at 10:00:01 on the 15th with the 12 hours it creates by default. This row
    // is one second too old, and the next one, exactly 12 hours old, is still in.
    const qint64 old = add("101", "2026-03-14 22:00:00", {});
    const qint64 edge = add("101", "2026-03-14 22:00:01", {});
    // This row fails by its user and the next by its cancellation. Both lie within the hours, so
    // time cannot be what leaves them out.
    add("102", "2026-03-15 09:00:00", {});
    add("101", "2026-03-15 09:00:00", CollectVenue::T0);
    const qint64 newest = add("101", "2026-03-15 09:30:00", {});
    Q_UNUSED(old);
    const db::RecordSet rs = LoadARRecvList(v.db(), "101", "2026-03-15 10:00:01");
    QStringList got;
    for (const db::Row& r : rs) got << r.text("ID") + "|" + r.text("ContractName");
    QCOMPARE(got, (QStringList{QString::number(newest) + "|星海贸易公司", QString::number(edge) + "|星海贸易公司"}));
}

void TestCollection::twoWorkstations_data()
{
    QTest::addColumn<QString>("race");
    QTest::newRow("one charge collected from both") << "charge";
    QTest::newRow("one card overspent from both") << "card";
    QTest::newRow("one collection reversed from both") << "reversal";
}

// Two workstations at once (two PostgreSQL connections): one goes through,
// the other rolls back with its message, and the rows are those of the one.
void TestCollection::twoWorkstations()
{
    // Two connections writing at once need the server, and the test has no variant for the other
    // engine.
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    QFETCH(QString, race);
    CollectVenue v(QStringLiteral("pg"));
    // Each job gets its own connection and returns the refusal, or an empty text when it went
    // through.
    std::array<std::function<QString(db::Database&)>, 2> work;
    if (race == "reversal") {
        v.split({{TestVenue::Cash, "80"}});
        const CollectionResult r = v.collect(v.form(3, CollectVenue::Card, "100", ""), v.dialogs());
        QVERIFY(r.ok);
        const ListedCollection row{r.id, CollectVenue::Company, CollectVenue::T0};
        // Both stations run the same job on the same collection. `row` is captured by value,
        // because the jobs run after this block has ended.
        work[0] = work[1] = [row](db::Database& c) {
            const ReversalWrite w = WriteReversal(c, row, TestVenue::CashierCode, "2026-03-15 10:05:00", "");
            // Gone is turned into the text the cashier would see, so the three races can be judged
            // by one comparison.
            return w.outcome == ReversalOutcome::Reversed ? QString() : w.outcome == ReversalOutcome::Gone ? AlreadyReversedText : w.reason;
        };
    } else {
        // Both plans made before either writes, as on two stations: the
        // same charge twice, or two charges from one card of 120.
        std::optional<CollectionPlan> plans[2];
        // 120 covers the charge of 100 or the one of 50, but not both, so each plan passes its
        // check alone and only the second write can find the shortage.
        if (race == "card") v.db().exec("UPDATE Cards SET RemainNum = 120");
        for (int n = 0; n < 2; ++n) {
            CollectionForm f = v.form(0);
            if (race == "charge") {
                v.split({{TestVenue::Cash, "100"}});
                // Both plans tick the same first charge, whereas the card race ticks charge n, so
                // that only the card is shared.
                f.charges[0].ticked = true;
            } else {
                v.split({});
                f.charges[n].ticked = true;
                f.cardNo = CollectVenue::Card;
                f.cardPayText[0] = f.charges[n].arMoney.toString();
            }
            ScriptedBoxes boxes;
            boxes.answer(box::vbYes);
            plans[n] = CheckCollection(v.db(), f, v.dialogs(), CollectVenue::Today);
            // Both must pass the check; otherwise the race would be decided before it starts.
            QVERIFY(plans[n]);
        }
        for (int n = 0; n < 2; ++n)
            work[n] = [p = *plans[n]](db::Database& c) {
                // The plan is captured by value, since `plans` ends with this block. Checking
                // happened earlier, so WriteCollection alone must notice what the other station
                // changed.
                const CollectionResult r = WriteCollection(c, p, CollectVenue::T0, CollectVenue::Today);
                return r.ok ? QString() : r.reason;
            };
    }
    const QString before = v.snapshot();
    const auto out = RunTwoStations<QString>(v.t.info(), work);
    // An error of a connection or statement is kept apart from a refusal: the loser has to end
    // with its message, not with a failure.
    QVERIFY2(out[0].error.isEmpty() && out[1].error.isEmpty(), qPrintable(out[0].error + out[1].error));
    const QString result[2] = {out[0].value.value_or(QString()), out[1].value.value_or(QString())};
    // Exactly one may succeed. Which one is left open, because the timing decides it.
    QCOMPARE(int(result[0].isEmpty()) + int(result[1].isEmpty()), 1);
    const QString refusal = result[0].isEmpty() ? result[1] : result[0];
    const int winner = result[0].isEmpty() ? 0 : 1;
    if (race == "charge") {
        QCOMPARE(refusal, ChargeChangedText("B001"));
        QCOMPARE(v.count("SELECT COUNT(*) FROM Contract_ARRecv"), 1);
        QCOMPARE(v.rows("SELECT Cy_Money FROM Other_RecvList"), QStringList{"100"});
    } else if (race == "card") {
        QCOMPARE(refusal, CardShortText);
        QCOMPARE(v.count("SELECT COUNT(*) FROM Contract_ARRecv"), 1);
        // Station 0 pays the charge of 100 and leaves 120 - 100 = 20; station 1 pays 50 and leaves
        // 70.
        const QString left = winner == 0 ? "20" : "70";
        QCOMPARE(v.rows("SELECT RemainNum FROM Cards"), QStringList{left});
        // One movement only, and the balance it states agrees with the card.
        QCOMPARE(v.rows("SELECT Cu_CardMoney FROM Card_UseList"), QStringList{left});
        QCOMPARE(v.count("SELECT COUNT(*) FROM Contract_ARList WHERE RecvTime IS NOT NULL"), 1);
    } else {
        QCOMPARE(refusal, AlreadyReversedText);
        // The card is back at 200, that is 100 + 100 returned once. A double refund would give
        // 300.
        QCOMPARE(v.rows("SELECT RemainNum FROM Cards"), QStringList{"200"});
        QCOMPARE(v.count("SELECT COUNT(*) FROM Card_UseList WHERE BillCode = '撤消挂帐支付'"), 1);
        QCOMPARE(v.count("SELECT COUNT(*) FROM Contract_ARList WHERE RecvTime IS NULL"), 3);
    }
    Q_UNUSED(before);
}

// The connection goes at the COMMIT of a collection or of its reversal: its
// answer lost, the work is found and done, and told done; the COMMIT lost,
// it failed, told so, nothing changed. What a commit told as not known comes
// to is keptCommit's. PostgreSQL only: a SQLite file has no network to lose
// an answer on.
void TestCollection::unansweredCommit_data()
{
    QTest::addColumn<bool>("reversal");
    QTest::addColumn<int>("fault");
    using F = CommitRelay::Fault;
    // Each operation meets each fault, four rows in all.
    for (const bool reversal : {false, true}) {
        const char* op = reversal ? "reversal" : "collection";
        QTest::addRow("%s, answer lost: done", op) << reversal << int(F::AnswerLost);
        QTest::addRow("%s, commit lost: not done", op) << reversal << int(F::CommitLost);
    }
}

void TestCollection::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, reversal);
    QFETCH(int, fault);
    // Whether the work reached the database: yes when only the answer was lost, no when the COMMIT
    // itself was. The expectations below follow from it.
    const bool in = fault == int(CommitRelay::Fault::AnswerLost);
    CommitRelay relay(CommitRelay::testServer());
    CollectVenue v(QStringLiteral("pg"));
    v.split({{TestVenue::Cash, "100"}});
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);
    // Planned over the direct connection, before the relay takes part, so the fault can only meet
    // the write.
    const std::optional<CollectionPlan> plan =
        CheckCollection(v.db(), v.form(3, CollectVenue::Card, "50", "30"), v.dialogs(), CollectVenue::Today);
    VERIFY_BOXES(boxes);
    QVERIFY(plan);
    qint64 collected = 0;
    // There must be a collection to reverse. It is written over the direct connection, which the
    // relay does not touch.
    if (reversal) {
        const CollectionResult r = WriteCollection(v.db(), *plan, CollectVenue::T0, CollectVenue::Today);
        QVERIFY(r.ok);
        collected = r.id;
    }
    // Taken after that preparation, so it is the state to which a lost COMMIT must leave
    // everything unchanged.
    const QString before = v.snapshot();
    const ListedCollection row{collected, CollectVenue::Company, CollectVenue::T0};
    const QString now = minutesAfter(CollectVenue::T0, 30);

    // The operation under test runs on this connection through the relay; `v` reads the results
    // over its own, which stays up.
    db::Database& till = relay.share(v.t.info());
    // Armed last, so that the commits of the preparation cannot use up the fault.
    relay.arm(CommitRelay::Fault(fault));
    CollectionResult r;
    ReversalOutcome undone = ReversalOutcome::Declined;
    ScriptedBoxes told;
    if (reversal) {
        told.answer(box::vbYes).answer(box::vbOK);
        undone = ReverseCollection(till, row, TestVenue::CashierCode, now, {});
    } else {
        r = WriteCollection(till, *plan, CollectVenue::T0, CollectVenue::Today);
    }
    // Guards against a pass without a test: if the fault had not struck, the success cases would
    // look just the same.
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(told);
    // The wording comes from the same function the program uses, so a change of the text does not
    // break the comparison.
    const QString lost = FailureWords(db::DbError::engineFailure({}, {}, {}, true));
    if (reversal) {
        QCOMPARE(undone, in ? ReversalOutcome::Reversed : ReversalOutcome::Failed);
        QCOMPARE(told.texts().last(), in ? QStringLiteral("撤消操作完成") : QStringLiteral("处理时出错，原因：\n") + lost);
    } else {
        QCOMPARE(r.ok, in);
        // In both cases the outcome could be established, so neither flag may be set, even for the
        // failed collection.
        QVERIFY(!r.outcomeUnknown && !r.changed);
        if (!in) QCOMPARE(r.reason, lost);
    }
    if (!in) {
        QCOMPARE(v.snapshot(), before);
        return;
    }
    if (reversal) {
        QCOMPARE(v.rows("SELECT CancelTime FROM Contract_ARRecv"), QStringList{now});
        // One counter-row shows that the reversal was found in the database and not carried out a
        // second time.
        QCOMPARE(v.count("SELECT COUNT(*) FROM Card_UseList WHERE BillCode = '撤消挂帐支付'"), 1);
        QCOMPARE(v.rows("SELECT RemainNum, GiftMoney FROM Cards"), QStringList{"200|60"});
        QCOMPARE(v.count("SELECT COUNT(*) FROM Contract_ARList WHERE RecvID IS NULL"), 3);
    } else {
        QCOMPARE(v.rows("SELECT ID, ARMoney, CancelTime FROM Contract_ARRecv"),
                 QStringList{QString::number(r.id) + "|180|null"});
        // DISTINCT gives one row only if all charges carry this same collection.
        QCOMPARE(v.rows("SELECT DISTINCT RecvID FROM Contract_ARList"), QStringList{QString::number(r.id)});
        // 200 - 50 = 150 and 60 - 30 = 30: the card was debited once.
        QCOMPARE(v.rows("SELECT RemainNum, GiftMoney FROM Cards"), QStringList{"150|30"});
    }
}

namespace {

// A collection or its reversal told as not known, as KeptCommitTable.h
// runs it: a collection of the first two charges in cash (another: the
// third), or the reversal of a collection of all three that drew on card
// 8001. Every charge a collection took is opened again before each press,
// and a reversed collection made standing again, as another till would
// leave them, so that the same request can be written once more.
keptcommits::KeptOperation keptOperationNamed(const QString& name, CollectVenue& v)
{
    using keptcommits::Told;
    keptcommits::KeptOperation op;
    if (name == "collection") {
        // Loaded once and captured by value, so each press sends the same charges with the same
        // amounts, whatever has happened to the rows in the meantime.
        const QVector<OpenCharge> charges = LoadARList(v.db(), v.company);
        op.kind = CollectionKind;
        op.subject = QString::number(v.company);
        // Counts on the connection current at the time of the call, so it keeps working after that
        // connection has been replaced.
        op.written = [] { return db::AdoConn().scalar("SELECT COUNT(*) FROM Contract_ARRecv").toInt(); };
        // `v` is held by reference and must outlive the operation returned here.
        op.run = [&v, charges](int n) {
            CollectionForm f;
            f.contractId = v.company;
            f.contractName = CollectVenue::Company;
            f.charges = charges;
            // Request 2 ticks only the third charge, any other number the first two, so the two
            // requests share no charge.
            for (int i = 0; i < f.charges.size(); ++i) f.charges[i].ticked = n == 2 ? i == 2 : i < 2;
            f.cashier = TestVenue::CashierCode;
            f.computerName = PricedVenue::Workstation;
            // Follows the ticks: 100 + 50 = 150 for the usual request, 30 for the other. The split
            // is set to this, or the total check would refuse the form.
            const QVariant cash = TickedTotal(f.charges).toDb();
            // Not while the server is away.
            db::Database& db = db::AdoConn();
            db.tryExec("UPDATE Contract_ARList SET RecvID = NULL, RecvPayment = NULL, RecvUser = NULL, RecvTime = NULL");
            // All methods are set to 0 first, since cash left by an earlier press would otherwise
            // add to a wrong total.
            db.tryExec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 0, Exchange_Money = 0");
            db.tryExec("UPDATE Recv_Temp_MultiPC SET Recv_Money = ?, Exchange_Money = ? WHERE PayMentCode = ?",
                       {cash, cash, TestVenue::Cash});
            // Collect joins check and write. The clock is a function that returns T0, so repeated
            // presses carry the same time.
            const std::optional<CollectionResult> r =
                Collect(db, f, v.dialogs(), CollectVenue::Today, [] { return CollectVenue::T0; });
            // No result means that the checks stopped the command before anything was written.
            if (!r) return Told::Refused;
            // The unknown outcome is tested first; otherwise it would be reported as a plain
            // success or failure.
            return r->outcomeUnknown ? Told::Unknown : r->ok ? Told::Done : Told::Failed;
        };
        // Each press brings the question whether to collect, so each one needs a Yes.
        op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
        // Found in, its receipt is offered.
        op.slipOffers = 1;
        return op;
    }
    if (name == "reversal") {
        // The collection to be reversed is made now, while the connection is still the direct one.
        // 100 + 50 + 30 pays all three charges.
        v.split({{TestVenue::Cash, "100"}});
        const CollectionResult collected = v.collect(v.form(3, CollectVenue::Card, "50", "30"), v.dialogs());
        const ListedCollection row{collected.id, CollectVenue::Company, CollectVenue::T0, Money::fromInt(180)};
        // Read once here, so that no setting is written while the relay waits.
        CollectionReversalHours(v.db(), QStringLiteral("24"));
        GetSystemSetup(v.db(), QStringLiteral("收银"), ReversalRolesSetting, QString());
        // Taken from the request the program itself builds, so that the kept commit is looked up
        // under the same kind.
        op.kind = CollectionReversalRequest(row).kind;
        op.subject = QString::number(row.id);
        // Each reversal gives the card back with a counter-row.
        op.written = [] {
            return db::AdoConn().scalar("SELECT COUNT(*) FROM Card_UseList WHERE BillCode = '撤消挂帐支付'").toInt();
        };
        op.run = [row](int n) {
            db::Database& db = db::AdoConn();
            // Makes the collection stand again before each press; otherwise the stamp of an
            // earlier one would answer Gone. tryExec lets the press go on even when the statement
            // fails.
            db.tryExec("UPDATE Contract_ARRecv SET CancelTime = NULL, CancelAffirmUser = NULL WHERE ID = ?", {row.id});
            // The time moves a minute with n, 10:31 for 1 and 10:32 for 2, and stays far inside
            // the limit of hours.
            switch (ReverseCollection(db, row, TestVenue::CashierCode, minutesAfter(CollectVenue::T0, 30 + n), {})) {
            case ReversalOutcome::Reversed: return Told::Done;
            case ReversalOutcome::Unknown: return Told::Unknown;
            case ReversalOutcome::Declined: return Told::Refused;
            // Gone falls in here too: a collection found already reversed counts as not done by
            // this press.
            default: return Told::Failed;
            }
        };
        op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
        // A finished reversal announces itself with a box, which a collection does not.
        op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
        op.spent = true;
        return op;
    }
    // A wrong name is a mistake in the data table. qFatal ends the program, so no return is needed
    // after it.
    qFatal("no kept operation %s", qPrintable(name));
}

} // namespace

void TestCollection::keptCommit_data()
{
    using namespace keptcommits;
    // Must come before addRows, since Qt Test needs the columns defined before the first row.
    addColumns();
    addRows({"collection"});
    // A collection is reversed once: there is no other request on it.
    addRows({"reversal"}, onceOnlyScenarios());
}

void TestCollection::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    CommitRelay relay(CommitRelay::testServer());
    CollectVenue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    // Built before the relay is shared: the reversal's collection and the settings it reads go
    // through the direct connection, and the relay sees only the presses.
    const keptcommits::KeptOperation op = keptOperationNamed(name, v);
    // From here on the operation's functions get their connection from AdoConn at each call, so
    // they do not hold on to one that the relay has broken.
    relay.share(v.t.info());
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

QTEST_MAIN(TestCollection)
#include "tst_collection.moc"
