// The card fingerprints editor: a card loaded from the reader, a typed
// number or a stored fingerprint (with its refusals), and fingerprints
// enrolled through the fingerprint dialog on the scripted engine and deleted.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "cards/CardDialogVars.h"
#include "cards/CardFingers.h"
#include "cards/CardNumberReader.h"
#include "cards/windows/RegisterCardWindows.h"
#include "cards/windows/frmCard_Finger_Edit.h"
#include "cards/windows/frmFinger.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/fingerprint/ScriptedEngine.h"

#include <QApplication>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using fingerprint::ScriptedEngine;

namespace {

// The whole text of an editor that has shown no card yet, newlines at both ends included. A
// refused card leaves the text empty instead, which is the state noCard() looks for.
const QString Opening = QStringLiteral("\n 请刷贵宾卡、指纹确认或录入卡号\n");

// Card 8001 of 张三 with password "abc", card 8002 of 李四 without one.
void addCards(db::Database& db)
{
    cardvenue::addCardType(db, "01", "金卡");
    // Tests present this card to the reader as CHIP-8001. Its password is what makes the editor
    // prompt, while 8002 loads without asking.
    cardvenue::addCard(db, "8001", "01", "100", "0", {{"ClientName", QStringLiteral("张三")}, {"PassWord", "abc"}});
    cardvenue::addCard(db, "8002", "01", "100", "0", {{"ClientName", QStringLiteral("李四")}});
}

// Stores a fingerprint directly, without the dialog. The user code is fixed at 102, so listings of
// these rows read "102 于 ...". Passing another itemType makes a row that belongs to no card even
// if its number matches one.
void addFinger(db::Database& db, const QString& cardNo, const QString& tpl, const QString& time,
               const QString& itemType = QStringLiteral("Card"))
{
    db.exec("INSERT INTO FingerInfo (ItemType, ItemValue, FingerStr, UserCode, ModiTime) VALUES (?, ?, ?, '102', ?)",
            {itemType, cardNo, tpl, time});
}

// The card reader program presents a chip at this workstation.
void present(db::Database& db, frmCard_Finger_Edit& w, const QString& chip)
{
    // Answers the request row the editor is waiting on now. The id is read at each call, so
    // presenting several cards in a row works only while the editor has a request outstanding each
    // time.
    db.exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?",
            {chip, w.Timer1->requestId()});
    // Polling by hand avoids waiting for the timer. Password answers and box answers must
    // therefore be queued before present() is called, because they are used up inside this call.
    w.Timer1->Poll();
}

// The password prompt, answered from `answers` in turn; the card-reader
// poll must wait while it is open.
struct PassWordPrompt {
    // Taken from the front, one per prompt. Once the list is empty the reply is an empty string,
    // which the editor treats as cancelling.
    QStringList answers;
    int asked = 0;
    explicit PassWordPrompt(frmCard_Finger_Edit& w)
    {
        // Replaces the password window with this lambda, which holds both this object and the
        // editor by reference. Declare the prompt after the editor, so that it is destroyed first.
        mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Input_PassWord"), [this, &w] {
            // InputPassWord() carries the question in and the reply out, so the question has to be
            // checked before it is overwritten. A failed check returns from the lambda only: the
            // prompt is then not counted and no reply is written.
            QCOMPARE(cards::InputPassWord(), QStringLiteral("请输入密码:"));
            QVERIFY(!w.Timer1->isPolling());
            ++asked;
            cards::InputPassWord() = answers.isEmpty() ? QString() : answers.takeFirst();
        });
    }
    // Registers an empty handler so that no lambda pointing at a destroyed prompt stays behind.
    ~PassWordPrompt() { mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Input_PassWord"), {}); }
};

