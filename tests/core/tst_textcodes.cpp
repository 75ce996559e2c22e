/*
 * Checks the text helpers of core/TextCodes.h: stepping codes, cutting text to a width, removing
 * null characters and naming the pressed key. A _data slot lists inputs with expected results, and
 * Qt Test runs the slot it is named after once per row. The key test needs no keyboard, because it
 * installs a source that reports a fixed set of keys and puts the former one back before its last
 * check.
 */
#include "core/TextCodes.h"

#include <QSet>
#include <QTest>

namespace {

// Holds the keys a test names.
class HeldKeys : public KeyStateSource {
public:
    explicit HeldKeys(QSet<int> keys) : keys_(std::move(keys)) {}
    bool isKeyHeld(int qtKey) const override { return keys_.contains(qtKey); }

private:
    QSet<int> keys_;
};

} // namespace

class TestTextCodes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nextCode_data();
    void nextCode();
    void nextNumCode_data();
    void nextNumCode();
    void cutTextWidth_data();
    void cutTextWidth();
    void delNullChar();
    void pressKey_data();
    void pressKey();
};

// The last character decides the step: a digit raises the last run of digits, a capital moves to
// the next letter, and a small letter leaves the step to the digits before it ("001a" gives
// "002a"). Codes with no step to take come back unchanged, as "ABZ", "abc" and "0a" do.
void TestTextCodes::nextCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("next");
    QTest::newRow("letter then number") << "A001" << "A002";
    QTest::newRow("letters") << "ABC" << "ABD";
    QTest::newRow("ends in Z stays") << "ABZ" << "ABZ";
    QTest::newRow("small letters stay") << "abc" << "abc";
    QTest::newRow("number then capital") << "001A" << "001B";
    QTest::newRow("number then small letter") << "001a" << "002a";
    QTest::newRow("two runs: the last counts") << "A1B2" << "A1B3";
    QTest::newRow("zero then capital") << "0A" << "0B";
    QTest::newRow("zero then small letter stays") << "0a" << "0a";
    QTest::newRow("dash inside") << "A-01" << "A-02";
    QTest::newRow("carry widens the run") << "A99" << "A100";
    QTest::newRow("empty") << "" << "001";
    QTest::newRow("one character") << "A" << "B";
    QTest::newRow("chinese prefix") << "单0009" << "单0010";
}

void TestTextCodes::nextCode()
{
    QFETCH(QString, code);
    QFETCH(QString, next);
    QCOMPARE(NextCode(code), next);
}

void TestTextCodes::nextNumCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("next");
    QTest::newRow("width kept") << "000123" << "000124";
    QTest::newRow("carry") << "099" << "100";
    QTest::newRow("longer result not cut") << "999" << "1000";
    QTest::newRow("single digit") << "9" << "10";
    QTest::newRow("empty") << "" << "001";
    QTest::newRow("blanks") << "   " << "001";
    QTest::newRow("letters") << "A01" << "";
    // Twenty nines exceed even an unsigned 64-bit integer, so the step cannot go through a
    // built-in integer type.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << "100000000000000000000";
    QTest::newRow("long with zeros") << "00000000000000000000001" << "00000000000000000000002";
}

void TestTextCodes::nextNumCode()
{
    QFETCH(QString, code);
    QFETCH(QString, next);
    QCOMPARE(NextNumCode(code), next);
}

// A Latin character counts 1 and a Chinese one 2, and the kept text stays narrower than the width.
// "A收银" at 3 keeps only "A", since 1 + 2 would already reach 3.
void TestTextCodes::cutTextWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("cut");
    QTest::newRow("four latin, width 4") << "ABCD" << 4 << "ABC";
    QTest::newRow("two chinese, width 4") << "收银" << 4 << "收";
    QTest::newRow("short text whole") << "AB" << 4 << "AB";
    QTest::newRow("mixed: chinese does not fit half") << "A收银" << 3 << "A";
    QTest::newRow("mixed: width reached stops") << "A收B" << 4 << "A收";
    QTest::newRow("empty") << "" << 4 << "";
    QTest::newRow("width 0") << "ABC" << 0 << "";
}

void TestTextCodes::cutTextWidth()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, cut);
    QCOMPARE(CutTextWidth(text, width), cut);
}

void TestTextCodes::delNullChar()
{
    // One null sits between the digits and three at the end, so trimming the end alone would fail
    // here.
    QCOMPARE(DelNullChar(QStringLiteral("1") + QChar(0) + QStringLiteral("2") + QString(3, QChar(0))), QStringLiteral("12"));
    QCOMPARE(DelNullChar(QStringLiteral("收银")), QStringLiteral("收银"));
}

// When several keys are held one name wins: Ctrl+Q before Ctrl+S, Ctrl+S before F12, and F5 before
// Enter.
void TestTextCodes::pressKey_data()
{
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<QString>("name");
    QTest::newRow("none") << QList<int>{} << "";
    QTest::newRow("enter") << QList<int>{Qt::Key_Return} << "Enter";
    QTest::newRow("esc") << QList<int>{Qt::Key_Escape} << "ESC";
    QTest::newRow("f12") << QList<int>{Qt::Key_F12} << "F12";
    QTest::newRow("enter and f5: f5") << QList<int>{Qt::Key_Return, Qt::Key_F5} << "F5";
    QTest::newRow("s alone is nothing") << QList<int>{Qt::Key_S} << "";
    QTest::newRow("ctrl+s over f12") << QList<int>{Qt::Key_Control, Qt::Key_S, Qt::Key_F12} << "Ctrl+S";
    QTest::newRow("ctrl+q over ctrl+s") << QList<int>{Qt::Key_Control, Qt::Key_S, Qt::Key_Q} << "Ctrl+Q";
}

void TestTextCodes::pressKey()
{
    QFETCH(QList<int>, held);
    QFETCH(QString, name);
    HeldKeys keys(QSet<int>(held.begin(), held.end()));
    KeyStateSource* before = SetKeyStateSource(&keys);
    QCOMPARE(GetPressKey(), name);
    // `keys` is local to this row, so the former source goes back before the row ends.
    SetKeyStateSource(before);
    QCOMPARE(GetPressKey(), QString()); // no source: no key
}

QTEST_GUILESS_MAIN(TestTextCodes)
#include "tst_textcodes.moc"
