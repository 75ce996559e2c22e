/*
 * Runs CheckBeforeSettle on prepared checkouts, once per database engine, and pins down which
 * message box a faulty one raises and what a good one hands on. A Checkout starts as a valid bill;
 * a case then edits its request, its context or its database rows, and the checks run on the
 * outcome. Table-driven groups collect their cases in a Rows object inside the _data slot, and
 * runTable() replays them; the other slots drive a Checkout directly to look at result fields. The
 * venue, connection and pinned clock are shared by the whole run, so a case depends on venueOf()
 * clearing what an earlier case wrote.
 */
#include "CommitKeyRows.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleChecks.h"
#include "venue/BaseSchema.h"

#include <QScopeGuard>
#include <QTest>
#include <functional>
#include <memory>

using namespace settlement;

namespace {

// Amounts go in as decimal text, so boundary values such as 10.01 or 4.99 are not written as
// floating-point literals on their way to Money::parse.
Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

// Goes into the request and is expected back as the title of the loan reminder and of the holds
// message; a few other boxes carry titles of their own.
const QString Caption = QStringLiteral("结帐操作 - 101");
// Split and tip rows are inserted under this name and the request carries the same one, so both
// sides describe one workstation.
const QString Station = PricedVenue::Workstation;

// Payment methods booked under fixed names, and two that need a supervisor.
const QString CardMethod = QStringLiteral("11");
// 21 and 22 lie beyond the codes 11 to 17 that the FixedNames loop hands out, so the inserts in
// Checkout do not collide.
const QString Contract = QStringLiteral("21");
const QString Hotel = QStringLiteral("22");
// The order matters: the name at index i is booked under code 11 + i. The first therefore gets 11,
// which is CardMethod, and the last gets 17, which fixedCodes() expects for coupon items. A name
// inserted in the middle shifts the codes after it.
const QStringList FixedNames = {QStringLiteral("贵宾卡付款"), QStringLiteral("贵宾卡赠送金额"), QStringLiteral("贵宾卡划卡项目"),
                                QStringLiteral("贵宾卡赠送项目"), QStringLiteral("远程贵宾卡付款"), QStringLiteral("优惠券金额"),
                                QStringLiteral("优惠券项目")};

// One venue of each engine for the whole run, on the shared connection:
// building it (schema and start-up upgrade) is the slow part, so each case
// starts by clearing the rows that cases write. Its clocks are pinned
// (TestDb::pinClock): a contract's days and a room's status are judged on
// the code's own reading of the clock, which is then the one laid out from.
struct SharedVenue {
    // Engine the venue was built for; empty while there is none, which makes the next venueOf()
    // call build one.
    QString engine;
    std::unique_ptr<TestDb> t;
    // Built on the connection that t shares out, hence declared after t, so that plain destruction
    // also takes it down first.
    std::unique_ptr<PricedVenue> v;
    // The pinned time. Contract periods, the hotel's day and the expected end of a room status are
    // computed from it.
    QDateTime clock;
    // The venue goes before the database it works on. Clearing the engine name forces a rebuild on
    // the next use.
    void reset()
    {
        v.reset();
        t.reset();
        engine.clear();
    }
} shared;

// Emptied at the start of each case. A table that a case inserts into has to be named here, or its
// rows reach the next case. System_Setup is handled apart in venueOf(), because just its 收银 rows
// may go.
const char* const CaseTables[] = {
    "OrderTemp", "Center_Orders", "PayMents", "Recv_Temp_MultiPC", "XiaoFei_RecvTemp", "XiaoFei_RecvTemp_List",
    "XiaoFei_Company_RecvTemp", "House_OtherStatus_Type", "CardShare_Client_OptList", "MobilePay_ClientSet",
    "MobilePay_List", "Coupons", "Contracts", "HM_DCItem", "HM_Accounts", "HM_SystemDate", "HM_SystemDate_Set",
    "Other_Orders", "mr_O_Orders", "Hand_Deposit", "Hand_Deposit_RecvList"};

// Hands out the shared venue, rebuilt when the engine differs from the last call, with the case
// tables emptied and the two base payment methods put back. The reference stays valid until a call
// with another engine or shared.reset().
PricedVenue& venueOf(const QString& engine)
{
    // Rows grouped by engine cost one build per engine; in the order A, B, A, B the same four
    // cases would cost four.
    if (shared.engine != engine) {
        // Drops the old venue and database before new ones are made, and leaves the engine name
        // empty while building. If a step below throws, the next call starts afresh instead of
        // using a half-built venue.
        shared.reset();
        shared.t = std::make_unique<TestDb>(engine);
        shared.v = std::make_unique<PricedVenue>(shared.t->share());
        // The DELETE loop below also names tables such as mr_O_Orders and HM_Accounts, so they
        // must exist by then.
        venue::createBaseSchema(shared.t->db(), {QStringLiteral("beauty"), QStringLiteral("hotel")});
        shared.clock = shared.t->pinClock();
        // Set last: the name vouches that everything above it succeeded.
        shared.engine = engine;
    }
    db::Database& db = shared.t->db();
    // A table name cannot be a bound parameter, so it is put into the text; the names come from
    // the constant list above.
    for (const char* table : CaseTables) db.exec(QStringLiteral("DELETE FROM %1").arg(table));
    // Settings written by Checkout::setting() all lie under 收银. The other System_Setup rows belong
    // to the venue and stay.
    db.exec("DELETE FROM System_Setup WHERE Main_Item = '收银'");
    // PayMents was emptied with the case tables, so cash and bank card have to be defined again.
    // The fixed and charge methods follow in the Checkout constructor.
    venue::addPayMent(db, TestVenue::Cash, QStringLiteral("现金"));
    venue::addPayMent(db, TestVenue::BankCard, QStringLiteral("银行卡"));
    return *shared.v;
}

// A checkout of one held line of tag A01 (10, paid in cash), every fixed
// payment method defined, on the shared connection. The cashier's
// confirmation is taken as given (an answered mobile payment skips it) so
// that each case shows only its own box.
struct Checkout {
    // Must stay declared before t: initialising it calls venueOf(), which may replace the database
    // that t refers to.
    PricedVenue& v;
    TestDb& t;
    // Answers are queued here before the checks run, and the boxes shown pile up until clear(). A
    // second refusal on the same Checkout needs a clear() first, since expect() compares the whole
    // list.
    ScriptedBoxes boxes;
    SettleRequest req;
    CheckContext ctx;
    // OrderID of the working line in OrderTemp, the key the request carries.
    qint64 line = 0;
    // ID of the pending order in Center_Orders that the working line holds; cases use it to
    // release just that one.
    qint64 centerLine = 0;

    // Members are initialised in declaration order, so venueOf() has run by the time *shared.t is
    // taken. The other way round, t would be a null dereference in the first case and a dangling
    // reference after a change of engine.
    explicit Checkout(const QString& engine) : v(venueOf(engine)), t(*shared.t)
    {
        // Yields codes 11 to 17 in the order of FixedNames.
        for (int i = 0; i < FixedNames.size(); ++i) method(QString::number(11 + i), FixedNames[i]);
        method(Contract, QStringLiteral("合约单位挂帐"));
        method(Hotel, QStringLiteral("酒店客房挂帐"));
        line = heldLine(QStringLiteral("A01"), &centerLine);

        req.orderIds = {line};
        req.cashier = TestVenue::CashierCode;
        req.computerName = Station;
        req.caption = Caption;
        // Due, taken and handed over are all 10, so the untouched checkout leaves no change. Cases
        // that add other kinds of payment usually raise recvMoney first, to keep the remainder
        // from going negative.
        req.shouldMoney = req.recvMoney = req.received = m("10");
        req.payMentCode = TestVenue::Cash;
        ctx.mobilePaid = true;
    }
    db::Database& db() { return t.db(); }

