#include "app/Login.h"

#include "app/AppIdentity.h"
#include "app/SavedServer.h"
#include "core/ErrorLog.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QtDebug>
#include <utility>

qint64 LoginLogID = 0;
QString LoginLogTime;

namespace {

// Shifts of the own-password scramble: positions 1..kL by kM * p + kK, later
// positions by kS. Kept at 15 or less so that no printable character turns
// into a NUL or a negative code.
constexpr int kL = 5;
constexpr int kM = 1;
constexpr int kK = 10;
constexpr int kS = 14;

QChar ansiChar(int code)
{
    // Codes beyond ASCII have no single-byte character in the GBK code page.
    return (code >= 0 && code <= 127) ? QChar(code) : QChar(QChar::ReplacementCharacter);
}

QString shiftAll(const QString& text, int sign)
{
    const QString t = TrimBlanks(text);
    QString out;
    out.reserve(t.size());
    for (int i = 0; i < t.size(); ++i) {
        const int p = i + 1;
        const int c = t[i].unicode() & 0xFF;
        const int shift = p <= kL ? kM * p + kK : kS;
        out += ansiChar(c + sign * shift);
    }
    return out;
}

QString databaseOf(const db::ConnectionInfo& info)
{
    // No user and no password: the same database whatever the login.
    return info.dataSource + u'|' + info.database;
}

// The moment of NoteLeaving, "" until the cashier chose to leave.
QString leavingAt;

// The logout's statement: at `logoutTime` (bound; GETDATE() when empty), and
// only on a row still open when `onlyOpen`. Returns the rows it closed.
int writeLogout(db::Database& c, qint64 logId, const QString& loginTime, const QString& userCode,
                const QString& computerName, const QString& logoutTime, bool onlyOpen)
{
    const QString key = logId > 0 ? LogsKeyColumn() : QString();
    QVariantList params;
    QString set = QStringLiteral("UPDATE Logs SET LogoutTime = GETDATE()");
    if (!logoutTime.isEmpty()) {
        set = QStringLiteral("UPDATE Logs SET LogoutTime = ?");
        params << logoutTime;
    }
    QString where;
    if (!key.isEmpty()) {
        // The identity alone is not the login: a database restored from a
        // backup, or made again at the same address, gives it to another
        // cashier's row, which would then read as logged out.
        where = QStringLiteral(" WHERE %1 = ? AND UserCode = ? AND LoginTime = ? AND CmptName = ?").arg(key);
        params << logId << userCode << loginTime << computerName;
    } else {
        where = QStringLiteral(" WHERE LoginTime = ? AND UserCode = ?");
        params << loginTime << userCode;
    }
    if (onlyOpen) where += QStringLiteral(" AND LogoutTime IS NULL");
    return c.exec(set + where, params);
}

} // namespace

QString OwnerPwd_Encode(const QString& text)
{
    return shiftAll(text, -1);
}

QString OwnerPwd_Decode(const QString& text)
{
    return shiftAll(text, +1);
}

QString TrimBlanks(const QString& text)
{
    int b = 0, e = text.size();
    while (b < e && text[b] == u' ') ++b;
    while (e > b && text[e - 1] == u' ') --e;
    return text.mid(b, e - b);
}

std::optional<db::Row> FindAvailableUser(const QString& userCode)
{
    const db::RecordSet rs = db::AdoConn().query(
        QStringLiteral("SELECT PassWord, ChineseName, RoleID, OwnerPwd FROM Users WHERE Availability = 1 AND UserCode = ?"),
        {userCode});
    if (rs.isEmpty()) return std::nullopt;
    return rs.first();
}

QString ExpectedPassword(const db::Row& user)
{
    const QString own = user.text(QStringLiteral("OwnerPwd"));
    return own.size() >= 1 ? OwnerPwd_Decode(own) : user.text(QStringLiteral("PassWord"));
}

bool PasswordMatches(const QString& typed, const QString& expected)
{
    return TrimBlanks(typed) == TrimBlanks(expected);
}

bool RoleMayUseCashier(const QString& roleId)
{
    bool ok = false;
    const qint64 id = roleId.trimmed().toLongLong(&ok);
    if (!ok) return false;
    const db::RecordSet rs = db::AdoConn().query(QStringLiteral("SELECT ViriZad FROM Roles WHERE RoleId = ?"), {id});
    return !rs.isEmpty() && rs.first().toBool(QStringLiteral("ViriZad"));
}

AutoLogin ParseAutoLogin(const QString& commandLine)
{
    AutoLogin a;
    const QString word = QStringLiteral("autologin=");
    const int at = commandLine.toLower().indexOf(word);
    if (commandLine.isEmpty() || at < 0) return a;
    const QString rest = commandLine.mid(at + word.size());
    if (!rest.startsWith(u'\'')) return a;
    const int close = rest.indexOf(u'\'', 1);
    if (close < 0) return a;
    const QString inner = rest.mid(1, close - 1);
    const int slash = inner.indexOf(u'/');
    if (slash < 0) return a;
    a.given = true;
    a.userCode = inner.left(slash);
    a.password = inner.mid(slash + 1);
    return a;
}

