// Topping up a card of another venue through the stand-in's socket: the
// owner's templates one request each, a top-up by template with a mobile
// part, by amount, the row checks, and a mobile order another till took.
#include "IssueNet.h"
#include "LoadedWait.h"

using namespace cardshare;
using cardsharesvc::Misbehaviour;

class TestShareAc : public QObject {
    Q_OBJECT

private slots:
    void templatePages_data() { ENGINE_DATA(); }
    void templatePages();
    void byTemplateWithMobilePart_data() { ENGINE_DATA(); }
    void byTemplateWithMobilePart();
    void byAmountAndRowChecks_data() { ENGINE_DATA(); }
    void byAmountAndRowChecks();
    void mobileOrderTakenMeanwhile_data() { ENGINE_DATA(); }
    void mobileOrderTakenMeanwhile();
    void blankStampIsNoStamp_data() { ENGINE_DATA(); }
    void blankStampIsNoStamp();
    void twoTopUpsOneOrder();
};

// Three templates come in three requests, RecordIndex 1, 2, 3; the reply
// carries one template each and the count.
void TestShareAc::templatePages()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    QSignalSpy page(n.rc.get(), &RemoteCard_Ctl::QueryAcTemplateOK);
    QStringList got;
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(n.rc->QueryAcTemplate(IssueNet::Chip, i), QString());
        QVERIFY(page.wait(kLoadedWaitMs));
        QCOMPARE(n.svc->received().last().payload,
                 QStringLiteral("IDCardNo::R2001@Cut@RecordIndex::") + QString::number(i));
        QCOMPARE(n.rc->C_RecordCount, QStringLiteral("3"));
        got << n.rc->C_AcTempLate_ID + u'|' + n.rc->C_AcTempLate_Name + u'|' + n.rc->C_AcTempLate_SellPrice;
    }
    QCOMPARE(got, (QStringList{QStringLiteral("7|充500送50|500"), QStringLiteral("8|充1000送150|1000"),
                               QStringLiteral("9|充300|300")}));
}

// 500 by template: 200 cash, 300 by two WeChat orders. The lines, the links,
// the row's columns and the receipt's description.
void TestShareAc::byTemplateWithMobilePart()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const qint64 o1 = n.paidOrder("100"), o2 = n.paidOrder("200");
    const QString g = n.requestTopUp(7, QStringLiteral("充500送50"), M("500"), M("500"), M("50"));
    QVERIFY(!g.isEmpty());
    QVERIFY(n.svc->received().last().payload.contains(QStringLiteral("AcTempLate_ID::7")));
    ConfirmRequest r = IssueNet::topUpRequest(g, 7, M("500"), M("200"));
    r.money.mobileMoney = M("300");
    r.money.wxMoney = M("300");
    r.money.wxCode = IssueNet::WxCode;
    r.money.mobileOrders = {o1, o2};
    r.serverTime = QStringLiteral("2026-03-02 11:00:00");
    const ConfirmResult res = ConfirmOperation(n.db(), r);
    QCOMPARE(res.outcome, ConfirmResult::Done);
    QCOMPARE(n.rows(QStringLiteral("SELECT PayMentCode, Cy_Money, Left_Money, RecvType FROM Other_RecvList "
                                   "WHERE SourceID = ? ORDER BY PayMentCode"),
                    {res.id}),
             (QStringList{QStringLiteral("01|200|200|远程贵宾卡充值"), QStringLiteral("05|300|300|远程贵宾卡充值")}));
    QCOMPARE(n.rows(QStringLiteral("SELECT Recv_Type, Recv_SourceID, Recv_Remark, Recv_User, Recv_Time "
                                   "FROM MobilePay_List ORDER BY ID")),
             (QStringList{QStringLiteral("远程贵宾卡充值|%1|充值卡号：2001|101|2026-03-02 11:00:00").arg(res.id),
                          QStringLiteral("远程贵宾卡充值|%1|充值卡号：2001|101|2026-03-02 11:00:00").arg(res.id)}));
    QCOMPARE(n.rows(QStringLiteral("SELECT OptType, ACTemplateID, ACSellPrice, GainMoney, ClientName, SaleUser "
                                   "FROM CardShare_Client_OptList WHERE ID = ?"),
                    {res.id}),
             QStringList{QStringLiteral("1|7|500|500|王先生|")});
    QCOMPARE(ReceiptDescription(n.db(), res.id, TopUpRecvType), QStringLiteral("收款说明：现金(200)、微信支付(300)"));

    // All paid by mobile: no line for the method box.
    const qint64 o3 = n.paidOrder("300");
    const QString g2 = n.requestTopUp(9, QStringLiteral("充300"), M("300"), M("300"), Money());
    ConfirmRequest all = IssueNet::topUpRequest(g2, 9, M("300"), Money());
    all.money.mobileMoney = all.money.wxMoney = M("300");
    all.money.wxCode = IssueNet::WxCode;
    all.money.mobileOrders = {o3};
    const ConfirmResult res2 = ConfirmOperation(n.db(), all);
    QCOMPARE(res2.outcome, ConfirmResult::Done);
    QCOMPARE(n.rows(QStringLiteral("SELECT PayMentCode, Cy_Money FROM Other_RecvList WHERE SourceID = ?"), {res2.id}),
             QStringList{QStringLiteral("05|300")});
}

