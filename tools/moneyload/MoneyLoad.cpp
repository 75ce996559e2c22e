/*
 * Runs a random mix of money operations from several simulated workstations against one database
 * at the same time and reports how they ended. prepareVenue comes first, since the workstations
 * rely on the contract, cards, tags and coupons it creates. runOperations then gives each
 * workstation a thread, a connection and cashiers of its own; they contend for the same few cards,
 * deposit tags, charges and coupons. An operation picks its input at random, calls the routines
 * that check and write it, and turns their answer into done, refused, failed or idle. Each thread
 * counts privately and merges its figures into one report under a mutex, which describe turns into
 * text.
 */
#include "MoneyLoad.h"

#include "accounts/Collection.h"
#include "accounts/CollectionReversal.h"
#include "cards/CardItemPick.h"
#include "cardservice/CardJFExchange.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReversal.h"
#include "cardservice/CardVirement.h"
#include "cardservice/TopUpTransaction.h"
#include "coupons/CouponReversal.h"
#include "coupons/CouponSale.h"
#include "handtags/DepositRefund.h"
#include "handtags/DepositTaking.h"
#include "loadkit/LoadKit.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleBill.h"
#include "settlement/SettleSteps.h"
#include "venue/DemoVenue.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <atomic>
#include <thread>

