/*
 * Checks the cashiers' settlement report and the item summary from stored receipts to printed PDF.
 * CashReportDay provides a database with a day's receipts and runFor the settings of a run;
 * FillLoginUserRecv and FillRptAllSum then write report rows under the operator's code. Printing
 * reads those rows back by the same code, so filling has to come first, and the commission text
 * travels separately in the fill's result. ComputeCashReport is also tested on input built in
 * memory, where odd cases are easier to set up. The checks on a run's period work on a server time
 * passed in, so they do not depend on the clock.
 */
#include "CashReportDay.h"
#include "PdfText.h"
#include "ScriptedBoxes.h"
#include "platform/printing/Printing.h"
#include "receipts/cashreport/CashReport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace receipts;

namespace {

// The operator is fixed as 101, whichever cashiers are reported on. The two roles are separate:
// `cashiers` chooses whose money is counted, the operator's code decides under whom the rows are
// stored.
CashReportRun runFor(bool all, const QStringList& cashiers, bool byCardType)
{
    CashReportRun r;
    r.start = CashReportDay::Start;
    r.end = CashReportDay::End;
    r.allCashiers = all;
    r.cashiers = cashiers;
    r.byCardType = byCardType;
    r.operatorCode = TestVenue::CashierCode;
    r.operatorName = TestVenue::CashierName;
    return r;
}

// The sums of a group's two money columns over the operator's rows.
QPair<Money, Money> groupSums(db::Database& db, int group)
{
    // A group without rows leaves both sums at their starting value, so a caller may run through
    // group numbers that are not in use.
    Money recv, standard;
    // Limited to the operator's own rows, because the table holds the reports of several operators
    // at once.
    for (const db::Row& r : db.query("SELECT * FROM LoginUserRecv WHERE UserCode = ? AND GroupSort = ?",
                                     {TestVenue::CashierCode, group})) {
        recv += r.money("Item_RecvMoney");
        standard += r.money("Standard_Money");
    }
    return {recv, standard};
}

} // namespace

// The slots go from whole days in a database, through the bare arithmetic, to printing and the
// checks before a run. Slots with only an engine column use ENGINE_DATA; the others build a table
// of their own.
class TestCashReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figures_data();
    void figures();
    void summaryIsTheMoneyTaken_data() { ENGINE_DATA(); }
    void summaryIsTheMoneyTaken();
    void smallDays_data();
    void smallDays();
    void computedFigures_data();
    void computedFigures();
    void itemSummary_data() { ENGINE_DATA(); }
    void itemSummary();
    void printedReport_data() { ENGINE_DATA(); }
    void printedReport();
    void runChecks_data();
    void runChecks();
    void defaultPeriod();
};

