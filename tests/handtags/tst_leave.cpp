// Temporary leave and return on both engines: the information texts and the
// hours away, the leave's checks in their order, the row and the away mark
// written as one moment in one transaction (a failure at each write leaves
// nothing), two leaves of one tag from two workstations, the 48-hour window
// of the return and a return made meanwhile elsewhere, the list's filters,
// and the overtime pricing reading what a leave writes.
#include "LeaveVenue.h"
#include "ScriptedBoxes.h"
#include "handtags/Leave.h"
#include "handtags/LeaveList.h"
#include "platform/db/DbError.h"
#include "pricing/OvertimePass.h"

#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace handtags;

namespace {

const QString Cashier = TestVenue::CashierCode;
const QString B = InfoBreak;

// The information text of a tag issued at `sendTime` in arrival `arrival`.
QString arrivalLine(const QString& sendTime, const QString& arrival)
{
    return B + sendTime.mid(5, 11) + " 到达,登记号：" + arrival;
}

} // namespace

class TestLeave : public QObject {
    Q_OBJECT
private slots:
    void hoursAway_data();
    void hoursAway();
    void texts();
    void tagInformation_data() { ENGINE_DATA(); }
    void tagInformation();
    void leaveRefusals_data();
    void leaveRefusals();
    void leaveWritesRowAndMark_data() { ENGINE_DATA(); }
    void leaveWritesRowAndMark();
    void aFailedWriteLeavesNothing_data() { ENGINE_DATA(); }
    void aFailedWriteLeavesNothing();
    void twoWorkstationsLeaveOneTag();
    void returnWindow_data() { ENGINE_DATA(); }
    void returnWindow();
    void returnedMeanwhile_data() { ENGINE_DATA(); }
    void returnedMeanwhile();
    void list_data() { ENGINE_DATA(); }
    void list();
    void overtimePricingReadsTheLeave_data() { ENGINE_DATA(); }
    void overtimePricingReadsTheLeave();
};

void TestLeave::hoursAway_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("hours");
    QTest::newRow("80 minutes") << "2026-03-05 10:00:00" << "2026-03-05 11:20:00" << 80 << "1.3";
    QTest::newRow("seconds ignored") << "2026-03-05 10:00:50" << "2026-03-05 10:01:10" << 1 << "0.0";
    QTest::newRow("within one minute") << "2026-03-05 10:00:05" << "2026-03-05 10:00:59" << 0 << "0.0";
    QTest::newRow("a half tenth rounds up") << "2026-03-05 10:00:00" << "2026-03-05 10:03:00" << 3 << "0.1";
    QTest::newRow("over midnight") << "2026-03-05 23:50:00" << "2026-03-06 00:20:00" << 30 << "0.5";
    QTest::newRow("47 hours") << "2026-03-05 10:00:00" << "2026-03-07 09:00:00" << 2820 << "47.0";
    QTest::newRow("a clock behind") << "2026-03-05 10:10:00" << "2026-03-05 10:00:00" << -10 << "-0.2";
}

void TestLeave::hoursAway()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, minutes);
    QFETCH(QString, hours);
    QCOMPARE(ClockMinutes(from, to), qint64(minutes));
    QCOMPARE(HoursText(minutes), hours);
}

void TestLeave::texts()
{
    QCOMPARE(ArrivalText("2026-03-05 09:07:41", "1203"), B + "03-05 09:07 到达,登记号：1203");
    QCOMPARE(BatchText({}), B + B + " 该批客人只有一位客人");
    QCOMPARE(BatchText({"A02", "A05"}), B + B + " 该批客人共有 3 人，其它客人的手牌分别为：" + B + "   A02、A05");
    QCOMPARE(TimeAwayText("2026-03-05 10:00:50", "2026-03-05 11:20:10"),
             B + B + " 离开时间：26-03-05 10:00  已离开 1.3 小时");
}

