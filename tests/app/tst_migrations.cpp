// The two one-time conversions of an older database at start-up.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "venue/BaseSchema.h"

#include <QTest>

namespace {

// Runs the two conversions, currencies into payment methods and card points into gift money,
// against a database built from the base schema. Helpers fill in the old records; a test then
// queues the answers to the message boxes and calls the conversion directly, or through
// UpdateDataBase when it is about start-up ending. For both conversions the tests cover four
// outcomes: nothing to ask about, agreed, refused, and failed half way. The last two must leave
// the old data as it was, so that a later start can try again.
const QString kMergeQuestion = QStringLiteral("本系统已将币种合并到付款方式中，如确认对您没有影响请点击“是”!");
// Asked when a card template grants points; templates granting 0 or Null are converted without it.
const QString kGiftQuestion =
    QStringLiteral("本程序从当前版本开始更改了贵宾卡赠送金额的模式，程序将会自动更新数据库!\n是否继续?");

// An older database: the base schema before this program's upgrade.
db::Database& olderDatabase(TestDb& t)
{
    // Sharing makes this the database that UpdateDataBase() works on, as that call takes none. The
    // reference belongs to t, so t has to outlive its use.
    db::Database& db = t.share();
    venue::createBaseSchema(db);
    // No exchange rate is given because PayMents has no such column yet; the merge adds it.
    db.exec("INSERT INTO PayMents(PayMentCode, PayMentName) VALUES ('01', '现金')");
    db.exec("INSERT INTO PayMents(PayMentCode, PayMentName) VALUES ('02', '银行卡')");
    return db;
}

// Currencies 1 (home), 3 and 5, used by payment records of every kind.
void useForeignCurrencies(db::Database& db)
{
    db.exec("INSERT INTO Currencies(CurrencyId, CurrencyName, ExchangeRate) VALUES (1, '人民币', 1)");
    db.exec("INSERT INTO Currencies(CurrencyId, CurrencyName, ExchangeRate) VALUES (3, '美元', 6.5)");
    // A quote in the name must not break anything; no rate means 1.
    db.exec("INSERT INTO Currencies(CurrencyId, CurrencyName, ExchangeRate) VALUES (5, ?, NULL)", {QString("港'币")});
    // Bill numbers run on across the tables, so a number names one record in the lists below.
    // Bills 1 and 8 are in the home currency and must keep their codes; the others must change.
    db.exec("INSERT INTO Bills_Currency(BillID, PayMentCode, CurrencyID) VALUES (1, '01', 1)");
    db.exec("INSERT INTO Bills_Currency(BillID, PayMentCode, CurrencyID) VALUES (2, '01', 3)");
    db.exec("INSERT INTO Other_RecvList(BillID, PayMentCode, CurrencyID) VALUES (3, '01', 3)");
    db.exec("INSERT INTO XiaoFei(BillID, PayMentCode, CurrencyID) VALUES (4, '01', 5)");
    // Method 02 with a foreign currency: the currency decides the new code, so this record becomes
    // A:3 just like those paid by method 01.
    db.exec("INSERT INTO XiaoFei_Company(BillID, PayMentCode, CurrencyID) VALUES (5, '02', 3)");
    db.exec("INSERT INTO Group_TC_PayMoney(BookingNo, PayMentCode, CurrencyID) VALUES ('6', '01', 5)");
    db.exec("INSERT INTO Hand_Deposit_RecvList(BillID, PayMentCode, CurrencyID) VALUES (7, '01', 3)");
    db.exec("INSERT INTO Hand_Deposit_RecvList(BillID, PayMentCode, CurrencyID) VALUES (8, '02', 1)");
}

// The payment code of every record, by table and bill (booking).
QStringList recordCodes(db::Database& db)
{
    QStringList out;
    // The output follows this order of tables and then the bill number, with the group payments
    // last. The expected lists in the tests have to be written in the same order.
    for (const char* t : {"Bills_Currency", "Other_RecvList", "XiaoFei", "XiaoFei_Company", "Hand_Deposit_RecvList"})
        for (const db::Row& r : db.query(QString("SELECT BillID, PayMentCode FROM %1 ORDER BY BillID").arg(t)))
            out << QString("%1/%2=%3").arg(t, r.text("BillID"), r.text("PayMentCode"));
    // Read separately because this table is keyed by a booking number, not by BillID.
    for (const db::Row& r : db.query("SELECT BookingNo, PayMentCode FROM Group_TC_PayMoney ORDER BY BookingNo"))
        out << QString("Group_TC_PayMoney/%1=%2").arg(r.text("BookingNo"), r.text("PayMentCode"));
    return out;
}

// What recordCodes gives straight after useForeignCurrencies. A change to the records there has to
// be made here too, and in the list of merged codes in mergeForeignCurrencies.
const QStringList kCodesBefore{
    "Bills_Currency/1=01", "Bills_Currency/2=01", "Other_RecvList/3=01", "XiaoFei/4=01", "XiaoFei_Company/5=02",
    "Hand_Deposit_RecvList/7=01", "Hand_Deposit_RecvList/8=02", "Group_TC_PayMoney/6=01"};

// A card with 50 points, its ledger line and the gift-points method.
void cardWithPoints(db::Database& db, const QVariant& templateGain)
{
    // The gain decides whether the user is asked: 100 brings the question, 0 does not.
    db.exec("INSERT INTO Card_AC_Template(TempLate_Name, Gain_Jifen) VALUES ('充500', ?)", {templateGain});
    db.exec("INSERT INTO Cards(CardNo, JiFen) VALUES ('8001', 50)");
    // Gained 50, used 10, balance 40. The balance differs from the card's own 50, so a test can
    // tell whether the card's amount was moved or wrongly taken from the ledger.
    db.exec("INSERT INTO Card_UseList(CardNo, Gain_JiFen, Use_JiFen, Cu_JiFen) VALUES ('8001', 50, 10, 40)");
    db.exec("INSERT INTO PayMents(PayMentCode, PayMentName) VALUES ('J1', '贵宾卡积分')");
}

QString money(db::Database& db, const QString& sql)
{
    // Goes through Money so that amounts compare as plain text such as "50", without regard to how
    // an engine returns its decimals.
    return Money::fromDb(db.scalar(sql)).toString();
}

// Counts the wait window's showing and closing.
struct WaitWindow {
    int shown = 0;
    int closed = 0;
    // Both callbacks hold this object's address, so it must stay alive and in place while they are
    // set.
    WaitWindow() { setUpdatingWindow([this] { ++shown; }, [this] { ++closed; }); }
    // Empty callbacks replace the two before the counters go; otherwise a later test's conversion
    // would write into a dead object.
    ~WaitWindow() { setUpdatingWindow({}, {}); }
};

} // namespace

