#include "cards/windows/DeviceWindows.h"

#include "cards/windows/frmCard_ReadMagcard.h"
#include "cards/windows/frmReadCard.h"
#include "cards/windows/frmRead_Card_MPhoneCard.h"
#include "mainwin/TaskWindows.h"

#include <QApplication>

namespace cards {

void RegisterDeviceWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_ReadMagcard"), [] {
        frmCard_ReadMagcard w(QApplication::activeWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Card_MPhoneCard"), [] {
        frmRead_Card_MPhoneCard w(QApplication::activeWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmReadCard"), [] {
        frmReadCard w(QApplication::activeWindow());
        w.exec();
    });
}

} // namespace cards
