#pragma once

#include <QDialog>
#include <QStringList>

#include <array>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace cardservice {

class CardIntake;

// "更改贵宾卡信息": corrects the holder data of an issued card, each field
// group open only to the roles of its setting. The card comes through the
// card intake (reader "查询", typing with Enter, 读可视卡).
class frmCard_ModifyInfo : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_ModifyInfo(QWidget* parent = nullptr);
    ~frmCard_ModifyInfo() override;

    void Command1_Click();
    void CmdSave_Click();
    void ClearCardInfo();
    CardIntake& intake() { return *Intake; }

    QLineEdit* Text1;
    QComboBox* ComCardType;
    QDateTimeEdit* DTPEndDay;
    std::array<QLineEdit*, 8> Text2{};
    QCheckBox* ChkBirthday;
    QDateTimeEdit* DTPBirthday;
    QComboBox* ComSex;
    QGroupBox* Frame1;
    QPushButton* Command1;
    QPushButton* CmdSave;
    QPushButton* CmdQuit;
    QPushButton* CmdReadMagnet;
    QStringList CardTypeCodes;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    CardIntake* Intake;
    bool activated_ = false;
};

} // namespace cardservice
