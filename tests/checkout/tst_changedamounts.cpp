// Changing the amounts of working lines at checkout: which lines are
// offered, the mode the setting chooses, the refusals, and every change
// written together or none.
#include "TestVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "checkout/ChangedAmounts.h"
#include "checkout/windows/frmPay_ChangePriceMoney.h"
#include "core/SystemSetup.h"
#include "mainwin/windows/PanelGrid.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace checkout;

namespace {

// Checks changed amounts at three levels: reading the setting and the typed cell, listing and
// writing lines in the database, and the window that joins these steps. AmountVenue lays out a
// cashier's bill with two changeable lines, drinks at 20 and a massage at 98, beside lines that
// must be left out. A test passes the line ids and the new amounts, then reads the rows back
// through amounts, whose one string shows both columns. Answers to message boxes are queued in
// ScriptedBoxes before the call that shows them.
const QString Caption = QStringLiteral("更改项目款金额");

struct AmountVenue {
    explicit AmountVenue(const QString& engine) : t(engine), v(t.share())
    {
        db().exec("UPDATE Prices SET ChPriceEnable = 1 WHERE PriceID IN (?, ?)", {TestVenue::Goods, TestVenue::Massage});
        // NULL rather than 0: an item whose flag was never filled in has to count as not
        // changeable.
        db().exec("UPDATE Prices SET ChPriceEnable = NULL WHERE PriceID = ?", {TestVenue::Ticket});
        // The massage is inserted before the drinks although its tag sorts after theirs, so the
        // order expected in offeredLines cannot come from the order of insertion.
        massage = line("A02", TestVenue::Massage, "1", "98");
        drinks = line("A01", TestVenue::Goods, "2", "20");
        // Two lines that qualify, then one without the flag and one of quantity 0. The writing
        // test relies on the ticket being at index 2.
        ids = {massage, drinks, line("A01", TestVenue::Ticket, "1", "68"), line("A01", TestVenue::Goods, "0", "0")};
        line("A03", TestVenue::Goods, "1", "10", TestVenue::SupervisorCode); // another cashier's bill
    }
    db::Database& db() { return t.db(); }
    qint64 line(const QString& hand, const QString& item, const char* num, const char* amount,
                const QString& user = TestVenue::CashierCode)
    {
        // Both amounts start out equal, so a later "20/0" proves that the received column alone
        // was written.
        db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney) "
                  "VALUES (?, ?, ?, ?, ?, ?)",
                  {user, hand, item, Money::parse(num).toDb(), Money::parse(amount).toDb(), Money::parse(amount).toDb()});
        return db().lastInsertId();
    }
    // "should/received" of a line.
    QString amounts(qint64 id)
    {
        const db::Row r = db().query("SELECT ShouldMoney, RecvMoney FROM OrderTemp WHERE OrderID = ?", {id}).first();
        return r.money("ShouldMoney").toString() + '/' + r.money("RecvMoney").toString();
    }

    TestDb t;
    TestVenue v;
    qint64 massage = 0, drinks = 0;
    QList<qint64> ids;
};

} // namespace

class TestChangedAmounts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modeOfSetting_data();
    void modeOfSetting();
    void typedCells_data();
    void typedCells();
    void offeredLines_data() { ENGINE_DATA(); }
    void offeredLines();
    void writing_data();
    void writing();
    void refusals_data() { ENGINE_DATA(); }
    void refusals();
    void allOrNothing_data() { ENGINE_DATA(); }
    void allOrNothing();
    void window_data() { ENGINE_DATA(); }
    void window();
};

void TestChangedAmounts::modeOfSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("mode");
    QTest::newRow("1: due and received") << "1" << int(ChangeAmountMode::DueAndReceived);
    QTest::newRow("2: received only") << "2" << int(ChangeAmountMode::ReceivedOnly);
    // A value outside the known ones must fall to the narrower mode, which leaves the amount due
    // untouched.
    QTest::newRow("any other value: received only") << "5" << int(ChangeAmountMode::ReceivedOnly);
    QTest::newRow("blank") << "" << int(ChangeAmountMode::ReceivedOnly);
}

void TestChangedAmounts::modeOfSetting()
{
    QFETCH(QString, setting);
    QFETCH(int, mode);
    QCOMPARE(int(ChangeAmountModeOf(setting)), mode);
}

void TestChangedAmounts::typedCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("amount"); // "" none
    QTest::newRow("empty is no amount") << "" << true << "";
    QTest::newRow("blank") << "  " << true << "";
    QTest::newRow("zero") << "0" << true << "0";
    QTest::newRow("decimal") << " 12.5 " << true << "12.5";
    QTest::newRow("negative (refused at confirmation)") << "-3" << true << "-3";
    QTest::newRow("letters") << "abc" << false << "";
    QTest::newRow("number then letters") << "12元" << false << "";
    // The last column holds a marker here, not an amount. The test branches on it and expects an
    // exception, so the ok value of this row is not looked at.
    QTest::newRow("past the range: refused, never 0") << "1e20" << false << "out of range";
}

