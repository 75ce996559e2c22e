#pragma once

// "酒店客人消费挂帐授权": the station's room-charge authorisations with their
// hotel guest accounts. From it the cashier registers or edits one (in
// frmHMSBind_Edit), cancels one, prints the list, or chooses one for
// checkout: the window then closes with HMSPayBindID and HMSPayAcID set for
// the main window.
#include "accounts/Authorisation.h"
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QStatusBar;
class QToolBar;

namespace accounts {

class frmHMSBind : public QDialog {
    Q_OBJECT
public:
    explicit frmHMSBind(QWidget* parent = nullptr);

    QFrame* Frame1 = nullptr;
    QCheckBox* Check1 = nullptr;         // 登记时间
    QDateTimeEdit* DTP1[2] = {};
    QComboBox* Combo1 = nullptr;         // 状态
    QComboBox* Combo2 = nullptr;         // 登记人
    QLineEdit* Text1 = nullptr;          // 消费牌
    QToolBar* Toolbar1 = nullptr;
    grid::DataGrid* TDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;

    // The filter as the controls stand.
    BindListFilter filter() const;
    void QueryBindList();
    // The toolbar by key: View, Add, Edit, Cancel, Pay, Print, Quit.
    void Toolbar_ButtonClick(const QString& key);
    void Check1_Click();
    void HeaderClick(int column);

protected:
    void showEvent(QShowEvent* e) override;

private:
    qint64 currentId() const;
    void openEditor(qint64 id);
    void positionChanged();

    QStringList users_;
    bool firstActivation_ = true;
    grid::HeaderSort sort_;
};

} // namespace accounts
