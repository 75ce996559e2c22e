// Tips recorded before checkout: the entry's ordered checks, the list and
// its filters, cancelling (never a tip settled meanwhile, also between two
// workstations), and the window a cashier works in.
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "TestVenue.h"
#include "app/UpdateDataBase.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "checkout/EnteredTips.h"
#include "checkout/windows/frmInput_XiaoFei.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/windows/PanelGrid.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace checkout;

namespace {

// Follows a recorded tip from its entry through listing and totals to its cancel, first through
// the functions and then in the cashier's window. A row in XiaoFei_Temp shows its state in BillID
// once settled and in CancelTime once cancelled, and TipVenue can create it in either state. Since
// another workstation may settle a tip at any moment, some tests change the row over a second
// connection while a cancel is under way or the list is out of date. The commit tests send the
// work through CommitRelay, must arm it after their setup, and need PostgreSQL.
const QString Caption = QStringLiteral("技师小费录入");
const QString Tech = TestVenue::Technician; // "08"

struct TipVenue {
    // The test venue with the columns the start-up upgrade adds to the tip
    // table and the job kinds.
    explicit TipVenue(const QString& engine) : t(engine), v(t.share())
    {
        for (int step : {5, 31, 54}) QVERIFY(upgrade::step(step)->run(db()));
        // A01 has a running massage by 08; A02 only a drink.
        v.addPendingLine(TestVenue::HandTag, TestVenue::Massage, Money::fromInt(1), {}, Tech);
        // A02 is a known tag without a line by 08. It lets the refusals tell a technician who is
        // not on the tag from a tag that does not exist.
        v.addPendingLine(TestVenue::OtherHandTag, TestVenue::Goods);
    }
    db::Database& db() { return t.db(); }
    // A tip recorded `hoursAgo` hours ago; state "open", "settled" or "cancelled".
    qint64 tip(const QString& hand, const char* amount, int hoursAgo = 0, const QString& state = "open")
    {
        db().exec("INSERT INTO XiaoFei_Temp (EmpCode, HandCode, XiaoFei, UserCode, ModiTime) "
                  "VALUES (?, ?, ?, '101', DATEADD('hour', ?, GETDATE()))",
                  {Tech, hand, Money::parse(amount).toDb(), -hoursAgo});
        // Read before the updates below, which need this id to put the row into the state asked
        // for.
        const qint64 id = db().lastInsertId();
        if (state == "settled") db().exec("UPDATE XiaoFei_Temp SET BillID = 5 WHERE ID = ?", {id});
        // Cancelled by 901, not by the 101 the tests act as, so a second cancel that overwrote the
        // first would show in CancelUser.
        if (state == "cancelled")
            db().exec("UPDATE XiaoFei_Temp SET CancelTime = GETDATE(), CancelUser = '901' WHERE ID = ?", {id});
        return id;
    }
    // Counts rows in any state: a cancelled tip keeps its row and still counts.
    int tips() { return db().scalar("SELECT COUNT(*) FROM XiaoFei_Temp").toInt(); }

    TestDb t;
    TestVenue v;
};

// Keeps the order of the rows, so comparing the result checks the sorting along with the
// selection.
QStringList ids(const db::RecordSet& rows)
{
    QStringList out;
    for (const db::Row& r : rows) out << r.text("ID");
    return out;
}

} // namespace

class TestEnteredTips : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusals_data();
    void refusals();
    void recording_data() { ENGINE_DATA(); }
    void recording();
    void listing_data() { ENGINE_DATA(); }
    void listing();
    void listStatesAndTotal_data();
    void listStatesAndTotal();
    void cancelling_data();
    void cancelling();
    void cancelWaitsForSettlement();
    void proposedTip_data() { ENGINE_DATA(); }
    void proposedTip();
    void window_data() { ENGINE_DATA(); }
    void window();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

