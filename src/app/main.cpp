// The cashier station's entry.
#include "accounts/HotelTables.h"
#include "app/AppIdentity.h"
#include "app/QtTranslations.h"
#include "app/UpdateDataBase.h"
#include "app/windows/StationApplication.h"
#include "app/windows/Startup.h"
#include "app/windows/Updataing.h"
#include "cards/windows/RegisterCardWindows.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "accounts/windows/RegisterAccountWindows.h"
#include "coupons/windows/RegisterCouponWindows.h"
#include "mobilepay/windows/RegisterMobilePayWindows.h"
#include "cardshare/windows/RegisterCardShareWindows.h"
#include "groups/windows/RegisterGroupWindows.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "checkout/windows/CheckoutWindows.h"
#include "checkout/windows/frmInput_XiaoFei.h"
#include "mainwin/windows/PanelWindows.h"
#include "mainwin/windows/frmPaySelect.h"
#include "platform/db/Database.h"
#include "platform/db/ResultMemory.h"
#include "platform/printing/windows/PrintWindows.h"
#include "platform/sound/MciBackend.h"
#include "receipts/printing/ReceiptPrint.h"
#include "receipts/windows/RegisterReceiptWindows.h"
#include "settlement/windows/SettleCommand.h"
#include "ui/windows/WidgetBoxPresenter.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QtDebug>

int main(int argc, char** argv)
{
    db::keepFreedMemory();
    StationApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cashier"));
    QApplication::setApplicationVersion(AppVersion());
    // Qt's own dialogs and buttons (确定/取消, the save dialog) speak Chinese as the rest does.
    if (!InstallQtTranslations(app))
        qWarning().noquote() << "Qt's Chinese translations (qt_zh_CN.qm) not found in"
                             << QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                             << "- standard dialogs will show English";
    box::setApplicationTitle(AppTitle());
    ui::WidgetBoxPresenter boxes;
    report::InstallPrintWindows();
    // Later subsystems hook into the start-up here.
    setHotelTableSetup(HMSCreateTables);
    installUpdataingWindow();
    mainwin::RegisterDepartmentPicker();
    checkout::RegisterCheckoutWindows();
    cards::RegisterCardWindows();
    cardservice::RegisterCardServiceWindows();
    handtags::RegisterHandTagWindows();
    groups::RegisterGroupWindows();
    accounts::RegisterAccountWindows();
    coupons::RegisterCouponWindows();
    mobilepay::RegisterMobilePayWindows();
    cardshare::RegisterCardShareWindows();
    receipts::RegisterReceipts();
    receipts::RegisterReceiptWindows();
    settlement::RegisterSettleCommand();
    SetMainWindowFactory([] {
        frmPaySelect* w = frmPaySelect::create();
        if (w) {
            mainwin::RegisterPanelWindows(w);
            frmInput_XiaoFei::registerWindow(w);
        }
        return w;
    });

    int rc = 0;
    if (Main(QApplication::arguments().mid(1).join(u' '))) {
        // Failures end in the application's event delivery; one that still
        // got past it is told, and the station goes on.
        for (bool running = true; running;) {
            try {
                rc = app.exec();
                running = false;
            } catch (const std::exception& e) {
                ReportEscapedFailure(&e);
            }
        }
    }
    EndMain();
    // What the program's own statics hold of Qt goes while the application
    // lives: the shared connection, the sound devices.
    db::closeAdoConn();
    sound::setMciInterface(nullptr);
    return rc;
}
