// The two tip windows offscreen, on both engines: adding a technician's tip,
// his split lines with the card-paid share, the automatic splits, refused
// entries, and the company tip's total handed back through PassValue.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "checkout/TipSplits.h"
#include "checkout/Tips.h"
#include "checkout/windows/TipSplitGrid.h"
#include "checkout/windows/frmPay_CompanyXiaoFei.h"
#include "checkout/windows/frmPay_XiaoFei.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace checkout;

namespace {

Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

// Rows written by the helpers bear this cashier and computer, and stored() reads back by the same
// pair, so an amount filed under another till does not show in the comparisons.
const Till till{TestVenue::CashierCode, QStringLiteral("PC1")};
// A payment method's code. It reads the same as technician "09" used below, but the two sit in
// different columns, PayMentCode and EmpCode.
const QString Card = QStringLiteral("09");

// The test venue as the start-up upgrade leaves it (tip tables' columns,
// payment methods with rates), with the card payment method.
struct TipVenue {
    explicit TipVenue(const QString& engine) : t(engine)
    {
        // The order matters: the venue's data comes first, then the upgrade steps and
        // MergeCurrency, and last the card method, whose INSERT names the ExchangeRate column.
        t.share();
        TestVenue v(db());
        for (int step : {5, 31, 54, 146}) upgrade::step(step)->run(db());
        MergeCurrency(db());
        db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES (?, '贵宾卡付款', 1)", {Card});
    }
    db::Database& db() { return t.db(); }

    // A working line of one ticket for the technician. The window offers for a tip the technicians
    // found on such lines, so two lines with different technicians give two entries in Combo1.
    void line(const QString& hand, const QString& emp)
    {
        db().exec("INSERT INTO OrderTemp (UserCode, HandCode, EmpCode, PriceId, ItemNum) VALUES (?, ?, ?, ?, 1)",
                  {TestVenue::CashierCode, hand, emp, TestVenue::Ticket});
    }
    // Puts a technician's tip straight into the till's table, without the questions that adding it
    // in the window would ask.
    void tech(const QString& emp, const char* tip)
    {
        db().exec("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, UserCode, Computer_Name) VALUES (?, ?, ?, ?)",
                  {emp, m(tip).toDb(), till.user, till.computer});
    }
    // The same amount goes in as received and as home currency, so the money counts at rate 1.
    void received(const QString& pay, const char* amount)
    {
        db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, UserCode,"
                  " Computer_Name) VALUES (?, 1, ?, ?, ?, ?)",
                  {pay, m(amount).toDb(), m(amount).toDb(), till.user, till.computer});
    }
    // "code=currency/home" of a table's rows of the till with an amount.
    QStringList stored(const QString& table, const QString& emp = {})
    {
        // Lines of 0 are left out, because opening a split makes a line for methods that carry no
        // amount yet. The emp text is pasted into the SQL, so pass plain codes; it stays empty for
        // the company's table.
        QStringList out;
        const db::RecordSet rs = db().query(
            QStringLiteral("SELECT PayMentCode, XiaoFei_Money, Exchange_Money FROM %1 WHERE UserCode=? AND"
                           " Computer_Name=? AND Exchange_Money<>0 %2 ORDER BY PayMentCode")
                .arg(table, emp.isEmpty() ? QString() : QStringLiteral("AND EmpCode='%1'").arg(emp)),
            {till.user, till.computer});
        for (const db::Row& r : rs)
            out << r.text("PayMentCode") + '=' + r.money("XiaoFei_Money").toString() + '/'
                       + r.money("Exchange_Money").toString();
        return out;
    }

    TestDb t;
};

// The source is part of the search because a line paid by card has source 1 and an ordinary one 0.
// Returns -1 when there is no such line, so check the result before using it as a row.
int rowOf(const TipSplitModel* model, const QString& code, int source = 0)
{
    for (int i = 0; i < model->lines().size(); ++i)
        if (model->lines().at(i).payMentCode == code && model->lines().at(i).sourceId == source) return i;
    return -1;
}

// Types `text` into a cell of the grid and ends it with Enter.
void typeCell(QTableView* grid, int row, int column, const QString& text)
{
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, column));
    grid->edit(grid->currentIndex());
    // A cell that opens no editor is passed over silently; the caller sees it by the value that
    // stays unchanged.
    if (auto* e = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()))) {
        // Selecting everything first makes the typed text replace the old amount instead of being
        // added to it.
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    // Qt's item delegates commit an Enter through a queued call. Without this pass through the
    // event loop the model would still hold the old value when the caller compares.
    QApplication::processEvents();
}

