/*
 * Exercises the reversal of settled bills on three levels: the checks that come before it, the
 * queries behind the two bill lists with the reprint helpers, and the window itself, driven by
 * clicks and keys. BackVenue carries the first two and WindowVenue the third; both share one
 * connection and pin the server's clock, so ages and ranges come out the same on each run. Message
 * boxes are answered from a script, which has to be filled before the call or click that shows
 * them. The last tests put a relay in front of PostgreSQL to lose a COMMIT or its answer, and look
 * at what the cashier is told and what the tables hold.
 */
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "ScriptedBoxes.h"
#include "StopWaiting.h"
#include "TestDb.h"
#include "PricedVenue.h"
#include "app/UpdateDataBase.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "checkout/PayOpening.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/settings/IniFile.h"
#include "receipts/reversal/BillList.h"
#include "receipts/reversal/BillReversal.h"
#include "receipts/reversal/ReversalChecks.h"
#include "receipts/windows/frmBillBack.h"
#include "mainwin/MainState.h"
#include "mainwin/TaskWindows.h"
#include "platform/grid/windows/DataGrid.h"
#include "platform/printing/Printing.h"
#include "LoadedWait.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <functional>

using namespace receipts;

namespace {

// The role rows of the checks rest on the rights of these two users: the list "3,1" lets Cashier
// pass unconfirmed, while "2" needs Supervisor to confirm.
const QString Cashier = TestVenue::CashierCode;
const QString Supervisor = TestVenue::SupervisorCode;

// A negative number of minutes goes back: shift("2026-05-01 12:00:00", -600) gives "2026-05-01
// 02:00:00". The result has the format of the input, so shifted times can be compared with stored
// ones as text. A time that does not parse gives an empty string.
QString shift(const QString& time, int minutes)
{
    return QDateTime::fromString(time, "yyyy-MM-dd HH:mm:ss").addSecs(qint64(minutes) * 60).toString("yyyy-MM-dd HH:mm:ss");
}

// A venue with settled bills: the test venue on the shared connection, with
// the receivables table and the hotel columns of the bill, the cashier
// logged in. The server's clock is pinned (TestDb::pinClock): the checks
// count a bill's age in minutes from their own reading of it.
struct BackVenue {
    explicit BackVenue(const QString& engine, const QStringList& groups = {}) : t(engine)
    {
        // Shared before anything else is done, as QueryServerTime() and the settings globals take
        // no database argument and work on the shared connection.
        t.share();
        TestVenue v(db(), groups);
        // The steps alter a venue that already has its tables, so they run after TestVenue has
        // filled it.
        for (int step : {86, 92}) QVERIFY(upgrade::step(step)->run(db()));
        CurUserCode = Cashier;
        CurUserName = TestVenue::CashierName;
        // Stands for a confirmer left over from an earlier reversal; handedToReversal expects the
        // checks to clear it when no role list is set.
        AffirmUserCode = QStringLiteral("stale");
        // Read once and kept as text. The tests derive bill times from this same moment, so a bill
        // made 240 minutes old cannot turn 241 because a minute went by during the test.
        now_ = wsclock::format(t.pinClock());
    }
    db::Database& db() { return t.db(); }

    // The server's present moment.
    QString now() const { return now_; }

    // Inserts the bill without lines; a test that wants it in the settled list adds them with
    // line(). The guest count of 2 is looked for again in settledList.
    qint64 bill(const QString& code, const QString& user, const QString& time, int hmsAcId = 0)
    {
        db().exec("INSERT INTO Bills (BillCode, RecvUser, RecvTime, Cliens, RecvMoney, HMS_AcID) VALUES (?, ?, ?, 2, 68, ?)",
                  {code, user, time, hmsAcId});
        return db().lastInsertId();
    }
    // The room is the last parameter, since few lines have one, but HouseCode stands before
    // EmpCode in the statement: the bound values follow the columns, not the parameters.
    void line(qint64 billId, const QString& code, const QString& hand, const QString& item, const QString& time,
              const QString& emp = {}, const QString& room = {})
    {
        db().exec("INSERT INTO Orders (BillId, BillCode, HandCode, HouseCode, EmpCode, PriceId, ItemNum, RecvMoney, RecvTime)"
                  " VALUES (?, ?, ?, ?, ?, ?, 1, 10, ?)",
                  {billId, code, hand, room, emp, item, time});
    }
    // Writes what a reversal leaves behind, without running one, so the bill needs no row in
    // Bills. The settlement is put 30 minutes before the reversal: with two different times, a
    // list that showed the wrong one would be noticed.
    void reversed(qint64 billId, const QString& code, const QString& repTime, const QString& reason)
    {
        db().exec("INSERT INTO Cancel_Bills (BillId, billcode, cliens, RecvUser, RecvTime, RepReason, RepTime, Repuser, AffirmUser)"
                  " VALUES (?, ?, 3, ?, ?, ?, ?, ?, '')",
                  {billId, code, Cashier, shift(repTime, -30), reason, repTime, Cashier});
    }
    // The values are chosen to differ from their neighbours: 12 due against 10 received tells the
    // two money columns apart, and the bill code 'x' shows that the list takes the code from the
    // reversed bill and ties the lines to it by BillId.
    void reversedLine(qint64 billId, const QString& hand, const QString& item)
    {
        db().exec("INSERT INTO Cancel_Orders (BillId, BillCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney)"
                  " VALUES (?, 'x', ?, ?, 1, 12, 10)",
                  {billId, hand, item});
    }

    TestDb t;

private:
    QString now_;
};

// "流水号|hand|项目" of each listed row, in the list's order.
QStringList listed(const db::RecordSet& rs, const QString& handField)
{
    // The tag column has another name in each list, 锁牌号 among the settled bills and 手牌号 among the
    // reversed ones, so the caller passes it. An empty cell keeps its place: a reversed bill
    // without lines reads "C2||".
    QStringList out;
    for (const db::Row& r : rs) out << QStringList{r.text("流水号"), r.text(handField), r.text("项目")}.join('|');
    return out;
}

// One press of "确 定": the bill's row as the reason panel captured it.
struct Press {
    // A reference, so that a setup can change the tables as well as the request; the venue has to
    // outlive the press.
    BackVenue& v;
    ReversalRequest req;
    ReversalHooks hooks;
    // The identifier as a number, for setups that write rows tied to the bill. It stays usable
    // when a setup clears the text in req.id.
    qint64 billId = 0;
};
using Setup = std::function<void(Press&)>;

} // namespace

// The test table carries the setups as a metatype. The macro specialises a template, which has to
// happen at global scope, so the unnamed namespace is closed before it and opened again after.
Q_DECLARE_METATYPE(Setup)

