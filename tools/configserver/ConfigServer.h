#pragma once

#include "app/Handshake.h"
#include "platform/db/ConnectionInfo.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// Stand-in of the venue's configuration server: it takes the key from each
// workstation's hello and answers with the database's connection data
// scrambled with that key. For tests it can refuse, stay silent, send its
// reply in two pieces, or close the connection once it has answered.
class ConfigServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // A PostgreSQL connection without a password gets the one libpq
        // finds at each reply (see plainReply).
        db::ConnectionInfo connection;
        QString status = QStringLiteral("1"); // "1" or "2": data follow; anything else refuses
        QString message;                      // field 2: shown to the cashier
        bool silent = false;                  // never answer
        int splitDelayMs = -1;                // >= 0: the reply in two pieces this far apart
        int splitAt = -1;                     // the first piece's length; -1: half the reply
        bool closeAfterReply = false;         // the connection closed once the reply is sent
    };

    explicit ConfigServer(QObject* parent = nullptr);
    explicit ConfigServer(const Options& options, QObject* parent = nullptr);
    ~ConfigServer() override;

    Options& options() { return options_; }
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }
    QAbstractSocket::SocketError serverError() const { return server_.serverError(); }

    // The hellos as they came off the wire, and what they said.
    const QList<QByteArray>& rawHellos() const { return rawHellos_; }
    const QList<handshake::ParsedHello>& hellos() const { return hellos_; }
    int keepAlives() const { return keepAlives_; }

    // The reply to a hello, before it is scrambled. The password is looked
    // up afresh for each one.
    QString plainReply() const;

Q_SIGNALS:
    void helloReceived(const handshake::ParsedHello& hello);
    void keepAliveReceived();

private:
    void onConnection();
    void onData(QTcpSocket* socket);

    Options options_;
    QTcpServer server_;
    struct Peer {
        QByteArray buffer;
        bool answered = false;
    };
    QHash<QTcpSocket*, Peer> peers_;
    QList<QByteArray> rawHellos_;
    QList<handshake::ParsedHello> hellos_;
    int keepAlives_ = 0;
};