// Each case: the four boxes, the message and the box the focus goes to.
void TestEnteredTips::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");
    // None stands for a refusal that no single box is to blame for, as when tag and technician are
    // fine by themselves but have no open line together.
    const int hand = int(TipBox::HandCode), emp = int(TipBox::EmpCode), amount = int(TipBox::Amount),
              remark = int(TipBox::Remark), none = int(TipBox::None);
    const QString noLine = QStringLiteral("未找到该手牌号与技师号的未结帐开单记录，录入小费无效！");
    for (const QString& e : TestDb::engines()) {
        // Several boxes are wrong at once here and in some rows below, so the message reveals the
        // order of the checks: tag, technician, amount, remark.
        TestDb::newRow(e, "empty tag first") << QStringList{"", "", "0", "'"} << "手牌号不能为空！" << hand;
        TestDb::newRow(e, "blank tag") << QStringList{"  ", "08", "10", ""} << "手牌号不能为空！" << hand;
        TestDb::newRow(e, "empty technician") << QStringList{"A01", "", "10", ""} << "技师号不能为空！" << emp;
        TestDb::newRow(e, "quote in tag") << QStringList{"A0'1", "0\"8", "10", ""}
                                          << "手牌号不可以包含有单引号或双引号！" << hand;
        TestDb::newRow(e, "quote in technician") << QStringList{"A01", "0\"8", "0", ""}
                                                 << "技师号不可以包含有单引号或双引号！" << emp;
        TestDb::newRow(e, "zero") << QStringList{"A01", "08", "0", "'"} << "小费金额不可以小于或等于零！" << amount;
        TestDb::newRow(e, "negative") << QStringList{"A01", "08", "-5", ""} << "小费金额不可以小于或等于零！" << amount;
        // An empty amount is treated like zero and gets the same message, not one of its own.
        TestDb::newRow(e, "no number") << QStringList{"A01", "08", "", ""} << "小费金额不可以小于或等于零！" << amount;
        TestDb::newRow(e, "quote in remark") << QStringList{"A01", "08", "10", "好'"}
                                             << "备注不可以包含有单引号或双引号！" << remark;
        // 31 characters, one past the limit. They are Chinese characters, so a limit counted in
        // UTF-8 bytes would already be passed at 11 of them.
        TestDb::newRow(e, "remark past its column")
            << QStringList{"A01", "08", "10", QString(31, QChar(u'好'))} << "备注不可以超过30个字！" << remark;
        TestDb::newRow(e, "technician not on the tag") << QStringList{"A02", "08", "10", ""} << noLine << none;
        TestDb::newRow(e, "unknown tag") << QStringList{"Z99", "08", "10", ""} << noLine << none;
    }
}

void TestEnteredTips::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, boxes);
    QFETCH(QString, message);
    QFETCH(int, focus);
    TipVenue v(engine);
    ScriptedBoxes b;
    // A single answer, because a refusal has to come before the confirming question; the
    // comparison of the texts below would show a second box.
    b.answer(box::vbOK);
    const TipEntryOutcome out = EnterTip(v.db(), boxes[0], boxes[1], boxes[2], boxes[3], "101", Caption);
    QVERIFY(!out.written);
    QCOMPARE(int(out.focus), focus);
    QCOMPARE(b.texts(), QStringList{message});
    QCOMPARE(b.last().title, Caption);
    QCOMPARE(b.last().iconOf(), int(box::vbInformation));
    QCOMPARE(v.tips(), 0);
    VERIFY_BOXES(b);
}

void TestEnteredTips::recording()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    ScriptedBoxes b;

    // Declined: nothing written.
    b.answer(box::vbNo);
    QVERIFY(!EnterTip(v.db(), "A01", "08", "10", "", "101", Caption).written);
    QCOMPARE(v.tips(), 0);

    // A line held in a working bill counts; a settled one does not.
    v.db().exec("UPDATE Center_Orders SET BillID = -1 WHERE HandCode = 'A01'");
    // Forgets the declined question, so that the texts compared below belong to this entry alone.
    b.clear();
    b.answer(box::vbYes).answer(box::vbOK);
    // Tag and technician lose their outer blanks but keep the case typed, and "a01" still finds
    // the line of A01. The remark is stored with its blanks.
    const TipEntryOutcome out = EnterTip(v.db(), " a01 ", "08 ", "12.5", " 房间里给的 ", "101", Caption);
    QVERIFY(out.written);
    QCOMPARE(out.handCode, QStringLiteral("a01"));
    QCOMPARE(b.texts(), (QStringList{"是否确认本次的小费录入？", "录入小费成功！"}));
    QCOMPARE(b.shown().first().style, int(box::vbYesNo | box::vbQuestion));
    const db::Row r = v.db().query("SELECT * FROM XiaoFei_Temp").first();
    QCOMPARE(r.text("HandCode"), QStringLiteral("a01"));
    QCOMPARE(r.text("EmpCode"), QStringLiteral("08"));
    QCOMPARE(r.money("XiaoFei"), Money::parse("12.5"));
    QCOMPARE(r.text("Remark"), QStringLiteral(" 房间里给的 "));
    QCOMPARE(r.text("UserCode"), QStringLiteral("101"));
    QVERIFY(!r.isNull("ModiTime"));
    QVERIFY(r.isNull("CancelTime"));
    // A new tip reads as bill 0, which stands for not yet settled.
    QCOMPARE(r.toInt("BillID"), 0);

    // The pair that was accepted a moment ago is now refused, because its line belongs to a
    // finished bill. The refusal comes without the confirming question, hence the single answer.
    v.db().exec("UPDATE Center_Orders SET BillID = 9 WHERE HandCode = 'A01'");
    b.clear();
    b.answer(box::vbOK);
    QVERIFY(!EnterTip(v.db(), "A01", "08", "10", "", "101", Caption).written);
    QCOMPARE(b.texts(), QStringList{"未找到该手牌号与技师号的未结帐开单记录，录入小费无效！"});
    QCOMPARE(v.tips(), 1);
    VERIFY_BOXES(b);
}

