#pragma once

// Writes one frame of the strip as a standalone single-frame GIF89a file in
// memory: fixed 256-entry global table (the frame's colours, the rest zero),
// a graphic control extension only for a transparent frame, LZW at code
// size 8 with the hashed string table of the classic compress program and
// sub-blocks of 254 data bytes. The frame's canvas position and delay are
// not written.

#include "ui/GifReader.h"

#include <QByteArray>
#include <QImage>

namespace ui::gif {

// The frame's cell is read from `strip` (Format_Indexed8, the frame at the top
// of its cell starting at frame.StripX) as it stands, mirrored or not.
// Returns the file's bytes, or an empty array when the frame cannot be
// written (wrong strip format, cell outside the strip, colour table over 256
// entries, out of memory); nothing is kept from a failed attempt.
QByteArray MakeFrameGif(const QImage& strip, const GifFrame& frame, const ColorTable& colors);

} // namespace ui::gif
