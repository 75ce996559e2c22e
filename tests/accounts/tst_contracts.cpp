// The contract company search (its quotes refused, the boxes matched
// literally and anywhere, the order shown) and the open receivables with
// their total, filtered by company name.
#include "accounts/ContractARList.h"
#include "accounts/ContractSelect.h"
#include "platform/grid/GridData.h"
#include "tst_contract_fixture.h"

#include <QtTest>

using namespace accounts;

// Checks the query functions behind the contract windows directly, with no window involved. The
// quote check is plain text in and message out, so it builds no venue and has no engine column.
// The other tests build their own ContractVenue on each run, write companies and receivables
// through its helpers, and compare what the queries return, so no rows are carried from one case
// to the next. Search results pass through GridData, because the order shown comes from a sort
// applied after the query; receivables are compared in the order the query gives them.
class TestContracts : public QObject {
    Q_OBJECT
private slots:
    void quotesRefused_data();
    void quotesRefused();
    void search_data();
    void search();
    void openReceivables_data();
    void openReceivables();
    void collectedAndReopened_data() { ENGINE_DATA(); }
    void collectedAndReopened();
};

void TestContracts::quotesRefused_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // The number box is tested first, also when the name holds a quote too.
    QTest::newRow("both") << "HT'1" << "a\"b" << "合约号不能包括有引号";
    QTest::newRow("number double") << "HT\"1" << "" << "合约号不能包括有引号";
    QTest::newRow("name single") << "" << "O'Neil" << "单位名称不能包括有引号";
    QTest::newRow("name double") << "HT" << "a\"b" << "单位名称不能包括有引号";
    // An empty message means the filter is accepted. Blanks and the wildcard characters pass this
    // check; search() covers how they are matched.
    QTest::newRow("none") << " HT-01 " << "%_" << "";
}

void TestContracts::quotesRefused()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, message);
    // The filter is filled by position, number first, so swapping the two would swap the messages
    // as well.
    QCOMPARE(ContractFilterRefusal({number, name}), message);
}

// With a name typed the expected order is by company name, otherwise by number: "sea" gives HT-03
// (Blue Sea Ltd) before HT-01 (Seaview Hotel). In the combined case HT-02 is found only through
// the "S" in its help text DFLXS, while XY-02 fails on the number.
void TestContracts::search_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("shown");   // ContractNo in the order shown
    const struct {
        const char* what;
        const char* number;
        const char* name;
        QStringList shown;
    } cases[] = {
        {"all by number, the expired one too", "", "", {"HT-01", "HT-02", "HT-03", "XY-02"}},
        {"number inside, either case", "t-0", "", {"HT-01", "HT-02", "HT-03"}},
        {"name by name", "", "sea", {"HT-03", "HT-01"}},
        {"trailing blank is part of it", "", "Sea ", {"HT-03"}},
        {"leading blank is part of it", "", " Sea", {"HT-03"}},
        {"help text", "", "hxkj", {"XY-02"}},
        {"chinese name", "", "旅行", {"HT-02"}},
        {"number and (name or help)", "HT", "s", {"HT-03", "HT-01", "HT-02"}},
        {"number and name exclude", "XY", "sea", {}},
        {"percent is literal", "", "%", {}},
        {"underscore is literal", "_", "", {}},
    };
    // Four columns are declared but three values streamed, since TestDb::newRow fills in the
    // engine first; the streamed values must keep the order of the remaining columns.
    for (const QString& e : TestDb::engines())
        for (const auto& c : cases)
            TestDb::newRow(e, c.what) << QString::fromUtf8(c.number) << QString::fromUtf8(c.name) << c.shown;
}

void TestContracts::search()
{
    QFETCH(QString, engine);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QStringList, shown);
    ContractVenue v(engine);
    // Added out of number order on purpose of the first case: rows left in the order of insertion
    // would start with HT-03 and fail it.
    v.company("HT-03", "Blue Sea Ltd", "BSL");
    v.company("HT-01", "Seaview Hotel", "SVH");
    v.company("XY-02", "华信科技", "HXKJ");
    v.company("HT-02", "东方旅行社", "DFLXS", "2023-12-31");

    const ContractFilter filter{number, name};
    grid::GridData rows(FindContracts(v.db(), filter));
    // The sort order is derived from the same filter as the query, so both must be given the same
    // one. An empty result has nothing to sort and skips this step.
    if (rows.count() > 0) QVERIFY(rows.sort(ContractSortOrder(filter)));
    QStringList got;
    for (int i = 0; i < rows.count(); ++i) got << rows.row(i).text("ContractNo");
    QCOMPARE(got, shown);
    // Every column the grid shows comes with the rows.
    if (rows.count() > 0)
        for (const char* field : {"ID", "ContractName", "ContractDate", "StartDate", "EndDate", "Contact", "Tel",
                                  "TelMobile", "Remark"})
            QVERIFY2(rows.fieldIndex(field) >= 0, field);
}

