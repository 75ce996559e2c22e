#include "receipts/queries/XlsWorkbook.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace receipts {

namespace {

// Record types of the workbook stream.
enum : quint16 {
    rtBof = 0x0809, rtEof = 0x000A, rtCodePage = 0x0042, rtWindow1 = 0x003D, rtFont = 0x0031,
    rtFormat = 0x041E, rtXf = 0x00E0, rtStyle = 0x0293, rtBoundSheet = 0x0085, rtSst = 0x00FC,
    rtContinue = 0x003C, rtExtSst = 0x00FF, rtDimensions = 0x0200, rtWindow2 = 0x023E,
    rtNumber = 0x0203, rtLabelSst = 0x00FD,
};
// The most data one record carries; longer data goes on in CONTINUE records.
constexpr int MaxRecordData = 8224;
// Style XFs 0-14 that every workbook starts with, then the cell XF of the
// general format; the XFs of the display formats follow.
constexpr quint16 GeneralXf = 15;
constexpr quint16 FirstCustomFormat = 164;

class Bytes {
public:
    QByteArray data;
    void u8(quint8 v) { data.append(char(v)); }
    void u16(quint16 v) { char b[2]; qToLittleEndian(v, b); data.append(b, 2); }
    void u32(quint32 v) { char b[4]; qToLittleEndian(v, b); data.append(b, 4); }
    void u64(quint64 v) { char b[8]; qToLittleEndian(v, b); data.append(b, 8); }
    void f64(double v) { quint64 bits; std::memcpy(&bits, &v, 8); u64(bits); }
    void zeros(int n) { data.append(QByteArray(n, '\0')); }
    // A record: type, length and data.
    void record(quint16 type, const QByteArray& body)
    {
        u16(type);
        u16(quint16(body.size()));
        data.append(body);
    }
    int size() const { return int(data.size()); }
};

bool needsWide(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF) return true;
    return false;
}

// Characters of a text: one byte each when every one fits in a byte,
// otherwise UTF-16 little-endian.
void appendChars(Bytes& out, const QString& s, int from, int count, bool wide)
{
    for (int i = from; i < from + count; ++i) {
        if (wide) out.u16(s.at(i).unicode());
        else out.u8(quint8(s.at(i).unicode()));
    }
}

// A text with a one-byte length (sheet and font names).
void shortString(Bytes& out, const QString& s)
{
    const bool wide = needsWide(s);
    out.u8(quint8(s.size()));
    out.u8(wide ? 1 : 0);
    appendChars(out, s, 0, int(s.size()), wide);
}

// A text with a two-byte length (number formats).
void longString(Bytes& out, const QString& s)
{
    const bool wide = needsWide(s);
    out.u16(quint16(s.size()));
    out.u8(wide ? 1 : 0);
    appendChars(out, s, 0, int(s.size()), wide);
}

QByteArray bof(quint16 kind)
{
    Bytes b;
    b.u16(0x0600);       // BIFF8
    b.u16(kind);         // 0x0005 workbook globals, 0x0010 worksheet
    b.u16(0x0DBB);       // build
    b.u16(0x07CC);       // year
    b.u32(0x00000041);   // file history
    b.u32(0x00000006);   // lowest version that can read the file
    return b.data;
}

QByteArray xf(quint16 font, quint16 format, bool style, quint8 usedAttributes)
{
    Bytes b;
    b.u16(font);
    b.u16(format);
    b.u16(style ? 0xFFF5 : 0x0001);   // locked; a style XF has no parent, a cell XF has the Normal style
    b.u8(0x20);                       // general alignment, bottom
    b.u8(0);                          // no rotation
    b.u8(0);                          // no indent
    b.u8(usedAttributes);
    b.u32(0);                         // no borders
    b.u32(0);
    b.u16(0x20C0);                    // pattern colours: window text on window background
    return b.data;
}

} // namespace

XlsWorkbook::XlsWorkbook(const QString& sheetName)
    : sheetName_(sheetName.left(31))
{
}

quint16 XlsWorkbook::formatXf(const QString& format)
{
    if (format.isEmpty()) return GeneralXf;
    int i = int(formats_.indexOf(format));
    if (i < 0) {
        formats_.append(format);
        i = int(formats_.size()) - 1;
    }
    return quint16(GeneralXf + 1 + i);
}

quint32 XlsWorkbook::stringIndex(const QString& text)
{
    ++stringUses_;
    auto it = stringIds_.constFind(text);
    if (it != stringIds_.constEnd()) return *it;
    const quint32 id = quint32(strings_.size());
    strings_.append(text);
    stringIds_.insert(text, id);
    return id;
}

