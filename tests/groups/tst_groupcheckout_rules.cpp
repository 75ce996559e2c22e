// The group checkout selection window's rules without its widgets: the
// booking list, typed tags with their refusals, questions and notices, the
// entry box's "+", "*" and "-", closing, the guide checkout, taking lines
// out, and a group bill settled end to end in each price mode.
#include "CheckoutVenue.h"
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "CrossedStation.h"
#include "DeadlockOnce.h"
#include "ScriptedBoxes.h"
#include "StopWaiting.h"
#include "commitoutcome/CommitOutcome.h"
#include "groups/GroupCheckout.h"
#include "mainwin/CheckoutHandOff.h"
#include "app/CardReadRequest.h"
#include "app/UpdateDataBase.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/WorkingBill.h"
#include "settlement/SettleSteps.h"
#include "venue/BaseSchema.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>

using namespace groups;
using Entry = GroupCheckout::Entry;

namespace {

const QString Caption = GroupCheckout::Caption;
const QString NotGroupTag = QStringLiteral("该手牌号不是团体手牌，不可以在此结帐！");

// Stands in for a window opened by name while it is registered.
struct FakeWindow {
    FakeWindow(const QString& name, std::function<void()> show) : name_(name)
    {
        mainwin::RegisterTaskWindow(name, [this, show] { ++opened, show(); });
    }
    ~FakeWindow() { mainwin::RegisterTaskWindow(name_, {}); }
    int opened = 0;

private:
    QString name_;
};

QStringList billTags(const GroupCheckout& c)
{
    QStringList tags;
    for (const db::Row& r : c.workingBill()) tags << r.text("HandCode");
    return tags;
}

} // namespace

class TestGroupCheckoutRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bookingList_data() { ENGINE_DATA(); }
    void bookingList();
    void typedTag_data();
    void typedTag();
    void notices_data();
    void notices();
    void entryCommands_data() { ENGINE_DATA(); }
    void entryCommands();
    void guideCheckout_data() { ENGINE_DATA(); }
    void guideCheckout();
    void guideCheckoutAllOrNothing_data() { ENGINE_DATA(); }
    void guideCheckoutAllOrNothing();
    void guideCheckoutBoxesOutsideItsTransaction_data() { ENGINE_DATA(); }
    void guideCheckoutBoxesOutsideItsTransaction();
    void cancelLine_data() { ENGINE_DATA(); }
    void cancelLine();
    void cancelLineMeetsAnotherTill_data();
    void cancelLineMeetsAnotherTill();
    void settledEndToEnd_data();
    void settledEndToEnd();
    void demoBooking_data() { ENGINE_DATA(); }
    void demoBooking();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
    void guideTakeKeptBeforeItsBoxes();
};

// Bookings from 24 hours before to 24 hours after the server's clock,
// latest first, with the guide in brackets and the guests (null as 0).
void TestGroupCheckoutRules::bookingList()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    g.booking("TD-LATE", QStringLiteral("晚到团"), QStringLiteral("钱导"), 8, 24 * 60);
    g.booking("TD-EARLY", QStringLiteral("早到团"), QString(), 3, -(24 * 60) + 1);
    g.booking("TD-TOO-LATE", QStringLiteral("后天团"), QString(), 3, 24 * 60 + 1);
    g.booking("TD-TOO-EARLY", QStringLiteral("前天团"), QString(), 3, -(24 * 60) - 1);
    GroupCheckout c(g.db());
    c.Load();
    QStringList texts;
    for (const auto& b : c.bookings()) texts << b.bookingNo + u'=' + b.text;
    QCOMPARE(texts, (QStringList{"TD-LATE=TD-LATE -> 晚到团(钱导) 人数:8", "TD-001=TD-001 -> 阳光旅行团(李导) 人数:25",
                                 "TD-002=TD-002 -> 海风旅行团 人数:0", "TD-EARLY=TD-EARLY -> 早到团 人数:3"}));
}

