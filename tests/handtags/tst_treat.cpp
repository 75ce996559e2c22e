// BOSS tags: the list format, registering, editing and merging records with
// their checks and questions, tags that paid for themselves dropped, the
// setting on repeated registrations, the list's filters and the cancel; a
// record closed by settlement and reopened by reversal as the main window's
// selection and the list see it; a cancel racing a settlement on two
// workstations.
#include "CommitKeyRows.h"
#include "../settlement/SettleFixture.h"
#include "CommitRelay.h"
#include "CrossedStation.h"
#include "ScriptedBoxes.h"
#include "KeptCommitTable.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/SystemSetup.h"
#include "handtags/Treat.h"
#include "handtags/TreatRegistration.h"
#include "mainwin/SelectOrders.h"
#include "receipts/reversal/BillReversal.h"
#include "venue/DemoVenue.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

using namespace handtags;
using Focus = TreatRegistration::Focus;

namespace {

const QString A01 = QStringLiteral("A01");
const QString A02 = QStringLiteral("A02");
const QString A03 = QStringLiteral("A03");
const QString A04 = QStringLiteral("A04");
const QString A05 = QStringLiteral("A05");
const QString B05 = QStringLiteral("B05");
const QString CrLf = QStringLiteral("\r\n");
const QString Caption = QStringLiteral("结帐       --- 101");

struct Venue : SettleVenue {
    explicit Venue(const QString& engine) : SettleVenue(engine, {QStringLiteral("Hand_Treat")})
    {
        for (const char* tag : {"B05", "B06", "B07", "A010", "A_1", "AB1"})
            db().exec("INSERT INTO HandKeys (HandCode, HandType) VALUES (?, '01')", {QString::fromLatin1(tag)});
    }
    void issue(const QString& tag, const QString& at = QStringLiteral("2024-03-15 10:00:00"), const QString& arrive = {})
    {
        db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode) VALUES (?, ?, ?)",
                  {tag, at, arrive.isNull() ? QStringLiteral("") : arrive});
    }
    qint64 treat(const QString& boss, const QVariant& list, const QString& modi = QStringLiteral("2024-03-15 11:00:00"),
                 const QVariant& recv = {}, const QVariant& cancel = {})
    {
        db().exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, UserCode, ModiTime, RecvTime, CancelTime)"
                  " VALUES (?, ?, '301', ?, ?, ?)",
                  {boss, list, modi, recv, cancel});
        return db().lastInsertId();
    }
    QStringList treats(const QString& columns = QStringLiteral("Pay_HandCode, Treat_HandList, UserCode"))
    {
        return rows(QStringLiteral("SELECT %1 FROM Hand_Treat ORDER BY ID").arg(columns));
    }
    TreatRegistration reg(qint64 id = 0, const QString& boss = {}, const QString& user = TestVenue::CashierCode)
    {
        return TreatRegistration(db(), user, id, boss);
    }
};

QStringList tags(const TreatRegistration& r)
{
    QStringList out;
    for (const auto& e : r.entries) out << e.tag + (e.ticked ? "" : "-");
    return out;
}

QString idOf(qint64 id) { return QString::number(id); }

} // namespace

class TestTreat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listFormat_data();
    void listFormat();
    void registerAndEdit_data() { ENGINE_DATA(); }
    void registerAndEdit();
    void paidTagsDropped_data() { ENGINE_DATA(); }
    void paidTagsDropped();
    void addRefusals_data() { ENGINE_DATA(); }
    void addRefusals();
    void merge_data() { ENGINE_DATA(); }
    void merge();
    void saveChecks_data() { ENGINE_DATA(); }
    void saveChecks();
    void writesOnlyOpenRecords_data() { ENGINE_DATA(); }
    void writesOnlyOpenRecords();
    void listFilters_data() { ENGINE_DATA(); }
    void listFilters();
    void cancel_data() { ENGINE_DATA(); }
    void cancel();
    void settledAndReversed_data() { ENGINE_DATA(); }
    void settledAndReversed();
    void cancelRacesSettlement_data();
    void cancelRacesSettlement();
    void foldMeetsAnotherTill_data();
    void foldMeetsAnotherTill();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

// ---- The list format --------------------------------------------------------

void TestTreat::listFormat_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QStringList>("split");
    QTest::addColumn<bool>("holds");
    auto row = [](const char* name, const char* list, const char* tag, QStringList split, bool holds) {
        QTest::newRow(name) << QString(list) << QString(tag) << split << holds;
    };
    row("two tags", "/A01/A02/", "A02", {"A01", "A02"}, true);
    row("merge seam", "/A02/B05//B06/", "B06", {"A02", "B05", "B06"}, true);
    row("other case", "/A01/", "a01", {"A01"}, true);
    row("longer tag", "/A010/", "A01", {"A010"}, false);
    row("empty", "", "A01", {}, false);
    row("seam only", "/", "", {}, false);
}

void TestTreat::listFormat()
{
    QFETCH(QString, list);
    QFETCH(QString, tag);
    QFETCH(QStringList, split);
    QFETCH(bool, holds);
    QCOMPARE(SplitTreatList(list), split);
    QCOMPARE(InTreatList(list, tag), holds);
    if (!list.contains("//")) QCOMPARE(JoinTreatList(split), split.isEmpty() ? QString() : list);
    // LIKE's wildcards stand for themselves.
    QCOMPARE(TreatListPattern("A_1%\\"), QString("%/A\\_1\\%\\\\/%"));
}

// ---- Registration -------------------------------------------------------------