// Once the fingerprint dialog has started its reader, runs `act` on it.
void atReader(std::function<void(ScriptedEngine&, frmFinger&)> act)
{
    // Arm this before the click that opens the dialog: the click does not return until the modal
    // dialog closes, and the timer fires inside the dialog's own event loop. The timer is on the
    // heap because atReader() returns long before that.
    auto* t = new QTimer;
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, act] {
        auto* d = qobject_cast<frmFinger*>(QApplication::activeModalWidget());
        // Until the dialog is the active modal window, an engine exists and the title has moved on
        // from 指纹操作, the tick does nothing and the next one looks again.
        if (!d || !ScriptedEngine::last || d->windowTitle() == QStringLiteral("指纹操作")) return;
        // Stopped before act runs, since act may open a message box whose event loop would
        // otherwise fire the timer again and run act twice. Deletion is deferred because this code
        // is running from the timer's own signal.
        t->stop();
        t->deleteLater();
        act(*ScriptedEngine::last, *d);
    });
    t->start();
}

// Three presses of the same finger complete one enrolment. The string pressed, such as F1, is what
// ends up in FingerStr.
void enrolFinger(const QString& finger)
{
    atReader([finger](ScriptedEngine& e, frmFinger&) {
        for (int i = 0; i < 3; ++i) e.press(finger);
    });
}

// Rows of every item type in order of insertion, so tests can address them by index.
db::RecordSet fingerRows(db::Database& db)
{
    return db.query("SELECT ItemType, ItemValue, FingerStr, UserCode, ModiTime FROM FingerInfo ORDER BY ID");
}

// True only after a refusal: a newly opened editor also has no card and disabled buttons, but its
// text is Opening rather than empty.
bool noCard(const frmCard_Finger_Edit& w)
{
    return w.currentCard().isEmpty() && w.Text1->toPlainText().isEmpty() && !w.CmdAdd->isEnabled()
           && !w.CmdCancel->isEnabled();
}

} // namespace

// Qt Test runs init() and cleanup() around every data row, so each database engine gets freshly
// registered windows and a newly installed scripted engine. fingersText() needs no database and
// has no data function.
class TestCardFingerEdit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opening_data() { ENGINE_DATA(); }
    void opening();
    void fingersText();
    void loads_data();
    void loads();
    void typedEntry_data() { ENGINE_DATA(); }
    void typedEntry();
    void enrolAndDelete_data() { ENGINE_DATA(); }
    void enrolAndDelete();
    void identifyByFinger_data() { ENGINE_DATA(); }
    void identifyByFinger();
};

void TestCardFingerEdit::init()
{
    // Registering again before each row also restores the fingerprint dialog, which
    // enrolAndDelete() unregisters near its end.
    cards::RegisterCardWindows();
    ScriptedEngine::install();
}

// The empty factory removes the scripted engine, also after a test that failed halfway.
void TestCardFingerEdit::cleanup() { fingerprint::setEngineFactory({}); }

void TestCardFingerEdit::opening()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    QVERIFY(mainwin::TaskWindowAvailable(QStringLiteral("frmCard_Finger_Edit")));
    frmCard_Finger_Edit w;
    QCOMPARE(w.windowTitle(), QStringLiteral("贵宾卡指纹管理"));
    QCOMPARE(w.Text1->toPlainText(), Opening);
    QVERIFY(!w.CmdAdd->isEnabled() && !w.CmdCancel->isEnabled());
    // The card-reader request only; no visual-card request.
    const db::RecordSet req = t.db().query("SELECT ID, RequestType, Computer_Name FROM Request_Affirm");
    // Building the editor is enough to place the request and start polling; no button has been
    // pressed.
    QCOMPARE(req.size(), 1);
    QCOMPARE(req.first().text("RequestType"), QStringLiteral("读卡"));
    QCOMPARE(req.first().text("Computer_Name"), ReadComputerName());
    QCOMPARE(req.first().toInt("ID"), w.Timer1->requestId());
    QVERIFY(w.Timer1->isPolling());
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Card_VisualRequest").toInt(), 0);
    // Without a card the edit buttons do nothing.
    w.CmdAdd_Click();
    // The handlers are called directly because click() on a disabled button has no effect and
    // would prove nothing.
    w.CmdCancel_Click();
    VERIFY_BOXES(boxes);
}