namespace {

// The window on a venue after the start-up upgrade, with two bills of the
// cashier settled a few minutes ago (B1 on tag A01, B2 on tag A02) and one
// of five hours ago; sys.ini in a folder of the test's own. The server's
// clock is pinned: the window's range starts four hours before its reading.
struct WindowVenue {
    explicit WindowVenue(const QString& engine) : t(engine)
    {
        t.share();
        UpgradedVenue v(db());
        CurUserCode = Cashier;
        CurUserName = TestVenue::CashierName;
        // The venue is outside the shared-card network, yet the voucher question still comes up in
        // the window, as vouchersOpenTheCancelWindow shows.
        RemoteCardEnabled = 0;
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        const QString now = wsclock::format(t.pinClock());
        // The three ages fix what the window shows: 5 and 10 minutes lie within its 240, which
        // gives B2 before B1, while B0 at 300 minutes stays in the table but out of the list.
        b1 = bill("B1", "A01", shift(now, -10));
        b2 = bill("B2", "A02", shift(now, -5));
        bill("B0", "A03", shift(now, -300));
    }
    db::Database& db() { return t.db(); }
    // Gives the bill one order line at the same time and amount. Without a line the settled list
    // would leave the bill out, as it does with B4 in settledList.
    qint64 bill(const QString& code, const QString& hand, const QString& time)
    {
        db().exec("INSERT INTO Bills (BillCode, RecvUser, RecvTime, Cliens, RecvMoney, ShouldMoney) VALUES (?, ?, ?, 2, 10, 10)",
                  {code, Cashier, time});
        // Read before the order line goes in, since that insert brings a new last identifier.
        const qint64 id = db().lastInsertId();
        db().exec("INSERT INTO Orders (BillId, BillCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney, RecvTime, RecvUser)"
                  " VALUES (?, ?, ?, ?, 1, 10, 10, ?, ?)",
                  {id, code, hand, TestVenue::Goods, time, Cashier});
        return id;
    }
    // A new object on the same path at each call. Tests write their settings through it before the
    // window is made, and read back through another what the window has written.
    settings::IniFile ini() const { return settings::IniFile(dir.filePath("sys.ini")); }
    // Reads the whole table, so B0 appears here although the window does not list it. Sorting by
    // code makes the result independent of the order of the inserts.
    QStringList billCodes()
    {
        QStringList out;
        for (const db::Row& r : t.db().query("SELECT BillCode FROM Bills ORDER BY BillCode")) out << r.text("BillCode");
        return out;
    }

    TestDb t;
    QTemporaryDir dir;
    qint64 b1 = 0;
    qint64 b2 = 0;
};

// Makes the row of the bill current; false when the list has none.
bool selectBill(frmBillBack& w, const QString& code)
{
    // The column is found by its title, so the search does not depend on where the grid puts it.
    const int col = w.tdbgrditem->columnIndex("流水号");
    for (int r = 0; r < w.tdbgrditem->rowCount(); ++r)
        if (w.tdbgrditem->displayText(col, r) == code) {
            // The first match will do: a bill fills one row for each of its lines, and those rows
            // share its number.
            w.tdbgrditem->setCurrentRow(r);
            return true;
        }
    return false;
}

// The reversal of bill B1 as the cashier makes it in the window left open
// after "not known" (KeptCommitTable.h): chosen in the list as it shows,
// its reason typed, 确 定. A bill is reversed once: no other reversal of it,
// and none to ask about again once one is found in.
keptcommits::KeptOperation keptReversal(WindowVenue& v, frmBillBack& w, db::Database& direct)
{
    using keptcommits::Told;
    // The functions below hold references to the venue, the window and the second connection, so
    // all three must live as long as the returned operation.
    keptcommits::KeptOperation op;
    op.kind = receipts::BillReversalKind;
    // The identifier as text is the key under which a kept reversal is looked up, as
    // KeptCommits::isOpen is asked in foundInLeavesTheList.
    op.subject = QString::number(v.b1);
    // Counted on a connection other than the window's, so the count can be taken while the
    // window's own is cut off. A bill is reversed once, which makes it 0 or 1.
    op.written = [&direct] { return direct.scalar("SELECT COUNT(*) FROM Cancel_Bills").toInt(); };
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
    op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); }; // 撤消成功
    op.run = [&v, &w](int n) {
        // The server's clock pinned again on the connection opened anew;
        // not while the server is away.
        if (n > 0 && v.db().tryExec("SELECT 1")) v.t.pinClock();
        // Once a reversal has been found in, B1 is no longer listed and there is nothing to press.
        if (!selectBill(w, "B1")) return Told::Failed;
        // Taken before the press: what the cashier was told is partly read from whether this
        // number has grown.
        const qsizetype kept = KeptCommits::all().size();
        QTest::mouseClick(w.Command2, Qt::LeftButton);
        w.ComRemark->setEditText("结错了");
        QTest::mouseClick(w.Command5[0], Qt::LeftButton);
        // The outcome is read from the traces the window leaves, in this order: closed as accepted
        // means done, one more kept commit means not known. With neither of them, a closed reason
        // panel counts as refused and one still open as failed.
        if (w.result() == QDialog::Accepted) return Told::Done;
        if (KeptCommits::all().size() > kept) return Told::Unknown;
        return w.Frame3->isHidden() ? Told::Refused : Told::Failed;
    };
    return op;
}

// Gives one entry per row, so a bill with two lines would appear twice. The bills of WindowVenue
// have one line each, which lets the tests compare with plain lists of codes.
QStringList shownCodes(frmBillBack& w)
{
    QStringList out;
    const int col = w.tdbgrditem->columnIndex("流水号");
    for (int r = 0; r < w.tdbgrditem->rowCount(); ++r) out << w.tdbgrditem->displayText(col, r);
    return out;
}

} // namespace

// Qt Test finds the private slots by name and runs a slot X_data before X to fill its table. Where
// that is ENGINE_DATA(), the test runs once for each engine, which it fetches as "engine".
class TestBillBack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What a reversal found in does (the window's list, spent).
    void initTestCase() { receipts::RegisterBillBackWindow(); }
    void checks_data();
    void checks();
    void handedToReversal_data() { ENGINE_DATA(); }
    void handedToReversal();
    void checkFailsOnDatabaseError_data() { ENGINE_DATA(); }
    void checkFailsOnDatabaseError();
    void calendarMinutes();
    void settledList_data();
    void settledList();
    void reversedList_data();
    void reversedList();
    void recentReasons_data() { ENGINE_DATA(); }
    void recentReasons();
    void receiptCopies_data();
    void receiptCopies();
    void reprintQuestions_data();
    void reprintQuestions();

    void windowOpens_data() { ENGINE_DATA(); }
    void windowOpens();
    void windowNeedsAFilter_data() { ENGINE_DATA(); }
    void windowNeedsAFilter();
    void reversesTheCapturedBill_data() { ENGINE_DATA(); }
    void reversesTheCapturedBill();
    void failedReversalQueriesAgain_data() { ENGINE_DATA(); }
    void failedReversalQueriesAgain();
    void vouchersOpenTheCancelWindow_data() { ENGINE_DATA(); }
    void vouchersOpenTheCancelWindow();
    void reprint_data() { ENGINE_DATA(); }
    void reprint();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
    void foundInLeavesTheList_data();
    void foundInLeavesTheList();
    void reversedElsewhere_data() { ENGINE_DATA(); }
    void reversedElsewhere();
};