namespace moneyload {

namespace {

using loadkit::Cash;

const QString CardTypeName = QStringLiteral("金卡");
const QString Goods = QStringLiteral("301");
const QString Massage = QStringLiteral("201");
const Money MassagePrice = Money::fromInt(98);
const QString CardPayCode = QStringLiteral("10"); // 贵宾卡付款
const QString Company = QStringLiteral("星海贸易公司");
const Money CouponPrice = Money::parse(QStringLiteral("12.30"));
// Kept few so that workstations collide on the same card. Transfers and top-ups paid by card draw
// until they get a second, different card, so the list needs at least two entries or those loops
// would not end.
const QStringList Cards{"M1", "M2", "M3", "M4", "M5"};
const QStringList DepositTags{"D1", "D2"};
constexpr int SettleTags = 16;

// Workstation numbers wrap around the tags: 0 gives S01, 15 gives S16 and 16 gives S01 again. Up
// to 16 workstations therefore settle on a tag of their own, and from the 17th on they share.
QString settleTag(int n) { return QStringLiteral("S%1").arg(n % SettleTags + 1, 2, 10, QLatin1Char('0')); }

// ---- the venue -----------------------------------------------------------

void addCards(db::Database& d)
{
    d.exec(QStringLiteral("INSERT INTO CardTypes (CardType, CardName, BrokeRate, JiFen_Multiple, GiftMoneyPayRate, CardRank) "
                          "VALUES ('01', ?, 1, 1, 1, 1)"),
           {CardTypeName});
    // All cards start alike: 500 in money, 100 in gift money and 1000 points. At 50 points an
    // exchange, the opening points alone pay for 20 exchanges per card.
    for (const QString& card : Cards) {
        d.exec(QStringLiteral("INSERT INTO Cards (CardNo, IDCardNo, CardType, StartDay, EndDay, ReplDay, RemainNum, "
                              "GiftMoney, JiFen, LockMoney, UseMoney, UseTimes) VALUES (?, ?, '01', '2024-01-01 00:00:00', "
                              "'2099-12-31 00:00:00', '2024-01-01', ?, ?, ?, 0, 0, 0)"),
               {card, QStringLiteral("CHIP-") + card, Money::fromInt(500).toDb(), Money::fromInt(100).toDb(),
                Money::fromInt(1000).toDb()});
        // FreeBL 0 marks these 200 massages as paid items. cardSettle reads the flag back to
        // decide whether a massage counts as an item or as a gift item.
        d.exec(QStringLiteral("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, RemainNum) "
                              "VALUES (?, '保健', ?, 0, 200, ?, 200)"),
               {card, Massage, MassagePrice.toDb()});
    }
    // Points for money, gift money and a massage as a gift.
    d.exec(QStringLiteral("INSERT INTO Card_JFExchange_Template (Tno, TemplateName, UseJiFen, GainMoney, GainGiftMoney, "
                          "ApplyCardType, UserCode, ModiTime) VALUES (1, '50积分换5.5元', ?, ?, ?, ',01,', 'sys', GETDATE())"),
           {Money::fromInt(50).toDb(), Money::parse(QStringLiteral("5.5")).toDb(),
            Money::parse(QStringLiteral("1.1")).toDb()});
    // lastInsertId ties this line to the template inserted just above, so no other insert may come
    // between the two statements.
    d.exec(QStringLiteral("INSERT INTO Card_JFExchange_Template_Prices (SourceID, PriceType, PriceID, FreeBL, ItemNum, "
                          "ItemMoney, AccountMoney, UserCode, ModiTime) VALUES (?, '保健', ?, 1, 1, ?, 0, 'sys', GETDATE())"),
           {d.lastInsertId(), Massage, MassagePrice.toDb()});
    // The opening values the books start from.
    d.exec(QStringLiteral("CREATE TABLE Load_Cards (CardNo VARCHAR(20) NOT NULL, RemainNum NUMERIC(19,4) NOT NULL, "
                          "GiftMoney NUMERIC(19,4) NOT NULL, JiFen NUMERIC(19,4) NOT NULL)"));
    // The copies must be taken after the cards and their items are in and before an operation
    // runs, or they would not hold the opening values. A card or item kind added later has to be
    // inserted above this point.
    d.exec(QStringLiteral("INSERT INTO Load_Cards SELECT CardNo, RemainNum, GiftMoney, JiFen FROM Cards"));
    d.exec(QStringLiteral("CREATE TABLE Load_Items (ItemID INTEGER NOT NULL, RemainNum NUMERIC(19,4) NOT NULL)"));
    d.exec(QStringLiteral("INSERT INTO Load_Items SELECT ID, RemainNum FROM Card_Item_Prices"));
}

// Creates what the workstations share. The generator is used just for the amounts of the open
// charges, so the rest of the venue does not depend on the seed.
void prepareShared(db::Database& d, QRandomGenerator& rng)
{
    // The codes are plain ASCII, but the names are UTF-8 text, hence the two different conversions
    // below. Code 10 has to stay the same as CardPayCode, which topUp passes on when another card
    // pays.
    const char* methods[][2] = {{"10", "贵宾卡付款"}, {"11", "贵宾卡赠送金额"}, {"12", "贵宾卡划卡项目"}, {"13", "贵宾卡赠送项目"}};
    for (const auto& m : methods) loadkit::ensurePayMent(d, QString::fromLatin1(m[0]), QString::fromUtf8(m[1]));
    // Role 1 is the one freeCashier gives to the cashiers it adds during a run, so it has to exist
    // before the first operation.
    venue::addRole(d, 1, QStringLiteral("收银"), true, true);
    venue::PriceDef p;
    p.id = Goods, p.name = QStringLiteral("可乐"), p.type = QStringLiteral("饮品"), p.price = Money::fromInt(10);
    venue::addPrice(d, p);
    p.id = Massage, p.name = QStringLiteral("足疗"), p.type = QStringLiteral("足疗"), p.price = MassagePrice;
    venue::addPrice(d, p);
    addCards(d);
    // With just two deposit tags, takings and refunds from different workstations often meet on
    // the same tag.
    for (const QString& tag : DepositTags) {
        venue::addHandKey(d, tag, QStringLiteral("01"));
        venue::issueHandTag(d, tag);
    }
    for (int n = 0; n < SettleTags; ++n) {
        venue::addHandKey(d, settleTag(n), QStringLiteral("01"));
        venue::issueHandTag(d, settleTag(n));
    }
    // The Workstation constructor finds the contract again by the number C001, so the two places
    // have to agree.
    d.exec(QStringLiteral("INSERT INTO Contracts (ContractNo, ContractName, ContractDate, StartDate, EndDate) "
                          "VALUES ('C001', ?, '2024-01-01 00:00:00', '2024-01-01 00:00:00', '2099-12-31 00:00:00')"),
           {Company});
    // Read at once, before the charges are inserted, because each of those inserts produces a new
    // ID.
    const qint64 company = d.lastInsertId();
    // Twelve charges, AR001 to AR012, are all there is to collect. Once they are taken, collect is
    // idle until a reversal opens some again.
    for (int n = 1; n <= 12; ++n)
        d.exec(QStringLiteral("INSERT INTO Contract_ARList (ContractID, BillID, BillCode, BillRemark, ARMoney, ARUser, "
                              "ARTime) VALUES (?, 0, ?, '', ?, ?, GETDATE())"),
               {company, QStringLiteral("AR%1").arg(n, 3, 10, QLatin1Char('0')),
                Money::fromUnits(qint64(rng.bounded(1000, 30000)) * 100).toDb(), QStringLiteral("sys")});
    d.exec(QStringLiteral("INSERT INTO CouponTypes (TypeID, TypeCode, TypeName, SellPrice, ValueMoney, ValidMonth, ValidType) "
                          "VALUES (1, '01', '代金券', ?, 20, 0, 0)"),
           {CouponPrice.toDb()});
    // Coupons 9001 to 9012. Like the charges they run out, and couponSale is idle while none is
    // free.
    for (int n = 1; n <= 12; ++n)
        d.exec(QStringLiteral("INSERT INTO Coupons (CouponNo, CouponType) VALUES (?, 1)"),
               {QStringLiteral("90%1").arg(n, 2, 10, QLatin1Char('0'))});
}

// ---- the operations ------------------------------------------------------

struct Outcome {
    // Refused is an orderly no, such as a changed balance; Failed is an error that counts against
    // the run; Idle means there was nothing to work on, for instance no record to reverse.
    enum Kind { Done, Refused, Failed, Idle } kind = Done;
    QString text; // the refusal's message or the failure's reason
    static Outcome done() { return {}; }
    static Outcome idle() { return {Idle, {}}; }
    static Outcome refused(const QString& t) { return {Refused, t}; }
    static Outcome failed(const QString& t) { return {Failed, t}; }
    // A written routine's reason: refused when it is one of the messages of
    // a change by another workstation, else a database error.
    static Outcome of(bool ok, const QString& reason, const QStringList& refusals)
    {
        // The comparison is by the full message text. A reason that is missing from the caller's
        // list is counted as failed, so a new refusal message in a routine has to be added to that
        // list as well.
        if (ok) return done();
        return refusals.contains(reason) ? refused(reason) : failed(reason);
    }
};

// The last box the operation showed: the message its refusal ended with.
Outcome refusedByBox(const QString& fallback)
{
    // Taking the boxes also clears them, and run clears them before each operation, so the last
    // one here belongs to the operation under way. The fallback is used when no box was shown.
    const QStringList shown = loadkit::QuietBoxes::takeShown();
    return Outcome::refused(shown.isEmpty() ? fallback : shown.last());
}

// One simulated cash desk, used by a single thread. It keeps a reference to the connection, which
// has to outlive it. time_, today_ and cashier_ are set anew by run for each operation, and the
// operation methods rely on them, so they are to be called through run.
class Workstation {
public:
    Workstation(db::Database& d, const QString& name, int number, quint32 seed)
        : d_(d), name_(name), number_(number), rng_(seed)
    {
        company_ = d_.scalar(QStringLiteral("SELECT ID FROM Contracts WHERE ContractNo = 'C001'")).toLongLong();
    }

