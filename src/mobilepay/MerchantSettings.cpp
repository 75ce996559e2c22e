/*
 * Keeps the merchant settings of each pay type in MobilePay_ClientSet and ties them to a payment
 * method in PayMents. ReadMerchantRow and SaveMerchantSettings pick their row by the same rule,
 * the lowest ID with a ClientName, so a save updates the row that a read shows. GetMobilePayClient
 * builds on the plain read, but checks the code against PayMents and may write there, so it is
 * more than a lookup.
 */
#include "mobilepay/MerchantSettings.h"

#include "platform/db/Database.h"

namespace mobilepay {

std::optional<MerchantSettings> ReadMerchantRow(db::Database& db, const QString& payType)
{
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT ClientName, Subject, SecretKey, PaymentCode FROM MobilePay_ClientSet "
                       "WHERE PayType = ? AND ClientName <> '' ORDER BY ID LIMIT 1"),
        {payType});
    if (rows.isEmpty()) return std::nullopt;
    const db::Row& r = rows.first();
    return MerchantSettings{r.text(QStringLiteral("ClientName")), r.text(QStringLiteral("Subject")),
                            r.text(QStringLiteral("SecretKey")), r.text(QStringLiteral("PaymentCode"))};
}

MerchantSettings GetMobilePayClient(db::Database& db, const QString& payType)
{
    // A pay type without a row becomes settings of empty texts, which leave at the next test
    // before PayMents is queried.
    MerchantSettings settings = ReadMerchantRow(db, payType).value_or(MerchantSettings{});
    if (settings.paymentCode.isEmpty()) return settings;

    // The code column compares as the venue's codes do (case and trailing
    // blanks aside); the method's own spelling is what bookings use.
    const db::RecordSet methods = db.query(
        QStringLiteral("SELECT PayMentCode, Use_Disabled FROM PayMents WHERE PayMentCode = ? ORDER BY PayMentCode LIMIT 1"),
        {settings.paymentCode});
    if (methods.isEmpty()) {
        // A code that PayMents does not hold is cleared, so callers need test only for an empty
        // code; the other three texts stay.
        settings.paymentCode.clear();
        return settings;
    }
    const db::Row& method = methods.first();
    // With "wx01" in the settings matching "WX01" in PayMents, "WX01" is returned and also used by
    // the update below.
    settings.paymentCode = method.text(QStringLiteral("PayMentCode"));
    // Mobile payments reach a bill only as chosen paid orders, so the method
    // is no longer offered for typing in an amount.
    if (!method.toBool(QStringLiteral("Use_Disabled")))
        db.exec(QStringLiteral("UPDATE PayMents SET Use_Disabled = 1 WHERE PayMentCode = ? "
                               "AND COALESCE(Use_Disabled, 0) = 0"),
                {settings.paymentCode});
    return settings;
}

QList<PaymentChoice> MerchantPaymentChoices(db::Database& db)
{
    QList<PaymentChoice> choices;
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT PayMentCode, PayMentName FROM PayMents WHERE PayMentCode <> '' AND PayMentName <> '' "
                       "ORDER BY PayMentCode"));
    for (const db::Row& r : rows) {
        const QString code = r.text(QStringLiteral("PayMentCode"));
        // Code "05" with the name "Card" shows as "05-Card"; the bare code is kept beside it, so
        // nobody has to cut it out of the text.
        choices.append({code, code + QLatin1Char('-') + r.text(QStringLiteral("PayMentName"))});
    }
    return choices;
}

qint64 SaveMerchantSettings(db::Database& db, const QString& payType, const MerchantSettings& settings)
{
    db::Transaction tx(db);
    const QVariant found = db.scalar(
        QStringLiteral("SELECT ID FROM MobilePay_ClientSet WHERE PayType = ? AND ClientName <> '' ORDER BY ID LIMIT 1"),
        {payType});
    // The order must match the placeholders of both statements below; each appends its own last
    // value, the ID or the pay type.
    const QVariantList values{settings.clientName, settings.subject, settings.secretKey, settings.paymentCode};
    // A row another station deleted meanwhile updates nothing: then a new
    // row takes the settings, so a save told as done is never lost.
    if (!found.isNull()
        && db.exec(QStringLiteral("UPDATE MobilePay_ClientSet SET ClientName = ?, Subject = ?, SecretKey = ?, "
                                  "PaymentCode = ? WHERE ID = ?"),
                   values + QVariantList{found})
               == 1) {
        tx.commit();
        return found.toLongLong();
    }
    db.exec(QStringLiteral("INSERT INTO MobilePay_ClientSet (ClientName, Subject, SecretKey, PaymentCode, PayType) "
                           "VALUES (?, ?, ?, ?, ?)"),
            values + QVariantList{payType});
    // Read before the commit and before any other statement, so that it is still the ID of this
    // insert.
    const qint64 id = db.lastInsertId();
    tx.commit();
    return id;
}

int DeleteMerchantSettings(db::Database& db, const QString& payType)
{
    return db.exec(QStringLiteral("DELETE FROM MobilePay_ClientSet WHERE PayType = ?"), {payType});
}

QString CleanMerchantText(const QString& typed)
{
    QString text = typed;
    // Breaks inside the text go too, without a blank in their place: "ab\r\ncd" becomes "abcd".
    // Trimming alone would reach only the ends.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text.trimmed();
}

} // namespace mobilepay