// Every refusal of the checks in their order, and the presses that pass. By
// default the cashier's own bill of 10 minutes ago, a reason, no role list.
void TestBillBack::checks_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("boxes");      // "title|text" of each box shown
    QTest::addColumn<bool>("passes");

    const QString caption = BillBackCaption;
    // The place %1 stays open here because the bill's time depends on the clock, which is pinned
    // later, when checks() builds its venue and fills it in.
    const QString finalQ = "撤消前提示|" + TestVenue::CashierName + ":是否现在撤消流水号为B1，并且收款时间为%1收费记录吗?";
    // Ages the time in the request and leaves the row in Bills at 10 minutes, so these rows also
    // show that the limit is measured from the time the list gave. The lambdas capture by value,
    // as they run after this function has returned.
    const auto age = [](int minutes) { return [=](Press& p) { p.req.recvTime = shift(p.v.now(), -minutes); }; };
    const auto limit = [](const char* hours, int minutes) {
        return [=](Press& p) {
            SaveSystemSetup(p.v.db(), "收银", "允许撤消设定小时数之内的结帐单", hours);
            p.req.recvTime = shift(p.v.now(), -minutes);
        };
    };
    // An empty confirmer stands for a confirmation window closed without a name. The hook replaces
    // that window, so no dialog opens during the checks.
    const auto roles = [](const char* list, QString confirmer) {
        return [=](Press& p) {
            SaveSystemSetup(p.v.db(), "收银", "确认撤消结帐的权限ID", list);
            p.hooks.affirm = [=] { return confirmer; };
        };
    };
    const int Y = box::vbYes, N = box::vbNo;
    for (const QString& e : TestDb::engines()) {
        const auto row = [&](const char* name, Setup s, QList<int> answers, QStringList boxes, bool passes) {
            TestDb::newRow(e, name) << s << answers << boxes << passes;
        };
        // Refused without a box: there is nothing to tell when no bill was chosen.
        row("no bill selected", [](Press& p) { p.req.id.clear(); }, {}, {}, false);
        row("passes", [](Press&) {}, {Y}, {finalQ}, true);
        // Two reasons to refuse at once, and one box: the cashier is compared before the age, and
        // the first refusal ends the checks.
        row("another cashier's bill, also too old", [](Press& p) {
            p.req.recvUser = Supervisor;
            p.req.recvTime = shift(p.v.now(), -600);
        }, {}, {caption + "|此单不是你收款的，你不可以撤消！"}, false);
        // With no setting saved the limit is 4 hours, that is 240 minutes, and the limit itself
        // still passes; the next row is one minute over.
        row("240 minutes old passes", age(240), {Y}, {finalQ}, true);
        row("241 minutes old", age(241), {}, {"提示|不能撤消4小时之前的单"}, false);
        // A limit of 0 leaves the current minute: an age of 0 is not above 0 and passes, an age of
        // 1 is refused.
        row("limit 0, this minute", limit("0", 0), {Y}, {finalQ}, true);
        row("limit 0, last minute", limit("0", 1), {}, {"提示|不能撤消0小时之前的单"}, false);
        // A setting that does not begin with a number counts as 0, so a bill one minute old is
        // already refused and the text names 0 hours.
        row("limit no number", limit("四", 1), {}, {"提示|不能撤消0小时之前的单"}, false);
        // The number is read from the front, past the blank and up to the letter: 0.5 hours are 30
        // minutes, and 31 is too old.
        row("limit a fraction", limit(" 0.5h", 31), {}, {"提示|不能撤消0.5小时之前的单"}, false);
        row("empty reason", [](Press& p) { p.req.reason.clear(); }, {}, {"提示|撤消原因不能为空，请输入撤消原因"}, false);
        // The reason is tested as typed, not trimmed, so three blanks are not empty.
        row("blank reason", [](Press& p) { p.req.reason = "   "; }, {Y}, {finalQ}, true);
        row("apostrophe", [](Press& p) { p.req.reason = "客人's"; }, {}, {"提示|撤消原因不能不能包含有引号 "}, false);
        row("double quote", [](Press& p) { p.req.reason = "\"错\""; }, {}, {"提示|撤消原因不能不能包含有引号 "}, false);
        // OptType 3 together with the bill's identifier marks a voucher used on this bill. The row
        // can name the bill because checks() inserts it before running the setup.
        const auto voucher = [](Press& p) {
            p.v.db().exec("INSERT INTO CardShare_Client_OptList (OptType, RecvBillID, CardNo) VALUES (3, ?, 'R1')", {p.billId});
        };
        const QString voucherQ =
            caption + "|该帐单使用了远程贵宾卡支付，撤消结帐时不会自动撤消远程贵宾卡的扣款记录，是否继续？";
        // Asked outside the shared-card network too: the reversal releases them anyway.
        row("vouchers, No", voucher, {N}, {voucherQ}, false);
        row("vouchers, Yes", voucher, {Y, Y}, {voucherQ, finalQ}, true);
        // The default "0" asks nothing about the hotel; another account number in the listed row
        // brings the question.
        row("hotel question, No", [](Press& p) { p.req.hmsAcId = "7"; }, {N},
            {caption + "|该帐单已有酒店客房挂帐，客单ID号为:7，是否继续操作？"}, false);
        // The hook would return no confirmer here, which refuses in the next row. Passing shows
        // that a cashier whose own role is on the list needs no confirmation.
        row("role list, own role", roles("3,1", {}), {Y}, {finalQ}, true);
        row("role list, confirmation closed", roles("2", {}), {}, {}, false);
        row("role list, confirmer without the right", roles("2", TestVenue::WaiterCode), {},
            {caption + "|你无确认的权限"}, false);
        row("role list, supervisor confirms", roles("2", Supervisor), {Y}, {finalQ}, true);
        row("final question, No", [](Press&) {}, {N}, {finalQ}, false);
        // The row is looked up after the final question, so the cashier has answered Yes before
        // being told that the bill is not there.
        row("bill gone", [](Press& p) { p.v.db().exec("DELETE FROM Bills"); }, {Y},
            {finalQ, caption + "|撤消时出错，原单未能找到"}, false);
        // A tip blocks the reversal when another cashier took it and its amount is not 0; the
        // three rows change one of these conditions at a time.
        const auto tip = [](const QString& user, const char* amount) {
            return [=](Press& p) {
                p.v.db().exec("INSERT INTO XiaoFei (BillID, EmpCode, XiaoFei, RecvUser) VALUES (?, '08', ?, ?)",
                              {p.billId, QString(amount), user});
            };
        };
        row("another cashier's tip", tip(Supervisor, "10"), {Y},
            {finalQ, caption + "|本单的技师小费已被其他收银员操作过，不可以撤消！"}, false);
        row("another cashier's tip of 0", tip(Supervisor, "0"), {Y}, {finalQ}, true);
        row("own tip", tip(Cashier, "10"), {Y}, {finalQ}, true);
        // A null time stands for a receivable not yet collected. It is stored as NULL, and the
        // bill can still be reversed.
        const auto receivable = [](const char* recvTime) {
            return [=](Press& p) {
                p.v.db().exec("INSERT INTO Contract_ARList (ContractID, BillID, ARMoney, RecvTime) VALUES (1, ?, 68, ?)",
                              {p.billId, recvTime ? QVariant(QString(recvTime)) : QVariant()});
            };
        };
        row("collected receivable", receivable("2026-01-01 10:00:00"), {Y},
            {finalQ, caption + "|该帐单已有合约单位挂帐，但该挂帐记录已收款！"}, false);
        row("receivable not collected", receivable(nullptr), {Y}, {finalQ}, true);
        // The list showed account 7; the bill now charges account 5, which
        // the hotel does not know.
        row("hotel account of the bill row", [](Press& p) {
            p.req.hmsAcId = "7";
            p.v.db().exec("UPDATE Bills SET HMS_AcID = 5");
        }, {Y, Y},
            {caption + "|该帐单已有酒店客房挂帐，客单ID号为:7，是否继续操作？", finalQ, "检查客单|未找到酒店的客单 5，操作无效！"},
            false);
    }
}

