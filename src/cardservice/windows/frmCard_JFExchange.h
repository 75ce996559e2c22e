#pragma once

#include <QDialog>
#include <QVector>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace cardservice {

class CardIntake;

// "贵宾卡积兑换": exchanges a card's points by one of the templates of its
// type. The card comes through the card intake (reader "充值", 读可视卡,
// 指纹验证, typing where allowed).
class frmCard_JFExchange : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_JFExchange(QWidget* parent = nullptr);
    ~frmCard_JFExchange() override;

    void Command1_Click();   // 查 询
    void Combo1_Click();     // the template's description
    void Command2_Click();   // 兑换确认
    void ClearCardInfo();
    CardIntake& intake() { return *Intake; }

    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* CmdReadMagnet;
    QPushButton* CmdFinger;
    std::array<QLabel*, 6> Label3{};
    QComboBox* Combo1;
    QLineEdit* TxtNum;
    QPlainTextEdit* Text2;
    std::array<QCheckBox*, 2> Check3{};   // 0 打印兑换报表, 1 打印卡内容
    QPushButton* Command2;
    QVector<qint64> TemplateIds;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    CardIntake* Intake;
    bool activated_ = false;
};

} // namespace cardservice
