/*
 * Turns toolbar button keys into cashier actions on the working bill that the CommandHost holds.
 * Taking pending tags fills that bill. Checkout validates it, writes a Temp_PayOpt row for this
 * computer and passes the work to the frmPay task window through globals such as OrderTempWhere,
 * LastPay and LastPayOpt. When the window returns, LastPay tells whether a bill was settled, which
 * decides what becomes of the row and the status line. Group checkout and bill reversal demand an
 * empty working bill instead. RecordSettledMeanwhile brings the row up to date for a settlement
 * found only later.
 */
#include "mainwin/Toolbar.h"

#include "core/Failures.h"
#include "core/HandTags.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/KeyEntry.h"
#include "mainwin/MainTimers.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QSet>
#include <QUuid>
#include <exception>

namespace mainwin {

Toolbar::Toolbar(CommandHost& host, MainTimers& timers, KeyEntry& keys) : host_(host), timers_(timers), keys_(keys) {}

const QList<Toolbar::Button>& Toolbar::buttons()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QList<Button> b = {
        {QStringLiteral("SelectALL"), QStringLiteral("    选择所有待选单据")},
        {QStringLiteral("Pay"), QStringLiteral("已选单结帐")},
        {QStringLiteral("GroupPay"), QStringLiteral("团体结帐")},
        {QStringLiteral("RepBill"), QStringLiteral("撤消结帐单")},
        {QStringLiteral("Loan"), QStringLiteral("借款单")},
        {QStringLiteral("InputXiaoFei"), QStringLiteral("录入技师小费")},
    };
    return b;
}

void Toolbar::Toolbar1_ButtonClick(const QString& key)
{
    // Keys are compared exactly, letter case included, so they must match the spelling in
    // buttons().
    if (key == QLatin1String("SelectALL"))
        SelectALL();
    else if (key == QLatin1String("Pay"))
        Pay();
    else if (key == QLatin1String("GroupPay"))
        GroupPay();
    else if (key == QLatin1String("RepBill"))
        RepBill();
    else if (key == QLatin1String("Loan"))
        Loan();
    else if (key == QLatin1String("InputXiaoFei"))
        InputXiaoFei();
}

void Toolbar::SelectALL()
{
    if (host_.centerOrders().isEmpty()) return;
    // Each tag is offered once: one whose lines stay pending (held by another
    // cashier, a question answered No) is stepped over, and the pass ends
    // when only such tags are left.
    QStringList tried;
    // The list is read afresh after each tag. With pending tags 12, 12 and 15, the first pass
    // offers 12; if its lines stay pending, the second pass skips both and offers 15, and the
    // third finds nothing new and ends.
    for (;;) {
        QString next;
        bool found = false;
        for (const db::Row& r : host_.centerOrders()) {
            const QString tag = r.text(QStringLiteral("HandCode"));
            if (!tried.contains(tag, Qt::CaseInsensitive)) {
                next = tag;
                found = true;
                break;
            }
        }
        if (!found) break;
        // Recorded before the tag is offered, so the loop moves on whatever SelectOrders does with
        // the lines.
        tried << next;
        host_.SelectOrders(next, PendingQuery{}, true);
        host_.LoadCenterOrders({});
    }
}

QList<qint64> Toolbar::BuildOrderTempWhere(const db::RecordSet& workingBill)
{
    QList<qint64> ids;
    ids.reserve(workingBill.size());
    for (const db::Row& r : workingBill) ids << r.toInt(QStringLiteral("OrderID"));
    return ids;
}

// Room and technician appear only when present: money 100, tag 12, no room and technician 8 give
// "上次结帐情况--- 金额:100  手牌:12   技师:8".
QString Toolbar::LastPayLine(const PayResult& last)
{
    QString s = QStringLiteral("上次结帐情况--- ") + QStringLiteral("金额:") + last.RecvMoney + QStringLiteral("  手牌:")
              + last.HandCodes;
    if (!last.HouseCodes.isEmpty()) s += QStringLiteral("   房间:") + last.HouseCodes;
    if (!last.EmpCodes.isEmpty()) s += QStringLiteral("   技师:") + last.EmpCodes;
    return s;
}

