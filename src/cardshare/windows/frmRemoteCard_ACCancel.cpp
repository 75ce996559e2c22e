/*
 * Drives the cancelling and reprinting of the rows in one grid. A click on a row's cancel button
 * runs CancelRow, which passes its checks, fills src_ and hands the step to the wait panel. The
 * panel calls back into send for the request, and the reply arrives as a signal of RC that leads
 * to answer. There ConfirmCancel settles the result and finish shows it. The members src_,
 * requestGuid_ and cancelAuthUser_ carry one cancellation from the click to the reply, so
 * CancelRow starts nothing while the panel is waiting.
 */
#include "cardshare/windows/frmRemoteCard_ACCancel.h"

#include "app/UserRole.h"
#include "app/windows/frmAffirm.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "core/Failures.h"
#include "core/Lookups.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cardshare {

namespace {
// The order is shared with the header labels and with the cells list in LoadCancelList: six text
// cells fill columns 0 to 5, and the two buttons take 6 and 7. ColumnCount must stay last, as it
// sizes the grid.
enum Column { ColId, ColWk, ColCard, ColTemplate, ColMoney, ColTime, ColCancel, ColPrint, ColumnCount };
const QString CancelStepIssue = QStringLiteral("CardReg_Cancel");
const QString CancelStepTopUp = QStringLiteral("CardAC_Cancel");
} // namespace

// PassValue is read only here; issue_ and mode_ keep its meaning for the window's life, whatever
// is stored in it later.
frmRemoteCard_ACCancel::frmRemoteCard_ACCancel(QWidget* parent)
    : QDialog(parent), issue_(PassValue == QStringLiteral("发行")), mode_(PassValue)
{
    setObjectName(QStringLiteral("frmRemoteCard_ACCancel"));
    setWindowTitle(issue_ ? QStringLiteral("远程贵宾卡发行撤消") : QStringLiteral("远程贵宾卡充值撤消"));
    resize(760, 420);
    TDBGrid1 = new QTableWidget(0, ColumnCount, this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("远程工作站"), QStringLiteral("卡号"),
                                         QStringLiteral("充值模板"), QStringLiteral("收款额"),
                                         QStringLiteral("本地工作站执行时间"), QStringLiteral("撤消"),
                                         QStringLiteral("打印单据")});
    TDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBGrid1->setAlternatingRowColors(true);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->horizontalHeader()->setSectionResizeMode(ColTime, QHeaderView::Stretch);
    // Hiding keeps the column numbers as they are, so the other Column values hold in both modes.
    TDBGrid1->setColumnHidden(ColTemplate, issue_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(TDBGrid1);

    RC = new RemoteCard_Ctl(db::AdoConn(), this);
    ShareWaitPanel::Host host;
    host.send = [this](const QString& opt) { return send(opt); };
    host.stepText = [](const QString& opt) {
        return opt == CancelStepIssue ? QStringLiteral("发送发行撤消请求") : QStringLiteral("发送充值撤消请求");
    };
    host.enableCommands = [this](bool on) { TDBGrid1->setEnabled(on); };
    host.reset = [this] { resetCancel(); };
    Wait = new ShareWaitPanel(this, *RC, host);
    // Each signal is tagged with its own step, which lets answer compare the reply with the step
    // the panel is on.
    connect(RC, &RemoteCard_Ctl::CardRegCancelOK, this,
            [this](qint32, const QString& guid) { answer(CancelStepIssue, guid); });
    connect(RC, &RemoteCard_Ctl::CardACCancelOK, this,
            [this](qint32, const QString& guid) { answer(CancelStepTopUp, guid); });
    LoadCancelList();
}

