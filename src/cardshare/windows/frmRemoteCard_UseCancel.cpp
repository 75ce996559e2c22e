/*
 * Lists the remote-card debits that can be cancelled and takes one of them at a time through its
 * cancellation. CancelRow checks the chosen row and fills Pending, then hands over to the waiting
 * panel, which calls back into send() to claim the use and send the request. The answer comes in
 * later through cardUseCancelOK, and finish() closes the attempt. Pending and CancelAuthUser carry
 * the attempt between these steps, so they must stay unchanged until the answer is dealt with.
 */
#include "cardshare/windows/frmRemoteCard_UseCancel.h"

#include "app/windows/frmAffirm.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"
#include "ui/windows/OwnerWindow.h"

#include <QResizeEvent>

namespace cardshare {

namespace {

const QString Caption = QStringLiteral("远程贵宾卡消费撤消");
const QString CancelOpt = QStringLiteral("CardUse_Cancel");
constexpr int Margin = 20;

} // namespace

frmRemoteCard_UseCancel::frmRemoteCard_UseCancel(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(Caption);
    resize(900, 480);
    // Must be set before QueryUseList runs at the end of the constructor, because the query calls
    // now().
    now_ = [] { return GetServerTime(); };
    ownWkid_ = GetOwnWorkStationID();

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setColumns({grid::gridColumn("ID", "ID"), grid::gridColumn("远程工作站", "TagWKID"),
                          grid::gridColumn("卡号", "CardNo"), grid::gridColumn("消费金额", "UseMoney", "0.00"),
                          grid::gridColumn("消费赠送金额", "UseGiftMoney", "0.00"),
                          grid::gridColumn("本地工作站执行时间", "SourceRunTime", "yyyy-mm-dd hh:mm:ss"),
                          grid::gridColumn("远程工作站执行时间", "TagRunTime", "yyyy-mm-dd hh:mm:ss"),
                          grid::gridColumn("状态", "State"), grid::gridColumn("撤消", "")});
    // The button column is found by its title, so this text and the title in setColumns must stay
    // the same.
    TDBGrid1->setButtonColumn(TDBGrid1->columnIndex(QStringLiteral("撤消")), QStringLiteral("撤消"));
    QVector<QPair<QString, QString>> names;
    try {
        const db::RecordSet ws =
            db::AdoConn().query(QStringLiteral("SELECT WorkStationID, WorkStationName FROM CardShare_Client_WorkstationList "
                                               "ORDER BY WorkStationID"));
        for (int i = 0; i < ws.size(); ++i)
            names.append({ws.at(i).text(QStringLiteral("WorkStationID")), ws.at(i).text(QStringLiteral("WorkStationName"))});
    } catch (const db::DbError& e) {
        // A failed read is only reported: the window still opens, with an empty list of
        // workstation names.
        box::MsgBox(QStringLiteral("查询时出现错误，原因：") + CashierReason(e), box::vbCritical, Caption);
    }
    TDBGrid1->setValueList(QStringLiteral("远程工作站"), names);
    connect(TDBGrid1, &grid::DataGrid::buttonClicked, this, [this](int, int row) { CancelRow(row); });

    RC = new RemoteCard_Ctl(db::AdoConn(), this);
    // The panel works through these callbacks: one sends the operation and returns a refusal text,
    // one words it for the cashier, one switches the grid on or off.
    Wait = new ShareWaitPanel(this, *RC,
                              {[this](const QString& opt) { return send(opt); },
                               [](const QString&) { return QStringLiteral("向远程工作站撤消消费请求"); },
                               [this](bool on) { TDBGrid1->setEnabled(on); }, {}});
    connect(RC, &RemoteCard_Ctl::CardUseCancelOK, this, &frmRemoteCard_UseCancel::cardUseCancelOK);

    QueryUseList();
}

frmRemoteCard_UseCancel::~frmRemoteCard_UseCancel() = default;

void frmRemoteCard_UseCancel::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRemoteCard_UseCancel"), [] {
        frmRemoteCard_UseCancel w(ui::ownerWindow());
        w.exec();
    });
}

// The panel gets the same clock as the window. The copy into now_ comes first, since `now` must
// not be read again after the move.
void frmRemoteCard_UseCancel::setServerTime(std::function<QString()> now)
{
    now_ = now;
    Wait->setServerTime(std::move(now));
}

QString frmRemoteCard_UseCancel::now() const { return now_(); }

void frmRemoteCard_UseCancel::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // qMax keeps the size from going negative: a width of 30 gives 30 - 40 = -10, which becomes 0.
    TDBGrid1->setGeometry(Margin, Margin, qMax(0, width() - 2 * Margin), qMax(0, height() - 2 * Margin));
}

void frmRemoteCard_UseCancel::QueryUseList()
{
    try {
        // If the query throws, setRows is never reached and the grid keeps its earlier rows.
        TDBGrid1->setRows(UseCancelList(db::AdoConn(), ownWkid_, CurUserCode, now()));
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("查询时出现错误，原因：") + CashierReason(e), box::vbCritical, Caption);
    }
}

void frmRemoteCard_UseCancel::ResetPendingOpt() { Wait->Reset(); }

