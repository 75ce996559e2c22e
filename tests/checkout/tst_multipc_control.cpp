// The payment-split control offscreen, on both engines: typed amounts are
// converted, written and reported; "+" fills an editable amount cell only
// while ShowAutoCal is on; locked lines refuse edits and "+".
#include "TestDb.h"
#include "TestVenue.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

namespace {

const QString Till = QStringLiteral("PC-01");
const QString Dollar = QStringLiteral("A:3"); // 6.8

Money m(const char* text) { return Money::parse(QString::fromLatin1(text)); }

// A host window: the control and a box to take the focus from it.
struct Host {
    // Before the window: closing the window moves the focus out of the grid,
    // which reports the total once more while the window is destroyed.
    QList<Money> reported;
    Money due;
    QWidget window;
    MulitiPC_Control* c;
    QLineEdit* other;

    explicit Host(db::Database& db)
    {
        auto* layout = new QVBoxLayout(&window);
        c = new MulitiPC_Control(db, &window);
        other = new QLineEdit(&window);
        layout->addWidget(c);
        layout->addWidget(other);
        QObject::connect(c, &MulitiPC_Control::ChangeValue, [this](Money total) { reported << total; });
        QObject::connect(c, &MulitiPC_Control::AutoCal, [this](Money& left) { left = due; });
        c->C_UserCode = TestVenue::CashierCode;
        c->C_Computer_Name = Till;
        c->TdbOnInit();
        c->TdbLoad();
        window.resize(420, 320);
        window.show();
        window.activateWindow();
        activated = QTest::qWaitForWindowActive(&window);
    }
    bool activated = false;

    int rowOf(const QString& code, bool locked = false) const
    {
        for (int i = 0; i < c->payment().lines().size(); ++i)
            if (c->payment().lines().at(i).payMentCode == code && c->payment().lines().at(i).locked == locked) return i;
        return -1;
    }
    QString cell(int row, int column) const { return c->TDBCu->model()->index(row, column).data().toString(); }
    QWidget* editor() const { return c->TDBCu->indexWidget(c->TDBCu->currentIndex()); }

    // Keys typed on the grid's current cell: the first opens its editor.
    void type(int row, int column, const QString& text)
    {
        c->TDBCu->setFocus();
        c->TDBCu->setCurrentIndex(c->TDBCu->model()->index(row, column));
        QTest::keyClick(c->TDBCu, text.at(0).toLatin1());
        if (QWidget* e = editor()) {
            QTest::keyClicks(e, text.mid(1));
            QTest::keyClick(e, Qt::Key_Return);
        }
        // The grid writes an entry ended by Enter once the key is handled.
        QApplication::processEvents();
    }
};

void addDollar(db::Database& db)
{
    const db::Dialect& d = db.dialect();
    db.exec(d.addColumnSql(QStringLiteral("PayMents"), QStringLiteral("ExchangeRate"),
                           d.columnType(db::ColumnType::Money)));
    db.exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate, Use_Disabled) VALUES (?, ?, ?, 0)",
            {Dollar, QStringLiteral("美元"), m("6.8").toDb()});
}

QPair<QString, QString> stored(db::Database& db, qint64 id)
{
    const db::Row r = db.query("SELECT Recv_Money, Exchange_Money FROM Recv_Temp_MultiPC WHERE ID = ?", {id}).first();
    return {r.money("Recv_Money").toString(), r.money("Exchange_Money").toString()};
}

} // namespace

class TestMulitiPCControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedAmountsConvertAndReport_data() { ENGINE_DATA(); }
    void typedAmountsConvertAndReport();
    void plusFillsAndLockedRowsRefuse_data() { ENGINE_DATA(); }
    void plusFillsAndLockedRowsRefuse();
    void plusIsTypedWithoutAutoCal_data() { ENGINE_DATA(); }
    void plusIsTypedWithoutAutoCal();
};

