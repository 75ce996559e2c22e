#pragma once

#include "checkout/Tips.h"
#include "platform/money/Money.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace db { class Database; }
namespace checkout { class TipSplitModel; class EditGrid; }

// "公司小费付款方式定义": splits the company tip over the payment methods of
// the split payment (the till's XiaoFei_Company_RecvTemp, one row per
// payment method, made at the first opening). When it closes, PassValue
// holds the split's home-currency total as a number ("" when it could not be
// read), which settlement compares with the company tip.
//
// The checkout window's settle command:
//     const Money total = Money::parse(frmPay_CompanyXiaoFei::Run(db::AdoConn(),
//                                      {CurUserCode, ComputerName}, companyTip, this));
class frmPay_CompanyXiaoFei : public QDialog {
    Q_OBJECT
public:
    // `companyTip`: the checkout's company tip (LabComXF), what "自动分配" spreads.
    frmPay_CompanyXiaoFei(db::Database& db, const checkout::Till& till, Money companyTip, QWidget* parent = nullptr);
    ~frmPay_CompanyXiaoFei() override;

    // Sets PassValue to "", opens the dialog modally and returns PassValue.
    static QString Run(db::Database& db, const checkout::Till& till, Money companyTip, QWidget* parent = nullptr);

    checkout::EditGrid* TDBGrid2 = nullptr;
    QLabel* LabTotal = nullptr;      // the footer: "本位币金额合计" and the total
    QPushButton* Command2 = nullptr; // 自动分配

    checkout::TipSplitModel* splitModel() const { return split_; }

public Q_SLOTS:
    void Command2_Click();
    // Opens (making them when the till has none) and shows the rows.
    void LoadCompanyRecvTemp();
    void ShowExchangeTotal();

protected:
    void done(int r) override;

private:
    void reportError(const QString& what, const std::exception& e);

    db::Database& db_;
    checkout::Till till_;
    Money companyTip_;
    int roundMode_ = 2;
    checkout::TipSplitModel* split_ = nullptr;
};