// By amount: template 0, the typed amount as the price. Rows of another
// template, amount or card are refused and nothing is written.
void TestShareAc::byAmountAndRowChecks()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const QString g = n.requestTopUp(0, QString(), M("88.5"), M("88.5"), Money());
    QVERIFY(n.svc->received().last().payload.contains(QStringLiteral("AcTempLate_ID::0@Cut@AcTempLate_Name::@Cut@")));
    QCOMPARE(ConfirmOperation(n.db(), IssueNet::topUpRequest(g, 0, M("88.5"), M("88.5"))).outcome, ConfirmResult::Done);

    Misbehaviour otherTemplate{Misbehaviour::OtherTemplate};
    otherTemplate.number = 8;
    Misbehaviour otherAmount{Misbehaviour::OtherAmount};
    otherAmount.amount = M("400");
    const QList<QPair<Misbehaviour, QString>> cases = {
        {otherTemplate, QStringLiteral("请求充值返回的充值模板与当前操作不相同，操作失败！")},
        {otherAmount, QStringLiteral("请求充值返回的充值金额与当前操作不相同，操作失败！")},
        {Misbehaviour{Misbehaviour::OtherCard, QStringLiteral("2002")},
         QStringLiteral("请求充值返回的卡号与当前操作不相同，操作失败！")},
    };
    for (const auto& [how, text] : cases) {
        n.svc->misbehave(QStringLiteral("CardAC"), how);
        const QString gi = n.requestTopUp(7, QStringLiteral("充500送50"), M("500"), M("500"), M("50"));
        const QStringList before = n.snapshot();
        const ConfirmResult res = ConfirmOperation(n.db(), IssueNet::topUpRequest(gi, 7, M("500"), M("500")));
        QCOMPARE(res.outcome, ConfirmResult::Refused);
        QCOMPARE(res.message, text);
        QCOMPARE(n.snapshot(), before);
    }
}

