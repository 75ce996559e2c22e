/*
 * Runs the coupon sale dialog, from choosing numbers to telling the cashier the result. A typed
 * range goes into list_, which List1 mirrors; the first range loads the templates of its type, and
 * ShowSellMoney then works out summary_ from the list and the chosen template. CmdOK_Click builds
 * the request from these and passes it to ConfirmSale with a callback that asks the cashier and
 * checks the payment. tellSale reports the result and clears the window after a completed sale.
 * Whatever changes the list or the template must run ShowSellMoney again, because confirmation
 * takes the amount from summary_.
 */
#include "coupons/windows/frmCoupon_Sell.h"

#include "app/AppIdentity.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace coupons {

const QString frmCoupon_Sell::Caption = QStringLiteral("优惠券出售");

namespace {
// The same wording as the ChangeValue handler builds, with a total of zero.
const QString TipZero = QStringLiteral("兑换本位币金额合计：0");
}

frmCoupon_Sell::frmCoupon_Sell(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCoupon_Sell"));
    setWindowTitle(Caption);
    // Kept once for two uses that must agree: the split grid gets it below, and the request
    // carries it as the key of the split's rows.
    ComputerName = ReadComputerName();

    Frame1 = new QGroupBox(QStringLiteral("号码选择"), this);
    Frame2 = new QGroupBox(QStringLiteral("收款操作"), this);
    for (int i = 0; i < 2; ++i) {
        Text1[i] = new QLineEdit(Frame1);
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        Text1[i]->setMaxLength(MaxNumberLength);
        // `i` is captured by value, so each box reports its own index to the shared handler.
        connect(Text1[i], &QLineEdit::returnPressed, this, [this, i] { Text1_KeyDown(i); });
    }
    CmdSelectNo = new QPushButton(QStringLiteral("确认号码选择"), Frame1);
    Check1 = new QCheckBox(QStringLiteral("清空已选号码"), Frame1);
    List1 = new QListWidget(Frame1);
    List1->setObjectName(QStringLiteral("List1"));
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Text2 = new QPlainTextEdit(this);
    Text2->setReadOnly(true);
    LabSellCount = new QLabel(Frame2);
    LabRecvMoney = new QLabel(Frame2);
    QFont big = font();
    big.setPointSize(14);
    big.setBold(true);
    LabSellCount->setFont(big);
    LabRecvMoney->setFont(big);
    Combo2[0] = new QComboBox(Frame2);
    Combo2[0]->setObjectName(QStringLiteral("Combo2_0"));
    Check2 = new QCheckBox(QStringLiteral("使用多种付款方式"), Frame2);
    MulitiPC_Control1 = new MulitiPC_Control(db::AdoConn(), Frame2);
    MulitiPC_Control1->setObjectName(QStringLiteral("MulitiPC_Control1"));
    MulitiPC_Control1->hide();
    MulitiPC_Control1->SetShowAutoCal(false);
    MulitiPC_Control1->setMinimumHeight(160);
    CmdOK = new QPushButton(QStringLiteral("确认出售"), Frame2);
    for (QPushButton* b : {CmdSelectNo, CmdOK}) b->setAutoDefault(false);
    PressOnEnter(this, {CmdSelectNo, CmdOK});

    auto* numbers = new QGridLayout(Frame1);
    numbers->addWidget(new QLabel(QStringLiteral("起始号码"), Frame1), 0, 0);
    numbers->addWidget(Text1[0], 0, 1);
    numbers->addWidget(new QLabel(QStringLiteral("结束号码/张数"), Frame1), 1, 0);
    numbers->addWidget(Text1[1], 1, 1);
    numbers->addWidget(CmdSelectNo, 2, 1);
    numbers->addWidget(new QLabel(QStringLiteral("已选号码列表"), Frame1), 3, 0);
    numbers->addWidget(Check1, 3, 1);
    numbers->addWidget(List1, 4, 0, 1, 2);

    auto* pay = new QGridLayout(Frame2);
    pay->addWidget(new QLabel(QStringLiteral("出售张数"), Frame2), 0, 0);
    pay->addWidget(LabSellCount, 0, 1);
    pay->addWidget(new QLabel(QStringLiteral("付款金额"), Frame2), 1, 0);
    pay->addWidget(LabRecvMoney, 1, 1);
    pay->addWidget(new QLabel(QStringLiteral("付款方式"), Frame2), 2, 0);
    pay->addWidget(Combo2[0], 2, 1);
    pay->addWidget(Check2, 3, 1);
    // The button follows the grid when it shows, the method list otherwise.
    pay->addWidget(MulitiPC_Control1, 4, 0, 1, 2);
    pay->addWidget(CmdOK, 5, 1);
    pay->setRowStretch(6, 1);

    auto* right = new QVBoxLayout;
    auto* templ = new QHBoxLayout;
    templ->addWidget(new QLabel(QStringLiteral("使用销售模板"), this));
    templ->addWidget(Combo1, 1);
    right->addLayout(templ);
    right->addWidget(Text2);
    right->addWidget(Frame2, 1);
    auto* all = new QHBoxLayout(this);
    all->addWidget(Frame1);
    all->addLayout(right, 1);
    resize(760, 520);

    connect(CmdSelectNo, &QPushButton::clicked, this, [this] { CmdSelectNo_Click(); });
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });
    connect(Check2, &QCheckBox::clicked, this, [this] { Check2_Click(); });
    // activated fires only when the user picks an entry, so filling Combo1 or setting its index
    // from code does not start a calculation.
    connect(Combo1, &QComboBox::activated, this, [this] { ShowSellMoney(); });
    connect(CmdOK, &QPushButton::clicked, this, [this] { CmdOK_Click(); });
    connect(MulitiPC_Control1, &MulitiPC_Control::ChangeValue, this, [this](Money total) {
        MulitiPC_Control1->SetTipTxt(QStringLiteral("兑换本位币金额合计：") + total.toString());
    });

    try {
        for (const PayMentChoice& p : HomeCurrencyPayMents(db::AdoConn())) {
            Combo2[0]->addItem(p.text);
            // Codes and entries are added in step: the index in Combo2[0] is also the index in
            // PayMentCodes, which confirmation relies on.
            PayMentCodes << p.code;
        }
        if (Combo2[0]->count() > 0) Combo2[0]->setCurrentIndex(0);
        clearTemplates();
        MulitiPC_Control1->TdbOnInit();
        MulitiPC_Control1->C_UserCode = CurUserCode;
        MulitiPC_Control1->C_Computer_Name = ComputerName;
        MulitiPC_Control1->TdbLoad();
    } catch (const db::DbError& e) {
        sayFailed(CashierReason(e));
    }
    // Set after the load, so it stands whether or not the load succeeded and replaces a tip set
    // during it.
    MulitiPC_Control1->SetTipTxt(TipZero);
}

