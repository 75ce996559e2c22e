// The libfprint engine on libfprint's virtual reader (a socket that takes
// the presses a test sends), alone and under the fingerprint dialog.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cards/CardDialogVars.h"
#include "cards/windows/frmFinger.h"
#include "platform/fingerprint/LibfprintEngine.h"
#include "LoadedWait.h"

#include <QLabel>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using fingerprint::Engine;
using fingerprint::LibfprintEngine;

namespace {

// libfprint's virtual reader that keeps prints and identifies (as many real
// readers do), listening on a socket of its own.
struct VirtualReader {
    QTemporaryDir dir;
    QString socket = dir.filePath(QStringLiteral("reader"));

    VirtualReader() { qputenv("FP_VIRTUAL_DEVICE_STORAGE", socket.toLocal8Bit()); }
    ~VirtualReader() { qunsetenv("FP_VIRTUAL_DEVICE_STORAGE"); }

    // One command per connection. The reader closes the connection once it
    // has read the command, and drops one still unread when the next
    // connection comes, so each waits for that close.
    bool send(const QByteArray& command)
    {
        QLocalSocket s;
        QDeadlineTimer deadline(kLoadedWaitMs);
        while (true) {
            s.connectToServer(socket);
            if (s.waitForConnected(200)) break;
            if (deadline.hasExpired()) return false;
            QTest::qWait(20);  // the reader is still opening
        }
        s.write(command);
        if (!s.waitForBytesWritten(kLoadedWaitMs) && s.bytesToWrite() > 0) return false;
        // The reader runs on this thread: wait with its events running.
        return QTest::qWaitFor([&] { return s.state() == QLocalSocket::UnconnectedState; }, kLoadedWaitMs);
    }
    bool press(const QString& finger) { return send("SCAN " + finger.toUtf8()); }
};

// Presses `finger` until the engine wants no further press, then waits for
// the enrolment's end; the template text, "" when it failed. The last press
// is known by its featureInfo(0), not by enrolled(): that one comes later,
// and a press sent in between finds no enrolment to read it.
QString enrolOn(VirtualReader& reader, Engine& engine, const QString& finger)
{
    QSignalSpy enrolled(&engine, &Engine::enrolled);
    bool more = true;
    for (int i = 0; i < 20 && more; ++i) {
        bool read = false;
        QObject context;
        QObject::connect(&engine, &Engine::featureInfo, &context, [&](int quality) {
            read = true;
            more = quality != 0 || engine.enrollPressCounts();
        });
        if (!reader.press(finger)) return {};
        if (!QTest::qWaitFor([&] { return read; }, kLoadedWaitMs)) return {};
    }
    if (enrolled.isEmpty() && !enrolled.wait(kLoadedWaitMs)) return {};
    return enrolled.first().first().toBool() ? engine.templateText() : QString();
}

} // namespace

class TestFingerReader : public QObject {
    Q_OBJECT
private slots:
    void engineEnrolsAndIdentifies();
    void noReader();
    void dialogOnTheReader_data() { ENGINE_DATA(); }
    void dialogOnTheReader();
};

void TestFingerReader::engineEnrolsAndIdentifies()
{
    VirtualReader reader;
    QString stored;
    {
        LibfprintEngine engine;
        QCOMPARE(engine.start(), 0);
        engine.beginEnroll();
        stored = enrolOn(reader, engine, "finger-1");
        QVERIFY(!stored.isEmpty());
        QVERIFY(stored.size() <= frmFinger::MaxTemplateLength);
        engine.stop();
    }

    LibfprintEngine engine;
    QSignalSpy captured(&engine, &Engine::captured);
    QSignalSpy failed(&engine, &Engine::failed);
    QCOMPARE(engine.start(), 0);
    // The cache is there before the reader waits for the first press.
    const int cache = engine.createCache();
    engine.addToCache(cache, 41, stored);
    engine.addToCache(cache, 42, "not a template");
    // The reader keeps its prints; this one starts empty.
    QVERIFY(reader.send("INSERT finger-1"));
    auto capture = [&](const char* finger) {
        captured.clear();
        return reader.press(finger) && (!captured.isEmpty() || captured.wait(kLoadedWaitMs));
    };
    int score = 8, processed = 0;
    QCOMPARE(engine.identify(cache, stored, score, processed), 41);  // the same print again
    QCOMPARE(processed, 1);

    QVERIFY(capture("finger-1"));
    QCOMPARE(engine.identify(cache, engine.templateText(), score, processed), 41);
    QVERIFY(capture("finger-2"));
    QCOMPARE(engine.identify(cache, engine.templateText(), score, processed), 0);
    // A press is matched in a cache built after it, from the same rows.
    const int rebuilt = engine.createCache();
    engine.addToCache(rebuilt, 43, stored);
    QVERIFY(capture("finger-1"));
    engine.freeCache(cache);
    QCOMPARE(engine.identify(rebuilt, engine.templateText(), score, processed), 43);
    QVERIFY(failed.isEmpty());
    engine.stop();
}

void TestFingerReader::noReader()
{
    qunsetenv("FP_VIRTUAL_DEVICE");
    qunsetenv("FP_VIRTUAL_DEVICE_STORAGE");
    qunsetenv("FP_VIRTUAL_IMAGE");
    if (!QDir(QStringLiteral("/dev/bus/usb")).isEmpty()) QSKIP("USB devices here: a reader may be among them");
    LibfprintEngine engine;
    QVERIFY(engine.start() != 0);
    engine.stop();
}

void TestFingerReader::dialogOnTheReader()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    VirtualReader reader;
    cards::FingerItemType() = QStringLiteral("Card");

    // Enrolment hands out a template that identification then finds.
    cards::FingerMode() = -1;
    QString stored;
    {
        frmFinger w;
        w.Form_Activate();
        // Pressed until enrolled, for as long as a loaded computer takes.
        for (QDeadlineTimer enrol(kLoadedWaitMs); cards::FingerResult().isEmpty() && !enrol.hasExpired();) {
            QVERIFY(reader.press("finger-1"));
            QTest::qWait(100);
        }
        stored = cards::FingerResult();
        QTRY_COMPARE_WITH_TIMEOUT(w.result(), int(QDialog::Accepted), kLoadedWaitMs);
    }
    QVERIFY(!stored.isEmpty());
    t.db().exec("INSERT INTO FingerInfo (ItemType, ItemValue, FingerStr) VALUES ('Card', '8001', ?)", {stored});

    cards::FingerMode() = 0;
    frmFinger w;
    w.Form_Activate();
    QVERIFY(reader.send("INSERT finger-1"));  // the reader keeps its prints; this one starts empty
    QVERIFY(reader.press("finger-2"));
    QTRY_COMPARE_WITH_TIMEOUT(w.LabTip->text(), QStringLiteral("该指纹不存在,请重新按指纹"), kLoadedWaitMs);
    QVERIFY(reader.press("finger-1"));
    QTRY_COMPARE_WITH_TIMEOUT(cards::FingerResult(), QStringLiteral("8001"), kLoadedWaitMs);
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestFingerReader)
#include "tst_fingerreader.moc"
