// The commission windows: the list (range, footers, colours, the keys and when
// it queries again), the recount window (views, the count, "OK" back, the
// summary's amounts) and the payout window (the account shown, a payout, a
// changed account, no account).
#include "CommissionVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"

#include "groups/windows/RegisterGroupWindows.h"
#include "groups/windows/frmGroup_Query.h"
#include "groups/windows/frmGroup_TCPay.h"
#include "groups/windows/frmGroup_TCSum.h"
#include "mainwin/TaskWindows.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/printing/Printing.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTextDocument>
#include <QtTest>

using namespace groups;

namespace {

// Takes the place of the print preview for as long as it lives and keeps each report's plain text.
// The handler holds a pointer to this object, so the object must not be copied and must outlive
// the windows that print; the destructor puts the earlier handler back.
struct CaughtReports {
    CaughtReports()
    {
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        old = report::setPreviewHandler(
            [this](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget&) { shown << doc.toPlainText(); });
    }
    ~CaughtReports() { report::setPreviewHandler(old); }
    report::PrintDevice old;
    QStringList shown;
};

// Reads the texts as the grid displays them, from the top row down, so the result shows order and
// formatting too.
QStringList column(const grid::DataGrid* g, const QString& caption)
{
    QStringList out;
    const int c = g->columnIndex(caption);
    for (int r = 0; r < g->rowCount(); ++r) out << g->displayText(c, r);
    return out;
}

QStringList footers(const grid::DataGrid* g, const QStringList& captions)
{
    QStringList out;
    for (const QString& c : captions) out << g->footerText(c);
    return out;
}

// The first cell stands for its whole row. A model that sets no background returns an invalid
// QVariant for this role.
bool coloured(const grid::DataGrid* g, int row)
{
    return g->view()->model()->index(row, 0).data(Qt::BackgroundRole).isValid();
}

// The same order as the amounts passed to v.account(), so its arguments can be compared with the
// footers one by one.
const QStringList AmountCaptions{"应付提成金额", "实付提成金额", "已付提成金额", "内扣金额", "免单金额"};

// Stand-ins of the windows the list opens: they record what they were given
// and, when asked, report a change.
struct OpenedWindows {
    OpenedWindows()
    {
        // The name is captured by value, because the QString made for each turn of the loop is
        // gone before the window is opened.
        for (const QString& name : {"frmGroup_TCSum", "frmGroup_TCPay", "frmGroup_QueryPay"})
            mainwin::RegisterTaskWindow(name, [this, name] {
                // The payment list gets its booking number through a variable of its own, the
                // other two through PassValue. Writing "OK" over PassValue is how a window tells
                // its caller that something changed.
                opened << name + ":" + (name == "frmGroup_QueryPay" ? GroupQueryBookingNo : PassValue);
                if (reportChange) PassValue = "OK";
            });
    }
    ~OpenedWindows()
    {
        // The registrations outlive this object while their functions point to it, so they are
        // replaced by empty ones.
        for (const QString& name : {"frmGroup_TCSum", "frmGroup_TCPay", "frmGroup_QueryPay"})
            mainwin::RegisterTaskWindow(name, {});
    }
    QStringList opened;
    bool reportChange = false;
};

} // namespace

// Each test fills a venue, puts a booking number in PassValue where the window expects one, and
// then works the real controls. Message boxes are answered from a script queued beforehand. Where
// a window hands something back, PassValue is read again after it closes.
class TestGroupCommissionWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void list_data() { ENGINE_DATA(); }
    void list();
    void recount_data() { ENGINE_DATA(); }
    void recount();
    void summaryAmounts_data() { ENGINE_DATA(); }
    void summaryAmounts();
    void payout_data() { ENGINE_DATA(); }
    void payout();
};