void frmCoupon_Sell::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCoupon_Sell"), [] {
        frmCoupon_Sell w(ui::ownerWindow());
        w.exec();
    });
}

void frmCoupon_Sell::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Text1[0]->setFocus();
}

void frmCoupon_Sell::info(const QString& text)
{
    box::MsgBox(text, box::vbInformation, Caption);
}

void frmCoupon_Sell::sayFailed(const QString& reason)
{
    box::MsgBox(box::withReason(QStringLiteral("操作时出错，"), u'\n' + reason), box::vbCritical, Caption);
}

// Enter in the start box moves on to the end box, and Enter in the end box adds the range. An
// empty box ignores the key; the select button has no such test and leaves empty text to addRange.
void frmCoupon_Sell::Text1_KeyDown(int index)
{
    const QString text = Text1[index]->text();
    if (text.isEmpty()) return;
    if (!IsAllDigits(text)) {
        info(QStringLiteral("号码必须要为数字格式"));
        return;
    }
    if (index == 0) Text1[1]->setFocus();
    else CmdSelectNo_Click();
}

void frmCoupon_Sell::CmdSelectNo_Click()
{
    // addRange appends at the end, so the old size marks where the new numbers begin: with 5
    // listed and 3 added, mid(5) is exactly those 3.
    const int before = list_.size();
    CouponSaleList::AddResult r;
    try {
        r = list_.addRange(db::AdoConn(), Text1[0]->text(), Text1[1]->text());
    } catch (const db::DbError& e) {
        sayFailed(CashierReason(e));
        return;
    }
    if (!r.added) {
        // After a refusal the list and the typed text stay as they were, and the focus goes to the
        // box at fault, if one is named.
        info(r.message);
        QLineEdit* box = r.focus == CouponSaleList::Focus::Start ? Text1[0]
                         : r.focus == CouponSaleList::Focus::End ? Text1[1] : nullptr;
        if (box) {
            box->setFocus();
            if (r.selectText) box->selectAll();
        }
        return;
    }
    List1->addItems(list_.numbers().mid(before));
    // The range is already in the list at this point. An error here is told, but the boxes are
    // still cleared, since adding the same range again would be refused.
    try {
        // The list holds one type only, so its first number stands for all. A loaded Combo1 has at
        // least the "no template" entry; a count of 0 means nothing was loaded or the type has no
        // templates, and the next range asks again.
        if (Combo1->count() == 0) LoadSellTemplates(GetCouponState(db::AdoConn(), list_.numbers().first()));
        ShowSellMoney();
    } catch (const db::DbError& e) {
        sayFailed(CashierReason(e));
    }
    Text1[0]->clear();
    Text1[1]->clear();
    Text1[0]->setFocus();
}

