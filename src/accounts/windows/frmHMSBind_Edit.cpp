/*
 * Edits one authorisation on a copy held in the window. The constructor loads it by the ID in
 * HMSBindID; the account, text and tag handlers change only the controls and tags_, and
 * CmdSave_Click gathers them into one BindDraft for SaveAuthorisation. CmdSave doubles as the mark
 * of unsaved changes: edits enable it, and reject() asks before closing while it is enabled. Grid
 * rows and tags_ share one index, so showTags must follow each change to the list.
 */
#include "accounts/windows/frmHMSBind_Edit.h"

#include "accounts/HandOver.h"
#include "accounts/HotelGuests.h"
#include "core/Failures.h"
#include "core/HandTags.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace accounts {

namespace {

const QColor RemovedColour(251, 213, 202);

// Reads the database and lets a DbError through; both callers use it inside a try block.
QString accountText(qint64 acId)
{
    return HMSGuestText(db::AdoConn(), acId);
}

grid::GridColumn column(const char* caption, const char* field, const QString& format = {})
{
    return grid::gridColumn(caption, field, format);
}

} // namespace

frmHMSBind_Edit::frmHMSBind_Edit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHMSBind_Edit"));
    setWindowTitle(AuthorisationCaption);
    resize(640, 480);

    TxtHMInfo = new QLineEdit(this);
    TxtHMInfo->setObjectName(QStringLiteral("TxtHMInfo"));
    TxtHMInfo->setReadOnly(true);
    CmdAccount = new QPushButton(QStringLiteral("选 择"), this);
    CmdAccount->setObjectName(QStringLiteral("CmdAccount"));
    TxtCreditMoney = new QLineEdit(this);
    TxtCreditMoney->setObjectName(QStringLiteral("TxtCreditMoney"));
    TxtRemark = new QLineEdit(this);
    TxtRemark->setObjectName(QStringLiteral("TxtRemark"));
    CmdAddHand = new QPushButton(QStringLiteral("新增消费牌"), this);
    CmdAddHand->setObjectName(QStringLiteral("CmdAddHand"));
    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    // The order ties in with RemoveColumn: counting from 0, 取消授权 is column 6. A column put in
    // before it needs that constant raised. It has no data field, as it holds only a button.
    TDBGrid1->setColumns({column("消费牌", "HandCode"), column("已消费金额", "OrderMoney"), column("登记人", "UserCode"),
                          column("登记时间", "ModiTime", QStringLiteral("mm-dd hh:mm")), column("取消人", "CancelUser"),
                          column("取消时间", "CancelTime", QStringLiteral("mm-dd hh:mm")), column("取消授权", "")});
    TDBGrid1->setButtonColumn(RemoveColumn, QStringLiteral("取消授权"));
    // Looks the shown row up in tags_ directly, which holds because showTags writes the rows in
    // list order and this window offers no sorting. Tags with a cancel time are coloured.
    TDBGrid1->setCellStyle([this](int row, int) -> std::optional<QColor> {
        if (row < 0 || row >= tags_.size() || tags_.at(row).cancelTime.isEmpty()) return std::nullopt;
        return RemovedColour;
    });
    CmdSave = new QPushButton(QStringLiteral("保 存"), this);
    CmdSave->setObjectName(QStringLiteral("CmdSave"));
    CmdQuit = new QPushButton(QStringLiteral("取 消"), this);
    CmdQuit->setObjectName(QStringLiteral("CmdQuit"));

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("酒店客单"), this), 0, 0);
    top->addWidget(TxtHMInfo, 0, 1, 1, 3);
    top->addWidget(CmdAccount, 0, 4);
    top->addWidget(new QLabel(QStringLiteral("授权额"), this), 1, 0);
    top->addWidget(TxtCreditMoney, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("备注"), this), 1, 2);
    top->addWidget(TxtRemark, 1, 3);
    top->addWidget(CmdAddHand, 1, 4);
    top->setColumnStretch(3, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(CmdSave);
    bottom->addWidget(CmdQuit);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(TDBGrid1, 1);
    root->addLayout(bottom);

    // Loading: the authorisation handed over, its account fixed.
    id_ = HMSBindID;
    // Cleared at once, so that closing without a save leaves 0 for the opener.
    HMSBindID = 0;
    try {
        // Also called for a new authorisation with ID 0, since tags_ takes its list from the
        // result in either case.
        const Authorisation a = LoadAuthorisation(db::AdoConn(), id_);
        if (id_ > 0) {
            CmdAccount->setEnabled(false);
            if (a.found) {
                accountId_ = a.accountId;
                // Kept unchanged and handed back at saving as loadedModiTime, the time of the
                // version these edits started from.
                modiTime_ = a.modiTime;
                TxtCreditMoney->setText(a.creditMoney);
                TxtRemark->setText(a.remark);
                TxtHMInfo->setText(accountText(accountId_));
                if (a.readOnly()) {
                    // Besides locking the controls, the flag makes the add, remove and save
                    // handlers return early, so direct calls to them change nothing either.
                    readOnly_ = true;
                    TxtRemark->setReadOnly(true);
                    TxtCreditMoney->setReadOnly(true);
                    CmdAddHand->setEnabled(false);
                    TDBGrid1->setColumnVisible(QStringLiteral("取消授权"), false);
                }
            }
        }
        tags_ = a.tags;
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("读取授权记录时出错，原因：\n") + CashierReason(e), box::vbCritical, windowTitle());
    }
    CmdSave->setEnabled(false);
    showTags();

    connect(CmdAccount, &QPushButton::clicked, this, &frmHMSBind_Edit::CmdAccount_Click);
    connect(CmdAddHand, &QPushButton::clicked, this, &frmHMSBind_Edit::CmdAddHand_Click);
    connect(CmdSave, &QPushButton::clicked, this, &frmHMSBind_Edit::CmdSave_Click);
    connect(CmdQuit, &QPushButton::clicked, this, &frmHMSBind_Edit::CmdQuit_Click);
    // Connected only after the loaded texts are in place; earlier, filling the boxes would itself
    // count as a change and enable CmdSave.
    connect(TxtCreditMoney, &QLineEdit::textChanged, this, &frmHMSBind_Edit::changed);
    connect(TxtRemark, &QLineEdit::textChanged, this, &frmHMSBind_Edit::changed);
    // The signal gives the column first and the row second.
    connect(TDBGrid1, &grid::DataGrid::buttonClicked, this, [this](int col, int row) {
        if (col == RemoveColumn) RemoveTag_Click(row);
    });
}

