// The mini-app card request: the request row, taking answers once and only
// as read, and what an answer asks of the card dialog.
#include "MiniApp.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "cards/CardMiniApp.h"
#include "checkout/PayRecords.h"

#include <QtTest>

// Exercises the request a workstation leaves in Temp_MicroCloudPay when a guest pays by card from
// the mini-app. The two database tests take one row through its life: cards::StartAppCardRequest
// creates it, miniapp::writeAnswer plays the back end, cards::TakeAppAnswer polls it and
// cards::ClearAppRequests removes it. They run once per database engine, each run building its own
// TestDb and PricedVenue. readAnswer needs no database, since cards::ReadAppAnswer works on the
// answer's text alone.
class TestCardMiniApp : public QObject {
    Q_OBJECT
private slots:
    void request_data() { ENGINE_DATA(); }
    void request();
    void answerWrittenMeanwhileIsKept_data() { ENGINE_DATA(); }
    void answerWrittenMeanwhileIsKept();
    void readAnswer_data();
    void readAnswer();
};

void TestCardMiniApp::request()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    // The mobile-payment window's request of this workstation, and another
    // workstation's card request.
    t.db().exec("INSERT INTO Temp_MicroCloudPay (BillType, ComputerName) VALUES ('消费', 'SY-01')");
    t.db().exec("INSERT INTO Temp_MicroCloudPay (BillType, ComputerName) VALUES ('贵宾卡支付', 'SY-02')");
    // Stale values, so that the checks after the request prove it resets both globals.
    MobilePaidFlag = -1;
    MobileRPayMode = "手机支付";

    const qint64 id = cards::StartAppCardRequest(t.db(), Money::parse("123.5"), "101", "SY-01");
    QCOMPARE(MobilePaidFlag, 0);
    QVERIFY(MobileRPayMode.isEmpty());
    const db::RecordSet rs = t.db().query("SELECT ID, BillType, BillMoney, PayMoney, Explian, UserCode, R_Time "
                                          "FROM Temp_MicroCloudPay WHERE ComputerName = 'SY-01'");
    // One row means the new request replaced this workstation's 消费 row instead of joining it.
    QCOMPARE(rs.size(), 1);
    QCOMPARE(rs.first().toInt("ID"), id);
    QCOMPARE(rs.first().text("BillType"), QStringLiteral("贵宾卡支付"));
    QCOMPARE(rs.first().money("PayMoney"), Money::parse("123.5"));
    QVERIFY(rs.first().isNull("R_Time"));
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Temp_MicroCloudPay WHERE ComputerName = 'SY-02'").toInt(), 1);

    // No answer yet; then one answer, taken once.
    cards::AppAnswer a;
    QVERIFY(!cards::TakeAppAnswer(t.db(), id, &a));
    // writeAnswer is given the workstation and the kind, not the ID, so getting id back shows that
    // it answered this request. Tabs separate parallel lists: L8001 belongs to C1, L8002 to C2.
    QCOMPARE(miniapp::writeAnswer(t.db(), "SY-01", "贵宾卡支付", "L8001\tL8002", "C1\tC2"), id);
    QVERIFY(cards::TakeAppAnswer(t.db(), id, &a));
    QCOMPARE(a.cardNo, QStringLiteral("L8001\tL8002"));
    QVERIFY(!cards::TakeAppAnswer(t.db(), id, &a));
    // Taking it leaves the answer's columns for the back end.
    QCOMPARE(t.db().scalar("SELECT R_CardNo FROM Temp_MicroCloudPay WHERE ID = ?", {id}).toString(),
             QStringLiteral("L8001\tL8002"));

    cards::ClearAppRequests(t.db(), "SY-01");
    QVERIFY(!cards::TakeAppAnswer(t.db(), id, &a));
    // The row left is SY-02's: clearing touches the named workstation only.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Temp_MicroCloudPay").toInt(), 1);
}