// The stored form replaces the typed number; the open issue's arrival and
// its other tags (a given-back one among them), a tag alone, a tag not out.
void TestLeave::tagInformation()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    v.issue("A01", "V7", 30);
    v.issue("A03", "V7", 30);
    v.issue("A02", "V7", 30);
    v.giveBack("A03");
    v.issue("A04", "V8", 10);
    const QString sent = v.db().scalar("SELECT SendTime FROM Hand_Send_Recv WHERE HandCode = 'A01'").toString();
    const QString alone = v.db().scalar("SELECT SendTime FROM Hand_Send_Recv WHERE HandCode = 'A04'").toString();

    ScriptedBoxes boxes;
    LeaveTagInfo i = ShowHandInfo(v.db(), " a01 ");
    QVERIFY(i.ok);
    QCOMPARE(i.handCode, QString("A01"));
    QCOMPARE(i.text, arrivalLine(sent, "V7") + BatchText({"A02", "A03"}));
    QVERIFY(i.text.endsWith(" 该批客人共有 3 人，其它客人的手牌分别为：" + B + "   A02、A03"));

    i = ShowHandInfo(v.db(), "A04");
    QCOMPARE(i.text, arrivalLine(alone, "V8") + B + B + " 该批客人只有一位客人");

    i = ShowHandInfo(v.db(), "A05");   // exists, not out: may still be confirmed
    QVERIFY(i.ok);
    QCOMPARE(i.text, B + "未找到该手牌的发放记录");
    VERIFY_BOXES(boxes);

    boxes.answer(box::vbOK).answer(box::vbOK);
    QVERIFY(!ShowHandInfo(v.db(), "A0'1").ok);
    QVERIFY(!ShowHandInfo(v.db(), "Z99").ok);
    QCOMPARE(boxes.texts(), (QStringList{LeaveQuotedText, LeaveTagUnknownText}));
    QCOMPARE(int(boxes.shown().at(0).iconOf()), int(box::vbInformation));
    QVERIFY(ShowHandInfo(v.db(), "").text.isEmpty());
    VERIFY_BOXES(boxes);
}

// The refusals in their order, each writing nothing; No to the question
// writes nothing either. What does not block: an open leave of an earlier
// arrival, lines of a working bill or pending order lines.
void TestLeave::leaveRefusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("answer");   // to the question; 0: none asked
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "empty") << "" << "" << 0 << LeaveEmptyText;
        TestDb::newRow(e, "quote") << "" << "A\"01" << 0 << LeaveQuotedText;
        TestDb::newRow(e, "answered No") << "" << "A01" << int(box::vbNo) << "";
        TestDb::newRow(e, "not issued") << "" << "A05" << int(box::vbYes) << LeaveNotIssuedText;
        TestDb::newRow(e, "given back") << "back" << "A01" << int(box::vbYes) << LeaveNotIssuedText;
        TestDb::newRow(e, "open leave") << "open" << "A01" << int(box::vbYes) << LeaveOpenText;
        TestDb::newRow(e, "unsettled line") << "orders" << "A01" << int(box::vbYes) << LeaveLockedText;
        TestDb::newRow(e, "earlier arrival's leave") << "earlier" << "A01" << int(box::vbYes) << "";
        TestDb::newRow(e, "working bill and pending lines") << "pending" << "A01" << int(box::vbYes) << "";
    }
}

void TestLeave::leaveRefusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(QString, tag);
    QFETCH(int, answer);
    QFETCH(QString, message);
    LeaveVenue v(engine);
    v.issue("A01", "V1");
    const QString now = wsclock::format(v.now());
    if (setup == "back") v.giveBack("A01");
    if (setup == "open") v.leave("A01", "V1", now);
    if (setup == "orders") v.unsettledLine("A01");
    if (setup == "earlier") v.leave("A01", "V0", now);
    if (setup == "pending") {
        v.v.addPendingLine("A01", TestVenue::Goods);
        v.db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum) VALUES ('101', 'A01', '301', 1)");
    }
    const QStringList before = v.leaves() + v.awayMarks();

    ScriptedBoxes boxes;
    if (answer) boxes.answer(answer);
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    const LeaveOutcome checked = CheckLeave(v.db(), tag);
    VERIFY_BOXES(boxes);
    if (answer)
        QCOMPARE(boxes.shown().first().text, "是否要确认该客人 ( " + tag + " ) 暂时离开?");
    if (message.isEmpty()) {
        QCOMPARE(int(checked), int(answer == box::vbNo ? LeaveOutcome::Cancelled : LeaveOutcome::Allowed));
    } else {
        QCOMPARE(int(checked), int(LeaveOutcome::Refused));
        QCOMPARE(boxes.last().text, message);
        QCOMPARE(int(boxes.last().iconOf()), int(box::vbInformation));
        // The write makes the same checks under its lock.
        if (answer) {
            ScriptedBoxes again;
            again.answer(box::vbOK);
            QCOMPARE(int(SaveLeave(v.db(), tag, Cashier)), int(LeaveOutcome::Refused));
            QCOMPARE(again.texts(), QStringList{message});
        }
    }
    QCOMPARE(v.leaves() + v.awayMarks(), before);
}

