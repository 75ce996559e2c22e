#pragma once

#include "app/Handshake.h"

#include <QString>
#include <optional>

// The station's answer to a refused database login: the connection details
// are asked of the configuration server again, as at the login, since the
// administrator may have changed the password there meanwhile.

// One handshake with the configuration server at host:port, waiting at most
// `timeoutMs` for its answer (and the quiet moment that shows a reply that
// came within it whole): the accepted reply, or nothing (not reached,
// silent, refused, still coming at the end of the wait).
std::optional<handshake::Reply> AskConfigServer(const QString& host, quint16 port, int timeoutMs = 3000);

// Installs that as the db layer's source of fresh connection details: after
// a refused login, a connection to the venue's database (the shared one)
// asks the configuration server at host:port before its next try and takes
// the user and password it hands out; the connection texts kept for the
// reports and the outside programs follow. The login installs it.
void AskConfigServerAfterRefusal(const QString& host, const QString& port);