void frmHMSBind_Edit::changed()
{
    if (!readOnly_) CmdSave->setEnabled(true);
}

// Rebuilds the grid from tags_. Empty users and times go in as null values rather than empty
// texts. Setting the rows anew can lose the current row, so it is noted first and restored if the
// list still reaches that far.
void frmHMSBind_Edit::showTags()
{
    static const QStringList fields{QStringLiteral("ID"), QStringLiteral("HandCode"), QStringLiteral("OrderMoney"),
                                    QStringLiteral("UserCode"), QStringLiteral("ModiTime"), QStringLiteral("CancelUser"),
                                    QStringLiteral("CancelTime")};
    const auto orNull = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    QVector<QVariantList> rows;
    for (const BindTag& t : tags_)
        rows.append({t.id, t.handCode, t.orderMoney, orNull(t.userCode), orNull(t.modiTime), orNull(t.cancelUser),
                     orNull(t.cancelTime)});
    const int current = TDBGrid1->currentRow();
    TDBGrid1->setRows(db::RecordSet::fromRows(fields, rows));
    if (current >= 0 && current < rows.size()) TDBGrid1->setCurrentRow(current);
}

void frmHMSBind_Edit::CmdAccount_Click()
{
    HMSAcID = 0;   // nothing chosen unless the picker says so
    mainwin::OpenTaskWindow(QStringLiteral("frmHMSHouse_Input"), windowTitle());
    // Without a choice the account picked earlier stays.
    if (HMSAcID <= 0) return;
    accountId_ = HMSAcID;
    try {
        TxtHMInfo->setText(accountText(accountId_));
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("读取酒店客单时出错，原因：\n") + CashierReason(e), box::vbCritical, windowTitle());
    }
    // TxtHMInfo is not connected to changed(), so a new account has to enable saving here.
    CmdSave->setEnabled(true);
}

