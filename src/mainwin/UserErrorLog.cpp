#include "mainwin/UserErrorLog.h"

#include "app/AppIdentity.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"

namespace mainwin {

void WriteUserErrorLog(db::Database& conn, const QString& text)
{
    try {
        conn.tryExec(QStringLiteral("INSERT INTO Error_Log (TextData, CmName, ModiTime) VALUES (?, ?, ?)"),
                     {QStringLiteral("收银(") + CurUserCode + QStringLiteral(")-") + text, ReadComputerName(),
                      GetServerTime()});
    } catch (...) {
    }
}

} // namespace mainwin
