// The shared-card operation table: the names lists show for its codes, where
// a row stands in its life cycle, and the hub's list of 48 hours of this
// workstation's confirmed operations with its net sums.
#include "HubRows.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "cardshare/OptList.h"

#include <QtTest>

using namespace cardshare;
using hubrows::OptRow;

// Builds a fresh database and venue in each engine-driven slot, inserts operation rows through
// hubrows, then compares what the cardshare queries return with hand-computed results. The slots
// share no members, so they can run in any order. Rows enter with an optional age, and a row
// without one counts as unconfirmed; that one field drives both the life-cycle states and the hub
// list's time window. Only the check of the fixed code table needs no database.
class TestOptList : public QObject {
    Q_OBJECT
private slots:
    void names();
    // Qt Test pairs a slot with the one of the same name plus _data, so both must be renamed
    // together; the data rows supply the "engine" value that the test fetches.
    void lifeCycle_data() { ENGINE_DATA(); }
    void lifeCycle();
    void window48Hours_data() { ENGINE_DATA(); }
    void window48Hours();
    void filtersAndNetSums_data() { ENGINE_DATA(); }
    void filtersAndNetSums();
    void namesOfCodes_data() { ENGINE_DATA(); }
    void namesOfCodes();
};

void TestOptList::names()
{
    // Compared as a vector, so the order counts too: the issue pair 81 and 82 comes before codes 1
    // to 4.
    const QVector<QPair<QString, QString>> expected{{"81", "发行"}, {"82", "发行撤消"}, {"1", "充值"},
                                                    {"2", "充值撤消"}, {"3", "消费"},   {"4", "消费撤消"}};
    QCOMPARE(OptTypeValueList(), expected);
    // An unknown code gives an empty name. QString equality treats null and empty alike, so this
    // does not tell them apart.
    QCOMPARE(OptTypeName(5), QString());
    for (int code : {82, 2, 4}) QVERIFY(IsCancelOpt(code));
    for (int code : {81, 1, 3, 0}) QVERIFY(!IsCancelOpt(code));
}

void TestOptList::lifeCycle()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    db::Database& db = t.db();
    struct Case {
        const char* name;
        int optType;
        bool confirmed;
        QVariant recvBillId;
        QVariant cancelGuid;
        OptRowState state;
    };
    const QString guid = QStringLiteral("5B1F0C2A-1111-4222-8333-944455556666");
    // The state depends on type as well as columns: with the same GUID, a debit (3) is Cancelled
    // while its cancel row (4) stays Confirmed. A confirmed debit is a Voucher while its bill is
    // unset or 0 and Taken once it is 12; a confirmed top-up is plain Confirmed.
    const Case cases[] = {
        {"use unconfirmed", 3, false, {}, {}, OptRowState::Unconfirmed},
        {"use confirmed, free", 3, true, {}, {}, OptRowState::Voucher},
        {"use confirmed, bill 0", 3, true, 0, {}, OptRowState::Voucher},
        {"use taken by a bill", 3, true, 12, {}, OptRowState::Taken},
        {"use cancelled", 3, true, {}, guid, OptRowState::Cancelled},
        {"use cancel row", 4, true, {}, guid, OptRowState::Confirmed},
        {"top-up confirmed", 1, true, {}, {}, OptRowState::Confirmed},
        {"issue cancelled", 81, true, {}, guid, OptRowState::Cancelled},
        {"issue unconfirmed", 81, false, {}, {}, OptRowState::Unconfirmed},
    };
    for (const Case& c : cases) {
        OptRow r;
        r.optType = c.optType;
        if (!c.confirmed) r.hoursAgo.reset();
        const qint64 id = hubrows::addOpt(db, r);
        db.exec(QStringLiteral("UPDATE CardShare_Client_OptList SET RecvBillID = ?, CancelSourceGUID = ? WHERE ID = ?"),
                {c.recvBillId, c.cancelGuid, id});
        const db::RecordSet rows = db.query(QStringLiteral("SELECT OptType, SourceRunTime, RecvBillID, CancelSourceGUID "
                                                           "FROM CardShare_Client_OptList WHERE ID = ?"),
                                            {id});
        // A failed check leaves the whole function, so later cases do not run for that engine; the
        // case name tells which one stopped it.
        QVERIFY2(OptRowStateOf(rows.first()) == c.state, c.name);
    }
}

