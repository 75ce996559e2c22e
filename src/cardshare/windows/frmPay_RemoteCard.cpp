/*
 * Runs the checkout dialog in which a remote member card pays towards a bill, each confirmed debit
 * becoming a voucher that lowers the amount due. A card comes from the reader or a look-up, its
 * reply is checked and shown, and debits and cancels go out through ShareWaitPanel, which calls
 * back send(). Reply handlers pass takeReply first, then confirm in the database, reload the
 * vouchers and reset the card panel. Amounts live in the labels and are read back from them, so
 * the labels must be refreshed before amounts are compared. SetRemoteBroke keeps the bill's
 * discount in step with card and vouchers.
 */
#include "cardshare/windows/frmPay_RemoteCard.h"

#include "app/CardReadRequest.h"
#include "app/UserRole.h"
#include "app/windows/frmAffirm.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/Voucher.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "cardshare/windows/frmPay_RemoteCard_SelList.h"
#include "cards/windows/frmCard_Input_PassWord.h"
#include "checkout/PayRecords.h"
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
#include "platform/clock/WorkstationClock.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace cardshare {

namespace {

const QString Caption = QStringLiteral("远程贵宾卡结帐");
const QString ReadCard = QStringLiteral("ReadCard");
const QString UseOpt = QStringLiteral("CardUse");
const QString CancelOpt = QStringLiteral("CardUse_Cancel");
const QString RemoteMethod = QStringLiteral("远程贵宾卡付款");

// Returns a reference to one function shared by all instances of the window, so setCardLookUp
// assigns through it. It stays empty until set, which CmdQueryCard_Click tests.
frmPay_RemoteCard::CardLookUp& lookUp()
{
    static frmPay_RemoteCard::CardLookUp fn;
    return fn;
}

// Reads label and box texts back into amounts; with plain() it makes the round trip that lets the
// labels serve as storage.
Money number(const QString& text) { return Money::typed(text.trimmed()); }

QString plain(Money m) { return m.toString(); }

// A flag counts as set only when its text parses to exactly 1; any other number leaves the rule
// off.
bool flagSet(const QString& text) { return number(text) == Money::fromInt(1); }

} // namespace