void TestEnteredTips::listing()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    // The ages decide the expected lists: 1, 2 and 3 hours fall within the last day, 72 hours
    // outside it. The old settled and old cancelled tips keep no name, as they may appear only in
    // the wide time range further down.
    const QString recentOpen = QString::number(v.tip("A01", "10", 1));
    const QString oldOpen = QString::number(v.tip("A01", "20", 72));
    v.tip("A01", "30", 72, "settled");
    v.tip("A01", "40", 72, "cancelled");
    const QString recentSettled = QString::number(v.tip("A01", "50", 2, "settled"));
    const QString recentCancelled = QString::number(v.tip("A02", "60", 3, "cancelled"));

    EnteredTipFilter f;
    // Without the time box: the last 24 hours and every open tip, oldest first.
    db::RecordSet rows = QueryEnteredTips(v.db(), f);
    // Ages of 72, 3, 2 and 1 hours. The first tip inserted comes last, so the order follows the
    // recording time and not the ID.
    QCOMPARE(ids(rows), (QStringList{oldOpen, recentCancelled, recentSettled, recentOpen}));
    // 20 + 50 + 10, from the old open, the settled and the recent open tip.
    QCOMPARE(EnteredTipsTotal(rows), Money::fromInt(80)); // the cancelled 60 owes nothing
    QCOMPARE(EnteredTipStatus(rows.at(0)), QString());
    QCOMPARE(EnteredTipStatus(rows.at(1)), QStringLiteral("撤消"));
    QCOMPARE(EnteredTipStatus(rows.at(2)), QStringLiteral("结帐"));

    f.state = EnteredTipFilter::Unsettled; // cancelled ones too
    QCOMPARE(ids(QueryEnteredTips(v.db(), f)), (QStringList{oldOpen, recentCancelled, recentOpen}));
    f.state = EnteredTipFilter::Settled;
    // The other settled tip, 72 hours old, stays out: being older than a day is forgiven for open
    // tips, not for settled ones.
    QCOMPARE(ids(QueryEnteredTips(v.db(), f)), QStringList{recentSettled});

    // The time box: exactly the range, whatever the state.
    f.state = EnteredTipFilter::All;
    f.byTime = true;
    // Taken from the database, whose clock also stamped the tips. Cutting to 19 characters drops
    // fractions of a second, which the format could not parse.
    const QDateTime now = QDateTime::fromString(v.db().scalar("SELECT GETDATE()").toString().left(19),
                                                "yyyy-MM-dd HH:mm:ss");
    // Four hours back takes in the three recent tips. The open one from 72 hours ago is now left
    // out, although the list without a time range shows it.
    f.from = now.addSecs(-4 * 3600).toString("yyyy-MM-dd HH:mm:ss");
    // A minute of slack past the time just read, so the upper end cannot cut off a recent tip.
    f.to = now.addSecs(60).toString("yyyy-MM-dd HH:mm:ss");
    QCOMPARE(ids(QueryEnteredTips(v.db(), f)), (QStringList{recentCancelled, recentSettled, recentOpen}));
    // Four days are 96 hours, enough to reach the tips 72 hours old, so all six rows appear.
    f.from = now.addDays(-4).toString("yyyy-MM-dd HH:mm:ss");
    QCOMPARE(QueryEnteredTips(v.db(), f).size(), 6);

    // Typed filters are values: a tag and a technician, and quotes harmlessly.
    f.handCode = "a02";
    QCOMPARE(ids(QueryEnteredTips(v.db(), f)), QStringList{recentCancelled});
    f.handCode = "A01";
    f.empCode = "09";
    QVERIFY(QueryEnteredTips(v.db(), f).isEmpty());
    // Put into the SQL as text, this would match every tag; bound as a value, it is a tag that
    // nobody has.
    f.handCode = "A01' OR '1'='1";
    f.empCode.clear();
    rows = QueryEnteredTips(v.db(), f);
    QVERIFY(rows.isEmpty());
    QCOMPARE(EnteredTipsTotal(rows), Money());
}

