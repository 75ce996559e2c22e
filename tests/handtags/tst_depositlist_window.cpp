// The deposit list window: its opening (time window from the server's date,
// the lists, the first query), the filters taking effect on the query key
// only, the footers and the position panel; the keys opening the taking and
// refund windows by name and querying afterwards, the payment lines of the
// current deposit; and the payment-lines dialog.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Deposit.h"
#include "handtags/windows/frmHandCode_Deposit_RecvList.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace handtags;

namespace {

const QString Format = "yyyy-MM-dd HH:mm:ss";

// The server's clock is pinned (TestDb::pinClock): the window opens on the
// day of its own reading of the clock, which is then the day laid out here.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        CurUserCode = TestVenue::CashierCode;
        t.pinClock();
    }
    db::Database& db() { return t.db(); }

    QDateTime now() { return QDateTime::fromString(db().scalar("SELECT GETDATE()").toString().left(19), Format); }
    QString hoursAgo(int hours) { return now().addSecs(-hours * 3600).toString(Format); }
    qint64 deposit(const QString& tag, const char* recv, const char* returned, const QString& user, int hours)
    {
        db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney, UserCode, ModiTime, BG) "
                  "VALUES (?, ?, ?, ?, ?, '')",
                  {tag, Money::parse(recv).toDb(), Money::parse(returned).toDb(), user, hoursAgo(hours)});
        return db().lastInsertId();
    }

    TestDb t;
    UpgradedVenue v;
};

QStringList column(const grid::DataGrid* g, const QString& caption)
{
    QStringList out;
    const int c = g->columnIndex(caption);
    for (int r = 0; r < g->rowCount(); ++r) out << g->displayText(c, r);
    return out;
}

QStringList footers(const frmHandCode_Deposit& w)
{
    return {w.TDBDeposit->footerText("押金金额"), w.TDBDeposit->footerText("已退还金额"),
            w.TDBDeposit->footerText("剩余金额")};
}

} // namespace

class TestDepositListWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { RegisterHandTagWindows(); }
    void openingAndFilters_data() { ENGINE_DATA(); }
    void openingAndFilters();
    void keys_data() { ENGINE_DATA(); }
    void keys();
    void paymentLinesDialog_data() { ENGINE_DATA(); }
    void paymentLinesDialog();
};

void TestDepositListWindow::openingAndFilters()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.deposit("A01", "100", "0", "101", 1);
    v.deposit("A03", "80.5", "30", "901", 72);
    v.deposit("A04", "60", "60", "101", 30);

    ScriptedBoxes boxes;
    frmHandCode_Deposit w;
    QCOMPARE(w.windowTitle(), QString("客人押金管理"));
    const QDate today = v.now().date();
    QCOMPARE(w.DTP1[0]->dateTime().toString(Format), today.addDays(-1).toString("yyyy-MM-dd") + " 00:00:00");
    QCOMPARE(w.DTP1[1]->dateTime().toString(Format), today.addDays(1).toString("yyyy-MM-dd") + " 23:59:59");
    QVERIFY(!w.Check1->isChecked() && !w.DTP1[0]->isEnabled() && !w.DTP1[1]->isEnabled());
    QCOMPARE(w.Combo1->currentText(), QString("(全部)"));
    QCOMPARE(w.Combo1->count(), 3);
    QCOMPARE(w.Combo2->currentText(), QString("(全部)"));
    const int cashier = w.Combo2->findText("101   " + TestVenue::CashierName);
    QVERIFY(cashier > 0);
    QCOMPARE(w.UserCodes.value(cashier), TestVenue::CashierCode);
    QCOMPARE(w.TDBDeposit->rowCount(), 0);   // nothing before the first activation

    w.show();
    QCOMPARE(column(w.TDBDeposit, "手牌号"), (QStringList{"A01", "A03"}));
    QCOMPARE(column(w.TDBDeposit, "剩余金额"), (QStringList{"100", "50.5"}));
    QCOMPARE(footers(w), (QStringList{"180.5", "30", "150.5"}));
    QCOMPARE(w.Panel1->text(), QString("1/2"));
    w.TDBDeposit->setCurrentRow(1);
    QCOMPARE(w.Panel1->text(), QString("2/2"));

    // A filter alone does not query; the key does.
    w.Combo1->setCurrentIndex(2);   // 已退还
    QCOMPARE(w.TDBDeposit->rowCount(), 2);
    w.key("View")->trigger();
    QCOMPARE(w.TDBDeposit->rowCount(), 0);
    QCOMPARE(w.Panel1->text(), QString("0/0"));
    QCOMPARE(footers(w), (QStringList{"0", "0", "0"}));

    // The time window, its pickers enabled by the box.
    w.Combo1->setCurrentIndex(0);
    w.Check1->setChecked(true);
    QVERIFY(w.DTP1[0]->isEnabled() && w.DTP1[1]->isEnabled());
    w.DTP1[0]->setDateTime(v.now().addSecs(-40 * 3600));
    w.DTP1[1]->setDateTime(v.now().addSecs(-20 * 3600));
    w.key("View")->trigger();
    QCOMPARE(column(w.TDBDeposit, "手牌号"), QStringList{"A04"});

    // Operator and tag.
    w.Check1->setChecked(false);
    w.Combo2->setCurrentIndex(w.UserCodes.indexOf(TestVenue::SupervisorCode));
    w.key("View")->trigger();
    QCOMPARE(column(w.TDBDeposit, "手牌号"), QStringList{"A03"});
    w.Combo2->setCurrentIndex(0);
    w.Text1->setText("a01");
    w.key("View")->trigger();
    QCOMPARE(column(w.TDBDeposit, "手牌号"), QStringList{"A01"});
    VERIFY_BOXES(boxes);
}

