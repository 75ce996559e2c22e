/*
 * Decides whether a user's role passes a check, comparing the role id found through the database
 * with a comma-separated list of numbers. CheckUserRole fetches the role once, then has
 * RoleListNumber read each entry leniently, so different spellings of one number match alike.
 */
#include "app/UserRole.h"

#include "platform/db/Database.h"

#include <QStringList>

double RoleListNumber(const QString& piece)
{
    // Blanks go even from between digits, so "1 2" reads as 12.
    QString s;
    for (QChar c : piece)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') s += c;

    // "&H1F" gives 31; "&O18" gives 1, because reading stops at the first digit outside the base.
    if (s.size() > 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h' || s[1] == u'O' || s[1] == u'o')) {
        const int base = (s[1] == u'H' || s[1] == u'h') ? 16 : 8;
        qint64 v = 0;
        for (int i = 2; i < s.size(); ++i) {
            const int d = QStringLiteral("0123456789abcdef").indexOf(s[i].toLower());
            if (d < 0 || d >= base) break;
            v = v * base + d;
        }
        return double(v);
    }

    int i = 0;
    QString num;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) num += s[i++];
    bool digits = false, point = false;
    while (i < s.size()) {
        if (s[i].isDigit() && s[i].unicode() < 128) { num += s[i++]; digits = true; }
        else if (s[i] == u'.' && !point) { num += s[i++]; point = true; }
        else break;
    }
    if (!digits) return 0;
    if (i < s.size() && QStringLiteral("eEdD").contains(s[i])) {
        QString exp = QStringLiteral("e");
        int j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) exp += s[j++];
        bool expDigits = false;
        while (j < s.size() && s[j].isDigit() && s[j].unicode() < 128) { exp += s[j++]; expDigits = true; }
        if (expDigits) num += exp;
    }
    return num.toDouble();
}

bool CheckUserRole(const QString& userCode, const QString& roleList, bool backOfficeFlag)
{
    const db::RecordSet rs = db::AdoConn().query(
        QStringLiteral("SELECT Roles.HouTai, Roles.RoleId FROM Users INNER JOIN Roles ON Users.RoleID = Roles.RoleId "
                       "WHERE Users.UserCode = ?"),
        {userCode});
    if (rs.isEmpty()) return false;
    const db::Row& role = rs.first();

    // With no roles listed, HouTai decides, and only if the caller set backOfficeFlag.
    if (roleList.trimmed().isEmpty())
        return backOfficeFlag && role.toBool(QStringLiteral("HouTai"));

    if (role.isNull(QStringLiteral("RoleId"))) return false;
    const double roleId = role.value(QStringLiteral("RoleId")).toDouble();
    const QStringList pieces = roleList.split(u',');
    for (const QString& piece : pieces) {
        // RoleListNumber would turn the gap in "3,,5" into 0, matching a role id of 0.
        if (piece.trimmed().isEmpty()) continue;
        if (RoleListNumber(piece) == roleId) return true;
    }
    return false;
}
