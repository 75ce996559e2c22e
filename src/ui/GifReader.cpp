/*
 * Reads a GIF byte stream and decodes its images into one 8-bit strip, the frames side by side as
 * raw colour indexes. ParseGifStream walks the blocks and records each frame's properties and its
 * block's place in the stream, without decompressing. CreateFrameStrip then assigns StripX and
 * allocates the strip, which must happen before RenderFrame uses StripX to decode a frame into its
 * cell. BuildFrameStrip runs those two steps in order. The same stream must be passed to parsing
 * and rendering, since the blocks hold positions, not data.
 */
#include "ui/GifReader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace ui::gif {

namespace {

// A read that would pass the end of the stream ends the block walk.
struct EndOfStream {};

// Reading cursor over the stream. It keeps a reference, so the byte array must outlive it. Callers
// may set pos freely, even past the end, because the reading methods check it before use.
class StreamReader {
public:
    explicit StreamReader(const QByteArray& s) : s_(s) {}

    qsizetype pos = 0;

    bool inside(qsizetype p) const { return p >= 0 && p < s_.size(); }
    // Does no range check; callers test the position first.
    quint8 at(qsizetype p) const { return static_cast<quint8>(s_[p]); }

    quint8 byte()
    {
        if (!inside(pos))
            throw EndOfStream{};
        return at(pos++);
    }
    int word()
    {
        // Testing the second byte covers both. The low byte comes first: 0x2C 0x01 reads as 300.
        if (!inside(pos + 1))
            throw EndOfStream{};
        const int v = at(pos) | (at(pos + 1) << 8);
        pos += 2;
        return v;
    }
    // n bytes, or all zero with the position unchanged when they are not all there.
    QByteArray block(int n)
    {
        if (n <= 0 || pos + n > s_.size())
            return QByteArray(std::max(n, 0), '\0');
        QByteArray b = s_.mid(pos, n);
        pos += n;
        return b;
    }
    // Never fails: a truncated chain leaves the position past the end.
    void skipSubBlocks()
    {
        // Each sub-block is a length byte followed by that many bytes, and a zero length ends the
        // chain: 02 aa bb 00 moves pos from 0 to 3, then to 4.
        while (inside(pos) && at(pos) != 0)
            pos += at(pos) + 1;
        pos += 1;
    }
    ColorTable colorTable(int bits)
    {
        const int count = 1 << bits;
        // The whole table must be present before an entry is read, so a cut-off table ends the
        // walk instead of giving a partial one.
        if (pos + 3 * count > s_.size())
            throw EndOfStream{};
        ColorTable t(count);
        for (int i = 0; i < count; ++i, pos += 3)
            t[i] = (quint32(at(pos)) << 16) | (quint32(at(pos + 1)) << 8) | at(pos + 2);
        return t;
    }

private:
    const QByteArray& s_;
};

} // namespace

int ParseGifStream(const QByteArray& stream, GifStreamInfo& info)
{
    info = GifStreamInfo{};
    // Slot 0 is kept for the global table even when there is none, so local tables start at index
    // 1.
    info.ColorTables.append(ColorTable{});
    StreamReader r(stream);

    // A stream shorter than 6 bytes yields zeros here and so fails the signature test.
    const QByteArray sig = r.block(6).toLower();
    if (sig != "gif89a" && sig != "gif87a")
        return 0;

    GifFrame pending;
    qint32 pendingExt = -1;
    try {
        // The screen size stored in bytes 6 to 9 is skipped; ScreenWidth and ScreenHeight are
        // taken from the extents of the frames instead.
        r.pos = 10;
        const quint8 packed = r.byte();
        r.pos = 13;
        if (packed & 0x80) {
            info.ColorTables[0] = r.colorTable((packed & 7) + 1);
            info.HasGlobalTable = true;
        }
        for (;;) {
            const qsizetype start = r.pos;
            const quint8 b = r.byte();
            if (b == 0x00)
                continue;
            if (b == 0x21) {
                const quint8 label = r.byte();
                if (label == 0xFF) {
                    const int size = r.byte();
                    if (r.block(size).toUpper() == "NETSCAPE2.0") {
                        if (r.byte() == 3) {
                            r.pos += 1;
                            info.Loops = r.word();
                        } else {
                            // Steps back onto the length byte, so that skipSubBlocks starts at the
                            // head of a sub-block.
                            r.pos -= 1;
                        }
                    }
                    r.skipSubBlocks();
                } else if (label == 0xF9) {
                    // A second extension before an image replaces the first.
                    pending = GifFrame{};
                    pendingExt = qint32(start);
                    r.byte();  // block size, fixed by the format
                    const quint8 p = r.byte();
                    int disposal = (p >> 2) & 7;
                    // Disposal 3 goes back to what was there before the frame, which has no
                    // meaning for the first frame, so it becomes 0 there, as do the undefined
                    // values 4 to 7.
                    if (disposal > 3 || (disposal == 3 && info.Frames.isEmpty()))
                        disposal = 0;
                    pending.Disposal = disposal;
                    // The stream counts hundredths of a second; the result is in milliseconds, so
                    // 5 becomes 50.
                    pending.Delay = r.word() * 10;
                    pending.Transparent = p & 1;
                    if (pending.Transparent)
                        pending.TransparentIndex = r.byte();
                    // Moves to the byte after the four data bytes, whether or not the transparent
                    // index was read.
                    r.pos = start + 7;
                    r.skipSubBlocks();
                } else {
                    r.skipSubBlocks();
                }
                continue;
            }
            if (b != 0x2C)
                break;  // the trailer, or anything that is not a block, ends the walk

            GifImageBlock blk;
            blk.BlockPos = qint32(start);
            blk.ExtensionPos = pendingExt;
            GifFrame f = pending;
            f.Left = r.word();
            f.Top = r.word();
            f.Width = r.word();
            f.Height = r.word();
            const quint8 q = r.byte();
            // An image needs its own table or the global one. With neither, the whole result is
            // dropped, including frames already read.
            if (q & 0x80) {
                info.ColorTables.append(r.colorTable((q & 7) + 1));
                f.ColorTable = int(info.ColorTables.size() - 1);
            } else if (!info.HasGlobalTable) {
                info = GifStreamInfo{};
                return 0;
            }
            r.byte();  // LZW minimum code size
            // Truncated image data does not throw here, so the frame is still recorded.
            // BlockLength may then reach past the stream, and collectImageData cuts it back.
            r.skipSubBlocks();
            blk.BlockLength = qint32(r.pos - blk.BlockPos);
            info.Frames.append(f);
            info.Blocks.append(blk);
            info.ScreenWidth = std::max(info.ScreenWidth, f.Left + f.Width);
            info.ScreenHeight = std::max(info.ScreenHeight, f.Top + f.Height);
            // An extension applies to the next image alone; without this reset its delay and
            // transparency would carry over to later frames.
            pending = GifFrame{};
            pendingExt = -1;
        }
    } catch (const EndOfStream&) {
        // The frames completed before the end are kept.
    }
    return int(info.Frames.size());
}

