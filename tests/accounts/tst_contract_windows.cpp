// The contract company picker (its first query, Enter, quotes refused, the
// position panel, the choice by a double click on a row and nothing chosen
// otherwise) and the receivables list (its load, filter and total, the
// picker filling the box, the collection windows opened by name and the
// list read again after them).
#include "ScriptedBoxes.h"
#include "accounts/HandOver.h"
#include "accounts/windows/RegisterAccountWindows.h"
#include "accounts/windows/frmContract_ARList.h"
#include "accounts/windows/frmContract_Select.h"
#include "mainwin/TaskWindows.h"
#include "platform/printing/Printing.h"
#include "tst_contract_fixture.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <functional>

using namespace accounts;

namespace {

QStringList column(grid::DataGrid* g, const QString& caption)
{
    QStringList out;
    const int c = g->columnIndex(caption);
    for (int r = 0; r < g->rowCount(); ++r) out << g->displayText(c, r);
    return out;
}

void typeAndEnter(QLineEdit* box, const QString& text)
{
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

void doubleClickRow(grid::DataGrid* g, int row)
{
    QTableView* view = g->view();
    const QRect cell = view->visualRect(view->model()->index(row, 1));
    // A real double click: the first click, then the second as a double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

void doubleClickHeader(grid::DataGrid* g, int section)
{
    QHeaderView* h = g->view()->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(h->viewport(), Qt::LeftButton, {}, at);
}

// Runs `act` on the modal window of type W once it is up; a window that never
// comes leaves the test to fail on what `act` should have done.
template <typename W>
void whenModal(std::function<void(W*)> act, int tries = 200)
{
    QTimer::singleShot(10, [act, tries] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget()); w && w->isVisible())
            act(w);
        else if (tries > 0)
            whenModal<W>(act, tries - 1);
    });
}

struct Companies {
    qint64 blue, view, huaxin, expired;
};

Companies addCompanies(ContractVenue& v)
{
    return {v.company("HT-03", "Blue Sea Ltd", "BSL"), v.company("HT-01", "Seaview Hotel", "SVH"),
            v.company("XY-02", "华信科技", "HXKJ"), v.company("HT-02", "东方旅行社", "DFLXS", "2023-12-31")};
}

} // namespace

class TestContractWindows : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void pickerSearches_data() { ENGINE_DATA(); }
    void pickerSearches();
    void pickerChoice_data() { ENGINE_DATA(); }
    void pickerChoice();
    void listFilterAndTotal_data() { ENGINE_DATA(); }
    void listFilterAndTotal();
    void listOpensWindowsByName_data() { ENGINE_DATA(); }
    void listOpensWindowsByName();
};

void TestContractWindows::cleanup()
{
    for (const char* name : {"frmContract_Select", "frmContract_ARList", "frmContract_ARRecv", "frmContract_ARRecv_Cancel"})
        mainwin::RegisterTaskWindow(QString::fromLatin1(name), {});
    SelContractID = 0;
    SelContractName.clear();
}

