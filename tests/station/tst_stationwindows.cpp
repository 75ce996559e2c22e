// The station as its program starts it (RegisterStationWindows, then the
// start-up sequence with the login): every window the program opens by name
// is there, each menu entry of the real main window opens its window, and a
// shift handover hands the main window and the next bill to the new cashier.
#include "../app/LoginFixture.h"
#include "PayWindowDriver.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/Migrations.h"
#include "station/StationWindows.h"
#include "app/windows/Startup.h"
#include "app/windows/frmOver.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/MainMenus.h"
#include "mainwin/MainTimers.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/windows/frmPaySelect.h"
#include "venue/BaseSchema.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace loginfixture;

namespace {

// Where the program's sources are: the names it opens are read there.
const QString SourceDir = QStringLiteral(CASHIER_SOURCE_DIR);

// Window names that the program holds as text but that no button opens by
// name, with why. Empty today: every name the sources hold is opened by one.
const QHash<QString, QString> NotOpenedByName = {};

// Every window name the sources under src/ hold, with where it stands:
// each literal "frm…" (window names are their windows' class names) and
// each literal handed to OpenTaskWindow. An object name (setObjectName), a
// registration and a comment's text are not places that open a window.
QMap<QString, QString> namesInSources()
{
    static const QRegularExpression frmLiteral(QStringLiteral("\"(frm[A-Za-z0-9_]+)\""));
    static const QRegularExpression opened(
        QStringLiteral("OpenTaskWindow\\(\\s*(?:QStringLiteral\\()?\"([^\"]+)\""));
    QMap<QString, QString> names;
    QDirIterator it(SourceDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QString& line = lines.at(i);
            if (line.trimmed().startsWith(QLatin1String("//")) || line.contains(QLatin1String("setObjectName"))
                || line.contains(QLatin1String("RegisterTaskWindow")))
                continue;
            const QString where = path.mid(SourceDir.size() + 1) + u':' + QString::number(i + 1);
            for (const auto* re : {&frmLiteral, &opened}) {
                auto m = re->globalMatch(line);
                while (m.hasNext()) names.insert(m.next().captured(1), where);
            }
        }
    }
    return names;
}

// The station's start-up as main() runs it after its registration: the
// login (autologin through the configuration server's stand-in), the
// upgrade, the main window.
frmPaySelect* startStation()
{
    if (!Main(QStringLiteral("autologin='101/1234'"))) return nullptr;
    return qobject_cast<frmPaySelect*>(MainForm);
}

// Runs `inside` on the first modal window that opens while `act` runs (a
// window opened with exec()); `inside` must close it. Returns the class
// name of that window ("" when none opened).
QString withModal(const std::function<void()>& act, const std::function<void(QWidget*)>& inside)
{
    QString opened;
    QTimer look;
    look.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        opened = QString::fromLatin1(w->metaObject()->className()).section(QStringLiteral("::"), -1);
        inside(w);
        // Never hang on a window the step left open.
        if (w->isVisible()) w->hide();
    });
    look.start(0);
    act();
    look.stop();
    return opened;
}

void closeWindow(QWidget* w)
{
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    else w->close();
}

} // namespace

class tst_StationWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useTemporarySettings(settingsDir_);
        RegisterStationWindows();
    }
    void cleanup()
    {
        EndMain();
        db::closeAdoConn();
    }

    void everyNamedWindowRegistered_data() { ENGINE_DATA(); }
    void everyNamedWindowRegistered();
    void menuEntriesOpenTheirWindows_data() { ENGINE_DATA(); }
    void menuEntriesOpenTheirWindows();
    void handoverChangesTheCashier_data() { ENGINE_DATA(); }
    void handoverChangesTheCashier();

private:
    QTemporaryDir settingsDir_;
};

// No name that a menu, the toolbar or a window's button opens is left
// without its window once the station has started: such a button would only
// say "该功能尚未开放".
void tst_StationWindows::everyNamedWindowRegistered()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    QVERIFY(startStation());

    const QMap<QString, QString> names = namesInSources();
    // The reading found the names where they are known to stand.
    for (const mainwin::MainMenus::Entry& e : mainwin::MainMenus::entries())
        QVERIFY2(names.contains(e.window), qPrintable(e.window));
    for (const char* toolbar : {"frmPay", "frmPaySelect_Group", "frmBillBack", "frmLoan_Info", "frmInput_XiaoFei"})
        QVERIFY2(names.contains(QLatin1String(toolbar)), toolbar);

    QStringList missing;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (!mainwin::TaskWindowAvailable(it.key()) && !NotOpenedByName.contains(it.key()))
            missing << it.key() + QStringLiteral(" (") + it.value() + u')';
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    VERIFY_BOXES(boxes);
}

