/*
 * Prepares a venue for WeChat and Alipay payments. The refusal function tests the tables before it
 * queries them, then looks for existing settings and taken codes. The adding function relies on
 * those answers and writes the payment methods, the merchant rows that refer to them by code, and
 * the supervisor's right in one transaction.
 */
#include "DemoMobilePay.h"

#include "DemoVenue.h"

#include "platform/db/Database.h"

namespace venue {

QString demoMobilePayRefusal(db::Database& db)
{
    if (!db.tableExists(QStringLiteral("PayMents")))
        return QStringLiteral("the database holds no venue (no table PayMents)");
    if (!db.tableExists(QStringLiteral("MobilePay_ClientSet")))
        return QStringLiteral("start the cashier station on this venue once first: its upgrade adds the merchant table");
    // Rows with an empty or NULL ClientName do not count as settings, so a table holding only such
    // rows is accepted.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM MobilePay_ClientSet WHERE ClientName <> ''")).toInt() > 0)
        return QStringLiteral("the venue has merchant settings already");
    // One of the two codes being in use is enough to refuse, although the message names both.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM PayMents WHERE PayMentCode IN (?, ?)"),
                  {QString::fromLatin1(DemoWeChatPayCode), QString::fromLatin1(DemoAliPayCode)})
            .toInt()
        > 0)
        return QStringLiteral("the payment codes %1 and %2 are taken already")
            .arg(QString::fromLatin1(DemoWeChatPayCode), QString::fromLatin1(DemoAliPayCode));
    return {};
}

void addDemoMobilePay(db::Database& db)
{
    db::Transaction t(db);
    addPayMent(db, QString::fromLatin1(DemoWeChatPayCode), QStringLiteral("微信支付"));
    addPayMent(db, QString::fromLatin1(DemoAliPayCode), QStringLiteral("支付宝"));
    const QString merchant = QString::fromUtf8(DemoMerchant);
    const QString subject = QString::fromUtf8(DemoMerchantSubject);
    const QString key = QString::fromLatin1(DemoMerchantKey);
    // Clears the rows without a client name that the refusal check lets through, leaving just the
    // two written below.
    db.exec(QStringLiteral("DELETE FROM MobilePay_ClientSet"));
    // One row for each kind: the merchant, subject and key are shared, while PaymentCode points to
    // the method added above, 21 for 微信 and 22 for 支付宝.
    for (const auto& [type, code] : {std::pair{QStringLiteral("微信"), DemoWeChatPayCode},
                                     std::pair{QStringLiteral("支付宝"), DemoAliPayCode}})
        db.exec(QStringLiteral("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName, Subject, SecretKey) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {type, QString::fromLatin1(code), merchant, subject, key});
    // The supervisor may keep the merchant settings.
    db.exec(QStringLiteral("DELETE FROM RolesControl WHERE UserCode = '901' AND nSubItem = ?"),
            {QStringLiteral("后台管理员权限设置")});
    // The delete before this keeps the right from being entered twice if the supervisor had it
    // already.
    db.exec(QStringLiteral("INSERT INTO RolesControl (UserCode, nSubItem) VALUES ('901', ?)"),
            {QStringLiteral("后台管理员权限设置")});
    t.commit();
}

} // namespace venue
