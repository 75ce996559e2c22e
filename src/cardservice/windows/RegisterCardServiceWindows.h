#pragma once

namespace cardservice {

// Registers the card-service windows by name (frmCardReg, frmCardAC,
// frmCardAC_Back) so that the card dialogs and the card account window can
// open them.
void RegisterCardServiceWindows();

// Each window's own registration, beside the window.
void RegisterIssueWindow();    // frmCardReg
void RegisterTopUpWindow();    // frmCardAC
void RegisterReversalWindow(); // frmCardAC_Back

} // namespace cardservice
