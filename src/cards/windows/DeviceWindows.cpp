/*
 * Registers three card-number dialogs under the names by which they are opened.
 */
#include "cards/windows/DeviceWindows.h"

#include "cards/windows/frmCard_ReadMagcard.h"
#include "cards/windows/frmReadCard.h"
#include "cards/windows/frmRead_Card_MPhoneCard.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace cards {

void RegisterDeviceWindows()
{
    // The dialog lives on the lambda's stack while exec() runs and its return value is dropped, so
    // a result must be left outside the dialog.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_ReadMagcard"), [] {
        frmCard_ReadMagcard w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Card_MPhoneCard"), [] {
        frmRead_Card_MPhoneCard w(ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmReadCard"), [] {
        frmReadCard w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace cards
