// The master and secondary card windows: the list with its filter, sort and
// position; the binding window with the reader, its boxes and its save; the
// release window with its refusals.
#include "BossVenue.h"
#include "CaughtReceipts.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardBoss.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCard_Boss.h"
#include "cardservice/windows/frmCard_Boss_Cancel.h"
#include "cardservice/windows/frmCard_Boss_Set.h"
#include "app/CardReadRequest.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace cardservice;

namespace {

void present(db::Database& db, qint64 requestId, const QString& chip)
{
    db.exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?", {chip, requestId});
}

QStringList column(grid::DataGrid* g, const QString& caption)
{
    QStringList out;
    const int c = g->columnIndex(caption);
    for (int r = 0; r < g->rowCount(); ++r) out << g->displayText(c, r);
    return out;
}

QStringList items(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

void type(QLineEdit* box, const QString& text)
{
    box->clear();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Stands in for a window opened by name while it lives.
struct StandIn {
    StandIn(const QString& name, std::function<void()> show) : name(name)
    {
        mainwin::RegisterTaskWindow(name, std::move(show));
    }
    ~StandIn() { mainwin::RegisterTaskWindow(name, {}); }
    QString name;
};

} // namespace

class TestCardBossWindows : public QObject {
    Q_OBJECT
private slots:
    void listWindow_data() { ENGINE_DATA(); }
    void listWindow();
    void bindReaderAndBoxes_data() { ENGINE_DATA(); }
    void bindReaderAndBoxes();
    void bindSave_data() { ENGINE_DATA(); }
    void bindSave();
    void release_data() { ENGINE_DATA(); }
    void release();
};

void TestCardBossWindows::listWindow()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    ScriptedBoxes boxes;
    v.bind("A", "M"), v.bind("B", "M"), v.bind("C", "P");
    RegisterBossWindows();
    QVERIFY(mainwin::TaskWindowAvailable("frmCard_Boss_Set"));
    QVERIFY(mainwin::TaskWindowAvailable("frmCard_Boss_Cancel"));

    frmCard_Boss w;
    w.show();
    QCOMPARE(w.windowTitle(), QString("贵宾卡  主附卡管理"));
    QStringList captions;
    for (int i = 1; i <= 5; ++i) captions << w.button(i)->text();
    QCOMPARE(captions, (QStringList{"查 询", "设置主附卡", "撤消主附卡", "变更记录查询", "退  出"}));
    QCOMPARE(column(w.TDBGrid1, "附属卡卡号"), (QStringList{"A", "B", "C"}));
    QCOMPARE(column(w.TDBGrid1, "主卡持卡人"), (QStringList{"王主", "王主", ""}));
    QCOMPARE(w.StatusPanel1->text(), QString("1/3"));
    w.TDBGrid1->setCurrentRow(2);
    QCOMPARE(w.StatusPanel1->text(), QString("3/3"));

    type(w.TxtCardNo, "M");
    QCOMPARE(column(w.TDBGrid1, "附属卡卡号"), (QStringList{"A", "B"}));
    type(w.TxtCardNo, "A");
    QCOMPARE(column(w.TDBGrid1, "主卡卡号"), QStringList{"M"});
    type(w.TxtCardNo, "U");
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
    QCOMPARE(w.StatusPanel1->text(), QString("0/0"));
    type(w.TxtCardNo, "  ");
    QCOMPARE(w.TDBGrid1->rowCount(), 3);

    // Twice on one header sorts it descending; a query restores the default
    // order, and the next click on that header sorts descending at once.
    const int odd = w.TDBGrid1->columnIndex("附属卡卡号");
    w.TDBGrid1_HeadClick(odd);
    QCOMPARE(column(w.TDBGrid1, "附属卡卡号"), (QStringList{"A", "B", "C"}));
    w.TDBGrid1_HeadClick(odd);
    QCOMPARE(column(w.TDBGrid1, "附属卡卡号"), (QStringList{"C", "B", "A"}));
    w.Toolbar1_ButtonClick(1);
    QCOMPARE(column(w.TDBGrid1, "附属卡卡号"), (QStringList{"A", "B", "C"}));
    QCOMPARE(w.SortOrder, QString("Desc"));
    w.TDBGrid1_HeadClick(odd);
    QCOMPARE(column(w.TDBGrid1, "附属卡卡号"), (QStringList{"A", "B", "C"}));
    w.TDBGrid1_HeadClick(odd);
    QCOMPARE(column(w.TDBGrid1, "附属卡卡号"), (QStringList{"C", "B", "A"}));
    w.TDBGrid1_HeadClick(w.TDBGrid1->columnIndex("主卡卡号"));
    QCOMPARE(column(w.TDBGrid1, "主卡卡号"), (QStringList{"M", "M", "P"}));

    // Binding and release show at once; after the history the list stays.
    {
        StandIn set("frmCard_Boss_Set", [&] { v.bind("L", "M"); });
        w.Toolbar1_ButtonClick(2);
        QCOMPARE(w.TDBGrid1->rowCount(), 4);
    }
    {
        StandIn cancel("frmCard_Boss_Cancel", [&] { v.db().exec("UPDATE Cards SET BossCardNo = NULL WHERE CardNo = 'L'"); });
        w.Toolbar1_ButtonClick(3);
        QCOMPARE(w.TDBGrid1->rowCount(), 3);
    }
    {
        StandIn history("frmCard_BossChangeList", [&] { v.bind("L", "M"); });
        w.Toolbar1_ButtonClick(4);
        QCOMPARE(w.TDBGrid1->rowCount(), 3);
    }
    w.Toolbar1_ButtonClick(5);
    QVERIFY(!w.isVisible());
    VERIFY_BOXES(boxes);
}

// The master only from a card read; the reader fills the box that last had
// the focus; the secondary box refuses twice the same card.
void TestCardBossWindows::bindReaderAndBoxes()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    ScriptedBoxes boxes;
    v.bind("C", "A");
    frmCard_Boss_Set w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.windowTitle(), QString("设置主附卡"));
    QCOMPARE(v.rows("SELECT RequestType FROM Request_Affirm WHERE ID = ?", {w.Timer1->requestId()}),
             QStringList{"设置主附卡"});
    QCOMPARE(w.ReadTarget, 1);

    // A reader answer: the master box, its check, the focus to the secondary box.
    present(v.db(), w.Timer1->requestId(), "CHIP-M");
    w.Timer1->Poll();
    QCOMPARE(w.TxtSet_Boss->text(), QString("M"));
    QCOMPARE(w.ReadBossCardNo, QString("M"));
    QVERIFY(w.TxtSet_Odd->hasFocus());
    QCOMPARE(w.ReadTarget, 2);
    QCOMPARE(w.TxtBossInfo->toPlainText(), QString("持卡人:王主\n电 话:1390000\n备 注:老客户\n\n该卡没有登记有附属卡"));

    // The next read goes to the list; an unknown chip is told and re-armed.
    present(v.db(), w.Timer1->requestId(), "CHIP-B");
    w.Timer1->Poll();
    QCOMPARE(items(w.ListSet_Odd), QStringList{"B"});
    boxes.answer(box::vbOK);
    present(v.db(), w.Timer1->requestId(), "CHIP-NONE");
    w.Timer1->Poll();
    QCOMPARE(boxes.last().text, QString("此卡不存在"));
    QCOMPARE(v.rows("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {w.Timer1->requestId()}),
             QStringList{"null"});

    // Typed: a card twice, a master, a secondary card, the master itself.
    boxes.answer(box::vbOK).answer(box::vbOK).answer(box::vbOK);
    type(w.TxtSet_Odd, "B");
    type(w.TxtSet_Odd, "A");
    type(w.TxtSet_Odd, "C");
    QCOMPARE(boxes.texts().mid(1), (QStringList{"B 已选择，不可认重复选择", "A 已被设为主卡，不可以操作！",
                                                "C已被设为 A 的附属卡号，不可以重复处理！"}));
    QCOMPARE(boxes.last().title, BossSetCaption);
    type(w.TxtSet_Odd, "M");
    w.CmdSet_Odd->click();   // nothing in the box: nothing happens
    QCOMPARE(items(w.ListSet_Odd), (QStringList{"B", "M"}));
    w.ListSet_Odd_DblClick(1);
    QCOMPARE(items(w.ListSet_Odd), QStringList{"B"});

    // Typing into the master box empties it; the card dialog fills it again.
    QTest::keyClick(w.TxtSet_Boss, Qt::Key_X);
    QCOMPARE(w.TxtSet_Boss->text(), QString());
    QCOMPARE(w.ReadBossCardNo, QString());
    const qint64 before = w.Timer1->requestId();
    w.ReadCard = [] { return QStringLiteral("M"); };
    w.CmdBossRead->click();
    QCOMPARE(w.TxtSet_Boss->text(), QString("M"));
    QVERIFY(w.Timer1->requestId() != before);   // registered again after the dialog

    // Focus back on the master box: the next read is the master. A paused
    // card shows its details but is refused.
    w.TxtSet_Boss->setFocus();
    QCOMPARE(w.ReadTarget, 1);
    boxes.answer(box::vbOK);
    present(v.db(), w.Timer1->requestId(), "CHIP-P");
    w.Timer1->Poll();
    QCOMPARE(boxes.last().text, QString("P已暂停使用，不可以操作！"));
    QVERIFY(w.TxtSet_Boss->hasFocus());
    w.TxtSet_Odd->setFocus();
    QCOMPARE(w.TxtBossInfo->toPlainText(), QString("持卡人:\n电 话:\n\n该卡没有登记有附属卡"));
    VERIFY_BOXES(boxes);
}