void TestEnteredTips::listStatesAndTotal_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("option"); // Option1: 全部, 已收, 未收
    QTest::addColumn<QStringList>("rows"); // tip|状态, in recording order
    QTest::addColumn<QString>("total");
    for (const QString& e : TestDb::engines()) {
        // The amounts are 50 settled, 10 cancelled and 30 open. The cancelled row is listed, but
        // the total is 50 + 30 = 80.
        TestDb::newRow(e, "all") << 0 << QStringList{"settled|结帐", "cancelled|撤消", "open|"} << "合计：80.00";
        TestDb::newRow(e, "settled") << 1 << QStringList{"settled|结帐"} << "合计：50.00";
        TestDb::newRow(e, "unsettled lists the cancelled one, not in its total")
            << 2 << QStringList{"cancelled|撤消", "open|"} << "合计：30.00";
    }
}

void TestEnteredTips::listStatesAndTotal()
{
    QFETCH(QString, engine);
    QFETCH(int, option);
    QFETCH(QStringList, rows);
    QFETCH(QString, total);
    TipVenue v(engine);
    // Maps the ids, which differ from run to run, to fixed names the data rows can state. Ages of
    // 3, 2 and 1 hours make the recording order match the expected rows.
    const QMap<QString, QString> names{{QString::number(v.tip("A01", "50", 3, "settled")), "settled"},
                                       {QString::number(v.tip("A01", "10", 2, "cancelled")), "cancelled"},
                                       {QString::number(v.tip("A01", "30", 1)), "open"}};

    frmInput_XiaoFei w(v.db(), "101");
    // Choosing the option sets the filter, and Command1 then runs the query, so the model is read
    // after both clicks.
    w.Option1[option]->click();
    w.Command1->click();
    const int id = mainwin::panels::columnOf(w.model, "ID");
    const int status = mainwin::panels::columnOf(w.model, "状态");
    QStringList shown;
    for (int r = 0; r < w.model->rowCount(); ++r)
        shown << names.value(w.model->item(r, id)->text()) + "|" + w.model->item(r, status)->text();
    QCOMPARE(shown, rows);
    QCOMPARE(w.LabTotal->text(), total);
}

void TestEnteredTips::cancelling_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");
    const QString q = QStringLiteral("是否要撤消该记录？");
    for (const QString& e : TestDb::engines()) {
        // The question is the first message in every row, even for a tip already settled: the
        // state is judged after the answer, when the cancel is written.
        TestDb::newRow(e, "open") << "open" << int(box::vbYes) << int(TipCancel::Cancelled) << QStringList{q};
        TestDb::newRow(e, "declined") << "open" << int(box::vbNo) << int(TipCancel::Declined) << QStringList{q};
        TestDb::newRow(e, "settled") << "settled" << int(box::vbYes) << int(TipCancel::Settled)
                                     << QStringList{q, "该记录已结帐，操作无效！"};
        TestDb::newRow(e, "cancelled") << "cancelled" << int(box::vbYes) << int(TipCancel::AlreadyCancelled)
                                       << QStringList{q, "该记录已撤消，操作无效！"};
        // A row that has vanished gives its own result but no message beyond the question.
        TestDb::newRow(e, "gone") << "gone" << int(box::vbYes) << int(TipCancel::Gone) << QStringList{q};
    }
}