void TestCardFingerEdit::fingersText()
{
    // An empty fingerprint list gives the "not registered" sentence in place of a count.
    QCOMPARE(cards::CardFingersText("8001", QStringLiteral("张三"), {}),
             QStringLiteral("\n 卡号：8001    持卡人：张三\n\n 该卡未登记指纹"));
    // Each pair is user code and time, numbered from 1. A missing holder name leaves its label in
    // place with nothing after it.
    QCOMPARE(cards::CardFingersText("8001", "", {{"101", "2026-12-01 09:05:00"}, {"102", "2026-12-02 18:00:01"}}),
             QStringLiteral("\n 卡号：8001    持卡人：\n\n 该卡登记了2枚指纹，如下：\n"
                            "\n 1、101 于 2026-12-01 09:05:00 登记\n"
                            "\n 2、102 于 2026-12-02 18:00:01 登记"));
}

// A card presented at the reader after card 8002 was shown: loaded, or
// refused leaving no card at all.
void TestCardFingerEdit::loads_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("passWords");  // the cashier's answers to the prompt
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("loaded");
    const QString wrong = QStringLiteral("密码错，请重新输入");
    for (const QString& e : TestDb::engines()) {
        // The wrong "x" costs one message, then "abc" loads the card: two prompts, one box.
        TestDb::newRow(e, "password right at the second try")
            << "CHIP-8001" << QStringList{"x", "abc"} << QStringList{wrong} << "8001";
        TestDb::newRow(e, "no password") << "CHIP-8002" << QStringList{} << QStringList{} << "8002";
        TestDb::newRow(e, "null password") << "CHIP-8005" << QStringList{} << QStringList{} << "8005";
        TestDb::newRow(e, "unknown chip") << "CHIP-9999" << QStringList{} << QStringList{"非法卡！"} << "";
        TestDb::newRow(e, "paused") << "CHIP-8003" << QStringList{}
                                    << QStringList{QStringLiteral("8003 已暂停使用，不可以使用")} << "";
        TestDb::newRow(e, "not issued") << "CHIP-8004" << QStringList{}
                                        << QStringList{QStringLiteral("8004 卡并未登记，不可以使用！")} << "";
        // An empty answer ends the attempt at once: one prompt, no message and no card.
        TestDb::newRow(e, "password cancelled") << "CHIP-8001" << QStringList{""} << QStringList{} << "";
        // "ABC" against the stored "abc" shows that case matters. The third failure shows the
        // usual message and then the final one, so three prompts give four boxes.
        TestDb::newRow(e, "password wrong three times")
            << "CHIP-8001" << QStringList{"x", "y", "ABC"}
            << QStringList{wrong, wrong, wrong, QStringLiteral("输入错误已超过三次!")} << "";
    }
}

