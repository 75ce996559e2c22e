#pragma once

namespace cards {

// Registers the card-number dialogs by name: the magnetic-stripe reader
// "frmCard_ReadMagcard", the mobile-phone card "frmRead_Card_MPhoneCard" and
// the card-management windows' card number reader "frmReadCard".
void RegisterDeviceWindows();

} // namespace cards
