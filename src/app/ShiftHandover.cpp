/*
 * Two read-only look-ups answer whether a user may take the till and whether they are still logged
 * in on another computer; a third function then swaps the logins in Logs. The swap calls neither
 * look-up, so a caller that wants those checks makes them first. All three use the shared
 * connection.
 */
#include "app/ShiftHandover.h"

#include "app/AppIdentity.h"
#include "app/Login.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"

bool UserMayUseCashier(const QString& userCode)
{
    // A user without a matching role, or whose ViriZad is null or 0, yields no row and so false.
    return !db::AdoConn()
                .query(QStringLiteral("SELECT Roles.ViriZad FROM Users INNER JOIN Roles ON Users.RoleID = Roles.RoleId "
                                      "WHERE COALESCE(Roles.ViriZad, 0) <> 0 AND Users.UserCode = ?"),
                       {userCode})
                .isEmpty();
}

std::optional<db::Row> OpenLoginElsewhere(const QString& userCode, const QString& computerName)
{
    // A null LogoutTime counts as 1900-01-01: a 09:00 login without logout is open, one closed at
    // 17:00 is not.
    const db::RecordSet rs = db::AdoConn().query(
        QStringLiteral("SELECT LoginTime, CmptName FROM Logs "
                       "WHERE COALESCE(LogoutTime, '1900-01-01') < LoginTime "
                       "AND LoginTime >= DATEADD('hour', -10, GETDATE()) "
                       "AND UserCode = ? AND CmptName <> ? ORDER BY LoginTime DESC LIMIT 1"),
        {userCode, computerName});
    if (rs.isEmpty()) return std::nullopt;
    return rs.first();
}

HandedOver HandOverLogs(const QString& outgoingUser, const QString& incomingUser, const QString& computerName)
{
    db::Database& c = db::AdoConn();
    // Read once, so the outgoing logout and the incoming login carry the identical time.
    const QString now = GetServerTime();
    const QString key = LogsKeyColumn();
    return db::runTransaction(c, [&] {
        db::Transaction t(c);
        c.exec(QStringLiteral("UPDATE Logs SET LogoutTime = ? WHERE LogoutTime IS NULL AND UserCode = ? "
                              "AND Operate = ? AND CmptName = ?"),
               {now, outgoingUser, AppTitle(), computerName});
        // The program's version, as a login's row carries it. The login time
        // is bound, not the server's: the logout at the end of the run names
        // the row by it.
        c.exec(QStringLiteral("INSERT INTO Logs (LoginTime, UserCode, Operate, AppVersion, CmptName) "
                              "VALUES (?, ?, ?, ?, ?)"),
               {now, incomingUser, AppTitle(), AppVersion(), computerName});
        // Must directly follow the INSERT, before another one on this connection changes the last
        // id.
        const qint64 id = key.isEmpty() ? 0 : c.lastInsertId();
        t.commit();
        return HandedOver{id, now};
    });
}