void frmRemoteCard_ACCancel::LoadCancelList()
{
    db::RecordSet rs;
    try {
        const int hours = CancelHours(
            GetSystemSetup(QStringLiteral("收银"), QStringLiteral("允许撤消设定小时数之内的远程贵宾卡充值记录"),
                           QStringLiteral("24")));
        // The qualified name picks the free function; unqualified, the member of the same name
        // would be found.
        rs = cardshare::LoadCancelList(db::AdoConn(), issue_, hours, GetOwnWorkStationID(), CurUserCode);
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("查询时出现错误，原因：") + CashierReason(e), box::vbCritical, windowTitle());
        return;
    }
    // The grid is emptied only after the query has succeeded, so a database error leaves the
    // former rows on show.
    TDBGrid1->setRowCount(0);
    for (const db::Row& r : rs) {
        const int row = TDBGrid1->rowCount();
        TDBGrid1->insertRow(row);
        // The time is cut to its first 19 characters and the T becomes a space:
        // yyyy-MM-ddTHH:mm:ss.zzz is shown as yyyy-MM-dd HH:mm:ss.
        const QStringList cells{r.text(QStringLiteral("ID")),
                                GetWorkStationName(static_cast<int>(r.toInt(QStringLiteral("TagWKID")))),
                                r.text(QStringLiteral("CardNo")), r.text(QStringLiteral("ACTemplateName")),
                                r.money(QStringLiteral("ACSellPrice")).toString(),
                                r.text(QStringLiteral("SourceRunTime")).left(19).replace(u'T', u' ')};
        for (int c = 0; c < cells.size(); ++c) TDBGrid1->setItem(row, c, new QTableWidgetItem(cells[c]));
        auto* cancel = new QPushButton(QStringLiteral("撤消"), TDBGrid1);
        // The row is looked up at the click by comparing the button itself, so no row number is
        // stored that could go stale.
        connect(cancel, &QPushButton::clicked, this, [this, cancel] {
            for (int i = 0; i < TDBGrid1->rowCount(); ++i)
                if (TDBGrid1->cellWidget(i, ColCancel) == cancel) CancelRow(i);
        });
        TDBGrid1->setCellWidget(row, ColCancel, cancel);
        auto* print = new QPushButton(QStringLiteral("打印单据"), TDBGrid1);
        connect(print, &QPushButton::clicked, this, [this, print] {
            for (int i = 0; i < TDBGrid1->rowCount(); ++i)
                if (TDBGrid1->cellWidget(i, ColPrint) == print) ReprintRow(i);
        });
        TDBGrid1->setCellWidget(row, ColPrint, print);
    }
}

void frmRemoteCard_ACCancel::CancelRow(int row)
{
    if (Wait->waiting() || row < 0 || row >= TDBGrid1->rowCount()) return;
    const QString id = TDBGrid1->item(row, ColId)->text();
    const QString cardNo = TDBGrid1->item(row, ColCard)->text();
    if (id.isEmpty()) return;
    const QString title = windowTitle();
    // A cancel of this row told as not known is settled before anything
    // else: still not known, nothing is sent.
    if (!KeptCommits::mayRun(db::AdoConn(),
                             ShareCancelRequest(issue_ ? OptIssueCancel : OptTopUpCancel, id.toLongLong(), cardNo), title))
        return;
    if (box::InputBox(QStringLiteral("请重新输入要撤消的卡号"), title) != cardNo) {
        box::MsgBox(QStringLiteral("输入卡号不对，请重新操作！"), box::vbInformation, title);
        return;
    }
    try {
        // Cleared first so that the authoriser of an earlier row can't be recorded for this one.
        // It stays empty when no role list is configured, since then no check is made.
        cancelAuthUser_.clear();
        const QString list = GetSystemSetup(QStringLiteral("收银"), QStringLiteral("允许撤消远程贵宾卡充值的权限ID"), QString(),
                                            QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限"));
        if (!list.isEmpty()) {
            if (CheckUserRole(CurUserCode, list, true)) {
                cancelAuthUser_ = CurUserCode;
            } else {
                // Reached when the current user lacks the role: another user may authorise, and
                // that user's code is kept. An empty code ends the cancellation before anything is
                // sent.
                const QString by = AuthoriseByRole(list, true, title, this);
                if (by.isEmpty()) return;
                cancelAuthUser_ = by;
            }
        }
        // The second button, No, is the default, so pressing Enter by habit does not cancel the
        // record.
        if (box::MsgBox(QStringLiteral("是否要撤消卡号为 ") + cardNo + QStringLiteral(" 的") + mode_ + QStringLiteral(" 记录？"),
                        box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, title)
            != box::vbYes)
            return;
        // Read after the dialogs, so src_ reflects the record as it stands just before sending. A
        // non-empty text is the reason for refusing.
        const QString refusal = ReadCancelSource(db::AdoConn(), id.toLongLong(), src_);
        if (!refusal.isEmpty()) {
            box::MsgBox(refusal, box::vbInformation, title);
            return;
        }
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("处理时出错，原因：\n") + CashierReason(e), box::vbCritical, title);
        return;
    }
    Wait->CurOpt = issue_ ? CancelStepIssue : CancelStepTopUp;
    Wait->SendPendingOpt();
}

