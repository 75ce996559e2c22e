#pragma once

// Hand tags to send away and take back, on the upgraded venue shared as the
// program's connection, the cashier logged in. Every tag's key card carries
// the chip "K" + tag ("KA01"). Times are laid out relative to the server's
// clock, pinned (TestDb::pinClock): the hours away and the minutes that
// overtime counts are measured from the moment the test laid them out from.
#include "PricedVenue.h"
#include "TestDb.h"
#include "platform/clock/WorkstationClock.h"
#include "venue/DemoVenue.h"


struct LeaveVenue {
    inline static const QString A01 = QStringLiteral("A01");
    inline static const QString A02 = QStringLiteral("A02");
    inline static const QString A03 = QStringLiteral("A03");

    explicit LeaveVenue(const QString& engine) : t(engine), v(t.share())
    {
        db().exec(QStringLiteral("UPDATE HandKeys SET CardNo = 'K' || HandCode"));
        now_ = t.pinClock();
    }
    db::Database& db() { return t.db(); }

    // The server's present moment.
    QDateTime now() const { return now_; }
    QString hoursAgo(const QDateTime& from, double hours)
    {
        return wsclock::format(from.addSecs(-qint64(hours * 3600)));
    }

    // The tag issued `minutesAgo` in arrival `arrival`; returns the issue's ID.
    qint64 issue(const QString& tag, const QString& arrival, int minutesAgo = 60)
    {
        return venue::issueHandTag(db(), tag, minutesAgo, arrival);
    }
    void giveBack(const QString& tag)
    {
        db().exec(QStringLiteral("UPDATE Hand_Send_Recv SET BackTime = GETDATE() WHERE HandCode = ?"), {tag});
    }
    // A leave row as another workstation left it; `returned` empty: still away.
    qint64 leave(const QString& tag, const QString& arrival, const QString& at, const QString& returned = {},
                 const QString& finger = QStringLiteral(""))
    {
        db().exec(QStringLiteral("INSERT INTO Hand_Leave_Return (ArriveCode, Source_HandCode, Leave_HandCode, "
                                 "Leave_UserCode, Leave_ModiTime, Return_ModiTime) VALUES (?, ?, ?, '102', ?, ?)"),
                  {arrival, tag, finger, at, returned.isEmpty() ? QVariant() : QVariant(returned)});
        return db().lastInsertId();
    }
    // An unsettled bill line of the tag.
    void unsettledLine(const QString& tag)
    {
        db().exec(QStringLiteral("INSERT INTO Orders (HandCode, PriceID, ItemNum) VALUES (?, ?, 1)"),
                  {tag, TestVenue::Goods});
    }

    // Leave rows: arrival|tag|finger|leave user|returned by|returned?|BG.
    QStringList leaves()
    {
        return TestDb::rowsOf(db(), QStringLiteral(
            "SELECT ArriveCode, Source_HandCode, Leave_HandCode, Leave_UserCode, Return_UserCode, "
            "CASE WHEN Return_ModiTime IS NULL THEN 'away' ELSE 'back' END, BG FROM Hand_Leave_Return ORDER BY ID"));
    }
    // Away marks of the open issues: tag|LeaveUser|marked?.
    QStringList awayMarks()
    {
        return TestDb::rowsOf(db(), QStringLiteral(
            "SELECT HandCode, LeaveUser, CASE WHEN LeaveTime IS NULL THEN 'here' ELSE 'away' END "
            "FROM Hand_Send_Recv WHERE BackTime IS NULL ORDER BY HandCode, ID"));
    }

    TestDb t;
    PricedVenue v;

private:
    QDateTime now_;
};