void frmCoupon_Sell::LoadSellTemplates(int type)
{
    Combo1->clear();
    Templates.clear();
    Combo1->setEnabled(true);
    // The qualifier is needed because this member hides the namespace function of the same name;
    // ShowSellMoney below has the same case.
    const QList<SellTemplate> all = coupons::LoadSellTemplates(db::AdoConn(), type);
    if (all.isEmpty()) return;
    Templates = all;
    // Entry 0 means no template, so entry i stands for Templates[i - 1]: two templates make three
    // entries.
    Combo1->addItem(QStringLiteral("不使用模板"));
    for (const SellTemplate& t : all) Combo1->addItem(t.name);
    Combo1->setCurrentIndex(0);
}

void frmCoupon_Sell::clearTemplates()
{
    Combo1->clear();
    Templates.clear();
    Combo1->setEnabled(false);
}

void frmCoupon_Sell::ShowSellMoney()
{
    const int i = Combo1->currentIndex();
    // The pointer leads into Templates and is used only within this call; it must not be kept, as
    // loading or clearing the templates would leave it dangling.
    const SellTemplate* chosen = i > 0 && i <= Templates.size() ? &Templates[i - 1] : nullptr;
    Text2->clear();
    LabRecvMoney->clear();
    LabSellCount->clear();
    // The old figures go before the query runs, so a database error cannot leave the previous
    // amount on show.
    summary_ = {};
    const bool any = !list_.isEmpty();
    CmdOK->setEnabled(any);
    Frame2->setEnabled(any);
    // With an empty list the payment part stays disabled and the database is not asked.
    if (!any) return;
    summary_ = coupons::ShowSellMoney(db::AdoConn(), list_.numbers(), chosen);
    Text2->setPlainText(summary_.text);
    LabSellCount->setText(QString::number(summary_.count));
    LabRecvMoney->setText(summary_.amountText());
}

void frmCoupon_Sell::clearList()
{
    list_.clear();
    List1->clear();
    // Emptying Combo1 lets the next range load the templates of its own type, which may differ. It
    // comes before ShowSellMoney, which reads the combo.
    clearTemplates();
    ShowSellMoney();
}

