// Master and secondary cards: the list, the checks, the binding and the
// release with their history and ledger rows, their behaviour when another
// workstation changed a card meanwhile, and the receipt.
#include "BossVenue.h"
#include "CaughtReceipts.h"
#include "CommitKeyRows.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardBoss.h"
#include "cardservice/CardBossChange.h"
#include "core/SystemSetup.h"

#include <QtTest>

using namespace cardservice;

namespace {

const QString T1 = QStringLiteral("2025-06-01 10:00:00");

QStringList listed(db::Database& db, const QString& text)
{
    QStringList out;
    for (const db::Row& r : LoadBossList(db, text))
        out << r.text("Boss_CardNo") + u'>' + r.text("Odd_CardNo") + u'|' + r.text("Boss_ClientName") + u'|' +
                   r.text("Odd_Tele");
    return out;
}

} // namespace

class TestCardBoss : public QObject {
    Q_OBJECT
private slots:
    void list_data() { ENGINE_DATA(); }
    void list();
    void checks_data() { ENGINE_DATA(); }
    void checks();
    void bossInfo_data() { ENGINE_DATA(); }
    void bossInfo();
    void authorisation_data() { ENGINE_DATA(); }
    void authorisation();
    void bindAndRelease_data() { ENGINE_DATA(); }
    void bindAndRelease();
    void changedSinceChecked_data() { ENGINE_DATA(); }
    void changedSinceChecked();
    void twoWorkstations_data() { ENGINE_DATA(); }
    void twoWorkstations();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
    void receipt_data() { ENGINE_DATA(); }
    void receipt();
};

// One master's number shows all its secondary cards, a secondary card's its
// single row; blanks list everything; a card bound to a missing master is
// not listed; typed text is bound, quotes included.
void TestCardBoss::list()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    v.bind("A", "M"), v.bind("B", "M"), v.bind("C", "M"), v.bind("L", "X9");
    const QStringList all{"M>A|王主|1380001", "M>B|王主|", "M>C|王主|"};
    QCOMPARE(listed(v.db(), ""), all);
    QCOMPARE(listed(v.db(), "   "), all);
    QCOMPARE(listed(v.db(), "M"), all);
    QCOMPARE(listed(v.db(), "B"), QStringList{"M>B|王主|"});
    QCOMPARE(listed(v.db(), "P"), QStringList{});
    QCOMPARE(listed(v.db(), "X9"), QStringList{});
    QCOMPARE(listed(v.db(), "M' OR '1'='1"), QStringList{});
}

// Each refusal in its order; the release looks at existence and issue only.
void TestCardBoss::checks()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    v.bind("B", "M");
    v.bind("U", "M");
    struct Case { BossRole role; const char* card; QString bind; QString release; };
    const Case cases[] = {
        {BossRole::Master, "M", "", ""},                    // a master with cards takes more
        {BossRole::Secondary, "M", "M 已被设为主卡，不可以操作！", ""},
        {BossRole::Secondary, "A", "", ""},
        {BossRole::Master, "A\"", "卡号(A\") 格式出错，不能包括有引号", "卡号(A\") 格式出错，不能包括有引号"},
        {BossRole::Master, "A'", "卡号(A') 格式出错，不能包括有引号", "卡号(A') 格式出错，不能包括有引号"},
        {BossRole::Master, "Z", "Z不存在", "Z不存在"},
        {BossRole::Secondary, "L", "L已挂失，不可以操作！", ""},
        {BossRole::Master, "P", "P已暂停使用，不可以操作！", ""},
        {BossRole::Secondary, "U", "U未发行，不可以操作！", "U未发行，不可以操作！"},
        {BossRole::Master, "B", "B已被设为 M 的附属卡号，不可以重复处理！", ""},
        {BossRole::Secondary, "B", "B已被设为 M 的附属卡号，不可以重复处理！", ""},
    };
    for (const Case& c : cases) {
        QCOMPARE(BossCardRefusal(v.db(), c.role, c.card), c.bind);
        QCOMPARE(ReleaseCardRefusal(v.db(), c.card), c.release);
    }
}

void TestCardBoss::bossInfo()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    QCOMPARE(BossInfoText(v.db(), "M"), QString("持卡人:王主\n电 话:1390000\n备 注:老客户\n\n该卡没有登记有附属卡"));
    v.bind("B", "M"), v.bind("A", "M");
    QCOMPARE(BossInfoText(v.db(), "M"),
             QString("持卡人:王主\n电 话:1390000\n备 注:老客户\n\n该卡已登记有2张 附属卡,如下：\nA  B  "));
    // No remark line without a remark; a paused card shows its details.
    QCOMPARE(BossInfoText(v.db(), "P"), QString("持卡人:\n电 话:\n\n该卡没有登记有附属卡"));
    QCOMPARE(BossInfoText(v.db(), "L"), QString("L已挂失，不可以操作！"));
    QCOMPARE(BossInfoText(v.db(), "A"), QString("A已被设为 M 的附属卡号，不可以重复处理！"));
}

