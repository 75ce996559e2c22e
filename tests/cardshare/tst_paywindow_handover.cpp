// The checkout window taking the shared-card window's vouchers over when it
// closes: with none left, a shared card's discount goes and the bill is
// priced as before; with vouchers, their total pays and the discount stays.
#include "CardPayFixture.h"
#include "PayWindowDriver.h"
#include "ScriptedBoxes.h"
#include "cardshare/windows/frmPay_RemoteCard.h"
#include "checkout/PayRecords.h"
#include "mainwin/TaskWindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using cardshare::CheckoutSide;

class TestPayWindowHandOver : public QObject {
    Q_OBJECT
private slots:
    void handOver_data() { ENGINE_DATA(); }
    void handOver();
};

void TestPayWindowHandOver::handOver()
{
    QFETCH(QString, engine);
    CardPayVenue v(engine);
    v.line(TestVenue::Goods, "1", "100");
    ScriptedBoxes boxes;
    frmPay w;
    open(w);
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("100"));

    // A shared card shown and priced, but never debited.
    QString seen;
    bool withVoucher = false;
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay_RemoteCard"), [&] {
        RemotePay.RemoteBroke = -1;
        CheckoutSide::ofCurrentCheckout().brokeYes(QString(), m("0.8"));
        seen = w.LabRecvMoney->text();
        if (withVoucher) {
            RemotePay.OptIDList = QStringLiteral(" ID=1");
            RemotePay.UseMoney = m("30");
            RemotePay.UseGiftMoney = m("5");
        }
    });
    w.CmdRemoteCard_Click();
    QCOMPARE(seen, QStringLiteral("80"));
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("100"));
    QCOMPARE(v.rows("SELECT RecvMoney FROM OrderTemp"), QStringList{"100"});
    QCOMPARE(RemotePay.RemoteBroke, 0);
    QCOMPARE(Money::parse(w.Text8_0->text()), Money());

    // A voucher left: it pays, and the discount it was debited with stays.
    withVoucher = true;
    w.CmdRemoteCard_Click();
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("80"));
    QCOMPARE(RemotePay.RemoteBroke, -1);
    QCOMPARE(Money::parse(w.Text8_0->text()), m("35"));
    QCOMPARE(w.Get_NowMoney(false), m("45"));
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay_RemoteCard"), {});
    RemotePay = RemoteCardPay{};
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestPayWindowHandOver)
#include "tst_paywindow_handover.moc"