void frmCoupon_Sell::Check1_Click()
{
    if (Check1->isChecked() &&
        box::MsgBox(QStringLiteral("是否要清空已选号码列表？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2,
                    Caption) == box::vbYes) {
        try {
            clearList();
        } catch (const db::DbError& e) {
            sayFailed(CashierReason(e));
        }
    }
    // The box serves as a button: whatever the answer, it returns to unchecked. setChecked does
    // not emit clicked, so this handler is not entered again.
    Check1->setChecked(false);
}

void frmCoupon_Sell::Check2_Click()
{
    // Only the display changes here; confirmation reads the box again to decide how the sale is
    // paid.
    const bool split = Check2->isChecked();
    MulitiPC_Control1->setVisible(split);
    Combo2[0]->setEnabled(!split);
}

void frmCoupon_Sell::CmdOK_Click()
{
    // The constructor does not run ShowSellMoney, so the button starts enabled and an empty list
    // has to be caught here too.
    if (list_.isEmpty()) return info(QStringLiteral("必须选择出售号码方可确认"));
    // With a template of 5 coupons a set, 12 numbers have no amount and stop here, while 10 make
    // two sets.
    if (Combo1->currentIndex() > 0 && !summary_.amount)
        return info(QStringLiteral("选择以模板方式出售时，出售的优惠券张数必须是模板设置张数的倍数！"));
    SaleRequest req;
    req.numbers = list_.numbers();
    req.amount = summary_.amount.value_or(Money());
    req.cashier = CurUserCode;
    req.computer = ComputerName;
    const int t = Combo1->currentIndex();
    if (t > 0 && t <= Templates.size()) req.templateName = Templates[t - 1].name;
    // Asked once no earlier sale of these numbers stands in the way.
    const auto confirm = [this](SaleRequest& r) {
        if (box::MsgBox(QStringLiteral("是否确认出售优惠券？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2,
                        Caption) != box::vbYes)
            return false;
        r.split = Check2->isChecked();
        if (r.split) {
            if (!MulitiPC_Control1->CheckData()) {
                box::MsgBox(QStringLiteral("以多种付款方式及币种付款时，发现“付款方式及币种分配表有误，请退出后重来！"),
                            box::vbCritical, Caption);
                return false;
            }
            // The split must match the amount exactly: for 100 due, rows worth 60 and 40 pass, and
            // 60 and 30 are refused.
            if (MulitiPC_Control1->CaluExchangeMoney(false) != r.amount) {
                info(QStringLiteral("以多种付款及币种付款时，合计的本位币金额一定要等于收款金额！"));
                return false;
            }
        } else {
            const int p = Combo2[0]->currentIndex();
            // The index is -1 when no payment method was loaded.
            if (p < 0 || p >= PayMentCodes.size()) {
                info(QStringLiteral("请选择收款方式"));
                return false;
            }
            r.payMentCode = PayMentCodes.at(p);
        }
        return true;
    };

    std::optional<SaleResult> res;
    try {
        // ConfirmSale takes the request by value, so the callback fills in the payment on its copy
        // and `req` keeps none of it. An empty result means the sale did not run, and the window
        // stays as it is for correction.
        res = ConfirmSale(db::AdoConn(), req, Caption, confirm);
    } catch (const db::DbError& e) {
        return sayFailed(CashierReason(e));
    }
    if (res) tellSale(*res);
}

void frmCoupon_Sell::tellSale(const SaleResult& res)
{
    // One not known was told and kept by ConfirmSale.
    if (res.outcomeUnknown) return;
    if (!res.done) {
        // `failed` marks a rolled-back transaction, shown as an error; otherwise the message is a
        // plain refusal. The chosen numbers stay listed in both cases.
        if (res.failed) sayFailed(res.message);
        else info(res.message);
        return;
    }
    try {
        clearList();
        MulitiPC_Control1->TdbLoad();
    } catch (const db::DbError&) {
        // The sale is committed; the window only tidies up for the next one.
    }
    MulitiPC_Control1->SetTipTxt(TipZero);
    // Told even when the tidying above failed, because the sale itself has gone through.
    info(QStringLiteral("出售操作完成"));
}

} // namespace coupons
