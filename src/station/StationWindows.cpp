/*
 * Connects the station's parts before any window opens: each call gives a lower layer a function,
 * or lets a subsystem register its own windows, so that layer can later open windows it does not
 * know. The last step hands over a factory for the main window. Its lambda finishes the wiring,
 * because the panels must be registered against the instance it has just created.
 */
#include "station/StationWindows.h"

#include "accounts/HotelTables.h"
#include "accounts/windows/RegisterAccountWindows.h"
#include "app/UpdateDataBase.h"
#include "app/windows/KeptCommitWindows.h"
#include "app/windows/Startup.h"
#include "app/windows/Updataing.h"
#include "cards/windows/RegisterCardWindows.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardshare/windows/RegisterCardShareWindows.h"
#include "checkout/windows/CheckoutWindows.h"
#include "checkout/windows/frmInput_XiaoFei.h"
#include "coupons/windows/RegisterCouponWindows.h"
#include "groups/windows/RegisterGroupWindows.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/windows/PanelWindows.h"
#include "mainwin/windows/frmPaySelect.h"
#include "mobilepay/windows/RegisterMobilePayWindows.h"
#include "platform/printing/windows/PrintWindows.h"
#include "pricing/windows/RegisterPricingWindows.h"
#include "receipts/printing/ReceiptPrint.h"
#include "receipts/windows/RegisterReceiptWindows.h"
#include "settlement/windows/SettleCommand.h"
#include "ui/windows/OwnerWindow.h"

void RegisterStationWindows()
{
    report::InstallPrintWindows(&ui::ownerWindow);
    // The table-creating function is handed over here, not run.
    setHotelTableSetup(HMSCreateTables);
    installUpdataingWindow();
    mainwin::RegisterDepartmentPicker();
    // The pricing folder lies below the main window and does not know it: it
    // registers its windows where it is told.
    pricing::RegisterPricingWindows(mainwin::RegisterTaskWindow);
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
    RegisterKeptCommitWindows();
    // The windows that open over the main window (the handover, loans,
    // tips) come with it.
    SetMainWindowFactory([] {
        // A null result skips both registrations and is passed on to whoever asked for the window.
        frmPaySelect* w = frmPaySelect::create();
        if (w) {
            // Both registrations take the window itself, so they cannot be done with the start-up
            // calls above. A second run of the factory would repeat them for its own new window.
            mainwin::RegisterPanelWindows(w);
            frmInput_XiaoFei::registerWindow(w);
        }
        return w;
    });
}