// Each test has a _data slot that repeats it per engine, and builds its own TestDb, so that one
// run's conversion does not count as done in the next.
class TestMigrations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mergeWithoutForeignCurrencies_data() { ENGINE_DATA(); }
    void mergeWithoutForeignCurrencies();
    void mergeForeignCurrencies_data() { ENGINE_DATA(); }
    void mergeForeignCurrencies();
    void refusedMergeEndsStartUp_data() { ENGINE_DATA(); }
    void refusedMergeEndsStartUp();
    void failedMergeRollsBack_data() { ENGINE_DATA(); }
    void failedMergeRollsBack();

    void giftMoneyWithoutGrantingTemplates_data() { ENGINE_DATA(); }
    void giftMoneyWithoutGrantingTemplates();
    void giftMoneyTakesThePoints_data() { ENGINE_DATA(); }
    void giftMoneyTakesThePoints();
    void refusedGiftMoneyEndsStartUp_data() { ENGINE_DATA(); }
    void refusedGiftMoneyEndsStartUp();
    void failedGiftMoneyRollsBack_data() { ENGINE_DATA(); }
    void failedGiftMoneyRollsBack();
};

void TestMigrations::mergeWithoutForeignCurrencies()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = olderDatabase(t);
    db.exec("INSERT INTO Currencies(CurrencyId, CurrencyName, ExchangeRate) VALUES (1, '人民币', 1)");
    // Defined but used by no payment record. The merge asks about currencies in use, not about
    // those merely listed.
    db.exec("INSERT INTO Currencies(CurrencyId, CurrencyName, ExchangeRate) VALUES (3, '美元', 6.5)");
    db.exec("INSERT INTO Bills_Currency(BillID, PayMentCode, CurrencyID) VALUES (1, '01', 1)");
    db.exec("INSERT INTO Bills_Currency(BillID, PayMentCode, CurrencyID) VALUES (2, '02', 1)");
    db.exec("INSERT INTO XiaoFei(BillID, PayMentCode, CurrencyID) VALUES (3, '01', 1)");
    ScriptedBoxes boxes;

    QVERIFY(MergeCurrency(db));
    VERIFY_BOXES(boxes);
    QVERIFY(boxes.shown().isEmpty());
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PayMents").toInt(), 2);
    // The rate column is added even with nothing to merge, and the existing methods get rate 1.
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PayMents WHERE ExchangeRate = 1").toInt(), 2);
    QCOMPARE(db.scalar("SELECT PayMentCode FROM Bills_Currency WHERE BillID = 2").toString(), QString("02"));

    // Done once: with foreign currencies in use now, nothing is asked or changed.
    db.exec("INSERT INTO Bills_Currency(BillID, PayMentCode, CurrencyID) VALUES (4, '01', 3)");
    QVERIFY(MergeCurrency(db));
    QVERIFY(boxes.shown().isEmpty());
    // Still two methods: currency 3, used by bill 4 since the line above, did not become A:3.
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PayMents").toInt(), 2);
}