QStringList column(QAbstractItemModel* model, int c)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, c).data().toString();
    return out;
}

} // namespace

class TestTipWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void technicianTips_data() { ENGINE_DATA(); }
    void technicianTips();
    void refusedTechnicianTip_data() { ENGINE_DATA(); }
    void refusedTechnicianTip();
    void companyTip_data() { ENGINE_DATA(); }
    void companyTip();
    void splitLineWrites_data() { ENGINE_DATA(); }
    void splitLineWrites();
};

// Follows one sitting at the window: add a tip for 08, pick 09, type into his split, let it be
// dealt automatically, then close in the middle of an entry. Later amounts build on the earlier
// ones, so the steps cannot be reordered.
void TestTipWindows::technicianTips()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    v.line("A01", TestVenue::Technician);
    v.line("A02", "09");
    v.db().exec("UPDATE JobKind SET DefaultXiaoFei=20 WHERE JobCode='01'");
    v.tech("09", "80");
    v.received(TestVenue::Cash, "200");
    ScriptedBoxes boxes;
    // Done while 09 is the one technician with a tip, so the whole 30 lands on him. The card's
    // share is dealt in order of technician code; with 08's 20 already there, 08 would take 20 and
    // 09 just 10.
    QVERIFY(SetCardXiaoFei(v.db(), m("30"), till, QStringLiteral("收银结帐")));

    // The last argument decides whether the automatic split button, Command2, is shown; the test
    // of refused tips passes false and finds it hidden.
    frmPay_XiaoFei w(v.db(), till, true);
    w.show();
    // The focus check further down needs an active window: QApplication::focusWidget() gives null
    // while no window of the program is active.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("技师小细分配明细"));
    QVERIFY(w.Command2->isVisible());
    QCOMPARE(w.Combo1->count(), 2);
    QVERIFY(!w.Command1->isEnabled());

    // The technician's job kind proposes 20; Enter in the amount adds it.
    w.Combo1->setCurrentIndex(w.Combo1->findText(TestVenue::Technician));
    QCOMPARE(w.Text1->text(), QStringLiteral("20"));
    QCOMPARE(QApplication::focusWidget(), w.Text1);
    QVERIFY(w.Command1->isEnabled());
    // The answer must be waiting before the key press, since the question is asked while the key
    // is being handled.
    boxes.answer(box::vbYes);
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(boxes.last().text, QStringLiteral("是否要新增技师：08 的小费金额：20"));
    QCOMPARE(column(w.TDBGrid1->model(), 0), (QStringList{TestVenue::Technician, "09"}));
    QCOMPARE(column(w.TDBGrid1->model(), 1), (QStringList{"20", "80"}));
    QVERIFY(w.Text1->text().isEmpty());
    QVERIFY(!w.Command1->isEnabled());

    // Technician 09: his lines are made, the card-paid one drawn red and fixed.
    w.TDBGrid1->setCurrentIndex(w.TDBGrid1->model()->index(1, 0));
    QCOMPARE(w.currentTechnician(), QStringLiteral("09"));
    QCOMPARE(w.Grid2Caption->text(), QStringLiteral("09 号技师小费金额付款方试及币种分配表"));
    TipSplitModel* split = w.splitModel();
    // Looked up after the row of 09 was chosen, because choosing him is what makes his lines and
    // fills the model.
    const int cardLine = rowOf(split, Card, 1);
    const int cash = rowOf(split, TestVenue::Cash);
    QVERIFY(cardLine >= 0 && cash >= 0);
    const int currency = split->columnOf(TipSplitModel::Currency);
    const int home = split->columnOf(TipSplitModel::Home);
    QCOMPARE(split->index(cash, split->columnOf(TipSplitModel::PayMent)).data().toString(), QStringLiteral("现金"));
    QCOMPARE(split->index(cardLine, currency).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 192, 192));
    QVERIFY(!(split->flags(split->index(cardLine, home)) & Qt::ItemIsEditable));
    QVERIFY(w.LabTotal->text().endsWith(QStringLiteral(" 30")));

    // Typed amounts: below 0 refused, others written with the total shown.
    typeCell(w.TDBGrid2, cash, currency, "-5");
    // The refused -5 leaves the cell as it was, at 0.
    QCOMPARE(split->index(cash, home).data().toString(), QStringLiteral("0"));
    typeCell(w.TDBGrid2, cash, currency, "45");
    QCOMPARE(split->index(cash, home).data().toString(), QStringLiteral("45"));
    QCOMPARE(v.stored("XiaoFei_RecvTemp_List", "09"), (QStringList{TestVenue::Cash + "=45/45", Card + "=30/30"}));
    // The 45 just typed and the card's 30.
    QCOMPARE(w.LabTotal->text(), QStringLiteral("本位币金额合计： 75"));

    // "自动分配": his tip less the card's share comes out of the cash received;
    // 08 has no lines yet and takes nothing.
    w.Command2->click();
    // 80 less 30 by card leaves 50, which replaces the typed 45 instead of adding to it. No
    // technician is named here, so a line for 08 would show up too.
    QCOMPARE(v.stored("XiaoFei_RecvTemp_List"), (QStringList{TestVenue::Cash + "=50/50", Card + "=30/30"}));
    QCOMPARE(w.LabTotal->text(), QStringLiteral("本位币金额合计： 80"));

    // Closing writes an amount still being typed.
    w.TDBGrid2->setCurrentIndex(split->index(cash, home));
    w.TDBGrid2->edit(w.TDBGrid2->currentIndex());
    auto* editor = qobject_cast<QLineEdit*>(w.TDBGrid2->indexWidget(w.TDBGrid2->currentIndex()));
    QVERIFY(editor);
    editor->setText(QStringLiteral("60"));
    w.reject();
    // The 60 was put into the open editor without Enter, so finding it stored shows that reject()
    // commits the editor first.
    QCOMPARE(v.stored("XiaoFei_RecvTemp_List", "09"), (QStringList{TestVenue::Cash + "=60/60", Card + "=30/30"}));
    VERIFY_BOXES(boxes);
}