// The row (stored tag, empty fingerprint, null remark) and the away mark
// carry one moment; a returned leave lets the tag leave again.
void TestLeave::leaveWritesRowAndMark()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    v.issue("A01", "V1");
    v.issue("A02", "V1");
    ScriptedBoxes boxes;
    qint64 id = 0;
    QCOMPARE(int(SaveLeave(v.db(), "a01", Cashier, LeaveCaption, &id)), int(LeaveOutcome::Done));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.leaves(), QStringList{"V1|A01||101|null|away|null"});
    QCOMPARE(v.awayMarks(), (QStringList{"A01|101|away", "A02|null|here"}));
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Hand_Leave_Return r JOIN Hand_Send_Recv s ON s.HandCode = "
                           "r.Source_HandCode WHERE r.ID = ? AND r.Leave_ModiTime = s.LeaveTime",
                           {id}).toInt(),
             1);

    const std::optional<OpenLeave> open = FindOpenLeave(v.db(), LeaveKey::SourceHandCode, "A01");
    QVERIFY(open);
    QCOMPARE(open->id, id);
    WriteReturn(v.db(), *open, TestVenue::SupervisorCode, wsclock::format(v.now()));
    QCOMPARE(v.awayMarks(), (QStringList{"A01|null|here", "A02|null|here"}));
    QCOMPARE(int(SaveLeave(v.db(), "A01", Cashier)), int(LeaveOutcome::Done));
    QCOMPARE(v.leaves(), (QStringList{"V1|A01||101|901|back|null", "V1|A01||101|null|away|null"}));
}

// A failure at each write of the leave (the mark, the row, the commit) and
// of the return (the row, the mark, the commit): nothing of it stays.
void TestLeave::aFailedWriteLeavesNothing()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    v.issue("A01", "V1");
    for (const bool returning : {false, true}) {
        if (returning) QCOMPARE(int(SaveLeave(v.db(), "A01", Cashier)), int(LeaveOutcome::Done));
        const QStringList before = v.leaves() + v.awayMarks();
        for (int failAt = 1; failAt <= 3; ++failAt) {
            int writes = 0;
            v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
                const QString s = sql.trimmed().toUpper();
                if ((s.startsWith("INSERT") || s.startsWith("UPDATE") || s == "COMMIT") && ++writes == failAt)
                    throw db::DbError(QStringLiteral("注入的故障"), sql);
            });
            ScriptedBoxes boxes;
            if (returning) boxes.answer(box::vbYes);
            boxes.answer(box::vbOK);
            if (returning) {
                QCOMPARE(int(ReturnTag(v.db(), "A01", Cashier).outcome), int(ReturnOutcome::Failed));
            } else {
                QCOMPARE(int(SaveLeave(v.db(), "A01", Cashier)), int(LeaveOutcome::Failed));
            }
            v.db().setStatementObserver({});
            QVERIFY2(boxes.last().text.contains("注入的故障"), qPrintable(boxes.last().text));
            QCOMPARE(int(boxes.last().iconOf()), int(box::vbCritical));
            QCOMPARE(v.leaves() + v.awayMarks(), before);
            QVERIFY(!v.db().inTransaction());
        }
    }
}

