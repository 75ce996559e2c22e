// The coupon sale list and the reversal of a sale: the list's 12 hours, each
// refusal of a reversal in its order, the confirming user, the rows written,
// a change by another station just before the transaction, and on two
// PostgreSQL connections one sale reversed from both, a reversal racing a
// settlement that takes one of its coupons, and a reversal's commit lost or
// told as not known.
#include "../settlement/SettleKinds.h"
#include "CommitKeyRows.h"
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "ScriptedBoxes.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "coupons/CouponReversal.h"
#include "coupons/CouponSellList.h"
#include "settlement/SettleSteps.h"
#include "platform/db/DateMath.h"

#include <QTest>
#include <thread>

using namespace coupons;

namespace {

const QString Now = QStringLiteral("2026-03-15 12:00:00");
const QString Cashier = TestVenue::CashierCode;
const QString Question = QStringLiteral("你真的要撤消吗？");

QString ago(int seconds)
{
    bool ok = false;
    return db::datemath::dateAdd(QStringLiteral("s"), -seconds, Now, &ok);
}

// The settlement venue with two coupon types and two sales of the cashier
// an hour ago: S of 0012 to 0014 (30 in cash, 24 by bank card) and T of 0020
// (18 in cash); coupon 0030 is on file unsold. A contract collection's line
// shares S's number as its source.
struct ReversalVenue : settlekinds::KindsVenue {
    explicit ReversalVenue(const QString& engine)
        : KindsVenue(engine, {"Coupon_Sell", "Coupons", "Other_RecvList", "Bills"})
    {
        CurUserCode = Cashier;
        db().exec("INSERT INTO CouponTypes (TypeID, TypeCode, TypeName, SellPrice, ValueMoney, ValidMonth, ValidType) "
                  "VALUES (1, '02', '代金券', 18, 20, 0, 0), (2, '01', '体验券', 50, 0, 3, 1)");
        saleS = sale({"0012", "0013", "0014"}, ago(3600), Cashier, {{"01", "30"}, {"02", "24"}});
        saleT = sale({"0020"}, ago(3600), Cashier, {{"01", "18"}});
        db().exec("INSERT INTO Coupons (CouponNo, CouponType) VALUES ('0030', 1)");
        db().exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
                  "RecvTime) VALUES (?, '合约单位挂帐收款', '01', 1, 99, 99, ?, ?)",
                  {saleS, Cashier, ago(7200)});
    }

