// Return and keypad Enter on each button of the shared card windows press that
// button, once, and no other: the windows' buttons are no dialog default.
#include "EnterOnButtons.h"
#include "cardshare/windows/frmPay_RemoteCard.h"
#include "cardshare/windows/frmRemoteCard.h"
#include "cardshare/windows/frmRemoteCard_FindCard.h"
#include "cardshare/windows/frmRemoteCard_QueryCard.h"

class TestEnterKeysCardshare : public QObject {
    Q_OBJECT
private slots:
    void enterPressesEachButton_data();
    void enterPressesEachButton();
};

void TestEnterKeysCardshare::enterPressesEachButton_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("frmRemoteCard") << windowOf<cardshare::frmRemoteCard>();
    QTest::newRow("frmRemoteCard_FindCard") << windowOf<cardshare::frmRemoteCard_FindCard>();
    QTest::newRow("frmRemoteCard_QueryCard") << windowOf<cardshare::frmRemoteCard_QueryCard>();
    // Opened on a workstation of the sharing network only.
    QTest::newRow("frmPay_RemoteCard") << WindowMaker([] {
        db::AdoConn().exec("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (1)");
        cardshare::CheckoutSide bill;
        bill.shouldMoney = bill.recvMoney = bill.remoteBox = bill.nowMoney = [] { return Money(); };
        bill.payMentCode = [](const QString&) { return QString(); };
        bill.brokeYes = [](const QString&, Money) {};
        bill.calcuJifen = [](const QString&) { return Money(); };
        bill.localCardNo = [] { return QString(); };
        bill.noRebate = [] {};
        return std::unique_ptr<QWidget>(new cardshare::frmPay_RemoteCard(bill));
    });
}

void TestEnterKeysCardshare::enterPressesEachButton()
{
    QFETCH(WindowMaker, make);
    const QStringList misses = enterMissesInVenue(make);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEnterKeysCardshare)
#include "tst_enterkeys_cardshare.moc"
