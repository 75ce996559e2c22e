#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace accounts {

// "选择酒店客单": the cashier names the hotel guest account a bill or a
// room-charge authorisation is charged to by its account number and room.
// Confirmed, it leaves the account in HMSAcID and closes; cancelled or
// closed, HMSAcID stays 0. Opened modally; writes nothing.
class frmHMSHouse_Input : public QDialog {
    Q_OBJECT
public:
    explicit frmHMSHouse_Input(QWidget* parent = nullptr);

    QLabel* Label1[2] = {};        // "客单号", "房间号"
    QLineEdit* Text1 = nullptr;    // the account number
    QComboBox* ComHouse = nullptr; // the room, typed or picked
    QPushButton* Command1[2] = {}; // "确 认", "取 消"

    void Command1_Click(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

} // namespace accounts