void TestGroupCommissionWindows::list()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    // The window's range is of its own reading of the clock, to the minute:
    // the clock is pinned at the fixture's.
    t.pinClock(wsclock::parse(v.now));
    // Hours from now: three bookings fall within 12 hours on either side and G009, 30 hours ago,
    // does not. G001 has 60 of its 90 still to be paid, G003 is paid in full and G002 was never
    // counted.
    v.booking("G001", "阳光旅行团", -1);
    v.account("G001", "100", "90", "30", "10", "5");
    v.booking("G002", "海风旅行社", 2);
    v.booking("G003", "阳光旅行团", 11.5);
    v.account("G003", "20", "20", "20");
    v.booking("G009", "阳光旅行团", -30);
    v.db().exec("INSERT INTO Group_Guest (GroupName) VALUES ('阳光旅行团'), ('海风旅行社')");

    ScriptedBoxes boxes;
    OpenedWindows windows;
    frmGroup_Query w;
    QCOMPARE(w.windowTitle(), QStringLiteral("查询团体消费明细及领队提成统计"));
    // v.at() takes seconds, unlike booking(), which takes hours. The first 16 characters of its
    // text end at the minute.
    QCOMPARE(w.DTP1[0]->dateTime().toString("yyyy-MM-dd HH:mm"), v.at(-12 * 3600).left(16));
    QCOMPARE(w.DTP1[1]->dateTime().toString("yyyy-MM-dd HH:mm"), v.at(12 * 3600).left(16));
    QCOMPARE(w.Combo1->currentText(), AllGroups);
    // The entry for all groups and the two names in Group_Guest.
    QCOMPARE(w.Combo1->count(), 3);
    QCOMPARE(column(w.TDBGrid1, "预约号"), (QStringList{"G003", "G002", "G001"}));
    QCOMPARE(column(w.TDBGrid1, "预到时间").last(), v.at(-3600).left(16));
    // G001 and G003 added up: 100 + 20, 90 + 20 and 30 + 20. The last two come from G001 alone,
    // and G002 without an account adds nothing.
    QCOMPARE(footers(w.TDBGrid1, AmountCaptions), (QStringList{"120", "110", "50", "10", "5"}));
    QCOMPARE(w.TDBGrid1->footerText("预到时间"), QStringLiteral("合计："));
    // The current row and the number of rows.
    QCOMPARE(w.Panel1->text(), QStringLiteral("1/3"));
    // Only the booking counted and not paid in full stands out.
    QVERIFY(!coloured(w.TDBGrid1, 0) && !coloured(w.TDBGrid1, 1) && coloured(w.TDBGrid1, 2));

    // The header sorts, ascending first.
    w.HeaderClick(w.TDBGrid1->columnIndex("预约号"));
    QCOMPARE(column(w.TDBGrid1, "预约号"), (QStringList{"G001", "G002", "G003"}));
    // The colour moved from the last row to the first together with G001, so it belongs to the
    // booking and not to a position.
    QVERIFY(coloured(w.TDBGrid1, 0));

    // The keys hand over the current booking; only a reported change queries.
    v.booking("G004", "海风旅行社", 1);
    w.key("SumTC")->trigger();
    w.key("PaidTC")->trigger();
    w.key("PayList")->trigger();
    QCOMPARE(windows.opened, (QStringList{"frmGroup_TCSum:G001", "frmGroup_TCPay:G001", "frmGroup_QueryPay:G001"}));
    QCOMPARE(w.TDBGrid1->rowCount(), 3);
    windows.reportChange = true;
    w.key("PaidTC")->trigger();
    QCOMPARE(w.TDBGrid1->rowCount(), 4);

    // One group; then an empty range, where the keys do nothing.
    w.Combo1->setEditText("海风旅行社");
    w.key("Query")->trigger();
    // G004 arrives an hour before G002 and still comes first, so a query lists by falling booking
    // number, not by arrival. The ascending order chosen at the header does not outlast it.
    QCOMPARE(column(w.TDBGrid1, "预约号"), (QStringList{"G004", "G002"}));
    w.DTP1[0]->setDateTime(QDateTime::fromString("2020-01-01 00:00", "yyyy-MM-dd HH:mm"));
    w.DTP1[1]->setDateTime(QDateTime::fromString("2020-01-01 23:59", "yyyy-MM-dd HH:mm"));
    w.key("Query")->trigger();
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
    QCOMPARE(w.Panel1->text(), QStringLiteral("0/0"));
    QCOMPARE(footers(w.TDBGrid1, AmountCaptions), (QStringList{"0", "0", "0", "0", "0"}));
    // Cleared so that the check below sees only what the keys do on an empty list, which has no
    // current booking to hand over.
    windows.opened.clear();
    for (const char* k : {"SumTC", "PaidTC", "PayList", "Print"}) w.key(k)->trigger();
    QVERIFY(windows.opened.isEmpty());
    VERIFY_BOXES(boxes);
    QVERIFY(boxes.shown().isEmpty());
}

