/*
 * Maps a menu entry's name to a task window and runs that window with the main window held still
 * around it. A click looks the name up in the table, checks that the working bill is empty, pauses
 * the timers, opens the window, does the follow-up some entries need, and finally registers the
 * hand-tag card request again. Failures in the window or its follow-up end in a message box here,
 * so the main window carries on.
 */
#include "mainwin/MainMenus.h"

#include "core/Failures.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/MainTimers.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/Toolbar.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QScopeGuard>
#include <exception>

namespace mainwin {

// Only references are kept, so all three objects must outlive this one.
MainMenus::MainMenus(CommandHost& host, MainTimers& timers, Toolbar& toolbar)
    : host_(host), timers_(timers), toolbar_(toolbar)
{
}

const QList<MainMenus::Entry>& MainMenus::entries()
{
    // Built once, on the first call. click() compares the names exactly, including case, so an
    // entry renamed here must be renamed in its special cases there too.
    static const QList<Entry> e = {
        {QStringLiteral("mnuOutCard"), QStringLiteral("◆贵宾卡管理 "), QStringLiteral("frmCardInMoney")},
        {QStringLiteral("mnuRemoteCard"), QStringLiteral("◆远程贵宾卡"), QStringLiteral("frmRemoteCard")},
        {QStringLiteral("mnuCoupon"), QStringLiteral("◆优惠券管理 "), QStringLiteral("frmCoupon_Manage")},
        {QStringLiteral("mnuQueryCard"), QStringLiteral("◆价格查询 "), QStringLiteral("frmMulti_Time")},
        {QStringLiteral("mnuQuery_Center_Orders"), QStringLiteral("◆综合查单"), QStringLiteral("frmQuery_Center_Orders")},
        {QStringLiteral("mnuQuery_Other_Orders"), QStringLiteral("◆子系统提交记录 "), QStringLiteral("frmQuery_OtherOrders")},
        {QStringLiteral("mnuGroupTC"), QStringLiteral("◆团体提成管理 "), QStringLiteral("frmGroup_Query")},
        {QStringLiteral("mnuHandCode_ZC"), QStringLiteral("◆在场客人"), QStringLiteral("frmHandCode_ZCList")},
        {QStringLiteral("MnuLeave_Retrun"), QStringLiteral("◆客人临时出入管理 "), QStringLiteral("frmHandCode_LR")},
        {QStringLiteral("mnuDeposit"), QStringLiteral("◆客人押金管理 "), QStringLiteral("frmHandCode_Deposit")},
        {QStringLiteral("mnuTreat"), QStringLiteral("◆BOSS手牌管理 "), QStringLiteral("frmHandCode_Treat")},
        {QStringLiteral("mnuGuestMessage"), QStringLiteral("◆客人留言"), QStringLiteral("frmHandCode_Message")},
        {QStringLiteral("mnuContractAR"), QStringLiteral("◆挂帐收款"), QStringLiteral("frmContract_ARList")},
        {QStringLiteral("mnuHMSBind"), QStringLiteral("◆客房挂帐授权"), QStringLiteral("frmHMSBind")},
        {QStringLiteral("mnuRptPayRecv"), QStringLiteral("◆结算报表"), QStringLiteral("frmRptPayRecv")},
        {QStringLiteral("mnuPayerApply"), QStringLiteral("◆交接班 "), QStringLiteral("frmOver")},
    };
    return e;
}

void MainMenus::click(const QString& name)
{
    QString window;
    for (const Entry& e : entries())
        if (e.name == name) window = e.window;
    if (window.isEmpty()) return;

    if (name == QLatin1String("mnuQuery_Other_Orders")) {
        // Opens over the running window: no check, timers keep running.
        OpenTaskWindow(window, host_.caption());
        return;
    }
    if (!host_.workingBill().isEmpty()) {
        if (name == QLatin1String("mnuPayerApply"))
            box::MsgBox(QStringLiteral("请将你选择的单全部返回后才可以交接班!"), box::vbInformation, QStringLiteral("交接班"));
        else
            box::MsgBox(QStringLiteral("请将你选择的单全部返回后才可以操作"), box::vbInformation, host_.caption());
        return;
    }

    // Taken only after the refusals above, so a refused click leaves the timers untouched.
    MainTimers::Paused paused = timers_.pause();
    // The main window's timers come back however the window and what follows
    // it end: stopped, the tree, the messages and the hand tags' reader
    // would never be looked at again.
    const auto resume = qScopeGuard([&paused] { paused.resume(); });
    bool opened = false;
    try {
        opened = OpenTaskWindow(window, host_.caption());
        if (name == QLatin1String("mnuHMSBind")) {
            // A positive id stands for a binding to be paid. Its open tags are put on the working
            // bill one by one, then checkout starts, all while the timers are still paused so that
            // no tick interferes.
            if (opened && HMSPayBindID > 0) {
                const db::RecordSet tags = db::AdoConn().query(
                    QStringLiteral("SELECT HandCode FROM HM_OtherSoftGZ_QVR WHERE SourceID = ? AND State = 0 "
                                   "ORDER BY HandCode"),
                    {HMSPayBindID});
                for (const db::Row& r : tags) host_.SelectOrders(r.text(QStringLiteral("HandCode")).trimmed(), PendingQuery{}, false);
                toolbar_.Pay();
            }
            // Both ids are shared state; left set, they would make the next opening of this window
            // collect and pay the same binding again.
            HMSPayBindID = 0;
            HMSPayAcID = 0;
        } else if (name == QLatin1String("mnuPayerApply") && opened) {
            host_.refreshForNewCashier();
        }
    } catch (const std::exception& e) {
        // The normal reset is skipped when something throws, so it is repeated here.
        HMSPayBindID = 0;
        HMSPayAcID = 0;
        box::MsgBox(box::withReason(QStringLiteral("操作出错，"), CashierReason(e)), box::vbCritical, host_.caption());
    }
    // An opened window may have replaced this computer's card request, and polling stops once the
    // request's row is gone; registering anew brings card reading back. The price query keeps the
    // existing request. This runs before the guard resumes the timers, and also after a caught
    // failure.
    if (name != QLatin1String("mnuQueryCard")) timers_.StartReadHandCard();
}

} // namespace mainwin
