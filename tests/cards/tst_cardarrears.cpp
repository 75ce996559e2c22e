// Collecting a card's arrears, on both engines: the rows one collection
// writes in single and split mode, each refusal leaving nothing written, and
// debts changed by another workstation between reading and collecting.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cards/CardArrears.h"

#include <QtTest>

using namespace cards;

namespace {

const QString T = QStringLiteral("2026-03-05 14:07:00");
const QString Pc = QStringLiteral("PC-1");

// Each data row builds its own database with three cards. debt() and splitLine() plant the input,
// collection() takes the snapshot that CollectArrears() is given, and received() and openSum()
// read back what it left.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.db())
    {
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), "8001", "01", "100");
        cardvenue::addCard(db(), "8002", "01", "100");
        cardvenue::addCard(db(), "8003", "09", "100"); // type not on file
    }
    db::Database& db() { return t.db(); }
    // Static with the database as a parameter so that otherWorkstation() can insert through its
    // second connection. A debt is open while RecvTime is Null; collected = true fills RecvTime
    // and RecvUser with a time and user that no collection in these tests uses.
    static qint64 debt(db::Database& d, const QString& card, const char* amount, bool collected = false)
    {
        d.exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, RecvTime, RecvUser)"
               " VALUES (?, '发行', 1000, ?, '2026-01-02 10:00:00', ?, ?)",
               {card, Money::parse(amount).toDb(), collected ? QVariant("2026-01-03 10:00:00") : QVariant(),
                collected ? QVariant("900") : QVariant()});
        return d.lastInsertId();
    }
    qint64 debt(const QString& card, const char* amount, bool collected = false)
    {
        return debt(db(), card, amount, collected);
    }
    // recv is the amount in the currency received and exchange its home value, the one that must
    // add up to the debt. The user defaults to the 101 that collection() collects as; a line of
    // another user must be ignored.
    void splitLine(const QString& code, const char* recv, const char* exchange, const QString& user = "101")
    {
        db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, "
                  "Computer_Name, UserCode) VALUES (?, 1, ?, ?, 0, ?, ?)",
                  {code, Money::parse(recv).toDb(), Money::parse(exchange).toDb(), Pc, user});
    }
    // Reads the open debts at the moment of the call, so a change made between this and
    // CollectArrears() is one the collection has not seen; otherWorkstation() depends on that gap.
    // Tests set split or payMentCode on the copy they get.
    ArrearsCollection collection(const QString& card, const QString& typeName = "金卡")
    {
        ArrearsCollection c;
        c.cardNo = card;
        c.cardTypeName = typeName;
        c.debts = ReadOpenDebts(db(), card);
        c.payMentCode = TestVenue::Cash;
        c.userCode = "101";
        c.computerName = Pc;
        c.time = T;
        return c;
    }
    int count(const QString& table) { return db().scalar("SELECT COUNT(*) FROM " + table).toInt(); }
    QString openSum(const QString& card) { return ReadOpenDebts(db(), card).sum.toString(); }
    // Other_RecvList as "code cy/left" in insertion order.
    QStringList received(qint64 ledgerId)
    {
        QStringList out;
        for (const db::Row& r : db().query("SELECT PayMentCode, Cy_Money, Left_Money, RecvType, CurrencyID, RecvUser, "
                                           "RecvTime FROM Other_RecvList WHERE SourceID = ? ORDER BY ID",
                                           {ledgerId})) {
            out << r.text("PayMentCode") + ' ' + r.money("Cy_Money").toString() + '/' +
                       r.money("Left_Money").toString();
            // Columns that are the same for each receipt are checked here instead of being
            // printed: a wrong one appends a "bad row" entry, so the caller's list comparison
            // fails and shows the type found.
            if (r.text("RecvType") != "贵宾卡收取欠款" || r.toInt("CurrencyID") != 1 || r.text("RecvUser") != "101" ||
                r.text("RecvTime") != T)
                out << "bad row: " + r.text("RecvType");
        }
        return out;
    }
    // Declared before v because members are built in this order and v is given the database that t
    // holds.
    TestDb t;
    PricedVenue v;
};

} // namespace

class TestCardArrears : public QObject {
    Q_OBJECT
private slots:
    void openDebts_data() { ENGINE_DATA(); }
    void openDebts();
    void singleMethod_data() { ENGINE_DATA(); }
    void singleMethod();
    void split_data() { ENGINE_DATA(); }
    void split();
    void refusals_data();
    void refusals();
    void otherWorkstation_data();
    void otherWorkstation();
};