// A new registration typed in other letter case, with the information on the
// tag's arrival; then an edit from the list that unticks one tag and adds one
// that is not out, without reading the setting.
void TestTreat::registerAndEdit()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.issue(A01, "2024-03-15 10:05:00", "88");
    v.issue(A02, "2024-03-15 10:05:00", "88");
    v.issue(A03, "2024-03-15 10:06:00", "88");
    v.issue(A05, "2024-03-15 10:06:00", "");   // no arrival number: no batch

    TreatRegistration r = v.reg();
    QVERIFY(r.NewEntry);
    r.boss = " a01 ";
    QCOMPARE(r.ChooseBoss().focus, Focus::Attached);
    QCOMPARE(r.info, CrLf + "03-15 10:05 到达,登记号：88" + CrLf + CrLf + " 该批客人共有 3 人，其它客人的手牌分别为：" + CrLf
                         + "   A02、A03");
    QVERIFY(!r.bossLocked);
    for (const char* typed : {"a02", " A03 "}) {
        r.attached = typed;
        QCOMPARE(r.AddAttached().focus, Focus::Attached);
        QCOMPARE(r.attached, QString());
    }
    QCOMPARE(tags(r), (QStringList{A02, A03}));
    boxes.answer(box::vbYes);
    QVERIFY(r.Save().saved);
    QCOMPARE(boxes.texts(), QStringList{"是否以手牌（A01）代支付 /A02/A03/ 的消费款项？"});
    QCOMPARE(boxes.last().defaultButton(), 0);
    QCOMPARE(boxes.last().title, TreatAddCaption);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.treats("Pay_HandCode, Treat_HandList, UserCode, RecvUser, RecvTime, CancelUser, CancelTime, BillID"),
             QStringList{"A01|/A02/A03/|101|null|null|null|null|null"});
    QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Treat WHERE ModiTime IS NULL"), 0);
    QCOMPARE(v.rows("SELECT Item_Value, Item_Remark FROM System_Setup WHERE Main_Item = ? AND Sub_Item = ?",
                    {TreatSetupMain, TreatRepeatSetting}),
             QStringList{"是|null"});
    const qint64 id = v.db().scalar("SELECT ID FROM Hand_Treat").toLongLong();

    // A lone guest's tag.
    TreatRegistration lone = v.reg();
    lone.boss = A05;
    lone.ChooseBoss();
    QCOMPARE(lone.info, CrLf + "03-15 10:06 到达,登记号：" + CrLf + CrLf + " 该批客人只有一位客人");

    // The edit never reads the setting.
    SaveSystemSetup(v.db(), TreatSetupMain, TreatRepeatSetting, "否");
    TreatRegistration e = v.reg(id, A01, TestVenue::SupervisorCode);
    QVERIFY(!e.NewEntry);
    e.boss = e.StartBossCode;
    e.ChooseBoss();
    QVERIFY(e.bossLocked);
    QCOMPARE(e.TreatID, id);
    QVERIFY2(e.info.endsWith(CrLf + CrLf + " A01已经被设置为： /A02/A03/; 的Boss手牌;" + CrLf + "   "), qPrintable(e.info));
    QCOMPARE(tags(e), (QStringList{A02, A03}));
    e.entries[1].ticked = false;
    e.attached = A04;
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbYes);
    QCOMPARE(e.AddAttached().focus, Focus::Attached);
    QVERIFY(e.Save().saved);
    QCOMPARE(boxes.texts(), (QStringList{"该手牌没有发放记录，是否继续？", "是否以手牌（A01）代支付 /A02/A04/ 的消费款项？"}));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.treats("ID, Pay_HandCode, Treat_HandList, UserCode"), QStringList{idOf(id) + "|A01|/A02/A04/|901"});

    // The BOSS tag is attached elsewhere now: its information says so.
    v.treat(A05, "/A01/");
    TreatRegistration again = v.reg();
    again.boss = A01;
    again.ChooseBoss();
    QVERIFY2(again.info.endsWith(CrLf + CrLf + " A01已经被设置为： /A02/A04/; 的Boss手牌;" + CrLf + "   " + CrLf + CrLf
                                 + " A01已经被设置为： BOSS:A05; 的附属手牌;" + CrLf + "   " + CrLf + CrLf
                                 + " 其中：/A04/ 已经买单，不能作为其附属手牌;" + CrLf + "   "),
             qPrintable(again.info));
}

// Attached tags handed back since the record's last edit, or handed back and
// issued again, have paid for themselves: they are left out, named in the
// information, and the save drops them. A record without a list loads empty.
void TestTreat::paidTagsDropped()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.issue(A01);
    v.issue(A02);
    v.issue(A03);
    v.issue(A04);
    v.issue(A05);
    v.db().exec("UPDATE Hand_Send_Recv SET BackTime = '2024-03-15 11:40:00' WHERE HandCode IN ('A02', 'A04')");
    v.issue(A04, "2024-03-15 11:30:00");
    const qint64 id = v.treat(A01, "/A02/a03/A04/", "2024-03-15 11:00:00");
    const qint64 empty = v.treat(A05, QVariant());

    TreatRegistration r = v.reg();
    r.boss = A01;
    r.ChooseBoss();
    QCOMPARE(r.TreatID, id);
    QCOMPARE(tags(r), QStringList{"a03"});
    QCOMPARE(r.PaidTags, QString("/A02/A04/"));
    QVERIFY2(r.info.endsWith(CrLf + CrLf + " 其中：/A02/A04/ 已经买单，不能作为其附属手牌;" + CrLf + "   "), qPrintable(r.info));
    boxes.answer(box::vbYes);
    QVERIFY(r.Save().saved);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT Treat_HandList FROM Hand_Treat WHERE ID = ?", {id}), QStringList{"/a03/"});

    TreatRegistration n = v.reg();
    n.boss = A05;
    n.ChooseBoss();
    QCOMPARE(n.TreatID, empty);
    QVERIFY(n.bossLocked);
    QVERIFY(n.entries.isEmpty());
    QVERIFY(!n.info.contains("其中"));
}

