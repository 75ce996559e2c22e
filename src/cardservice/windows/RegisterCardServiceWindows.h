#pragma once

namespace cardservice {

// Registers the card-service windows by name (frmCardReg, frmCardAC,
// frmCardAC_Back) so that the card dialogs and the card account window can
// open them.
void RegisterCardServiceWindows();

} // namespace cardservice
