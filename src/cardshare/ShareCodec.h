#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The frames of the card-sharing protocol, spoken by the station's client and
// by the stand-in of the local service alike (one source for both ends).
//
// A frame is text: "ZTCardShare" + time "yyyy-mm-dd hh:mm:ss" + "/" + number
// + "/" + command + "/" + braced GUID + "/" + enciphered body + "/" + byte sum.
// All byte counts and sums are of the GBK encoding (a Chinese character is two
// bytes); the frame itself is plain ASCII on the wire, only the deciphered
// body may hold GBK text. The body is keyed by the frame's time and either
// its own GUID (the handshake and Info frames) or the client identifier the
// station registered, so only a holder of that identifier reads an ordinary
// request or reply.
namespace cardshare {

inline const QString FrameMarker = QStringLiteral("ZTCardShare");
// Longest text before the sum, and longest body, that a receiver counts.
constexpr int MaxCountedBytes = 32767;

QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);

// The 62-character alphabet of enciphered bodies.
QString GetShareCharSet();
// The 8-byte key of `keyText`; none when the key schedule overflows (a key
// text of about 445 bytes or more), which makes the work in hand fail.
std::optional<std::array<quint8, 8>> MakeShareKey(const QString& keyText);
// Enciphered text; "" when `plain` is empty or its key fails.
QString Share_Encode(const QString& keyText, const QString& plain);
// Plain text; "" when `enciphered` is empty, of odd length, holds a pair
// outside 0..255, or its key fails.
QString Share_Decode(const QString& keyText, const QString& enciphered);

// Command words whose body is keyed by the frame's own GUID.
bool IsSelfKeyed(const QString& command);

// The whole frame text, built at `at` (the sender's clock); "" when the
// payload is empty, cannot be enciphered, or would exceed what a receiver
// counts (MaxCountedBytes of body or of frame before its sum).
QString PackShareData(const QString& keySource, qint32 number, const QString& command, const QString& identifier,
                      const QString& payload, const QDateTime& at);

struct ShareFrame {
    qint32 number = 0;
    QString command;
    QString identifier;
    QString payload;
    QString time; // normalised "yyyy-mm-dd hh:mm:ss"
};

// True when `text` is a sound frame for `keySource` (its sum checks); the
// fields are then in `out`. Garbage of 9 or more characters in front of the
// marker is dropped; fewer makes the text fail.
bool UnpackShareData(const QString& keySource, const QString& text, ShareFrame& out);

// Bytes received on one connection, kept until a frame is whole: from the
// marker to a sum that checks. A frame split over reads comes out once when
// its last byte has arrived; frames joined in one read come out each, in
// order. Bytes before a marker or after a frame's sum, and a piece cut short
// by the next marker, are dropped.
class FrameStream {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next whole frame, checked with `keySource`; none while the bytes
    // kept hold no whole frame yet.
    std::optional<ShareFrame> next(const QString& keySource);
    void clear() { buffer_.clear(); }
    qsizetype pending() const { return buffer_.size(); }

private:
    QByteArray buffer_;
};

// Name::value bodies. Pairs are joined by "@Cut@"; a name runs to the first
// "::". Splits `text` into names and values (index i of each for part i; a
// part without a name leaves both empty). Returns the last index, or -1 for
// an empty text (the lists are then left as they were).
int TranslateValue(const QString& text, QStringList& names, QStringList& values);
// "name::value@Cut@…" of `pairs` in their order.
QString JoinPairs(const QList<QPair<QString, QString>>& pairs);

// "yyyy-mm-dd hh:mm:ss" of `moment`.
QString frameTime(const QDateTime& moment);

} // namespace cardshare
