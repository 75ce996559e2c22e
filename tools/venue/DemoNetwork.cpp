/*
 * Makes the venue a member of the card-sharing network. The refusal function checks for the tables
 * first and then for data that would collide; the adding function assumes it found nothing. That
 * one stores the workstation number, payment method, checkout setting and card type mapping in one
 * transaction, adapting the mapping to the card types the venue has.
 */
#include "DemoNetwork.h"

#include "DemoVenue.h"

#include "platform/db/Database.h"

namespace venue {

QString demoNetworkRefusal(db::Database& db)
{
    if (!db.tableExists(QStringLiteral("PayMents")) || !db.tableExists(QStringLiteral("CardShare_Client_Workstation_OwnSet"))
        || !db.tableExists(QStringLiteral("CardShare_Client_CardType")))
        return QStringLiteral("the database holds no venue with the card-sharing tables");
    // Any row counts here, whatever its number, so a venue that addDemoNetwork has already filled
    // is refused at this point.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM CardShare_Client_Workstation_OwnSet")).toInt() > 0)
        return QStringLiteral("the venue has its own workstation number already");
    // The name is tested as well as the code, so the method is also refused when it exists under a
    // code other than 23.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM PayMents WHERE PayMentCode = ? OR PayMentName = ?"),
                  {QString::fromLatin1(DemoRemoteCardPayCode), QStringLiteral("远程贵宾卡付款")})
            .toInt()
        > 0)
        return QStringLiteral("the payment code %1 or the method 远程贵宾卡付款 is there already")
            .arg(QString::fromLatin1(DemoRemoteCardPayCode));
    return {};
}

void addDemoNetwork(db::Database& db)
{
    db::Transaction t(db);
    db.exec(QStringLiteral("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (?)"),
            {DemoOwnWorkstation});
    addPayMent(db, QString::fromLatin1(DemoRemoteCardPayCode), QStringLiteral("远程贵宾卡付款"));
    // The cashier (role 1) and the supervisor (role 2) may find a card
    // without it at checkout.
    setCashierSetting(db, QStringLiteral("远程贵宾卡消费时,允许手工录入卡号的角色代码列表"), QStringLiteral("1,2"));
    // The network's card types, mapped where the demo's own types exist.
    const struct { int wkid; const char* type; const char* name; const char* local; } map[] = {
        {2, "JK", "金卡", "01"}, {3, "YK", "银卡", "02"}};
    for (const auto& m : map) {
        // Asked for each type separately, so a venue with only card type 01 gets 金卡 mapped to 01
        // and 银卡 left unmapped.
        const bool local = db.scalar(QStringLiteral("SELECT COUNT(*) FROM CardTypes WHERE CardType = ?"),
                                     {QString::fromLatin1(m.local)})
                               .toInt()
                           > 0;
        // Replaces just the row for this workstation and card type; other mappings in the table
        // stay as they are.
        db.exec(QStringLiteral("DELETE FROM CardShare_Client_CardType WHERE WKID = ? AND CardType = ?"),
                {m.wkid, QString::fromLatin1(m.type)});
        // The row is written even when the local type is missing, with '' rather than NULL in
        // LocalCardType, so the network's type is still listed by name.
        db.exec(QStringLiteral("INSERT INTO CardShare_Client_CardType (WKID, CardType, CardTypeName, LocalCardType) "
                               "VALUES (?, ?, ?, ?)"),
                {m.wkid, QString::fromLatin1(m.type), QString::fromUtf8(m.name),
                 local ? QString::fromLatin1(m.local) : QStringLiteral("")});
    }
    t.commit();
}

} // namespace venue
