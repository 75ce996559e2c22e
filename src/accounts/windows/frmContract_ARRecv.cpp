/*
 * Collects the ticked charges of one company, paid through the currency split, a card or both.
 * Data flows through list_: LoadARList fills it, showList draws it, gridItemChanged writes ticks
 * back and CalcRecvMoney totals it. Command1_Click gathers the list, card and texts into a
 * CollectionForm and hands Collect its callbacks; tellCollection then reports, resets the form and
 * prints. The picker, card reader and supervisor dialogs answer through shared variables that are
 * cleared before each opening. Receipt printing is a free function because the reversal window and
 * kept commits use it too.
 */
#include "accounts/windows/frmContract_ARRecv.h"

#include "accounts/HandOver.h"
#include "app/windows/frmAffirm.h"
// Against the layers, and so said in the README's table: the collection
// window hosts the checkout's payment split and its card password box.
#include "cards/windows/frmCard_Input_PassWord.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace accounts {

namespace {

// One process-wide target, built on first use with the preview as its destination. A change
// through SetCollectionReceiptTarget holds for later receipts, whichever window prints them.
report::PrintTarget& receiptTarget()
{
    static report::PrintTarget target = [] {
        report::PrintTarget t;
        t.destination = report::Destination::Preview;
        return t;
    }();
    return target;
}

// The workstation's date, for the card check and the collection; the exact time is taken
// separately from the server through GetServerTime.
QDate workstationToday()
{
    return wsclock::now().date();
}

// The reads outside the transaction (the list, the card, the checks) fail
// only with the database: the cashier is told and the window stays as it was.
template <typename Work>
void guarded(Work&& work)
{
    try {
        work();
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("读取数据时出错，原因：\n") + CashierReason(e), box::vbCritical, CollectionCaption);
    }
}

} // namespace

report::PrintTarget SetCollectionReceiptTarget(const report::PrintTarget& target)
{
    // A copy rather than a reference, since the next line overwrites what receiptTarget() refers
    // to.
    const report::PrintTarget old = receiptTarget();
    receiptTarget() = target;
    return old;
}

bool PrintCollectionReceipt(db::Database& db, qint64 id, const QString& breakdown, const QString& caption,
                            const QString& failure)
{
    // Declared outside the try so that the three catches only fill it in and share the one message
    // below.
    QString reason;
    try {
        // Works on a copy: the caption put in as title must not stick to the shared target, or the
        // next window's receipt would carry it.
        report::PrintTarget target = receiptTarget();
        if (target.title.isEmpty()) target.title = caption;
        report::printTemplate(CollectionReceiptFile, CollectionReceiptData(db, id, breakdown), target);
        return true;
    } catch (const report::ReportError& e) {
        reason = e.reason();
    } catch (const db::DbError& e) {
        reason = CashierReason(e);
    } catch (const std::exception& e) {
        reason = CashierReason(e);
    }
    box::MsgBox(failure + QStringLiteral("\n") + reason, box::vbCritical, caption);
    return false;
}

