// The department picker frmSelectAcDepart: what it offers and returns, and
// the window registered for the main window's load, which writes the choice
// to sys.ini (the load's questions are tested with the main window).
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/MainLoad.h"
#include "mainwin/MainState.h"
#include "mainwin/windows/PanelWindows.h"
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
