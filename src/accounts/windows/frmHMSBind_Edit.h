#pragma once

// "酒店客人消费挂帐授权" editor: one room-charge authorisation's guest
// account, authorised amount, remark and hand tags. Every change is made in
// the window's tag list first; 保 存 writes it all in one transaction. A
// settled or cancelled authorisation opens read-only.
//
// In: HMSBindID (0 for a new one), taken and reset to 0 at loading. Out:
// HMSBindID = the saved authorisation's ID after a save, 0 otherwise.
#include "accounts/Authorisation.h"
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace accounts {

class frmHMSBind_Edit : public QDialog {
    Q_OBJECT
public:
    explicit frmHMSBind_Edit(QWidget* parent = nullptr);

    QLineEdit* TxtHMInfo = nullptr;
    QPushButton* CmdAccount = nullptr;    // 选 择
    QLineEdit* TxtCreditMoney = nullptr;  // 授权额
    QLineEdit* TxtRemark = nullptr;       // 备注
    QPushButton* CmdAddHand = nullptr;    // 新增消费牌
    grid::DataGrid* TDBGrid1 = nullptr;
    QPushButton* CmdSave = nullptr;       // 保 存
    QPushButton* CmdQuit = nullptr;       // 取 消

    static constexpr int RemoveColumn = 6; // 取消授权

    qint64 accountId() const { return accountId_; }
    bool readOnly() const { return readOnly_; }
    const QList<BindTag>& tags() const { return tags_; }

    void CmdAccount_Click();
    void CmdAddHand_Click();
    // The button of the 取消授权 column in shown row `row`.
    void RemoveTag_Click(int row);
    void CmdSave_Click();
    void CmdQuit_Click();

public Q_SLOTS:
    // Closing by the title bar or Esc asks as 取 消 does.
    void reject() override;

private:
    void changed();
    void showTags();

    qint64 id_ = 0;
    qint64 accountId_ = 0;
    bool readOnly_ = false;
    QString modiTime_;
    QList<BindTag> tags_;
};

} // namespace accounts
