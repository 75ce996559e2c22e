#pragma once

// "BOSS手牌管理": the BOSS tag records with their filters, on the hand-tag
// lists' frame. The toolbar queries, opens the registration window
// (frmHandCode_Treat_ADD, by name) for a new record or to edit the current
// one, cancels the current record (only while it is still open in the
// database), prints the list and closes.
#include "handtags/Treat.h"
#include "handtags/windows/TagListWindow.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;

namespace handtags {

class frmHandCode_Treat : public TagListWindow {
    Q_OBJECT
public:
    explicit frmHandCode_Treat(QWidget* parent = nullptr);

    QCheckBox* Check1 = nullptr;          // 登记时间
    QDateTimeEdit* DTP1[2] = {};
    QCheckBox* Check2 = nullptr;          // 结帐时间
    QDateTimeEdit* DTP2[2] = {};
    QComboBox* Combo1 = nullptr;          // 状态
    QLineEdit* Text1 = nullptr;           // BOSS手牌
    QLineEdit* Text2 = nullptr;           // 附属手牌

    // The filter as the boxes stand.
    TreatFilter filter() const;
    void Query() override;   // QueryList

    void AddRecord();
    void EditRecord();
    void CancelRecord();

protected:
    grid::DataGrid::CellStyle rowStyle() override;
};

} // namespace handtags
