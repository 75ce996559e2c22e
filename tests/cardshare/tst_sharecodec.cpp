/*
 * Pins the shared-card wire format from both ends: the cipher on fixed texts, the frame built from
 * a payload and opened again, and the splitting of a payload into names and values. A frame is
 * packed with a client's ID as key text and opened with a key, and the checks alter one part at a
 * time to see it refused. The stream tests feed the same frames as GBK bytes, cut, joined or with
 * noise around them, and take them out through next(). The tests share only constants, so they can
 * run in any order.
 */
#include "cardshare/ShareCodec.h"

#include <QFile>
#include <QTest>

using namespace cardshare;

namespace {

// The key text given to PackShareData and UnpackShareData is a client ID like this one; the other
// ID stands for a receiver with the wrong key.
const QString Client = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
const QString OtherClient = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
const QString Guid = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
// Month, day, hour, minute and second have one digit, so a lost leading zero shows: the frame must
// read "2026-03-07 09:05:03".
const QDateTime At = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3));

// With its fixed time, equal arguments give an equal frame. The result is text; the stream tests
// turn it into bytes with toGbk.
QString frame(const QString& command = QStringLiteral("QueryCard_OK"),
              const QString& payload = QStringLiteral("CardNo::8001@Cut@RemainNum::12.5"), qint32 number = 3)
{
    return PackShareData(Client, number, command, Guid, payload, At);
}

// The frame with its field `index` (split at "/") replaced.
QString withField(const QString& f, int index, const QString& value)
{
    // Split at "/", field 0 is the marker with the time, 1 the number, 2 the command, 3 the
    // identifier, 4 the enciphered body and 5 the sum. The sum is not recomputed here, so a
    // changed field keeps the old one.
    QStringList parts = f.split(u'/');
    parts[index] = value;
    return parts.join(u'/');
}

// With SHARE_FUZZ_SEEDS naming a folder, each case's text is left there as a
// seed of the decoder's fuzz target, behind its mode byte (0: a received
// text checked as a frame).
void keepSeed(const QString& text)
{
    // Without the variable nothing is written. The folder must exist already, since opening a file
    // does not create it, and a failed open is passed over without failing the test.
    const QString dir = qEnvironmentVariable("SHARE_FUZZ_SEEDS");
    if (dir.isEmpty()) return;
    QString name = QString::fromLatin1(QTest::currentTestFunction()) + u'_'
                   + QString::fromLatin1(QTest::currentDataTag());
    // Only blanks are replaced, so a case's tag must not hold "/" or other characters a file name
    // cannot have. A second run overwrites the seed of the same name.
    name.replace(u' ', u'_');
    QFile f(dir + u'/' + name);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(1, '\0') + toGbk(text));
}

} // namespace

class TestShareCodec : public QObject {
    Q_OBJECT

private slots:
    void cipherKnownAnswers_data();
    void cipherKnownAnswers();
    void decodeRefusals();
    void roundTrip_data();
    void roundTrip();
    void checks_data();
    void checks();
    void longKeyOrPayloadGivesNoFrame();
    void streamKeepsBytesUntilWhole();
    void streamJoinedAndCutShort();
    void translateValue();
};

// The key schedule and the pair alphabet, pinned on texts worked by hand:
// 7 digits (the 8th key digit 0), 8 digits, and 9 digits cut to the last 8.
void TestShareCodec::cipherKnownAnswers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("enciphered");
    QTest::newRow("empty key text: 0000000") << QString() << QStringLiteral("sqewV7Pq");
    QTest::newRow("7 digits") << QStringLiteral("ab") << QStringLiteral("dqtwy7Oq");
    QTest::newRow("8 digits") << QStringLiteral("a") << QStringLiteral("JqCw97zq");
    QTest::newRow("9 digits keep the last 8") << QStringLiteral("xxxxxx") << QStringLiteral("aqVwi7Iq");
}

void TestShareCodec::cipherKnownAnswers()
{
    // Both directions are compared with fixed texts, because a change made alike to both sides
    // would still pass a plain round trip. The text is 1 + 1 + 2 = 4 bytes in GBK, hence 8
    // enciphered characters.
    QFETCH(QString, key);
    QFETCH(QString, enciphered);
    const QString plain = QStringLiteral("AB浴"); // the Chinese character is two GBK bytes
    QCOMPARE(Share_Encode(key, plain), enciphered);
    QCOMPARE(Share_Decode(key, enciphered), plain);
    QCOMPARE(GetShareCharSet().size(), 62);
}