// Another workstation's leave of the tag is on its way (its transaction
// open): this one waits for it and then finds it, so the tag never has two
// open leaves. Checked before the lock, both would have been written.
void TestLeave::twoWorkstationsLeaveOneTag()
{
    if (!TestDb::engines().contains("pg")) QSKIP("needs PostgreSQL (CASHIER_TEST_PG)");
    LeaveVenue v("pg");
    v.issue("A01", "V1");
    std::atomic<bool> holding{false};
    QString otherError;
    std::thread other([&] {
        try {
            std::unique_ptr<db::Database> b = v.t.openAnother();
            db::Transaction tx(*b);
            WriteLeave(*b, "A01", TestVenue::SupervisorCode);
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            tx.commit();
        } catch (const std::exception& e) {
            otherError = QString::fromUtf8(e.what());
            holding = true;
        }
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    const LeaveOutcome mine = SaveLeave(v.db(), "A01", Cashier);
    other.join();
    QVERIFY2(otherError.isEmpty(), qPrintable(otherError));
    QCOMPARE(int(mine), int(LeaveOutcome::Refused));
    QCOMPARE(boxes.texts(), QStringList{LeaveOpenText});
    QCOMPARE(v.leaves(), QStringList{"V1|A01||901|null|away|null"});
    QCOMPARE(v.awayMarks(), QStringList{"A01|901|away"});

    // Both at once, each on its own connection: one leave.
    v.db().exec("DELETE FROM Hand_Leave_Return");
    const db::ConnectionInfo info = v.t.info();
    std::atomic<int> ready{0};
    int done[2] = {0, 0};
    QString errors[2];
    auto station = [&](int n) {
        try {
            auto conn = db::Database::open(info);
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            WriteLeave(*conn, "A01", Cashier);
            done[n] = 1;
        } catch (const LeaveRefused& r) {
            errors[n] = r.message();
        } catch (const std::exception& e) {
            errors[n] = QString::fromUtf8(e.what());
        }
    };
    std::thread a(station, 0);
    std::thread b(station, 1);
    a.join();
    b.join();
    QCOMPARE(done[0] + done[1], 1);
    QCOMPARE(errors[0] + errors[1], LeaveOpenText);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Hand_Leave_Return").toInt(), 1);
}

// Only a leave of the last 48 hours is found; of two open ones the newer
// (whatever its arrival). The information; no leave still asks first.
void TestLeave::returnWindow()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    const QDateTime now = v.now();
    const QString nowText = wsclock::format(now);
    v.issue("A01", "V1", 60);
    v.issue("A02", "V1", 60);
    const QString sent = v.db().scalar("SELECT SendTime FROM Hand_Send_Recv WHERE HandCode = 'A01'").toString();
    v.leave("A01", "V0", v.hoursAgo(now, 20));               // an earlier arrival's, still open
    const qint64 newer = v.leave("A01", "V1", v.hoursAgo(now, 0.5));
    v.leave("A02", "V1", v.hoursAgo(now, 49));
    v.leave("A03", "V9", v.hoursAgo(now, 47));               // its arrival row is gone

    ScriptedBoxes boxes;
    ReturnInfo i = ShowLeaveInfo(v.db(), LeaveKey::SourceHandCode, "a01", nowText);
    QVERIFY(i.found);
    QCOMPARE(i.handCode, QString("A01"));
    QCOMPARE(i.text, arrivalLine(sent, "V1") + BatchText({"A02"}) + TimeAwayText(v.hoursAgo(now, 0.5), nowText));
    QVERIFY(i.text.endsWith("已离开 0.5 小时"));

    i = ShowLeaveInfo(v.db(), LeaveKey::SourceHandCode, "A02", nowText);
    QVERIFY(!i.found);
    QCOMPARE(i.text, B + ReturnNoLeaveInfo);

    i = ShowLeaveInfo(v.db(), LeaveKey::SourceHandCode, "A03", nowText);
    QVERIFY(i.found);
    QCOMPARE(i.text, B + B + " 该批客人只有一位客人" + TimeAwayText(v.hoursAgo(now, 47), nowText));
    VERIFY_BOXES(boxes);

    boxes.answer(box::vbOK);
    QVERIFY(!ShowLeaveInfo(v.db(), LeaveKey::SourceHandCode, "A'01", nowText).found);
    QCOMPARE(boxes.texts(), QStringList{LeaveQuotedText});

    // The returns: the 49-hour leave is refused after the question and stays open.
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(int(ReturnTag(v.db(), "A02", Cashier).outcome), int(ReturnOutcome::Refused));
    QCOMPARE(boxes.texts(), (QStringList{"是否要确认该客人 ( A02 ) 返回,并返还手牌号  ?", ReturnNoLeaveText}));
    boxes.clear();
    boxes.answer(box::vbYes);
    const ReturnResult r = ReturnTag(v.db(), "A01", Cashier);
    QCOMPARE(int(r.outcome), int(ReturnOutcome::Done));
    QCOMPARE(r.leave.id, newer);
    boxes.answer(box::vbYes);
    QCOMPARE(int(ReturnTag(v.db(), "A03", Cashier).outcome), int(ReturnOutcome::Done));
    boxes.answer(box::vbNo);
    QCOMPARE(int(ReturnTag(v.db(), "A02", Cashier).outcome), int(ReturnOutcome::Cancelled));
    boxes.answer(box::vbOK).answer(box::vbOK);
    QCOMPARE(int(ReturnTag(v.db(), "", Cashier).outcome), int(ReturnOutcome::Refused));
    QCOMPARE(int(ReturnTag(v.db(), "A\"02", Cashier).outcome), int(ReturnOutcome::Refused));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts().mid(boxes.texts().size() - 2), (QStringList{ReturnEmptyText, ReturnQuotedText}));
    QCOMPARE(v.leaves(), (QStringList{"V0|A01||102|null|away|null", "V1|A01||102|101|back|null",
                                      "V1|A02||102|null|away|null", "V9|A03||102|101|back|null"}));
}

