#include "DeadlockOnce.h"
#include "PdfText.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutHandOff.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "receipts/printing/ReceiptPrint.h"
#include "LoadedWait.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <utility>

using namespace receipts;

namespace {

Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

const QString BillTime = QStringLiteral("2026-12-12 10:00:00");
const QString Remark = QStringLiteral("他说\"好\" <b>");

// A bill as the settlement leaves it: the bill row of cashier 101 (member
// prices, group booking G1, a contract company and a remark with a quote),
// its order lines on two hand tags, payments in cash and by bank card, the
// technicians' and the company tips, and the hand tag's issue record it
// returned. Another tag returned in the same second belongs to another bill.
struct SettledBill {
    explicit SettledBill(const QString& engine) : t(engine)
    {
        t.share();
        TestVenue v(db());
        for (int step : {4, 5, 31, 51, 54, 56, 57, 62, 64, 85, 107, 109}) QVERIFY(upgrade::step(step)->run(db()));
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        CurUserCode = TestVenue::CashierCode;
        CurUserName = TestVenue::CashierName;
        GroupBookingNo = QStringLiteral("G2"); // the workstation's last group checkout, not this bill's

        db().exec("INSERT INTO Contracts (ContractNo, ContractName, ContractDate, StartDate, EndDate)"
                  " VALUES ('C1', '东方公司', ?, ?, ?)", {BillTime, BillTime, BillTime});
        const qint64 contract = db().lastInsertId();
        db().exec("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName) VALUES ('G1', '阳光团', '王'),"
                  " ('G2', '月亮团', '李')");
        db().exec("INSERT INTO Bills (BillCode, RecvUser, RecvTime, RecvMoney, PriceMode, Remark, BookingNo, ContractID)"
                  " VALUES ('B0001', ?, ?, 86, 1, ?, 'G1', ?)",
                  {TestVenue::CashierCode, BillTime, Remark, contract});
        id = db().lastInsertId();
        order("B02", TestVenue::Ticket, "1", "68", "68");
        order("A01", TestVenue::Goods, "2", "20", "18");
        db().exec("UPDATE Orders SET EmpCode = '08', WorkSele = 1, WorkStartTime = '2026-12-12 09:00:00',"
                  " WorkEndTime = '2026-12-12 09:40:00' WHERE HandCode = 'A01'");
        order("A01", TestVenue::Massage, "0", "0", "0");
        pay(TestVenue::Cash, "50");
        pay(TestVenue::BankCard, "36");
        tip("XiaoFei", "08", TestVenue::Cash, "20");
        tip("XiaoFei", "08", TestVenue::BankCard, "10");
        tip("XiaoFei", "09", TestVenue::Cash, "0");
        tip("XiaoFei_Company", "", TestVenue::Cash, "5");
        db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, RecvTime, BillID) VALUES"
                  " ('A01', '2026-12-12 08:00:00', ?, ?), ('C01', '2026-12-12 08:10:00', ?, 999)",
                  {BillTime, id, BillTime});
    }
    db::Database& db() { return t.db(); }

    void order(const QString& hand, const QString& item, const char* num, const char* should, const char* recv)
    {
        db().exec("INSERT INTO Orders (BillID, BillCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney, RecvTime)"
                  " VALUES (?, 'B0001', ?, ?, ?, ?, ?, ?)",
                  {id, hand, item, m(num).toDb(), m(should).toDb(), m(recv).toDb(), BillTime});
    }
    void pay(const QString& code, const char* amount)
    {
        db().exec("INSERT INTO Bills_Currency (BillID, PayMentCode, CurrencyID, Cy_Money, Left_Money) VALUES (?, ?, 1, ?, ?)",
                  {id, code, m(amount).toDb(), m(amount).toDb()});
    }
    void tip(const char* table, const QString& emp, const QString& code, const char* amount)
    {
        const bool tech = QByteArray(table) == "XiaoFei";
        db().exec(QStringLiteral("INSERT INTO %1 (BillID, %2 XiaoFei, Exchange_Money, PayMentCode) VALUES (?, %3 ?, ?, ?)")
                      .arg(table, tech ? "EmpCode," : "", tech ? "?," : ""),
                  tech ? QVariantList{id, emp, m(amount).toDb(), m(amount).toDb(), code}
                       : QVariantList{id, m(amount).toDb(), m(amount).toDb(), code});
    }
    // "name|num|unit|recv|hand|status|printcount" of a key's rows, sorted.
    QStringList stored(const QString& key)
    {
        QStringList out;
        for (const db::Row& r : db().query("SELECT * FROM RecvTemp WHERE UserCode = ?", {key}))
            out << QStringList{r.text("PriceName"), r.money("ItemNum").toString(),
                               r.isNull("ItemSingl") ? QString() : r.money("ItemSingl").toString(),
                               r.money("RecvMoney").toString(), r.text("HandCode"), r.text("Status"), r.text("PrintCount")}
                       .join('|');
        out.sort();
        return out;
    }
    QString handCounts()
    {
        QStringList out;
        for (const db::Row& r : db().query("SELECT HandCode, PrintCount FROM Hand_Send_Recv ORDER BY ID"))
            out << r.text("HandCode") + '=' + r.text("PrintCount");
        return out.join(',');
    }
    int billPrintCount() { return db().scalar("SELECT PrintCount FROM Bills WHERE BillID = ?", {id}).toInt(); }

    TestDb t;
    qint64 id = 0;
};

