#pragma once

#include <QString>

// The module-level variables through which the card dialogs hand their
// input and result to the window that opened them: the caller sets them,
// shows the dialog modally and reads them back when it has closed.
namespace cards {

// Password prompt (frmCard_Input_PassWord): the prompt in, the password
// typed out (trimmed), empty when cancelled.
QString& InputPassWord();

// Fingerprint dialog (frmFinger): -1 enrol, 0 identify; the kind of item
// ("Card"); the result (the identified card number, or the enrolled
// template), empty when none.
int& FingerMode();
QString& FingerItemType();
QString& FingerResult();

// Magnetic-stripe dialog (frmCard_ReadMagcard): the card number read,
// empty when cancelled.
QString& MagCardNo();

// Mobile-phone card dialog (frmRead_Card_MPhoneCard): the card number it
// found or issued, empty when none. The card reading dialog reads it.
QString& ReadMPhoneCard();

} // namespace cards
