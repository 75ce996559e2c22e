#pragma once

// Cards for the master and secondary card tests, on the upgraded venue shared
// as the program's connection, the cashier logged in: M, A, B, C issued with
// holders and balances; L lost, P paused, U not issued.
#include "CardVenue.h"
#include "CommitKeyRows.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "core/LoginState.h"

#include <QStringList>

struct BossVenue {
    explicit BossVenue(const QString& engine) : t(engine), v(t.share())
    {
        CurUserCode = TestVenue::CashierCode;
        cardvenue::addCardType(db(), "01", "金卡");
        card("M", "100", "7", {{"ClientName", "王主"}, {"Tele", "1390000"}, {"Explain", "老客户"}});
        card("A", "20.5", "3", {{"ClientName", "李附"}, {"Tele", "1380001"}});
        card("B", "0", "0", {{"ClientName", "赵附"}});
        card("C", "9", "1");
        card("L", "5", "0", {{"LostDate", "2025-03-01 10:00:00"}});
        card("P", "5", "0", {{"PauseTime", "2025-03-01 10:00:00"}});
        card("U", "5", "0", {{"ReplDay", QVariant()}});
    }
    db::Database& db() { return t.db(); }

    void card(const QString& no, const QString& remain, const QString& points, QVariantMap extra = {})
    {
        extra.insert("JiFen", Money::parse(points).toDb());
        cardvenue::addCard(db(), no, "01", remain, "0", extra);
    }
    void bind(const QString& secondary, const QString& master)
    {
        db().exec("UPDATE Cards SET BossCardNo = ? WHERE CardNo = ?", {master, secondary});
    }

    QStringList rows(const QString& sql, const QVariantList& params = {}) { return TestDb::rowsOf(db(), sql, params); }

    // Every row of the tables a binding or release writes, and the keys.
    QString snapshot()
    {
        QString all;
        for (const char* table : {"Cards", "Card_Boss_ChangeList", "Card_UseList"}) {
            all += QLatin1String(table) + u'\n';
            for (const QString& r : rows(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table))))
                all += r + u'\n';
        }
        return all + commitkeyrows::all(db()).join(u'\n');
    }
    QString boss(const QString& cardNo)
    {
        return rows("SELECT BossCardNo FROM Cards WHERE CardNo = ?", {cardNo}).value(0);
    }

    // Throws `fault` at the n-th write (INSERT, UPDATE, DELETE or COMMIT)
    // of this connection from now on; 0 stops it.
    void failAtWrite(int n)
    {
        writes_ = 0;
        if (n == 0) {
            db().setStatementObserver({});
            return;
        }
        db().setStatementObserver([this, n](const QString& sql, const QVariantList&) {
            const QString s = sql.trimmed().toUpper();
            const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT";
            if (write && ++writes_ == n) {
                failedAt = sql;
                throw db::DbError(QStringLiteral("注入的故障"), sql);
            }
        });
    }
    QString failedAt;

    TestDb t;
    PricedVenue v;

private:
    int writes_ = 0;
};