    // A sale row as the sale writes it, its coupons sold (with validity
    // dates) and its payment lines.
    qint64 sale(const QStringList& numbers, const QString& time, const QString& seller,
                const QList<QPair<const char*, const char*>>& payments)
    {
        Money total;
        for (const auto& p : payments) total += m(p.second);
        db().exec("INSERT INTO Coupon_Sell (OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, SellTime, Remark) "
                  "VALUES ('出售', '', 1, ?, ?, ?, ?, ?)",
                  {numbers.size(), total.toDb(), seller, time,
                   QStringLiteral("出售 %1 等%2张优惠券 ").arg(numbers.join('/')).arg(numbers.size())});
        const qint64 id = db().lastInsertId();
        for (const QString& no : numbers)
            db().exec("INSERT INTO Coupons (CouponNo, CouponType, SellID, SellUser, SellTime, StartDate, EndDate) "
                      "VALUES (?, 1, ?, ?, ?, '2026-03-15', '2026-06-15')",
                      {no, id, seller, time});
        for (const auto& p : payments)
            db().exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, "
                      "RecvUser, RecvTime) VALUES (?, '出售优惠券', ?, 1, ?, ?, ?, ?)",
                      {id, QString::fromLatin1(p.first), m(p.second).toDb(), m(p.second).toDb(), seller, time});
        return id;
    }

    ListedSale listed(qint64 id)
    {
        return ListedSale::fromRow(db().query("SELECT * FROM Coupon_Sell WHERE ID = ?", {id}).first());
    }

    void confirmSetting(const QString& confirm, const QString& roles)
    {
        SaveSystemSetup(QStringLiteral("收银"), SaleReversalConfirmSetting, confirm);
        SaveSystemSetup(QStringLiteral("收银"), SaleReversalRolesSetting, roles);
    }

    // The bill of tag A01 paying 20 of its 100 with coupon `no`.
    settlement::SettleRequest billWithCoupon(const QString& no)
    {
        working(settlekinds::A01, "100");
        settlement::SettleRequest r = request();
        r.caption = QStringLiteral("结帐");
        r.couponFaceMoney = m("20");
        r.coupons = {settlement::CouponPay{no, 1, QStringLiteral("代金券"), m("20")}};
        return r;
    }

    // The sale's state: its rows, its coupons and its money.
    QStringList saleState(qint64 id)
    {
        return rows("SELECT ID, OptType, CancelUser, CancelTime, CancelSourceID FROM Coupon_Sell "
                    "WHERE ID = ? OR CancelSourceID = ? ORDER BY ID",
                    {id, id}) +
               rows("SELECT CouponNo, SellID, RecvBillID FROM Coupons WHERE CouponNo IN ('0012', '0013', '0014') "
                    "ORDER BY CouponNo") +
               rows("SELECT PayMentCode, Cy_Money FROM Other_RecvList WHERE SourceID = ? AND RecvType = '出售优惠券' "
                    "ORDER BY PayMentCode",
                    {id});
    }

    qint64 saleS = 0, saleT = 0;
};

// Every row of the tables a reversal writes, and the keys, read on `d`.
QString snapshotOf(db::Database& d)
{
    QString all;
    for (const char* table : {"Coupon_Sell", "Coupons", "Other_RecvList", "Bills"})
        all += TestDb::rowsOf(d, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QString::fromLatin1(table))).join('\n') +
               "\n--\n";
    return all + commitkeyrows::all(d).join('\n');
}

// Runs `fn` once, just before the first COMMIT on `d` that follows a
// statement starting with `marker` (the other station then meets the rows
// this one holds).
std::shared_ptr<bool> beforeCommitAfter(db::Database& d, const QString& marker, std::function<void()> fn)
{
    auto seen = std::make_shared<bool>(false);
    auto done = std::make_shared<bool>(false);
    d.setStatementObserver([=](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed();
        if (s.startsWith(marker, Qt::CaseInsensitive)) *seen = true;
        if (!*seen || *done || !s.startsWith(QStringLiteral("COMMIT"), Qt::CaseInsensitive)) return;
        *done = true;
        fn();
    });
    return done;
}

// On PostgreSQL: waits until a session of this database waits for a lock
// (the other station blocked on a row this one holds); false after 10 s.
bool waitUntilBlocked(db::Database& watcher)
{
    for (int i = 0; i < 1000; ++i) {
        if (watcher.scalar("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                           "AND wait_event_type = 'Lock'")
                .toLongLong() > 0)
            return true;
        QTest::qWait(10);
    }
    return false;
}

} // namespace

class TestCouponReversal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sellList_data() { ENGINE_DATA(); }
    void sellList();
    void refusals_data();
    void refusals();
    void reversed_data();
    void reversed();
    void meanwhile_data();
    void meanwhile();
    void failureRollsBack_data() { ENGINE_DATA(); }
    void failureRollsBack();
    void twoStationsOneSale();
    void reversalBeforeSettlement();
    void settlementBeforeReversal();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

