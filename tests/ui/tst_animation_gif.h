#pragma once

// Small GIF files for the animation tests, written from frame descriptions.
// The pixels are compressed with our own writer; headers, extensions and
// tables are laid out here byte by byte.

#include "ui/Animation.h"
#include "ui/GifWriter.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <functional>

namespace animtest {

struct Frame {
    int left = 0, top = 0, w = 1, h = 1;
    int disposal = 0;
    int delayCs = 0;
    int transparent = -1;          // transparent index, -1 = none
    QList<quint32> local;          // own colour table (0x00RRGGBB), empty = none
    std::function<int(int, int)> px = [](int, int) { return 0; };
    bool control = true;           // write a graphic control extension
};

inline int tableBits(qsizetype n)
{
    int bits = 1;
    while ((qsizetype(1) << bits) < n)
        ++bits;
    return bits;
}

inline QByteArray colourTable(const QList<quint32>& colours, int bits)
{
    QByteArray t;
    for (int i = 0; i < (1 << bits); ++i) {
        const quint32 c = i < colours.size() ? colours[i] : 0;
        t += char((c >> 16) & 0xFF);
        t += char((c >> 8) & 0xFF);
        t += char(c & 0xFF);
    }
    return t;
}

inline QByteArray word(int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); }

// The whole file. loops < 0 writes no loop extension.
inline QByteArray makeGif(const QList<quint32>& global, const QList<Frame>& frames, int loops = -1,
                          const char* signature = "GIF89a")
{
    int sw = 0, sh = 0;
    for (const Frame& f : frames) {
        sw = std::max(sw, f.left + f.w);
        sh = std::max(sh, f.top + f.h);
    }
    QByteArray g(signature, 6);
    g += word(sw) + word(sh);
    const int gbits = tableBits(global.size());
    g += char(global.isEmpty() ? 0 : 0x80 | (gbits - 1));
    g += QByteArray(2, '\0');
    if (!global.isEmpty())
        g += colourTable(global, gbits);
    if (loops >= 0) {
        g += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        g += word(loops);
        g += '\0';
    }
    for (const Frame& f : frames) {
        if (f.control) {
            g += QByteArray("\x21\xF9\x04", 3);
            g += char((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0));
            g += word(f.delayCs);
            g += char(f.transparent >= 0 ? f.transparent : 0);
            g += '\0';
        }
        QImage cell(f.w, f.h, QImage::Format_Indexed8);
        cell.setColorCount(256);
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
                cell.scanLine(y)[x] = uchar(f.px(x, y));
        ui::gif::GifFrame gf;
        gf.Width = f.w;
        gf.Height = f.h;
        const QByteArray one = ui::gif::MakeFrameGif(cell, gf, {});
        QByteArray block = one.mid(781, one.size() - 782);  // separator .. terminator
        block.replace(1, 4, word(f.left) + word(f.top));
        if (!f.local.isEmpty()) {
            const int bits = tableBits(f.local.size());
            block[9] = char(0x80 | (bits - 1));
            block.insert(10, colourTable(f.local, bits));
        }
        g += block;
    }
    g += ';';
    return g;
}

// The test colours and their letters in picture strings.
constexpr quint32 kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
inline const QList<quint32> kColours{kRed, kGreen, kBlue, kWhite};
constexpr QRgb kBackground = 0xFFFF00FF;  // magenta: the host behind the control

// "RG.B/...": one letter per pixel (R G B W, '.' = background, '?' = other), rows split by '/'.
inline QString picture(const QImage& img)
{
    QString s;
    for (int y = 0; y < img.height(); ++y) {
        if (y)
            s += QLatin1Char('/');
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            s += c == kBackground     ? QLatin1Char('.')
                 : c == 0xFFFF0000u ? QLatin1Char('R')
                 : c == 0xFF00FF00u ? QLatin1Char('G')
                 : c == 0xFF0000FFu ? QLatin1Char('B')
                 : c == 0xFFFFFFFFu ? QLatin1Char('W')
                 : c == 0xFF000000u ? QLatin1Char('K')
                                    : QLatin1Char('?');
        }
    }
    return s;
}

// A clock the test ticks by hand.
class ManualClock : public ui::AnimationClock {
public:
    int interval = -1;
    bool active = false;
    void start(int ms) override
    {
        interval = ms;
        active = true;
    }
    void stop() override { active = false; }
    // Delivers the pending shot; false when none was pending.
    bool tick()
    {
        if (!active)
            return false;
        active = false;
        fire();
        return true;
    }
};

} // namespace animtest
