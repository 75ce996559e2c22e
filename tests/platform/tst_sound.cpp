/*
 * Tests the sound player by the command strings it sends and the answers it gets back, mostly on
 * silent devices. Their clock is the counter now_, so a test lets time pass by adding milliseconds
 * to it, without real waiting. init() installs the interpreter, the command log and a fixed time
 * of day before each test, and cleanup() removes them, as they are shared by the whole program.
 * Only the last test loads files into the real media device.
 */
#include "platform/sound/MciBackend.h"
#include "platform/sound/Mmedia.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <memory>

using namespace sound;

namespace {

// A mono 8-bit wave file of `ms` milliseconds at 8000 samples a second.
void writeWave(const QString& path, int ms)
{
    // 8000 one-byte samples a second make 8 bytes a millisecond: 1500 ms take 12000 bytes.
    const quint32 data = quint32(ms) * 8;
    QByteArray b;
    auto u32 = [&](quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); };
    auto u16 = [&](quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); };
    // The RIFF size leaves out its own eight leading bytes, so it is the 44-byte header less 8,
    // plus the data.
    b += "RIFF"; u32(36 + data); b += "WAVE";
    // Plain PCM, one channel, 8000 samples and 8000 bytes a second, one byte a sample frame, 8
    // bits a sample. These must agree with the data size, or the length read from the header is
    // wrong.
    b += "fmt "; u32(16); u16(1); u16(1); u32(8000); u32(8000); u16(1); u16(8);
    // 8-bit wave samples are unsigned, so silence is the midpoint 0x80, not 0.
    b += "data"; u32(data); b += QByteArray(int(data), char(0x80));
    QFile f(path);
    // A failure here returns from this helper only; the calling test goes on, already marked as
    // failed.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b);
}

// A MIDI file of one note held for `ms` milliseconds (120 beats a minute,
// 480 ticks a beat: a tick is 1/960 second).
void writeMidi(const QString& path, int ms)
{
    // 1000 ms make 960 ticks.
    const int ticks = ms * 960 / 1000;
    QByteArray track;
    track += QByteArray::fromHex("00903c64");   // note on at once
    QByteArray delta;                            // variable-length tick count
    // Seven bits go in each byte, highest first, and every byte but the last has its top bit set.
    // 960 is 7 * 128 + 64, which gives 87 40. The loop works from the low end, so it prepends.
    delta.prepend(char(ticks & 0x7f));
    for (int t = ticks >> 7; t > 0; t >>= 7) delta.prepend(char(0x80 | (t & 0x7f)));
    // The tick count stands before the note-off, which is what holds the note; the end-of-track
    // event follows at once.
    track += delta + QByteArray::fromHex("803c40") + QByteArray::fromHex("00ff2f00");
    // The two hex pieces are joined before they are decoded, so the split inside a byte does no
    // harm. No tempo is written to the track, so the MIDI default of 120 beats a minute applies.
    QByteArray b = QByteArray("MThd") + QByteArray::fromHex("00000006000000010" "1e0") + "MTrk";
    char len[4];
    // MIDI sizes are big-endian, unlike those of a wave file.
    qToBigEndian(quint32(track.size()), len);
    b += QByteArray(len, 4) + track;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b);
}

} // namespace

class TestSound : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void commandStrings_data();
    void commandStrings();
    void answersFollowTheClock();
    void answersForEachDeviceType_data();
    void answersForEachDeviceType();
    void twoPlayersInOneMinuteKeepTheirOwnDevices();
    void refusedOpenLeavesTheOtherDeviceAlone();
    void filenameProperty();
    void droppedPlayerPlaysToItsEnd();
    void interpreterRefusals_data();
    void interpreterRefusals();
    void leadingNumberOfAnswers_data();
    void leadingNumberOfAnswers();
    void playHookSendsNothing();
    void qtDeviceLoadsEachKind_data();
    void qtDeviceLoadsEachKind();

private:
    // One folder serves all the tests of the run; init() writes its files again each time.
    QTemporaryDir dir_;
    // Milliseconds on the silent devices' clock. It moves only when a test adds to it.
    qint64 now_ = 0;
    // The commands in the order they were sent; codes_ holds the answer code of each at the same
    // index.
    QStringList sent_;
    QList<int> codes_;
    QString file(const QString& name) const { return dir_.filePath(name); }
};