// The first showing lists every company by number with the focus in the
// name box; Enter and the button search as typed; a quote is refused before
// any query and the grid keeps its rows; an empty result shows "0/0".
void TestContractWindows::pickerSearches()
{
    QFETCH(QString, engine);
    ContractVenue v(engine);
    addCompanies(v);
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK).answer(box::vbOK);

    frmContract_Select w;
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("合约单位选择"));
    QCOMPARE(column(w.TDBGrid1, "合约号"), (QStringList{"HT-01", "HT-02", "HT-03", "XY-02"}));
    QCOMPARE(column(w.TDBGrid1, "合约结束日期"), (QStringList{"2099-12-31", "2023-12-31", "2099-12-31", "2099-12-31"}));
    QCOMPARE(w.Panel1->text(), QStringLiteral("1/4"));
    QCOMPARE(w.focusWidget(), w.Text1[1]);

    typeAndEnter(w.Text1[1], "sea");
    QCOMPARE(column(w.TDBGrid1, "合约单位"), (QStringList{"Blue Sea Ltd", "Seaview Hotel"}));
    typeAndEnter(w.Text1[0], "01");
    QCOMPARE(column(w.TDBGrid1, "合约单位"), QStringList{"Seaview Hotel"});

    // Refused, the number box first; the rows stay.
    w.Text1[0]->setText("HT'0");
    w.Text1[1]->setText("a\"b");
    w.Command1->click();
    w.Text1[0]->setText("HT");
    QTest::keyClick(w.Text1[1], Qt::Key_Return);
    QCOMPARE(boxes.texts(), (QStringList{"合约号不能包括有引号", "单位名称不能包括有引号"}));
    QCOMPARE(boxes.last().title, QStringLiteral("合约单位选择"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(column(w.TDBGrid1, "合约单位"), QStringList{"Seaview Hotel"});

    w.Text1[0]->clear();
    typeAndEnter(w.Text1[1], "nobody");
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
    QCOMPARE(w.Panel1->text(), QStringLiteral("0/0"));
    VERIFY_BOXES(boxes);
}

// A double click on a row chooses it and closes the picker; one on the
// headers chooses nothing (it sorts); closing without a choice leaves 0 and
// "" even after an earlier choice.
void TestContractWindows::pickerChoice()
{
    QFETCH(QString, engine);
    ContractVenue v(engine);
    const Companies c = addCompanies(v);
    ScriptedBoxes boxes;

    SelContractID = 99;
    SelContractName = "earlier";
    {
        frmContract_Select w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(SelContractID, 0);
        QCOMPARE(SelContractName, QString());
        doubleClickHeader(w.TDBGrid1, w.TDBGrid1->columnIndex("合约单位"));
        QVERIFY(w.isVisible());
        QCOMPARE(SelContractID, 0);
        QCOMPARE(column(w.TDBGrid1, "合约单位"),
                 (QStringList{"Blue Sea Ltd", "Seaview Hotel", "东方旅行社", "华信科技"}));
        doubleClickRow(w.TDBGrid1, 2);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }
    // An expired contract is chosen here; the checkout refuses it.
    QCOMPARE(SelContractID, c.expired);
    QCOMPARE(SelContractName, QStringLiteral("东方旅行社"));

    // Opened by name as the checkout does, closed without a choice.
    RegisterContractWindows();
    int listed = -1;
    whenModal<frmContract_Select>([&listed](frmContract_Select* w) {
        listed = w->TDBGrid1->rowCount();
        w->reject();
    });
    QVERIFY(mainwin::OpenTaskWindow("frmContract_Select"));
    QCOMPARE(listed, 4);
    QCOMPARE(SelContractID, 0);
    QCOMPARE(SelContractName, QString());
    VERIFY_BOXES(boxes);
}

// Loading lists every open receivable by company with the total in the
// footer; Enter filters by the trimmed name, a quote included, and the
// total follows the rows listed.
void TestContractWindows::listFilterAndTotal()
{
    QFETCH(QString, engine);
    ContractVenue v(engine);
    const Companies c = addCompanies(v);
    const qint64 quote = v.company("HT-04", "O'Neil & Co", "ONC");
    v.receivable(c.huaxin, "H1", "70");
    v.receivable(c.blue, "B1", "100.25");
    v.receivable(c.blue, "B0", "30", "2026-01-03 09:00:00");
    v.receivable(quote, "Q1", "15");
    ScriptedBoxes boxes;

    frmContract_ARList w;
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("合约单位挂帐 -- 未收款记录"));
    QCOMPARE(column(w.TDBGrid1, "结帐单号"), (QStringList{"B1", "H1", "Q1"}));
    QCOMPARE(column(w.TDBGrid1, "挂帐金额"), (QStringList{"100.25", "70", "15"}));
    QCOMPARE(w.TDBGrid1->footerText("挂帐金额"), QStringLiteral("185.25"));
    QCOMPARE(w.Panel1->text(), QStringLiteral("1/3"));
    QCOMPARE(w.focusWidget(), w.TxtContract);

    typeAndEnter(w.TxtContract, " o'neil ");
    QCOMPARE(column(w.TDBGrid1, "合约单位"), QStringList{"O'Neil & Co"});
    QCOMPARE(w.TDBGrid1->footerText("挂帐金额"), QStringLiteral("15"));

    // The grid's print preview, headed by the window's caption, prints the
    // rows listed; the list is not read again.
    QString header, printed;
    const report::PrintDevice old = report::setPreviewHandler(
        [&](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget& target) {
            header = target.pageHeaderHtml;
            printed = doc.toPlainText();
        });
    v.receivable(quote, "Q2", "5");
    w.button("PrintList")->trigger();
    report::setPreviewHandler(old);
    QVERIFY2(header.contains("合约单位挂帐 -- 未收款记录"), qPrintable(header));
    QVERIFY2(printed.contains("O'Neil & Co") && printed.contains("Q1") && !printed.contains("Q2"), qPrintable(printed));
    QCOMPARE(w.TDBGrid1->rowCount(), 1);

    w.TxtContract->setText("nobody");
    w.button("Query")->trigger();
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
    QCOMPARE(w.Panel1->text(), QStringLiteral("0/0"));
    QCOMPARE(w.TDBGrid1->footerText("挂帐金额"), QStringLiteral("0"));

    w.button("Quit")->trigger();
    QVERIFY(!w.isVisible());
    VERIFY_BOXES(boxes);
}