// Empty list: "" authorises; the cashier's own role; a supervisor's; a
// closed dialog ends silently; a supervisor without the role is told so.
void TestCardBoss::authorisation()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    ScriptedBoxes boxes;
    auto affirmAs = [](QString code) { return [code] { return code; }; };
    QCOMPARE(AuthoriseBossChange(v.db(), BossSetRolesSetting, TestVenue::CashierCode, {}, BossSetCaption), QString(""));
    QCOMPARE(v.rows("SELECT Item_Value, Item_Remark FROM System_Setup WHERE Sub_Item = ?", {BossSetRolesSetting}),
             QStringList{"|" + BossRolesRemark});
    SaveSystemSetup(v.db(), "收银", BossSetRolesSetting, QString::number(TestVenue::CashierRole));
    QCOMPARE(AuthoriseBossChange(v.db(), BossSetRolesSetting, TestVenue::CashierCode, {}, BossSetCaption),
             TestVenue::CashierCode);
    SaveSystemSetup(v.db(), "收银", BossSetRolesSetting, QString::number(TestVenue::SupervisorRole));
    QCOMPARE(AuthoriseBossChange(v.db(), BossSetRolesSetting, TestVenue::CashierCode,
                                 affirmAs(TestVenue::SupervisorCode), BossSetCaption),
             TestVenue::SupervisorCode);
    QCOMPARE(AuthoriseBossChange(v.db(), BossSetRolesSetting, TestVenue::CashierCode, affirmAs(""), BossSetCaption),
             std::nullopt);
    QVERIFY(boxes.shown().isEmpty());
    boxes.answer(box::vbOK);
    QCOMPARE(AuthoriseBossChange(v.db(), BossSetRolesSetting, TestVenue::CashierCode,
                                 affirmAs(TestVenue::CashierCode), BossSetCaption),
             std::nullopt);
    QCOMPARE(boxes.texts(), QStringList{"你无确认的权限"});
    QCOMPARE(boxes.last().title, BossSetCaption);
    VERIFY_BOXES(boxes);
}