void TestCashReport::figures_data()
{
    QTest::addColumn<QString>("engine");
    // When true the list of cashiers does not matter: the first case passes only 101 and still
    // gets everybody's figures.
    QTest::addColumn<bool>("all");
    // The order counts for the printed name only: 901 and 101 give "901/101", with the same
    // figures as all cashiers.
    QTest::addColumn<QStringList>("cashiers");
    // Decides how card issues and top-ups are grouped: by card type when true, otherwise as two
    // kinds among the other receipts.
    QTest::addColumn<bool>("byCardType");
    // The text stored in Remark: a fixed phrase for all cashiers, code and name for a single one,
    // the codes joined by a slash for several.
    QTest::addColumn<QString>("payer");
    // A row reads group|group name|item type|code|item|received|standard. Received is in the
    // method's own currency and standard in home currency, so the dollars show as 10|65.
    QTest::addColumn<QStringList>("expected");
    // Commission earned, commission paid out and the difference. For all cashiers that is 54 - 75
    // = -21, so the balance may be negative.
    QTest::addColumn<QString>("groupTC");
    // Group numbers may have gaps: a kind without receipts in the period keeps its number, which
    // is why 3 is missing for all cashiers. By card type the kinds count on from the last card
    // group, so 押金, kind 3, becomes 3 + 3 = 6. The summary adds up by method: cash is 130 + 40 +
    // 80 + 50 + 500 - 50 = 750. Group 100 only breaks down the top-ups and is not part of that
    // sum.
    for (const QString& e : TestDb::engines()) {
        // Card issue and top-up as two kinds; the kinds numbered by all kinds
        // ever recorded (出售优惠券 1, 合约单位挂帐收款 2, 押金 3, 贵宾卡充值 4,
        // 贵宾卡发行 5) after the bills' group 1.
        TestDb::newRow(e, "all cashiers") << true << QStringList{"101"} << false << "全部收银"
            << QStringList{"1|消费项目收款|收入项|01|现金|130|130", "1|消费项目收款|收入项|02|银行卡|50|50",
                           "1|消费项目收款|抵扣项|03|贵宾卡付款|20|20", "1|消费项目收款|收入项|04|美元|10|65",
                           "2|出售优惠券|收入项|01|现金|40|40", "4|押金|收入项|01|现金|80|80",
                           "5|贵宾卡充值|收入项|01|现金|50|50", "5|贵宾卡充值|收入项|02|银行卡|200|200",
                           "6|贵宾卡发行|收入项|01|现金|500|500",
                           "98|团体提成付款|收入项|01|现金|-50|-50", "98|团体提成付款|收入项|02|银行卡|-25|-25",
                           "99|以上各项汇总|收入项|01|现金|750|750", "99|以上各项汇总|收入项|02|银行卡|225|225",
                           "99|以上各项汇总|收入项|04|美元|10|65", "99|以上各项汇总|抵扣项|03|贵宾卡付款|20|20",
                           "100|其中：贵宾卡充值获取合计||1|获取金额|700|700",
                           "100|其中：贵宾卡充值获取合计||2|赠送金额|50|50",
                           "100|其中：贵宾卡充值获取合计||3|获取积分|20|20"}
            << "团体提成总数：54，已付团体提成：75，结余：-21";
        // By card type: the receipt whose card event is gone comes first; the
        // other kinds count on from the last card type's group.
        TestDb::newRow(e, "the operator by card type") << false << QStringList{"101"} << true << "101(王丽娟)"
            << QStringList{"1|消费项目收款|收入项|01|现金|100|100", "1|消费项目收款|收入项|02|银行卡|50|50",
                           "1|消费项目收款|收入项|04|美元|10|65",
                           "2|无卡类别-充值发行|收入项|01|现金|50|50", "3|金卡-充值发行|收入项|01|现金|500|500",
                           "6|押金|收入项|01|现金|80|80",
                           "98|团体提成付款|收入项|01|现金|-60|-60",
                           "99|以上各项汇总|收入项|01|现金|670|670", "99|以上各项汇总|收入项|02|银行卡|50|50",
                           "99|以上各项汇总|收入项|04|美元|10|65",
                           "100|其中：贵宾卡充值获取合计||1|获取金额|500|500",
                           "100|其中：贵宾卡充值获取合计||2|赠送金额|50|50"}
            << "团体提成总数：36，已付团体提成：60，结余：-24";
        // Another cashier than the operator: his own commission counts, and
        // a payout method that nets to less than nothing writes no row.
        TestDb::newRow(e, "another cashier by card type") << false << QStringList{"901"} << true << "901(陈志强)"
            << QStringList{"1|消费项目收款|收入项|01|现金|30|30", "1|消费项目收款|抵扣项|03|贵宾卡付款|20|20",
                           "2|银卡-充值发行|收入项|02|银行卡|200|200", "3|出售优惠券|收入项|01|现金|40|40",
                           "98|团体提成付款|收入项|02|银行卡|-25|-25",
                           "99|以上各项汇总|收入项|01|现金|70|70", "99|以上各项汇总|收入项|02|银行卡|175|175",
                           "99|以上各项汇总|抵扣项|03|贵宾卡付款|20|20",
                           "100|其中：贵宾卡充值获取合计||1|获取金额|200|200",
                           "100|其中：贵宾卡充值获取合计||3|获取积分|20|20"}
            << "团体提成总数：18，已付团体提成：25，结余：-7";
        // Both cashiers by name: the same figures as all of them.
        TestDb::newRow(e, "two cashiers") << false << QStringList{"901", "101"} << false << "901/101"
            << QStringList{"1|消费项目收款|收入项|01|现金|130|130", "1|消费项目收款|收入项|02|银行卡|50|50",
                           "1|消费项目收款|抵扣项|03|贵宾卡付款|20|20", "1|消费项目收款|收入项|04|美元|10|65",
                           "2|出售优惠券|收入项|01|现金|40|40", "4|押金|收入项|01|现金|80|80",
                           "5|贵宾卡充值|收入项|01|现金|50|50", "5|贵宾卡充值|收入项|02|银行卡|200|200",
                           "6|贵宾卡发行|收入项|01|现金|500|500",
                           "98|团体提成付款|收入项|01|现金|-50|-50", "98|团体提成付款|收入项|02|银行卡|-25|-25",
                           "99|以上各项汇总|收入项|01|现金|750|750", "99|以上各项汇总|收入项|02|银行卡|225|225",
                           "99|以上各项汇总|收入项|04|美元|10|65", "99|以上各项汇总|抵扣项|03|贵宾卡付款|20|20",
                           "100|其中：贵宾卡充值获取合计||1|获取金额|700|700",
                           "100|其中：贵宾卡充值获取合计||2|赠送金额|50|50",
                           "100|其中：贵宾卡充值获取合计||3|获取积分|20|20"}
            << "团体提成总数：54，已付团体提成：75，结余：-21";
    }
}

