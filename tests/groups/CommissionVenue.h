#pragma once

// The venue of the commission tests: the shared test venue after the start-up
// upgrade, the cashier logged in, and builders for group bookings (their
// arrival relative to the server's clock), commission accounts, commission
// lines and settled group lines. Header only; links the app library.
//
//   TestDb t(engine);
//   CommissionVenue v(t.share());
//   v.booking("G001", "阳光旅行团", -2);
//   v.account("G001", "100", "90", "60");

#include "PricedVenue.h"
#include "TestDb.h"

#include "core/LoginState.h"
#include "core/ServerTime.h"

#include <QDateTime>

class CommissionVenue : public UpgradedVenue {
public:
    explicit CommissionVenue(db::Database& db) : UpgradedVenue(db)
    {
        CurUserCode = CashierCode;
        CurUserName = CashierName;
        PassValue.clear();
        now = GetServerTime();
    }

    static Money m(const QString& text) { return Money::parse(text); }
    static QVariant money(const QString& text) { return text.isNull() ? QVariant() : m(text).toDb(); }

    // The server's time at the fixture's start, moved by `seconds`.
    QString at(qint64 seconds) const
    {
        QDateTime t = QDateTime::fromString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        t.setTimeSpec(Qt::UTC);
        return t.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }

    // A booking arriving `hours` from now (negative: in the past).
    void booking(const QString& no, const QString& group, double hours, const QString& guide = QStringLiteral("李导"))
    {
        bookingAt(no, group, at(qint64(hours * 3600)), guide);
    }
    void bookingAt(const QString& no, const QString& group, const QString& arrival,
                   const QString& guide = QStringLiteral("李导"))
    {
        db().exec(QStringLiteral("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, Booking_GuestNum, "
                                 "GuideNum, TelNo, Remark) VALUES (?, ?, ?, ?, 20, 1, '13800000000', '')"),
                  {no, group, guide, arrival});
    }

    // The booking's account; a null paid amount stores Null.
    void account(const QString& no, const QString& should, const QString& tc, const QString& paid = QStringLiteral("0"),
                 const QString& sub = QStringLiteral("0"), const QString& free = QStringLiteral("0"))
    {
        db().exec(QStringLiteral("INSERT INTO Group_TC (BookingNo, ShouldTC_Money, TC_Money, Pay_Money, Sub_Money, Free_Money, "
                                 "UserCode, ModiTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                  {no, money(should), money(tc), money(paid), money(sub), money(free), CashierCode, now});
    }

    // A summary line of the booking's last count: `count` lines of `name`
    // earning `tc` each.
    void summaryLine(const QString& no, const QString& name, const QVariant& count, const QString& tc)
    {
        db().exec(QStringLiteral("INSERT INTO Group_TCList (BookingNo, GroupName, BillCode, HandCode, PriceID, PriceName, "
                                 "ItemNum, Pay_Money, TC_Money, UserCode, ModiTime, PMode) "
                                 "VALUES (?, '', '', '', '', ?, ?, 0, ?, ?, ?, 1)"),
                  {no, name, count, money(tc), CashierCode, now});
    }

    // An earlier payout or taking back, as the payout window writes it.
    void payout(const QString& no, const QString& amount, const QString& method = Cash,
                const QString& user = CashierCode)
    {
        db().exec(QStringLiteral("INSERT INTO Group_TC_PayMoney (BookingNo, Payee, Pay_Money, PayMentCode, CurrencyID, "
                                 "UserCode, ModiTime) VALUES (?, '李导', ?, ?, 1, ?, ?)"),
                  {no, money(amount), method, user, now});
    }

    // The booking's agreed prices: a massage earns 20 (120 for guests, 100
    // at the guide's price), a drink 2 (10 and 8).
    void prices(const QString& no)
    {
        db().exec(QStringLiteral("INSERT INTO Group_Booking_Price (BookingNo, PriceID, PriceGroup, Guest_Price, Guide_Price) "
                                 "VALUES (?, ?, '', 120, 100), (?, ?, '', 10, 8)"),
                  {no, Massage, no, Goods});
    }

    // A settled line of a group checkout (mode 2 guest prices, 1 guide's).
    void settledLine(const QString& no, const QString& billCode, const QString& hand, const QString& item,
                     const QString& qty, const QString& recv, int payMode = 2)
    {
        const QVariant id = db().scalar(QStringLiteral("SELECT BillID FROM Bills WHERE BillCode = ?"), {billCode});
        qint64 billId = id.toLongLong();
        if (id.isNull()) {
            db().exec(QStringLiteral("INSERT INTO Bills (BillCode, BillDate, BookingNo) VALUES (?, ?, ?)"),
                      {billCode, now.left(10), no});
            billId = db().lastInsertId();
        }
        db().exec(QStringLiteral("INSERT INTO Orders (BillID, BillCode, HandCode, HouseCode, PriceId, ItemNum, PriceRecvMoney, "
                                 "Group_PayMode, BookingNo, RecvUser, RecvTime, Group_TcMoney) "
                                 "VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, 0)"),
                  {billId, billCode, hand, item, money(qty), money(recv), payMode, no, CashierCode, now});
    }

    int count(const QString& table, const QString& where = QStringLiteral("1 = 1"), const QVariantList& params = {})
    {
        return db().scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") + where, params).toInt();
    }
    QStringList rows(const QString& sql, const QVariantList& params = {}) { return TestDb::rowsOf(db(), sql, params); }

    QString now;
};