// Each refusal of adding a tag shows its message, changes nothing and
// leaves the entries as they were.
void TestTreat::addRefusals()
{
    QFETCH(QString, engine);
    Venue v(engine);
    for (const QString& t : {A01, A02, A03, B05}) v.issue(t);
    const qint64 b05 = v.treat(B05, "/B06/A03/");
    struct Case {
        const char* name;
        QString boss;
        QStringList entries;   // "-" at the end: not ticked
        QString typed;
        QList<int> answers;
        QStringList texts;
        Focus focus;
    };
    const int ok = box::vbOK;
    const QString shared = "B05已经被登记为BOSS手牌,登记号为：" + idOf(b05) + "。且附属手牌为/B06/A03/，包含了A03, 不可以重复登记！";
    const QList<Case> cases{
        {"no BOSS tag", "", {}, A02, {ok}, {"BOSS手牌不能为空，请先选择BOSS手牌！"}, Focus::Boss},
        {"quote in BOSS tag", "A0'1", {}, A02, {ok}, {"BOSS手牌号不能包括有引号"}, Focus::AttachedSelected},
        {"the BOSS tag itself", A01, {}, " a01 ", {ok}, {"附属的手牌号不能与BOSS手牌号相同"}, Focus::AttachedSelected},
        {"unknown tag", A01, {}, "Z99", {ok}, {"该手牌号不存在，请重输。"}, Focus::AttachedSelected},
        {"quote in tag", A01, {}, "A0'2", {ok}, {"该手牌号不存在，请重输。"}, Focus::AttachedSelected},
        {"wildcard in tag", A01, {}, "A0_", {ok}, {"该手牌号不存在，请重输。"}, Focus::AttachedSelected},
        {"chosen, unticked", A01, {"A02-"}, "a02", {ok}, {"该手牌号已选择，不可以重复选择！"}, Focus::AttachedSelected},
        {"not out, No", A01, {}, A04, {box::vbNo}, {"该手牌没有发放记录，是否继续？"}, Focus::AttachedSelected},
        {"BOSS tag sharing an entry", A01, {"A03-"}, "b05", {ok}, {shared}, Focus::AttachedSelected},
        {"merge, No to the second question", A01, {A02}, B05, {box::vbYes, box::vbNo},
         {"B05已经被登记为BOSS手牌,是否将B05及其附属手牌：/B06/A03/，全部变更登记为A01的附属手牌？",
          "请再次确认,是否将B05及其附属手牌：/B06/A03/，全部变更登记为A01的附属手牌？"},
         Focus::AttachedSelected},
    };
    const QString before = v.snapshot();
    for (const Case& c : cases) {
        ScriptedBoxes boxes;
        for (int a : c.answers) boxes.answer(a);
        TreatRegistration r = v.reg();
        r.boss = c.boss;
        for (const QString& e : c.entries) r.entries.push_back({QString(e).remove('-'), !e.endsWith('-')});
        r.attached = c.typed;
        const TreatRegistration::Step step = r.AddAttached();
        QVERIFY2(!step.saved, c.name);
        QVERIFY2(step.focus == c.focus, c.name);
        QVERIFY2(boxes.texts() == c.texts, qPrintable(QString(c.name) + ": " + boxes.texts().join(" / ")));
        VERIFY_BOXES(boxes);
        QVERIFY2(tags(r) == c.entries, c.name);
        QVERIFY2(v.snapshot() == before, c.name);
        if (c.texts.size() == 2) {
            QCOMPARE(boxes.shown().at(0).defaultButton(), 1);
            QCOMPARE(boxes.shown().at(1).defaultButton(), 1);
        }
    }
}

// Folding another BOSS tag's record in: both questions, the folded record
// cancelled and its list appended at the seam. The merged record passes the
// save's checks first (its tags and its BOSS tag attached nowhere else); a
// failure at any write leaves nothing.
void TestTreat::merge()
{
    QFETCH(QString, engine);
    Venue v(engine);
    for (const QString& t : {A01, A02, A03, B05}) v.issue(t);
    const qint64 b05 = v.treat(B05, "/B06/B07/");
    const qint64 elsewhere = v.treat(A05, "/B07/");

    auto prepared = [&] {
        TreatRegistration r = v.reg();
        r.boss = "a01";
        r.ChooseBoss();
        for (const QString& t : {A02, A03}) {
            r.attached = t;
            r.AddAttached();
        }
        r.attached = B05;
        return r;
    };

    // B07 is attached to A05 too: the merge is refused.
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    TreatRegistration r = prepared();
    const QString before = v.snapshot();
    QVERIFY(!r.AddAttached().saved);
    QCOMPARE(boxes.last().text, "附属的手牌（B07）已有作为附属手牌的登记记录，登记号为：" + idOf(elsewhere) + "，不可以重复登记！");
    VERIFY_BOXES(boxes);
    QCOMPARE(v.snapshot(), before);

    // The new BOSS tag is attached to A04: refused as a save would be.
    v.db().exec("UPDATE Hand_Treat SET CancelTime = '2024-03-15 11:30:00' WHERE ID = ?", {elsewhere});
    const qint64 holding = v.treat(A04, "/A01/");
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    TreatRegistration h = prepared();
    const QString withHolding = v.snapshot();
    QVERIFY(!h.AddAttached().saved);
    QCOMPARE(boxes.last().text, "该BOSS手牌（A01）已有作为附属手牌的登记记录，登记号为：" + idOf(holding) + "，不可以重复登记！");
    VERIFY_BOXES(boxes);
    QCOMPARE(v.snapshot(), withHolding);

    // Injected failures at each write, the key's the last, leave nothing
    // behind.
    v.db().exec("UPDATE Hand_Treat SET CancelTime = '2024-03-15 11:30:00' WHERE ID = ?", {holding});
    const QString clean = v.snapshot();
    int failAt = 0, writes = 0;
    QStringList failedAt;
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        if ((s.startsWith("INSERT") || s.startsWith("UPDATE")) && ++writes == failAt) {
            failedAt << sql.trimmed().section(u' ', 0, 2);
            throw db::DbError(QStringLiteral("注入的故障"), sql);
        }
    });
    for (failAt = 1; failAt <= 3; ++failAt) {
        writes = 0;
        boxes.clear();
        boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
        TreatRegistration f = prepared();
        QVERIFY(!f.AddAttached().saved);
        QCOMPARE(boxes.last().text, QString("操作不成功，原因：注入的故障"));
        QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
        VERIFY_BOXES(boxes);
        QCOMPARE(v.snapshot(), clean);
    }
    v.db().setStatementObserver({});
    QCOMPARE(failedAt, (QStringList{"UPDATE Hand_Treat SET", "INSERT INTO Hand_Treat", commitkeyrows::Insert}));

    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbYes);
    TreatRegistration ok = prepared();
    QVERIFY(ok.AddAttached().saved);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT Pay_HandCode, Treat_HandList, CancelUser, RecvTime FROM Hand_Treat WHERE ID = ?", {b05}),
             QStringList{"B05|/B06/B07/|101|null"});
    QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Treat WHERE ID = ? AND CancelTime IS NOT NULL", {b05}), 1);
    QCOMPARE(v.rows("SELECT Pay_HandCode, Treat_HandList, UserCode FROM Hand_Treat WHERE ID = ?", {ok.TreatID}),
             QStringList{"A01|/A02/A03/B05//B06/B07/|101"});
}