// The cashier's sales from exactly 12 hours back, newest first, reversal
// rows among them; older sales and other cashiers' are not listed.
void TestCouponReversal::sellList()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    const qint64 edge = v.sale({"0101"}, ago(12 * 3600), Cashier, {{"01", "18"}});
    v.sale({"0102"}, ago(12 * 3600 + 1), Cashier, {{"01", "18"}});
    v.sale({"0103"}, ago(60), TestVenue::SupervisorCode, {{"01", "18"}});
    QCOMPARE(WriteCouponReversal(v.db(), v.saleT, Cashier, Now, {}).outcome, ReversalOutcome::Reversed);
    const qint64 reversal = v.db().scalar("SELECT MAX(ID) FROM Coupon_Sell").toLongLong();

    QStringList ids;
    for (const db::Row& r : LoadCouponSellList(v.db(), Cashier, Now)) ids << r.text("ID") + "|" + r.text("OptType");
    QCOMPARE(ids, (QStringList{QStringLiteral("%1|撤消出售").arg(reversal), QStringLiteral("%1|出售").arg(edge),
                               QStringLiteral("%1|出售").arg(v.saleT), QStringLiteral("%1|出售").arg(v.saleS)}));
    // Type names by TypeCode, whatever the IDs.
    QCOMPARE(CouponTypeNames(v.db()), (QVector<QPair<QString, QString>>{{"2", "体验券"}, {"1", "代金券"}}));
}

// Each refusal in its order, with nothing written.
void TestCouponReversal::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("seller");        // the listed seller ("" the cashier)
    QTest::addColumn<int>("secondsAgo");        // the listed sale time
    QTest::addColumn<bool>("listedReversed");
    QTest::addColumn<QStringList>("setup");     // statements run first, "?" = S's ID
    QTest::addColumn<QStringList>("confirm");   // the confirmation setting and roles (empty: default)
    QTest::addColumn<QString>("affirmUser");    // what the supervisor dialog returns
    QTest::addColumn<QVariantList>("answers");  // int: a button, QString: the input box's text
    QTest::addColumn<QStringList>("texts");     // the boxes shown
    QTest::addColumn<int>("outcome");
    const QString q = Question;
    const int refused = int(ReversalOutcome::Refused);
    const int declined = int(ReversalOutcome::Declined);
    const QStringList none;
    const QString prompt = ProofPrompt;
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "reversed as listed") << "" << 3600 << true << none << none << "" << QVariantList{} << none
                                                << int(ReversalOutcome::Ignored);
        TestDb::newRow(e, "another cashier's") << "901" << 3600 << false << none << none << "" << QVariantList{}
                                               << QStringList{NotYourSaleText} << refused;
        TestDb::newRow(e, "4 hours and a second") << "" << 4 * 3600 + 1 << false << none << none << "" << QVariantList{}
                                                  << QStringList{TooOldText} << refused;
        TestDb::newRow(e, "the cashier says no") << "" << 3600 << false << none << none << "" << QVariantList{box::vbNo}
                                                 << QStringList{q} << declined;
        for (const char* proof : {"", "0012'", "00\"12", "0020", "0030", "9999"})
            TestDb::newRow(e, qPrintable(QStringLiteral("proof [%1]").arg(QString::fromUtf8(proof))))
                << "" << 3600 << false << none << none << "" << QVariantList{box::vbYes, QString::fromUtf8(proof)}
                << QStringList{q, prompt, ProofWrongText} << refused;
        TestDb::newRow(e, "supervisor dialog closed") << "" << 3600 << false << none << QStringList{"是", "2"} << ""
                                                      << QVariantList{box::vbYes, "0013"} << QStringList{q, prompt}
                                                      << declined;
        TestDb::newRow(e, "confirming user without the role")
            << "" << 3600 << false << none << QStringList{"是", "2"} << TestVenue::WaiterCode
            << QVariantList{box::vbYes, "0013"} << QStringList{q, prompt, NoConfirmRightText} << declined;
        TestDb::newRow(e, "one coupon used, proof another")
            << "" << 3600 << false
            << QStringList{"UPDATE Coupons SET RecvTime = '2026-03-15 11:30:00', RecvBillID = 5 WHERE CouponNo = '0014'"}
            << none << "" << QVariantList{box::vbYes, "0012"} << QStringList{q, prompt, CouponTakenText("0014")} << refused;
        TestDb::newRow(e, "one coupon cancelled")
            << "" << 3600 << false
            << QStringList{"UPDATE Coupons SET CancelTime = '2026-03-15 11:30:00' WHERE CouponNo = '0013'"} << none << ""
            << QVariantList{box::vbYes, "0012"} << QStringList{q, prompt, CouponTakenText("0013")} << refused;
        // Another station's reversal committed before this one's proof.
        TestDb::newRow(e, "reversed elsewhere, listed open")
            << "" << 3600 << false
            << QStringList{"UPDATE Coupon_Sell SET CancelUser = '101', CancelTime = '2026-03-15 11:50:00' WHERE ID = ?",
                           "UPDATE Coupons SET SellID = NULL, SellUser = NULL, SellTime = NULL WHERE SellID = ?"}
            << none << "" << QVariantList{box::vbYes, "0012"} << QStringList{q, prompt, ProofWrongText} << refused;
    }
}