bool XlsWorkbook::addRow(const QVector<XlsCell>& cells)
{
    if (rows_ >= MaxRows || cells.size() > MaxColumns) return false;
    Bytes out;
    for (int col = 0; col < cells.size(); ++col) {
        const XlsCell& cell = cells.at(col);
        Bytes body;
        body.u16(quint16(rows_));
        body.u16(quint16(col));
        if (cell.kind == XlsCell::Text) {
            body.u16(GeneralXf);
            body.u32(stringIndex(cell.text.left(MaxTextLength)));
            out.record(rtLabelSst, body.data);
        } else if (cell.kind == XlsCell::Number) {
            bool ok = false;
            const double value = cell.text.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(value)) continue;
            body.u16(formatXf(cell.format));
            body.f64(value);
            out.record(rtNumber, body.data);
        }
    }
    cells_.append(out.data);
    columns_ = qMax(columns_, int(cells.size()));
    ++rows_;
    return true;
}

QByteArray XlsWorkbook::globals(quint32 sheetOffset) const
{
    Bytes out;
    out.record(rtBof, bof(0x0005));
    {
        Bytes b;
        b.u16(1200);   // texts are UTF-16
        out.record(rtCodePage, b.data);
    }
    {
        Bytes b;
        b.u16(0); b.u16(0); b.u16(0x4000); b.u16(0x2000);   // position and size of the window
        b.u16(0x0038);                                       // scroll bars and sheet tabs shown
        b.u16(0); b.u16(0); b.u16(1); b.u16(0x0258);         // first sheet active and selected
        out.record(rtWindow1, b.data);
    }
    // Four fonts: the format has no font 4, and every XF uses font 0.
    for (int i = 0; i < 4; ++i) {
        Bytes b;
        b.u16(200);      // 10 points
        b.u16(0);
        b.u16(0x7FFF);   // window text colour
        b.u16(400);      // normal weight
        b.u16(0); b.u8(0); b.u8(0); b.u8(0); b.u8(0);
        shortString(b, QStringLiteral("Arial"));
        out.record(rtFont, b.data);
    }
    for (int i = 0; i < formats_.size(); ++i) {
        Bytes b;
        b.u16(quint16(FirstCustomFormat + i));
        longString(b, formats_.at(i));
        out.record(rtFormat, b.data);
    }
    out.record(rtXf, xf(0, 0, true, 0));
    for (int i = 1; i < 15; ++i) out.record(rtXf, xf(0, 0, true, 0xF4));
    out.record(rtXf, xf(0, 0, false, 0));
    for (int i = 0; i < formats_.size(); ++i) out.record(rtXf, xf(0, quint16(FirstCustomFormat + i), false, 0x04));
    {
        Bytes b;
        b.u16(0x8000);   // built-in style of XF 0
        b.u8(0);         // Normal
        b.u8(0xFF);
        out.record(rtStyle, b.data);
    }
    {
        Bytes b;
        b.u32(sheetOffset);
        b.u8(0);   // visible
        b.u8(0);   // worksheet
        shortString(b, sheetName_);
        out.record(rtBoundSheet, b.data);
    }

    // The shared strings, split over CONTINUE records. A string's length and
    // flags never part from its first character; a string cut at a record's
    // end goes on after a flags byte at the start of the next record.
    struct Bucket { quint32 pos; quint16 offset; };
    QVector<Bucket> buckets;
    const int perBucket = qMax(8, int((strings_.size() + 127) / 128));
    Bytes rec;
    rec.u32(stringUses_);
    rec.u32(quint32(strings_.size()));
    quint16 type = rtSst;
    auto flush = [&]() {
        out.record(type, rec.data);
        rec.data.clear();
        type = rtContinue;
    };
    for (int s = 0; s < strings_.size(); ++s) {
        const QString& text = strings_.at(s);
        const bool wide = needsWide(text);
        const int charSize = wide ? 2 : 1;
        if (rec.size() + 3 + charSize > MaxRecordData) flush();
        if (s % perBucket == 0)
            buckets.append({quint32(out.size() + 4 + rec.size()), quint16(4 + rec.size())});
        rec.u16(quint16(text.size()));
        rec.u8(wide ? 1 : 0);
        int done = 0;
        while (done < text.size()) {
            const int room = (MaxRecordData - rec.size()) / charSize;
            if (room == 0) {
                flush();
                rec.u8(wide ? 1 : 0);
                continue;
            }
            const int n = qMin(room, int(text.size()) - done);
            appendChars(rec, text, done, n, wide);
            done += n;
        }
    }
    flush();
    {
        Bytes b;
        b.u16(quint16(perBucket));
        for (const Bucket& k : buckets) {
            b.u32(k.pos);
            b.u16(k.offset);
            b.u16(0);
        }
        out.record(rtExtSst, b.data);
    }
    out.record(rtEof, {});
    return out.data;
}

QByteArray XlsWorkbook::sheet() const
{
    Bytes out;
    out.record(rtBof, bof(0x0010));
    {
        Bytes b;
        b.u32(0);
        b.u32(quint32(rows_));
        b.u16(0);
        b.u16(quint16(columns_));
        b.u16(0);
        out.record(rtDimensions, b.data);
    }
    {
        Bytes b;
        b.u16(0x06B6);   // grid lines, headers, zeros shown; the sheet selected and active
        b.u16(0); b.u16(0);
        b.u16(64);       // header colour: the default
        b.u16(0); b.u16(0); b.u16(0); b.u32(0);
        out.record(rtWindow2, b.data);
    }
    out.data.append(cells_);
    out.record(rtEof, {});
    return out.data;
}

