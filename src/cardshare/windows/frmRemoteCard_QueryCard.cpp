/*
 * Shows a card of another workstation and fetches its history one record at a time. A chip number
 * reaches IdentifyCard from the reader mailbox or the look-up window; unless it is a local card,
 * the ReadCard step goes out, cardAnswered fills the labels and starts the QueryUseList step, and
 * recordAnswered keeps asking until the history ends. Wait->CurOpt names the current step and
 * decides what send() transmits. CurIDCardNo, CurCardNo and NextRecordIndex must be set before
 * SendPendingOpt, because send() reads them when it runs.
 */
#include "cardshare/windows/frmRemoteCard_QueryCard.h"

#include "app/CardReadRequest.h"
#include "cardshare/FindCard.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "core/Failures.h"
#include "core/Lookups.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"
#include "platform/money/Money.h"
#include "ui/windows/OwnerButton.h"
#include "ui/windows/PressOnEnter.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace cardshare {

frmRemoteCard_QueryCard::frmRemoteCard_QueryCard(QWidget* parent)
    : QDialog(parent), now_([] { return GetServerTime(); })
{
    setObjectName(QStringLiteral("frmRemoteCard_QueryCard"));
    setWindowTitle(Caption);
    resize(940, 560);

    RC = new RemoteCard_Ctl(db::AdoConn(), this);

    PicCard = new QFrame(this);
    PicCard->setObjectName(QStringLiteral("PicCard"));
    PicCard->setFrameShape(QFrame::StyledPanel);
    auto* card = new QGridLayout(PicCard);
    // Caption and label index, row by row, two pairs a row.
    const std::array<std::pair<const char*, int>, 13> panel{{{"所属工作站:", 0}, {"卡 号:", 1}, {"卡类别:", 2},
                                                              {"折扣率:", 3}, {"持卡人:", 4}, {"电 话:", 9},
                                                              {"生 日:", 12}, {"有效期:", 8}, {"备 注:", 10},
                                                              {"卡余额:", 5}, {"积 分:", 6}, {"赠送额:", 7},
                                                              {"预授权:", 11}}};
    // k is the place on screen, i the label's index, which must match the order of CardPanelTexts.
    // "电 话:" is k = 5, so it goes to row 1, columns 4 and 5, as LabCard[9]. The table has to name
    // every index from 0 to 12, since clearCard and cardAnswered use all the labels without a null
    // test.
    for (int k = 0; k < int(panel.size()); ++k) {
        const int i = panel[k].second;
        LabCard[i] = new QLabel(PicCard);
        LabCard[i]->setObjectName(QStringLiteral("LabCard_%1").arg(i));
        LabCard[i]->setMinimumWidth(150);
        LabCard[i]->setStyleSheet(QStringLiteral("color: #0000C0"));
        auto* caption = new QLabel(QString::fromUtf8(panel[k].first), PicCard);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        card->addWidget(caption, k / 3, (k % 3) * 2);
        card->addWidget(LabCard[i], k / 3, (k % 3) * 2 + 1);
    }

    TDBCard = new grid::DataGrid(this);
    TDBCard->setColumns({grid::gridColumn("序号", "RecordNum", {}, 45), grid::gridColumn("操作类别", "BillCode", {}, 90),
                         grid::gridColumn("使用金额", "Use_CardMoney"),
                         grid::gridColumn("使用赠送金额", "Use_GiftMoney"), grid::gridColumn("使用积分", "Use_JiFen"),
                         grid::gridColumn("折扣金额", "Use_BrokeMoney"), grid::gridColumn("获取金额", "Gain_Money"),
                         grid::gridColumn("获取赠送金额", "Gain_GiftMoney"), grid::gridColumn("获取积分", "Gain_JiFen"),
                         grid::gridColumn("操作时间", "RecvTime", QStringLiteral("yy-mm-dd hh:mm"), 100),
                         grid::gridColumn("备注", "Remark", {}, 90),
                         grid::gridColumn("操作工作站", "WorkstationID", {}, 90)});
    QVector<QPair<QString, QString>> names;
    for (const db::Row& r : db::AdoConn().query(
             QStringLiteral("SELECT WorkStationID, WorkStationName FROM CardShare_Client_WorkstationList "
                            "ORDER BY WorkStationID")))
        names.append({QString::number(r.toInt(QStringLiteral("WorkStationID"))),
                      r.text(QStringLiteral("WorkStationName"))});
    // Lets the column show workstation names for the numbers in the records; the column is found
    // by its caption, so the two texts must stay equal.
    TDBCard->setValueList(QStringLiteral("操作工作站"), names);

    Check1 = new QCheckBox(QStringLiteral("只显示最后10条变更记录"), this);
    Check1->setChecked(true);
    connect(Check1, &QCheckBox::clicked, this, &frmRemoteCard_QueryCard::Check1_Click);
    CmdQueryCard = new QPushButton(QStringLiteral("无卡查询"), this);
    CmdQueryCard->setAutoDefault(false);
    PressOnEnter(this, {CmdQueryCard});
    connect(CmdQueryCard, &QPushButton::clicked, this, &frmRemoteCard_QueryCard::CmdQueryCard_Click);

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(Check1);
    bar->addWidget(CmdQueryCard);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PicCard);
    layout->addLayout(bar);
    layout->addWidget(TDBCard, 1);

    Wait = new ShareWaitPanel(this, *RC,
                              {[this](const QString& opt) { return send(opt); },
                               [this](const QString& opt) { return stepText(opt); },
                               [this](bool on) { CmdQueryCard->setEnabled(on); }, [this] { clearCard(); }});
    // Reads now_ through this at every call instead of copying it, so a clock put in later by
    // setServerTime also reaches the wait panel.
    Wait->setServerTime([this] { return now_(); });
    // Cancelling keeps the card and the pending request: a connection that
    // completes later still sends it.
    disconnect(Wait->CmdTip, nullptr, Wait, nullptr);
    connect(Wait->CmdTip, &ui::OwnerButton::Click, this, &frmRemoteCard_QueryCard::CmdTip_Click);
    // This window closes at any moment, also while waiting: its own filter
    // runs before the panel's and ends the wait first.
    installEventFilter(this);

    connect(RC, &RemoteCard_Ctl::QueryCardOK, this, &frmRemoteCard_QueryCard::cardAnswered);
    connect(RC, &RemoteCard_Ctl::QueryCardUseListOK, this, &frmRemoteCard_QueryCard::recordAnswered);

    Mailbox = new CardReadRequest(this);
    // Points at the mailbox's own timer and is not a separate object; it must not be deleted here.
    Timer1 = &Mailbox->timer();
    connect(Mailbox, &CardReadRequest::CardRead, this, [this](const QString& id) {
        // A card read while a request waits is dropped (the poll has
        // already cleared it for the next card).
        if (!Wait->waiting()) IdentifyCard(id);
    });

    // Runs clearCard through the reset callback, so the window starts without a card and with
    // Check1 disabled.
    Wait->Reset();
    try {
        // A failure is reported but the window still opens: a card can be found with CmdQueryCard
        // without the reader.
        Mailbox->StartReadCard(QStringLiteral("远程查询"));
    } catch (const db::DbError& e) {
        inform(QStringLiteral("处理时出错，原因：") + CashierReason(e));
    }
}

