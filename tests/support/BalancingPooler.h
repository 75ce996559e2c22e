#pragma once

// A stand-in for a pooler that balances each statement on its own over two
// servers (a primary and its standby, say), in front of them on 127.0.0.1:
// each connection a client makes is logged in to both, and each simple query
// it sends goes to the next server in turn, whose answer the client is
// given. What a session keeps for its later statements goes to both, the
// client given the first server's answer: PREPARE and DEALLOCATE (the
// station's driver sends a statement with bound values as PREPARE name AS …,
// then EXECUTE name (…), and DEALLOCATE name, all as simple queries), SET and
// RESET. So a statement prepared once runs on either server, and one
// transaction's statements may go to both, as through such a pooler.
//
// The login is the first server's: its answers are relayed, the second's
// read and dropped (trust authentication, as the test clusters have, asks
// nothing after the startup packet). Only the simple query protocol, which
// the driver speaks: a message of another kind ends the connection, with a
// warning. Runs on threads of its own, with CommitRelay's plumbing.
#include "CommitRelay.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class BalancingPooler {
public:
    BalancingPooler(const db::ConnectionInfo& first, const db::ConnectionInfo& second)
        : servers_{first, second}, listener_([this](int client) { pump(client); })
    {
    }

    BalancingPooler(const BalancingPooler&) = delete;
    BalancingPooler& operator=(const BalancingPooler&) = delete;

    // A connection to the database `direct` names, through the pooler.
    db::ConnectionInfo through(const db::ConnectionInfo& direct) const
    {
        db::ConnectionInfo info = direct;
        info.dataSource = QStringLiteral("127.0.0.1:%1").arg(listener_.port());
        return info;
    }

    // The balanced queries from now on, of any connection (a pooler's turns
    // are over all its clients), go to the servers `turns` names in order,
    // over and over: "01" (as it starts) the first, then the second, then
    // the first…; "001" twice the first, then the second.
    void setTurns(const QString& turns)
    {
        std::lock_guard lock(mutex_);
        turns_ = turns;
        turn_ = 0;
    }

    // The balanced queries since the last call, each as "1: SELECT … (16495)"
    // (the server it went to, then its text; a prepared one's as it was
    // prepared, then its values): what a failure shows.
    QStringList takeRoutes()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(routes_, {});
    }