// Companies are expected in the order openReceivables() creates them, not by number or name:
// O'Neil comes last although HT-04 precedes XY-02. Unlike the picker's search, this filter trims
// outer blanks and accepts quotes.
void TestContracts::openReceivables_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("listed");   // company|bill code
    QTest::addColumn<QString>("total");
    const struct {
        const char* what;
        const char* text;
        QStringList listed;
        const char* total;
    } cases[] = {
        {"all open, by company", "",
         {"Blue Sea Ltd|B1", "Blue Sea Ltd|B2", "Seaview Hotel|S1", "华信科技|H1", "O'Neil \"Star\"|Q1"}, "255.5"},
        {"trimmed, either case", "  sea  ", {"Blue Sea Ltd|B1", "Blue Sea Ltd|B2", "Seaview Hotel|S1"}, "170.5"},
        {"blank inside stays", "Blue Sea", {"Blue Sea Ltd|B1", "Blue Sea Ltd|B2"}, "150.5"},
        {"single quote", "O'Neil", {"O'Neil \"Star\"|Q1"}, "15"},
        {"double quote", "\"Star\"", {"O'Neil \"Star\"|Q1"}, "15"},
        {"nobody", "nobody", {}, "0"},
        {"percent is literal", "%", {}, "0"},
    };
    for (const QString& e : TestDb::engines())
        for (const auto& c : cases)
            TestDb::newRow(e, c.what) << QString::fromUtf8(c.text) << c.listed << QString::fromLatin1(c.total);
}

void TestContracts::openReceivables()
{
    QFETCH(QString, engine);
    QFETCH(QString, text);
    QFETCH(QStringList, listed);
    QFETCH(QString, total);
    ContractVenue v(engine);
    const qint64 blue = v.company("HT-03", "Blue Sea Ltd", "BSL");
    const qint64 view = v.company("HT-01", "Seaview Hotel", "SVH");
    const qint64 huaxin = v.company("XY-02", "华信科技", "HXKJ");
    const qint64 quote = v.company("HT-04", "O'Neil \"Star\"", "ONS");
    // The first receivable belongs to the third company, so a list in plain insertion order would
    // start with H1 and fail.
    v.receivable(huaxin, "H1", "70");
    v.receivable(blue, "B1", "100");
    v.receivable(view, "S1", "20");
    v.receivable(blue, "B0", "30", "2026-01-03 09:00:00");   // collected: not listed, not counted
    v.receivable(blue, "B2", "50.5");
    v.receivable(quote, "Q1", "15");

    const ContractARList list = QueryContractARList(v.db(), text);
    QStringList got;
    for (const db::Row& r : list.rows) got << r.text("ContractName") + "|" + r.text("BillCode");
    QCOMPARE(got, listed);
    // The total is compared as text, so its format counts too: 100 + 50.5 + 20 + 70 + 15 must read
    // "255.5". Counting the collected B0 would give 285.5.
    QCOMPARE(list.total.toString(), total);
}

// A collected receivable leaves the list; once its collection is reversed
// (RecvTime cleared) the next query lists it again.
void TestContracts::collectedAndReopened()
{
    QFETCH(QString, engine);
    ContractVenue v(engine);
    const qint64 blue = v.company("HT-03", "Blue Sea Ltd", "BSL");
    const qint64 first = v.receivable(blue, "B1", "100");
    v.receivable(blue, "B2", "40");
    v.db().exec("UPDATE Contract_ARList SET RecvID = 1, RecvUser = '101', RecvTime = '2026-01-03 09:00:00' WHERE ID = ?",
                {first});
    ContractARList list = QueryContractARList(v.db(), {});
    QCOMPARE(list.rows.size(), 1);
    QCOMPARE(list.total.toString(), QString("40"));
    v.db().exec("UPDATE Contract_ARList SET RecvID = NULL, RecvUser = NULL, RecvTime = NULL WHERE ID = ?", {first});
    // The list holds the rows and total of its own query, so the reversal shows only after
    // querying again: 40 becomes 140.
    list = QueryContractARList(v.db(), {});
    QCOMPARE(list.rows.size(), 2);
    QCOMPARE(list.total.toString(), QString("140"));
}

// No widgets are created here, so the test runs without a GUI application; a case that opens a
// window would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestContracts)
#include "tst_contracts.moc"
