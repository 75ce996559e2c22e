// The in-house guest picker: the cashier's keys, the search for an account of
// type 1 in that room in normal stay, and its refusals.
#include "ScriptedBoxes.h"
#include "tst_hotel_venue.h"

#include "accounts/HandOver.h"
#include "accounts/windows/RegisterAccountWindows.h"
#include "accounts/windows/frmHMSHouse_Input.h"
#include "mainwin/TaskWindows.h"
#include "LoadedWait.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace accounts;

// The picker hands its choice over in the global HMSAcID: opening it sets 0, and only a confirmed
// search stores an account. The tests therefore plant old values there and read it after the
// dialog has closed.
class TestHotelPicker : public QObject {
    Q_OBJECT
private slots:
    void keysConfirmWithoutTheMouse_data() { ENGINE_DATA(); }
    void keysConfirmWithoutTheMouse();
    void search_data();
    void search();
    void eachOpeningStartsWithNone_data() { ENGINE_DATA(); }
    void eachOpeningStartsWithNone();
};

// Account number, Enter, room, Enter, Enter: confirmed. Enter in an empty box
// stays where it is.
void TestHotelPicker::keysConfirmWithoutTheMouse()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    HotelVenue v(t);
    ScriptedBoxes boxes;
    // A leftover value is planted first. Constructing the dialog must already clear it, before it
    // is shown, so that a caller never takes an older pick for a new one.
    HMSAcID = 77;
    frmHMSHouse_Input w;
    QCOMPARE(HMSAcID, qint64(0));
    w.show();
    // The window must be active, not merely visible, because the focus checks and the key presses
    // below depend on it.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("选择酒店客单"));
    QCOMPARE(w.Label1[0]->text(), QStringLiteral("客单号"));
    QCOMPARE(w.Label1[1]->text(), QStringLiteral("房间号"));
    QCOMPARE(w.Command1[0]->text(), QStringLiteral("确 认"));
    QCOMPARE(w.Command1[1]->text(), QStringLiteral("取 消"));
    QStringList rooms;
    for (int i = 0; i < w.ComHouse->count(); ++i) rooms << w.ComHouse->itemText(i);
    QCOMPARE(rooms, (QStringList{"8201", "8202", "8203", "8205", "8206"}));
    // No room is preselected. The later Enter in the empty room box depends on this, as does the
    // cashier having to name a room.
    QCOMPARE(w.ComHouse->currentText(), QString());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Text1));

    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Text1));
    QTest::keyClicks(w.Text1, "1011");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    // The room box is editable, so the focus may sit on the box or on its inner line edit. The
    // keys go to whichever has it.
    QWidget* room = QApplication::focusWidget();
    QVERIFY(room == w.ComHouse || room == w.ComHouse->lineEdit());
    QTest::keyClick(room, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), room);
    QTest::keyClicks(room, "8203");
    QTest::keyClick(room, Qt::Key_Return);
    // Enter in the filled room box only moves on to the confirm button; it takes one more Enter
    // there to start the search.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Command1[0]));
    QTest::keyClick(w.Command1[0], Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), kLoadedWaitMs);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(HMSAcID, qint64(venue::DemoHotelGroupGuest));
    VERIFY_BOXES(boxes);
}

void TestHotelPicker::search_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("room");
    QTest::addColumn<int>("found");      // 0: refused
    QTest::addColumn<QString>("refusal");
    const QString none = QStringLiteral("未找到相关的在住客人资料");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "guest in the room") << QString() << "1001" << "8201" << 1001 << QString();
        // The account is trimmed and compared as a number, so " 01001 " finds 1001.
        TestDb::newRow(e, "blanks and a leading zero") << QString() << " 01001 " << "8201" << 1001 << QString();
        // The room box takes typed text as well, so a room missing from its list is still searched
        // for and found.
        TestDb::newRow(e, "room not in the list")
            << "INSERT INTO HM_Accounts (AcID, AcType, HouseCode, Status) VALUES (1020, 1, '9901', 'N')" << "1020"
            << "9901" << 1020 << QString();
        TestDb::newRow(e, "no status") << "UPDATE HM_Accounts SET Status = NULL WHERE AcID = 1001" << "1001" << "8201"
                                       << 1001 << QString();
        TestDb::newRow(e, "no account number") << QString() << "  " << "8201" << 0 << "请输入客单号";
        TestDb::newRow(e, "account not a number") << QString() << "10a1" << "8201" << 0 << "客单号必须为数字格式";
        TestDb::newRow(e, "no room") << QString() << "1001" << " " << 0 << "房号不能为空";
        TestDb::newRow(e, "single quote in the room") << QString() << "1001" << "82'01" << 0 << "房号不能包括有引号";
        TestDb::newRow(e, "double quote in the room") << QString() << "1001" << "8201\"" << 0 << "房号不能包括有引号";
        TestDb::newRow(e, "another room") << QString() << "1001" << "8202" << 0 << none;
        // The room is not trimmed for the search: "8201 " matches no account, although a room of
        // blanks alone counts as empty above.
        TestDb::newRow(e, "trailing blank in the room") << QString() << "1001" << "8201 " << 0 << none;
        // 1001.5 passes the check for a number and fails only in the search, so the refusal is
        // "not found" and not the one about the format.
        TestDb::newRow(e, "fraction") << QString() << "1001.5" << "8201" << 0 << none;
        // This number exceeds the 32-bit range (2147483647). It must end as an ordinary "not
        // found" and must not wrap round to another account or raise a database error.
        TestDb::newRow(e, "beyond any account") << QString() << "99999999999" << "8201" << 0 << none;
        // The group account is given a room first, so that its type is the only thing that can
        // keep it from being found.
        TestDb::newRow(e, "not of type 1") << "UPDATE HM_Accounts SET HouseCode = '8206' WHERE AcID = 1010" << "1010"
                                           << "8206" << 0 << none;
        // Number, room and type all match here, so the account is found and then refused for its
        // status with a text of its own.
        TestDb::newRow(e, "checked out") << QString() << "1003" << "8205" << 0 << "该客单目前状态不允许操作!";
    }
}