// A return made at another workstation after the look-up: the row keeps
// that return and the away mark is not touched.
void TestLeave::returnedMeanwhile()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    v.issue("A01", "V1");
    QCOMPARE(int(SaveLeave(v.db(), "A01", Cashier)), int(LeaveOutcome::Done));
    const OpenLeave open = *FindOpenLeave(v.db(), LeaveKey::SourceHandCode, "A01");
    v.t.openAnother()->exec("UPDATE Hand_Leave_Return SET Return_UserCode = '901', Return_ModiTime = GETDATE()");
    QVERIFY_THROWS_EXCEPTION(LeaveRefused, WriteReturn(v.db(), open, Cashier, wsclock::format(v.now())));
    QCOMPARE(v.leaves(), QStringList{"V1|A01||101|901|back|null"});
    QCOMPARE(v.awayMarks(), QStringList{"A01|101|away"});
}

// The default range, the return state and the return range, the exact tag
// and fingerprint filters (a quote is only text), in leave-time order.
void TestLeave::list()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    const QDateTime now = v.now();
    v.leave("A01", "V1", v.hoursAgo(now, 30));                        // before the range
    v.leave("A02", "V1", v.hoursAgo(now, 3), v.hoursAgo(now, 2));     // back
    v.leave("A01", "V2", v.hoursAgo(now, 5), {}, "F'9");              // away
    v.leave("A03", "V3", v.hoursAgo(now, -1));                        // within the 2 hours ahead
    v.leave("A04", "V4", v.hoursAgo(now, -3));                        // beyond
    auto tags = [&](const LeaveListFilter& f) {
        QStringList out;
        for (const db::Row& r : QueryLeaveList(v.db(), f))
            out << r.text("Source_HandCode") + "/" + r.text("ArriveCode");
        return out;
    };
    const LeaveListFilter start = DefaultLeaveListFilter(wsclock::format(now));
    QCOMPARE(start.leaveFrom, v.hoursAgo(now, 24));
    QCOMPARE(start.returnTo, v.hoursAgo(now, -2));
    QVERIFY(start.byLeaveTime && !start.byReturnTime && start.returnState == 0);
    QCOMPARE(tags(start), (QStringList{"A01/V2", "A02/V1", "A03/V3"}));
    QCOMPARE(QueryLeaveList(v.db(), start).columns().size(), 9);

    LeaveListFilter f = start;
    f.returnState = 1;
    QCOMPARE(tags(f), (QStringList{"A01/V2", "A03/V3"}));
    f.returnState = 2;
    QCOMPARE(tags(f), QStringList{"A02/V1"});
    f.returnState = 1;
    f.byReturnTime = true;
    QCOMPARE(tags(f), QStringList());
    f = start;
    f.byLeaveTime = false;
    f.handCode = " a01";
    QCOMPARE(tags(f), (QStringList{"A01/V1", "A01/V2"}));
    f.fingerId = "F'9";
    QCOMPARE(tags(f), QStringList{"A01/V2"});
    f.handCode = "A0";
    QCOMPARE(tags(f), QStringList());
}

// A leave written here is the one the overtime pricing charges: its arrival,
// its tag and its moments, open or returned.
void TestLeave::overtimePricingReadsTheLeave()
{
    QFETCH(QString, engine);
    LeaveVenue v(engine);
    venue::PriceDef p;
    p.id = "OT2", p.name = "离开超时", p.price = Money::fromInt(15);
    venue::addPrice(v.db(), p);
    v.db().exec("INSERT INTO Prices_Stay_OverTime (StayType, PriceID, OverTime_Hours, MaxNum) VALUES (1, 'OT2', 1, 0)");
    v.issue("A01", "V1", 240);
    QCOMPARE(int(SaveLeave(v.db(), "A01", Cashier)), int(LeaveOutcome::Done));
    // Two hours have passed since.
    const QString left = v.hoursAgo(v.now(), 2);
    v.db().exec("UPDATE Hand_Leave_Return SET Leave_ModiTime = ?", {left});
    v.db().exec("UPDATE Hand_Send_Recv SET LeaveTime = ?", {left});
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    QVERIFY(pricing::CalcuOverTimeMoney(v.db(), "A01").ok);
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT PriceId, ItemNum FROM OrderTemp WHERE HelpStr = '逗留或离开超时'"),
             QStringList{"OT2|1"});

    v.db().exec("DELETE FROM OrderTemp");
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(int(ReturnTag(v.db(), "A01", Cashier).outcome), int(ReturnOutcome::Done));
    QVERIFY(pricing::CalcuOverTimeMoney(v.db(), "A01").ok);
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT PriceId, ItemNum FROM OrderTemp WHERE HelpStr = '逗留或离开超时'"),
             QStringList{"OT2|1"});
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestLeave)
#include "tst_leave.moc"
