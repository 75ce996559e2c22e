/*
 * Puts a table of texts through wsclock's two parsers, local and UTC, and formats each result back
 * for comparison. A text that is no real moment must come out invalid from both.
 */
#include "platform/clock/WorkstationClock.h"

#include <QTest>

class TestWorkstationClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestWorkstationClock::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: not a moment
    QTest::newRow("plain") << "2024-03-15 14:05:09" << "2024-03-15 14:05:09";
    // Cut, not rounded: .997 would otherwise carry the second from 09 to 10.
    QTest::newRow("fraction cut") << "2024-03-15 14:05:09.997" << "2024-03-15 14:05:09";
    QTest::newRow("blanks") << "  2024-02-29 00:00:00 " << "2024-02-29 00:00:00";
    QTest::newRow("no leap day") << "2023-02-29 00:00:00" << "";
    QTest::newRow("hour 24") << "2024-03-15 24:00:00" << "";
    QTest::newRow("letters") << "2024-0x-15 14:05:09" << "";
    QTest::newRow("slashes") << "2024/03/15 14:05:09" << "";
    QTest::newRow("date only") << "2024-03-15" << "";
    QTest::newRow("empty") << "" << "";
}

void TestWorkstationClock::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QDateTime d = wsclock::parse(text);
    // An invalid result is shown as the empty string, so the one column covers refusals too.
    QCOMPARE(d.isValid() ? wsclock::format(d) : QString(), expected);
    // The same text read as UTC: the same moment as written.
    const QDateTime u = wsclock::parseUtc(text);
    QCOMPARE(u.isValid() ? wsclock::format(u) : QString(), expected);
    // The formatted text carries no zone, so the UTC reading needs a check of its own.
    if (u.isValid()) QCOMPARE(u.timeSpec(), Qt::UTC);
}

QTEST_GUILESS_MAIN(TestWorkstationClock)
#include "tst_workstationclock.moc"
