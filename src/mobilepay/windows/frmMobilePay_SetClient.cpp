/*
 * Builds the dialog that edits the merchant settings of one payment kind at a time; kind_ decides
 * which row is loaded, saved or deleted. The constructor fills the payment list first and then
 * selects kind 1, since showing a row looks its payment code up in codes_. A save cleans the
 * texts, passes refusal() and asks the user before it writes; a delete asks, deletes and then
 * reloads the form. Database work runs inside guarded(), so a database error ends that command
 * with a message.
 */
#include "mobilepay/windows/frmMobilePay_SetClient.h"

#include "core/Failures.h"
#include "mainwin/TaskWindows.h"
#include "mobilepay/MerchantSettings.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerButton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace mobilepay {

namespace {

const QString Caption = QStringLiteral("设置商户支付信息");

// Stored colours (0x00BBGGRR).
constexpr quint32 White = 0x00FFFFFFu;
constexpr quint32 LightRed = 0x00C0C0FFu;  // RGB(255, 192, 192)
constexpr quint32 Steel = 0x00E1D6D5u;     // RGB(213, 214, 225)

void inform(const QString& text)
{
    box::MsgBox(text, box::vbInformation, Caption);
}

// A command's database error is told, with its reason, and ends the command.
template <typename Fn>
void guarded(Fn&& fn)
{
    // Only DbError is caught here; any other exception passes on to the caller.
    try {
        fn();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("操作失败。"), CashierReason(e)), box::vbCritical, Caption);
    }
}

ui::OwnerButton* button(QWidget* parent, const QString& caption, int style, int scheme, quint32 back, QSize size)
{
    auto* b = ui::PlacedOwnerButton(parent, caption, style, scheme, back);
    b->setFixedSize(size);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The columns' widths: a longer value is refused rather than cut, since a
// cut name or key would only fail at the gateway later.
struct Field {
    QLineEdit* box;
    const char* name;
    // Compared with QString::size(), which counts UTF-16 units: with a width of 100, a text of 100
    // passes and one of 101 is refused.
    int width;
};

} // namespace

frmMobilePay_SetClient::frmMobilePay_SetClient(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMobilePay_SetClient"));
    setWindowTitle(Caption);

    // Slot 0 stays null so that the index equals the kind; a loop over this array has to start at
    // 1.
    CmdPayType[1] = button(this, QStringLiteral("微信支付商户设置"), 8, 3, White, {180, 36});
    CmdPayType[2] = button(this, QStringLiteral("支付宝支付商户设置"), 8, 3, White, {180, 36});
    TxtClientName = new QLineEdit(this);
    TxtSubject = new QLineEdit(this);
    TxtSecretKey = new QLineEdit(this);
    ComPayment = new QComboBox(this);
    CmdOK[0] = button(this, QStringLiteral("保 存"), 9, 2, Steel, {100, 34});
    CmdOK[1] = button(this, QStringLiteral("退 出"), 9, 2, Steel, {100, 34});
    CmdOK[2] = button(this, QStringLiteral("删除设置"), 9, 3, LightRed, {100, 34});
    for (QWidget* w : {static_cast<QWidget*>(TxtClientName), static_cast<QWidget*>(TxtSubject),
                       static_cast<QWidget*>(TxtSecretKey), static_cast<QWidget*>(ComPayment)})
        w->setMinimumWidth(300);

    auto* kinds = new QHBoxLayout;
    kinds->addWidget(CmdPayType[1]);
    kinds->addWidget(CmdPayType[2]);
    kinds->addStretch();
    auto* fields = new QGridLayout;
    const std::pair<const char*, QWidget*> rows[] = {
        {"商户名称", TxtClientName}, {"支付名称", TxtSubject}, {"支付密钥", TxtSecretKey}, {"付款方式", ComPayment}};
    int r = 0;
    for (const auto& [label, w] : rows) {
        fields->addWidget(new QLabel(QString::fromUtf8(label) + QStringLiteral("："), this), r, 0, Qt::AlignRight);
        fields->addWidget(w, r++, 1);
    }
    auto* commands = new QHBoxLayout;
    commands->addWidget(CmdOK[2]);
    commands->addStretch();
    commands->addWidget(CmdOK[0]);
    commands->addWidget(CmdOK[1]);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(14);
    layout->addLayout(kinds);
    layout->addLayout(fields);
    layout->addLayout(commands);

    for (int k : {1, 2}) connect(CmdPayType[k], &ui::OwnerButton::Click, this, [this, k] { CmdPayType_Click(k); });
    for (int k : {0, 1, 2}) connect(CmdOK[k], &ui::OwnerButton::Click, this, [this, k] { CmdOK_Click(k); });

    guarded([this] {
        loadPayments();
        // Kind 0 matches neither button, so the click below is not taken for a repeat of the
        // current kind and does load its row.
        kind_ = 0;
        CmdPayType_Click(1);
    });
}

