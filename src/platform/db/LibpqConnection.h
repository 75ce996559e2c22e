#pragma once

// The db layer's own: libpq stays behind these sources, out of the headers
// the rest of the program includes.
#include "platform/db/ConnectionInfo.h"

#include <libpq-fe.h>

namespace db {

// A libpq connection to the fields of `info`, started and not waited for
// (PQconnectStartParams): the caller polls it or drops it with PQfinish.
// Null when libpq could not even start one.
PGconn* StartLibpqConnection(const ConnectionInfo& info);

} // namespace db