// Confirming with what the cashier typed: found, the dialog closes with the
// account; refused, it says why and stays open with the entries.
void TestHotelPicker::search()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(QString, account);
    QFETCH(QString, room);
    QFETCH(int, found);
    QFETCH(QString, refusal);
    TestDb t(engine);
    HotelVenue v(t);
    if (!setup.isEmpty()) v.db().exec(setup);
    ScriptedBoxes boxes;
    frmHMSHouse_Input w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Text1->setText(account);
    w.ComHouse->setEditText(room);
    // The answer is queued before the click, since the refusal box opens while the click is being
    // handled.
    if (found == 0) boxes.answer(box::vbOK);
    w.Command1[0]->click();
    // A refused search leaves the 0 from the opening in place, so the caller sees the same value
    // as after a cancel.
    QCOMPARE(HMSAcID, qint64(found));
    if (found > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), kLoadedWaitMs);
        QCOMPARE(w.result(), int(QDialog::Accepted));
    } else {
        QCOMPARE(boxes.texts(), QStringList{refusal});
        QCOMPARE(boxes.last().title, QStringLiteral("选择酒店客单"));
        QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
        QVERIFY(w.isVisible());
        QCOMPARE(w.Text1->text(), account);
        QCOMPARE(w.ComHouse->currentText(), room);
    }
    VERIFY_BOXES(boxes);
}

// Opened by name as the checkout opens it: a confirmed pick, then a second
// opening cancelled (or closed with the close box) leaves 0.
void TestHotelPicker::eachOpeningStartsWithNone()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    HotelVenue v(t);
    ScriptedBoxes boxes;
    RegisterAccountWindows();
    QVERIFY(mainwin::TaskWindowAvailable("frmHMSHouse_Input"));
    // OpenTaskWindow does not return until the dialog closes, so the action is queued beforehand.
    // The zero timer fires inside the dialog's own event loop, when it is the active modal window.
    // Queued after the opening, it would never reach the dialog.
    const auto openAnd = [](const std::function<void(frmHMSHouse_Input&)>& act) {
        QTimer::singleShot(0, [act] {
            auto* w = qobject_cast<frmHMSHouse_Input*>(QApplication::activeModalWidget());
            QVERIFY(w);
            act(*w);
        });
        mainwin::OpenTaskWindow("frmHMSHouse_Input");
    };
    openAnd([](frmHMSHouse_Input& w) {
        w.Text1->setText("1002");
        // Index 1 is room 8202, the room of account 1002. It also shows that choosing from the
        // list works as typing does.
        w.ComHouse->setCurrentIndex(1);
        w.Command1[0]->click();
    });
    QCOMPARE(HMSAcID, qint64(venue::DemoHotelNameless));
    // HMSAcID still holds 1002 from the pick before, so the 0 expected afterwards proves that a
    // cancelled opening drops it.
    openAnd([](frmHMSHouse_Input& w) { w.Command1[1]->click(); });
    QCOMPARE(HMSAcID, qint64(0));
    // The cancel has already left 0, so a new value is needed to show that the close box clears it
    // too.
    HMSAcID = 5;
    openAnd([](frmHMSHouse_Input& w) { w.close(); });
    QCOMPARE(HMSAcID, qint64(0));
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestHotelPicker)
#include "tst_hotel_picker.moc"
