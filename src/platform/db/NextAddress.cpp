/*
 * Rebuilds the parameters of a libpq connection attempt so that it can go on past an address that
 * did not answer. AddressWalk reads the host, hostaddr and port lists back out of a started
 * connection, and keeps the other parameters as they are. While the caller polls, follow() keeps
 * the current entry in step with libpq. startAfter() then resolves the current host name, has
 * EntriesAfter() work out what remains, starts a new connection on that and reads its lists in
 * turn, so it can be called again on the result.
 */
#include "platform/db/NextAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace db {

namespace {

// An unset value gives no elements at all, where split() would give one empty element: read()
// tells by isEmpty() whether there is a hostaddr list.
QList<QByteArray> listOf(const QByteArray& value)
{
    return value.isEmpty() ? QList<QByteArray>{} : value.split(',');
}

// A socket folder, as libpq tells one from a host name.
bool socketFolder(const QByteArray& host)
{
    return host.startsWith('/') || host.startsWith('@');
}

// What PQhost() says while the entry is tried; empty for libpq's default
// (its own socket folder), which any host matches.
QByteArray shownHost(const HostEntry& e)
{
    return e.host.isEmpty() ? e.hostaddr : e.host;
}

// The addresses of a host name, as libpq resolves them and in its order:
// each as PQhostaddr() tells it, and as a hostaddr names it (with its
// scope, for a link-local IPv6 address).
QList<std::pair<QByteArray, QByteArray>> addressesOf(const QByteArray& host, const QByteArray& port)
{
    QList<std::pair<QByteArray, QByteArray>> out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A name that does not resolve gives an empty list, so the walk simply goes on to the next
    // host entry.
    if (::getaddrinfo(host.constData(), port.isEmpty() ? "5432" : port.constData(), &hints, &found) != 0) return out;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char shown[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr)
            : a->ai_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
            : nullptr;
        if (!raw || !::inet_ntop(a->ai_family, raw, shown, sizeof shown)) continue;
        char named[NI_MAXHOST] = {};
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, named, sizeof named, nullptr, 0, NI_NUMERICHOST) != 0)
            std::strcpy(named, shown);
        out.append({QByteArray(shown), QByteArray(named)});
    }
    ::freeaddrinfo(found);
    return out;
}

QByteArray joined(const std::vector<HostEntry>& entries, QByteArray HostEntry::*field)
{
    QList<QByteArray> parts;
    bool any = false;
    for (const HostEntry& e : entries) {
        parts << e.*field;
        any = any || !(e.*field).isEmpty();
    }
    // All empty: one empty value, which libpq takes as none given (never
    // as a list of defaults that it would have to match to the others).
    return any ? parts.join(',') : QByteArray();
}

} // namespace

// The result serves only to be compared with an earlier one: tryLogin() restarts its deadline when
// it changes. A field libpq does not have yet counts as empty.
QByteArray AddressTried(PGconn* conn)
{
    const auto text = [](const char* s) { return QByteArray(s ? s : ""); };
    return text(PQhost(conn)) + '\n' + text(PQhostaddr(conn)) + '\n' + text(PQport(conn));
}

// With entries A and B, at = 0, addresses x, y, z and tried = y, the result is A at z, then B. A
// `tried` that is not in the list adds no address of the current host, and only the later entries
// follow.
std::vector<HostEntry> EntriesAfter(const std::vector<HostEntry>& entries, std::size_t at, const QByteArray& tried,
                                    const QList<QByteArray>& addresses, bool preferStandby)
{
    std::vector<HostEntry> next;
    if (at >= entries.size()) return next;
    const HostEntry& now = entries[at];
    const qsizetype i = addresses.indexOf(tried);
    if (i >= 0)
        for (qsizetype j = i + 1; j < addresses.size(); ++j) next.push_back({now.host, addresses.at(j), now.port});
    next.insert(next.end(), entries.begin() + qsizetype(at) + 1, entries.end());
    if (preferStandby) next.insert(next.end(), entries.begin(), entries.begin() + qsizetype(at));
    return next;
}

AddressWalk::AddressWalk(PGconn* conn)
{
    read(conn);
}