void TestGroupCommissionWindows::recount()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    v.booking("G001", "阳光旅行团", -1);
    v.prices("G001");
    v.settledLine("G001", "B0001", "A01", TestVenue::Massage, "2", "240");
    v.settledLine("G001", "B0001", "A02", TestVenue::Goods, "1", "10");
    // One hour past the limit and already counted, so its recount must be refused.
    v.booking("G002", "海风旅行社", -49);
    v.account("G002", "7", "7");
    v.summaryLine("G002", "旧的(1)", 1, "7");
    const QStringList detailFooters{"数量", "收款金额", "提成金额"};

    // Never counted: the count runs at once and "OK" goes back.
    {
        ScriptedBoxes boxes;
        // Set before the window is built, because the constructor already needs the booking number
        // for its title and its first lines.
        PassValue = "G001";
        frmGroup_TCSum w;
        QCOMPARE(w.windowTitle(), QStringLiteral("团体领队提成统计  ------   团体预约号：G001"));
        QVERIFY(w.Option1[0]->isChecked());
        QCOMPARE(w.TDBGrid1->rowCount(), 0);
        QCOMPARE(w.Panel1->text(), QStringLiteral("0/0"));
        QCOMPARE(footers(w.TDBGrid1, detailFooters), (QStringList{"0", "0", "0"}));
        w.Command1->click();
        VERIFY_BOXES(boxes);
        QVERIFY(boxes.shown().isEmpty());
        QVERIFY(w.PBar1->isHidden());
        QCOMPARE(column(w.TDBGrid1, "手牌号"), (QStringList{"A01", "A02"}));
        QCOMPARE(footers(w.TDBGrid1, detailFooters), (QStringList{"3", "250", "42"}));
        QCOMPARE(w.TDBGrid1->footerText("项目名称"), QStringLiteral("合计："));
        QCOMPARE(w.Panel1->text(), QStringLiteral("1/2"));
        // The summary has no column for the money paid, hence the -1. Its quantity is 2, one tag
        // for each of the two lines, where the detail view adds up 3 pieces; the commission is 42
        // in both.
        w.Option1[1]->click();
        QCOMPARE(w.TDBGrid1->columnIndex("收款金额"), -1);
        QCOMPARE(column(w.TDBGrid1, "提成金额").size(), 2);
        QCOMPARE(footers(w.TDBGrid1, {"数量", "提成金额"}), (QStringList{"2", "42"}));
        w.reject();
        QCOMPARE(PassValue, QStringLiteral("OK"));
    }
    // Counted and arrived 49 hours ago: refused; nothing goes back.
    {
        ScriptedBoxes boxes;
        // Yes to the question, then OK to the refusal that follows it.
        boxes.answer(box::vbYes).answer(box::vbOK);
        PassValue = "G002";
        frmGroup_TCSum w;
        QCOMPARE(w.TDBGrid1->rowCount(), 0);   // detail lines: none in this fixture
        w.Option1[1]->click();
        // The fixture wrote only a summary line for this group, so the old count can be seen in
        // this view alone.
        QCOMPARE(column(w.TDBGrid1, "项目名称"), QStringList{"旧的(1)"});
        w.Command1->click();
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, QStringLiteral("该团体已到达了48个小时以上并且已有提成记录，不可以再重新统计！"));
        QCOMPARE(boxes.last().title, w.windowTitle());
        w.reject();
        // A refused count changes nothing, so the booking number is still there and the caller
        // will not query again.
        QCOMPARE(PassValue, QStringLiteral("G002"));
    }
}

// The summary's amounts are its quantities times their commissions to four
// places, half up, as its footer adds them, and read alike on both engines.
void TestGroupCommissionWindows::summaryAmounts()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    v.booking("G001", "阳光旅行团", -1);
    // The product is 12346912.69131235, shown as 12346912.6913: more digits than a
    // single-precision number could hold.
    v.summaryLine("G001", "A(1.0001)", CommissionVenue::money("1.0001"), "12345678.1235");
    // The product is 0.00015, exactly half way between two values of four places. It goes up to
    // 0.0002, where cutting it off would give 0.0001.
    v.summaryLine("G001", "B(0.5)", CommissionVenue::money("0.5"), "0.0003");
    ScriptedBoxes boxes;
    PassValue = "G001";
    frmGroup_TCSum w;
    w.Option1[1]->click();
    VERIFY_BOXES(boxes);
    QCOMPARE(column(w.TDBGrid1, "提成金额"), (QStringList{"12346912.6913", "0.0002"}));
    // The sum of the two amounts as shown: .6913 + .0002 = .6915.
    QCOMPARE(w.TDBGrid1->footerText("提成金额"), QStringLiteral("12346912.6915"));
}