// An order the check found free is used by another till before the link:
// the link changes no row and the whole top-up rolls back.
void TestShareAc::mobileOrderTakenMeanwhile()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const qint64 o1 = n.paidOrder("100"), o2 = n.paidOrder("400");
    const QString g = n.requestTopUp(7, QStringLiteral("充500送50"), M("500"), M("500"), M("50"));
    ConfirmRequest r = IssueNet::topUpRequest(g, 7, M("500"), Money());
    r.money.mobileMoney = r.money.wxMoney = M("500");
    r.money.wxCode = IssueNet::WxCode;
    r.money.mobileOrders = {o1, o2};
    n.db().exec(QStringLiteral("UPDATE MobilePay_List SET Recv_Type = '消费', Recv_SourceID = 77 WHERE ID = ?"), {o2});
    const QStringList before = n.snapshot();
    const ConfirmResult res = ConfirmOperation(n.db(), r);
    QCOMPARE(res.outcome, ConfirmResult::Failed);
    QCOMPARE(res.message, QStringLiteral("读取手机支付记录出错,支付记录可能已被其它收银使用！"));
    QCOMPARE(n.snapshot(), before);
    // A failed order is no more usable than a used one.
    n.db().exec(QStringLiteral("UPDATE MobilePay_List SET Recv_Type = NULL, Recv_SourceID = NULL, R_IsFail = 1 "
                               "WHERE ID = ?"),
                {o2});
    const QStringList failed = n.snapshot();
    QCOMPARE(ConfirmOperation(n.db(), r).outcome, ConfirmResult::Failed);
    QCOMPARE(n.snapshot(), failed);
}

// A row whose stamp the database holds blank ('', which only SQLite can
// store) is unconfirmed: the confirmation stamps it like a Null one.
void TestShareAc::blankStampIsNoStamp()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const QString g = n.requestTopUp(0, QString(), M("88.5"), M("88.5"), Money());
    if (engine == QStringLiteral("sqlite"))
        n.db().exec(QStringLiteral("UPDATE CardShare_Client_OptList SET SourceRunTime = '' WHERE OptGUID = ?"), {g});
    ConfirmRequest r = IssueNet::topUpRequest(g, 0, M("88.5"), M("88.5"));
    r.serverTime = QStringLiteral("2026-03-02 10:00:00");
    const ConfirmResult res = ConfirmOperation(n.db(), r);
    QCOMPARE(res.message, QString());
    QCOMPARE(res.outcome, ConfirmResult::Done);
    QCOMPARE(n.rows(QStringLiteral("SELECT SourceRunTime FROM CardShare_Client_OptList WHERE OptGUID = ?"), {g}),
             QStringList{QStringLiteral("2026-03-02 10:00:00")});
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM Other_RecvList WHERE SourceID = ?"), {res.id}), 1);
}

// Two stations top up with the same mobile order at once, the other's just
// before this one locks the order: one wins, the other rolls back whole.
void TestShareAc::twoTopUpsOneOrder()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    IssueNet n(QStringLiteral("pg"));
    QVERIFY(n.up());
    const qint64 order = n.paidOrder("500");
    const QString g1 = n.requestTopUp(7, QStringLiteral("充500送50"), M("500"), M("500"), M("50"));
    const QString g2 = n.requestTopUp(7, QStringLiteral("充500送50"), M("500"), M("500"), M("50"));
    auto mobile = [&](const QString& g) {
        ConfirmRequest r = IssueNet::topUpRequest(g, 7, M("500"), Money());
        r.money.mobileMoney = r.money.wxMoney = M("500");
        r.money.wxCode = IssueNet::WxCode;
        r.money.mobileOrders = {order};
        return r;
    };
    auto other = n.t.openAnother();
    ConfirmResult second;
    const auto done = n.onceBefore(QStringLiteral("SELECT ID FROM MobilePay_List WHERE ID IN"),
                                   [&] { second = ConfirmOperation(*other, mobile(g2)); });
    const ConfirmResult first = ConfirmOperation(n.db(), mobile(g1));
    n.db().setStatementObserver({});
    QVERIFY(*done);
    QCOMPARE(second.outcome, ConfirmResult::Done);
    QCOMPARE(first.outcome, ConfirmResult::Failed);
    QCOMPARE(n.rows(QStringLiteral("SELECT Recv_SourceID FROM MobilePay_List")), QStringList{QString::number(second.id)});
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM CardShare_Client_OptList WHERE SourceRunTime IS NOT NULL")), 1);
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM Other_RecvList")), 1);
}

QTEST_MAIN(TestShareAc)
#include "tst_shareac.moc"
