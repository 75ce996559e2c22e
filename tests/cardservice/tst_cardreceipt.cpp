// The card operation receipt: the four callers' texts printed to PDF, the
// reprint's text from the record's own payment lines, the print options in
// sys.ini, the card-face request and a failed print.
#include "PdfText.h"
#include "ReversalVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardReceipt.h"
#include "platform/settings/IniFile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace cardservice;

namespace {

// Receipts to a PDF file of a temporary folder while it lives.
struct PdfReceipts {
    // SetCardReceiptTarget returns the target it replaces, so the old one is kept and the
    // destructor can put it back even when a failed QVERIFY leaves the test early. Only the target
    // is put back; the report folder set here stays.
    PdfReceipts()
    {
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        report::PrintTarget t;
        t.destination = report::Destination::Pdf;
        t.pdfFile = dir.filePath(QStringLiteral("receipt.pdf"));
        old = SetCardReceiptTarget(t);
    }
    ~PdfReceipts() { SetCardReceiptTarget(old); }
    // Blanks and line breaks as pdftotext lays them out vary; compare without.
    QString text() const { return pdfText(dir.filePath(QStringLiteral("receipt.pdf"))).remove(QRegularExpression("\\s")); }
    // The destructor body runs before members are destroyed, so the target stops pointing into
    // this folder before the folder is removed.
    QTemporaryDir dir;
    report::PrintTarget old;
};

// Strips the expected text the same way PdfReceipts::text() strips the printed one; both sides
// must lose the same characters for contains() to work.
QString squeezed(QString s)
{
    return s.remove(QRegularExpression("\\s"));
}

} // namespace

class TestCardReceipt : public QObject {
    Q_OBJECT
private slots:
    void fourReceipts_data();
    void fourReceipts();
    void reprintText_data() { ENGINE_DATA(); }
    void reprintText();
    void printOptions_data();
    void printOptions();
    void cardFaceRequest_data() { ENGINE_DATA(); }
    void cardFaceRequest();
    void failedPrint_data() { ENGINE_DATA(); }
    void failedPrint();
};

// The caller column picks the branch in fourReceipts that makes the record and its text. The text
// column is compared exactly, blanks included, while the printed column is a second fragment
// looked for in the PDF only.
void TestCardReceipt::fourReceipts_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");   // also on the receipt
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "issue") << "issue" << "收款说明：现金(200)、银行卡(100)欠款金额：50；" << "贵宾卡发行";
        TestDb::newRow(e, "top-up") << "top-up" << "收款说明：现金(200)、银行卡(100) 欠款金额：20.5； 使用贵宾卡(8002)代付款；"
                                    << "卡内余额：400";
        TestDb::newRow(e, "reversal") << "reversal" << "备注：撤消确认工号  901" << "撤消贵宾卡充值";
        // A method's name is data on the receipt, markup and quotes included.
        TestDb::newRow(e, "reprint") << "reprint" << "收款说明：现金<i>'(200) ；银行卡(100) ；" << "贵宾卡充值";
    }
}