    // The order matters. The server's time is read first because freeCashier compares it with each
    // cashier's last second. runAs may hand the operation to another cashier through ownRecord, so
    // the second is booked afterwards, for whoever cashier_ names by then.
    Outcome run(Kind k)
    {
        time_ = loadkit::serverTime(d_);
        today_ = QDate::fromString(time_.left(10), QStringLiteral("yyyy-MM-dd"));
        // Drops boxes left over from an earlier operation, so that refusedByBox cannot report an
        // old message.
        loadkit::QuietBoxes::takeShown();
        cashier_ = freeCashier();
        const Outcome o = runAs(k);
        lastSecond_[cashier_] = time_;
        return o;
    }

private:
    // The cashiers of this workstation take turns, each at a cashier's pace:
    // none does two operations within one second of the server's clock (the
    // records link a reversal to its operation by cashier and second). A
    // cashier who has worked this second hands over to one who has not, and a
    // new one joins whenever fewer than half are free, so that a reversal or a
    // cancellation, which only the record's own cashier may do, mostly finds
    // that cashier free.
    QString freeCashier()
    {
        // More than half of the pool must be free, or a cashier is added. An empty pool gives 0 >
        // 0, so the first call creates number 1. With one of two free, 2 > 2 is false and a third
        // joins; with two of three free, 4 > 3 holds and one of them is picked.
        QStringList free;
        for (const QString& c : std::as_const(pool_))
            if (lastSecond_.value(c) != time_) free << c;
        if (free.size() * 2 > pool_.size()) return pick(free);
        const QString c = QStringLiteral("%1.%2").arg(name_).arg(pool_.size() + 1);
        // The pool starts empty in each run while the users stay in the database. A second run
        // with the same prefix thus meets codes that already exist, and adds the user just when
        // the code is new.
        if (d_.scalar(QStringLiteral("SELECT COUNT(*) FROM Users WHERE UserCode = ?"), {c}).toLongLong() == 0)
            venue::addUser(d_, c, QStringLiteral("1234"), QStringLiteral("收银员 ") + c, 1);
        pool_ << c;
        return c;
    }
    // One of this workstation's records (the statement gives ID and U, the
    // cashier, for a LIKE pattern) whose cashier is free; that cashier takes
    // over. 0 when there is none.
    qint64 ownRecord(const QString& sql)
    {
        // The dot in the pattern keeps the workstations apart: "A-1.%" matches A-1.2 but not
        // A-10.2.
        QList<QPair<qint64, QString>> free;
        for (const db::Row& r : d_.query(sql, {name_ + QStringLiteral(".%")})) {
            const QString u = r.text(QStringLiteral("U"));
            // A record of an earlier run can belong to a cashier who has not yet joined this run's
            // pool; it is passed over until that code is back in the pool.
            if (pool_.contains(u) && lastSecond_.value(u) != time_) free << qMakePair(r.toInt(QStringLiteral("ID")), u);
        }
        if (free.isEmpty()) return 0;
        const auto& [id, u] = free.at(int(rng_.bounded(qsizetype(free.size()))));
        // From here on the operation runs under the record's cashier. Callers must therefore call
        // ownRecord before they use cashier_, and the cashier chosen by run stays free for this
        // second.
        cashier_ = u;
        return id;
    }

    Outcome runAs(Kind k)
    {
        switch (k) {
        case Kind::TopUp: return topUp();
        case Kind::TopUpReversal: return topUpReversal();
        case Kind::Transfer: return transfer();
        case Kind::Exchange: return exchange();
        case Kind::ExchangeCancel: return exchangeCancel();
        case Kind::CardSettle: return cardSettle();
        case Kind::DepositTake: return depositTake();
        case Kind::DepositRefund: return depositRefund();
        case Kind::Collect: return collect();
        case Kind::CollectReversal: return collectReversal();
        case Kind::CouponSale: return couponSale();
        case Kind::CouponReversal: return couponReversal();
        }
        return Outcome::idle();
    }

    // An amount with cents in [lo, hi).
    Money cents(int lo, int hi) { return Money::fromUnits(qint64(rng_.bounded(lo, hi)) * 100); }
    QString card() { return Cards.at(int(rng_.bounded(qsizetype(Cards.size())))); }
    template <typename T> const T& pick(const QList<T>& l) { return l.at(int(rng_.bounded(qsizetype(l.size())))); }

