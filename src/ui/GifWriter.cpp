/*
 * Turns one cell of the palette-index strip into a complete GIF held in memory. MakeFrameGif
 * checks that the cell and colours fit, writes the header, colour table and image descriptor, then
 * hands the pixels to encode. That runs LZW over the cell row by row and pushes each code into a
 * CodePacker, which appends finished sub-blocks to the same byte array. The order of the appends
 * is the file layout, so these steps cannot be swapped.
 */
#include "ui/GifWriter.h"

#include <array>
#include <new>
#include <vector>

namespace ui::gif {

namespace {

constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;  // 5003 doubled up to 65536 takes 4 steps: 8 - 4
constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kMaxCode = 4095;

// Packs codes least significant bit first into sub-blocks of 254 data bytes.
class CodePacker {
public:
    explicit CodePacker(QByteArray& out) : out_(out) {}

    void put(int code, int width)
    {
        // At most 7 bits wait between calls, so a 12-bit code brings acc_ to 19 bits at most. Code
        // 256 at width 9 writes the byte 0 and leaves a single 1 bit, the lowest bit of the next
        // byte.
        acc_ |= quint32(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            byte(quint8(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void flush()
    {
        if (bits_ > 0)
            byte(quint8(acc_ & 0xFF));
        acc_ = 0;
        bits_ = 0;
        // The last byte may just have filled a block and reset count_. Writing again would then
        // add a block of length 0, which a decoder takes as the end of the image data.
        if (count_ > 0)
            writeBlock();
    }

private:
    void byte(quint8 b)
    {
        // Entry 0 is kept for the length, so the data sit at 1 to 254 and the block goes out in
        // one append.
        block_[size_t(++count_)] = b;
        if (count_ == 254)
            writeBlock();
    }
    void writeBlock()
    {
        block_[0] = quint8(count_);
        out_.append(reinterpret_cast<const char*>(block_.data()), count_ + 1);
        count_ = 0;
    }

    QByteArray& out_;
    std::array<quint8, 255> block_{};
    int count_ = 0;
    quint32 acc_ = 0;
    int bits_ = 0;
};

// Low byte first, as GIF stores 16-bit numbers: 300 goes out as 0x2C, 0x01.
void putWord(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void encode(const QImage& strip, const GifFrame& f, QByteArray& out)
{
    // Key -1 marks a free slot. codes is read only where the key matches, so a restart has to wipe
    // keys alone.
    std::vector<qint32> keys(kHashSize, -1);
    std::vector<int> codes(kHashSize, 0);
    CodePacker packer(out);
    int width = 9;
    int nextFree = kClearCode + 2;
    auto largest = [](int w) { return (1 << w) - 1; };

    packer.put(kClearCode, width);
    const uchar* row0 = strip.constScanLine(0);
    int prefix = row0[f.StripX];
    for (int y = 0; y < f.Height; ++y) {
        const uchar* row = strip.constScanLine(y) + f.StripX;
        for (int x = (y == 0 ? 1 : 0); x < f.Width; ++x) {
            const int c = row[x];
            // The prefix fits in 12 bits, so each pair has its own key: index 3 after prefix 258
            // gives 12546 and starts at slot 48 ^ 258 = 306.
            const qint32 key = (qint32(c) << 12) + prefix;
            int slot = (c << kHashShift) ^ prefix;
            bool found = false;
            if (keys[size_t(slot)] == key) {
                found = true;
            } else if (keys[size_t(slot)] >= 0) {
                const int step = slot == 0 ? 1 : kHashSize - slot;
                for (;;) {
                    slot -= step;
                    if (slot < 0)
                        slot += kHashSize;
                    if (keys[size_t(slot)] == key) {
                        found = true;
                        break;
                    }
                    if (keys[size_t(slot)] <= 0)
                        break;
                }
            }
            if (found) {
                prefix = codes[size_t(slot)];
                continue;
            }
            packer.put(prefix, width);
            const int stored = nextFree;
            codes[size_t(slot)] = stored;
            keys[size_t(slot)] = key;
            prefix = c;
            // The decoder adds its entries one code behind, so the width grows once 512 has been
            // stored here, not at 511.
            if (stored > largest(width)) {
                if (stored > kMaxCode) {
                    // The table is full: the decoder starts over with us.
                    packer.put(kClearCode, width);
                    std::fill(keys.begin(), keys.end(), -1);
                    width = 9;
                    nextFree = kClearCode + 2;
                } else {
                    ++width;
                    ++nextFree;
                }
            } else {
                ++nextFree;
            }
        }
    }
    packer.put(prefix, width);
    packer.put(kEndCode, width);
    packer.flush();
}

} // namespace

QByteArray MakeFrameGif(const QImage& strip, const GifFrame& frame, const ColorTable& colors)
{
    // The sum is taken in 64 bits so that a huge StripX cannot wrap past the check. encode relies
    // on a cell of at least one pixel.
    if (strip.format() != QImage::Format_Indexed8 || frame.Width <= 0 || frame.Height <= 0
        || frame.Width > 0xFFFF || frame.Height > 0xFFFF || frame.StripX < 0
        || qint64(frame.StripX) + frame.Width > strip.width() || frame.Height > strip.height()
        || colors.size() > 256 || frame.TransparentIndex < 0 || frame.TransparentIndex > 255)
        return {};
    try {
        QByteArray out;
        out.reserve(qsizetype(frame.Width) * frame.Height + 801);
        out.append("GIF89a", 6);
        putWord(out, frame.Width);
        putWord(out, frame.Height);
        // The top bit announces a global table, the low three bits its size: 2^(7+1) = 256
        // entries.
        out.append(char(0x87));
        out.append('\0');
        out.append('\0');
        for (int i = 0; i < 256; ++i) {
            const quint32 c = i < colors.size() ? colors[i] : 0;
            out.append(char((c >> 16) & 0xFF));
            out.append(char((c >> 8) & 0xFF));
            out.append(char(c & 0xFF));
        }
        if (frame.Transparent) {
            const char gce[] = {'\x21', '\xF9', '\x04', '\x01', '\0', '\0', char(frame.TransparentIndex), '\0'};
            out.append(gce, 8);
        }
        out.append(char(0x2C));
        putWord(out, 0);
        putWord(out, 0);
        putWord(out, frame.Width);
        putWord(out, frame.Height);
        out.append('\0');
        out.append(char(8));
        encode(strip, frame, out);
        out.append('\0');
        out.append(char(0x3B));
        return out;
    } catch (const std::bad_alloc&) {
        // The work buffers are released on the way out; the caller gets no picture.
        return {};
    }
}

} // namespace ui::gif
