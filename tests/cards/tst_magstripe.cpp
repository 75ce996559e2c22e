// The magnetic-stripe dialog: a swipe (keys at most 50 ms apart) fills the
// box, typing by hand leaves only its last key, and the number comes back
// through MagCardNo.
#include "cards/CardDialogVars.h"
#include "cards/windows/frmCard_ReadMagcard.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestMagStripe : public QObject {
    Q_OBJECT
private slots:
    void burst_data();
    void burst();
    void deletions();
    void confirmAndLeave_data();
    void confirmAndLeave();
};

namespace {

// A dialog whose clock the test sets before each key.
struct Swipe {
    qint64 now = 1000;
    frmCard_ReadMagcard w{nullptr, [this] { return now; }};

    Swipe() { w.show(); }
    // Types `keys`, each `gapMs` after the one before (the first one too).
    void type(const QString& keys, qint64 gapMs)
    {
        for (QChar c : keys) {
            now += gapMs;
            QTest::keyClick(w.Text1, c.toLatin1());
        }
    }
};

} // namespace

void TestMagStripe::burst_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QString>("shown");
    QTest::newRow("reader, 50 ms apart") << "6001234" << 50 << "6001234";
    QTest::newRow("reader, 1 ms apart") << "6001234" << 1 << "6001234";
    QTest::newRow("51 ms apart: each key alone") << "6001234" << 51 << "4";
    QTest::newRow("hand typing") << "8001" << 300 << "1";
    QTest::newRow("quotes dropped from a swipe") << "60'01\"234" << 10 << "6001234";
}

void TestMagStripe::burst()
{
    QFETCH(QString, keys);
    QFETCH(int, gapMs);
    QFETCH(QString, shown);
    Swipe s;
    s.type(keys, gapMs);
    QCOMPARE(s.w.Text1->text(), shown);

    // A second swipe after a pause replaces the first.
    s.now += 1000;
    s.type("9", 0);
    s.type("88", 20);
    QCOMPARE(s.w.Text1->text(), QStringLiteral("988"));
}

void TestMagStripe::deletions()
{
    Swipe s;
    s.type("600", 5);
    QTest::keyClick(s.w.Text1, Qt::Key_Backspace);
    QCOMPARE(s.w.Text1->text(), QString());

    // Two characters: Backspace leaves one, which then starts the burst.
    s.now += 1000;
    s.type("60", 5);
    QTest::keyClick(s.w.Text1, Qt::Key_Backspace);
    QCOMPARE(s.w.Text1->text(), QStringLiteral("6"));
    s.type("12", 5);
    QCOMPARE(s.w.Text1->text(), QStringLiteral("612"));

    // A paste is no swipe.
    s.w.Text1->setText(QStringLiteral("6001234"));
    QCOMPARE(s.w.Text1->text(), QString());
}

void TestMagStripe::confirmAndLeave_data()
{
    QTest::addColumn<QString>("swipe");
    QTest::addColumn<int>("closeKey");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("reader's Enter") << " 6001234" << int(Qt::Key_Return) << "6001234" << true;
    QTest::newRow("Enter on an empty box") << "" << int(Qt::Key_Return) << "" << true;
    QTest::newRow("Escape after a swipe") << "6001234" << int(Qt::Key_Escape) << "" << false;
}

void TestMagStripe::confirmAndLeave()
{
    QFETCH(QString, swipe);
    QFETCH(int, closeKey);
    QFETCH(QString, result);
    QFETCH(bool, accepted);
    cards::MagCardNo() = QStringLiteral("stale");
    Swipe s;
    QCOMPARE(cards::MagCardNo(), QString());
    s.type(swipe, 5);
    QTest::keyClick(s.w.Text1, Qt::Key(closeKey));
    QVERIFY(!s.w.isVisible());
    QCOMPARE(s.w.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(cards::MagCardNo(), result);
}

QTEST_MAIN(TestMagStripe)
#include "tst_magstripe.moc"