// On an empty list the payment lines and the reprint do nothing; the taking
// and refund windows are opened by name and the list shows what they wrote
// at once; the payment lines get the current deposit's ID.
void TestDepositListWindow::keys()
{
    QFETCH(QString, engine);
    Venue v(engine);
    QStringList opened;
    mainwin::RegisterTaskWindow("frmHandCode_Deposit_RecvList", [&] { opened << "lines of " + PassValue; });
    mainwin::RegisterTaskWindow("frmHandCode_Deposit_Add", [&] {
        opened << "add";
        v.deposit("A02", "200", "0", TestVenue::CashierCode, 0);
    });
    mainwin::RegisterTaskWindow("frmHandCode_Deposit_Return", [&] {
        opened << "return";
        v.db().exec("UPDATE Hand_Deposit SET ReturnMoney = 150 WHERE HandCode = 'A02'");
    });

    ScriptedBoxes boxes;
    frmHandCode_Deposit w;
    w.show();
    QCOMPARE(w.TDBDeposit->rowCount(), 0);
    w.key("RecvList")->trigger();
    w.key("PrintInfo")->trigger();
    emit w.TDBDeposit->rowActivated(0);
    QCOMPARE(opened, QStringList{});

    w.key("Add")->trigger();
    QCOMPARE(column(w.TDBDeposit, "押金金额"), QStringList{"200"});
    w.key("Return")->trigger();
    QCOMPARE(column(w.TDBDeposit, "已退还金额"), QStringList{"150"});
    QCOMPARE(footers(w), (QStringList{"200", "150", "50"}));

    const QString id = w.TDBDeposit->cellValue("ID").toString();
    PassValue.clear();
    w.key("RecvList")->trigger();
    emit w.TDBDeposit->rowActivated(0);
    QCOMPARE(opened, (QStringList{"add", "return", "lines of " + id, "lines of " + id}));
    VERIFY_BOXES(boxes);

    mainwin::RegisterTaskWindow("frmHandCode_Deposit_RecvList", {});
    mainwin::RegisterTaskWindow("frmHandCode_Deposit_Add", {});
    mainwin::RegisterTaskWindow("frmHandCode_Deposit_Return", {});
}

// The deposit's lines by time and method, each method by its name (also one
// no longer offered; an unknown code as it stands), times as yy-mm-dd.
void TestDepositListWindow::paymentLinesDialog()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled) VALUES ('09', '旧券', 1)");
    const qint64 id = v.deposit("A01", "300", "100", "101", 2);
    const auto line = [&](const char* pay, const char* cy, const char* left, const char* time) {
        v.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, "
                    "Left_Money, UserCode, ModiTime, BG) VALUES (?, 'A01', ?, 1, ?, ?, '101', ?, '')",
                    {id, pay, Money::parse(cy).toDb(), Money::parse(left).toDb(), time});
    };
    line("02", "-100", "-100", "2026-03-15 11:00:00");
    line("09", "100", "100", "2026-03-15 10:00:00");
    line("77", "50", "50", "2026-03-15 10:00:00");
    line(TestVenue::Cash.toUtf8(), "150", "150", "2026-03-15 10:00:00");
    v.deposit("A02", "10", "0", "101", 2);

    PassValue = QString::number(id);
    frmHandCode_Deposit_RecvList d;
    QVERIFY(d.Load());
    QCOMPARE(d.windowTitle(), QString("查询押金交/退明细"));
    QCOMPARE(column(d.TDBGrid1, "付款方式"), (QStringList{"现金", "旧券", "77", "银行卡"}));
    QCOMPARE(column(d.TDBGrid1, "付款金额"), (QStringList{"150", "100", "50", "-100"}));
    QCOMPARE(column(d.TDBGrid1, "操作时间").first(), QString("26-03-15 10:00:00"));
    QCOMPARE(column(d.TDBGrid1, "操作员").first(), QString("101"));
}

QTEST_MAIN(TestDepositListWindow)
#include "tst_depositlist_window.moc"