void TestMigrations::mergeForeignCurrencies()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = olderDatabase(t);
    useForeignCurrencies(db);
    // Confirms the starting state, so that the comparison after the merge shows real changes.
    QCOMPARE(recordCodes(db), kCodesBefore);
    // The older release's keys from payment records to Currencies, where the
    // engine can drop them again (SQLite cannot drop a constraint).
    const char* const keys[][2] = {{"Bills", "FK_Bills_Currencies"},
                                   {"Hand_Deposit_RecvList", "FK_Hand_Deposit_RecvList_Currencies"},
                                   {"Other_RecvList", "FK_Other_RecvList_Currencies"},
                                   {"XiaoFei", "FK_XiaoFei_Currencies"}};
    // Added after the records, so PostgreSQL checks the existing rows against Currencies here; the
    // currencies 1, 3 and 5 they use must be there. The merge has to find these keys by name and
    // drop them.
    if (engine == "pg")
        for (const auto& [table, key] : keys)
            db.exec(QString("ALTER TABLE %1 ADD CONSTRAINT %2 FOREIGN KEY (CurrencyID) REFERENCES Currencies (CurrencyId)")
                        .arg(table, key));
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);

    QVERIFY(MergeCurrency(db));
    // On SQLite this holds from the start, as no key was added there; the check tells something on
    // PostgreSQL.
    for (const auto& [table, key] : keys) QVERIFY2(!db.dialect().constraintExists(db, table, key), key);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(boxes.last().text, kMergeQuestion);
    QCOMPARE(boxes.last().title, QString("提示"));
    // The second button is No, so pressing Enter without reading refuses the merge.
    QCOMPARE(boxes.last().style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton2);

    // The home currency becomes no method; the others do, with their rate.
    QStringList methods;
    // A new method's code is "A:" and the currency's id. Currency 3 gives "A:3" with its rate 6.5;
    // currency 5 has a Null rate and gives "A:5" with 1. The old methods show an empty user where
    // the new ones have "sys".
    for (const db::Row& r : db.query("SELECT PayMentCode, PayMentName, ExchangeRate, UserCode FROM PayMents "
                                     "ORDER BY PayMentCode"))
        methods << QString("%1 %2 %3 %4").arg(r.text("PayMentCode"), r.text("PayMentName"),
                                                r.money("ExchangeRate").toString(), r.text("UserCode"));
    QCOMPARE(methods, QStringList({"01 现金 1 ", "02 银行卡 1 ", "A:3 美元 6.5 sys", "A:5 港'币 1 sys"}));
    // Tested for being filled in at all, since the value depends on when the test runs.
    QVERIFY(!db.query("SELECT ModiTime FROM PayMents WHERE PayMentCode = 'A:3' AND ModiTime IS NOT NULL").isEmpty());

    // Bill 1 is in currency 1 and keeps 01; bill 2 had the same method in currency 3 and moves to
    // A:3. Bill 5 loses its 02 in the same way, and booking 6 in currency 5 gets A:5.
    QCOMPARE(recordCodes(db), QStringList({"Bills_Currency/1=01", "Bills_Currency/2=A:3", "Other_RecvList/3=A:3",
                                           "XiaoFei/4=A:5", "XiaoFei_Company/5=A:3", "Hand_Deposit_RecvList/7=A:3",
                                           "Hand_Deposit_RecvList/8=02", "Group_TC_PayMoney/6=A:5"}));
}