void TestChangedAmounts::typedCells()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, amount);
    bool read = false;
    if (amount == u"out of range") {
        QVERIFY_THROWS_EXCEPTION(AmountOutOfRange, ReadChangedAmount(text, &read));
        return;
    }
    const std::optional<Money> m = ReadChangedAmount(text, &read);
    // Blank text and letters both yield no amount and differ in this flag alone: "  " reads as
    // true, "abc" as false.
    QCOMPARE(read, ok);
    QCOMPARE(m ? m->toString() : QString(), amount);
}

void TestChangedAmounts::offeredLines()
{
    QFETCH(QString, engine);
    AmountVenue v(engine);
    QCOMPARE(ChangeAmountSetting(v.db()), QStringLiteral("0"));
    QCOMPARE(v.db().scalar("SELECT Item_Remark FROM System_Setup WHERE Main_Item = ? AND Sub_Item = ?",
                           {ChangeAmountSettingItem, ChangeAmountSettingKey}).toString(),
             QStringLiteral("0:不允许更改,1:更改应收实收金额,2:更改实收金额"));
    // Quantity 0, an item without the flag, other bills: not offered.
    const db::RecordSet lines = ChangeableLines(v.db(), v.ids);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).toInt("OrderID"), v.drinks); // A01 before A02
    QCOMPARE(lines.at(1).toInt("OrderID"), v.massage);
    // The venue's lines carry an item id and no name, so the name has to be looked up through the
    // item.
    QVERIFY(!lines.at(0).text("PriceName").isEmpty());
    // An empty bill must give no lines; an empty id list must not turn into a query without
    // restriction.
    QVERIFY(ChangeableLines(v.db(), {}).isEmpty());
}

void TestChangedAmounts::writing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("drinks");
    QTest::addColumn<QString>("massage");
    for (const QString& e : TestDb::engines()) {
        // Drinks free, the massage dearer than it was.
        TestDb::newRow(e, "received only") << int(ChangeAmountMode::ReceivedOnly) << "20/0" << "98/120";
        // The same changes, 0 and 120, reach both columns here, while the row above keeps the
        // amounts due at 20 and 98.
        TestDb::newRow(e, "due and received") << int(ChangeAmountMode::DueAndReceived) << "0/0" << "120/120";
    }
}

void TestChangedAmounts::writing()
{
    QFETCH(QString, engine);
    QFETCH(int, mode);
    QFETCH(QString, drinks);
    QFETCH(QString, massage);
    AmountVenue v(engine);
    ScriptedBoxes b;
    // Money() is a real amount of zero and makes the drinks free. An untouched line is
    // std::nullopt instead, as in the refusals test.
    const QList<AmountChange> changes{{v.drinks, Money()}, {v.massage, Money::fromInt(120)}};
    QCOMPARE(int(WriteChangedAmounts(v.db(), ChangeAmountMode(mode), changes, Caption)), int(ChangeOutcome::Written));
    QCOMPARE(v.amounts(v.drinks), drinks);
    QCOMPARE(v.amounts(v.massage), massage);
    // The ticket is on the bill but not among the changes, so it must keep its amounts.
    QCOMPARE(v.amounts(v.ids.at(2)), QStringLiteral("68/68"));
    QVERIFY(!v.db().inTransaction());
    VERIFY_BOXES(b);
}

void TestChangedAmounts::refusals()
{
    QFETCH(QString, engine);
    AmountVenue v(engine);
    ScriptedBoxes b;
    // One answer for each of the two refused calls below, which show one box apiece.
    b.answer(box::vbOK).answer(box::vbOK);
    // One negative amount blocks the valid ones.
    QCOMPARE(int(WriteChangedAmounts(v.db(), ChangeAmountMode::ReceivedOnly,
                                     {{v.drinks, Money::fromInt(5)}, {v.massage, Money::parse("-0.01")}}, Caption)),
             int(ChangeOutcome::Negative));
    QCOMPARE(int(WriteChangedAmounts(v.db(), ChangeAmountMode::ReceivedOnly,
                                     {{v.drinks, std::nullopt}, {v.massage, std::nullopt}}, Caption)),
             int(ChangeOutcome::NothingChanged));
    QCOMPARE(b.texts(), (QStringList{"更改后的金额不允许为负数！", "没有更改操作！"}));
    QCOMPARE(b.last().title, Caption);
    QCOMPARE(b.last().iconOf(), int(box::vbInformation));
    // The valid 5 was given ahead of the negative amount and still must not have reached the
    // table.
    QCOMPARE(v.amounts(v.drinks), QStringLiteral("20/20"));
    QCOMPARE(v.amounts(v.massage), QStringLiteral("98/98"));
    VERIFY_BOXES(b);
}

