// The check of chosen paid mobile orders on both engines: which orders count,
// the totals by kind against the amount, each kind's payment method from the
// merchant settings, and the IDs bound rather than written into the query.
#include "SettingsVenue.h"
#include "mobilepay/MerchantSettings.h"
#include "mobilepay/MobilePayUse.h"

#include <QtTest>

using namespace mobilepay;

namespace {

// Builds a venue holding two paid orders, runs CheckMobilePayUse on a list of chosen IDs, and
// compares the message it returns and the totals it fills. The table-driven test gets its
// selection from a function stored in the data row, because the IDs exist only once the venue has
// been built; that function may also change the database first. The other two tests build their
// own selections: one pays by Alipay alone, the other records the SQL sent for two different pairs
// of orders and compares the texts.
Money m(const char* s) { return Money::parse(QString::fromLatin1(s)); }

// Two paid orders, WeChat 30 and Alipay 20, both kinds with settings.
struct UseVenue : SettingsVenue {
    qint64 wx = 0, ali = 0;
    explicit UseVenue(const QString& engine) : SettingsVenue(engine)
    {
        settings(WeChatPayType, WeChatCode, "店");
        settings(AliPayType, AliCode, "店");
        wx = order(1, "30");
        ali = order(10, "20");
    }
    // Adds an order that is paid, not failed and has no Recv_SourceID given, so it can be chosen
    // as it stands. The pay way is a QVariant so that a case can pass NULL. The ID is read
    // straight after the insert on the same connection, before another insert can replace it.
    qint64 order(const QVariant& payway, const char* money)
    {
        db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (?, ?, 1, 0)",
                  {payway, m(money).toDb()});
        return db().lastInsertId();
    }
};

struct Case {
    std::function<QList<qint64>(UseVenue&)> edit; // the chosen IDs, after any change to the rows
    const char* used;
};

} // namespace

// Lets Case travel through a test column and QFETCH. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Case)

class TestMobilePayUse : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void aliPayOnlyNeedsNoWeChatSettings_data() { ENGINE_DATA(); }
    void aliPayOnlyNeedsNoWeChatSettings();
    void idsAreBound_data() { ENGINE_DATA(); }
    void idsAreBound();
};

void TestMobilePayUse::check_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<Case>("c");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("totals"); // wx|code|ali|code as left

    const auto both = [](UseVenue& v) { return QList<qint64>{v.wx, v.ali}; };
    const QString reread = QStringLiteral("读取手机支付记录出错,请重新选择已支付的记录！");
    const QString taken = QStringLiteral("读取手机支付记录出错,支付记录可能已被其它收银使用！");
    const QString amount = QStringLiteral("读取手机支付记录出错,支付记录的金额与当前使用的金额不相同！");
    // Totals when the orders were accepted and summed but the check stopped before any payment
    // method was filled in.
    const QStringList formed{"30", "", "20", ""};
    const QStringList none{"0", "", "0", ""};
    const auto row = [](const char* name, Case c, const QString& message, const QStringList& totals) {
        for (const QString& e : TestDb::engines()) TestDb::newRow(e, name) << c << message << totals;
    };
    row("both kinds pay the amount", {both, "50"}, "", {"30", "41", "20", "42"});
    row("a fen more than the orders", {both, "50.01"}, amount, formed);
    row("a fen less than the orders", {both, "49.99"}, amount, formed);
    row("nothing chosen", {[](UseVenue&) { return QList<qint64>{}; }, "50"}, reread, none);
    row("the reset choice", {[](UseVenue&) { return QList<qint64>{0}; }, "50"}, taken, none);
    // The amount is 60 because 30 + 30 would match it if the order were counted twice; the refusal
    // must therefore come from the repeated ID, not from the sum.
    row("one order chosen twice", {[](UseVenue& v) { return QList<qint64>{v.wx, v.wx}; }, "60"}, taken, none);
    // Each change spoils only the Alipay order, yet the expected totals are zero for WeChat too:
    // one unusable order refuses the whole selection. NULL in R_IsPaid counts as not paid.
    for (const auto& [name, set] : {std::pair{"used by a bill", "Recv_SourceID = 7"},
                                    std::pair{"not paid", "R_IsPaid = 0"},
                                    std::pair{"failed", "R_IsFail = 1"},
                                    std::pair{"paid state unknown", "R_IsPaid = NULL"}}) {
        const QString sql = QStringLiteral("UPDATE MobilePay_List SET %1 WHERE ID = ?").arg(QString::fromLatin1(set));
        // Captures by value, since the function runs in check(), long after this loop's sql is
        // gone.
        row(name, {[=](UseVenue& v) {
                v.db().exec(sql, {v.ali});
                return QList<qint64>{v.wx, v.ali};
            }, "50"}, taken, none);
    }
    // Here 30 + 5 = 35, and the 5 with a NULL pay way lands in the Alipay total. The venue's own
    // Alipay order is not chosen.
    row("no pay way counts as Alipay", {[](UseVenue& v) {
            return QList<qint64>{v.wx, v.order(QVariant(), "5")};
        }, "35"}, "", {"30", "41", "5", "42"});
    row("WeChat settings without a name", {[](UseVenue& v) {
            v.db().exec("UPDATE MobilePay_ClientSet SET ClientName = '' WHERE PayType = ?", {WeChatPayType});
            return QList<qint64>{v.wx, v.ali};
        }, "50"}, "微信支付时，必须要设置微信支付的付款方式", formed);
    // WeChat's code 41 is already filled in when the Alipay lookup fails, so totals left after a
    // failure can be partly complete.
    row("Alipay method missing", {[](UseVenue& v) {
            v.db().exec("DELETE FROM PayMents WHERE PayMentCode = ?", {v.AliCode});
            return QList<qint64>{v.wx, v.ali};
        }, "50"}, "没有设置支付宝支付的付款方式代码", {"30", "41", "20", ""});
}

