#pragma once

#include "coupons/CouponSale.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class MulitiPC_Control;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace coupons {

// "优惠券出售": collects coupon numbers of one type, a range or one number at
// a time, prices them by the type or a sale template, and sells them paid
// by one method or split over several. It stays open for the next sale.
class frmCoupon_Sell : public QDialog {
    Q_OBJECT
public:
    explicit frmCoupon_Sell(QWidget* parent = nullptr);
    static void registerWindow();
    static const QString Caption;

    QGroupBox* Frame1 = nullptr;       // 号码选择
    QGroupBox* Frame2 = nullptr;       // 收款操作
    QLineEdit* Text1[2] = {nullptr, nullptr}; // start, end or count
    QPushButton* CmdSelectNo = nullptr;
    QCheckBox* Check1 = nullptr;       // empties the list (a button)
    QListWidget* List1 = nullptr;
    QComboBox* Combo1 = nullptr;       // templates, entry 0 "不使用模板"
    QComboBox* Combo2[1] = {nullptr};  // the one payment method
    QPlainTextEdit* Text2 = nullptr;   // type and price summary
    QLabel* LabSellCount = nullptr;
    QLabel* LabRecvMoney = nullptr;
    QCheckBox* Check2 = nullptr;       // split over several methods
    MulitiPC_Control* MulitiPC_Control1 = nullptr;
    QPushButton* CmdOK = nullptr;

    // The code of each Combo2(0) entry, and the template of each Combo1
    // entry above 0, by position.
    QStringList PayMentCodes;
    QList<SellTemplate> Templates;
    QString ComputerName;

    const CouponSaleList& chosen() const { return list_; }

    void Text1_KeyDown(int index);
    void CmdSelectNo_Click();
    void Check1_Click();
    void Check2_Click();
    void CmdOK_Click();
    void ShowSellMoney();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadSellTemplates(int type);
    void clearTemplates();
    void clearList();
    void sayFailed(const QString& reason);
    // Tells what a sale came to; done: the list emptied for the next one.
    void tellSale(const SaleResult& res);
    void info(const QString& text);

    CouponSaleList list_;
    SaleSummary summary_;
};

} // namespace coupons
