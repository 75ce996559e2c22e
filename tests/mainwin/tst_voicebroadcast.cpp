// The room voice broadcast: one row per controller computer, replacing the
// previous broadcast, and the window's list that is read-only until
// "允许修改" is ticked.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "mainwin/VoiceBroadcast.h"
#include "mainwin/windows/frmControl_Play.h"
#include "LoadedWait.h"

#include <QCheckBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace mainwin;

namespace {

const QString Caption = QStringLiteral("房区控制器播音发送");

// The computer is a QVariant so that a room can have a name, an empty text or null there.
void addRoom(db::Database& d, const QString& house, const QVariant& computer)
{
    d.exec("INSERT INTO Houses (HouseCode, HouseType, BedNum, ComputerName) VALUES (?, '01', 1, ?)", {house, computer});
}

// Flattens each row to "PlayType ComputerName PlayList PlayTimes", with " -" added when SendTime
// is null. A null PlayTimes prints as nothing, which explains the two spaces in "x  -". Sorting by
// computer and then ID keeps the expected lists stable.
QStringList broadcast(db::Database& d)
{
    QStringList out;
    for (const db::Row& r : d.query("SELECT * FROM Control_PlayVoice ORDER BY ComputerName, ID"))
        out << r.text("PlayType") + ' ' + r.text("ComputerName") + ' ' + r.text("PlayList") + ' '
                   + r.text("PlayTimes") + (r.isNull("SendTime") ? " -" : "");
    return out;
}

} // namespace

class TestVoiceBroadcast : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsOneRowPerController_data() { ENGINE_DATA(); }
    void sendsOneRowPerController();
    void refusals_data() { ENGINE_DATA(); }
    void refusals();
    void windowList_data() { ENGINE_DATA(); }
    void windowList();
};

// Five rooms are set up but only two controllers are named: 201 and 202 share KZ-1, 203 has KZ-2,
// and the empty and null names of 204 and 205 must give no row.
void TestVoiceBroadcast::sendsOneRowPerController()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addRoom(t.db(), "201", "KZ-1");
    addRoom(t.db(), "202", "KZ-1"); // same controller: one row
    addRoom(t.db(), "203", "KZ-2");
    addRoom(t.db(), "204", "");
    addRoom(t.db(), "205", QVariant());
    // A single room's checkout message is not a broadcast: it stays.
    t.db().exec("INSERT INTO Control_PlayVoice (PlayType, ComputerName, PlayList) VALUES ('收银返回信息', 'KZ-1', 'x')");
    const qint64 id = AddVoiceAnnouncement(t.db(), "打烊", "闭馆/谢谢");
    ScriptedBoxes boxes;
    // The answers are used in the order the boxes appear: Yes to the question, then OK to the
    // success message.
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(SendBroadcast(t.db(), id, "闭馆/谢谢", Caption), BroadcastOutcome::Sent);
    QCOMPARE(boxes.texts(), QStringList({"是否要播放该项目？", "播放发送成功"}));
    QCOMPARE(broadcast(t.db()), QStringList({"收银返回信息 KZ-1 x  -", "收银房区播音 KZ-1 闭馆/谢谢 1",
                                             "收银房区播音 KZ-2 闭馆/谢谢 1"}));
    // Sending again replaces the first broadcast; one item is sent as it is.
    boxes.answer(box::vbYes).answer(box::vbOK);
    // The stored announcement still reads "闭馆/谢谢"; what goes out is the text passed in the call.
    QCOMPARE(SendBroadcast(t.db(), id, "闭馆", Caption), BroadcastOutcome::Sent);
    QCOMPARE(broadcast(t.db()), QStringList({"收银返回信息 KZ-1 x  -", "收银房区播音 KZ-1 闭馆 1",
                                             "收银房区播音 KZ-2 闭馆 1"}));
    VERIFY_BOXES(boxes);
}