// The rows stage and the count of a print that went out, as PrintBill runs
// them around the print.
ReceiptLines printedLines(SettledBill& b, int guests)
{
    const ReceiptLines lines = ReadReceiptLines(b.db(), b.id, guests);
    if (lines.found) CountReceiptPrint(b.db(), b.id, lines);
    return lines;
}

report::PrintTarget pdfTo(const QString& file)
{
    report::PrintTarget t;
    t.destination = report::Destination::Pdf;
    t.pdfFile = file;
    return t;
}

} // namespace

class TestReceipt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void receiptLines_data() { ENGINE_DATA(); }
    void receiptLines();
    void summary_data() { ENGINE_DATA(); }
    void summary();
    void printedToPdf_data() { ENGINE_DATA(); }
    void printedToPdf();
    void printerHoldsNoLock_data() { ENGINE_DATA(); }
    void printerHoldsNoLock();
    void settlementPreview_data() { ENGINE_DATA(); }
    void settlementPreview();
    void outsideProgram_data() { ENGINE_DATA(); }
    void outsideProgram();
    void sumList();
};

void TestReceipt::receiptLines()
{
    QFETCH(QString, engine);
    SettledBill b(engine);
    SaveSystemSetup(b.db(), "收银", "打印收银单时是否打印手牌的打单次数", "是");

    // Reading writes nothing: the counts it shows are those the print will give.
    QCOMPARE(ReadReceiptLines(b.db(), b.id, 3).rows.first().HandCode, QStringLiteral("A01-1"));
    QVERIFY(b.stored("101").isEmpty());
    QCOMPARE(b.billPrintCount(), 0);
    QCOMPARE(b.handCounts(), QStringLiteral("A01=,C01="));

    const ReceiptLines lines = printedLines(b, 3);
    QVERIFY(lines.found);
    QCOMPARE(lines.key, TestVenue::CashierCode);
    QCOMPARE(lines.billCode, QStringLiteral("B0001"));
    QCOMPARE(lines.printNumber, 1);
    QStringList inOrder;
    for (const auto& r : lines.rows) inOrder << r.PriceName + '/' + r.HandCode;
    // Hand-tag order; the line of no quantity and no amount left out; technicians in code order.
    QCOMPARE(inOrder, (QStringList{"可乐/A01-1", "浴资/B02", "技师小费/", "公司小费/"}));
    QCOMPARE(b.stored("101"), (QStringList{"公司小费|1||5||1|1", "可乐|2|10|18|A01-1|0|1", "技师小费|1||30||1|1",
                                           "浴资|1|68|68|B02|0|1"}));
    const db::Row cola = b.db().query("SELECT * FROM RecvTemp WHERE PriceName = '可乐'").first();
    QCOMPARE(cola.text("PriceModeName"), QStringLiteral("会员价"));
    QCOMPARE(cola.text("RecvTime"), BillTime);
    QCOMPARE(cola.text("ETime"), QStringLiteral("2026-12-12 09:40:00"));
    QCOMPARE(cola.text("BG"), Remark);
    QCOMPARE(cola.text("UserName"), TestVenue::CashierName);
    QCOMPARE(cola.toInt("Persons"), 3);
    QCOMPARE(b.billPrintCount(), 1);
    // Counted by the bill: the tag of another bill returned in the same second is left alone.
    QCOMPARE(b.handCounts(), QStringLiteral("A01=1,C01="));

    // A reprint by another cashier: his own key, the bill cashier's name, the next number.
    CurUserCode = TestVenue::SupervisorCode;
    CurUserName = TestVenue::SupervisorName;
    const ReceiptLines again = printedLines(b, 3);
    QCOMPARE(again.key, QStringLiteral("101-901"));
    QCOMPARE(again.printNumber, 2);
    QCOMPARE(again.rows.first().UserName, TestVenue::CashierName);
    QCOMPARE(again.rows.first().HandCode, QStringLiteral("A01-2"));
    QCOMPARE(b.stored("101").size(), 4);
    QCOMPARE(b.stored("101-901").first(), QStringLiteral("公司小费|1||5||1|2"));

    // A bill without order lines still prints its tips, with no bill code or time.
    b.db().exec("DELETE FROM Orders");
    CurUserCode = TestVenue::CashierCode;
    QCOMPARE(printedLines(b, 3).rows.size(), 2);
    QCOMPARE(b.stored("101"), (QStringList{"公司小费|1||5||1|3", "技师小费|1||30||1|3"}));
    QCOMPARE(b.db().scalar("SELECT COUNT(*) FROM RecvTemp WHERE UserCode = '101' AND billcode = '' AND RecvTime IS NULL").toInt(), 2);

    // A missing bill: nothing written, nothing counted.
    QVERIFY(!ReadReceiptLines(b.db(), b.id + 100, 3).found);
    QCOMPARE(b.stored("101").size(), 2);
    QCOMPARE(b.billPrintCount(), 3);
}

