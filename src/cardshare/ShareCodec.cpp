#include "cardshare/ShareCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace cardshare {

namespace {

const QString Alphabet = QStringLiteral("qMw7NeBr3VtCy9XuZi1LoKp5JaHs0GdFf8DgSh2AjPk6OlIz4UxYcTvRbEnWmQ");
constexpr qint64 M1 = 4821639;
constexpr qint64 M2 = 375912;
// One byte per key position, the same in the station and in the service.
constexpr std::array<quint8, 8> C = {0x5A, 0xC3, 0x17, 0x88, 0x2E, 0xB1, 0x64, 0xF9};

qint64 byteSum(const QByteArray& bytes)
{
    qint64 s = 0;
    for (char c : bytes) s += static_cast<quint8>(c);
    return s;
}

// The leading whole number of `text` (blanks skipped, optional sign); 0 when
// there is none. False when it does not fit 32 bits.
bool leadingNumber(QStringView text, qint64& out)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i].unicode() - u'0');
        if (v > 0x7fffffffLL + 1) return false;
    }
    v = negative ? -v : v;
    if (v > 0x7fffffffLL || v < -0x80000000LL) return false;
    out = v;
    return true;
}

// A braced GUID as the receiver accepts it: four "-", the part after the last
// 13 characters (12 and "}"), the three between 4 each; hex digits and case
// are not tested.
bool identifierLaidOut(const QString& id)
{
    if (id.isEmpty() || !id.startsWith(u'{') || !id.endsWith(u'}')) return false;
    const QStringList parts = id.split(u'-');
    if (parts.size() != 5) return false;
    return !parts[0].isEmpty() && parts[1].size() == 4 && parts[2].size() == 4 && parts[3].size() == 4
           && parts[4].size() == 13;
}

QDateTime readTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid()) t = QDateTime::fromString(text, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    return t;
}

} // namespace

QByteArray toGbk(const QString& text)
{
    QStringEncoder enc("GBK");
    return enc.encode(text);
}

QString fromGbk(const QByteArray& bytes)
{
    QStringDecoder dec("GBK");
    return dec.decode(bytes);
}

QString GetShareCharSet()
{
    return Alphabet;
}

std::optional<std::array<quint8, 8>> MakeShareKey(const QString& keyText)
{
    const QByteArray b = toGbk(keyText);
    qint64 acc = 0;
    for (qsizetype i = 0; i < b.size(); ++i) {
        // The terms are reckoned in 32 bits; past that the key has failed.
        const qint64 term = qint64(i) * M1 + qint64(static_cast<quint8>(b[i])) * M2;
        if (qint64(i) * M1 > 0x7fffffffLL || term > 0x7fffffffLL) return std::nullopt;
        acc ^= term;
    }
    QString digits = QString::number(acc).rightJustified(7, u'0');
    if (digits.size() > 8) digits = digits.right(8);
    std::array<quint8, 8> key{};
    for (int k = 0; k < 8; ++k) {
        const int d = k < digits.size() ? digits[k].unicode() - u'0' : 0;
        key[k] = static_cast<quint8>(d) ^ C[k];
    }
    return key;
}

QString Share_Encode(const QString& keyText, const QString& plain)
{
    if (plain.isEmpty()) return {};
    const auto key = MakeShareKey(keyText);
    if (!key) return {};
    const QByteArray p = toGbk(plain);
    QString out;
    out.reserve(p.size() * 2);
    for (qsizetype i = 0; i < p.size(); ++i) {
        const int v = static_cast<quint8>(p[i]) ^ (*key)[i % 8];
        out += Alphabet[v % 62];
        out += Alphabet[v / 62];
    }
    return out;
}

QString Share_Decode(const QString& keyText, const QString& enciphered)
{
    if (enciphered.isEmpty() || enciphered.size() % 2 != 0) return {};
    const auto key = MakeShareKey(keyText);
    if (!key) return {};
    QByteArray bytes;
    bytes.reserve(enciphered.size() / 2);
    for (qsizetype j = 0; j < enciphered.size() / 2; ++j) {
        // Positions from 1, 0 for a character outside the alphabet.
        const int p1 = Alphabet.indexOf(enciphered[2 * j]) + 1;
        const int p2 = Alphabet.indexOf(enciphered[2 * j + 1]) + 1;
        const int v = 62 * (p2 - 1) + (p1 - 1);
        if (v < 0 || v > 255) return {};
        bytes.append(static_cast<char>(v ^ (*key)[j % 8]));
    }
    return fromGbk(bytes);
}

bool IsSelfKeyed(const QString& command)
{
    static const QStringList selfKeyed = {
        QStringLiteral("ClientConnect"),          QStringLiteral("ClientConnect_OK"),
        QStringLiteral("Info"),                   QStringLiteral("QueryFreeWorkstation"),
        QStringLiteral("QueryFreeWorkstation_OK"), QStringLiteral("RegWorkstation"),
        QStringLiteral("RegWorkstation_OK"),      QStringLiteral("WorkstationConnect"),
        QStringLiteral("WorkstationConnect_OK"),
    };
    return selfKeyed.contains(command);
}