// The order matters here: the widgets exist before RC and Wait, since Wait's callbacks reach into
// them, and the vouchers are loaded only once the workstation's own ID is known.
frmPay_RemoteCard::frmPay_RemoteCard(CheckoutSide bill, QWidget* parent) : QDialog(parent), bill_(std::move(bill))
{
    setWindowTitle(Caption);
    resize(760, 520);
    now_ = [] { return GetServerTime(); };

    auto* top = new QVBoxLayout(this);
    auto* strip = new QHBoxLayout;
    // The index is fixed by use elsewhere: 0 is the bill's full amount, 1 the discount, 2 the
    // amount after discount, 3 what is still to be paid. payable() reads index 3.
    const char* stripCaptions[4] = {"应收额:", "折扣:", "实收额:", "当前应支付:"};
    for (int i = 0; i < 4; ++i) {
        strip->addWidget(new QLabel(QString::fromUtf8(stripCaptions[i]), this));
        LabBill[i] = new QLabel(QStringLiteral("0"), this);
        LabBill[i]->setMinimumWidth(80);
        LabBill[i]->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
        strip->addWidget(LabBill[i]);
    }
    strip->addStretch();
    top->addLayout(strip);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setCaption(QStringLiteral("已选择远程贵宾卡消费凭证记录表"));
    TDBGrid1->setColumns({grid::gridColumn("ID", "ID"), grid::gridColumn("卡号", "CardNo"),
                          grid::gridColumn("已扣金额", "UseMoney", "0.00"),
                          grid::gridColumn("已扣赠送", "UseGiftMoney", "0.00"), grid::gridColumn("撤消扣款", "")});
    TDBGrid1->setButtonColumn(TDBGrid1->columnIndex(QStringLiteral("撤消扣款")), QStringLiteral("撤消扣款"));
    connect(TDBGrid1, &grid::DataGrid::buttonClicked, this, [this](int, int row) { RunHandler([&] { CancelVoucher(row); }); });
    top->addWidget(TDBGrid1, 1);

    auto* buttons = new QHBoxLayout;
    Check2 = new QCheckBox(QStringLiteral("定义不折扣的项目及数量"), this);
    CmdSelect = new QPushButton(QStringLiteral("选择凭证"), this);
    CmdQueryCard = new QPushButton(QStringLiteral("无卡查询"), this);
    CmdQueryOnlineWK = new QPushButton(QStringLiteral("查询在线工作站"), this);
    CmdQuit = new QPushButton(QStringLiteral("关 闭"), this);
    buttons->addWidget(Check2);
    buttons->addStretch();
    for (QPushButton* b : {CmdSelect, CmdQueryCard, CmdQueryOnlineWK, CmdQuit}) buttons->addWidget(b);
    top->addLayout(buttons);

    // The card panel lies over the voucher list while a card is shown.
    PicCard = new QFrame(this);
    PicCard->setFrameShape(QFrame::Box);
    PicCard->setAutoFillBackground(true);
    auto* card = new QGridLayout(PicCard);
    // These positions are used as numbers by shownMoney(): 5 balance, 6 points, 7 gift money, 8
    // pre-authorised money. Reordering the captions means changing those calls and showCard too.
    const char* cardCaptions[10] = {"所属工作站:", "卡 号:", "卡类别:", "折扣率:", "持卡人:",
                                    "卡余额:", "积 分:", "赠送额:", "预授权:", "生 日:"};
    for (int i = 0; i < 10; ++i) {
        // Two caption and value pairs share a row: i = 5 gives row 2, caption in column 2 and
        // value in column 3.
        card->addWidget(new QLabel(QString::fromUtf8(cardCaptions[i]), PicCard), i / 2, (i % 2) * 2);
        LabCard[i] = new QLabel(PicCard);
        LabCard[i]->setMinimumWidth(120);
        card->addWidget(LabCard[i], i / 2, (i % 2) * 2 + 1);
    }
    const char* payCaptions[2] = {"卡付金额:", "赠送金额付款:"};
    // Lets through only digits and dots, yet a text such as "1.2.3" still passes, so txtPayChanged
    // parses the box again.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), this);
    for (int i = 0; i < 2; ++i) {
        card->addWidget(new QLabel(QString::fromUtf8(payCaptions[i]), PicCard), 5, i * 2);
        TxtPay[i] = new QLineEdit(QStringLiteral("0"), PicCard);
        TxtPay[i]->setValidator(digits);
        card->addWidget(TxtPay[i], 5, i * 2 + 1);
        // textChanged also fires when the code itself fills the box; filling_ tells txtPayChanged
        // to stay out of those changes.
        connect(TxtPay[i], &QLineEdit::textChanged, this, [this, i] { RunHandler([&] { txtPayChanged(i); }); });
    }
    connect(TxtPay[0], &QLineEdit::returnPressed, this, [this] { RunHandler([&] { Command2_Click(0); }); });
    Command2[0] = new QPushButton(QStringLiteral("扣款确认"), PicCard);
    Command2[1] = new QPushButton(QStringLiteral("取 消"), PicCard);
    card->addWidget(Command2[0], 6, 1);
    card->addWidget(Command2[1], 6, 3);
    card->setRowStretch(7, 1);
    card->setColumnStretch(4, 1);
    PicCard->hide();
    // Enter in the card-money box is "扣款确认"; no button is the default.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    PressOnEnter(this, findChildren<QPushButton*>());

    connect(Command2[0], &QPushButton::clicked, this, [this] { RunHandler([&] { Command2_Click(0); }); });
    connect(Command2[1], &QPushButton::clicked, this, [this] { RunHandler([&] { Command2_Click(1); }); });
    connect(CmdSelect, &QPushButton::clicked, this, Handled(this, &frmPay_RemoteCard::CmdSelect_Click));
    connect(CmdQueryCard, &QPushButton::clicked, this, Handled(this, &frmPay_RemoteCard::CmdQueryCard_Click));
    connect(CmdQueryOnlineWK, &QPushButton::clicked, this, Handled(this, &frmPay_RemoteCard::CmdQueryOnlineWK_Click));
    connect(CmdQuit, &QPushButton::clicked, this, &QDialog::close);
    // The box works as a push button: Check2_Click unticks it again, and that second toggle is
    // ignored here.
    connect(Check2, &QCheckBox::toggled, this, [this](bool on) {
        if (on) Check2_Click();
    });

    RC = new RemoteCard_Ctl(db::AdoConn(), this);
    Wait = new ShareWaitPanel(this, *RC,
                              {[this](const QString& opt) { return send(opt); },
                               [this](const QString& opt) { return stepText(opt); },
                               [this](bool on) { enableCommands(on); },
                               [this] {
                                   // A cancel left unanswered keeps its voucher claimed: it
                                   // no longer pays for this bill.
                                   if (!cancelSent_) return;
                                   // Cleared before the reload, so that a further reset does not
                                   // load the vouchers again for the same cancel.
                                   cancelSent_ = false;
                                   LoadChosenVouchers();
                               }});
    connect(RC, &RemoteCard_Ctl::QueryCardOK, this, [this] { RunHandler([&] { queryCardOK(); }); });
    connect(RC, &RemoteCard_Ctl::CardUseOK, this, [this](qint32, const QString& guid) { RunHandler([&] { cardUseOK(guid); }); });
    connect(RC, &RemoteCard_Ctl::CardUseCancelOK, this, [this](qint32, const QString& guid) { RunHandler([&] { cardUseCancelOK(guid); }); });

    LocalWorkID = GetOwnWorkStationID();
    if (LocalWorkID < 1) {
        say(QStringLiteral("本地没有注册工作站点"));
        // exec() has not started its event loop yet, so the reject is queued to run once it does.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    LoadChosenVouchers();

    // Created only after the workstation check, so Reader can be null for a window that is about
    // to reject itself.
    Reader = new CardReadRequest(this);
    // A card held to the reader while another is shown, or while a reply is awaited, is dropped
    // and not queued.
    connect(Reader, &CardReadRequest::CardRead, this, [this](const QString& id) {
        if (!cardShown() && !Wait->waiting()) IdentifyRemoteCard(id);
    });
    // A reader that cannot start is reported but leaves the window open, since vouchers can be
    // chosen without it.
    try {
        Reader->StartReadCard(QStringLiteral("结帐"));
    } catch (const db::DbError& e) {
        say(QStringLiteral("处理时出错，原因：\r\n") + CashierReason(e), box::vbCritical);
    }
}

frmPay_RemoteCard::~frmPay_RemoteCard() = default;

void frmPay_RemoteCard::setCardLookUp(CardLookUp fn) { lookUp() = std::move(fn); }

void frmPay_RemoteCard::registerWindow()
{
    // Each opening builds a new window on the stack from the current checkout; exec() blocks until
    // it closes, and then it is destroyed with its control and panel.
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay_RemoteCard"), [] {
        frmPay_RemoteCard w(CheckoutSide::ofCurrentCheckout(), ui::ownerWindow());
        w.exec();
    });
}