// Each of the sixteen entries of the menu bar opens its own window over the
// main window, never the "not open yet" box; the main window's timers run
// again afterwards.
void tst_StationWindows::menuEntriesOpenTheirWindows()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.db());
    // A venue with the hotel system, whose charge authorisations have a menu entry.
    venue::createBaseSchema(t.db(), {QStringLiteral("hotel")});
    StandIn s(t);
    ScriptedBoxes boxes;
    frmPaySelect* main = startStation();
    QVERIFY(main);
    QVERIFY(main->isVisible());

    QStringList wrong;
    for (const mainwin::MainMenus::Entry& e : mainwin::MainMenus::entries()) {
        QAction* entry = main->menuEntry(e.name);
        QVERIFY2(entry, qPrintable(e.name));
        boxes.clear();
        const QString opened = withModal([&] { entry->trigger(); }, [&](QWidget* w) {
            if (auto* over = qobject_cast<frmOver*>(w)) {
                // The cashier at work unlocks the station again.
                QTest::keyClicks(over->Text1[0], TestVenue::CashierCode);
                QTest::keyClicks(over->Text1[1], TestVenue::CashierPassword);
                over->CmdOK->click();
            } else {
                closeWindow(w);
            }
        });
        if (opened != e.window || !boxes.shown().isEmpty())
            wrong << e.name + QStringLiteral(": ") + (opened.isEmpty() ? QStringLiteral("nothing") : opened)
                         + (boxes.shown().isEmpty() ? QString() : QStringLiteral(" [") + boxes.texts().join(u'|') + u']');
        if (!main->timers().Timer1.isActive() || !main->timers().Timer2.isActive())
            wrong << e.name + QStringLiteral(": timers left stopped");
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QCOMPARE(CurUserCode, TestVenue::CashierCode);
}

// Cashier 101 hands the station over to 901 through the handover's own
// controls: the main window names 901, and the next bill taken and settled
// at it is booked under 901.
void tst_StationWindows::handoverChangesTheCashier()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.db());
    if (!MergeCurrency(t.db())) QFAIL("currency merge failed");
    StandIn s(t);
    ScriptedBoxes boxes;
    frmPaySelect* main = startStation();
    QVERIFY(main);
    // No printing at the settlement.
    SaveSystemSetup(QStringLiteral("printsys"), QStringLiteral("print"), QStringLiteral("2"));
    QVERIFY(main->windowTitle().endsWith(QStringLiteral("操作员：101")));

    boxes.answer(box::vbOK); // the welcome
    const QString opened = withModal([&] { main->menuEntry(QStringLiteral("mnuPayerApply"))->trigger(); },
                                     [&](QWidget* w) {
                                         auto* over = qobject_cast<frmOver*>(w);
                                         if (!over) return;
                                         QTest::keyClicks(over->Text1[0], TestVenue::SupervisorCode);
                                         QTest::keyClick(over->Text1[0], Qt::Key_Return);
                                         QTest::keyClicks(over->Text1[1], TestVenue::SupervisorPassword);
                                         QTest::keyClick(over->Text1[1], Qt::Key_Return);
                                         QTest::keyClick(over->CmdOK, Qt::Key_Return);
                                     });
    QCOMPARE(opened, QStringLiteral("frmOver"));
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("陈志强,您好！您现在可以上班了。")));
    QCOMPARE(CurUserCode, TestVenue::SupervisorCode);
    QVERIFY2(main->windowTitle().endsWith(QStringLiteral("操作员：901")), qPrintable(main->windowTitle()));
    VERIFY_BOXES(boxes);

    // A tag taken in at the key box and settled in cash.
    PricedVenue::Pending drink;
    drink.money = QStringLiteral("60");
    v.addPending(drink);
    main->Text1->setFocus();
    QTest::keyClicks(main->Text1, TestVenue::HandTag);
    QTest::keyClick(main->Text1, Qt::Key_Return);
    QCOMPARE(main->workingBill().size(), 1);
    QCOMPARE(t.db().scalar("SELECT UserCode FROM OrderTemp").toString(), TestVenue::SupervisorCode);

    bool paid = false;
    const QString checkout = withModal(
        [&] {
            QTest::keyClicks(main->Text1, QStringLiteral("+"));
            QTest::keyClick(main->Text1, Qt::Key_Return);
        },
        [&](QWidget* w) {
            auto* pay = qobject_cast<frmPay*>(w);
            if (!pay) return;
            QVERIFY(QTest::qWaitForWindowActive(pay));
            if (pay->FirstActivate) pay->FormActivate();
            boxes.answer(box::vbYes);
            QTest::keyClick(pay, Qt::Key_F8);
            paid = pay->BillPaid;
        });
    QCOMPARE(checkout, QStringLiteral("frmPay"));
    QVERIFY(paid);
    QCOMPARE(TestDb::rowsOf(t.db(), "SELECT RecvUser, RecvMoney FROM Bills"), QStringList{"901|60"});
    QVERIFY(main->workingBill().isEmpty());
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(tst_StationWindows)
#include "tst_stationwindows.moc"
