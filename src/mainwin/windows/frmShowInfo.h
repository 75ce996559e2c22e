#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
namespace ui {
class OwnerButton;
}
class QStandardItemModel;
class QTableView;

// "收银信息": the messages of the venue's other programs sent in a time
// range, newest first; the cashier confirms one ("操作") or every unread one
// listed ("确认收到信息"). Confirming a room-checkout message sets InfoKind
// and InfoHouseCode for the main window. A frameless window that fades in
// and out.
class frmShowInfo : public QDialog {
    Q_OBJECT
public:
    explicit frmShowInfo(QWidget* parent = nullptr);

    // Lines of the cashier's working bill (the main window's TDBOrders); by
    // default counted in OrderTemp. The main window may register its grid's.
    static void setWorkingBillRows(std::function<int()> rows);

    QLabel* TitleBar = nullptr;
    QLabel* Label1[2] = {};
    QTableView* TDBGrid1 = nullptr;
    QStandardItemModel* model = nullptr;
    QDateTimeEdit* DTP1[2] = {};
    ui::OwnerButton* CmdQuery = nullptr; // 刷新
    ui::OwnerButton* CmdOK[2] = {};      // 确认收到信息, 退 出
    QCheckBox* Check1 = nullptr;
    QTimer Timer1;                   // the fade, 10 ms

    qint64 highestListed() const { return maxId_; }
    qint64 lowestListed() const { return minId_; }
    int opacity() const { return alpha_; }

    void QueryMessages();
    // The "操作" button of a row.
    void confirmRow(int row);
    void CmdOK_Click(int index);
    void CmdQuery_Click();
    void FadeClose();
    void Timer1_Timer();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    qint64 maxId_ = 0;
    qint64 minId_ = 0;
    int alpha_ = 0;
    int direction_ = 1;
    QPoint dragFrom_;
    bool dragging_ = false;
};