// Sets both clocks together, because the time-outs in Wait and the times used to check and confirm
// replies must come from the same source. now is copied first and moved last.
void frmPay_RemoteCard::setServerTime(std::function<QString()> now)
{
    now_ = now;
    Wait->setServerTime(std::move(now));
}

void frmPay_RemoteCard::say(const QString& text, int icon) const { box::MsgBox(text, icon, Caption); }

void frmPay_RemoteCard::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // PicCard is in no layout, so it must be placed over the grid by hand at each resize. It is
    // kept at least 560 by 240 even when the grid is smaller.
    PicCard->setGeometry(TDBGrid1->geometry().x(), TDBGrid1->geometry().y(), qMax(TDBGrid1->width(), 560),
                         qMax(TDBGrid1->height(), 240));
    PicCard->raise();
}

void frmPay_RemoteCard::closeEvent(QCloseEvent* e)
{
    // The waiting panel refuses to close while a reply is awaited.
    if (Wait->waiting()) {
        e->ignore();
        return;
    }
    // Reader is null when the constructor returned early for want of a workstation ID.
    if (Reader) Reader->StopReadCard();
    QDialog::closeEvent(e);
}

// isHidden() looks at the panel's own state; isVisible() would also be false while the window
// itself is not yet shown.
bool frmPay_RemoteCard::cardShown() const { return !PicCard->isHidden(); }

Money frmPay_RemoteCard::shownMoney(int label) const { return number(LabCard[label]->text()); }

Money frmPay_RemoteCard::payable() const { return number(LabBill[3]->text()); }

// The result depends on cardShown(), so PicCard must be shown or hidden before this is called. A
// disabled CmdQuit also serves as a busy mark: IdentifyRemoteCard and CmdQueryOnlineWK_Click
// return while it is off.
void frmPay_RemoteCard::enableCommands(bool on)
{
    for (QPushButton* b : {CmdSelect, CmdQuit, CmdQueryOnlineWK, CmdQueryCard}) b->setEnabled(on && !cardShown());
    if (cardShown()) CmdQueryCard->setEnabled(on);
    TDBGrid1->setEnabled(on && !cardShown());
    PicCard->setEnabled(on);
}

// Ends any wait and forgets the card; the bill keeps whatever discount it has.
void frmPay_RemoteCard::ResetCardPanel()
{
    // Wait->Reset() calls back into this window, enabling commands and perhaps reloading vouchers,
    // so it is run only when a wait or a pending request exists.
    if (Wait->waiting() || !Wait->CurOpt.isEmpty()) Wait->Reset();
    CurCardNo.clear();
    CurIDCardNo.clear();
    CurCardType.clear();
    JiFenMultiple.clear();
    BrokeMoney = Money();
    // 1 is the neutral rate, the one passed to SetRemoteBroke wherever a discount is withdrawn.
    BrokeRate = Money::fromInt(1);
    CardWKID = 0;
    for (QLabel* l : LabCard) l->clear();
    // Without filling_, setting the boxes to 0 while the panel still shows would run txtPayChanged
    // and could change the bill's discount.
    filling_ = true;
    for (QLineEdit* t : TxtPay) t->setText(QStringLiteral("0"));
    filling_ = false;
    // Must come before enableCommands, which would otherwise still see a card and leave the
    // window's commands disabled.
    PicCard->hide();
    enableCommands(true);
}

// ---- the bill's vouchers and discount ----

void frmPay_RemoteCard::LoadChosenVouchers()
{
    // When the query fails, the rows and totals already held stay as they are.
    try {
        VoucherRs = ChosenVouchers(db::AdoConn(), RemotePay.OptIDList, LocalWorkID);
    } catch (const db::DbError& e) {
        say(QStringLiteral("查询时出现错误，原因：") + CashierReason(e), box::vbCritical);
        return;
    }
    TDBGrid1->setRows(VoucherRs);
    // No voucher is left but a remote discount is still on the bill. The ID list is cleared first,
    // because SetRemoteBroke returns at once when the list is not empty and RemoteBroke is -1.
    if (VoucherRs.isEmpty() && RemotePay.RemoteBroke == -1) {
        RemotePay.OptIDList.clear();
        SetRemoteBroke(0, {}, Money::fromInt(1));
    }
    // Needed even after the branch above was skipped, or when SetRemoteBroke returned early, so
    // that the labels match the new rows.
    RefreshRemotePay();
}

// Recomputes the voucher totals and the four bill labels. Call it after any change to the vouchers
// or the discount, since payable() and the discount rules read the labels.
void frmPay_RemoteCard::RefreshRemotePay()
{
    TotalVouchers(VoucherRs, RemotePay);
    const Money should = bill_.shouldMoney();
    const Money recv = bill_.recvMoney();
    LabBill[0]->setText(plain(should));
    LabBill[1]->setText(plain(should - recv));
    LabBill[2]->setText(plain(recv));
    // Both voucher sums are taken off: with nowMoney 70, remoteBox 30, and vouchers of 30 card
    // money and 20 gift money, 50 is left to pay.
    LabBill[3]->setText(plain(bill_.nowMoney() + bill_.remoteBox() - RemotePay.UseMoney - RemotePay.UseGiftMoney));
}

