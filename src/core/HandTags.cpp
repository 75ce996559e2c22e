/*
 * Decides whether a cashier may go on with a hand tag, and whether a time charge is still open for
 * a guest or room. The tag check goes from table to table and stops at the first answer, so the
 * order of its tests also settles which reason is reported. The two checks share no state.
 */
#include "core/HandTags.h"

#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

bool CheckHandCode(QString& handCode)
{
    // The parameter doubles as the output for the reason, so the queries bind this copy, spaces
    // included; trimming serves the blank test alone.
    const QString code = handCode;
    try {
        if (code.trimmed().isEmpty()) {
            handCode = QStringLiteral("该消费牌不存在");
            return false;
        }
        db::Database& conn = db::AdoConn();
        // Asked before HandKeys, so a paused tag that sits on a working bill is reported as being
        // settled, not as missing.
        if (conn.scalar(QStringLiteral("SELECT COUNT(OrderID) FROM OrderTemp WHERE HandCode = ?"), {code}).toLongLong() > 0) {
            handCode = QStringLiteral("该消费牌正在结帐中");
            return false;
        }
        const db::RecordSet tag = conn.query(
            QStringLiteral("SELECT GroupBl FROM HandKeys WHERE COALESCE(PauseBL, 0) = 0 AND HandCode = ?"), {code});
        if (tag.isEmpty()) {
            handCode = QStringLiteral("该消费牌不存在");
            return false;
        }
        if (tag.first().toBool(QStringLiteral("GroupBl"))) return true;
        const QString setting = GetSystemSetup(QStringLiteral("开单"), QStringLiteral("开单前是否要检测手牌已发放"),
                                               QStringLiteral("是,96"),
                                               QStringLiteral("格式：1、是或否，2、消费牌发行时间限制（小时）"));
        // Only the first character counts: 是,96 goes on to the issue check, 否,96 accepts the tag
        // here.
        if (!setting.startsWith(u'是')) return true;
        const db::RecordSet issue = conn.query(
            QStringLiteral("SELECT ID, LeaveTime FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode = ? ORDER BY ID"),
            {code});
        // With several issues not yet returned, the lowest ID decides.
        if (issue.isEmpty()) {
            handCode = QStringLiteral("该消费牌并未发放");
            return false;
        }
        if (!issue.first().isNull(QStringLiteral("LeaveTime"))) {
            handCode = QStringLiteral("该消费牌已离店");
            return false;
        }
        return true;
    } catch (const db::DbError& e) {
        handCode = CashierReason(e);
    } catch (const std::exception& e) {
        handCode = CashierReason(e);
    }
    return false;
}

bool CheckLockTime(const QString& code, const QString& kind)
{
    QString message;
    if (kind == u"HandCode") {
        const db::RecordSet rs = db::AdoConn().query(
            QStringLiteral("SELECT HouseCode FROM Lock_TimeTemp WHERE HandCode = ? AND EndTime IS NULL"), {code});
        if (rs.isEmpty()) return true;
        // Several running charges give one warning, naming the room of whichever row comes first,
        // as the query sets no order.
        message = QStringLiteral("请注意： ") + code + QStringLiteral(" 客人在房间 ") + rs.first().text(QStringLiteral("HouseCode"))
                  + QStringLiteral(" 已有计时收费，但并未结束计时！");
    } else if (kind == u"HouseCode") {
        const db::RecordSet rs = db::AdoConn().query(
            QStringLiteral("SELECT HouseCode FROM Lock_TimeTemp WHERE HouseCode = ? AND EndTime IS NULL"), {code});
        if (rs.isEmpty()) return true;
        message = QStringLiteral("请注意： 房间 ") + rs.first().text(QStringLiteral("HouseCode")) + QStringLiteral(" 的客人已有计时收费，但并未结束计时！");
    } else {
        return true;
    }
    box::ShowMessageBox(message, QStringLiteral("vbOKOnly"), QStringLiteral("警告"), QStringLiteral("vbExclamation"));
    return false;
}
