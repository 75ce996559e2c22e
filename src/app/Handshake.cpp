/*
 * Scrambles the hello, unscrambles the reply and settles when a reply without an end mark is
 * whole. An Exchange keeps one key for both directions: hello() sends it along, take() gathers the
 * bytes, and finish() decodes them with it and empties the buffer. ReplyReader drives an Exchange
 * from the socket's signals and a timer, and ends an attempt through finish() or stop(). It reads
 * nothing until start() is called, and ignores socket events once the attempt is over.
 */
#include "app/Handshake.h"

#include "app/AppIdentity.h"

#include <QRandomGenerator>
#include <cstring>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QThread>
#include <QTime>
#include <QTimer>

namespace handshake {

namespace {

int positionOf(QChar c)
{
    // Checked before the cast, which keeps the low byte only: U+014B would otherwise pass for K
    // (0x4B).
    if (c.unicode() > 127) return -1;
    const char* p = std::strchr(Alphabet, static_cast<char>(c.unicode()));
    // strchr() also finds the closing NUL, so *p keeps a NUL character from counting as position
    // 36.
    return (p && *p) ? int(p - Alphabet) : -1;
}

const QString kSep = QStringLiteral("///");

} // namespace

Key MakeHandshakeKey()
{
    Key key{};
    for (quint8& k : key) {
        for (;;) {
            const QTime t = QTime::currentTime();
            const int span = t.minute() + t.second();
            if (span < 2) {
                // No draw can reach 1 yet: wait for the clock to move on.
                QThread::msleep(20);
                continue;
            }
            // The random factor is below 1, so v stays below span: at 10:30:20 span is 50, v is 0
            // to 49, and 0 and 37 to 49 are drawn again.
            const int v = int(span * QRandomGenerator::global()->generateDouble());
            if (v >= 1 && v <= 36) {
                k = quint8(v);
                break;
            }
        }
    }
    return key;
}

QString Pass_Encode(const QString& text, const Key& key)
{
    if (text.isEmpty()) return {};
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(text);
    if (gbk.hasError()) return {};
    QString out;
    out.reserve(bytes.size() * 2);
    for (int i = 0; i < bytes.size(); ++i) {
        // The key repeats after ten bytes. For 'A' (65) with key byte 5: 65 ^ 5 = 68, 68 % 36 = 32
        // and 68 / 36 = 1, which travels as "A3".
        const int b = quint8(bytes[i]) ^ key[i % 10];
        out += QLatin1Char(Alphabet[b % 36]);
        out += QLatin1Char(Alphabet[b / 36]);
    }
    return out;
}

QString Pass_Decode(const QString& text, const Key& key)
{
    if (text.size() % 2 != 0) return {};
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (int i = 0; i < text.size(); i += 2) {
        const int lo = positionOf(text[i]);
        const int hi = positionOf(text[i + 1]);
        if (lo < 0 || hi < 0) return {};
        const int b = 36 * hi + lo;
        // Two digits can reach 36 * 35 + 35 = 1295; a value past 255 would be cut to a byte
        // without notice.
        if (b > 255) return {};
        bytes += char(b ^ key[(i / 2) % 10]);
    }
    QStringDecoder gbk("GBK");
    return gbk.decode(bytes);
}

QString KeyCharacters(const Key& key)
{
    QString s;
    // Needs bytes of 1 to 36: 1 gives K and 36 gives I, while 0 would index before the alphabet.
    for (quint8 k : key) s += QLatin1Char(Alphabet[k - 1]);
    return s;
}

std::optional<Key> KeyFromCharacters(const QString& chars)
{
    if (chars.size() != 10) return std::nullopt;
    Key key{};
    for (int i = 0; i < 10; ++i) {
        const int p = positionOf(chars[i]);
        if (p < 0) return std::nullopt;
        key[i] = quint8(p + 1);
    }
    return key;
}

QString PlainHello(const QString& computerName, const QString& title, const QString& version)
{
    return kSep + QStringLiteral("ConnectServer") + kSep + computerName + kSep + QStringLiteral("ViriZad") + kSep
        + title + kSep + version;
}

QByteArray Hello(const QString& plainHello, const Key& key)
{
    return (QLatin1String(Marker) + Pass_Encode(plainHello, key) + KeyCharacters(key)).toLatin1();
}

std::optional<ParsedHello> ParseHello(const QByteArray& wire)
{
    const QString s = QString::fromLatin1(wire);
    // Six characters of marker and ten of key: a 40-character hello leaves 24 between them, which
    // is 12 bytes of text.
    if (!s.startsWith(QLatin1String(Marker)) || s.size() < 6 + 10) return std::nullopt;
    const auto key = KeyFromCharacters(s.right(10));
    if (!key) return std::nullopt;
    const QString plain = Pass_Decode(s.mid(6, s.size() - 16), *key);
    const QStringList f = plain.split(kSep);
    // "", "ConnectServer", computer, "ViriZad", title, version
    if (f.size() < 6 || !f[0].isEmpty() || f[1] != u"ConnectServer") return std::nullopt;
    ParsedHello h;
    h.key = *key;
    h.plain = plain;
    h.computerName = f[2];
    h.title = f[4];
    h.version = f[5];
    return h;
}

QString PlainReply(const QStringList& fieldsAfterMarker)
{
    return (QStringList{QLatin1String(Marker)} + fieldsAfterMarker).join(kSep);
}

db::ConnectionInfo Reply::connection() const
{
    return db::ConnectionInfo{fields.value(4), fields.value(5), fields.value(6), fields.value(7)};
}

QString Reply::connString() const
{
    return QStringLiteral("Provider=SQLOLEDB.1;Trusted Connection=no;") + QStringLiteral("Data Source=")
        + fields.value(4) + u';' + QStringLiteral("Initial Catalog=") + fields.value(5) + u';'
        + QStringLiteral("User ID=") + fields.value(6) + u';' + QStringLiteral("Password=") + fields.value(7) + u';';
}

QString Reply::reportConnect() const
{
    return QStringLiteral("Dsn=") + fields.value(4) + QStringLiteral(";Uid=") + fields.value(6)
        + QStringLiteral(";Pwd=") + fields.value(7) + QStringLiteral(";Dsq=") + fields.value(5);
}

Reply ReadReply(const QByteArray& received, const Key& key)
{
    Reply r;
    const QString plain = Pass_Decode(QString::fromLatin1(received), key);
    if (!plain.startsWith(QLatin1String(Marker))) return r;
    r.fields = plain.split(kSep);
    if (r.fields.size() < 3) return r;
    r.status = r.fields[1];
    r.message = r.fields[2];
    // Tested before the count of eight, as a refusal needs no more than status and message. A "1"
    // with only three fields stays Unreadable.
    if (r.status != u"1" && r.status != u"2") {
        r.state = Reply::Refused;
        return r;
    }
    if (r.fields.size() < 8) return r;
    r.state = Reply::Accepted;
    return r;
}

QByteArray Exchange::hello() const
{
    return Hello(PlainHello(ReadComputerName(), AppTitle(), AppVersion()), key_);
}

bool Exchange::take(const QByteArray& arrived)
{
    if (tooLong_) return false;
    // With 4000 bytes held, 96 more are kept; with 97 more all are dropped, and tooLong_ alone
    // keeps received() true.
    if (received_.size() + arrived.size() > MaxReplyBytes) {
        tooLong_ = true;
        received_.clear();
        return false;
    }
    received_ += arrived;
    return true;
}

Reply Exchange::finish()
{
    const Reply reply = tooLong_ ? Reply{} : ReadReply(received_, key_);
    restart();
    return reply;
}

void Exchange::restart()
{
    received_.clear();
    tooLong_ = false;
}

// The exchange is held by reference and must outlive the reader; the socket may go first, as the
// QPointer then turns null.
ReplyReader::ReplyReader(QTcpSocket* socket, Exchange& exchange, QObject* parent, int quietMs)
    : QObject(parent), socket_(socket), exchange_(exchange), quiet_(new QTimer(this))
{
    quiet_->setSingleShot(true);
    quiet_->setInterval(quietMs);
    connect(quiet_, &QTimer::timeout, this, [this] {
        // A window kept busy may see the quiet moment end while bytes wait
        // in the system unseen: they are taken first (receive() runs and
        // starts the quiet moment again).
        if (reading_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState
            && socket_->waitForReadyRead(0))
            return;
        finish();
    });
    connect(socket, &QTcpSocket::readyRead, this, &ReplyReader::receive);
    // Bytes that came with the close are still to be read: receive() first.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (!reading_) return;
        receive();
        // receive() may have ended the attempt already. A close without a single byte also ends
        // here and hands out an Unreadable reply.
        if (reading_) finish();
    });
}