void TestShareCodec::decodeRefusals()
{
    // A refusal and an empty text both come back as an empty string, so a caller cannot tell them
    // apart by the result.
    QCOMPARE(Share_Decode(QString(), QString()), QString());
    QCOMPARE(Share_Decode(QString(), QStringLiteral("sqe")), QString());   // odd length
    QCOMPARE(Share_Decode(QString(), QStringLiteral("qQ")), QString());    // 62 × 61: above 255
    QCOMPARE(Share_Decode(QString(), QStringLiteral("sq!q")), QString());  // "!" before "q" gives −1
    // A character outside the alphabet counts as position 0 and may still
    // give a byte: 62 × 1 − 1 = 61, deciphered with the first key byte.
    QCOMPARE(toGbk(Share_Decode(QString(), QStringLiteral("!M"))), QByteArray(1, char(61 ^ 0x5A)));
    QCOMPARE(Share_Encode(QStringLiteral("k"), QString()), QString());
}

void TestShareCodec::roundTrip_data()
{
    // The numbers take in 0, a negative one and the largest a qint32 holds. The payload travels
    // whole, so "::" inside a value has no meaning at this level; TranslateValue deals with it
    // later.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<qint32>("number");
    QTest::newRow("ordinary") << QStringLiteral("CardUse") << QStringLiteral("UseMoney::12.5@Cut@GainJiFen::0") << 0;
    QTest::newRow("Chinese text") << QStringLiteral("QueryCard_OK") << QStringLiteral("ClientName::王先生@Cut@Explain::会员")
                                  << 2;
    QTest::newRow("self-keyed") << QStringLiteral("ClientConnect_OK") << QStringLiteral("7::") + Client << 7;
    QTest::newRow("value holding ::") << QStringLiteral("Info") << QStringLiteral("Info::a::b") << -1;
    QTest::newRow("largest number") << QStringLiteral("CardAC_OK") << QStringLiteral("x") << 2147483647;
}

void TestShareCodec::roundTrip()
{
    QFETCH(QString, command);
    QFETCH(QString, payload);
    QFETCH(qint32, number);
    const QString f = PackShareData(Client, number, command, Guid, payload, At);
    // The time follows the marker with no separator between them, so both lie in field 0.
    QVERIFY(f.startsWith(QStringLiteral("ZTCardShare2026-03-07 09:05:03/")));
    ShareFrame out;
    QVERIFY(UnpackShareData(Client, f, out));
    QCOMPARE(out.number, number);
    QCOMPARE(out.command, command);
    QCOMPARE(out.identifier, Guid);
    QCOMPARE(out.payload, payload);
    QCOMPARE(out.time, QStringLiteral("2026-03-07 09:05:03"));
    // The wire is plain ASCII; the sum counts the payload's GBK bytes too.
    QCOMPARE(toGbk(f).size(), f.size());
    // The body has two characters for each GBK byte, not for each character of the payload. The
    // Chinese row has 31 characters but 36 bytes, so its body is 72 long.
    const QString body = f.split(u'/')[4];
    QCOMPARE(body.size(), 2 * toGbk(payload).size());
}

