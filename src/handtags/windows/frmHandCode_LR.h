#pragma once

#include "handtags/LeaveList.h"
#include "handtags/windows/TagListWindow.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;

namespace handtags {

// "客人临时出入管理": the leave and return list (LeaveList.h) on the shared
// list frame, with the keys that open the leave and the return windows and
// read the list again when they close.
class frmHandCode_LR : public TagListWindow {
    Q_OBJECT
public:
    explicit frmHandCode_LR(QWidget* parent = nullptr);

    QCheckBox* Check1 = nullptr;          // 离开时间
    QDateTimeEdit* DTP1[2] = {};
    QCheckBox* Check2 = nullptr;          // 返回时间
    QDateTimeEdit* DTP2[2] = {};
    QComboBox* Combo1 = nullptr;          // 返回状态
    QLineEdit* Text1 = nullptr;           // 原手牌
    QLineEdit* Text2 = nullptr;           // 指纹ID

    // The filter as the boxes stand.
    LeaveListFilter filter() const;
    void Query() override;
};

} // namespace handtags
