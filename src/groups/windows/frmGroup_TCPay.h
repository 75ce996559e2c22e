#pragma once

#include "groups/GroupPayout.h"
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace groups {

// "支付团体提成": pays a booking's guide commission out or takes a payout back
// (GroupPayout.h), with the account, the commission lines and the history of
// payouts. Opened modally by the commission list with the booking number in
// PassValue; leaves "OK" there when it closes after a committed operation.
class frmGroup_TCPay : public QDialog {
    Q_OBJECT
public:
    explicit frmGroup_TCPay(QWidget* parent = nullptr);
    ~frmGroup_TCPay() override;

    QLabel* Label2 = nullptr;           // heading
    QLabel* Label3[6] = {};             // 应提, 实提, 内扣, 免单, 已付, 可付
    QPlainTextEdit* Text3 = nullptr;    // the commission lines
    QLineEdit* Text2 = nullptr;         // 取款人
    QLineEdit* Text1 = nullptr;         // 支付金额
    QComboBox* Combo1 = nullptr;        // 支付方式
    QPushButton* Command1 = nullptr;    // 支付确认
    grid::DataGrid* TDBGrid1 = nullptr;

    const QString& bookingNo() const { return bookingNo_; }
    bool paid() const { return paid_; }
    // The payment-method codes in the order of the method box.
    const QStringList& methodCodes() const { return codes_; }

    void Load();
    void Command1_Click();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString bookingNo_;
    QStringList codes_;
    PayoutAccount shown_;
    bool paid_ = false;
};

} // namespace groups