void TestMobilePayUse::check()
{
    QFETCH(QString, engine);
    QFETCH(Case, c);
    QFETCH(QString, message);
    QFETCH(QStringList, totals);
    UseVenue v(engine);
    const QList<qint64> ids = c.edit(v);
    // Taken after the edit, so the case's own changes don't count as changes made by the check.
    const QStringList before = TestDb::rowsOf(v.db(), "SELECT * FROM MobilePay_List ORDER BY ID");
    // Starts from junk values, so a total or code the check fails to reset shows up in the
    // comparison, including when it refuses.
    MobilePayTotals t{m("1"), "x", m("2"), "y"};
    QCOMPARE(CheckMobilePayUse(v.db(), ids, m(c.used), t), message);
    QCOMPARE(QStringList({t.wxMoney.toString(), t.wxPaymentCode, t.aliMoney.toString(), t.aliPaymentCode}), totals);
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT * FROM MobilePay_List ORDER BY ID"), before);
}

void TestMobilePayUse::aliPayOnlyNeedsNoWeChatSettings()
{
    QFETCH(QString, engine);
    UseVenue v(engine);
    v.db().exec("DELETE FROM MobilePay_ClientSet WHERE PayType = ?", {WeChatPayType});
    MobilePayTotals t;
    QCOMPARE(CheckMobilePayUse(v.db(), {v.ali}, m("20"), t), QString());
    QVERIFY(t.wxMoney.isZero() && t.wxPaymentCode.isEmpty());
    QCOMPARE(t.aliPaymentCode, v.AliCode);
    // The method booked under is now out of manual entry; WeChat's untouched.
    QCOMPARE(v.disabled(v.AliCode).toInt(), 1);
    QVERIFY(v.disabled(v.WeChatCode).isNull());
}

// Other orders give the same statements: the IDs travel as values.
void TestMobilePayUse::idsAreBound()
{
    QFETCH(QString, engine);
    UseVenue v(engine);
    // Same kinds and amounts as the venue's pair, 30 and 20, but other pay ways and IDs.
    const QList<qint64> others{v.order(2, "30"), v.order(11, "20")};
    // Gathered here and compared at the end, because QCOMPARE returns without a value and can't be
    // used in a lambda that returns a list.
    QStringList faults;
    const auto statements = [&](const QList<qint64>& ids) {
        QStringList texts;
        QVariantList values;
        v.db().setStatementObserver([&](const QString& sql, const QVariantList& params) {
            texts << sql;
            values << params;
        });
        MobilePayTotals t;
        const QString message = CheckMobilePayUse(v.db(), ids, m("50"), t);
        // The observer holds references to this call's locals, so it must be removed before they
        // go out of scope.
        v.db().setStatementObserver({});
        if (!message.isEmpty()) faults << message;
        for (qint64 id : ids)
            if (!values.contains(QVariant(id))) faults << QStringLiteral("not bound: %1").arg(id);
        return texts;
    };
    statements({v.wx, v.ali}); // the first check takes the methods out of manual entry
    const QStringList first = statements({v.wx, v.ali});
    // Two empty recordings would compare equal and prove nothing.
    QVERIFY(!first.isEmpty());
    QCOMPARE(statements(others), first);
    QCOMPARE(faults, QStringList());
}

QTEST_GUILESS_MAIN(TestMobilePayUse)
#include "tst_mobilepayuse.moc"
