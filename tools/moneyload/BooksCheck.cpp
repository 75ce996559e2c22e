// The books of the money load, checked from the data alone.
#include "MoneyLoad.h"

#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QHash>
#include <QSet>

namespace moneyload {

namespace {

// Sums (or counts) per key: the statement gives K and V.
QHash<qint64, Money> sums(db::Database& d, const QString& sql)
{
    // A key met for the first time starts at zero, and several rows of one key add up. Callers
    // read the result with value(), so a key without rows counts as zero and not as an error.
    QHash<qint64, Money> out;
    for (const db::Row& r : d.query(sql)) out[r.toInt(QStringLiteral("K"))] += r.money(QStringLiteral("V"));
    return out;
}

// Each check reads the tables and notes what disagrees in `b`, without stopping at the first
// fault; none of them writes to the database. The checks do not build on each other's results.
struct Checker {
    db::Database& d;
    Books& b;
    void fault(const QString& f)
    {
        // The list stops at 200, so a list of that length means 200 faults or more. The row counts
        // in Books go on regardless.
        if (b.faults.size() < 200) b.faults << f;
    }

    // Balances follow the ledger: opening + gains - uses, row by row in ID order.
    void cards()
    {
        struct Run {
            Money money, gift, points;
        };
        // Starts from the opening balances in Load_Cards. Card numbers are put in upper case here
        // and at each lookup, so that rows writing the same card in different case meet in one
        // entry.
        QHash<QString, Run> run;
        for (const db::Row& r : d.query(QStringLiteral("SELECT CardNo, RemainNum, GiftMoney, JiFen FROM Load_Cards")))
            run.insert(r.text(QStringLiteral("CardNo")).toUpper(),
                       {r.money(QStringLiteral("RemainNum")), r.money(QStringLiteral("GiftMoney")), r.money(QStringLiteral("JiFen"))});
        // Cards whose ledger fault has been reported once.
        QSet<QString> broken;
        // The order by ID matters: each row's Cu_ columns are compared with the sum of all rows up
        // to it.
        for (const db::Row& r : d.query(QStringLiteral(
                 "SELECT ID, CardNo, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, Gain_Money, Gain_GiftMoney, "
                 "Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen FROM Card_UseList ORDER BY ID"))) {
            ++b.ledgerRows;
            const QString card = r.text(QStringLiteral("CardNo")).toUpper();
            // Must come before run[card], which would add the unknown card with zero balances and
            // hide the fault.
            if (!run.contains(card)) {
                fault(QStringLiteral("ledger row %1 on unknown card %2").arg(r.toInt(QStringLiteral("ID"))).arg(card));
                continue;
            }
            Run& c = run[card];
            // An opening balance of 100 with a gain of 50 and then a use of 30 gives 150 and 120,
            // and the two rows must show just these in Cu_CardMoney.
            c.money += r.money(QStringLiteral("Gain_Money")) - r.money(QStringLiteral("Use_CardMoney"));
            c.gift += r.money(QStringLiteral("Gain_GiftMoney")) - r.money(QStringLiteral("Use_GiftMoney"));
            c.points += r.money(QStringLiteral("Gain_JiFen")) - r.money(QStringLiteral("Use_JiFen"));
            const Money cu[3] = {r.money(QStringLiteral("Cu_CardMoney")), r.money(QStringLiteral("Cu_GiftMoney")),
                                 r.money(QStringLiteral("Cu_JiFen"))};
            // The sum goes on from the computed balance and never from the recorded one, so a
            // wrong Cu_ value does not spoil the comparison with Cards below.
            if (!broken.contains(card) && (cu[0] != c.money || cu[1] != c.gift || cu[2] != c.points)) {
                // The first wrong row of a card says it; the rest follow from it.
                broken.insert(card);
                fault(QStringLiteral("card %1 ledger row %2 (%3): running balance %4/%5/%6, the rows before give %7/%8/%9")
                          .arg(card)
                          .arg(r.toInt(QStringLiteral("ID")))
                          .arg(r.text(QStringLiteral("BillCode")))
                          .arg(cu[0].toString(), cu[1].toString(), cu[2].toString(), c.money.toString(),
                               c.gift.toString(), c.points.toString()));
            }
        }
        // Now the balance the card itself holds is compared with the end of its ledger. Only cards
        // listed in Load_Cards are looked at, as the others have no opening balance to start from.
        for (const db::Row& r : d.query(QStringLiteral(
                 "SELECT CardNo, RemainNum, GiftMoney, JiFen, LockMoney FROM Cards WHERE CardNo IN (SELECT CardNo FROM Load_Cards)"))) {
            const QString card = r.text(QStringLiteral("CardNo")).toUpper();
            const Run& c = run[card];
            const Money money = r.money(QStringLiteral("RemainNum")), gift = r.money(QStringLiteral("GiftMoney")),
                        points = r.money(QStringLiteral("JiFen")), locked = r.money(QStringLiteral("LockMoney"));
            if (money != c.money || gift != c.gift || points != c.points)
                fault(QStringLiteral("card %1 holds %2/%3/%4, its ledger gives %5/%6/%7")
                          .arg(card, money.toString(), gift.toString(), points.toString(), c.money.toString(),
                               c.gift.toString(), c.points.toString()));
            // Checked apart from the ledger, since a ledger can add up and still overdraw: a card
            // holding 50 with 60 locked is a fault even when its rows give 50.
            if (money < Money() || gift < Money() || points < Money() || money < locked)
                fault(QStringLiteral("card %1 below zero or its locked money: %2/%3/%4, locked %5")
                          .arg(card, money.toString(), gift.toString(), points.toString(), locked.toString()));
        }
    }