void TestEnteredTips::cancelling()
{
    QFETCH(QString, engine);
    QFETCH(QString, state);
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(QStringList, messages);
    TipVenue v(engine);
    const qint64 id = v.tip("A01", "10", 1, state);
    if (state == "gone") v.db().exec("DELETE FROM XiaoFei_Temp");
    // Kept as the reference for the cases where the cancel must leave the row as it was.
    const db::RecordSet before = v.db().query("SELECT * FROM XiaoFei_Temp");
    ScriptedBoxes b;
    b.answer(answer);
    // Some states bring a refusal after the question, and that second box needs an answer too.
    if (messages.size() > 1) b.answer(box::vbOK);
    QCOMPARE(int(CancelEnteredTip(v.db(), QString::number(id), "101", Caption)), result);
    QCOMPARE(b.texts(), messages);
    // An empty ID does nothing, not even ask.
    QCOMPARE(int(CancelEnteredTip(v.db(), "", "101", Caption)), int(TipCancel::NoRow));
    VERIFY_BOXES(b);
    if (state == "gone") return;
    const db::Row after = v.db().query("SELECT * FROM XiaoFei_Temp").first();
    if (result == int(TipCancel::Cancelled)) {
        QCOMPARE(after.text("CancelUser"), QStringLiteral("101"));
        QVERIFY(!after.isNull("CancelTime"));
    } else {
        // For the row already cancelled this means that 901 and the first cancel's time survive.
        QCOMPARE(after.text("CancelUser"), before.first().text("CancelUser"));
        QCOMPARE(after.text("CancelTime"), before.first().text("CancelTime"));
        QCOMPARE(after.toInt("BillID"), before.first().toInt("BillID"));
    }
}