void TestCardFingerEdit::loads()
{
    QFETCH(QString, engine);
    QFETCH(QString, chip);
    QFETCH(QStringList, passWords);
    QFETCH(QStringList, messages);
    QFETCH(QString, loaded);
    TestDb t(engine);
    PricedVenue v(t.share());
    addCards(t.db());
    cardvenue::addCard(t.db(), "8003", "01", "0", "0", {{"PauseTime", "2026-11-01 10:00:00"}});
    // A QVariant built from a type alone is null and is stored as SQL NULL. Without a ReplDay the
    // card counts as not issued.
    cardvenue::addCard(t.db(), "8004", "01", "0", "0", {{"ReplDay", QVariant(QMetaType(QMetaType::QString))}});
    cardvenue::addCard(t.db(), "8005", "01", "0", "0", {{"PassWord", QVariant(QMetaType(QMetaType::QString))}});
    // The only stored fingerprint in this test, hence the delete button is expected to be enabled
    // for 8001 alone.
    addFinger(t.db(), "8001", "F1", "2026-12-01 10:00:00");
    ScriptedBoxes boxes;
    frmCard_Finger_Edit w;
    PassWordPrompt prompt(w);
    // Puts a card on show first, so that a refusal has something to clear. No answers are queued,
    // as 8002 has no password.
    present(t.db(), w, "CHIP-8002");
    QCOMPARE(w.currentCard(), QStringLiteral("8002"));

    prompt.answers = passWords;
    for (int i = 0; i < messages.size(); ++i) boxes.answer(box::vbOK);
    present(t.db(), w, chip);
    QCOMPARE(boxes.texts(), messages);
    QCOMPARE(prompt.asked, int(passWords.size()));
    QVERIFY(prompt.answers.isEmpty());
    // Password messages carry the editor's own title, while refusals of the card itself use 提示.
    for (const box::Request& b : boxes.shown())
        QCOMPARE(b.title, b.text.startsWith(QStringLiteral("密码错")) || b.text.startsWith(QStringLiteral("输入错误"))
                              ? w.windowTitle()
                              : QStringLiteral("提示"));
    if (loaded.isEmpty()) {
        QVERIFY(noCard(w));
    } else {
        QCOMPARE(w.currentCard(), loaded);
        QVERIFY(w.CmdAdd->isEnabled());
        QCOMPARE(w.CmdCancel->isEnabled(), loaded == "8001");
    }
    // Polling goes on after the prompt, and the reader's answer was taken.
    QVERIFY(w.Timer1->isPolling());
    VERIFY_BOXES(boxes);
}

void TestCardFingerEdit::typedEntry()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addCards(t.db());
    // Typed entry depends on the roles in this setting; the test empties it at the end and expects
    // the same button to refuse.
    SaveSystemSetup(cards::InputCardRolesMain, cards::InputCardRolesSub, QString::number(TestVenue::CashierRole));
    ScriptedBoxes boxes;
    frmCard_Finger_Edit w;
    PassWordPrompt prompt(w);

    // Quotes are refused before any look-up.
    boxes.answerText("8001' OR '1'='1").answer(box::vbOK);
    w.CmdInputCard->click();
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("请输入会员卡号："), QStringLiteral("非法会员卡!")}));
    boxes.clear();
    // A typed card's password is asked.
    prompt.answers = {"abc"};
    // Only the number is queued, since a successful load shows no further box.
    boxes.answerText("8001");
    w.CmdInputCard->click();
    QCOMPARE(prompt.asked, 1);
    QCOMPARE(w.currentCard(), QStringLiteral("8001"));
    QVERIFY(w.Timer1->isPolling());

    // What is typed is bound, never part of the statement.
    boxes.answerText("8001 OR 1=1").answer(box::vbOK);
    // This text has no quote, so it passes the first check and reaches the look-up, where it
    // matches no card. The refusal also drops 8001, which was on show.
    w.CmdInputCard->click();
    QCOMPARE(boxes.last().text, QStringLiteral("非法卡！"));
    QVERIFY(noCard(w));

    SaveSystemSetup(cards::InputCardRolesMain, cards::InputCardRolesSub, QString());
    // Only an OK is queued: the refusal comes before the box that asks for a number.
    boxes.answer(box::vbOK);
    w.CmdInputCard->click();
    QCOMPARE(boxes.last().text, QStringLiteral("本系统设置不允许使用手工录入贵宾卡号"));
    VERIFY_BOXES(boxes);
}