void TestCashReport::figures()
{
    QFETCH(QString, engine);
    QFETCH(bool, all);
    QFETCH(QStringList, cashiers);
    QFETCH(bool, byCardType);
    QFETCH(QString, payer);
    QFETCH(QStringList, expected);
    QFETCH(QString, groupTC);
    CashReportDay d(engine);
    d.fill();
    // Another operator's rows are his own.
    d.db().exec("INSERT INTO LoginUserRecv (UserCode, Remark, GroupSort, RecordSort) VALUES ('901', ?, 1, 0)", {payer});

    // One row of operator 901 is already in the table at this point and has to survive the run for
    // 101.
    CashReportRun run = runFor(all, cashiers, byCardType);
    QList<int> steps;
    // The callback collects the reported values so that their order can be checked afterwards. A
    // failing QCOMPARE in here leaves only the callback, not the test.
    run.progress = [&](int value, int maximum) {
        QCOMPARE(maximum, 5);
        steps << value;
    };
    const CashReportResult result = FillLoginUserRecv(d.db(), run);
    QVERIFY(result.found);
    // Compares the complete list, so a row too many, a missing row or a changed order fails as
    // much as a wrong amount.
    QCOMPARE(d.rows(), expected);
    QCOMPARE(result.groupTCText, groupTC);
    // The value goes up to the maximum of 5 but skips 2, so a progress display must accept steps
    // larger than one.
    QCOMPARE(steps, (QList<int>{1, 3, 4, 5}));

    // Read in RecordSort order, which makes the loop index the expected number: the rows must be
    // numbered from 0 without gaps.
    const db::RecordSet rs = d.db().query("SELECT * FROM LoginUserRecv WHERE UserCode = '101' ORDER BY RecordSort");
    for (int i = 0; i < rs.size(); ++i) {
        const db::Row& r = rs.at(i);
        QCOMPARE(r.toInt("RecordSort"), i);
        QCOMPARE(r.text("Remark"), payer);
        QCOMPARE(r.text("UserName"), TestVenue::CashierName);
        QCOMPARE(r.text("StartDate"), CashReportDay::Start);
        QCOMPARE(r.text("EndDate"), CashReportDay::End);
        QCOMPARE(r.text("SubItem"), QString());
    }
    // Still the single row inserted before the run: filling replaces the rows of the run's
    // operator and no others.
    QCOMPARE(d.rows("901").size(), 1);
}

