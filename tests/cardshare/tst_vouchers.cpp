// The bill's shared-card vouchers: the list's terms, what is reloaded and
// offered, a chosen voucher read again, and a cancel racing a settlement for
// one voucher (the claim against the settlement's take): one wins.
#include "PayRows.h"
#include "ScriptedBoxes.h"
#include "SettleKinds.h"
#include "TwoStations.h"
#include "cardshare/CardUse.h"
#include "cardshare/Voucher.h"
#include "settlement/SettleSteps.h"

#include <QtTest>

using namespace cardshare;
using settlement::SettleBill;
using settlement::SettleRequest;
using settlement::SettleResult;

namespace {

// Tests the voucher rules on rows put straight into CardShare_Client_OptList, with no service
// running. Vouchers are chosen as a text list of ids, reloaded and totalled from the table, and
// then taken by a settlement or claimed by a cancel. Both of these write RecvBillID, a bill's
// number or -1, and that shared column decides which of them wins. Venue supplies the bill that
// pays with a voucher, and the small helpers turn rows into comparable text.
struct Venue : settlekinds::KindsVenue {
    explicit Venue(const QString& engine)
        : KindsVenue(engine, {"Bills", "CardShare_Client_OptList", "OrderTemp"})
    {
    }
    // The cashier's bill of 100 paid with `voucher` (30 + 5 gift), the rest in cash.
    SettleRequest bill(const QString& hand, qint64 voucher)
    {
        // The order id goes into the request, so every call opens its own order. The 35 below is
        // fixed, so the voucher passed in must be worth 30 + 5.
        const qint64 id = working(hand, "100");
        SettleRequest r = SettleVenue::request();
        r.caption = QStringLiteral("结帐");
        r.orderIds = {id};
        r.recvMoney = r.shouldMoney = m("100");
        r.itemCount = m("1");
        r.remoteCardMoney = m("35");
        r.remoteOptIds = {voucher};
        return r;
    }
    QStringList rows(const QString& sql, const QVariantList& p = {}) { return TestDb::rowsOf(db(), sql, p); }
};

// Keeps the order of the record set, so comparing the result checks the sorting as well as the
// content.
QStringList ids(const db::RecordSet& rs)
{
    QStringList out;
    for (int i = 0; i < rs.size(); ++i) out << QString::number(rs.at(i).toInt("ID"));
    return out;
}

// A voucher that may not be cancelled comes back as an empty UseCancel, not as a partly filled
// one. The GUID of the cancel is the caller's, since it names this attempt and not the voucher.
UseCancel readForCancel(db::Database& db, qint64 id, const QString& guid)
{
    UseCancel c;
    if (!ReadUseForCancel(db, id, c).isEmpty()) return {};
    c.optGuid = guid;
    return c;
}

} // namespace

class TestVouchers : public QObject {
    Q_OBJECT
private slots:
    void listTerms();
    void chosenReloaded_data() { ENGINE_DATA(); }
    void chosenReloaded();
    void choices_data() { ENGINE_DATA(); }
    void choices();
    void chosenReadAgain_data() { ENGINE_DATA(); }
    void chosenReadAgain();
    void claimAndSettlement_data() { ENGINE_DATA(); }
    void claimAndSettlement();
    void twoStationsCancelAndSettle();
};

// Needs no database, so it has no engine data. In the mixed text below, "1=1" gives nothing
// because no ID stands before it, while "id = 4" counts despite its lower case and spaces.
void TestVouchers::listTerms()
{
    QString list = AddVoucherTerm({}, 12);
    QCOMPARE(list, QStringLiteral(" ID=12"));
    list = AddVoucherTerm(list, 7);
    QCOMPARE(list, QStringLiteral(" ID=12 Or  ID=7"));
    // The ids keep the order in which they were added; they are not sorted.
    QCOMPARE(VoucherIds(list), (QList<qint64>{12, 7}));
    // Only numbers come out of the text: nothing else can reach a statement.
    QCOMPARE(VoucherIds(QStringLiteral(" ID=3 Or 1=1; DROP TABLE Bills Or  id = 4")), (QList<qint64>{3, 4}));
    QVERIFY(VoucherIds({}).isEmpty());
}