    // Every item's count: opening + what its log gave - what it used.
    void items()
    {
        // The counts the items had at the start, by item ID.
        const QHash<qint64, Money> opening =
            sums(d, QStringLiteral("SELECT ItemID AS K, RemainNum AS V FROM Load_Items"));
        // COALESCE is needed because a log row with only one of the two numbers filled would
        // otherwise give null for the whole difference.
        const QHash<qint64, Money> logged = sums(
            d, QStringLiteral("SELECT CardItem_ID AS K, COALESCE(GainNum, 0) - COALESCE(UseNum, 0) AS V FROM Card_Item_UseList"));
        for (const db::Row& r : d.query(QStringLiteral("SELECT ID, CardNo, RemainNum FROM Card_Item_Prices"))) {
            const qint64 id = r.toInt(QStringLiteral("ID"));
            const Money remain = r.money(QStringLiteral("RemainNum"));
            // An item that opened at 10, used 3 and gained 1 must hold 8. One absent from
            // Load_Items opens at zero, so its log alone must explain what it holds.
            const Money want = opening.value(id) + logged.value(id);
            if (remain != want)
                fault(QStringLiteral("card item %1 of %2 holds %3, its log gives %4")
                          .arg(id)
                          .arg(r.text(QStringLiteral("CardNo")), remain.toString(), want.toString()));
            if (remain < Money()) fault(QStringLiteral("card item %1 below zero: %2").arg(id).arg(remain.toString()));
        }
    }