// Binding A and B to M writes three history rows (the master's last) and
// three ledger rows without amounts; a later binding of C names C alone; a
// Null balance is written as 0; the release clears the link and writes two
// rows of each; balances never move.
void TestCardBoss::bindAndRelease()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    v.db().exec("UPDATE Cards SET RemainNum = NULL, JiFen = NULL WHERE CardNo = 'C'");
    const QStringList balances = v.rows("SELECT CardNo, RemainNum, JiFen FROM Cards ORDER BY CardNo");

    const qint64 first = BindSecondaryCards(v.db(), "M", {"A", "B"}, "", TestVenue::CashierCode, T1);
    QCOMPARE(v.rows("SELECT ID, CardNo, ChangeType, Remark, AuthUser, UserCode, ModiTime FROM Card_Boss_ChangeList "
                    "ORDER BY ID"),
             (QStringList{"1|A|0|将M设为主卡||101|" + T1, "2|B|0|将M设为主卡||101|" + T1,
                          "3|M|0|将A、B 共2张卡加入为附属卡||101|" + T1}));
    QCOMPARE(first, 3);
    const QString ledger = "SELECT CardNo, BillID, BillCode, Use_CardMoney, Use_JiFen, Use_CardPriceMoney, "
                           "Use_BrokeMoney, Gain_JiFen, Gain_Money, Cu_CardMoney, Cu_JiFen, Last_CardMoney, Last_JiFen, "
                           "ReMark, RecvUser, RecvTime FROM Card_UseList ORDER BY ID";
    QCOMPARE(v.rows(ledger),
             (QStringList{"A|0|主附卡|0|0|0|0|0|0|20.5|3|20.5|3|将M设为主卡|101|" + T1,
                          "B|0|主附卡|0|0|0|0|0|0|0|0|0|0|将M设为主卡|101|" + T1,
                          "M|0|主附卡|0|0|0|0|0|0|100|7|100|7|将A、B 共2张卡加入为附属卡|101|" + T1}));
    QCOMPARE(v.boss("A"), QString("M"));
    QCOMPARE(v.boss("B"), QString("M"));

    const QString t2 = "2025-06-02 11:00:00";
    QCOMPARE(BindSecondaryCards(v.db(), "M", {"C"}, TestVenue::SupervisorCode, TestVenue::CashierCode, t2), 5);
    QCOMPARE(v.rows("SELECT CardNo, Remark, AuthUser FROM Card_Boss_ChangeList WHERE ID > 3 ORDER BY ID"),
             (QStringList{"C|将M设为主卡|901", "M|将C 共1张卡加入为附属卡|901"}));
    QCOMPARE(v.rows("SELECT Cu_CardMoney, Cu_JiFen, Last_CardMoney, Last_JiFen FROM Card_UseList WHERE CardNo = 'C'"),
             QStringList{"0|0|0|0"});

    const QString t3 = "2025-06-03 12:00:00";
    QCOMPARE(ReleaseSecondaryCard(v.db(), "M", "A", "", TestVenue::CashierCode, t3), 7);
    QCOMPARE(v.boss("A"), QString("null"));
    QCOMPARE(v.boss("B"), QString("M"));
    QCOMPARE(v.rows("SELECT CardNo, ChangeType, Remark, AuthUser, ModiTime FROM Card_Boss_ChangeList WHERE ID > 5 "
                    "ORDER BY ID"),
             (QStringList{"A|1|取消与M的主附卡关系||" + t3, "M|1|取消与A的主附卡关系||" + t3}));
    QCOMPARE(v.rows("SELECT CardNo, BillCode, Gain_Money, Cu_CardMoney, Last_CardMoney, ReMark FROM Card_UseList "
                    "WHERE RecvTime = ? ORDER BY ID",
                    {t3}),
             (QStringList{"A|主附卡|0|20.5|20.5|取消与M的主附卡关系", "M|主附卡|0|100|100|取消与A的主附卡关系"}));
    QCOMPARE(v.rows("SELECT CardNo, RemainNum, JiFen FROM Cards ORDER BY CardNo"), balances);

    // Released already, swapped, or bound to another master: refused, nothing written.
    v.bind("L", "C");
    const QString before = v.snapshot();
    struct Refusal { const char* master; const char* secondary; };
    for (const Refusal& r : {Refusal{"M", "A"}, Refusal{"B", "M"}, Refusal{"M", "L"}}) {
        try {
            ReleaseSecondaryCard(v.db(), r.master, r.secondary, "", TestVenue::CashierCode, t3);
            QFAIL("released");
        } catch (const BossChangeRefused& e) {
            QCOMPARE(e.message(), NotBoundText(r.master, r.secondary));
        }
        QCOMPARE(AreBound(v.db(), r.master, r.secondary), false);
    }
    QCOMPARE(v.snapshot(), before);
    // A lost secondary card is released.
    QVERIFY(AreBound(v.db(), "C", "L"));
    ReleaseSecondaryCard(v.db(), "C", "L", "", TestVenue::CashierCode, t3);
    QCOMPARE(v.boss("L"), QString("null"));
}

// The updates repeat the checks: a card bound, or made a master, since the
// window checked it makes the whole binding roll back.
void TestCardBoss::changedSinceChecked()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        QString master;
        QStringList secondaries;
        QString message;
    };
    const Case cases[] = {
        {"secondary bound elsewhere", [&] { v.bind("B", "C"); }, "M", {"A", "B"},
         "B已被设为 C 的附属卡号，不可以重复处理！"},
        {"secondary made a master", [&] { v.bind("C", "B"); }, "M", {"A", "B"}, "B 已被设为主卡，不可以操作！"},
        {"master made a secondary", [&] { v.bind("M", "C"); }, "M", {"A"}, "M已被设为 C 的附属卡号，不可以重复处理！"},
        {"one card listed twice", [] {}, "M", {"A", "A"}, "A已被设为 M 的附属卡号，不可以重复处理！"},
    };
    for (const Case& c : cases) {
        v.db().exec("UPDATE Cards SET BossCardNo = NULL");
        c.meanwhile();
        const QString before = v.snapshot();
        try {
            BindSecondaryCards(v.db(), c.master, c.secondaries, "", TestVenue::CashierCode, T1);
            QFAIL(c.name);
        } catch (const BossChangeRefused& e) {
            QCOMPARE(e.message(), c.message);
        }
        QVERIFY2(v.snapshot() == before, c.name);
    }
}