void TestCouponReversal::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, seller);
    QFETCH(int, secondsAgo);
    QFETCH(bool, listedReversed);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, confirm);
    QFETCH(QString, affirmUser);
    QFETCH(QVariantList, answers);
    QFETCH(QStringList, texts);
    QFETCH(int, outcome);
    ReversalVenue v(engine);
    ListedSale s = v.listed(v.saleS);
    for (const QString& sql : setup) v.db().exec(sql, QVariantList(sql.count('?'), v.saleS));
    if (!confirm.isEmpty()) v.confirmSetting(confirm[0], confirm[1]);
    if (!seller.isEmpty()) s.sellUser = seller;
    s.sellTime = ago(secondsAgo);
    if (listedReversed) s.cancelTime = ago(60);
    ScriptedBoxes boxes;
    for (const QVariant& a : answers) {
        if (a.typeId() == QMetaType::QString) boxes.answerText(a.toString());
        else boxes.answer(a.toInt());
    }
    for (int i = answers.size(); i < texts.size(); ++i) boxes.answer(box::vbOK);
    const QString before = v.snapshot();

    const ReversalOutcome o = ReverseCouponSale(v.db(), s, Cashier, Now, [&] { return affirmUser; });
    QCOMPARE(int(o), outcome);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), texts);
    for (const box::Request& r : boxes.shown())
        if (r.text != Question) QCOMPARE(r.title, SellListCaption);
    QCOMPARE(v.snapshot(), before);
}

// A reversal from exactly 4 hours after the sale, with each way of
// confirming: the sale stamped, its reversal row, its coupons unsold with
// their dates kept, its money (and nothing else) deleted.
void TestCouponReversal::reversed_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("affirmUser");   // "" the dialog must not open
    QTest::addColumn<QString>("confirmer");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no confirmation") << "否" << "2" << "" << "";
        TestDb::newRow(e, "the cashier's role is listed") << "是" << "3, 1" << "" << Cashier;
        TestDb::newRow(e, "a supervisor confirms") << "是" << " 2 " << TestVenue::SupervisorCode
                                                   << TestVenue::SupervisorCode;
        TestDb::newRow(e, "empty list: the back-office right") << "是" << "" << TestVenue::SupervisorCode
                                                               << TestVenue::SupervisorCode;
    }
}

