/*
 * Exercises the payment checks and the payment-line writer behind the card top-up and issue
 * windows, without any window: message boxes are answered from a script and the dialogs are
 * lambdas. A database test builds a Case, which clears the tables and fills a default
 * PayPanelState, then adds its rows, queues the box answers and calls the function under test.
 * What a check finds, such as a pay code or a supervisor, goes into a CheckedPayment that
 * WritePaymentLines reads afterwards. Cases of one engine share a connection, so a test may write
 * only to tables that venueOf clears.
 */
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardPayment.h"
#include "core/LoginState.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"

#include <QTest>
#include <memory>

using namespace cardservice;

namespace {

// Takes the amount as text, so values such as 49.99 or 100.01 never pass through a binary
// floating-point literal.
Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

// Goes into the state as its caption and is expected back as the title of the refusal boxes.
const QString Caption = QStringLiteral("贵宾卡充值");
// The same name goes into PCName, the state and the split rows; a split row under another
// workstation would not belong to the payment being tested.
const QString Station = PricedVenue::Workstation;
const QString CardPay = QStringLiteral("11"); // "贵宾卡付款"
// merchants() ties these two codes to the mobile kinds through MobilePay_ClientSet, and they come
// back as the first field of the expected mobile lines.
const QString WeChat = QStringLiteral("41");
const QString AliPay = QStringLiteral("42");

// One venue per engine on the shared connection; each case clears what
// cases write.
struct SharedVenue {
    // The engine that t and v were built for; empty until the first case asks for one.
    QString engine;
    // Declared before v, so that v, which is built on this connection, is destroyed first.
    std::unique_ptr<TestDb> t;
    std::unique_ptr<PricedVenue> v;
} shared;

// A test that writes to a further table has to add it here, or its rows survive into the next case
// of the same engine.
const char* const CaseTables[] = {"PayMents", "Recv_Temp_MultiPC", "MobilePay_List", "MobilePay_ClientSet",
                                  "Other_RecvList", "Card_ACList", "Card_AC_QianKuan", "Cards", "CardTypes"};

// Returns the engine's connection, emptied for a new case. The database is rebuilt only when the
// engine differs from that of the previous call, so the data functions loop over engines on the
// outside and cases on the inside: with the loops swapped, each row would force a rebuild.
db::Database& venueOf(const QString& engine)
{
    if (shared.engine != engine) {
        // The old venue has to go before the next line replaces the TestDb it was built on.
        shared.v.reset();
        shared.t = std::make_unique<TestDb>(engine);
        shared.v = std::make_unique<PricedVenue>(shared.t->share());
        shared.engine = engine;
    }
    db::Database& db = shared.t->db();
    for (const char* table : CaseTables) db.exec(QStringLiteral("DELETE FROM %1").arg(table));
    // Only the group that setting() writes is removed; other rows of System_Setup stay as they
    // are.
    db.exec("DELETE FROM System_Setup WHERE Main_Item = '收银'");
    // These are globals that outlive a case, so they are set back each time and nothing an earlier
    // case left in them carries over.
    CurUserCode = TestVenue::CashierCode;
    PCName = Station;
    AffirmUserCode.clear();
    return db;
}

// Everything one database case needs: the cleared connection, the box script, a state that pays by
// cash with one method, and dialogs that count their calls. Building a second Case in the same
// test clears the tables again, so the rows of the first are gone from then on.
struct Case {
    // Belongs to the shared venue and dangles once venueOf is called for another engine, so a Case
    // must not outlive its test function.
    db::Database& db;
    ScriptedBoxes boxes;
    PayPanelState state;
    PayDialogs dialogs;
    int affirmCount = 0;
    int reRegistered = 0;
    // What the affirm dialog returns. Empty plays a dialog closed without a supervisor.
    QString supervisor;