void TestVouchers::chosenReloaded()
{
    QFETCH(QString, engine);
    Venue v(engine);
    db::Database& db = v.db();
    const qint64 b = payrows::voucher(db, "{B}", "20", "0", "R0002");
    const qint64 a = payrows::voucher(db, "{A}", "30", "5", "R0001");
    const qint64 gone = payrows::voucher(db, "{C}", "10", "0", "R0000");
    // Its card number R0000 is the lowest, so it would come first if cancelled vouchers were not
    // dropped.
    db.exec("UPDATE CardShare_Client_OptList SET CancelSourceGUID = '{C}' WHERE ID = ?", {gone});
    QString list;
    for (qint64 id : {b, gone, a}) list = AddVoucherTerm(list, id);
    const db::RecordSet rs = ChosenVouchers(db, list, payrows::OwnWk);
    // Card-number order; the cancelled one drops out.
    QCOMPARE(ids(rs), (QStringList{QString::number(a), QString::number(b)}));
    RemoteCardPay pay;
    // OptIDList is rebuilt from the rows found, so the id of the cancelled voucher leaves the text
    // too. The sums are 30 + 20 = 50 and 5 + 0 = 5.
    TotalVouchers(rs, pay);
    QCOMPARE(pay.OptCount, QStringLiteral("2"));
    QCOMPARE(pay.OptIDList, QStringLiteral(" ID=%1 Or  ID=%2").arg(a).arg(b));
    QCOMPARE(pay.UseMoney, m("50"));
    QCOMPARE(pay.UseGiftMoney, m("5"));
    QCOMPARE(pay.GainJiFen, m("4"));
    // Another workstation's vouchers are never this one's.
    QVERIFY(ChosenVouchers(db, list, payrows::OwnWk + 1).isEmpty());
    // pay still holds the count 2 and the 50 from above, so this also checks that an empty set
    // overwrites old totals.
    TotalVouchers(ChosenVouchers(db, {}, payrows::OwnWk), pay);
    QCOMPARE(pay.OptCount, QStringLiteral("0"));
    QVERIFY(pay.OptIDList.isEmpty());
    QVERIFY(pay.UseMoney.isZero());
}

void TestVouchers::choices()
{
    QFETCH(QString, engine);
    Venue v(engine);
    db::Database& db = v.db();
    // Sets just the three fields the choice depends on here; the rest keep the defaults of OptRow.
    auto add = [&](const char* guid, const char* confirmed, const char* user) {
        payrows::OptRow r;
        r.guid = guid;
        r.sourceRunTime = confirmed;
        r.userCode = user;
        return payrows::insert(db, r);
    };
    const qint64 own = add("{A}", "2026-12-13 09:59:00", "001");
    add("{B}", "2026-12-13 09:51:00", "002"); // 9 minutes: kept for its cashier
    // Exactly ten minutes old is already enough for another cashier to be offered it.
    const qint64 ten = add("{C}", "2026-12-13 09:50:00", "002");
    const qint64 listed = add("{D}", "2026-12-13 09:40:00", "001");
    const qint64 claimed = add("{E}", "2026-12-13 09:30:00", "001");
    // An own, old voucher that would be offered but for the claim.
    db.exec("UPDATE CardShare_Client_OptList SET RecvBillID = ? WHERE ID = ?", {ClaimedForCancel, claimed});
    // Cashier 001 asks. {D} is left out because it is already in the bill's list, {E} because it
    // is claimed and {B} because it is too fresh, which leaves {A} and {C}.
    QCOMPARE(ids(VoucherChoices(db, payrows::OwnWk, "001", AddVoucherTerm({}, listed), payrows::Now)),
             (QStringList{QString::number(own), QString::number(ten)}));
}

void TestVouchers::chosenReadAgain()
{
    QFETCH(QString, engine);
    Venue v(engine);
    db::Database& db = v.db();
    const qint64 id = payrows::voucher(db, "{A}");
    // No WHERE is needed, as this voucher is the row under test. The NULL rate must be read as 1,
    // that is, no discount, and not as 0.
    db.exec("UPDATE CardShare_Client_OptList SET TagWKID = 2, CardType = 'JK', CardBrokeRate = NULL");
    ChosenVoucher c;
    QCOMPARE(ReadChosenVoucher(db, id, c), QString());
    QCOMPARE(c.cardWkid, 2);
    QCOMPARE(c.cardType, QStringLiteral("JK"));
    QCOMPARE(c.brokeRate, Money::fromInt(1));
    QCOMPARE(c.useMoney + c.useGiftMoney, m("35"));
    // The changes build on each other, so their order counts. The third sets RecvBillID back to
    // NULL, otherwise the -1 of the second would give the same message and CancelSourceGUID would
    // go untested. The DELETE comes last because the others need the row.
    const struct {
        const char* change;
        const char* message;
    } cases[] = {
        {"UPDATE CardShare_Client_OptList SET RecvBillID = 4", "该支付凭证记录已被其它操作员使用"},
        {"UPDATE CardShare_Client_OptList SET RecvBillID = -1", "该支付凭证记录已被撤消"},
        {"UPDATE CardShare_Client_OptList SET RecvBillID = NULL, CancelSourceGUID = '{A}'", "该支付凭证记录已被撤消"},
        {"DELETE FROM CardShare_Client_OptList", "该支付凭证记录未找到"},
    };
    for (const auto& k : cases) {
        db.exec(QString::fromUtf8(k.change));
        QCOMPARE(ReadChosenVoucher(db, id, c), QString::fromUtf8(k.message));
    }
}