// A typed tag: what is refused (with the message, nothing taken), the
// settled-before question, and what is taken.
void TestGroupCheckoutRules::typedTag_data()
{
    using Setup = std::function<void(CheckoutVenue&, GroupCheckout&)>;
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer"); // 0: no question
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("taken");
    const Setup none = [](CheckoutVenue&, GroupCheckout&) {};
    const Setup settled = [](CheckoutVenue& g, GroupCheckout&) {
        g.db().exec("UPDATE Group_Booking_HandCode SET RecvTime = GETDATE() WHERE HandCode = ?", {CheckoutVenue::Tag5});
    };
    const Setup guestBill = [](CheckoutVenue&, GroupCheckout& c) { c.TakeTag(CheckoutVenue::Tag12); };
    const Setup guideBill = [](CheckoutVenue&, GroupCheckout& c) {
        c.ClickBooking(CheckoutVenue::Booking);
        c.GuideMode = true, c.CurBookingNo = CheckoutVenue::Booking;
        c.TakeGuideTags({CheckoutVenue::Tag12});
    };
    const Setup farBooking = [](CheckoutVenue& g, GroupCheckout&) {
        g.db().exec("UPDATE Group_Booking SET BookingDate = DATEADD('hour', 25, GETDATE()) WHERE BookingNo = ?",
                    {CheckoutVenue::Booking});
    };
    const QString settledQ = QStringLiteral("该手牌号是预约编号为 TD-001 的团体，但是已结帐过，是否继续?");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "a tag of the booking") << none << "005" << 0 << "" << QStringList{"005"};
        TestDb::newRow(e, "not a group tag") << none << "A01" << 0 << NotGroupTag << QStringList{};
        TestDb::newRow(e, "compared as typed: 5 is not 005") << none << "5" << 0 << NotGroupTag << QStringList{};
        TestDb::newRow(e, "booking not within a day") << farBooking << "005" << 0 << NotGroupTag << QStringList{};
        TestDb::newRow(e, "settled before, go on") << settled << "005" << int(box::vbYes) << settledQ
                                                    << QStringList{"005"};
        TestDb::newRow(e, "settled before, stop") << settled << "005" << int(box::vbNo) << settledQ << QStringList{};
        TestDb::newRow(e, "settled before, not the first tag")
            << std::function([=](CheckoutVenue& g, GroupCheckout& c) { guestBill(g, c), settled(g, c); }) << "005"
            << 0 << "" << QStringList{"005", "012"};
        TestDb::newRow(e, "another booking")
            << guestBill << "021" << 0
            << "该手牌号是预约编号为 TD-002 的团体，与当前与选择手牌的预约编号不同，不可以一起结帐！" << QStringList{"012"};
        TestDb::newRow(e, "guide-priced bill") << guideBill << "005" << 0
                                               << "使用领队价结帐时，不可以同时使用客从价结帐！" << QStringList{"012"};
        TestDb::newRow(e, "a quote") << none << "00'5" << 0 << "输入出错，不可以包括逗号" << QStringList{};
        TestDb::newRow(e, "a comma is a tag") << none << "00,5" << 0 << NotGroupTag << QStringList{};
    }
}

void TestGroupCheckoutRules::typedTag()
{
    using Setup = std::function<void(CheckoutVenue&, GroupCheckout&)>;
    QFETCH(QString, engine);
    QFETCH(Setup, setup);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(QStringList, taken);
    CheckoutVenue g(engine);
    for (const QString& tag : {CheckoutVenue::Tag5, CheckoutVenue::Tag12, CheckoutVenue::OtherTag, QStringLiteral("A01")})
        g.pending(tag, TestVenue::Goods, "1", "10");
    GroupCheckout c(g.db());
    c.Load();
    setup(g, c);

    ScriptedBoxes boxes;
    if (answer) boxes.answer(answer);
    else if (!message.isEmpty()) boxes.answer(box::vbOK);
    QCOMPARE(c.Query(typed), message.startsWith(QStringLiteral("输入出错")) ? Entry::Refused : Entry::Tag);
    QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    if (!message.isEmpty()) QCOMPARE(boxes.last().title, Caption);
    QCOMPARE(billTags(c), taken);
    if (!taken.isEmpty()) {
        QCOMPARE(c.CurBookingNo, CheckoutVenue::Booking);
        // A guide checkout leaves the line and the key as they were.
        if (!c.GuideMode) {
            QVERIFY(c.bookingLine.startsWith(QStringLiteral("预约编号：TD-001，团体名称：阳光旅行团，预到时间：")));
            QVERIFY(!c.groupPayEnabled);
        }
    }
    VERIFY_BOXES(boxes);
}

// After a typed tag that brought no line of its own: the loan notice, another
// cashier's hold, or "nothing found" (only with other lines in the bill).
void TestGroupCheckoutRules::notices_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("loan");
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<bool>("billHasLines");
    QTest::addColumn<QStringList>("notices");
    const QString loanText =
        QStringLiteral("请注意：手牌号(005)已有借款单，但并未开其它消费单。此借款金额不会在下一收银窗口中统计出来。请注意收款！"
                       "\r\n\r\n如确实收款，请在“借款单”中将此手牌号的借款金额取消\r\n\r\n 借款总额：150");
    const QString held = QStringLiteral("请注意：手牌 005 的单已被收银 (901) 锁定，但并未结帐！");
    const QString nothing = QStringLiteral("请注意：未找到手牌号(005)所开的单，检查是否输错手牌号");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "nothing, empty bill") << false << false << false << QStringList{};
        TestDb::newRow(e, "nothing, bill has lines") << false << false << true << QStringList{nothing};
        TestDb::newRow(e, "loan only") << true << false << false << QStringList{loanText};
        TestDb::newRow(e, "loan, bill has lines") << true << false << true << QStringList{loanText, nothing};
        TestDb::newRow(e, "held by another cashier") << false << true << true << QStringList{held, held};
    }
}

