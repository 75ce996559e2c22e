#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolBar;

namespace coupons {

// "优惠券管理": looks one coupon up by its number and shows its state and gift
// items as text (CouponLookUp.h); its toolbar opens the coupon sale and the
// cashier's list of recent sales. Writes nothing.
class frmCoupon_Manage : public QDialog {
    Q_OBJECT
public:
    explicit frmCoupon_Manage(QWidget* parent = nullptr);

    QLineEdit* TxtCouponNo = nullptr;   // 优惠券号码
    QPushButton* CmdQuery = nullptr;    // "查 询"
    QPlainTextEdit* TxtInfo = nullptr;  // the result, display only
    QToolBar* Toolbar1 = nullptr;       // "出  售" Sell, "出售记录" SellList, "退  出" Quit

    void CmdQuery_Click();
    void Toolbar1_ButtonClick(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void focusNumber();
};

} // namespace coupons