void TestMigrations::refusedMergeEndsStartUp()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = olderDatabase(t);
    useForeignCurrencies(db);
    ScriptedBoxes boxes;
    boxes.answer(box::vbNo);

    QVERIFY(!UpdateDataBase());
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{kMergeQuestion});
    // The rate column must not be left behind by a refusal, and the records keep their old codes.
    QVERIFY(!db.columnExists("PayMents", "ExchangeRate"));
    QCOMPARE(recordCodes(db), kCodesBefore);
    // A refusal takes back none of the steps before it. They stay done, and the run stops without
    // going on to later ones.
    QVERIFY(db.columnExists("Hand_Send_Recv", "LeaveTime")); // step 55 ran ...
    QVERIFY(!db.columnExists("Bills", "PrintCount"));        // ... step 56 did not

    // The next start asks again.
    boxes.clear();
    boxes.answer(box::vbNo);
    // This run starts on a database where the earlier steps are already made; it has to get past
    // them and reach the same question.
    QVERIFY(!UpdateDataBase());
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{kMergeQuestion});
}

void TestMigrations::failedMergeRollsBack()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = olderDatabase(t);
    useForeignCurrencies(db);
    // The last table to re-point cannot take the change.
    db.exec("ALTER TABLE Hand_Deposit_RecvList RENAME COLUMN PayMentCode TO PayCode");
    ScriptedBoxes boxes;
    // Yes to the question, then OK to the error message.
    boxes.answer(box::vbYes).answer(box::vbOK);

    QVERIFY(!UpdateDataBase());
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.shown().size(), 2);
    QCOMPARE(boxes.last().title, QString("更新出错"));
    QCOMPARE(boxes.last().style, box::vbOKOnly | box::vbCritical);
    QVERIFY2(boxes.last().text.startsWith("更新币种时出错，系统无法进入本系统！原因：\n"), qPrintable(boxes.last().text));
    // Some reason must follow the fixed text. Its wording comes from the failure and is not
    // compared.
    QVERIFY(boxes.last().text.size() > QString("更新币种时出错，系统无法进入本系统！原因：\n").size());

    // Everything is as before, the new column included.
    QVERIFY(!db.columnExists("PayMents", "ExchangeRate"));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PayMents").toInt(), 2);
    // The old name is put back because recordCodes reads PayMentCode from this table too. The
    // codes then show that the tables changed before the failure were restored.
    db.exec("ALTER TABLE Hand_Deposit_RecvList RENAME COLUMN PayCode TO PayMentCode");
    QCOMPARE(recordCodes(db), kCodesBefore);
    QVERIFY(!db.columnExists("Bills", "PrintCount"));
}

