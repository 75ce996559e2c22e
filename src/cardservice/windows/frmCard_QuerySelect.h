#pragma once

#include "cardservice/CardSearch.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace grid { class DataGrid; }

namespace cardservice {

// "贵宾卡多条件查询": finds issued cards by number, holder, phone and
// birthday. Opened by name with PassValue empty or a preset ("Tel:" + phone,
// "ClientName:" + name, which locks the criteria to exactly that value);
// on closing PassValue holds the chosen card number, "" when none was
// chosen. A card's row can also be topped up at once ("frmCardAC").
class frmCard_QuerySelect : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_QuerySelect(QWidget* parent = nullptr);

    QGroupBox* Frame1 = nullptr;
    QLineEdit* Text1[3] = {}; // 卡号, 客户名称, 联系电话
    QCheckBox* Check1 = nullptr;   // 生日
    QDateEdit* DTPicker1 = nullptr;
    QPushButton* Command1 = nullptr; // 查询
    grid::DataGrid* TdbCard = nullptr;

    // Reads the preset from PassValue and searches with it.
    void Form_Load();
    void Command1_Click();
    // A click on a button cell of the current row: 0 "充值", 4 "选择".
    void TdbCard_ButtonClick(int column);

    // The card chosen with "选择"; "" until then.
    QString chosenCardNo() const { return chosen_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runSearch();
    void showErrors(const std::function<void()>& read);
    CardSearchCriteria last_;
    QString chosen_;
    bool loaded_ = false;
};

} // namespace cardservice