void TestTipWindows::refusedTechnicianTip()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    v.line("A01", TestVenue::Technician);
    ScriptedBoxes boxes;
    frmPay_XiaoFei w(v.db(), till, false);
    w.show();
    QVERIFY(!w.Command2->isVisible());

    // No technician, a refused amount and a declined question leave no tip.
    w.Text1->setText(QStringLiteral("5"));
    QVERIFY(!w.Command1->isEnabled());
    boxes.answer(box::vbOK);
    QTest::keyClick(w.Text1, Qt::Key_Return);
    // The technician is chosen before the amount is set, because choosing one may put his proposed
    // tip into the amount field.
    w.Combo1->setCurrentIndex(0);
    w.Text1->setText(QStringLiteral("5元"));
    boxes.answer(box::vbOK);
    w.Command1->click();
    boxes.answer(box::vbNo);
    w.Text1->setText(QStringLiteral("5"));
    w.Command1->click();
    // In the order asked: the technician is checked before the amount, and the question comes once
    // both are accepted.
    QCOMPARE(boxes.texts(),
             (QStringList{"技师工号不能为空！", "小费金额必须要为数字！", "是否要新增技师：08 的小费金额：5"}));
    QCOMPARE(boxes.shown().first().title, QStringLiteral("技师小细分配明细"));
    QCOMPARE(w.TDBGrid1->model()->rowCount(), 0);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM XiaoFei_RecvTemp").toInt(), 0);
    // After a No the amount stays in the field, whereas a tip that was added empties it.
    QCOMPARE(w.Text1->text(), QStringLiteral("5"));
    VERIFY_BOXES(boxes);
}

