#pragma once

// A day at the venue for the settlement report tests: bills, card issues and
// top-ups, other receipts and commission payouts of two cashiers (101 and
// 901), inside and outside the reported period, written as the settlement
// and the card and group windows leave them.
#include "PricedVenue.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

#include <QStringList>

struct CashReportDay {
    inline static const QString Start = QStringLiteral("2026-12-12 08:00:00");
    inline static const QString End = QStringLiteral("2026-12-12 20:00:00");
    inline static const QString Dollar = QStringLiteral("04");   // 美元: a foreign currency
    inline static const QString CardPay = QStringLiteral("03");  // 贵宾卡付款: a deduction

    explicit CashReportDay(const QString& engine) : t(engine), v(t.share())
    {
        CurUserCode = TestVenue::CashierCode;
        CurUserName = TestVenue::CashierName;
        db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, PayMentType) VALUES ('03', '贵宾卡付款', 1),"
                  " ('04', '美元', 0)");
        db().exec("INSERT INTO CardTypes (CardType, CardName) VALUES ('01', '金卡'), ('02', '银卡')");
        db().exec("INSERT INTO Cards (CardNo, CardType) VALUES ('C1', '01'), ('C2', '02')");
    }
    db::Database& db() { return t.db(); }

    qint64 bill(const QString& user, const QString& time, const QList<QStringList>& payments)
    {
        db().exec("INSERT INTO Bills (BillCode, RecvUser, RecvTime) VALUES ('B', ?, ?)", {user, time});
        const qint64 id = db().lastInsertId();
        for (const QStringList& p : payments)
            db().exec("INSERT INTO Bills_Currency (BillID, PayMentCode, CurrencyID, Cy_Money, Left_Money) VALUES (?, ?, 1, ?, ?)",
                      {id, p[0], Money::parse(p[1]).toDb(), Money::parse(p.value(2, p[1])).toDb()});
        return id;
    }
    void receipt(const QString& kind, qint64 source, const QString& user, const QString& time, const QString& code,
                 const char* cy, const char* left = nullptr)
    {
        db().exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, RecvTime)"
                  " VALUES (?, ?, ?, 1, ?, ?, ?, ?)",
                  {source, kind, code, Money::parse(cy).toDb(), Money::parse(left ? left : cy).toDb(), user, time});
    }
    // A card issue or top-up: its event and its ledger row with the gains.
    qint64 cardEvent(const QString& card, const QString& user, const QString& time, const char* gain,
                     const char* gift, const char* points, bool cancelled = false)
    {
        db().exec("INSERT INTO Card_ACList (CardNo, UserCode, ModiTime, Cancel_Time) VALUES (?, ?, ?, ?)",
                  {card, user, time, cancelled ? QVariant(time) : QVariant()});
        const qint64 id = db().lastInsertId();
        db().exec("INSERT INTO Card_UseList (CardNo, BillCode, Gain_Money, Gain_GiftMoney, Gain_JiFen, RecvUser, RecvTime)"
                  " VALUES (?, '充值', ?, ?, ?, ?, ?)",
                  {card, Money::parse(gain).toDb(), Money::parse(gift).toDb(), Money::parse(points).toDb(), user, time});
        return id;
    }
    void payout(const QString& user, const QString& time, const QString& code, const char* amount)
    {
        db().exec("INSERT INTO Group_TC_PayMoney (CurrencyID, PayMentCode, Pay_Money, ModiTime, UserCode, BookingNo)"
                  " VALUES (1, ?, ?, ?, ?, 'G1')",
                  {code, Money::parse(amount).toDb(), time, user});
    }
    // A line of group booking G1 settled at the guests' price.
    void groupLine(qint64 billId, const QString& user, const QString& time, const char* num)
    {
        db().exec("INSERT INTO Orders (BillID, BillCode, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney, BookingNo,"
                  " Group_PayMode, RecvUser, RecvTime) VALUES (?, 'B', 'A01', ?, ?, 0, 0, 'G1', 2, ?, ?)",
                  {billId, TestVenue::Ticket, Money::parse(num).toDb(), user, time});
    }

    // The whole day: see the comments for what each row tests.
    void fill()
    {
        const qint64 b1 = bill("101", "2026-12-12 10:00:00", {{"01", "100"}, {"02", "50"}, {"04", "10", "65"}});
        const qint64 b2 = bill("901", "2026-12-12 11:00:00", {{"01", "30"}, {"03", "20"}});
        bill("101", "2026-12-12 07:59:59", {{"01", "999"}}); // before the period
        bill("901", "2026-12-12 20:00:01", {{"02", "999"}}); // after it

        const qint64 issue = cardEvent("C1", "101", "2026-12-12 12:00:00", "500", "50", "0");
        const qint64 topUp = cardEvent("C2", "901", "2026-12-12 13:00:00", "200", "0", "20");
        cardEvent("C1", "101", "2026-12-12 18:00:00", "1000", "100", "100", true); // reversed since
        receipt("贵宾卡发行", issue, "101", "2026-12-12 12:00:00", "01", "500");
        receipt("贵宾卡充值", topUp, "901", "2026-12-12 13:00:00", "02", "200");
        receipt("贵宾卡充值", 9999, "101", "2026-12-12 13:30:00", "01", "50"); // its event is gone
        receipt("押金", 1, "101", "2026-12-12 14:00:00", "01", "80");
        receipt("押金", 2, "901", "2026-12-12 14:10:00", "04", "0"); // nothing taken: no row
        receipt("出售优惠券", 1, "901", "2026-12-12 15:00:00", "01", "40");
        receipt("合约单位挂帐收款", 1, "101", "2026-12-01 15:00:00", "01", "70"); // a kind only of an earlier day

        payout("101", "2026-12-12 16:00:00", "01", "60");
        payout("901", "2026-12-12 16:30:00", "01", "-10"); // taken back
        payout("901", "2026-12-12 17:00:00", "02", "25");
        payout("101", "2026-12-12 16:40:00", "04", "5");
        payout("101", "2026-12-12 16:50:00", "04", "-5"); // nets to 0: no row

        db().exec("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName) VALUES ('G1', '阳光团', '王')");
        db().exec("INSERT INTO Group_Booking_Price (BookingNo, PriceID, Guest_Price, Guide_Price) VALUES ('G1', ?, 68, 50)",
                  {TestVenue::Ticket});
        groupLine(b1, "101", "2026-12-12 10:00:00", "2"); // commission 36
        groupLine(b2, "901", "2026-12-12 11:00:00", "1"); // commission 18
    }

    // The operator's rows in their order: "sort|group|type|code|item|recv|standard".
    QStringList rows(const QString& user = TestVenue::CashierCode)
    {
        QStringList out;
        for (const db::Row& r : db().query("SELECT * FROM LoginUserRecv WHERE UserCode = ? ORDER BY RecordSort", {user}))
            out << QStringList{r.text("GroupSort"), r.text("GroupName"), r.text("MainItemType"), r.text("MainItemCode"),
                               r.text("MainItem"), r.money("Item_RecvMoney").toString(), r.money("Standard_Money").toString()}
                       .join('|');
        return out;
    }

    TestDb t;
    PricedVenue v;
};