// The summary is what the till holds: the bills' and other receipts' money
// less the commission paid out, in both currency columns.
void TestCashReport::summaryIsTheMoneyTaken()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    d.fill();
    // The empty list is fine because the run is for all cashiers. Grouping by card type is used on
    // purpose, as the total must not depend on the grouping.
    FillLoginUserRecv(d.db(), runFor(true, {}, true));
    // Bound to the two placeholders of each query below; both ends of the period are included.
    const QVariantList period{CashReportDay::Start, CashReportDay::End};
    // Left_Money is the home currency amount, so this total belongs with the standard column and
    // not with the received one.
    const Money bills = Money::fromDb(d.db().scalar(
        "SELECT SUM(Left_Money) FROM Bills_Currency INNER JOIN Bills ON Bills.BillID = Bills_Currency.BillID"
        " WHERE RecvTime >= ? AND RecvTime <= ?", period));
    const Money others = Money::fromDb(d.db().scalar(
        "SELECT SUM(Left_Money) FROM Other_RecvList WHERE RecvTime >= ? AND RecvTime <= ?", period));
    // Payouts are dated by ModiTime, where bills and other receipts use RecvTime.
    const Money paid = Money::fromDb(d.db().scalar(
        "SELECT SUM(Pay_Money) FROM Group_TC_PayMoney WHERE ModiTime >= ? AND ModiTime <= ?", period));
    // Pins the total as a number: 265 from bills + 870 from other receipts - 75 paid out = 1060.
    // Without it, two sides that were both empty would still agree.
    QCOMPARE(bills + others - paid, Money::fromInt(1060));
    QCOMPARE(groupSums(d.db(), 99).second, bills + others - paid);

    // The rows above the summary add up to it, column by column.
    Money recv, standard;
    // Covers the payouts in group 98, whose amounts are negative and reduce the total. It stops
    // before the summary itself and before group 100, which repeats top-up money already counted.
    for (int g = 1; g < 99; ++g) {
        const auto s = groupSums(d.db(), g);
        recv += s.first;
        standard += s.second;
    }
    // In the received column the foreign amounts are added as they are, so 10 dollars count as 10
    // there and as 65 in the standard column.
    QCOMPARE(groupSums(d.db(), 99), qMakePair(recv, standard));
    // 50 in cash and 25 by bank card were paid out, stored with a minus sign.
    QCOMPARE(groupSums(d.db(), 98), qMakePair(Money::fromInt(-75), Money::fromInt(-75)));
}

void TestCashReport::smallDays_data()
{
    QTest::addColumn<QString>("engine");
    // Names what the day contains, separated by commas. smallDays() looks for each name within the
    // text, so the names may be combined freely.
    QTest::addColumn<QString>("day");
    QTest::addColumn<QStringList>("cashiers"); // empty: all
    // Tells whether the period had anything to report; the caller can then say so instead of
    // printing an empty report.
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("expected");
    for (const QString& e : TestDb::engines()) {
        // No receipts in the period means no rows and nothing found, although kinds recorded on
        // other days exist.
        TestDb::newRow(e, "nothing") << "" << QStringList{} << false << QStringList{};
        // No summary: nothing but bills raised the group number.
        TestDb::newRow(e, "cash bills only") << "bills" << QStringList{} << true
            << QStringList{"1|消费项目收款|收入项|01|现金|130|130", "1|消费项目收款|收入项|02|银行卡|0|0"};
        // Payouts that net to nothing write no row, yet the summary follows.
        TestDb::newRow(e, "bills and a payout netting to nothing") << "bills,payout" << QStringList{} << true
            << QStringList{"1|消费项目收款|收入项|01|现金|130|130", "1|消费项目收款|收入项|02|银行卡|0|0",
                           "99|以上各项汇总|收入项|01|现金|130|130", "99|以上各项汇总|收入项|02|银行卡|0|0"};
        // 5 paid out and 5 taken back give 0, which by itself does not count as something found.
        // Together with bills the same payouts still bring on the summary.
        TestDb::newRow(e, "a payout netting to nothing alone") << "payout" << QStringList{} << false << QStringList{};
        // A top-up that gave money only still shows what it gave.
        TestDb::newRow(e, "a money-only top-up") << "topup" << QStringList{} << true
            << QStringList{"5|贵宾卡充值|收入项|01|现金|300|300",
                           "99|以上各项汇总|收入项|01|现金|300|300",
                           "100|其中：贵宾卡充值获取合计||1|获取金额|300|300"};
        // Codes are values, never part of a statement.
        TestDb::newRow(e, "a quote in a cashier's code") << "bills" << QStringList{"O'K", "101"} << true
            << QStringList{"1|消费项目收款|收入项|01|现金|105|105"};
    }
}

