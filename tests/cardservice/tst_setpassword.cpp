// The card password window offscreen, on both engines: the card from the
// reader with its refusals, manual entry by number or phone (the setting,
// the supervisor, several cards of one phone), setting, changing and
// clearing with the old password's three tries, and two workstations: a
// password changed by another one meanwhile is never overwritten.
#include "CardReader.h"
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "cardservice/CardPassWord.h"
#include "cardservice/windows/frmCard_SetPassWord.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"

#include <QLabel>
#include <QPushButton>
#include <QQueue>
#include <QTimer>
#include <QtTest>

using namespace cardservice;

namespace {

// Drives frmCard_SetPassWord with its dialogs replaced by scripted answers, then compares the
// messages in order, the two labels and the PassWord left in the Cards table. Venue seeds the
// cards and Window opens the form with its prompt hooks set. A card gets into the form either
// through present(), which answers the form's read request and runs its timer slot, or through
// Command2_Click for manual entry; Command1_Click then sets a password and Command3_Click clears
// it. PassValue lives outside these objects and carries text to and from the card search, so it
// has to be emptied between rows.
const QString ManualRoles = QStringLiteral("贵宾卡读卡确认时,允许手工录入卡号的角色代码列表");

// Issued cards 2001 (password "abc", phone 13900000001), 2002 and 2003
// (no password, sharing phone 13900000002), 2006 (phone "2004"); 2004 not
// issued (ReplDay Null), 2005 issued with an empty ReplDay, 2007 lost.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        // A value left by an earlier row would otherwise still be here when manualEntry checks
        // that the window leaves PassValue empty.
        PassValue.clear();
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), "2001", "01", "100", "0", {{"PassWord", "abc"}, {"Tele", "13900000001"}});
        cardvenue::addCard(db(), "2002", "01", "100", "0", {{"Tele", "13900000002"}});
        cardvenue::addCard(db(), "2003", "01", "100", "0", {{"Tele", "13900000002"}, {"PassWord", ""}});
        cardvenue::addCard(db(), "2004", "01", "100", "0", {{"ReplDay", QVariant()}, {"Tele", "13900000004"}});
        cardvenue::addCard(db(), "2005", "01", "100", "0", {{"ReplDay", ""}});
        // The phone of 2006 is the number of the unissued card 2004. Typing 2004 by hand therefore
        // shows whether the entry stops at the unissued card or goes on to look for a phone.
        cardvenue::addCard(db(), "2006", "01", "100", "0", {{"Tele", "2004"}});
        cardvenue::addCard(db(), "2007", "01", "100", "0", {{"LostDate", "2026-01-02 10:00:00"}});
        // Role 1 is the cashier's, so manual entry needs no supervisor unless a test puts another
        // list in its place.
        setting(QStringLiteral("1"));
    }
    db::Database& db() { return t.db(); }
    // Deletes before inserting, so that a second call replaces the list instead of adding a second
    // row; manualEntry calls it again after the constructor has.
    void setting(const QString& value)
    {
        db().exec("DELETE FROM System_Setup WHERE Main_Item = '收银' AND Sub_Item = ?", {ManualRoles});
        db().exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', ?, ?)",
                  {ManualRoles, value});
    }
    QVariant passWord(const char* card)
    {
        return db().scalar("SELECT PassWord FROM Cards WHERE CardNo = ?", {QString::fromLatin1(card)});
    }
    // Must stay declared before v: members are built in declaration order and v is built on the
    // database that t shares. Destruction runs the other way round, so t outlives v.
    TestDb t;
    PricedVenue v;
};

