/*
 * Brings a hand tag's orders into the cashier's working bill, prices them and follows links
 * between BOSS tags and the tags they pay for. SelectOrders first checks for holds by other
 * cashiers, then merges lines, loads orders from the other subsystems and runs the pricing steps.
 * The order matters: some notices depend on whether the tag is already in OrderTemp, and pricing
 * must see the merged lines. followBossTags calls SelectOrders again for linked tags, so one call
 * can process a whole group, all on the shared connection.
 */
#include "mainwin/SelectOrders.h"

#include "core/HandTags.h"
#include "core/LoginState.h"
#include "core/OrderImport.h"
#include "core/ServerTime.h"
#include "mainwin/MainState.h"
#include "platform/db/Database.h"
#include "platform/db/DateMath.h"
#include "platform/dialogs/MessageBoxes.h"
#include "pricing/OvertimePass.h"
#include "pricing/Repricing.h"
#include "pricing/RoomFee.h"
#include "pricing/TicketPass.h"

namespace mainwin {

namespace {

const QString Notice = QStringLiteral("提示信息");
const QString DoubleBreak = QStringLiteral("\n\n");

void warn(const QString& text)
{
    box::ShowMessageBox(text, QStringLiteral("vbOKOnly"), Notice, QStringLiteral("vbExclamation"));
}

bool inWorkingBill(db::Database& conn, const QString& handCode)
{
    // The selected constant is never null, so a null scalar can only mean that no row matched.
    return !conn.scalar(QStringLiteral("SELECT 1 FROM OrderTemp WHERE UserCode = ? AND HandCode = ? LIMIT 1"),
                        {CurUserCode, handCode})
                .isNull();
}

// Step 1: false when another cashier holds the tag (after the messages, and
// the release of a stale hold when the cashier asked for it).
bool holdsAllowSelection(db::Database& conn, const QString& handCode)
{
    // Several other cashiers may hold lines of the tag. The lowest OrderID supplies the name shown
    // and the time from which the age of the whole hold is judged.
    const db::RecordSet holds = conn.query(
        QStringLiteral("SELECT UserCode, OrderTime, OrderID FROM OrderTemp WHERE UserCode <> ? AND HandCode = ? ORDER BY OrderID"),
        {CurUserCode, handCode});
    if (holds.isEmpty()) return true;
    const QString holder = holds.first().text(QStringLiteral("UserCode"));
    warn(QStringLiteral("手牌 ") + handCode + QStringLiteral(" 的单已被收银 (") + holder
         + QStringLiteral(") 锁定，但并未结帐！   (注意：必须其它收银退出，方可选定)"));
    bool ok = false;
    const qint64 minutes =
        db::datemath::dateDiff(QStringLiteral("minute"), holds.first().text(QStringLiteral("OrderTime")), GetServerTime(), &ok);
    // A hold without a readable time is treated as fresh: only a hold known
    // to be old may be broken.
    if (!ok || minutes <= 10) return false;
    if (box::MsgBox(QStringLiteral("手牌 ") + handCode + QStringLiteral(" 的单已被收银 (") + holder
                        + QStringLiteral(") 锁定超过10分钟，要删除该锁定吗？"),
                    box::vbYesNo | box::vbExclamation | box::vbDefaultButton2, QStringLiteral("提示"))
        != box::vbYes)
        return false;
    // All of the stale hold goes back to pending, or none of it.
    QList<qint64> ids;
    for (const db::Row& r : holds) ids << r.toInt(QStringLiteral("OrderID"));
    CancelOrders(conn, ids);
    // Even after a release this run ends as refused. The next entry of the tag repeats the hold
    // check and can then take the lines.
    return false;
}

void showGuestMessage(db::Database& conn, const QString& handCode)
{
    // Has to run before the merge: once the tag has lines in OrderTemp this test ends the
    // function, which also keeps the message from returning each time the tag is selected again.
    if (inWorkingBill(conn, handCode)) return;
    const db::RecordSet msgs = conn.query(QStringLiteral("SELECT Message, ModiTime FROM Hand_Message WHERE BillID IS NULL "
                                                         "AND CancelTime IS NULL AND HandCode = ? ORDER BY ModiTime"),
                                          {handCode});
    if (msgs.isEmpty()) return;
    // Only the oldest open message is shown, as the rows are sorted by ascending ModiTime. If its
    // text is empty, nothing is shown, even when later ones exist.
    const QString message = msgs.first().text(QStringLiteral("Message"));
    if (message.isEmpty()) return;
    warn(QStringLiteral("客人(") + handCode + QStringLiteral(")有留言信息，如下：") + DoubleBreak + message);
}

void warnOfLoan(db::Database& conn, const QString& handCode)
{
    // Runs after the merge, unlike the guest message. A tag still absent from the working bill at
    // that point brought no order lines, which is the case the warning is about.
    if (inWorkingBill(conn, handCode)) return;
    const QVariant sum = conn.scalar(
        QStringLiteral("SELECT SUM(ItemMoney) FROM Loan_Info WHERE Return_ModiTime IS NULL AND HandCode = ?"), {handCode});
    // SUM is null when the tag has no open loan. A sum of zero or below is passed over as well.
    if (sum.isNull()) return;
    const Money total = Money::fromDb(sum);
    if (total <= Money()) return;
    warn(QStringLiteral("请注意：手牌号(") + handCode
         + QStringLiteral(")已有借款单，但并未开其它消费单。此借款金额不会在下一收银窗口中统计出来。请注意收款！") + DoubleBreak
         + QStringLiteral("如确实收款，请在“借款单”中将此手牌号的借款金额取消") + DoubleBreak + QStringLiteral(" 借款总额：")
         + total.toString());
}

// Handles the tag in one of two roles. If it pays for others, their tags are selected and the
// function ends; otherwise it looks for a BOSS tag whose list contains this one and asks before
// taking the group.
void followBossTags(db::Database& conn, const QString& handCode, const QString& caption)
{
    const db::RecordSet lists = conn.query(
        QStringLiteral("SELECT Treat_HandList, ModiTime FROM Hand_Treat WHERE RecvTime IS NULL AND CancelTime IS NULL "
                       "AND Pay_HandCode = ? AND COALESCE(Treat_HandList, '') <> '' ORDER BY ModiTime DESC"),
        {handCode});
    if (!lists.isEmpty()) {
        QStringList joined;
        for (const db::Row& r : lists) joined << r.text(QStringLiteral("Treat_HandList"));
        // Lists carry slashes at both ends, so joining them leaves empty parts that must be
        // skipped: "/A1/A2/" and "/A3/" join to "/A1/A2///A3/" and give three tags.
        const QStringList tags = joined.join(u'/').split(u'/', Qt::SkipEmptyParts);
        if (tags.isEmpty()) return;
        warn(QStringLiteral("请注意：手牌号（") + handCode + QStringLiteral("）已设为BOSS手牌，包含有 ")
             + QString::number(tags.size()) + QStringLiteral(" 个附属的手牌，如下：") + DoubleBreak + tags.join(u'/'));
        // followBoss is false here, which stops the recursion: a listed tag does not look up its
        // own links. Each runs its own hold check, so one refused tag does not keep the rest from
        // being selected.
        for (const QString& tag : tags) SelectOrders(tag, {}, false, caption);
        return;
    }
    // The tag itself may belong to a BOSS tag. Its code is matched between
    // slashes, as the list is written; LIKE's wildcards in a typed code are
    // escaped so they match only themselves.
    QString pattern = handCode;
    // The backslash must be replaced first, or those added for the wildcards would be doubled. A
    // code "A_1" becomes "A\_1" and is searched as "%/A\_1/%", so it matches neither "AB1" nor the
    // longer code "A_12".
    pattern.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    const db::RecordSet boss = conn.query(
        QStringLiteral("SELECT Pay_HandCode, ModiTime FROM Hand_Treat WHERE RecvTime IS NULL AND CancelTime IS NULL "
                       "AND Treat_HandList LIKE ? ESCAPE '\\' ORDER BY ModiTime DESC"),
        {QStringLiteral("%/") + pattern + QStringLiteral("/%")});
    if (boss.isEmpty()) return;
    const QString bossTag = boss.first().text(QStringLiteral("Pay_HandCode"));
    warn(QStringLiteral("请注意：手牌号（") + handCode + QStringLiteral("）已被登记为BOSS手牌（") + bossTag
         + QStringLiteral("）的附属手牌"));
    // Here followBoss is true so that the BOSS tag reaches the first branch with its own list.
    // That branch selects the whole group, including the tag entered first, and goes no further
    // up.
    if (box::MsgBox(QStringLiteral("是否要将本批所有客人一起结帐?"), box::vbYesNo | box::vbQuestion, caption) == box::vbYes)
        SelectOrders(bossTag, {}, true, caption);
}

} // namespace

bool RepriceWorkingBill(const QString& handCode)
{
    const pricing::RepriceResult r = pricing::CalcuOrderMoney(db::AdoConn(), handCode);
    // Set before the message box opens, so code that runs while the box is showing already sees
    // the new state.
    setWorkingBillPriced(r.ok);
    if (!r.ok) box::MsgBox(r.message(), box::vbCritical);
    return r.ok;
}

SelectOutcome SelectOrders(const QString& handCode, const PendingQuery& query, bool followBoss, const QString& caption)
{
    db::Database& conn = db::AdoConn();
    SelectOutcome out;
    // Checked before anything changes, so a refusal leaves the working bill and its priced state
    // as they were. The outcome's priced keeps its default of true then, so callers need to look
    // at refused first.
    if (!holdsAllowSelection(conn, handCode)) {
        out.refused = true;
        return out;
    }
    showGuestMessage(conn, handCode);

    // From the merge on the bill changes: unpriced until the repricing is through.
    setWorkingBillPriced(false);
    // An empty query stands for the whole tag; a given one narrows the merge to the lines it
    // selects.
    const PendingQuery lines = query.sql.isEmpty() ? PendingQuery::byKey(QStringLiteral("HandCode"), handCode) : query;
    PaySelect_SendPayMoney(conn, lines, pricing::CalcuHouseMoney);

    // These orders are loaded ahead of the pricing steps so that the final repricing covers them
    // too.
    if (MRSystemExists()) LoadMROrders(handCode, QString());
    LoadOtherOrders(handCode, QString());

    // A failed ticket or overtime step is reported but does not end the selection; the later steps
    // still run on the lines already merged.
    const pricing::TicketResult ticket = pricing::CalcuTicketMoney(conn, handCode, caption);
    if (!ticket.ok) box::MsgBox(ticket.message(), box::vbCritical);
    const pricing::OvertimeResult overtime = pricing::CalcuOverTimeMoney(conn, handCode);
    if (!overtime.ok) box::MsgBox(overtime.message(), box::vbCritical);
    // The repricing stands first because && stops at the first false: placed last, it would be
    // skipped after a failed ticket or overtime step.
    out.priced = RepriceWorkingBill(handCode) && ticket.ok && overtime.ok;

    warnOfLoan(conn, handCode);
    CheckLockTime(handCode, QStringLiteral("HandCode"));
    // Comes last because each linked tag runs through this whole function itself. Their outcomes
    // are not merged into out, which describes only the tag passed in.
    if (followBoss) followBossTags(conn, handCode, caption);
    return out;
}

} // namespace mainwin