// The save's refusals, each writing nothing, and the setting on registering
// a BOSS tag that has an open record again.
void TestTreat::saveChecks()
{
    QFETCH(QString, engine);
    Venue v(engine);
    for (const QString& t : {A01, A02, A03, A05}) v.issue(t);
    const qint64 r1 = v.treat(A05, "/A03/");
    struct Case {
        const char* name;
        QString boss;
        QStringList entries;
        QList<int> answers;
        QString last;
    };
    const int ok = box::vbOK;
    const QString pay = "是否以手牌（%1）代支付 %2 的消费款项？";
    const QList<Case> cases{
        {"no BOSS tag", " ", {A02}, {ok}, "BOSS手牌不能为空"},
        {"quote", "A0\"1", {A02}, {ok}, "BOSS手牌号不能包括有引号"},
        {"nothing ticked", A01, {"A02-"}, {ok}, "没有已选择附属的手牌，不允许保存！"},
        {"unknown BOSS tag", "Z99", {A02}, {ok}, "BOSS手牌号不存在，请重输。"},
        {"BOSS tag not out, No", A04, {A02}, {box::vbNo}, "BOSS手牌在并未有有效的发放记录，是否继续？"},
        {"No to paying", A01, {A02}, {box::vbNo}, pay.arg(A01, "/A02/")},
        {"BOSS tag attached elsewhere", "a03", {A02}, {box::vbYes, ok},
         "该BOSS手牌（A03）已有作为附属手牌的登记记录，登记号为：" + idOf(r1) + "，不可以重复登记！"},
        {"attached tag is the BOSS tag", A01, {A02, "a01"}, {box::vbYes, ok}, "附属的手牌号（a01）与BOSS手牌号相同，操作无效！"},
        {"attached tag is a BOSS tag", A01, {A02, A05}, {box::vbYes, ok},
         "附属的手牌（A05）在已有登记BOSS手牌的记录，登记号为：" + idOf(r1) + "，不可以重复登记！"},
        {"attached tag attached elsewhere", A01, {A02, A03}, {box::vbYes, ok},
         "附属的手牌（A03）已有作为附属手牌的登记记录，登记号为：" + idOf(r1) + "，不可以重复登记！"},
    };
    const QString before = v.snapshot();
    for (const Case& c : cases) {
        ScriptedBoxes boxes;
        for (int a : c.answers) boxes.answer(a);
        TreatRegistration r = v.reg();
        r.boss = c.boss;
        for (const QString& e : c.entries) r.entries.push_back({QString(e).remove('-'), !e.endsWith('-')});
        QVERIFY2(!r.Save().saved, c.name);
        QVERIFY2(boxes.last().text == c.last, qPrintable(QString(c.name) + ": " + boxes.texts().join(" / ")));
        VERIFY_BOXES(boxes);
        QVERIFY2(v.snapshot() == before, c.name);
    }

    // A new registration of A05, which has an open record: refused with the
    // setting at "否"; at "是" the loaded record takes the new tag (its own
    // A03 does not count against it).
    for (const char* setting : {"否", "是"}) {
        SaveSystemSetup(v.db(), TreatSetupMain, TreatRepeatSetting, QString::fromUtf8(setting));
        ScriptedBoxes boxes;
        boxes.answer(box::vbYes);
        if (QString::fromUtf8(setting) == "否") boxes.answer(box::vbOK);
        TreatRegistration r = v.reg();
        r.boss = A05;
        r.ChooseBoss();
        QCOMPARE(r.TreatID, r1);
        r.entries.push_back({A02, true});
        const bool saved = r.Save().saved;
        VERIFY_BOXES(boxes);
        if (QString::fromUtf8(setting) == "否") {
            QVERIFY(!saved);
            QCOMPARE(boxes.last().text, "该BOSS手牌（A05）在已有登记BOSS手牌的记录，登记号为：" + idOf(r1) + "，不可以重复登记！");
            QCOMPARE(v.snapshot(), before);
        } else {
            QVERIFY(saved);
            QCOMPARE(v.treats("ID, Pay_HandCode, Treat_HandList"), QStringList{idOf(r1) + "|A05|/A03/A02/"});
        }
    }
}

