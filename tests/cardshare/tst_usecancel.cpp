// The use-cancel window against the stand-in service: a debit cancelled and
// both rows stamped, a refused cancel giving its voucher back, an unanswered
// one staying claimed and listed until a later try confirms what the service
// did, a debit never confirmed here listed for its money to go back, and the
// card number asked again.
#include "PayNet.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "cardshare/windows/frmRemoteCard_UseCancel.h"
#include "platform/grid/windows/DataGrid.h"
#include "LoadedWait.h"

#include <QtTest>

using namespace cardshare;
using cardsharesvc::Misbehaviour;
using paynet::Net;

namespace {

struct Window {
    explicit Window(Net& n) : net(n)
    {
        w.setServerTime([this] { return net.clock(); });
        w.QueryUseList();
    }
    int rowOf(qint64 id)
    {
        for (int r = 0; r < w.TDBGrid1->rowCount(); ++r)
            if (w.TDBGrid1->displayText(0, r) == QString::number(id)) return r;
        return -1;
    }
    QString state(qint64 id) { return w.TDBGrid1->displayText(w.TDBGrid1->columnIndex("状态"), rowOf(id)); }
    // Presses "撤消" on the row of `id`, typing `card` and answering Yes.
    void cancel(qint64 id, const QString& card = paynet::CardNo)
    {
        net.boxes.answerText(card);
        if (card == paynet::CardNo) net.boxes.answer(box::vbYes);
        w.CancelRow(rowOf(id));
    }
    Net& net;
    frmRemoteCard_UseCancel w;
};

} // namespace

class TestUseCancel : public QObject {
    Q_OBJECT
private slots:
    void cancelled_data() { ENGINE_DATA(); }
    void cancelled();
    void refusedAndUnanswered_data() { ENGINE_DATA(); }
    void refusedAndUnanswered();
    void notSent_data() { ENGINE_DATA(); }
    void notSent();
    void neverConfirmedDebit_data() { ENGINE_DATA(); }
    void neverConfirmedDebit();
};

void TestUseCancel::cancelled()
{
    QFETCH(QString, engine);
    Net n(engine);
    const qint64 use = n.debit("30", "5");
    QVERIFY(use > 0);
    Window x(n);
    QVERIFY(x.rowOf(use) >= 0);
    QCOMPARE(x.w.TDBGrid1->displayText(1, x.rowOf(use)), QStringLiteral("东城店"));

    // The card number typed with another letter case is not the card's.
    n.boxes.answerText(QStringLiteral("r0001")).answer(box::vbOK);
    x.w.CancelRow(x.rowOf(use));
    QCOMPARE(n.boxes.last().text, QStringLiteral("输入卡号不对，请重新操作！"));

    x.cancel(use);
    QVERIFY(x.w.Wait->waiting());
    QTRY_VERIFY_WITH_TIMEOUT(!x.w.Wait->waiting(), kLoadedWaitMs);
    QCOMPARE(x.rowOf(use), -1);
    QCOMPARE(n.rows("SELECT OptType, UseMoney, UseGiftMoney, SourceRunTime, RecvBillID, CancelSourceGUID, Remark "
                    "FROM CardShare_Client_OptList WHERE ID >= ? ORDER BY ID", {use}),
             (QStringList{"3|30|5|2026-12-13 10:00:00|null|" + x.w.Pending.sourceGuid + "|null",
                          "4|-30|-5|2026-12-13 10:00:00|null|" + x.w.Pending.sourceGuid + "|null"}));
    QTRY_VERIFY_WITH_TIMEOUT(n.svc->completed().contains(x.w.Pending.optGuid), kLoadedWaitMs);
    VERIFY_BOXES(n.boxes);
}

