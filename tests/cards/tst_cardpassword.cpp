// The password prompt: prompt in, trimmed password out, empty whenever it
// is left other than by confirming a password.
#include "cards/CardDialogVars.h"
#include "cards/windows/frmCard_Input_PassWord.h"
#include "mainwin/TaskWindows.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// Drives the modal password prompt the way a user would, through its text box, its buttons and its
// close box. cards::InputPassWord() is one shared string used in both directions: it holds the
// prompt before the window opens and the answer after it closes. Because opening blocks the
// caller, each test first queues a zero timer whose handler runs inside the dialog's own event
// loop and works the window from there.
class TestCardPassword : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void promptEachTime();
};

// Steps: "type:<text>", "enter", "esc", "ok", "cancel", "close".
void TestCardPassword::answers_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("result");
    QTest::newRow("blanks around, kept inside") << QStringList{"type:  se cret ", "ok"} << "se cret";
    QTest::newRow("enter confirms") << QStringList{"type:abc", "enter"} << "abc";
    // Enter on an empty box is ignored, whereas the OK button accepts one, as the next row shows.
    QTest::newRow("enter on an empty box waits") << QStringList{"enter", "type:abc", "enter"} << "abc";
    QTest::newRow("confirmed empty") << QStringList{"ok"} << "";
    QTest::newRow("blanks only") << QStringList{"type:   ", "ok"} << "";
    // The result is xyz and not abcxyz, since escape clears what was typed before it.
    QTest::newRow("escape empties, stays open") << QStringList{"type:abc", "esc", "type:xyz", "ok"} << "xyz";
    QTest::newRow("escape, then confirmed") << QStringList{"type:abc", "esc", "ok"} << "";
    QTest::newRow("cancelled") << QStringList{"type:abc", "cancel"} << "";
    QTest::newRow("close box") << QStringList{"type:abc", "close"} << "";
}

void TestCardPassword::answers()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, result);
    // A failed QVERIFY inside the handler leaves only the handler, so this flag shows afterwards
    // that it did find the window.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<frmCard_Input_PassWord*>(QApplication::activeModalWidget());
        QVERIFY(w);
        seen = true;
        QCOMPARE(w->Label1->text(), QStringLiteral("请输入密码:"));
        QVERIFY(cards::InputPassWord().isEmpty()); // the prompt is not an answer
        for (const QString& step : steps) {
            if (step.startsWith("type:")) {
                // Cuts off "type:" alone, so blanks at the start of the text are really typed.
                QTest::keyClicks(w->Text1, step.mid(5));
            } else if (step == "enter" || step == "esc") {
                // Has to be read before the key press: enter on a filled box confirms, and only
                // enter on an empty one must leave the window open.
                const bool wasEmpty = w->Text1->text().isEmpty();
                QTest::keyClick(w->Text1, step == "enter" ? Qt::Key_Return : Qt::Key_Escape);
                if (step == "esc" || wasEmpty) {
                    QVERIFY(w->isVisible());
                    QVERIFY(w->Text1->text().isEmpty());
                }
            } else if (step == "ok") {
                w->Command1->click();
            } else if (step == "cancel") {
                w->Command2->click();
            } else {
                w->close();
            }
        }
        if (w->isVisible()) w->reject(); // a failed check above must not leave it open
    });
    // Returns only once the window is closed; the timer queued above does the closing.
    QCOMPARE(cards::InputCardPassWord(QStringLiteral("请输入密码:")), result);
    QVERIFY(seen);
    QCOMPARE(cards::InputPassWord(), result);
}

// Each opening shows the prompt set just before it, never the last answer;
// by name it serves callers that set InputPassWord themselves.
void TestCardPassword::promptEachTime()
{
    // Needed before OpenTaskWindow below can find the window by its name.
    cards::RegisterPassWordWindow();
    QStringList prompts;
    auto answer = [&](const QString& typed) {
        // typed is copied because the handler runs after answer() has returned; prompts belongs to
        // the test function, which is still waiting then.
        QTimer::singleShot(0, [&prompts, typed] {
            auto* w = qobject_cast<frmCard_Input_PassWord*>(QApplication::activeModalWidget());
            QVERIFY(w);
            prompts << w->Label1->text();
            QTest::keyClicks(w->Text1, typed);
            w->Command1->click();
        });
    };
    answer("old");
    QCOMPARE(cards::InputCardPassWord(QStringLiteral("请输入原密码:")), QStringLiteral("old"));
    answer("new");
    // Overwrites "old", which the first opening left in the shared string.
    cards::InputPassWord() = QStringLiteral("请输入新密码:");
    QVERIFY(mainwin::OpenTaskWindow(QStringLiteral("frmCard_Input_PassWord")));
    QCOMPARE(cards::InputPassWord(), QStringLiteral("new"));
    QCOMPARE(prompts, (QStringList{"请输入原密码:", "请输入新密码:"}));
}

QTEST_MAIN(TestCardPassword)
#include "tst_cardpassword.moc"