// An edit or a fold writes only records still open (another workstation may
// have settled or cancelled them since they were read); otherwise the whole
// save is rolled back with the message.
void TestTreat::writesOnlyOpenRecords()
{
    QFETCH(QString, engine);
    Venue v(engine);
    struct Case {
        const char* name;
        const char* change;   // what another workstation did to the record (1) or the folded one (2)
        bool fold;
        QString message;
    };
    const QList<Case> cases{
        {"edit of a settled record", "UPDATE Hand_Treat SET RecvTime = '2024-03-15 12:00:00' WHERE Pay_HandCode = 'A01'",
         false, TreatClosedText},
        {"edit of a cancelled record", "UPDATE Hand_Treat SET CancelTime = '2024-03-15 12:00:00' WHERE Pay_HandCode = 'A01'",
         false, TreatClosedText},
        {"fold of a settled record", "UPDATE Hand_Treat SET RecvTime = '2024-03-15 12:00:00' WHERE Pay_HandCode = 'B05'",
         true, MergeClosedText(B05)},
        {"fold of a cancelled record", "UPDATE Hand_Treat SET CancelTime = '2024-03-15 12:00:00' WHERE Pay_HandCode = 'B05'",
         true, MergeClosedText(B05)},
    };
    for (const Case& c : cases) {
        v.db().exec("DELETE FROM Hand_Treat");
        const qint64 own = v.treat(A01, "/A02/");
        const qint64 folded = v.treat(B05, "/B06/");
        v.db().exec(c.change);
        const QString before = v.snapshot();
        TreatSave s;
        s.treatId = own;
        s.boss = A01;
        s.tags = QStringList{A02, A03};
        s.userCode = TestVenue::CashierCode;
        if (c.fold) {
            s.mergeId = folded;
            s.mergeBoss = B05;
            s.mergeList = "/B06/";
        }
        try {
            WriteTreat(v.db(), s);
            QFAIL(c.name);
        } catch (const TreatConflict& e) {
            QCOMPARE(e.message(), c.message);
        }
        QVERIFY2(v.snapshot() == before, c.name);
        QVERIFY2(!v.db().inTransaction(), c.name);
    }

    // A folded record without a list still brings its BOSS tag along.
    v.db().exec("DELETE FROM Hand_Treat");
    const qint64 folded = v.treat(B05, QVariant());
    TreatSave s;
    s.boss = A01;
    s.tags = QStringList{A02};
    s.mergeId = folded;
    s.mergeBoss = B05;
    s.userCode = TestVenue::CashierCode;
    const qint64 id = WriteTreat(v.db(), s);
    QCOMPARE(v.rows("SELECT Treat_HandList FROM Hand_Treat WHERE ID = ?", {id}), QStringList{"/A02/B05/"});
    QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Treat WHERE ID = ? AND CancelTime IS NOT NULL AND CancelUser = '101'",
                     {folded}),
             1);
}

// ---- The list -----------------------------------------------------------------

void TestTreat::listFilters()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const QString now = "2024-03-15 12:00:00";
    const qint64 r1 = v.treat(A01, "/A02/", "2024-03-08 10:00:00");                                    // open, a week old
    const qint64 r2 = v.treat(A02, "/A010/", "2024-03-08 10:00:00", "2024-03-08 12:00:00");            // settled a week ago
    const qint64 r3 = v.treat(A03, "/A04/", "2024-03-15 09:00:00", {}, "2024-03-15 09:30:00");         // cancelled today
    const qint64 r4 = v.treat(A04, "/AB1/", "2024-03-14 08:00:00", "2024-03-14 20:00:00");             // settled yesterday
    const qint64 r5 = v.treat(A05, "/A01/A_1/", "2024-03-15 11:00:00", "2024-03-15 11:30:00");         // settled today
    auto ids = [&](std::initializer_list<qint64> l) {
        QStringList s;
        for (qint64 i : l) s << idOf(i);
        return s;
    };
    struct Case {
        const char* name;
        TreatFilter f;
        QStringList expected;
    };
    auto filter = [](std::function<void(TreatFilter&)> set) {
        TreatFilter f;
        set(f);
        return f;
    };
    auto allTimes = [](TreatFilter& f) {
        f.byModiTime = true;
        f.modiFrom = "2024-01-01 00:00:00";
        f.modiTo = "2024-12-31 23:59:59";
    };
    const QList<Case> cases{
        {"default: open ones and the last 24 hours", TreatFilter{}, ids({r5, r3, r1})},
        {"settlement time only", filter([](TreatFilter& f) {
             f.byRecvTime = true;
             f.recvFrom = "2024-03-14 20:00:00";   // both ends included
             f.recvTo = "2024-03-15 11:30:00";
         }),
         ids({r5, r4})},
        {"both ranges", filter([](TreatFilter& f) {
             f.byRecvTime = true;
             f.recvFrom = "2024-03-14 00:00:00";
             f.recvTo = "2024-03-15 23:59:59";
             f.byModiTime = true;
             f.modiFrom = "2024-03-15 00:00:00";
             f.modiTo = "2024-03-15 23:59:59";
         }),
         ids({r5})},
        {"registration time", filter([](TreatFilter& f) {
             f.byModiTime = true;
             f.modiFrom = "2024-03-08 00:00:00";
             f.modiTo = "2024-03-08 10:00:00";
         }),
         ids({r2, r1})},
        {"open", filter([](TreatFilter& f) { f.state = TreatState::Open; }), ids({r1})},
        {"settled", filter([&](TreatFilter& f) { allTimes(f), f.state = TreatState::Settled; }), ids({r5, r4, r2})},
        {"cancelled", filter([&](TreatFilter& f) { allTimes(f), f.state = TreatState::Cancelled; }), ids({r3})},
        {"BOSS tag in other case", filter([](TreatFilter& f) { f.boss = " a03 "; }), ids({r3})},
        {"BOSS tag with a wildcard", filter([&](TreatFilter& f) { allTimes(f), f.boss = "A0%"; }), {}},
        {"attached tag, not a longer one", filter([&](TreatFilter& f) { allTimes(f), f.attached = "a01"; }), ids({r5})},
        {"attached tag with a wildcard", filter([&](TreatFilter& f) { allTimes(f), f.attached = "A_1"; }), ids({r5})},
        {"attached tag with a quote", filter([&](TreatFilter& f) { allTimes(f), f.attached = "A'1"; }), {}},
    };
    for (const Case& c : cases) {
        QStringList got;
        for (const db::Row& r : QueryTreats(v.db(), c.f, now)) got << r.text("ID");
        QVERIFY2(got == c.expected, qPrintable(QString(c.name) + ": " + got.join(',')));
    }
    const db::RecordSet all = QueryTreats(v.db(), TreatFilter{}, now);
    QCOMPARE(all.columns().size(), 10);
}