    Outcome topUp()
    {
        using namespace cardservice;
        const QString c = card();
        // About one top-up in three is paid from another card, with a smaller upper limit on the
        // amount.
        const bool byCard = rng_.bounded(3) == 0;
        const Money amount = byCard ? cents(1, 5000) : cents(1, 20000);
        // The balances as a form would show them when the card is read. No transaction spans this
        // query and RunTopUp, so another workstation may change the card in between; that is the
        // situation the load is meant to produce.
        const db::RecordSet rs = d_.query(
            QStringLiteral("SELECT RemainNum, GiftMoney, JiFen, CardType FROM Cards WHERE CardNo = ?"), {c});
        TopUpValues v;
        v.panel.mode = PayPanelMode::TopUp;
        v.panel.caption = QStringLiteral("贵宾卡充值");
        v.panel.cashier = cashier_;
        v.panel.computerName = name_;
        v.panel.amountMode = true;
        v.panel.payMentCode = Cash;
        v.panel.received = amount;
        if (byCard) {
            // Drawn again until it differs from the credited card, so a card never pays for its
            // own top-up.
            QString payer = card();
            while (payer == c) payer = card();
            v.panel.payByCard = true;
            v.panel.payingCardNo = payer;
            v.checked.cardPayCode = CardPayCode;
        }
        v.cardText = v.creditCardNo = c;
        v.cardTypeName = CardTypeName;
        v.remainNum = rs.first().money(QStringLiteral("RemainNum"));
        v.giftMoney = rs.first().money(QStringLiteral("GiftMoney"));
        v.jiFen = rs.first().money(QStringLiteral("JiFen"));
        v.cardType = rs.first().text(QStringLiteral("CardType"));
        v.received = v.money = amount;
        v.gift = rng_.bounded(2) ? cents(0, 2000) : Money(); // the typed gift money
        v.time = time_;
        const TopUpResult r = RunTopUp(d_, v);
        return Outcome::of(r.done, r.reason,
                           {PayingCardShortReason, CreditedCardGoneReason, MobileOrderTakenReason, CardItemGoneReason});
    }

    Outcome topUpReversal()
    {
        using namespace cardservice;
        // Takes the cashier over from the record, which is why the list below, loaded for
        // cashier_, can contain it.
        const qint64 id = ownRecord(QStringLiteral("SELECT ID, UserCode AS U FROM Card_ACList WHERE OptType = '充值' "
                                                   "AND Cancel_Time IS NULL AND UserCode LIKE ?"));
        if (id == 0) return Outcome::idle();
        // The record as the cashier's list shows it.
        std::optional<ReversalRecord> listed;
        // The list is limited by the reversal hours, so an older top-up may be missing from it.
        // That counts as idle, not as a refusal.
        for (const db::Row& r : LoadReversalRecords(d_, cashier_, ReversalHours(d_)))
            if (r.toInt(QStringLiteral("ID")) == id) listed = ReversalRecord::fromRow(r);
        if (!listed) return Outcome::idle();
        try {
            // A refusal can arrive in two ways: an empty plan, with its reason in the last box
            // shown, or a ReversalRefused exception from reading or writing.
            const std::optional<ReversalPlan> plan = ReadReversal(d_, *listed, [] { return true; });
            if (!plan) return refusedByBox(QStringLiteral("(declined)"));
            WriteReversal(d_, *plan, cashier_, QString(), time_);
            return Outcome::done();
        } catch (const ReversalRefused& e) {
            return Outcome::refused(e.message());
        }
    }

    Outcome transfer()
    {
        using namespace cardservice;
        const QString source = card();
        QString target = card();
        while (target == source) target = card();
        VirementAmounts a;
        // Money is always asked for, gift money in about half the transfers, and points from 0 to
        // 19. The amounts are drawn without looking at the source card, so a transfer may ask for
        // more than it holds.
        a.money = cents(1, 3000);
        a.gift = rng_.bounded(2) ? cents(0, 500) : Money();
        a.points = Money::fromInt(int(rng_.bounded(0, 20)));
        // Checks the source before the target and stops at the first refusal. The write comes
        // after these checks and can still refuse by exception, for example when the card has
        // changed meanwhile.
        for (const auto& [cardNo, side] : {std::pair{source, VirementSide::Source}, std::pair{target, VirementSide::Target}})
            if (const std::optional<VirementRefusal> no = CheckVirementCard(d_, cardNo, side, a, today_))
                return Outcome::refused(no->text);
        try {
            WriteVirement(d_, source, target, a, cashier_, QString(), time_, today_);
            return Outcome::done();
        } catch (const VirementRefused& e) {
            return Outcome::refused(e.refusal().text);
        }
    }

    Outcome exchange()
    {
        using namespace cardservice;
        JFExchangeRequest r;
        r.cardNo = card();
        // The ID was given out by the database when the venue was prepared, so it is looked up and
        // not assumed. The name below repeats the text stored with that template.
        r.templateId = d_.scalar(QStringLiteral("SELECT MIN(ID) FROM Card_JFExchange_Template")).toLongLong();
        r.templateName = QStringLiteral("50积分换5.5元");
        r.count = 1;
        r.userCode = cashier_;
        r.time = time_;
        r.today = today_;
        r.pcName = name_;
        try {
            WriteJFExchange(d_, r);
            return Outcome::done();
        } catch (const JFExchangeRefused& e) {
            return Outcome::refused(e.text());
        }
    }

    Outcome exchangeCancel()
    {
        // Both columns have to be null, which leaves out exchanges already cancelled and rows that
        // refer to a source record.
        const qint64 id = ownRecord(QStringLiteral("SELECT ID, UserCode AS U FROM Card_JFExchangeList WHERE CancelTime IS NULL "
                                                   "AND CancelSourceID IS NULL AND UserCode LIKE ?"));
        if (id == 0) return Outcome::idle();
        try {
            cardservice::CancelJFExchange(d_, id, cashier_, QString(), time_);
            return Outcome::done();
        } catch (const cardservice::JFExchangeRefused& e) {
            return Outcome::refused(e.text());
        }
    }