void ReplyReader::start()
{
    exchange_.restart();
    // The timer starts with the first bytes, not here: a silent server is given up by the caller
    // through expire().
    quiet_->stop();
    reading_ = true;
    expired_ = false;
}

void ReplyReader::stop()
{
    reading_ = false;
    expired_ = false;
    quiet_->stop();
    exchange_.restart();
}

bool ReplyReader::expire()
{
    if (!reading_) return false;
    // Bytes the system holds unseen came before now: taken first.
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) socket_->waitForReadyRead(0);
    // They ended the reply (the server closed, or it grew too long): handed out.
    if (!reading_) return true;
    if (!exchange_.received()) {
        stop();
        return false;
    }
    // The quiet moment runs on. With a wait of 3000 ms and the last byte at 2900, the reply goes
    // out at 3400; a further byte at 3200 makes it Unreadable.
    expired_ = true;
    return true;
}

void ReplyReader::receive()
{
    // Only the reply of the attempt under way is read; anything later stays
    // unread.
    if (!reading_ || !socket_) return;
    const QByteArray arrived = socket_->readAll();
    // The close handler calls in even with nothing left to read; that must neither count as a late
    // byte nor restart the timer.
    if (arrived.isEmpty()) return;
    if (expired_) {
        // Still coming when the wait ended: not a reply that came within it.
        stop();
        Q_EMIT whole(Reply{});
        return;
    }
    if (!exchange_.take(arrived)) {
        finish();
        return;
    }
    quiet_->start();
}

void ReplyReader::finish()
{
    if (!reading_) return;
    // Cleared before the signal, so that a slot calling start() does not have its new attempt
    // switched off on return.
    reading_ = false;
    quiet_->stop();
    // Whoever takes the reply may start a new attempt at once.
    Q_EMIT whole(exchange_.finish());
}

} // namespace handshake
