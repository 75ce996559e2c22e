#include "cardservice/CardBossChange.h"

#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>

namespace cardservice {

namespace {

report::PrintTarget& receiptTarget()
{
    static report::PrintTarget target;
    return target;
}

} // namespace

report::PrintTarget SetBossChangeReceiptTarget(const report::PrintTarget& target)
{
    report::PrintTarget old = receiptTarget();
    receiptTarget() = target;
    return old;
}

bool PrintBossChangeReceipt(db::Database& db, qint64 changeListId, const QString& caption)
{
    const QString path = QDir(report::reportFolder()).filePath(BossChangeReceiptFile);
    if (!QFileInfo::exists(path)) {
        box::MsgBox(QStringLiteral("没有找到报表文件 ") + QDir::toNativeSeparators(path) +
                        QStringLiteral(" ,不可以打印报表"),
                    box::vbInformation, caption);
        return false;
    }
    QString reason;
    try {
        const db::RecordSet rs = db.query(
            QStringLiteral("SELECT L.ID, L.CardNo, L.ChangeType, L.Remark, L.AuthUser, L.UserCode, L.ModiTime, "
                           "C.ClientName, U.ChineseName FROM Card_Boss_ChangeList L "
                           "LEFT JOIN Cards C ON C.CardNo = L.CardNo LEFT JOIN Users U ON U.UserCode = L.UserCode "
                           "WHERE L.ID = ?"),
            {changeListId});
        if (rs.isEmpty()) {
            box::MsgBox(QStringLiteral("系统出错，未能找到有效的记录，不可以打印报表"), box::vbInformation, caption);
            return false;
        }
        const db::Row& r = rs.first();
        const bool released = r.toInt(QStringLiteral("ChangeType")) == 1;
        const QString userName = r.text(QStringLiteral("ChineseName"));
        report::ReportData d;
        d.values = {{QStringLiteral("title"), released ? QStringLiteral("贵宾卡主附卡撤消确认单")
                                                       : QStringLiteral("贵宾卡主附卡设置确认单")},
                    {QStringLiteral("id"), QString::number(changeListId)},
                    {QStringLiteral("cardno"), r.text(QStringLiteral("CardNo"))},
                    {QStringLiteral("holder"), r.text(QStringLiteral("ClientName"))},
                    {QStringLiteral("change"), released ? QStringLiteral("撤消") : QStringLiteral("设置")},
                    {QStringLiteral("remark"), r.text(QStringLiteral("Remark"))},
                    {QStringLiteral("authuser"), r.text(QStringLiteral("AuthUser"))},
                    {QStringLiteral("user"), userName.isEmpty() ? r.text(QStringLiteral("UserCode")) : userName},
                    {QStringLiteral("time"), r.text(QStringLiteral("ModiTime"))}};
        report::PrintTarget target = receiptTarget();
        if (target.title.isEmpty()) target.title = caption;
        report::printTemplate(BossChangeReceiptFile, d, target);
        return true;
    } catch (const report::ReportError& e) {
        reason = e.reason();
    } catch (const db::DbError& e) {
        reason = e.reason();
    } catch (const std::exception& e) {
        reason = QString::fromStdString(e.what());
    }
    box::MsgBox(QStringLiteral("系统出错，未能完成打印。原因：\n") + reason, box::vbCritical, caption);
    return false;
}

} // namespace cardservice