// Each call takes a new GUID, so after a repeated send a reply to the earlier one no longer
// matches in answer. The GUID of the operation being cancelled travels separately, as
// src_.optGuid.
QString frmRemoteCard_ACCancel::send(const QString& opt)
{
    requestGuid_ = RC->GetGUID();
    if (opt == CancelStepIssue)
        return RC->CardReg_Cancel(src_.idCardNo, src_.cardNo, src_.sellPrice, requestGuid_, src_.optGuid);
    return RC->CardAC_Cancel(src_.idCardNo, src_.cardNo, src_.templateId, src_.templateName, src_.sellPrice,
                             src_.gainMoney, src_.gainGiftMoney, src_.gainJiFen, requestGuid_, src_.optGuid);
}

void frmRemoteCard_ACCancel::answer(const QString& opt, const QString& guid)
{
    // An answer to an earlier request than the last one sent is not ours:
    // the wait goes on for our own.
    if (Wait->waiting() && Wait->CurOpt == opt && guid != requestGuid_) return;
    // A reply the panel does not accept stops here, before anything is confirmed in the database.
    if (!Wait->takeReply(opt)) return;
    CancelRequest req;
    req.issue = issue_;
    req.src = src_;
    req.mode = mode_;
    req.eventGuid = guid;
    req.requestGuid = requestGuid_;
    req.info = RC->C_Info;
    req.echoedSource = RC->C_GUID;
    req.curUser = CurUserCode;
    req.cancelAuthUser = cancelAuthUser_;
    req.caption = windowTitle();
    finish(ConfirmCancel(db::AdoConn(), req));
    // Comes last because resetCancel, the panel's reset hook, wipes requestGuid_ and the card
    // numbers that the request above is built from.
    Wait->Reset();
}

// Only the last branch reports completion to the service and reloads the grid; the other three
// outcomes just show their message.
void frmRemoteCard_ACCancel::finish(const ConfirmResult& res)
{
    const QString title = windowTitle();
    if (res.outcome == ConfirmResult::Refused) {
        box::MsgBox(res.message, box::vbInformation, title);
    } else if (res.outcome == ConfirmResult::Unknown) {
        box::MsgBox(res.message, box::vbExclamation, title);
    } else if (res.outcome == ConfirmResult::Failed) {
        box::MsgBox(QStringLiteral("处理时出错，原因：\n") + res.message, box::vbCritical, title);
    } else {
        // Uses the values in res rather than src_, and runs before the message box so that it does
        // not wait for the cashier to close it.
        RC->CardOpt_Complete(res.idCardNo, res.cardNo, res.time, res.guid);
        box::MsgBox(QStringLiteral("撤消操作成功"), box::vbInformation, title);
        LoadCancelList();
    }
}

void frmRemoteCard_ACCancel::ReprintRow(int row)
{
    if (row < 0 || row >= TDBGrid1->rowCount()) return;
    const QString id = TDBGrid1->item(row, ColId)->text();
    if (id.isEmpty()) return;
    if (box::MsgBox(QStringLiteral("是否重新打印单据"), box::vbYesNo | box::vbQuestion, windowTitle()) != box::vbYes)
        return;
    PrintOperationReceipt(db::AdoConn(), issue_ ? IssueRecvType : TopUpRecvType, id.toLongLong(), windowTitle());
}

// Clears only the request GUID and the card numbers; the remaining fields of src_ and
// cancelAuthUser_ keep their values until the next CancelRow.
void frmRemoteCard_ACCancel::resetCancel()
{
    requestGuid_.clear();
    src_.cardNo.clear();
    src_.idCardNo.clear();
    TDBGrid1->setEnabled(true);
}

} // namespace cardshare
