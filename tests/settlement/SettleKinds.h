/*
 * Extends the settlement venue with eight payment methods and with helpers that insert the records
 * such payments draw on. The helpers write straight to the tables, so a test can set up a state
 * without going through the program's own operations. Where a later step has to refer to a row,
 * its helper returns the new ID: the one from cardItem(), for example, is what itemUse() takes.
 */
#pragma once

// The venue of the settlement-kind tests: the payment methods of the special
// kinds (found by their names) and the records a bill of each kind takes:
// cards and their items, shared-card vouchers, mobile payments, coupons.
// Shared by the settlement tests and the reversal tests, which settle the
// same kinds of bill and take them back.
#include "SettleFixture.h"

namespace settlekinds {

inline const QString A01 = QStringLiteral("A01");
inline const QString A02 = QStringLiteral("A02");
inline const QString CardCode = QStringLiteral("11");
inline const QString GiftCode = QStringLiteral("12");
inline const QString ItemCode = QStringLiteral("13");
inline const QString RemoteCode = QStringLiteral("15");
inline const QString CouponCode = QStringLiteral("16");
inline const QString WeChat = QStringLiteral("17");
inline const QString Contract = QStringLiteral("18");
inline const QString Hotel = QStringLiteral("19");

struct KindsVenue : SettleVenue {
    // The base constructor has already merged the currencies when these rows go in. The list
    // alternates code and name, hence the step of two: 16 strings make 8 methods, each at an
    // exchange rate of 1.
    KindsVenue(const QString& engine, QStringList traced) : SettleVenue(engine, std::move(traced))
    {
        const QStringList methods{CardCode, "贵宾卡付款", GiftCode, "贵宾卡赠送金额", ItemCode, "贵宾卡划卡项目",
                                  RemoteCode, "远程贵宾卡付款", CouponCode, "优惠券金额", WeChat, "微信",
                                  Contract, "合约单位挂帐", Hotel, "酒店挂帐"};
        for (int i = 0; i < methods.size(); i += 2)
            db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES (?, ?, 1)",
                      {methods[i], methods[i + 1]});
    }

    // A working line of the cashier holding one order line.
    qint64 working(const QString& hand, const char* recv, const QVariantList& extra = {}, const QString& extraColumns = {},
                   const char* num = "1")
    {
        // The qualified name reaches the base version, which this one hides. With one order line
        // held, that line carries all the units: num "3" gives a single order line of 3, not three
        // of 1.
        return SettleVenue::working(hand, TestVenue::Goods, num, recv, 1, extra, extraColumns);
    }

    // UseMoney is the same 1000 on each card. Leaving out useTimes binds a null, so the column is
    // stored as NULL rather than 0.
    void card(const QString& no, const char* remain, const char* gift, const char* points, const QVariant& lock = 0,
              const QVariant& useTimes = {})
    {
        db().exec("INSERT INTO Cards (CardNo, RemainNum, GiftMoney, JiFen, LockMoney, UseMoney, UseTimes)"
                  " VALUES (?, ?, ?, ?, ?, 1000, ?)",
                  {no, m(remain).toDb(), m(gift).toDb(), m(points).toDb(), lock, useTimes});
    }
    qint64 cardItem(const QString& no, const QString& priceId, const char* remain)
    {
        db().exec("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, RemainNum) VALUES (?, '保健', ?, 0, ?)",
                  {no, priceId, m(remain).toDb()});
        return db().lastInsertId();
    }
    // Recorded for the same cashier and workstation that request() settles for. An omitted
    // accountMoney is stored as NULL, which is distinct from an amount of 0.
    void itemUse(qint64 itemId, const char* num, const char* money, const QVariant& accountMoney = {})
    {
        db().exec("INSERT INTO Card_Item_RecvTemp (CardItem_ID, Use_ItemNum, Use_Money, AccountMoney, UserCode,"
                  " Computer_Name) VALUES (?, ?, ?, ?, ?, ?)",
                  {itemId, m(num).toDb(), m(money).toDb(), accountMoney, TestVenue::CashierCode, PricedVenue::Workstation});
    }
    // With the default of 0 the voucher names no bill; pass a bill's ID for one that is already
    // tied to it.
    qint64 voucher(const char* money, const QVariant& billId = 0)
    {
        db().exec("INSERT INTO CardShare_Client_OptList (OptType, UseMoney, UseGiftMoney, SourceRunTime, RecvBillID)"
                  " VALUES (3, ?, 0, '2024-03-15 12:00:00', ?)",
                  {m(money).toDb(), billId});
        return db().lastInsertId();
    }
    // Entered as paid and not failed, so no payment step has to come first.
    qint64 mobileOrder(const char* money)
    {
        db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (1, ?, 1, 0)", {m(money).toDb()});
        return db().lastInsertId();
    }
    void coupon(const QString& no)
    {
        db().exec("INSERT INTO Coupons (CouponNo, SellTime) VALUES (?, '2024-03-01 10:00:00')", {no});
    }
};

// Nothing is looked up in Cards: the amounts are those the caller states, so a test can also hand
// over figures that differ from the stored card.
inline settlement::CardPay cardPay(const QString& no, const char* remain, const char* gift, const char* points,
                                   const char* lock = "0")
{
    settlement::CardPay c;
    c.cardNo = no;
    c.remainNum = m(remain);
    c.giftMoney = m(gift);
    c.jiFen = m(points);
    c.lockMoney = m(lock);
    return c;
}

} // namespace settlekinds
