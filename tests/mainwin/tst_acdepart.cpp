// The accounting department of the workstation at the main window's load:
// taken from sys.ini when it still exists, otherwise picked by the cashier,
// and written back; the program ends when the cashier gives up.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/MainLoad.h"
#include "mainwin/MainState.h"
#include "mainwin/windows/PanelWindows.h"
#include "mainwin/windows/frmPaySelect.h"
#include "mainwin/windows/frmSelectAcDepart.h"
#include "platform/settings/IniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace mainwin;

class TestAcDepart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void atLoad_data();
    void atLoad();
    void window_data() { ENGINE_DATA(); }
    void window();
    void registeredWindowAtLoad_data() { ENGINE_DATA(); }
    void registeredWindowAtLoad();
};

namespace {

void addDepartments(db::Database& d)
{
    for (const auto& [code, name] : {std::pair{"01", "前厅部"}, std::pair{"02", "足浴部"}, std::pair{"", "无编号"},
                                     std::pair{"03", ""}})
        d.exec("INSERT INTO S_Depart (Code, Name) VALUES (?, ?)", {QString::fromUtf8(code), QString::fromUtf8(name)});
}

} // namespace

// `picks`: what the picker returns each time it is shown ("" = cancelled);
// `answers`: the answers to the boxes in order (6 Yes, 7 No, 1 OK).
void TestAcDepart::atLoad_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("picks");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QString>("depart");
    const QString confirm02 = QStringLiteral("是否要确认以 足浴部 为本机的默认入帐部门？\r\n\r\n确认后如要修改，请到sys.ini文件中去处理。");
    const QString mustChoose = QStringLiteral("本系统设定，必须要选择入帐部门");
    const QString goOn = QStringLiteral("必须要选择入帐部门才可以进入系统，是否继续?");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "not asked for") << "否" << "足浴部" << QStringList{} << QList<int>{} << QStringList{}
                                           << true << "";
        TestDb::newRow(e, "stored and known") << "是" << "足浴部" << QStringList{} << QList<int>{} << QStringList{}
                                              << true << "足浴部";
        TestDb::newRow(e, "none stored, picked and confirmed")
            << "是" << "" << QStringList{"足浴部"} << QList<int>{1, 6} << QStringList{mustChoose, confirm02} << true
            << "足浴部";
        TestDb::newRow(e, "stored one gone")
            << "是" << "桑拿部" << QStringList{"足浴部"} << QList<int>{1, 6}
            << QStringList{"本机所设置的入帐部门在本系统中不存在，请重新选择", confirm02} << true << "足浴部";
        TestDb::newRow(e, "confirmation refused shows the window again")
            << "是" << "" << QStringList{"足浴部", "前厅部"} << QList<int>{1, 7, 6}
            << QStringList{mustChoose, confirm02, QString(confirm02).replace("足浴部", "前厅部")} << true << "前厅部";
        TestDb::newRow(e, "cancelled, then gave up")
            << "是" << "" << QStringList{"", ""} << QList<int>{1, 6, 7} << QStringList{mustChoose, goOn, goOn} << false
            << "";
    }
}

void TestAcDepart::atLoad()
{
    QFETCH(QString, engine);
    QFETCH(QString, setting);
    QFETCH(QString, stored);
    QFETCH(QStringList, picks);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(bool, goesOn);
    QFETCH(QString, depart);
    TestDb t(engine);
    PricedVenue v(t.share());
    addDepartments(t.db());
    SaveSystemSetup(t.db(), "收银", "是否允许选择入帐部门", setting);
    QTemporaryDir dir;
    const settings::IniFile ini(dir.filePath("sys.ini"));
    if (!stored.isEmpty()) ini.write("收银", "默认的入帐部门", stored);

    int shown = 0;
    setDepartmentPicker([&] { return shown < picks.size() ? picks.at(shown++) : QString(); });
    ScriptedBoxes scripted;
    for (int a : answers) scripted.answer(a);
    AcDepart = "old";
    QCOMPARE(SettleAcDepart(ini), goesOn);
    QCOMPARE(shown, picks.size());
    QCOMPARE(scripted.texts(), boxes);
    for (const box::Request& r : scripted.shown()) QCOMPARE(r.title, QStringLiteral("部门选择"));
    QCOMPARE(AcDepart, depart);
    if (goesOn && !depart.isEmpty()) {
        QCOMPARE(ini.read("收银", "默认的入帐部门"), depart);
        QCOMPARE(frmPaySelect::MainCaption(), QStringLiteral("沐澜---收银系统           操作员：101   入帐部门：") + depart);
    } else if (depart.isEmpty()) {
        QCOMPARE(frmPaySelect::MainCaption(), QStringLiteral("沐澜---收银系统           操作员：101"));
    }
    VERIFY_BOXES(scripted);
    setDepartmentPicker({});
}

void TestAcDepart::window()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addDepartments(t.db());
    ScriptedBoxes boxes;
    frmSelectAcDepart w;
    QStringList offered;
    for (int i = 0; i < w.Combo1->count(); ++i) offered << w.Combo1->itemText(i);
    // Only departments with a code and a name; their order is the engine's text order.
    offered.sort();
    QStringList expected{"前厅部", "足浴部"};
    expected.sort();
    QCOMPARE(offered, expected);
    QCOMPARE(w.Combo1->currentIndex(), -1);

    PassValue2 = "";
    boxes.answer(box::vbOK);
    w.Command1_Click();
    QCOMPARE(boxes.last().text, QStringLiteral("请选择部门"));
    QCOMPARE(boxes.last().title, QStringLiteral("入帐部门选择"));
    QCOMPARE(w.result(), 0);
    QVERIFY(PassValue2.isEmpty());
    w.Combo1->setCurrentIndex(1);
    w.Command1_Click();
    QCOMPARE(PassValue2, w.Combo1->itemText(1));
    VERIFY_BOXES(boxes);
}

// The window the program registers, driven as the cashier would: nothing
// chosen first, then a department; sys.ini keeps it.
void TestAcDepart::registeredWindowAtLoad()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addDepartments(t.db());
    SaveSystemSetup(t.db(), "收银", "是否允许选择入帐部门", "是");
    QTemporaryDir dir;
    const settings::IniFile ini(dir.filePath("sys.ini"));
    RegisterDepartmentPicker();
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);  // 本系统设定，必须要选择入帐部门
    boxes.answer(box::vbOK);  // 请选择部门
    boxes.answer(box::vbYes); // the confirmation
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<frmSelectAcDepart*>(QApplication::activeModalWidget());
        QVERIFY(w);
        for (int i = 0; i < w->Combo1->count(); ++i) offered << w->Combo1->itemText(i);
        w->Command1->click(); // nothing chosen: refused, stays open
        QVERIFY(w->isVisible());
        w->Combo1->setCurrentIndex(w->Combo1->findText("足浴部"));
        w->Command1->click();
    });
    QVERIFY(SettleAcDepart(ini));
    QCOMPARE(AcDepart, QStringLiteral("足浴部"));
    QCOMPARE(ini.read("收银", "默认的入帐部门"), QStringLiteral("足浴部"));
    offered.sort();
    QStringList expected{"前厅部", "足浴部"};
    expected.sort();
    QCOMPARE(offered, expected);
    QCOMPARE(boxes.texts().at(1), QStringLiteral("请选择部门"));
    VERIFY_BOXES(boxes);
    setDepartmentPicker({});
}

QTEST_MAIN(TestAcDepart)
#include "tst_acdepart.moc"
