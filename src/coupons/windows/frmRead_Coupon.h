#pragma once

#include "coupons/CouponUse.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace coupons {

// "录入优惠券": the coupons a guest presents at checkout (CouponUse.h). Opened
// modally by the checkout's coupon button after it cleared PayCoupons; a
// successful "确 认" puts the chosen coupons into PayCoupons and closes it,
// "取 消" leaves PayCoupons as it was. Writes nothing to the database.
class frmRead_Coupon : public QDialog {
    Q_OBJECT
public:
    explicit frmRead_Coupon(QWidget* parent = nullptr);

    QLineEdit* Text1 = nullptr;      // 优惠券号码
    QPushButton* CmdSelect = nullptr; // "选择"
    QListWidget* List1 = nullptr;    // the numbers chosen, in entry order
    QLabel* LabCount = nullptr;      // "总共选择了 N 张优惠券"
    QPushButton* Command1[2] = {};   // "确 认", "取 消"

    void CmdSelect_Click();
    void List1_DblClick();
    void Command1_Click(int index);

    const CouponSelection& selection() const { return selection_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void focusNumber();
    void showList();
    void Confirm();

    CouponSelection selection_;
};

} // namespace coupons
