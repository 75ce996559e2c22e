#pragma once

#include "platform/db/ConnectionInfo.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class QTcpSocket;
class QTimer;

// The configuration server's wire format. The station sends a scrambled hello
// naming the workstation and the program; the server answers with the
// database's connection data, scrambled with the key the hello carried. Every
// character on the wire is an ASCII letter or digit.
namespace handshake {

// Ten bytes, each 1 to 36, drawn once per run of the login window.
using Key = std::array<quint8, 10>;

// The scramble alphabet, the same at both ends.
inline constexpr char Alphabet[] = "K3TQ8MZ0WBR5HXJ2NDV7YF9CLS1GPE6UAO4I";
inline constexpr char Marker[] = "VAVedo";
inline constexpr char KeepAlive[] = "ZTTestConnect";

// The reply has no terminator and its last field is the password, so a reply
// read as soon as its eight fields decode may be short of the password's end.
// It is whole once the server closes the connection, or once no byte has come
// for this long: far beyond the gap between two segments of one reply on a
// LAN, and short beside the cashier's wait. Nothing changes on the wire.
inline constexpr int QuietMs = 500;
// A real reply is about 150 characters (four for each Chinese character of the
// server's message). Anything longer is not a reply: it is neither kept nor
// decoded, so a server sending without end cannot hold up the window.
inline constexpr int MaxReplyBytes = 4096;

// v = int((minute + second) * r), drawn again until 1 <= v <= 36. Early in
// an hour no draw can succeed and the drawing waits for the clock.
Key MakeHandshakeKey();

// GBK bytes XOR the key, each byte as two alphabet characters (low digit,
// then high digit, base 36). "" for an empty text.
QString Pass_Encode(const QString& text, const Key& key);
// The reverse; "" for an odd length, a character outside the alphabet or a
// pair above 255.
QString Pass_Decode(const QString& text, const Key& key);

// The key as it travels: alphabet character of each byte, counting from 1.
QString KeyCharacters(const Key& key);
std::optional<Key> KeyFromCharacters(const QString& chars);

// "///ConnectServer///" + computer + "///ViriZad///" + title + "///" + version.
QString PlainHello(const QString& computerName, const QString& title, const QString& version);
// Marker + Pass_Encode(plain) + the key characters.
QByteArray Hello(const QString& plainHello, const Key& key);

// What a hello carries, as the server reads it.
struct ParsedHello {
    Key key{};
    QString plain;        // the unscrambled hello
    QString computerName;
    QString title;
    QString version;
};
std::optional<ParsedHello> ParseHello(const QByteArray& wire);

// The reply before scrambling: fields joined by "///", the marker first.
QString PlainReply(const QStringList& fieldsAfterMarker);

// A reply as the station reads it.
struct Reply {
    enum State {
        Unreadable, // not a reply: not unscrambled, no marker, too few fields, or too long
        Refused,    // status other than "1" and "2"; `message` is for the status bar
        Accepted    // connection data follow
    };
    State state = Unreadable;
    QString status;
    QString message;       // field 2
    QStringList fields;    // all fields, the marker first
    db::ConnectionInfo connection() const;  // fields 4 to 7
    // The connection texts the station keeps for the database and the reports.
    QString connString() const;
    QString reportConnect() const;
};
// Reads a whole reply.
Reply ReadReply(const QByteArray& received, const Key& key);

// This station's side of the exchange, for every client of the server (the
// login window, the look-up after a refused login): the key, the hello it
// sends, and the reply kept as it arrives and read once it is whole. It moves
// no bytes itself: the caller owns the socket and its waiting (ReplyReader
// for a window).
class Exchange {
public:
    Exchange() : Exchange(MakeHandshakeKey()) {}
    explicit Exchange(const Key& key) : key_(key) {}

    const Key& key() const { return key_; }
    // The hello naming this computer and this program, scrambled with the key.
    QByteArray hello() const;
    // Keeps what one receive event delivered, reading nothing yet. False once
    // more than MaxReplyBytes came: the reply is too long, and what comes
    // after is not kept.
    bool take(const QByteArray& arrived);
    bool tooLong() const { return tooLong_; }
    bool received() const { return !received_.isEmpty() || tooLong_; }
    // Reads what came as the whole reply, once (a reply too long reads as
    // Unreadable), and forgets it, so a new attempt starts clean.
    Reply finish();
    // A new attempt: what came for the last one is dropped.
    void restart();

private:
    Key key_;
    QByteArray received_;
    bool tooLong_ = false;
};

// Reads the reply off a window's socket without blocking the window's
// thread: each receive restarts the quiet moment, and the reply is read once,
// when the server closes the connection, the quiet moment passes or the reply
// grows too long, and handed out by `whole`.
class ReplyReader : public QObject {
    Q_OBJECT
public:
    // `quietMs`: the quiet moment; other than QuietMs only in tests.
    ReplyReader(QTcpSocket* socket, Exchange& exchange, QObject* parent = nullptr, int quietMs = QuietMs);

    // Waits for the reply of a new attempt; what came before is dropped.
    void start();
    // The attempt is over: nothing more is read for it.
    void stop();
    // The attempt's wait is over. A reply that came within it is read once it
    // is whole (its quiet moment passes, or the server closes), up to
    // QuietMs after the wait: its last byte came before the end. A byte that
    // comes later shows it was still coming, and it is not read (`whole`
    // hands out an Unreadable reply). Returns whether a reply was or will be
    // handed out; when none had begun, reading stops as with stop() and
    // nothing is.
    bool expire();
    bool isReading() const { return reading_; }

Q_SIGNALS:
    void whole(const handshake::Reply& reply);

private:
    void receive();
    void finish();

    QPointer<QTcpSocket> socket_;
    Exchange& exchange_;
    QTimer* quiet_;
    bool reading_ = false;
    bool expired_ = false;
};

} // namespace handshake
