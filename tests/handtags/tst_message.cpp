// Guest messages: one open message per tag (also against a second
// workstation), the editor's refusals, editing and voiding only while open,
// the list's filters, and the round trip through the real settlement (which
// confirms the message) and bill reversal (which opens it again).
#include "../settlement/SettleFixture.h"
#include "ScriptedBoxes.h"
#include "handtags/Message.h"
#include "receipts/reversal/BillReversal.h"

#include <QDateTime>
#include <QTest>
#include <thread>

using namespace handtags;

namespace {

const QString A01 = QStringLiteral("A01");
const QString A02 = QStringLiteral("A02");
const QString Cashier = TestVenue::CashierCode;
const QString Other = TestVenue::SupervisorCode;

MessageHooks at(const QString& time, const QString& user = Cashier)
{
    MessageHooks h;
    h.userCode = user;
    h.serverTime = [time] { return time; };
    return h;
}

MessageEdit newMessage(const QString& tag, const QString& text)
{
    MessageEdit e;
    e.handCode = tag;
    e.text = text;
    return e;
}

struct MessageVenue : SettleVenue {
    explicit MessageVenue(const QString& engine)
        : SettleVenue(engine, {QStringLiteral("Hand_Message"), QStringLiteral("HandKeys")})
    {
    }

    // A message written directly, in any state.
    qint64 add(const QString& tag, const QString& text, const QString& modiTime, const QVariant& cancelTime = {},
               const QVariant& billId = {}, const QString& user = Cashier)
    {
        db().exec("INSERT INTO Hand_Message (HandCode, Message, UserCode, ModiTime, CancelUser, CancelTime, BillID, "
                  "RecvTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {tag, text, user, modiTime, cancelTime.isNull() ? QVariant() : QVariant(user), cancelTime, billId,
                   billId.isNull() ? QVariant() : QVariant(modiTime)});
        return db().lastInsertId();
    }
    QStringList messages()
    {
        return rows("SELECT HandCode, Message, UserCode, ModiTime, CancelUser, CancelTime, BillID FROM Hand_Message "
                    "ORDER BY ID");
    }
    // The database's clock moved by `hours`, as text.
    QString serverNow(int hours = 0)
    {
        const QString now = db().scalar("SELECT GETDATE()").toString().left(19);
        return QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss").addSecs(hours * 3600).toString("yyyy-MM-dd HH:mm:ss");
    }
    MessageSaveResult save(const MessageEdit& e, const QString& time, const QString& user = Cashier)
    {
        return SaveMessage(db(), e, at(time, user));
    }
    db::Row loaded(qint64 id) { return LoadMessage(db(), id).first(); }
};

QStringList column(const db::RecordSet& rows, const char* field)
{
    QStringList out;
    for (const db::Row& r : rows) out << r.text(QString::fromLatin1(field));
    return out;
}

} // namespace

class TestMessage : public QObject {
    Q_OBJECT
private slots:
    void oneOpenPerTag_data() { ENGINE_DATA(); }
    void oneOpenPerTag();
    void refusedEntries_data();
    void refusedEntries();
    void editAndVoid_data() { ENGINE_DATA(); }
    void editAndVoid();
    void notOpenAnyMore_data();
    void notOpenAnyMore();
    void listFilters_data() { ENGINE_DATA(); }
    void listFilters();
    void settledThenReversed_data() { ENGINE_DATA(); }
    void settledThenReversed();
    void twoWorkstationsOneTag_data() { ENGINE_DATA(); }
    void twoWorkstationsOneTag();
    void concurrentInserts();
    void voidRacingASettlement();
};