// A cancel takes the record only while it is open, and says what it is
// otherwise.
void TestTreat::cancel()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 open = v.treat(A01, "/A02/");
    const qint64 settled = v.treat(A02, "/A03/", "2024-03-15 11:00:00", "2024-03-15 11:30:00");
    const qint64 cancelled = v.treat(A03, "/A04/", "2024-03-15 11:00:00", {}, "2024-03-15 11:30:00");
    const QString before = v.snapshot();
    QCOMPARE(CancelTreat(v.db(), settled, "101"), CancelOutcome::Settled);
    QCOMPARE(CancelTreat(v.db(), cancelled, "101"), CancelOutcome::Cancelled);
    QCOMPARE(CancelTreat(v.db(), 9999, "101"), CancelOutcome::Missing);
    QCOMPARE(v.snapshot(), before);
    QCOMPARE(CancelTreat(v.db(), open, "901"), CancelOutcome::Done);
    QCOMPARE(v.rows("SELECT CancelUser, RecvTime FROM Hand_Treat WHERE ID = ? AND CancelTime IS NOT NULL", {open}),
             QStringList{"901|null"});
    QCOMPARE(CancelTreat(v.db(), open, "101"), CancelOutcome::Cancelled);
}

// ---- With the rest of the system ----------------------------------------------

// A record registered here: the main window's selection of the BOSS tag brings
// its attached tags along; settlement closes it (the list shows it settled and
// a cancel is refused); reversal reopens it, and it can be cancelled again.
void TestTreat::settledAndReversed()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    for (const QString& t : {A01, A02}) {
        v.v.issueHandTag(t);
        PricedVenue::Pending p;
        p.hand = t;
        p.price = TestVenue::Goods;
        v.v.addPending(p);
    }
    TreatRegistration r = v.reg();
    r.boss = A01;
    r.ChooseBoss();
    r.attached = "a02";
    r.AddAttached();
    boxes.answer(box::vbYes);
    QVERIFY(r.Save().saved);
    const qint64 id = r.TreatID;

    boxes.answer(box::vbOK);   // the notice naming the attached tags
    mainwin::SelectOrders(A01, {}, true, Caption);
    QCOMPARE(v.rows("SELECT DISTINCT HandCode FROM OrderTemp ORDER BY HandCode"), (QStringList{A01, A02}));
    settlement::SettleRequest req = v.request();
    req.acDepart = QStringLiteral("前台");
    req.caption = Caption;
    req.guestNum = 2;
    req.received = req.recvMoney;
    const settlement::SettleResult res = settlement::SettleBill(v.db(), req);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);

    QCOMPARE(v.rows("SELECT RecvUser, RecvTime FROM Hand_Treat WHERE ID = ?", {id}),
             QStringList{QStringLiteral("101|%1").arg(res.payTime)});
    TreatFilter settled;
    settled.state = TreatState::Settled;
    settled.byRecvTime = true;
    settled.recvFrom = res.payTime;
    settled.recvTo = res.payTime;
    QCOMPARE(QueryTreats(v.db(), settled, res.payTime).size(), 1);
    QCOMPARE(CancelTreat(v.db(), id, "101"), CancelOutcome::Settled);
    QVERIFY(!OpenTreat(v.db(), id));

    receipts::ReversalInput in;
    in.billId = res.billId;
    in.bill = v.db().query("SELECT * FROM Bills WHERE BillID = ?", {res.billId}).first();
    in.reason = QStringLiteral("客人要求");
    in.repTime = v.db().scalar("SELECT GETDATE() AS Now").toString().left(19);
    in.affirmUser = TestVenue::SupervisorCode;
    in.user = TestVenue::CashierCode;
    const receipts::ReversalResult rev = receipts::ReverseBill(v.db(), in);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    QCOMPARE(v.rows("SELECT Treat_HandList, RecvUser, RecvTime, CancelTime FROM Hand_Treat WHERE ID = ?", {id}),
             QStringList{"/A02/|null|null|null"});
    QVERIFY(OpenTreat(v.db(), id));
    QCOMPARE(CancelTreat(v.db(), id, "101"), CancelOutcome::Done);
}

// Two workstations: one cancels the record while the other settles its BOSS
// tag. Exactly one of them closes it: a cancel arriving while the settlement
// holds the record waits and then finds it settled; a cancel committed before
// the settlement reaches the record keeps it cancelled and the bill settles.
void TestTreat::cancelRacesSettlement_data()
{
    QTest::addColumn<bool>("cancelFirst");
    QTest::newRow("cancel while the settlement holds the record") << false;
    QTest::newRow("cancel before the settlement reaches it") << true;
}

void TestTreat::cancelRacesSettlement()
{
    QFETCH(bool, cancelFirst);
    if (!TestDb::hasPostgres()) QSKIP("two workstations need PostgreSQL");
    Venue v("pg");
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    PricedVenue::Pending p;
    p.hand = A01;
    p.price = TestVenue::Goods;
    v.v.addPending(p);
    const qint64 id = v.treat(A01, "/A02/");
    mainwin::SelectOrders(A01, {}, false, Caption);
    settlement::SettleRequest req = v.request();
    req.acDepart = QStringLiteral("前台");
    req.caption = Caption;
    req.guestNum = 1;
    req.received = req.recvMoney;

    auto other = v.t.openAnother();
    auto watcher = v.t.openAnother();
    const db::ConnectionInfo info = v.t.info();
    std::atomic<int> outcome{-1};
    std::atomic<qint64> pid{0};
    QString error;
    bool sawWait = false;
    std::thread cancelling;
    const std::function<void()> meanwhile = [&] {
        if (cancelFirst) {
            outcome = int(CancelTreat(*other, id, "901"));
            return;
        }
        // The other workstation, on a thread of its own (it is going to wait).
        cancelling = std::thread([&] {
            try {
                auto conn = db::Database::open(info);
                pid = conn->scalar("SELECT pg_backend_pid()").toLongLong();
                outcome = int(CancelTreat(*conn, id, "901"));
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
                pid = -1;
            }
        });
        // Until it waits for the settlement's hold on the record.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            const qint64 p = pid.load();
            if (p < 0) break;
            if (p > 0
                && watcher->scalar("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ? AND wait_event_type = 'Lock'", {p})
                           .toLongLong()
                       > 0) {
                sawWait = true;
                break;
            }
            QThread::msleep(10);
        }
    };
    // Before the settlement locks the record, or once it has closed it.
    auto ran = cancelFirst ? v.onceBeforeLocking(meanwhile, QStringLiteral("Hand_Treat"))
                           : v.onceBefore(QStringLiteral("UPDATE Hand_Message"), meanwhile);
    const settlement::SettleResult res = settlement::SettleBill(v.db(), req);
    v.db().setStatementObserver({});
    if (cancelling.joinable()) cancelling.join();
    QVERIFY(*ran);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    if (cancelFirst) {
        QCOMPARE(outcome.load(), int(CancelOutcome::Done));
        QCOMPARE(v.rows("SELECT RecvUser, RecvTime, CancelUser FROM Hand_Treat WHERE ID = ?", {id}),
                 QStringList{"null|null|901"});
    } else {
        QVERIFY(sawWait);
        QCOMPARE(outcome.load(), int(CancelOutcome::Settled));
        QCOMPARE(v.rows("SELECT RecvUser, RecvTime, CancelUser, CancelTime FROM Hand_Treat WHERE ID = ?", {id}),
                 QStringList{QStringLiteral("101|%1|null|null").arg(res.payTime)});
    }
}