QString LogsKeyColumn()
{
    db::Database& c = db::AdoConn();
    if (c.columnExists(QStringLiteral("Logs"), QStringLiteral("ID"))) return QStringLiteral("ID");
    // Every SQLite table has a row identity of its own.
    return c.engine() == db::Engine::Sqlite ? QStringLiteral("rowid") : QString();
}

qint64 RecordLogin(const QString& loginTime, const QString& userCode, const QString& computerName)
{
    db::Database& c = db::AdoConn();
    const db::Dialect& d = c.dialect();
    if (!c.columnExists(QStringLiteral("Logs"), QStringLiteral("ID")))
        c.tryExec(d.addColumnSql(QStringLiteral("Logs"), QStringLiteral("ID"), d.columnType(db::ColumnType::Identity)));
    if (!c.columnExists(QStringLiteral("Logs"), QStringLiteral("AppVersion")))
        c.tryExec(d.addColumnSql(QStringLiteral("Logs"), QStringLiteral("AppVersion"),
                                 d.columnType(db::ColumnType::VarChar, 20)));
    const bool keyed = !LogsKeyColumn().isEmpty();
    // The row and its identity together: a login refused for want of its
    // identity leaves no open row behind.
    db::Transaction t(c);
    c.exec(QStringLiteral("INSERT INTO Logs (LoginTime, UserCode, Operate, AppVersion, CmptName) VALUES (?, ?, ?, ?, ?)"),
           {loginTime, userCode, AppTitle(), AppVersion(), computerName});
    const qint64 id = keyed ? c.lastInsertId() : 0;
    t.commit();
    return id;
}

bool SaveOwnPassword(const QString& userCode, const QString& scrambled)
{
    return db::AdoConn().exec(QStringLiteral("UPDATE Users SET OwnerPwd = ? WHERE Availability = 1 AND UserCode = ?"),
                              {scrambled, userCode})
        > 0;
}

void RecordLogout(qint64 logId, const QString& loginTime, const QString& userCode)
{
    writeLogout(db::AdoConn(), logId, loginTime, userCode, ReadComputerName(), {}, false);
}

void NoteLeaving()
{
    leavingAt = wsclock::nowText();
}

void RecordLogoutAtExit(qint64 logId, const QString& loginTime, const QString& userCode) noexcept
{
    try {
        // Said once: a later run of this process leaves at its own moment.
        // The logout carries the moment the cashier left, written now or
        // kept: the write may wait for minutes (a file another program
        // holds), a box may stay open in between. Never before the login: a
        // workstation clock behind the server's would leave a row that still
        // reads as open (logged out before it logged in).
        const QString leftAt = std::exchange(leavingAt, QString());
        const QString noted = leftAt.isEmpty() ? wsclock::nowText() : leftAt;
        const QString left = noted < loginTime ? loginTime : noted;
        // Without a connection there is no database to write to or to name,
        // nor a login of this run to close.
        if (!db::hasAdoConn()) return;
        try {
            writeLogout(db::AdoConn(), logId, loginTime, userCode, ReadComputerName(), left, false);
            return;
        } catch (const db::DbError& e) {
            WriteErrorLog(QStringLiteral("记录操作员(") + userCode + QStringLiteral(")退出时间时出错：") + e.reason());
        }
        QList<KeptLogout> all = LoadKeptLogouts();
        all.append({logId, loginTime, userCode, ReadComputerName(), left, databaseOf(db::AdoConn().info())});
        SaveKeptLogouts(all);
    } catch (const std::exception& e) {
        qWarning().noquote() << "logout not kept:" << e.what();
    }
}

int WritePendingLogouts()
{
    const QList<KeptLogout> all = LoadKeptLogouts();
    if (all.isEmpty()) return 0;
    db::Database& c = db::AdoConn();
    const QString here = databaseOf(c.info());
    QList<KeptLogout> mine, others;
    for (const KeptLogout& k : all) (k.database == here ? mine : others).append(k);
    if (mine.isEmpty()) return 0;
    // Kept by an older station, which named no computer: its own.
    const QString thisComputer = ReadComputerName();
    const int closed = db::runTransaction(c, [&] {
        db::Transaction t(c);
        int n = 0;
        for (const KeptLogout& k : mine) {
            const int rows = writeLogout(c, k.logId, k.loginTime, k.userCode,
                                         k.computerName.isEmpty() ? thisComputer : k.computerName, k.leftAt, true);
            // Closed meanwhile, or gone with a database made again: said, then forgotten.
            if (rows == 0)
                WriteErrorLog(c, QStringLiteral("操作员(") + k.userCode + QStringLiteral(")") + k.loginTime
                                     + QStringLiteral("的登录已退出或已不在，保存的退出时间") + k.leftAt
                                     + QStringLiteral("没有写入"));
            n += rows;
        }
        t.commit();
        return n;
    });
    SaveKeptLogouts(others);
    return closed;
}