void TestCashReport::smallDays()
{
    QFETCH(QString, engine);
    QFETCH(QString, day);
    QFETCH(QStringList, cashiers);
    QFETCH(bool, found);
    QFETCH(QStringList, expected);
    CashReportDay d(engine);
    // Kinds recorded on other days still number the groups.
    d.receipt("押金", 1, "101", "2026-11-01 10:00:00", "01", "10");
    // These receipts lie outside the period and bring in no money. With three kinds known already,
    // a top-up becomes kind 4 and so group 5 after the bills' group 1.
    d.receipt("出售优惠券", 1, "101", "2026-11-01 10:00:00", "01", "10");
    d.receipt("合约单位挂帐收款", 1, "101", "2026-11-01 10:00:00", "01", "10");
    if (day.contains("bills")) {
        d.bill("101", "2026-12-12 09:00:00", {{"01", "100"}});
        // The bank card amount of 0 still gives a row "0|0" in the bills group, unlike payouts
        // that net to nothing.
        d.bill("901", "2026-12-12 09:30:00", {{"01", "30"}, {"02", "0"}});
    }
    if (day.contains("payout")) {
        // The same method for both payouts, so the two amounts cancel within one item.
        d.payout("101", "2026-12-12 16:40:00", "01", "5");
        d.payout("901", "2026-12-12 16:50:00", "01", "-5");
    }
    if (day.contains("topup")) {
        // The event's id is stored with the receipt below, so the event has to be created first.
        // It gives 300 in money and zeros for the other two values, which is why group 100 has a
        // single row.
        const qint64 id = d.cardEvent("C1", "101", "2026-12-12 12:00:00", "300", "0", "0");
        d.receipt("贵宾卡充值", id, "101", "2026-12-12 12:00:00", "01", "300");
    }
    // Added only when cashiers are named, so the days for all cashiers keep their round sums. With
    // O'K and 101 chosen the cash is 5 + 100 = 105, and the 30 taken by 901 stays out.
    if (!cashiers.isEmpty()) d.bill("O'K", "2026-12-12 09:40:00", {{"01", "5"}});
    const CashReportResult r = FillLoginUserRecv(d.db(), runFor(cashiers.isEmpty(), cashiers, false));
    QCOMPARE(r.found, found);
    QCOMPARE(d.rows(), expected);
    // No commission was earned and none paid on balance, so there is no text at all rather than a
    // line of zeros.
    QCOMPARE(r.groupTCText, QString());
}

// Edges of the arithmetic that a day's rows hardly reach. A sum is
// "where|code|amount|kind"; method 03 is a deduction.
void TestCashReport::computedFigures_data()
{
    QTest::addColumn<QStringList>("sums");
    // Commission earned, given directly as an amount, as no database stands behind these cases.
    QTest::addColumn<QString>("commission");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("groupTC");
    QTest::newRow("nothing") << QStringList{} << "0" << false << QStringList{} << "";
    // Found, yet nothing to write: no row raises the group, so no summary.
    QTest::newRow("receipts at 0") << QStringList{"card|01|0|金卡", "other|01|0|押金"} << "0" << true << QStringList{} << "";
    // a1 and A1 are added up as one item: 10 + 5 = 15 in the summary, under the spelling that came
    // first. Within the bills group 03 comes first by code, while in the summary the deduction
    // moves behind the income.
    QTest::newRow("a code in two cases is one item; deductions last")
        << QStringList{"bills|03|7", "bills|a1|10", "other|A1|5|押金"} << "0" << true
        << QStringList{"1|消费项目收款|抵扣项|03|名03|7|7", "1|消费项目收款|收入项|a1|名A1|10|10", "2|押金|收入项|A1|名A1|5|5",
                       "99|以上各项汇总|收入项|a1|名A1|15|15", "99|以上各项汇总|抵扣项|03|名03|7|7"}
        << "";
    // Commission alone is not a receipt, so nothing is found and no row is written, but the text
    // about the open balance is still produced.
    QTest::newRow("commission, nothing paid") << QStringList{} << "12.5" << false << QStringList{}
                                              << "团体提成总数：12.5，已付团体提成：0，结余：12.5";
    // The negative payout of method 02 writes no row and does not lower the sum paid: the text
    // says 20, not 15, and the balance is 12.5 - 20 = -7.5.
    QTest::newRow("paid more than earned") << QStringList{"payout|01|20", "payout|02|-5"} << "12.5" << true
        << QStringList{"98|团体提成付款|收入项|01|名01|-20|-20", "99|以上各项汇总|收入项|01|名01|-20|-20"}
        << "团体提成总数：12.5，已付团体提成：20，结余：-7.5";
}

