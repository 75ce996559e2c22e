/*
 * Writes finished card operations straight into the tables, so that a test can start from a past
 * top-up, issue or arrears collection. topUp, issue and collect first change the card and its
 * debts, then call record() for the operation and pay() for its payment lines; the ID from
 * record() is what ties the rows together and what the caller gets back. Balances are read from
 * Cards at each call, so calls build on one another and their order matters. The user and computer
 * name are program globals, set by the constructor.
 */
#pragma once

// Card operations for the reversal and receipt tests, written as the issue,
// the top-up and the arrears collection write them: the record, its ledger
// and item rows, arrears, payment lines keyed to the record, claimed mobile
// orders. On the upgraded venue, shared as the program's connection, the
// cashier logged in.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cardservice/CardOperations.h"
#include "core/LoginState.h"
#include "platform/db/DateMath.h"

#include <QVector>

struct ReversalVenue {
    inline static const QString Card = QStringLiteral("8001");
    inline static const QString OtherCard = QStringLiteral("8002");

    explicit ReversalVenue(const QString& engine) : t(engine), v(t.share())
    {
        CurUserCode = TestVenue::CashierCode;
        PCName = QStringLiteral("SY-01");
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCardType(db(), "02", "钻石卡");
        // Starts at 100 money, 10 gift money and 5 points, so one default TopUp brings the card to
        // 400, 60 and 35.
        cardvenue::addCard(db(), Card, "01", "100", "10", {{"JiFen", Money::fromInt(5).toDb()}});
        cardvenue::addCard(db(), OtherCard, "01", "500");
    }
    db::Database& db() { return t.db(); }

    // The server's moment `minutes` before now, "yyyy-mm-dd hh:mm:ss".
    QString ago(int minutes)
    {
        bool ok = false;
        // The time comes from the database, not from the test's own clock. Cutting to 19
        // characters drops fractions of a second and leaves exactly "yyyy-mm-dd hh:mm:ss".
        const QString now = db().scalar("SELECT GETDATE()").toString().left(19);
        return db::datemath::dateAdd("n", -minutes, now, &ok);
    }

    struct Payment {
        QString code;
        QString amount;
    };
    // `cardItemId` is the ID of a Card_Item_Prices row; `gain` is added to what remains on it.
    struct Item {
        qint64 cardItemId;
        QString gain;
    };
    // The defaults make a plain cash top-up, so a test sets just what it varies; `time` has no
    // default and must be given. `money` goes onto the card while `payments` makes up the amount
    // received, and nothing ties the two: a test that changes one must change the other if they
    // are to agree.
    struct TopUp {
        QString card = ReversalVenue::Card;
        QString time;
        QString user = TestVenue::CashierCode;
        QString money = "300", gift = "50", points = "30";
        QVector<Item> items;
        int months = 0;
        QVariant oldEndDay;          // as the record keeps it (null: an older record)
        QString newEndDay;           // the card's end after the top-up
        // `newType` is written to the card and `oldType` to the record, so a change of type needs
        // both.
        QString newType, oldType;
        QVector<Payment> payments = {{TestVenue::Cash, "300"}};
        // Empty writes no debt row; "0" would write one of zero.
        QString arrears;             // open arrears left
        QString payingCard, paid;    // another card paying `paid`
        QVector<qint64> mobileOrders;
        bool linked = true;          // false: ledger rows as written before they carried the record's ID
    };

