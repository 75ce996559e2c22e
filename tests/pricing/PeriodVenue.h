#pragma once

// The small venue of the time-period tests: the shared test venue, the
// columns the start-up upgrade adds to the working bill and the period
// tables, a cashier at workstation "PC1", and builders for items, periods,
// tiers and working-bill lines.
#include "TestDb.h"
#include "TestVenue.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"

#include <QTest>

class PeriodVenue {
public:
    explicit PeriodVenue(const QString& engine) : t_(engine)
    {
        t_.share();
        TestVenue venue(db());
        // Multi_Times WeekDay/BG and Tno/dates, OrderTemp amounts and room
        // price part, OrderTemp_MT with its slots, the computer name.
        for (int step : {1, 40, 41, 42, 58, 59, 90, 119, 120})
            QVERIFY(upgrade::step(step)->run(db()));
        CurUserCode = TestVenue::CashierCode;
        PCName = QStringLiteral("PC1");
    }

    db::Database& db() { return t_.db(); }
    TestDb& testDb() { return t_; }

    static QVariant money(const char* text) { return text ? Money::parse(QString::fromLatin1(text)).toDb() : QVariant(); }

    // A price-list item; `hourNum` minutes a unit; `enable` MtPriceEnable.
    void item(const QString& id, const char* price, int hourNum = 60, QVariant enable = 1, QVariant group = {},
              const char* half = nullptr)
    {
        db().exec("INSERT INTO Prices (PriceID, PriceName, PriceType, Price, HalfItem_Price, HourNum, MTPriceEnable,"
                  " MtPriceGroup) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {id, "项目" + id, QStringLiteral("足疗"), money(price), money(half), hourNum, enable, group});
    }
    int period(const QString& start, const QString& end, QVariant tno, QVariant weekDay = {},
               QVariant startDate = {}, QVariant endDate = {}, QVariant remark = {})
    {
        db().exec("INSERT INTO Multi_Times (StartTime, EndTime, Tno, WeekDay, StartDate, EndDate, BG)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {start, end, tno, weekDay, startDate, endDate, remark});
        return int(db().lastInsertId());
    }
    // "1:100,2:180" → tiers of `item` in the period.
    void tiers(int periodId, const QString& item, const QString& list, QVariant timeLen = {})
    {
        for (const QString& t : list.split(u',', Qt::SkipEmptyParts)) {
            const QStringList nv = t.split(u':');
            db().exec("INSERT INTO MultiTime_Prices (Multi_Time_ID, PriceID, ItemNum, ItemPrice, TimeLen, UserCode,"
                      " ModiTime) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {periodId, item, Money::parse(nv[0]).toDb(), Money::parse(nv[1]).toDb(),
                       nv[0] == "1" ? timeLen : QVariant(), TestVenue::SupervisorCode,
                       QStringLiteral("2024-02-20 09:30:00")});
        }
    }

    // A working-bill line of the cashier.
    struct Line {
        QString hand = {};
        QString item = {};
        const char* num = "1";
        QString start = {};   // "hh:mm" on 2024-03-01, or a whole moment, or empty
        QString end = {};
        QString roomPrice = {}; // HousePriceID
        const char* roomNum = nullptr;
        QString helpStr = {};
        qint64 sourceId = 0;
        bool locked = false;
        const char* priceMoney = nullptr;
        const char* roomMoney = nullptr;
    };
    static QVariant moment(const QString& t)
    {
        if (t.isEmpty()) return {};
        return t.size() == 5 ? QVariant("2024-03-01 " + t + ":00") : QVariant(t);
    }
    qint64 line(const Line& l)
    {
        db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, WorkStartTime, WorkEndTime, HelpStr,"
                  " SourceID, HousePriceID, HousePrice_Num, HousePrice_Money, PriceMoney, Money_Locked, ComputerName)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {CurUserCode, l.hand, l.item, money(l.num), moment(l.start), moment(l.end), l.helpStr,
                   l.sourceId ? QVariant(l.sourceId) : QVariant(), l.roomPrice.isEmpty() ? QVariant() : l.roomPrice,
                   money(l.roomNum), money(l.roomMoney), money(l.priceMoney), l.locked ? 1 : 0, PCName});
        return db().lastInsertId();
    }

    db::RecordSet workingSet()
    {
        return db().query("SELECT * FROM OrderTemp WHERE UserCode = ? AND COALESCE(Money_Locked, 0) = 0",
                          {CurUserCode});
    }
    db::Row order(qint64 id) { return db().query("SELECT * FROM OrderTemp WHERE OrderID = ?", {id}).first(); }
    Money priceMoney(qint64 id) { return order(id).money("PriceMoney"); }

    // Every column of the cashier's lines, line by line: a bill's whole state.
    QStringList snapshot(const QString& table = QStringLiteral("OrderTemp"))
    {
        QStringList out;
        const db::RecordSet rs = db().query("SELECT * FROM " + table + " ORDER BY " +
                                            (table == "OrderTemp" ? "OrderID" : "ID"));
        for (const db::Row& r : rs) {
            QStringList cells;
            for (int i = 0; i < r.size(); ++i)
                cells << (r.value(i).isNull() ? QStringLiteral("∅") : r.value(i).toString());
            out << cells.join(u'|');
        }
        return out;
    }

private:
    TestDb t_;
};