QImage CreateFrameStrip(GifStreamInfo& info, bool firstFrameOnly)
{
    if (info.Frames.isEmpty())
        return {};
    qint64 width = 0;
    int height = 0;
    const qsizetype n = firstFrameOnly ? 1 : info.Frames.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Cells follow one another: widths 10, 20 and 5 give StripX 0, 10 and 30 in a strip 35
        // wide. With firstFrameOnly the other frames' StripX is left alone.
        info.Frames[i].StripX = int(std::min<qint64>(width, INT_MAX));
        width += info.Frames[i].Width;
        height = std::max(height, info.Frames[i].Height);
    }
    // Frames of width or height 0 still get a strip of at least one pixel.
    width = std::max<qint64>(width, 1);
    height = std::max(height, 1);
    // Limits the strip to 2^28 pixels, at one byte each. The product is 64-bit, and the width test
    // comes first so that the cast to int below cannot overflow.
    if (width > INT_MAX || width * height > (qint64(1) << 28))
        return {};
    QImage strip(int(width), height, QImage::Format_Indexed8);
    if (strip.isNull())
        return {};
    QList<QRgb> identity(256);
    // Colour i is blue i, so a pixel's colour gives back its index; the real colours stay in the
    // stream's colour tables.
    for (int i = 0; i < 256; ++i)
        identity[i] = qRgb(0, 0, i);
    strip.setColorTable(identity);
    strip.fill(0);
    return strip;
}

namespace {

// The compressed data of one image block, clipped to the stream.
struct ImageData {
    int minCodeSize = 0;
    bool interlaced = false;
    QByteArray bytes;
};

bool collectImageData(const QByteArray& stream, const GifImageBlock& blk, ImageData& out)
{
    const qsizetype end = std::min<qsizetype>(qsizetype(blk.BlockPos) + blk.BlockLength, stream.size());
    qsizetype p = blk.BlockPos;
    if (p + 10 > end)
        return false;
    // Counted from the 0x2C byte, the four words take offsets 1 to 8 and the flags are at 9. A
    // local colour table, if present, lies between the flags and the code size.
    const quint8 q = static_cast<quint8>(stream[p + 9]);
    out.interlaced = q & 0x40;
    p += 10;
    if (q & 0x80)
        p += 3 * (qsizetype(1) << ((q & 7) + 1));
    if (p >= end)
        return false;
    out.minCodeSize = static_cast<quint8>(stream[p++]);
    while (p < end) {
        const int n = static_cast<quint8>(stream[p++]);
        if (n == 0)
            break;
        // A last sub-block cut off by the end of the stream gives the bytes that are there.
        const qsizetype take = std::min<qsizetype>(n, end - p);
        out.bytes.append(stream.constData() + p, take);
        p += take;
    }
    return true;
}

// Row order of an interlaced image: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr int starts[] = {0, 4, 2, 1};
    static constexpr int steps[] = {8, 8, 4, 2};
    // For height 10 the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass])
            rows.push_back(y);
    return rows;
}

} // namespace