void TestBillBack::checks()
{
    QFETCH(QString, engine);
    QFETCH(Setup, setup);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(bool, passes);

    // The "hotel" group is there for the row whose bill charges account 5, which ends in a search
    // among the hotel's accounts.
    BackVenue v(engine, {"hotel"});
    Press p{v, {}, {}, 0};
    p.req.recvTime = shift(v.now(), -10);
    p.billId = v.bill("B1", Cashier, p.req.recvTime);
    p.req.id = QString::number(p.billId);
    p.req.recvUser = Cashier;
    p.req.billCode = "B1";
    p.req.hmsAcId = "0";
    p.req.reason = "客人投诉";
    p.req.user = Cashier;
    p.req.userName = TestVenue::CashierName;
    // Runs after the defaults are filled in and the bill is stored, so a row can override a single
    // field, or even delete the bill.
    setup(p);
    // Filled in after the setup, which may have changed the time: the question quotes the
    // request's time, not that of the row in Bills.
    for (QString& b : boxes) b.replace("%1", p.req.recvTime);

    // A refusal is the last box, answered with its OK.
    ScriptedBoxes scripted;
    for (int a : answers) scripted.answer(a);
    // The row "bill gone" has one answer and two boxes, so one OK is added; "final question, No"
    // has as many answers as boxes and gets none.
    for (qsizetype i = answers.size(); i < boxes.size(); ++i) scripted.answer(box::vbOK);
    const std::optional<ReversalInput> in = CheckBeforeReversal(v.db(), p.req, p.hooks);
    QStringList shown;
    for (const box::Request& r : scripted.shown()) shown << r.title + '|' + r.text;
    QCOMPARE(shown, boxes);
    VERIFY_BOXES(scripted);
    QCOMPARE(in.has_value(), passes);
}

// What the reversal receives, and the boxes' icons and default buttons.
void TestBillBack::handedToReversal()
{
    QFETCH(QString, engine);
    BackVenue v(engine);
    const QString time = shift(v.now(), -5);
    const qint64 id = v.bill("B7", Cashier, time, 0);
    v.db().exec("INSERT INTO CardShare_Client_OptList (OptType, RecvBillID) VALUES (3, ?)", {id});
    // Cashier's role is not on this list, so the confirmer has to come from the hook.
    SaveSystemSetup(v.db(), "收银", "确认撤消结帐的权限ID", "2");

    // The empty hotel account asks nothing, which leaves two boxes to answer: the voucher question
    // and the final one.
    ReversalRequest r{QString::number(id), Cashier, time, "B7", "", " 结错了 ", Cashier, TestVenue::CashierName, true};
    ReversalHooks hooks;
    hooks.affirm = [] { return Supervisor; };
    ScriptedBoxes scripted;
    scripted.answer(box::vbYes).answer(box::vbYes);
    // The reversal time has to lie between this reading and one taken after the checks. They
    // compare as text because the format has a fixed width and runs from year to second.
    const QString before = QueryServerTime();
    const std::optional<ReversalInput> in = CheckBeforeReversal(v.db(), r, hooks);
    VERIFY_BOXES(scripted);
    QVERIFY(in);
    QCOMPARE(in->billId, id);
    QCOMPARE(in->bill.text("BillCode"), QStringLiteral("B7"));
    QCOMPARE(in->reason, QStringLiteral(" 结错了 "));
    QVERIFY2(in->repTime >= before && in->repTime <= QueryServerTime(), qPrintable(in->repTime));
    QCOMPARE(in->affirmUser, Supervisor);
    // The confirmer is handed over twice, in the input and in the global that the rest of the
    // program reads.
    QCOMPARE(AffirmUserCode, Supervisor);
    QCOMPARE(in->user, Cashier);
    QVERIFY(in->vouchers);
    QVERIFY(in->remoteCardEnabled);
    QVERIFY(!in->beauty);

    // The second button is the default, so pressing Enter on the voucher question means No; the
    // final question names no default button.
    QCOMPARE(scripted.shown().at(0).style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton2);
    QCOMPARE(scripted.shown().at(1).style, box::vbYesNo | box::vbInformation);

    // Without a role list nobody confirms, and the stale confirmer is gone.
    SaveSystemSetup(v.db(), "收银", "确认撤消结帐的权限ID", "");
    // Without the voucher its question falls away, so the second call needs one answer.
    v.db().exec("DELETE FROM CardShare_Client_OptList");
    r.remoteCardEnabled = false;
    ScriptedBoxes again;
    again.answer(box::vbYes);
    const std::optional<ReversalInput> plain = CheckBeforeReversal(v.db(), r, hooks);
    QVERIFY(plain);
    QCOMPARE(plain->affirmUser, QString());
    QCOMPARE(AffirmUserCode, QString());
    QVERIFY(!plain->vouchers);
}

// A database error during the checks refuses with its reason and writes nothing.
void TestBillBack::checkFailsOnDatabaseError()
{
    QFETCH(QString, engine);
    BackVenue v(engine);
    const QString time = shift(v.now(), -5);
    const qint64 id = v.bill("B1", Cashier, time);
    // The tips are looked up after the final question, so the error comes once the cashier has
    // said Yes. That is why a Yes and an OK are scripted.
    v.db().exec("DROP TABLE XiaoFei");
    ScriptedBoxes scripted;
    scripted.answer(box::vbYes).answer(box::vbOK);
    const ReversalRequest r{QString::number(id), Cashier, time, "B1", "0", "错", Cashier, TestVenue::CashierName, false};
    QVERIFY(!CheckBeforeReversal(v.db(), r));
    VERIFY_BOXES(scripted);
    // Compared by its beginning, since what follows is the database's own wording and differs
    // between engines.
    QVERIFY(scripted.last().text.startsWith("撤消时发现错误，未能完成撤消操作。原因：\r\n"));
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Bills").toInt(), 1);
}

void TestBillBack::calendarMinutes()
{
    // Counts the minute marks passed, not the seconds: one second across 10:01:00 makes 1, and the
    // 59 seconds in the next line make 0.
    QCOMPARE(CalendarMinutes("2026-03-01 10:00:59", "2026-03-01 10:01:00"), 1);
    QCOMPARE(CalendarMinutes("2026-03-01 10:00:00", "2026-03-01 10:00:59"), 0);
    // Four hours and 30 seconds still make 240, so such a bill is within a limit of 4 hours.
    QCOMPARE(CalendarMinutes("2026-03-01 23:59:00", "2026-03-02 03:59:30"), 240);
    // Across the change to summer time the hours are the clock's.
    QCOMPARE(CalendarMinutes("2026-03-29 01:30:00", "2026-03-29 03:30:00"), 120);
}

void TestBillBack::settledList_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("boxes");     // room, technician, hand tag, bill code
    QTest::addColumn<QStringList>("rows");
    // The newest bill comes first, with its lines by hand tag: A03 stands before A04 although A04
    // is inserted first. The empty third part belongs to item 999, which has no price row.
    const QStringList b2{"B2|A03|足浴", "B2|A04|"};
    const QStringList b1{"B1|A01|门票", "B1|A02|饮料"};
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no filter") << QStringList{"", "", "", ""} << b2 + b1;
        // The filter picks bills, not lines: A02 matches one line of B1 and both are listed. B3
        // also has a line on A02 but lies outside the period.
        TestDb::newRow(e, "one hand tag lists its whole bill") << QStringList{"", "", "A02", ""} << b1;
        TestDb::newRow(e, "technician") << QStringList{"", "08", "", ""} << b2 + b1;
        // Technician 08 and tag A01 both occur in B1, but on different lines, and one line has to
        // meet all the filters.
        TestDb::newRow(e, "filters together on one line") << QStringList{"", "08", "A01", ""} << QStringList{};
        TestDb::newRow(e, "room and technician on one line") << QStringList{"101", "08", "", ""} << b1;
        TestDb::newRow(e, "bill code") << QStringList{"", "", "", "B2"} << b2;
        // The quote is searched for as an ordinary character: the query returns no rows, where a
        // quote pasted into the statement would break it.
        TestDb::newRow(e, "a quote finds nothing") << QStringList{"", "", "A0'1", ""} << QStringList{};
        TestDb::newRow(e, "not trimmed") << QStringList{"", "", "", " B2"} << QStringList{};
    }
}

