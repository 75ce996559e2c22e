#pragma once

// "在场客人": the tags out with guests (open issues), on the premises or
// marked as left, ordered by arrival code. Its keys open the marking dialog
// frmHandSR_Leave (and reload afterwards), print and export the list.
// Opened modally and empty from the main window's menu.
#include "handtags/Premises.h"
#include "handtags/windows/TagListWindow.h"

class QComboBox;
class QLineEdit;

namespace handtags {

class frmHandCode_ZCList : public TagListWindow {
    Q_OBJECT
public:
    explicit frmHandCode_ZCList(QWidget* parent = nullptr);

    QLineEdit* Text1 = nullptr;    // 手牌号
    QComboBox* Combo1 = nullptr;   // 离场状态

    // LoadTags: the open issues under the filters as they stand.
    void Query() override;
    void Export();

protected:
    grid::DataGrid::CellStyle rowStyle() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace handtags
