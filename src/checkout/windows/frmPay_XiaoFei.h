#pragma once

#include "checkout/Tips.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QStandardItemModel;

namespace db { class Database; }
namespace checkout { class TipSplitModel; class EditGrid; }

// "技师小细分配明细": the technicians' tips of the checkout. Adds a tip for
// a technician of the cashier's working lines, and splits each technician's
// tip over the payment methods of the split payment. Everything it takes and
// gives are the till's rows of XiaoFei_RecvTemp and XiaoFei_RecvTemp_List.
//
// The checkout window makes the card-paid lines (checkout::SetCardXiaoFei)
// before it opens the dialog, and shows the tips' sum
// (checkout::XiaoFeiSum) after it closed:
//     frmPay_XiaoFei::Run(db::AdoConn(), {CurUserCode, ComputerName}, Check2->isChecked(), this);
class frmPay_XiaoFei : public QDialog {
    Q_OBJECT
public:
    // `multiPay`: the checkout pays in several ways (its Check2); only then
    // is "自动分配" shown.
    frmPay_XiaoFei(db::Database& db, const checkout::Till& till, bool multiPay, QWidget* parent = nullptr);
    ~frmPay_XiaoFei() override;

    // Opens the dialog modally and returns when it closed.
    static void Run(db::Database& db, const checkout::Till& till, bool multiPay, QWidget* parent = nullptr);

    QGroupBox* Frame1 = nullptr;    // "新增技师小费操作"
    QComboBox* Combo1 = nullptr;    // 技师工号
    QLineEdit* Text1 = nullptr;     // 新增小费金额
    QPushButton* Command1 = nullptr; // 新增确认
    QLabel* Grid1Caption = nullptr;  // "技师小费分配表"
    QTableView* TDBGrid1 = nullptr;
    QLabel* Grid2Caption = nullptr;  // "付款方式分配表" / the technician's split
    checkout::EditGrid* TDBGrid2 = nullptr;
    QLabel* LabTotal = nullptr;      // the footer: "本位币金额合计" and the total
    QPushButton* Command2 = nullptr; // 自动分配

    checkout::TipSplitModel* splitModel() const { return split_; }
    // The technician whose lines TDBGrid2 shows ("" when none).
    const QString& currentTechnician() const { return emp_; }

public Q_SLOTS:
    void Command1_Click();
    void Command2_Click();
    // A technician's row of TDBGrid1 became current.
    void showTechnician(const QString& empCode);
    // The footer total of TDBGrid2.
    void ShowExchangeTotal();

protected:
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadTechnicians();
    void comboChosen(int index);
    void updateCommand1();
    void reportError(const QString& what, const std::exception& e);

    db::Database& db_;
    checkout::Till till_;
    int roundMode_ = 2;
    QString emp_;
    QStandardItemModel* techs_ = nullptr;
    checkout::TipSplitModel* split_ = nullptr;
};