void TestCashReport::computedFigures()
{
    QFETCH(QStringList, sums);
    QFETCH(QString, commission);
    QFETCH(bool, found);
    QFETCH(QStringList, expected);
    QFETCH(QString, groupTC);
    CashReportInput in;
    // Needed for the sums marked "card", which stand for receipts grouped by card type.
    in.byCardType = true;
    in.commission = Money::parse(commission);
    for (const QString& text : sums) {
        const QStringList f = text.split('|');
        CashReportSum s;
        s.payMentCode = f[1];
        // Both columns get the same amount, so these cases say nothing about currencies; the
        // database tests cover those.
        s.recv = s.standard = Money::parse(f[2]);
        // value() returns an empty string when the part is missing, as for bills and payouts,
        // where indexing would go past the end of the list.
        s.kind = f.value(3);
        const QString where = f[0];
        (where == "bills" ? in.bills : where == "card" ? in.cardReceipts : where == "other" ? in.otherReceipts : in.payouts) << s;
        // The position in this list gives a kind its number: 押金 as the first and only kind becomes
        // group 1 + 1 = 2.
        if (where == "other") in.kinds << s.kind;
        // The name is made from the upper-case code, so a1 and A1 get the same name 名A1, as two
        // spellings of one method would.
        in.methods.insert(s.payMentCode, {s.payMentCode == "03" ? "抵扣项" : "收入项", "名" + s.payMentCode.toUpper()});
    }
    // Works on the input alone, without a database, so the rows can be compared directly instead
    // of being read back.
    const CashReportFigures f = ComputeCashReport(in);
    QCOMPARE(f.result.found, found);
    QCOMPARE(f.result.groupTCText, groupTC);
    QStringList rows;
    for (const CashReportRow& r : f.rows)
        rows << QStringList{QString::number(r.groupSort), r.groupName, r.itemType, r.itemCode, r.item, r.recvMoney.toString(),
                            r.standardMoney.toString()}
                    .join('|');
    QCOMPARE(rows, expected);
}

void TestCashReport::itemSummary()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    // Adds one order line, differing in item, amounts, cashier and time only. The bill number is
    // the same throughout, so the summary has to tell lines apart by these values.
    auto line = [&](const QString& item, const char* num, const char* should, const char* recv, const QString& user,
                    const QString& time) {
        d.db().exec("INSERT INTO Orders (BillID, BillCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney, RecvUser, RecvTime)"
                    " VALUES (1, 'B', 'A01', ?, ?, ?, ?, ?, ?)",
                    {item, Money::parse(num).toDb(), Money::parse(should).toDb(), Money::parse(recv).toDb(), user, time});
    };
    line(TestVenue::Ticket, "1", "68", "68", "101", "2026-12-12 09:00:00");
    // Together with the line before it: 1 + 2 = 3 pieces, 68 + 136 = 204 due, 68 + 120 = 188
    // received.
    line(TestVenue::Ticket, "2", "136", "120", "101", "2026-12-12 10:00:00");
    // Another cashier's sale: absent from the run for 101 and present in the run for all cashiers.
    line(TestVenue::Goods, "3", "30", "30", "901", "2026-12-12 10:00:00");
    // The item has no name any more, but its money was taken, so the row stays in the summary with
    // an empty name.
    line("777", "1", "15", "15", "101", "2026-12-12 11:00:00"); // an item deleted since
    // If the period were ignored, item 301 would turn up in the first run already and show 12
    // pieces instead of 3 in the second.
    line(TestVenue::Goods, "9", "90", "90", "101", "2026-12-12 07:00:00"); // before the period
    // One stale row for each of two operators: a run for 101 must remove x and leave y alone.
    d.db().exec("INSERT INTO RptAllSum (PriceID, UserCode) VALUES ('x', '101'), ('y', '901')");

    const QString runTime = QStringLiteral("2026-12-12 20:05:00");
    // M1 is the quantity, M2 the money due and M3 the money received. Sorting by item code makes
    // the order predictable for the comparison.
    auto summary = [&](const QString& user) {
        QStringList out;
        for (const db::Row& r : d.db().query("SELECT * FROM RptAllSum WHERE UserCode = ? ORDER BY PriceID", {user}))
            out << QStringList{r.text("PriceID"), r.text("PriceName"), r.money("M1").toString(), r.money("M2").toString(),
                               r.money("M3").toString(), r.text("ModiTime")}
                       .join('|');
        return out;
    };
    // The function returns the cashiers' name for the report's heading, worded as in the
    // settlement report.
    QCOMPARE(FillRptAllSum(d.db(), runFor(false, {"101"}, false), runTime), QStringLiteral("101(王丽娟)"));
    QCOMPARE(summary("101"), (QStringList{"001|浴资|3|204|188|" + runTime, "777||1|15|15|" + runTime}));
    // The untouched row of operator 901 has no name, amounts or time, so any write to it would
    // show here.
    QCOMPARE(summary("901"), QStringList{"y||0|0|0|"});

    QCOMPARE(FillRptAllSum(d.db(), runFor(true, {}, false), runTime), QStringLiteral("全部收银"));
    // 001, 777 and now 301. The second run replaces the rows of the first, as otherwise there
    // would be five.
    QCOMPARE(summary("101").size(), 3);
    QVERIFY(summary("101").contains("301|可乐|3|30|30|" + runTime));

    // Nothing in the period: the old rows go, none come.
    CashReportRun empty = runFor(true, {}, false);
    // The day after the sales, so no line falls within the period.
    empty.start = QStringLiteral("2026-12-13 00:00:00");
    empty.end = QStringLiteral("2026-12-13 23:59:59");
    FillRptAllSum(d.db(), empty, runTime);
    // Rows of an earlier run must not remain, or the printout would show another period's figures
    // under the new dates.
    QCOMPARE(summary("101"), QStringList{});
}