QByteArray XlsWorkbook::bytes() const
{
    // The sheet's offset goes into the globals, whose length does not depend on it.
    const QByteArray probe = globals(0);
    QByteArray stream = globals(quint32(probe.size()));
    stream.append(sheet());
    return CompoundFile(QStringLiteral("Workbook"), stream);
}

QByteArray CompoundFile(const QString& streamName, const QByteArray& streamIn)
{
    constexpr int Sector = 512;
    constexpr quint32 FreeSect = 0xFFFFFFFF, EndOfChain = 0xFFFFFFFE, FatSect = 0xFFFFFFFD,
                      DifSect = 0xFFFFFFFC, NoStream = 0xFFFFFFFF;
    constexpr int HeaderFatIds = 109;
    constexpr int IdsPerSector = Sector / 4;

    // Streams under 4096 bytes would go to the mini stream; a longer stream
    // keeps the file to the plain sectors.
    QByteArray stream = streamIn;
    if (stream.size() < 4096) stream.append(QByteArray(4096 - stream.size(), '\0'));
    const int dataSectors = int((stream.size() + Sector - 1) / Sector);

    int fatSectors = 0, difatSectors = 0;
    for (;;) {
        const int total = dataSectors + 1 + fatSectors + difatSectors;
        const int needFat = (total + IdsPerSector - 1) / IdsPerSector;
        const int needDifat = needFat > HeaderFatIds ? (needFat - HeaderFatIds + IdsPerSector - 2) / (IdsPerSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors) break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    // Sector layout: FAT sectors, DIFAT sectors, the directory, the stream.
    const quint32 firstDifat = quint32(fatSectors);
    const quint32 dirSector = quint32(fatSectors + difatSectors);
    const quint32 firstData = dirSector + 1;

    Bytes out;
    // Header.
    out.data.append(QByteArray::fromHex("D0CF11E0A1B11AE1"));
    out.zeros(16);                 // class id
    out.u16(0x003E);               // minor version
    out.u16(0x0003);               // major version 3: 512-byte sectors
    out.u16(0xFFFE);               // little-endian
    out.u16(9);                    // sector size 2^9
    out.u16(6);                    // mini sector size 2^6
    out.zeros(6);
    out.u32(0);                    // directory sectors (0 in version 3)
    out.u32(quint32(fatSectors));
    out.u32(dirSector);
    out.u32(0);                    // transaction signature
    out.u32(4096);                 // mini stream cutoff
    out.u32(EndOfChain);           // no mini FAT
    out.u32(0);
    out.u32(difatSectors ? firstDifat : EndOfChain);
    out.u32(quint32(difatSectors));
    for (int i = 0; i < HeaderFatIds; ++i) out.u32(i < fatSectors ? quint32(i) : FreeSect);

    // FAT.
    QVector<quint32> fat(fatSectors * IdsPerSector, FreeSect);
    for (int i = 0; i < fatSectors; ++i) fat[i] = FatSect;
    for (int i = 0; i < difatSectors; ++i) fat[int(firstDifat) + i] = DifSect;
    fat[int(dirSector)] = EndOfChain;
    for (int i = 0; i < dataSectors; ++i)
        fat[int(firstData) + i] = i + 1 < dataSectors ? firstData + quint32(i) + 1 : EndOfChain;
    for (quint32 id : fat) out.u32(id);

    // DIFAT sectors: the FAT sector ids past the header's 109, and the next DIFAT sector.
    for (int d = 0; d < difatSectors; ++d) {
        for (int k = 0; k < IdsPerSector - 1; ++k) {
            const int fatId = HeaderFatIds + d * (IdsPerSector - 1) + k;
            out.u32(fatId < fatSectors ? quint32(fatId) : FreeSect);
        }
        out.u32(d + 1 < difatSectors ? firstDifat + quint32(d) + 1 : EndOfChain);
    }

    // Directory: the root, the stream, two unused entries.
    auto entry = [&](const QString& name, quint8 type, quint32 child, quint32 start, quint32 size) {
        Bytes e;
        for (QChar c : name) e.u16(c.unicode());
        e.zeros(64 - 2 * int(name.size()));
        e.u16(name.isEmpty() ? 0 : quint16(2 * name.size() + 2));
        e.u8(type);
        e.u8(type ? 1 : 0); // black
        e.u32(NoStream);    // left sibling
        e.u32(NoStream);    // right sibling
        e.u32(child);
        e.zeros(16 + 4 + 8 + 8);   // class id, state, times
        e.u32(start);
        e.u32(size);
        e.u32(0);
        out.data.append(e.data);
    };
    entry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    entry(streamName.left(31), 2, NoStream, firstData, quint32(stream.size()));
    entry({}, 0, NoStream, 0, 0);
    entry({}, 0, NoStream, 0, 0);

    out.data.append(stream);
    out.zeros(dataSectors * Sector - int(stream.size()));
    return out.data;
}

} // namespace receipts