// Takes the refusals one after another. An old broadcast row is put in first and must outlast all
// four.
void TestVoiceBroadcast::refusals()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    t.db().exec("INSERT INTO Control_PlayVoice (PlayType, ComputerName, PlayList) VALUES ('收银房区播音', 'KZ-9', 'old')");
    ScriptedBoxes boxes;
    // A null ID ends the call before any box, hence the empty list of shown boxes.
    QCOMPARE(SendBroadcast(t.db(), QVariant(), "闭馆", Caption), BroadcastOutcome::NoRow);
    QVERIFY(boxes.shown().isEmpty());
    boxes.answer(box::vbOK);
    QCOMPARE(SendBroadcast(t.db(), 1, "", Caption), BroadcastOutcome::EmptyPlayList);
    QCOMPARE(boxes.last().text, QStringLiteral("播放语音列表不能为空"));
    boxes.answer(box::vbNo);
    QCOMPARE(SendBroadcast(t.db(), 1, "闭馆", Caption), BroadcastOutcome::Declined);
    // No controller: the previous broadcast stays.
    boxes.answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(SendBroadcast(t.db(), 1, "闭馆", Caption), BroadcastOutcome::NoControllers);
    QCOMPARE(boxes.last().text, QStringLiteral("没有设置房区控制器列表"));
    QCOMPARE(boxes.last().title, Caption);
    // The old row may go only once there are controllers to send to. If it were deleted first, a
    // venue without controllers would lose its last broadcast.
    QCOMPARE(broadcast(t.db()), QStringList({"收银房区播音 KZ-9 old  -"}));
    VERIFY_BOXES(boxes);
}

// Takes the window through one cycle: read-only, editable, a line added, played and deleted, and
// read-only again.
void TestVoiceBroadcast::windowList()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addRoom(t.db(), "201", "KZ-1");
    AddVoiceAnnouncement(t.db(), "打烊", "闭馆/谢谢");
    ScriptedBoxes boxes;
    // Built after the announcement is stored, because the list is already expected to be filled
    // when the constructor returns.
    frmControl_Play w;
    QCOMPARE(w.model->rowCount(), 1);
    QCOMPARE(w.model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("播放语音列表"));
    QVERIFY(!w.model->item(0, frmControl_Play::ColName)->isEditable());
    QCOMPARE(w.TDBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Editing allowed: a new-row line that has no ID and sends nothing.
    w.Check1->click();
    QCOMPARE(w.model->rowCount(), 2);
    QVERIFY(w.model->item(0, frmControl_Play::ColName)->isEditable());
    w.playRow(1);
    QVERIFY(boxes.shown().isEmpty());
    // The list is filled in before the name, so the line is complete once the name is set.
    w.model->item(1, frmControl_Play::ColPlayList)->setText("欢迎");
    w.model->item(1, frmControl_Play::ColName)->setText("迎宾");
    // Polls for the third row, the next empty line, because saving need not be finished when
    // setText() returns. Reading the table before that could miss the new announcement.
    QTRY_COMPARE_WITH_TIMEOUT(w.model->rowCount(), 3, kLoadedWaitMs);
    QCOMPARE(VoiceAnnouncements(t.db()).size(), 2);
    const db::Row added = VoiceAnnouncements(t.db()).at(1);
    QCOMPARE(added.text("Main_Item"), kVoiceMainItem);
    QCOMPARE(added.text("Sub_Item"), QStringLiteral("迎宾"));
    QCOMPARE(added.text("Item_Value"), QStringLiteral("欢迎"));

    boxes.answer(box::vbYes).answer(box::vbOK);
    // The same row that sent nothing before now has a stored announcement behind it, so it plays.
    w.playRow(1);
    QCOMPARE(broadcast(t.db()), QStringList({"收银房区播音 KZ-1 欢迎 1"}));

    // deleteCurrent() works on the grid's current row, so that has to be chosen first.
    w.TDBGrid1->setCurrentIndex(w.model->index(0, 0));
    w.deleteCurrent();
    QCOMPARE(VoiceAnnouncements(t.db()).size(), 1);
    w.Check1->click();
    // One announcement is left, and the empty line for new entries disappears with the tick.
    QCOMPARE(w.model->rowCount(), 1);
    VERIFY_BOXES(boxes);
}

// This test builds a real window, so it needs the application object with widgets.
QTEST_MAIN(TestVoiceBroadcast)
#include "tst_voicebroadcast.moc"