void TestSound::init()
{
    QVERIFY(dir_.isValid());
    writeWave(file("a.wav"), 1500);
    writeWave(file("B.WAV"), 800);
    // QFile::copy does not overwrite, so after the first test this leaves the earlier copy, which
    // has the same content.
    QFile::copy(file("a.wav"), file("my sounds.wav"));
    // One byte is enough: the silent device takes its length from the function below, which only
    // asks whether such a file exists.
    for (const char* other : {"clip.avi", "tune.MID", "song.mp3"}) {
        QFile f(file(other));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    now_ = 0;
    sent_.clear();
    codes_.clear();
    // Videos and sequences here run 2000 ms; wave files as their header says.
    setMciInterface(std::make_unique<MciInterpreter>([this] {
        // now_ is read through the lambda at each call, so a device already open follows later
        // changes. A missing file has length -1.
        return makeSilentDevice([this] { return now_; }, [](const QString& f) -> qint64 {
            if (f.endsWith("wav", Qt::CaseInsensitive)) return waveLength(f);
            return QFile::exists(f) ? 2000 : -1;
        });
    }));
    setCommandLog([this](const QString& c, const MciAnswer& a) { sent_ << c; codes_ << a.code; });
    // The minute, 7, is the number in the alias starts expected below, such as wav7_.
    setTimeOfDay([] { return QTime(10, 7, 30); });
}

void TestSound::cleanup()
{
    // The log and the devices' clock use this object's members, so they must not stay installed
    // beyond the test.
    setCommandLog({});
    setTimeOfDay({});
    setMciInterface(nullptr);
}

// Steps separated by ";": open <file>, play, pause, stop, close, seek <n>,
// wait (sets the wait flag). "@" in the expected commands stands for the
// player's alias, "%" for the temporary folder.
void TestSound::commandStrings_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("aliasStart");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("wave, lower case")
        << "open a.wav;play;pause;stop;close" << "wav7_"
        << QStringList{"Open %/a.wav ALIAS @ TYPE Waveaudio wait", "Play @", "Pause @", "Stop @", "Close @"};
    QTest::newRow("upper-case ending keeps its case")
        << "open B.WAV" << "WAV7_" << QStringList{"Open %/B.WAV ALIAS @ TYPE Waveaudio wait"};
    QTest::newRow("blank in the name is quoted")
        << "open my sounds.wav" << "wav7_"
        << QStringList{"Open \"%/my sounds.wav\" ALIAS @ TYPE Waveaudio wait"};
    QTest::newRow("video") << "open clip.avi" << "avi7_" << QStringList{"Open %/clip.avi ALIAS @ TYPE AviVideo wait"};
    QTest::newRow("sequence") << "open tune.MID" << "MID7_" << QStringList{"Open %/tune.MID ALIAS @ TYPE Sequencer wait"};
    QTest::newRow("play with wait") << "open a.wav;wait;play" << "wav7_"
        << QStringList{"Open %/a.wav ALIAS @ TYPE Waveaudio wait", "Play @ wait"};
    QTest::newRow("seek in shortest form") << "open a.wav;seek 1500;seek 2.5;seek 0.1" << "wav7_"
        << QStringList{"Open %/a.wav ALIAS @ TYPE Waveaudio wait", "Seek @ to 1500", "Seek @ to 2.5", "Seek @ to 0.1"};
    // "#" stands for the part of the alias after its underscore, so this row can spell out wav7_
    // itself.
    QTest::newRow("other ending closes and opens nothing") << "open a.wav;open song.mp3" << ""
        << QStringList{"Open %/a.wav ALIAS wav7_# TYPE Waveaudio wait", "Close wav7_#"};
    // Without an open device the alias is empty, which leaves two blanks in the seek command.
    QTest::newRow("closed player sends nothing but its seek")
        << "play;pause;stop;close;seek 2.5" << "" << QStringList{"Seek  to 2.5"};
    QTest::newRow("reopening closes first") << "open a.wav;open a.wav" << "wav7_"
        << QStringList{"Open %/a.wav ALIAS @ TYPE Waveaudio wait", "Close @", "Open %/a.wav ALIAS @ TYPE Waveaudio wait"};
}