void TestCouponReversal::reversed()
{
    QFETCH(QString, engine);
    QFETCH(QString, confirm);
    QFETCH(QString, roles);
    QFETCH(QString, affirmUser);
    QFETCH(QString, confirmer);
    ReversalVenue v(engine);
    v.confirmSetting(confirm, roles);
    const QString sold = ago(4 * 3600);
    v.db().exec("UPDATE Coupon_Sell SET SellTime = ? WHERE ID = ?", {sold, v.saleS});
    v.db().exec("UPDATE Coupons SET SellTime = ? WHERE SellID = ?", {sold, v.saleS});
    const QStringList others = v.rows("SELECT * FROM Coupon_Sell WHERE ID <> ? ORDER BY ID", {v.saleS}) +
                               v.rows("SELECT * FROM Coupons WHERE COALESCE(SellID, 0) <> ? ORDER BY ID", {v.saleS}) +
                               v.rows("SELECT * FROM Other_RecvList WHERE NOT (SourceID = ? AND RecvType = '出售优惠券') "
                                      "ORDER BY ID",
                                      {v.saleS});
    const QStringList dates = v.rows("SELECT CouponNo, StartDate, EndDate FROM Coupons ORDER BY CouponNo");
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answerText("0013").answer(box::vbOK);
    int affirmed = 0;

    const ReversalOutcome o = ReverseCouponSale(v.db(), v.listed(v.saleS), Cashier, Now, [&] {
        ++affirmed;
        return affirmUser;
    });
    QCOMPARE(o, ReversalOutcome::Reversed);
    VERIFY_BOXES(boxes);
    QCOMPARE(affirmed, affirmUser.isEmpty() ? 0 : 1);
    QCOMPARE(boxes.texts(), (QStringList{Question, ProofPrompt, ReversalDoneText}));
    const box::Request& question = boxes.shown().at(0);
    QCOMPARE(question.style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1);
    QCOMPARE(question.title, box::applicationTitle());
    QCOMPARE(boxes.shown().at(1).kind, box::Request::Input);

    const QString stamp = QStringLiteral("%1|%2|%3").arg(Cashier, Now, confirmer);
    const QString copy = QStringLiteral("||1|3|54|101|%1|").arg(sold);
    const QString remark = QStringLiteral("出售 0012/0013/0014 等3张优惠券 ");
    QCOMPARE(v.rows("SELECT ID, OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, SellTime, CancelUser, "
                    "CancelTime, CancelAffirmUser, CancelSourceID, Remark FROM Coupon_Sell WHERE ID = ? OR CancelSourceID = ? "
                    "ORDER BY ID",
                    {v.saleS, v.saleS}),
             (QStringList{QString::number(v.saleS) + "|出售" + copy + stamp + "|null|" + remark,
                          QString::number(v.db().scalar("SELECT MAX(ID) FROM Coupon_Sell").toLongLong()) + "|撤消出售" + copy +
                              stamp + "|" + QString::number(v.saleS) + "|" + remark}));
    QCOMPARE(v.rows("SELECT CouponNo, SellID, SellUser, SellTime FROM Coupons "
                    "WHERE CouponNo IN ('0012', '0013', '0014') ORDER BY CouponNo"),
             (QStringList{"0012|null|null|null", "0013|null|null|null", "0014|null|null|null"}));
    QCOMPARE(v.rows("SELECT CouponNo, StartDate, EndDate FROM Coupons ORDER BY CouponNo"), dates);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Other_RecvList WHERE SourceID = ? AND RecvType = '出售优惠券'", {v.saleS}), 0);
    // Everything else as it was: the other sale, its coupon and money, the
    // collection line that shares the sale's number.
    QCOMPARE(v.rows("SELECT * FROM Coupon_Sell WHERE ID <> ? AND COALESCE(CancelSourceID, 0) <> ? ORDER BY ID",
                    {v.saleS, v.saleS}) +
                 v.rows("SELECT * FROM Coupons WHERE CouponNo NOT IN ('0012', '0013', '0014') ORDER BY ID") +
                 v.rows("SELECT * FROM Other_RecvList ORDER BY ID"),
             others);
}

