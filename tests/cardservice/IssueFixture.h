#pragma once

// A venue with prepared (unissued) VIP cards for the issue tests: card type
// "01" 金卡 sold at 100, with its validity set at issue (12 months); the
// cashier 101 on workstation SY-01.
#include "CardVenue.h"
#include "CommitKeyRows.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cardservice/CardIssue.h"

#include <QStringList>

struct IssueVenue {
    inline static const QString Type = QStringLiteral("01");
    inline static const QString TypeName = QStringLiteral("金卡");

    explicit IssueVenue(const QString& engine) : t(engine), v(t.share())
    {
        cardvenue::addCardType(db(), Type, TypeName, "1",
                               {{"Sell_Price", Money::fromInt(100).toDb()}, {"AutoSetValidity", 1}, {"ValiMonth", 12}});
        prepared(QStringLiteral("P01"));
    }
    db::Database& db() { return t.db(); }

    // A prepared card: face value 500, validity from the preparation.
    void prepared(const QString& cardNo, const QString& type = Type)
    {
        cardvenue::addCard(db(), cardNo, type, "500", "0",
                           {{"ReplDay", QVariant()}, {"StartDay", QStringLiteral("2020-01-01 00:00:00")},
                            {"EndDay", QStringLiteral("2020-12-31 00:00:00")}});
    }

    // The form of a card sold at its full price in cash.
    static cardservice::IssueForm form(const QString& cardNo = QStringLiteral("P01"))
    {
        cardservice::IssueForm f;
        f.cardNo = cardNo;
        f.cardTypeName = TypeName;
        f.price = Money::fromInt(100);
        f.received = Money::fromInt(100);
        f.holder[cardservice::Name] = QStringLiteral(" 张三 ");
        f.payMentCode = TestVenue::Cash;
        f.userCode = TestVenue::CashierCode;
        f.computerName = PricedVenue::Workstation;
        f.pcName = PricedVenue::Workstation;
        return f;
    }

    // The cashier's split on this workstation: (code, amount) in home currency.
    void split(const QList<QPair<QString, QString>>& lines)
    {
        for (const auto& [code, amount] : lines)
            db().exec(QStringLiteral("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, "
                                     "UserCode, Computer_Name) VALUES (?, 1, ?, ?, ?, ?)"),
                      {code, Money::parse(amount).toDb(), Money::parse(amount).toDb(), TestVenue::CashierCode,
                       PricedVenue::Workstation});
    }

    // "a|b|c" of each row; money without trailing zeros, Null as "null".
    QStringList rows(const QString& sql, const QVariantList& params = {})
    {
        return TestDb::rowsOf(db(), sql, params);
    }

    // Every row of the tables an issue writes, and the keys.
    QString snapshot()
    {
        QString all;
        for (const char* table : {"Cards", "Card_ACList", "Card_AC_QianKuan", "Other_RecvList", "Card_VisualRequest"}) {
            const db::RecordSet rs = db().query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
            all += QLatin1String(table) + u'\n';
            for (const db::Row& r : rs) {
                for (const QString& c : rs.columns()) all += r.text(c) + u'|';
                all += u'\n';
            }
        }
        return all + commitkeyrows::all(db()).join(u'\n');
    }

    TestDb t;
    PricedVenue v;
};