    // db is initialised first through venueOf, so the tables are already empty when the two
    // default methods are inserted.
    explicit Case(const QString& engine, PayPanelMode mode = PayPanelMode::TopUp) : db(venueOf(engine))
    {
        method(TestVenue::Cash, QStringLiteral("现金"));
        method(TestVenue::BankCard, QStringLiteral("银行卡"));
        state.mode = mode;
        state.caption = Caption;
        state.cashier = TestVenue::CashierCode;
        state.computerName = Station;
        state.payMentCode = TestVenue::Cash;
        // Both lambdas hold this, so a Case must not be copied or moved. The supervisor is read
        // when the dialog is opened, which lets a test set it after construction.
        dialogs.affirm = [this] { ++affirmCount; return supervisor; };
        dialogs.reRegisterCard = [this] { ++reRegistered; };
    }
    // Adds an enabled method. Roles default to null and the rate to 1; a test passes a role list
    // where rights matter, and 0.8 for the foreign currency.
    void method(const QString& code, const QString& name, const QVariant& roles = {}, const QVariant& rate = 1)
    {
        db.exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, RoleList, ExchangeRate) "
                "VALUES (?, ?, 0, ?, ?)",
                {code, name, roles, rate});
    }
    // Adds one split row under the state's cashier and workstation. recv is in the method's own
    // currency and home is its worth in home currency, the same unless given: 125 at a rate of 0.8
    // is passed as "125", "100".
    void split(const QString& code, const char* recv, const char* home = nullptr)
    {
        db.exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode, "
                "Computer_Name) VALUES (?, 1, ?, ?, 0, ?, ?)",
                {code, m(recv).toDb(), m(home ? home : recv).toDb(), TestVenue::CashierCode, Station});
    }
    // The name must match the one the tested function looks up, character for character; otherwise
    // the setting simply counts as absent.
    void setting(const QString& sub, const QString& value)
    {
        db.exec("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES ('收银', ?, ?)", {sub, value});
    }
    // A paid mobile order as the gateway leaves it.
    qint64 mobileOrder(int payway, const char* money)
    {
        db.exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (?, ?, 1, 0)",
                {payway, m(money).toDb()});
        // Read straight after the insert, before another statement on the connection can change
        // the last ID.
        const qint64 id = db.lastInsertId();
        // The state holds each order twice, in the list and in the running total, and the two have
        // to agree: orders of 30 and 20 leave two items and a total of 50.
        state.mobilePays.append({id, m(money)});
        state.mobile += m(money);
        return id;
    }
    // Gives each mobile kind its pay code and its name. The code is found through the merchant
    // row, the name through the method row, so both are needed before mobile orders are checked
    // and written.
    void merchants()
    {
        method(WeChat, QStringLiteral("微信支付"));
        method(AliPay, QStringLiteral("支付宝"));
        db.exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName) VALUES ('微信', ?, 'shop')", {WeChat});
        db.exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName) VALUES ('支付宝', ?, 'shop')", {AliPay});
    }
    // Inserts the operation's own row and returns its ID. Payment lines point to it by SourceID,
    // and the text of the payment list is stored in it.
    qint64 record()
    {
        db.exec("INSERT INTO Card_ACList (CardNo, OptType, Item_Money, UserCode, ModiTime) VALUES ('8001', ?, 0, ?, ?)",
                {OptTopUp, TestVenue::CashierCode, QStringLiteral("2026-03-01 10:00:00")});
        return db.lastInsertId();
    }
    // The payment lines of a record: "code cy left auth" each, by ID.
    QStringList lines(qint64 id)
    {
        QStringList out;
        // Sorting by ID makes the comparison cover the order in which the lines were written, not
        // just their content.
        for (const db::Row& r : db.query("SELECT PayMentCode, Cy_Money, Left_Money, AuthUser FROM Other_RecvList "
                                         "WHERE SourceID = ? ORDER BY ID",
                                         {id})) {
            // A line without a supervisor ends in a blank, because the empty last field is joined
            // too: "01 0.1 0.1 ".
            out << QStringList{r.text("PayMentCode"), r.money("Cy_Money").toString(), r.money("Left_Money").toString(),
                               r.text("AuthUser")}
                       .join(u' ');
        }
        return out;
    }
};

} // namespace

