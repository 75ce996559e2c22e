#pragma once

// What the station's memory of commits told "not known" needs of the
// windows: a supervisor's confirmation (the venue's authorisation, frmAffirm)
// to settle one the station cannot tell by itself, and no pass of its own
// while a password is being typed. Once, at the station's start.
void RegisterKeptCommitWindows();

// Whether the window the cashier works in takes a password now (the
// handover's login, a supervisor's confirmation, a card's password).
bool PasswordBeingTyped();