void AddressWalk::read(PGconn* conn)
{
    others_.clear();
    entries_.clear();
    at_ = 0;
    QByteArray host, hostaddr, port, attrs;
    PQconninfoOption* options = conn ? PQconninfo(conn) : nullptr;
    if (!options) return;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) continue;
        const QByteArray key(o->keyword);
        const QByteArray value(o->val);
        if (key == "host") host = value;
        else if (key == "hostaddr") hostaddr = value;
        else if (key == "port") port = value;
        else others_.emplace_back(key, value);
        // Not part of the else chain: target_session_attrs must also stay in others_, to be passed
        // on to the next connection.
        if (key == "target_session_attrs") attrs = value;
    }
    PQconninfoFree(options);
    preferStandby_ = attrs == "prefer-standby";
    const QList<QByteArray> hosts = listOf(host), addrs = listOf(hostaddr), ports = listOf(port);
    // The hostaddr list, where given, sets the number of entries. There is at least one, so a
    // connection with neither list still has an entry for libpq's default; value(i) gives an empty
    // field past the end of a list.
    const qsizetype n = std::max<qsizetype>(1, addrs.isEmpty() ? hosts.size() : addrs.size());
    for (qsizetype i = 0; i < n; ++i)
        entries_.push_back({hosts.value(i), addrs.value(i), ports.size() == 1 ? ports.first() : ports.value(i)});
}

void AddressWalk::follow(PGconn* conn)
{
    if (entries_.empty()) return;
    const QByteArray host(PQhost(conn) ? PQhost(conn) : "");
    const QByteArray port(PQport(conn) ? PQport(conn) : "");
    const auto tried = [&](std::size_t i) {
        const QByteArray shown = shownHost(entries_[i]);
        return (shown.isEmpty() || shown == host) && (entries_[i].port.isEmpty() || entries_[i].port == port);
    };
    // Tested before the searches, so at_ moves only when the current entry no longer matches.
    if (tried(at_)) return;
    // libpq goes on down its list; where standbys are preferred and none
    // was found, it starts again at its head.
    for (std::size_t i = at_ + 1; i < entries_.size(); ++i)
        if (tried(i)) {
            at_ = i;
            return;
        }
    for (std::size_t i = 0; i < at_; ++i)
        if (tried(i)) {
            at_ = i;
            return;
        }
}

PGconn* AddressWalk::startAfter(PGconn* conn)
{
    if (entries_.empty()) return nullptr;
    follow(conn);
    const HostEntry& now = entries_[at_];
    QList<QByteArray> addresses;
    QByteArray tried;
    QList<std::pair<QByteArray, QByteArray>> resolved;
    // Only a plain host name can stand for several addresses; a hostaddr, a socket folder or the
    // default leaves just the later entries.
    if (now.hostaddr.isEmpty() && !now.host.isEmpty() && !socketFolder(now.host)) {
        resolved = addressesOf(now.host, now.port.isEmpty() ? QByteArray(PQport(conn)) : now.port);
        for (const auto& [shown, named] : resolved) addresses << shown;
        tried = PQhostaddr(conn) ? QByteArray(PQhostaddr(conn)) : QByteArray();
    }
    std::vector<HostEntry> next = EntriesAfter(entries_, at_, tried, addresses, preferStandby_);
    if (next.empty()) return nullptr;
    // An address of the name, as libpq may name it (with its scope).
    for (HostEntry& e : next)
        for (const auto& [shown, named] : resolved)
            if (e.host == now.host && e.hostaddr == shown) e.hostaddr = named;

    // A single port serves every host, so equal ports are passed as one element; differing ones
    // need a list as long as the host list.
    const bool onePort =
        std::all_of(next.begin(), next.end(), [&](const HostEntry& e) { return e.port == next.front().port; });
    const QByteArray lists[3] = {joined(next, &HostEntry::host), joined(next, &HostEntry::hostaddr),
                                 onePort ? next.front().port : joined(next, &HostEntry::port)};
    const char* listNames[3] = {"host", "hostaddr", "port"};
    std::vector<const char*> keys, values;
    for (int i = 0; i < 3; ++i) {
        keys.push_back(listNames[i]);
        values.push_back(lists[i].constData());
    }
    for (const auto& [key, value] : others_) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* started = PQconnectStartParams(keys.data(), values.data(), 0);
    // Only after the start: read() clears others_ and entries_, into which the key and value
    // pointers and `now` point. If the start gave null, entries_ stays empty and later calls do
    // nothing.
    read(started);
    return started;
}

} // namespace db
