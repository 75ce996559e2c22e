#include "mainwin/UserErrorLog.h"

#include "app/AppIdentity.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"

#include <QtDebug>

namespace mainwin {

void WriteUserErrorLog(db::Database& conn, const QString& text)
{
    QString reason;
    try {
        if (conn.tryExec(QStringLiteral("INSERT INTO Error_Log (TextData, CmName, ModiTime) VALUES (?, ?, ?)"),
                         {QStringLiteral("收银(") + CurUserCode + QStringLiteral(")-") + text, ReadComputerName(),
                          GetServerTime()},
                         &reason))
            return;
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    }
    // The trace never fails its caller: what it could not store goes to the program's output.
    qWarning().noquote() << "error log not written:" << text << "-" << reason;
}

} // namespace mainwin