void TestBillBack::settledList()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, rows);
    BackVenue v(engine);
    // A fixed time will do, as the query takes its period from the filter and not from the
    // server's clock.
    const QString now = "2026-05-01 12:00:00";
    const qint64 b1 = v.bill("B1", Cashier, shift(now, -60), 3);
    v.line(b1, "B1", "A01", TestVenue::Ticket, shift(now, -60));
    v.line(b1, "B1", "A02", TestVenue::Goods, shift(now, -60), "08", "101");
    // The second line's item was deleted since: the bill is still listed.
    const qint64 b2 = v.bill("B2", Supervisor, shift(now, -30));
    v.line(b2, "B2", "A04", "999", shift(now, -30));
    v.line(b2, "B2", "A03", TestVenue::Massage, shift(now, -30), "08");
    const qint64 old = v.bill("B3", Cashier, shift(now, -600));
    v.line(old, "B3", "A02", TestVenue::Goods, shift(now, -600), "08");
    v.bill("B4", Cashier, shift(now, -20)); // no lines: not listed
    // Gives the items names that the expected rows can spell out; the ELSE covers the massage.
    v.db().exec("UPDATE Prices SET PriceName = CASE PriceID WHEN ? THEN '门票' WHEN ? THEN '饮料' ELSE '足浴' END",
                {TestVenue::Ticket, TestVenue::Goods});

    // The period runs from 08:00 to 12:00, which leaves out B3, settled at 02:00.
    BillFilter f{shift(now, -240), now, boxes[0], boxes[1], boxes[2], boxes[3]};
    const db::RecordSet rs = QuerySettledBills(v.db(), f);
    QCOMPARE(listed(rs, "锁牌号"), rows);
    QCOMPARE(rs.columns(), (QStringList{"ID", "流水号", "锁牌号", "技师号", "房间号", "项目", "数量", "实收", "收款人",
                                        "收款时间", "客人数", "HMS_AcID"}));
    // B1 is the oldest listed bill, so where it is expected its last line ends the list. The
    // remaining columns are checked on that row, and cases without B1 skip this.
    if (!rows.isEmpty() && rows.last().startsWith("B1")) {
        const db::Row& r = rs.at(rs.size() - 1);
        QCOMPARE(r.toInt("ID"), b1);
        QCOMPARE(r.text("收款时间"), shift(now, -60));
        QCOMPARE(r.text("收款人"), Cashier);
        QCOMPARE(r.toInt("HMS_AcID"), 3);
        QCOMPARE(r.toInt("客人数"), 2);
    }
}

void TestBillBack::reversedList_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("hand");
    QTest::addColumn<QStringList>("rows");
    for (const QString& e : TestDb::engines()) {
        // C2 was reversed later than C1 and so comes first. It has no lines, yet takes one row
        // with tag and item left blank.
        TestDb::newRow(e, "no filter") << "" << QStringList{"C2||", "C1|A01|门票", "C1|A02|"};
        TestDb::newRow(e, "hand tag lists the whole bill") << "A02" << QStringList{"C1|A01|门票", "C1|A02|"};
        TestDb::newRow(e, "a quote finds nothing") << "A'" << QStringList{};
    }
}

void TestBillBack::reversedList()
{
    QFETCH(QString, engine);
    QFETCH(QString, hand);
    QFETCH(QStringList, rows);
    BackVenue v(engine);
    const QString now = "2026-05-01 12:00:00";
    v.db().exec("UPDATE Prices SET PriceName = '门票' WHERE PriceID = ?", {TestVenue::Ticket});
    // The numbers 1 to 3 have no rows in Bills: the list is built from the tables of the reversed
    // bills.
    v.reversed(1, "C1", shift(now, -60), "结错");
    v.reversedLine(1, "A01", TestVenue::Ticket);
    v.reversedLine(1, "A02", "999");   // item deleted since
    v.reversed(2, "C2", shift(now, -10), "重结"); // reversed without lines: listed once
    // Lies ten hours back with a line on A02, so it must stay out of the unfiltered list and also
    // when that tag is asked for.
    v.reversed(3, "C3", shift(now, -600), "旧");
    v.reversedLine(3, "A02", TestVenue::Ticket);

    BillFilter f{shift(now, -240), now, "", "", hand, ""};
    const db::RecordSet rs = QueryReversedBills(v.db(), f);
    QCOMPARE(listed(rs, "手牌号"), rows);
    QCOMPARE(rs.columns().size(), 15);
    QCOMPARE(rs.columns().mid(6, 2), (QStringList{"应收", "实收"}));
    if (hand.isEmpty()) {
        QCOMPARE(rs.at(0).text("撤消原因说明"), QStringLiteral("重结"));
        QCOMPARE(rs.at(0).text("撤消时间"), shift(now, -10));
        QCOMPARE(rs.at(0).text("撤消操作员"), Cashier);
        // 12 is the amount due of the reversed line; a 10 here would mean that the received amount
        // was read instead.
        QCOMPARE(rs.at(1).money("应收").toString(), QStringLiteral("12"));
    }
}

void TestBillBack::recentReasons()
{
    QFETCH(QString, engine);
    BackVenue v(engine);
    const QString now = v.now();
    int id = 0;
    // Covers what is to be left out of the suggestions: a repeated reason is offered once, while
    // "12", " 3.5" and the empty one are dropped. The bill code plays no part, so it is the same
    // throughout.
    for (const char* reason : {"客人投诉", "操作失误", "客人投诉", "12", " 3.5", "", "abc"})
        v.reversed(++id, "C", shift(now, -60 * 24), reason);
    // 181 days back, against one day for the others: too old to be suggested.
    v.reversed(++id, "C", shift(now, -60 * 24 * 181), "太久了");
    QCOMPARE(RecentReversalReasons(v.db()), (QStringList{"abc", "客人投诉", "操作失误"}));
}

void TestBillBack::receiptCopies_data()
{
    QTest::addColumn<QString>("stored");   // "-": no key
    QTest::addColumn<int>("copies");
    // The rows mark out the rule: the number at the start is cut to a whole one and kept from 1 to
    // 5, so "2.9" gives 2 and "  3份" gives 3. Anything else gives 1, including 6, 0, -3 and plain
    // text.
    QTest::newRow("missing") << "-" << 1;
    QTest::newRow("2.9") << "2.9" << 2;
    QTest::newRow("5") << "5" << 5;
    QTest::newRow("6") << "6" << 1;
    QTest::newRow("0") << "0" << 1;
    QTest::newRow("-3") << "-3" << 1;
    QTest::newRow("text") << "两份" << 1;
    QTest::newRow("leading blanks") << "  3份" << 3;
}

void TestBillBack::receiptCopies()
{
    QFETCH(QString, stored);
    QFETCH(int, copies);
    QTemporaryDir dir;
    const settings::IniFile ini(dir.filePath("sys.ini"));
    // A second setting beside the one under test, to show that writing the number back leaves the
    // rest of the file as it was.
    ini.write("结帐", "录入本次结帐客人数", "1");
    if (stored != "-") ini.write("收银结帐单", "打印结帐单的页数", stored);
    QCOMPARE(checkout::ReceiptCopies(ini).toInt(), copies);
    // The number in use is written back, so the file holds it even when the key was missing or its
    // value was out of range.
    QCOMPARE(ini.read("收银结帐单", "打印结帐单的页数"), QString::number(copies));
    QCOMPARE(ini.read("结帐", "录入本次结帐客人数"), QStringLiteral("1"));
}

