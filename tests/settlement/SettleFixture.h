#pragma once

// The venue the settlement tests settle in: the priced test venue with the
// currencies merged and the settings loaded, the cashier's working lines
// built directly, and the rows read back as short text.
#include "CommitKeyRows.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "app/Migrations.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutHandOff.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleBill.h"

#include <functional>
#include <memory>

inline Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

struct SettleVenue {
    // `traced`: the tables a snapshot holds.
    SettleVenue(const QString& engine, QStringList traced) : t(engine), v(t.share()), traced_(std::move(traced))
    {
        if (!MergeCurrency(db())) qFatal("currency merge failed");
        LoadSystemSet();
        LastPay.clear();
    }
    db::Database& db() { return t.db(); }

    // A working line of the cashier built directly, with `held` order lines
    // of the venue's order stations held by it, whose units add up to the
    // line's (ItemNum + FreeNum): one unit each, the last the rest; returns
    // its OrderID.
    qint64 working(const QString& hand, const QString& item, const char* num, const char* recv, int held,
                   const QVariantList& extra, const QString& extraColumns)
    {
        QString columns = QStringLiteral("UserCode, ComputerName, HandCode, PriceId, ItemNum, ShouldMoney, RecvMoney, BG");
        QString values = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ''");
        QVariantList p{TestVenue::CashierCode, PricedVenue::Workstation, hand, item, m(num).toDb(), m(recv).toDb(),
                       m(recv).toDb()};
        if (!extraColumns.isEmpty()) {
            columns += QStringLiteral(", ") + extraColumns;
            values += QStringLiteral(", ?").repeated(extra.size());
            p << extra;
        }
        db().exec(QStringLiteral("INSERT INTO OrderTemp (%1) VALUES (%2)").arg(columns, values), p);
        const qint64 id = db().lastInsertId();
        Money units = Money::fromDb(db().scalar("SELECT ItemNum + COALESCE(FreeNum, 0) FROM OrderTemp WHERE OrderID = ?", {id}));
        for (int i = 0; i < held; ++i) {
            const Money one = i + 1 < held ? Money::fromInt(1) : units;
            units -= one;
            db().exec("INSERT INTO Center_Orders (SourceId, HandCode, PriceId, ItemNum, OrderID, BillID, Status)"
                      " VALUES (1, ?, ?, ?, ?, -1, 1)",
                      {hand, item, one.toDb(), id});
        }
        return id;
    }

    // The request for the cashier's working lines as they stand, paid in cash.
    settlement::SettleRequest request()
    {
        settlement::SettleRequest r;
        for (const db::Row& row : v.workingBill()) {
            r.orderIds << row.toInt("OrderID");
            r.itemCount += row.money("ItemNum");
            r.shouldMoney += row.money("ShouldMoney");
            r.recvMoney += row.money("RecvMoney");
        }
        r.cashier = TestVenue::CashierCode;
        r.computerName = PricedVenue::Workstation;
        r.payMentCode = TestVenue::Cash;
        return r;
    }

    int count(const QString& sql, const QVariantList& params = {})
    {
        return int(db().scalar(sql, params).toLongLong());
    }
    // "a|b|c" of each row, in the order asked.
    QStringList rows(const QString& sql, const QVariantList& params = {})
    {
        return TestDb::rowsOf(db(), sql, params);
    }
    // Another workstation acting in the middle of a settlement: `meanwhile`
    // runs once, just before the first statement on the venue's connection
    // that starts with `prefix`. The flag tells whether it ran; the observer
    // stays set until the test clears it (setStatementObserver({})).
    std::shared_ptr<bool> onceBefore(const QString& prefix, std::function<void()> meanwhile)
    {
        auto done = std::make_shared<bool>(false);
        db().setStatementObserver([=](const QString& sql, const QVariantList&) {
            if (*done || !sql.trimmed().startsWith(prefix, Qt::CaseInsensitive)) return;
            *done = true;
            meanwhile();
        });
        return done;
    }

    // The same, just before the first statement that locks rows
    // (TestDb::locksRows), of `table` when one is named: before this
    // workstation holds any (of them).
    std::shared_ptr<bool> onceBeforeLocking(std::function<void()> meanwhile, const QString& table = {})
    {
        auto done = std::make_shared<bool>(false);
        db().setStatementObserver([=, this](const QString& sql, const QVariantList&) {
            if (*done || !TestDb::locksRows(db(), sql)) return;
            if (!table.isEmpty() && !sql.contains(QStringLiteral(" ") + table + QStringLiteral(" "))) return;
            *done = true;
            meanwhile();
        });
        return done;
    }

    // Every row of the traced tables (those the venue has) and the commit
    // keys, to compare before and after a failure.
    QString snapshot()
    {
        QString all;
        for (const QString& table : traced_) {
            if (!db().tableExists(table)) continue;
            const db::RecordSet rs = db().query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
            all += table + u'\n';
            for (const db::Row& r : rs) {
                for (const QString& c : rs.columns()) all += r.text(c) + u'|';
                all += u'\n';
            }
        }
        return all + QStringLiteral("Commit_Keys\n") + commitkeyrows::all(db()).join(u'\n');
    }

    TestDb t;
    PricedVenue v;

private:
    QStringList traced_;
};
