// The cashier station's entry.
#include "app/AppIdentity.h"
#include "app/QtTranslations.h"
#include "station/StationWindows.h"
#include "app/windows/StationApplication.h"
#include "app/windows/Startup.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "commitoutcome/KeyPurge.h"
#include "commitoutcome/windows/CommitWaitWindow.h"
#include "platform/db/Database.h"
#include "platform/db/ResultMemory.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/sound/MciBackend.h"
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
    // The wait for the connection after a commit whose answer was lost.
    CommitWaitWindow commitWait;
    // Operations told "not known" outlive a run: settled once the
    // connection answers, in this run or the next. Kept in the data folder
    // (the application's name above), taking over what an earlier version
    // kept beside the program on a thread of its own.
    KeptCommits::setStore(KeptCommits::defaultStore(), KeptCommits::formerStore());
    CommitSettler settler(std::chrono::seconds(3), CommitSettler::Start::AtLogin);
    // The keys that proved money operations went in, removed past their
    // horizon beside the windows once a cashier is in.
    KeyPurge keyPurge;
    RegisterStationWindows();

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
    // lives: the shared connection, the sound devices, the kept commits'
    // slot in their file (free again for the next start) and the take-over's
    // thread.
    db::closeAdoConn();
    KeptCommits::setStore({});
    sound::setMciInterface(nullptr);
    return rc;
}
