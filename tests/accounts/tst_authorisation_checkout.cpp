// A hotel guest's authorisation settled from the main window: the list
// chooses it, the main window takes its tags and opens the checkout, the
// bill is charged to the guest account and the authorisation closed; the
// bill's reversal makes it valid again, unless a newer authorisation holds
// its account or tags. An authorisation cancelled while its bill settles:
// one of the two goes through, the other says why.
#include "../mainwin/CommandFixture.h"
#include "../settlement/SettleKinds.h"
#include "ScriptedBoxes.h"
#include "accounts/Authorisation.h"
#include "accounts/windows/frmHMSBind.h"
#include "mainwin/TaskWindows.h"
#include "receipts/reversal/BillReversal.h"
#include "tst_authorisation_venue.h"

#include <QTest>
#include <thread>

using namespace accounts;
using namespace authvenue;
using settlekinds::Hotel;
using settlement::SettleBill;
using settlement::SettleRequest;
using settlement::SettleResult;

namespace {

// Constructing the venue also runs addHotel on its database, before a test can bind tags to a
// guest account.
struct Venue : settlekinds::KindsVenue {
    explicit Venue(const QString& engine) : KindsVenue(engine, {}) { addHotel(db()); }

    // A01 and A02 each with a pending line of 30, bound to guest account 6
    // (its charges go on its parent 5).
    qint64 bindTwoTags()
    {
        for (const char* tag : {"A01", "A02"}) {
            PricedVenue::Pending p;
            p.hand = QString::fromLatin1(tag);
            p.money = QStringLiteral("30");
            v.addPending(p);
        }
        // The returned id is the authorisation's ID in HM_OtherSoftGZ and the SourceID of its tag
        // rows in HM_OtherSoftGZ_QVR; the tests use it to cancel and to query.
        return addBinding(db(), 6, {"A01", "A02"});
    }

    // The checkout's request for the working lines `ids`, all charged to the
    // hotel account handed over for the authorisation.
    SettleRequest hotelRequest(const QList<qint64>& ids)
    {
        // The totals are summed from the working bill as it stands now. An id with no working line
        // adds nothing, and a working line outside `ids` is left out. With the two lines of 30,
        // recvMoney comes to 60.
        SettleRequest r;
        for (const db::Row& row : v.workingBill())
            if (ids.contains(row.toInt("OrderID"))) {
                r.orderIds << row.toInt("OrderID");
                r.itemCount += row.money("ItemNum");
                r.shouldMoney += row.money("ShouldMoney");
                r.recvMoney += row.money("RecvMoney");
            }
        r.cashier = TestVenue::CashierCode;
        r.computerName = PricedVenue::Workstation;
        r.payMentCode = Hotel;
        // Both ids are read from the globals at call time, so the request has to be built while
        // the hand-over still stands: inside the frmPay handler, or after setting them by hand.
        r.hotelAccountId = HMSPayAcID;
        r.hotelBindId = HMSPayBindID;
        // The whole amount received goes to the hotel account, leaving nothing for another way of
        // paying.
        r.hotelMoney = r.recvMoney;
        r.hotelItemCode = QStringLiteral("QVRGZ");
        return r;
    }