// Another workstation settles the tip while the cancel is on its way: its
// transaction holds the row; the cancel waits for it and then finds the tip
// settled. A status read before an unconditional write would have cancelled it.
void TestEnteredTips::cancelWaitsForSettlement()
{
    if (!TestDb::engines().contains("pg")) QSKIP("needs PostgreSQL (CASHIER_TEST_PG)");
    TipVenue v("pg");
    const qint64 id = v.tip("A01", "10", 1);
    // Tells the main thread that the row is held. It is atomic because two threads use it without
    // a lock.
    std::atomic<bool> holding{false};
    std::thread other([&] {
        // The thread opens a connection of its own; on the shared one its update would not stand
        // in the way of the cancel.
        std::unique_ptr<db::Database> b = v.t.openAnother();
        db::Transaction tx(*b);
        b->exec("UPDATE XiaoFei_Temp SET BillID = 77 WHERE ID = ?", {id});
        // Set after the update and not before, so the cancel cannot start until the row is locked.
        holding = true;
        // Keeps the transaction open long enough for the cancel to reach the locked row and wait
        // there; the commit then lets it go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        tx.commit();
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ScriptedBoxes b;
    b.answer(box::vbYes).answer(box::vbOK);
    const TipCancel r = CancelEnteredTip(v.db(), QString::number(id), "101", Caption);
    // Joined before the comparisons: a failing QCOMPARE returns at once, and destroying a thread
    // that is still joinable ends the program.
    other.join();
    QCOMPARE(int(r), int(TipCancel::Settled));
    QCOMPARE(b.texts().value(1), QStringLiteral("该记录已结帐，操作无效！"));
    const db::Row row = v.db().query("SELECT BillID, CancelTime, CancelUser FROM XiaoFei_Temp").first();
    QCOMPARE(row.toInt("BillID"), 77);
    QVERIFY(row.isNull("CancelTime"));
    QVERIFY(row.isNull("CancelUser"));
    VERIFY_BOXES(b);
}

void TestEnteredTips::proposedTip()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    QVERIFY(!ProposedTip(v.db(), Tech)); // the job kind proposes nothing
    v.db().exec("UPDATE JobKind SET DefaultXiaoFei = 20 WHERE JobCode = '01'");
    // The blanks around the number are ignored, and the 20 comes from the technician's job kind,
    // not from his own record.
    QCOMPARE(ProposedTip(v.db(), " 08 ").value_or(Money()), Money::fromInt(20));
    // A quote, a blank and an unknown number each propose nothing, so the window can ask while the
    // box still holds unfinished text.
    QVERIFY(!ProposedTip(v.db(), "0'8"));
    QVERIFY(!ProposedTip(v.db(), "  "));
    QVERIFY(!ProposedTip(v.db(), "99"));
    // A negative default counts as no proposal, since an entry of that amount would be refused
    // anyway.
    v.db().exec("UPDATE JobKind SET DefaultXiaoFei = -5 WHERE JobCode = '01'");
    QVERIFY(!ProposedTip(v.db(), Tech));
}

void TestEnteredTips::window()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    // Set before the window is used: leaving the technician box must later propose this 20.
    v.db().exec("UPDATE JobKind SET DefaultXiaoFei = 20 WHERE JobCode = '01'");
    const qint64 settledElsewhere = v.tip("A01", "15", 1);
    ScriptedBoxes b;

    // Opened the way the main window's toolbar opens it.
    frmInput_XiaoFei::registerWindow(nullptr);
    QVERIFY(mainwin::TaskWindowAvailable("frmInput_XiaoFei"));
    // Replaces the registration with an empty one, so it does not carry over into the run on the
    // next engine.
    mainwin::RegisterTaskWindow("frmInput_XiaoFei", {});

    frmInput_XiaoFei w(v.db(), "101");
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.windowTitle(), Caption);
    QCOMPARE(w.model->rowCount(), 1);
    QCOMPARE(w.Panel1->text(), QStringLiteral("当前记录:1/1"));
    QCOMPARE(w.LabTotal->text(), QStringLiteral("合计：15.00"));
    // The time range is off at first, but its boxes already propose midnight three days back up to
    // today.
    QVERIFY(!w.DTP1[0]->isEnabled());
    QCOMPARE(w.DTP1[0]->time(), QTime(0, 0));
    QCOMPARE(w.DTP1[0]->date().daysTo(w.DTP1[1]->date()), 3);
    w.Check1->click();
    QVERIFY(w.DTP1[0]->isEnabled() && w.DTP1[1]->isEnabled());
    // Switched off again, so the lists further down are not limited by the range.
    w.Check1->click();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), w.TxtHandCode, kLoadedWaitMs);

    // Enter walks the entry boxes; leaving the technician proposes his tip;
    // the amount takes no letters.
    QTest::keyClick(w.TxtHandCode, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.TxtHandCode); // empty: stays
    QTest::keyClicks(w.TxtHandCode, "A01");
    QTest::keyClick(w.TxtHandCode, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.TxtEmpCode);
    QCoreApplication::processEvents(); // the box selects its text on focus
    QTest::keyClicks(w.TxtEmpCode, "08");
    // Return moves the focus on, and leaving the box is what fills in the proposed tip checked
    // below.
    QTest::keyClick(w.TxtEmpCode, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.TxtItemMoney);
    QCOMPARE(w.TxtItemMoney->text(), QStringLiteral("20"));
    QCoreApplication::processEvents();
    QVERIFY(w.TxtItemMoney->hasSelectedText());
    w.TxtItemMoney->clear();
    // Letters are dropped key by key while digits and the point stay: "3x5.5y" leaves "35.5".
    QTest::keyClicks(w.TxtItemMoney, "3x5.5y");
    QCOMPARE(w.TxtItemMoney->text(), QStringLiteral("35.5"));
    QTest::keyClick(w.TxtItemMoney, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.TxtRemark);
    QCoreApplication::processEvents();
    QTest::keyClicks(w.TxtRemark, QString(40, QChar(u'x')));
    QCOMPARE(w.TxtRemark->text().size(), TipRemarkWidth);
    w.TxtRemark->setText(QStringLiteral("包房"));
    QTest::keyClick(w.TxtRemark, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.Command2); // moved, not pressed
    QCOMPARE(v.tips(), 1);

    // Enter on the button saves; a refusal keeps the boxes and puts the
    // focus where the fault is.
    w.TxtItemMoney->setText("0");
    // One answer is enough: the amount is refused before the question whether to save.
    b.answer(box::vbOK);
    QTest::keyClick(w.Command2, Qt::Key_Return);
    QCOMPARE(b.texts().last(), QStringLiteral("小费金额不可以小于或等于零！"));
    QCOMPARE(QApplication::focusWidget(), w.TxtItemMoney);
    QCOMPARE(w.TxtHandCode->text(), QStringLiteral("A01"));

    w.TxtItemMoney->setText("35.5");
    b.answer(box::vbYes).answer(box::vbOK);
    w.Command2->click();
    QCOMPARE(v.tips(), 2);
    // The entry boxes are emptied for the next tip, while Text1 and Text2 go on showing the tag
    // and technician just saved.
    QCOMPARE(w.Text1->text(), QStringLiteral("A01"));
    QCOMPARE(w.Text2->text(), QStringLiteral("08"));
    // Saving switches the list to the unsettled tips, so the new one is in view. The total is 15 +
    // 35.5 = 50.50.
    QVERIFY(w.Option1[2]->isChecked());
    for (QLineEdit* e : {w.TxtHandCode, w.TxtEmpCode, w.TxtItemMoney, w.TxtRemark}) QVERIFY(e->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), w.TxtHandCode);
    QCOMPARE(w.model->rowCount(), 2);
    QCOMPARE(w.LabTotal->text(), QStringLiteral("合计：50.50"));
    const int remark = mainwin::panels::columnOf(w.model, "备注");
    QCOMPARE(w.model->item(1, remark)->text(), QStringLiteral("包房"));

    // The other workstation settles the first tip; the cashier, still seeing
    // it open, tries to cancel it and is told.
    std::unique_ptr<db::Database> other = v.t.openAnother();
    other->exec("UPDATE XiaoFei_Temp SET BillID = 31 WHERE ID = ?", {settledElsewhere});
    const int status = mainwin::panels::columnOf(w.model, "状态");
    // The window has not read the table again, so the row still looks open. This is the outdated
    // view the cancel has to withstand.
    QCOMPARE(w.model->item(0, status)->text(), QString());
    b.answer(box::vbYes).answer(box::vbOK);
    // A click in the first column starts the cancel of that row. Its cell is found through
    // visualRect, in the coordinates of the viewport that takes the click.
    QTest::mouseClick(w.TDBXiaoFei->viewport(), Qt::LeftButton, {},
                      w.TDBXiaoFei->visualRect(w.model->index(0, 0)).center());
    QCOMPARE(b.texts().last(), QStringLiteral("该记录已结帐，操作无效！"));
    QVERIFY(v.db().scalar("SELECT CancelTime FROM XiaoFei_Temp WHERE ID = ?", {settledElsewhere}).isNull());
    QCOMPARE(w.model->rowCount(), 1); // "未收" now leaves it out

    // Cancelling the new one: pink, cancelled by this cashier.
    b.answer(box::vbYes);
    // With the settled tip gone from the list, row 0 is now the new tip. It stays visible
    // afterwards, because the unsettled filter includes cancelled tips.
    w.CancelRow(0);
    QCOMPARE(w.model->item(0, status)->text(), QStringLiteral("撤消"));
    QCOMPARE(w.model->item(0, status)->background().color(), QColor(255, 192, 192));
    QCOMPARE(w.model->item(0, mainwin::panels::columnOf(w.model, "撤消人"))->text(), QStringLiteral("101"));

    // The settled list now holds the first tip, under the bill given by the other connection; the
    // refused cancel did not mark it.
    w.Option1[1]->click();
    w.Command1->click();
    QCOMPARE(w.model->rowCount(), 1);
    QCOMPARE(w.model->item(0, status)->text(), QStringLiteral("结帐"));
    QCOMPARE(w.model->item(0, 1)->background().color(), QColor(164, 191, 157));
    VERIFY_BOXES(b);
}