void TestGroupCheckoutRules::notices()
{
    QFETCH(QString, engine);
    QFETCH(bool, loan);
    QFETCH(bool, heldElsewhere);
    QFETCH(bool, billHasLines);
    QFETCH(QStringList, notices);
    CheckoutVenue g(engine);
    if (loan) {
        for (const char* amount : {"100", "50"})
            g.db().exec("INSERT INTO Loan_Info (HandCode, ItemMoney) VALUES (?, ?)", {CheckoutVenue::Tag5, m(amount).toDb()});
        g.db().exec("INSERT INTO Loan_Info (HandCode, ItemMoney, Return_ModiTime) VALUES (?, 70, GETDATE())",
                    {CheckoutVenue::Tag5});
    }
    if (heldElsewhere) {
        g.pending(CheckoutVenue::Tag5, TestVenue::Goods);
        g.db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceID, ItemNum) VALUES ('901', ?, ?, 1)",
                    {CheckoutVenue::Tag5, TestVenue::Goods});
        g.db().exec("UPDATE Center_Orders SET OrderID = 99, Status = 1, BillID = -1");
    }
    GroupCheckout c(g.db());
    c.Load();
    ScriptedBoxes boxes;
    if (billHasLines) {
        g.pending(CheckoutVenue::Tag12, TestVenue::Goods);
        c.TakeTag(CheckoutVenue::Tag12);
    }
    for (int i = 0; i < notices.size(); ++i) boxes.answer(box::vbOK);
    c.TakeTag(CheckoutVenue::Tag5);
    QCOMPARE(boxes.texts(), notices);
    for (const box::Request& r : boxes.shown()) QCOMPARE(r.title, QStringLiteral("提示信息"));
    VERIFY_BOXES(boxes);
}

// "+" hands the bill over, "*" asks to close (refused while lines remain),
// "-" takes every line out; the key "领队结帐" follows the bill.
void TestGroupCheckoutRules::entryCommands()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    QList<qint64> handed;
    FakeWindow pay(QStringLiteral("frmPay"), [&] { handed = OrderTempWhere; });
    GroupCheckout c(g.db());
    c.Load();
    QCOMPARE(c.Query(QStringLiteral("+")), Entry::Paid);
    QCOMPARE(pay.opened, 0); // an empty bill goes nowhere
    QCOMPARE(c.Query(QStringLiteral("*")), Entry::Close);
    QVERIFY(c.CanClose());
    QCOMPARE(c.Query(QString()), Entry::Nothing);

    g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "1", "10");
    g.pending(CheckoutVenue::Tag5, TestVenue::Ticket, "1", "68");
    g.pending(CheckoutVenue::Tag12, TestVenue::Goods, "1", "10");
    c.TakeTag(CheckoutVenue::Tag5);
    c.TakeTag(CheckoutVenue::Tag12);
    QCOMPARE(c.workingBill().size(), 3);
    QVERIFY(!c.groupPayEnabled);

    QCOMPARE(c.Query(QStringLiteral("+")), Entry::Paid);
    QCOMPARE(pay.opened, 1);
    QList<qint64> expected;
    for (const db::Row& r : c.workingBill()) expected << r.toInt("OrderID");
    QCOMPARE(handed, expected);
    QCOMPARE(GroupBookingNo, CheckoutVenue::Booking);
    QCOMPARE(GroupPayMode, 2);
    QCOMPARE(c.workingBill().size(), 3); // not settled: the bill comes back

    boxes.answer(box::vbOK);
    QCOMPARE(c.Query(QStringLiteral("*")), Entry::Close);
    QVERIFY(!c.CanClose());
    QCOMPARE(boxes.texts(), QStringList{"要退出此窗口，应先把已选择的结帐单全部取消！"});

    QCOMPARE(c.Query(QStringLiteral("-")), Entry::TakenOut);
    QVERIFY(c.workingBill().isEmpty());
    QVERIFY(c.groupPayEnabled);
    QCOMPARE(g.count("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0 AND BillID = 0"), 3);
    QCOMPARE(c.CurBookingNo, CheckoutVenue::Booking); // kept until a new start
    QVERIFY(c.CanClose());
    VERIFY_BOXES(boxes);
}