void TestMigrations::giftMoneyWithoutGrantingTemplates()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = olderDatabase(t);
    // Gain 0 here and Null in the next template: neither grants points, so nothing has to be
    // asked.
    cardWithPoints(db, 0);
    db.exec("INSERT INTO Card_AC_Template(TempLate_Name, Gain_Jifen) VALUES ('充100', NULL)");
    ScriptedBoxes boxes;
    WaitWindow wait;

    QVERIFY(UpdateGiftMoney(db));
    VERIFY_BOXES(boxes);
    QVERIFY(boxes.shown().isEmpty());
    // The wait window comes up and goes away even when there is no question.
    QCOMPARE(wait.shown, 1);
    QCOMPARE(wait.closed, 1);
    QVERIFY(db.columnExists("Card_AC_Template", "Gain_GiftMoney"));
    // The new column takes the place of the old one instead of standing beside it.
    QVERIFY(!db.columnExists("Card_AC_Template", "Gain_Jifen"));
    // Points stay points; gift money starts at nothing.
    QCOMPARE(money(db, "SELECT JiFen FROM Cards"), QString("50"));
    QCOMPARE(money(db, "SELECT GiftMoney FROM Cards"), QString("0"));
    const db::Row r = db.query("SELECT * FROM Card_UseList").first();
    QCOMPARE(QString("%1/%2/%3").arg(r.money("Gain_JiFen").toString(), r.money("Use_JiFen").toString(),
                                     r.money("Cu_JiFen").toString()),
             QString("50/10/40"));
    // Checked apart from the amounts, so that ledger lines written before the conversion hold a
    // real 0 in the new columns and not Null.
    QVERIFY(!r.isNull("Gain_GiftMoney") && !r.isNull("Use_GiftMoney") && !r.isNull("Cu_GiftMoney"));
    QCOMPARE(QString("%1/%2/%3").arg(r.money("Gain_GiftMoney").toString(), r.money("Use_GiftMoney").toString(),
                                     r.money("Cu_GiftMoney").toString()),
             QString("0/0/0"));
    // The method keeps its code J1 and changes its name, although no points were moved in this
    // case.
    QCOMPARE(db.scalar("SELECT PayMentName FROM PayMents WHERE PayMentCode = 'J1'").toString(), QString("贵宾卡赠送金额"));

    // Done once.
    QVERIFY(UpdateGiftMoney(db));
    QVERIFY(boxes.shown().isEmpty());
    // A second call must return before the wait window is shown.
    QCOMPARE(wait.shown, 1);
}

void TestMigrations::giftMoneyTakesThePoints()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = olderDatabase(t);
    // A template that grants 100 points is what makes the conversion ask and move the balances.
    cardWithPoints(db, 100);
    ScriptedBoxes boxes;
    // Yes to the question, then OK to the notice that the update is about to start.
    boxes.answer(box::vbYes).answer(box::vbOK);
    WaitWindow wait;

    QVERIFY(UpdateGiftMoney(db));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.shown().size(), 2);
    QCOMPARE(boxes.shown()[0].text, kGiftQuestion);
    QCOMPARE(boxes.shown()[0].title, QString("提示"));
    QCOMPARE(boxes.shown()[0].style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton2);
    QCOMPARE(boxes.shown()[1].text, QString("点击确定后将开始更新，可能需要较长的时间完成此操作，请耐心等待!\n"
                                            "后台程序必须要8.1.44或以后版本的才可以正常使用"));
    QCOMPARE(boxes.shown()[1].style, box::vbOKOnly | box::vbInformation);
    QCOMPARE(wait.shown, 1);
    QCOMPARE(wait.closed, 1);

    QCOMPARE(money(db, "SELECT Gain_GiftMoney FROM Card_AC_Template"), QString("100"));
    // The points are moved, not copied: the card's 50 turns up as gift money and JiFen drops to 0,
    // or the customer would hold the amount twice.
    QCOMPARE(money(db, "SELECT GiftMoney FROM Cards"), QString("50"));
    QCOMPARE(money(db, "SELECT JiFen FROM Cards"), QString("0"));
    const db::Row r = db.query("SELECT * FROM Card_UseList").first();
    // The ledger line moves column by column, 50 gained, 10 used and 40 left, and its three point
    // columns go to 0.
    QCOMPARE(QString("%1/%2/%3").arg(r.money("Gain_GiftMoney").toString(), r.money("Use_GiftMoney").toString(),
                                     r.money("Cu_GiftMoney").toString()),
             QString("50/10/40"));
    QCOMPARE(QString("%1/%2/%3").arg(r.money("Gain_JiFen").toString(), r.money("Use_JiFen").toString(),
                                     r.money("Cu_JiFen").toString()),
             QString("0/0/0"));
}

