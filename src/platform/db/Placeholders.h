#pragma once

#include <QString>

namespace db {

// "?, ?, ?": the marks of n values bound in a row, for an IN (…) list or a
// VALUES row; "" for none. An empty IN list is not SQL on every engine: a
// caller with no values asks nothing.
QString placeholders(qsizetype n);

} // namespace db