// The company button opens the picker and fills the box only, the list
// waiting for Query; the collection and its reversal are opened by name and
// the list is read again when each closes.
void TestContractWindows::listOpensWindowsByName()
{
    QFETCH(QString, engine);
    ContractVenue v(engine);
    const Companies c = addCompanies(v);
    const qint64 b1 = v.receivable(c.blue, "B1", "100");
    v.receivable(c.view, "S1", "20");
    ScriptedBoxes boxes;
    RegisterContractWindows();

    frmContract_ARList w;
    w.show();
    // The real picker: the cashier double-clicks Seaview Hotel.
    whenModal<frmContract_Select>([](frmContract_Select* p) { p->ChooseRow(0); });   // HT-01, by number
    w.ComContract->click();
    QCOMPARE(w.TxtContract->text(), QStringLiteral("Seaview Hotel"));
    QCOMPARE(w.TDBGrid1->rowCount(), 2);
    // Closed without a choice: the box keeps its text.
    whenModal<frmContract_Select>([](frmContract_Select* p) { p->close(); });
    w.ComContract->click();
    QCOMPARE(w.TxtContract->text(), QStringLiteral("Seaview Hotel"));
    w.button("Query")->trigger();
    QCOMPARE(column(w.TDBGrid1, "结帐单号"), QStringList{"S1"});

    // The collection takes B1 and its reversal gives it back; each window
    // lets the cashier choose the company again, so the box stays as it is.
    QStringList opened;
    mainwin::RegisterTaskWindow("frmContract_ARRecv", [&] {
        opened << "frmContract_ARRecv";
        v.db().exec("UPDATE Contract_ARList SET RecvTime = '2026-01-03 09:00:00' WHERE ID = ?", {b1});
    });
    mainwin::RegisterTaskWindow("frmContract_ARRecv_Cancel", [&] {
        opened << "frmContract_ARRecv_Cancel";
        v.db().exec("UPDATE Contract_ARList SET RecvTime = NULL WHERE ID = ?", {b1});
    });
    w.TxtContract->setText("sea");
    w.button("Recv")->trigger();
    QCOMPARE(column(w.TDBGrid1, "结帐单号"), QStringList{"S1"});
    QCOMPARE(w.TDBGrid1->footerText("挂帐金额"), QStringLiteral("20"));
    w.button("CancelRecv")->trigger();
    QCOMPARE(column(w.TDBGrid1, "结帐单号"), (QStringList{"B1", "S1"}));
    QCOMPARE(w.TDBGrid1->footerText("挂帐金额"), QStringLiteral("120"));
    QCOMPARE(opened, (QStringList{"frmContract_ARRecv", "frmContract_ARRecv_Cancel"}));

    // Not there yet: the cashier is told so, and the list stays as it is.
    mainwin::RegisterTaskWindow("frmContract_ARRecv", {});
    boxes.answer(box::vbOK);
    w.button("Recv")->trigger();
    QCOMPARE(boxes.texts(), QStringList{mainwin::NotOpenYet});
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestContractWindows)
#include "tst_contract_windows.moc"