void TestCardFingerEdit::enrolAndDelete()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addCards(t.db());
    addFinger(t.db(), "8001", "OLD", "2026-12-01 10:00:00", QStringLiteral("Emp"));  // not a card's
    ScriptedBoxes boxes;
    frmCard_Finger_Edit w;
    present(t.db(), w, "CHIP-8002");
    QCOMPARE(w.Text1->toPlainText(), QStringLiteral("\n 卡号：8002    持卡人：李四\n\n 该卡未登记指纹"));
    QVERIFY(w.CmdAdd->isEnabled() && !w.CmdCancel->isEnabled());

    // Declined: the fingerprint dialog is not opened.
    boxes.answer(box::vbNo);
    // No reader script is armed, so a dialog opening here would have nothing to close it.
    w.CmdAdd->click();
    QCOMPARE(boxes.last().text, QStringLiteral("是否要该卡的新登记指纹？"));
    QCOMPARE(boxes.last().style, int(box::vbYesNo | box::vbQuestion | box::vbDefaultButton1));
    QCOMPARE(ScriptedEngine::last, nullptr);

    // Two fingers, stored in turn and listed from 1 in enrolment order.
    for (const char* finger : {"F1", "F2"}) {
        // The answer and the reader script must both be in place before the click, which returns
        // only when the dialog has closed.
        boxes.answer(box::vbYes);
        enrolFinger(finger);
        w.CmdAdd->click();
        // Enrolment leaves the mode at -1; identifying a card leaves it at 0.
        QCOMPARE(cards::FingerMode(), -1);
    }
    const db::RecordSet rows = fingerRows(t.db());
    QCOMPARE(rows.size(), 3);
    // Row 0 is the Emp row added at the start, so i serves as both row index and finger number:
    // row 1 holds F1, row 2 holds F2.
    for (int i = 1; i <= 2; ++i) {
        QCOMPARE(rows.at(i).text("ItemType"), QStringLiteral("Card"));
        QCOMPARE(rows.at(i).text("ItemValue"), QStringLiteral("8002"));
        QCOMPARE(rows.at(i).text("FingerStr"), QStringLiteral("F%1").arg(i));
        QCOMPARE(rows.at(i).text("UserCode"), CurUserCode);
        QVERIFY(!rows.at(i).isNull("ModiTime"));
    }
    // The first 19 characters of a stored time run to the seconds, as in "2026-12-01 10:00:00",
    // dropping any fraction.
    QCOMPARE(w.Text1->toPlainText(),
             QStringLiteral("\n 卡号：8002    持卡人：李四\n\n 该卡登记了2枚指纹，如下：\n"
                            "\n 1、%1 于 %2 登记\n\n 2、%1 于 %3 登记")
                 .arg(CurUserCode, rows.at(1).text("ModiTime").left(19), rows.at(2).text("ModiTime").left(19)));
    QVERIFY(w.CmdCancel->isEnabled());

    // A finger stored for another card is refused inside the dialog; the
    // cashier gives up and nothing is written.
    t.db().exec("UPDATE Cards SET PassWord = NULL WHERE CardNo = '8001'");
    // Its password was just set to NULL, so 8001 loads without a prompt; this test installs no
    // PassWordPrompt.
    present(t.db(), w, "CHIP-8001");
    QCOMPARE(w.currentCard(), QStringLiteral("8001"));
    boxes.answer(box::vbYes).answer(box::vbOK);
    atReader([](ScriptedEngine& e, frmFinger& d) {
        for (int i = 0; i < 3; ++i) e.press("F2");
        // The refusal leaves the dialog open for another try, so it has to be closed or the click
        // would never return.
        d.close();
    });
    w.CmdAdd->click();
    QCOMPARE(boxes.last().text, QStringLiteral("该指纹已被 8002 登记，请重新登记！"));
    QCOMPARE(fingerRows(t.db()).size(), 3);
    QCOMPARE(w.Text1->toPlainText(), QStringLiteral("\n 卡号：8001    持卡人：张三\n\n 该卡未登记指纹"));

    // Deleting takes every fingerprint of the card at once, and only its.
    present(t.db(), w, "CHIP-8002");
    boxes.answer(box::vbNo);
    w.CmdCancel->click();
    QCOMPARE(boxes.last().text, QStringLiteral("是否要删除该卡的所有指纹？"));
    QCOMPARE(fingerRows(t.db()).size(), 3);
    // Gives another card a fingerprint just before the deletion. Of four rows, F1 and F2 go, while
    // the Emp row and F3 remain.
    addFinger(t.db(), "8001", "F3", "2026-12-01 10:00:00");
    boxes.answer(box::vbYes);
    w.CmdCancel->click();
    const db::RecordSet left = fingerRows(t.db());
    QCOMPARE(left.size(), 2);
    QCOMPARE(left.at(0).text("FingerStr"), QStringLiteral("OLD"));
    QCOMPARE(left.at(1).text("FingerStr"), QStringLiteral("F3"));
    // Deletion keeps the card loaded, so it can be enrolled again straight away.
    QCOMPARE(w.currentCard(), QStringLiteral("8002"));
    QCOMPARE(w.Text1->toPlainText(), QStringLiteral("\n 卡号：8002    持卡人：李四\n\n 该卡未登记指纹"));
    QVERIFY(w.CmdAdd->isEnabled() && !w.CmdCancel->isEnabled());

    // Without a fingerprint dialog, an earlier result is never stored.
    mainwin::RegisterTaskWindow(QStringLiteral("frmFinger"), {});
    // A leftover result that no dialog will overwrite. If the editor trusted it, a third row would
    // appear.
    cards::FingerResult() = QStringLiteral("8001");
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.CmdAdd->click();
    QCOMPARE(boxes.last().text, mainwin::NotOpenYet);
    QCOMPARE(fingerRows(t.db()).size(), 2);
    VERIFY_BOXES(boxes);
}

