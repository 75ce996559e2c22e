// A box closed by none of its buttons answers with the choice that does
// nothing: the window it belongs to ended while it was up. An old answer
// (the skinned box's last 是), or 忽略 for a 中止重试忽略 box, would let a
// caller go on as if the cashier had chosen it.
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/MessageBox.h"
#include "ui/windows/WidgetBoxPresenter.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

class TestBoxClosed : public QObject {
    Q_OBJECT
private slots:
    void ownerEndsUnderTheBox_data();
    void ownerEndsUnderTheBox();
};

void TestBoxClosed::ownerEndsUnderTheBox_data()
{
    QTest::addColumn<bool>("skinned");
    QTest::addColumn<QString>("set"); // the skinned box's by name; a plain box's is its style
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::newRow("plain 确定") << false << QString() << int(box::vbOKOnly) << int(box::vbOK);
    QTest::newRow("plain 确定 取消") << false << QString() << int(box::vbOKCancel) << int(box::vbCancel);
    QTest::newRow("plain 是 否") << false << QString() << int(box::vbYesNo | box::vbDefaultButton1) << int(box::vbNo);
    QTest::newRow("plain 是 否 取消") << false << QString() << int(box::vbYesNoCancel) << int(box::vbCancel);
    QTest::newRow("plain 重试 取消") << false << QString() << int(box::vbRetryCancel) << int(box::vbCancel);
    QTest::newRow("plain 中止 重试 忽略") << false << QString() << int(box::vbAbortRetryIgnore) << int(box::vbAbort);
    QTest::newRow("skinned vbOKOnly") << true << "vbOKOnly" << 0 << int(box::vbOK);
    QTest::newRow("skinned vbOKCancel") << true << "vbOKCancel" << 0 << int(box::vbCancel);
    QTest::newRow("skinned vbYesNo") << true << "vbYesNo" << 0 << int(box::vbNo);
    QTest::newRow("skinned vbYesNoCancel") << true << "vbYesNoCancel" << 0 << int(box::vbCancel);
    QTest::newRow("skinned vbRetryCancel") << true << "vbRetryCancel" << 0 << int(box::vbCancel);
    QTest::newRow("skinned vbAbortRetryIgnore") << true << "vbAbortRetryIgnore" << 0 << int(box::vbAbort);
    QTest::newRow("skinned set not known") << true << "OK" << 0 << int(box::vbCancel);
}

void TestBoxClosed::ownerEndsUnderTheBox()
{
    QFETCH(bool, skinned);
    QFETCH(QString, set);
    QFETCH(int, style);
    QFETCH(int, answer);
    ui::WidgetBoxPresenter presenter;
    QPointer<QDialog> owner = new QDialog;
    owner->resize(400, 300);
    owner->show();
    QApplication::setActiveWindow(owner);
    QVERIFY(QTest::qWaitForWindowActive(owner, kLoadedWaitMs));

    // The box up over the owner, then the owner ends.
    bool boxSeen = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == owner || !modal->isVisible()) return;
        poll.stop();
        boxSeen = modal->parentWidget() == owner;
        delete owner.data();
    });
    poll.start();
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    limit.start(kLoadedWaitMs);

    int got = 0;
    if (skinned) {
        box::MessageBoxAnswer = QString::number(box::vbYes); // an earlier box's 是
        box::ShowMessageBox(QStringLiteral("要打印本单吗？"), set, QStringLiteral("提示信息"), QStringLiteral("vbQuestion"));
        got = box::MessageBoxAnswer.toInt();
    } else {
        got = box::MsgBox(QStringLiteral("打印机没有响应。"), style | box::vbExclamation, QStringLiteral("打印"));
    }
    QVERIFY2(boxSeen, "the box was not shown over the owner, or not closed by its ending");
    QVERIFY(!owner);
    QCOMPARE(got, answer);
}

QTEST_MAIN(TestBoxClosed)
#include "tst_boxclosed.moc"
