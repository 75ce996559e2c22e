// The fingerprint dialog on the scripted engine: identification against the
// stored templates, enrolment with its checks, the template cache following
// the FingerInfo rows, and what a close leaves behind.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cards/CardDialogVars.h"
#include "cards/windows/RegisterCardWindows.h"
#include "cards/windows/frmFinger.h"
#include "mainwin/TaskWindows.h"
#include "platform/fingerprint/ScriptedEngine.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>

using fingerprint::ScriptedEngine;

namespace {

// Drives the fingerprint dialog without a reader: ScriptedEngine takes its place, and a press is a
// short text that serves as both finger and template. Data goes in through the shared FingerMode,
// FingerItemType and FingerResult variables, which must be set before the window is built, and
// comes back through FingerResult. The Dialog helper keeps that order, then the tests press
// fingers and read the tip, the engine's counters and the FingerInfo rows. Mode 0 identifies a
// finger and mode -1 enrols one. A found result only starts Timer1; the dialog closes when the
// timer's handler runs.
const QString NotFound = QStringLiteral("该指纹不存在,请重新按指纹");
const QString NotConnected = QStringLiteral("未能连接指仪采集仪，无法操作！");
const QString EnrolFailed = QStringLiteral("登记不成功，请重新操作!");
const QString PoorQuality = QStringLiteral("该指纹质量较差，是否要确定继续使用？");

// A stored fingerprint; a null value stores NULL. Returns its ID.
qint64 addFinger(db::Database& db, const QVariant& itemValue, const QVariant& fingerStr,
                 const QString& itemType = QStringLiteral("Card"))
{
    // Only the type, value and template matter to these tests; the user code and time are the same
    // for each row.
    db.exec("INSERT INTO FingerInfo (ItemType, ItemValue, FingerStr, UserCode, ModiTime)"
            " VALUES (?, ?, ?, '101', '2026-12-01 10:00:00')",
            {itemType, itemValue, fingerStr});
    // Read straight after the insert and on the same connection, or it would not be this row's ID.
    return db.lastInsertId();
}

qint64 fingerRows(db::Database& db) { return db.scalar("SELECT COUNT(*) FROM FingerInfo").toLongLong(); }

// The dialog opened in `mode` for cards, with a fresh scripted engine.
struct Dialog {
    std::unique_ptr<frmFinger> w;
    // Borrowed, not owned: the engine goes when the dialog does, so this pointer must not be used
    // after w is gone.
    ScriptedEngine* engine;

    // Installs the engine factory before the window is built, because the window picks up its
    // engine while being constructed; ScriptedEngine::last then names that engine. The script lets
    // a test set up the engine before the dialog starts it. FingerResult gets a stale text on
    // purpose, so that an empty result later proves the dialog cleared it. Form_Activate is called
    // by hand since the window is never shown.
    explicit Dialog(int mode, std::function<void(ScriptedEngine&)> script = {})
    {
        ScriptedEngine::install(std::move(script));
        cards::FingerMode() = mode;
        cards::FingerItemType() = QStringLiteral("Card");
        cards::FingerResult() = QStringLiteral("left over");
        w = std::make_unique<frmFinger>();
        engine = ScriptedEngine::last;
        w->Form_Activate();
    }
    // Runs before w is destroyed and takes the scripted factory away, so that later tests do not
    // inherit it.
    ~Dialog() { fingerprint::setEngineFactory({}); }
    QString tip() const { return w->LabTip->text(); }
    // A running Timer1 means that the dialog has taken a result and is only waiting to close.
    bool accepted() const { return w->Timer1->isActive(); }
};

} // namespace

// The tests that take an engine name run once for each database engine. enrol crosses the engines
// with its own cases, and readerMissing has no table, opens no database and runs once.
class TestFrmFinger : public QObject {
    Q_OBJECT
private slots:
    void identify_data() { ENGINE_DATA(); }
    void identify();
    void identifyWithNothingStored_data() { ENGINE_DATA(); }
    void identifyWithNothingStored();
    void cacheFollowsTheRows_data() { ENGINE_DATA(); }
    void cacheFollowsTheRows();
    void enrol_data();
    void enrol();
    void enrolmentPresses_data() { ENGINE_DATA(); }
    void enrolmentPresses();
    void closingWithoutResult_data() { ENGINE_DATA(); }
    void closingWithoutResult();
    void readerMissing();
};