void TestSound::commandStrings()
{
    QFETCH(QString, steps);
    QFETCH(QString, aliasStart);
    QFETCH(QStringList, expected);
    Mmedia m;
    QString lastAlias;
    for (const QString& step : steps.split(';')) {
        const QString verb = step.section(' ', 0, 0);
        // Everything after the first blank is the argument, so "my sounds.wav" stays whole.
        const QString arg = step.section(' ', 1);
        if (verb == "open") m.mmOpen(file(arg));
        else if (verb == "play") m.mmPlay();
        else if (verb == "pause") m.mmPause();
        else if (verb == "stop") m.mmStop();
        else if (verb == "close") m.mmClose();
        else if (verb == "wait") m.setWait(true);
        else if (verb == "seek") m.mmSeek(arg.toFloat());
        // Closing empties the alias, so the last one seen is kept to fill in the expected
        // commands.
        if (!m.alias().isEmpty()) lastAlias = m.alias();
    }
    if (!aliasStart.isEmpty()) QVERIFY2(lastAlias.startsWith(aliasStart), qPrintable(lastAlias));
    const QString number = lastAlias.section('_', 1);
    QStringList want;
    for (QString e : expected)
        want << e.replace("%", dir_.path()).replace("@", lastAlias).replace("#", number);
    QCOMPARE(sent_, want);
}

void TestSound::answersFollowTheClock()
{
    Mmedia m;
    m.mmOpen(file("a.wav"));
    // Asks for length, position and status in one go, so each comparison checks all three at the
    // same clock time.
    auto state = [&] { return QStringLiteral("%1 %2 %3").arg(m.length()).arg(m.position()).arg(m.status()); };
    QCOMPARE(state(), "1500 0 stopped");
    m.mmPlay();
    now_ += 400;
    QCOMPARE(state(), "1500 400 playing");
    m.mmPause();
    // Time passing while paused must not move the position: it stays at 400, and the next 100 ms
    // of playing bring it to 500.
    now_ += 1000;
    QCOMPARE(state(), "1500 400 paused");
    m.mmPlay();
    now_ += 100;
    m.mmStop();
    now_ += 1000;
    QCOMPARE(state(), "1500 500 stopped");
    m.setPosition(1000);
    QCOMPARE(state(), "1500 1000 stopped");
    // From 1000, another 800 ms would reach 1800; the position stops at the length, 1500.
    m.mmPlay();
    now_ += 800;   // runs off the end and stops there
    QCOMPARE(state(), "1500 1500 stopped");
    m.mmSeek(0);
    // The test does not move the clock after this, so a play with wait must itself bring the
    // silent device to its end.
    m.setWait(true);
    m.mmPlay();    // returns when the playing has ended
    QCOMPARE(state(), "1500 1500 stopped");
    m.mmClose();
    QCOMPARE(state(), "0 0 ");
}

void TestSound::answersForEachDeviceType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<float>("length");
    QTest::newRow("Waveaudio") << "B.WAV" << 800.f;
    QTest::newRow("AviVideo") << "clip.avi" << 2000.f;
    QTest::newRow("Sequencer") << "tune.MID" << 2000.f;
    // Length 0 marks a file that no device takes; the test then expects zero or empty answers
    // throughout.
    QTest::newRow("no device for mp3") << "song.mp3" << 0.f;
}

void TestSound::answersForEachDeviceType()
{
    QFETCH(QString, name);
    QFETCH(float, length);
    Mmedia m;
    m.mmOpen(file(name));
    QCOMPARE(m.length(), length);
    QCOMPARE(m.status(), length > 0 ? "stopped" : "");
    m.mmPlay();
    // 300 ms is less than the shortest file, 800 ms, so a device that opened is still playing.
    now_ += 300;
    QCOMPARE(m.position(), length > 0 ? 300.f : 0.f);
    QCOMPARE(m.status(), length > 0 ? "playing" : "");
    QCOMPARE(m.filename(), length > 0 ? file(name) : QString());
}

void TestSound::twoPlayersInOneMinuteKeepTheirOwnDevices()
{
    Mmedia first;
    Mmedia second;
    first.mmOpen(file("a.wav"));
    second.mmOpen(file("a.wav"));
    // Ending and minute are the same for both, so only the part after the underscore can tell them
    // apart. Equal aliases would have the second open refused as already in use.
    QVERIFY(first.alias() != second.alias());
    QCOMPARE(codes_, (QList<int>{0, 0}));
    QCOMPARE(mciInterface().openDevices(), 2);
    second.mmPlay();
    now_ += 200;
    QCOMPARE(first.status(), "stopped");
    QCOMPARE(second.position(), 200.f);
    // The close must reach the first device only.
    first.mmClose();
    QCOMPARE(second.status(), "playing");
}