void TestMigrations::refusedGiftMoneyEndsStartUp()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = olderDatabase(t);
    cardWithPoints(db, 100);
    ScriptedBoxes boxes;
    boxes.answer(box::vbNo);
    WaitWindow wait;

    QVERIFY(!UpdateDataBase());
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{kGiftQuestion});
    // The question comes before the wait window, so a refusal leaves no window to close.
    QCOMPARE(wait.shown, 0);
    // The old template column is still there and still grants 100, so the next start has the same
    // reason to ask.
    QVERIFY(db.columnExists("Card_AC_Template", "Gain_Jifen"));
    QVERIFY(!db.columnExists("Cards", "GiftMoney"));
    QCOMPARE(money(db, "SELECT JiFen FROM Cards"), QString("50"));
    QVERIFY(db.columnExists("House_OtherStatus", "EndTime"));      // step 81 ran ...
    QVERIFY(!db.columnExists("Card_Virement", "VirementGiftMoney")); // ... step 82 did not

    boxes.clear();
    boxes.answer(box::vbNo);
    QVERIFY(!UpdateDataBase());
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{kGiftQuestion});
}

void TestMigrations::failedGiftMoneyRollsBack()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = olderDatabase(t);
    cardWithPoints(db, 100);
    // The ledger cannot take the move of its balances.
    db.exec("ALTER TABLE Card_UseList RENAME COLUMN Cu_JiFen TO Cu_Points");
    ScriptedBoxes boxes;
    // Three boxes this time: the question, the notice before the start, and the error.
    boxes.answer(box::vbYes).answer(box::vbOK).answer(box::vbOK);
    WaitWindow wait;

    QVERIFY(!UpdateDataBase());
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.shown().size(), 3);
    QCOMPARE(boxes.last().title, QString("提示"));
    QCOMPARE(boxes.last().style, box::vbOKOnly | box::vbCritical);
    QVERIFY2(boxes.last().text.startsWith("更新数据库时出错，不能进入系统!原因：\n"), qPrintable(boxes.last().text));
    // The wait window stays until the program ends.
    QCOMPARE(wait.shown, 1);
    QCOMPARE(wait.closed, 0);

    // New columns in three tables must be gone and the old one back: the rollback has to cover the
    // table changes as well as the data.
    QVERIFY(db.columnExists("Card_AC_Template", "Gain_Jifen"));
    QVERIFY(!db.columnExists("Card_AC_Template", "Gain_GiftMoney"));
    QVERIFY(!db.columnExists("Cards", "GiftMoney"));
    QVERIFY(!db.columnExists("Card_UseList", "Gain_GiftMoney"));
    QCOMPARE(money(db, "SELECT JiFen FROM Cards"), QString("50"));
    // The method's new name is undone too, or the program would offer gift money while the cards
    // still hold points.
    QCOMPARE(db.scalar("SELECT PayMentName FROM PayMents WHERE PayMentCode = 'J1'").toString(), QString("贵宾卡积分"));
}

// No widgets are created here: the message boxes are scripted and the wait window is a pair of
// callbacks, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestMigrations)
#include "tst_migrations.moc"