// Runs its checks first; one that fails returns before this method has written Temp_PayOpt or the
// hand-off globals. From the window onwards failures no longer return early, because the timers,
// the row and the displayed bill must be put right whatever happened.
void Toolbar::Pay()
{
    // A copy, so that the checks and OrderTempWhere work on the same lines even if the host
    // reloads its bill in between.
    const db::RecordSet bill = host_.workingBill();
    if (bill.isEmpty()) return;
    db::Database& c = db::AdoConn();
    try {
        if (!host_.workingBillPriced()) {
            box::MsgBox(QStringLiteral("已选结帐单尚未计价成功，请重新选择手牌后再结帐"), box::vbExclamation,
                        host_.caption());
            return;
        }

        // Technicians' lines whose clock-off is not confirmed. Only the order
        // lines held for these working lines count: a settled line keeps the
        // OrderID of its settled row, a number of another sequence that may
        // equal a working line's, so the OrderID alone would name tags that
        // are long paid.
        QVariantList empLines;
        for (const db::Row& r : bill)
            if (!r.text(QStringLiteral("EmpCode")).isEmpty()) empLines << r.toInt(QStringLiteral("OrderID"));
        // Without a technician's line there is nothing to ask, and the IN list would have no
        // placeholders.
        if (!empLines.isEmpty()) {
            // BillID -1 is the mark HoldGroup puts on held lines; together with the OrderID it
            // singles out the lines of this bill.
            const db::RecordSet open = c.query(
                QStringLiteral("SELECT HandCode, EmpCode FROM Center_Orders WHERE DZOK <> 1 AND BillID = -1 "
                               "AND OrderID IN (%1) ORDER BY HandCode, EmpCode")
                    .arg(db::placeholders(empLines.size())),
                empLines);
            if (!open.isEmpty()) {
                QString text = QStringLiteral("请注意，下列开单记录并未确认下钟：") + u'\n';
                for (const db::Row& r : open)
                    text += QStringLiteral("手牌号：") + r.text(QStringLiteral("HandCode")) + QStringLiteral("-----技师号：")
                          + r.text(QStringLiteral("EmpCode")) + u'\n';
                text += QStringLiteral("是否继续结帐？");
                // The warning does not forbid the checkout: No stops it, and Yes is the default
                // button.
                if (box::MsgBox(text, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, box::applicationTitle())
                    == box::vbNo)
                    return;
            }
        }

        // Open time charges of the tags.
        QStringList tags;
        // Gathers each tag once, so a tag with several lines is checked a single time below.
        for (const db::Row& r : bill) {
            const QString tag = r.text(QStringLiteral("HandCode"));
            if (!tag.isEmpty() && !tags.contains(tag)) tags << tag;
        }
        // The setting is read only once a tag fails CheckLockTime, and then kept for the remaining
        // tags. With "否", also the default, the first such tag ends the checkout; with "是" the
        // loop goes on to the next tag.
        bool allowOpenTime = false, settingRead = false;
        for (const QString& tag : tags) {
            if (CheckLockTime(tag, QStringLiteral("HandCode"))) continue;
            if (!settingRead) {
                allowOpenTime = GetSystemSetup(QStringLiteral("收银"), QStringLiteral("是否允许有未结束房间计时的手牌结帐"),
                                               QStringLiteral("否"))
                             == QStringLiteral("是");
                settingRead = true;
            }
            if (!allowOpenTime) return;
        }

        // Tags that must be settled through their hotel authorisation.
        if (HMSPayBindID < 1 && host_.HMSExists()) {
            const db::RecordSet hotel =
                c.query(QStringLiteral("SELECT HandCode FROM HM_OtherSoftGZ_QVR WHERE State = 0"));
            QStringList hotelTags;
            for (const db::Row& r : hotel) hotelTags << r.text(QStringLiteral("HandCode"));
            // One registered tag stops the whole bill, even when its other tags are free. Letter
            // case is ignored, so a12 matches A12.
            for (const db::Row& r : bill) {
                const QString tag = r.text(QStringLiteral("HandCode"));
                if (hotelTags.contains(tag, Qt::CaseInsensitive)) {
                    box::MsgBox(QStringLiteral("消费牌 ") + tag
                                    + QStringLiteral(" 已被登记为酒店授权结帐，必须通过酒店授权管理中统一结帐！"),
                                box::vbInformation, host_.caption());
                    return;
                }
            }
        }

        {
            // Its time kept too: a settlement of this checkout found in only
            // after it ended is recorded under it (RecordSettledMeanwhile).
            const QString sendTime = GetServerTime();
            // The delete and the insert form one unit: success leaves this computer a single new
            // row, and a failure keeps the earlier one.
            db::Transaction t(c);
            c.exec(QStringLiteral("DELETE FROM Temp_PayOpt WHERE ComputerName = ?"), {PCName});
            c.exec(QStringLiteral("INSERT INTO Temp_PayOpt (UserCode, ComputerName, SendTime) VALUES (?, ?, ?)"),
                   {CurUserCode, PCName, sendTime});
            t.commit();
            // Set only after the commit, so a checkout is not marked open when its row could not
            // be written. RecordSettledMeanwhile compares the fresh id to tell this checkout from
            // a later one.
            LastPayOpt = {QUuid::createUuid().toString(), sendTime, true};
        }
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("准备结帐时出错，"), CashierReason(e)), box::vbCritical, host_.caption());
        return;
    }

    // The hand-off values are set before the window opens. LastPay is cleared so that a BillID
    // found in it afterwards comes from this checkout and not from the previous one.
    OrderTempWhere = BuildOrderTempWhere(bill);
    LastPay.clear();
    GroupBookingNo.clear();
    GroupPayMode = 0;

    // Taken outside the try, so the resume below is reached both after a normal close and after a
    // caught exception.
    MainTimers::Paused paused = timers_.pause();
    try {
        OpenTaskWindow(QStringLiteral("frmPay"), host_.caption());
    } catch (const std::exception& e) {
        // The checkout reports its own failures: what reaches here it left untold.
        box::MsgBox(box::withReason(QStringLiteral("结帐时出错，"), CashierReason(e)), box::vbCritical,
                    host_.caption());
    }
    // Reached after a failure too. Closing the checkout here lets RecordSettledMeanwhile accept a
    // late settlement that carries the same id.
    LastPayOpt.open = false;
    InfoKind.clear();
    InfoHouseCode.clear();
    timers_.StartReadHandCard();
    paused.resume();

    try {
        // A settled bill completes the row with its number and the database's time. Without one
        // the row is removed, so that no unfinished checkout stays recorded for this computer.
        if (LastPay.BillID != 0)
            c.exec(QStringLiteral("UPDATE Temp_PayOpt SET RecvBillID = ?, RecvTime = GETDATE() WHERE ComputerName = ?"),
                   {LastPay.BillID, PCName});
        else
            c.exec(QStringLiteral("DELETE FROM Temp_PayOpt WHERE ComputerName = ?"), {PCName});
    } catch (const db::DbError& e) {
        // The checkout told its own outcome; an outage is not told again.
        ReportStepFailure(QStringLiteral("记录结帐状态时出错，"), e, host_.caption(), box::vbExclamation);
    }

    // Runs even when the row could not be updated, since the displayed bill has to follow what the
    // checkout did.
    showWorkingBillAfterPay();
}