frmRemoteCard_QueryCard::~frmRemoteCard_QueryCard() = default;

void frmRemoteCard_QueryCard::setServerTime(std::function<QString()> now)
{
    now_ = std::move(now);
}

void frmRemoteCard_QueryCard::inform(const QString& text)
{
    box::MsgBox(text, box::vbInformation, Caption);
}

// The window's reset beyond the panel: no card, no history, Check1 off
// until a history has been fetched.
void frmRemoteCard_QueryCard::clearCard()
{
    // With CurCardNo empty, Check1_Click asks for nothing.
    CurCardNo.clear();
    CurIDCardNo.clear();
    for (QLabel* l : LabCard) l->clear();
    Check1->setEnabled(false);
    useList_.clear();
    showHistory();
}

void frmRemoteCard_QueryCard::showHistory()
{
    // The rows are replaced as a whole for each new record, so the cashier's current row is put
    // back afterwards if the new list still has it.
    const int row = TDBCard->currentRow();
    TDBCard->setRows(useList_.recordSet());
    if (row >= 0 && row < TDBCard->rowCount()) TDBCard->setCurrentRow(row);
}

QString frmRemoteCard_QueryCard::stepText(const QString& opt) const
{
    if (opt == ReadCard) return QStringLiteral("读取远程卡信息");
    // The total is not known before the first reply, so the first step reads 1/1; if that reply
    // gives a count of 25, the next one reads 2/25.
    return QStringLiteral("查询消费记录 ") + QString::number(NextRecordIndex) + QLatin1Char('/')
        + QString::number(RecordTotal);
}

QString frmRemoteCard_QueryCard::send(const QString& opt)
{
    if (opt == ReadCard) {
        // A card query that could not go out ends in the time-out.
        RC->QueryCard(CurIDCardNo);
        return {};
    }
    return RC->QueryCardUseList(CurIDCardNo, CurCardNo, NextRecordIndex);
}

void frmRemoteCard_QueryCard::IdentifyCard(const QString& idCardNo)
{
    if (Wait->waiting()) return;
    // Clears the previous card before the new one is checked, so a refusal leaves an empty window
    // and not the old card's data. It also empties CurIDCardNo, so that member must not be passed
    // in as the argument, which is a reference.
    Wait->Reset();
    QString local;
    try {
        local = CardNoOfChip(idCardNo);
    } catch (const db::DbError& e) {
        inform(QStringLiteral("处理时出错，原因：") + CashierReason(e));
        return;
    }
    // A card number found for the chip means that it is one of this venue's own cards, which this
    // window does not handle.
    if (!local.isEmpty()) {
        inform(QStringLiteral("该卡为本地卡(") + local + QStringLiteral("),在此操作无效！"));
        return;
    }
    CurIDCardNo = idCardNo;
    Wait->CurOpt = ReadCard;
    Wait->SendPendingOpt();
}

