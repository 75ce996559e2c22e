#pragma once

#include <QDialog>
#include <QString>
#include <functional>

namespace grid { class DataGrid; }

namespace coupons {

// "优惠券出售记录": the cashier's coupon sales of the last 12 hours, newest
// first; the button of a row reverses that sale. The window holds only the
// grid and closes with its close box.
class frmCoupon_SellList : public QDialog {
    Q_OBJECT
public:
    explicit frmCoupon_SellList(QWidget* parent = nullptr);

    static void registerWindow();

    grid::DataGrid* TDBGrid1 = nullptr;

    // The supervisor dialog (frmAffirm); a test puts a stand-in here.
    std::function<QString()> Affirm;

    // Queries the list again (errors shown).
    void LoadSellList();
    // The button of the current row.
    void TDBGrid1_ButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool placed_ = false;
};

} // namespace coupons