void TestOptList::window48Hours()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    db::Database& db = t.db();
    hubrows::addNetwork(db);
    // One row object is reused, so each insert inherits the earlier changes; sourceWkid has to be
    // set back before the last insert.
    OptRow r;
    r.useMoney = QStringLiteral("10");
    r.hoursAgo = 49;
    hubrows::addOpt(db, r);                      // too old
    r.hoursAgo = 47;
    const qint64 recent = hubrows::addOpt(db, r);
    r.hoursAgo.reset();
    hubrows::addOpt(db, r);                      // never confirmed
    r.hoursAgo = 2;
    r.sourceWkid = 3;
    hubrows::addOpt(db, r);                      // confirmed at another venue's station
    r.sourceWkid = hubrows::OwnWkid;
    r.cardType = QStringLiteral("JK");
    const qint64 latest = hubrows::addOpt(db, r);

    HubListFilter f;
    f.ownWkid = hubrows::OwnWkid;
    const db::RecordSet rows = QueryHubList(db, f);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).toInt(QStringLiteral("ID")), recent);   // oldest first
    QCOMPARE(rows.at(1).toInt(QStringLiteral("ID")), latest);
    QCOMPARE(rows.at(1).text(QStringLiteral("WKCardType")), QStringLiteral("2@JK"));
    // All five rows carry 10, so a sum of 20 shows that the totals drop the same three rows as the
    // list; without the filters it would be 50.
    QCOMPARE(QueryHubTotals(db, f).useMoney, Money::fromInt(20));
}

void TestOptList::filtersAndNetSums()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    db::Database& db = t.db();
    // The apostrophe would end an SQL string literal early if the number were pasted into the
    // statement text.
    const QString quoted = QStringLiteral("80'01");
    // A debit of 100 (5 of it gift money) and its cancellation, a top-up
    // sold for 500 at another venue's card, and a debit of another card.
    hubrows::addOpt(db, {3, quoted, 2, 3, "100", "5", ""});
    hubrows::addOpt(db, {4, quoted, 2, 2, "-100", "-5", ""});
    hubrows::addOpt(db, {1, quoted, 3, 1, "", "", "500"});
    hubrows::addOpt(db, {3, QStringLiteral("8002"), 2, 1, "30.5", "", ""});

    struct Case {
        const char* name;
        std::optional<int> tagWkid;
        std::optional<int> optType;
        QString cardNo;
        int rows;
        const char* acSellPrice;
        const char* useMoney;
        const char* useGiftMoney;
    };
    // Cancellations are stored negative, so plain sums give the net: 100 - 100 + 30.5 = 30.5 in
    // money and 5 - 5 = 0 in gift money. Taking debits only leaves out the -100 and gives 130.5.
    const Case cases[] = {
        {"everything: net", {}, {}, {}, 4, "500", "30.5", "0"},
        {"debits only", {}, 3, {}, 2, "0", "130.5", "5"},
        {"the card, typed with a quote", {}, {}, quoted, 3, "500", "0", "0"},
        {"the card's debits", {}, 3, quoted, 1, "0", "100", "5"},
        {"workstation 3", 3, {}, {}, 1, "500", "0", "0"},
        {"workstation 2 cancellations", 2, 4, {}, 1, "0", "-100", "-5"},
        {"no such card", {}, {}, QStringLiteral("9999"), 0, "0", "0", "0"},
    };
    for (const Case& c : cases) {
        HubListFilter f;
        f.ownWkid = hubrows::OwnWkid;
        // An unset workstation or type and an empty card number leave that filter open; those that
        // are set must all match, so the card's three rows narrow to one debit.
        f.tagWkid = c.tagWkid;
        f.optType = c.optType;
        f.cardNo = c.cardNo;
        QVERIFY2(QueryHubList(db, f).size() == c.rows, c.name);
        // With no matching row the sums must still come back as zero amounts.
        const HubTotals s = QueryHubTotals(db, f);
        QVERIFY2(s.acSellPrice == Money::parse(c.acSellPrice), c.name);
        QVERIFY2(s.useMoney == Money::parse(c.useMoney), c.name);
        QVERIFY2(s.useGiftMoney == Money::parse(c.useGiftMoney), c.name);
    }
}

void TestOptList::namesOfCodes()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    // Loaded before the network rows exist, which shows that the workstation names come from
    // addNetwork and not from the venue fixture.
    OptListNames none = LoadOptListNames(t.db());
    QVERIFY(none.workstations.isEmpty());
    hubrows::addNetwork(t.db());
    const OptListNames n = LoadOptListNames(t.db());
    QCOMPARE(n.workstations, (QVector<QPair<int, QString>>{{2, "东城店"}, {3, "西城店"}}));
    // The key joins workstation and card type, the same form the hub list returns in WKCardType,
    // so a row's value can be looked up here.
    QCOMPARE(n.cardTypes, (QVector<QPair<QString, QString>>{{"2@JK", "金卡"}}));
    QVERIFY(n.users.contains({TestVenue::CashierCode, TestVenue::CashierCode + " (" + TestVenue::CashierName + ")"}));
}

QTEST_MAIN(TestOptList)
#include "tst_optlist.moc"