// Covers the whole path of an identification: refused presses, the contents of the cache, a match,
// and the close through the timer.
void TestFrmFinger::identify()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addFinger(t.db(), "8001", "A");
    addFinger(t.db(), "8002", "B");
    addFinger(t.db(), "8003", QVariant(QMetaType(QMetaType::QString)));  // counted, never matched
    const qint64 noCard = addFinger(t.db(), "", "C");
    addFinger(t.db(), "E-7", "D", "Emp");  // another item type
    ScriptedBoxes boxes;

    Dialog d(0);
    QCOMPARE(cards::FingerResult(), QString());  // emptied at load
    QCOMPARE(d.w->windowTitle(), QStringLiteral("指纹验证"));
    QCOMPARE(d.tip(), QStringLiteral("请按指纹"));
    QCOMPARE(d.engine->threshold, 10);

    // Three ways to miss: X is in no row, C has an empty card number, and D belongs to the item
    // type Emp while the dialog asks for Card.
    for (const char* miss : {"X", "C", "D"}) {
        d.engine->press(miss);
        QCOMPARE(d.tip(), NotFound);
        QVERIFY(!d.accepted());
    }
    // A non-zero quality is turned away before matching, so identifyCalls stays at the 3 made by
    // X, C and D.
    d.engine->press("Z", 3);
    QCOMPARE(d.tip(), QStringLiteral("无效的指纹,请重新按指纹"));
    QCOMPARE(d.engine->identifyCalls, 3);
    QCOMPARE(d.engine->lastScore, 8);
    // Only the rows with a card number and a template are in the one cache.
    QCOMPARE(d.engine->cachesCreated, 1);
    // Keyed by the FingerInfo ID, so the values come in the order of insertion, A before B. This
    // is a copy and outlives the engine's own cache.
    const QMap<int, QString> cache = d.engine->caches.first();
    QCOMPARE(cache.values(), (QList<QString>{"A", "B"}));
    QVERIFY(!cache.contains(int(noCard)));

    d.engine->press("B");
    QCOMPARE(d.tip(), QStringLiteral("已检测到指纹：8002。请稍候......"));
    QCOMPARE(cards::FingerResult(), QStringLiteral("8002"));
    QVERIFY(d.accepted());
    // A press before the timer closes the dialog changes nothing.
    d.engine->press("A");
    QCOMPARE(cards::FingerResult(), QStringLiteral("8002"));
    // B was the fourth call; the A pressed after it never reached the engine's matching.
    QCOMPARE(d.engine->identifyCalls, 4);

    // The handler is called directly, which spares the test the wait. Closing stops the engine and
    // frees the cache but must leave FingerResult for the caller.
    d.w->Timer1_Timer();
    QCOMPARE(d.w->result(), int(QDialog::Accepted));
    QVERIFY(d.engine->stopped);
    QVERIFY(d.engine->caches.isEmpty());
    QCOMPARE(cards::FingerResult(), QStringLiteral("8002"));
    VERIFY_BOXES(boxes);
}

// The only row is of type Emp, so there is nothing to match for Card. The dialog then answers each
// press as not found without building a cache or asking the engine.
void TestFrmFinger::identifyWithNothingStored()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addFinger(t.db(), "E-7", "A", "Emp");
    ScriptedBoxes boxes;

    Dialog d(0);
    for (int i = 0; i < 2; ++i) {
        d.engine->press("A");
        QCOMPARE(d.tip(), NotFound);
    }
    QCOMPARE(d.engine->cachesCreated, 0);
    QCOMPARE(d.engine->identifyCalls, 0);
    QCOMPARE(cards::FingerResult(), QString());
    VERIFY_BOXES(boxes);
}

void TestFrmFinger::cacheFollowsTheRows()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addFinger(t.db(), "8001", "A");
    const qint64 b = addFinger(t.db(), "8002", "B");
    auto other = t.openAnother();  // another workstation edits the fingerprints

    Dialog d(0);
    QCOMPARE(d.w->CheckFunger("A"), QStringLiteral("8001"));
    QCOMPARE(d.w->CheckFunger("B"), QStringLiteral("8002"));
    // Two lookups, one cache: it is kept as long as the rows look unchanged.
    QCOMPARE(d.engine->cachesCreated, 1);

    // One deleted and one added: the count stays, the highest ID moves.
    other->exec("DELETE FROM FingerInfo WHERE ID = ?", {b});
    addFinger(*other, "8003", "C");
    QCOMPARE(d.w->CheckFunger("C"), QStringLiteral("8003"));
    QCOMPARE(d.w->CheckFunger("B"), QString());
    QCOMPARE(d.engine->cachesCreated, 2);
    // The old cache, handle 1, is freed when its successor is built, so the engine never holds
    // more than one here.
    QCOMPARE(d.engine->cachesFreed, QList<int>{1});
    QCOMPARE(d.engine->caches.size(), 1);

    // A template replaced under the same rows is not seen (nothing in the
    // program does that), but the card number is always read afresh.
    other->exec("UPDATE FingerInfo SET ItemValue = '8009' WHERE ItemValue = '8003'");
    // Neither the row count nor the highest ID changed, so the second cache stays, yet the new
    // number 8009 comes back because the match only yields a row, whose ItemValue is then looked
    // up.
    QCOMPARE(d.w->CheckFunger("C"), QStringLiteral("8009"));
    QCOMPARE(d.engine->cachesCreated, 2);

    // Every opening builds its cache again.
    d.w->reject();
    Dialog again(0);
    QCOMPARE(again.w->CheckFunger("A"), QStringLiteral("8001"));
    // The counter belongs to the new dialog's own engine, so 1 means that nothing was taken over
    // from the first dialog.
    QCOMPARE(again.engine->cachesCreated, 1);
}

