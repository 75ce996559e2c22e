#pragma once

// The merchant settings' venue: the shared test venue after the start-up
// upgrade, made the shared connection, with the payment methods of the two
// mobile kinds and a helper for settings rows. Header only.

#include "PricedVenue.h"
#include "TestDb.h"

#include <QVariant>

struct SettingsVenue {
    inline static const QString WeChatCode = QStringLiteral("41");
    inline static const QString AliCode = QStringLiteral("42");

    TestDb t;
    UpgradedVenue v;

    explicit SettingsVenue(const QString& engine) : t(engine), v(t.share())
    {
        method(WeChatCode, "微信支付", QVariant());
        method(AliCode, "支付宝", 0);
    }
    db::Database& db() { return t.db(); }

    void method(const QString& code, const char* name, const QVariant& disabled)
    {
        db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled) VALUES (?, ?, ?)",
                  {code, QString::fromUtf8(name), disabled});
    }
    qint64 settings(const QString& payType, const QVariant& code, const QVariant& clientName,
                    const QVariant& subject = QStringLiteral("洗浴"), const QVariant& key = QStringLiteral("k1"))
    {
        db().exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName, Subject, SecretKey) "
                  "VALUES (?, ?, ?, ?, ?)",
                  {payType, code, clientName, subject, key});
        return db().lastInsertId();
    }
    QStringList settingsRows()
    {
        return TestDb::rowsOf(db(), "SELECT ID, PayType, ClientName, Subject, SecretKey, PaymentCode "
                                    "FROM MobilePay_ClientSet ORDER BY ID");
    }
    QVariant disabled(const QString& code)
    {
        return db().scalar("SELECT Use_Disabled FROM PayMents WHERE PayMentCode = ?", {code});
    }
};