// A message is entered under the stored spelling of the tag with its text as
// typed; a second one for the tag is refused while the first is open, and
// accepted once it is voided.
void TestMessage::oneOpenPerTag()
{
    QFETCH(QString, engine);
    MessageVenue v(engine);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);
    const MessageSaveResult first = v.save(newMessage(" a01 ", "  朋友在大厅等候 "), "2024-03-15 12:00:00");
    QCOMPARE(first.outcome, MessageSaveResult::Saved);
    QCOMPARE(first.handCode, A01);
    QCOMPARE(boxes.last().text, QString("是否确认保存该客人的留言？"));
    QCOMPARE(boxes.last().title, MessageEditCaption);
    QCOMPARE(boxes.last().style, int(box::vbYesNo | box::vbQuestion));
    QCOMPARE(v.messages(), QStringList{"A01|  朋友在大厅等候 |101|2024-03-15 12:00:00|null|null|null"});

    boxes.answer(box::vbYes).answer(box::vbOK);
    const MessageSaveResult second = v.save(newMessage("A01", "再留一条"), "2024-03-15 12:05:00", Other);
    QCOMPARE(second.outcome, MessageSaveResult::Refused);
    QCOMPARE(boxes.last().text, QString("该客人已经在2024-03-15 12:00:00 登记了留言，不可以重复登记！"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(v.messages().size(), 1);

    // Another tag is not held up by it.
    boxes.answer(box::vbYes);
    QCOMPARE(v.save(newMessage("A02", "另一位"), "2024-03-15 12:06:00").outcome, MessageSaveResult::Saved);

    boxes.answer(box::vbYes);
    QCOMPARE(CancelMessage(v.db(), v.loaded(first.id), at("2024-03-15 12:10:00", Other)), MessageVoidOutcome::Voided);
    boxes.answer(box::vbYes);
    QCOMPARE(v.save(newMessage("A01", "再留一条"), "2024-03-15 12:11:00", Other).outcome, MessageSaveResult::Saved);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.messages(), (QStringList{"A01|  朋友在大厅等候 |101|2024-03-15 12:00:00|901|2024-03-15 12:10:00|null",
                                        "A02|另一位|101|2024-03-15 12:06:00|null|null|null",
                                        "A01|再留一条|901|2024-03-15 12:11:00|null|null|null"}));
}

// Each refusal of the editor, with its message and where the focus goes;
// nothing is written.
void TestMessage::refusedEntries_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asked");   // the question was reached and answered No
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("focus");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "blank tag") << "   " << "留言" << false << "手牌号不能为空!" << int(MessageRefused::TagBox);
        TestDb::newRow(e, "quote in tag") << "A0'1" << "留言" << false << "客人手牌不能包括有引号"
                                          << int(MessageRefused::NoFocus);
        TestDb::newRow(e, "double quote") << "A\"01" << "留言" << false << "客人手牌不能包括有引号"
                                          << int(MessageRefused::NoFocus);
        TestDb::newRow(e, "unknown tag") << "Z99" << "留言" << false << "该手牌不存在或已被暂停使用！"
                                         << int(MessageRefused::NoFocus);
        TestDb::newRow(e, "paused tag") << "A05" << "留言" << false << "该手牌不存在或已被暂停使用！"
                                        << int(MessageRefused::NoFocus);
        TestDb::newRow(e, "blank message") << "A01" << " \n " << false << "留言内容不能为空!"
                                           << int(MessageRefused::TextBox);
        TestDb::newRow(e, "answered No") << "A01" << "留言" << true << "" << int(MessageRefused::NoFocus);
    }
}

void TestMessage::refusedEntries()
{
    QFETCH(QString, engine);
    QFETCH(QString, tag);
    QFETCH(QString, text);
    QFETCH(bool, asked);
    QFETCH(QString, shown);
    QFETCH(int, focus);
    MessageVenue v(engine);
    v.db().exec("UPDATE HandKeys SET PauseBL = 1 WHERE HandCode = 'A05'");
    const QString before = v.snapshot();
    ScriptedBoxes boxes;
    boxes.answer(asked ? box::vbNo : box::vbOK);
    const MessageSaveResult r = v.save(newMessage(tag, text), "2024-03-15 12:00:00");
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(r.outcome, asked ? MessageSaveResult::Cancelled : MessageSaveResult::Refused);
    if (!asked) {
        QCOMPARE(boxes.last().text, shown);
        QCOMPARE(boxes.last().title, MessageEditCaption);
        QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    }
    QCOMPARE(int(r.focus), focus);
    QCOMPARE(v.snapshot(), before);
}

