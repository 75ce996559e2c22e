#pragma once

#include <QString>

namespace db { class Database; }

namespace mainwin {

// A trace row of its own form: "收银(" CurUserCode ")-" text, this
// computer's name and the server's time. Never fails its caller.
void WriteUserErrorLog(db::Database& conn, const QString& text);

} // namespace mainwin