    // An operation that stands has payment lines adding up to what it took;
    // a reversed one has none and exactly one counter-record.
    struct Operations {
        // The kind's name, used only in the fault texts.
        QString what;
        QString rows;      // K = ID, V = what it took, R = 1 when reversed
        QString lines;     // K = the operation, V = a line's home amount
        QString counters;  // K = the operation a counter-record reverses, V = 1
    };
    // One routine for all kinds of operation, which differ only in their three statements. It goes
    // through the operations first and then looks for payment lines that belong to none of them.
    void operations(const Operations& o)
    {
        const QHash<qint64, Money> lines = sums(d, o.lines);
        // Lines are counted as well as summed, because a sum cannot show that there are none: a
        // reversed operation keeping lines of 50 and -50 adds up to zero but still has two.
        QHash<qint64, int> lineCount;
        for (const db::Row& r : d.query(o.lines)) ++lineCount[r.toInt(QStringLiteral("K"))];
        QHash<qint64, int> counters;
        // An empty statement means that this kind keeps no counter-records; the test for exactly
        // one is then left out.
        if (!o.counters.isEmpty())
            for (const db::Row& r : d.query(o.counters)) ++counters[r.toInt(QStringLiteral("K"))];
        // Every operation read, standing or reversed, for the search for stray lines at the end.
        QSet<qint64> seen;
        for (const db::Row& r : d.query(o.rows)) {
            const qint64 id = r.toInt(QStringLiteral("K"));
            seen.insert(id);
            const bool reversed = r.toInt(QStringLiteral("R")) == 1;
            if (reversed) {
                ++b.reversed;
                if (lineCount.value(id) != 0)
                    fault(QStringLiteral("reversed %1 %2 keeps %3 payment lines").arg(o.what).arg(id).arg(lineCount.value(id)));
                if (!o.counters.isEmpty() && counters.value(id) != 1)
                    fault(QStringLiteral("reversed %1 %2 has %3 counter-records").arg(o.what).arg(id).arg(counters.value(id)));
            } else {
                ++b.standing;
                const Money took = r.money(QStringLiteral("V"));
                // An operation without lines compares as zero, so it passes only if it took
                // nothing.
                if (lines.value(id) != took)
                    fault(QStringLiteral("%1 %2 took %3, its payment lines add up to %4")
                              .arg(o.what)
                              .arg(id)
                              .arg(took.toString(), lines.value(id).toString()));
                // A counter-record pointing at an operation that is not marked as reversed shows a
                // reversal done by half.
                if (counters.value(id) != 0)
                    fault(QStringLiteral("standing %1 %2 has %3 counter-records").arg(o.what).arg(id).arg(counters.value(id)));
            }
        }
        // Lines whose key matches no operation would go unnoticed above, where only keys of
        // existing operations are looked up.
        for (auto it = lineCount.cbegin(); it != lineCount.cend(); ++it)
            if (!seen.contains(it.key())) fault(QStringLiteral("payment lines of no %1 (%2)").arg(o.what).arg(it.key()));
    }

    // What a deposit still has open, taken less returned, must equal the sum of its lines: 200
    // taken and 50 returned leaves 150. A tag may have one open deposit at a time.
    void deposits()
    {
        const QHash<qint64, Money> lines =
            sums(d, QStringLiteral("SELECT SourceID AS K, Left_Money AS V FROM Hand_Deposit_RecvList"));
        QHash<QString, int> open;
        for (const db::Row& r : d.query(QStringLiteral("SELECT ID, HandCode, RecvMoney, ReturnMoney FROM Hand_Deposit"))) {
            const qint64 id = r.toInt(QStringLiteral("ID"));
            const Money left = r.money(QStringLiteral("RecvMoney")) - r.money(QStringLiteral("ReturnMoney"));
            if (lines.value(id) != left)
                fault(QStringLiteral("deposit %1 has %2 open, its lines add up to %3")
                          .arg(id)
                          .arg(left.toString(), lines.value(id).toString()));
            // A deposit with nothing left is not counted, as the test for zero comes first.
            // Comparing with 2 reports a tag once, at its second open deposit, however many
            // follow.
            if (!left.isZero() && ++open[r.text(QStringLiteral("HandCode")).toUpper()] == 2)
                fault(QStringLiteral("tag %1 has more than one open deposit").arg(r.text(QStringLiteral("HandCode"))));
            if (left < Money()) fault(QStringLiteral("deposit %1 refunded beyond what it took: %2").arg(id).arg(left.toString()));
        }
    }

