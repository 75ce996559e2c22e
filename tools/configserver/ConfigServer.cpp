/*
 * Takes in connections, gathers each one's bytes until they parse as a hello, and replies with the
 * connection fields scrambled with the key from that hello. After that the same connection is only
 * searched for keep-alive words, which are counted. The state of each connection sits in peers_,
 * from its acceptance until its disconnected signal.
 */
#include "ConfigServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

ConfigServer::ConfigServer(QObject* parent) : ConfigServer(Options{}, parent) {}

ConfigServer::ConfigServer(const Options& options, QObject* parent) : QObject(parent), options_(options)
{
    connect(&server_, &QTcpServer::newConnection, this, &ConfigServer::onConnection);
}

ConfigServer::~ConfigServer()
{
    // The sockets go with the server; their farewells must not reach us.
    for (QTcpSocket* s : peers_.keys()) s->disconnect(this);
}

bool ConfigServer::listen(const QHostAddress& address, quint16 port)
{
    return server_.listen(address, port);
}

QString ConfigServer::plainReply() const
{
    // A status other than "1" or "2" sends these two fields alone, without connection data.
    QStringList fields{options_.status, options_.message};
    if (options_.status == u"1" || options_.status == u"2") {
        // The password as libpq finds it now (PGPASSWORD, the password
        // file), not as it was at the start: after the administrator changed
        // it, the stations asking again get the new one.
        const db::ConnectionInfo c = options_.connection.engine() == db::Engine::Postgres
            ? options_.connection.withPasswordFound()
            : options_.connection;
        fields << QStringLiteral("stand-in") << c.dataSource << c.database << c.user << c.password;
    }
    return handshake::PlainReply(fields);
}

void ConfigServer::onConnection()
{
    // Several connections may be waiting behind one signal, so the queue is emptied.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        peers_.insert(s, Peer{});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            peers_.remove(s);
            // Deletion waits for the event loop because the socket is still emitting this signal.
            s->deleteLater();
        });
    }
}

void ConfigServer::onData(QTcpSocket* socket)
{
    Peer& peer = peers_[socket];
    // TCP keeps no message boundaries, so a hello or a keep-alive word may arrive over several
    // reads.
    peer.buffer += socket->readAll();
    if (!peer.answered) {
        // The hello has no terminator: it is whole once it reads as a hello.
        const auto hello = handshake::ParseHello(peer.buffer);
        if (!hello) return;
        peer.answered = true;
        rawHellos_ << peer.buffer;
        hellos_ << *hello;
        peer.buffer.clear();
        // Emitted before the options are read below, so a directly connected slot can still change
        // how this hello is answered.
        Q_EMIT helloReceived(*hello);
        if (options_.silent) return;
        const QByteArray reply = handshake::Pass_Encode(plainReply(), hello->key).toLatin1();
        const bool close = options_.closeAfterReply;
        if (options_.splitDelayMs < 0) {
            socket->write(reply);
            socket->flush();
            if (close) socket->disconnectFromHost();
            return;
        }
        // A reply of 101 bytes is cut at 50 by default; a splitAt beyond the end puts it all in
        // the first piece.
        const int cut = options_.splitAt >= 0 ? qMin(options_.splitAt, int(reply.size())) : int(reply.size()) / 2;
        socket->write(reply.left(cut));
        socket->flush();
        // The socket may be deleted during the delay; the guard is then null and the rest is not
        // sent.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(options_.splitDelayMs, this, [guard, close, rest = reply.mid(cut)] {
            if (guard) {
                guard->write(rest);
                guard->flush();
                if (close) guard->disconnectFromHost();
            }
        });
        return;
    }
    const QByteArray word(handshake::KeepAlive);
    int at;
    while ((at = peer.buffer.indexOf(word)) >= 0) {
        // Drops everything up to the end of the word found. Two words in one read count twice,
        // while a partial word stays buffered until its remainder arrives.
        peer.buffer.remove(0, at + word.size());
        ++keepAlives_;
        Q_EMIT keepAliveReceived();
    }
}