void TestBillBack::reprintQuestions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("billUser");
    QTest::addColumn<QString>("setting");     // 是否允许打印非本人收款的结帐单; "" = not set
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("prints");
    const int Y = box::vbYes, N = box::vbNo;
    const QString again = "是否要重新打印结帐单？";
    const QString other = "此单不是你收款的，是否还要继续打印？";
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "own bill") << Cashier << "" << QList<int>{Y} << QStringList{again} << true;
        TestDb::newRow(e, "own bill, No") << Cashier << "" << QList<int>{N} << QStringList{again} << false;
        TestDb::newRow(e, "another's bill refused") << Supervisor << "" << QList<int>{}
                                                    << QStringList{"此单不是你收款的，你不可以打印！"} << false;
        // The question about the other cashier comes first, then the usual one; a No to the first
        // ends it there, as the next row shows.
        TestDb::newRow(e, "another's bill allowed") << Supervisor << "是" << QList<int>{Y, Y}
                                                    << QStringList{other, again} << true;
        TestDb::newRow(e, "another's bill, No") << Supervisor << "是" << QList<int>{N} << QStringList{other} << false;
        // The user code is compared exactly.
        TestDb::newRow(e, "letter case") << "A101" << "" << QList<int>{} << QStringList{"此单不是你收款的，你不可以打印！"}
                                         << false;
    }
}

void TestBillBack::reprintQuestions()
{
    QFETCH(QString, engine);
    QFETCH(QString, billUser);
    QFETCH(QString, setting);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(bool, prints);
    BackVenue v(engine);
    if (!setting.isEmpty()) SaveSystemSetup(v.db(), "收银", "是否允许打印非本人收款的结帐单", setting);
    ScriptedBoxes scripted;
    for (int a : answers) scripted.answer(a);
    // The refused rows have a box but no answer in the table, and get their OK here.
    for (qsizetype i = answers.size(); i < boxes.size(); ++i) scripted.answer(box::vbOK);
    // For the row "A101" the operator is "a101", so bill and operator differ in letter case alone
    // and still count as two people.
    QCOMPARE(ConfirmReprint(v.db(), billUser, billUser == "A101" ? QString("a101") : Cashier), prints);
    QCOMPARE(scripted.texts(), boxes);
    VERIFY_BOXES(scripted);
    for (const box::Request& r : scripted.shown()) QCOMPARE(r.title, BillBackCaption);
    if (boxes.size() == 1 && !prints && answers.isEmpty()) QCOMPARE(scripted.last().style, box::vbOKOnly | box::vbExclamation);
}

// With the settings at their defaults: the settled bills of the last four
// hours, newest first, the time window fixed; the lists switch.
void TestBillBack::windowOpens()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    // 9 is above the highest number of copies allowed, so opening the window has to bring both
    // PrintPages and the file to 1.
    v.ini().write("收银结帐单", "打印结帐单的页数", "9");
    frmBillBack w(nullptr, v.ini());
    w.show();
    QCOMPARE(w.windowTitle(), BillBackCaption);
    QCOMPARE(shownCodes(w), (QStringList{"B2", "B1"}));
    QCOMPARE(w.tdbgrditem->caption(), QStringLiteral("结帐明细表"));
    QVERIFY(!w.tdbgrditem->column(w.tdbgrditem->columnIndex("ID")).visible);
    QVERIFY(!w.tdbgrditem->column(w.tdbgrditem->columnIndex("HMS_AcID")).visible);
    QVERIFY(!w.DTPicker1[0]->isEnabled() && !w.DTPicker1[1]->isEnabled());
    const QDateTime now = QDateTime::fromString(QueryServerTime(), "yyyy-MM-dd HH:mm:ss");
    QCOMPARE(w.DTPicker1[0]->dateTime(), now.addSecs(-4 * 3600));
    QVERIFY(w.Frame3->isHidden());
    QCOMPARE(w.PrintPages, 1);
    QCOMPARE(v.ini().read("收银结帐单", "打印结帐单的页数"), QStringLiteral("1"));
    QCOMPARE(w.Combo1->count(), v.db().scalar("SELECT COUNT(*) FROM Houses").toInt());
    // The rooms are offered but none is chosen; a chosen room would narrow the first list.
    QCOMPARE(w.Combo1->currentText(), QString());

    // Nothing has been reversed yet, so the list shows its 15 columns and no rows. Reversal,
    // reprint and bill detail work on a settled bill, so their buttons are off while this list
    // shows.
    QTest::mouseClick(w.Option1[1], Qt::LeftButton);
    QCOMPARE(w.tdbgrditem->caption(), QStringLiteral("撤消明细表"));
    QCOMPARE(w.tdbgrditem->columnCount(), 15);
    QCOMPARE(w.tdbgrditem->rowCount(), 0);
    QVERIFY(!w.Command2->isEnabled() && !w.Command6->isEnabled() && !w.Command7->isEnabled());
    // The reversed list prints across the page, headed by its caption.
    report::PrintTarget printed;
    const auto previous = report::setPreviewHandler(
        [&](QTextDocument&, QPagedPaintDevice&, const report::PrintTarget& t) { printed = t; });
    // The handler refers to a local variable, so it has to go when the test ends, also when a
    // failed comparison returns early.
    const auto restore = qScopeGuard([&] { report::setPreviewHandler(previous); });
    QTest::mouseClick(w.Command3, Qt::LeftButton);
    QCOMPARE(printed.title, QStringLiteral("撤消明细表"));
    QVERIFY(printed.landscape);

    QTest::mouseClick(w.Option1[0], Qt::LeftButton);
    QVERIFY(w.Command2->isEnabled() && w.Command6->isEnabled() && w.Command7->isEnabled());
    QCOMPARE(w.tdbgrditem->rowCount(), 2);
    QCOMPARE(w.ComRemark->lineEdit()->maxLength(), 100);
}

void TestBillBack::windowNeedsAFilter()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    // With this setting the window opens on an empty list and does not query until a filter is
    // given.
    SaveSystemSetup(v.db(), "收银", "撤消结帐界面是否允许查询指定时间的所有记录", "否");
    frmBillBack w(nullptr, v.ini());
    w.show();
    QCOMPARE(w.tdbgrditem->rowCount(), 0);
    ScriptedBoxes scripted;
    scripted.answer(box::vbOK);
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QCOMPARE(scripted.texts(), QStringList{"请选择任一条件后才可以查询"});
    QCOMPARE(w.tdbgrditem->rowCount(), 0);
    w.Text2[1]->setText("A01");
    // Enter in the tag box starts the query as the button does. One box was scripted, so a second
    // refusal would be noticed below.
    QTest::keyClick(w.Text2[1], Qt::Key_Return);
    QCOMPARE(shownCodes(w), QStringList{"B1"});
    VERIFY_BOXES(scripted);
}