// Another station acts after this reversal's checks began: while the
// supervisor confirms (caught by the checks before the transaction), or
// just before the transaction (caught by its conditional writes). Either
// way the other station's change stands and this reversal writes nothing.
void TestCouponReversal::meanwhile_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("beforeTransaction");
    QTest::addColumn<bool>("couponUsed");   // else: the sale reversed
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("outcome");
    for (const QString& e : TestDb::engines()) {
        for (bool tx : {false, true}) {
            const char* when = tx ? "just before the transaction" : "while confirming";
            TestDb::newRow(e, qPrintable(QStringLiteral("coupon used %1").arg(when)))
                << tx << true << CouponTakenText("0013") << int(ReversalOutcome::Refused);
            TestDb::newRow(e, qPrintable(QStringLiteral("sale reversed %1").arg(when)))
                << tx << false << SaleReversedText << int(ReversalOutcome::Gone);
        }
    }
}

void TestCouponReversal::meanwhile()
{
    QFETCH(QString, engine);
    QFETCH(bool, beforeTransaction);
    QFETCH(bool, couponUsed);
    QFETCH(QString, text);
    QFETCH(int, outcome);
    ReversalVenue v(engine);
    v.confirmSetting("是", "2");
    auto other = v.t.openAnother();
    QString after;
    auto act = [&] {
        if (couponUsed)
            other->exec("UPDATE Coupons SET RecvTime = '2026-03-15 11:59:00', RecvBillID = 8, RecvUser = '901' "
                        "WHERE CouponNo = '0013'");
        else
            QCOMPARE(WriteCouponReversal(*other, v.saleS, Cashier, ago(30), {}).outcome, ReversalOutcome::Reversed);
        after = snapshotOf(*other);
    };
    std::shared_ptr<bool> done;
    if (beforeTransaction) done = v.onceBefore("BEGIN", act);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answerText("0012").answer(box::vbOK);

    const ReversalOutcome o = ReverseCouponSale(v.db(), v.listed(v.saleS), Cashier, Now, [&] {
        if (!beforeTransaction) act();
        return TestVenue::SupervisorCode;
    });
    v.db().setStatementObserver({});
    QVERIFY(!done || *done);
    QCOMPARE(int(o), outcome);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), (QStringList{Question, ProofPrompt, text}));
    QCOMPARE(snapshotOf(v.db()), after);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Coupon_Sell WHERE CancelSourceID = ?", {v.saleS}), couponUsed ? 0 : 1);
}

// An error inside the transaction undoes what it wrote before.
void TestCouponReversal::failureRollsBack()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    v.db().exec("DROP TABLE Other_RecvList");
    const QString before = v.snapshot();
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answerText("0012").answer(box::vbOK);
    QCOMPARE(ReverseCouponSale(v.db(), v.listed(v.saleS), Cashier, Now, {}), ReversalOutcome::Failed);
    VERIFY_BOXES(boxes);
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("操作时出错，原因：\n")), qPrintable(boxes.last().text));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(v.snapshot(), before);
}

// Two stations reverse one sale at once: the second waits on the sale row
// the first stamped, then finds it reversed and rolls back.
void TestCouponReversal::twoStationsOneSale()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    ReversalVenue v(QStringLiteral("pg"));
    auto watcher = v.t.openAnother();
    ReversalWrite second;
    std::thread b;
    const auto done = v.onceBefore("COMMIT", [&] {
        b = std::thread([&, info = v.t.info(), id = v.saleS] {
            auto conn = db::Database::open(info);
            second = WriteCouponReversal(*conn, id, Cashier, ago(10), TestVenue::SupervisorCode);
        });
        QVERIFY(waitUntilBlocked(*watcher));
    });
    const ReversalWrite first = WriteCouponReversal(v.db(), v.saleS, Cashier, Now, {});
    v.db().setStatementObserver({});
    b.join();
    QVERIFY(*done);
    QCOMPARE(first.outcome, ReversalOutcome::Reversed);
    QCOMPARE(second.outcome, ReversalOutcome::Gone);
    QCOMPARE(second.message, SaleReversedText);
    const QString s = QString::number(v.saleS);
    const QString reversal = v.rows("SELECT MAX(ID) FROM Coupon_Sell").first();
    QCOMPARE(v.saleState(v.saleS), (QStringList{s + "|出售|101|" + Now + "|null", reversal + "|撤消出售|101|" + Now + "|" + s,
                                                "0012|null|null", "0013|null|null", "0014|null|null"}));
}