    receipts::ReversalResult reverse(qint64 billId)
    {
        receipts::ReversalInput in;
        in.billId = billId;
        in.bill = db().query("SELECT * FROM Bills WHERE BillID = ?", {billId}).first();
        in.reason = QStringLiteral("客人要求");
        // Nineteen characters hold a time such as 2024-03-15 13:00:00 and cut off any fraction of
        // a second after it.
        in.repTime = db().scalar("SELECT GETDATE()").toString().left(19);
        in.affirmUser = TestVenue::SupervisorCode;
        in.user = TestVenue::CashierCode;
        return receipts::ReverseBill(db(), in);
    }
};

// The list, opened by the main window's menu: its first row chosen for checkout.
struct ListChoosing {
    // The handler stands in for opening the window by hand. The form is local to it, so it is gone
    // once Pay has been handled.
    ListChoosing()
    {
        mainwin::RegisterTaskWindow(QStringLiteral("frmHMSBind"), [] {
            frmHMSBind w;
            w.show();
            // Row 0 is the authorisation under test, since bindTwoTags has made the single one
            // there is when the menu is clicked. The row has to be current before Pay is pressed.
            w.TDBGrid1->setCurrentRow(0);
            w.Toolbar_ButtonClick(QStringLiteral("Pay"));
        });
    }
    ~ListChoosing() { mainwin::RegisterTaskWindow(QStringLiteral("frmHMSBind"), {}); }
};

// The checkout: settles what the main window hands it.
struct Checkout {
    SettleResult result;
    int opened = 0;
    // The handler keeps `this` and a reference to the venue, so a Checkout must be declared after
    // its Venue and stay in place while registered. OrderTempWhere is read when the window opens,
    // not when the handler is registered.
    explicit Checkout(Venue& v)
    {
        mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), [this, &v] {
            ++opened;
            result = SettleBill(v.db(), v.hotelRequest(OrderTempWhere));
        });
    }
    // Registering an empty handler drops the captured pointers before the objects they refer to
    // are gone.
    ~Checkout() { mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), {}); }
};

} // namespace

class TestAuthorisationCheckout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each data row. The three globals outlive a test, so an
    // authorisation handed over in one row would otherwise leak into the next.
    void init()
    {
        HMSPayBindID = 0;
        HMSPayAcID = 0;
        OrderTempWhere.clear();
    }
    void settledAndReversed_data();
    void settledAndReversed();
    void cancelledBeforeSettling_data() { ENGINE_DATA(); }
    void cancelledBeforeSettling();
    void cancelWhileSettling_data();
    void cancelWhileSettling();
};

void TestAuthorisationCheckout::settledAndReversed_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("newer");
    for (const QString& e : TestDb::engines()) {
        // An empty `newer` skips the refused reversal and goes straight to the one that succeeds.
        TestDb::newRow(e, "nothing newer") << "";
        TestDb::newRow(e, "the account authorised again") << "account";
        TestDb::newRow(e, "a tag authorised again") << "tag";
    }
}