// Editing changes only the text of an open message (also when the tag box
// is left as loaded); a blank text is refused with the focus in the text;
// voiding stamps the cashier and the time.
void TestMessage::editAndVoid()
{
    QFETCH(QString, engine);
    MessageVenue v(engine);
    const qint64 id = v.add(A01, "原来的", "2024-03-15 12:00:00", {}, {}, Other);
    ScriptedBoxes boxes;

    MessageEdit e;
    e.id = id;
    e.handCode = "A02";   // the disabled box's text plays no part
    e.text = " ";
    boxes.answer(box::vbOK);
    MessageSaveResult r = v.save(e, "2024-03-15 13:00:00");
    QCOMPARE(r.outcome, MessageSaveResult::Refused);
    QCOMPARE(r.focus, MessageRefused::TextBox);
    QCOMPARE(boxes.last().text, QString("留言内容不能为空!"));

    e.text = "改过的 ";
    boxes.answer(box::vbYes);
    r = v.save(e, "2024-03-15 13:00:00");
    QCOMPARE(r.outcome, MessageSaveResult::Saved);
    QCOMPARE(r.id, id);
    QCOMPARE(v.messages(), QStringList{"A01|改过的 |901|2024-03-15 12:00:00|null|null|null"});

    boxes.answer(box::vbNo);
    QCOMPARE(CancelMessage(v.db(), v.loaded(id), at("2024-03-15 13:30:00")), MessageVoidOutcome::Cancelled);
    QCOMPARE(boxes.last().text, QString("是否要作废该留言?"));
    QCOMPARE(boxes.last().title, MessageListCaption);
    boxes.answer(box::vbYes);
    QCOMPARE(CancelMessage(v.db(), v.loaded(id), at("2024-03-15 13:31:00")), MessageVoidOutcome::Voided);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.messages(), QStringList{"A01|改过的 |901|2024-03-15 12:00:00|101|2024-03-15 13:31:00|null"});
    QCOMPARE(CancelMessage(v.db(), db::Row(), at("2024-03-15 13:32:00")), MessageVoidOutcome::Ignored);
}

// A message that is no longer open is neither edited nor voided: refused as
// the list loaded it (confirmed before voided, without a question), or, when
// it was open at loading, by the write itself after the question (settled,
// voided or deleted meanwhile). Nothing is written.
void TestMessage::notOpenAnyMore_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("action");       // "edit" or "void"
    QTest::addColumn<QString>("loadedAs");     // the row's columns when the list loaded it
    QTest::addColumn<QString>("meanwhile");    // what another workstation did after the loading
    QTest::addColumn<QString>("shown");
    for (const QString& e : TestDb::engines())
        for (const char* action : {"edit", "void"}) {
            const QString a = QString::fromLatin1(action);
            const auto row = [&](const char* name) { return &TestDb::newRow(e, qPrintable(a + ": " + name)); };
            *row("loaded confirmed") << a << "BillID = 7" << "" << MessageConfirmedText;
            *row("loaded confirmed and voided") << a << "BillID = 7, CancelTime = '2024-03-15 12:30:00'" << ""
                                                << MessageConfirmedText;
            *row("loaded voided") << a << "CancelTime = '2024-03-15 12:30:00'" << "" << MessageVoidedText;
            *row("settled meanwhile") << a << "" << "UPDATE Hand_Message SET BillID = 7, RecvTime = ModiTime"
                                      << MessageConfirmedText;
            *row("voided meanwhile") << a << "" << "UPDATE Hand_Message SET CancelUser = '901', CancelTime = ModiTime"
                                     << MessageVoidedText;
            *row("deleted meanwhile") << a << "" << "DELETE FROM Hand_Message" << MessageGoneText;
        }
}

void TestMessage::notOpenAnyMore()
{
    QFETCH(QString, engine);
    QFETCH(QString, action);
    QFETCH(QString, loadedAs);
    QFETCH(QString, meanwhile);
    QFETCH(QString, shown);
    MessageVenue v(engine);
    const qint64 id = v.add(A01, "留言", "2024-03-15 12:00:00");
    if (!loadedAs.isEmpty()) v.db().exec("UPDATE Hand_Message SET " + loadedAs);
    const db::Row loaded = v.loaded(id);
    if (!meanwhile.isEmpty()) v.db().exec(meanwhile);
    const QString before = v.snapshot();

    ScriptedBoxes boxes;
    const bool loadedOpen = loadedAs.isEmpty();
    if (action == "edit" && !loadedOpen) {
        // The list refuses the loaded row itself and opens no editor.
        QCOMPARE(LoadedMessageRefusal(loaded), shown);
    } else {
        // A refusal of the loaded row comes before the question.
        if (loadedOpen) boxes.answer(box::vbYes);
        boxes.answer(box::vbOK);
        if (action == "void") {
            QCOMPARE(CancelMessage(v.db(), loaded, at("2024-03-15 13:00:00")), MessageVoidOutcome::Refused);
        } else {
            QCOMPARE(LoadedMessageRefusal(loaded), QString());
            MessageEdit e;
            e.id = id;
            e.text = "新内容";
            QCOMPARE(v.save(e, "2024-03-15 13:00:00").outcome, MessageSaveResult::Refused);
        }
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, shown);
        QCOMPARE(boxes.last().title, action == "void" ? MessageListCaption : MessageEditCaption);
        QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    }
    QCOMPARE(v.snapshot(), before);
}