void Toolbar::showWorkingBillAfterPay()
{
    try {
        host_.LoadOrderTemp();
    } catch (const std::exception& e) {
        // Else the settled lines would still show as the working bill.
        ReportStepFailure(QStringLiteral("读取已选结帐单时出错，"), e, host_.caption(), box::vbCritical);
    }
    // The received amount serves as the sign of a settled bill. Pay cleared LastPay beforehand, so
    // an abandoned checkout leaves the batch list and the status line as they were.
    if (!LastPay.RecvMoney.isEmpty()) {
        keys_.clearBatchList();
        keys_.setStatusLine(LastPayLine(LastPay));
    }
}

void Toolbar::SettledMeanwhile(const PayResult& last)
{
    // Must come first, because showWorkingBillAfterPay reads LastPay and not its caller's
    // argument.
    LastPay = last;
    showWorkingBillAfterPay();
}

// Shared path of GroupPay and RepBill: refuses while lines are selected, then keeps the timers
// paused while the window runs. A failure is told here and does not skip restarting the card
// reading and the timers.
void Toolbar::openEmptyBillWindow(const QString& window, bool clearPassValue)
{
    if (!host_.workingBill().isEmpty()) {
        box::MsgBox(QStringLiteral("已有已选结帐单，请撤消选择后再重新操作此项!"), box::vbInformation,
                    QStringLiteral("撤消结帐"));
        return;
    }
    MainTimers::Paused paused = timers_.pause();
    // Cleared before the window opens, so it cannot pick up a value left from earlier. GroupPay
    // leaves PassValue alone.
    if (clearPassValue) PassValue.clear();
    try {
        OpenTaskWindow(window, host_.caption());
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("操作出错，"), CashierReason(e)), box::vbCritical,
                    host_.caption());
    }
    timers_.StartReadHandCard();
    paused.resume();
}