    // A charge is held by one standing collection at most; a collection's
    // charges, lines and card part add up.
    void receivables()
    {
        // True for a collection that stands, false for a reversed one. A missing one has no entry,
        // and the lookup below reads it as false as well.
        QHash<qint64, bool> standing;
        for (const db::Row& r : d.query(QStringLiteral("SELECT ID, CancelTime FROM Contract_ARRecv")))
            standing.insert(r.toInt(QStringLiteral("ID")), r.isNull(QStringLiteral("CancelTime")));
        // The sum of the charges each collection holds, by collection ID.
        QHash<qint64, Money> charges;
        for (const db::Row& r : d.query(QStringLiteral("SELECT ID, RecvID, RecvTime, ARMoney FROM Contract_ARList"))) {
            const qint64 id = r.toInt(QStringLiteral("ID"));
            // Both null and 0 in RecvID mean that the charge is not collected.
            const bool held = !r.isNull(QStringLiteral("RecvID")) && r.toInt(QStringLiteral("RecvID")) != 0;
            // RecvID and RecvTime must be set or cleared together; this catches a charge that has
            // either one without the other.
            if (held != !r.isNull(QStringLiteral("RecvTime")))
                fault(QStringLiteral("receivable %1: collection %2 but collected at %3")
                          .arg(id)
                          .arg(r.toInt(QStringLiteral("RecvID")))
                          .arg(r.text(QStringLiteral("RecvTime"))));
            if (!held) continue;
            const qint64 by = r.toInt(QStringLiteral("RecvID"));
            if (!standing.value(by, false))
                fault(QStringLiteral("receivable %1 held by collection %2, which is reversed or missing").arg(id).arg(by));
            // Charges of a reversed collection are added too, but only the sums of standing ones
            // are read below.
            charges[by] += r.money(QStringLiteral("ARMoney"));
        }
        for (const db::Row& r : d.query(QStringLiteral("SELECT ID, ARMoney FROM Contract_ARRecv WHERE CancelTime IS NULL"))) {
            const qint64 id = r.toInt(QStringLiteral("ID"));
            // A standing collection that holds no charge compares as zero, so it is a fault unless
            // it took nothing.
            if (charges.value(id) != r.money(QStringLiteral("ARMoney")))
                fault(QStringLiteral("collection %1 took %2, its receivables add up to %3")
                          .arg(id)
                          .arg(r.money(QStringLiteral("ARMoney")).toString(), charges.value(id).toString()));
        }
        // The card part: what the standing collections booked on the card
        // methods is what the cards' ledgers show taken for collections.
        const Money booked = Money::fromDb(d.scalar(QStringLiteral(
            "SELECT SUM(l.Left_Money) FROM Other_RecvList l JOIN Contract_ARRecv c ON c.ID = l.SourceID "
            "JOIN PayMents p ON p.PayMentCode = l.PayMentCode WHERE l.RecvType = '合约单位挂帐收款' "
            "AND c.CancelTime IS NULL AND p.PayMentName IN ('贵宾卡付款', '贵宾卡赠送金额')")));
        // The statement for `booked` leaves reversed collections out, while this one takes payment
        // and reversal rows alike. The two sides can agree only if a reversal cancels its payment
        // in the Use_ columns, as 80 and -80 do.
        const Money taken = Money::fromDb(d.scalar(QStringLiteral(
            "SELECT SUM(COALESCE(Use_CardMoney, 0) + COALESCE(Use_GiftMoney, 0)) FROM Card_UseList "
            "WHERE BillCode IN ('挂帐支付', '撤消挂帐支付')")));
        // This compares two totals over the whole database, so a fault here names neither the card
        // nor the collection.
        if (booked != taken)
            fault(QStringLiteral("collections booked %1 on the card methods, the cards gave %2")
                      .arg(booked.toString(), taken.toString()));
    }

