#pragma once

#include <QDialog>

class CardReadRequest;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace cards {

class CardGrid;

// "贵宾卡详细信息及使用记录查询": one VIP card in full, its summary, its items
// with their use history and its balance movements with their sums. Opened
// modally with the card number in PassValue (or with PassValue empty); it
// takes further cards typed or from the card reader ("查询" requests) and
// returns nothing. It writes only this workstation's card-reader request.
class frmRead_Card_Info : public QDialog {
    Q_OBJECT
public:
    // Reads PassValue, queries that card (a "此卡不存在" can come before the
    // window shows) and registers the look-up request.
    explicit frmRead_Card_Info(QWidget* parent = nullptr);
    ~frmRead_Card_Info() override;

    // Registers the window by its name with the task windows.
    static void registerWindow();

    QWidget* Picture1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr; // 查 询
    QPushButton* Command2 = nullptr; // 关 闭
    QPlainTextEdit* TxtInfo = nullptr;
    CardGrid* TDBItem = nullptr;
    CardGrid* TDBItem_List = nullptr;
    CardGrid* TDBCard_UseList = nullptr;
    CardReadRequest* Request = nullptr;
    QTimer& Timer1();

    // The card whose details are shown; a failed query keeps it.
    QString ShownCardNo;

    void Command1_Click();
    void Timer1_Timer();
    void ShowItemUseList();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearCardInfo();
    void LoadCardLists();
    void cardRead(const QString& identifier);
    void arrange();
};

} // namespace cards
