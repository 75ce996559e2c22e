#pragma once

// Stand-ins for servers that refuse what the test's server takes, in front
// of it on 127.0.0.1 (a CommitRelay that answers some things itself):
// - Windows: a PostgreSQL server on Windows, whose sockets cannot tell it
//   that a client has gone, refuses a non-zero
//   client_connection_check_interval (22023);
// - Postgres13: a server older than that setting does not know its name
//   (42704);
// - Pooler: a connection pooler refuses startup options altogether (08P01),
//   and gives the client a key of its own (BackendKeyData): the process ID
//   the client is told names no process of the server.
// A login that carries what the server refuses (the startup packet's
// options) is answered as that server answers it: a FATAL ErrorResponse, and
// the connection closed. A simple query that sets it is run by the server
// with that statement turned into one that fails: what comes before it in
// the message is answered and undone, and what comes after is not run, as a
// server runs one message as one transaction; the server's error is then
// given as the refusal's.
#include "CommitRelay.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

class ServerStandIn {
public:
    enum class Kind { Windows, Postgres13, Pooler };

    explicit ServerStandIn(Kind kind, const db::ConnectionInfo& server = CommitRelay::testServer())
        : kind_(kind), logins_(std::make_shared<std::atomic<int>>(0)), relay_(server, answers(kind, logins_))
    {
    }

    // A connection to the server's database `direct` names, through the stand-in.
    db::ConnectionInfo through(const db::ConnectionInfo& direct) const { return relay_.through(direct); }
    // The SQLSTATE of its refusal, and words of it that the server's
    // reason holds.
    QString refusalState() const { return QString::fromLatin1(state(kind_)); }
    QString refusalReason() const
    {
        switch (kind_) {
        case Kind::Windows: return QString::fromLatin1(checkInterval) + QStringLiteral(" must be set to 0 on this platform");
        case Kind::Postgres13: return QStringLiteral("unrecognized configuration parameter \"%1\"").arg(QLatin1StringView(checkInterval));
        case Kind::Pooler: return QStringLiteral("unsupported startup parameter: options");
        }
        return {};
    }
    // The logins it has let through to the server.
    int logins() const { return *logins_; }
    // The relay it answers through: its faults (arm, goSilent) are the
    // stand-in's too.
    CommitRelay& relay() { return relay_; }
    // The setting a session is refused after its login ("" for the pooler,
    // which takes what the server takes).
    static QString refusedSetting(Kind kind)
    {
        return kind == Kind::Pooler ? QString() : QString::fromLatin1(checkInterval);
    }

    // A message of the backend protocol's ErrorResponse: severity (S, and
    // its untranslated V), SQLSTATE (C), message (M), and a detail (D) when
    // there is one.
    static QByteArray errorResponse(const QByteArray& severity, const QByteArray& code, const QByteArray& message,
                                    const QByteArray& detail = {})
    {
        QByteArray fields;
        const auto field = [&fields](char type, const QByteArray& value) {
            fields += type;
            fields += value;
            fields += '\0';
        };
        field('S', severity);
        field('V', severity);
        field('C', code);
        field('M', message);
        if (!detail.isEmpty()) field('D', detail);
        fields += '\0';
        const quint32 length = htonl(quint32(4 + fields.size()));
        return QByteArray(1, 'E') + QByteArray(reinterpret_cast<const char*>(&length), 4) + fields;
    }

private:
    static constexpr const char* checkInterval = "client_connection_check_interval";

    static const char* state(Kind kind)
    {
        switch (kind) {
        case Kind::Windows: return "22023";
        case Kind::Postgres13: return "42704";
        case Kind::Pooler: return "08P01";
        }
        return "";
    }

    // The error a server of `kind` gives for client_connection_check_interval
    // set to `value` (at `severity`), or nothing where it takes it.
    static std::optional<QByteArray> refusal(Kind kind, const QByteArray& value, const QByteArray& severity)
    {
        if (kind == Kind::Postgres13)
            return errorResponse(severity, state(kind),
                                 QByteArray("unrecognized configuration parameter \"") + checkInterval + '"');
        if (kind != Kind::Windows) return std::nullopt;
        // Only a non-zero interval ("5s", '5000', …) asks for what the
        // platform cannot do.
        static const QRegularExpression number(QStringLiteral("^\\s*'?\\s*([-+]?[0-9.]+)"));
        const QRegularExpressionMatch m = number.match(QString::fromUtf8(value));
        if (!m.hasMatch() || m.captured(1).toDouble() == 0) return std::nullopt;
        QByteArray unquoted = value.trimmed();
        if (unquoted.startsWith('\'') && unquoted.endsWith('\'') && unquoted.size() >= 2) unquoted = unquoted.mid(1).chopped(1);
        return errorResponse(severity, state(kind),
                             QByteArray("invalid value for parameter \"") + checkInterval + "\": \"" + unquoted + '"',
                             QByteArray(checkInterval) + " must be set to 0 on this platform.");
    }

