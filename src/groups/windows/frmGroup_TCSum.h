#pragma once

#include "groups/GroupCommissionRecount.h"
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace groups {

// "团体领队提成统计": one booking's commission lines, in detail or summed per
// item, and the recount (GroupCommissionRecount.h). Opened modally by the
// commission list with the booking number in PassValue; leaves "OK" there
// when it closes after a recount ran.
class frmGroup_TCSum : public QDialog {
    Q_OBJECT
public:
    explicit frmGroup_TCSum(QWidget* parent = nullptr);
    ~frmGroup_TCSum() override;

    QRadioButton* Option1[2] = {};     // 明细记录, 汇总记录
    QPushButton* Command1 = nullptr;   // 重新统计
    QPushButton* Command2 = nullptr;   // 打印报表
    QProgressBar* PBar1 = nullptr;
    grid::DataGrid* TDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;

    const QString& bookingNo() const { return bookingNo_; }
    bool recounted() const { return recounted_; }

    void LoadTCList();
    void Command1_Click();
    void Command2_Click();

    void done(int result) override;

private:
    void positionChanged();
    QString bookingNo_;
    bool recounted_ = false;
    std::unique_ptr<GroupTCProgress> progress_;
};

} // namespace groups