// Puts a remote card's discount on the bill, or takes it off when called with an empty card type
// and rate 1. It may leave the bill untouched, so callers cannot assume that the discount changed.
void frmPay_RemoteCard::SetRemoteBroke(qint32 cardWkid, const QString& cardType, Money brokeRate)
{
    // A bill with a local card and no remote discount so far keeps the local card's terms.
    if (!bill_.localCardNo().isEmpty() && RemotePay.RemoteBroke == 0) return;
    // Once vouchers are chosen under a remote discount, that discount is fixed; neither another
    // card nor a withdrawal changes it until the list is empty.
    if (!RemotePay.OptIDList.isEmpty() && RemotePay.RemoteBroke == -1) return;
    QString localType;
    try {
        // The remote type is mapped to a local type by workstation and type name. With a match,
        // the local rate replaces the one passed in: 0.9 passed and 0.85 found gives 0.85, and a
        // null rate gives 1. Without a match the passed rate stands and the local type stays
        // empty.
        if (!cardType.isEmpty()) {
            const db::RecordSet rows = db::AdoConn().query(
                QStringLiteral("SELECT CardTypes.CardType, CardTypes.BrokeRate FROM CardTypes INNER JOIN "
                               "CardShare_Client_CardType ON CardTypes.CardType = CardShare_Client_CardType.LocalCardType "
                               "WHERE CardShare_Client_CardType.WKID = ? AND CardShare_Client_CardType.CardType = ?"),
                {cardWkid, cardType});
            if (!rows.isEmpty()) {
                localType = rows.first().text(QStringLiteral("CardType"));
                brokeRate = rows.first().isNull(QStringLiteral("BrokeRate")) ? Money::fromInt(1)
                                                                             : rows.first().money(QStringLiteral("BrokeRate"));
            }
        }
        // -1 marks the discount as set from here, even for rate 1, and is what the two tests at
        // the top rely on.
        RemotePay.RemoteBroke = -1;
        bill_.brokeYes(localType, brokeRate);
    } catch (const db::DbError& e) {
        say(QStringLiteral("计算折扣时出错，原因：\r\n") + CashierReason(e), box::vbCritical);
    }
    RefreshRemotePay();
}

// ---- identifying a card ----

void frmPay_RemoteCard::IdentifyRemoteCard(const QString& idCardNo)
{
    // Besides waiting and a shown card, this keeps out reads made while another dialog is open:
    // CmdQuit is off then, or busyWithDialog_ is set.
    if (Wait->waiting() || cardShown() || !CmdQuit->isEnabled() || busyWithDialog_) return;
    // A card found in the local Cards table is refused before any request goes out.
    const QVariant local =
        db::AdoConn().scalar(QStringLiteral("SELECT CardNo FROM Cards WHERE IDCardNo = ?"), {idCardNo});
    if (!local.isNull()) {
        say(QStringLiteral("该卡为本地卡(") + local.toString() + QStringLiteral("),在此操作无效！"));
        return;
    }
    ResetCardPanel();
    // Set after ResetCardPanel, which clears it. send() passes it on, and queryCardOK compares the
    // reply with it.
    CurIDCardNo = idCardNo;
    Wait->CurOpt = ReadCard;
    Wait->SendPendingOpt();
}

// Decides how a card may be looked up without the reader. An operator whose role is listed goes
// straight on; otherwise a colleague authorises it or, where the setting permits, a text message
// check is used. With no roles listed, only the text message way remains.
void frmPay_RemoteCard::CmdQueryCard_Click()
{
    const QString roles = GetSystemSetup(QStringLiteral("收银"),
                                         QStringLiteral("远程贵宾卡消费时,允许手工录入卡号的角色代码列表"), {});
    const bool smsAllowed =
        GetSystemSetup(QStringLiteral("收银"), QStringLiteral("远程贵宾卡无卡消费时是否允许短信验证"),
                       QStringLiteral("否")) == QStringLiteral("是");
    bool sms = smsAllowed;
    if (!smsAllowed && roles.trimmed().isEmpty()) {
        say(QStringLiteral("本系统设置不允许使用无卡使用"));
        return;
    }
    if (!roles.isEmpty() && !CheckUserRole(CurUserCode, roles, true)) {
        // Without the text message option there is no choice to offer, so authorisation is taken
        // without asking.
        bool authorise = true;
        if (smsAllowed)
            authorise = box::MsgBox(QStringLiteral("是否要通过其他操作员授权使用？如选择“否”即使用短信验证。"),
                                    box::vbYesNo | box::vbQuestion, Caption)
                        == box::vbYes;
        if (authorise) {
            busyWithDialog_ = true;
            // Emptied beforehand so that an empty code after the dialog means nobody authorised,
            // and no earlier authorisation is reused.
            AffirmUserCode.clear();
            {
                // The inner block destroys the dialog before the reader is started again.
                frmAffirm affirm(this);
                affirm.exec();
            }
            busyWithDialog_ = false;
            // The authorisation's card reader used the same mailbox.
            try {
                Reader->StartReadCard(QStringLiteral("结帐"));
            } catch (const db::DbError& e) {
                say(QStringLiteral("处理时出错，原因：\r\n") + CashierReason(e), box::vbCritical);
            }
            if (AffirmUserCode.isEmpty()) return;
            if (!CheckUserRole(AffirmUserCode, roles, true)) {
                say(QStringLiteral("你无确认的权限"));
                return;
            }
            // A colleague's authorisation takes the place of the text message check.
            sms = false;
        }
    }
    if (!lookUp()) {
        say(mainwin::NotOpenYet);
        return;
    }
    busyWithDialog_ = true;
    const QString found = lookUp()(sms);
    // Must be cleared before the call below, because IdentifyRemoteCard returns at once while it
    // is set.
    busyWithDialog_ = false;
    if (!found.isEmpty()) IdentifyRemoteCard(found);
}