void TestAuthorisationCheckout::settledAndReversed()
{
    QFETCH(QString, engine);
    QFETCH(QString, newer);
    Venue v(engine);
    ScriptedBoxes boxes;
    const qint64 bind = v.bindTwoTags();
    ListChoosing list;
    Checkout pay(v);
    Commands c;
    c.timers.start();

    // The answer is queued first because the question is asked during the click, which also runs
    // the list and the checkout before it returns.
    boxes.answer(box::vbYes);   // 是否要确认对该授权结帐？
    c.menus.click(QStringLiteral("mnuHMSBind"));
    VERIFY_BOXES(boxes);
    QCOMPARE(pay.opened, 1);
    QVERIFY2(pay.result.settled, qPrintable(pay.result.reason));
    // The hand-over is used up by the time the click returns, so a later bill cannot pick up this
    // authorisation.
    QCOMPARE(HMSPayBindID, 0);
    QCOMPARE(c.host.selected, (QStringList{"A01", "A02"}));
    const qint64 bill = pay.result.billId;
    // The charge line's own ID, kept as text, to check that both the bill and the authorisation
    // point at it.
    const QString line = v.rows("SELECT ID FROM HM_AC_Bills").value(0);
    // The charge is posted to parent 5 with guest 6 as the child, for 30 + 30 = 60; the bill
    // itself records account 6.
    QCOMPARE(v.rows("SELECT AcID, Child_AcID, Deb_ShouldMoney FROM HM_AC_Bills"), QStringList{"5|6|60"});
    QCOMPARE(v.rows("SELECT HMS_AcID, HMS_GZMoney, HMS_BillID FROM Bills"), QStringList{"6|60|" + line});
    QCOMPARE(v.rows("SELECT State, HM_BillID, RecvBillID, RecvUser FROM HM_OtherSoftGZ"),
             QStringList{QStringLiteral("1|%1|%2|101").arg(line).arg(bill)});
    QCOMPARE(v.rows("SELECT HandCode, State, RecvBillID FROM HM_OtherSoftGZ_QVR ORDER BY HandCode"),
             (QStringList{QStringLiteral("A01|1|%1").arg(bill), QStringLiteral("A02|1|%1").arg(bill)}));

    qint64 later = 0;
    if (!newer.isEmpty()) {
        BindTag t;
        // Each case clashes on one thing alone: "tag" reuses A02 under account 7, while "account"
        // reuses account 6 with the unrelated tag A05.
        t.handCode = newer == "tag" ? QStringLiteral("A02") : QStringLiteral("A05");
        BindDraft d;
        d.accountId = newer == "tag" ? 7 : 6;
        d.creditText = "100";
        d.tags << t;
        later = WriteAuthorisation(v.db(), d, Cashier, "2024-03-15 13:00:00");
        // Taken after the newer authorisation is written, so that the comparison below shows what
        // the refused reversal changed: nothing in the authorisations or tags, and no bill or
        // charge line added or removed.
        const QStringList before = v.rows("SELECT * FROM HM_OtherSoftGZ ORDER BY ID")
                                   + v.rows("SELECT * FROM HM_OtherSoftGZ_QVR ORDER BY ID")
                                   + v.rows("SELECT BillID FROM Bills") + v.rows("SELECT ID FROM HM_AC_Bills");
        const receipts::ReversalResult refused = v.reverse(bill);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.reason, AuthorisationReopenReason);
        QCOMPARE(v.rows("SELECT * FROM HM_OtherSoftGZ ORDER BY ID") + v.rows("SELECT * FROM HM_OtherSoftGZ_QVR ORDER BY ID")
                     + v.rows("SELECT BillID FROM Bills") + v.rows("SELECT ID FROM HM_AC_Bills"),
                 before);
        // With the newer authorisation cancelled, the same bill can be reversed below. Its rows
        // stay in the tables, which is why the later queries filter on `bind`.
        WriteCancel(v.db(), later, Cashier);
    }

    const receipts::ReversalResult rev = v.reverse(bill);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    // The reversal keeps the charge and adds a counter-line, so 60 and -60 bring the account back
    // to zero.
    QCOMPARE(v.rows("SELECT AcID, Child_AcID, Deb_ShouldMoney FROM HM_AC_Bills ORDER BY ID"),
             (QStringList{"5|6|60", "5|6|-60"}));
    // The authorisation is open again: state 0, both bill links back to 0 and the receiving user
    // cleared.
    QCOMPARE(v.rows("SELECT State, HM_BillID, RecvBillID, RecvUser FROM HM_OtherSoftGZ WHERE ID = ?", {bind}),
             QStringList{"0|0|0|null"});
    QCOMPARE(v.rows("SELECT HandCode, State, RecvBillID FROM HM_OtherSoftGZ_QVR WHERE SourceID = ? ORDER BY HandCode",
                    {bind}),
             (QStringList{"A01|0|0", "A02|0|0"}));
    VERIFY_BOXES(boxes);
}

// Chosen for checkout, then cancelled by another workstation before the
// bill is settled: the settlement rolls back and says why.
void TestAuthorisationCheckout::cancelledBeforeSettling()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    const qint64 bind = v.bindTwoTags();
    ListChoosing list;
    Checkout pay(v);
    // This takes the place of the handler Checkout registered; `pay` still holds the result and
    // unregisters the window at the end.
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), [&] {
        ++pay.opened;
        // The cancel falls after the main window has taken the tags and before SettleBill runs, so
        // the settlement meets an authorisation that was valid when chosen.
        WriteCancel(v.db(), bind, "901");
        pay.result = SettleBill(v.db(), v.hotelRequest(OrderTempWhere));
    });
    Commands c;
    c.timers.start();
    // Yes answers the checkout question, OK closes the message that gives the refusal.
    boxes.answer(box::vbYes).answer(box::vbOK);
    c.menus.click(QStringLiteral("mnuHMSBind"));
    QCOMPARE(pay.opened, 1);
    QVERIFY(!pay.result.settled);
    QCOMPARE(pay.result.reason, AuthorisationGoneText);
    QVERIFY(boxes.last().text.endsWith(AuthorisationGoneText));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
    QCOMPARE(v.count("SELECT COUNT(*) FROM HM_AC_Bills"), 0);
    // State 99 on both tags shows that the settlement's rollback left the earlier cancel in place.
    QCOMPARE(v.rows("SELECT State FROM HM_OtherSoftGZ_QVR"), (QStringList{"99", "99"}));
    // Both lines are still on the working bill, so the refused settlement has not lost what the
    // guest owes.
    QCOMPARE(v.v.workingBill().size(), 2);
}