void TestCardFingerEdit::identifyByFinger()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addCards(t.db());
    cardvenue::addCard(t.db(), "8003", "01", "0", "0", {{"PauseTime", "2026-11-01 10:00:00"}});
    // F2 is stored before F1 but has the later time, so a listing in storage order would fail the
    // comparison below.
    addFinger(t.db(), "8001", "F2", "2026-12-02 10:00:00");
    addFinger(t.db(), "8001", "F1", "2026-12-01 10:00:00");
    addFinger(t.db(), "8003", "F3", "2026-12-01 10:00:00");
    ScriptedBoxes boxes;
    frmCard_Finger_Edit w;
    // Installed so that the count of zero means something: 8001 does have a password, and typing
    // its number would ask for it.
    PassWordPrompt prompt(w);

    // Identified by a stored fingerprint: no password, fingerprints listed
    // by enrolment time.
    atReader([](ScriptedEngine& e, frmFinger&) { e.press("F2"); });
    w.CmdFinger->click();
    QCOMPARE(cards::FingerMode(), 0);
    QCOMPARE(prompt.asked, 0);
    QCOMPARE(w.currentCard(), QStringLiteral("8001"));
    QCOMPARE(w.Text1->toPlainText(), QStringLiteral("\n 卡号：8001    持卡人：张三\n\n 该卡登记了2枚指纹，如下：\n"
                                                    "\n 1、102 于 2026-12-01 10:00:00 登记\n"
                                                    "\n 2、102 于 2026-12-02 10:00:00 登记"));
    QVERIFY(w.CmdCancel->isEnabled());

    // Closed without a match: the card shown stays.
    atReader([](ScriptedEngine&, frmFinger& d) { d.close(); });
    // Nothing is queued for the boxes, as giving up is silent.
    w.CmdFinger->click();
    QCOMPARE(w.currentCard(), QStringLiteral("8001"));

    // A paused card is refused even by its fingerprint.
    boxes.answer(box::vbOK);
    atReader([](ScriptedEngine& e, frmFinger&) { e.press("F3"); });
    w.CmdFinger->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("8003 已暂停使用，不可以使用")});
    // Unlike closing the dialog, a refusal clears the 8001 that was on show.
    QVERIFY(noCard(w));
    VERIFY_BOXES(boxes);
}

// The generated moc file is included after this because the Q_OBJECT class is defined in a source
// file, not a header.
QTEST_MAIN(TestCardFingerEdit)
#include "tst_cardfingeredit.moc"