// The window with its password prompts answered from a queue; an
// unexpected prompt is recorded and cancelled.
struct Window {
    frmCard_SetPassWord w;
    // Taken from the front, one for each prompt. setAndClear checks that none is left over, which
    // would mean that the window stopped asking too early.
    QQueue<QString> answers;
    QStringList prompts;
    QString affirmed;
    // Tells a supervisor dialog that was closed with an empty answer from one that never opened;
    // the answer alone can't show the difference.
    bool affirmAsked = false;
    Window()
    {
        // With the queue empty the hook returns an empty string, which the window takes as a
        // cancelled prompt, so an unplanned prompt can't hang the test.
        w.AskPassWord = [this](const QString& prompt) {
            prompts << prompt;
            return answers.isEmpty() ? QString() : answers.dequeue();
        };
        w.Affirm = [this] {
            affirmAsked = true;
            return affirmed;
        };
        // Reading starts after both hooks are set, so a card that arrives from now on meets the
        // scripted dialogs.
        w.StartReadCard();
    }
    // Puts the chip in as the reader's answer for this computer and request type, then calls the
    // timer slot directly, so the test doesn't wait for polling. A failed QVERIFY here returns
    // from present() only; the calling test runs on.
    void present(Venue& v, const QString& chip)
    {
        QVERIFY(cardreader::presentCard(v.db(), ReadComputerName(), chip, QStringLiteral("设置密码")) > 0);
        w.Timer1_Timer();
    }
    // Card number, a bar, then the password flag: "2001|有" has a password, "2002|无" has none, and
    // a lone "|" means that no card is shown.
    QString shown() const { return w.Label3->text() + u'|' + w.Label4->text(); }
    // False as soon as one button is off, so a false result doesn't prove that both are;
    // fromReader checks them one by one at the start.
    bool commandsOn() const { return w.Command1->isEnabled() && w.Command3->isEnabled(); }
};

// Registers a sibling window for one test.
struct StandIn {
    QString name;
    StandIn(const QString& n, std::function<void()> body) : name(n) { mainwin::RegisterTaskWindow(n, std::move(body)); }
    // Registers an empty body over the test's lambda, which refers to locals of that test and must
    // not be called once they are gone. For the same reason a StandIn is declared after the
    // variables its body uses.
    ~StandIn() { mainwin::RegisterTaskWindow(name, {}); }
};

} // namespace