    // A coupon is held by one standing sale; a sale holds as many as it sold.
    void coupons()
    {
        // How many coupons name each sale in SellID.
        QHash<qint64, int> held;
        for (const db::Row& r : d.query(QStringLiteral("SELECT CouponNo, SellID FROM Coupons WHERE SellID IS NOT NULL")))
            ++held[r.toInt(QStringLiteral("SellID"))];
        // How many each standing sale says it sold. Reversed sales and the counter-records, which
        // carry a CancelSourceID, are left out.
        QHash<qint64, int> sold;
        for (const db::Row& r : d.query(QStringLiteral(
                 "SELECT ID, SellCount FROM Coupon_Sell WHERE CancelTime IS NULL AND CancelSourceID IS NULL")))
            sold.insert(r.toInt(QStringLiteral("ID")), int(r.toInt(QStringLiteral("SellCount"))));
        // Both directions are needed. This one finds coupons whose sale does not stand; the next
        // finds standing sales holding too few or too many, among them those that hold none and so
        // have no entry in `held`.
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            if (!sold.contains(it.key()))
                fault(QStringLiteral("%1 coupons sold by sale %2, which is reversed or missing").arg(it.value()).arg(it.key()));
        for (auto it = sold.cbegin(); it != sold.cend(); ++it)
            if (held.value(it.key()) != it.value())
                fault(QStringLiteral("sale %1 sold %2 coupons, %3 are held by it").arg(it.key()).arg(it.value()).arg(held.value(it.key())));
    }
};

} // namespace

// Runs all checks on one Books, which the checker fills by reference. The order decides which
// faults are kept once the list is full. The counts of standing and reversed operations are totals
// over the five kinds below.
Books checkBooks(db::Database& d)
{
    Books b;
    Checker c{d, b};
    c.cards();
    c.items();
    // Top-ups and their counter-records share Card_ACList and are told apart by OptType, so a
    // counter-record is not itself checked as an operation.
    c.operations({QStringLiteral("top-up"),
                  QStringLiteral("SELECT ID AS K, Item_Money AS V, CASE WHEN Cancel_Time IS NULL THEN 0 ELSE 1 END AS R "
                                 "FROM Card_ACList WHERE OptType = '充值'"),
                  QStringLiteral("SELECT SourceID AS K, Left_Money AS V FROM Other_RecvList WHERE RecvType = '贵宾卡充值'"),
                  QStringLiteral("SELECT Cancel_SourceID AS K FROM Card_ACList WHERE OptType = '撤消充值'")});
    // Here CancelSourceID tells the two apart: null for a sale, the reversed sale's ID for a
    // counter-record.
    c.operations({QStringLiteral("coupon sale"),
                  QStringLiteral("SELECT ID AS K, RecvMoney AS V, CASE WHEN CancelTime IS NULL THEN 0 ELSE 1 END AS R "
                                 "FROM Coupon_Sell WHERE CancelSourceID IS NULL"),
                  QStringLiteral("SELECT SourceID AS K, Left_Money AS V FROM Other_RecvList WHERE RecvType = '出售优惠券'"),
                  QStringLiteral("SELECT CancelSourceID AS K FROM Coupon_Sell WHERE CancelSourceID IS NOT NULL")});
    // No statement for counter-records: a reversed collection is known by its CancelTime alone and
    // must only have lost its payment lines.
    c.operations({QStringLiteral("collection"),
                  QStringLiteral("SELECT ID AS K, ARMoney AS V, CASE WHEN CancelTime IS NULL THEN 0 ELSE 1 END AS R "
                                 "FROM Contract_ARRecv"),
                  QStringLiteral("SELECT SourceID AS K, Left_Money AS V FROM Other_RecvList WHERE RecvType = '合约单位挂帐收款'"),
                  QString()});
    // An exchange is checked as taking no money. Its statement for lines returns no rows on
    // purpose, which leaves the counter-record as the thing tested: one for a reversed exchange,
    // none for a standing one.
    c.operations({QStringLiteral("points exchange"),
                  QStringLiteral("SELECT ID AS K, 0 AS V, CASE WHEN CancelTime IS NULL THEN 0 ELSE 1 END AS R "
                                 "FROM Card_JFExchangeList WHERE CancelSourceID IS NULL"),
                  QStringLiteral("SELECT 0 AS K, 0 AS V FROM Card_JFExchangeList WHERE 1 = 0"),
                  QStringLiteral("SELECT CancelSourceID AS K FROM Card_JFExchangeList WHERE CancelSourceID IS NOT NULL")});
    // R is fixed at 0, so every bill counts as standing and its lines in Bills_Currency must add
    // up to RecvMoney.
    c.operations({QStringLiteral("settled bill"),
                  QStringLiteral("SELECT BillID AS K, RecvMoney AS V, 0 AS R FROM Bills"),
                  QStringLiteral("SELECT BillID AS K, Left_Money AS V FROM Bills_Currency"), QString()});
    c.deposits();
    c.receivables();
    c.coupons();
    return b;
}

} // namespace moneyload