    // The startup packet's parameters, in order.
    static QList<std::pair<QByteArray, QByteArray>> parameters(const QByteArray& packet)
    {
        QList<std::pair<QByteArray, QByteArray>> found;
        const QList<QByteArray> parts = packet.mid(8).split('\0');
        for (qsizetype i = 0; i + 1 < parts.size() && !parts.at(i).isEmpty(); i += 2)
            found.append({parts.at(i), parts.at(i + 1)});
        return found;
    }

    // The settings an `options` parameter carries ("-c name=value",
    // "-cname=value", "--name=value"; a backslash keeps a blank in a word).
    static QList<std::pair<QByteArray, QByteArray>> optionSettings(const QByteArray& options)
    {
        QList<QByteArray> words{QByteArray()};
        for (qsizetype i = 0; i < options.size(); ++i) {
            const char c = options.at(i);
            if (c == '\\' && i + 1 < options.size()) words.last() += options.at(++i);
            else if (c == ' ' || c == '\t') words.append(QByteArray());
            else words.last() += c;
        }
        words.removeAll(QByteArray());
        QList<std::pair<QByteArray, QByteArray>> found;
        for (qsizetype i = 0; i < words.size(); ++i) {
            QByteArray w = words.at(i);
            if (w == "-c" && i + 1 < words.size()) w = words.at(++i);
            else if (w.startsWith("--") || w.startsWith("-c")) w = w.mid(2);
            else continue;
            const qsizetype eq = w.indexOf('=');
            if (eq <= 0) continue;
            found.append({w.left(eq).replace('-', '_').toLower(), w.mid(eq + 1)});
        }
        return found;
    }

    // The statements of a query text, as [start, end) of each, split at the
    // semicolons outside quotes.
    static QList<std::pair<qsizetype, qsizetype>> statements(const QByteArray& text)
    {
        QList<std::pair<qsizetype, qsizetype>> found;
        qsizetype start = 0;
        char quote = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text.at(i);
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == ';') {
                found.append({start, i});
                start = i + 1;
            }
        }
        found.append({start, text.size()});
        return found;
    }

    static CommitRelay::Answers answers(Kind kind, std::shared_ptr<std::atomic<int>> logins)
    {
        CommitRelay::Answers a;
        // Beyond any process ID the server's system gives (at most 2^22).
        if (kind == Kind::Pooler) a.backendPid = [](quint32 pid) { return 0x40000000u | pid; };
        a.startup = [kind, logins](const QByteArray& packet) -> QByteArray {
            for (const auto& [name, value] : parameters(packet)) {
                if (name != "options") continue;
                if (kind == Kind::Pooler) return errorResponse("FATAL", state(kind), "unsupported startup parameter: options");
                for (const auto& [setting, given] : optionSettings(value)) {
                    if (setting != checkInterval) continue;
                    if (const auto refused = refusal(kind, given, "FATAL")) return *refused;
                }
            }
            ++*logins;
            return {};
        };
        a.query = [kind](const QByteArray& text) -> std::optional<std::pair<QByteArray, QByteArray>> {
            static const QRegularExpression set(
                QStringLiteral("^\\s*SET\\s+(?:SESSION\\s+|LOCAL\\s+)?\"?%1\"?\\s*(?:=|\\bTO\\b)\\s*(.*?)\\s*$")
                    .arg(QLatin1StringView(checkInterval)),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
            const auto parts = statements(text);
            for (const auto& [start, end] : parts) {
                const QRegularExpressionMatch m = set.match(QString::fromUtf8(text.mid(start, end - start)));
                if (!m.hasMatch()) continue;
                const auto refused = refusal(kind, m.captured(1).toUtf8(), "ERROR");
                if (!refused) continue;
                // A statement that fails on any server in its place; its
                // error is then given as this one.
                QByteArray own = text;
                own.replace(start, end - start, "DO $standin$BEGIN RAISE EXCEPTION 'refused'; END$standin$");
                return std::pair{own, *refused};
            }
            return std::nullopt;
        };
        return a;
    }

    Kind kind_;
    std::shared_ptr<std::atomic<int>> logins_;
    CommitRelay relay_;
};
