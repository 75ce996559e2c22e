#include "ScriptedBoxes.h"

#include <QTest>

using namespace box;

class TestBoxes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scriptedAnswersAndRecords();
    void unexpectedBoxFails();
    void skinnedClosedOtherwiseAnswersNothing();
};

void TestBoxes::scriptedAnswersAndRecords()
{
    ScriptedBoxes boxes;
    boxes.answer(vbNo).answerText("A01");
    QCOMPARE(MsgBox("继续吗？", vbYesNo | vbQuestion | vbDefaultButton2, "登录"), int(vbNo));
    QCOMPARE(InputBox("手牌号：", "查询"), QString("A01"));
    QCOMPARE(boxes.shown().size(), 2);
    const Request& q = boxes.shown().first();
    QCOMPARE(q.title, QString("登录"));
    QCOMPARE(q.iconOf(), int(vbQuestion));
    QCOMPARE(q.defaultButton(), 1);
    QCOMPARE(q.answers(), (QList<int>{vbYes, vbNo}));
    // An empty title is the application's.
    boxes.answer(vbOK);
    MsgBox("完成");
    QCOMPARE(boxes.last().title, applicationTitle());
    VERIFY_BOXES(boxes);
}

void TestBoxes::unexpectedBoxFails()
{
    ScriptedBoxes boxes;
    // Answered with the safe last button, and reported.
    QCOMPARE(MsgBox("删除？", vbYesNo), int(vbNo));
    QVERIFY(!boxes.verify());
    boxes.clear();
    boxes.answer(vbYes);
    QVERIFY(!boxes.verify()); // a queued answer left unused
}

// A skinned box closed by none of its buttons answers with the choice that
// does nothing, never with an earlier box's answer.
void TestBoxes::skinnedClosedOtherwiseAnswersNothing()
{
    ScriptedBoxes boxes;
    boxes.answer(vbYes).answer(0);
    ShowMessageBox("余额不足", "vbYesNo", "", "vbExclamation");
    QCOMPARE(MessageBoxAnswer, QString("6"));
    QCOMPARE(boxes.last().title, applicationTitle());
    QCOMPARE(boxes.last().buttonSet, QString("vbYesNo"));
    ShowMessageBox("再来", "vbYesNo", "提示信息", "vbExclamation");
    QCOMPARE(MessageBoxAnswer, QString("7"));
    VERIFY_BOXES(boxes);
}

QTEST_GUILESS_MAIN(TestBoxes)
#include "tst_boxes.moc"
