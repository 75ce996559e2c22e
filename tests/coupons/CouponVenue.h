#pragma once

// The venue of the coupon tests: the settlement tests' venue (the upgraded
// test venue shared as the program's connection, the cashier "101" logged in
// on workstation "SY-01") with coupon types, their gift items, sale
// templates and coupons on file, and builders for the states a coupon can
// be in, a sale as it stands after a sale, and the cashier's payment split.
//
//   CouponVenue c(engine);
//   c.sell({CouponVenue::FirstVoucher}, "2026-03-14 09:00:00");
//   c.rows("SELECT SellTime FROM Coupons WHERE CouponNo = ?", {...});
#include "../settlement/SettleFixture.h"
#include "ScriptedBoxes.h"

struct CouponVenue : SettleVenue {
    // Coupon types.
    // 1 代金券: sells at 45, face value 50, valid one month from the day of sale.
    static constexpr int Voucher = 1;
    // 2 洗浴券: sells at 33.3333 (four decimals), no face value, no validity
    // (a sale leaves its dates alone), no template applies to it.
    static constexpr int BathTicket = 2;
    // 12 足疗券: sells at 80, face value 98, valid 12 months from the day of
    // sale. Its number contains type 1's ("12" holds "1").
    static constexpr int Massage = 12;

    // Coupons on file, all free unless said otherwise.
    //   type 1:  000101 .. 000130 (30), then 000131 sold, 000132 used,
    //            000133 cancelled, 000134 free, 000135 of type 2, 000136 free,
    //            000137 missing, 000138 free
    //   type 12: 120001 .. 120010
    //   type 2:  2001 .. 2010, and the 15-digit 900000000000001 .. 900000000000003
    inline static const QString FirstVoucher = QStringLiteral("000101");
    inline static const QString LastVoucher = QStringLiteral("000130");
    inline static const QString SoldVoucher = QStringLiteral("000131");
    inline static const QString UsedVoucher = QStringLiteral("000132");
    inline static const QString CancelledVoucher = QStringLiteral("000133");
    inline static const QString BathAmongVouchers = QStringLiteral("000135");
    inline static const QString MissingVoucher = QStringLiteral("000137");
    inline static const QString FirstMassage = QStringLiteral("120001");
    inline static const QString FirstBath = QStringLiteral("2001");
    inline static const QString LongBath = QStringLiteral("900000000000001");

    // Sale templates (Tno order):
    //   1 "十张套票"  list "1",    10 for 400     (type 1 only)
    //   2 "三张足疗"  list "12",   3 for 200      (type 12 only: type 1 must not take it)
    //   3 "停用模板"  list "",     0 for 100      (never offered)
    //   4 "坏模板"    list "1,12", 0 for 100      (never offered, though listed by type)
    //   5 "足疗双人"  list "12,22", 2 for 150.5 (type 12; type 2 is not named: "22" holds "2", a
    //                 whole-number match leaves it out, so type 2 has no template)
    inline static const QString TenVouchers = QStringLiteral("十张套票");
    inline static const QString ThreeMassages = QStringLiteral("三张足疗");
    inline static const QString PairMassage = QStringLiteral("足疗双人");

    // Gift items (CouponTypes_PriceList, ID order): type 1 gives the ticket
    // and a drink (one each); type 12 gives the massage (1) and an item "999"
    // that has no price row; type 2 gives nothing.
    inline static const QString MissingItem = QStringLiteral("999");

    // The tables a snapshot compares.
    inline static const QStringList Traced{QStringLiteral("Coupons"), QStringLiteral("Coupon_Sell"),
                                           QStringLiteral("Other_RecvList"), QStringLiteral("Recv_Temp_MultiPC")};

    explicit CouponVenue(const QString& engine) : SettleVenue(engine, Traced)
    {
        type(Voucher, "01", "代金券", "45", "50", 1, 1);
        type(BathTicket, "02", "洗浴券", "33.3333", "0", QVariant(), QVariant());
        type(Massage, "12", "足疗券", "80", "98", 12, 1);
        gift(Voucher, TestVenue::Ticket + u',' + TestVenue::Goods, "1");
        gift(Massage, TestVenue::Massage + u',' + MissingItem, "1");
        templ(1, TenVouchers, QStringLiteral("1"), 10, "400");
        templ(2, ThreeMassages, QStringLiteral("12"), 3, "200");
        templ(3, QStringLiteral("停用模板"), QString(), 0, "100");
        templ(4, QStringLiteral("坏模板"), QStringLiteral("1,12"), 0, "100");
        templ(5, PairMassage, QStringLiteral("12,22"), 2, "150.5");
        addCoupons(FirstVoucher, 30, Voucher);
        addCoupons(QStringLiteral("000131"), 4, Voucher);
        addCoupons(BathAmongVouchers, 1, BathTicket);
        addCoupons(QStringLiteral("000136"), 1, Voucher);
        addCoupons(QStringLiteral("000138"), 1, Voucher);
        addCoupons(FirstMassage, 10, Massage);
        addCoupons(FirstBath, 10, BathTicket);
        addCoupons(LongBath, 3, BathTicket);
        markSold(SoldVoucher, QStringLiteral("2026-03-01 10:00:00"));
        db().exec("UPDATE Coupons SET SellTime = '2026-03-01 10:00:00', RecvTime = '2026-03-02 10:00:00' "
                  "WHERE CouponNo = ?", {UsedVoucher});
        db().exec("UPDATE Coupons SET CancelTime = '2026-03-01 10:00:00' WHERE CouponNo = ?", {CancelledVoucher});
    }