void TestGroupCommissionWindows::payout()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    // Declared before the windows, so it is still in place whenever one of them prints.
    CaughtReports reports;
    v.booking("G001", "阳光旅行团", -2, "李导");
    v.account("G001", "100", "90", "30", "10", "5");
    v.summaryLine("G001", "中式足疗(2)", 2, "40");
    // The 30 is entered twice, in the account as the sum paid and here as the payment itself,
    // since the window shows both.
    v.payout("G001", "30");
    v.booking("G002", "海风旅行社", -2);

    {
        ScriptedBoxes boxes;
        PassValue = "G001";
        frmGroup_TCPay w;
        QCOMPARE(w.Label2->text(), QStringLiteral("G001  阳光旅行团  李导  （团体提成）"));
        QStringList amounts;
        for (QLabel* l : w.Label3) amounts << l->text();
        // Payable, actual, withheld, free of charge, paid and, last, what is left: 90 - 30 = 60.
        // That remainder is also the amount proposed for the next payout.
        QCOMPARE(amounts, (QStringList{"100", "90", "10", "5", "30", "60"}));
        QCOMPARE(w.Text1->text(), QStringLiteral("60"));
        QCOMPARE(w.Text2->text(), QStringLiteral("阳光旅行团李导"));
        // One line for each summary line, with its quantity times its commission, then the amounts
        // withheld and given free.
        QCOMPARE(w.Text3->toPlainText(), QStringLiteral("中式足疗(2)     2 * 40 = 80\n\n内扣金额:10\n免单金额:5"));
        QCOMPARE(w.methodCodes(), (QStringList{TestVenue::Cash, TestVenue::BankCard}));
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("现金"));
        QCOMPARE(column(w.TDBGrid1, "支付方式"), QStringList{"现金"});
        QVERIFY(w.Command1->isEnabled());
        w.show();

        // A payout by bank card: confirmed, told, printed, shown anew.
        w.Text1->setText("20");
        w.Combo1->setCurrentIndex(1);
        boxes.answer(box::vbYes).answer(box::vbOK);
        w.Command1->click();
        VERIFY_BOXES(boxes);
        QCOMPARE(reports.shown.size(), 1);
        QCOMPARE(w.Label3[4]->text(), QStringLiteral("50"));
        QCOMPARE(w.Label3[5]->text(), QStringLiteral("40"));
        QCOMPARE(w.Text1->text(), QStringLiteral("40"));
        QCOMPARE(w.Combo1->currentIndex(), 0);
        QCOMPARE(column(w.TDBGrid1, "支付方式"), (QStringList{"现金", "银行卡"}));

        // Another station pays meanwhile: refused, and the new figures shown.
        v.db().exec("UPDATE Group_TC SET Pay_Money = 90");
        boxes.answer(box::vbYes).answer(box::vbOK);
        w.Text1->setText("40");
        w.Command1->click();
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, AccountChangedText);
        QCOMPARE(w.Label3[5]->text(), QStringLiteral("0"));
        // The fixture's payment and the one by card; the refused one left no row.
        QCOMPARE(v.count("Group_TC_PayMoney"), 2);
        w.reject();
        // The earlier payout did change the account, so "OK" goes back although the last attempt
        // was refused.
        QCOMPARE(PassValue, QStringLiteral("OK"));
    }
    // No account: told at load; the key stays off and nothing goes back.
    {
        ScriptedBoxes boxes;
        // Queued before the window is built, because its constructor already shows the box.
        boxes.answer(box::vbOK);
        PassValue = "G002";
        frmGroup_TCPay w;
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, NoAccountText);
        QCOMPARE(w.Label2->text(), QStringLiteral("G002  海风旅行社  李导  （团体提成）"));
        // Not the plain 0 of a loaded figure: with no account, no amount is filled in.
        QCOMPARE(w.Label3[0]->text(), QStringLiteral("0.0"));
        QVERIFY(!w.Command1->isEnabled());
        w.reject();
        QCOMPARE(PassValue, QStringLiteral("G002"));
    }
}

QTEST_MAIN(TestGroupCommissionWindows)
#include "tst_groupcommission_windows.moc"