QString frmMobilePay_SetClient::KindText() const
{
    return kind_ == 1 ? WeChatPayType : AliPayType;
}

void frmMobilePay_SetClient::loadPayments()
{
    // The list and codes_ are cleared and filled in step, so item i of ComPayment has its code at
    // codes_[i]. Sorting or filtering one alone would save the wrong code.
    ComPayment->clear();
    codes_.clear();
    for (const PaymentChoice& c : MerchantPaymentChoices(db::AdoConn())) {
        ComPayment->addItem(c.text);
        codes_ << c.code;
    }
    // A combo box selects the first item added to it while empty, which would pass for a choice
    // the user never made.
    ComPayment->setCurrentIndex(-1);
}

void frmMobilePay_SetClient::CmdPayType_Click(int index)
{
    if (index != 1 && index != 2) return;
    CmdPayType[1]->setBackColor(index == 1 ? LightRed : White);
    CmdPayType[2]->setBackColor(index == 2 ? LightRed : White);
    if (index == kind_) return; // the edits on screen stay
    // Set before the reload, because reloadKind() picks its row through KindText(), which reads
    // kind_.
    kind_ = index;
    guarded([this] { reloadKind(); });
}

void frmMobilePay_SetClient::reloadKind()
{
    // Cleared before the read, so a kind with no row shows an empty form. Otherwise the other
    // kind's values would stay on screen and could be saved under this one.
    TxtClientName->clear();
    TxtSubject->clear();
    TxtSecretKey->clear();
    ComPayment->setCurrentIndex(-1);
    const std::optional<MerchantSettings> row = ReadMerchantRow(db::AdoConn(), KindText());
    if (!row) return;
    TxtClientName->setText(row->clientName);
    TxtSubject->setText(row->subject);
    TxtSecretKey->setText(row->secretKey);
    // A stored code missing from the list makes indexOf() return -1, which selects nothing, and
    // refusal() then demands a payment before the next save.
    if (!row->paymentCode.isEmpty()) ComPayment->setCurrentIndex(codes_.indexOf(row->paymentCode));
}

void frmMobilePay_SetClient::CmdOK_Click(int index)
{
    switch (index) {
    case 0: guarded([this] { save(); }); break;
    case 1: close(); break;
    case 2: guarded([this] { deleteSettings(); }); break;
    default: break;
    }
}

// Returns the first reason not to save, or an empty string when there is none. Empty fields come
// first, then the payment choice and its name, then the lengths, so each attempt shows one
// message.
QString frmMobilePay_SetClient::refusal() const
{
    const Field fields[] = {{TxtClientName, "商户名称", 100}, {TxtSubject, "支付名称", 100}, {TxtSecretKey, "支付密钥", 200}};
    for (const Field& f : fields)
        if (f.box->text().isEmpty()) return QString::fromUtf8(f.name) + QStringLiteral("不能为空");
    const int at = ComPayment->currentIndex();
    // This also protects save(), which uses the same index in codes_.at() without checking it
    // again.
    if (at < 0 || at >= codes_.size()) return QStringLiteral("请选择付款方式");
    // Keeps a payment meant for one kind from being stored under the other.
    if (!ComPayment->itemText(at).contains(KindText()))
        return QStringLiteral("付款方式名称必须包括有“%1”").arg(KindText());
    for (const Field& f : fields)
        if (f.box->text().size() > f.width)
            return QStringLiteral("%1不能超过%2个字符").arg(QString::fromUtf8(f.name)).arg(f.width);
    return {};
}

void frmMobilePay_SetClient::save()
{
    // Cleaned before the checks, so a value of line breaks alone is empty.
    for (QLineEdit* b : {TxtClientName, TxtSubject, TxtSecretKey}) b->setText(CleanMerchantText(b->text()));
    if (const QString refused = refusal(); !refused.isEmpty()) {
        inform(refused);
        return;
    }
    if (box::MsgBox(QStringLiteral("是否保存？"), box::vbYesNo | box::vbQuestion, Caption) != box::vbYes) return;
    SaveMerchantSettings(db::AdoConn(), KindText(),
                         {TxtClientName->text(), TxtSubject->text(), TxtSecretKey->text(),
                          codes_.at(ComPayment->currentIndex())});
    inform(QStringLiteral("保存成功"));
}

void frmMobilePay_SetClient::deleteSettings()
{
    // The second button, No, is the default, so pressing Enter at once deletes nothing.
    if (box::MsgBox(QStringLiteral("是否要删除该设置？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, Caption)
        != box::vbYes)
        return;
    DeleteMerchantSettings(db::AdoConn(), KindText());
    reloadKind();
    inform(QStringLiteral("已成功删除！"));
}

void RegisterSetClientWindow()
{
    // Each opening builds a new window on the stack, so the settings are read afresh, and exec()
    // holds the caller until it is closed.
    mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay_SetClient"), [] {
        frmMobilePay_SetClient w;
        w.exec();
    });
}

} // namespace mobilepay
