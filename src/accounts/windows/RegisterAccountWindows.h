#pragma once

namespace accounts {

// Registers the on-account windows by name so that the main window's menus
// and the checkout's buttons can open them.
void RegisterAccountWindows();

// Each window's own registration, beside the window.
void RegisterHotelPicker();         // frmHMSHouse_Input
void RegisterContractWindows();     // frmContract_Select, frmContract_ARList
void RegisterCollectionWindows();   // frmContract_ARRecv, frmContract_ARRecv_Cancel
void RegisterAuthorisationWindows(); // frmHMSBind, frmHMSBind_Edit

} // namespace accounts
