#pragma once

#include "handtags/windows/frmHandCode_Deposit_Add.h"

namespace handtags {

// "押金退款": refunds deposits of a tag, in one method or split, spread over
// its open deposits newest first; the panel also sums the tag's lines per
// method.
class frmHandCode_Deposit_Return : public DepositEntryWindow {
    Q_OBJECT
public:
    explicit frmHandCode_Deposit_Return(QWidget* parent = nullptr);
    static void registerWindow();

protected:
    void confirm() override;
};

} // namespace handtags