// A01's record folds B05's in, and another workstation starts just as the
// fold writes the record it keeps: a settlement of a bill carrying both
// tags, which closes their records in its lines' order (A01's first), or the
// fold the other way round. Both lock the two records at once in one order:
// one waits for the other, both end as they would alone (the bill settles
// the record kept; the opposite fold finds its own record folded away),
// neither runs again, and the server counts no deadlock.
void TestTreat::foldMeetsAnotherTill_data()
{
    QTest::addColumn<bool>("settles");
    QTest::newRow("a settlement of both BOSS tags") << true;
    QTest::newRow("the opposite fold") << false;
}

void TestTreat::foldMeetsAnotherTill()
{
    QFETCH(bool, settles);
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    Venue v("pg");
    ScriptedBoxes boxes;
    auto watcher = v.t.openAnother();
    const qint64 kept = v.treat(A01, "/A02/");
    const qint64 folded = v.treat(B05, "/B06/");
    for (const QString& tag : {A01, B05}) v.working(tag, TestVenue::Goods, "1", "10", 1, {}, {});
    settlement::SettleRequest req = v.request();
    req.acDepart = QStringLiteral("前台");
    req.caption = Caption;
    req.guestNum = 2;
    req.received = req.recvMoney;
    const auto save = [](qint64 id, const QString& boss, const QString& tag, qint64 fold, const QString& foldBoss,
                         const QString& foldList, const QString& user) {
        TreatSave s;
        s.treatId = id;
        s.boss = boss;
        s.tags = QStringList{tag};
        s.mergeId = fold;
        s.mergeBoss = foldBoss;
        s.mergeList = foldList;
        s.userCode = user;
        return s;
    };
    const TreatSave fold = save(kept, A01, A02, folded, B05, "/B06/", TestVenue::CashierCode);
    const TreatSave opposite = save(folded, B05, "B06", kept, A01, "/A02/", TestVenue::SupervisorCode);
    const qint64 deadlocks = countedDeadlocks(v.db());

    settlement::SettleResult settled;
    QString refused;
    CrossedStation other(
        v.db(), *watcher, v.t.info(),
        [](const QString& sql) { return sql.startsWith(QStringLiteral("UPDATE Hand_Treat SET Treat_HandList")); },
        [&](db::Database& d) {
            if (settles) {
                settled = settlement::SettleBill(d, req);
                return;
            }
            try {
                WriteTreat(d, opposite);
            } catch (const TreatConflict& e) {
                refused = e.message();
            }
        });
    qint64 saved = 0;
    QString failed;
    try {
        saved = WriteTreat(v.db(), fold);
    } catch (const std::exception& e) {
        failed = QString::fromUtf8(e.what());
    }
    other.join();
    QVERIFY(other.started());
    QCOMPARE(failed, QString());
    QCOMPARE(other.error(), QString());
    QCOMPARE(saved, kept);
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    VERIFY_BOXES(boxes);
    if (settles) {
        QVERIFY2(settled.settled, qPrintable(settled.reason));
    } else {
        QCOMPARE(refused, TreatClosedText);
    }
    const QString closed = settles ? settled.payTime : QStringLiteral("null");
    QCOMPARE(v.treats("ID, Treat_HandList, RecvTime, CancelUser"),
             (QStringList{idOf(kept) + "|/A02/B05//B06/|" + closed + "|null", idOf(folded) + "|/B06/|null|101"}));
}

// ---- A COMMIT whose answer is lost --------------------------------------------

// The connection goes at the write's COMMIT: the COMMIT reaches the server
// and only its answer is lost (the write is looked up and goes on as done),
// or the COMMIT itself is lost (not done, told so, the records as before).
// PostgreSQL only: a SQLite file has no network between the station and its
// database.
void TestTreat::unansweredCommit_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("fault");
    const int lost = int(CommitRelay::Fault::AnswerLost), dropped = int(CommitRelay::Fault::CommitLost);
    for (const char* op : {"register", "edit", "merge", "cancel"}) {
        QTest::addRow("%s: answer lost", op) << QString::fromLatin1(op) << lost;
        QTest::addRow("%s: commit lost", op) << QString::fromLatin1(op) << dropped;
    }
}

