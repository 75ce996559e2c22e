// SMS check codes and the look-up of a typed card: the codes are six digits,
// unique among open codes and card numbers, redeemed once; the send rules;
// typed text finds issued cards by number, phone or holder.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cards/CardLookup.h"
#include "cards/CardSmsCheck.h"
#include "core/ServerTime.h"
#include "venue/BaseSchema.h"

#include <QRegularExpression>
#include <QtTest>

// Runs the check-code and look-up routines of cards directly, without a window, on each database
// engine. Each slot builds its own TestDb and PricedVenue, adds the card types, cards or open
// codes its case needs, calls the routine and reads the result from its return value or from the
// tables. Codes live in Temp_CardSMSCheck: drawing has to avoid them, sending adds one next to a
// text in SMS_BatchSend, and redeeming or purging takes them out again. The slots share no data,
// so they can run in any order.
class TestCardSmsCheck : public QObject {
    Q_OBJECT
private slots:
    void drawSkipsTakenCodes_data() { ENGINE_DATA(); }
    void drawSkipsTakenCodes();
    void sendRules_data();
    void sendRules();
    void redeemOnceAndPurge_data() { ENGINE_DATA(); }
    void redeemOnceAndPurge();
    void typedLookup_data() { ENGINE_DATA(); }
    void typedLookup();
};

namespace {

// Counts the card's codes whatever their age, so a row that a purge should have removed still
// shows.
int codeRows(db::Database& db, const QString& cardNo)
{
    return db.scalar("SELECT COUNT(*) FROM Temp_CardSMSCheck WHERE CardNo = ?", {cardNo}).toInt();
}

// The age is subtracted from the database's own clock, so 40 gives a SendTime 40 seconds before
// GETDATE(). The default workstation differs from the SY-01 that sendRules sends from.
void addCode(db::Database& db, const QString& cardNo, const QString& code, int secondsAgo, const QString& pc = "SY-02")
{
    db.exec("INSERT INTO Temp_CardSMSCheck (CardNo, CheckCode, SendUser, SendTime, ComputerName) "
            "VALUES (?, ?, '101', DATEADD('second', ?, GETDATE()), ?)",
            {cardNo, code, -secondsAgo, pc});
}

} // namespace

void TestCardSmsCheck::drawSkipsTakenCodes()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardvenue::addCardType(t.db(), "01", "金卡");
    cardvenue::addCard(t.db(), "222222", "01", "100");
    addCode(t.db(), "8001", "111111", 5);
    // A candidate equal to an open code or a card number is drawn again.
    QList<int> candidates{111111, 222222, 333333};
    // Each retry takes the next candidate: 111111 is an open code and 222222 a card number, so the
    // third is returned. A fourth draw would take from an empty list, which QList does not allow.
    QCOMPARE(cards::DrawSmsCode(t.db(), [&] { return candidates.takeFirst(); }), QStringLiteral("333333"));

    // The system source: six digits, never a leading 0.
    static const QRegularExpression six("^[1-9][0-9]{5}$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString c = cards::DrawSmsCode(t.db());
        QVERIFY2(six.match(c).hasMatch(), qPrintable(c));
        seen << c;
    }
    // Fifty draws from 900000 possible codes hardly ever repeat. The limit of 40 leaves room for
    // chance while a source that keeps giving the same codes fails.
    QVERIFY(seen.size() > 40);
}

void TestCardSmsCheck::sendRules_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("smsTable");
    QTest::addColumn<QString>("tele");
    QTest::addColumn<int>("earlierSecondsAgo"); // -1: no earlier code
    QTest::addColumn<int>("result");
    for (const QString& e : TestDb::engines()) {
        using R = cards::SmsSendResult;
        TestDb::newRow(e, "sent") << true << "13800001111" << -1 << int(R::Sent);
        TestDb::newRow(e, "no sms module") << false << "13800001111" << -1 << int(R::NoSmsModule);
        // Ten and twelve digits lie on either side of the eleven that are accepted.
        TestDb::newRow(e, "ten digits") << true << "1380000111" << -1 << int(R::BadPhone);
        TestDb::newRow(e, "twelve digits") << true << "138000011112" << -1 << int(R::BadPhone);
        // Sent at another workstation 10 s ago: still too soon.
        TestDb::newRow(e, "within 30 s") << true << "13800001111" << 10 << int(R::TooSoon);
        // The ages 10 and 40 keep well away from the 30 second limit, so a slow run does not tip a
        // case over it.
        TestDb::newRow(e, "after 30 s") << true << "13800001111" << 40 << int(R::Sent);
    }
}