    // Without roles the RoleList is NULL, which leaves the method open to the cashier: the charges
    // cases pay by code 21 defined this way and meet no authorisation box.
    void method(const QString& code, const QString& name, const QVariant& roles = {})
    {
        db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, RoleList) VALUES (?, ?, 0, ?)",
                  {code, name, roles});
    }
    // A working line of the cashier holding a pending order line of the tag.
    qint64 heldLine(const QString& hand, qint64* center = nullptr)
    {
        // The pending order comes first, because its ID is needed below to tie it to the working
        // line.
        const qint64 c = v.addPending({.hand = hand});
        db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney) "
                  "VALUES (?, ?, '301', 1, 10, 10)",
                  {TestVenue::CashierCode, hand});
        // Read before the next statement, as another insert on this connection would replace the
        // value.
        const qint64 id = db().lastInsertId();
        // This is the hold itself: BillID -1 and OrderID pointing at the working line. The holds
        // cases release it by setting both back to 0.
        db().exec("UPDATE Center_Orders SET BillID = -1, OrderID = ? WHERE ID = ?", {id, c});
        if (center) *center = c;
        return id;
    }
    // recv is the amount in the method's own currency and home its value in the home currency,
    // taken as equal when left out. deposits_data() passes 45 and 40 for the card, and lock 1 for
    // lines that come from a deposit.
    void split(const QString& code, const char* recv, const char* home = nullptr, int lock = 0)
    {
        db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode, "
                  "Computer_Name) VALUES (?, 1, ?, ?, ?, ?, ?)",
                  {code, m(recv).toDb(), m(home ? home : recv).toDb(), lock, TestVenue::CashierCode, Station});
    }
    // Stored under 收银, the group that venueOf() deletes, so a setting lasts for one case.
    void setting(const QString& sub, const QString& value)
    {
        db().exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', ?, ?)", {sub, value});
    }
    // Split payment whose totals the window shows as settled (change 0).
    void splitMode()
    {
        // The callback reads recvMoney when it is called, not now, so a case may set the amount
        // after splitMode(). As it captures this, the Checkout must not be copied or moved
        // afterwards. Its change of 0 also lets a case alter split rows without tripping the
        // change check.
        req.splitMode = true;
        ctx.refreshSplit = [this] { return CheckContext::SplitTotals{req.recvMoney, Money()}; };
    }

    // Every row of the tables a settlement writes or takes, as text.
    QString snapshot()
    {
        // Ordering by the first column gives both snapshots the same row order, so a plain string
        // comparison shows whether anything changed.
        QString out;
        for (const char* table :
             {"Bills", "Bills_Currency", "Orders", "OrderTemp", "Center_Orders", "Other_Orders", "mr_O_Orders",
              "Recv_Temp_MultiPC", "XiaoFei_RecvTemp", "XiaoFei_RecvTemp_List", "XiaoFei_Company_RecvTemp",
              "Hand_Deposit", "Hand_Deposit_RecvList", "Coupons", "CardShare_Client_OptList", "MobilePay_List",
              "Cards", "Contract_ARList", "HM_AC_Bills", "House_OtherStatus"}) {
            for (const db::Row& r : db().query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table))) {
                out += table;
                // The separator keeps neighbouring values apart: 1 and 23 would otherwise read the
                // same as 12 and 3.
                for (int i = 0; i < r.size(); ++i) out += u'|' + r.value(i).toString();
                out += u'\n';
            }
        }
        return out + commitkeyrows::all(db()).join(u'\n');
    }

    // The bare run, for cases that queue their own answers or expect more than one box. An empty
    // result means refused.
    std::optional<SettleChecked> check() { return CheckBeforeSettle(db(), req, ctx); }

    // Runs the checks expecting exactly one box, `refusal`, and nothing
    // changed; or, with `refusal` empty, no box and a pass.
    std::optional<SettleChecked> expect(const QString& refusal)
    {
        // Taken after the case's edits, so just what the checks themselves write can make a
        // difference.
        const QString before = snapshot();
        // Queued ahead of the run because the box is answered while the checks are still going.
        if (!refusal.isEmpty()) boxes.answer(box::vbOK);
        const auto result = check();
        // On a pass the rows are not compared and the boxes are left to the caller, which follows
        // up with VERIFY_BOXES.
        if (refusal.isEmpty()) {
            if (!result) qWarning() << "refused:" << boxes.texts();
            return result;
        }
        // Three ways to miss: the checks passed, the boxes were not exactly this one text, or rows
        // changed. The warning tells which, since the caller sees no more than a result that
        // should have been empty.
        if (result) qWarning() << "passed, expected" << refusal;
        else if (boxes.texts() != QStringList{refusal}) qWarning() << "boxes:" << boxes.texts();
        else if (snapshot() != before) qWarning() << "a refusal changed rows";
        else return std::nullopt;
        // A refusal is reported as an empty result, so a filled one makes the caller's test fail:
        // runTable() then compares true with false.
        return SettleChecked{}; // marks the mismatch
    }
};

using Edit = std::function<void(Checkout&)>;
}
// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed around it. Without it an Edit could not travel through a QTest column.
Q_DECLARE_METATYPE(Edit)
namespace {

// The rows of a data-driven test of one group of checks: each edits the
// checkout and names the one message expected, "" for a pass. The rows are
// added engine by engine, so that each engine's venue is built once.
class Rows {
public:
    // The columns are declared in the order in which the destructor streams the values. Setting
    // current_ lets the free function row() find this object, so it has to live while rows are
    // being added.
    Rows()
    {
        TestDb::addEngineColumn();
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("refusal");
        current_ = this;
    }
    // The collected rows reach QTest here, when the _data slot ends. With the engines in the outer
    // loop, the cases of one engine come together, as venueOf() needs to avoid rebuilding.
    ~Rows()
    {
        for (const QString& e : TestDb::engines())
            for (const Row& r : rows_) TestDb::newRow(e, r.name) << r.edit << r.refusal;
        // Ends the stretch in which row() may be called; the next _data slot makes its own Rows.
        current_ = nullptr;
    }
    // Needs a living Rows, as current_ is not tested. The edit is copied, because it runs long
    // after the _data slot has returned.
    static void add(const char* name, const Edit& edit, const char* refusal)
    {
        current_->rows_.append({name, edit, QString::fromUtf8(refusal)});
    }

private:
    // The name is kept as a bare pointer and read in the destructor, so it must outlive the Rows;
    // string literals do.
    struct Row { const char* name; Edit edit; QString refusal; };
    QList<Row> rows_;
    // One collector at a time: nested Rows objects would take each other's rows.
    inline static Rows* current_ = nullptr;
};

// Lets a _data slot read as a table, without passing the collector around.
void row(const char* name, const Edit& edit, const char* refusal) { Rows::add(name, edit, refusal); }

} // namespace

// QTest calls the _data slot of the same name before a test to get its rows, then runs the test
// once per row. Since each run builds its own Checkout, the tests do not depend on their order.
class tst_settlechecks : public QObject {
    Q_OBJECT

    void runTable()
    {
        // Kept out of the slots section, so QTest does not take it for a test. QCOMPARE returns
        // just from the function it stands in, so a slot that calls this should have nothing after
        // it.
        QFETCH(QString, engine);
        QFETCH(Edit, edit);
        QFETCH(QString, refusal);
        Checkout c(engine);
        // The edit runs on the finished checkout: the venue is built and the clock pinned by then,
        // so an edit may read shared.clock.
        edit(c);
        const auto result = c.expect(refusal);
        // An empty refusal text demands a result and any other text demands none; the marker value
        // from expect() breaks the second.
        QCOMPARE(result.has_value(), refusal.isEmpty());
        VERIFY_BOXES(c.boxes);
    }

private slots:
    // Run by QTest while main() is still active. Left to static destruction, the venue and its
    // connection would outlast the application object.
    void cleanupTestCase() { shared.reset(); }

    void amounts_data()
    {
        Rows rows;
        // Tips of 10 against 10 taken leave 0, which is allowed; the next case leaves -0.01.
        row("other kinds cover the amount", [](Checkout& c) { c.req.empTips = m("10"); }, "");
        row("other kinds exceed it by a cent", [](Checkout& c) { c.req.empTips = m("10.01"); },
                  "收到金额不允许为负数");
        row("card above its balance", [](Checkout& c) {
            // Both card and gift exceed their balances, yet one box is expected, which fixes the
            // order of the two checks. With 20 taken, 5 and 9 still leave 6, so the
            // negative-remainder check stays quiet.
            c.req.recvMoney = m("20"), c.req.cardMoney = m("5"), c.ctx.cardBalance = m("4.99");
            c.req.cardGiftMoney = m("9"); // the gift check is not reached
        }, "卡付金额不能大于卡余额!");
        row("gift above its balance", [](Checkout& c) {
            c.req.recvMoney = m("20"), c.req.cardGiftMoney = m("3"), c.ctx.giftBalance = m("2");
        }, "赠送付款额不能大于赠送余额!");
        row("single quote in the remark", [](Checkout& c) { c.req.remark = QStringLiteral("王's"); },
                  "备注不能包含有引号");
        row("double quote in the remark", [](Checkout& c) { c.req.remark = QStringLiteral("\"VIP\""); },
                  "备注不能包含有引号");
        // The tip is 5 while the split callback reports 4. The same disagreement in single mode
        // passes in the next case, where the callback's 0 has no effect.
        row("company split short of the tip", [](Checkout& c) {
            c.splitMode();
            c.req.companyTip = m("5");
            c.ctx.companyTipSplit = [] { return QStringLiteral("4"); };
        }, "公司小费付款方式分配表录入有误，不可以完成结帐操作！");
        row("company split dialog not opened in single mode", [](Checkout& c) {
            c.req.recvMoney = m("15"), c.req.companyTip = m("5");
            c.ctx.companyTipSplit = [] { return QStringLiteral("0"); };
        }, "");
        // refreshSplit is left unset here and amountDue is given, so the result turns on the split
        // rows: 10.5 against 10 leaves 0.5. The next case falls short by 1 and gets the same text,
        // as any change other than 0 is refused.
        row("split leaves change", [](Checkout& c) {
            c.req.splitMode = true, c.ctx.amountDue = m("10");
            c.split(TestVenue::Cash, "10.5");
        }, "你选择了多种付款方式结帐, 出现找零金额不为0时，不能结帐!");
        row("split short of the amount due", [](Checkout& c) {
            c.req.splitMode = true, c.ctx.amountDue = m("10");
            c.split(TestVenue::Cash, "9");
        }, "你选择了多种付款方式结帐, 出现找零金额不为0时，不能结帐!");
        // 4 in cash and 6 by card make exactly the 10 due.
        row("split covers the amount due", [](Checkout& c) {
            c.req.splitMode = true, c.ctx.amountDue = m("10");
            c.split(TestVenue::Cash, "4"), c.split(TestVenue::BankCard, "6");
        }, "");
    }
    void amounts() { runTable(); }