void Toolbar::GroupPay()
{
    openEmptyBillWindow(QStringLiteral("frmPaySelect_Group"), false);
}

void Toolbar::RepBill()
{
    openEmptyBillWindow(QStringLiteral("frmBillBack"), true);
}

// Opens whatever the working bill holds, as InputXiaoFei does. Neither pauses the timers nor
// catches exceptions, so a failure to open reaches the caller.
void Toolbar::Loan()
{
    OpenTaskWindow(QStringLiteral("frmLoan_Info"), host_.caption());
}

void Toolbar::InputXiaoFei()
{
    OpenTaskWindow(QStringLiteral("frmInput_XiaoFei"), host_.caption());
}

} // namespace mainwin

// Accepts a checkout when none has begun in this run (LastPayOpt.id empty), or when it is this
// run's latest one and has ended. The work can be repeated as a whole, because it deletes first
// and inserts only if no row is left.
void RecordSettledMeanwhile(db::Database& db, const PayOptCheckout& checkout, const QString& cashier, qint32 billId)
{
    if (checkout.sendTime.isEmpty() || billId == 0) return;
    // A checkout begun here since in this run: its row, or its end, tells.
    if (!LastPayOpt.id.isEmpty() && (LastPayOpt.open || LastPayOpt.id != checkout.id)) return;
    db::runTransaction(db, [&] {
        db::Transaction t(db);
        // One begun later in an earlier run keeps its row.
        db.exec(QStringLiteral("DELETE FROM Temp_PayOpt WHERE ComputerName = ? AND SendTime <= ?"),
                {PCName, checkout.sendTime});
        // For a checkout sent at 10:00, a row from 09:30 or 10:00 is gone by now and the settled
        // one takes its place. A row from 10:05 survived the delete, so the count is 1 and nothing
        // is inserted.
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM Temp_PayOpt WHERE ComputerName = ?"), {PCName}).toInt() == 0)
            db.exec(QStringLiteral("INSERT INTO Temp_PayOpt (UserCode, ComputerName, SendTime, RecvBillID, RecvTime) "
                                   "VALUES (?, ?, ?, ?, GETDATE())"),
                    {cashier, PCName, checkout.sendTime, billId});
        t.commit();
    });
}