    // A top-up as it is written: returns the record's ID.
    qint64 topUp(const TopUp& u)
    {
        // Read before the updates below, since the new balances are worked out from these old
        // ones.
        const db::Row c = db().query("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?", {u.card}).first();
        const Money remain = c.money("RemainNum") + Money::parse(u.money);
        const Money gift = c.money("GiftMoney") + Money::parse(u.gift);
        const Money points = c.money("JiFen") + Money::parse(u.points);
        QVector<qint64> ledgerRows, itemRows;
        if (!u.payingCard.isEmpty()) {
            const Money p = Money::parse(u.paid);
            const db::Row pr = db().query("SELECT RemainNum FROM Cards WHERE CardNo = ?", {u.payingCard}).first();
            db().exec("UPDATE Cards SET RemainNum = ? WHERE CardNo = ?", {(pr.money("RemainNum") - p).toDb(), u.payingCard});
            // The payer's share is booked as a negative gain: paying 100 from a card of 500 leaves
            // 400 and a ledger row with a gain of -100.
            ledgerRows << ledger(u.payingCard, "代付(充值、发行)款", -p, Money(), Money(), pr.money("RemainNum") - p, u.time, u.user);
        }
        // The SET text and the parameter list must grow in step, and the card number goes in last
        // because its placeholder stands in the WHERE.
        QString set = "RemainNum = ?, GiftMoney = ?, JiFen = ?";
        QVariantList params{remain.toDb(), gift.toDb(), points.toDb()};
        if (!u.newEndDay.isEmpty()) {
            set += ", EndDay = ?";
            params << u.newEndDay;
        }
        if (!u.newType.isEmpty()) {
            set += ", CardType = ?";
            params << u.newType;
        }
        params << u.card;
        db().exec("UPDATE Cards SET " + set + " WHERE CardNo = ?", params);
        // Must follow the UPDATE: ledger() takes the gift and points balances from the card
        // itself, so an earlier call would store those from before the top-up.
        ledgerRows << ledger(u.card, "充值", Money::parse(u.money), Money::parse(u.gift), Money::parse(u.points), remain,
                             u.time, u.user);
        for (const Item& it : u.items) {
            const Money before = Money::fromDb(db().scalar("SELECT RemainNum FROM Card_Item_Prices WHERE ID = ?", {it.cardItemId}));
            const Money after = before + Money::parse(it.gain);
            db().exec("UPDATE Card_Item_Prices SET RemainNum = ? WHERE ID = ?", {after.toDb(), it.cardItemId});
            // The item's identifying columns are copied from its price row. That row already holds
            // the new remainder by now, so the old one is bound from `before`: a gain of 5 on 3
            // left stores 5, 8 and 3.
            db().exec("INSERT INTO Card_Item_UseList (CardNO, PriceType, PriceID, FreeBL, GainNum, RemainNum, Last_RemainNum, "
                      "BillID, BillCode, CardItem_ID, UserCode, ModiTime) "
                      "SELECT CardNo, PriceType, PriceID, FreeBL, ?, ?, ?, 0, '充值', ID, ?, ? FROM Card_Item_Prices WHERE ID = ?",
                      {Money::parse(it.gain).toDb(), after.toDb(), before.toDb(), u.user, u.time, it.cardItemId});
            itemRows << db().lastInsertId();
        }
        if (!u.arrears.isEmpty()) debt(u.card, "充值", u.arrears, u.time, u.user);
        Money received;
        for (const Payment& p : u.payments) received += Money::parse(p.amount);
        // The amount on the record is the sum of the payments, not `money`. The ledger and item
        // rows exist before this ID does, which is why they get their SourceID in a second step.
        const qint64 id = record(u.card, cardservice::OptTopUp, received, u.time, u.user,
                                 {{"SetValidity", u.months}, {"OldCardType", u.oldType}, {"Old_EndDay", u.oldEndDay}});
        if (u.linked) {
            for (qint64 row : ledgerRows) db().exec("UPDATE Card_UseList SET SourceID = ? WHERE ID = ?", {id, row});
            for (qint64 row : itemRows) db().exec("UPDATE Card_Item_UseList SET SourceID = ? WHERE ID = ?", {id, row});
        }
        pay(id, cardservice::RecvTopUp, u.payments, u.time, u.user);
        for (qint64 order : u.mobileOrders)
            db().exec("UPDATE MobilePay_List SET Recv_Type = '贵宾卡充值', Recv_SourceID = ?, Recv_Remark = ?, Recv_User = ?, "
                      "Recv_Time = ? WHERE ID = ?",
                      {id, "充值卡号：" + u.card, u.user, u.time, order});
        return id;
    }

    // An issue of an unissued card as it is written: returns the record's ID.
    qint64 issue(const QString& card, const QString& time, const QVector<Payment>& payments, const QString& arrears = {})
    {
        // Setting ReplDay is what turns the card into an issued one; the first ten characters of
        // the time are its date.
        db().exec("UPDATE Cards SET ReplDay = ?, ReplName = '李', ClientName = '李先生', Tele = '139', ClientSex = 1, "
                  "ClientIDNo = 'X1' WHERE CardNo = ?",
                  {time.left(10), card});
        if (!arrears.isEmpty()) debt(card, "发行", arrears, time, TestVenue::CashierCode);
        Money received;
        for (const Payment& p : payments) received += Money::parse(p.amount);
        const qint64 id = record(card, cardservice::OptIssue, received, time, TestVenue::CashierCode);
        pay(id, cardservice::RecvIssue, payments, time, TestVenue::CashierCode);
        return id;
    }

    // A collection of the card's open arrears: returns the record's ID.
    qint64 collect(const QString& card, const QString& time, const QString& amount)
    {
        // A null RecvTime marks a debt as open. This closes every open debt of the card whatever
        // `amount` says; the amount goes into the record and the payment line alone.
        db().exec("UPDATE Card_AC_QianKuan SET RecvTime = ?, RecvUser = ? WHERE CardNo = ? AND RecvTime IS NULL",
                  {time, TestVenue::CashierCode, card});
        ledger(card, "收取欠款", Money(), Money(), Money(), Money(), time, TestVenue::CashierCode);
        const qint64 id = record(card, cardservice::OptArrears, Money::parse(amount), time, TestVenue::CashierCode);
        pay(id, cardservice::RecvArrears, {{TestVenue::Cash, amount}}, time, TestVenue::CashierCode);
        return id;
    }