// The connection goes at the COMMIT of a tip's entry or of its cancel: the
// answer lost, it is found, done and told done; the COMMIT lost, it is not
// done and told so (never as done). PostgreSQL only.
void TestEnteredTips::unansweredCommit_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("fault");
    using F = CommitRelay::Fault;
    for (const bool cancel : {false, true}) {
        const char* op = cancel ? "cancel" : "entry";
        QTest::addRow("%s, answer lost: done", op) << cancel << int(F::AnswerLost);
        QTest::addRow("%s, commit lost: not done", op) << cancel << int(F::CommitLost);
    }
}

void TestEnteredTips::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, cancel);
    QFETCH(int, fault);
    // True when the commit reached the server and only its answer was lost. The expectations below
    // turn on this one value.
    const bool in = fault == int(CommitRelay::Fault::AnswerLost);
    CommitRelay relay(CommitRelay::testServer());
    TipVenue v(QStringLiteral("pg"));
    const qint64 id = cancel ? v.tip("A01", "10", 1) : 0;
    const QString state = QStringLiteral("SELECT COUNT(*) FROM XiaoFei_Temp WHERE CancelTime IS NULL");
    // The operation under test uses this connection, which passes through the relay and can
    // therefore lose its commit.
    db::Database& till = relay.share(v.t.info());

    ScriptedBoxes b;
    b.answer(box::vbYes);
    // Neither a cancel nor a lost entry ends with a success box, so an answer queued for them
    // would be left over.
    if (!cancel && in) b.answer(box::vbOK); // "录入小费成功！"
    // Armed after the venue and its tip exist, so the fault hits the commit of the operation and
    // not one of the setup.
    relay.arm(CommitRelay::Fault(fault));
    TipEntryOutcome entered;
    TipCancel cancelled = TipCancel::NoRow;
    QString failure;
    try {
        if (cancel)
            cancelled = CancelEnteredTip(till, QString::number(id), "101", Caption);
        else
            entered = EnterTip(till, "A01", Tech, "10", "", "101", Caption);
    } catch (const db::DbError& e) {
        // What the window tells then: the reason, never that it is done.
        QVERIFY(e.lostConnection() && !e.commitOutcomeUnknown());
        failure = FailureWords(e);
    }
    // Proves that the fault really happened; without it the cases with a lost answer would also
    // pass on an undisturbed commit.
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(b);
    QCOMPARE(failure.isEmpty(), in);
    if (cancel) {
        // With the commit lost, the exception leaves before the assignment, so cancelled still has
        // its starting value NoRow.
        QCOMPARE(int(cancelled), int(in ? TipCancel::Cancelled : TipCancel::NoRow));
        // Read over the same connection that was cut, so this also needs it to be working again.
        QCOMPARE(till.scalar(state).toInt(), in ? 0 : 1);
        QCOMPARE(till.scalar("SELECT CancelUser FROM XiaoFei_Temp").toString(), in ? QStringLiteral("101") : QString());
    } else {
        QCOMPARE(entered.written, in);
        QCOMPARE(b.texts().last(), in ? QStringLiteral("录入小费成功！") : QStringLiteral("是否确认本次的小费录入？"));
        QCOMPARE(v.tips(), in ? 1 : 0);
    }
}

