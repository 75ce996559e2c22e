#pragma once

// The connection's own (AnswerWatch.cpp, LoginTry.cpp): not for the rest of
// the program.
#include <QByteArray>
#include <QList>
#include <libpq-fe.h>
#include <utility>
#include <vector>

namespace db {

// One place a libpq connection is made to, as its host, hostaddr and port
// lists name it (entry i of each; a port list of one element serves all).
struct HostEntry {
    QByteArray host;
    QByteArray hostaddr;
    QByteArray port;
    bool operator==(const HostEntry&) const = default;
};

// What a connection made step by step does at connect_timeout, as libpq's
// own PQconnectdb does: it gives up the address it tries and goes on to the
// next address of the same host name, then to the next host of its list.
// libpq does that only inside PQconnectdb; a connection polled step by step
// has no way to tell it, and a socket shut down under it fails the whole
// connection. So the connection is started again, with every parameter as
// it was (target_session_attrs, the password, the limits), on the addresses
// after the one given up.
class AddressWalk {
public:
    // Of `conn`, just started.
    explicit AddressWalk(PGconn* conn);

    // At each step of the opening: the host of its list `conn` tries now.
    void follow(PGconn* conn);
    // A connection started anew on what comes after the address `conn`
    // tries now, the one to give up; null when nothing comes after it. The
    // caller finishes `conn` either way. From then on the walk follows the
    // connection returned.
    PGconn* startAfter(PGconn* conn);

private:
    std::vector<std::pair<QByteArray, QByteArray>> others_;
    std::vector<HostEntry> entries_;
    bool preferStandby_ = false;
    std::size_t at_ = 0;

    void read(PGconn* conn);
};

// The entries a connection goes on with once entry `at` of `entries` gave
// up the address `tried`. `addresses` are what that entry's host name
// resolves to, in the order libpq tries them (empty for a socket folder or
// an entry with a hostaddr): the ones after `tried` come first, each as
// the same host at that address. Where standbys are preferred, libpq tries
// every host twice (for a standby, then for any server): the entries before
// `at` follow at the end.
std::vector<HostEntry> EntriesAfter(const std::vector<HostEntry>& entries, std::size_t at, const QByteArray& tried,
                                    const QList<QByteArray>& addresses, bool preferStandby);

// The address `conn` tries now: host, address and port. libpq's
// connect_timeout counts afresh for each.
QByteArray AddressTried(PGconn* conn);

} // namespace db