class TestSetPassWord : public QObject {
    Q_OBJECT
private slots:
    // Cards from the reader: shown with their password flag; a refused
    // card keeps the card shown before, an unknown chip clears it.
    void fromReader_data() { ENGINE_DATA(); }
    void fromReader()
    {
        QFETCH(QString, engine);
        Venue v(engine);
        ScriptedBoxes boxes;
        Window win;
        QCOMPARE(win.shown(), QStringLiteral("|"));
        QVERIFY(!win.w.Command1->isEnabled() && !win.w.Command3->isEnabled());
        // The window's request must already be stored with the same type text that present()
        // passes on with the chip.
        QCOMPARE(v.db().scalar("SELECT RequestType FROM Request_Affirm WHERE ID = ?", {win.w.Request->requestId()})
                     .toString(),
                 QStringLiteral("设置密码"));

        win.present(v, "CHIP-2001");
        QCOMPARE(win.shown(), QStringLiteral("2001|有"));
        QVERIFY(win.commandsOn());
        // Both answers are queued before the cards are presented, because each refusal box opens
        // inside present() and has to find its answer there.
        boxes.answer(box::vbOK).answer(box::vbOK);
        win.present(v, "CHIP-2004");
        win.present(v, "CHIP-2007");
        QCOMPARE(boxes.texts(), (QStringList{"此卡并未发行,不可以设置密码!", "此卡已挂失,不可以设置密码!"}));
        QCOMPARE(boxes.last().title, QStringLiteral("设置贵宾卡使用密码"));
        QCOMPARE(win.shown(), QStringLiteral("2001|有"));
        // An empty ReplDay counts as issued at the reader; an empty password
        // as none.
        win.present(v, "CHIP-2005");
        QCOMPARE(win.shown(), QStringLiteral("2005|无"));
        win.present(v, "CHIP-2003");
        QCOMPARE(win.shown(), QStringLiteral("2003|无"));
        boxes.answer(box::vbOK);
        win.present(v, "CHIP-NONE");
        QCOMPARE(boxes.texts().last(), QStringLiteral("此卡不存在"));
        QCOMPARE(win.shown(), QStringLiteral("|"));
        QVERIFY(!win.w.Command1->isEnabled());
        // Each answer was taken and the request is ready for the next card.
        QVERIFY(v.db().scalar("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {win.w.Request->requestId()})
                    .isNull());
        VERIFY_BOXES(boxes);
    }

    void manualEntry_data()
    {
        // Two markers run through these rows: "-" means that a dialog must not open at all, while
        // an empty string means that it opens and is closed without an answer.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("roles");     // the setting
        QTest::addColumn<QString>("typed");     // the input box's answer
        QTest::addColumn<QString>("affirmed");  // the supervisor dialog's answer; "-": not asked
        QTest::addColumn<QString>("chosen");    // the card search's answer; "-": not opened
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("shown");
        for (const QString& e : TestDb::engines()) {
            // A setting of blanks names no role, and the refusal comes before the input box:
            // nothing is typed in this row.
            TestDb::newRow(e, "not allowed") << " " << "-" << "-" << "-"
                                             << QStringList{"本系统设置不允许使用手工录入贵宾卡号"} << "|";
            // Blanks alone count as a cancelled box and stop without a message.
            TestDb::newRow(e, "cancelled") << "1" << "  " << "-" << "-" << QStringList{} << "|";
            // A quote or a percent sign gets its own message, "非法会员卡!", different from the "非法卡！"
            // of a number that is not found.
            TestDb::newRow(e, "quote refused") << "1" << "20'01" << "-" << "-" << QStringList{"非法会员卡!"} << "|";
            TestDb::newRow(e, "percent refused") << "1" << "20%" << "-" << "-" << QStringList{"非法会员卡!"} << "|";
            TestDb::newRow(e, "by number") << "1" << "2001" << "-" << "-" << QStringList{} << "2001|有";
            TestDb::newRow(e, "by phone of one card") << "1" << "13900000001" << "-" << "-" << QStringList{}
                                                      << "2001|有";
            // An unissued card's number is tried as a phone.
            TestDb::newRow(e, "unissued number is a phone") << "1" << "2004" << "-" << "-" << QStringList{}
                                                            << "2006|无";
            // The same card 2005 is accepted from the reader in fromReader. Manual entry doesn't
            // find a card whose ReplDay is an empty string.
            TestDb::newRow(e, "empty issue date not found") << "1" << "2005" << "-" << "-"
                                                            << QStringList{"非法卡！"} << "|";
            TestDb::newRow(e, "unknown") << "1" << "777" << "-" << "-" << QStringList{"非法卡！"} << "|";
            TestDb::newRow(e, "lost") << "1" << "2007" << "-" << "-" << QStringList{"此卡已挂失,不可以设置密码!"}
                                      << "|";
            TestDb::newRow(e, "phone of several, chosen") << "1" << "13900000002" << "-" << "2003" << QStringList{}
                                                          << "2003|无";
            TestDb::newRow(e, "phone of several, closed") << "1" << "13900000002" << "-" << "" << QStringList{}
                                                          << "|";
            // The cashier's role (1) is not in the list: a supervisor's is.
            TestDb::newRow(e, "supervisor closed") << "2" << "2001" << "" << "-" << QStringList{} << "|";
            // The dialog returns a person's code, and that person's role is checked against the
            // list as well: the cashier's role 1 is not in "2", so confirming as the cashier is
            // refused.
            TestDb::newRow(e, "supervisor without the role") << "2" << "2001" << TestVenue::CashierCode << "-"
                                                             << QStringList{"你无确认的权限"} << "|";
            TestDb::newRow(e, "supervisor with the role") << "2" << "2001" << TestVenue::SupervisorCode << "-"
                                                          << QStringList{} << "2001|有";
        }
    }
    void manualEntry()
    {
        QFETCH(QString, engine);
        QFETCH(QString, roles);
        QFETCH(QString, typed);
        QFETCH(QString, affirmed);
        QFETCH(QString, chosen);
        QFETCH(QStringList, messages);
        QFETCH(QString, shown);
        Venue v(engine);
        // Set before the window is made, so the window can't have met the default list first.
        v.setting(roles);
        ScriptedBoxes boxes;
        if (typed != "-") boxes.answerText(typed);
        for (int i = 0; i < messages.size(); ++i) boxes.answer(box::vbOK);
        QString searchPreset = QStringLiteral("-");
        StandIn search(QStringLiteral("frmCard_QuerySelect"), [&] {
            // PassValue works in both directions here: the window leaves the search text in it,
            // and the search leaves the chosen card number in the same place, or an empty string
            // when it is closed.
            searchPreset = PassValue;
            PassValue = chosen;
        });
        Window win;
        win.affirmed = affirmed;
        win.w.Command2_Click();
        QStringList seen = boxes.texts();
        // The input box is recorded with the message boxes. Its prompt is taken off first, so that
        // what remains can be compared with the row's messages.
        if (typed != "-") QCOMPARE(seen.takeFirst(), QStringLiteral("请输入会员卡号或联系电话："));
        QCOMPARE(seen, messages);
        QCOMPARE(win.shown(), shown);
        QCOMPARE(win.affirmAsked, affirmed != "-");
        // For the shared phone the search must open with "Tel:13900000002"; in the other rows the
        // marker must still be "-", which proves that the search stayed shut.
        QCOMPARE(searchPreset, chosen == "-" ? QStringLiteral("-") : QStringLiteral("Tel:") + typed);
        QVERIFY(PassValue.isEmpty());
        QVERIFY(win.w.Timer1().isActive()); // polling again after the input box
        VERIFY_BOXES(boxes);
    }

    void setAndClear_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("clear");       // "清除密码", else "设置密码"
        QTest::addColumn<int>("question");     // answer to the clearing question; 0: not asked
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("stored");   // PassWord afterwards ("null")
        QTest::addColumn<bool>("stillShown");
        const QString oldP = QStringLiteral("请输入原密码:");
        const QString wrong = QStringLiteral("原密码不对请重新输入");
        for (const QString& e : TestDb::engines()) {
            // A card without a password skips the old-password prompt, so two answers do: the new
            // password and its repeat. A card that has one needs three.
            TestDb::newRow(e, "set without password") << "2002" << false << 0 << QStringList{"n1", "n1"}
                                                      << QStringList{"密码修改成功!"} << "n1" << false;
            TestDb::newRow(e, "change") << "2001" << false << 0 << QStringList{"abc", "n1", "n1"}
                                        << QStringList{"密码修改成功!"} << "n1" << false;
            // Exact comparison: letter case counts; the third try may hit.
            TestDb::newRow(e, "right on the third try") << "2001" << false << 0
                                                        << QStringList{"ABC", "x", "abc", "it's", "it's"}
                                                        << QStringList{wrong, wrong, "密码修改成功!"} << "it's"
                                                        << false;
            // Three wrong tries give four boxes, one for each try and then the final notice. The
            // card is taken off the window, so it must be read again before another attempt.
            TestDb::newRow(e, "three wrong") << "2001" << false << 0 << QStringList{"x", "y", "z"}
                                             << QStringList{wrong, wrong, wrong, "输入错误已超过三次,请重新刷卡!"}
                                             << "abc" << false;
            // Cancelling the old or the new password stops quietly and keeps the card shown,
            // unlike running out of tries.
            TestDb::newRow(e, "old cancelled") << "2001" << false << 0 << QStringList{""} << QStringList{} << "abc"
                                               << true;
            TestDb::newRow(e, "new cancelled") << "2001" << false << 0 << QStringList{"abc", ""} << QStringList{}
                                               << "abc" << true;
            TestDb::newRow(e, "confirmation differs") << "2001" << false << 0 << QStringList{"abc", "n1", "n2"}
                                                      << QStringList{"确认密码错误!"} << "abc" << true;
            // A cancelled repeat is not a quiet stop: the empty text is compared with "n1" and
            // reported as a wrong confirmation, and PassWord stays NULL.
            TestDb::newRow(e, "confirmation cancelled") << "2002" << false << 0 << QStringList{"n1", ""}
                                                        << QStringList{"确认密码错误!"} << "null" << true;
            TestDb::newRow(e, "clear without password") << "2002" << true << 0 << QStringList{}
                                                        << QStringList{"该卡并未设置密码,无须清除!"} << "null"
                                                        << true;
            TestDb::newRow(e, "clear declined") << "2001" << true << int(box::vbNo) << QStringList{}
                                                << QStringList{"是否要清除该卡的密码?"} << "abc" << true;
            // Clearing stores NULL, not an empty string; rowsOf prints it as "null".
            TestDb::newRow(e, "clear") << "2001" << true << int(box::vbYes) << QStringList{"abc"}
                                       << QStringList{"是否要清除该卡的密码?", "密码清除成功!"} << "null" << false;
            TestDb::newRow(e, "clear, three wrong") << "2001" << true << int(box::vbYes) << QStringList{"1", "2", "3"}
                                                    << QStringList{"是否要清除该卡的密码?", wrong, wrong, wrong,
                                                                   "输入错误已超过三次,请重新刷卡!"}
                                                    << "abc" << false;
        }
    }
    void setAndClear()
    {
        QFETCH(QString, engine);
        QFETCH(QString, card);
        QFETCH(bool, clear);
        QFETCH(int, question);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, messages);
        QFETCH(QString, stored);
        QFETCH(bool, stillShown);
        Venue v(engine);
        Window win;
        win.present(v, QStringLiteral("CHIP-") + card);
        const QString before = win.shown();
        ScriptedBoxes boxes;
        // The clearing question gets the row's Yes or No, every other box an OK. Answers are used
        // in the order queued, so the row must list its messages in the order they appear.
        for (const QString& m : messages)
            boxes.answer(m == QStringLiteral("是否要清除该卡的密码?") ? question : int(box::vbOK));
        for (const QString& a : answers) win.answers.enqueue(a);
        clear ? win.w.Command3_Click() : win.w.Command1_Click();
        QCOMPARE(boxes.texts(), messages);
        if (question) QCOMPARE(boxes.shown().first().defaultButton(), 1);
        QVERIFY(win.answers.isEmpty());
        QCOMPARE(TestDb::rowsOf(v.db(), "SELECT PassWord FROM Cards WHERE CardNo = ?", {card}), QStringList{stored});
        QCOMPARE(win.shown(), stillShown ? before : QStringLiteral("|"));
        QCOMPARE(win.commandsOn(), stillShown);
        VERIFY_BOXES(boxes);
    }

    // The card's row gone before its old password is confirmed.
    void cardGone_data() { ENGINE_DATA(); }
    void cardGone()
    {
        QFETCH(QString, engine);
        Venue v(engine);
        Window win;
        win.present(v, "CHIP-2001");
        // Deleted after the card was read, so the window still shows 2001 and its buttons still
        // work on a row that no longer exists.
        v.db().exec("DELETE FROM Cards WHERE CardNo = '2001'");
        ScriptedBoxes boxes;
        // One OK for the failed setting, then Yes and OK for the clearing, whose question comes
        // before the missing row is noticed.
        boxes.answer(box::vbOK).answer(box::vbYes).answer(box::vbOK);
        win.w.Command1_Click();
        win.w.Command3_Click();
        QCOMPARE(boxes.texts(), (QStringList{"出现错误,未能找到该卡的信息!", "是否要清除该卡的密码?",
                                             "出现错误,未能找到该卡的信息!"}));
        QVERIFY(win.prompts.isEmpty());
        VERIFY_BOXES(boxes);
    }

    // Another workstation changes the password while this one's prompts are
    // open: the write finds the password it confirmed gone and leaves the
    // other's in place.
    void changedMeanwhile_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QStringList>("answers");
        for (const QString& e : TestDb::engines()) {
            // The other write lands on the last prompt: in this row after "abc" was accepted, in
            // the clearing row while "abc" itself is being entered. Clearing must thus compare
            // with the password read before the prompt, or it would report a wrong password
            // instead of a changed one.
            TestDb::newRow(e, "change") << "2001" << false << QStringList{"abc", "n1", "n1"};
            TestDb::newRow(e, "set a card without one") << "2002" << false << QStringList{"n1", "n1"};
            TestDb::newRow(e, "clear") << "2001" << true << QStringList{"abc"};
        }
    }
    void changedMeanwhile()
    {
        QFETCH(QString, engine);
        QFETCH(QString, card);
        QFETCH(bool, clear);
        QFETCH(QStringList, answers);
        Venue v(engine);
        const std::unique_ptr<db::Database> other = v.t.openAnother();
        Window win;
        win.present(v, QStringLiteral("CHIP-") + card);
        QQueue<QString> queue;
        queue.append(answers);
        // Replaces the hook that Window installed. The window may hold no lock on the card while
        // it prompts, since the other connection's UPDATE has to go through at this very moment on
        // both engines.
        win.w.AskPassWord = [&](const QString&) {
            const QString a = queue.dequeue();
            if (queue.isEmpty())
                other->exec("UPDATE Cards SET PassWord = 'theirs' WHERE CardNo = ?", {card});
            return a;
        };
        ScriptedBoxes boxes;
        if (clear) boxes.answer(box::vbYes);
        boxes.answer(box::vbOK);
        clear ? win.w.Command3_Click() : win.w.Command1_Click();
        // Only the last box is compared, because clearing shows its question first.
        QCOMPARE(boxes.texts().last(), QStringLiteral("该卡密码已被更改,请重新刷卡!"));
        QCOMPARE(v.passWord(qPrintable(card)).toString(), QStringLiteral("theirs"));
        QCOMPARE(win.shown(), QStringLiteral("|"));
        VERIFY_BOXES(boxes);
    }
};

QTEST_MAIN(TestSetPassWord)
#include "tst_setpassword.moc"
