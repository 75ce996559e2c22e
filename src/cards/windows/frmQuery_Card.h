#pragma once

#include <QDialog>

class CardReadRequest;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace cards {

class CardGrid;

// "查询贵宾卡": a card typed or presented to the reader ("查询" requests), with
// its type, balance, points, validity, state, holder and remark, a warning
// of open arrears, and its balance movements, newest first, with their sums.
// "查看赠送项目明细" opens the card items window. Read only.
class frmQuery_Card : public QDialog {
    Q_OBJECT
public:
    explicit frmQuery_Card(QWidget* parent = nullptr);
    ~frmQuery_Card() override;

    static void registerWindow();

    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr; // 查 询
    QGroupBox* Frame1 = nullptr;
    QLabel* Label2[8] = {};
    QLabel* Label3[8] = {};
    QPushButton* Command2 = nullptr; // 查看赠送项目明细
    CardGrid* TDBCard = nullptr;
    CardReadRequest* Request = nullptr;
    QTimer& Timer1();

    void Command1_Click();
    void Command2_Click();
    void Timer1_Timer();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearCardLabels();
    void LoadUseList(bool empty);
    void cardRead(const QString& identifier);
    QString caption_;
};

} // namespace cards