void TestTreat::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, op);
    QFETCH(int, fault);
    const bool done = fault == int(CommitRelay::Fault::AnswerLost);
    // Before the venue, so that the station's connection through it ends first.
    CommitRelay relay(CommitRelay::testServer());
    Venue v(QStringLiteral("pg"));
    for (const QString& t : {A01, A02, A03, B05}) v.issue(t);
    SaveSystemSetup(v.db(), TreatSetupMain, TreatRepeatSetting, "是");
    const qint64 own = op == "register" ? 0 : v.treat(A01, "/A02/");
    const qint64 folded = v.treat(B05, "/B06/");
    const QString before = v.snapshot();
    db::Database& till = relay.share(v.t.info());
    ScriptedBoxes boxes;

    TreatRegistration r(till, TestVenue::CashierCode, own, own ? A01 : QString());
    const auto prepare = [&] {
        r.boss = A01;
        r.ChooseBoss();
        r.attached = A03;
        r.AddAttached();
        if (op == "merge") r.attached = B05;
    };
    // The questions answered yes; the box that tells the failure closed.
    const auto write = [&] {
        if (op == "cancel") return CancelTreat(till, own, TestVenue::SupervisorCode) == CancelOutcome::Done;
        if (op == "merge") boxes.answer(box::vbYes);
        boxes.answer(box::vbYes);
        if (!done) boxes.answer(box::vbOK);
        return op == "merge" ? r.AddAttached().saved : r.Save().saved;
    };
    if (op != "cancel") prepare();
    relay.arm(CommitRelay::Fault(fault));
    bool wrote = false;
    QString thrown;
    try {
        wrote = write();
    } catch (const db::DbError& e) {
        QVERIFY(e.lostConnection() && !e.commitOutcomeUnknown());
        thrown = QStringLiteral("lost");
    }
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);
    const QStringList told = op == "cancel" ? QStringList{} : boxes.texts().mid(boxes.texts().size() - (done ? 0 : 1));
    if (!done) {
        QVERIFY(!wrote);
        if (op == "cancel") {
            QCOMPARE(thrown, QStringLiteral("lost"));
        } else {
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().startsWith(QStringLiteral("操作不成功，原因：与数据库服务器的连接断开了")),
                     qPrintable(told.first()));
        }
        QCOMPARE(v.snapshot(), before);
        return;
    }
    QVERIFY2(wrote, qPrintable(thrown));
    QVERIFY(thrown.isEmpty());
    const QStringList records = TestDb::rowsOf(till, "SELECT ID, Pay_HandCode, Treat_HandList, CancelUser FROM Hand_Treat ORDER BY ID");
    if (op == "register")
        QCOMPARE(records, (QStringList{idOf(folded) + "|B05|/B06/|null", idOf(r.TreatID) + "|A01|/A03/|null"}));
    else if (op == "edit")
        QCOMPARE(records, (QStringList{idOf(own) + "|A01|/A02/A03/|null", idOf(folded) + "|B05|/B06/|null"}));
    else if (op == "merge")
        QCOMPARE(records, (QStringList{idOf(own) + "|A01|/A02/A03/B05//B06/|null", idOf(folded) + "|B05|/B06/|" + TestVenue::CashierCode}));
    else
        QCOMPARE(records, (QStringList{idOf(own) + "|A01|/A02/|" + TestVenue::SupervisorCode, idOf(folded) + "|B05|/B06/|null"}));
}

void TestTreat::keptCommit_data()
{
    keptcommits::addColumns();
    keptcommits::addRows({"save"});
    // A record is cancelled once: no other cancel of it to tell apart.
    keptcommits::addRows({"cancel"},
                         {keptcommits::Scenario::SettledByReturn, keptcommits::Scenario::NotInByReturn,
                          keptcommits::Scenario::SameAgain, keptcommits::Scenario::StillAway,
                          keptcommits::Scenario::Restarted});
}

// A save of BOSS tag A01 with A02 attached, or the cancel of A01's record,
// told not known, as KeptCommitTable.h runs it; the other save attaches A03.
// PostgreSQL only.
void TestTreat::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    using keptcommits::Told;
    CommitRelay relay(CommitRelay::testServer());
    Venue v(QStringLiteral("pg"));
    for (const QString& t : {A01, A02, A03}) v.issue(t);
    SaveSystemSetup(v.db(), TreatSetupMain, TreatRepeatSetting, "是");
    const bool cancel = name == "cancel";
    const qint64 record = cancel ? v.treat(A01, "/A02/") : 0;
    ScriptedBoxes boxes;
    // What the fixture undid so that the same could be done again (another
    // till's work, as far as this station knows).
    int undone = 0;
    keptcommits::KeptOperation op;
    if (cancel) {
        op.kind = TreatCancelKind;
        op.subject = idOf(record);
        op.run = [&](int n) {
            // The record opened again, so that the same cancel has something to
            // do; not while the earlier one is still not known (nor the server there).
            if (n > 0 && !KeptCommits::isOpen(TreatCancelKind, idOf(record)))
                undone += v.db().exec("UPDATE Hand_Treat SET CancelTime = NULL, CancelUser = NULL "
                                      "WHERE ID = ? AND CancelTime IS NOT NULL",
                                      {record});
            switch (ConfirmCancelTreat(v.db(), record, A01, "/A02/", TestVenue::CashierCode, TreatListCaption)) {
            case CancelOutcome::Done: return Told::Done;
            case CancelOutcome::Unknown: return Told::Unknown;
            case CancelOutcome::Declined: return Told::Refused;
            default: return Told::Failed;
            }
        };
        op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes).answer(box::vbYes); };
        op.written = [&] {
            return v.db().scalar("SELECT COUNT(*) FROM Hand_Treat WHERE CancelTime IS NOT NULL").toInt() + undone;
        };
        op.spent = true;
    } else {
        op.kind = TreatSaveKind;
        op.subject = A01;
        op.run = [&](int n) {
            // The record saved before cancelled at another till, so that the
            // same tags can be attached again.
            if (n == 1 && !KeptCommits::isOpen(TreatSaveKind, A01))
                v.db().exec("UPDATE Hand_Treat SET CancelTime = GETDATE(), CancelUser = '901' "
                            "WHERE Pay_HandCode = ? AND CancelTime IS NULL",
                            {A01});
            // The window's boxes as typed: nothing read while the server is away.
            TreatRegistration r(v.db(), TestVenue::CashierCode, 0, QString());
            r.boss = A01;
            r.entries = {{n == 2 ? A03 : A02, true}};
            // Told not known: kept by this press.
            const qsizetype kept = KeptCommits::all().size();
            if (r.Save().saved) return Told::Done;
            return KeptCommits::all().size() > kept ? Told::Unknown : Told::Refused;
        };
        op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
        op.written = [&] { return v.db().scalar("SELECT COUNT(*) FROM Hand_Treat").toInt(); };
    }
    relay.share(v.t.info());
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

QTEST_MAIN(TestTreat)
#include "tst_treat.moc"
