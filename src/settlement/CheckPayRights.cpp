/*
 * Makes sure that payment methods with a role list are used by someone who has the role, and reads
 * which status a room gets after settlement. AuthorisePayMethods receives its message and its
 * prompt for an authoriser as functions, so it does not depend on a SettleRequest; CheckPayRights
 * connects it to one. AffirmUserCode is shared state: it is overwritten for each method the
 * cashier may not use, and keeps the last value afterwards.
 */
#include "settlement/CheckPayRights.h"

#include "app/UserRole.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "settlement/CheckSupport.h"

namespace settlement {

// Each pair in authList is a method code and the user who authorised it. Methods the cashier may
// use add no pair, and after a false result the list can hold the pairs gathered so far.
bool AuthorisePayMethods(db::Database& db, const PayRightsOf& payment, const std::function<void(const QString&)>& say,
                         const std::function<QString()>& affirm, QList<QPair<QString, QString>>& authList)
{
    authList.clear();

    // A list of blanks counts as empty, as the server's comparison with ''
    // ignores trailing blanks.
    const db::RecordSet methods = payment.split
        ? db.query(QStringLiteral("SELECT DISTINCT P.PayMentCode, P.RoleList FROM PayMents P "
                                  "INNER JOIN Recv_Temp_MultiPC R ON R.PayMentCode = P.PayMentCode "
                                  "WHERE R.UserCode = ? AND R.Computer_Name = ? AND R.Recv_Money <> 0 "
                                  "AND P.RoleList IS NOT NULL AND TRIM(P.RoleList) <> '' ORDER BY P.PayMentCode"),
                   {payment.cashier, payment.computerName})
        : db.query(QStringLiteral("SELECT PayMentCode, RoleList FROM PayMents WHERE PayMentCode = ? "
                                  "AND RoleList IS NOT NULL AND TRIM(RoleList) <> ''"),
                   {payment.payMentCode});

    for (const db::Row& method : methods) {
        const QString code = method.text(QStringLiteral("PayMentCode"));
        const QString roles = method.text(QStringLiteral("RoleList"));
        if (CheckUserRole(payment.cashier, roles, false)) continue;

        // Without this, the user accepted for the previous method would pass for this one
        // unchecked.
        AffirmUserCode.clear();
        // Someone who already authorised an earlier method is taken again if their role covers
        // this one, which saves a second prompt.
        for (const auto& entry : std::as_const(authList)) {
            if (CheckUserRole(entry.second, roles, false)) {
                AffirmUserCode = entry.second;
                break;
            }
        }
        if (AffirmUserCode.isEmpty()) {
            say(QStringLiteral("付款方式：") + PayMentName(db, code)
                + QStringLiteral(" 需要授权才可以操作,点击“确定”后授权刷卡。"));
            // Without an affirm function nobody can authorise, so the result is a refusal.
            AffirmUserCode = affirm ? affirm() : QString();
            if (AffirmUserCode.isEmpty()) return false;
            if (!CheckUserRole(AffirmUserCode, roles, false)) {
                say(QStringLiteral("你无确认的权限"));
                return false;
            }
        }
        authList.append({code, AffirmUserCode});
    }
    return true;
}

bool CheckPayRights(db::Database& db, const SettleRequest& request, const CheckContext& context, SettleChecked& out)
{
    return AuthorisePayMethods(db, {request.splitMode, request.cashier, request.computerName, request.payMentCode},
                               [&](const QString& text) { CheckMessage(request, text); }, context.affirm,
                               out.authPayList);
}

void ReadRoomStatusType(db::Database& db, SettleChecked& out)
{
    out.roomStatusEndTime.clear();
    const QString setting = GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("结帐后自动设置房间其它状态的类型编号"),
                                           QString(), QStringLiteral("为空或零时即无效"));
    // The field first holds the setting's number, which is matched with SortCode, and below it is
    // replaced by the ID of the row found.
    out.roomStatusTypeID = qint32(Money::parse(setting).rounded(0).wholePart());
    if (out.roomStatusTypeID <= 0) return;

    const db::RecordSet type = db.query(
        QStringLiteral("SELECT ID, DefaultTime FROM House_OtherStatus_Type WHERE SortCode = ?"), {out.roomStatusTypeID});
    // A number with no matching type switches the feature off and does not stop the settlement.
    if (type.isEmpty()) {
        out.roomStatusTypeID = 0;
        return;
    }
    out.roomStatusTypeID = qint32(type.first().toInt(QStringLiteral("ID")));
    const qint64 minutes = type.first().toInt(QStringLiteral("DefaultTime"));
    // Counted from the server's time: 90 minutes add 5400 seconds. With 0 or less the end time
    // stays empty.
    if (minutes > 0)
        out.roomStatusEndTime = wsclock::format(wsclock::parse(GetServerTime()).addSecs(minutes * 60));
}

} // namespace settlement