// The collected 99 and the other card's 7 must stay out: 30.5 + 12.25 gives 42.75, with the two
// ids in the order they were inserted.
void TestCardArrears::openDebts()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 a = v.debt("8001", "30.5");
    v.debt("8001", "99", true);
    v.debt("8002", "7");
    const qint64 b = v.debt("8001", "12.25");
    const OpenDebts d = ReadOpenDebts(v.db(), "8001");
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    QCOMPARE(d.ids, (QVector<qint64>{a, b}));
    QCOMPARE(d.sum.toString(), Money::parse("42.75").toString());
    QVERIFY(ReadOpenDebts(v.db(), "8009").isEmpty());
    // A typed quote is a card number like any other, bound.
    QVERIFY(ReadOpenDebts(v.db(), "8001' OR '1'='1").isEmpty());
}

void TestCardArrears::singleMethod()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.debt("8001", "30");
    v.debt("8001", "20");
    const qint64 old = v.debt("8001", "99", true);
    v.debt("8002", "7");
    // An earlier collection by the same cashier in the same second must not be
    // taken for this one's ledger row.
    v.db().exec("INSERT INTO Card_ACList (CardNo, CardType, OptType, Item_Money, UserCode, ModiTime) "
                "VALUES ('8002', '金卡', '收取欠款', 5, '101', ?)", {T});

    const CollectedArrears r = CollectArrears(v.db(), v.collection("8001"));

    // Found by the returned id, so an id that belonged to the earlier collection planted above
    // would show here as card 8002 and amount 5.
    const db::Row l = v.db().query("SELECT * FROM Card_ACList WHERE ID = ?", {r.ledgerId}).first();
    QCOMPARE(l.text("CardNo"), QString("8001"));
    QCOMPARE(l.text("CardType"), QString("金卡"));
    QCOMPARE(l.text("OptType"), QString("收取欠款"));
    QCOMPARE(l.money("Item_Money").toString(), QString("50"));
    QCOMPARE(l.text("PayMentCode"), TestVenue::Cash);
    QCOMPARE(l.text("UserCode"), QString("101"));
    QCOMPARE(l.text("ModiTime"), T);
    QCOMPARE(v.received(r.ledgerId), QStringList{TestVenue::Cash + " 50/50"});
    QCOMPARE(r.remark, QString("收款说明：现金(50) ；"));

    QCOMPARE(v.openSum("8001"), Money().toString());
    // Two rows, not three: the debt collected earlier carries its own time and user, which must
    // not be overwritten.
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Card_AC_QianKuan WHERE RecvTime = ? AND RecvUser = '101'", {T}).toInt(), 2);
    QCOMPARE(v.db().query("SELECT RecvTime, RecvUser FROM Card_AC_QianKuan WHERE ID = ?", {old}).first().text("RecvUser"),
             QString("900"));
    QCOMPARE(v.openSum("8002"), Money::fromInt(7).toString());

    // A card whose type is not on file writes an empty type name.
    v.debt("8003", "4");
    const CollectedArrears r3 = CollectArrears(v.db(), v.collection("8003", ""));
    QCOMPARE(v.db().scalar("SELECT CardType FROM Card_ACList WHERE ID = ?", {r3.ledgerId}).toString(), QString());
}

// The debts come to 100 and this cashier's lines to 60 + 0 + 40 = 100, so the collection goes
// through. Were the other cashier's 100 counted as well, the split would come to 200 and no longer
// match.
void TestCardArrears::split()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.debt("8001", "80");
    v.debt("8001", "20");
    v.splitLine(TestVenue::BankCard, "60", "60");
    v.splitLine(TestVenue::Cash, "0", "0");   // not used: no row
    v.splitLine(TestVenue::Cash, "40", "40"); // same method again: one row
    v.splitLine(TestVenue::Cash, "100", "100", "102"); // another cashier's split

    ArrearsCollection c = v.collection("8001");
    // collection() has already set payMentCode to cash; with split on, that code must not reach
    // the ledger, which the Null check on PayMentCode below confirms.
    c.split = true;
    const CollectedArrears r = CollectArrears(v.db(), c);

    QCOMPARE(v.received(r.ledgerId), (QStringList{TestVenue::BankCard + " 60/60", TestVenue::Cash + " 40/40"}));
    const db::Row l = v.db().query("SELECT Item_Money, PayMentCode FROM Card_ACList WHERE ID = ?", {r.ledgerId}).first();
    QCOMPARE(l.money("Item_Money").toString(), QString("100"));
    QVERIFY2(l.isNull("PayMentCode"), "a split names no single method");
    QCOMPARE(r.remark, QString("收款说明：银行卡(60) ；现金(40) ；"));
    QCOMPARE(v.openSum("8001"), Money().toString());
}