void frmPay_RemoteCard::CmdQueryOnlineWK_Click()
{
    if (Wait->waiting() || cardShown() || !CmdQuit->isEnabled()) return;
    // While it is off, card reads are ignored by IdentifyRemoteCard, so none starts a request
    // behind the other window.
    CmdQuit->setEnabled(false);
    if (mainwin::TaskWindowAvailable(QStringLiteral("frmRemoteCard_OnLineWK")))
        mainwin::OpenTaskWindow(QStringLiteral("frmRemoteCard_OnLineWK"), Caption);
    else
        say(mainwin::NotOpenYet);
    CmdQuit->setEnabled(true);
}

void frmPay_RemoteCard::Check2_Click()
{
    if (bill_.noRebate) bill_.noRebate();
    Check2->setChecked(false);
    // Works the discount out again after the excluded items changed, but only while a card type is
    // held; ResetCardPanel clears it.
    if (!CurCardType.isEmpty()) SetRemoteBroke(CardWKID, CurCardType, BrokeRate);
}

// Checks the reply to a card query and either refuses the card with a reason or goes on to the
// password and showCard. takeReply comes first, so a late reply changes nothing.
void frmPay_RemoteCard::queryCardOK()
{
    if (!Wait->takeReply(ReadCard)) return;
    const RemoteCard_Ctl& r = *RC;
    const QString today = now_().left(10);
    const QDate end = QDate::fromString(r.C_EndDay.left(10), QStringLiteral("yyyy-MM-dd"));
    // Both days are compared as "yyyy-MM-dd" text, which sorts like dates. A card is still
    // accepted on its last day; an end day that does not parse is compared as it came, and an
    // empty one counts as expired.
    const QString endText = end.isValid() ? end.toString(QStringLiteral("yyyy-MM-dd")) : r.C_EndDay;
    QString refusal;
    // The first test that matches gives the message. The server's own message goes first, and the
    // comparison with CurIDCardNo refuses an answer about a different card.
    if (!r.C_Info.isEmpty())
        refusal = QStringLiteral("未成功读取卡信息，服务器返回的消息：\r\n") + r.C_Info;
    else if (r.C_WKID.toInt() <= 0)
        refusal = QStringLiteral("返回的工作站点ID出错");
    else if (r.C_IDCardNo != CurIDCardNo)
        refusal = QStringLiteral("返回的卡标识码与当前的读入的不相同");
    else if (r.C_CardNo.trimmed().isEmpty())
        refusal = QStringLiteral("返回的卡号为空");
    else if (r.C_ReplDay.isEmpty())
        refusal = QStringLiteral("该卡未发行");
    else if (today > endText)
        refusal = QStringLiteral("该卡已过有效期，有效期为：") + endText;
    else if (!r.C_PauseTime.isEmpty())
        refusal = QStringLiteral("该卡已暂停使用");
    if (!refusal.isEmpty()) {
        say(refusal);
        ResetCardPanel();
        return;
    }
    if (!r.C_PassWord.isEmpty() && !askPassword()) {
        ResetCardPanel();
        return;
    }
    showCard();
}

// Allows three tries against the password in the reply; an empty entry gives up at once.
// busyWithDialog_ keeps a card read during typing from starting a new query.
bool frmPay_RemoteCard::askPassword()
{
    busyWithDialog_ = true;
    bool ok = false;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const QString typed = cards::InputCardPassWord(QStringLiteral("请输入密码:"));
        if (typed.isEmpty()) break;
        if (typed == RC->C_PassWord) {
            ok = true;
            break;
        }
        say(QStringLiteral("密码错，请重新输入"), box::vbCritical);
        if (attempt == 3) say(QStringLiteral("输入错误已超过三次!"));
    }
    busyWithDialog_ = false;
    return ok;
}