// Seven cases for each database engine. An enrolment takes three presses; answers are given to the
// message boxes in order, and boxes lists the texts expected. An empty result means that the
// dialog is still open and waiting.
void TestFrmFinger::enrol_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<bool>("poor");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("enrolments");  // each refusal starts again from the first press
    // The two templates lie on either side of the limit: exactly MaxTemplateLength is accepted,
    // one character more is refused.
    const QString longest(frmFinger::MaxTemplateLength, QLatin1Char('L'));
    const QString tooLong(frmFinger::MaxTemplateLength + 1, QLatin1Char('L'));
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "new finger") << QStringList{"A", "A", "A"} << false << QList<int>{} << QStringList{}
                                        << "A" << 1;
        // B is already stored for 8002 by the test body, so the first three presses end in a
        // refusal and the three A presses fill the second enrolment.
        TestDb::newRow(e, "finger stored for another card")
            << QStringList{"B", "B", "B", "A", "A", "A"} << false << QList<int>{box::vbOK}
            << QStringList{"该指纹已被 8002 登记，请重新登记！"} << "A" << 2;
        // The mixed fingers cost one enrolment, and enough A presses follow to complete another,
        // hence 2.
        TestDb::newRow(e, "presses of two fingers") << QStringList{"A", "B", "A", "A", "A", "A"} << false
                                                    << QList<int>{box::vbOK} << QStringList{EnrolFailed} << "A" << 2;
        TestDb::newRow(e, "poor finger kept") << QStringList{"A", "A", "A"} << true << QList<int>{box::vbYes}
                                              << QStringList{PoorQuality} << "A" << 1;
        // Refusing leaves no result, but the dialog has already begun a second enrolment, so the
        // count is 2 with only three presses.
        TestDb::newRow(e, "poor finger refused") << QStringList{"A", "A", "A"} << true << QList<int>{box::vbNo}
                                                 << QStringList{PoorQuality} << "" << 2;
        TestDb::newRow(e, "longest template") << QStringList{longest, longest, longest} << false << QList<int>{}
                                              << QStringList{} << longest << 1;
        TestDb::newRow(e, "template too long for the table")
            << QStringList{tooLong, tooLong, tooLong, "A", "A", "A"} << false << QList<int>{box::vbOK}
            << QStringList{EnrolFailed} << "A" << 2;
    }
}

void TestFrmFinger::enrol()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, presses);
    QFETCH(bool, poor);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(QString, result);
    QFETCH(int, enrolments);
    TestDb t(engine);
    PricedVenue v(t.share());
    addFinger(t.db(), "8002", "B");
    ScriptedBoxes shown;
    // Queued before the first press, because the boxes come up while a press is being handled.
    for (int a : answers) shown.answer(a);

    Dialog d(-1, [poor](ScriptedEngine& e) { e.poorQuality = poor; });
    QCOMPARE(d.w->windowTitle(), QStringLiteral("指纹登记"));
    for (const QString& p : presses) d.engine->press(p);

    QCOMPARE(shown.texts(), boxes);
    for (const box::Request& r : shown.shown()) QCOMPARE(r.title, QStringLiteral("指纹登记"));
    // The second button of a Yes/No box is No, so a careless Return refuses the poor finger.
    if (poor) QCOMPARE(shown.last().style, box::vbYesNo | box::vbQuestion | box::vbDefaultButton2);
    QCOMPARE(cards::FingerResult(), result);
    QCOMPARE(d.accepted(), !result.isEmpty());
    QCOMPARE(d.engine->enrolmentsBegun, enrolments);
    // Without a result the tip must be back at the first press, which shows that the refusal
    // restarted the count.
    if (result.isEmpty()) QCOMPARE(d.tip(), QStringLiteral("请按第1次指纹登记"));
    else QCOMPARE(d.tip(), QStringLiteral("该指纹未被登记，可以使用。请稍候......"));
    QCOMPARE(fingerRows(t.db()), 1);  // the caller stores the template
    VERIFY_BOXES(shown);
}