void TestAuthorisationCheckout::cancelWhileSettling_data()
{
    QTest::addColumn<bool>("cancelFirst");
    QTest::newRow("the cancel commits first") << true;
    QTest::newRow("the settlement holds it") << false;
}

// Two workstations: one settles the authorisation's bill, the other cancels
// it at that moment. Exactly one goes through; the other is refused with
// "该授权状态已结帐或作废，不可以操作".
void TestAuthorisationCheckout::cancelWhileSettling()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    QFETCH(bool, cancelFirst);
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    const qint64 bind = v.bindTwoTags();
    // No menu is clicked in this test, so the tags' pending lines are sent to the working bill
    // directly, and the hand-over globals are set by hand before hotelRequest reads them.
    for (const char* tag : {"A01", "A02"})
        PaySelect_SendPayMoney(v.db(), mainwin::PendingQuery::byKey(QStringLiteral("HandCode"), QString::fromLatin1(tag)),
                               [](db::Database&, qint64, const QString&, const QString&, const QString&) {});
    HMSPayBindID = qint32(bind);
    HMSPayAcID = 6;
    QList<qint64> ids;
    for (const db::Row& r : v.v.workingBill()) ids << r.toInt("OrderID");
    const SettleRequest r = v.hotelRequest(ids);

    QString cancelRefused;
    std::thread canceller;
    std::shared_ptr<bool> done;
    if (cancelFirst) {
        // The cancel runs on a second connection and finishes before the settlement's own update
        // goes out. The space after the table name keeps the text from fitting HM_OtherSoftGZ_QVR
        // as well.
        done = v.onceBefore("UPDATE HM_OtherSoftGZ ", [&] { WriteCancel(*v.t.openAnother(), bind, "901"); });
        boxes.answer(box::vbOK);
    } else {
        // The settlement has closed the authorisation, not yet committed:
        // the cancel waits for it.
        done = v.onceBefore("UPDATE HM_OtherSoftGZ_QVR ", [&] {
            // The cancel needs its own thread: it waits for the settlement to commit, so running
            // it here would block the very thread that has to commit.
            canceller = std::thread([&] {
                auto conn = v.t.openAnother();
                try {
                    WriteCancel(*conn, bind, "901");
                } catch (const AuthorisationRefused& e) {
                    cancelRefused = e.message();
                }
            });
            // The pause gives the cancel time to reach its wait before the settlement goes on.
            QTest::qWait(300);
        });
    }
    const SettleResult res = SettleBill(v.db(), r);
    v.db().setStatementObserver({});
    // Joining has to come after SettleBill returns, as the cancel waits for its commit, and before
    // the first check: a failing QVERIFY leaves the function, and destroying a thread not yet
    // joined ends the program.
    if (canceller.joinable()) canceller.join();
    // Shows that the hook fired; without it the checks could pass or fail with no cancel ever
    // having run.
    QVERIFY(*done);
    VERIFY_BOXES(boxes);
    if (cancelFirst) {
        QVERIFY(!res.settled);
        QCOMPARE(res.reason, AuthorisationGoneText);
        QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
        QCOMPARE(v.rows("SELECT State, CancelUser FROM HM_OtherSoftGZ"), QStringList{"99|901"});
    } else {
        QVERIFY2(res.settled, qPrintable(res.reason));
        QCOMPARE(cancelRefused, AuthorisationGoneText);
        // CancelUser is still null, so the refused cancel left no mark on the settled
        // authorisation.
        QCOMPARE(v.rows("SELECT State, RecvBillID, CancelUser FROM HM_OtherSoftGZ"),
                 QStringList{QStringLiteral("1|%1|null").arg(res.billId)});
        QCOMPARE(v.rows("SELECT State FROM HM_OtherSoftGZ_QVR"), (QStringList{"1", "1"}));
    }
}

QTEST_MAIN(TestAuthorisationCheckout)
#include "tst_authorisation_checkout.moc"