void TestVouchers::claimAndSettlement()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    db::Database& db = v.db();
    // Claimed first: the settlement's take refuses it and nothing is settled.
    const qint64 first = payrows::voucher(db, "{S1}");
    UseCancel c = readForCancel(db, first, "{C1}");
    QVERIFY(ClaimForCancel(db, c));
    // The refused settlement tells the cashier in a box, which needs an answer ready beforehand.
    boxes.answer(box::vbOK);
    const SettleResult lost = SettleBill(db, v.bill(settlekinds::A01, first));
    QVERIFY(!lost.settled);
    QCOMPARE(lost.reason, settlement::VoucherTakenReason);
    // The refusal must leave no bill behind, not just report a failure.
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Bills"), QStringList{"0"});
    // Settled first: the claim is refused and the voucher stays the bill's.
    const qint64 second = payrows::voucher(db, "{S2}");
    const SettleResult won = SettleBill(db, v.bill(settlekinds::A02, second));
    QVERIFY2(won.settled, qPrintable(won.reason));
    // Read before the settlement, claimed after it.
    UseCancel late{second, "R0001", "CHIP01", "{S2}", "{C2}"};
    // The claim has to look at the row as it is now: late was filled in by hand and knows nothing
    // of the bill, so trusting it would cancel a voucher that has been spent.
    QVERIFY(!ClaimForCancel(db, late));
    QCOMPARE(v.rows("SELECT RecvBillID FROM CardShare_Client_OptList WHERE ID = ?", {second}),
             QStringList{QString::number(won.billId)});
    VERIFY_BOXES(boxes);
}

void TestVouchers::twoStationsCancelAndSettle()
{
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    // Every round gets a fresh venue, so nothing carries over from the one before.
    for (int round = 0; round < 4; ++round) {
        Venue v(QStringLiteral("pg"));
        ScriptedBoxes boxes;
        // Used only when the settlement loses. When it wins the answer is left over, and no
        // VERIFY_BOXES follows here.
        boxes.answer(box::vbOK);
        const qint64 voucher = payrows::voucher(v.db(), "{S1}");
        const SettleRequest request = v.bill(settlekinds::A01, voucher);
        UseCancel cancel;
        // Both the request and the cancel are prepared before the race, so each side starts from a
        // voucher that looked free.
        QCOMPARE(ReadUseForCancel(v.db(), voucher, cancel), QString());
        cancel.optGuid = "{C1}";

        const std::array<std::function<QString(db::Database&)>, 2> work{
            [&](db::Database& db) { return ClaimForCancel(db, cancel) ? QStringLiteral("cancel") : QString(); },
            [&](db::Database& db) {
                const SettleResult r = SettleBill(db, request);
                return r.settled ? QStringLiteral("settle") : QString();
            }};
        // Odd rounds pass the cancel first and even rounds the settlement, so neither side owes
        // its win to its place in the array.
        const auto out = RunTwoStations<QString>(v.t.info(), round % 2 ? work : decltype(work){work[1], work[0]});
        QVERIFY2(out[0].error.isEmpty() && out[1].error.isEmpty(), qPrintable(out[0].error + out[1].error));
        // A loser returns an empty string. Two winners would join to "cancelsettle" or
        // "settlecancel" and none would give "", so the check below fails in both cases.
        const QString winners = out[0].value.value_or(QString()) + out[1].value.value_or(QString());
        QVERIFY2(winners == QLatin1String("cancel") || winners == QLatin1String("settle"), qPrintable(winners));
        const QStringList bills = v.rows("SELECT COUNT(*) FROM Bills");
        const QStringList recv = v.rows("SELECT RecvBillID, Remark FROM CardShare_Client_OptList WHERE ID = ?", {voucher});
        if (winners == QLatin1String("cancel")) {
            QCOMPARE(bills, QStringList{"0"});
            // The claim leaves -1 in RecvBillID and the GUID of the attempt in Remark.
            QCOMPARE(recv, QStringList{"-1|{C1}"});
        } else {
            QCOMPARE(bills, QStringList{"1"});
            // The row text starts with RecvBillID, so a leading minus would mean the cancel's -1
            // had overwritten the bill's number.
            QVERIFY(!recv.first().startsWith(u'-'));
        }
    }
}

QTEST_MAIN(TestVouchers)
#include "tst_vouchers.moc"
