#pragma once

// Reading half of the animated picture: walks the blocks of a GIF87a/GIF89a
// stream into frames, colour tables and a loop count, and decodes every
// frame with our own LZW decoder into one 8-bit strip of palette indices
// (QImage::Format_Indexed8, identity colour table: entry i = rgb(0, 0, i)).
// Real colours are applied only when a frame is drawn, so a colour change
// never needs a new decoding.
//
// Nothing here reads beyond the stream: a frame whose data run past its end
// is decoded only as far as the stream goes, the rest of its cell keeping
// index 0.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QtGlobal>

namespace ui::gif {

// One colour table: colours as 0x00RRGGBB; its size is the number of entries
// in use (0 for the global table of a stream that has none).
using ColorTable = QList<quint32>;

struct GifFrame {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int ColorTable = 0;       // 0 = the global table, 1.. = local tables in the order met
    int StripX = 0;           // left of the frame's cell in the strip
    int Disposal = 0;         // 0..3; 3 on the first frame becomes 0
    int Delay = 0;            // milliseconds
    int Transparent = 0;      // 1 when the frame has a transparent index
    int TransparentIndex = 0;
};

// Where a frame's bytes lie in the stream (0-based). BlockLength runs from the
// image separator up to and including the data terminator and may reach
// beyond the end of a truncated stream.
struct GifImageBlock {
    qint32 BlockPos = 0;
    qint32 BlockLength = 0;
    qint32 ExtensionPos = -1;  // the frame's graphic control extension, -1 = none
};

struct GifStreamInfo {
    QList<GifFrame> Frames;
    QList<GifImageBlock> Blocks;       // one per frame
    QList<ColorTable> ColorTables;     // [0] = global table (may be empty)
    bool HasGlobalTable = false;
    int Loops = 0;                     // 0 = endless
    int ScreenWidth = 0;               // the canvas follows the frames, not the header
    int ScreenHeight = 0;
};

// Walks the stream. Returns the number of frames kept; 0 = unusable stream
// (other signature, no frame, an image without any colour table). A stream
// that ends early keeps the frames completed before the end.
int ParseGifStream(const QByteArray& stream, GifStreamInfo& info);

// A strip for the parsed frames: all frames side by side (width = sum of the
// widths, height = the tallest), or frame 1 alone when firstFrameOnly (design
// time, single frame). Sets each frame's StripX. Every pixel starts as index 0.
// Returns a null image when the strip cannot be made (too large).
QImage CreateFrameStrip(GifStreamInfo& info, bool firstFrameOnly);

// Decodes frame `index` (0-based) into its cell of the strip. A frame that
// cannot be decoded (bad code size, broken codes, missing data) leaves index 0
// where its pixels could not be read.
void RenderFrame(const QByteArray& stream, const GifStreamInfo& info, int index, QImage& strip);

// CreateFrameStrip then RenderFrame for each frame in it. Null image on failure.
QImage BuildFrameStrip(const QByteArray& stream, GifStreamInfo& info, bool firstFrameOnly);

} // namespace ui::gif
