#pragma once

#include "cardservice/CardItemConvert.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace cardservice {

class CardIntake;

// "项目转金额": converts chosen units of a card's items into its balance
// (CardItemConvert.h). The card comes through the card intake (reader
// "充值", typing with Enter, fingerprint). Opened modally by the conversion
// history list; stays open after a printed conversion, closes otherwise.
class frmCard_ItemConvertMoney : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_ItemConvertMoney(QWidget* parent = nullptr);
    ~frmCard_ItemConvertMoney() override;

    void Command1_Click();        // 查 询
    void Command2_Click();        // 兑换确认
    void ItemButton_Click(int row); // a row's 兑换 button: the count entry
    void Command4_Click(int index); // the count entry's 确 认 / 取 消
    void CalcuConvertMoney();
    void ClearCardItems();
    CardIntake& intake() { return *Intake; }

    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    QPushButton* CmdFinger;
    QLineEdit* TxtRemark;
    QLabel* Label3;               // the amount
    QTableWidget* TDBItem;
    QWidget* Picture1;            // the count entry
    QLineEdit* Text2;
    QPushButton* Command4[2] = {};

    QVector<ConvertItem> Items;   // the grid's rows
    QVector<Money> Counts;        // the chosen count of each row
    int EntryRow = -1;

    // The supervisor dialog (frmAffirm); a test puts a stand-in here.
    std::function<QString()> Affirm;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setEntryOpen(bool open);
    CardIntake* Intake;
    QHash<QString, QString> Names;
};

} // namespace cardservice
