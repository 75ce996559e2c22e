/*
 * Searches the cards of another workstation and hands the chosen card's chip number back in the
 * shared variable FindIDCardNo. Command1_Click checks the input and disables the form, the wait
 * panel calls sendLookUp to send the request, and lookUpAnswered fills results_, which the grid
 * mirrors row for row. ChooseRow then either accepts the dialog at once or opens the check-code
 * panel, with chosen_ holding the card until confirmCode accepts it or the panel closes. The
 * caller sets FindCardSMSCheck before opening and reads FindIDCardNo afterwards; empty means that
 * no card was chosen.
 */
#include "cardshare/windows/frmRemoteCard_FindCard.h"

#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cardshare {

frmRemoteCard_FindCard::frmRemoteCard_FindCard(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRemoteCard_FindCard"));
    setWindowTitle(Caption);
    resize(640, 420);
    // Emptied before anything else can happen, so that a dialog closed without a choice does not
    // leave the previous search's card for the caller.
    FindIDCardNo.clear();

    RC = new RemoteCard_Ctl(db::AdoConn(), this);

    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    auto* form = new QGridLayout(Picture1);
    Combo1 = new QComboBox(Picture1);
    form->addWidget(new QLabel(QStringLiteral("卡属工作站"), Picture1), 0, 0);
    form->addWidget(Combo1, 0, 1);
    const char* labels[4] = {"卡号", "持卡人", "联系电话", "证件号码"};
    for (int i = 0; i < 4; ++i) {
        Text1[i] = new QLineEdit(Picture1);
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        Text1[i]->installEventFilter(this);
        // Combo1 takes the first of two label-and-field places per row, so field i goes to place i
        // + 1. Field 0 lands in row 0, column 2; field 1 in row 1, column 0; field 3 in row 2,
        // column 0, which leaves row 2, column 3 for the button.
        const int row = (i + 1) / 2, col = ((i + 1) % 2) * 2;
        form->addWidget(new QLabel(QString::fromUtf8(labels[i]), Picture1), row, col);
        form->addWidget(Text1[i], row, col + 1);
    }
    Command1 = new QPushButton(QStringLiteral("查 询"), Picture1);
    // Otherwise the dialog could press this button on Enter typed elsewhere, for example in
    // Combo1. Enter in the text fields is handled by eventFilter.
    Command1->setAutoDefault(false);
    form->addWidget(Command1, 2, 3);
    connect(Command1, &QPushButton::clicked, this, &frmRemoteCard_FindCard::Command1_Click);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setColumns({grid::gridColumn("卡号", "CardNo", {}, 140), grid::gridColumn("持卡人", "ClientName", {}, 140),
                          grid::gridColumn("结余", "RemainNum", {}, 90), grid::gridColumn("积分", "JiFen", {}, 90),
                          grid::gridColumn("选择", "", {}, 70)});
    TDBGrid1->setButtonColumn(4, QStringLiteral("选择"));
    connect(TDBGrid1, &grid::DataGrid::buttonClicked, this, [this](int, int row) { ChooseRow(row); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Picture1);
    layout->addWidget(TDBGrid1, 1);

    // Belongs to no layout: it floats over the form and grid, so ChooseRow and resizeEvent have to
    // position it by hand.
    PicSMS = new QFrame(this);
    PicSMS->setObjectName(QStringLiteral("PicSMS"));
    PicSMS->setFrameShape(QFrame::Box);
    PicSMS->setAutoFillBackground(true);
    auto* sms = new QGridLayout(PicSMS);
    sms->addWidget(new QLabel(QStringLiteral("请输入短信验证码"), PicSMS), 0, 0, 1, 3);
    TxtSMSCheckCode = new QLineEdit(PicSMS);
    TxtSMSCheckCode->installEventFilter(this);
    sms->addWidget(TxtSMSCheckCode, 1, 0, 1, 3);
    const char* smsCaptions[3] = {"确 认", "取消", "发送验证码"};
    // Qt's Tab order follows creation order. Button i goes to column 2 - i, so creating 2, 1, 0
    // makes Tab run from left to right.
    for (int i : {2, 1, 0}) {
        CmdSMS[i] = new QPushButton(QString::fromUtf8(smsCaptions[i]), PicSMS);
        CmdSMS[i]->setAutoDefault(false);
        sms->addWidget(CmdSMS[i], 2, 2 - i);
        connect(CmdSMS[i], &QPushButton::clicked, this, [this, i] { CmdSMS_Click(i); });
    }
    PressOnEnter(this, {Command1, CmdSMS[0], CmdSMS[1], CmdSMS[2]});
    PicSMS->resize(300, 120);
    PicSMS->hide();

    Wait = new ShareWaitPanel(this, *RC,
                              {[this](const QString&) { return sendLookUp(); },
                               [](const QString&) { return QStringLiteral("向远程工作站查询请求"); },
                               [this](bool on) { searchEnabled(on); }, [this] { endWait(); }});
    // The look-up is this window's one request: always pending, so a
    // connection that completes sends it with the fields as they are.
    Wait->fixedRequest = true;
    Wait->CurOpt = Opt;
    connect(RC, &RemoteCard_Ctl::QueryCardMulitOK, this, &frmRemoteCard_FindCard::lookUpAnswered);

    const WorkstationChoice wk = LoadOtherWorkstations(db::AdoConn(), GetOwnWorkStationID());
    Combo1->addItems(wk.names);
    // Must stay in step with the items of Combo1: sendLookUp and lookUpAnswered use the combo's
    // index to read this list.
    WKIDList = wk.ids;
    // Nothing is preselected, so Command1_Click reports a missing workstation to CheckFindSearch
    // until the cashier picks one.
    Combo1->setCurrentIndex(-1);
    showResults();
}

frmRemoteCard_FindCard::~frmRemoteCard_FindCard() = default;

void frmRemoteCard_FindCard::inform(const QString& text)
{
    box::MsgBox(text, box::vbInformation, Caption);
}

void frmRemoteCard_FindCard::searchEnabled(bool on)
{
    // PicSMS is a sibling of these two widgets, not a child, so it stays usable while the search
    // is disabled behind it.
    Picture1->setEnabled(on);
    TDBGrid1->setEnabled(on);
}

void frmRemoteCard_FindCard::showResults()
{
    TDBGrid1->setRows(FoundCardsRecordSet(results_));
}

void frmRemoteCard_FindCard::Command1_Click()
{
    const QString refusal = CheckFindSearch(
        Combo1->currentIndex() >= 0,
        {Text1[0]->text(), Text1[1]->text(), Text1[2]->text(), Text1[3]->text()});
    if (!refusal.isEmpty()) {
        inform(refusal);
        return;
    }
    // Disabled before sending, so that the workstation and the fields cannot be changed while the
    // answer is awaited; lookUpAnswered reads Combo1 again.
    searchEnabled(false);
    Wait->SendPendingOpt();
}

QString frmRemoteCard_FindCard::sendLookUp()
{
    const int i = Combo1->currentIndex();
    // Checked here again because a connection that completes can send the request without passing
    // through Command1_Click.
    if (i < 0 || i >= WKIDList.size()) return QStringLiteral("请选择卡属工作站");
    return RC->QueryCardMulit(WKIDList[i], Text1[0]->text().trimmed(), Text1[1]->text().trimmed(),
                              Text1[2]->text().trimmed(), Text1[3]->text().trimmed());
}

// The end of a wait, however it ends (a cancel, a failure, a lost line):
// the list empties, and with it the card a check-code panel was open for.
void frmRemoteCard_FindCard::endWait()
{
    results_.clear();
    showResults();
    // closeSmsPanel also enables the search again, so it runs only when a panel is really open.
    if (smsOpen_) closeSmsPanel();
}

void frmRemoteCard_FindCard::lookUpAnswered(const QStringList& aryRet, const QString& info, qint32, const QString&)
{
    if (!Wait->takeReply(Opt)) return;
    if (smsOpen_) closeSmsPanel(); // the card it was open for is no longer listed
    results_.clear();
    // A text in info takes the place of a result. The grid is emptied first, so that no cards of
    // an earlier search stand behind the message.
    if (!info.isEmpty()) {
        showResults();
        inform(info);
        return;
    }
    const int i = Combo1->currentIndex();
    results_ = ParseFoundCards(*RC, aryRet, WKIDList.value(i));
    showResults();
}

void frmRemoteCard_FindCard::ChooseRow(int row)
{
    // The row comes from the grid and indexes results_, hence the range test.
    if (Wait->waiting() || row < 0 || row >= results_.size()) return;
    const FoundCard& card = results_[row];
    if (card.cardNo.isEmpty()) return;
    if (card.idCardNo.isEmpty()) {
        inform(QStringLiteral("该卡标识码为空，无法使用！"));
        return;
    }
    // Any value but -1 skips the code and returns the card at once. In the other case a copy of
    // the card is kept, since the panel outlives this call.
    if (FindCardSMSCheck == -1) {
        chosen_ = card;
        smsOpen_ = true;
        searchEnabled(false);
        TxtSMSCheckCode->clear();
        PicSMS->move((width() - PicSMS->width()) / 2, (height() - PicSMS->height()) / 2);
        PicSMS->show();
        PicSMS->raise();
        TxtSMSCheckCode->setFocus();
        return;
    }
    FindIDCardNo = card.idCardNo;
    accept();
}

void frmRemoteCard_FindCard::closeSmsPanel()
{
    // Undoes what ChooseRow set up, for a cancel as well as for a list that is emptied or replaced
    // under the open panel.
    smsOpen_ = false;
    chosen_ = {};
    TxtSMSCheckCode->clear();
    PicSMS->hide();
    searchEnabled(true);
}

void frmRemoteCard_FindCard::CmdSMS_Click(int index)
{
    if (!smsOpen_) return;
    switch (index) {
    case 0: confirmCode(); break;
    case 1: closeSmsPanel(); break;
    case 2: sendCode(); break;
    default: break;
    }
}

void frmRemoteCard_FindCard::sendCode()
{
    if (box::MsgBox(QStringLiteral("是否发送短信验证码？"), box::vbYesNo | box::vbQuestion, Caption) != box::vbYes)
        return;
    try {
        // The returned text is shown whatever it says, and the panel stays open for typing the
        // code. The key is built from card number and workstation exactly as in confirmCode; the
        // two must stay alike.
        inform(SendFindCardCode(db::AdoConn(), SMSCardKey(chosen_.cardNo, chosen_.wkid), chosen_.tele,
                                GetServerTime(), CurUserCode, PCName));
    } catch (const db::DbError& e) {
        inform(QStringLiteral("处理时出错，原因：") + CashierReason(e));
    }
}

void frmRemoteCard_FindCard::confirmCode()
{
    // A database error becomes a refusal too, so a check that could not be made does not let the
    // card through. After a refusal the panel stays open for another try.
    QString refusal;
    try {
        refusal = ConfirmFindCardCode(db::AdoConn(), SMSCardKey(chosen_.cardNo, chosen_.wkid),
                                      TxtSMSCheckCode->text());
    } catch (const db::DbError& e) {
        refusal = QStringLiteral("处理时出错，原因：") + CashierReason(e);
    }
    if (!refusal.isEmpty()) {
        inform(refusal);
        return;
    }
    FindIDCardNo = chosen_.idCardNo;
    accept();
}

bool frmRemoteCard_FindCard::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (edit == TxtSMSCheckCode) {
                if (!edit->text().isEmpty()) CmdSMS_Click(0);
            } else {
                Command1_Click();
            }
            // Consumes Enter, also when the code is still empty, so that the dialog does not act
            // on the same key a second time.
            return true;
        }
    }
    if (edit && edit != TxtSMSCheckCode && event->type() == QEvent::FocusIn)
        SelectAllOnceFocused(edit);
    return QDialog::eventFilter(watched, event);
}

void frmRemoteCard_FindCard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events can come again later; with the code panel open the focus must stay in the code
    // field.
    if (!smsOpen_) Text1[0]->setFocus();
}

void frmRemoteCard_FindCard::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Keeps the panel centred: in a window of 640 by 420 a panel of 300 by 120 sits at 170, 150.
    PicSMS->move((width() - PicSMS->width()) / 2, (height() - PicSMS->height()) / 2);
}

// Esc closes a dialog without a close event: it must also wait for the
// wait to end.
void frmRemoteCard_FindCard::reject()
{
    if (Wait->waiting()) return;
    QDialog::reject();
}

} // namespace cardshare
