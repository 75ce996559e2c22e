/*
 * Holds each value in a function-local static and returns a reference, so a value stays until
 * overwritten.
 */
#include "cards/CardDialogVars.h"

namespace cards {

QString& InputPassWord() { static QString v; return v; }
int& FingerMode() { static int v = 0; return v; }
QString& FingerItemType() { static QString v; return v; }
QString& FingerResult() { static QString v; return v; }
QString& MagCardNo() { static QString v; return v; }
QString& ReadMPhoneCard() { static QString v; return v; }

} // namespace cards