void TestCardMiniApp::answerWrittenMeanwhileIsKept()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    const qint64 id = cards::StartAppCardRequest(t.db(), Money::fromInt(50), "101", "SY-01");
    miniapp::writeAnswer(t.db(), "SY-01", "贵宾卡支付", "L8001", "C1");

    // The back end writes the guest's next answer between the dialog's read
    // of the row and its taking of the answer.
    auto backEnd = t.openAnother();
    bool written = false;
    // Runs just before the dialog's UPDATE takes effect, which places the second answer exactly
    // between read and take. The flag is set before writing, so later UPDATEs pass without another
    // answer.
    t.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (written || !sql.startsWith("UPDATE Temp_MicroCloudPay")) return;
        written = true;
        miniapp::writeAnswer(*backEnd, "SY-01", "贵宾卡支付", "L8002", "C2");
    });
    cards::AppAnswer a;
    // The take must fail although an answer was read: L8001 is no longer what the row holds, and
    // marking the row taken now would lose L8002.
    QVERIFY(!cards::TakeAppAnswer(t.db(), id, &a));
    // The observer refers to locals that are destroyed before t, so it must not outlive them.
    t.db().setStatementObserver({});
    QVERIFY(written);
    // The newer answer is still there and is taken at the next poll.
    QVERIFY(cards::TakeAppAnswer(t.db(), id, &a));
    QCOMPARE(a.cardNo, QStringLiteral("L8002"));
    QVERIFY(!cards::TakeAppAnswer(t.db(), id, &a));
}

void TestCardMiniApp::readAnswer_data()
{
    QTest::addColumn<QString>("payMode");
    QTest::addColumn<QString>("cardNo");
    QTest::addColumn<QString>("idCardNo");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QString>("message");
    const QString card = QStringLiteral("贵宾卡支付");
    // The leading L is accepted in either case and is not part of the card number.
    QTest::newRow("two cards, either case") << card << "L1001\tl1002" << "a\tb" << QStringList{"1001", "1002"} << "";
    QTest::newRow("blanks around the number") << card << "L 1001 " << "a" << QStringList{"1001"} << "";
    // Blanks are dropped after the prefix but not before it: here the first character is a blank,
    // so no source is recognised.
    QTest::newRow("blank first") << card << " L1001" << "a" << QStringList{}
                                 << QStringLiteral("卡号： L1001 未指定来源");
    // Reading stops at the remote card: 1001 before it is kept, L1003 after it is not returned.
    QTest::newRow("remote card in the middle") << card << "L1001\tR2001\tL1003" << "a\tb\tc" << QStringList{"1001"}
                                               << QStringLiteral("卡号：2001 为远程卡，不可以在此使用");
    // The tab makes two entries, matching the two codes; the empty second entry adds neither a
    // card nor a message. With one code, as in the next row, the counts differ and even 1001 is
    // withheld.
    QTest::newRow("trailing tab counts") << card << "L1001\t" << "a\tb" << QStringList{"1001"} << "";
    QTest::newRow("trailing tab, one code") << card << "L1001\t" << "a" << QStringList{}
                                            << QStringLiteral("返回的卡号与标识码数量不相同");
    QTest::newRow("two cards, one code") << card << "L1001\tL1002" << "a" << QStringList{}
                                         << QStringLiteral("返回的卡号与标识码数量不相同");
    QTest::newRow("codes only") << card << "" << "a" << QStringList{} << QStringLiteral("返回的卡号与标识码数量不相同");
    QTest::newRow("both empty") << card << "" << "" << QStringList{}
                                << QStringLiteral("贵宾卡支付时，卡号与标识码均不能为空");
    QTest::newRow("mobile payment") << "手机支付" << "" << "" << QStringList{}
                                    << QStringLiteral("未能识别微云支付类别：手机支付");
    QTest::newRow("no kind") << "" << "L1001" << "a" << QStringList{} << QStringLiteral("未能识别微云支付类别：");
}

void TestCardMiniApp::readAnswer()
{
    QFETCH(QString, payMode);
    QFETCH(QString, cardNo);
    QFETCH(QString, idCardNo);
    QFETCH(QStringList, cards);
    QFETCH(QString, message);
    const cards::AppAnswerCards r = cards::ReadAppAnswer({"2024-01-01 10:00:00", payMode, cardNo, idCardNo});
    QCOMPARE(r.cardNos, cards);
    QCOMPARE(r.message, message);
}

QTEST_GUILESS_MAIN(TestCardMiniApp)
#include "tst_cardminiapp.moc"