    // A coupon type; null valid values store NULL.
    void type(int id, const char* code, const char* name, const char* price, const char* value,
              const QVariant& validMonth, const QVariant& validType)
    {
        db().exec("INSERT INTO CouponTypes (TypeID, TypeCode, TypeName, SellPrice, ValueMoney, ValidMonth, ValidType) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {id, QString::fromUtf8(code), QString::fromUtf8(name), m(price).toDb(), m(value).toDb(), validMonth,
                   validType});
    }
    void gift(int type, const QString& priceList, const char* num)
    {
        db().exec("INSERT INTO CouponTypes_PriceList (CouponType, PriceList, ItemNum) VALUES (?, ?, ?)",
                  {type, priceList, m(num).toDb()});
    }
    // A template; a null list stores NULL.
    void templ(int tno, const QString& name, const QString& list, int count, const char* money)
    {
        db().exec("INSERT INTO Coupon_SellTemplate (Tno, TemplateName, CouponTypeList, SellCount, SellMoney) "
                  "VALUES (?, ?, ?, ?, ?)",
                  {tno, name, list.isNull() ? QVariant() : QVariant(list), count, m(money).toDb()});
    }

    // `count` free coupons of `type` numbered from `first` upwards, the
    // width of `first` kept.
    void addCoupons(const QString& first, int count, int type)
    {
        const qint64 start = first.toLongLong();
        for (int i = 0; i < count; ++i)
            db().exec("INSERT INTO Coupons (CouponNo, CouponType) VALUES (?, ?)",
                      {QStringLiteral("%1").arg(start + i, first.size(), 10, QChar(u'0')), type});
    }
    void markSold(const QString& no, const QString& time, qint64 sellId = 0)
    {
        db().exec("UPDATE Coupons SET SellTime = ?, SellUser = ?, SellID = ? WHERE CouponNo = ?",
                  {time, TestVenue::CashierCode, sellId, no});
    }

    // A sale as a sale leaves it (the Coupon_Sell row, the coupons marked
    // sold, one cash line of `money`), without going through the sale
    // routine; returns its ID. For tests of what comes after a sale.
    qint64 sell(const QStringList& numbers, const QString& time, const char* money = "0", int type = Voucher,
                const QString& user = TestVenue::CashierCode)
    {
        db().exec("INSERT INTO Coupon_Sell (OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, SellTime, "
                  "Remark) VALUES ('出售', '', ?, ?, ?, ?, ?, ?)",
                  {type, int(numbers.size()), m(money).toDb(), user, time,
                   QStringLiteral("出售 %1 等%2张优惠券 ").arg(numbers.mid(0, 4).join(u'/')).arg(numbers.size())});
        const qint64 id = db().lastInsertId();
        for (const QString& no : numbers)
            db().exec("UPDATE Coupons SET SellID = ?, SellUser = ?, SellTime = ? WHERE CouponNo = ?", {id, user, time, no});
        db().exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, "
                  "RecvUser, RecvTime) VALUES (?, '出售优惠券', ?, 1, ?, ?, ?, ?)",
                  {id, TestVenue::Cash, m(money).toDb(), m(money).toDb(), user, time});
        return id;
    }

    // The cashier's split on the workstation: one row per "code:recv:exchange".
    void split(const QStringList& rows, const QString& computer = PricedVenue::Workstation)
    {
        db().exec("DELETE FROM Recv_Temp_MultiPC");
        for (const QString& r : rows) {
            const QStringList p = r.split(u':');
            db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, "
                      "UserCode, Computer_Name) VALUES (?, 1, ?, ?, 0, ?, ?)",
                      {p[0], m(p[1].toUtf8()).toDb(), m(p[2].toUtf8()).toDb(), TestVenue::CashierCode, computer});
        }
    }

    // "SellID|SellUser|SellTime|RecvTime|CancelTime|StartDate|EndDate" of a coupon.
    QString state(const QString& no)
    {
        const QStringList r = rows("SELECT SellID, SellUser, SellTime, RecvTime, CancelTime, StartDate, EndDate "
                                   "FROM Coupons WHERE CouponNo = ?", {no});
        return r.value(0);
    }
};