// Each branch stores a record of its kind and composes the receipt text from it. The text is
// checked first on its own and then in the printed PDF, so a failure shows whether composing or
// printing went wrong.
void TestCardReceipt::fourReceipts()
{
    QFETCH(QString, engine);
    QFETCH(QString, caller);
    QFETCH(QString, text);
    QFETCH(QString, printed);
    ReversalVenue v(engine);
    PdfReceipts pdf;
    const QVector<ReversalVenue::Payment> split = {{TestVenue::Cash, "200"}, {TestVenue::BankCard, "100"}};
    ReversalVenue::TopUp u;
    u.time = v.ago(10);
    u.payments = split;

    qint64 id = 0;
    QString receipt;
    bool topUp = false;
    if (caller == "issue") {
        // Clears the registration date so that the card can be issued as one not yet registered.
        v.db().exec("UPDATE Cards SET ReplDay = NULL WHERE CardNo = ?", {v.OtherCard});
        id = v.issue(v.OtherCard, u.time, split, "50");
        receipt = IssueReceiptText(v.db().scalar("SELECT PayMentList FROM Card_ACList WHERE ID = ?", {id}).toString(),
                                   Money::parse("50"));
    } else if (caller == "top-up") {
        id = v.topUp(u);
        topUp = true;
        receipt = TopUpReceiptText(v.db().scalar("SELECT PayMentList FROM Card_ACList WHERE ID = ?", {id}).toString(),
                                   Money::parse("20.5"), v.OtherCard);
    } else if (caller == "reversal") {
        const qint64 source = v.topUp(u);
        // The reversal carries the negative of its source, 200 + 100 = 300, and points back to it
        // through Cancel_SourceID.
        id = v.record(v.Card, "撤消充值", Money::parse("-300"), u.time, TestVenue::CashierCode,
                      {{"Cancel_SourceID", source}, {"Cancel_Time", u.time}});
        receipt = ReversalReceiptText(TestVenue::SupervisorCode);
    } else {
        // Renamed before the top-up is recorded, so record and reprint both meet the new name. If
        // the printing took <i> as markup, the tag would vanish from the page and the contains()
        // check below would fail.
        v.db().exec("UPDATE PayMents SET PayMentName = ? WHERE PayMentCode = ?", {"现金<i>'", TestVenue::Cash});
        id = v.topUp(u);
        receipt = ReprintReceiptText(v.db(), id, "充值");
    }
    QCOMPARE(receipt, text);

    // No answer is scripted, as a print that succeeds is expected to ask nothing.
    ScriptedBoxes boxes;
    QVERIFY(PrintCardReceipt(v.db(), id, receipt, topUp, "贵宾卡充值"));
    VERIFY_BOXES(boxes);
    const QString shown = pdf.text();
    QVERIFY2(shown.contains(squeezed(text)), qPrintable(shown));
    QVERIFY2(shown.contains(squeezed(printed)), qPrintable(shown));
    // The issue is made on OtherCard and the other three records on Card, so either number will
    // do.
    QVERIFY(shown.contains(v.Card) || shown.contains(v.OtherCard));
}

// The reprint lists the record's own payment lines of its kind, in the
// order stored; a reversal record and an arrears collection print none.
void TestCardReceipt::reprintText()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    const QString t = v.ago(10);
    ReversalVenue::TopUp u;
    u.time = t;
    // Bank card before cash, the reverse of fourReceipts, so a text built in one fixed order would
    // fail in one of the two tests.
    u.payments = {{TestVenue::BankCard, "0.5"}, {TestVenue::Cash, "299.5"}};
    const qint64 topUp = v.topUp(u);
    v.db().exec("UPDATE Cards SET ReplDay = NULL WHERE CardNo = ?", {v.OtherCard});
    const qint64 issue = v.issue(v.OtherCard, t, {{TestVenue::Cash, "88"}});
    // The debt is dated before its collection and for the same amount, 5, so there is something to
    // collect.
    v.debt(v.Card, "充值", "5", v.ago(100), TestVenue::CashierCode);
    const qint64 arrears = v.collect(v.Card, t, "5");

    QCOMPARE(ReprintReceiptText(v.db(), topUp, "充值"), QString("收款说明：银行卡(0.5) ；现金(299.5) ；"));
    QCOMPARE(ReprintReceiptText(v.db(), issue, "发行"), QString("收款说明：现金(88) ；"));
    // A reversal kind given with the id of the original record yields that record's payment lines,
    // the same text as the plain kind.
    QCOMPARE(ReprintReceiptText(v.db(), issue, "撤消发行"), QString("收款说明：现金(88) ；"));
    QCOMPARE(ReprintReceiptText(v.db(), topUp, "撤消充值"), QString("收款说明：银行卡(0.5) ；现金(299.5) ；"));
    QCOMPARE(ReprintReceiptText(v.db(), arrears, "收取欠款"), QString());
    // An id with no record gives an empty text, not an error.
    QCOMPARE(ReprintReceiptText(v.db(), topUp + 1000, "充值"), QString());
}