frmContract_ARRecv::frmContract_ARRecv(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(CollectionCaption);
    auto* top = new QVBoxLayout(this);

    auto* company = new QHBoxLayout;
    company->addWidget(new QLabel(QStringLiteral("合约单位"), this));
    TxtContract = new QLineEdit(this);
    TxtContract->setReadOnly(true);
    company->addWidget(TxtContract, 1);
    ComContract = new QPushButton(QStringLiteral("..."), this);
    ComContract->setToolTip(QStringLiteral("更改合约单位"));
    company->addWidget(ComContract);
    company->addWidget(new QLabel(QStringLiteral("收款金额："), this));
    LabRecvMoney = new QLabel(QStringLiteral("0"), this);
    LabRecvMoney->setMinimumWidth(90);
    company->addWidget(LabRecvMoney);
    Check1 = new QCheckBox(QStringLiteral("全选"), this);
    Check1->setEnabled(false);
    company->addWidget(Check1);
    top->addLayout(company);

    TDBGrid1 = new QTableWidget(0, 5, this);
    TDBGrid1->setHorizontalHeaderLabels({QStringLiteral("选择"), QStringLiteral("帐单号"), QStringLiteral("帐单备注"),
                                         QStringLiteral("挂帐金额"), QStringLiteral("挂帐时间")});
    TDBGrid1->verticalHeader()->hide();
    // Row r of the grid stands for list_[r]; sorting would break that match and a tick would land
    // on another charge.
    TDBGrid1->setSortingEnabled(false);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    TDBGrid1->setColumnWidth(0, 50);
    TDBGrid1->setColumnWidth(4, 150);
    top->addWidget(TDBGrid1, 1);

    auto* cardBox = new QGroupBox(QStringLiteral("贵宾卡支付"), this);
    auto* card = new QHBoxLayout(cardBox);
    card->addWidget(new QLabel(QStringLiteral("卡号："), cardBox));
    LabCard = new QLabel(cardBox);
    LabCard->setMinimumWidth(100);
    card->addWidget(LabCard);
    CmdSelCard[0] = new QPushButton(QStringLiteral("选卡"), cardBox);
    CmdSelCard[1] = new QPushButton(QStringLiteral("取消"), cardBox);
    card->addWidget(CmdSelCard[0]);
    card->addWidget(CmdSelCard[1]);
    CmdSelCard[1]->hide();
    card->addWidget(new QLabel(QStringLiteral("卡余额支付："), cardBox));
    TxtCardPay[0] = new QLineEdit(cardBox);
    card->addWidget(TxtCardPay[0]);
    card->addWidget(new QLabel(QStringLiteral("赠送金额支付："), cardBox));
    TxtCardPay[1] = new QLineEdit(cardBox);
    card->addWidget(TxtCardPay[1]);
    // No amounts can be typed until CmdSelCard_Click has accepted a card.
    for (QLineEdit* box : TxtCardPay) {
        box->setEnabled(false);
        box->installEventFilter(this);
    }
    top->addWidget(cardBox);

    MulitiPC_Control1 = new MulitiPC_Control(db::AdoConn(), this);
    MulitiPC_Control1->setMinimumHeight(160);
    MulitiPC_Control1->SetShowAutoCal(true);
    top->addWidget(MulitiPC_Control1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Command1[0] = new QPushButton(QStringLiteral("收款确认"), this);
    Command1[1] = new QPushButton(QStringLiteral("退 出"), this);
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    top->addLayout(buttons);
    resize(760, 560);
    setFixedSize(size());

    PickContract = [this] {
        // Cleared first so that closing the picker without a choice leaves 0, which
        // ComContract_Click takes as no change, and not the previous company.
        SelContractID = 0;
        SelContractName.clear();
        mainwin::OpenTaskWindow(QStringLiteral("frmContract_Select"), windowTitle());
    };
    ReadCard = [this] {
        // The reader leaves its number in PassValue; clearing it keeps an earlier value from
        // passing for a card.
        PassValue.clear();
        if (!mainwin::OpenTaskWindow(QStringLiteral("frmReadCard"), windowTitle())) return QString();
        return PassValue;
    };
    AskPassWord = [](const QString& prompt) { return cards::InputCardPassWord(prompt); };
    Affirm = [this] {
        AffirmUserCode.clear();
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };

    // The clicks that read the database run inside guarded; dropping a card or closing the window
    // reads nothing and goes without it.
    connect(ComContract, &QPushButton::clicked, this, [this] { guarded([this] { ComContract_Click(); }); });
    // Uses clicked, not toggled: LoadARList unticks the box in code, and that must not run
    // Check1_Click.
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });
    connect(CmdSelCard[0], &QPushButton::clicked, this, [this] { guarded([this] { CmdSelCard_Click(0); }); });
    connect(CmdSelCard[1], &QPushButton::clicked, this, [this] { CmdSelCard_Click(1); });
    connect(Command1[0], &QPushButton::clicked, this, [this] { guarded([this] { Command1_Click(0); }); });
    connect(Command1[1], &QPushButton::clicked, this, [this] { Command1_Click(1); });
    connect(TDBGrid1, &QTableWidget::cellChanged, this, [this](int r, int c) { gridItemChanged(r, c); });
    connect(MulitiPC_Control1, &MulitiPC_Control::ChangeValue, this, [this](Money) {
        MulitiPC_Control1->SetTipTxt(QStringLiteral("本位币合计：") + splitTotal().toString());
    });
    // The answer goes back through the reference, so the slot must finish before the emit returns;
    // a queued call would come too late.
    connect(
        MulitiPC_Control1, &MulitiPC_Control::AutoCal, this,
        [this](Money& left) {
            // What the split still has to cover: with 500 to collect, 120 from the card's balance
            // and 30 from its gift money, left becomes 350.
            left = Money::typed(LabRecvMoney->text()) - Money::typed(TxtCardPay[0]->text()) -
                   Money::typed(TxtCardPay[1]->text());
        },
        Qt::DirectConnection);

    // The station and the user are set before TdbOnInit and TdbLoad, so both run with them in
    // place.
    MulitiPC_Control1->C_Computer_Name = PCName;
    MulitiPC_Control1->C_UserCode = CurUserCode;
    MulitiPC_Control1->TdbOnInit();
    MulitiPC_Control1->TdbLoad();
}