void TestMulitiPCControl::typedAmountsConvertAndReport()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    addDollar(t.db());
    SaveSystemSetup(t.db(), QStringLiteral("收银"), QStringLiteral("币种兑换的取整方式"), QStringLiteral("2"));
    Host h(t.db());
    QVERIFY(h.activated);
    MulitiPC_Control& c = *h.c;

    QCOMPARE(c.Label2[0]->text(), QStringLiteral("多种付款方式分配表"));
    QCOMPARE(c.Label2[1]->text(), MulitiPC_Control::defaultTipTxt());
    QVERIFY(c.TDBCu->isColumnHidden(MulitiPC_Control::ColId) && c.TDBCu->isColumnHidden(MulitiPC_Control::ColLock));
    const int dollar = h.rowOf(Dollar);
    QCOMPARE(h.cell(dollar, MulitiPC_Control::ColPayMent), QStringLiteral("美元"));

    // 100 dollars are 680 at home; the cash line takes 20.5 as typed.
    h.type(dollar, MulitiPC_Control::ColRecv, "100");
    QCOMPARE(h.cell(dollar, MulitiPC_Control::ColExchange), QStringLiteral("680"));
    QCOMPARE(stored(t.db(), c.payment().lines().at(dollar).id), qMakePair(QStringLiteral("100"), QStringLiteral("680")));
    const int cash = h.rowOf(TestVenue::Cash);
    h.type(cash, MulitiPC_Control::ColExchange, "20.5");
    QCOMPARE(h.cell(cash, MulitiPC_Control::ColRecv), QStringLiteral("20.5"));
    QCOMPARE(h.reported, (QList<Money>{m("680"), m("700.5")}));

    // A text that is no amount is refused: the cell and the total stay.
    h.type(cash, MulitiPC_Control::ColRecv, "12.5.1");
    QCOMPARE(h.cell(cash, MulitiPC_Control::ColRecv), QStringLiteral("20.5"));
    QCOMPARE(h.reported.size(), 2);
    QCOMPARE(c.CaluExchangeMoney(false), m("700.5"));
    QVERIFY(c.CheckData());

    // Leaving the grid reports the total, and writes a cell still being typed.
    c.TDBCu->setFocus();
    c.TDBCu->setCurrentIndex(c.TDBCu->model()->index(cash, MulitiPC_Control::ColRecv));
    QTest::keyClick(c.TDBCu, '3');
    QVERIFY(h.editor());
    h.other->setFocus();
    QCOMPARE(h.cell(cash, MulitiPC_Control::ColExchange), QStringLiteral("3"));
    QCOMPARE(h.reported.last(), m("683"));
    QCOMPARE(stored(t.db(), c.payment().lines().at(cash).id), qMakePair(QStringLiteral("3"), QStringLiteral("3")));
    // Leaving it without an entry reports the total again.
    const qsizetype before = h.reported.size();
    c.TdbSetFouc();
    h.other->setFocus();
    QCOMPARE(h.reported.size(), before + 1);
    QCOMPARE(h.reported.last(), m("683"));

    // Disabled after the host's operation: the grid takes nothing more.
    c.SetEnabled(false);
    QVERIFY(!c.TDBCu->isEnabled() && c.isEnabled() && !c.Enabled());
}