void TestFrmFinger::enrolmentPresses()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;

    Dialog d(-1);
    QCOMPARE(d.tip(), QStringLiteral("请按第1次指纹登记"));
    // A bad press neither counts nor shows a picture: the next good one is still the first, and
    // moves the tip on to the second.
    d.engine->press("A", 2);
    QCOMPARE(d.tip(), QStringLiteral("无效的指纹,请重新按指纹"));
    QVERIFY(d.w->Picture1->pixmap().isNull());
    d.engine->press("A");
    QCOMPARE(d.tip(), QStringLiteral("请按第2次指纹登记"));
    QCOMPARE(d.w->Picture1->pixmap().size(), QSize(224, 250));
    d.engine->press("A");
    QCOMPARE(d.tip(), QStringLiteral("请按第3次指纹登记"));
    d.engine->press("A");
    QCOMPARE(cards::FingerResult(), QStringLiteral("A"));
    // A capture while closing is no identification.
    d.engine->press("B");
    QCOMPARE(cards::FingerResult(), QStringLiteral("A"));
    d.w->Timer1_Timer();
    QCOMPARE(d.w->result(), int(QDialog::Accepted));
    QVERIFY(d.engine->stopped);
    VERIFY_BOXES(boxes);
}

void TestFrmFinger::closingWithoutResult()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addFinger(t.db(), "8001", "A");
    ScriptedBoxes boxes;

    // Two presses are one short of an enrolment, so closing here must give no result. The three
    // dialogs of this test share FingerMode and FingerResult, so each is closed before the next
    // one opens.
    Dialog enrolling(-1);
    enrolling.engine->press("A");
    enrolling.engine->press("A");
    enrolling.w->reject();
    QCOMPARE(cards::FingerResult(), QString());
    QVERIFY(enrolling.engine->stopped);
    QCOMPARE(fingerRows(t.db()), 1);

    Dialog identifying(0);
    // The miss is wanted only for its side effect: it makes the dialog build the cache that
    // closing must free.
    identifying.engine->press("X");
    QCOMPARE(identifying.engine->caches.size(), 1);
    identifying.w->reject();
    QVERIFY(identifying.engine->caches.isEmpty());
    QVERIFY(identifying.engine->stopped);
    QCOMPARE(cards::FingerResult(), QString());

    // The reader lost while waiting for a press closes the dialog too.
    Dialog lost(0);
    // The answer has to be waiting before fail(), which brings up the box and closes the dialog
    // before it returns.
    boxes.answer(box::vbOK);
    lost.engine->fail();
    QCOMPARE(boxes.texts(), QStringList{NotConnected});
    QCOMPARE(lost.w->result(), int(QDialog::Rejected));
    QVERIFY(lost.engine->stopped);
    VERIFY_BOXES(boxes);
}

void TestFrmFinger::readerMissing()
{
    // Opened by name as the card windows open it; the box is answered and
    // the dialog closes by itself.
    cards::RegisterCardWindows();
    // A non-zero start result stands for a reader that cannot be opened. The script sets it before
    // the dialog calls start.
    ScriptedEngine::install([](ScriptedEngine& e) { e.startResult = 1; });
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    cards::FingerMode() = 0;
    cards::FingerItemType() = QStringLiteral("Card");
    cards::FingerResult() = QStringLiteral("left over");
    // Opening counts as successful even though the dialog gave up at once; the caller learns of
    // the failure from the empty FingerResult.
    QVERIFY(mainwin::OpenTaskWindow(QStringLiteral("frmFinger")));
    QCOMPARE(boxes.texts(), QStringList{NotConnected});
    QCOMPARE(boxes.last().title, QStringLiteral("指纹操作"));
    QCOMPARE(boxes.last().style, int(box::vbInformation));
    QCOMPARE(cards::FingerResult(), QString());
    QCOMPARE(ScriptedEngine::last, nullptr);  // the dialog and its engine are gone
    // No Dialog helper is used here, so the factory is reset by hand.
    fingerprint::setEngineFactory({});
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestFrmFinger)
#include "tst_frmfinger.moc"
