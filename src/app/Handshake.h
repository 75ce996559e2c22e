#pragma once

#include "platform/db/ConnectionInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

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
        Incomplete, // not (yet) a reply: more data may complete it
        Refused,    // status other than "1" and "2"; `message` is for the status bar
        Accepted    // connection data follow
    };
    State state = Incomplete;
    QString status;
    QString message;       // field 2
    QStringList fields;    // all fields, the marker first
    db::ConnectionInfo connection() const;  // fields 4 to 7
    // The connection texts the station keeps for the database and the reports.
    QString connString() const;
    QString reportConnect() const;
};
// Reads what has arrived so far. A reply split over several receive events
// stays Incomplete until its end has come.
Reply ReadReply(const QByteArray& received, const Key& key);

// This station's side of the exchange, for every client of the server (the
// login window, the look-up after a refused login): the key, the hello it
// sends, and the reply read from what has arrived so far. It moves no bytes
// itself: the caller owns the socket and its waiting.
class Exchange {
public:
    Exchange() : Exchange(MakeHandshakeKey()) {}
    explicit Exchange(const Key& key) : key_(key) {}

    const Key& key() const { return key_; }
    // The hello naming this computer and this program, scrambled with the key.
    QByteArray hello() const;
    // Takes what one receive event delivered and reads the reply so far.
    // Once it is whole (accepted or refused) what came is forgotten, so a
    // new attempt starts clean.
    Reply read(const QByteArray& arrived);
    // A new attempt: what came for the last one is dropped.
    void restart() { received_.clear(); }

private:
    Key key_;
    QByteArray received_;
};

} // namespace handshake