// With no key the receipts default to on and the card face to off. Once a key exists only the
// number 1 means on: " 1.0" counts, while "2", "yes" and an empty value turn both off.
void TestCardReceipt::printOptions_data()
{
    QTest::addColumn<QString>("stored");   // "<absent>": no key
    QTest::addColumn<bool>("receipt");
    QTest::addColumn<bool>("cardFace");
    QTest::newRow("absent") << "<absent>" << true << false;
    QTest::newRow("1") << "1" << true << true;
    QTest::newRow("1 with blanks and decimals") << " 1.0" << true << true;
    QTest::newRow("0") << "0" << false << false;
    QTest::newRow("2") << "2" << false << false;
    QTest::newRow("yes") << "yes" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestCardReceipt::printOptions()
{
    QFETCH(QString, stored);
    QFETCH(bool, receipt);
    QFETCH(bool, cardFace);
    QTemporaryDir dir;
    const settings::IniFile ini(dir.filePath("sys.ini"));
    // An empty value is a case of its own, so the missing key needs a marker; in that row the file
    // is not written before the first reads.
    if (stored != "<absent>") {
        for (PrintOption o : {PrintOption::IssueReceipt, PrintOption::IssueCardFace, PrintOption::TopUpReceipt,
                              PrintOption::TopUpCardFace})
            QVERIFY(ini.write("收银", PrintOptionKey(o), stored));
    }
    QCOMPARE(ReadPrintOption(ini, PrintOption::IssueReceipt), receipt);
    QCOMPARE(ReadPrintOption(ini, PrintOption::TopUpReceipt), receipt);
    QCOMPARE(ReadPrintOption(ini, PrintOption::IssueCardFace), cardFace);
    QCOMPARE(ReadPrintOption(ini, PrintOption::TopUpCardFace), cardFace);

    // Unticking writes "0" under the Chinese key as it is.
    QVERIFY(WritePrintOption(ini, PrintOption::TopUpReceipt, false));
    // Read by the literal key, not through PrintOptionKey, so a changed spelling of the key fails
    // here.
    QCOMPARE(ini.read("收银", "充值时贵宾卡打印充值报表"), QString("0"));
    QVERIFY(!ReadPrintOption(ini, PrintOption::TopUpReceipt));
    QVERIFY(WritePrintOption(ini, PrintOption::IssueCardFace, true));
    QCOMPARE(ini.read("收银", "发行贵宾卡时打印卡内容"), QString("1"));
}

// The request leaves with its transaction: one row of this computer, the
// earlier ones replaced; nothing when the commit is rolled back.
void TestCardReceipt::cardFaceRequest()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    v.db().exec("INSERT INTO Card_VisualRequest (SendType, SendValue, ComputerName) VALUES ('读卡', '', 'SY-01')");
    v.db().exec("INSERT INTO Card_VisualRequest (SendType, SendValue, ComputerName) VALUES ('读卡', '', 'SY-02')");
    {
        // This transaction ends without a commit, so both the removal of the old row and the new
        // request are undone and the two 读卡 rows remain.
        db::Transaction tx(v.db());
        RequestCardFacePrint(v.db(), "SY-01");
    }
    QCOMPARE(v.count("Card_VisualRequest", "SendType = '读卡'"), 2);
    {
        db::Transaction tx(v.db());
        RequestCardFacePrint(v.db(), "SY-01");
        tx.commit();
    }
    // The earlier SY-01 row had another SendType, so a count of one shows that replacement goes by
    // computer, not by type.
    QCOMPARE(v.count("Card_VisualRequest", "ComputerName = 'SY-01'"), 1);
    QCOMPARE(v.count("Card_VisualRequest", "ComputerName = 'SY-01' AND SendType = '打印卡信息' AND SendValue = '' "
                                           "AND SendTime IS NOT NULL"),
             1);
    QCOMPARE(v.count("Card_VisualRequest", "ComputerName = 'SY-02'"), 1);
}

// A print that fails says why; a missing record too.
void TestCardReceipt::failedPrint()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    ReversalVenue::TopUp u;
    u.time = v.ago(1);
    const qint64 id = v.topUp(u);
    // An empty report folder makes the first print fail although its record exists.
    QTemporaryDir empty;
    report::setReportFolder(empty.path());
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK).answer(box::vbOK);
    QVERIFY(!PrintCardReceipt(v.db(), id, {}, true, "贵宾卡充值"));
    // The folder is put back before the second print, so that failure comes from the missing
    // record id + 1 alone.
    report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
    QVERIFY(!PrintCardReceipt(v.db(), id + 1, {}, false, "贵宾卡充值"));
    VERIFY_BOXES(boxes);
    for (const box::Request& r : boxes.shown()) {
        // The fixed opening is 17 characters with its line break, so a size above 18 demands at
        // least two characters of reason after it.
        QVERIFY2(r.text.startsWith("打印时出错，未能打印报表。原因：\n") && r.text.size() > 18, qPrintable(r.text));
        QCOMPARE(r.title, QString("贵宾卡充值"));
        QCOMPARE(r.iconOf(), int(box::vbCritical));
    }
}

QTEST_MAIN(TestCardReceipt)
#include "tst_cardreceipt.moc"
