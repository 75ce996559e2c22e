// Return and keypad Enter on a button given PressOnEnter press that button
// once: beside the dialog's default (which Qt would press instead), on the
// default itself (which Qt would press a second time) and held down. Enter
// in a text box, and Ctrl+Enter (the notices' key), are left to the dialog.
#include "ui/windows/PressOnEnter.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestPressOnEnter : public QObject {
    Q_OBJECT
private slots:
    void pressesTheFocusedButtonOnce_data();
    void pressesTheFocusedButtonOnce();
};

void TestPressOnEnter::pressesTheFocusedButtonOnce_data()
{
    QTest::addColumn<QString>("focus"); // "button", "default" or "box"
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("repeats"); // presses of the key held down, after the first
    QTest::addColumn<int>("button");  // presses of the plain button
    QTest::addColumn<int>("deflt");   // presses of the default button
    QTest::newRow("Return beside the default") << "button" << int(Qt::Key_Return) << 0 << 0 << 1 << 0;
    QTest::newRow("keypad Enter beside the default") << "button" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0 << 1 << 0;
    QTest::newRow("Return on the default") << "default" << int(Qt::Key_Return) << 0 << 0 << 0 << 1;
    QTest::newRow("Return held down") << "button" << int(Qt::Key_Return) << 0 << 3 << 1 << 0;
    QTest::newRow("Return in a text box") << "box" << int(Qt::Key_Return) << 0 << 0 << 0 << 1;
    QTest::newRow("Ctrl+Return beside the default") << "button" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0 << 0 << 0;
}

void TestPressOnEnter::pressesTheFocusedButtonOnce()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, repeats);
    QFETCH(int, button);
    QFETCH(int, deflt);

    QDialog d;
    auto* box = new QLineEdit(&d);
    auto* plain = new QPushButton(QStringLiteral("取 消"), &d);
    auto* def = new QPushButton(QStringLiteral("确 认"), &d);
    plain->setAutoDefault(false);
    def->setDefault(true);
    auto* layout = new QVBoxLayout(&d);
    for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(plain), static_cast<QWidget*>(def)})
        layout->addWidget(w);
    PressOnEnter(&d, {plain, def});
    QSignalSpy plainPressed(plain, &QPushButton::clicked);
    QSignalSpy defPressed(def, &QPushButton::clicked);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    QWidget* target = focus == "button" ? static_cast<QWidget*>(plain) : focus == "default" ? static_cast<QWidget*>(def) : box;
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    QTest::keyPress(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    for (int i = 0; i < repeats; ++i) {
        QKeyEvent again(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QStringLiteral("\r"), true);
        QApplication::sendEvent(target, &again);
    }
    QTest::keyRelease(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(plainPressed.count(), button);
    QCOMPARE(defPressed.count(), deflt);
}

QTEST_MAIN(TestPressOnEnter)
#include "tst_pressonenter.moc"