void TestCashReport::printedReport()
{
    QFETCH(QString, engine);
    CashReportDay d(engine);
    d.fill();
    // Has to be set before the first printTemplate, which is given the template's file name
    // without a folder.
    report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
    const CashReportResult r = FillLoginUserRecv(d.db(), runFor(false, {"101"}, true));
    // The folder and the PDF in it are deleted when the test ends, so the text is extracted within
    // this function.
    QTemporaryDir dir;
    report::PrintTarget target;
    target.destination = report::Destination::Pdf;
    target.pdfFile = dir.filePath("report.pdf");
    target.pageWidthMm = 0;
    // The rows are fetched by operator code, but the commission text is not among them and has to
    // be passed on from the fill's result.
    report::printTemplate("LoginUserRecv.html", SettlementReportData(d.db(), TestVenue::CashierCode, r.groupTCText), target);
    const QString text = pdfText(target.pdfFile);
    // The patterns allow any white space between columns, because text taken from a PDF does not
    // keep its spacing. Brackets and dots are escaped to be matched as they are. Amounts are
    // printed with two decimals, so the stored 65 has to appear as 65.00.
    for (const char* re : {"收银结算报表", "收银员：101\\(王丽娟\\)", "2026-12-12 08:00:00 至 2026-12-12 20:00:00",
                           "消费项目收款", "美元\\s+10\\.00\\s+65\\.00", "无卡类别-充值发行", "金卡-充值发行",
                           "团体提成付款", "现金\\s+-60\\.00\\s+-60\\.00", "以上各项汇总", "现金\\s+670\\.00\\s+670\\.00",
                           "其中：贵宾卡充值获取合计", "赠送金额\\s+50\\.00",
                           "团体提成总数：36，已付团体提成：60，结余：-24"})
        QVERIFY2(text.contains(QRegularExpression(QString::fromUtf8(re))), qPrintable(QString::fromUtf8(re) + "\n" + text));

    // The item summary's template with no item at all still prints.
    FillRptAllSum(d.db(), runFor(false, {"101"}, false), "2026-12-12 20:05:00");
    // Writes to the same PDF as before, which is possible because the first report's text has
    // already been extracted.
    report::printTemplate("Payer_SumPrices.html",
                          ItemSummaryData(d.db(), TestVenue::CashierCode, "101(王丽娟)", CashReportDay::Start,
                                          CashReportDay::End),
                          target);
    const QString summary = pdfText(target.pdfFile);
    QVERIFY2(summary.contains(QRegularExpression(QStringLiteral("收银员：101\\(王丽娟\\)"))), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("浴资")), qPrintable(summary));
}