    // A negative change is a warning of its own title, before anything else.
    void negativeChange_data() { ENGINE_DATA(); }
    void negativeChange()
    {
        QFETCH(QString, engine);
        Checkout c(engine);
        c.req.change = m("-0.01");
        // A second fault: the quote would raise its own box, so a single box proves that the
        // change is looked at first.
        c.req.remark = QStringLiteral("'");
        QVERIFY(!c.expect(QStringLiteral("应找金额不能为负数")));
        QCOMPARE(c.boxes.last().title, QStringLiteral("结帐错误"));
        QCOMPARE(c.boxes.last().iconOf(), int(box::vbExclamation));
        VERIFY_BOXES(c.boxes);
    }

    // The loan reminder goes on to the question; No ends the command.
    void confirmation_data() { ENGINE_DATA(); }
    void confirmation()
    {
        QFETCH(QString, engine);
        Checkout c(engine);
        // Turns the confirmation back on, which the Checkout constructor had switched off.
        c.ctx.mobilePaid = false;
        c.req.loanMoney = m("50.5");
        c.req.received = m("20"), c.req.change = m("10");
        // Answers are used in the order of the boxes: OK for the loan reminder, No for the
        // question.
        c.boxes.answer(box::vbOK).answer(box::vbNo);
        QVERIFY(!c.check());
        // The amounts appear without padding zeros: 50.5 and not 50.50, 20 and not 20.00.
        QCOMPARE(c.boxes.texts(), (QStringList{QStringLiteral("请注意收取借款：50.5元"),
                                               QStringLiteral("确认收到:20元, 并找零:10元, 完成结帐吗？")}));
        QCOMPARE(c.boxes.last().title, QStringLiteral("结帐提示"));
        QCOMPARE(c.boxes.shown().first().title, Caption);
        VERIFY_BOXES(c.boxes);

        // The texts of the first run would otherwise stay in the list. The request is unchanged,
        // so the answer Yes alone makes the difference.
        c.boxes.clear();
        c.boxes.answer(box::vbOK).answer(box::vbYes);
        const auto ok = c.check();
        QVERIFY(ok);
        // 20 was handed over and 10 returned; the method is credited with the 10 of the bill.
        QCOMPARE(ok->methodPayMoney, m("10"));
        VERIFY_BOXES(c.boxes);
    }

    // One supervisor covers every later method his role may take; a method
    // the cashier may take needs nobody.
    void payRights_data()
    {
        TestDb::addEngineColumn();
        QTest::addColumn<QString>("supervisor");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("authorised");
        const QString ask = QStringLiteral("付款方式：%1 需要授权才可以操作,点击“确定”后授权刷卡。");
        for (const QString& e : TestDb::engines()) {
            // Two methods need authorisation but one box is expected: the user who confirmed 31 is
            // entered for 32 as well. The pairs read method code = user code.
            TestDb::newRow(e, "supervisor allows both") << TestVenue::SupervisorCode << QStringList{ask.arg("挂帐A")}
                                                         << QStringList{"31=901", "32=901"};
            // A null user code stands for a dialog closed without confirming: no further box
            // follows and the checkout is refused.
            TestDb::newRow(e, "dialog closed") << QString() << QStringList{ask.arg("挂帐A")} << QStringList();
            TestDb::newRow(e, "confirming user lacks the role")
                << TestVenue::WaiterCode << QStringList{ask.arg("挂帐A"), QStringLiteral("你无确认的权限")} << QStringList();
        }
    }
    void payRights()
    {
        QFETCH(QString, engine);
        QFETCH(QString, supervisor);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, authorised);
        Checkout c(engine);
        c.method("31", QStringLiteral("挂帐A"), QStringLiteral("2"));
        // The blanks around 3 and 2 are deliberate: role 2 has to be found in a list that is not
        // neatly written.
        c.method("32", QStringLiteral("挂帐B"), QStringLiteral(" 3, 2"));
        // This list names role 1 as well, and 33 appears in no expected pair: it is the method the
        // cashier may take himself.
        c.method("33", QStringLiteral("员工卡"), QStringLiteral("1,2"));
        c.method("34", QStringLiteral("挂帐C"), QStringLiteral("2")); // split line of 0: not checked
        c.splitMode();
        // The lines add up to 3 + 3 + 4 + 0 = 10, the amount of the bill.
        c.split("31", "3"), c.split("32", "3"), c.split("33", "4"), c.split("34", "0");
        int prompts = 0;
        // Counts how often the dialog opens. In all three rows it must open once, whether it ends
        // in approval, in a closed dialog or in a user without the role.
        c.ctx.affirm = [&] { ++prompts; return supervisor; };
        for (int i = 0; i < texts.size(); ++i) c.boxes.answer(box::vbOK);
        // Taken by hand because this test calls check(), not expect(); it is compared in the
        // refused rows.
        const QString before = c.snapshot();