// The list: untouched filters show the last 24 hours and every message
// still open, newest first; the status, operator, tag and time filters; a
// quote in the tag filter finds nothing and fails nothing.
void TestMessage::listFilters()
{
    QFETCH(QString, engine);
    MessageVenue v(engine);
    const QString recent = v.serverNow(-2), older = v.serverNow(-30), oldest = v.serverNow(-100);
    v.add(A01, "old open", oldest);
    v.add(A02, "old voided", older, older);
    v.add(A02, "old confirmed", older, {}, 5);
    v.add(A01, "recent voided", recent, recent, {}, Other);
    v.add("A03", "recent confirmed", v.serverNow(-1), {}, 6, Other);
    v.add("A04", "recent open", v.serverNow(-3));

    const auto list = [&](const MessageFilter& f) { return column(LoadMessages(v.db(), f), "Message"); };
    MessageFilter f;
    QCOMPARE(list(f), (QStringList{"recent confirmed", "recent voided", "recent open", "old open"}));
    f.status = MessageFilter::Open;
    QCOMPARE(list(f), (QStringList{"recent open", "old open"}));
    f.status = MessageFilter::Confirmed;
    QCOMPARE(list(f), QStringList{"recent confirmed"});
    f.status = MessageFilter::Voided;
    QCOMPARE(list(f), QStringList{"recent voided"});
    f.status = MessageFilter::All;
    f.userCode = Other;
    QCOMPARE(list(f), (QStringList{"recent confirmed", "recent voided"}));
    f.userCode.clear();
    f.handCode = "a01";
    QCOMPARE(list(f), (QStringList{"recent voided", "old open"}));
    f.handCode = "A01'";
    QCOMPARE(list(f), QStringList{});

    // The time range holds both of its ends, and nothing else.
    f.handCode.clear();
    f.byTime = true;
    f.from = older;
    f.to = recent;
    QCOMPARE(list(f), (QStringList{"recent voided", "recent open", "old confirmed", "old voided"}));
    f.status = MessageFilter::Confirmed;
    QCOMPARE(list(f), QStringList{"old confirmed"});
}

// The round trip through the real settlement and reversal: the settled bill
// confirms the tag's open message (a voided one stays as it is) and frees
// the tag for a new message; it can then be neither edited nor voided.
// Reversing the bill opens it again, so the tag holds it as its one open
// message once more.
void TestMessage::settledThenReversed()
{
    QFETCH(QString, engine);
    MessageVenue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    const qint64 voided = v.add(A01, "作废的", "2024-03-15 11:00:00", "2024-03-15 11:10:00");
    boxes.answer(box::vbYes);
    const MessageSaveResult saved = v.save(newMessage("A01", "朋友在大厅等候"), "2024-03-15 12:00:00");
    QCOMPARE(saved.outcome, MessageSaveResult::Saved);
    v.working(A01, TestVenue::Goods, "1", "10", 1, {}, {});

    const settlement::SettleResult bill = settlement::SettleBill(v.db(), v.request());
    QVERIFY2(bill.settled, qPrintable(bill.reason));
    const QString id = QString::number(saved.id), billId = QString::number(bill.billId);
    const QString settled = bill.payTime;
    QCOMPARE(v.rows("SELECT ID, BillID, RecvTime, CancelTime FROM Hand_Message ORDER BY ID"),
             (QStringList{QString::number(voided) + "|null|null|2024-03-15 11:10:00",
                          id + "|" + billId + "|" + settled + "|null"}));
    MessageFilter confirmed;
    confirmed.status = MessageFilter::Confirmed;
    confirmed.byTime = true;
    confirmed.from = "2024-03-15 00:00:00";
    confirmed.to = "2024-03-15 23:59:59";
    QCOMPARE(column(LoadMessages(v.db(), confirmed), "ID"), QStringList{id});

    boxes.answer(box::vbOK);
    QCOMPARE(CancelMessage(v.db(), v.loaded(saved.id), at("2024-03-15 13:00:00")), MessageVoidOutcome::Refused);
    QCOMPARE(boxes.last().text, MessageConfirmedText);

    // Reversed: open again, the one open message of the tag.
    receipts::ReversalInput in;
    in.billId = bill.billId;
    in.bill = v.db().query("SELECT * FROM Bills WHERE BillID = ?", {bill.billId}).first();
    in.reason = "客人要求";
    in.repTime = v.serverNow();
    in.affirmUser = TestVenue::SupervisorCode;
    in.user = Cashier;
    const receipts::ReversalResult rev = receipts::ReverseBill(v.db(), in);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    QCOMPARE(v.rows("SELECT BillID, RecvTime, CancelTime FROM Hand_Message WHERE ID = ?", {saved.id}),
             QStringList{"null|null|null"});
    MessageFilter open;
    open.status = MessageFilter::Open;
    QCOMPARE(column(LoadMessages(v.db(), open), "ID"), QStringList{id});
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(v.save(newMessage("A01", "再留一条"), "2024-03-15 14:00:00").outcome, MessageSaveResult::Refused);
    QCOMPARE(boxes.last().text, QString("该客人已经在2024-03-15 12:00:00 登记了留言，不可以重复登记！"));
    MessageEdit e;
    e.id = saved.id;
    e.text = "改过的";
    boxes.answer(box::vbYes);
    QCOMPARE(v.save(e, "2024-03-15 14:01:00").outcome, MessageSaveResult::Saved);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT Message FROM Hand_Message WHERE ID = ?", {saved.id}), QStringList{"改过的"});
}