void TestCardSmsCheck::sendRules()
{
    QFETCH(QString, engine);
    QFETCH(bool, smsTable);
    QFETCH(QString, tele);
    QFETCH(int, earlierSecondsAgo);
    QFETCH(int, result);
    TestDb t(engine);
    PricedVenue v(t.share());
    // The "no sms module" row depends on this part of the schema being left out.
    if (smsTable) venue::createBaseSchema(t.db(), {"sms"});
    cardvenue::addCardType(t.db(), "01", "金卡");
    cardvenue::addCard(t.db(), "8001", "01", "100", "0", {{"Tele", tele}});
    if (earlierSecondsAgo >= 0) addCode(t.db(), "8001", "555555", earlierSecondsAgo);
    // Counted after the earlier code is planted, so it is 1 in the "within 30 s" case and a
    // refused send has to leave it at 1.
    const int before = codeRows(t.db(), "8001");

    cards::SmsSettings s;
    // The code's placeholder stands twice in the text to show that every occurrence is filled in,
    // not just the first.
    s.text = QStringLiteral("卡[卡号]码[验证码]，再次[验证码]");
    // Read once and handed in, so the stored times can be compared exactly instead of with a clock
    // that has moved on.
    const QString now = GetServerTime();
    QString code;
    const auto r = cards::SendSmsCode(t.db(), "8001", tele, s, now, "101", "SY-01", &code);
    QCOMPARE(int(r), result);
    if (r != cards::SmsSendResult::Sent) {
        QCOMPARE(codeRows(t.db(), "8001"), before);
        return;
    }
    // Looked up by the new code as well as the card, because the "after 30 s" case also planted
    // 555555 for this card.
    const db::RecordSet c = t.db().query("SELECT SendUser, SendTime, ComputerName FROM Temp_CardSMSCheck "
                                         "WHERE CardNo = '8001' AND CheckCode = ?", {code});
    QCOMPARE(c.size(), 1);
    QCOMPARE(c.first().text("SendTime"), now);
    QCOMPARE(c.first().text("ComputerName"), QStringLiteral("SY-01"));
    const db::RecordSet m = t.db().query("SELECT TelNo, SMSTxt, SendTime, ModiTime, UserCode FROM SMS_BatchSend");
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.first().text("TelNo"), tele);
    // One arg() call fills both %1 marks, so a code 482913 gives 卡8001码482913，再次482913.
    QCOMPARE(m.first().text("SMSTxt"), QStringLiteral("卡8001码%1，再次%1").arg(code));
    QCOMPARE(m.first().text("ModiTime"), now);
}

void TestCardSmsCheck::redeemOnceAndPurge()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    // The ages 20 and 200 lie on either side of the 180 seconds given to the purge, so just the
    // code of 8002 goes.
    addCode(t.db(), "8001", "123456", 20);
    addCode(t.db(), "8002", "654321", 200);
    cards::PurgeExpiredSmsCodes(t.db(), 180);
    QCOMPARE(codeRows(t.db(), "8002"), 0);
    QCOMPARE(codeRows(t.db(), "8001"), 1);

    // A code is redeemed once; an expired one is no longer a code.
    QCOMPARE(cards::RedeemSmsCode(t.db(), "123456"), QStringLiteral("8001"));
    QCOMPARE(cards::RedeemSmsCode(t.db(), "123456"), QString());
    QCOMPARE(cards::RedeemSmsCode(t.db(), "654321"), QString());

    // The settings: a missing life reads its default; an empty text means the default text.
    t.db().exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', ?, '')",
                {QStringLiteral("贵宾卡无卡使用时发送短信验证码的内容")});
    const cards::SmsSettings s = cards::ReadSmsSettings(t.db());
    QCOMPARE(s.lifeSeconds, 180);
    QCOMPARE(s.text, QStringLiteral("尊敬的顾客,您卡号[卡号]的本次消费验证码：[验证码]"));
}

void TestCardSmsCheck::typedLookup()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    cardvenue::addCardType(t.db(), "01", "金卡", "1", {{"InputCardNoRole", "SMS NoPay"}});
    cardvenue::addCard(t.db(), "8001", "01", "100", "0", {{"Tele", "13800001111"}, {"ClientName", "李明"}});
    // Shares its holder's name with 8001 and its phone with 8003, so both searches find several
    // cards, while 8001 is alone with its phone.
    cardvenue::addCard(t.db(), "8002", "01", "100", "0", {{"Tele", "13800002222"}, {"ClientName", "李明"}});
    cardvenue::addCard(t.db(), "8003", "01", "100", "0", {{"Tele", "13800002222"}});
    cardvenue::addCard(t.db(), "8004", "01", "100", "0", {{"Tele", "13900004444"}, {"ReplDay", QVariant()}});

    auto find = [&](const QString& text) { return cards::FindTypedCard(t.db(), text); };
    QCOMPARE(find("8001").card.cardNo, QStringLiteral("8001"));
    QCOMPARE(find("13800001111").card.cardNo, QStringLiteral("8001"));
    QCOMPARE(find("13800002222").kind, cards::TypedMatch::Several);
    // With several matches the preset carries the kind of field found and the typed text.
    QCOMPARE(find("13800002222").preset, QStringLiteral("Tel:13800002222"));
    QCOMPARE(find("李明").preset, QStringLiteral("ClientName:李明"));
    // A card that was never issued is found by nothing.
    QCOMPARE(find("8004").kind, cards::TypedMatch::None);
    QCOMPARE(find("13900004444").kind, cards::TypedMatch::None);

    QVERIFY(cards::AnyTypedEntryMarkers(t.db()));
    QCOMPARE(cards::TypedEntryMarkers(t.db(), "01"), QStringLiteral("SMS NoPay"));
    bool present = true;
    // The role list is the text directly after InputRole, here "1,2".
    QCOMPARE(cards::MarkerRoleList("NoPay InputRole1,2", &present), QStringLiteral("1,2"));
    QVERIFY(present);
    // The flag is still true from the call before, so false afterwards shows that it is written
    // even when the marker is missing.
    cards::MarkerRoleList("SMS", &present);
    QVERIFY(!present);
}

QTEST_GUILESS_MAIN(TestCardSmsCheck)
#include "tst_cardsmscheck.moc"