class tst_CardPayment : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Done here instead of at static destruction, so the database closes while the application
    // object still exists; the venue goes before its connection.
    void cleanupTestCase() { shared.v.reset(), shared.t.reset(); }

    // Another card paying: each refusal in its order, and the spendable balance leaves out
    // the money a pre-authorisation holds.
    void payingCard_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("cardNo");
        QTest::addColumn<QVariantMap>("card"); // columns of card 8002; empty: no card
        QTest::addColumn<bool>("owes");
        QTest::addColumn<bool>("cardMethod");
        QTest::addColumn<int>("answer");       // to the question; 0: not asked
        QTest::addColumn<QString>("refusal");  // "" passes

        // A balance of 100 and nothing else. with() copies it and adds one column, so each such
        // row shows the effect of that column alone.
        const QVariantMap plain{{"RemainNum", m("100").toDb()}};
        auto with = [&](const char* column, const QVariant& value) {
            QVariantMap v = plain;
            v.insert(QString::fromLatin1(column), value);
            return v;
        };
        const QString head = QStringLiteral("卡号：8002");
        for (const QString& e : TestDb::engines()) {
            // The first three rows are refused before the question is put, hence answer 0.
            TestDb::newRow(e, "nothing to pay") << "0" << "8002" << plain << false << true << 0
                                                << "当前实收金额为零，无须使用贵宾卡付款！";
            // The number is a single blank, which has to count as no number.
            TestDb::newRow(e, "no card read") << "10" << " " << plain << false << true << 0 << "卡号不能为空";
            TestDb::newRow(e, "no card method") << "10" << "8002" << plain << false << false << 0
                                                << "用卡贵宾卡付款时，必须在收款方式中增加“贵宾卡付款”才可收款！";
            // Answering No ends the check without a message: no refusal text is expected, yet the
            // result must be false.
            TestDb::newRow(e, "declined") << "10" << "8002" << plain << false << true << int(box::vbNo) << "";
            // The arrears are looked at before the card itself, and the text shows them as 12.5,
            // without trailing zeros.
            TestDb::newRow(e, "open arrears") << "10" << "8002" << plain << true << true << int(box::vbYes)
                                              << "卡号 8002 还有欠款12.5 元，不可以代付款!";
            TestDb::newRow(e, "unknown") << "10" << "8002" << QVariantMap() << false << true << int(box::vbYes)
                                         << head + " 不存在！";
            TestDb::newRow(e, "lost") << "10" << "8002" << with("LostDate", "2026-01-02 10:00:00") << false
                                      << true << int(box::vbYes) << head + "已挂失！";
            TestDb::newRow(e, "paused") << "10" << "8002" << with("PauseTime", "2026-01-02 10:00:00") << false
                                        << true << int(box::vbYes) << head + "已暂停使用！";
            TestDb::newRow(e, "expired") << "10" << "8002" << with("EndDay", "2020-01-01 00:00:00") << false
                                         << true << int(box::vbYes) << head + "使用期已过！";
            // A null end day means that the card does not expire.
            TestDb::newRow(e, "no end day") << "10" << "8002" << with("EndDay", QVariant()) << false << true
                                            << int(box::vbYes) << "";
            // A null LockMoney counts as nothing held, and a balance equal to the amount is
            // enough: 100 − 0 covers 100.
            TestDb::newRow(e, "whole balance") << "100" << "8002" << with("LockMoney", QVariant()) << false
                                               << true << int(box::vbYes) << "";
            // 100 less the 30 held leaves 70, which does not cover 80.
            TestDb::newRow(e, "held money is not spendable")
                << "80" << "8002" << with("LockMoney", m("30").toDb()) << false << true << int(box::vbYes)
                << head + "所剩余额不足当前的充值！";
            // The same card pays exactly the 70 that are free, so the limit itself is allowed.
            TestDb::newRow(e, "free part of a held card")
                << "70" << "8002" << with("LockMoney", m("30").toDb()) << false << true << int(box::vbYes) << "";
        }
    }
    void payingCard()
    {
        QFETCH(QString, engine);
        QFETCH(QString, received);
        QFETCH(QString, cardNo);
        QFETCH(QVariantMap, card);
        QFETCH(bool, owes);
        QFETCH(bool, cardMethod);
        QFETCH(int, answer);
        QFETCH(QString, refusal);
        Case c(engine);
        if (cardMethod) c.method(CardPay, QStringLiteral("贵宾卡付款"));
        if (!card.isEmpty()) {
            // The card refers to type 01, so the type is added first.
            cardvenue::addCardType(c.db, "01", QStringLiteral("金卡"));
            cardvenue::addCard(c.db, "8002", "01", "0", "0", card);
        }
        if (owes)
            c.db.exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime) "
                      "VALUES ('8002', '充值', 100, 12.5, '2026-01-01 10:00:00')");
        c.state.payByCard = true;
        c.state.received = Money::parse(received);
        c.state.payingCardNo = cardNo;
        // Answers are used in the order queued: the question comes first if it is put, then the OK
        // that closes the refusal.
        if (answer) c.boxes.answer(answer);
        if (!refusal.isEmpty()) c.boxes.answer(box::vbOK);

        CheckedPayment out;
        const bool ok = CheckPayingCard(c.db, c.state, out);
        // There are three outcomes: a refusal gives false with a text, No gives false without one,
        // and only Yes without a refusal passes.
        QCOMPARE(ok, refusal.isEmpty() && answer == box::vbYes);
        if (answer) QCOMPARE(c.boxes.shown().first().text, QStringLiteral("是否确认使用贵宾卡付款？"));
        if (!refusal.isEmpty()) {
            QCOMPARE(c.boxes.last().text, refusal);
            QCOMPARE(c.boxes.last().title, Caption);
        }
        // The pay code is looked up from the method list during the check. WritePaymentLines needs
        // it for the line of the paying card.
        if (ok) QCOMPARE(out.cardPayCode, CardPay);
        VERIFY_BOXES(c.boxes);
    }

    // Several methods and the method list's requirement.
    void severalMethods_data()
    {
        QTest::addColumn<bool>("several");
        QTest::addColumn<bool>("unchanged");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("icon");
        // The method is left empty on purpose: with a split, no single method has to be chosen.
        QTest::newRow("split agrees") << true << true << "50" << "" << "" << 0;
        // The total agrees with the 50 received, so only the failed check of the rows can cause
        // this refusal.
        QTest::newRow("split changed underneath") << true << false << "50" << "01"
                                                  << "以多种付款方式及币种付款时，发现“付款方式及币种分配表有误，请退出后重来！"
                                                  << int(box::vbCritical);
        // One cent short of 50 is already refused; the comparison has no tolerance.
        QTest::newRow("split short") << true << true << "49.99" << "01"
                                     << "以多种付款及币种付款时，合计的本位币金额一定要等于实收金额！"
                                     << int(box::vbInformation);
        // The total of 0 differs from the 50 received but is not compared, because there is no
        // split.
        QTest::newRow("one method") << false << true << "0" << "01" << "" << 0;
        QTest::newRow("no method") << false << true << "0" << "" << "请选择收款方式" << int(box::vbInformation);
    }
    // Works on the state alone, so it needs neither a Case nor an engine.
    void severalMethods()
    {
        QFETCH(bool, several);
        QFETCH(bool, unchanged);
        QFETCH(QString, total);
        QFETCH(QString, method);
        QFETCH(QString, refusal);
        QFETCH(int, icon);
        ScriptedBoxes boxes;
        PayPanelState s;
        s.caption = Caption;
        s.received = m("50");
        s.severalMethods = several;
        s.multiPayTotal = Money::parse(total);
        // Takes the place of the check that the split rows are still as they were shown, with a
        // fixed answer per row.
        s.checkData = [unchanged] { return unchanged; };
        s.payMentCode = method;
        if (!refusal.isEmpty()) boxes.answer(box::vbOK);
        QCOMPARE(CheckSeveralMethods(s), refusal.isEmpty());
        if (!refusal.isEmpty()) {
            QCOMPARE(boxes.last().text, refusal);
            // Tells a changed split, shown as critical, from the refusals the cashier can correct,
            // which are shown as information.
            QCOMPARE(boxes.last().iconOf(), icon);
        }
        VERIFY_BOXES(boxes);
    }

    // The sale user over the lists as the panel fills them: a chosen entry, a typed
    // code, a typed name.
    void saleUser_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("technician");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value"); // "?" refused
        for (const QString& e : TestDb::engines()) {
            // Index −1 with no text passes and leaves the sale user empty; naming one is optional.
            TestDb::newRow(e, "none") << false << -1 << "" << "";
            // The list has three users in the order of their codes, and the supervisor is at
            // position 2.
            TestDb::newRow(e, "chosen user") << false << 2 << "" << TestVenue::SupervisorCode;
            // A technician's code is returned with "E-" in front, whether it was chosen or typed;
            // a user's code is returned as it is.
            TestDb::newRow(e, "chosen technician") << true << 0 << "" << "E-" + TestVenue::Technician;
            // Index −1 means that no entry is chosen, so the text is looked up among the codes.
            TestDb::newRow(e, "typed code") << false << -1 << TestVenue::SupervisorCode << TestVenue::SupervisorCode;
            TestDb::newRow(e, "typed technician code") << true << -1 << TestVenue::Technician
                                                       << "E-" + TestVenue::Technician;
            // Only codes are matched. The name of an existing user is refused like any unknown
            // text.
            TestDb::newRow(e, "typed name") << false << -1 << TestVenue::SupervisorName << "?";
        }
    }
    void saleUser()
    {
        QFETCH(QString, engine);
        QFETCH(bool, technician);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, value);
        Case c(engine);
        // Takes the path of the panel: the entries are read once, their codes go into the state,
        // and CheckSaleUser works on the state without the database.
        const QList<CodedEntry> entries = SaleUserEntries(c.db, technician);
        if (technician) {
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries.first().text, TestVenue::Technician + QStringLiteral("  张敏"));
        } else {
            // Available users only, by code.
            QCOMPARE(entries.size(), 3);
            QCOMPARE(entries.at(0).text, TestVenue::CashierCode + "  " + TestVenue::CashierName);
        }
        // The order has to be kept, because saleUserIndex is a position in this list.
        for (const CodedEntry& e : entries) c.state.saleUserCodes << e.code;
        c.state.saleUserTechnician = technician;
        c.state.saleUserIndex = index;
        c.state.saleUserText = text;
        if (value == "?") c.boxes.answer(box::vbOK);
        CheckedPayment out;
        QCOMPARE(CheckSaleUser(c.state, out), value != "?");
        if (value == "?") QCOMPARE(c.boxes.last().text, QStringLiteral("所输入的销售人工号不存在"));
        else QCOMPARE(out.saleUser, value);
        VERIFY_BOXES(c.boxes);
    }

    // The operation's roles: an empty list lets everybody; otherwise the cashier's role or a
    // supervisor's, and the window's card request is registered again after
    // the dialog.
    void operationRights_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("roles");
        QTest::addColumn<QString>("supervisor"); // what the dialog returns
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("ok");
        for (const QString& e : TestDb::engines()) {
            // A list of one blank counts as empty, so nobody is asked.
            TestDb::newRow(e, "no list") << " " << "" << false << "" << true;
            // The cashier's role 1 has to be found behind a comma and a blank.
            TestDb::newRow(e, "cashier's role") << "2, 1" << "" << false << "" << true;
            TestDb::newRow(e, "supervisor") << "2" << TestVenue::SupervisorCode << true << "" << true;
            // Closing the dialog stops the operation without a message, unlike the next row, where
            // a supervisor did come but his role is not in the list.
            TestDb::newRow(e, "dialog closed") << "2" << "" << true << "" << false;
            TestDb::newRow(e, "supervisor not in list") << "3" << TestVenue::SupervisorCode << true
                                                        << "你无确认的权限" << false;
        }
    }
    void operationRights()
    {
        QFETCH(QString, engine);
        QFETCH(QString, roles);
        QFETCH(QString, supervisor);
        QFETCH(bool, asked);
        QFETCH(QString, refusal);
        QFETCH(bool, ok);
        Case c(engine, PayPanelMode::Issue);
        c.setting(QStringLiteral("允许发行贵宾卡的权限ID"), roles);
        // With two different lists stored, the results show that issue mode reads the one above
        // and leaves this one aside.
        c.setting(QStringLiteral("允许充值贵宾卡的权限ID"), "9"); // the other window's list
        c.supervisor = supervisor;
        if (!refusal.isEmpty()) c.boxes.answer(box::vbOK);
        QCOMPARE(AuthoriseOperation(c.db, c.state, c.dialogs), ok);
        QCOMPARE(c.affirmCount, asked ? 1 : 0);
        // The card request is registered again after each dialog, also when it was closed without
        // a supervisor.
        QCOMPARE(c.reRegistered, asked ? 1 : 0);
        if (!refusal.isEmpty()) QCOMPARE(c.boxes.last().text, refusal);
        VERIFY_BOXES(c.boxes);
    }

    // The methods' roles: one supervisor covers every method his role is in; a method the
    // cashier may take gets no row; the lines written then carry AuthUser.
    void payRightsAndLines_data() { ENGINE_DATA(); }
    // The cashier has role 1 and the supervisor role 2. Method 31 needs role 2 and brings up the
    // dialog; the same supervisor then covers 32 without a second one; 33 also lists role 1 and
    // needs nobody; 34 has no amount. That leaves two entries in payAuthList and three payment
    // lines.
    void payRightsAndLines()
    {
        QFETCH(QString, engine);
        Case c(engine);
        c.method("31", QStringLiteral("挂帐A"), "2");
        // The blanks and the order inside the list must not matter: role 2 is found at the end of
        // " 3, 2".
        c.method("32", QStringLiteral("挂帐B"), " 3, 2");
        c.method("33", QStringLiteral("员工卡"), "1,2");
        c.method("34", QStringLiteral("挂帐C"), "2"); // no amount in the split: not examined
        c.split("32", "30"), c.split("31", "20"), c.split("33", "50"), c.split("34", "0");
        c.state.severalMethods = true;
        c.state.received = m("100");
        c.supervisor = TestVenue::SupervisorCode;
        // A single answer is queued, since a single box is expected for the two methods that need
        // a supervisor.
        c.boxes.answer(box::vbOK);

        CheckedPayment checked;
        QVERIFY(AuthorisePayMethods(c.db, c.state, c.dialogs, checked));
        QCOMPARE(c.boxes.texts(),
                 QStringList{QStringLiteral("付款方式：挂帐A 需要授权才可以操作,点击“确定”后授权刷卡。")});
        QCOMPARE(c.affirmCount, 1);
        // Unlike AuthoriseOperation, this check does not register the card request again after its
        // dialog.
        QCOMPARE(c.reRegistered, 0);
        const QList<QPair<QString, QString>> auth{{"31", TestVenue::SupervisorCode}, {"32", TestVenue::SupervisorCode}};
        QCOMPARE(checked.payAuthList, auth);

        const qint64 id = c.record();
        const QString list = WritePaymentLines(c.db, id, RecvTopUp, "2026-03-01 10:00:00", c.state, checked);
        QCOMPARE(c.lines(id), (QStringList{"31 20 20 901", "32 30 30 901", "33 50 50 "}));
        QCOMPARE(list, QStringLiteral("挂帐A(20)、挂帐B(30)、员工卡(50)"));
        VERIFY_BOXES(c.boxes);

        // A supervisor whose role misses the method is refused.
        Case d(engine);
        // The new Case has emptied the tables, so the method is inserted afresh. Role 3 is held by
        // neither the cashier nor the supervisor.
        d.method("31", QStringLiteral("挂帐A"), "3");
        d.state.payMentCode = "31";
        d.supervisor = TestVenue::SupervisorCode;
        // Two boxes come up here: the notice that a supervisor is needed, then the refusal.
        d.boxes.answer(box::vbOK).answer(box::vbOK);
        CheckedPayment refused;
        QVERIFY(!AuthorisePayMethods(d.db, d.state, d.dialogs, refused));
        QCOMPARE(d.boxes.last().text, QStringLiteral("你无确认的权限"));
        VERIFY_BOXES(d.boxes);
    }

    // The payment lines of each way of paying, the mobile kinds after them, the
    // list text kept with the record.
    void paymentLines_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("way"); // 0 one method, 1 split, 2 paying card
        QTest::addColumn<bool>("issue");
        QTest::addColumn<QString>("received");
        QTest::addColumn<bool>("mobile"); // WeChat 30 and Alipay 20
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("list");
        for (const QString& e : TestDb::engines()) {
            // A fraction has to come back from the database as exactly 0.1.
            TestDb::newRow(e, "one method") << 0 << false << "0.1" << false << QStringList{"01 0.1 0.1 "}
                                            << "现金(0.1)";
            // Two cash rows of 10 become one line of 20. The 125 in foreign currency stay in
            // Cy_Money, while Left_Money holds their home worth, 125 × 0.8 = 100. The bank card
            // row with 0 gets no line.
            TestDb::newRow(e, "split in two currencies")
                << 1 << false << "120" << false << QStringList{"01 20 20 ", "03 125 100 "} << "现金(20)、港币(125)";
            // The mobile money comes on top of what is received: 50 by card, and 30 and 20 beside
            // it.
            TestDb::newRow(e, "paying card and mobile")
                << 2 << false << "50" << true << QStringList{"11 50 50 ", "41 30 30 ", "42 20 20 "}
                << "贵宾卡付款(50)、微信支付(30)、支付宝(20)";
            // Nothing is received by the chosen method, so cash gets no line and only the mobile
            // kinds are written.
            TestDb::newRow(e, "mobile only") << 0 << false << "0" << true << QStringList{"41 30 30 ", "42 20 20 "}
                                             << "微信支付(30)、支付宝(20)";
            // The orders are in the state and have been checked, yet issue mode writes only the 60
            // in cash.
            TestDb::newRow(e, "issue: no mobile kinds") << 0 << true << "60" << true << QStringList{"01 60 60 "}
                                                        << "现金(60)";
            // Neither money received nor mobile money is a valid case with no lines and an empty
            // text; only a split without amounts is an error.
            TestDb::newRow(e, "all owed") << 0 << false << "0" << false << QStringList{} << "";
        }
    }
    void paymentLines()
    {
        QFETCH(QString, engine);
        QFETCH(int, way);
        QFETCH(bool, issue);
        QFETCH(QString, received);
        QFETCH(bool, mobile);
        QFETCH(QStringList, lines);
        QFETCH(QString, list);
        Case c(engine, issue ? PayPanelMode::Issue : PayPanelMode::TopUp);
        c.method(CardPay, QStringLiteral("贵宾卡付款"));
        c.method("03", QStringLiteral("港币"), {}, "0.8");
        c.state.received = Money::parse(received);
        CheckedPayment checked;
        // Way 0 needs nothing set: the state built by Case already pays by cash.
        if (way == 1) {
            c.state.severalMethods = true;
            c.split("01", "10"), c.split("01", "10"), c.split("03", "125", "100"), c.split("02", "0");
        }
        if (way == 2) {
            c.state.payByCard = true;
            // CheckPayingCard fills this in normal use; it is not called here, so the code is set
            // by hand.
            checked.cardPayCode = CardPay;
        }
        if (mobile) {
            c.merchants();
            // The payway decides the kind: 3 has to be counted as WeChat and 12 as Alipay.
            c.mobileOrder(3, "30");
            c.mobileOrder(12, "20");
            // Has to run before the lines are written, because it puts the codes and amounts of
            // the two kinds into checked.
            QVERIFY(CheckMobileOrders(c.db, c.state, checked));
            QCOMPARE(checked.weChatPayCode, WeChat);
            QCOMPARE(checked.aliPayMoney, m("20"));
        }
        const qint64 id = c.record();
        const QString text = WritePaymentLines(c.db, id, issue ? RecvIssue : RecvTopUp, "2026-03-01 10:00:00", c.state,
                                               checked);
        QCOMPARE(c.lines(id), lines);
        // Every line is the operation's, by its cashier at its time, in home currency.
        QCOMPARE(c.db.scalar("SELECT COUNT(*) FROM Other_RecvList WHERE RecvType = ? AND RecvUser = ? AND CurrencyID = 1 "
                             "AND RecvTime = ?",
                             {issue ? RecvIssue : RecvTopUp, TestVenue::CashierCode, "2026-03-01 10:00:00"})
                     .toInt(),
                 lines.size());
        QCOMPARE(text, list);
        // toString turns a null into an empty text, so in the "all owed" row a field never written
        // passes just like an empty one.
        QCOMPARE(c.db.scalar("SELECT PayMentList FROM Card_ACList WHERE ID = ?", {id}).toString(), list);
        VERIFY_BOXES(c.boxes);
    }

    // A split with nothing in it fails, and the operation's transaction
    // leaves no trace.
    void emptySplitRollsBack_data() { ENGINE_DATA(); }
    void emptySplitRollsBack()
    {
        QFETCH(QString, engine);
        Case c(engine);
        // The only row has no amount, although 10 are said to be received, so no line can be made
        // from the split.
        c.split("01", "0");
        c.state.severalMethods = true;
        c.state.received = m("10");
        bool thrown = false;
        try {
            // The exception leaves the block before commit, and destroying tx has to undo the
            // record inserted below as well.
            db::Transaction tx(c.db);
            const qint64 id = c.record();
            WritePaymentLines(c.db, id, RecvTopUp, "2026-03-01 10:00:00", c.state, {});
            tx.commit();
        } catch (const PaymentLinesError&) {
            thrown = true;
        }
        QVERIFY(thrown);
        // A transaction left open would also swallow the writes of later cases on the shared
        // connection.
        QVERIFY(!c.db.inTransaction());
        QCOMPARE(c.db.scalar("SELECT COUNT(*) FROM Card_ACList").toInt(), 0);
        QCOMPARE(c.db.scalar("SELECT COUNT(*) FROM Other_RecvList").toInt(), 0);
    }

    // The arrears entry: the role list, the supervisor and the input box.
    void arrearsEntry_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("roles");
        QTest::addColumn<QString>("supervisor"); // "-": not asked
        QTest::addColumn<QString>("typed");      // "-": no input box
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("arrears");    // "-": unchanged
        for (const QString& e : TestDb::engines()) {
            // An empty list means the opposite of what it means for AuthoriseOperation: there
            // everybody may, here nobody.
            TestDb::newRow(e, "nobody may") << "" << "-" << "-" << "系统不允许操作此项！" << "-";
            TestDb::newRow(e, "cashier enters") << "1" << "-" << "20.5" << "" << "20.5";
            // Cancelling gives an empty text, which sets the arrears to 0 instead of keeping the
            // old 5.
            TestDb::newRow(e, "box cancelled") << "1" << "-" << "" << "" << "0";
            TestDb::newRow(e, "negative") << "1" << "-" << "-1" << "欠款金额不能为负数！" << "-";
            // One cent above the price of 100 is refused; the next row shows that the full price
            // may be owed.
            TestDb::newRow(e, "beyond the price") << "1" << "-" << "100.01" << "欠款金额不能大于售价！" << "-";
            TestDb::newRow(e, "supervisor") << "2" << TestVenue::SupervisorCode << "100" << "" << "100";
            TestDb::newRow(e, "supervisor dialog closed") << "2" << "" << "-" << "" << "-";
        }
    }
    void arrearsEntry()
    {
        QFETCH(QString, engine);
        QFETCH(QString, roles);
        QFETCH(QString, supervisor);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QString, arrears);
        Case c(engine);
        c.setting(QStringLiteral("允许在贵宾卡发行充值时录入欠款的权限ID"), roles);
        // "-" leaves the supervisor empty and, further down, requires that the dialog was not
        // opened at all.
        if (supervisor != "-") c.supervisor = supervisor;
        if (typed != "-") c.boxes.answerText(typed);
        if (!refusal.isEmpty()) c.boxes.answer(box::vbOK);
        // 5 is the amount owed so far, offered as the default text, and 100 is the price that
        // limits the entry. A result without a value tells the caller to keep the old amount.
        const auto got = EnterArrears(c.db, Caption, TestVenue::CashierCode, m("5"), m("100"), c.dialogs);
        QCOMPARE(got.has_value(), arrears != "-");
        if (got) QCOMPARE(*got, Money::parse(arrears));
        QCOMPARE(c.affirmCount, supervisor == "-" ? 0 : 1);
        QCOMPARE(c.reRegistered, c.affirmCount);
        if (typed != "-") {
            // The supervisor's dialog is a callback and not a box, so the input box is the first
            // one shown even when a supervisor was asked.
            const box::Request& input = c.boxes.shown().first();
            QCOMPARE(input.text, QStringLiteral("请输入欠款金额："));
            QCOMPARE(input.defaultText, QStringLiteral("5"));
        }
        if (!refusal.isEmpty()) QCOMPARE(c.boxes.last().text, refusal);
        VERIFY_BOXES(c.boxes);
    }

    // The collection question: the top-up names what is collected with the mobile part, and no
    // arrears by amount.
    void collection_data()
    {
        QTest::addColumn<bool>("issue");
        QTest::addColumn<bool>("amountMode");
        QTest::addColumn<QString>("text");
        // 50 received and 30 mobile are named together as 80.
        QTest::newRow("top-up by template") << false << false << "是否确认已收款：80元，并欠款：20元 ?";
        // The state still holds arrears of 20, but amount mode leaves them out of the question.
        QTest::newRow("top-up by amount") << false << true << "是否确认已收款：80元 ?";
        QTest::newRow("issue") << true << false << "是否确认已收款：50元，并欠款：20元 ?";
    }
    void collection()
    {
        QFETCH(bool, issue);
        QFETCH(bool, amountMode);
        QFETCH(QString, text);
        ScriptedBoxes boxes;
        PayPanelState s;
        s.mode = issue ? PayPanelMode::Issue : PayPanelMode::TopUp;
        s.amountMode = amountMode;
        s.caption = Caption;
        s.received = m("50");
        s.mobile = issue ? Money() : m("30");
        s.arrears = m("20");
        // The same state is confirmed once and declined once, so only the answer can decide the
        // result.
        boxes.answer(box::vbYes).answer(box::vbNo);
        QVERIFY(ConfirmCollection(s));
        QVERIFY(!ConfirmCollection(s));
        QCOMPARE(boxes.last().text, text);
        QCOMPARE(boxes.last().style, box::vbYesNo | box::vbQuestion);
        VERIFY_BOXES(boxes);
    }
};

// The checks take a state and callbacks instead of widgets, so an application object without a GUI
// is enough.
QTEST_GUILESS_MAIN(tst_CardPayment)
#include "tst_cardpayment.moc"