void TestShareCodec::checks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("sound");
    // The base frame has number 3 and command QueryCard_OK. A case that should fail differs from
    // it in one respect, so its refusal points to one check.
    const QString f = frame();
    const QString sum = f.section(u'/', -1);
    QTest::newRow("unchanged") << f << Client << true;
    QTest::newRow("number changed") << withField(f, 1, QStringLiteral("4")) << Client << false;
    QTest::newRow("command changed") << withField(f, 2, QStringLiteral("QueryCard_OX")) << Client << false;
    QTest::newRow("sum changed") << withField(f, 5, QString::number(sum.toInt() + 1)) << Client << false;
    QTest::newRow("another client's key") << f << OtherClient << false;
    const QString selfKeyed = frame(QStringLiteral("Info"), QStringLiteral("服务将在十分钟后重启"));
    QTest::newRow("self-keyed, any key") << selfKeyed << OtherClient << true;
    // The marker may stand at the very start or after 9 or 20 characters, but not after 1 or 8.
    // Noise of those short lengths has to be cut off before the text gets here, which FrameStream
    // does.
    QTest::newRow("9 characters before the marker") << QStringLiteral("123456789") + f << Client << true;
    QTest::newRow("20 characters before the marker") << QString(20, u'x') + f << Client << true;
    QTest::newRow("1 character before the marker") << QStringLiteral("x") + f << Client << false;
    QTest::newRow("8 characters before the marker") << QStringLiteral("12345678") + f << Client << false;
    // Leading zeros leave the value of the sum unchanged, so this case and the next test the
    // number of digits alone: 9 pass, 10 do not.
    QTest::newRow("sum of 10 digits") << withField(f, 5, sum.rightJustified(10, u'0')) << Client << false;
    QTest::newRow("sum of 9 digits") << withField(f, 5, sum.rightJustified(9, u'0')) << Client << true;
    QTest::newRow("trailing blanks after the sum") << f + QStringLiteral("\r\n") << Client << true;
    QTest::newRow("no sum") << f.section(u'/', 0, -2) << Client << false;
    QString badTime = f;
    // Month 13 keeps the length and the punctuation right, so a check of the pattern alone would
    // let it through.
    badTime.replace(QStringLiteral("2026-03-07"), QStringLiteral("2026-13-07"));
    QTest::newRow("time not a date") << badTime << Client << false;
    // The identifier is 38 characters with its braces; mid(1, 36) takes what lies between them.
    QTest::newRow("identifier without braces")
        << withField(f, 3, Guid.mid(1, 36)) << Client << false;
    // Taking out one dash and putting one back keeps the length at 38, so only the position of the
    // dash is wrong.
    QString moved = Guid;
    moved.remove(9, 1).insert(10, u'-'); // "{0A1B2C3D4-E5F-…": the first "-" one place on
    QTest::newRow("identifier with a dash moved") << withField(f, 3, moved) << Client << false;
    QTest::newRow("body of odd length") << withField(f, 4, f.split(u'/')[4].chopped(1)) << Client << false;
    QTest::newRow("empty text") << QString() << Client << false;
    QTest::newRow("marker only") << QStringLiteral("ZTCardShare") << Client << false;
}

void TestShareCodec::checks()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(bool, sound);
    // The seed is written before the comparison, so a failing case leaves one too. It holds the
    // text but not the key.
    keepSeed(text);
    ShareFrame out;
    QCOMPARE(UnpackShareData(key, text, out), sound);
}

void TestShareCodec::longKeyOrPayloadGivesNoFrame()
{
    // An empty payload enciphers to nothing, and no frame is made from it.
    QCOMPARE(PackShareData(Client, 0, QStringLiteral("CardUse"), Guid, QString(), At), QString());
    // The key schedule overflows 32 bits on a key text this long.
    const QString longKey(500, u'x');
    // A key of 500 characters is refused, while one of 400 still enciphers. PackShareData passes
    // the refusal on as an empty text rather than a frame with an empty body.
    QCOMPARE(Share_Encode(longKey, QStringLiteral("a")), QString());
    QCOMPARE(PackShareData(longKey, 0, QStringLiteral("CardUse"), Guid, QStringLiteral("a::b"), At), QString());
    QVERIFY(!Share_Encode(QString(400, u'x'), QStringLiteral("a")).isEmpty());
    // A payload the receiver could not count is not sent.
    QCOMPARE(PackShareData(Client, 0, QStringLiteral("CardUse"), Guid, QString(MaxCountedBytes + 1, u'a'), At),
             QString());
}