// The reason panel reverses the bill it was opened for, even when the list
// was queried anew under it; the window closes after the reversal.
void TestBillBack::reversesTheCapturedBill()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    frmBillBack w(nullptr, v.ini());
    w.show();
    QVERIFY(selectBill(w, "B1"));
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    QVERIFY(!w.Frame3->isHidden());
    QCOMPARE(w.Frame3->title(), QStringLiteral("流水号:B1录入撤消原因"));
    QVERIFY(!w.tdbgrditem->isEnabled());
    QVERIFY(!w.Command1->isEnabled() && !w.Frame2->isEnabled());

    // Cancel closes the panel and keeps the reason; the panel clears it.
    w.ComRemark->setEditText("先写的");
    QTest::mouseClick(w.Command5[1], Qt::LeftButton);
    QVERIFY(w.Frame3->isHidden() && w.tdbgrditem->isEnabled() && w.Command1->isEnabled());
    QCOMPARE(w.ComRemark->currentText(), QStringLiteral("先写的"));
    // Opened again for the same bill, the panel starts with an empty reason; the text kept on
    // cancelling is dropped here.
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    QCOMPARE(w.ComRemark->currentText(), QString());

    w.Text2[1]->setText("A02");
    // Called directly because the query button is off while the panel is open. B1 leaves the list,
    // and the panel must still hold it.
    w.QueryBillList();
    QCOMPARE(shownCodes(w), QStringList{"B2"});
    QCOMPARE(w.Frame3->title(), QStringLiteral("流水号:B1录入撤消原因"));

    w.ComRemark->setEditText("结错了");
    ScriptedBoxes scripted;
    scripted.answer(box::vbYes).answer(box::vbOK);
    // Enter confirms, as "确 定" does; the keyboard gives it to the focused box.
    QTest::keyClick(w.ComRemark, Qt::Key_Return);
    VERIFY_BOXES(scripted);
    QVERIFY(scripted.texts().at(0).contains("流水号为B1"));
    QCOMPARE(scripted.texts().at(1), QStringLiteral("撤消成功"));
    // B1 has moved from Bills to Cancel_Bills, while B2, the one bill in the list at the time, is
    // untouched.
    QCOMPARE(v.billCodes(), (QStringList{"B0", "B2"}));
    QCOMPARE(v.db().scalar("SELECT billcode FROM Cancel_Bills").toString(), QStringLiteral("B1"));
    QCOMPARE(v.db().scalar("SELECT RepReason FROM Cancel_Bills").toString(), QStringLiteral("结错了"));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(!w.isVisible());
}

// A refusal keeps the panel open; a failed transaction closes it and lists
// the bills anew, with the window open.
void TestBillBack::failedReversalQueriesAgain()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    frmBillBack w(nullptr, v.ini());
    w.show();
    QVERIFY(selectBill(w, "B1"));
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    {
        ScriptedBoxes scripted;
        scripted.answer(box::vbOK);
        QTest::mouseClick(w.Command5[0], Qt::LeftButton); // no reason
        QCOMPARE(scripted.texts(), QStringList{"撤消原因不能为空，请输入撤消原因"});
        VERIFY_BOXES(scripted);
        QVERIFY(!w.Frame3->isHidden() && !w.tdbgrditem->isEnabled());
    }

    // Settled after the list was read. Its appearance at the end proves that the list was queried
    // again and not merely left standing.
    v.bill("B3", "A04", shift(QueryServerTime(), -1));
    // Makes the transaction fail when it copies the lines, after the checks have passed. B1 must
    // then still be in Bills, which shows that nothing was half done.
    v.db().exec("DROP TABLE Cancel_Orders");
    w.ComRemark->setEditText("结错了");
    ScriptedBoxes scripted;
    scripted.answer(box::vbYes).answer(box::vbOK);
    QTest::mouseClick(w.Command5[0], Qt::LeftButton);
    VERIFY_BOXES(scripted);
    QVERIFY(scripted.last().text.startsWith("撤消时发现错误，未能完成撤消操作。原因：\r\n"));
    QCOMPARE(v.billCodes(), (QStringList{"B0", "B1", "B2", "B3"}));
    QVERIFY(w.Frame3->isHidden() && w.tdbgrditem->isEnabled() && w.Command1->isEnabled());
    QCOMPARE(shownCodes(w), (QStringList{"B3", "B2", "B1"}));
    QVERIFY(w.isVisible());
}

// After a reversal of a bill paid with vouchers the cashier is told to
// cancel them at the shared-card service, and the cancel window opens.
void TestBillBack::vouchersOpenTheCancelWindow()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    v.db().exec("INSERT INTO CardShare_Client_OptList (OptType, RecvBillID, RecvBillCode, CardNo) VALUES (3, ?, 'B1', 'R1')",
                {v.b1});
    int opened = 0;
    QString released;
    mainwin::RegisterTaskWindow("frmRemoteCard_UseCancel", [&] {
        ++opened;
        // Counted at the moment the cancel window opens: the voucher must already be free of its
        // bill by then, or the cashier could not deal with it there.
        released = v.db().scalar("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE RecvBillID IS NULL").toString();
    });
    const auto unregister = qScopeGuard([] { mainwin::RegisterTaskWindow("frmRemoteCard_UseCancel", {}); });
    frmBillBack w(nullptr, v.ini());
    w.show();
    QVERIFY(selectBill(w, "B1"));
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    w.ComRemark->setEditText("重结");
    ScriptedBoxes scripted;
    // Three boxes: the voucher question, the final question and the message of success.
    scripted.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    QTest::mouseClick(w.Command5[0], Qt::LeftButton);
    VERIFY_BOXES(scripted);
    QCOMPARE(scripted.last().text, QStringLiteral("撤消成功，请根据需求可手动撤消远程贵宾卡支付凭证"));
    QCOMPARE(opened, 1);
    QCOMPARE(released, QStringLiteral("1"));
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

// A reprint goes to the preview with the copies of sys.ini and the row's
// guest count.
void TestBillBack::reprint()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    v.ini().write("收银结帐单", "打印结帐单的页数", "3");
    int copies = 0;
    // Starts as the printer, so Preview below can have come from the handler alone.
    report::Destination destination = report::Destination::Printer;
    const auto previous = report::setPreviewHandler([&](QTextDocument&, QPagedPaintDevice&, const report::PrintTarget& t) {
        copies = t.copies;
        destination = t.destination;
    });
    const auto restore = qScopeGuard([&] { report::setPreviewHandler(previous); });
    frmBillBack w(nullptr, v.ini());
    w.show();
    QVERIFY(selectBill(w, "B1"));
    ScriptedBoxes scripted;
    scripted.answer(box::vbYes);
    QTest::mouseClick(w.Command6, Qt::LeftButton);
    VERIFY_BOXES(scripted);
    QCOMPARE(scripted.texts(), QStringList{"是否要重新打印结帐单？"});
    QCOMPARE(copies, 3);
    QVERIFY(destination == report::Destination::Preview);
    // The reprint is counted on the bill, which was inserted without a count.
    QCOMPARE(v.db().scalar("SELECT PrintCount FROM Bills WHERE BillID = ?", {v.b1}).toInt(), 1);
    QCOMPARE(v.db().scalar("SELECT MAX(Persons) FROM RecvTemp").toInt(), 2);

    // The bill detail window receives the bill's identifier.
    QString passed;
    mainwin::RegisterTaskWindow("frmBillDetail", [&] { passed = PassValue; });
    const auto unregister = qScopeGuard([] { mainwin::RegisterTaskWindow("frmBillDetail", {}); });
    QTest::mouseClick(w.Command7, Qt::LeftButton);
    QCOMPARE(passed, QString::number(v.b1));
}

// The reversal's COMMIT goes unanswered: its answer lost (the bill is
// reversed, and the cashier is told so as after any reversal) or the COMMIT
// itself lost (not reversed, told so, the bill as it was). What a reversal
// told as not known comes to is keptCommit's. PostgreSQL only: a SQLite file
// has no network to lose an answer on.
void TestBillBack::unansweredCommit_data()
{
    QTest::addColumn<int>("fault");
    using F = CommitRelay::Fault;
    QTest::newRow("answer lost: reversed, told so") << int(F::AnswerLost);
    QTest::newRow("commit lost: not reversed, told so") << int(F::CommitLost);
}

