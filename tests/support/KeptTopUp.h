#pragma once

// A top-up of card 8001 kept as not known, in a store of the test's own, for
// the windows' side of the kept commits.
#include "TestDb.h"
#include "TestVenue.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "core/LoginState.h"

#include <QTemporaryDir>

// A venue whose row 7 of Ops shows a top-up of 100 on card 8001 went in,
// and a store of its own to keep that top-up in as not known.
struct KeptTopUp {
    static inline const QString Kind = QStringLiteral("card.topup");

    explicit KeptTopUp(const QString& engine) : t(engine), v(t.db())
    {
        t.share();
        t.db().exec(QStringLiteral("CREATE TABLE Ops (ID INTEGER PRIMARY KEY, Amount NUMERIC(19,4))"));
        t.db().exec(QStringLiteral("INSERT INTO Ops (ID, Amount) VALUES (7, 100)"));
        KeptCommits::setStore(dir.filePath(QStringLiteral("kept.json")));
        PCName = QStringLiteral("SY-01");
        CurUserCode = TestVenue::CashierCode;
    }
    ~KeptTopUp()
    {
        KeptCommits::clear();
        KeptCommits::setStore({});
    }
    KeptTopUp(const KeptTopUp&) = delete;
    KeptTopUp& operator=(const KeptTopUp&) = delete;

    static CommitParticulars topUp()
    {
        return {Kind, QStringLiteral("充值"), "8001", "卡号 8001", Money::fromInt(100), {}};
    }

    // Told not known: its COMMIT sent to a session long ended; `key` the
    // one its transaction wrote, where it wrote one.
    void keep(const QString& key = {})
    {
        const CommitOutcomeUnknown unknown(
            QStringLiteral("充值"),
            UnansweredCommit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7),
                             db::SessionIdentity{1, QStringLiteral("2001-02-03 04:05:06.000007"), t.db().session().server},
                             key});
        (void)KeptCommits::keep(t.db(), topUp(), unknown, QStringLiteral("贵宾卡充值"));
    }

    TestDb t;
    TestVenue v;
    QTemporaryDir dir;
};

// The server refuses the look-up of a commit's key, its table there but
// changed by hand (its key's column renamed): the station cannot tell by
// itself, and names the key. Put back at its end.
struct KeysRefused {
    explicit KeysRefused(db::Database& db) : db(db)
    {
        db.exec(QStringLiteral("ALTER TABLE Commit_Keys RENAME COLUMN CommitKey TO CommitKey_Refused"));
    }
    ~KeysRefused()
    {
        try {
            db.exec(QStringLiteral("ALTER TABLE Commit_Keys RENAME COLUMN CommitKey_Refused TO CommitKey"));
        } catch (const std::exception& e) {
            qWarning() << "the keys' table was not put back:" << e.what();
        }
    }
    KeysRefused(const KeysRefused&) = delete;
    KeysRefused& operator=(const KeysRefused&) = delete;
    db::Database& db;
};