    // A massage paid with one of the card's items, a drink paid by the
    // card's money and gift money and the rest in cash.
    Outcome cardSettle()
    {
        // Works in four steps: read the card and pick an item with at least one use left, put two
        // order lines on the tag, attach the item to the massage line, then settle. If the bill is
        // not settled, the lines are taken away again.
        const QString c = card();
        const db::RecordSet items = d_.query(
            QStringLiteral("SELECT ID, FreeBL FROM Card_Item_Prices WHERE CardNo = ? AND RemainNum >= 1 ORDER BY ID"), {c});
        if (items.isEmpty()) return Outcome::idle();
        const db::Row& item = items.at(int(rng_.bounded(qsizetype(items.size()))));
        // The flag picks one field of each pair below, so the massage price goes to the gift item
        // or the paid item in both the request and the card's payment, never to one of each.
        const bool giftItem = item.toBool(QStringLiteral("FreeBL"));
        const db::Row cardRow = d_.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen, LockMoney FROM Cards "
                                                        "WHERE CardNo = ?"),
                                         {c})
                                    .first();
        const QString tag = settleTag(number_);
        const Money drink = cents(500, 8000);
        QList<qint64> orders;
        {
            // The order station's lines and the item chosen for the massage,
            // as the checkout leaves them for this workstation.
            db::Transaction tx(d_);
            // Item uses are kept per cashier and computer. Clearing them first keeps a leftover
            // from an earlier bill out of this one.
            d_.exec(QStringLiteral("DELETE FROM Card_Item_RecvTemp WHERE UserCode = ? AND Computer_Name = ?"),
                    {cashier_, name_});
            // The massage is added first, and the item use below relies on it when it takes
            // orders.first().
            orders << loadkit::addWorkingLine(d_, name_, tag, Massage, MassagePrice).orderId
                   << loadkit::addWorkingLine(d_, name_, tag, Goods, drink).orderId;
            tx.commit();
        }
        cards::NewItemUse use;
        use.orderId = orders.first();
        use.cardItemId = item.toInt(QStringLiteral("ID"));
        use.usePriceId = Massage;
        use.gift = giftItem;
        use.useMoney = MassagePrice;
        use.useItemNum = Money::fromInt(1);
        cards::WriteItemUse(d_, {cashier_, name_, c}, use);

        settlement::SettleRequest r;
        r.orderIds = orders;
        r.itemCount = Money::fromInt(2);
        r.shouldMoney = r.recvMoney = MassagePrice + drink;
        r.cashier = cashier_;
        r.computerName = name_;
        r.acDepart = QStringLiteral("前台");
        r.caption = QStringLiteral("结帐");
        r.guestNum = 1;
        r.payMentCode = Cash;
        r.autoReturnHand = false;
        r.cardNo = c;
        r.cardTypeName = CardTypeName;
        (giftItem ? r.cardGiftItemMoney : r.cardItemMoney) = MassagePrice;
        // A share of 0 to 79 percent, cut down to a multiple of 100 units. A drink of 123,400
        // units at 37 percent gives 45,658, cut to 45,600.
        r.cardMoney = Money::fromUnits(drink.units() * qint64(rng_.bounded(0, 80)) / 100 / 100 * 100);
        // A quarter of what is left, cut down the same way: 77,800 / 4 is 19,450, cut to 19,400.
        // Cash covers the remaining 58,400, so the parts add up to the drink's price without a
        // rounding loss.
        r.cardGiftMoney = rng_.bounded(2) ? Money::fromUnits((drink - r.cardMoney).units() / 4 / 100 * 100) : Money();
        r.billPoints = Money::fromInt(int(rng_.bounded(0, 40)));
        settlement::CardPay pay;
        pay.cardNo = c;
        // These are the balances read before the bill was built. They may be out of date by the
        // time SettleBill runs, and CardBalanceReason is among the answers counted as a refusal.
        pay.remainNum = cardRow.money(QStringLiteral("RemainNum"));
        pay.giftMoney = cardRow.money(QStringLiteral("GiftMoney"));
        pay.jiFen = cardRow.money(QStringLiteral("JiFen"));
        pay.lockMoney = cardRow.money(QStringLiteral("LockMoney"));
        pay.useMoney = r.cardMoney;
        pay.useGiftMoney = r.cardGiftMoney;
        (giftItem ? pay.freePriceMoney : pay.cardPriceMoney) = MassagePrice;
        pay.items << settlement::CardItemSlot{use.cardItemId, Massage, giftItem, Money::fromInt(1)};
        r.cards = {pay};
        // Comes last because it is worked out from the request; the card amounts have to be in
        // place before the call.
        r.received = settlement::MethodPayMoney(r);
        const settlement::SettleResult res = settlement::SettleBill(d_, r);
        if (!res.settled) {
            // The bill the cashier gave up on goes back to the order station.
            db::Transaction tx(d_);
            for (qint64 id : orders) {
                d_.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID = ?"), {id});
                // An order that carries another BillID than -1 is left alone, so the clean-up
                // cannot remove a line that already belongs to a bill.
                d_.exec(QStringLiteral("DELETE FROM Center_Orders WHERE OrderID = ? AND BillID = -1"), {id});
            }
            d_.exec(QStringLiteral("DELETE FROM Card_Item_RecvTemp WHERE UserCode = ? AND Computer_Name = ?"),
                    {cashier_, name_});
            tx.commit();
        }
        using namespace settlement;
        // The reasons come from the settlement namespace, opened inside this function alone.
        // handtags has a DepositChangedReason of its own, so opening both in one scope would make
        // the name ambiguous.
        return Outcome::of(res.settled, res.reason,
                           {LinesGoneReason, DepositChangedReason, TipsChangedReason, CardBalanceReason,
                            CardItemGoneReason, VoucherTakenReason, MobilePayTakenReason, CouponTakenReason});
    }

