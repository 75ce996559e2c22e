// The demo contract companies, added by the back office's stand-in once the
// station has upgraded the venue: refused before, and once only; what they
// add is what the picker, the receivables list and the checkout's charge on
// account need.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "accounts/ContractARList.h"
#include "accounts/ContractSelect.h"
#include "app/UpdateDataBase.h"
#include "settlement/CheckCharges.h"
#include "venue/BaseSchema.h"
#include "venue/DemoContracts.h"
#include "venue/DemoVenue.h"

#include <QProcess>
#include <QTest>

class TestContractDemo : public QObject {
    Q_OBJECT
private slots:
    void addedToTheUpgradedVenue_data() { ENGINE_DATA(); }
    void addedToTheUpgradedVenue();
};

void TestContractDemo::addedToTheUpgradedVenue()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& db = t.share();
    venue::createBaseSchema(db);
    venue::fillDemoVenue(db);
    const QStringList target = db.engine() == db::Engine::Sqlite ? QStringList{"--sqlite", t.info().database}
                                                                  : QStringList{"--pg", t.info().toConninfo()};
    auto run = [&target](const QStringList& args, QString* out) {
        QProcess p;
        p.start(QStringLiteral(CASHIER_VENUE_BIN), target + args);
        if (!p.waitForFinished(60000)) return -1;
        *out = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
        return p.exitCode();
    };
    QString out;
    QCOMPARE(run({"--demo-contracts"}, &out), 1);
    QVERIFY2(out.contains("start the cashier station"), qPrintable(out));
    QCOMPARE(run({"--demo-contracts", "--demo-cards"}, &out), 1);
    QVERIFY2(out.contains("works alone"), qPrintable(out));

    // The station's first start (its currency question answered Yes).
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);
    QVERIFY(UpdateDataBase());
    VERIFY_BOXES(boxes);
    QCOMPARE(run({"--demo-contracts"}, &out), 0);
    QVERIFY2(out.contains(venue::DemoContractNo1) && out.contains(venue::DemoContractPayCode), qPrintable(out));

    // The picker lists the three, the expired one too.
    QCOMPARE(TestDb::rowsOf(db, "SELECT ContractNo, ContractName, HelpTxt, EndDate FROM Contracts ORDER BY ContractNo"),
             (QStringList{"HT001|华信科技有限公司|HXKJ|2099-12-31 00:00:00",
                          "HT002|东方国际旅行社|DFGJLXS|2099-12-31 00:00:00",
                          "HT003|蓝海贸易公司|LHMYGS|2023-12-31 00:00:00"}));
    QCOMPARE(accounts::FindContracts(db, {{}, "hxkj"}).size(), 1);

    // Three open receivables, 698 in all, each the whole of a settled bill
    // charged to its company and paid by the contract method.
    const accounts::ContractARList list = accounts::QueryContractARList(db, {});
    QStringList listed;
    for (const db::Row& r : list.rows)
        listed << r.text("ContractName") + "|" + r.text("BillCode") + "|" + r.money("ARMoney").toString();
    QCOMPARE(listed, (QStringList{"华信科技有限公司|000002|234", "华信科技有限公司|000004|192",
                                  "东方国际旅行社|000003|272"}));
    QCOMPARE(list.total.toString(), QStringLiteral("698"));
    QCOMPARE(TestDb::rowsOf(db, "SELECT a.BillCode, b.ContractID - a.ContractID, b.RecvMoney, c.PayMentCode, "
                                "c.Left_Money, (SELECT SUM(o.RecvMoney) FROM Orders o WHERE o.BillID = b.BillID) "
                                "FROM Contract_ARList a JOIN Bills b ON b.BillID = a.BillID AND b.BillCode = a.BillCode "
                                "JOIN Bills_Currency c ON c.BillID = b.BillID ORDER BY a.BillCode"),
             (QStringList{"000002|0|234|08|234|234", "000003|0|272|08|272|272", "000004|0|192|08|192|192"}));

    // The methods a bill is charged by, enabled, and the settings naming
    // them; the card methods the collection books under are the venue's.
    QCOMPARE(TestDb::rowsOf(db, "SELECT PayMentCode, PayMentName, COALESCE(Use_Disabled, 0) FROM PayMents "
                                "WHERE PayMentCode IN ('08', '09') ORDER BY PayMentCode"),
             (QStringList{"08|合约单位挂帐|0", "09|酒店客房挂帐|0"}));
    QCOMPARE(TestDb::rowsOf(db, "SELECT Sub_Item, Item_Value FROM System_Setup WHERE Main_Item = '收银' AND Sub_Item IN "
                                "('合约单位挂帐的付款方式代码', '酒店客房挂帐的付款方式代码', "
                                "'允许撤消设定小时数之内的合约单位挂帐收款记录', '允许撤消合约单位挂帐收款的权限ID') "
                                "ORDER BY Item_Value"),
             (QStringList{"合约单位挂帐的付款方式代码|08", "酒店客房挂帐的付款方式代码|09",
                          "允许撤消设定小时数之内的合约单位挂帐收款记录|12", "允许撤消合约单位挂帐收款的权限ID|2"}));
    QCOMPARE(TestDb::rowsOf(db, "SELECT COUNT(*) FROM PayMents WHERE PayMentName IN ('贵宾卡付款', '贵宾卡赠送金额')"),
             QStringList{"2"});

    // The checkout charges a bill paid by 08 to HT001, and refuses the
    // expired HT003.
    settlement::SettleRequest request;
    request.payMentCode = QString::fromLatin1(venue::DemoContractPayCode);
    request.contractId = db.scalar("SELECT ID FROM Contracts WHERE ContractNo = 'HT001'").toInt();
    settlement::SettleChecked checked;
    checked.methodPayMoney = Money::fromInt(234);
    QVERIFY(settlement::CheckCharges(db, request, checked));
    QCOMPARE(checked.contractMoney, Money::fromInt(234));
    QCOMPARE(checked.hotelPayCode, QString::fromLatin1(venue::DemoHotelPayCode));
    request.contractId = db.scalar("SELECT ID FROM Contracts WHERE ContractNo = 'HT003'").toInt();
    boxes.answer(box::vbOK);
    QVERIFY(!settlement::CheckCharges(db, request, checked));
    QCOMPARE(boxes.last().text, QStringLiteral("该合约单位合约期已过，不允许操作！"));
    VERIFY_BOXES(boxes);

    QCOMPARE(run({"--demo-contracts"}, &out), 1);
    QVERIFY2(out.contains("already"), qPrintable(out));
    QCOMPARE(TestDb::rowsOf(db, "SELECT COUNT(*) FROM Contract_ARList"), QStringList{"3"});
}

QTEST_GUILESS_MAIN(TestContractDemo)
#include "tst_contract_demo.moc"
