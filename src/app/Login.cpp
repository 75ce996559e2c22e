#include "app/Login.h"

#include "app/AppIdentity.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

qint64 LoginLogID = 0;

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
    db::Database& c = db::AdoConn();
    const QString key = logId > 0 ? LogsKeyColumn() : QString();
    if (!key.isEmpty())
        c.exec(QStringLiteral("UPDATE Logs SET LogoutTime = GETDATE() WHERE %1 = ?").arg(key), {logId});
    else
        c.exec(QStringLiteral("UPDATE Logs SET LogoutTime = GETDATE() WHERE LoginTime = ? AND UserCode = ?"),
               {loginTime, userCode});
}