QString frameTime(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString PackShareData(const QString& keySource, qint32 number, const QString& command, const QString& identifier,
                      const QString& payload, const QDateTime& at)
{
    const QString t = frameTime(at);
    const QByteArray plain = toGbk(payload);
    if (plain.isEmpty() || plain.size() > MaxCountedBytes) return {};
    const QString keyText = (IsSelfKeyed(command) ? identifier : keySource) + t;
    const QString e = Share_Encode(keyText, payload);
    if (e.isEmpty()) return {};
    const QString f = FrameMarker + t + u'/' + QString::number(number) + u'/' + command + u'/' + identifier + u'/' + e;
    const QByteArray fb = toGbk(f);
    // A frame the other end could not count is not sent at all.
    if (fb.size() > MaxCountedBytes) return {};
    return f + u'/' + QString::number(byteSum(plain) + byteSum(fb));
}

bool UnpackShareData(const QString& keySource, const QString& received, ShareFrame& out)
{
    QString text = received;
    if (text.isEmpty()) return false;
    // Leading garbage is dropped only when the marker starts at the 10th
    // character or later.
    const qsizetype m = text.indexOf(FrameMarker, 9);
    if (m >= 9) text = text.mid(m);

    qint64 declared = 0;
    for (qsizetype i = text.size() - 1; i >= 0 && i >= text.size() - 10; --i) {
        if (text[i] == u'/') {
            if (!leadingNumber(QStringView(text).mid(i + 1), declared)) return false;
            text.truncate(i);
            break;
        }
    }
    const QByteArray counted = toGbk(text);
    if (counted.size() > MaxCountedBytes) return false;
    qint64 s = byteSum(counted);

    if (!text.startsWith(FrameMarker)) return false;
    const QDateTime t = readTime(text.mid(11, 19));
    if (!t.isValid()) return false;
    out.time = frameTime(t);

    const QString rest = text.mid(31);
    if (rest.isEmpty()) return false;
    const QStringList parts = rest.split(u'/');
    if (parts.size() < 4) return false;
    qint64 number = 0;
    if (!leadingNumber(parts[0], number)) return false;
    out.number = static_cast<qint32>(number);
    out.command = parts[1];
    out.identifier = parts[2];
    if (!identifierLaidOut(out.identifier)) return false;

    const QString keyText = (IsSelfKeyed(out.command) ? out.identifier : keySource) + out.time;
    out.payload = Share_Decode(keyText, parts[3]);
    if (out.payload.isEmpty()) return false;
    const QByteArray plain = toGbk(out.payload);
    if (plain.size() > MaxCountedBytes) return false;
    s += byteSum(plain);
    return s == declared;
}

namespace {
// Without a "/" among its last ten bytes a text declares no sum, so it cannot
// check yet: a frame still arriving is not read again for every piece.
bool mayEndFrame(const QByteArray& text)
{
    return text.right(10).contains('/');
}

bool tryFrame(const QString& keySource, const QByteArray& text, ShareFrame& out)
{
    return mayEndFrame(text) && UnpackShareData(keySource, fromGbk(text), out);
}
} // namespace

// Length of the whole frame at the start of `candidate` (which begins with
// the marker): the candidate itself, or a head of it ending in the sum after
// the body (the fifth "/": time, number, command, identifier, body) that
// checks, followed by other bytes; 0 when there is none yet.
static qsizetype wholeFrameAt(const QString& keySource, const QByteArray& candidate, ShareFrame& out)
{
    if (tryFrame(keySource, candidate, out)) return candidate.size();
    qsizetype i = -1;
    for (int k = 0; k < 5; ++k) {
        i = candidate.indexOf('/', i + 1);
        if (i < 0) return 0;
    }
    qsizetype j = i + 1;
    while (j < candidate.size() && candidate[j] >= '0' && candidate[j] <= '9') ++j;
    if (j == i + 1 || j == candidate.size()) return 0;
    return tryFrame(keySource, candidate.left(j), out) ? j : 0;
}

std::optional<ShareFrame> FrameStream::next(const QString& keySource)
{
    const QByteArray marker = FrameMarker.toLatin1();
    for (;;) {
        const qsizetype p = buffer_.indexOf(marker);
        if (p < 0) {
            // Keep only what may be the start of a marker still arriving.
            buffer_ = buffer_.right(std::min<qsizetype>(buffer_.size(), marker.size() - 1));
            return std::nullopt;
        }
        buffer_.remove(0, p);
        const qsizetype q = buffer_.indexOf(marker, 1);
        ShareFrame f;
        if (const qsizetype n = wholeFrameAt(keySource, q < 0 ? buffer_ : buffer_.left(q), f)) {
            buffer_.remove(0, n);
            return f;
        }
        if (q >= 0) {
            buffer_.remove(0, q); // a piece cut short by the next frame
            continue;
        }
        if (buffer_.size() > MaxCountedBytes + 16) {
            buffer_.remove(0, marker.size()); // can never become whole
            continue;
        }
        return std::nullopt;
    }
}

int TranslateValue(const QString& text, QStringList& names, QStringList& values)
{
    if (text.isEmpty()) return -1;
    const QStringList parts = text.split(QStringLiteral("@Cut@"));
    names = QStringList(parts.size());
    values = QStringList(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qsizetype c = parts[i].indexOf(QStringLiteral("::"));
        if (c >= 1) {
            names[i] = parts[i].left(c);
            values[i] = parts[i].mid(c + 2);
        }
    }
    return int(parts.size() - 1);
}

QString JoinPairs(const QList<QPair<QString, QString>>& pairs)
{
    QStringList out;
    out.reserve(pairs.size());
    for (const auto& [name, value] : pairs) out << name + QStringLiteral("::") + value;
    return out.join(QStringLiteral("@Cut@"));
}

} // namespace cardshare
