#pragma once

namespace cardservice {

// Registers the card-service windows by name so that the main window, the
// card dialogs and the card account window can open them.
void RegisterCardServiceWindows();

// Each window's own registration, beside the window.
void RegisterIssueWindow();    // frmCardReg
void RegisterTopUpWindow();    // frmCardAC
void RegisterReversalWindow(); // frmCardAC_Back
void RegisterAccountWindow();  // frmCardInMoney
void RegisterSearchWindows();  // frmCard_QuerySelect, frmCard_SetPassWord
void RegisterBossWindows();    // frmCard_Boss, frmCard_Boss_Set, frmCard_Boss_Cancel
void RegisterListWindows();    // the history lists sharing one frame
void RegisterTransferWindow(); // frmCard_Virement
void RegisterPauseWindows();   // frmCard_Pause, frmCard_Pause_Add
void RegisterPreAuthWindow();  // frmCard_PayAuthorized_Add
void RegisterReplaceWindow();  // frmCard_LostReplace
void RegisterHolderWindow();   // frmCard_ModifyInfo
void RegisterExchangeWindow(); // frmCard_JFExchange
void RegisterConvertWindow();  // frmCard_ItemConvertMoney

} // namespace cardservice