void TestReceipt::summary()
{
    QFETCH(QString, engine);
    SettledBill b(engine);
    const ReceiptLines lines = ReadReceiptLines(b.db(), b.id, 1);
    QCOMPARE(ReceiptSummary(b.db(), b.id, lines, false),
             QStringLiteral("--消费项目收款--\n  现金:50\n  银行卡:36\n\n"
                            "--技师小费收款--\n  现金:20\n  银行卡:10\n\n"
                            "--公司小费收款--\n  现金:5\n\n"
                            "--以上收款项目汇总--\n  现金:75\n  银行卡:46\n\n"
                            "团体名:阳光团  联系人:王  提成:0  收入:86\n\n"
                            "合约单位:东方公司\n\n"
                            "(他说\"好\" <b>)"));

    // With the payment kind: labels carry it and add up by the full label.
    SaveSystemSetup(b.db(), "收银", "打印收银单时是否打印付款方式的类别名称", "是");
    b.db().exec("UPDATE PayMents SET PayMentType = 1 WHERE PayMentCode = ?", {TestVenue::BankCard});
    b.db().exec("DELETE FROM XiaoFei");
    b.db().exec("DELETE FROM XiaoFei_Company");
    b.db().exec("UPDATE Bills SET Remark = NULL, ContractID = 0, BookingNo = ''");
    QCOMPARE(ReceiptSummary(b.db(), b.id, ReadReceiptLines(b.db(), b.id, 1), false),
             QStringLiteral("--消费项目收款--\n  收入-现金:50\n  抵扣-银行卡:36"));
}

