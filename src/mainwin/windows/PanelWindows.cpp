/*
 * Connects the message check, the settled-bill handler and the task windows to the main window by
 * handing out callbacks. The callbacks outlive the registering call, so they share a static
 * message centre and a guarded pointer to the main window. During a message check the centre calls
 * the hooks set here to stop the timers, show the message window, search a room and start the
 * timers again.
 */
#include "mainwin/windows/PanelWindows.h"

#include "app/windows/frmOver.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/MainState.h"
#include "mainwin/MainTimers.h"
#include "mainwin/Messages.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/Toolbar.h"
#include "mainwin/windows/frmControl_Play.h"
#include "mainwin/windows/frmLoan_Info.h"
#include "mainwin/windows/frmPaySelect.h"
#include "mainwin/windows/frmSelectAcDepart.h"
#include "mainwin/windows/frmShowInfo.h"
#include "platform/db/Database.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <vector>

namespace mainwin {

void RegisterDepartmentPicker()
{
    frmSelectAcDepart::registerPicker();
}

void RegisterPanelWindows(frmPaySelect* w)
{
    // One message state for the run: LastMessageID only grows.
    static MessageCenter center;
    // Becomes null when the main window is destroyed, so callbacks that use its members test it
    // first.
    QPointer<frmPaySelect> main(w);
    center.LastMessageID = 0;
    // The message window's pauses, each held from its stop to its start; a
    // message window opened inside another gives back only its own.
    auto paused = std::make_shared<std::vector<MainTimers::Paused>>();
    center.hooks.stopTimers = [main, paused] {
        // An empty pause is pushed even when the window is gone, so that each start still finds
        // the entry of its own stop.
        paused->push_back(main ? main->timers().pause() : MainTimers::Paused{});
    };
    center.hooks.startTimers = [paused] {
        // A start without a stop before it has nothing to give back.
        if (paused->empty()) return;
        MainTimers::Paused last = paused->back();
        paused->pop_back();
        last.resume();
    };
    center.hooks.showWindow = [main] {
        frmShowInfo info(main);
        info.exec();
    };
    center.hooks.searchRoom = [main](const QString& house) {
        if (!main) return;
        // The search reads the key kind and text from the window, so the kind is switched to rooms
        // just for the click, and the user's choice is put back afterwards.
        const int kind = main->keyKind();
        main->setKeyKind(RoomKey);
        main->setKeyText(house);
        main->Text1->setFocus();
        main->Command1->click();
        main->setKeyKind(kind);
    };
    setMessageCheck([](bool forced) { return center.CheckNewMessage(db::AdoConn(), forced); });
    frmShowInfo::setWorkingBillRows([main] { return main ? int(main->workingBill().size()) : 0; });
    SetSettledMeanwhileHandler([main](const PayResult& last) {
        if (main) main->toolbar().SettledMeanwhile(last);
    });
    RegisterTaskWindow(QStringLiteral("frmLoan_Info"), [main] {
        frmLoan_Info loans(main);
        loans.exec();
    });
    RegisterTaskWindow(QStringLiteral("frmControl_Play"), [main] {
        frmControl_Play play(main);
        play.exec();
    });
    RegisterTaskWindow(QStringLiteral("frmOver"), [main] {
        frmOver over(main);
        over.exec();
    });
}

} // namespace mainwin
