/*
 * Checks reading and writing GIF streams at the level of bytes, frames and pixels. The helpers
 * assemble streams from a header, extensions and image blocks, the blocks being cut out of what
 * MakeFrameGif writes. ParseGifStream then walks a stream into a GifStreamInfo, and
 * BuildFrameStrip takes that same info to decode the frames side by side into one indexed image.
 * Qt's own reader serves as a second opinion on the interlaced and the written files. A fault in
 * MakeFrameGif can therefore show up in the reading tests too.
 */
#include "ui/GifReader.h"
#include "ui/GifWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTest>

using namespace ui::gif;

namespace {

// Builds an indexed image from a function of x and y. The colour table maps index i to blue i, so
// all 256 indices are valid; rows are reached through scanLine because QImage pads them to four
// bytes.
QImage indexedImage(int w, int h, const std::function<int(int, int)>& pixel)
{
    QImage img(w, h, QImage::Format_Indexed8);
    QList<QRgb> identity(256);
    for (int i = 0; i < 256; ++i)
        identity[i] = qRgb(0, 0, i);
    img.setColorTable(identity);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar(pixel(x, y));
    return img;
}

// Entries are packed as 0xRRGGBB with red i, green 255 - i and blue 7i modulo 256, so every index
// has a colour of its own and a swapped channel shows. Entry 2 is 0x02FD0E.
ColorTable greyTable(int n)
{
    ColorTable t(n);
    for (int i = 0; i < n; ++i)
        t[i] = quint32((i << 16) | ((255 - i) << 8) | (i * 7 & 0xFF));
    return t;
}

// The image block of a w x h frame (separator to data terminator) with the
// given local table size bits (0 = none); pixels from `pixel`.
QByteArray imageBlock(int left, int top, int w, int h, int localBits,
                      const std::function<int(int, int)>& pixel)
{
    // No transparency is set, so the writer puts no extension before the image and the separator
    // sits right after the 13 header bytes and the 768 table bytes, at 781.
    GifFrame f;
    f.Width = w;
    f.Height = h;
    const QByteArray one = MakeFrameGif(indexedImage(w, h, pixel), f, {});
    // The length leaves out the 781 bytes in front and the one trailer byte at the end.
    QByteArray b = one.mid(781, one.size() - 782);  // separator .. terminator
    // Positions are two bytes each, low byte first; a left of 90 is 0x5A, 0x00.
    b[1] = char(left & 0xFF); b[2] = char(left >> 8);
    b[3] = char(top & 0xFF); b[4] = char(top >> 8);
    if (localBits > 0) {
        // Byte 9 holds the flags: the top bit announces a local table and the low three bits hold
        // its size bits less one, so 2 bits give 0x81 and four entries. The table goes in at 10,
        // before the code size byte. Its colours are all alike, since the tests that use it
        // compare indices.
        b[9] = char(0x80 | (localBits - 1));
        QByteArray table(3 * (1 << localBits), '\x11');
        b.insert(10, table);
    }
    return b;
}

QByteArray header(const char* sig = "GIF89a", int globalBits = 2)
{
    QByteArray h(sig, 6);
    // The length is given because the literal contains zero bytes, at which a plain conversion
    // would stop.
    h += QByteArray("\x64\x00\x64\x00", 4);  // the header says 100 x 100
    h += char(globalBits > 0 ? 0x80 | (globalBits - 1) : 0);
    // Background index and aspect ratio. They complete the 13 fixed bytes; the default table of
    // four entries brings the header to 25.
    h += QByteArray(2, '\0');
    if (globalBits > 0)
        h += QByteArray(3 * (1 << globalBits), '\x22');
    return h;
}

QByteArray gce(int disposal, int delayCs, int transparentIndex = -1)
{
    QByteArray g("\x21\xF9\x04", 3);
    // Disposal sits above the two lowest bits and the lowest bit says that the index counts:
    // disposal 2 with an index gives 0x09.
    g += char((disposal << 2) | (transparentIndex >= 0 ? 1 : 0));
    g += char(delayCs & 0xFF); g += char(delayCs >> 8);
    g += char(transparentIndex >= 0 ? transparentIndex : 0);
    g += '\0';
    return g;
}

// Builds an application extension with one sub-block holding the byte 1 and the loop count, low
// byte first. A subSize above 3 is filled up with zeros, so the block stays well formed and the
// walk can go on past it; a subSize below 3 would not match the bytes written.
QByteArray loopExt(const QByteArray& id, int subSize, int count)
{
    QByteArray a("\x21\xFF", 2);
    a += char(id.size());
    a += id;
    a += char(subSize);
    a += '\x01';
    a += char(count & 0xFF); a += char(count >> 8);
    a += QByteArray(std::max(0, subSize - 3), '\0');
    a += '\0';
    return a;
}

// Values 0 to 3, so the pixels fit the smallest tables used here, of four entries.
int plain(int x, int y) { return (x + 2 * y) & 3; }

// scripts/fuzz seeds its run with the streams of these cases.
void saveFuzzSeed(const QByteArray& stream)
{
    const QString dir = qEnvironmentVariable("GIF_FUZZ_SEEDS");
    // Without the variable set the tests write no files. With it, a file that cannot be opened is
    // skipped without failing the test.
    if (dir.isEmpty())
        return;
    // A test without data rows has no tag, so its file name ends in the underscore; a second
    // stream saved under the same name replaces the first.
    QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('_')
                   + QString::fromLatin1(QTest::currentDataTag());
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    QFile f(dir + QLatin1Char('/') + name + QStringLiteral(".gif"));
    if (f.open(QIODevice::WriteOnly))
        f.write(stream);
}

// The reader opens the buffer itself. A stream it cannot read gives a null image, which the size
// checks of the callers catch or the pixel comparisons fail on.
QImage readWithQt(const QByteArray& bytes)
{
    QBuffer buf;
    buf.setData(bytes);
    QImageReader r(&buf, "gif");
    return r.read();
}

} // namespace