void frmHMSBind_Edit::CmdAddHand_Click()
{
    if (readOnly_) return;
    const QString tag = box::InputBox(QStringLiteral("请输入新加的消费牌"), windowTitle()).trimmed();
    if (tag.isEmpty()) return;
    // Checked against the window's own list before the cashier is asked to confirm; CheckHandCode
    // follows only after a yes.
    const QString refusal = AddTagRefusal(tags_, tag);
    if (!refusal.isEmpty()) {
        box::MsgBox(refusal, box::vbInformation, windowTitle());
        return;
    }
    if (box::MsgBox(QStringLiteral("是否确认加入消费牌：") + tag + QStringLiteral(" ？"), box::vbYesNo | box::vbInformation,
                    windowTitle())
        != box::vbYes)
        return;
    // On failure CheckHandCode leaves its message in the string it was given, so it gets a copy
    // and tag keeps the code as typed.
    QString checked = tag;
    if (!CheckHandCode(checked)) {
        box::MsgBox(checked, box::vbInformation, windowTitle());
        return;
    }
    // Only the code is filled in; the new tag exists just in this window until the save.
    BindTag t;
    t.handCode = tag;
    tags_ << t;
    showTags();
    CmdSave->setEnabled(true);
}

void frmHMSBind_Edit::RemoveTag_Click(int row)
{
    if (readOnly_ || row < 0 || row >= tags_.size() || tags_.at(row).handCode.isEmpty()) return;
    // Marks the removal in the list with the cashier and the server's time; the database is not
    // written until 保 存.
    RemoveTag(tags_, row, CurUserCode, GetServerTime());
    showTags();
    CmdSave->setEnabled(true);
}

void frmHMSBind_Edit::CmdSave_Click()
{
    if (readOnly_) return;
    BindDraft d;
    d.id = id_;
    d.accountId = accountId_;
    d.creditText = TxtCreditMoney->text();
    d.remark = TxtRemark->text();
    d.loadedModiTime = modiTime_;
    d.tags = tags_;
    // The clock goes in as a function, so the server's time is asked for when the save calls it,
    // not before.
    const BindSaveResult r = SaveAuthorisation(db::AdoConn(), d, CurUserCode, [] { return GetServerTime(); });
    // After any other outcome the window stays open with the edits in place, CmdSave still enabled
    // and HMSBindID not set.
    if (r.outcome != BindSaveResult::Saved) return;
    // For a new authorisation id_ is still 0, so the ID must come from the result; the list window
    // reloads on a value of 1 or more.
    HMSBindID = r.id;
    // Nothing is unsaved any more, so a later reject() must not ask.
    CmdSave->setEnabled(false);
    accept();
}

void frmHMSBind_Edit::CmdQuit_Click() { reject(); }

// The question asks whether to drop the changes: only a yes closes the window, anything else
// returns to the editing. With CmdSave disabled it closes without asking.
void frmHMSBind_Edit::reject()
{
    if (CmdSave->isEnabled()
        && box::MsgBox(QStringLiteral("是否要不保存当前的更改？"), box::vbYesNo | box::vbQuestion, windowTitle())
               != box::vbYes)
        return;
    QDialog::reject();
}

} // namespace accounts
