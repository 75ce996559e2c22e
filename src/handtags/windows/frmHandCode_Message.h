#pragma once

#include "handtags/Message.h"
#include "handtags/windows/TagListWindow.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;

namespace handtags {

// "客人留言": the guest messages with their filters (tag, status, operator,
// entry time), entering, editing and voiding a message, and the print of the
// list. Voided rows show light red, confirmed ones light green. Opened
// modally and maximised from the main window's menu.
class frmHandCode_Message : public TagListWindow {
    Q_OBJECT
public:
    explicit frmHandCode_Message(QWidget* parent = nullptr);

    QLineEdit* Text1 = nullptr;         // 手牌号
    QComboBox* Combo1 = nullptr;        // 状态
    QComboBox* Combo2 = nullptr;        // 操作员
    QCheckBox* Check1 = nullptr;        // 登记时间
    QDateTimeEdit* DTP1[2] = {};

    void Query() override;              // LoadMessages with the filters as they stand
    void Toolbar_Click(const QString& key);

    // The filters as the strip holds them.
    MessageFilter filter() const;

    // Voided rows light red, confirmed ones light green.
    grid::DataGrid::CellStyle rowStyle() override;

private:
    void fillUsers();
    void openEditor(const QString& passValue);
    void voidCurrent();
    void rereadCurrent(qint64 id);
    QStringList userCodes_;   // parallel to Combo2's entries after "(全部)"
};

} // namespace handtags
