/*
 * Shows the commission account of one booking and pays out from it. The constructor takes the
 * booking number from the shared PassValue, builds the widgets and calls Load, which fills them
 * and keeps the account in shown_. Command1_Click hands the typed form together with shown_ to
 * RunGroupPayout and loads again after a payout or a changed account. paid_ carries a completed
 * operation over to done, which reports it through PassValue.
 */
#include "groups/windows/frmGroup_TCPay.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace groups {

// Copied, because done may overwrite PassValue with "OK"; the opener must set the number before
// constructing the dialog.
frmGroup_TCPay::frmGroup_TCPay(QWidget* parent) : QDialog(parent), bookingNo_(PassValue)
{
    setObjectName(QStringLiteral("frmGroup_TCPay"));
    setWindowTitle(PayoutCaption);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMinMaxButtonsHint);

    Label2 = new QLabel(QStringLiteral("0000001团体提成"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont big = Label2->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    Label2->setFont(big);
    Label2->setAlignment(Qt::AlignCenter);

    auto* amounts = new QGridLayout;
    const char* captions[6] = {"应提：", "实提：", "内扣：", "免单：", "已付：", "可付："};
    // Three caption/value pairs a row: i = 4 (已付) gives row 1, caption in column 2, value in
    // column 3.
    for (int i = 0; i < 6; ++i) {
        Label3[i] = new QLabel(QStringLiteral("0.0"), this);
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        Label3[i]->setMinimumWidth(90);
        amounts->addWidget(new QLabel(QString::fromUtf8(captions[i]), this), i / 3, (i % 3) * 2, Qt::AlignRight);
        amounts->addWidget(Label3[i], i / 3, (i % 3) * 2 + 1);
    }

    Text3 = new QPlainTextEdit(QStringLiteral("提成明细表"), this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setReadOnly(true);
    Text3->setFixedHeight(120);

    auto* frame = new QGroupBox(QStringLiteral("支付提成操作栏"), this);
    Text2 = new QLineEdit(frame);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text1 = new QLineEdit(QStringLiteral("0.00"), frame);
    Text1->setObjectName(QStringLiteral("Text1"));
    Combo1 = new QComboBox(frame);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Command1 = new QPushButton(QStringLiteral("支付确认"), frame);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    PressOnEnter(this, {Command1});
    // Load enables it once booking, account and history have been read.
    Command1->setEnabled(false);
    auto* form = new QGridLayout(frame);
    form->addWidget(new QLabel(QStringLiteral("取款人："), frame), 0, 0);
    form->addWidget(Text2, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("支付金额："), frame), 0, 2);
    form->addWidget(Text1, 0, 3);
    form->addWidget(new QLabel(QStringLiteral("支付方式："), frame), 1, 0);
    form->addWidget(Combo1, 1, 1);
    form->addWidget(Command1, 1, 3);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setColumns({grid::gridColumn("取款号", "ID"), grid::gridColumn("取款人", "Payee"),
                          grid::gridColumn("支付金额", "Pay_Money"), grid::gridColumn("支付方式", "PayMentCode"),
                          grid::gridColumn("操作员", "UserCode"),
                          grid::gridColumn("操作时间", "ModiTime", QStringLiteral("yy-mm-dd hh:mm"))});
    TDBGrid1->setMinimumHeight(160);

    auto* root = new QVBoxLayout(this);
    root->addWidget(Label2);
    root->addLayout(amounts);
    root->addWidget(Text3);
    root->addWidget(frame);
    root->addWidget(TDBGrid1);
    setFixedSize(620, 560);

    connect(Command1, &QPushButton::clicked, this, &frmGroup_TCPay::Command1_Click);

    Load();
}

frmGroup_TCPay::~frmGroup_TCPay() = default;

void frmGroup_TCPay::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog object shown a second time must not report the payout of its earlier showing.
    paid_ = false;
}

void frmGroup_TCPay::Load()
{
    db::Database& db = db::AdoConn();
    try {
        const QVector<PayMethod> methods = PayoutMethods(db);
        QVector<QPair<QString, QString>> names;
        Combo1->clear();
        codes_.clear();
        for (const PayMethod& m : methods) {
            Combo1->addItem(m.name);
            // codes_ runs parallel to Combo1: Command1_Click looks the code up by the box's index,
            // so both are cleared and filled together.
            codes_ << m.code;
            names.append({m.code, m.name});
        }
        TDBGrid1->setValueList(QStringLiteral("支付方式"), names, true);
        if (!methods.isEmpty()) Combo1->setCurrentIndex(0);

        const PayoutAccount a = LoadPayoutAccount(db, bookingNo_);
        // On the first load an unknown booking leaves the placeholder texts, and the button
        // disabled by the constructor.
        if (!a.bookingFound) return;
        Label2->setText(a.heading);
        Text2->setText(a.payee);
        // Heading and payee are already set, so a booking without an account is still identified
        // on screen.
        if (!a.accountFound) {
            Command1->setEnabled(false);
            box::MsgBox(NoAccountText, box::vbInformation, windowTitle());
            return;
        }
        shown_ = a;
        // Same order as the captions in the constructor; changing one list means changing the
        // other.
        const Money values[6] = {a.should, a.tc, a.sub, a.free, a.paid, a.payable()};
        for (int i = 0; i < 6; ++i) Label3[i]->setText(values[i].toString());
        // The full payable amount is proposed; the cashier may type another.
        Text1->setText(a.payable().toString());
        // QString::replace edits in place, hence the temporary copy of the const account's text.
        Text3->setPlainText(QString(a.lines).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        TDBGrid1->setRows(PayoutHistory(db, bookingNo_));
        Command1->setEnabled(true);
    } catch (const db::DbError& e) {
        Command1->setEnabled(false);
        box::MsgBox(box::withReason(QStringLiteral("读取提成记录出错，"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

void frmGroup_TCPay::Command1_Click()
{
    const int method = Combo1->currentIndex();
    // With no method chosen the index is -1 and the form carries an empty code.
    const PayoutForm form{Text2->text(), Text1->text(), method >= 0 && method < codes_.size() ? codes_.at(method) : QString()};
    const PayoutResult r = RunGroupPayout(db::AdoConn(), bookingNo_, form, shown_, CurUserCode, windowTitle());
    if (r.outcome == PayoutResult::Done) paid_ = true;
    // Changed reloads the figures without setting paid_; other outcomes keep the typed form as it
    // is.
    if (r.outcome == PayoutResult::Done || r.outcome == PayoutResult::Changed) Load();
}

void frmGroup_TCPay::done(int result)
{
    // OK, Esc and the close button of a QDialog all end in done, and PassValue is set before the
    // base call so the opener finds it when the modal call returns.
    if (paid_) PassValue = QStringLiteral("OK");
    QDialog::done(result);
}

} // namespace groups