// The guide checkout: only for a clicked booking, refused beside guest
// lines or for another booking; the chosen tags (padded) come in at guide
// prices and the bill goes to the checkout as mode 1.
void TestGroupCheckoutRules::guideCheckout()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    for (const char* tag : {"005", "012", "12A"}) g.pending(QString::fromLatin1(tag), TestVenue::Goods, "1", "10");
    g.pending(CheckoutVenue::OtherTag, TestVenue::Goods, "1", "10");
    ScriptedBoxes boxes;
    QStringList choice;
    QString passed;
    FakeWindow chooser(QStringLiteral("frmPaySelect_GroupHandCode"), [&] { passed = PassValue, GroupHandCodes = choice; });
    GroupCheckout c(g.db());
    int modal = 0;
    c.beforeModal = [&] { ++modal; };
    c.Load();

    c.GroupPay(); // no booking clicked
    c.ClickBooking(CheckoutVenue::Booking);
    c.ClickHeader();
    QVERIFY(!c.groupPayEnabled);
    c.GroupPay(); // the header clicked
    QCOMPARE(chooser.opened, 0);

    // Cancelled: nothing taken.
    c.ClickBooking(CheckoutVenue::Booking);
    QVERIFY(c.groupPayEnabled);
    c.GroupPay();
    QCOMPARE(chooser.opened, 1);
    QCOMPARE(passed, CheckoutVenue::Booking);
    QVERIFY(c.workingBill().isEmpty());

    choice = QStringList{"12", "12A"}; // "12" stands for the stored "012"
    c.GroupPay();
    QCOMPARE(billTags(c), (QStringList{"012", "12A"}));
    QVERIFY(c.GuideMode);
    QCOMPARE(modal, 2);

    // Again for the same booking adds tags; another booking is refused.
    choice = QStringList{"005"};
    c.GroupPay();
    QCOMPARE(billTags(c), (QStringList{"005", "012", "12A"}));
    c.ClickBooking(CheckoutVenue::OtherBooking);
    boxes.answer(box::vbOK);
    c.GroupPay();
    QCOMPARE(boxes.texts(), QStringList{"本次选择的团体预约编号与上次的不同，系统不允许对两个团体同时结帐！"});
    QCOMPARE(chooser.opened, 3);

    FakeWindow pay(QStringLiteral("frmPay"), [] {});
    c.Pay();
    QCOMPARE(GroupPayMode, 1);
    QCOMPARE(GroupBookingNo, CheckoutVenue::Booking);

    // Guest lines refuse the guide checkout.
    c.CancelAll();
    g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "1", "10");
    c.TakeTag(CheckoutVenue::Tag5);
    QVERIFY(!c.GuideMode);
    c.ClickBooking(CheckoutVenue::Booking);
    boxes.clear();
    boxes.answer(box::vbOK);
    c.GroupPay();
    QCOMPARE(boxes.texts(), QStringList{"使用客人价结帐时，不可以同时使用领队价结帐!"});
    QCOMPARE(chooser.opened, 3);
    VERIFY_BOXES(boxes);
}

// A failure while the guide's tags come in takes none of them: the cashier
// is told, the bill stays empty and every order line pending.
void TestGroupCheckoutRules::guideCheckoutAllOrNothing()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    for (const char* tag : {"005", "012", "12A"}) g.pending(QString::fromLatin1(tag), TestVenue::Goods, "1", "10");
    ScriptedBoxes boxes;
    GroupCheckout c(g.db());
    c.Load();
    c.CurBookingNo = CheckoutVenue::Booking;
    int inserts = 0;
    g.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (sql.startsWith(QStringLiteral("INSERT INTO OrderTemp")) && ++inserts == 3)
            throw db::DbError(QStringLiteral("磁盘已满"));
    });
    boxes.answer(box::vbOK);
    c.TakeGuideTags({"005", "012", "12A"});
    g.db().setStatementObserver({});
    QCOMPARE(boxes.texts(), QStringList{"选择领队结帐手牌时出错，原因：磁盘已满"});
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QVERIFY(c.workingBill().isEmpty());
    QCOMPARE(g.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    QCOMPARE(g.count("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0 AND BillID = 0"), 3);
    VERIFY_BOXES(boxes);
}

// No box waits on the cashier while the guide's tags come in: the question
// about a submitted bill another cashier holds comes before their
// transaction, a bill whose item is missing is told after it, and the
// answer counts.
void TestGroupCheckoutRules::guideCheckoutBoxesOutsideItsTransaction()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    for (const char* tag : {"005", "012"}) g.pending(QString::fromLatin1(tag), TestVenue::Goods, "1", "10");
    const QString submitted = QStringLiteral(
        "INSERT INTO Other_Orders (HandCode, PriceID, SendType, RecvMoney, SendTime, RecvOrderID, RecvUser) "
        "VALUES (?, ?, '客房', ?, '2024-03-02 10:15:00', ?, ?)");
    // Held by another cashier's working line that is gone.
    g.db().exec(submitted, {"005", TestVenue::Goods, Money::fromInt(20).toDb(), 999999, TestVenue::SupervisorCode});
    g.db().exec(submitted, {"012", "NOPE", Money::fromInt(5).toDb(), 0, QString()});

    ScriptedBoxes boxes;
    struct Watch : box::Presenter {
        box::Presenter* scripted = nullptr;
        db::Database* db = nullptr;
        QList<bool> inTransaction;
        box::Reply present(const box::Request& r) override
        {
            inTransaction << db->inTransaction();
            return scripted->present(r);
        }
    } watch;
    watch.scripted = &boxes;
    watch.db = &g.db();
    box::setPresenter(&watch);
    const auto restore = qScopeGuard([&] { box::setPresenter(&boxes); });
    GroupCheckout c(g.db());
    c.Load();
    c.CurBookingNo = CheckoutVenue::Booking;
    boxes.answer(box::vbYes).answer(box::vbOK);
    c.TakeGuideTags({"005", "012"});
    QCOMPARE(boxes.texts(), (QStringList{
        "手牌 005 的其它子系统单已被收银 (901) 锁定，还要加入其它子系统的单吗？",
        "请注意,其它子系统（客房）发送过来的结帐项目ID NOPE 在本系统中并不存在，将不可对此记录收款！"}));
    QCOMPARE(watch.inTransaction, (QList<bool>{false, false}));
    QCOMPARE(g.count("SELECT COUNT(*) FROM Other_Orders o JOIN OrderTemp t ON t.OrderID = o.RecvOrderID "
                     "WHERE o.HandCode = '005' AND t.UserCode = '101'"),
             1);
    VERIFY_BOXES(boxes);
}

