#pragma once

// Contract companies and their receivables on an upgraded test venue, shared
// as the program's connection (the windows read AdoConn). Each helper writes
// one row and returns its ID.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"

struct ContractVenue {
    explicit ContractVenue(const QString& engine) : t(engine), v(t.share()) {}
    db::Database& db() { return t.db(); }

    qint64 company(const QString& no, const QString& name, const QString& help, const QString& end = "2099-12-31")
    {
        cardvenue::insertRow(db(), "Contracts",
                             {{"ContractNo", no}, {"ContractName", name}, {"HelpTxt", help},
                              {"ContractDate", "2024-01-01 00:00:00"}, {"StartDate", "2024-01-01 00:00:00"},
                              {"EndDate", end + " 00:00:00"}, {"Contact", "联系人"}});
        return db().lastInsertId();
    }
    // A receivable of `company`; `collectedAt` set makes it collected.
    qint64 receivable(qint64 company, const QString& billCode, const QString& amount, const QString& collectedAt = {})
    {
        QVariantMap row{{"ContractID", company}, {"BillID", 0}, {"BillCode", billCode}, {"BillRemark", ""},
                        {"ARMoney", Money::parse(amount).toDb()}, {"ARUser", "101"},
                        {"ARTime", "2026-01-02 10:00:00"}};
        if (!collectedAt.isEmpty()) {
            row.insert("RecvTime", collectedAt);
            row.insert("RecvUser", "101");
        }
        cardvenue::insertRow(db(), "Contract_ARList", row);
        return db().lastInsertId();
    }

    TestDb t;
    UpgradedVenue v;
};