void TestCardBossWindows::bindSave()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    ScriptedBoxes boxes;
    CaughtReceipts caught;
    frmCard_Boss_Set w;
    w.show();
    QString affirmed;
    int affirmCalls = 0;
    w.Affirm = [&] { ++affirmCalls; return affirmed; };
    auto readMaster = [&](const QString& card) {
        w.ReadCard = [card] { return card; };
        w.CmdBossRead->click();
    };
    const QString none = v.snapshot();

    boxes.answer(box::vbOK).answer(box::vbOK);
    w.CmdSet_Save->click();
    readMaster("M");
    w.CmdSet_Save->click();
    QCOMPARE(boxes.texts(), (QStringList{"必须选择主卡", "必须选择附属卡"}));

    // The master listed as its own secondary card is refused only here.
    type(w.TxtSet_Odd, "A");
    type(w.TxtSet_Odd, "M");
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.CmdSet_Save->click();
    QCOMPARE(boxes.texts(), (QStringList{"是否要确认以上设置？", "附属卡与主卡不能为同一张卡"}));
    QCOMPARE(boxes.shown().first().style, box::vbYesNo | box::vbQuestion);
    w.ListSet_Odd_DblClick(1);

    // A role list: the cashier's role is not in it; the supervisor closes
    // the dialog (silence), then confirms; No to the question writes nothing.
    SaveSystemSetup(v.db(), "收银", BossSetRolesSetting, QString::number(TestVenue::SupervisorRole));
    boxes.clear();
    w.CmdSet_Save->click();
    QCOMPARE(affirmCalls, 1);
    QVERIFY(boxes.shown().isEmpty());
    affirmed = TestVenue::SupervisorCode;
    boxes.answer(box::vbNo);
    w.CmdSet_Save->click();
    QCOMPARE(v.snapshot(), none);

    // A failure inside the transaction: rolled back, told, the list kept.
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    v.failAtWrite(7);   // the request's two rows, three locks, the link, then the history
    w.CmdSet_Save->click();
    v.failAtWrite(0);
    QCOMPARE(boxes.last().text, QString("处理时出错，操作未能完成!原因：\n注入的故障"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(v.snapshot(), none);
    QCOMPARE(items(w.ListSet_Odd), QStringList{"A"});

    // Saved and printed: the window stays with the master, the list empty.
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbYes);
    w.CmdSet_Save->click();
    QCOMPARE(boxes.texts(), (QStringList{"是否要确认以上设置？", "操作成功，是否要打印确认单"}));
    QCOMPARE(v.rows("SELECT CardNo, AuthUser, UserCode FROM Card_Boss_ChangeList ORDER BY ID"),
             (QStringList{"A|901|101", "M|901|101"}));
    QCOMPARE(caught.shown.size(), 1);
    QVERIFY(caught.shown.first().contains("将A 共1张卡加入为附属卡"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.TxtSet_Boss->text(), QString("M"));
    QCOMPARE(w.ListSet_Odd->count(), 0);

    // One more card to the same master; the receipt declined closes. (The
    // history rows are told by the rows before them: PostgreSQL does not
    // hand back the numbers the rolled-back attempt took.)
    const QVariant lastBefore = v.db().scalar("SELECT MAX(ID) FROM Card_Boss_ChangeList");
    SaveSystemSetup(v.db(), "收银", BossSetRolesSetting, "");
    type(w.TxtSet_Odd, "B");
    boxes.answer(box::vbYes).answer(box::vbNo);
    w.CmdSet_Save->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CardNo, Remark, AuthUser FROM Card_Boss_ChangeList WHERE ID > ? ORDER BY ID",
                            {lastBefore}),
             (QStringList{"B|将M设为主卡|", "M|将B 共1张卡加入为附属卡|"}));
    QCOMPARE(affirmCalls, 4);
    QCOMPARE(caught.shown.size(), 1);
    VERIFY_BOXES(boxes);
}