void TestTipWindows::companyTip()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate, Use_Disabled) VALUES ('99', '停用', 1, 1)");
    v.received(TestVenue::Cash, "200");
    v.received(TestVenue::BankCard, "100");
    // The technicians' split already uses 180 of the cash.
    v.db().exec("INSERT INTO XiaoFei_RecvTemp_List (SourceID, EmpCode, PayMentCode, CurrencyID, XiaoFei_Money,"
                " Exchange_Money, UserCode, Computer_Name) VALUES (0, '08', ?, 1, 180, 180, ?, ?)",
                {TestVenue::Cash, till.user, till.computer});
    ScriptedBoxes boxes;

    // A fresh split closed at once gives 0.
    PassValue = QStringLiteral("stale");
    // Run() blocks in its own event loop, so the close must be queued beforehand; the timer fires
    // once the window is up.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QCOMPARE(frmPay_CompanyXiaoFei::Run(v.db(), till, m("50")), QStringLiteral("0"));

    frmPay_CompanyXiaoFei w(v.db(), till, m("50"));
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("公司小费付款方式定义"));
    TipSplitModel* split = w.splitModel();
    const int rows = v.db().scalar("SELECT COUNT(*) FROM PayMents").toInt();
    QCOMPARE(split->rowCount(), rows);
    // This is the second window on the same till, yet there is still one row per method: opening
    // again does not double them.
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM XiaoFei_Company_RecvTemp").toInt(), rows);
    // A method no longer in use shows its code as stored.
    QCOMPARE(split->index(rowOf(split, "99"), split->columnOf(TipSplitModel::PayMent)).data().toString(),
             QStringLiteral("99"));

    // 20 of the cash is left; the remaining 30 from the bank card.
    w.Command2->click();
    // Cash: 200 received less the technicians' 180 leaves 20. The other 30 of the 50 comes out of
    // the bank card's 100.
    QCOMPARE(v.stored("XiaoFei_Company_RecvTemp"),
             (QStringList{TestVenue::Cash + "=20/20", TestVenue::BankCard + "=30/30"}));
    QCOMPARE(w.LabTotal->text(), QStringLiteral("本位币金额合计： 50"));

    // Below 0 is refused; 0 clears the line.
    const int bank = rowOf(split, TestVenue::BankCard);
    const int home = split->columnOf(TipSplitModel::Home);
    typeCell(w.TDBGrid2, bank, home, "-1");
    QCOMPARE(split->index(bank, home).data().toString(), QStringLiteral("30"));
    typeCell(w.TDBGrid2, bank, split->columnOf(TipSplitModel::Currency), "0");
    // A 0 typed as currency clears the home amount as well, so the bank card's line drops out of
    // stored() and the total falls to 20.
    QCOMPARE(v.stored("XiaoFei_Company_RecvTemp"), QStringList{TestVenue::Cash + "=20/20"});

    // Emptied so that the 20 found below can come from accept() alone.
    PassValue.clear();
    w.accept();
    QCOMPARE(PassValue, QStringLiteral("20"));
    VERIFY_BOXES(boxes);
}

// The writes behind both grids: converted at the method's rate, never onto a
// card-paid line or another till's row.
void TestTipWindows::splitLineWrites()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES ('A:3', '美元', 6.8)");
    v.tech("09", "80");
    ScriptedBoxes boxes;
    // The card's share is set first, so that technician 09 has a line of source 1 to try an edit
    // on.
    QVERIFY(SetCardXiaoFei(v.db(), m("30"), till, QStringLiteral("收银结帐")));
    OpenTipSplitLines(v.db(), till, "09");
    LoadCompanyRecvTemp(v.db(), till);
    // The same cashier at another computer: a till is the pair of both, so this one must not reach
    // the rows made above.
    const Till other{till.user, QStringLiteral("PC2")};
    const int mode = ExchangeRoundMode(v.db());
    QCOMPARE(mode, 2);

    const QList<TipSplitLine> lines = TechnicianSplitLines(v.db(), till, "09");
    // These point into the list above, which must stay alive and unchanged while they are used.
    const TipSplitLine* dollar = nullptr;
    const TipSplitLine* card = nullptr;
    for (const TipSplitLine& l : lines) {
        if (l.payMentCode == "A:3") dollar = &l;
        if (l.sourceId == 1) card = &l;
    }
    QVERIFY(dollar && card);
    const auto got = EditTechnicianSplitLine(v.db(), till, *dollar, SplitColumn::Currency, "10", mode);
    QVERIFY(got);
    // 10 at 6.8 is 68 in home currency.
    QCOMPARE(got->home, m("68"));
    QVERIFY(!EditTechnicianSplitLine(v.db(), till, *card, SplitColumn::Home, "10", mode));
    QVERIFY(!EditTechnicianSplitLine(v.db(), other, *dollar, SplitColumn::Home, "5", mode));
    // Still 10/68 and 30/30, so the two refused edits wrote nothing.
    QCOMPARE(v.stored("XiaoFei_RecvTemp_List"), (QStringList{Card + "=30/30", "A:3=10/68"}));

    // Copied by value, because the list the loop runs over is a temporary and is gone after it.
    TipSplitLine company;
    for (const TipSplitLine& l : CompanySplitLines(v.db(), till))
        if (l.payMentCode == "A:3") company = l;
    QVERIFY(EditCompanySplitLine(v.db(), till, company, SplitColumn::Home, "680", mode));
    QVERIFY(!EditCompanySplitLine(v.db(), other, company, SplitColumn::Home, "1", mode));
    // Typed from the home side this time: 680 / 6.8 = 100 in the method's currency. The other
    // till's 1 left no trace.
    QCOMPARE(v.stored("XiaoFei_Company_RecvTemp"), QStringList{"A:3=100/680"});
    VERIFY_BOXES(boxes);
}

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TestTipWindows)
#include "tst_tip_windows.moc"