void TestSound::refusedOpenLeavesTheOtherDeviceAlone()
{
    Mmedia playing;
    playing.mmOpen(file("a.wav"));
    playing.mmPlay();
    Mmedia missing;
    missing.mmOpen(file("gone.wav"));
    QCOMPARE(codes_.last(), int(MciCannotOpen));
    QVERIFY(!missing.alias().isEmpty());   // stays set until closed
    // The refused player still has an alias of its own, so its stop goes to no device rather than
    // to the one playing.
    missing.mmStop();
    QCOMPARE(missing.status(), "");
    QCOMPARE(missing.length(), 0.f);
    QCOMPARE(playing.status(), "playing");
}

void TestSound::filenameProperty()
{
    Mmedia m;
    QCOMPARE(m.filename(), "");
    // Setting the name also opens the file: the device answers "stopped" without a call to
    // mmOpen().
    m.setFilename(file("a.wav"));
    QCOMPARE(m.filename(), file("a.wav"));
    QCOMPARE(m.status(), "stopped");
    m.mmClose();
    QCOMPARE(m.filename(), "");
    QCOMPARE(m.alias(), "");
    QCOMPARE(mciInterface().openDevices(), 0);
    {
        // Never played, so its destructor has no sound to let finish and must close the device.
        Mmedia dropped;
        dropped.mmOpen(file("a.wav"));
    }
    QCOMPARE(mciInterface().openDevices(), 0);   // nothing could reach it any more
}

// The checkout window dropping its player while the warning plays: the
// sound is not cut, and its device is closed once it has played to its end.
// A player dropped while paused releases its device at once.
void TestSound::droppedPlayerPlaysToItsEnd()
{
    QString alias;
    {
        auto owner = std::make_unique<Mmedia>();
        owner->mmOpen(file("a.wav"));   // 1500 ms
        owner->mmPlay();
        now_ += 400;
        alias = owner->alias();
    }
    // The player is gone, so its device is asked directly by the alias saved from it.
    const QString status = "Status " + alias + " mode";
    QCOMPARE(mciInterface().openDevices(), 1);
    QCOMPARE(mciSendString(status).text, "playing");
    now_ += 1000;
    // The result is the number of devices still playing: at 400 + 1000 = 1400 of 1500 ms there is
    // one, and it must not be closed yet.
    QCOMPARE(closeDevicesPlayedOut(), 1);
    QCOMPARE(mciSendString("Status " + alias + " position").text, "1400");
    QVERIFY(!sent_.contains("Close " + alias));
    // At exactly 1500 ms the sound has ended, so the same call now closes the device and counts
    // none.
    now_ += 100;
    QCOMPARE(closeDevicesPlayedOut(), 0);
    QCOMPARE(sent_.last(), "Close " + alias);
    QCOMPARE(mciInterface().openDevices(), 0);

    {
        Mmedia paused;
        paused.mmOpen(file("a.wav"));
        paused.mmPlay();
        now_ += 100;
        paused.mmPause();
    }
    QCOMPARE(mciInterface().openDevices(), 0);
    QCOMPARE(closeDevicesPlayedOut(), 0);
}

void TestSound::interpreterRefusals_data()
{
    // The test first opens a.wav, 1500 ms long, as x. The alias y is free unless a row's own
    // command opens it.
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("code");
    QTest::newRow("alias in use") << "Open %/B.WAV ALIAS x TYPE Waveaudio wait" << int(MciAliasInUse);
    QTest::newRow("alias case-blind") << "Open %/B.WAV ALIAS X TYPE Waveaudio" << int(MciAliasInUse);
    QTest::newRow("unknown type") << "Open %/B.WAV ALIAS y TYPE CdAudio wait" << int(MciBadParameter);
    QTest::newRow("missing file") << "Open %/none.wav ALIAS y TYPE Waveaudio wait" << int(MciCannotOpen);
    QTest::newRow("unterminated quote") << "Open \"%/B.WAV ALIAS y TYPE Waveaudio" << int(MciBadParameter);
    QTest::newRow("unknown device") << "Play y" << int(MciBadDevice);
    QTest::newRow("empty alias") << "Seek  to 2" << int(MciBadDevice);
    QTest::newRow("seek beyond the end") << "Seek x to 1501" << int(MciOutOfRange);
    QTest::newRow("seek to nothing") << "Seek x to abc" << int(MciBadParameter);
    QTest::newRow("seek to not a number") << "Seek x to nan" << int(MciBadParameter);
    QTest::newRow("seek to infinity") << "Seek x to inf" << int(MciBadParameter);
    // A valid number too large for any integer type must still be refused as out of range, like
    // 1501.
    QTest::newRow("seek far beyond") << "Seek x to 1e30" << int(MciOutOfRange);
    // A negative position is refused as a bad parameter, not as out of range.
    QTest::newRow("seek before the start") << "Seek x to -1" << int(MciBadParameter);
    QTest::newRow("unknown status") << "Status x volume" << int(MciBadParameter);
    QTest::newRow("unknown verb") << "Record x" << int(MciUnknownCommand);
    QTest::newRow("trailing word") << "Stop x now" << int(MciUnknownCommand);
    // The end itself is a valid position; the range stops being valid only after it.
    QTest::newRow("accepted seek to the end") << "Seek x to 1500" << 0;
}