// A reversal holds the sale's coupons when a settlement takes one of them:
// the settlement waits, then finds the coupon unsold and rolls back.
void TestCouponReversal::reversalBeforeSettlement()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    ReversalVenue v(QStringLiteral("pg"));
    const settlement::SettleRequest bill = v.billWithCoupon("0013");
    auto watcher = v.t.openAnother();
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    settlement::SettleResult settled;
    std::thread b;
    const auto done = v.onceBefore("COMMIT", [&] {
        b = std::thread([&, info = v.t.info()] {
            auto conn = db::Database::open(info);
            settled = settlement::SettleBill(*conn, bill);
        });
        QVERIFY(waitUntilBlocked(*watcher));
    });
    const ReversalWrite reversed = WriteCouponReversal(v.db(), v.saleS, Cashier, Now, {});
    v.db().setStatementObserver({});
    b.join();
    QVERIFY(*done);
    QCOMPARE(reversed.outcome, ReversalOutcome::Reversed);
    QVERIFY(!settled.settled);
    QCOMPARE(settled.reason, settlement::CouponTakenReason);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
    QCOMPARE(v.rows("SELECT SellID, RecvTime FROM Coupons WHERE CouponNo = '0013'"), QStringList{"null|null"});
    QCOMPARE(v.count("SELECT COUNT(*) FROM Coupon_Sell WHERE CancelSourceID = ?", {v.saleS}), 1);
}

// A settlement holds one of the sale's coupons when the reversal comes: the
// reversal waits, then finds the coupon used and rolls back whole.
void TestCouponReversal::settlementBeforeReversal()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    ReversalVenue v(QStringLiteral("pg"));
    const settlement::SettleRequest bill = v.billWithCoupon("0013");
    auto watcher = v.t.openAnother();
    const QStringList before = v.saleState(v.saleS);
    ReversalWrite reversed;
    std::thread b;
    const auto done = beforeCommitAfter(v.db(), QStringLiteral("UPDATE Coupons SET RecvBillID"), [&] {
        b = std::thread([&, info = v.t.info(), id = v.saleS] {
            auto conn = db::Database::open(info);
            reversed = WriteCouponReversal(*conn, id, Cashier, Now, {});
        });
        QVERIFY(waitUntilBlocked(*watcher));
    });
    const settlement::SettleResult settled = settlement::SettleBill(v.db(), bill);
    v.db().setStatementObserver({});
    b.join();
    QVERIFY(*done);
    QVERIFY2(settled.settled, qPrintable(settled.reason));
    QCOMPARE(reversed.outcome, ReversalOutcome::Refused);
    QCOMPARE(reversed.message, CouponTakenText("0013"));
    // The sale stands as it was but for the coupon the bill used.
    QStringList expected = before;
    expected.replace(expected.indexOf(QStringLiteral("0013|%1|null").arg(v.saleS)),
                     QStringLiteral("0013|%1|%2").arg(v.saleS).arg(settled.billId));
    QCOMPARE(v.saleState(v.saleS), expected);
}

// The reversal's COMMIT goes unanswered: the answer lost, the reversal is
// found and told done; the COMMIT lost, it is not done and told so, the sale
// as it was. What a reversal told as not known comes to is keptCommit's.
// PostgreSQL only.
void TestCouponReversal::unansweredCommit_data()
{
    QTest::addColumn<int>("fault");
    using F = CommitRelay::Fault;
    QTest::newRow("answer lost: reversed, told so") << int(F::AnswerLost);
    QTest::newRow("commit lost: not reversed, told so") << int(F::CommitLost);
}