// Two workstations, each past its checks: one card bound to two masters,
// a cross binding, one card released twice. One wins, the other is refused.
void TestCardBoss::twoWorkstations()
{
    QFETCH(QString, engine);
    if (engine == QStringLiteral("sqlite")) QSKIP("one SQLite file serves one workstation");
    BossVenue v(engine);
    auto other = v.t.openAnother();

    // A to M here, A to C there: the other commits first.
    QCOMPARE(BossCardRefusal(v.db(), BossRole::Secondary, "A"), QString());
    BindSecondaryCards(*other, "C", {"A"}, "", TestVenue::SupervisorCode, T1);
    QVERIFY_THROWS_EXCEPTION(BossChangeRefused, BindSecondaryCards(v.db(), "M", {"A"}, "", TestVenue::CashierCode, T1));
    QCOMPARE(v.boss("A"), QString("C"));

    // M over B here, B over M there.
    BindSecondaryCards(*other, "B", {"M"}, "", TestVenue::SupervisorCode, T1);
    try {
        BindSecondaryCards(v.db(), "M", {"B"}, "", TestVenue::CashierCode, T1);
        QFAIL("cross binding");
    } catch (const BossChangeRefused& e) {
        QCOMPARE(e.message(), QString("M已被设为 B 的附属卡号，不可以重复处理！"));
    }
    QCOMPARE(v.rows("SELECT CardNo, BossCardNo FROM Cards WHERE BossCardNo IS NOT NULL ORDER BY CardNo"),
             (QStringList{"A|C", "M|B"}));

    // One release twice.
    QVERIFY(AreBound(v.db(), "C", "A"));
    ReleaseSecondaryCard(*other, "C", "A", "", TestVenue::SupervisorCode, T1);
    QVERIFY_THROWS_EXCEPTION(BossChangeRefused,
                             ReleaseSecondaryCard(v.db(), "C", "A", "", TestVenue::CashierCode, T1));
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_Boss_ChangeList WHERE ChangeType = 1"), QStringList{"2"});
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_UseList"), QStringList{"6"});
}

// A failure at any write of a binding or a release leaves no trace.
void TestCardBoss::failureAtEachWrite()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    v.bind("C", "B");
    const std::function<void()> ops[] = {
        [&] { BindSecondaryCards(v.db(), "M", {"A", "P"}, "", TestVenue::CashierCode, T1); },
        [&] { ReleaseSecondaryCard(v.db(), "B", "C", "", TestVenue::CashierCode, T1); },
    };
    for (const auto& op : ops) {
        const QString before = v.snapshot();
        QStringList failedAt;
        bool done = false;
        for (int n = 1; n < 50 && !done; ++n) {
            v.failAtWrite(n);
            try {
                op();
                done = true;
            } catch (const db::DbError& e) {
                QCOMPARE(e.reason(), QStringLiteral("注入的故障"));
                QVERIFY2(v.snapshot() == before, qPrintable("a trace after failing at " + v.failedAt));
                failedAt << v.failedAt.section(u' ', 0, 2);
            }
        }
        v.failAtWrite(0);
        QVERIFY(done);
        // The key last, in the transaction.
        QCOMPARE(failedAt.mid(failedAt.size() - 2), (QStringList{commitkeyrows::Insert, "COMMIT"}));
        QVERIFY(!failedAt.filter("Card_Boss_ChangeList").isEmpty());
        QVERIFY(!failedAt.filter("Card_UseList").isEmpty());
    }
    QCOMPARE(v.rows("SELECT CardNo, BossCardNo FROM Cards WHERE BossCardNo IS NOT NULL ORDER BY CardNo"),
             (QStringList{"A|M", "P|M"}));
}

// The receipt of the row by its ID; a missing row or template is told.
void TestCardBoss::receipt()
{
    QFETCH(QString, engine);
    BossVenue v(engine);
    ScriptedBoxes boxes;
    CaughtReceipts caught;
    const qint64 id = BindSecondaryCards(v.db(), "M", {"A", "B"}, "901", TestVenue::CashierCode, T1);
    QVERIFY(PrintBossChangeReceipt(v.db(), id, BossSetCaption));
    QCOMPARE(caught.shown.size(), 1);
    const QString text = caught.shown.first();
    for (const char* part : {"贵宾卡主附卡设置确认单", "卡号：M", "持卡人：王主", "变更类型：设置",
                             "说明：将A、B 共2张卡加入为附属卡", "确认人：901", "2025-06-01 10:00:00"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), part);
    const qint64 released = ReleaseSecondaryCard(v.db(), "M", "B", "", TestVenue::CashierCode, T1);
    QVERIFY(PrintBossChangeReceipt(v.db(), released, BossCancelCaption));
    QVERIFY(caught.shown.last().contains("贵宾卡主附卡撤消确认单"));
    QVERIFY(caught.shown.last().contains("取消与B的主附卡关系"));
    QVERIFY(!caught.shown.last().contains("确认人"));

    boxes.answer(box::vbOK).answer(box::vbOK);
    QVERIFY(!PrintBossChangeReceipt(v.db(), 999, BossSetCaption));
    QTemporaryDir empty;
    report::setReportFolder(empty.path());
    QVERIFY(!PrintBossChangeReceipt(v.db(), id, BossSetCaption));
    QCOMPARE(boxes.texts(), (QStringList{"系统出错，未能找到有效的记录，不可以打印报表",
                                         "没有找到报表文件 " + empty.path() + "/Card_BossChange.html ,不可以打印报表"}));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(caught.shown.size(), 2);
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestCardBoss)
#include "tst_cardboss.moc"
