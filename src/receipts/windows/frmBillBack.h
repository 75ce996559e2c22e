#pragma once

// "查询撤消明细": the settled and the reversed bills of a time window, one row
// per order line. From the settled list the cashier reprints a receipt,
// opens a bill's detail, prints the list and reverses a bill through the
// reason panel.
#include "platform/settings/IniFile.h"
#include "receipts/reversal/ReversalChecks.h"

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
namespace grid { class DataGrid; }

class frmBillBack : public QDialog {
    Q_OBJECT
public:
    explicit frmBillBack(QWidget* parent = nullptr, settings::IniFile ini = settings::IniFile::beside());
    ~frmBillBack() override;

    grid::DataGrid* tdbgrditem;
    QFrame* Frame1;               // the filter panel
    QDateTimeEdit* DTPicker1[2];
    QLabel* Label1[6];
    QComboBox* Combo1;            // 房间
    QLineEdit* Text2[3];          // 技师, 手牌, 流水号
    QGroupBox* Frame2;            // 项目选择
    QRadioButton* Option1[2];     // 结帐明细, 撤消明细
    QPushButton* Command1;        // 查询
    QPushButton* Command2;        // 撤消
    QPushButton* Command6;        // 打印收款单
    QPushButton* Command7;        // 结帐明细
    QPushButton* Command3;        // 打印明细记录
    QPushButton* Command4;        // 关闭
    QGroupBox* Frame3;            // the reason panel
    QComboBox* ComRemark;
    QPushButton* Command5[2];     // 确 定, 取 消

    int ListKind = 0;             // 0 settled bills, 1 reversed bills
    int PrintPages = 1;           // copies of a reprinted receipt

    // The supervisor's confirmation: frmAffirm shown modally by default.
    receipts::ReversalHooks hooks;

    void QueryBillList();
    void Option1_Click(int index);
    void Command1_Click();
    void Command2_Click();
    void Command5_Click(int index);
    void Command6_Click();
    void Command7_Click();
    void Command3_Click();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void load();
    void setColumns();
    void rowChanged();
    void placeReasonPanel();
    void showReasonPanel(bool on);
    void tellReversal(const receipts::ReversalResult& result);
    // Bill `billId` reversed already (by another till, or a list read
    // before): the cashier is told so, the panel closed and the list read
    // again. False when it is not (or cannot be read: told).
    bool refusedAsReversed(qint64 billId);
    QString cell(const QString& caption) const;

    settings::IniFile ini_;
    bool firstActivate_ = true;
    // The bill the reason panel was opened for: the reversal acts on it,
    // whatever the list shows meanwhile.
    receipts::ReversalRequest captured_;
};

namespace receipts {
// Makes "frmBillBack" available to the main window by name.
void RegisterBillBackWindow();
} // namespace receipts