void TestCouponReversal::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, fault);
    const bool in = fault == int(CommitRelay::Fault::AnswerLost);
    CommitRelay relay(CommitRelay::testServer());
    ReversalVenue v(QStringLiteral("pg"));
    const QString before = snapshotOf(v.db());
    // The row as the list shows it, before any reversal.
    const ListedSale listed = v.listed(v.saleS);
    db::Database& till = relay.share(v.t.info());
    const QString reversals = QStringLiteral("SELECT COUNT(*) FROM Coupon_Sell WHERE CancelSourceID = %1").arg(v.saleS);
    const QString unsold = QStringLiteral("SELECT COUNT(*) FROM Coupons WHERE SellID IS NULL AND CouponNo IN ('0012', '0013', '0014')");

    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answerText("0013").answer(box::vbOK);
    relay.arm(CommitRelay::Fault(fault));
    const ReversalOutcome first = ReverseCouponSale(till, listed, Cashier, Now, {});
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);
    QCOMPARE(first, in ? ReversalOutcome::Reversed : ReversalOutcome::Failed);
    if (in) {
        QCOMPARE(boxes.texts().last(), ReversalDoneText);
        QCOMPARE(till.scalar(reversals).toInt(), 1);
        QCOMPARE(till.scalar(unsold).toInt(), 3);
    } else {
        QCOMPARE(boxes.texts().last(),
                 QStringLiteral("操作时出错，原因：\n") + FailureWords(db::DbError::engineFailure({}, {}, {}, true)));
        QCOMPARE(snapshotOf(till), before);
    }
}

// The reversal of sale S told as not known, as KeptCommitTable.h runs it.
// Before each press a reversal that went in is undone (the sale standing,
// its coupons sold again), as another till would leave it, so that the same
// reversal can be written once more.
void TestCouponReversal::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    // A sale is reversed once: there is no other request on it.
    addRows({"reversal"}, onceOnlyScenarios());
}

void TestCouponReversal::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, scenario);
    using keptcommits::Told;
    CommitRelay relay(CommitRelay::testServer());
    ReversalVenue v(QStringLiteral("pg"));
    const ListedSale listed = v.listed(v.saleS);
    // Read once here, so that no setting is written while the relay waits.
    ReversalConfirmer(v.db(), Cashier, {}, SellListCaption);
    keptcommits::KeptOperation op;
    op.kind = SaleReversalRequest(listed).kind;
    op.subject = QString::number(listed.id);
    op.written = [id = listed.id] {
        return db::AdoConn().scalar("SELECT COUNT(*) FROM Coupon_Sell WHERE CancelSourceID = ?", {id}).toInt();
    };
    op.run = [listed](int) {
        db::Database& db = db::AdoConn();
        // Not while the server is away.
        db.tryExec("UPDATE Coupon_Sell SET CancelUser = NULL, CancelTime = NULL, CancelAffirmUser = NULL WHERE ID = ?",
                   {listed.id});
        db.tryExec("UPDATE Coupons SET SellID = ?, SellUser = ?, SellTime = ? WHERE CouponNo IN ('0012', '0013', '0014')",
                   {listed.id, Cashier, listed.sellTime});
        switch (ReverseCouponSale(db, listed, Cashier, Now, {})) {
        case ReversalOutcome::Reversed: return Told::Done;
        case ReversalOutcome::Unknown: return Told::Unknown;
        case ReversalOutcome::Failed:
        case ReversalOutcome::Gone: return Told::Failed;
        default: return Told::Refused;
        }
    };
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes).answerText("0013"); };
    op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
    op.spent = true;
    ScriptedBoxes boxes;
    relay.share(v.t.info());
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

QTEST_MAIN(TestCouponReversal)
#include "tst_couponreversal.moc"