// A line that left the working bill meanwhile undoes the changes already
// made: the bill is never left half changed.
void TestChangedAmounts::allOrNothing()
{
    QFETCH(QString, engine);
    AmountVenue v(engine);
    ScriptedBoxes b;
    // Inserted and then deleted, which gives an id that was once genuine but no longer has a row.
    const qint64 gone = v.line("A01", TestVenue::Goods, "1", "10");
    v.db().exec("DELETE FROM OrderTemp WHERE OrderID = ?", {gone});
    // The missing line stands in the middle on purpose: the drinks come before it in the list, so
    // their change to 1 has to be taken back to 20.
    const QList<AmountChange> changes{{v.drinks, Money::fromInt(1)}, {gone, Money::fromInt(2)},
                                      {v.massage, Money::fromInt(3)}};
    QVERIFY_THROWS_EXCEPTION(db::DbError,
                             WriteChangedAmounts(v.db(), ChangeAmountMode::DueAndReceived, changes, Caption));
    QVERIFY(!v.db().inTransaction());
    QCOMPARE(v.amounts(v.drinks), QStringLiteral("20/20"));
    QCOMPARE(v.amounts(v.massage), QStringLiteral("98/98"));
    VERIFY_BOXES(b);
}

void TestChangedAmounts::window()
{
    QFETCH(QString, engine);
    AmountVenue v(engine);
    // Saved before the window is created, because the window takes its mode from this setting; "1"
    // makes a change apply to both columns.
    SaveSystemSetup(v.db(), ChangeAmountSettingItem, ChangeAmountSettingKey, "1");
    ScriptedBoxes b;
    {
        frmPay_ChangePriceMoney w(v.db(), v.ids);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.windowTitle(), Caption);
        QCOMPARE(int(w.mode()), int(ChangeAmountMode::DueAndReceived));
        QCOMPARE(w.model->rowCount(), 2);
        QCOMPARE(w.model->columnCount(), 11);
        const int change = w.changeColumn();
        QCOMPARE(change, 10);
        QCOMPARE(w.model->item(0, mainwin::panels::columnOf(w.model, "数量"))->text(), QStringLiteral("2"));
        QCOMPARE(w.model->item(0, mainwin::panels::columnOf(w.model, "应收金额"))->text(), QStringLiteral("20.00"));
        QVERIFY(!(w.model->flags(w.model->index(0, change - 1)) & Qt::ItemIsEditable));

        // Typed into the grid: a number is taken, other text is not, an
        // emptied cell is no amount.
        w.TDBGrid1->setFocus();
        w.TDBGrid1->setCurrentIndex(w.model->index(0, change));
        // This key goes to the grid, and the editor it opens takes the focus. The next keys must
        // go to the focused widget, or they would miss the editor.
        QTest::keyClick(w.TDBGrid1, '-'); // opens the cell's editor
        QTest::keyClicks(QApplication::focusWidget(), "3");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(w.model->item(0, change)->text(), QStringLiteral("-3"), kLoadedWaitMs); // committed after the key
        // A missing amount would compare as 0 against -3 and fail cleanly, where reading an empty
        // optional would be undefined.
        QCOMPARE(w.changes().at(0).amount.value_or(Money()), Money::fromInt(-3));
        // The cell falls back to its last accepted value, which is empty at this point; further
        // down the same rule brings back 88.
        w.model->item(1, change)->setText("abc");
        QCOMPARE(w.model->item(1, change)->text(), QString());
        QVERIFY(!w.changes().at(1).amount);

        b.answer(box::vbOK);
        // Row 0 still holds -3, so the confirmation is refused and the dialog must stay open.
        w.Command1[0]->click();
        QVERIFY(w.isVisible()); // stays for correction
        QCOMPARE(b.texts().last(), QStringLiteral("更改后的金额不允许为负数！"));

        w.model->item(0, change)->setText("");
        QVERIFY(!w.changes().at(0).amount);
        w.model->item(1, change)->setText("88");
        w.model->item(1, change)->setText("x"); // keeps 88
        QCOMPARE(w.model->item(1, change)->text(), QStringLiteral("88"));
        // With row 0 emptied, the massage is the one change left. No answer is queued, since a
        // successful write shows no box.
        w.Command1[0]->click();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!w.isVisible());
    }
    // The emptied cell left the drinks alone, and 88 went into both columns because the setting is
    // "1".
    QCOMPARE(v.amounts(v.drinks), QStringLiteral("20/20"));
    QCOMPARE(v.amounts(v.massage), QStringLiteral("88/88"));

    // Cancel writes nothing.
    frmPay_ChangePriceMoney w(v.db(), v.ids);
    w.show();
    w.model->item(0, w.changeColumn())->setText("1");
    QTest::keyClick(w.Command1[1], Qt::Key_Return);
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(v.amounts(v.drinks), QStringLiteral("20/20"));
    VERIFY_BOXES(b);
}

QTEST_MAIN(TestChangedAmounts)
#include "tst_changedamounts.moc"