    const QStringList& depositRefusals()
    {
        // Built once by the first caller and then read by all workstation threads; the language
        // guards the initialisation, and the list is const. The literal texts must match the
        // routines' messages character for character, or a refusal would be counted as failed.
        static const QStringList r{handtags::DepositChangedReason, QStringLiteral("该手牌不存在或已被暂停使用！"),
                                   QStringLiteral("退款金额已超出该手牌的剩余押金金额，不可以操作！")};
        return r;
    }

    Outcome depositTake()
    {
        using namespace handtags;
        TakingForm f;
        f.typedTag = pick(DepositTags);
        f.amountText = cents(10, 10000).toString();
        f.payMentCode = Cash;
        f.methodText = Cash + QStringLiteral(" 现金");
        f.cashier = cashier_;
        f.computerName = name_;
        // The check asks its questions through the callbacks, which answer at once in place of a
        // cashier. An empty plan means it refused, and the message is in the last box.
        const TakingCheck c = CheckDepositTaking(d_, f, {[] { return true; }, [] { return QString(); }});
        if (!c.plan) return refusedByBox(QStringLiteral("(refused)"));
        const DepositWriteResult w = WriteDepositTaking(d_, *c.plan, time_);
        return Outcome::of(w.ok, w.reason, depositRefusals());
    }

    Outcome depositRefund()
    {
        using namespace handtags;
        const QString tag = pick(DepositTags);
        const Money open = OpenTotal(LoadOpenDeposits(d_, tag, true));
        // Without an open deposit there is nothing to pay back. Another workstation may still
        // refund the same tag between this reading and the write.
        if (!(open > Money())) return Outcome::idle();
        // The whole of it, or a part with cents.
        const Money amount = rng_.bounded(2) ? open : Money::fromUnits(std::max<qint64>(100, open.units() / 100 * qint64(rng_.bounded(1, 100)) / 100 * 100));
        RefundForm f;
        f.typedTag = tag;
        // A refund is entered as a negative amount, unlike a taking.
        f.amountText = (Money() - amount).toString();
        f.payMentCode = Cash;
        f.methodText = Cash + QStringLiteral(" 现金");
        f.cashier = cashier_;
        f.computerName = name_;
        const RefundCheck c = CheckDepositRefund(d_, f, [] { return true; });
        if (!c.plan) return refusedByBox(QStringLiteral("(refused)"));
        const DepositWriteResult w = WriteDepositRefund(d_, *c.plan, time_);
        return Outcome::of(w.ok, w.reason, depositRefusals());
    }

    // One or two open charges, part of them by card, the rest in cash.
    Outcome collect()
    {
        using namespace accounts;
        CollectionForm f;
        f.contractId = company_;
        f.contractName = Company;
        f.charges = LoadARList(d_, company_);
        if (f.charges.isEmpty()) return Outcome::idle();
        // One or two charges, but no more than are open.
        const int n = std::min(int(f.charges.size()), 1 + int(rng_.bounded(2)));
        QList<int> order;
        for (int i = 0; i < f.charges.size(); ++i) order << i;
        for (int i = 0; i < n; ++i) {
            // Each round swaps a random remaining entry into place i. With three charges, round 0
            // draws from places 0 to 2 and round 1 from 1 to 2, so the same charge cannot be
            // ticked twice.
            std::swap(order[i], order[i + int(rng_.bounded(qsizetype(order.size() - i)))]);
            f.charges[order[i]].ticked = true;
        }
        const Money total = TickedTotal(f.charges);
        Money fromBalance, fromGift;
        if (rng_.bounded(2)) {
            f.cardNo = card();
            // Up to 59 percent from the balance, then perhaps a fifth of the rest from gift money.
            // For 1,000,000 units at 33 percent that is 330,000 and 134,000, which leaves 536,000
            // in cash.
            fromBalance = Money::fromUnits(total.units() * qint64(rng_.bounded(0, 60)) / 100 / 100 * 100);
            fromGift = rng_.bounded(2) ? Money::fromUnits((total - fromBalance).units() / 5 / 100 * 100) : Money();
            f.cardPayText[0] = fromBalance.toString();
            f.cardPayText[1] = fromGift.toString();
        }
        f.cashier = cashier_;
        f.computerName = name_;
        const Money cash = total - fromBalance - fromGift;
        {
            db::Transaction tx(d_);
            // The cash split is stored per cashier and computer. Old rows are deleted in the same
            // transaction that inserts the new one, so a split never adds up with a previous
            // collection's.
            d_.exec(QStringLiteral("DELETE FROM Recv_Temp_MultiPC WHERE UserCode = ? AND Computer_Name = ?"), {cashier_, name_});
            d_.exec(QStringLiteral("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, "
                                   "LockBL, UserCode, Computer_Name) VALUES (?, 1, ?, ?, 0, ?, ?)"),
                    {Cash, cash.toDb(), cash.toDb(), cashier_, name_});
            tx.commit();
        }
        CollectionDialogs dialogs;
        dialogs.checkData = [] { return true; };
        // Has to return the amount stored in the row above; both come from the same variable.
        dialogs.splitTotal = [cash] { return cash; };
        dialogs.affirm = [] { return QString(); };
        const std::optional<CollectionPlan> plan = CheckCollection(d_, f, dialogs, today_);
        if (!plan) return refusedByBox(QStringLiteral("(refused)"));
        const CollectionResult r = WriteCollection(d_, *plan, time_, today_);
        if (r.ok) return Outcome::done();
        // The changed flag separates a refusal from a database error, so no list of messages is
        // needed here.
        return r.changed ? Outcome::refused(r.reason) : Outcome::failed(r.reason);
    }