    // Inserts the operation's main row and returns its ID. CardType holds the type's name here,
    // not its code "01".
    qint64 record(const QString& card, const QString& opt, Money received, const QString& time, const QString& user,
                  QVariantMap extra = {})
    {
        QVariantMap v{{"CardNo", card}, {"CardType", "金卡"},     {"OptType", opt},   {"Item_Money", received.toDb()},
                      {"PayMentCode", TestVenue::Cash}, {"UserCode", user}, {"ModiTime", time}, {"SaleUser", "101"}};
        // A key in `extra` that is already in the map replaces the default, so a caller can
        // override columns as well as add them.
        v.insert(extra);
        cardvenue::insertRow(db(), "Card_ACList", v);
        return db().lastInsertId();
    }

    // Writes one line per payment, with the amount left equal to the amount paid, then sums them
    // up on the record as text, such as a name followed by "(300)", joined by "、". Without
    // payments the record's PayMentList is not touched.
    void pay(qint64 id, const QString& recvType, const QVector<Payment>& payments, const QString& time, const QString& user)
    {
        QStringList list;
        for (const Payment& p : payments) {
            db().exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, "
                      "RecvUser, RecvTime) VALUES (?, ?, ?, 1, ?, ?, ?, ?)",
                      {id, recvType, p.code, Money::parse(p.amount).toDb(), Money::parse(p.amount).toDb(), user, time});
            list << db().scalar("SELECT PayMentName FROM PayMents WHERE PayMentCode = ?", {p.code}).toString() + '(' +
                        Money::parse(p.amount).toString() + ')';
        }
        if (!list.isEmpty()) db().exec("UPDATE Card_ACList SET PayMentList = ? WHERE ID = ?", {list.join("、"), id});
    }

    // The money balance is the caller's, but the gift and points balances are read from Cards at
    // this moment, so update the card first. BillID 0 marks a card operation as opposed to a bill.
    qint64 ledger(const QString& card, const QString& code, Money gain, Money gift, Money points, Money balance,
                  const QString& time, const QString& user)
    {
        const db::Row c = db().query("SELECT GiftMoney, JiFen FROM Cards WHERE CardNo = ?", {card}).first();
        db().exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                  "Use_CardPriceMoney, Use_FreePriceMoney, Use_BrokeMoney, Gain_Money, Gain_GiftMoney, Gain_JiFen, "
                  "Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, RecvUser, RecvTime) VALUES (?, 0, ?, 0, 0, 0, 0, 0, 0, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {card, code, gain.toDb(), gift.toDb(), points.toDb(), balance.toDb(), c.money("GiftMoney").toDb(),
                   c.money("JiFen").toDb(), user, time});
        return db().lastInsertId();
    }

    void debt(const QString& card, const QString& opt, const QString& amount, const QString& time, const QString& user)
    {
        // RecvTime is left out and so stays null, which is what collect() looks for.
        db().exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, UserCode) "
                  "VALUES (?, ?, 0, ?, ?, ?)",
                  {card, opt, Money::parse(amount).toDb(), time, user});
    }

    // A paid mobile order, free for use.
    qint64 mobileOrder(const QString& amount)
    {
        // Paid and not failed, with the Recv_ columns unset until topUp() claims the order through
        // `mobileOrders`.
        db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (1, ?, 1, 0)",
                  {Money::parse(amount).toDb()});
        return db().lastInsertId();
    }

    // A bill paid with the card afterwards.
    void useCard(const QString& card, const QString& amount)
    {
        // No lower limit applies: spending 30 of 100 leaves 70, and spending more than the card
        // holds goes below zero.
        const Money left = Money::fromDb(db().scalar("SELECT RemainNum FROM Cards WHERE CardNo = ?", {card})) -
                           Money::parse(amount);
        db().exec("UPDATE Cards SET RemainNum = ? WHERE CardNo = ?", {left.toDb(), card});
        // The non-zero BillID makes this a bill's row. It is dated one minute ago, so an operation
        // meant to come before it needs an older time, such as ago(5).
        db().exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Cu_CardMoney, RecvUser, RecvTime) "
                  "VALUES (?, 77, 'B0077', ?, ?, '101', ?)",
                  {card, Money::parse(amount).toDb(), left.toDb(), ago(1)});
    }

    QString cardValue(const QString& column, const QString& card = Card)
    {
        const QVariant v = db().scalar("SELECT " + column + " FROM Cards WHERE CardNo = ?", {card});
        // Null gets its own word, so that a test can tell it from an empty string.
        return v.isNull() ? QStringLiteral("<null>") : v.toString();
    }
    QString money(const QString& column, const QString& card = Card)
    {
        // Goes through Money, so that the text compared does not depend on how the engine prints
        // decimals.
        return Money::fromDb(db().scalar("SELECT " + column + " FROM Cards WHERE CardNo = ?", {card})).toString();
    }
    int count(const QString& table, const QString& where = "1 = 1", const QVariantList& params = {})
    {
        // `where` becomes part of the statement, with its values bound from `params`; the default
        // condition counts the whole table.
        return db().scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where, params).toInt();
    }

    // Must stay above `v`: members are built in the order they are declared, and v's initialiser
    // calls t.share().
    TestDb t;
    UpgradedVenue v;
};