// A frame cut anywhere comes out once, when its last byte has arrived.
void TestShareCodec::streamKeepsBytesUntilWhole()
{
    const QByteArray f = toGbk(frame());
    // The cuts run from after the first byte to before the last. At the last cut the sum lacks its
    // final digit and reads as a whole but wrong number; the stream must wait then, not throw the
    // bytes away.
    for (qsizetype cut = 1; cut < f.size(); ++cut) {
        FrameStream s;
        s.append(f.left(cut));
        QVERIFY2(!s.next(Client), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        s.append(f.mid(cut));
        const auto out = s.next(Client);
        QVERIFY2(out.has_value(), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QCOMPARE(out->payload, QStringLiteral("CardNo::8001@Cut@RemainNum::12.5"));
        // The frame has left the buffer: a second call gives nothing and no byte stays behind to
        // spoil the next one.
        QVERIFY(!s.next(Client));
        QCOMPARE(s.pending(), 0);
    }
    // Byte by byte, too.
    FrameStream s;
    int frames = 0;
    // next() is asked after every single byte, so a frame given out too early or twice would
    // change the count.
    for (char c : f) {
        s.append(QByteArray(1, c));
        while (s.next(Client)) ++frames;
    }
    QCOMPARE(frames, 1);
}

void TestShareCodec::streamJoinedAndCutShort()
{
    const QByteArray a = toGbk(frame(QStringLiteral("CardUse_OK"), QStringLiteral("CardNo::1")));
    const QByteArray b = toGbk(frame(QStringLiteral("Info"), QStringLiteral("二")));
    const QByteArray c = toGbk(frame(QStringLiteral("CardAC_OK"), QStringLiteral("CardNo::3")));

    FrameStream s;
    // Five bytes of noise stand before the first marker, a distance at which UnpackShareData alone
    // may refuse. The last piece is the 11 characters of the marker and "2026-03-0", so the third
    // frame breaks off inside its time and is kept until the rest comes.
    s.append("noise" + a + b + c.left(20));
    QCOMPARE(s.next(Client)->command, QStringLiteral("CardUse_OK"));
    QCOMPARE(s.next(Client)->payload, QStringLiteral("二"));
    QVERIFY(!s.next(Client));
    s.append(c.mid(20));
    QCOMPARE(s.next(Client)->command, QStringLiteral("CardAC_OK"));

    // Other bytes after a frame's sum, in one read or before the next frame.
    FrameStream w;
    // The noise must not hold the first frame back by being taken for part of its sum, and it must
    // not hide the marker that arrives afterwards.
    w.append(a + "\r\n-- line noise --");
    QCOMPARE(w.next(Client)->command, QStringLiteral("CardUse_OK"));
    w.append(c);
    QCOMPARE(w.next(Client)->command, QStringLiteral("CardAC_OK"));
    QVERIFY(!w.next(Client));

    // A piece cut short by the next frame is dropped; the next frame stands.
    FrameStream t;
    // The first frame lacks its last 3 bytes, and the marker of the second shows that they will
    // not come. Waiting for them would block the good frame behind.
    t.append(a.left(a.size() - 3) + c);
    const auto out = t.next(Client);
    QVERIFY(out);
    QCOMPARE(out->command, QStringLiteral("CardAC_OK"));
    QVERIFY(!t.next(Client));

    // Bytes that never hold a marker are not kept.
    FrameStream u;
    u.append(QByteArray(5000, 'x'));
    QVERIFY(!u.next(Client));
    // The marker has 11 characters, so up to 10 bytes can be the start of one and may have to
    // stay; the rest of the 5000 can go.
    QVERIFY(u.pending() < 11);
}

void TestShareCodec::translateValue()
{
    QStringList names{QStringLiteral("keep")}, values{QStringLiteral("keep")};
    // The result is the index of the last pair, so an empty text gives -1, and then the lists keep
    // what they held.
    QCOMPARE(TranslateValue(QString(), names, values), -1);
    QCOMPARE(names, QStringList{QStringLiteral("keep")});

    // Three parts give 2. A part without "::" or without a name still takes its place, empty in
    // both lists, so that names and values keep the same index. The value "x" is dropped with its
    // missing name.
    QCOMPARE(TranslateValue(QStringLiteral("CardNo::8001@Cut@nonsense@Cut@::x"), names, values), 2);
    QCOMPARE(names, (QStringList{QStringLiteral("CardNo"), QString(), QString()}));
    QCOMPARE(values, (QStringList{QStringLiteral("8001"), QString(), QString()}));

    // The first "::" ends the name and later ones belong to the value. A name without a value
    // stays, with an empty value.
    QCOMPARE(TranslateValue(QStringLiteral("Info::a::b@Cut@Tele::"), names, values), 1);
    QCOMPARE(values, (QStringList{QStringLiteral("a::b"), QString()}));
    QCOMPARE(JoinPairs({{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("B"), QString()}}),
             QStringLiteral("A::1@Cut@B::"));
}

QTEST_GUILESS_MAIN(TestShareCodec)
#include "tst_sharecodec.moc"