void TestEnteredTips::keptCommit_data()
{
    keptcommits::addColumns();
    keptcommits::addRows({"entry"});
    // A tip is cancelled once: no other cancel of it to tell apart.
    keptcommits::addRows({"cancel"},
                         {keptcommits::Scenario::SettledByReturn, keptcommits::Scenario::NotInByReturn,
                          keptcommits::Scenario::SameAgain, keptcommits::Scenario::StillAway,
                          keptcommits::Scenario::Restarted});
}

// A tip of 10 for A01 and technician 08, or the cancel of one, told not
// known, as KeptCommitTable.h runs it; the other entry is of 20.
// PostgreSQL only.
void TestEnteredTips::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    using keptcommits::Told;
    CommitRelay relay(CommitRelay::testServer());
    TipVenue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    keptcommits::KeptOperation op;
    if (name == "cancel") {
        const qint64 id = v.tip("A01", "10", 1);
        // The cancels undone here, so that the same cancel has something to do.
        auto undone = std::make_shared<int>(0);
        op.kind = TipCancelKind;
        op.subject = QString::number(id);
        // id and undone are captured by value because run is called after this block has ended.
        // The shared counter lets run and written see the same number.
        op.run = [&v, id, undone](int n) {
            // Not while the earlier one is still not known (nor the server there).
            if (n > 0 && !KeptCommits::isOpen(TipCancelKind, QString::number(id)))
                *undone += v.db().exec("UPDATE XiaoFei_Temp SET CancelTime = NULL, CancelUser = NULL "
                                       "WHERE ID = ? AND CancelTime IS NOT NULL",
                                       {id});
            // Turns the cancel's result into the terms of the shared run. Settled, already
            // cancelled, gone and an empty ID all come out as Failed.
            switch (CancelEnteredTip(v.db(), QString::number(id), "101", Caption)) {
            case TipCancel::Cancelled: return Told::Done;
            case TipCancel::Unknown: return Told::Unknown;
            case TipCancel::Declined: return Told::Refused;
            default: return Told::Failed;
            }
        };
        // Counts the cancels written, not the rows now cancelled. After a cancel, its undoing and
        // a second cancel the table shows 1 and undone is 1, which makes 2.
        op.written = [&v, undone] {
            return v.db().scalar("SELECT COUNT(*) FROM XiaoFei_Temp WHERE CancelTime IS NOT NULL").toInt() + *undone;
        };
        op.spent = true;
    } else {
        op.kind = TipEntryKind;
        // Tag and technician joined as "A01/08" name this entry among the kept commits, so the
        // text has to match the one the entry itself uses.
        op.subject = "A01/" + Tech;
        // Attempt 2 enters 20 instead of 10, which makes it a different tip for the same tag and
        // technician.
        op.run = [&v](int n) {
            // The entry's result says written or not, but not whether the outcome is unknown. A
            // kept commit added during the call tells Unknown from Refused.
            const qsizetype kept = KeptCommits::all().size();
            if (EnterTip(v.db(), "A01", Tech, n == 2 ? "20" : "10", "", "101", Caption).written) return Told::Done;
            return KeptCommits::all().size() > kept ? Told::Unknown : Told::Refused;
        };
        // A successful entry shows one more box, to be answered after the question. The cancel
        // shows none and so leaves this unset.
        op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
        op.written = [&v] { return v.tips(); };
    }
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
    relay.share(v.t.info());
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

QTEST_MAIN(TestEnteredTips)
#include "tst_enteredtips.moc"