// Two workstations enter a message for one tag, the second having passed
// its checks before the first one saved: the second finds the first one's
// message in its own transaction and writes nothing.
void TestMessage::twoWorkstationsOneTag()
{
    QFETCH(QString, engine);
    MessageVenue v(engine);
    auto other = v.t.openAnother();
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);                  // the other workstation's question,
    boxes.answer(box::vbYes);                  // this one's whole entry,
    boxes.answer(box::vbOK);                   // the other's refusal
    MessageSaveResult first;
    bool once = false;
    other->setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (once || !sql.startsWith("BEGIN")) return;
        once = true;
        first = v.save(newMessage("A01", "先"), "2024-03-15 12:00:00");
    });
    const MessageSaveResult second =
        SaveMessage(*other, newMessage("A01", "后"), at("2024-03-15 12:00:01", Other));
    other->setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(once);
    QCOMPARE(first.outcome, MessageSaveResult::Saved);
    QCOMPARE(second.outcome, MessageSaveResult::Refused);
    QCOMPARE(boxes.last().text, QString("该客人已经在2024-03-15 12:00:00 登记了留言，不可以重复登记！"));
    QCOMPARE(v.messages(), QStringList{"A01|先|101|2024-03-15 12:00:00|null|null|null"});
}

// Both entries inside their transactions at once: the second waits for the
// tag until the first commits, then sees its message and adds none.
void TestMessage::concurrentInserts()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    MessageVenue v("pg");
    auto first = v.t.openAnother();
    first->begin();
    InsertMessage(*first, A01, "先", Cashier, "2024-03-15 12:00:00");
    QString refused;
    std::thread second([&] {
        auto conn = v.t.openAnother();
        try {
            InsertMessage(*conn, A01, "后", Other, "2024-03-15 12:00:01");
        } catch (const MessageRefused& e) {
            refused = e.message();
        }
    });
    QTest::qWait(500);
    first->commit();
    second.join();
    QCOMPARE(refused, QString("该客人已经在2024-03-15 12:00:00 登记了留言，不可以重复登记！"));
    QCOMPARE(v.messages(), QStringList{"A01|先|101|2024-03-15 12:00:00|null|null|null"});
}

// A settlement holds the message uncommitted when the void comes: the void
// waits for it, then finds the message confirmed and writes nothing.
void TestMessage::voidRacingASettlement()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    MessageVenue v("pg");
    const qint64 id = v.add(A01, "留言", "2024-03-15 12:00:00");
    auto settlement = v.t.openAnother();
    settlement->begin();
    QCOMPARE(settlement->exec("UPDATE Hand_Message SET BillID = 42, RecvTime = '2024-03-15 13:00:00' "
                              "WHERE BillID IS NULL AND CancelTime IS NULL AND HandCode = 'A01'"),
             1);
    QString refused;
    std::thread other([&] {
        auto conn = v.t.openAnother();
        try {
            VoidMessage(*conn, id, Cashier, "2024-03-15 13:00:01");
        } catch (const MessageRefused& e) {
            refused = e.message();
        }
    });
    QTest::qWait(500);
    settlement->commit();
    other.join();
    QCOMPARE(refused, MessageConfirmedText);
    QCOMPARE(v.messages(), QStringList{"A01|留言|101|2024-03-15 12:00:00|null|null|42"});
}

QTEST_MAIN(TestMessage)
#include "tst_message.moc"