        const auto result = c.check();
        QCOMPARE(c.boxes.texts(), texts);
        QCOMPARE(prompts, 1);
        QCOMPARE(result.has_value(), !authorised.isEmpty());
        if (result) {
            QStringList got;
            for (const auto& [code, user] : result->authPayList) got << code + u'=' + user;
            QCOMPARE(got, authorised);
        } else {
            QCOMPARE(c.snapshot(), before);
        }
        VERIFY_BOXES(c.boxes);
    }

    // In single mode only the window's method is checked.
    void payRightsSingle_data() { ENGINE_DATA(); }
    void payRightsSingle()
    {
        QFETCH(QString, engine);
        Checkout c(engine);
        c.method("31", QStringLiteral("挂帐A"), QStringLiteral("2"));
        c.split("31", "10"); // a split left over from split mode does not count
        // The window's method is cash, so nobody is asked although a split row for 31 exists.
        auto ok = c.expect(QString());
        QVERIFY(ok && ok->authPayList.isEmpty());

        // With 31 as the window's method the same checkout needs a supervisor, who is reported
        // with the code.
        c.req.payMentCode = "31";
        c.ctx.affirm = [] { return TestVenue::SupervisorCode; };
        c.boxes.answer(box::vbOK);
        ok = c.check();
        QVERIFY(ok);
        QCOMPARE(ok->authPayList, (QList<QPair<QString, QString>>{{"31", TestVenue::SupervisorCode}}));
        VERIFY_BOXES(c.boxes);
    }

    // The setting holds a SortCode, and the result carries the ID of the matching type. A setting
    // that matches no type leaves the room status unset and does not refuse the bill.
    void roomStatus_data()
    {
        TestDb::addEngineColumn();
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("typed");     // the type of SortCode 7 exists
        QTest::addColumn<int>("defaultTime");
        QTest::addColumn<bool>("hasType");
        QTest::addColumn<bool>("hasEnd");
        for (const QString& e : TestDb::engines()) {
            TestDb::newRow(e, "no setting") << QString() << true << 30 << false << false;
            TestDb::newRow(e, "zero") << QStringLiteral("0") << true << 30 << false << false;
            TestDb::newRow(e, "no such type") << QStringLiteral("8") << true << 30 << false << false;
            // A length of 0 sets the type but gives no end time.
            TestDb::newRow(e, "type without length") << QStringLiteral("7") << true << 0 << true << false;
            // 6.6 has to find SortCode 7, so the setting is rounded; cut down to 6 it would match
            // no type.
            TestDb::newRow(e, "type of 30 minutes") << QStringLiteral("6.6") << true << 30 << true << true;
        }
    }
    void roomStatus()
    {
        QFETCH(QString, engine);
        QFETCH(QString, setting);
        QFETCH(int, defaultTime);
        QFETCH(bool, hasType);
        QFETCH(bool, hasEnd);
        Checkout c(engine);
        // A null string means that no setting row is written at all, which is not the same case as
        // the value 0.
        if (!setting.isNull()) c.setting(QStringLiteral("结帐后自动设置房间其它状态的类型编号"), setting);
        // A second type with another length, so that picking the wrong row shows in both the ID
        // and the end time.
        c.db().exec("INSERT INTO House_OtherStatus_Type (SortCode, DefaultTime) VALUES (3, 5)");
        c.db().exec("INSERT INTO House_OtherStatus_Type (SortCode, DefaultTime) VALUES (7, ?)", {defaultTime});
        const qint64 typeId = c.db().lastInsertId();

        const auto ok = c.expect(QString());
        QVERIFY(ok);
        QCOMPARE(ok->roomStatusTypeID, hasType ? qint32(typeId) : 0);
        QCOMPARE(ok->roomStatusEndTime.isEmpty(), !hasEnd);
        // 30 * 60 seconds after the pinned time. The texts can be compared exactly because the
        // clock does not run on between the two readings.
        if (hasEnd) QCOMPARE(ok->roomStatusEndTime, wsclock::format(shared.clock.addSecs(30 * 60)));
        VERIFY_BOXES(c.boxes);
    }

    // Split payment: technician A (08) tips 20, company tip 10, bill taken
    // in cash 50 and bank card 30 (received 80).
    void tips_data()
    {
        Rows rows;
        // The starting position lacks just the technician's split, which most rows add. The bill
        // is 50 + 30 = 80, and the company's 10 is booked on 02, the bank card. The helper lambdas
        // are captured by value in the rows, since the edits run after this slot has returned.
        const auto base = [](Checkout& c) {
            c.splitMode();
            c.req.recvMoney = m("80"), c.req.empTips = m("20"), c.req.companyTip = m("10");
            c.ctx.companyTipSplit = [] { return QStringLiteral("10"); };
            c.split(TestVenue::Cash, "50"), c.split(TestVenue::BankCard, "30");
            c.db().exec("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, UserCode, Computer_Name) VALUES ('08', 20, ?, ?)",
                        {TestVenue::CashierCode, Station});
            c.db().exec("INSERT INTO XiaoFei_Company_RecvTemp (PayMentCode, XiaoFei_Money, Exchange_Money, UserCode, "
                        "Computer_Name) VALUES ('02', 10, 10, ?, ?)",
                        {TestVenue::CashierCode, Station});
        };
        // source 0 is an ordinary split line, while 1 marks a part of the tip paid from a member
        // card. The amount is entered as equal in both currencies.
        const auto empSplit = [](Checkout& c, const char* pay, const char* money, int source = 0) {
            c.db().exec("INSERT INTO XiaoFei_RecvTemp_List (SourceID, EmpCode, PayMentCode, XiaoFei_Money, Exchange_Money, "
                        "UserCode, Computer_Name) VALUES (?, '08', ?, ?, ?, ?, ?)",
                        {source, QString::fromUtf8(pay), m(money).toDb(), m(money).toDb(), TestVenue::CashierCode, Station});
        };
        row("tips fit", [=](Checkout& c) { base(c), empSplit(c, "01", "20"); }, "");
        // The technician has no split here, which the next row refuses in split mode; in single
        // mode it passes.
        row("single mode ignores the splits", [=](Checkout& c) {
            base(c);
            c.req.splitMode = false;
        }, "");
        row("technician without split", base,
                  "08 号技师的小费付款方式并没有设置。使用 “多种付款方式” 结帐时，也要设置技师小费的收款方式。请点击 “小费明细” 进入。");
        row("technician split differs", [=](Checkout& c) { base(c), empSplit(c, "01", "15"); },
                  "08 号技师小费的 “多种付款方式” 的本位币金额与所录入的小费金额不同，不可以结帐确认！");
        // 15 + 5 makes up the full tip of 20, so that check is met; the card-paid 5 against a card
        // tip of 6 is what fails.
        row("card-paid part differs", [=](Checkout& c) {
            base(c), empSplit(c, "01", "15"), empSplit(c, "11", "5", 1);
            c.req.cardTip = m("6");
        }, "技师小费付款分配表中的贵宾卡支付小费记录的金额合计与“卡付小费”不相同，结帐无效！");
        // Code 11 has no row among the amounts taken and still passes, because the card-paid line
        // is left out of the comparison per method. The ordinary line on 03 further down is
        // refused for the same gap.
        row("card-paid part left out of the methods", [=](Checkout& c) {
            base(c), empSplit(c, "01", "15"), empSplit(c, "11", "5", 1);
            c.req.cardTip = m("5");
        }, "");
        // The callback still reports 10, equal to the tip, so the dialog total passes and the
        // stored home amount of 9 is what gets refused.
        row("company split differs", [=](Checkout& c) {
            base(c), empSplit(c, "01", "20");
            c.db().exec("UPDATE XiaoFei_Company_RecvTemp SET Exchange_Money = 9");
        }, "公司小费的付款方式分配表中的本位币金额与所录入的金额不同，不能完成结帐操作！");
        row("technician tip in a method not taken", [=](Checkout& c) { base(c), empSplit(c, "03", "20"); },
                  "技师小费 --> 收款方式为：03 在收款表中并不存在 ，不允许结帐确认！");
        // One cent less than the tip of 20. Lowering the row does not raise the change message, as
        // the callback from splitMode() goes on reporting no change.
        row("technician tip above the method's take", [=](Checkout& c) {
            base(c), empSplit(c, "01", "20");
            c.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 19.99 WHERE PayMentCode = '01'");
        }, "收款方式为：现金 的技师小费金额大于收款金额，不允许结帐确认！");
        // A row that exists with 0 gives the too-large message, not the one for a missing method:
        // the company's 10 exceeds 0.
        row("company tip in a method taken as 0", [=](Checkout& c) {
            base(c), empSplit(c, "01", "20");
            c.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 0 WHERE PayMentCode = '02'");
        }, "收款方式为：银行卡 的公司小费金额大于收款金额，不允许结帐确认！");
        // The bank card carries both tips: 20 + 10 = 30, equal to its take, is still allowed.
        row("tips exactly the method's take", [=](Checkout& c) {
            base(c), empSplit(c, "02", "20"); // 20 + 10 of the 30 taken by card
        }, "");
        // With 29 taken, the 20 and the 10 each fit alone, but their sum of 30 does not, so the
        // combined check is the one that speaks.
        row("both tips together above the take", [=](Checkout& c) {
            base(c), empSplit(c, "02", "20");
            c.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 29 WHERE PayMentCode = '02'");
        }, "收款方式为：银行卡 的公司小费与技师小费的合计金额大于收款金额，不允许结帐确认！");
    }
    void tips() { runTable(); }

    // Received 100 at the standard price; card payments within their balances.
    void cardPayments_data()
    {
        Rows rows;
        // Amount taken and both balances are set to 100, so that a case fails on the one thing it
        // changes.
        const auto base = [](Checkout& c) {
            c.req.recvMoney = m("100");
            c.ctx.cardBalance = m("100"), c.ctx.giftBalance = m("100");
        };
        // The methods are looked up by name, so deleting by name is what makes one undefined.
        // Codes of the other methods stay as they are.
        const auto without = [](Checkout& c, const char* name) {
            c.db().exec("DELETE FROM PayMents WHERE PayMentName = ?", {QString::fromUtf8(name)});
        };
        // The third slot has no card number but 99 in it; if it counted, no division below would
        // ever match.
        const auto cards = [](Checkout& c, const char* use1, const char* use2, const char* gift1) {
            c.req.cards = {CardPay{.cardNo = "C1", .useMoney = m(use1), .useGiftMoney = m(gift1)},
                           CardPay{.cardNo = "C2", .useMoney = m(use2)},
                           CardPay{.cardNo = "", .useMoney = m("99")}}; // an empty slot does not count
        };
        row("negative card tip", [=](Checkout& c) { base(c), c.req.cardTip = m("-1"); }, "贵宾卡支付不能小于零");
        // Two faults at once: the sign is judged before the method is looked for.
        row("negative amount stops before a missing method", [=](Checkout& c) {
            base(c), without(c, "贵宾卡付款");
            c.req.cardMoney = m("-1");
        }, "贵宾卡支付不能小于零");
        // The limit is included: 100 from a balance of 100 passes and leaves 0 of the bill.
        row("card money equal to the balance", [=](Checkout& c) {
            base(c), c.req.cardMoney = m("100");
        }, "");
        // 30 + 25 = 55 equals the payment of 50 plus the card-paid tip of 5, and the gift part is
        // 5 on both sides.
        row("division covers payment and tips", [=](Checkout& c) {
            base(c), cards(c, "30", "25", "5");
            c.req.cardMoney = m("50"), c.req.cardTip = m("5"), c.req.cardGiftMoney = m("5");
        }, "");
        // 30 + 20 covers the payment of 50 but not the tip of 5, so 50 is held against 55.
        row("division leaves out the card-paid tips", [=](Checkout& c) {
            base(c), cards(c, "30", "20", "0");
            c.req.cardMoney = m("50"), c.req.cardTip = m("5");
        }, "当前使用了贵宾卡支付分配，但分配的卡付金额与当前帐单支付的不相同！");
        // The card part agrees at 50, so the check goes on to the gift part, where 4 stands
        // against 5.
        row("division of gift money differs", [=](Checkout& c) {
            base(c), cards(c, "30", "20", "4");
            c.req.cardMoney = m("50"), c.req.cardGiftMoney = m("5");
        }, "当前使用了贵宾卡支付分配，但分配的贵宾卡赠送金额与当前帐单支付的不相同！");
        row("card-paid tips alone need the card method", [=](Checkout& c) {
            base(c), without(c, "贵宾卡付款");
            c.req.cardTip = m("5");
        }, "用卡金额付款时，必须在收款方式中增加“贵宾卡付款”才可收款！");
        // No setting row exists, which counts as permission for both card and gift money.
        row("card money at member price by default", [=](Checkout& c) {
            base(c), c.req.priceKind = 1, c.req.cardMoney = m("10"), c.req.cardGiftMoney = m("10");
        }, "");
        // The tip alone is paid by card here; it falls under the ban like a payment for the bill.
        row("card money at member price refused", [=](Checkout& c) {
            base(c), c.req.priceKind = 1, c.req.cardTip = m("5");
            c.setting(QStringLiteral("使用非标准价时是否允许贵宾卡付款"), QStringLiteral("否"));
        }, "使用非标准价时不允许贵宾卡付款！");
        row("standard price ignores the setting", [=](Checkout& c) {
            base(c), c.req.cardMoney = m("10");
            c.setting(QStringLiteral("使用非标准价时是否允许贵宾卡付款"), QStringLiteral("否"));
        }, "");
        // Gift money has a setting of its own. The value 是 followed by a blank does not count as
        // 是, so the payment is refused.
        row("gift money at group price refused", [=](Checkout& c) {
            base(c), c.req.priceKind = 2, c.req.cardGiftMoney = m("5");
            c.setting(QStringLiteral("使用非标准价时是否允许贵宾卡赠送金额付款"), QStringLiteral("是 "));
        }, "使用非标准价时不允许贵宾卡赠送金额付款！");
        row("gift money without its method", [=](Checkout& c) {
            base(c), without(c, "贵宾卡赠送金额"), c.req.cardGiftMoney = m("5");
        }, "用赠送金额付款时，必须在收款方式中增加“贵宾卡赠送金额”才可收款！");
        row("card items without their method", [=](Checkout& c) {
            base(c), without(c, "贵宾卡划卡项目"), c.req.cardItemMoney = m("5");
        }, "用划卡项目时，必须在收款方式中增加“贵宾卡划卡项目”才可收款！");
        row("gift items without their method", [=](Checkout& c) {
            base(c), without(c, "贵宾卡赠送项目"), c.req.cardGiftItemMoney = m("5");
        }, "用卡赠送项目时，必须在收款方式中增加“贵宾卡赠送项目”才可收款！");
        row("vouchers without their method", [=](Checkout& c) {
            base(c), without(c, "远程贵宾卡付款"), c.req.remoteCardMoney = m("5");
        }, "用远程贵宾卡付款时，必须在收款方式中增加“远程贵宾卡付款”才可收款！");
        row("coupon face without its method", [=](Checkout& c) {
            base(c), without(c, "优惠券金额"), c.req.couponFaceMoney = m("5");
        }, "用优惠券面值金额付款时，必须在收款方式中增加“优惠券金额”才可收款！");
        // A method is demanded just for the kind that is used: face value passes although the
        // method for coupon items is gone.
        row("coupon face alone needs no item method", [=](Checkout& c) {
            base(c), without(c, "优惠券项目"), c.req.couponFaceMoney = m("5");
        }, "");
        // The text opens like the one for face value; the method named near its end tells the two
        // apart.
        row("coupon items without their method", [=](Checkout& c) {
            base(c), without(c, "优惠券项目"), c.req.couponItemMoney = m("5");
        }, "用优惠券面值金额付款时，必须在收款方式中增加“优惠券项目”才可收款！");
    }
    void cardPayments() { runTable(); }

    // The codes found and the card-split flag go to the transaction.
    void fixedCodes_data() { ENGINE_DATA(); }
    void fixedCodes()
    {
        QFETCH(QString, engine);
        Checkout c(engine);
        c.req.recvMoney = m("100");
        c.ctx.cardBalance = m("100");
        c.req.cardMoney = m("20"), c.req.couponItemMoney = m("5");
        // Shares its name with code 17. The lookup must pass over the empty code and still report
        // 17.
        c.method("", QStringLiteral("优惠券项目")); // an empty code is never the method
        auto ok = c.expect(QString());
        QVERIFY(ok);
        QCOMPARE(ok->codes.card, CardMethod);
        QCOMPARE(ok->codes.couponItem, QStringLiteral("17"));
        // Both methods are defined but neither kind was used, so their codes stay empty.
        QVERIFY(ok->codes.cardGift.isEmpty() && ok->codes.couponFace.isEmpty());
        QVERIFY(!ok->cardSplit);

        // The division must match the card money, 20 on both sides; having a numbered card in it
        // is what sets cardSplit.
        c.req.cards = {CardPay{.cardNo = "C1", .useMoney = m("20")}};
        ok = c.expect(QString());
        QVERIFY(ok && ok->cardSplit);
        VERIFY_BOXES(c.boxes);
    }

    // Two vouchers of 30 (+5 gift) and 20 chosen: 55 in all.
    void vouchers_data()
    {
        Rows rows;
        const auto base = [](Checkout& c) {
            c.req.recvMoney = m("100"), c.req.remoteCardMoney = m("55");
            c.ctx.remoteUseMoney = m("50"), c.ctx.remoteUseGiftMoney = m("5");
            QList<qint64> ids;
            for (const char* money : {"30", "20"}) {
                // Just the voucher of 30 gets a gift part; the other has NULL there, which has to
                // count as 0 for 30 + 5 + 20 = 55 to come out.
                c.db().exec("INSERT INTO CardShare_Client_OptList (OptType, UseMoney, UseGiftMoney, SourceRunTime, "
                            "RecvBillID, CancelSourceGUID) VALUES (3, ?, ?, '2026-03-15 10:00:00', 0, NULL)",
                            {m(money).toDb(), QString::fromUtf8(money) == "30" ? m("5").toDb() : QVariant()});
                ids << c.db().lastInsertId();
            }
            c.req.remoteOptIds = ids;
        };
        // Changes the second voucher and leaves the first good, so one bad record among several is
        // enough to refuse. The set text is SQL from the rows below; the ID is bound.
        const auto second = [](Checkout& c, const char* set) {
            c.db().exec(QStringLiteral("UPDATE CardShare_Client_OptList SET %1 WHERE ID = ?").arg(QString::fromUtf8(set)),
                        {c.req.remoteOptIds.last()});
        };
        // RecvBillID NULL means unused just like 0, and an empty CancelSourceGUID means not
        // cancelled just like NULL.
        row("vouchers usable", [=](Checkout& c) { base(c), second(c, "RecvBillID = NULL, CancelSourceGUID = ''"); }, "");
        row("none found", [=](Checkout& c) {
            base(c), c.db().exec("UPDATE CardShare_Client_OptList SET OptType = 4");
        }, "使用远程贵宾卡支付时，发现支付凭证记录未找到");
        // One of two vouchers still counts as a use. The cleared SourceRunTime would have a
        // message of its own, so this also shows that the number of records is checked first.
        row("one no longer a use", [=](Checkout& c) {
            base(c), second(c, "OptType = 4, SourceRunTime = NULL");
        }, "使用远程贵宾卡支付时，发现支付凭证记录数与当前选择的不相同");
        row("not in effect", [=](Checkout& c) { base(c), second(c, "SourceRunTime = NULL"); },
                  "使用远程贵宾卡支付时，发现支付凭证记录没有生效");
        row("used by another bill", [=](Checkout& c) { base(c), second(c, "RecvBillID = 7"); },
                  "使用远程贵宾卡支付时，发现支付凭证记录已被其它操作员使用");
        row("cancelled", [=](Checkout& c) {
            base(c), second(c, "CancelSourceGUID = '{6F9619FF-8B86-D011-B42D-00C04FC964FF}'");
        }, "使用远程贵宾卡支付时，发现支付凭证记录已被撤消");
        // The vouchers now come to 49.99 while the context still says 50; the next case instead
        // changes the amount in the request.
        row("amount differs", [=](Checkout& c) { base(c), second(c, "UseMoney = 19.99"); },
                  "使用远程贵宾卡支付时，发现支付金额与支付凭证记录的金额不相同");
        row("box differs from the vouchers", [=](Checkout& c) { base(c), c.req.remoteCardMoney = m("50"); },
                  "使用远程贵宾卡支付时，发现支付金额与支付凭证记录的金额不相同");
    }
    void vouchers() { runTable(); }

    // Mobile orders: WeChat 12 (ID a) and Alipay 8 (ID b), paid, unused.
    void mobilePays_data()
    {
        Rows rows;
        // The records carry Payway 1 for WeChat and 10 for Alipay, and the client settings tie
        // each kind to a payment code. 12 + 8 makes the 20 of the request.
        const auto base = [](Checkout& c) {
            c.req.recvMoney = m("100"), c.req.mobilePayMoney = m("20");
            c.method(QStringLiteral("41"), QStringLiteral("微信支付"));
            c.method(QStringLiteral("42"), QStringLiteral("支付宝"));
            c.db().exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName) VALUES ('微信', '41', '店')");
            c.db().exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName) VALUES ('支付宝', '42', '店')");
            for (const auto& [way, money] : {std::pair{1, "12"}, std::pair{10, "8"}}) {
                c.db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (?, ?, 1, 0)",
                            {way, m(money).toDb()});
                c.req.mobilePays << MobilePay{c.db().lastInsertId(), m(money)};
            }
        };
        row("paid and unused", base, "");
        row("none chosen", [=](Checkout& c) { base(c), c.req.mobilePays.clear(); },
                  "读取手机支付记录出错,请重新选择已支付的记录！");
        // A default MobilePay stands for a choice that was reset; it matches no record and gets
        // the same text as one taken by another bill.
        row("the reset choice", [=](Checkout& c) { base(c), c.req.mobilePays = {MobilePay{}}; },
                  "读取手机支付记录出错,支付记录可能已被其它收银使用！");
        row("taken by another bill", [=](Checkout& c) {
            base(c), c.db().exec("UPDATE MobilePay_List SET Recv_SourceID = 5 WHERE Payway = 10");
        }, "读取手机支付记录出错,支付记录可能已被其它收银使用！");
        // The first record again gives 12 + 8 + 12 = 32, and the request says 32 too. The sums
        // agree, so the repetition itself has to be noticed.
        row("chosen twice", [=](Checkout& c) {
            base(c), c.req.mobilePays << c.req.mobilePays.first(), c.req.mobilePayMoney = m("32");
        }, "读取手机支付记录出错,支付记录可能已被其它收银使用！");
        row("amount differs", [=](Checkout& c) { base(c), c.req.mobilePayMoney = m("19"); },
                  "读取手机支付记录出错,支付记录的金额与当前使用的金额不相同！");
        // Method 41 still exists; the emptied ClientName is enough for the WeChat setting not to
        // count.
        row("WeChat without its method", [=](Checkout& c) {
            base(c), c.db().exec("UPDATE MobilePay_ClientSet SET ClientName = '' WHERE PayType = '微信'");
        }, "微信支付时，必须要设置微信支付的付款方式");
        // The mobile window proposes the amount still due, tips included.
        row("they pay the bill and its tip", [=](Checkout& c) {
            // 20 taken less 20 paid by mobile leaves 0. The tip of 5 is not deducted as well,
            // since that would give -5 and refuse a payment that covers bill and tip together.
            base(c), c.req.recvMoney = m("20"), c.req.empTips = m("5");
        }, "");
        // 19.99 less 20 leaves -0.01, the first amount to be refused.
        row("they pay a cent beyond the tip", [=](Checkout& c) {
            base(c), c.req.recvMoney = m("19.99"), c.req.empTips = m("5");
        }, "收到金额不允许为负数");
        // Split after the payment, the same: its tip is not the split's.
        row("split mode: they pay the bill and its tip", [=](Checkout& c) {
            base(c), c.splitMode(), c.req.recvMoney = m("20"), c.req.empTips = m("5");
        }, "");
        row("split mode: they pay a cent beyond the tip", [=](Checkout& c) {
            base(c), c.splitMode(), c.req.recvMoney = m("19.99"), c.req.empTips = m("5");
        }, "收到金额不允许为负数");
    }
    void mobilePays() { runTable(); }

    void mobileSplit_data() { ENGINE_DATA(); }
    void mobileSplit()
    {
        QFETCH(QString, engine);
        Checkout c(engine);
        c.req.recvMoney = m("100"), c.req.mobilePayMoney = m("20");
        c.method(QStringLiteral("41"), QStringLiteral("微信支付"));
        c.db().exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName) VALUES ('微信', '41', '店')");
        for (const char* money : {"12", "8"}) {
            // Payway 2 is booked as WeChat like the 1 used above, and both records fall under one
            // code: 12 + 8 = 20.
            c.db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (2, ?, 1, 0)",
                        {m(money).toDb()});
            c.req.mobilePays << MobilePay{c.db().lastInsertId(), m(money)};
        }
        const auto ok = c.expect(QString());
        QVERIFY(ok);
        QCOMPARE(ok->weChatMoney, m("20"));
        QCOMPARE(ok->weChatPayCode, QStringLiteral("41"));
        // No record belongs to Alipay, so its amount is zero and its code stays empty, and no
        // method for it is demanded.
        QVERIFY(ok->aliPayMoney.isZero() && ok->aliPayCode.isEmpty());
        VERIFY_BOXES(c.boxes);
    }

    void coupons_data()
    {
        Rows rows;
        // Usable means sold and neither used nor cancelled: SellTime is set, while RecvTime and
        // CancelTime are left out. Three coupons of 10 match the face value of 30.
        const auto base = [](Checkout& c) {
            c.req.recvMoney = m("100"), c.req.couponFaceMoney = m("30");
            for (const char* no : {"0012", "0013", "0014"}) {
                c.db().exec("INSERT INTO Coupons (CouponNo, SellTime) VALUES (?, '2026-03-01 10:00:00')",
                            {QString::fromUtf8(no)});
                c.req.coupons << CouponPay{.couponNo = QString::fromUtf8(no), .valueMoney = m("10")};
            }
        };
        row("all usable", base, "");
        // This case and the two after it each spoil a different coupon of the three, so a check
        // that looked at just the first or last would be caught.
        row("one used meanwhile", [=](Checkout& c) {
            base(c), c.db().exec("UPDATE Coupons SET RecvTime = '2026-03-15 10:00:00' WHERE CouponNo = '0013'");
        }, "在选择的优惠券中，已经有一些优惠券已被使用或作废或未出售，请重新选择！");
        row("one cancelled", [=](Checkout& c) {
            base(c), c.db().exec("UPDATE Coupons SET CancelTime = '2026-03-15 10:00:00' WHERE CouponNo = '0014'");
        }, "在选择的优惠券中，已经有一些优惠券已被使用或作废或未出售，请重新选择！");
        row("one not sold", [=](Checkout& c) {
            base(c), c.db().exec("UPDATE Coupons SET SellTime = NULL WHERE CouponNo = '0012'");
        }, "在选择的优惠券中，已经有一些优惠券已被使用或作废或未出售，请重新选择！");
        // Coupon numbers are text: 12 must not match 0012.
        row("a number without its zeros", [=](Checkout& c) {
            base(c), c.req.coupons[0].couponNo = QStringLiteral("12");
        }, "在选择的优惠券中，已经有一些优惠券已被使用或作废或未出售，请重新选择！");
        // The whole text, quotes included, is compared as a coupon number and finds none, so the
        // checkout is refused like any unknown coupon.
        row("a typed quote is only a number", [=](Checkout& c) {
            base(c), c.req.coupons[0].couponNo = QStringLiteral("0012' OR '1'='1");
        }, "在选择的优惠券中，已经有一些优惠券已被使用或作废或未出售，请重新选择！");
    }
    void coupons() { runTable(); }

    // Contract company 1 whose period runs from yesterday to today, paid in
    // single mode with the contract method; hotel account 501 checked in,
    // the hotel's day open.
    void charges_data()
    {
        Rows rows;
        // Days are offsets from the pinned date, so -1 and 0 mean yesterday to today. An endDays
        // of 999 stands for no end date and is stored as 1900-01-01.
        const auto contract = [](Checkout& c, int startDays, int endDays) {
            const QDate today = shared.clock.date();
            const auto day = [&](int d) { return today.addDays(d).toString(QStringLiteral("yyyy-MM-dd 00:00:00")); };
            c.db().exec("INSERT INTO Contracts (ContractNo, ContractName, ContractDate, StartDate, EndDate) "
                        "VALUES ('C1', '华美公司', ?, ?, ?)",
                        {day(-30), day(startDays), endDays == 999 ? QStringLiteral("1900-01-01 00:00:00") : day(endDays)});
            c.req.contractId = qint32(c.db().lastInsertId());
        };
        // Setting, running contract and payment method together; a case then breaks one of the
        // three.
        const auto contractSet = [=](Checkout& c) {
            c.setting(QStringLiteral("合约单位挂帐的付款方式代码"), Contract);
            contract(c, -1, 0);
            c.req.payMentCode = Contract;
        };
        // The complete good state of the hotel side: charge item, checked-in account 501 and a
        // hotel date equal to the pinned one. Each refusal below disturbs one part of it.
        const auto hotel = [](Checkout& c) {
            c.setting(QStringLiteral("酒店客房挂帐的付款方式代码"), Hotel);
            c.db().exec("INSERT INTO HM_DCItem (DCCode, DCType) VALUES ('QVRGZ', 0)");
            c.db().exec("INSERT INTO HM_Accounts (AcID, AcType, HouseCode, Status) VALUES (501, 1, '8201', 'N')");
            c.db().exec("INSERT INTO HM_SystemDate (SystemDate) VALUES (?)",
                        {shared.clock.date().toString(QStringLiteral("yyyy-MM-dd 00:00:00"))});
            c.db().exec("INSERT INTO HM_SystemDate_Set (EndDayTime, NextDay, LimitMinute) VALUES ('23:59:59', 1, 30)");
            c.req.hotelAccountId = 501;
            c.req.payMentCode = Hotel;
        };
        // The period offsets are invalid on purpose, starting in 5 days and ended 5 days ago;
        // without the setting they are not looked at.
        row("no contract setting, company chosen", [=](Checkout& c) { contract(c, 5, -5); }, "");
        row("contract setting, nothing chosen or used", [=](Checkout& c) {
            c.setting(QStringLiteral("合约单位挂帐的付款方式代码"), Contract);
        }, "");
        // The stored end is midnight at the start of today, yet the contract holds for the whole
        // of that day.
        row("contract ending today", contractSet, "");
        // The setting says ab and the method is AB; the codes have to match regardless of letter
        // case.
        row("contract method in other letter case", [=](Checkout& c) {
            c.setting(QStringLiteral("合约单位挂帐的付款方式代码"), QStringLiteral("ab"));
            c.method(QStringLiteral("AB"), QStringLiteral("挂帐"));
            contract(c, -1, 0);
            c.req.payMentCode = QStringLiteral("AB");
        }, "");
        row("contract method unknown", [=](Checkout& c) {
            contractSet(c);
            c.db().exec("UPDATE System_Setup SET Item_Value = '99' WHERE Sub_Item = '合约单位挂帐的付款方式代码'");
        }, "合约单位挂帐的付款方式代码非法，请重新设置!");
        row("contract not begun", [=](Checkout& c) {
            contractSet(c), c.db().exec("UPDATE Contracts SET StartDate = ?", {shared.clock.addDays(1).toString("yyyy-MM-dd")});
        }, "该合约单位合约期还未开始，不允许操作！");
        row("contract ended yesterday", [=](Checkout& c) {
            contractSet(c), c.db().exec("UPDATE Contracts SET EndDate = ?", {shared.clock.addDays(-1).toString("yyyy-MM-dd")});
        }, "该合约单位合约期已过，不允许操作！");
        // The start lies 5 days ahead and still passes: the 1900-01-01 end date lifts the check of
        // the start as well.
        row("contract without end date", [=](Checkout& c) {
            c.setting(QStringLiteral("合约单位挂帐的付款方式代码"), Contract);
            contract(c, 5, 999);
            c.req.payMentCode = Contract;
        }, "");
        row("contract method used, no company", [=](Checkout& c) {
            c.setting(QStringLiteral("合约单位挂帐的付款方式代码"), Contract);
            c.req.payMentCode = Contract;
        }, "当前选择了合约单位挂帐的付款方式，但并未选择合约单位！");
        // 15 - 5 still gives the 10 of the bill, so the total is right and the sign of the
        // contract line alone is refused.
        row("contract amount negative in split mode", [=](Checkout& c) {
            contractSet(c), c.splitMode();
            c.split(TestVenue::Cash, "15"), c.split(Contract, "-5");
        }, "合约单位挂帐付款的金额不能小于零");
        row("hotel account charged", hotel, "");
        row("hotel account without setting", [=](Checkout& c) {
            hotel(c), c.db().exec("DELETE FROM System_Setup WHERE Sub_Item = '酒店客房挂帐的付款方式代码'");
            c.db().exec("UPDATE PayMents SET PayMentCode = 'zz' WHERE PayMentCode = ?", {Hotel});
        }, "并未设置酒店客房挂帐的付款方式代码，请到System_Setup中设置！");
        row("hotel method unknown", [=](Checkout& c) {
            hotel(c), c.db().exec("DELETE FROM PayMents WHERE PayMentCode = ?", {Hotel});
        }, "酒店客房挂帐的付款方式代码非法，请重新设置!");
        // An account ID of 0 means that no room was chosen.
        row("hotel method used, no account", [=](Checkout& c) { hotel(c), c.req.hotelAccountId = 0; },
                  "当前选择了酒店客房挂帐的付款方式，但并未选择要挂帐的酒店客房！");
        // The room is chosen but the bill is paid in cash, so the amount charged to the room is 0.
        row("hotel account without amount", [=](Checkout& c) { hotel(c), c.req.payMentCode = TestVenue::Cash; },
                  "选择了挂帐的酒店客房后，酒店客房挂付款的金额必须要大于0！");
        row("hotel without the charge item", [=](Checkout& c) {
            hotel(c), c.db().exec("UPDATE HM_DCItem SET DCType = 1");
        }, "在酒店客房系统必须设置代码为 QVRGZ 的消费项目才可以挂帐操作！");
        row("hotel account unknown", [=](Checkout& c) { hotel(c), c.req.hotelAccountId = 502; },
                  "未找到酒店的客单 502，操作无效！");
        row("hotel guest checked out", [=](Checkout& c) {
            hotel(c), c.db().exec("UPDATE HM_Accounts SET Status = 'O'");
        }, "该酒店客房非正常入住状态，不允许操作!");
        // The hotel's date lags 3 days behind the pinned clock; in the good state the two are the
        // same day.
        row("hotel day end overdue", [=](Checkout& c) {
            hotel(c), c.db().exec("UPDATE HM_SystemDate SET SystemDate = ?",
                                  {shared.clock.date().addDays(-3).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))});
        }, "酒店客房系统当日还没有日结，请日结之后再操作！");
        // Any time in LockTime marks a day end in progress; hotel() leaves it unset.
        row("hotel day end running", [=](Checkout& c) {
            hotel(c), c.db().exec("UPDATE HM_SystemDate SET LockTime = SystemDate");
        }, "酒店客房系统日结进行中，请稍后再操作！");
    }
    void charges() { runTable(); }

    // The amounts and codes handed to the transaction.
    void chargeAmounts_data() { ENGINE_DATA(); }
    void chargeAmounts()
    {
        QFETCH(QString, engine);
        Checkout c(engine);
        c.setting(QStringLiteral("合约单位挂帐的付款方式代码"), Contract);
        c.setting(QStringLiteral("酒店客房挂帐的付款方式代码"), Hotel);
        // A period this wide keeps the case independent of the date the clock is pinned to.
        c.db().exec("INSERT INTO Contracts (ContractNo, ContractName, ContractDate, StartDate, EndDate) "
                    "VALUES ('C1', '华美公司', '2020-01-01', '2020-01-01', '2099-12-31')");
        c.req.contractId = qint32(c.db().lastInsertId());
        c.req.recvMoney = m("30");
        c.splitMode();
        // Two lines on the contract method must be added up to 8 + 4 = 12. The hotel line of 0
        // does not count as use of that method, so no room has to be chosen.
        c.split(TestVenue::Cash, "10"), c.split(Contract, "8"), c.split(Contract, "4"), c.split(Hotel, "0");
        const auto ok = c.expect(QString());
        QVERIFY(ok);
        QCOMPARE(ok->contractMoney, m("12"));
        QCOMPARE(ok->contractPayCode, Contract);
        QVERIFY(ok->hotelMoney.isZero());
        // The transaction books the receivable from the request.
        SettleRequest handed = c.req;
        // Applied to a copy, so what is compared below comes from applyTo() and not from the
        // checkout's own request.
        ok->applyTo(handed);
        QCOMPARE(handed.contractMoney, m("12"));
        QCOMPARE(handed.contractPayCode, Contract);
        VERIFY_BOXES(c.boxes);
    }

    // A second working line (tag A02) of each kind; the edit takes its hold
    // away, on another workstation's connection where a cashier would.
    void holds_data()
    {
        Rows rows;
        // The statement must have a single parameter, which gets the working line's ID. The second
        // connection is closed when the lambda returns, before the checks run.
        const auto other = [](Checkout& c, const QString& sql) {
            auto ws2 = c.t.openAnother();
            ws2->exec(sql, {c.line});
        };
        row("held", [](Checkout&) {}, "");
        row("released by another cashier", [=](Checkout& c) {
            other(c, "UPDATE Center_Orders SET BillID = 0, OrderID = 0 WHERE OrderID = ?");
        }, "请注意，结帐单记录可能被其他收银员取消，请退出此窗口重新选择结帐单之后再重新结帐！");
        // The line holds a second order line; the pricing may have moved
        // some of its units to the free count.
        const auto twoHeld = [](Checkout& c) {
            const qint64 second = c.v.addPending({.hand = QStringLiteral("A01")});
            c.db().exec("UPDATE Center_Orders SET BillID = -1, OrderID = ? WHERE ID = ?", {c.line, second});
            // ItemNum 1 and FreeNum 1 stand for the two order lines held. The expected number is
            // their sum; counting ItemNum alone would overlook the release in the next case but
            // one.
            c.db().exec("UPDATE OrderTemp SET ItemNum = 1, FreeNum = 1 WHERE OrderID = ?", {c.line});
        };
        row("two order lines held", twoHeld, "");
        // Releases the first order and leaves the second held, so one is found where 1 + 1 are
        // expected.
        row("one of two order lines released by another cashier", [=](Checkout& c) {
            twoHeld(c);
            c.t.openAnother()->exec("UPDATE Center_Orders SET BillID = 0, OrderID = 0, Status = 0 WHERE ID = ?",
                                    {c.centerLine});
        }, "请注意，结帐单记录可能被其他收银员取消，请退出此窗口重新选择结帐单之后再重新结帐！");
        row("working line gone", [=](Checkout& c) { other(c, "DELETE FROM OrderTemp WHERE OrderID = ?"); },
                  "请注意，结帐单记录可能被其他收银员取消，请退出此窗口重新选择结帐单之后再重新结帐！");
        // A line with a HelpStr, or with SourceID -1, has no pending order behind it. Both go into
        // the request and must not be reported as released.
        row("generated lines are not looked up", [=](Checkout& c) {
            c.db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, HelpStr) VALUES ('101', 'A01', '901', '房费')");
            c.req.orderIds << c.db().lastInsertId();
            c.db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, SourceID) VALUES ('101', 'A01', '902', -1)");
            c.req.orderIds << c.db().lastInsertId();
        }, "");
        // Here the hold is Other_Orders.RecvOrderID pointing back at the working line, which
        // itself names the other order in Other_OrdersID.
        const auto otherOrder = [](Checkout& c) {
            c.db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, Other_OrdersID) VALUES ('101', 'A01', '301', 1)");
            const qint64 id = c.db().lastInsertId();
            c.db().exec("INSERT INTO Other_Orders (HandCode, RecvOrderID) VALUES ('A01', ?)", {id});
            c.req.orderIds << id;
        };
        // No order in Center_Orders belongs to this line; its hold is the mr_O_Orders row carrying
        // its OrderID.
        const auto beauty = [](Checkout& c) {
            c.db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId) VALUES ('101', 'A01', '999')");
            const qint64 id = c.db().lastInsertId();
            c.db().exec("INSERT INTO mr_O_Orders (OrderID, PriceID) VALUES (?, 'M1')", {id});
            c.req.orderIds << id;
        };
        row("other subsystem's order held", otherOrder, "");
        row("other subsystem's order released", [=](Checkout& c) {
            otherOrder(c), c.db().exec("UPDATE Other_Orders SET RecvOrderID = NULL");
        }, "请注意，结帐单记录可能被其他收银员取消，请退出此窗口重新选择结帐单之后再重新结帐！");
        row("beauty order held", beauty, "");
        row("beauty order released", [=](Checkout& c) {
            beauty(c), c.db().exec("UPDATE mr_O_Orders SET OrderID = 0");
        }, "请注意，结帐单记录可能被其他收银员取消，请退出此窗口重新选择结帐单之后再重新结帐！");
    }
    void holds() { runTable(); }

    // Tag A01 paid a deposit of 100: 60 in cash and 40 (HK$ 45) by card;
    // the window put both into the split as locked lines.
    void deposits_data()
    {
        Rows rows;
        const auto base = [](Checkout& c) {
            c.splitMode();
            c.req.recvMoney = m("100"), c.req.deposit = m("100");
            // 120 taken less 20 returned leaves the 100 shown in the request. The tag is in lower
            // case on purpose and must still match A01.
            c.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('a01', 120, 20)");
            const qint64 id = c.db().lastInsertId();
            // Per method the lines add up to 70 - 10 = 60 in cash, and to 45 in its own currency,
            // worth 40, by card.
            for (const auto& [pay, cy, left] : {std::tuple{"01", "70", "70"}, std::tuple{"01", "-10", "-10"},
                                                std::tuple{"02", "45", "40"}})
                c.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, "
                            "Left_Money) VALUES (?, 'A01', ?, 1, ?, ?)",
                            {id, QString::fromUtf8(pay), m(cy).toDb(), m(left).toDb()});
            c.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 50, 50)"); // refunded
            c.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A03', 80, 0)");  // not this bill
            // The locked split lines mirror those sums, 60/60 and 45/40. Both sides have to agree
            // per method.
            c.split(TestVenue::Cash, "60", "60", 1), c.split(TestVenue::BankCard, "45", "40", 1);
        };
        row("unchanged", base, "");
        // With no deposit in the request, the deposits on record are not compared.
        row("no deposit shown", [=](Checkout& c) { base(c), c.req.deposit = Money(); }, "");
        row("refunded at another workstation", [=](Checkout& c) {
            base(c), c.t.openAnother()->exec("UPDATE Hand_Deposit SET ReturnMoney = RecvMoney");
        }, "本批客人登记的押金已经改变，不可以结帐操作，请退出后重来！");
        // 130 - 20 = 110 against the 100 shown.
        row("more taken meanwhile", [=](Checkout& c) {
            base(c), c.db().exec("UPDATE Hand_Deposit SET RecvMoney = 130 WHERE RecvMoney = 120");
        }, "本批客人登记的押金已经改变，不可以结帐操作，请退出后重来！");
        row("a method removed from the split", [=](Checkout& c) {
            base(c), c.db().exec("DELETE FROM Recv_Temp_MultiPC WHERE PayMentCode = '02'");
        }, "本批客人登记的押金付款方式已经改变，不可以结帐操作，请退出后重来！");
        // 44 against 45 in the method's own currency; the home amount of 40 still agrees, so
        // comparing that alone would not notice.
        row("a method's amount changed", [=](Checkout& c) {
            base(c), c.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 44 WHERE PayMentCode = '02'");
        }, "本批客人登记的押金付款方式已经改变，不可以结帐操作，请退出后重来！");
    }
    void deposits() { runTable(); }

    // The holds and deposits messages carry the error icon; the deposits
    // found go to the transaction.
    void leaveMessages_data() { ENGINE_DATA(); }
    void leaveMessages()
    {
        QFETCH(QString, engine);
        Checkout c(engine);
        c.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 30, 0)");
        const qint64 deposit = c.db().lastInsertId();
        c.req.deposit = m("30");
        auto ok = c.expect(QString());
        QVERIFY(ok);
        QCOMPARE(ok->depositIds, QList<qint64>{deposit});

        // BillID alone goes back to 0 while OrderID still points at the line, and that is enough
        // to count as released. The earlier pass showed no box, so the list needs no clearing
        // here.
        c.db().exec("UPDATE Center_Orders SET BillID = 0 WHERE ID = ?", {c.centerLine});
        QVERIFY(!c.expect(QStringLiteral("请注意，结帐单记录可能被其他收银员取消，请退出此窗口重新选择结帐单之后再重新结帐！")));
        QCOMPARE(c.boxes.last().iconOf(), int(box::vbCritical));
        QCOMPARE(c.boxes.last().title, Caption);
        VERIFY_BOXES(c.boxes);
    }

    // The checks run in their order: the first failing one speaks alone.
    void order_data() { ENGINE_DATA(); }
    void order()
    {
        QFETCH(QString, engine);
        Checkout c(engine);
        // Three faults are laid at once; removing the earliest lets the next one speak.
        c.req.recvMoney = m("100");
        c.req.cardTip = m("-1");                                          // card check
        c.req.remark = QStringLiteral("'");                               // amounts check, earlier
        c.db().exec("UPDATE Center_Orders SET BillID = 0");              // holds check, later
        QVERIFY(!c.expect(QStringLiteral("备注不能包含有引号")));
        c.boxes.clear();
        c.req.remark.clear();
        QVERIFY(!c.expect(QStringLiteral("贵宾卡支付不能小于零")));
        VERIFY_BOXES(c.boxes);

        // A bill without lines: nothing at all, not even a message.
        c.boxes.clear();
        // Called through check() because expect() has no way to ask for a refusal without a box.
        c.req.orderIds.clear();
        QVERIFY(!c.check());
        QVERIFY(c.boxes.shown().isEmpty());
    }

    // A database error while reading refuses with its reason and writes nothing.
    void readError_data() { ENGINE_DATA(); }
    void readError()
    {
        QFETCH(QString, engine);
        Checkout c(engine);
        // The connection is shared, so the table stays dropped for later cases until the guard
        // below puts it back. The guard also runs when a failing QVERIFY leaves the function
        // early.
        c.db().exec("DROP TABLE mr_O_Orders");
        // The next cases need the table again.
        const auto restore = qScopeGuard([&] { venue::createBaseSchema(c.db(), {QStringLiteral("beauty")}); });
        // A line like the one in the beauty cases, whose hold has to be looked up in mr_O_Orders;
        // that lookup is what fails.
        c.db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId) VALUES ('101', 'A01', '999')");
        c.req.orderIds << c.db().lastInsertId();
        c.boxes.answer(box::vbOK);
        // expect() cannot be used here: its snapshot reads the dropped table too.
        QVERIFY(!c.check());
        // Just the opening is compared, as the reason after it depends on the engine.
        QVERIFY2(c.boxes.last().text.startsWith(QStringLiteral("读取结帐数据时出错，不可以结帐。原因：")),
                 qPrintable(c.boxes.last().text));
        VERIFY_BOXES(c.boxes);
    }
};

// Q_OBJECT stands in a .cpp file, so the generated .moc has to be included after the class or the
// test will not link.
QTEST_MAIN(tst_settlechecks)
#include "tst_settlechecks.moc"
