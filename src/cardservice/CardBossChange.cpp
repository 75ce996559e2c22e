/*
 * Turns one stored Card_Boss_ChangeList row into a printed receipt. The template file is checked
 * first; then a callback that reads the row and fills in the named values is handed to
 * PrintCardTemplate. A missing template or a missing row is told to the cashier in a message box.
 * The code here only reads the database, so a failed print leaves the binding or release as it
 * was.
 */
#include "cardservice/CardBossChange.h"

#include "cardservice/CardReceipt.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>

namespace cardservice {

bool PrintBossChangeReceipt(db::Database& db, qint64 changeListId, const QString& caption)
{
    const QString path = QDir(report::reportFolder()).filePath(BossChangeReceiptFile);
    // Tested before the query, so a missing template gets its own message and the row is not read
    // for nothing.
    if (!QFileInfo::exists(path)) {
        box::MsgBox(QStringLiteral("没有找到报表文件 ") + QDir::toNativeSeparators(path) +
                        QStringLiteral(" ,不可以打印报表"),
                    box::vbInformation, caption);
        return false;
    }
    // Captures by reference: `db`, `changeListId` and `caption` live only as long as this call, so
    // the callback must not be kept for later. An empty result means the cashier has already been
    // told why.
    const auto data = [&]() -> std::optional<report::ReportData> {
        // The LEFT JOINs keep the history row even when its card or user has no match; only the
        // names are then missing.
        const db::RecordSet rs = db.query(
            QStringLiteral("SELECT L.ID, L.CardNo, L.ChangeType, L.Remark, L.AuthUser, L.UserCode, L.ModiTime, "
                           "C.ClientName, U.ChineseName FROM Card_Boss_ChangeList L "
                           "LEFT JOIN Cards C ON C.CardNo = L.CardNo LEFT JOIN Users U ON U.UserCode = L.UserCode "
                           "WHERE L.ID = ?"),
            {changeListId});
        if (rs.isEmpty()) {
            box::MsgBox(QStringLiteral("系统出错，未能找到有效的记录，不可以打印报表"), box::vbInformation, caption);
            return std::nullopt;
        }
        const db::Row& r = rs.first();
        // Only 1 counts as a release; any other value prints as a binding, so ChangeType 0 gives
        // "贵宾卡主附卡设置确认单".
        const bool released = r.toInt(QStringLiteral("ChangeType")) == 1;
        // Empty when no name is on file; the receipt then shows the UserCode in its place.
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
        return d;
    };
    return PrintCardTemplate(BossChangeReceiptFile, data, caption, PrintFailedText);
}

} // namespace cardservice