void TestSound::interpreterRefusals()
{
    QFETCH(QString, command);
    QFETCH(int, code);
    QCOMPARE(mciSendString("Open " + file("a.wav") + " ALIAS x TYPE Waveaudio wait").code, 0);
    const MciAnswer answer = mciSendString(command.replace("%", dir_.path()));
    QCOMPARE(answer.code, code);
    QCOMPARE(answer.text, "");
    // Whatever the command was, x must still be open and unchanged.
    QCOMPARE(mciSendString("Status x length").text, "1500");
}

void TestSound::leadingNumberOfAnswers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("number");
    QTest::newRow("integer") << "1500" << 1500.f;
    QTest::newRow("blanks and tail") << "  2.5 ms" << 2.5f;
    QTest::newRow("point first") << ".5" << .5f;
    QTest::newRow("negative") << "-12" << -12.f;
    QTest::newRow("empty") << "" << 0.f;
    QTest::newRow("word") << "playing" << 0.f;
    // A sign with no digit after it is not a number and gives 0.
    QTest::newRow("sign alone") << "-x" << 0.f;
}

void TestSound::leadingNumberOfAnswers()
{
    QFETCH(QString, text);
    QFETCH(float, number);
    QCOMPARE(leadingNumber(text), number);
}

void TestSound::playHookSendsNothing()
{
    QStringList played;
    // While the hook is set it receives the file to be played and no command is sent, not even for
    // open or close.
    setPlayHook([&](const QString& f) { played << f; });
    {
        Mmedia m;
        m.mmOpen(file("a.wav"));
        m.mmPlay();
        m.mmClose();
        // After the close there is no file to play, so the hook must not be called a second time.
        m.mmPlay();
    }
    // The hook refers to the local list, so it is removed before the comparisons: a failed one
    // returns from the test at once.
    setPlayHook({});
    QCOMPARE(played, QStringList{file("a.wav")});
    QCOMPARE(sent_, QStringList{});
}

// The real device: loads each kind and reports its length without playing.
// MIDI needs the framework's synthesiser and its sound font.
void TestSound::qtDeviceLoadsEachKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("length");
    QTest::newRow("Waveaudio") << "a.wav" << "WAVEAUDIO" << 1500;
    QTest::newRow("Sequencer") << "one.mid" << "SEQUENCER" << 1000;
}

void TestSound::qtDeviceLoadsEachKind()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(int, length);
    // init() does not write this file, as only the real device needs true MIDI data.
    writeMidi(file("one.mid"), 1000);
    auto device = makeQtDevice();
    if (!device) QSKIP("the media framework cannot play on this machine");
    if (type == "SEQUENCER" && !QFile::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2"))
        QSKIP("no General MIDI sound font on this machine");
    // The name becomes gonea.wav or goneone.mid, which do not exist. A fresh device follows, so
    // the failed load cannot affect the checks after it.
    QVERIFY(!device->open(file("gone" + name), type));
    device = makeQtDevice();
    QVERIFY(device->open(file(name), type));
    // The framework's length may differ a little from the file's, so 100 ms either way is
    // accepted.
    QVERIFY2(qAbs(device->length() - length) <= 100, qPrintable(QString::number(device->length())));
    QCOMPARE(device->mode(), "stopped");
    QVERIFY(device->seek(700));
    QCOMPARE(device->position(), qint64(700));
    // Beyond the end of both files, so the seek is refused and playing starts from 700.
    QVERIFY(!device->seek(5000));
    // Played with wait from 700 ms, it returns when the end is reached: not
    // still playing, as it would be had the wait only run out.
    device->play(true);
    QCOMPARE(device->mode(), "stopped");
}

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
