#pragma once

namespace handtags {

// Registers the hand-tag windows by name so that the main window's menus
// and the lists' toolbars can open them.
void RegisterHandTagWindows();

// Each window's own registration, beside the window.
void RegisterDepositWindows();   // frmHandCode_Deposit_Add, frmHandCode_Deposit_Return
void RegisterDepositList();      // frmHandCode_Deposit, frmHandCode_Deposit_RecvList
void RegisterTreatWindows();     // frmHandCode_Treat, frmHandCode_Treat_ADD
void RegisterLeaveWindows();     // frmHandCode_LR, frmHandCode_Leave, frmHandCode_Return, frmHandCode_LR_PIS
void RegisterMessageWindows();   // frmHandCode_Message, frmHandCode_Message_Add
void RegisterPremisesWindows();  // frmHandCode_ZCList, frmHandSR_Leave

} // namespace handtags