void TestBillBack::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, fault);
    const bool in = fault == int(CommitRelay::Fault::AnswerLost);
    CommitRelay relay(CommitRelay::testServer());
    // The venue is built on a direct connection and switched to the relay afterwards, so the
    // commits of its preparation do not pass through it.
    WindowVenue v(QStringLiteral("pg"));
    relay.share(v.t.info());
    v.t.pinClock(); // on the connection through the relay
    const QString orders = QStringLiteral("SELECT COUNT(*) FROM Orders WHERE BillId = %1").arg(v.b1);
    frmBillBack w(nullptr, v.ini());
    w.show();
    QVERIFY(selectBill(w, "B1"));
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    w.ComRemark->setEditText("结错了");

    ScriptedBoxes scripted;
    scripted.answer(box::vbYes).answer(box::vbOK);
    // Armed last, after the window has opened and the reason is typed, so the COMMIT that is hit
    // is the reversal's.
    relay.arm(CommitRelay::Fault(fault));
    QTest::mouseClick(w.Command5[0], Qt::LeftButton);
    // Without this, the case of the lost answer would also pass if no fault had happened, since
    // the bill is reversed either way.
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(scripted);
    QCOMPARE(scripted.texts().size(), 2);
    QVERIFY(scripted.texts().at(0).contains("流水号为B1"));
    if (in) {
        QCOMPARE(scripted.texts().at(1), QStringLiteral("撤消成功"));
        QCOMPARE(w.result(), int(QDialog::Accepted));
    } else {
        QVERIFY2(scripted.texts().at(1).startsWith("撤消时发现错误，未能完成撤消操作。"), qPrintable(scripted.texts().at(1)));
        QVERIFY(w.isVisible());
    }
    // Message and tables must agree. With the answer lost, B1 is gone and its one line has moved
    // to Cancel_Orders; with the COMMIT lost, bill and line are where they were and nothing is in
    // the cancel tables.
    QCOMPARE(v.billCodes(), (in ? QStringList{"B0", "B2"} : QStringList{"B0", "B1", "B2"}));
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Cancel_Bills").toInt(), in ? 1 : 0);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Cancel_Orders").toInt(), in ? 1 : 0);
    QCOMPARE(v.db().scalar(orders).toInt(), in ? 0 : 1);
}

void TestBillBack::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    addRows({"bill reversal"}, {Scenario::SettledByReturn, Scenario::NotInByReturn, Scenario::StillAway});
}

void TestBillBack::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, scenario);
    CommitRelay relay(CommitRelay::testServer());
    WindowVenue v(QStringLiteral("pg"));
    relay.share(v.t.info());
    v.t.pinClock(); // on the connection through the relay
    // Opened beside the relayed connection, for counting what was really written while the relay
    // keeps the window's connection cut.
    const auto direct = v.t.openAnother();
    frmBillBack w(nullptr, v.ini());
    w.show();
    ScriptedBoxes boxes;
    // Made after the window and the second connection, as the operation refers to both.
    const keptcommits::KeptOperation op = keptReversal(v, w, *direct);
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

// A reversal told as not known (the server away until the cashier stops
// waiting) leaves the list as it was. Found in, by the station's pass once
// the server is back or by the cashier's next 撤消 on the bill still listed,
// the bill leaves the list; that press is told it went in and runs nothing
// (a bill is reversed once). PostgreSQL only.
void TestBillBack::foundInLeavesTheList_data()
{
    QTest::addColumn<bool>("byPress");
    QTest::newRow("found in by the station") << false;
    QTest::newRow("found in by the next press") << true;
}

void TestBillBack::foundInLeavesTheList()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, byPress);
    QTemporaryDir store;
    // The kept commits go to a file of this test, emptied first. The guard empties it again and
    // resets the path, so an open reversal does not reach the tests that follow.
    KeptCommits::setStore(store.filePath("kept.json"));
    KeptCommits::clear();
    const auto forget = qScopeGuard([] {
        KeptCommits::clear();
        KeptCommits::setStore({});
    });
    CommitRelay relay(CommitRelay::testServer());
    WindowVenue v(QStringLiteral("pg"));
    relay.share(v.t.info());
    v.t.pinClock(); // on the connection through the relay
    frmBillBack w(nullptr, v.ini());
    w.show();
    const StationsHold hold;
    ScriptedBoxes boxes;
    const auto press = [&w] {
        QVERIFY(selectBill(w, "B1"));
        QTest::mouseClick(w.Command2, Qt::LeftButton);
        w.ComRemark->setEditText("结错了");
        QTest::mouseClick(w.Command5[0], Qt::LeftButton);
    };

    // Yes to the final question, and OK to the message that the outcome is not known.
    boxes.answer(box::vbYes).answer(box::vbOK);
    relay.arm(CommitRelay::Fault::AnswerLost, true);
    {
        StopWaiting stop;
        // The display that was set before is handed back, and is put in place again before stop
        // goes out of scope.
        CommitWaitDisplay* display = setCommitWaitDisplay(&stop);
        press();
        setCommitWaitDisplay(display);
    }
    VERIFY_BOXES(boxes);
    QVERIFY(KeptCommits::isOpen(BillReversalKind, QString::number(v.b1)));
    // Copied while it is still open: the text expected at the end is made from it, after the
    // reversal has been settled.
    const KeptCommit kept = KeptCommits::all().last();
    QVERIFY(shownCodes(w).contains("B1"));

    relay.comeBack();
    // The connection opened anew (at its next try): the clock pinned again.
    QTRY_VERIFY_WITH_TIMEOUT(v.db().tryExec("SELECT 1"), kLoadedWaitMs);
    // The pin belongs to a connection, so the one opened anew needs its own; without it the window
    // would measure from the real time.
    v.t.pinClock();
    boxes.clear();
    if (byPress) {
        // One OK and no Yes: the press is told that the earlier reversal went in, before the final
        // question is reached.
        boxes.answer(box::vbOK);
        press();
        QVERIFY(w.Frame3->isHidden());
    } else {
        // Tries every 100 milliseconds here, so that the test need not wait for the usual pace of
        // the station.
        const CommitSettler settler(std::chrono::milliseconds(100));
        QTRY_VERIFY_WITH_TIMEOUT(!KeptCommits::isOpen(BillReversalKind, QString::number(v.b1)), 60000);
    }
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{KeptFoundInText(kept)});
    QCOMPARE(shownCodes(w), QStringList{"B2"});
    // Still one: the second press did not reverse the bill again.
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Cancel_Bills").toInt(), 1);
    QVERIFY(w.isVisible());
}

// A bill reversed at another till after the list was read: its 撤消 is
// refused before anything is asked, saying so, and the list read again.
void TestBillBack::reversedElsewhere()
{
    QFETCH(QString, engine);
    WindowVenue v(engine);
    frmBillBack w(nullptr, v.ini());
    w.show();
    QVERIFY(selectBill(w, "B1"));
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    w.ComRemark->setEditText("结错了");
    // This row and the deletion after it leave the tables as a reversal at another till would,
    // while the panel here is open with its reason typed.
    v.db().exec("INSERT INTO Cancel_Bills (BillId, billcode, RecvUser, RepReason, RepTime, Repuser) "
                "VALUES (?, 'B1', ?, '结错了', GETDATE(), ?)",
                {v.b1, Cashier, Supervisor});
    v.db().exec("DELETE FROM Bills WHERE BillID = ?", {v.b1});
    ScriptedBoxes boxes;
    // A single OK, as the final question is not asked. In checks() a bill missing without a row in
    // Cancel_Bills does get the question, and then another message.
    boxes.answer(box::vbOK);
    QTest::mouseClick(w.Command5[0], Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{BillAlreadyReversedText});
    QVERIFY(w.Frame3->isHidden());
    QCOMPARE(shownCodes(w), QStringList{"B2"});
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Cancel_Bills").toInt(), 1);
}

// Provides main() with the application object the widgets need. The class is declared in a source
// file, so its generated meta-object code is included below it.
QTEST_MAIN(TestBillBack)
#include "tst_billback.moc"