void TestUseCancel::refusedAndUnanswered()
{
    QFETCH(QString, engine);
    Net n(engine);
    const qint64 use = n.debit("30", "0");
    QVERIFY(use > 0);
    Window x(n);

    // Refused by the service: said so, and the voucher is free again.
    n.svc->misbehave("CardUse_Cancel", {Misbehaviour::Refuse, QStringLiteral("网络忙")});
    x.cancel(use);
    n.boxes.answer(box::vbOK);
    QTRY_VERIFY_WITH_TIMEOUT(!x.w.Wait->waiting(), kLoadedWaitMs);
    QCOMPARE(n.boxes.last().text, QStringLiteral("操作失败！\r\n\r\n网络忙"));
    QCOMPARE(n.rows("SELECT RecvBillID, CancelSourceGUID FROM CardShare_Client_OptList WHERE ID = ?", {use}),
             QStringList{"null|null"});
    QCOMPARE(x.state(use), QString());

    // Carried out but never answered: after the wait the voucher stays
    // claimed (no settlement can take it) and is listed to be tried again.
    n.svc->misbehave("CardUse_Cancel", {Misbehaviour::Silent});
    x.cancel(use);
    const QString firstTry = x.w.Pending.optGuid;
    QTRY_COMPARE_WITH_TIMEOUT(n.rows("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE OptType = 4"), QStringList{"1"}, kLoadedWaitMs);
    n.boxes.answer(box::vbOK);
    n.now = n.now.addSecs(61);
    x.w.Wait->TimerCheck_Timer();
    QVERIFY(!x.w.Wait->waiting());
    x.w.QueryUseList();
    QCOMPARE(x.state(use), ClaimedMark);
    QCOMPARE(n.rows("SELECT RecvBillID, Remark FROM CardShare_Client_OptList WHERE ID = ?", {use}),
             QStringList{"-1|" + firstTry});

    // The next try finds the service's row and confirms it without asking again.
    const int framesBefore = n.svc->received().size();
    x.cancel(use);
    QVERIFY(!x.w.Wait->waiting());
    QCOMPARE(x.rowOf(use), -1);
    QCOMPARE(n.rows("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE OptType = 4 AND SourceRunTime IS NOT NULL"),
             QStringList{"1"});
    QCOMPARE(n.rows("SELECT RecvBillID, Remark FROM CardShare_Client_OptList WHERE ID = ?", {use}),
             QStringList{"null|null"});
    for (int i = framesBefore; i < n.svc->received().size(); ++i)
        QVERIFY(n.svc->received().at(i).command != QLatin1String("CardUse_Cancel"));
    VERIFY_BOXES(n.boxes);
}

// A request the control will not send gives the claim back at once.
void TestUseCancel::notSent()
{
    QFETCH(QString, engine);
    Net n(engine);
    const qint64 use = n.debit("30", "0");
    n.db().exec("UPDATE CardShare_Client_OptList SET IDCardNo = NULL WHERE ID = ?", {use});
    Window x(n);
    x.cancel(use);
    n.boxes.answer(box::vbOK);
    QTRY_VERIFY_WITH_TIMEOUT(!x.w.Wait->waiting(), kLoadedWaitMs);
    QCOMPARE(n.boxes.last().text, QStringLiteral("操作时出错，原因：ID卡号与卡号不能为空"));
    QCOMPARE(n.rows("SELECT RecvBillID, Remark FROM CardShare_Client_OptList WHERE ID = ?", {use}),
             QStringList{"null|null"});
    VERIFY_BOXES(n.boxes);
}

void TestUseCancel::neverConfirmedDebit()
{
    QFETCH(QString, engine);
    Net n(engine);
    // The service debited the card, but this station never confirmed it.
    const qint64 use = n.debit("30", "0");
    n.db().exec("UPDATE CardShare_Client_OptList SET SourceRunTime = NULL, TagRunTime = '2026-12-13 09:50:00' "
                "WHERE ID = ?",
                {use});
    Window x(n);
    QCOMPARE(x.state(use), UnconfirmedMark);
    x.cancel(use);
    QTRY_VERIFY_WITH_TIMEOUT(!x.w.Wait->waiting(), kLoadedWaitMs);
    QCOMPARE(x.rowOf(use), -1);
    QCOMPARE(n.rows("SELECT OptType, CancelSourceGUID FROM CardShare_Client_OptList WHERE ID >= ? ORDER BY ID", {use}),
             (QStringList{"3|" + x.w.Pending.sourceGuid, "4|" + x.w.Pending.sourceGuid}));
    VERIFY_BOXES(n.boxes);
}

QTEST_MAIN(TestUseCancel)
#include "tst_usecancel.moc"
