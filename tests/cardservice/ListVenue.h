#pragma once

// Rows of the card lists' tables on an upgraded venue, shared as the
// program's connection; each helper returns the row's ID. The server's clock
// is pinned (TestDb::pinClock): a list opens on the day of its own reading
// of the clock, which is then the day the rows were laid out on.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"

struct ListVenue {
    explicit ListVenue(const QString& engine) : t(engine), v(t.share()) { t.pinClock(); }
    db::Database& db() { return t.db(); }

    qint64 add(const QString& table, const QVariantMap& values)
    {
        cardvenue::insertRow(db(), table, values);
        return db().lastInsertId();
    }
    qint64 bossChange(const QString& card, int type, const QString& time)
    {
        return add("Card_Boss_ChangeList", {{"CardNo", card}, {"ChangeType", type}, {"ModiTime", time}});
    }
    qint64 virement(const QString& table, const QString& source, const QString& target, const QString& time)
    {
        return add(table, {{"SourceCardNo", source}, {"TagCardNo", target}, {"ModiTime", time},
                           {"VirementMoney", Money::fromInt(10).toDb()}});
    }
    qint64 byCard(const QString& table, const QString& card, const QString& time, QVariantMap extra = {})
    {
        extra.insert("CardNo", card);
        extra.insert("ModiTime", time);
        return add(table, extra);
    }
    // The server's present moment moved by `days`.
    QString today(int days = 0)
    {
        const QString now = db().scalar("SELECT GETDATE()").toString().left(19);
        return QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss").addDays(days).toString("yyyy-MM-dd HH:mm:ss");
    }

    TestDb t;
    UpgradedVenue v;
};