bool frmContract_ARRecv::eventFilter(QObject* watched, QEvent* event)
{
    // An amount box selects its whole text when it gets the focus.
    for (QLineEdit* box : TxtCardPay)
        if (watched == box && event->type() == QEvent::FocusIn) SelectAllOnceFocused(box);
    return QDialog::eventFilter(watched, event);
}

Money frmContract_ARRecv::splitTotal()
{
    return MulitiPC_Control1->CaluExchangeMoney(false);
}

void frmContract_ARRecv::ComContract_Click()
{
    if (PickContract) PickContract();
    if (SelContractID <= 0) return;
    contractId_ = SelContractID;
    TxtContract->setText(SelContractName);
    LoadARList();
}

void frmContract_ARRecv::LoadARList()
{
    LabRecvMoney->setText(QStringLiteral("0"));
    // The qualifier reaches the free function; unqualified, the name would mean this member.
    list_ = accounts::LoadARList(db::AdoConn(), contractId_);
    // The charges come unticked: so does 全选.
    Check1->setChecked(false);
    Check1->setEnabled(!list_.isEmpty());
    showList();
}

void frmContract_ARRecv::showList()
{
    // setItem raises cellChanged for the cells it fills; the flag makes gridItemChanged ignore
    // them, so drawing neither writes to list_ nor recalculates.
    filling_ = true;
    TDBGrid1->setRowCount(list_.size());
    for (int r = 0; r < list_.size(); ++r) {
        const OpenCharge& c = list_.at(r);
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tick->setCheckState(c.ticked ? Qt::Checked : Qt::Unchecked);
        TDBGrid1->setItem(r, 0, tick);
        const QString cells[] = {c.billCode, c.billRemark, c.arMoney.toString(), c.arTime};
        // cells[k] goes to column k + 1, after the tick; k == 2 is the amount, shown in column 3.
        for (int k = 0; k < 4; ++k) {
            auto* item = new QTableWidgetItem(cells[k]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (k == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            TDBGrid1->setItem(r, k + 1, item);
        }
    }
    filling_ = false;
}

void frmContract_ARRecv::gridItemChanged(int row, int column)
{
    // Only a change in the tick column made outside showList counts; the row bound protects the
    // index into list_.
    if (filling_ || column != 0 || row < 0 || row >= list_.size()) return;
    list_[row].ticked = TDBGrid1->item(row, 0)->checkState() == Qt::Checked;
    CalcRecvMoney();
}

void frmContract_ARRecv::setTicked(int row, bool ticked)
{
    // list_ is not written here: the changed state raises cellChanged, and gridItemChanged updates
    // the list and the total.
    TDBGrid1->item(row, 0)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void frmContract_ARRecv::CalcRecvMoney()
{
    LabRecvMoney->setText(TickedTotal(list_).toString());
}

void frmContract_ARRecv::Check1_Click()
{
    const bool on = Check1->isChecked();
    // Written to list_ first because showList redraws from it; filling_ mutes the redraw, so the
    // total is calculated once at the end.
    for (OpenCharge& c : list_) c.ticked = on;
    showList();
    if (!list_.isEmpty()) TDBGrid1->setCurrentCell(0, 0);
    CalcRecvMoney();
}

// Index 1 drops the card, which tellCollection also uses to clear the form; index 0 chooses one. A
// cancelled reader or a refused check returns before anything on the form changes, so an earlier
// card stays in place.
void frmContract_ARRecv::CmdSelCard_Click(int index)
{
    if (index == 1) {
        LabCard->clear();
        CmdSelCard[1]->hide();
        for (QLineEdit* box : TxtCardPay) {
            box->clear();
            box->setEnabled(false);
        }
        return;
    }
    const QString number = ReadCard ? ReadCard() : QString();
    if (number.isEmpty()) return;
    const std::optional<CollectionCard> card =
        CheckCollectionCard(db::AdoConn(), number, workstationToday(), AskPassWord);
    if (!card) return;
    LabCard->setText(card->cardNo);
    CmdSelCard[1]->show();
    for (QLineEdit* box : TxtCardPay) box->setEnabled(true);
    // The proposal takes in the total and what the split already holds; a box is written only when
    // a value comes back for it.
    const CardPrefill fill = PrefillCardAmounts(Money::typed(LabRecvMoney->text()), splitTotal(), *card);
    if (fill.fromBalance) TxtCardPay[0]->setText(fill.fromBalance->toString());
    if (fill.fromGift) TxtCardPay[1]->setText(fill.fromGift->toString());
}

void frmContract_ARRecv::Command1_Click(int index)
{
    if (index == 1) {
        close();
        return;
    }
    db::Database& db = db::AdoConn();
    // Comes before CheckData and splitTotal, which are handed to Collect below, so both work on
    // the refreshed split.
    MulitiPC_Control1->TDBRefresh();
    CollectionForm form;
    form.contractId = contractId_;
    form.contractName = TxtContract->text();
    // The whole list goes along, unticked charges included; the ticked flag tells them apart.
    form.charges = list_;
    form.cardNo = LabCard->text();
    form.cardPayText[0] = TxtCardPay[0]->text();
    form.cardPayText[1] = TxtCardPay[1]->text();
    form.cashier = CurUserCode;
    form.computerName = PCName;
    CollectionDialogs dialogs;
    dialogs.checkData = [this] { return MulitiPC_Control1->CheckData(); };
    // A function, not a value: Collect gets the total as it stands when it asks.
    dialogs.splitTotal = [this] { return splitTotal(); };
    dialogs.affirm = Affirm;
    const std::optional<CollectionResult> done =
        Collect(db, form, dialogs, workstationToday(), [] { return GetServerTime(); });
    if (done) tellCollection(*done);
}

void frmContract_ARRecv::tellCollection(const CollectionResult& done)
{
    // One not known was told and kept by Collect.
    if (done.outcomeUnknown) return;
    if (!done.ok) {
        // A result marked changed shows its reason alone as information; other failures get the
        // error wording and the critical icon.
        if (done.changed)
            box::MsgBox(done.reason, box::vbInformation, CollectionCaption);
        else
            box::MsgBox(QStringLiteral("处理时出错，未能完成操作，原因：\n") + done.reason, box::vbCritical,
                        CollectionCaption);
        return;
    }
    db::Database& db = db::AdoConn();
    box::MsgBox(QStringLiteral("挂帐收款操作完成"), box::vbInformation, CollectionCaption);
    // A fresh form: the card and the amounts were this collection's; the
    // next one presents its own card and enters its own split.
    CmdSelCard_Click(1);
    LoadARList();
    // The collection is already done, so a failure to clear the split is told here and must not
    // stop the receipt.
    try {
        MulitiPC_Control1->TdbLoadAfresh();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("清空付款方式及币种分配表时出错，"), CashierReason(e)), box::vbCritical,
                    CollectionCaption);
    }
    // Printed last, from the ID and the breakdown in done, since the form and its split have been
    // reset by now.
    PrintCollectionReceipt(db, done.id, done.breakdown, CollectionCaption, QStringLiteral("打印报表时出错，原因："));
}

void frmContract_ARRecv::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmContract_ARRecv"), [] {
        frmContract_ARRecv window(ui::ownerWindow());
        window.exec();
    });
}

} // namespace accounts