void frmRemoteCard_QueryCard::CmdQueryCard_Click()
{
    if (Wait->waiting()) return;
    // Any value other than -1 makes the look-up return the card without a check code.
    FindCardSMSCheck = 0;
    // Cleared here as well, so that a look-up window that fails to open cannot leave an old choice
    // to be identified below.
    FindIDCardNo.clear();
    {
        // The reader's answers wait in the mailbox while the look-up is open.
        const auto pause = Mailbox->pausePolling();
        mainwin::OpenTaskWindow(QStringLiteral("frmRemoteCard_FindCard"), Caption);
    }
    // Runs after the block has ended and released the pause, so the mailbox is polled again by the
    // time the request goes out.
    if (!FindIDCardNo.isEmpty()) IdentifyCard(FindIDCardNo);
}

void frmRemoteCard_QueryCard::CmdTip_Click()
{
    Wait->PicTip->hide();
    Wait->TimerCheck->stop();
    CmdQueryCard->setEnabled(true);
}

void frmRemoteCard_QueryCard::cardAnswered(qint32 sourceWkid, const QString&)
{
    if (!Wait->takeReply(ReadCard)) return;
    // The answer is tested against the chip number asked for; on a fault the window goes back to
    // showing no card.
    if (const QString fault = CheckQueriedCard(*RC, sourceWkid, CurIDCardNo); !fault.isEmpty()) {
        inform(fault);
        Wait->Reset();
        return;
    }
    // The first ten characters of the server time are the day: "2024-05-01 13:20:00" gives
    // "2024-05-01". The question appears only for an expired card, and any answer but yes drops
    // the card.
    if (CardExpired(now_().left(10), RC->C_EndDay)
        && box::MsgBox(QStringLiteral("该卡已过有效期，有效期为：") + DayText(RC->C_EndDay)
                           + QStringLiteral(",是否继续？"),
                       box::vbYesNo | box::vbQuestion, Caption)
               != box::vbYes) {
        Wait->Reset();
        return;
    }
    // Kept because later replies overwrite C_CardNo; recordAnswered compares the two to see
    // whether a record belongs to this card.
    CurCardNo = RC->C_CardNo;
    const std::array<QString, 13> texts = CardPanelTexts(*RC, GetWorkStationName(sourceWkid));
    for (int i = 0; i < 13; ++i) LabCard[i]->setText(texts[i]);

    useList_.clear();
    showHistory();
    Wait->CurOpt = QueryUseList;
    // Records are counted from 1. The total of 1 stands in until the first reply brings the real
    // count.
    NextRecordIndex = 1;
    RecordTotal = 1;
    Wait->SendPendingOpt();
}

void frmRemoteCard_QueryCard::recordAnswered(qint32, const QString&)
{
    if (!Wait->takeReply(QueryUseList)) return;
    // A reply for another card adds nothing and ends the paging.
    if (RC->C_CardNo == CurCardNo) {
        if (!RC->C_Info.isEmpty()) {
            inform(QStringLiteral("未成功读取消费记录，服务器返回的消息：\r\n") + RC->C_Info);
        } else {
            const qint64 index = Money::parse(RC->C_RecordIndex).wholePart();
            const qint64 count = Money::parse(RC->C_RecordCount).wholePart();
            // A reply without a record ends the paging, so that a service
            // answering nothing cannot keep the window asking.
            if (useList_.addReply(*RC)) {
                showHistory();
                if (MoreHistory(index, count, Check1->isChecked())) {
                    ++NextRecordIndex;
                    // Capped to fit the 16-bit member: a count of 40000 becomes 32767, where a
                    // bare cast would give -25536.
                    RecordTotal = qint16(qMin<qint64>(count, 32767));
                    Wait->SendPendingOpt();
                    // Leaves the tip up and the commands disabled for the next record; all other
                    // ways out of an accepted reply go through endPaging.
                    return;
                }
            }
        }
    }
    endPaging();
}

void frmRemoteCard_QueryCard::endPaging()
{
    Wait->PicTip->hide();
    Check1->setEnabled(true);
    CmdQueryCard->setEnabled(true);
}

void frmRemoteCard_QueryCard::Check1_Click()
{
    if (Wait->waiting() || CurCardNo.isEmpty()) return;
    // Only clearing the box fetches more, and only when records are left; ticking it again keeps
    // those already listed.
    if (Check1->isChecked() || NextRecordIndex >= RecordTotal) return;
    // Goes on after the records already held instead of starting over: with 10 listed out of 25,
    // the next one asked for is 11.
    NextRecordIndex = qint16(useList_.size() + 1);
    // Check1 stays off while records are being fetched, as from the start.
    Check1->setEnabled(false);
    Wait->CurOpt = QueryUseList;
    Wait->SendPendingOpt();
}

bool frmRemoteCard_QueryCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::Close) {
        // Stopping the timer ends the wait, so that the panel's filter, which runs next, lets the
        // close through. The reader request is withdrawn with it.
        Wait->TimerCheck->stop();
        Mailbox->StopReadCard();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace cardshare