void TestMulitiPCControl::plusFillsAndLockedRowsRefuse()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    addDollar(t.db());
    Host h(t.db());
    MulitiPC_Control& c = *h.c;
    c.SetShowAutoCal(true);
    QCOMPARE(c.Label2[0]->text(), QStringLiteral("多种付款方式分配表 (输入 + 为自动分配)"));
    h.due = m("250");

    // The checkout window's deposit: 50 in cash, locked.
    t.db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, "
                "Computer_Name, UserCode) VALUES (?, 1, 50, 50, 1, ?, ?)",
                {TestVenue::Cash, Till, TestVenue::CashierCode});
    c.TDBReQuery();
    QCOMPARE(h.reported, QList<Money>{m("50")});
    const int locked = h.rowOf(TestVenue::Cash, true);
    QCOMPARE(locked, 0);
    // The cashier stays on the cash line the deposit moved down.
    QCOMPARE(c.TDBCu->currentIndex().row(), h.rowOf(TestVenue::Cash));
    const QModelIndex lockedCell = c.TDBCu->model()->index(locked, MulitiPC_Control::ColRecv);
    QCOMPARE(lockedCell.data(Qt::BackgroundRole).value<QColor>(), QColor(255, 192, 192));
    QVERIFY(!(lockedCell.flags() & Qt::ItemIsEditable));

    // "+" and typing on the locked line change nothing.
    h.type(locked, MulitiPC_Control::ColExchange, "+");
    h.type(locked, MulitiPC_Control::ColRecv, "10");
    QVERIFY(!h.editor());
    QCOMPARE(h.cell(locked, MulitiPC_Control::ColExchange), QStringLiteral("50"));
    QCOMPARE(h.reported.size(), 1);

    // "+" on the dollar's amount: it takes the 200 the deposit leaves.
    const int dollar = h.rowOf(Dollar);
    h.type(dollar, MulitiPC_Control::ColRecv, "+");
    QVERIFY(!h.editor());
    QCOMPARE(h.cell(dollar, MulitiPC_Control::ColExchange), QStringLiteral("200"));
    QCOMPARE(h.cell(dollar, MulitiPC_Control::ColRecv), QStringLiteral("29.4"));
    QCOMPARE(h.reported.last(), m("250"));
    QCOMPARE(stored(t.db(), c.payment().lines().at(dollar).id), qMakePair(QStringLiteral("29.4"), QStringLiteral("200")));

    // "+" while an amount is being typed drops what was typed and fills.
    const int card = h.rowOf(TestVenue::BankCard);
    h.due = m("300");
    c.TDBCu->setCurrentIndex(c.TDBCu->model()->index(card, MulitiPC_Control::ColExchange));
    QTest::keyClick(c.TDBCu, '7');
    QVERIFY(h.editor());
    QTest::keyClick(h.editor(), '+');
    QVERIFY(!h.editor());
    QCOMPARE(h.cell(card, MulitiPC_Control::ColExchange), QStringLiteral("50"));
    QCOMPARE(h.reported.last(), m("300"));
    QVERIFY(c.CheckData());
}

void TestMulitiPCControl::plusIsTypedWithoutAutoCal()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    addDollar(t.db());
    Host h(t.db());
    h.due = m("99");
    const int cash = h.rowOf(TestVenue::Cash);

    // Without ShowAutoCal "+" reaches the cell: it starts an entry with "+".
    h.c->TDBCu->setFocus();
    h.c->TDBCu->setCurrentIndex(h.c->TDBCu->model()->index(cash, MulitiPC_Control::ColRecv));
    QTest::keyClick(h.c->TDBCu, '+');
    auto* editor = qobject_cast<QLineEdit*>(h.editor());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("+"));
    QTest::keyClicks(editor, "12");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    QCOMPARE(h.cell(cash, MulitiPC_Control::ColExchange), QStringLiteral("12"));
    QCOMPARE(h.reported, QList<Money>{m("12")});

    // "+" in the method column is no fill either, with ShowAutoCal on.
    h.c->SetShowAutoCal(true);
    h.c->TDBCu->setCurrentIndex(h.c->TDBCu->model()->index(cash, MulitiPC_Control::ColPayMent));
    QTest::keyClick(h.c->TDBCu, '+');
    QCOMPARE(h.cell(cash, MulitiPC_Control::ColExchange), QStringLiteral("12"));
    QCOMPARE(h.reported.size(), 1);
}

QTEST_MAIN(TestMulitiPCControl)
#include "tst_multipc_control.moc"