// "取消选择": a separate room-fee line takes its service line along; the
// bed-fee line and a service line go alone; the key follows the bill.
void TestGroupCheckoutRules::cancelLine()
{
    QFETCH(QString, engine);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    const qint64 served = g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "1", "10");
    const qint64 other = g.pending(CheckoutVenue::Tag5, TestVenue::Ticket, "1", "68");
    GroupCheckout c(g.db());
    c.Load();
    c.TakeTag(CheckoutVenue::Tag5);
    const qint64 service = g.db().scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {served}).toLongLong();
    const qint64 ticket = g.db().scalar("SELECT OrderID FROM Center_Orders WHERE ID = ?", {other}).toLongLong();
    auto generated = [&](const QString& item, qint64 sourceId) {
        g.db().exec("INSERT INTO OrderTemp (UserCode, BookingNo, HandCode, PriceID, ItemNum, SourceID) "
                    "VALUES (?, ?, ?, ?, 1, ?)",
                    {TestVenue::CashierCode, CheckoutVenue::Booking, CheckoutVenue::Tag5, item, sourceId});
        return g.db().lastInsertId();
    };
    const qint64 roomFee = generated(PricedVenue::RoomFee, service);
    const qint64 bedFee = generated(PricedVenue::BedFee, -1);
    c.LoadOrderTemp();

    c.CancelLine(bedFee);
    QCOMPARE(g.count("SELECT COUNT(*) FROM OrderTemp"), 3);
    // The engine undoes the two lines' release for a deadlock at the second
    // line's delete: the whole runs again, once.
    const int retries = g.db().transactionRetries();
    {
        DeadlockOnce deadlock(g.db(), [](const QString& sql) { return sql.startsWith("DELETE FROM OrderTemp WHERE"); }, 2);
        c.CancelLine(roomFee);
        QVERIFY(deadlock.fired());
    }
    QCOMPARE(g.db().transactionRetries(), retries + 1);
    QCOMPARE(g.rows("SELECT OrderID FROM OrderTemp"), QStringList{QString::number(ticket)});
    QCOMPARE(g.rows("SELECT OrderID, BillID FROM Center_Orders WHERE ID = ?", {served}), QStringList{"0|0"});
    QVERIFY(!c.groupPayEnabled);
    c.CancelLine(bedFee); // already gone: the bill is read again
    c.CancelLine(0);
    c.CancelLine(ticket);
    QVERIFY(c.workingBill().isEmpty());
    QVERIFY(c.groupPayEnabled);
    QCOMPARE(g.count("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0"), 2);
    VERIFY_BOXES(boxes);
}

// "取消选择" of a room-fee line, which takes its service line (the lower ID)
// along, while another till of the same cashier settles the working bill or
// gives it all back ("-"); both of those take the lines ascending. Either
// goes first: the cancel, and the other starts as it writes the first order
// line back, then finds the lines gone; or the settlement, queued before the
// cancel behind a third till that holds the service line a moment, and the
// cancel finds nothing left. All take the lines as a set, ascending: one
// waits for the other, both end as they would alone, neither runs again, and
// the server counts no deadlock.
void TestGroupCheckoutRules::cancelLineMeetsAnotherTill_data()
{
    QTest::addColumn<bool>("settles");      // the other till settles (else it gives the bill back)
    QTest::addColumn<bool>("otherFirst");
    QTest::newRow("the cancel before a settlement") << true << false;
    QTest::newRow("a settlement before the cancel") << true << true;
    QTest::newRow("the cancel before the bill given back") << false << false;
}