private:
    // The length of the whole typed message at the start of `buf` (a type
    // byte and a length that counts itself), 0 while it is not whole.
    static qsizetype wholeMessage(const QByteArray& buf)
    {
        if (buf.size() < 5) return 0;
        const qsizetype n = 1 + qsizetype(CommitRelay::be32(buf.constData() + 1));
        return buf.size() >= n ? n : 0;
    }

    // Whether a query's text sets what the session keeps.
    static bool sessionWide(const QByteArray& text)
    {
        const QByteArray t = text.trimmed().toUpper();
        for (const char* word : {"PREPARE ", "DEALLOCATE ", "SET ", "RESET "})
            if (t.startsWith(word)) return true;
        return false;
    }

    // PREPARE name AS text: the text, for the routes.
    void notePrepared(const QByteArray& text)
    {
        static const QRegularExpression prepare(QStringLiteral("^\\s*PREPARE\\s+(\\w+)\\s+AS\\s+(.*)$"),
                                                QRegularExpression::CaseInsensitiveOption
                                                    | QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = prepare.match(QString::fromUtf8(text));
        if (!m.hasMatch()) return;
        std::lock_guard lock(mutex_);
        prepared_.insert(m.captured(1), m.captured(2).simplified());
    }

    // A query as the routes show it: EXECUTE name (values) with the text
    // its name was prepared with. Under mutex_.
    QString shown(const QByteArray& text) const
    {
        static const QRegularExpression execute(QStringLiteral("^\\s*EXECUTE\\s+(\\w+)(.*)$"),
                                                QRegularExpression::CaseInsensitiveOption
                                                    | QRegularExpression::DotMatchesEverythingOption);
        const QString query = QString::fromUtf8(text).simplified();
        const QRegularExpressionMatch m = execute.match(query);
        if (!m.hasMatch() || !prepared_.contains(m.captured(1))) return query;
        return prepared_.value(m.captured(1)) + m.captured(2);
    }

    void pump(int client)
    {
        std::array<int, 2> server{CommitRelay::connectServer(servers_[0]), CommitRelay::connectServer(servers_[1])};
        if (server[0] >= 0 && server[1] >= 0) serve(client, server);
        ::close(client);
        for (const int fd : server)
            if (fd >= 0) ::close(fd);
    }

    // Reads from `fd` into `buf` until it holds `n` bytes or more; false at
    // its end, or when stopped.
    bool fill(int fd, QByteArray& buf, qsizetype n) const
    {
        while (buf.size() < n) {
            if (listener_.stopping()) return false;
            if (CommitRelay::readable(fd, 100) && !CommitRelay::readSome(fd, buf)) return false;
        }
        return true;
    }

    // A server's messages up to its ReadyForQuery ('Z'), given to `client`
    // (-1: dropped). `held`: what was read of the server beyond them. False
    // when the server or the client went.
    bool answer(int server, QByteArray& held, int client) const
    {
        for (;;) {
            qsizetype n = wholeMessage(held);
            if (n == 0) {
                if (!fill(server, held, held.size() + 1)) break;
                continue;
            }
            const bool ready = held.at(0) == 'Z';
            if (client >= 0 && !CommitRelay::writeAll(client, held.constData(), size_t(n))) return false;
            held.remove(0, n);
            if (ready) return true;
        }
        // Its last words (a FATAL error), then the client's connection ends.
        if (client >= 0 && !held.isEmpty()) CommitRelay::writeAll(client, held.constData(), size_t(held.size()));
        return false;
    }

    void serve(int client, const std::array<int, 2>& server)
    {
        QByteArray in;
        // Startup: an encryption request is refused, as CommitRelay does; a
        // cancel request goes to both (only one knows its key).
        for (;;) {
            if (!fill(client, in, 8) || !fill(client, in, qsizetype(CommitRelay::be32(in.constData())))) return;
            const quint32 len = CommitRelay::be32(in.constData());
            const quint32 code = CommitRelay::be32(in.constData() + 4);
            if (code == 80877103u || code == 80877104u) { // SSLRequest, GSSENCRequest
                in.remove(0, len);
                if (!CommitRelay::writeAll(client, "N", 1)) return;
                continue;
            }
            for (const int fd : server)
                if (!CommitRelay::writeAll(fd, in.constData(), len)) return;
            if (code == 80877102u) return; // CancelRequest
            in.remove(0, len);
            break;
        }
        std::array<QByteArray, 2> held;
        if (!answer(server[0], held[0], client) || !answer(server[1], held[1], -1)) return;
        for (;;) {
            // Idle: what a server says meanwhile (its end, a notice) is the
            // first's to pass on.
            pollfd p[3] = {{client, POLLIN, 0}, {server[0], POLLIN, 0}, {server[1], POLLIN, 0}};
            if (listener_.stopping()) return;
            if (::poll(p, 3, 100) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!p[1 + i].revents) continue;
                const bool open = CommitRelay::readSome(server[i], held[i]);
                if (i == 0 && !CommitRelay::writeAll(client, held[i].constData(), size_t(held[i].size()))) return;
                held[i].clear();
                if (!open) return;
            }
            if (!p[0].revents) continue;
            if (!CommitRelay::readSome(client, in)) return;
            while (const qsizetype n = wholeMessage(in)) {
                const QByteArray message = in.left(n);
                in.remove(0, n);
                if (message.at(0) == 'X') { // Terminate
                    for (const int fd : server) CommitRelay::writeAll(fd, message.constData(), size_t(n));
                    return;
                }
                if (message.at(0) != 'Q') {
                    qWarning("balancing pooler: a message of kind '%c' is not taken", message.at(0));
                    return;
                }
                const QByteArray text = message.mid(5).chopped(1);
                std::vector<int> to;
                if (sessionWide(text)) {
                    to = {0, 1};
                    notePrepared(text);
                } else {
                    std::lock_guard lock(mutex_);
                    const int next = turns_.at(turn_++ % turns_.size()) == u'1' ? 1 : 0;
                    to = {next};
                    routes_ << QStringLiteral("%1: %2").arg(next).arg(shown(text));
                }
                for (const int i : to)
                    if (!CommitRelay::writeAll(server[i], message.constData(), size_t(n))) return;
                for (const int i : to)
                    if (!answer(server[i], held[i], i == to.front() ? client : -1)) return;
            }
        }
    }

    std::array<db::ConnectionInfo, 2> servers_;
    std::mutex mutex_;
    QString turns_ = QStringLiteral("01"); // under mutex_, as the two below
    qsizetype turn_ = 0;
    QStringList routes_;
    QHash<QString, QString> prepared_;
    LoopbackListener listener_;
};