    Outcome collectReversal()
    {
        // The cashier is in RecvUser in this table; the alias U is what ownRecord reads.
        const qint64 id = ownRecord(QStringLiteral("SELECT ID, RecvUser AS U FROM Contract_ARRecv WHERE CancelTime IS NULL "
                                                   "AND RecvUser LIKE ?"));
        if (id == 0) return Outcome::idle();
        accounts::ListedCollection l;
        l.id = id;
        l.contractName = Company;
        // The time is taken from the stored record, since the listed entry has to describe the
        // collection as it was booked and not the moment of its reversal.
        l.recvTime = loadkit::formatTime(d_.scalar(QStringLiteral("SELECT RecvTime FROM Contract_ARRecv WHERE ID = ?"), {id}));
        const accounts::ReversalWrite w = accounts::WriteReversal(d_, l, cashier_, time_, QString());
        switch (w.outcome) {
        case accounts::ReversalOutcome::Reversed: return Outcome::done();
        case accounts::ReversalOutcome::Gone: return Outcome::refused(accounts::AlreadyReversedText);
        default: return Outcome::failed(w.reason);
        }
    }

    Outcome couponSale()
    {
        QStringList free;
        // Nothing reserves these coupons, so two workstations can choose the same numbers and one
        // of them may be turned down by SellCoupons.
        for (const db::Row& r : d_.query(QStringLiteral("SELECT CouponNo FROM Coupons WHERE SellID IS NULL AND "
                                                        "RecvTime IS NULL AND CancelTime IS NULL ORDER BY CouponNo")))
            free << r.text(QStringLiteral("CouponNo"));
        if (free.isEmpty()) return Outcome::idle();
        const int first = int(rng_.bounded(qsizetype(free.size())));
        coupons::SaleRequest s;
        // One to three neighbouring numbers, fewer at the end of the list: starting at the last
        // free coupon gives one, even if three were drawn. The amount is therefore worked out from
        // the numbers taken, 36.90 for three.
        s.numbers = free.mid(first, 1 + int(rng_.bounded(3)));
        s.amount = CouponPrice * qint64(s.numbers.size());
        s.payMentCode = Cash;
        s.cashier = cashier_;
        s.computer = name_;
        s.saleTime = time_;
        const coupons::SaleResult r = coupons::SellCoupons(d_, s);
        if (r.done) return Outcome::done();
        return r.failed ? Outcome::failed(r.message) : Outcome::refused(r.message);
    }

    Outcome couponReversal()
    {
        const qint64 id = ownRecord(QStringLiteral("SELECT ID, SellUser AS U FROM Coupon_Sell WHERE CancelTime IS NULL "
                                                   "AND CancelSourceID IS NULL AND SellUser LIKE ?"));
        if (id == 0) return Outcome::idle();
        const coupons::ReversalWrite w = coupons::WriteCouponReversal(d_, id, cashier_, time_, QString());
        switch (w.outcome) {
        case coupons::ReversalOutcome::Reversed: return Outcome::done();
        case coupons::ReversalOutcome::Failed: return Outcome::failed(w.message);
        // Another workstation cannot hold this record's cashier, but the sale may still be gone by
        // the time of the write; that is a refusal, as is any outcome not named here.
        case coupons::ReversalOutcome::Gone: return Outcome::refused(coupons::SaleReversedText);
        default: return Outcome::refused(w.message);
        }
    }

    db::Database& d_;
    QString name_;
    QString cashier_;                  // who does the operation under way
    QStringList pool_;                 // the workstation's cashiers
    QHash<QString, QString> lastSecond_; // a cashier's last operation's time
    // Counted from 0; it selects the tag that cardSettle uses.
    int number_;
    QRandomGenerator rng_;
    qint64 company_ = 0;
    // Read once per operation and passed to the routines that write, so the records carry the same
    // second that lastSecond_ keeps for the cashier.
    QString time_;
    QDate today_;
};

} // namespace

QString kindName(Kind k)
{
    // Indexed by the enumerator's value, so the names have to stay in the order of Kind, and a new
    // kind needs a name at its own place.
    static const char* names[KindCount] = {"top-up",         "top-up reversal", "card transfer",     "points exchange",
                                           "exchange cancel", "card settlement", "deposit taking",    "deposit refund",
                                           "collection",      "collection reversal", "coupon sale",   "coupon reversal"};
    return QString::fromLatin1(names[int(k)]);
}

void prepareVenue(db::Database& d)
{
    loadkit::prepareBase(d);
    // The fixed seed gives the twelve charges the same amounts in each venue prepared.
    QRandomGenerator rng(38);
    db::Transaction tx(d);
    prepareShared(d, rng);
    tx.commit();
}

// Load_Cards is created by addCards as part of the preparation, so its presence tells a prepared
// database from another one.
bool isVenue(db::Database& d) { return d.tableExists(QStringLiteral("Load_Cards")); }

// Adds up the operations that ended as failed. Refusals are left out, and so are the stations that
// stopped, which are listed in faults.
int RunReport::failed() const
{
    int n = 0;
    for (const KindFigures& k : kinds) n += k.failed;
    return n;
}