void TestGroupCheckoutRules::cancelLineMeetsAnotherTill()
{
    QFETCH(bool, settles);
    QFETCH(bool, otherFirst);
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    CheckoutVenue g(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    auto watcher = g.t.openAnother();
    g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "1", "10");
    GroupCheckout c(g.db());
    c.Load();
    c.TakeTag(CheckoutVenue::Tag5);
    const qint64 service = g.db().scalar("SELECT OrderID FROM OrderTemp").toLongLong();
    g.db().exec("INSERT INTO OrderTemp (UserCode, BookingNo, HandCode, PriceID, ItemNum, ShouldMoney, RecvMoney, SourceID) "
                "VALUES (?, ?, ?, ?, 1, 30, 30, ?)",
                {TestVenue::CashierCode, CheckoutVenue::Booking, CheckoutVenue::Tag5, PricedVenue::RoomFee, service});
    const qint64 roomFee = g.db().lastInsertId();
    c.LoadOrderTemp();
    settlement::SettleRequest r = g.request();
    r.received = r.recvMoney;
    if (settles && !otherFirst) boxes.answer(box::vbOK); // the settlement's refusal
    const qint64 deadlocks = countedDeadlocks(g.db());

    std::optional<HeldRows> held;
    if (otherFirst)
        held.emplace(g.t.info(), QStringLiteral("OrderTemp"), QStringLiteral("OrderID"), QVariantList{service},
                     g.db().scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    settlement::SettleResult settled;
    CrossedStation other(
        g.db(), *watcher, g.t.info(),
        [&](const QString& sql) {
            return otherFirst ? TestDb::locksRows(g.db(), sql) && sql.contains(QStringLiteral(" OrderTemp "))
                              : sql.startsWith(QStringLiteral("UPDATE Center_Orders"));
        },
        [&](db::Database& d) {
            if (settles)
                settled = settlement::SettleBill(d, r);
            else
                mainwin::ReleaseOrderTemp(d);
        });
    c.CancelLine(roomFee);
    other.join();
    if (held) {
        held->join();
        QCOMPARE(held->error(), QString());
    }
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QCOMPARE(countedDeadlocks(g.db()), deadlocks);
    QCOMPARE(other.retries(), 0);
    QCOMPARE(g.db().transactionRetries(), 0);
    VERIFY_BOXES(boxes);
    QVERIFY(c.workingBill().isEmpty());
    QCOMPARE(g.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    if (otherFirst) {
        QVERIFY2(settled.settled, qPrintable(settled.reason));
        QCOMPARE(g.count("SELECT COUNT(*) FROM Center_Orders WHERE BillID = ?", {settled.billId}), 1);
    } else {
        if (settles) QCOMPARE(settled.reason, settlement::LinesGoneReason);
        QCOMPARE(g.count("SELECT COUNT(*) FROM Bills"), 0);
        QCOMPARE(g.rows("SELECT OrderID, BillID FROM Center_Orders"), QStringList{"0|0"});
    }
}

// A group bill settled through the checkout window in each mode: its lines
// carry the booking and the mode, the booking's tags are stamped settled and
// the bill leaves the working bill.
void TestGroupCheckoutRules::settledEndToEnd_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("guide");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "guest prices") << false;
        TestDb::newRow(e, "guide prices") << true;
    }
}

void TestGroupCheckoutRules::settledEndToEnd()
{
    QFETCH(QString, engine);
    QFETCH(bool, guide);
    CheckoutVenue g(engine);
    ScriptedBoxes boxes;
    g.pending(CheckoutVenue::Tag5, TestVenue::Goods, "2", "20");
    g.pending(CheckoutVenue::Tag12, TestVenue::Massage, "1", QVariant()); // priced by the booking
    settlement::SettleResult result;
    FakeWindow pay(QStringLiteral("frmPay"), [&] {
        // What the checkout window does with the hand-over.
        settlement::SettleRequest r = g.request();
        r.orderIds = OrderTempWhere;
        r.groupBookingNo = GroupBookingNo;
        r.groupPayMode = GroupPayMode;
        r.priceKind = 2;
        result = settlement::SettleBill(g.db(), r);
    });
    FakeWindow chooser(QStringLiteral("frmPaySelect_GroupHandCode"),
                       [] { GroupHandCodes = QStringList{CheckoutVenue::Tag5, CheckoutVenue::Tag12}; });
    GroupCheckout c(g.db());
    c.Load();
    if (guide) {
        c.ClickBooking(CheckoutVenue::Booking);
        c.GroupPay();
    } else {
        c.TakeTag(CheckoutVenue::Tag5);
        c.TakeTag(CheckoutVenue::Tag12);
    }
    QCOMPARE(c.workingBill().size(), 2);
    QCOMPARE(c.total(), guide ? m("100") : m("110")); // 20 fixed, the massage 80 or 90
    QCOMPARE(c.Query(QStringLiteral("+")), Entry::Paid);
    QVERIFY2(result.settled, qPrintable(result.reason));
    QVERIFY(c.workingBill().isEmpty());
    const QString mode = guide ? QStringLiteral("1") : QStringLiteral("2");
    QCOMPARE(g.rows("SELECT HandCode, ItemNum, BookingNo, Group_PayMode FROM Orders ORDER BY HandCode"),
             (QStringList{"005|2|TD-001|" + mode, "012|1|TD-001|" + mode}));
    QCOMPARE(g.rows("SELECT RecvMoney FROM Bills"), QStringList{guide ? "100" : "110"});
    QCOMPARE(g.count("SELECT COUNT(*) FROM Group_Booking_HandCode WHERE BookingNo = ? AND RecvTime IS NOT NULL "
                     "AND RecvUser = ?",
                     {CheckoutVenue::Booking, TestVenue::CashierCode}),
             2);
    QCOMPARE(g.count("SELECT COUNT(*) FROM Center_Orders WHERE BillID = ?", {result.billId}), 2);
    VERIFY_BOXES(boxes);
}