void RenderFrame(const QByteArray& stream, const GifStreamInfo& info, int index, QImage& strip)
{
    if (index < 0 || index >= info.Frames.size() || index >= info.Blocks.size())
        return;
    if (strip.format() != QImage::Format_Indexed8)
        return;
    const GifFrame& f = info.Frames[index];
    ImageData data;
    if (!collectImageData(stream, info.Blocks[index], data))
        return;
    if (data.minCodeSize < 2 || data.minCodeSize > 8)
        return;  // not a code size the format allows: the cell keeps index 0

    const int cellW = std::max(0, std::min(f.Width, strip.width() - f.StripX));
    const int cellH = std::min(f.Height, strip.height());
    if (cellW <= 0 || cellH <= 0)
        return;
    // Rows and total use the frame's full size, not the clipped cell. Pixels outside the cell
    // still have to be counted, or the ones after them would land in the wrong place.
    const std::vector<int> rows = rowOrder(f.Height, data.interlaced);
    const qint64 total = qint64(f.Width) * f.Height;

    // Code size 2 has pixel values 0 to 3, clear code 4, end code 5 and first string code 6, read
    // at 3 bits.
    const int clearCode = 1 << data.minCodeSize;
    const int endCode = clearCode + 1;
    // A string is stored as the code of its beginning (prefix) plus its last pixel (suffix). The
    // stack has one place more than the table, for the extra pixel of the code == next case.
    std::array<quint16, 4096> prefix{};
    std::array<quint8, 4096> suffix{};
    std::array<quint8, 4097> stack{};
    for (int i = 0; i < clearCode; ++i)
        suffix[size_t(i)] = quint8(i);

    int width = data.minCodeSize + 1;
    int next = clearCode + 2;
    int previous = -1;
    quint8 first = 0;
    quint32 acc = 0;
    int bits = 0;
    qint64 written = 0;

    auto put = [&](quint8 v) {
        // Surplus pixels are dropped, since rows has no entry for them. The division below is
        // valid because an empty cell has already returned, so f.Width is above 0.
        if (written >= total)
            return;
        const int row = rows[size_t(written / f.Width)];
        const int col = int(written % f.Width);
        ++written;
        if (row < cellH && col < cellW)
            strip.scanLine(row)[f.StripX + col] = v;
    };

    const auto* in = reinterpret_cast<const quint8*>(data.bytes.constData());
    const qsizetype inSize = data.bytes.size();
    qsizetype ip = 0;
    while (written < total) {
        // Codes are packed from the lowest bit up: at width 3 the byte 0x8C gives 4, then 1, and
        // leaves 2 bits for the next code.
        while (bits < width && ip < inSize) {
            acc |= quint32(in[ip++]) << bits;
            bits += 8;
        }
        if (bits < width)
            break;  // the data end early: the rest of the cell keeps index 0
        const int code = int(acc & ((1u << width) - 1));
        acc >>= width;
        bits -= width;

        // Old table entries need no erasing: a code above next is refused and next itself is not
        // looked up, so an entry is rewritten before it is read again.
        if (code == clearCode) {
            width = data.minCodeSize + 1;
            next = clearCode + 2;
            previous = -1;
            continue;
        }
        if (code == endCode)
            break;
        if (previous < 0) {
            if (code >= clearCode)
                break;  // a string code before any string: broken data
            first = quint8(code);
            put(first);
            previous = code;
            continue;
        }
        int c = code;
        size_t sp = 0;
        if (code > next || (code == next && next >= 4096))
            break;  // a code that cannot exist yet: broken data
        // The code refers to the string about to be added, which is the previous string plus its
        // own first pixel: after 7 3 it stands for 7 3 7.
        if (code == next) {
            stack[sp++] = first;
            c = previous;
        }
        // Following the prefixes yields the pixels last to first, and the stack turns them round.
        // The walk ends because a prefix is always lower than the code that holds it.
        while (c >= clearCode) {
            stack[sp++] = suffix[size_t(c)];
            c = prefix[size_t(c)];
        }
        first = quint8(c);
        stack[sp++] = first;
        while (sp > 0)
            put(stack[--sp]);
        // Once 4096 codes exist the table stays as it is, and decoding goes on at 12 bits until a
        // clear code.
        if (next < 4096) {
            prefix[size_t(next)] = quint16(previous);
            suffix[size_t(next)] = first;
            ++next;
            // The width grows as soon as next no longer fits: at 3 bits, when next reaches 8. One
            // code sooner or later would misread the rest of the data.
            if (next == (1 << width) && width < 12)
                ++width;
        }
        previous = code;
    }
}

// A frame with broken data does not fail the strip; the part of its cell that was not decoded
// keeps index 0. A null image means that there are no frames or that the strip could not be
// created.
QImage BuildFrameStrip(const QByteArray& stream, GifStreamInfo& info, bool firstFrameOnly)
{
    QImage strip = CreateFrameStrip(info, firstFrameOnly);
    if (strip.isNull())
        return strip;
    const int n = firstFrameOnly ? 1 : int(info.Frames.size());
    for (int i = 0; i < n; ++i)
        RenderFrame(stream, info, i, strip);
    return strip;
}

} // namespace ui::gif
