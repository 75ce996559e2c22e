// libFuzzer target for the GIF reader: block walk, LZW decoding into the
// strip, and the writer on the first decoded frame read back again.

#include "ui/GifReader.h"
#include "ui/GifWriter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ui::gif;
    const QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
    GifStreamInfo info;
    if (ParseGifStream(stream, info) == 0)
        return 0;
    // Headers may claim frames of 65535 x 65535: keep the strip small enough
    // that the run tests the decoder, not the allocator.
    qint64 width = 0;
    int height = 0;
    for (const GifFrame& f : info.Frames) {
        width += f.Width;
        height = std::max(height, f.Height);
    }
    if (width * height > 262'144)
        return 0;
    const QImage strip = BuildFrameStrip(stream, info, false);
    if (strip.isNull())
        return 0;
    const GifFrame& first = info.Frames.first();
    const QByteArray again = MakeFrameGif(strip, first, info.ColorTables.value(first.ColorTable));
    if (!again.isEmpty()) {
        GifStreamInfo back;
        if (ParseGifStream(again, back) != 1)
            __builtin_trap();  // the writer made a file its own reader refuses
        const QImage copy = BuildFrameStrip(again, back, false);
        for (int y = 0; y < first.Height; ++y)
            for (int x = 0; x < first.Width; ++x)
                if (copy.pixelIndex(x, y) != strip.pixelIndex(first.StripX + x, y))
                    __builtin_trap();  // the written frame does not read back as it was
    }
    return 0;
}