// The demo venue's booking as the README checks it out: listed, a guest's
// tag (also by its key card) and the guide's tags taken in.
void TestGroupCheckoutRules::demoBooking()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& d = t.share();
    venue::createBaseSchema(d);
    venue::fillDemoVenue(d);
    QCOMPARE(venue::demoGroupRefusal(d), QString());
    venue::addDemoGroupBooking(d);
    QVERIFY(!venue::demoGroupRefusal(d).isEmpty());
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes); // the currency merge of the first start
    QVERIFY(UpdateDataBase());
    CurUserCode = TestVenue::CashierCode;
    PCName = QStringLiteral("SY-01");

    GroupCheckout c(d);
    c.Load();
    QCOMPARE(c.bookings().size(), 1);
    QCOMPARE(c.bookings().first().text, QStringLiteral("TD0001 -> 阳光旅行团(王导) 人数:6"));
    c.TakeTag(HandCodeOfCard(QStringLiteral("KT02")));
    // Guest prices: the entrance, two clocks at the quantity price, the
    // room's fee (one unit per tag) and its two beds for two clocks, and the
    // bar's fixed amount.
    const QString sql = QStringLiteral("SELECT HandCode, PriceID, ItemNum, RecvMoney FROM OrderTemp ORDER BY OrderID");
    QCOMPARE(TestDb::rowsOf(d, sql), (QStringList{"T02|001|1|48", "T02|101|2|160", "T02|201|1|20", "T02|203|4|40",
                                                  "T02|301|2|20"}));
    QCOMPARE(c.total().toString(), QStringLiteral("288"));
    c.CancelAll();

    FakeWindow chooser(QStringLiteral("frmPaySelect_GroupHandCode"), [] { GroupHandCodes = QStringList{"T04", "T05"}; });
    c.ClickBooking(QStringLiteral("TD0001"));
    c.GroupPay();
    // Guide prices.
    QCOMPARE(TestDb::rowsOf(d, sql), (QStringList{"T04|001|1|38", "T05|001|1|38", "T05|102|1|128", "T05|201|1|15",
                                                  "T05|203|2|16"}));
    QCOMPARE(c.total().toString(), QStringLiteral("235"));
    QVERIFY(c.GuideMode);
    VERIFY_BOXES(boxes);
}

// The connection goes at the COMMIT that takes a guest's tag, or the guide's
// tags, into the working bill: its answer lost, the working lines are found
// and the take goes on as done; the COMMIT lost, it is not done and told so,
// every order line still pending, also when another till logged in under
// the same cashier wrote a line of that cashier meanwhile (it is not this
// take's). PostgreSQL only: a SQLite file has no network to lose an answer
// on.
void TestGroupCheckoutRules::unansweredCommit_data()
{
    QTest::addColumn<bool>("guide");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("otherTill");
    const int lost = int(CommitRelay::Fault::AnswerLost), dropped = int(CommitRelay::Fault::CommitLost);
    QTest::newRow("guest tag, answer lost: taken") << false << lost << false;
    QTest::newRow("guest tag, commit lost: not taken") << false << dropped << false;
    QTest::newRow("guide tags, answer lost: taken") << true << lost << false;
    QTest::newRow("guide tags, commit lost: not taken") << true << dropped << false;
    QTest::newRow("guide tags, commit lost, the same cashier at another till: not taken") << true << dropped << true;
}

void TestGroupCheckoutRules::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, guide);
    QFETCH(int, fault);
    QFETCH(bool, otherTill);
    const bool done = fault == int(CommitRelay::Fault::AnswerLost);
    CommitRelay relay(CommitRelay::testServer());
    CheckoutVenue g(QStringLiteral("pg"));
    // Amounts left open by the station: the booking's prices apply.
    for (const char* tag : {"005", "012"}) g.pending(QString::fromLatin1(tag), TestVenue::Goods, "1", QVariant());
    const std::unique_ptr<db::Database> other = g.t.openAnother();
    db::Database& till = relay.share(g.t.info());
    ScriptedBoxes boxes;
    GroupCheckout c(till);
    c.Load();
    c.CurBookingNo = CheckoutVenue::Booking;
    // While the take runs, the other till takes a line into the cashier's bill.
    if (otherTill)
        c.progress = [&](int tagsTaken, int) {
            if (tagsTaken == 1)
                other->exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceID, ItemNum, OrderTime) "
                            "VALUES (?, '099', ?, 1, GETDATE())",
                            {TestVenue::CashierCode, TestVenue::Goods});
        };
    if (!done) boxes.answer(box::vbOK);
    relay.arm(CommitRelay::Fault(fault));
    if (guide)
        c.TakeGuideTags({"005", "012"});
    else
        c.TakeTag(QStringLiteral("005"));
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);
    const QStringList held = TestDb::rowsOf(till, "SELECT HandCode FROM OrderTemp WHERE UserCode = ? ORDER BY OrderID",
                                            {TestVenue::CashierCode});
    const int pending = int(till.scalar("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0").toLongLong());
    if (!done) {
        QCOMPARE(boxes.texts().size(), 1);
        const QString what = guide ? QStringLiteral("选择领队结帐手牌时出错，原因：") : QStringLiteral("选择手牌 005 的单时出错，原因：");
        QVERIFY2(boxes.last().text.startsWith(what + QStringLiteral("与数据库服务器的连接断开了")), qPrintable(boxes.last().text));
        QCOMPARE(held, otherTill ? QStringList{"099"} : QStringList{});
        QCOMPARE(c.workingBill().size(), held.size());
        QCOMPARE(pending, 2);
        return;
    }
    QCOMPARE(boxes.texts(), QStringList{});
    QCOMPARE(held, guide ? (QStringList{"005", "012"}) : QStringList{"005"});
    QCOMPARE(c.workingBill().size(), held.size());
    QCOMPARE(pending, guide ? 0 : 1);
    // Priced as the mode's: the guide's 8, the guest's 9.
    QCOMPARE(TestDb::rowsOf(till, "SELECT DISTINCT PriceMoney FROM OrderTemp"), QStringList{guide ? "8" : "9"});
}