void TestReceipt::printedToPdf()
{
    QFETCH(QString, engine);
    SettledBill b(engine);
    ScriptedBoxes boxes;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("receipt.pdf"));

    PrintBill(b.db(), b.id, pdfTo(file), 2, 1);
    VERIFY_BOXES(boxes);
    const QString text = pdfText(file);
    for (const char* re : {"结帐单", "B0001", "会员价", "手牌：A01", "可乐\\s+2\\s+10\\s+18", "技师：08",
                           "手牌：B02", "浴资\\s+1\\s+68\\s+68", "消费合计\\s+86", "技师小费（08）\\s+1\\s+30",
                           "公司小费\\s+1\\s+5", "总计\\s+121", "--以上收款项目汇总--", "现金:75", "银行卡:46",
                           "团体名:阳光团", "合约单位:东方公司", "\\(他说\"好\" <b>\\)", "第1次打印"}) {
        QVERIFY2(text.contains(QRegularExpression(QString::fromUtf8(re))), qPrintable(QString::fromUtf8(re) + "\n" + text));
    }
    QVERIFY(!text.contains(QStringLiteral("月亮团")));
    QCOMPARE(b.billPrintCount(), 1);

    // A print that fails counts nothing and keeps the last receipt's rows.
    SaveSystemSetup(b.db(), "收银", "打印收银单时是否打印手牌的打单次数", "是");
    const QStringList before = b.stored("101");
    PrintBill(b.db(), b.id, pdfTo(QStringLiteral("/nonexistent-folder/r.pdf")), 2, 1);
    QCOMPARE(boxes.shown().size(), 1);
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("打印时出错，原因：\r\n")));
    QCOMPARE(boxes.last().title, QStringLiteral("打印结帐单"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(b.billPrintCount(), 1);
    QCOMPARE(b.stored("101"), before);
    QCOMPARE(b.handCounts(), QStringLiteral("A01=,C01="));

    // No such bill.
    boxes.clear();
    PrintBill(b.db(), b.id + 100, pdfTo(file), 2, 1);
    QCOMPARE(boxes.texts(), QStringList{"打印单据时出错，未找到该帐单"});
    QCOMPARE(boxes.last().title, QStringLiteral("打印"));
    QCOMPARE(b.stored("101"), before);
}

// The receipt prints with nothing locked: another workstation writes the
// bill's row, or prints it too, while the printer runs. Only a print that
// went out is counted; a printer that fails, or none at all, leaves the
// counts and rows alone.
void TestReceipt::printerHoldsNoLock()
{
    QFETCH(QString, engine);
    SettledBill b(engine);
    SaveSystemSetup(b.db(), "收银", "打印收银单时是否打印手牌的打单次数", "是");
    ScriptedBoxes boxes;
    const auto other = b.t.openAnother();
    // No waiting in a test: a lock held by the print fails the write at once.
    other->exec(engine == QLatin1String("pg") ? "SET lock_timeout = '300ms'" : "PRAGMA busy_timeout = 300");
    report::PrintTarget printer;
    printer.destination = report::Destination::Printer;

    QString printed;
    int prints = 0;
    QString otherWrite = QStringLiteral("not tried");
    QString fault;
    std::function<void()> meanwhile; // what the other workstation does while this one prints
    const report::PrintDevice old =
        report::setPrinterHandler([&](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget& target) {
            printed = target.title + '\n' + doc.toPlainText();
            ++prints;
            otherWrite.clear();
            other->tryExec("UPDATE Bills SET Remark = Remark WHERE BillID = ?", {b.id}, &otherWrite);
            if (meanwhile) std::exchange(meanwhile, {})();
            if (!fault.isEmpty()) throw report::ReportError(fault);
        });
    auto restore = qScopeGuard([&] { report::setPrinterHandler(old); });

    PrintBill(b.db(), b.id, printer, 2, 1);
    VERIFY_BOXES(boxes);
    QCOMPARE(otherWrite, QString());
    QVERIFY2(printed.startsWith(QStringLiteral("结帐单 B0001\n")), qPrintable(printed));
    QVERIFY(printed.contains(QStringLiteral("A01-1")) && printed.contains(QStringLiteral("第1次打印")));
    QCOMPARE(b.billPrintCount(), 1);
    QCOMPARE(b.handCounts(), QStringLiteral("A01=1,C01="));
    const QStringList rows = b.stored("101");
    QCOMPARE(rows.size(), 4);

    // The printer fails: told, and the next print still numbers 2.
    fault = QStringLiteral("缺纸");
    PrintBill(b.db(), b.id, printer, 2, 1);
    QCOMPARE(boxes.texts(), QStringList{"打印时出错，原因：\r\n缺纸"});
    QCOMPARE(otherWrite, QString());
    QVERIFY(printed.contains(QStringLiteral("A01-2")) && printed.contains(QStringLiteral("第2次打印")));
    QCOMPARE(b.billPrintCount(), 1);
    QCOMPARE(b.handCounts(), QStringLiteral("A01=1,C01="));
    QCOMPARE(b.stored("101"), rows);

    // The other workstation reprints the bill while this one prints: both count.
    fault.clear();
    boxes.clear();
    meanwhile = [&] { PrintBill(*other, b.id, printer, 2, 1); };
    PrintBill(b.db(), b.id, printer, 2, 1);
    VERIFY_BOXES(boxes);
    QCOMPARE(b.billPrintCount(), 3);
    QCOMPARE(b.handCounts(), QStringLiteral("A01=3,C01="));

    // The engine undoes the count for a deadlock as it raises the tags'
    // counts: the count runs again, once, and the printer is not asked again.
    meanwhile = {};
    const int retries = b.db().transactionRetries();
    const int before = prints;
    {
        DeadlockOnce deadlock(b.db(), [](const QString& sql) { return sql.startsWith("UPDATE Hand_Send_Recv SET PrintCount"); });
        PrintBill(b.db(), b.id, printer, 2, 1);
        QVERIFY(deadlock.fired());
    }
    VERIFY_BOXES(boxes);
    QCOMPARE(prints, before + 1);
    QCOMPARE(b.db().transactionRetries(), retries + 1);
    QCOMPARE(b.billPrintCount(), 4);
    QCOMPARE(b.handCounts(), QStringLiteral("A01=4,C01="));

    // No printer installed.
    boxes.clear();
    report::setPrinterHandler({});
    PrintBill(b.db(), b.id, printer, 2, 1);
    QCOMPARE(boxes.texts(), QStringList{"打印时出错，原因：\r\n没有可用的打印机"});
    QCOMPARE(b.billPrintCount(), 4);
}

// Settlement prints through the registered receipt; to a preview unless the
// print setting is "1". The preview holds no transaction open.
void TestReceipt::settlementPreview()
{
    QFETCH(QString, engine);
    SettledBill b(engine);
    ScriptedBoxes boxes;
    checkout::SetPrintBill({});
    QVERIFY(!checkout::PrintBill(b.db(), b.id, checkout::PayPrintTarget("0"), 1, 1));
    RegisterReceipts();
    QCOMPARE(checkout::PayPrintTarget(QStringLiteral("1")).destination, report::Destination::Printer);

    QString shown;
    bool openTransaction = true;
    const report::PrintDevice old = report::setPreviewHandler(
        [&](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget& target) {
            shown = target.title + '\n' + doc.toPlainText();
            openTransaction = b.db().inTransaction();
        });
    QVERIFY(checkout::PrintBill(b.db(), b.id, checkout::PayPrintTarget(QStringLiteral("0")), 2, 1));
    report::setPreviewHandler(old);
    VERIFY_BOXES(boxes);
    QVERIFY2(shown.startsWith(QStringLiteral("结帐单 B0001\n")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("可乐")));
    QVERIFY(!openTransaction);
    QCOMPARE(b.billPrintCount(), 1);
}

void TestReceipt::outsideProgram()
{
    QFETCH(QString, engine);
    SettledBill b(engine);
    ScriptedBoxes boxes;
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("BillPrint.exe"));
    {
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s' \"$*\" > \"$(dirname \"$0\")/args.txt\"\n");
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    report::setReportFolder(dir.path());
    ConnString = QStringLiteral("Provider=x;Data Source=venue");
    const QString file = dir.filePath(QStringLiteral("r.pdf"));

    boxes.answer(box::vbNo);
    PrintBill(b.db(), b.id, pdfTo(file), 1, 1);
    QCOMPARE(boxes.texts(), QStringList{"是否要使用外挂程式打印结帐单据？"});
    QCOMPARE(boxes.last().title, QStringLiteral("单据"));
    QVERIFY(b.stored("101").isEmpty());
    QCOMPARE(b.billPrintCount(), 0);

    boxes.answer(box::vbYes);
    PrintBill(b.db(), b.id, pdfTo(file), 1, 1);
    VERIFY_BOXES(boxes);
    // The program runs on its own; its command line is what it wrote down.
    const auto written = [&] {
        QFile f(dir.filePath(QStringLiteral("args.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(written(), ConnString + "///" + QString::number(b.id), kLoadedWaitMs);
    QVERIFY(b.stored("101").isEmpty());
    QCOMPARE(b.billPrintCount(), 0);
    QVERIFY(!QFile::exists(file));
}

void TestReceipt::sumList()
{
    SumList list;
    for (int i = 0; i < 100; ++i) AddSumList(list, QString::number(i), Money::fromInt(1));
    AddSumList(list, QStringLiteral("101st"), Money::fromInt(5));
    QCOMPARE(list.entries.size(), 100);
    QCOMPARE(list.repeats, 0);
    AddSumList(list, QStringLiteral("7"), m("2.5"));
    QCOMPARE(list.entries[7].second, m("3.5"));
    QCOMPARE(list.repeats, 1);
}

QTEST_MAIN(TestReceipt)
#include "tst_receipt.moc"