// Copies the reply into the window's fields and labels, applies the discount rules, then opens the
// panel. The labels are filled before applyDiscountRules, which reads the balance and gift money
// from them.
void frmPay_RemoteCard::showCard()
{
    const RemoteCard_Ctl& r = *RC;
    CurCardNo = r.C_CardNo;
    CurCardType = r.C_CardType;
    JiFenMultiple = number(r.C_JiFen_Multiple).toString();
    // A rate of 0 is taken as 1, no discount; the label below still shows the rate as it was
    // received.
    BrokeRate = number(r.C_BrokeRate).isZero() ? Money::fromInt(1) : number(r.C_BrokeRate);
    CardWKID = r.C_WKID.toInt();
    BrokeDisabled_CardPay = flagSet(r.C_BrokeDisabled_CardPay);
    BrokeDisabled_Zero = flagSet(r.C_BrokeDisabled_Zero);
    BrokeDisabled_LessPay = flagSet(r.C_BrokeDisabled_LessPay);
    BrokeDisabled_GiftMoneyPay = flagSet(r.C_BrokeDisabled_GiftMoneyPay);

    LabCard[0]->setText(GetWorkStationName(CardWKID));
    LabCard[1]->setText(r.C_CardNo);
    LabCard[2]->setText(r.C_CardTypeName);
    LabCard[3]->setText(number(r.C_BrokeRate).toFixed(3));
    LabCard[4]->setText(r.C_ClientName);
    LabCard[5]->setText(r.C_RemainNum);
    LabCard[6]->setText(r.C_JiFen);
    LabCard[7]->setText(r.C_GiftMoney);
    LabCard[8]->setText(r.C_LockMoney);
    LabCard[9]->setText(r.C_Birthday);

    // BrokeMoney is how much this card raised the discount: from 5 to 20 gives 15. A fall, or a
    // discount withheld by the rules, gives 0. It is sent along with the debit.
    const Money before = number(LabBill[1]->text());
    BrokeWithheld = false;
    applyDiscountRules();
    BrokeMoney = number(LabBill[1]->text()) - before;
    if (BrokeMoney.isNegative()) BrokeMoney = Money();

    PicCard->show();
    PicCard->raise();
    enableCommands(true);
    filling_ = true;
    TxtPay[0]->setText(QStringLiteral("0"));
    TxtPay[1]->setText(QStringLiteral("0"));
    filling_ = false;
    // Called once by hand after both boxes are set, and only after show(), because it returns
    // early while no card is shown.
    txtPayChanged(0);
    // Without this payment method Command2_Click refuses any amount above 0, so the boxes then
    // stay at 0.
    if (!bill_.payMentCode(RemoteMethod).isEmpty()) prefillAmounts();

    const QDate birthday = QDate::fromString(LabCard[9]->text().trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    // Only month and day are compared, by the workstation's clock and not the server's.
    if (birthday.isValid() && birthday.toString(QStringLiteral("MM-dd")) == wsclock::now().date().toString(QStringLiteral("MM-dd")))
        say(QStringLiteral("提示信息：\r\n\r\n该持卡人本日生日"));
    TxtPay[0]->setFocus();
}

void frmPay_RemoteCard::applyDiscountRules()
{
    const Money remain = shownMoney(5);
    const Money gift = shownMoney(7);
    // With neither balance nor gift money left, a card type carrying this flag gets no discount.
    if (remain <= Money() && gift <= Money() && BrokeDisabled_Zero) {
        SetRemoteBroke(0, {}, Money::fromInt(1));
        BrokeWithheld = true;
        return;
    }
    // The discount goes on first, because the next test needs the reduced bill: if 100 becomes 90
    // and the card holds 80 plus 5 gift money, 85 does not cover it and the discount is taken off
    // again.
    SetRemoteBroke(CardWKID, CurCardType, BrokeRate);
    if (BrokeDisabled_LessPay && number(LabBill[2]->text()) > remain + gift) {
        SetRemoteBroke(0, {}, Money::fromInt(1));
        // Stops txtPayChanged from giving the discount back while this card is shown.
        BrokeWithheld = true;
    }
}

// Fills in the most the card can pay, balance first and gift money for the rest: 100 due, 60
// available and 30 gift money gives 60 and 30.
void frmPay_RemoteCard::prefillAmounts()
{
    const Money first = payable();
    // Filling a box runs txtPayChanged, which may withdraw the discount and raise the amount due.
    // If 90 became 100 that way, the second pass fills in again from 100; if nothing changed, one
    // pass is enough.
    for (int pass = 0; pass < 2; ++pass) {
        const Money due = payable();
        // Can be negative when more is pre-authorised than the balance holds; txtPayChanged then
        // turns the box to 0.
        const Money available = shownMoney(5) - shownMoney(8);
        TxtPay[0]->setText(plain(due > available ? available : due));
        const Money rest = payable() - number(TxtPay[0]->text());
        const Money gift = shownMoney(7);
        if (gift > Money() && rest > Money()) TxtPay[1]->setText(plain(rest > gift ? gift : rest));
        if (payable() == first) break;
    }
}

// Holds a typed amount between 0 and what the card can give, then switches the discount on or off
// where the card's rules depend on the kind of payment.
void frmPay_RemoteCard::txtPayChanged(int index)
{
    if (filling_ || !cardShown()) return;
    QLineEdit* box = TxtPay[index];
    bool ok = false;
    const Money typed = Money::typed(box->text(), &ok);
    Money fixed = ok ? typed : Money();
    if (fixed.isNegative()) fixed = Money();
    // Pre-authorised money cannot be spent: balance 100 with 30 held limits card money to 70, so a
    // typed 80 becomes 70.
    const Money limit = index == 0 ? shownMoney(5) - shownMoney(8) : shownMoney(7);
    if (fixed > limit) fixed = limit < Money() ? Money() : limit;
    // The box is rewritten only when its value had to change, under filling_ so that this method
    // does not call itself.
    if (!ok || fixed != typed) {
        filling_ = true;
        box->setText(plain(fixed));
        filling_ = false;
    }
    // Nothing to decide when the discount is already withheld for this card, or when neither
    // payment rule applies.
    if (BrokeWithheld || (!BrokeDisabled_CardPay && !BrokeDisabled_GiftMoneyPay)) return;
    // Either kind of payment above 0 with its flag set withdraws the discount; setting that box
    // back to 0 restores it.
    const bool withhold = (number(TxtPay[0]->text()) > Money() && BrokeDisabled_CardPay)
                          || (number(TxtPay[1]->text()) > Money() && BrokeDisabled_GiftMoneyPay);
    if (withhold)
        SetRemoteBroke(0, {}, Money::fromInt(1));
    else
        SetRemoteBroke(CardWKID, CurCardType, BrokeRate);
}

// ---- debit and cancel ----

QString frmPay_RemoteCard::stepText(const QString& opt) const
{
    if (opt == ReadCard) return QStringLiteral("读取远程卡信息");
    if (opt == UseOpt) return QStringLiteral("向远程工作站消费请求");
    return QStringLiteral("向远程工作站撤消消费请求");
}

// Called by Wait for the request in CurOpt. Any text returned means the request did not go out,
// and is shown as the reason.
QString frmPay_RemoteCard::send(const QString& opt)
{
    if (opt == ReadCard) return RC->QueryCard(CurIDCardNo);
    if (opt == UseOpt)
        return RC->CardUse(CurIDCardNo, CurCardNo, Debit.useMoney, Debit.useGiftMoney, GainJiFen, BrokeMoney, Debit.shownBalance, Debit.shownGift, Debit.shownJiFen, Debit.optGuid);
    if (opt != CancelOpt) return {};
    // The voucher is claimed before the request goes out, so that no
    // settlement can take it while its money goes back to the card.
    try {
        // A failed claim is followed by a fresh read to find the reason; if that gives none, the
        // voucher is reported as already settled.
        if (!ClaimForCancel(db::AdoConn(), Cancel)) {
            UseCancel again;
            const QString why = ReadUseForCancel(db::AdoConn(), Cancel.sourceId, again);
            return why.isEmpty() ? QStringLiteral("该记录已结帐使用，不能撤消！") : why;
        }
        const QString refused = RC->CardUse_Cancel(Cancel.idCardNo, Cancel.cardNo, Cancel.useMoney, Cancel.useGiftMoney,
                                                   Cancel.gainJiFen, Cancel.optGuid, Cancel.sourceGuid);
        // A request that did not go out gives the voucher back. One that did leaves it claimed,
        // and cancelSent_ makes the next reset reload the list.
        if (!refused.isEmpty())
            ReleaseClaim(db::AdoConn(), Cancel);
        else
            cancelSent_ = true;
        return refused;
    } catch (const CommitOutcomeUnknown&) {
        return ClaimUnknownText;
    } catch (const db::DbError& e) {
        return CashierReason(e);
    }
}

// Index 0 asks for the debit, index 1 drops the card. Everything the reply handler will need is
// stored in Debit before the request is sent.
void frmPay_RemoteCard::Command2_Click(int index)
{
    if (Wait->waiting() || !cardShown()) return;
    if (index == 1) {
        ResetCardPanel();
        // ResetCardPanel leaves the discount alone, so it is taken off here; SetRemoteBroke still
        // keeps it if vouchers already depend on it.
        SetRemoteBroke(0, {}, Money::fromInt(1));
        return;
    }
    const Money a = number(TxtPay[0]->text());
    const Money b = number(TxtPay[1]->text());
    const Money p = payable();
    QString refusal;
    // The limits are tested again although txtPayChanged holds the boxes within the card's means,
    // because only here are both amounts together compared with what is due.
    if (a.isNegative() || b.isNegative())
        refusal = QStringLiteral("扣款额不能为负数");
    else if (a + b > p)
        refusal = QStringLiteral("付款额度比本次应扣款大，操作无效！");
    else if (a > shownMoney(5) - shownMoney(8))
        refusal = QStringLiteral("卡付金额比该卡可用余额大，操作无效！");
    else if (b > shownMoney(7))
        refusal = QStringLiteral("卡付积分比该卡可用余额大，操作无效！");
    else if ((a > Money() || b > Money()) && bill_.payMentCode(RemoteMethod).isEmpty())
        refusal = QStringLiteral("用远程贵宾卡消费时，必须在收款方式中增加“远程贵宾卡付款”才可以操作！");
    if (!refusal.isEmpty()) {
        say(refusal);
        return;
    }
    // A debit of this card told as not known is settled before another is
    // asked for: still not known, none is.
    if (!KeptCommits::mayRun(db::AdoConn(), UseRequest(CurCardNo, a, b), Caption)) return;
    auto ask = [this](const QString& q, int def = 0) {
        return box::MsgBox(q, box::vbYesNo | box::vbQuestion | def, Caption) == box::vbYes;
    };
    // Going on with 0 is allowed, but the question has No as its default button.
    if (a.isZero() && b.isZero() && !ask(QStringLiteral("当前扣款额为0，是否继续？"), box::vbDefaultButton2)) return;
    if (p > a + b && !ask(QStringLiteral("当前卡支付的不足以减扣本单消费额，是否继续？"))) return;
    if (!ask(QStringLiteral("是否确认对卡:") + CurCardNo + QStringLiteral(" 扣款?确认后远程工作站(") + LabCard[0]->text() +
             QStringLiteral(")将对该卡扣款。")))
        return;

    // Starts from an empty record so nothing of an earlier debit remains. The new GUID names this
    // request, and without one nothing is sent.
    Debit = UseAsked{};
    Debit.optGuid = RC->GetGUID();
    if (Debit.optGuid.isEmpty()) return;
    Debit.cardNo = CurCardNo;
    Debit.cardType = CurCardType;
    Debit.brokeRate = BrokeRate;
    Debit.useMoney = a;
    Debit.useGiftMoney = b;
    // The figures the operator saw are sent with the request, taken from the labels.
    Debit.shownBalance = shownMoney(5);
    Debit.shownGift = shownMoney(7);
    Debit.shownJiFen = shownMoney(6);
    Debit.userCode = CurUserCode;
    Debit.caption = Caption;
    // Points go with the first debit of a bill that no local card earns on.
    GainJiFen = Money();
    if (VoucherRs.isEmpty() && bill_.localCardNo().isEmpty()) {
        try {
            // If the points cannot be worked out, the debit ends here, before anything has been
            // sent.
            GainJiFen = bill_.calcuJifen(JiFenMultiple);
        } catch (const db::DbError& e) {
            say(QStringLiteral("计算积分时出错，原因：\r\n") + CashierReason(e), box::vbCritical);
            return;
        }
    }
    // CurOpt is set last, after all questions and checks; SendPendingOpt then calls send() with
    // it.
    Wait->CurOpt = UseOpt;
    Wait->SendPendingOpt();
}

void frmPay_RemoteCard::cardUseOK(const QString& guid)
{
    if (!Wait->takeReply(UseOpt)) return;
    // Confirms against Debit, the request as it was asked, and not against the boxes.
    completeUse(ConfirmUse(db::AdoConn(), Debit, guid, RC->C_Info, now_()));
}

void frmPay_RemoteCard::completeUse(const Confirmation& done)
{
    // The list gets the new voucher before the reload, which queries by that list.
    // CardOpt_Complete is sent only once the confirmation succeeded.
    if (done.ok) {
        RemotePay.OptIDList = AddVoucherTerm(RemotePay.OptIDList, done.id);
        RC->CardOpt_Complete(done.idCardNo, done.cardNo, done.stampTime, done.guid);
        LoadChosenVouchers();
    } else {
        say(done.message, done.outcomeUnknown ? box::vbExclamation : done.dbError ? box::vbCritical : box::vbInformation);
    }
    ResetCardPanel();
    // A debit that brought no voucher leaves the card's discount on the bill, since ResetCardPanel
    // does not touch it; with an empty list it is withdrawn here.
    if (RemotePay.OptIDList.isEmpty()) SetRemoteBroke(0, {}, Money::fromInt(1));
}

void frmPay_RemoteCard::CancelVoucher(int row)
{
    if (Wait->waiting() || row < 0) return;
    // cellText reads from the current row, so the clicked row is made current first.
    TDBGrid1->setCurrentRow(row);
    const QString id = TDBGrid1->cellText(QStringLiteral("ID")).trimmed();
    if (id.isEmpty()) return;
    if (box::MsgBox(QStringLiteral("是否要撤消卡号为 ") + TDBGrid1->cellText(QStringLiteral("卡号")) +
                        QStringLiteral(" 的记录？"),
                    box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, Caption)
        != box::vbYes)
        return;
    // A cancel of this voucher told as not known is settled first: still not
    // known, nothing is sent.
    if (!KeptCommits::mayRun(db::AdoConn(), UseCancelRequest(id.toLongLong(), TDBGrid1->cellText(QStringLiteral("卡号"))),
                             Caption))
        return;
    try {
        // Read into a local record, so Cancel is replaced only when the voucher may be cancelled.
        // The cancel then gets its own optGuid, sent together with sourceGuid.
        UseCancel c;
        const QString refusal = ReadUseForCancel(db::AdoConn(), id.toLongLong(), c);
        if (!refusal.isEmpty()) {
            say(refusal);
            return;
        }
        Cancel = c;
        Cancel.optGuid = RC->GetGUID();
        if (Cancel.optGuid.isEmpty()) return;
    } catch (const db::DbError& e) {
        say(QStringLiteral("处理时出错，原因：\r\n") + CashierReason(e), box::vbCritical);
        return;
    }
    Wait->CurOpt = CancelOpt;
    Wait->SendPendingOpt();
}

void frmPay_RemoteCard::cardUseCancelOK(const QString& guid)
{
    if (!Wait->takeReply(CancelOpt)) return;
    // Passes both the signal's GUID and the one held by the control, along with the cancel as it
    // was asked and the current operator.
    completeCancel(ConfirmCancel(db::AdoConn(), Cancel, {guid, RC->C_GUID, RC->C_Info}, {CurUserCode, false, {}, Caption}, now_()));
}

void frmPay_RemoteCard::completeCancel(const Confirmation& done)
{
    if (done.ok) {
        RC->CardOpt_Complete(done.idCardNo, done.cardNo, done.stampTime, done.guid);
        // If this leaves no voucher, the reload also takes the remote discount off the bill.
        LoadChosenVouchers();
    } else {
        say(done.message, done.outcomeUnknown ? box::vbExclamation : done.dbError ? box::vbCritical : box::vbInformation);
    }
    ResetCardPanel();
}

// ---- choosing a voucher ----

void frmPay_RemoteCard::CmdSelect_Click()
{
    if (Wait->waiting() || cardShown()) return;
    CmdQuit->setEnabled(false);
    // Zeroed first, so that a failed query ends at the test below instead of using an earlier
    // choice.
    SelectID = 0;
    try {
        frmPay_RemoteCard_SelList list(LocalWorkID, now_(), this);
        list.exec();
        SelectID = list.SelectID;
    } catch (const db::DbError& e) {
        say(QStringLiteral("查询时出现错误，原因：") + CashierReason(e), box::vbCritical);
    }
    CmdQuit->setEnabled(true);
    if (SelectID < 1) return;
    ChosenVoucher v;
    const QString refusal = ReadChosenVoucher(db::AdoConn(), SelectID, v);
    if (!refusal.isEmpty()) {
        say(refusal);
        return;
    }
    CardWKID = v.cardWkid;
    CurCardType = v.cardType;
    BrokeRate = v.brokeRate;
    // The discount must be on before the comparison, because it changes payable(): a bill of 100
    // reduced to 90 cannot take a voucher of 95, which would have fitted before.
    SetRemoteBroke(CardWKID, CurCardType, BrokeRate);
    if (v.useMoney + v.useGiftMoney > payable()) {
        say(QStringLiteral("该支付凭证的扣款额比当前需支付总额大"));
        SetRemoteBroke(0, {}, Money::fromInt(1));
        return;
    }
    // Added before the reload: with an empty list, LoadChosenVouchers could find no voucher and
    // take off the discount just set.
    RemotePay.OptIDList = AddVoucherTerm(RemotePay.OptIDList, SelectID);
    ResetCardPanel();
    LoadChosenVouchers();
}

} // namespace cardshare