void TestCardArrears::refusals_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<QString>("method");   // "" none; "split" for the split
    QTest::addColumn<QStringList>("lines"); // split lines "code recv exchange"
    QTest::addColumn<bool>("noDebt");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no open debt") << TestVenue::Cash << QStringList{} << true;
        TestDb::newRow(e, "no method chosen") << QString() << QStringList{} << false;
        TestDb::newRow(e, "split empty") << QString("split") << QStringList{} << false;
        // 60 + 39.99 = 99.99 is one cent short of the 100 owed; the next case is over it with 60 +
        // 50 = 110.
        TestDb::newRow(e, "split short") << QString("split") << QStringList{"01 60 60", "02 39.99 39.99"} << false;
        TestDb::newRow(e, "split over") << QString("split") << QStringList{"01 60 60", "02 50 50"} << false;
        // Received in another currency: only the home amount counts.
        TestDb::newRow(e, "split home short") << QString("split") << QStringList{"01 100 90"} << false;
    }
}

void TestCardArrears::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, method);
    QFETCH(QStringList, lines);
    QFETCH(bool, noDebt);
    Venue v(engine);
    if (!noDebt) v.debt("8001", "100");
    for (const QString& l : lines) {
        const QStringList p = l.split(' ');
        v.splitLine(p[0], qPrintable(p[1]), qPrintable(p[2]));
    }
    ArrearsCollection c = v.collection("8001");
    c.split = method == "split";
    // A split case still carries a valid cash code, so its refusal has to come from the split
    // lines and not from a missing method.
    c.payMentCode = c.split ? TestVenue::Cash : method;
    QString reason;
    // Only a refusal is caught; a database error would leave the function and not be mistaken for
    // one.
    try {
        CollectArrears(v.db(), c);
    } catch (const ArrearsRefused& e) {
        reason = e.reason();
    }
    QVERIFY2(!reason.isEmpty(), "the collection must be refused");
    // A refusal must also end its transaction, or whatever this connection did next would run
    // inside it.
    QVERIFY(!v.db().inTransaction());
    QCOMPARE(v.count("Card_ACList"), 0);
    QCOMPARE(v.count("Other_RecvList"), 0);
    QCOMPARE(v.openSum("8001"), Money::fromInt(noDebt ? 0 : 100).toString());
}

// The debts start at 60 and 40. A new debt of 15 does not disturb the 100 already read and stays
// open. Raising 60 to 70 leaves 110 open, collecting the 60 elsewhere leaves 40, and both must
// stop the collection.
void TestCardArrears::otherWorkstation_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<QString>("change"); // what the other workstation does meanwhile
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("openAfter");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "adds a debt") << QString("add") << false << QString("15");
        TestDb::newRow(e, "changes a summed debt") << QString("change") << true << QString("110");
        TestDb::newRow(e, "collects a summed debt") << QString("collect") << true << QString("40");
    }
}

void TestCardArrears::otherWorkstation()
{
    QFETCH(QString, engine);
    QFETCH(QString, change);
    QFETCH(bool, refused);
    QFETCH(QString, openAfter);
    Venue v(engine);
    const qint64 first = v.debt("8001", "60");
    v.debt("8001", "40");
    const ArrearsCollection c = v.collection("8001");

    auto other = v.t.openAnother();
    // A collection made elsewhere is stamped with the same second as ours and differs in the user
    // alone, 102 against 101, so an equal RecvTime must not be taken for our own work.
    if (change == "add")
        Venue::debt(*other, "8001", "15");
    else if (change == "change")
        other->exec("UPDATE Card_AC_QianKuan SET QianKuanMoney = 70 WHERE ID = ?", {first});
    else
        other->exec("UPDATE Card_AC_QianKuan SET RecvTime = ?, RecvUser = '102' WHERE ID = ?", {T, first});

    bool wasRefused = false;
    try {
        CollectArrears(v.db(), c);
    } catch (const ArrearsRefused&) {
        wasRefused = true;
    }
    QCOMPARE(wasRefused, refused);
    QCOMPARE(v.count("Card_ACList"), refused ? 0 : 1);
    QCOMPARE(v.count("Other_RecvList"), refused ? 0 : 1);
    // Read through the other connection, which sees the result only if it was committed.
    QCOMPARE(ReadOpenDebts(*other, "8001").sum.toString(), Money::parse(openAfter).toString());
    // The ledger shows the 100 that was read, not 115 with the debt added meanwhile. The query
    // needs no filter, as the count above has shown a single row.
    if (!refused)
        QCOMPARE(Money::fromDb(v.db().scalar("SELECT Item_Money FROM Card_ACList")).toString(), QString("100"));
}

// Runs the slots without a GUI. The .moc include that follows is needed because the Q_OBJECT class
// is defined in a .cpp.
QTEST_GUILESS_MAIN(TestCardArrears)
#include "tst_cardarrears.moc"
