/*
 * Turns a click on a grid row into work on the cashier's bill. For a pending row, settings and the
 * row are only translated into a choice that the caller carries out. For a working row, the checks
 * run in order, each able to end the call, before any line is cancelled. Repricing and the service
 * charge follow the cancellation, so both see the bill without the removed lines.
 */
#include "mainwin/GridCommands.h"

#include "core/LoginState.h"
#include "core/OrderImport.h"
#include "core/SystemSetup.h"
#include "mainwin/MainState.h"
#include "mainwin/SelectOrders.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"
#include "pricing/ServiceChargePass.h"

#include <QtMath>

namespace mainwin {

namespace {
const QString Cashier = QStringLiteral("收银");

// The numeric value of a setting, rounded to a whole number.
qint64 numeric(const QString& text)
{
    // Rounding comes before the whole part is taken, so a setting of "0.4" counts as 0.
    return Money::parse(text).rounded(0).wholePart();
}

// Whole number of a grid value, rounded.
qint64 whole(const db::Row& r, const QString& column)
{
    return r.money(column).rounded(0).wholePart();
}

void serviceCharge()
{
    db::Database& conn = db::AdoConn();
    // Without the commit the service charge changes would not be kept; an exception from
    // CheckServiceMoney skips it and goes on to the caller.
    db::Transaction t(conn);
    pricing::CheckServiceMoney(conn, 0);
    t.commit();
}
} // namespace

std::optional<PendingChoice> PendingButtonChoice(const db::Row& line)
{
    // A row without an ID stands for no selection, so no setting is read for it.
    if (line.text(QStringLiteral("ID")).isEmpty()) return std::nullopt;
    if (GetSystemSetup(Cashier, QStringLiteral("是否允许在待选结帐单表格中选择开单记录结帐"), QStringLiteral("否")) == u"否")
        return std::nullopt;
    PendingChoice c;
    c.handCode = line.text(QStringLiteral("HandCode"));
    const QString mode = GetSystemSetup(Cashier, QStringLiteral("在待选结帐单表格中选择开单记录结帐的操作模式"),
                                        QStringLiteral("0"),
                                        QStringLiteral("0:代表选择该手牌的所有记录,1:代表只选择所选定的记录"));
    // Any number that rounds to something other than 0 narrows the choice to this row's own group.
    // BOSS tags are then not followed, since that would bring in lines beyond the group.
    if (numeric(mode) != 0) {
        c.query = PendingQuery::sameAs(line);
        c.followBoss = false;
    }
    return c;
}

CancelOutcome CancelWorkingLine(const db::Row& line, const QString& caption)
{
    db::Database& conn = db::AdoConn();
    const qint64 orderId = line.toInt(QStringLiteral("OrderID"));
    if (orderId == 0) return CancelOutcome::Nothing;
    if (GetSystemSetup(Cashier, QStringLiteral("是否允许在已选结帐单表格中取消已选的结帐单记录"), QStringLiteral("是")) == u"否")
        return CancelOutcome::Nothing;
    const QString tag = line.text(QStringLiteral("HandCode"));
    // The grid row may be older than the table, so the line is looked up again before anything is
    // changed.
    if (conn.scalar(QStringLiteral("SELECT OrderID FROM OrderTemp WHERE OrderID = ?"), {orderId}).isNull())
        return CancelOutcome::Gone;

    // A package line anywhere in the tag takes the whole tag out.
    if (!tag.isEmpty()) {
        // Limited to this user's lines, so a package line under the same tag at another user does
        // not count.
        const bool package = !conn.scalar(QStringLiteral("SELECT 1 FROM OrderTemp WHERE UserCode = ? AND HandCode = ? "
                                                         "AND HelpStr LIKE '%套餐%' LIMIT 1"),
                                          {CurUserCode, tag})
                                  .isNull();
        if (package) {
            // The tag's lines locked as one set, ascending, in one transaction.
            QList<qint64> ids;
            for (const db::Row& r :
                 conn.query(QStringLiteral("SELECT OrderID FROM OrderTemp WHERE UserCode = ? AND HandCode = ?"), {CurUserCode, tag}))
                ids << r.toInt(QStringLiteral("OrderID"));
            CancelOrders(conn, ids);
            serviceCharge();
            return CancelOutcome::PackageCancelled;
        }
    }

    // Tested after the package rule, so a package tag goes out whole even when this line has
    // entries here.
    if (!conn.scalar(QStringLiteral("SELECT 1 FROM OrderTemp_Calculate WHERE Source_OrderID = ? LIMIT 1"), {orderId}).isNull()) {
        box::MsgBox(QStringLiteral("该记录不可以单独取消"), box::vbInformation, caption);
        return CancelOutcome::Refused;
    }

    // The line and its source line (the lower ID) locked as one set,
    // ascending, in one transaction.
    QList<qint64> ids{orderId};
    const qint64 source = whole(line, QStringLiteral("SourceID"));
    if (source > 0
        && GetSystemSetup(Cashier, QStringLiteral("在已选结帐单表格中是否允许单独取消房费等记录"), QStringLiteral("否")) != u"是")
        ids << source;
    CancelOrders(conn, ids);
    // Cancelling the minimum-consumption line must not bring it back.
    if (line.text(QStringLiteral("HelpStr")) != u"最低消费") RepriceWorkingBill(tag);
    serviceCharge();
    return CancelOutcome::Cancelled;
}

} // namespace mainwin