class TstGif : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure here stops the whole run, so a missing plugin is reported once and not as a
        // decoding error in each test.
        QVERIFY2(QImageReader::supportedImageFormats().contains("gif"), "Qt's gif reader is the oracle here");
    }

    void walk_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("loops");
        // Delay is expected in milliseconds: the stream's hundredths times ten.
        QTest::addColumn<QList<int>>("last");  // Delay, Disposal, Transparent, TransparentIndex of the last frame
        QTest::addColumn<int>("screenWidth");

        const QByteArray img = imageBlock(0, 0, 4, 3, 0, plain);
        const QByteArray one87 = header("GIF87a") + img + ";";
        QTest::newRow("87a, no extension") << one87 << 1 << 0 << QList<int>{0, 0, 0, 0} << 4;
        QTest::newRow("upper-case signature") << header("GIF89A") + img + ";" << 1 << 0 << QList<int>{0, 0, 0, 0} << 4;
        // An unknown version yields no frames, though the image after it is whole.
        QTest::newRow("version 88a") << header("GIF88a") + img + ";" << 0 << 0 << QList<int>{} << 0;
        QTest::newRow("loop count 3") << header() + loopExt("NETSCAPE2.0", 3, 3) + img + ";" << 1 << 3 << QList<int>{0, 0, 0, 0} << 4;
        QTest::newRow("loop count 0") << header() + loopExt("NETSCAPE2.0", 3, 0) + img + ";" << 1 << 0 << QList<int>{0, 0, 0, 0} << 4;
        QTest::newRow("lower-case loop id") << header() + loopExt("netscape2.0", 3, 7) + img + ";" << 1 << 7 << QList<int>{0, 0, 0, 0} << 4;
        // The sub-block is one byte too long, so its count of 7 must be ignored while the image
        // behind it is still found.
        QTest::newRow("loop sub-block not 3") << header() + loopExt("NETSCAPE2.0", 4, 7) + img + ";" << 1 << 0 << QList<int>{0, 0, 0, 0} << 4;
        // The later extension replaces the earlier one entirely: the delay is 7 × 10 = 70, and the
        // transparent index 9 of the first does not carry over.
        QTest::newRow("second extension wins, comment between")
            << header() + gce(2, 5, 9) + gce(1, 7) + QByteArray("\x21\xFE\x02hi\x00", 6) + img + ";"
            << 1 << 0 << QList<int>{70, 1, 0, 0} << 4;
        // The row compares the last frame, whose disposal of 6 is read as 0 and whose delay of 3
        // becomes 30.
        QTest::newRow("disposal 3 on frame 1, 4..7 become 0")
            << header() + gce(3, 1, 5) + img + gce(3, 2) + img + gce(6, 3) + img + ";"
            << 3 << 0 << QList<int>{30, 0, 0, 0} << 4;
        QTest::newRow("disposal 3 kept later") << header() + gce(3, 1) + img + gce(3, 2, 4) + img + ";"
                                               << 2 << 0 << QList<int>{20, 3, 1, 4} << 4;
        QByteArray five = header();
        for (int i = 0; i < 4; ++i)
            five += img;
        // Six of the descriptor's ten bytes: the unfinished frame is dropped and the four before
        // it stay.
        QTest::newRow("cut in frame 5 descriptor") << five + img.left(6) << 4 << 0 << QList<int>{0, 0, 0, 0} << 4;
        // Ten descriptor bytes and five of the 24 table bytes (8 entries of 3), so the frame ends
        // before its data begin.
        QTest::newRow("cut in frame 5 local table")
            << five + imageBlock(0, 0, 4, 3, 3, plain).left(15) << 4 << 0 << QList<int>{0, 0, 0, 0} << 4;
        QTest::newRow("no trailer") << five << 4 << 0 << QList<int>{0, 0, 0, 0} << 4;
        // The first image brings a local table but the second has none to fall back on, and the
        // whole stream then counts as having no frames.
        QTest::newRow("no colour table at all")
            << header("GIF89a", 0) + imageBlock(0, 0, 4, 3, 2, plain) + img + ";" << 0 << 0 << QList<int>{} << 0;
        QTest::newRow("zero bytes skipped") << header() + QByteArray(3, '\0') + img + ";" << 1 << 0 << QList<int>{0, 0, 0, 0} << 4;
        QTest::newRow("stray byte ends the walk") << header() + img + "x" + img + ";" << 1 << 0 << QList<int>{0, 0, 0, 0} << 4;
        // The width comes from the frame's right edge, 90 + 20 = 110, and not from the 100 in the
        // header; the other rows end at 4 for the same reason.
        QTest::newRow("canvas follows the frames")
            << header() + imageBlock(90, 2, 20, 3, 0, plain) + ";" << 1 << 0 << QList<int>{0, 0, 0, 0} << 110;
        QByteArray many = header();
        for (int i = 0; i < 25; ++i)
            many += gce(0, i) + img;
        QTest::newRow("25 frames") << many + ";" << 25 << 0 << QList<int>{240, 0, 0, 0} << 4;
        QTest::newRow("empty stream") << QByteArray() << 0 << 0 << QList<int>{} << 0;
        // Eight bytes end in the middle of the screen size.
        QTest::newRow("header only") << header().left(8) << 0 << 0 << QList<int>{} << 0;
    }
    void walk()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, frames);
        QFETCH(int, loops);
        QFETCH(QList<int>, last);
        QFETCH(int, screenWidth);
        // Saved before the first check, so a stream that fails is kept as well.
        saveFuzzSeed(stream);
        GifStreamInfo info;
        // The return value is the number of frames. For none the remaining columns hold
        // placeholders and there is no last frame to look at, hence the early return.
        QCOMPARE(ParseGifStream(stream, info), frames);
        if (frames == 0)
            return;
        QCOMPARE(info.Loops, loops);
        QCOMPARE(info.ScreenWidth, screenWidth);
        const GifFrame& f = info.Frames.last();
        QCOMPARE((QList<int>{f.Delay, f.Disposal, f.Transparent, f.TransparentIndex}), last);
        // Every frame decodes as it was written.
        const QImage strip = BuildFrameStrip(stream, info, false);
        QCOMPARE(strip.format(), QImage::Format_Indexed8);
        for (const GifFrame& fr : info.Frames)
            for (int y = 0; y < fr.Height; ++y)
                for (int x = 0; x < fr.Width; ++x)
                    QCOMPARE(int(strip.pixelIndex(fr.StripX + x, y)), plain(x, y));
    }

    // Frames side by side, each at the top of its cell; a local table of 4
    // entries lands as indices 0..3; a single frame gives a strip of its size.
    void frameStrip()
    {
        // Stays below 251, so every value fits the 256 entries of the global table.
        auto big = [](int x, int y) { return (x * 31 + y * 17) % 251; };
        const QByteArray s = header("GIF89a", 8) + imageBlock(0, 0, 30, 20, 0, big)
                             + gce(0, 0, 3) + imageBlock(5, 5, 7, 9, 2, plain) + ";";
        saveFuzzSeed(s);
        GifStreamInfo info;
        QCOMPARE(ParseGifStream(s, info), 2);
        QImage strip = BuildFrameStrip(s, info, false);
        // The cells add up in width, 30 + 7, and the height is that of the tallest frame. The
        // second frame's position of 5, 5 plays no part in the strip.
        QCOMPARE(strip.size(), QSize(37, 20));
        QCOMPARE(info.Frames[1].StripX, 30);
        QCOMPARE(info.Frames[1].ColorTable, 1);
        QCOMPARE(info.ColorTables[1].size(), 4);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                QCOMPARE(int(strip.pixelIndex(x, y)), big(x, y));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 7; ++x)
                QCOMPARE(int(strip.pixelIndex(30 + x, y)), y < 9 ? plain(x, y) : 0);
        // With the last argument true the strip has the size of the first frame alone.
        QCOMPARE(BuildFrameStrip(s, info, true).size(), QSize(30, 20));
    }

    // An interlaced image decodes like Qt's reader decodes it.
    void interlacedAgainstQt()
    {
        const int w = 13, h = 19;
        auto px = [](int x, int y) { return (x * 5 + y * 11) & 3; };
        // order[k] is the screen row that the k-th stored row belongs to, in the four passes of
        // GIF interlacing. For 19 rows it begins 0, 8, 16, 4, 12, 2.
        std::vector<int> order;
        for (int y = 0; y < h; y += 8) order.push_back(y);
        for (int y = 4; y < h; y += 8) order.push_back(y);
        for (int y = 2; y < h; y += 4) order.push_back(y);
        for (int y = 1; y < h; y += 2) order.push_back(y);
        GifFrame f;
        f.Width = w;
        f.Height = h;
        // The writer stores rows from top to bottom, so it is handed them already in pass order; a
        // reader that puts them back must see px again.
        QByteArray bytes = MakeFrameGif(indexedImage(w, h, [&](int x, int y) { return px(x, order[size_t(y)]); }),
                                        f, greyTable(4));
        // The descriptor's flags byte, nine after the separator at 781. 0x40 marks the image as
        // interlaced; overwriting the byte loses nothing, as the colours are in the global table.
        bytes[781 + 9] = char(0x40);
        saveFuzzSeed(bytes);
        GifStreamInfo info;
        QCOMPARE(ParseGifStream(bytes, info), 1);
        const QImage strip = BuildFrameStrip(bytes, info, false);
        const QImage qt = readWithQt(bytes).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(qt.size(), QSize(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                QCOMPARE(int(strip.pixelIndex(x, y)), px(x, y));
                QCOMPARE(qt.pixel(x, y) & 0xFFFFFF, greyTable(4)[px(x, y)]);
            }
    }

    // Data that run past the end of the stream are read only as far as the
    // stream goes; what is there still lands, the rest keeps index 0.
    void truncatedFrameData()
    {
        auto px = [](int x, int y) { return (x ^ y) % 200; };
        const QByteArray whole = header("GIF89a", 8) + imageBlock(0, 0, 64, 64, 0, px);
        // Data sub-blocks begin at 781 + 10 + 1 = 792, so 800 leaves eight bytes of them. The last
        // cut removes just the closing zero byte, as this stream has no trailer.
        for (int cut : {800, 1200, int(whole.size()) - 1}) {
            const QByteArray s = whole.left(cut);
            GifStreamInfo info;
            QCOMPARE(ParseGifStream(s, info), 1);
            // The recorded length still reaches past the end, so whoever uses it must check it
            // against the stream's size.
            QVERIFY(info.Blocks[0].BlockPos + info.Blocks[0].BlockLength > s.size());
            const QImage strip = BuildFrameStrip(s, info, false);
            QCOMPARE(strip.size(), QSize(64, 64));
            QCOMPARE(int(strip.pixelIndex(0, 0)), px(0, 0));
            QCOMPARE(int(strip.pixelIndex(63, 63)), 0);
        }
    }

    // A 1 x 1 frame of index 0: header and table, descriptor, one sub-block
    // (clear, 0, end at 9 bits), terminator, trailer — 799 bytes.
    void writerSmallestFrame()
    {
        GifFrame f;
        f.Width = 1;
        f.Height = 1;
        const QByteArray b = MakeFrameGif(indexedImage(1, 1, [](int, int) { return 0; }), f, greyTable(2));
        QCOMPARE(b.size(), 799);
        // The flags 0x87 announce a global table of 256 entries, although only two colours were
        // given.
        QCOMPARE(b.left(13), QByteArray("GIF89a\x01\x00\x01\x00\x87\x00\x00", 13));
        QCOMPARE(b.mid(13, 6), QByteArray("\x00\xFF\x00\x01\xFE\x07", 6));
        // The two colours take 6 of the 768 table bytes; the other 762 must be zero.
        QVERIFY(b.mid(19, 762).count('\0') == 762);
        // The codes 256, 0 and 257 take 9 bits each, packed from the lowest bit up. Their set bits
        // are 8, 18 and 26, which gives the four data bytes 00 01 04 04.
        QCOMPARE(b.mid(781, 18), QByteArray("\x2C\0\0\0\0\x01\0\x01\0\0\x08\x04\x00\x01\x04\x04\x00\x3B", 18));
    }

    // Big frames (the string table fills and clears) come back from Qt's
    // reader pixel for pixel; a transparent frame carries its extension at
    // 781; only the frame's cell is written, from its own top-left pixel.
    void writerReadBackByQt()
    {
        // Unsigned arithmetic, so the products wrap in a defined way and the pattern is the same
        // on every run.
        auto noisy = [](int x, int y) { return int((quint32(x) * 2654435761u ^ quint32(y) * 40503u) >> 7) & 0xFF; };
        // The columns before the cell hold a constant 7, so a writer that ignored StripX would be
        // noticed.
        const QImage strip = indexedImage(300, 120, [&](int x, int y) { return x < 100 ? 7 : noisy(x, y); });
        const ColorTable table = greyTable(256);
        GifFrame f;
        f.StripX = 100;
        f.Width = 200;
        f.Height = 90;
        f.Transparent = 1;
        f.TransparentIndex = 42;
        const QByteArray b = MakeFrameGif(strip, f, table);
        QVERIFY(!b.isEmpty());
        saveFuzzSeed(b);
        // Flags 0x01 stand for disposal 0 with a transparent index, and 0x2A is 42. The eight
        // bytes push the separator from 781 to 789.
        QCOMPARE(b.mid(781, 8), QByteArray("\x21\xF9\x04\x01\x00\x00\x2A\x00", 8));
        QCOMPARE(b[789], '\x2C');
        QCOMPARE(b.right(2), QByteArray("\0;", 2));
        // Every sub-block but the last carries 254 bytes.
        int p = 789 + 11, blocks = 0;
        while (b[p] != 0) {
            const int n = quint8(b[p]);
            // A zero after this sub-block means it is the last, which may be shorter.
            if (b[p + n + 1] != 0)
                QCOMPARE(n, 254);
            p += n + 1;
            ++blocks;
        }
        // The walk must stop at the terminator with just the trailer behind it; a wrong length
        // byte would lead it elsewhere.
        QCOMPARE(p, b.size() - 2);
        QVERIFY(blocks > 10);  // enough codes to fill the string table several times

        // A format with alpha, since the transparent pixels are recognised by it.
        const QImage qt = readWithQt(b).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qt.size(), QSize(200, 90));
        GifStreamInfo info;
        QCOMPARE(ParseGifStream(b, info), 1);
        const QImage ours = BuildFrameStrip(b, info, false);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 200; ++x) {
                // The pattern was laid over the whole strip, so the cell's column x is the strip's
                // 100 + x.
                const int i = noisy(100 + x, y);
                QCOMPARE(int(ours.pixelIndex(x, y)), i);
                if (i != 42)
                    QCOMPARE(qt.pixel(x, y) & 0xFFFFFF, table[i]);
                else
                    QCOMPARE(qAlpha(qt.pixel(x, y)), 0);
            }
    }

    void writerFourColours()
    {
        GifFrame f;
        f.Width = 5;
        f.Height = 4;
        const ColorTable t{0x112233, 0x445566, 0x778899, 0xAABBCC};
        const QByteArray b = MakeFrameGif(indexedImage(5, 4, plain), f, t);
        QCOMPARE(b.mid(13, 12), QByteArray("\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC", 12));
        // Four colours take 12 of the 768 table bytes and leave 756 zero.
        QCOMPARE(b.mid(25, 756).count('\0'), 756);
        // The code size byte at 781 + 10 stays 8 even for four colours, in step with the table of
        // 256.
        QCOMPARE(b[791], '\x08');
        const QImage qt = readWithQt(b).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(qt.pixel(x, y) & 0xFFFFFF, t[plain(x, y)]);
    }

    // A frame that cannot be written gives no bytes at all.
    void writerRefuses_data()
    {
        QTest::addColumn<QImage>("strip");
        QTest::addColumn<int>("stripX");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("colours");
        const QImage ok = indexedImage(10, 10, plain);
        QTest::newRow("not indexed") << ok.convertToFormat(QImage::Format_RGB32) << 0 << 5 << 5 << 4;
        QTest::newRow("null strip") << QImage() << 0 << 1 << 1 << 4;
        // Starting at 6 and 5 wide, the cell would end at 11 in a strip of 10.
        QTest::newRow("cell past the right") << ok << 6 << 5 << 5 << 4;
        QTest::newRow("taller than the strip") << ok << 0 << 5 << 11 << 4;
        QTest::newRow("empty frame") << ok << 0 << 0 << 5 << 4;
        QTest::newRow("negative cell") << ok << -1 << 5 << 5 << 4;
        QTest::newRow("table over 256") << ok << 0 << 5 << 5 << 257;
    }
    void writerRefuses()
    {
        QFETCH(QImage, strip);
        QFETCH(int, stripX);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, colours);
        GifFrame f;
        f.StripX = stripX;
        f.Width = width;
        f.Height = height;
        // The table is given by its number of entries alone; their colours do not matter to a
        // refusal.
        QVERIFY(MakeFrameGif(strip, f, ColorTable(colours)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstGif)
#include "tst_gif.moc"