void TestCashReport::runChecks_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    // Whether at least one cashier is chosen; the check needs no names.
    QTest::addColumn<bool>("selected");
    // The limit comes as text, not as a number, so the cases include text that is not purely
    // numeric.
    QTest::addColumn<QString>("hours");
    // The refusal shown to the user; an empty text means the run may go ahead.
    QTest::addColumn<QString>("message");
    // The server time is 2026-12-12 14:25:00.
    QTest::newRow("fine") << "2026-12-12 02:00:00" << "2026-12-12 15:59:59" << true << "48" << "";
    // The end has to be later than the start; equal times are refused as an empty period.
    QTest::newRow("start equals end") << "2026-12-12 10:00:00" << "2026-12-12 10:00:00" << true << "48"
                                      << "开始时间不能大于或等于结束时间！";
    // No cashier is selected here either, so this row also fixes the order of the checks: the
    // period is complained about first.
    QTest::newRow("end before start") << "2026-12-12 10:00:00" << "2026-12-12 09:00:00" << false << "48"
                                      << "开始时间不能大于或等于结束时间！";
    QTest::newRow("no cashier") << "2026-12-12 10:00:00" << "2026-12-12 11:00:00" << false << "48" << "请选择收银！";
    // The age is measured from the server time to the start: 2026-12-10 13:25 is 49 hours before
    // 2026-12-12 14:25.
    QTest::newRow("49 hours back") << "2026-12-10 13:25:00" << "2026-12-12 11:00:00" << true << "48"
                                   << "系统只允许打印 48 小时内的结算报表";
    // The limit itself is still allowed; only more than 48 hours is refused.
    QTest::newRow("exactly 48 hours back") << "2026-12-10 14:25:00" << "2026-12-12 11:00:00" << true << "48" << "";
    // Only the start is held against the limit, so an end in the future is accepted.
    QTest::newRow("end far ahead") << "2026-12-12 10:00:00" << "2027-12-12 11:00:00" << true << "48" << "";
    // The leading space and the unit after the number are ignored, and 2.6 is rounded to 3. The
    // start lies 3 hours 25 minutes back, so it is too old by minutes, which counting whole hours
    // would miss.
    QTest::newRow("hours rounded") << "2026-12-12 11:00:00" << "2026-12-12 12:00:00" << true << " 2.6小时"
                                   << "系统只允许打印 3 小时内的结算报表";
    // Text without a number counts as a limit of 0 hours, so a start only 25 minutes back is
    // refused too.
    QTest::newRow("no number") << "2026-12-12 14:00:00" << "2026-12-12 15:00:00" << true << "abc"
                               << "系统只允许打印 0 小时内的结算报表";
}

void TestCashReport::runChecks()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, selected);
    QFETCH(QString, hours);
    QFETCH(QString, message);
    // The format has to match the table's texts exactly, since a mismatch gives an invalid date
    // and time rather than an error.
    const auto at = [](const QString& s) { return QDateTime::fromString(s, "yyyy-MM-dd HH:mm:ss"); };
    QCOMPARE(CashReportRefusal(at(start), at(end), selected, at("2026-12-12 14:25:00"), hours), message);
}

void TestCashReport::defaultPeriod()
{
    const auto at = [](const char* s) { return QDateTime::fromString(QString::fromLatin1(s), "yyyy-MM-dd HH:mm:ss"); };
    QDateTime start, end;
    // Both ends are derived from the full hour: 14:00 less 12 hours is 02:00, and the end is the
    // last second of the following hour, 15:59:59.
    DefaultReportPeriod(at("2026-12-12 14:25:00"), &start, &end);
    QCOMPARE(start, at("2026-12-12 02:00:00"));
    QCOMPARE(end, at("2026-12-12 15:59:59"));
    DefaultReportPeriod(at("2026-12-12 08:10:00"), &start, &end);
    // 08:00 less 12 hours falls on the day before, so the date has to move along with the hour.
    QCOMPARE(start, at("2026-12-11 20:00:00"));
    DefaultReportPeriod(at("2026-12-31 23:30:00"), &start, &end);
    // The hour after 23 is hour 0 of the next day, which here also changes the month and the year.
    QCOMPARE(end, at("2027-01-01 00:59:59"));
}

QTEST_MAIN(TestCashReport)
#include "tst_cashreport.moc"