RunReport runOperations(const db::ConnectionInfo& info, const RunOptions& o)
{
    RunReport report;
    // Zero or a negative number still runs one workstation.
    const int n = std::max(1, o.workstations);
    loadkit::QuietBoxes quiet;
    QMutex lock;
    // The start gate. Stations count themselves in and wait until all n have done so, so that they
    // begin working together however long each connection took to open.
    std::atomic<int> ready{0};
    QElapsedTimer clock;
    // The lambda refers to the locals of this function, which is sound because all threads are
    // joined before it returns.
    auto station = [&](int w) {
        const QString name = QStringLiteral("%1-%2").arg(o.prefix).arg(w + 1);
        // Filled without a lock while the station works and merged once at the end, so counting
        // does not slow the stations or put them in step.
        RunReport mine;
        bool counted = false;
        try {
            auto d = db::Database::open(info);
            Workstation ws(*d, name, w, o.seed * 1000003u + quint32(w));
            // The kinds come from a generator separate from the workstation's own. How many
            // numbers an operation draws depends on what it finds in the database, so with one
            // generator the sequence of kinds would change too; this way it repeats for the same
            // seed and station.
            QRandomGenerator choose(o.seed * 7919u + quint32(w));
            // Set just before the station counts itself in, so that the handler below adds to the
            // gate only for a station that failed earlier. Counting one twice would open the gate
            // too soon.
            counted = true;
            if (++ready == n && o.started) o.started();
            while (ready.load() < n) std::this_thread::yield();
            for (int i = 0; i < o.operations; ++i) {
                const Kind k = Kind(choose.bounded(KindCount));
                KindFigures& f = mine.kinds[int(k)];
                QElapsedTimer t;
                // Covers the whole run call, with the time query and the choice of cashier, and
                // refused, idle and failed operations are timed as well.
                t.start();
                Outcome out;
                try {
                    out = ws.run(k);
                } catch (const db::DbError& e) {
                    // A database error ends one operation; the station goes on with the next.
                    // Another exception reaches the outer handler and ends the station, but the
                    // figures it has gathered are still merged.
                    out = Outcome::failed(e.reason());
                }
                f.slowestNs = std::max(f.slowestNs, t.nsecsElapsed());
                ++mine.operations;
                switch (out.kind) {
                case Outcome::Done: ++f.done; break;
                case Outcome::Idle: ++f.idle; break;
                case Outcome::Refused:
                    ++f.refused;
                    ++f.refusals[out.text];
                    break;
                case Outcome::Failed:
                    ++f.failed;
                    // The engine's text on one line, as far as it says what happened.
                    if (f.failures.size() < 3)
                        f.failures << QStringLiteral("%1: %2").arg(name, out.text.simplified().left(160));
                    break;
                }
            }
        } catch (const std::exception& e) {
            if (!counted) ++ready; // the others do not wait for it
            mine.faults << QStringLiteral("%1 stopped: %2").arg(name, QString::fromUtf8(e.what()));
        }
        // Taken after the work is finished and held to the end of the lambda; report is written by
        // one station at a time.
        QMutexLocker l(&lock);
        for (int k = 0; k < KindCount; ++k) {
            KindFigures& to = report.kinds[k];
            const KindFigures& from = mine.kinds.at(k);
            to.done += from.done;
            to.refused += from.refused;
            to.failed += from.failed;
            to.idle += from.idle;
            to.slowestNs = std::max(to.slowestNs, from.slowestNs);
            for (auto it = from.refusals.cbegin(); it != from.refusals.cend(); ++it) to.refusals[it.key()] += it.value();
            // The limit of three applies again over all stations, so whose samples are kept
            // depends on who finishes first.
            for (const QString& why : from.failures)
                if (to.failures.size() < 3) to.failures << why;
        }
        report.operations += mine.operations;
        report.faults << mine.faults;
    };
    // Started before the threads, so the reported seconds include opening the connections and
    // waiting at the gate.
    clock.start();
    std::vector<std::thread> threads;
    for (int w = 0; w < n; ++w) threads.emplace_back(station, w);
    for (std::thread& t : threads) t.join();
    report.seconds = double(clock.nsecsElapsed()) / 1e9;
    return report;
}

QString describe(const RunReport& r)
{
    QString s = QStringLiteral("%1 operations in %2 s (%3 operations/s), %4 failed with a database error\n")
                    .arg(r.operations)
                    .arg(r.seconds, 0, 'f', 2)
                    .arg(r.seconds > 0 ? r.operations / r.seconds : 0.0, 0, 'f', 1)
                    .arg(r.failed());
    // A negative width aligns to the left and a positive one to the right. The widths here and in
    // the rows below have to stay the same for the columns to line up.
    s += QStringLiteral("  %1 %2 %3 %4 %5 %6\n")
             .arg(QStringLiteral("kind"), -20)
             .arg(QStringLiteral("done"), 6)
             .arg(QStringLiteral("refused"), 8)
             .arg(QStringLiteral("failed"), 7)
             .arg(QStringLiteral("idle"), 6)
             .arg(QStringLiteral("slowest ms"), 11);
    for (int k = 0; k < KindCount; ++k) {
        const KindFigures& f = r.kinds.at(k);
        s += QStringLiteral("  %1 %2 %3 %4 %5 %6\n")
                 .arg(kindName(Kind(k)), -20)
                 .arg(f.done, 6)
                 .arg(f.refused, 8)
                 .arg(f.failed, 7)
                 .arg(f.idle, 6)
                 .arg(double(f.slowestNs) / 1e6, 11, 'f', 1);
    }
    // A second pass, so that the messages follow the whole table and do not break it up.
    for (int k = 0; k < KindCount; ++k) {
        const KindFigures& f = r.kinds.at(k);
        for (auto it = f.refusals.cbegin(); it != f.refusals.cend(); ++it)
            s += QStringLiteral("  refused %1 x%2: %3\n").arg(kindName(Kind(k))).arg(it.value()).arg(it.key());
        for (const QString& why : f.failures) s += QStringLiteral("  FAILED %1: %2\n").arg(kindName(Kind(k)), why);
    }
    for (const QString& f : r.faults) s += QStringLiteral("  FAULT: ") + f + u'\n';
    return s;
}

} // namespace moneyload