void frmRemoteCard_UseCancel::CancelRow(int row)
{
    // A second start while an answer is awaited would overwrite Pending, and the answer would then
    // be confirmed against the wrong use.
    if (Wait->waiting() || row < 0) return;
    // cellText takes only a column, so the clicked row has to be made current before its cells are
    // read.
    TDBGrid1->setCurrentRow(row);
    const QString id = TDBGrid1->cellText(QStringLiteral("ID")).trimmed();
    if (id.isEmpty()) return;
    const QString cardNo = TDBGrid1->cellText(QStringLiteral("卡号"));
    if (box::InputBox(QStringLiteral("请重新输入要撤消的消费卡号"), Caption, {}) != cardNo) {
        box::MsgBox(QStringLiteral("输入卡号不对，请重新操作！"), box::vbInformation, Caption);
        return;
    }
    try {
        // Cleared for each attempt, so that the user who authorised an earlier row is not recorded
        // for this one.
        CancelAuthUser.clear();
        const QString roles =
            GetSystemSetup(QStringLiteral("收银"), QStringLiteral("允许撤消远程贵宾卡消费的权限ID"), {},
                           QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限"));
        // With no roles set, no authorisation is asked for and CancelAuthUser stays empty.
        if (!roles.isEmpty()) {
            CancelAuthUser = AuthoriseByRole(roles, false, Caption, this);
            if (CancelAuthUser.isEmpty()) return;
        }
        if (box::MsgBox(QStringLiteral("是否要撤消卡号为 ") + cardNo + QStringLiteral(" 的消费记录？"),
                        box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, Caption)
            != box::vbYes)
            return;
        // A cancel of this use told as not known is settled first: still
        // not known, nothing is sent.
        if (!KeptCommits::mayRun(db::AdoConn(), UseCancelRequest(id.toLongLong(), cardNo), Caption)) return;
        UseCancel c;
        // The grid may be out of date, so the use is read again from the database. Pending is
        // replaced only once this read gives no refusal.
        const QString refusal = ReadUseForCancel(db::AdoConn(), id.toLongLong(), c);
        if (!refusal.isEmpty()) {
            box::MsgBox(refusal, box::vbInformation, Caption);
            return;
        }
        Pending = c;
        // An earlier try the service carried out though its answer never
        // came: confirm its row rather than ask the service a second time.
        if (EarlierCancelWritten(db::AdoConn(), Pending)) {
            // The earlier try's identity is used again, because finish() reports Pending.optGuid
            // to the service. No new request goes out on this path.
            Pending.optGuid = Pending.claimGuid;
            finish(ConfirmCancel(db::AdoConn(), Pending, {Pending.optGuid, Pending.sourceGuid, {}},
                                 {CurUserCode, true, CancelAuthUser, Caption}, now()));
            return;
        }
        Pending.optGuid = RC->GetGUID();
        if (Pending.optGuid.isEmpty()) return;
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("处理时出错，原因：\r\n") + CashierReason(e), box::vbCritical, Caption);
        return;
    }
    // The operation is set before sending because SendPendingOpt takes no argument, and send()
    // acts only on CancelOpt.
    Wait->CurOpt = CancelOpt;
    Wait->SendPendingOpt();
}

// The request goes out only once the use is claimed; what could not be sent
// gives the claim back.
QString frmRemoteCard_UseCancel::send(const QString& opt)
{
    if (opt != CancelOpt) return {};
    try {
        // A failed claim means the use changed after CancelRow read it. A second read finds the
        // reason, and the fixed text stands in when that read gives none.
        if (!ClaimForCancel(db::AdoConn(), Pending)) {
            UseCancel again;
            const QString why = ReadUseForCancel(db::AdoConn(), Pending.sourceId, again);
            return why.isEmpty() ? QStringLiteral("该记录已结帐使用，不能撤消！") : why;
        }
        const QString refused = RC->CardUse_Cancel(Pending.idCardNo, Pending.cardNo, Pending.useMoney,
                                                   Pending.useGiftMoney, Pending.gainJiFen, Pending.optGuid,
                                                   Pending.sourceGuid);
        // An empty text means the request went out, and the claim then stays until the answer is
        // confirmed.
        if (!refused.isEmpty()) ReleaseClaim(db::AdoConn(), Pending);
        return refused;
    } catch (const CommitOutcomeUnknown&) {
        // Whether the write took effect is not known here, so nothing is undone and the cashier
        // gets a separate text.
        return ClaimUnknownText;
    } catch (const db::DbError& e) {
        return CashierReason(e);
    }
}

void frmRemoteCard_UseCancel::cardUseCancelOK(qint32, const QString& guid)
{
    // An answer the panel does not accept for this operation is dropped, so Pending is not
    // confirmed on the strength of it.
    if (!Wait->takeReply(CancelOpt)) return;
    finish(ConfirmCancel(db::AdoConn(), Pending, {guid, RC->C_GUID, RC->C_Info}, {CurUserCode, true, CancelAuthUser, Caption},
                         now()));
}

// Both routes end here: a fresh answer from the service, and an earlier cancel found already
// carried out.
void frmRemoteCard_UseCancel::finish(const Confirmation& done)
{
    if (!done.ok) {
        // An unknown outcome takes precedence over a database error when the icon is chosen; a
        // plain refusal shows as information.
        box::MsgBox(done.message,
                    done.outcomeUnknown ? box::vbExclamation : done.dbError ? box::vbCritical : box::vbInformation,
                    Caption);
        QueryUseList(); // a refused cancel's voucher is plain again
        ResetPendingOpt();
        return;
    }
    // The commit stands whatever the service makes of the report.
    if (RC->ConnectServerBL) RC->CardOpt_Complete(done.idCardNo, done.cardNo, done.stampTime, Pending.optGuid);
    QueryUseList();
    ResetPendingOpt();
}

} // namespace cardshare
