#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;

namespace ui { class OwnerButton; }

namespace mobilepay {

// "设置商户支付信息": the administrator's editor of the merchant settings of
// WeChat (kind 1) and Alipay (kind 2), one MobilePay_ClientSet row per kind.
// Opens on WeChat; choosing the other kind drops unsaved edits.
class frmMobilePay_SetClient : public QDialog {
    Q_OBJECT
public:
    explicit frmMobilePay_SetClient(QWidget* parent = nullptr);

    ui::OwnerButton* CmdPayType[3] = {}; // [1] WeChat, [2] Alipay
    QLineEdit* TxtClientName = nullptr;
    QLineEdit* TxtSubject = nullptr;
    QLineEdit* TxtSecretKey = nullptr;
    QComboBox* ComPayment = nullptr;
    ui::OwnerButton* CmdOK[3] = {};      // [0] 保 存, [1] 退 出, [2] 删除设置

    int CurrentKind() const { return kind_; }
    // MobilePay_ClientSet.PayType of the current kind.
    QString KindText() const;

    void CmdPayType_Click(int index);
    void CmdOK_Click(int index);

private:
    void loadPayments();
    void reloadKind();
    void save();
    void deleteSettings();
    QString refusal() const;

    int kind_ = 0;
    QStringList codes_; // PayMents codes, one per ComPayment item
};

// Registers "frmMobilePay_SetClient", shown modally.
void RegisterSetClientWindow();

} // namespace mobilepay