// A take into the working bill told as not known, as KeptCommitTable.h
// runs it: the guide's tags of the booking (tag 005; the other request takes
// 012) or a guest's tag (005, alone). PostgreSQL only.
void TestGroupCheckoutRules::keptCommit_data()
{
    keptcommits::addColumns();
    keptcommits::addRows({"guide tags"});
    // A guest's tag has no other request on it.
    keptcommits::addRows({"guest tag"}, keptcommits::onceOnlyScenarios());
}

void TestGroupCheckoutRules::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    using keptcommits::Told;
    const bool guide = name == "guide tags";
    CommitRelay relay(CommitRelay::testServer());
    CheckoutVenue g(QStringLiteral("pg"));
    for (const QString& tag : {CheckoutVenue::Tag5, CheckoutVenue::Tag12}) g.pending(tag, TestVenue::Goods);
    keptcommits::KeptOperation op;
    op.kind = guide ? GroupCheckout::GuideTagsKind : GroupCheckout::GuestTagKind;
    op.subject = guide ? CheckoutVenue::Booking : CheckoutVenue::Tag5;
    op.written = [] {
        return int(db::AdoConn().scalar("SELECT COUNT(*) FROM OrderTemp WHERE HandCode IN ('005', '012')").toLongLong());
    };
    op.run = [guide, &op](int n) {
        db::Database& till = db::AdoConn();
        // The lines given back meanwhile at another till, so that the same
        // take has something to take; kept aside to be counted. Not while
        // the server is away.
        if (n > 0 && !KeptCommits::isOpen(op.kind, op.subject)) {
            till.tryExec("UPDATE OrderTemp SET UserCode = 'other' WHERE UserCode = ?", {TestVenue::CashierCode});
            till.tryExec("UPDATE Center_Orders SET OrderID = 0, BillID = 0, Status = 0");
        }
        const qsizetype kept = KeptCommits::all().size();
        // The window as the cashier opens it for the booking, its working
        // bill empty: read once a take went in.
        GroupCheckout c(till);
        c.CurBookingNo = CheckoutVenue::Booking;
        if (guide)
            c.TakeGuideTags({n == 2 ? CheckoutVenue::Tag12 : CheckoutVenue::Tag5});
        else
            c.TakeTag(CheckoutVenue::Tag5);
        if (KeptCommits::all().size() > kept) return Told::Unknown;
        return c.workingBill().isEmpty() ? Told::Refused : Told::Done;
    };
    relay.share(g.t.info());
    ScriptedBoxes boxes;
    keptcommits::KeptCommitRun(op, relay, g.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

// The guide's take told not known is kept before any box: those the take
// held back (a bill whose item is missing) come after it, so that a station
// ended while they are read still knows the take. PostgreSQL only.
void TestGroupCheckoutRules::guideTakeKeptBeforeItsBoxes()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    CommitRelay relay(CommitRelay::testServer());
    CheckoutVenue g(QStringLiteral("pg"));
    for (const char* tag : {"005", "012"}) g.pending(QString::fromLatin1(tag), TestVenue::Goods, "1", "10");
    g.db().exec("INSERT INTO Other_Orders (HandCode, PriceID, SendType, RecvMoney, SendTime, RecvOrderID, RecvUser) "
                "VALUES ('012', 'NOPE', '客房', 5, '2024-03-02 10:15:00', 0, NULL)");
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("kept.json"));
    KeptCommits::setStore(store);
    const auto forget = qScopeGuard([] {
        KeptCommits::clear();
        KeptCommits::setStore({});
    });
    db::Database& till = relay.share(g.t.info());
    ScriptedBoxes boxes;
    QStringList unkept;
    boxes.onShown([&](const box::Request& r) {
        if (!keptcommits::storedOpen(store, GroupCheckout::GuideTagsKind, CheckoutVenue::Booking)) unkept << r.text;
    });
    StopWaiting stop;
    CommitWaitDisplay* before = setCommitWaitDisplay(&stop);
    const auto restore = qScopeGuard([&] { setCommitWaitDisplay(before); });
    GroupCheckout c(till);
    c.Load();
    c.CurBookingNo = CheckoutVenue::Booking;
    boxes.answer(box::vbOK).answer(box::vbOK);
    relay.arm(CommitRelay::Fault::AnswerLost, true);
    c.TakeGuideTags({"005", "012"});
    relay.comeBack();
    QCOMPARE(relay.fired(), 1);
    QCOMPARE(boxes.texts().size(), 2);
    QVERIFY2(boxes.texts().first().contains(QStringLiteral("本机会自动查明")), qPrintable(boxes.texts().first()));
    QVERIFY(boxes.texts().last().contains(QStringLiteral("NOPE")));
    QVERIFY2(unkept.isEmpty(), qPrintable(unkept.join(u'\n')));
    VERIFY_BOXES(boxes);
}

QTEST_GUILESS_MAIN(TestGroupCheckoutRules)
#include "tst_groupcheckout_rules.moc"