void TestCardBossWindows::release()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    ScriptedBoxes boxes;
    CaughtReceipts caught;
    v.bind("A", "M"), v.bind("P", "M"), v.bind("C", "B");
    frmCard_Boss_Cancel w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.windowTitle(), QString("撤消主附卡关联"));
    QString affirmed;
    w.Affirm = [&] { return affirmed; };
    const QString none = v.snapshot();

    struct Refusal { QString master, secondary; QStringList texts; };
    const Refusal refusals[] = {
        {" ", "A", {"必须选择主卡"}},
        {"M", "", {"必须选择附属卡"}},
        {"M", "M", {"主卡与附属卡不可以为同一张卡"}},
        {"M", "A'", {"是否要确认以上设置？", "卡号(A') 格式出错，不能包括有引号"}},
        {"Z", "A", {"是否要确认以上设置？", "Z不存在"}},
        {"M", "U", {"是否要确认以上设置？", "U未发行，不可以操作！"}},
        {"A", "M", {"是否要确认以上设置？", "A 与 M 并未设置为关联主附卡，操作无效！"}},
        {"M", "C", {"是否要确认以上设置？", "M 与 C 并未设置为关联主附卡，操作无效！"}},
    };
    for (const Refusal& r : refusals) {
        boxes.clear();
        for (int i = 0; i < r.texts.size(); ++i) boxes.answer(i + 1 < r.texts.size() ? box::vbYes : box::vbOK);
        w.TxtSet_Boss->setText(r.master);
        w.TxtSet_Odd->setText(r.secondary);
        w.CmdSet_Save->click();
        QCOMPARE(boxes.texts(), r.texts);
        QCOMPARE(boxes.last().title, BossCancelCaption);
        VERIFY_BOXES(boxes);
    }
    QCOMPARE(v.snapshot(), none);

    // Enter in the master box checks it; the secondary box's Enter does not.
    boxes.clear();
    boxes.answer(box::vbOK);
    type(w.TxtSet_Boss, "U");
    QCOMPARE(boxes.texts(), QStringList{"U未发行，不可以操作！"});
    type(w.TxtSet_Boss, "M");
    QVERIFY(w.TxtSet_Odd->hasFocus());
    QTest::keyClick(w.TxtSet_Odd, Qt::Key_Return);
    QVERIFY(w.CmdSet_Save->hasFocus());

    // A role the cashier lacks and a supervisor who lacks it too.
    SaveSystemSetup(v.db(), "收银", BossCancelRolesSetting, QString::number(TestVenue::SupervisorRole));
    affirmed = TestVenue::CashierCode;
    boxes.clear();
    boxes.answer(box::vbOK);
    w.TxtSet_Odd->setText("P");
    w.CmdSet_Save->click();
    QCOMPARE(boxes.texts(), QStringList{"你无确认的权限"});

    // A paused secondary card is released; printed, the window stays.
    affirmed = TestVenue::SupervisorCode;
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbYes);
    w.CmdSet_Save->click();
    QCOMPARE(v.boss("P"), QString("null"));
    QCOMPARE(v.rows("SELECT CardNo, ChangeType, Remark, AuthUser FROM Card_Boss_ChangeList ORDER BY ID"),
             (QStringList{"P|1|取消与M的主附卡关系|901", "M|1|取消与P的主附卡关系|901"}));
    QCOMPARE(caught.shown.size(), 1);
    QVERIFY(caught.shown.first().contains("取消与P的主附卡关系"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.TxtSet_Odd->text(), QString("P"));

    // Again with the same numbers: the binding is gone.
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.CmdSet_Save->click();
    QCOMPARE(boxes.last().text, QString("M 与 P 并未设置为关联主附卡，操作无效！"));

    // The receipt declined closes the window; the release stays.
    SaveSystemSetup(v.db(), "收银", BossCancelRolesSetting, "");
    w.TxtSet_Odd->setText("A");
    boxes.answer(box::vbYes).answer(box::vbNo);
    w.CmdSet_Save->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(v.boss("A"), QString("null"));
    QCOMPARE(v.rows("SELECT AuthUser FROM Card_Boss_ChangeList WHERE CardNo = 'A'"), QStringList{""});
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_UseList WHERE BillCode = '主附卡'"), QStringList{"4"});
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestCardBossWindows)
#include "tst_cardboss_windows.moc"
