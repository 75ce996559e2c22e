// The arrears collection window offscreen, on both engines: the card it
// shows, a collection in one method and in a split (with the receipt), the
// refusals that keep the card shown, the split starting afresh for the next
// card, and the card handed in by the reader; a collection told not known,
// as KeptCommitTable.h runs it.
#include "CardVenue.h"
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "cards/CardArrears.h"
#include "cards/CardCommits.h"
#include "cards/windows/frmRecQianKuan.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/LoginState.h"
#include "platform/printing/Printing.h"
#include "platform/printing/ReportTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

using namespace cards;

namespace {

struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        CurUserCode = TestVenue::CashierCode;
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), "8001", "01", "500", "20", {{"JiFen", "7"}});
        cardvenue::addCard(db(), "8002", "01", "60");
        cardvenue::addCard(db(), "8003", "09", "0"); // type not on file
        debt("8001", "30");
        debt("8001", "20");
        debt("8003", "12");
    }
    db::Database& db() { return t.db(); }
    void debt(const QString& card, const char* amount)
    {
        db().exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime) "
                  "VALUES (?, '发行', 1000, ?, '2026-01-02 10:00:00')",
                  {card, Money::parse(amount).toDb()});
    }
    // The split grid's line of `code`, as if the cashier had typed it.
    void splitAmount(const QString& code, const char* amount)
    {
        db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = ?, Exchange_Money = ? WHERE PayMentCode = ? "
                  "AND UserCode = ? AND Computer_Name = ?",
                  {Money::parse(amount).toDb(), Money::parse(amount).toDb(), code, CurUserCode, ReadComputerName()});
    }
    int count(const QString& table) { return db().scalar("SELECT COUNT(*) FROM " + table).toInt(); }
    QString open(const QString& card)
    {
        return Money::fromDb(db().scalar("SELECT COALESCE(SUM(QianKuanMoney), 0) FROM Card_AC_QianKuan "
                                         "WHERE CardNo = ? AND RecvTime IS NULL", {card})).toString();
    }
    TestDb t;
    PricedVenue v;
};

void typeCard(frmRecQianKuan& w, const QString& card)
{
    w.Text1->setFocus();
    w.Text1->clear();
    QTest::keyClicks(w.Text1, card);
    QTest::keyClick(w.Text1, Qt::Key_Return);
}

// Catches the receipt instead of showing its preview, with the ledger rows
// another workstation sees meanwhile.
struct Receipts {
    explicit Receipts(const TestDb& t)
    {
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        old = report::setPreviewHandler([this, &t](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget&) {
            shown << doc.toPlainText();
            ledgerSeen << t.openAnother()->scalar("SELECT COUNT(*) FROM Card_ACList").toInt();
            openWhileShown = openWhileShown || db::AdoConn().inTransaction();
        });
    }
    ~Receipts() { report::setPreviewHandler(old); }
    report::PrintDevice old;
    QStringList shown;
    QList<int> ledgerSeen;
    bool openWhileShown = false;
};

} // namespace

class TestArrearsWindow : public QObject {
    Q_OBJECT
private slots:
    void showsTheCard_data() { ENGINE_DATA(); }
    void showsTheCard();
    void collectsInOneMethod_data() { ENGINE_DATA(); }
    void collectsInOneMethod();
    void collectsInASplit_data() { ENGINE_DATA(); }
    void collectsInASplit();
    void cardFromTheReader_data() { ENGINE_DATA(); }
    void cardFromTheReader();
    void keptCommit_data();
    void keptCommit();
};

void TestArrearsWindow::showsTheCard()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.db().exec("UPDATE PayMents SET Use_Disabled = 1 WHERE PayMentCode = ?", {TestVenue::BankCard});
    ScriptedBoxes boxes;
    frmRecQianKuan w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("收取欠款"));
    QVERIFY(w.PayMentCodes.contains(TestVenue::Cash));
    QVERIFY(!w.PayMentCodes.contains(TestVenue::BankCard));
    QCOMPARE(w.Combo2[0]->itemText(w.PayMentCodes.indexOf(TestVenue::Cash)), TestVenue::Cash + " 现金");
    QCOMPARE(v.db().scalar("SELECT RequestType FROM Request_Affirm WHERE Computer_Name = ?", {ReadComputerName()}).toString(),
             QStringLiteral("发行"));

    typeCard(w, "80'01");  // the quote is not taken
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(w.Text3->toPlainText(), QStringLiteral("\n 卡类型：金卡\n\n 有效期：2025年01月01日 至 2099年12月31日\n\n"
                                                     " 储值余额：500\n\n 赠送余额：20\n\n 积分余额：7"));
    QCOMPARE(w.Label3->text(), QStringLiteral("50"));
    QVERIFY(w.Command3->isEnabled());

    // No debts: nothing to collect, no points line when there are none.
    typeCard(w, "8002");
    QCOMPARE(w.Label3->text(), QString());
    QVERIFY(!w.Command3->isEnabled());
    QVERIFY(!w.Text3->toPlainText().contains("积分"));
    // A type not on file: no type line.
    typeCard(w, "8003");
    QVERIFY(w.Text3->toPlainText().startsWith(" 有效期："));
    QCOMPARE(w.Label3->text(), QStringLiteral("12"));

    // Editing the number clears what was shown; an unknown card is told.
    QTest::keyClick(w.Text1, Qt::Key_Backspace);
    QCOMPARE(w.Text3->toPlainText(), QString());
    QVERIFY(!w.Command3->isEnabled());
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(boxes.texts(), QStringList{"此卡不存在"});
    QCOMPARE(w.Label3->text(), QString());
    boxes.clear();
    VERIFY_BOXES(boxes);
}

void TestArrearsWindow::collectsInOneMethod()
{
    QFETCH(QString, engine);
    Venue v(engine);
    Receipts receipts(v.t);
    ScriptedBoxes boxes;
    frmRecQianKuan w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Combo2[0]->setCurrentIndex(w.PayMentCodes.indexOf(TestVenue::BankCard));

    typeCard(w, "8001");
    boxes.answer(box::vbNo);
    w.Command3->click();
    QCOMPARE(boxes.texts(), QStringList{"是否确认收取欠款：50 元?"});
    QCOMPARE(v.count("Card_ACList"), 0);

    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command3->click();
    QCOMPARE(boxes.texts(), (QStringList{"是否确认收取欠款：50 元?", "收取欠款成功，准备打印"}));
    QCOMPARE(v.open("8001"), QStringLiteral("0"));
    const db::Row l = v.db().query("SELECT * FROM Card_ACList").first();
    QCOMPARE(l.text("CardType"), QStringLiteral("金卡"));
    QCOMPARE(l.text("PayMentCode"), TestVenue::BankCard);
    QCOMPARE(v.db().scalar("SELECT PayMentCode FROM Other_RecvList WHERE SourceID = ?", {l.toInt("ID")}).toString(),
             TestVenue::BankCard);
    // Cleared for the next card; the number stays.
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(w.Label3->text(), QString());
    QVERIFY(!w.Command3->isEnabled());
    QCOMPARE(receipts.shown.size(), 1);
    QVERIFY2(receipts.shown[0].contains("8001") && receipts.shown[0].contains("收款说明：银行卡(50) ；")
                 && receipts.shown[0].contains("50.00"),
             qPrintable(receipts.shown[0]));
    // Shown once the collection is committed.
    QCOMPARE(receipts.ledgerSeen, QList<int>{1});
    QVERIFY(!receipts.openWhileShown);
    VERIFY_BOXES(boxes);
}

void TestArrearsWindow::collectsInASplit()
{
    QFETCH(QString, engine);
    Venue v(engine);
    Receipts receipts(v.t);
    ScriptedBoxes boxes;
    frmRecQianKuan w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    typeCard(w, "8001");
    w.Check1->click();
    QVERIFY(w.MulitiPC_Control1->isVisible());
    QVERIFY(w.Text3->isHidden());
    QVERIFY(!w.Combo2[0]->isEnabled());
    // The split takes the text's place: the card's row above it and the
    // buttons below stay where the cashier finds them, none under it.
    QCoreApplication::processEvents();
    const auto inWindow = [&](QWidget* c) { return QRect(c->mapTo(&w, QPoint(0, 0)), c->size()); };
    for (QWidget* c : std::initializer_list<QWidget*>{w.Text1, w.Check1, w.Command3, w.Command1}) {
        QVERIFY(c->isVisible());
        QVERIFY2(!inWindow(w.MulitiPC_Control1).intersects(inWindow(c)), qPrintable(c->objectName()));
    }

    // 40 of 50: refused, the card stays shown and nothing is written.
    v.splitAmount(TestVenue::Cash, "40");
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command3->click();
    QCOMPARE(boxes.shown().size(), 2);
    QVERIFY2(boxes.last().text.startsWith("操作不成功，原因："), qPrintable(boxes.last().text));
    QCOMPARE(boxes.last().style & 0xF0, int(box::vbCritical));
    QCOMPARE(v.count("Card_ACList") + v.count("Other_RecvList"), 0);
    QCOMPARE(w.Label3->text(), QStringLiteral("50"));
    QVERIFY(w.Check1->isChecked());

    v.splitAmount(TestVenue::BankCard, "10");
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command3->click();
    QCOMPARE(boxes.last().text, QStringLiteral("收取欠款成功，准备打印"));
    QCOMPARE(v.count("Other_RecvList"), 2);
    QVERIFY(v.db().scalar("SELECT PayMentCode FROM Card_ACList").isNull());
    QVERIFY(!w.Check1->isChecked());
    QVERIFY(w.MulitiPC_Control1->isHidden());

    // The next card starts from an empty split: the first card's amounts do
    // not pay its debt of the same sum.
    v.debt("8002", "50");
    typeCard(w, "8002");
    w.Check1->click();
    QCOMPARE(w.MulitiPC_Control1->CaluExchangeMoney(false).toString(), QStringLiteral("0"));
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command3->click();
    QVERIFY(boxes.last().text.startsWith("操作不成功，原因："));
    QCOMPARE(v.open("8002"), QStringLiteral("50"));
    QCOMPARE(receipts.shown.size(), 1);
    QVERIFY(receipts.shown[0].contains("收款说明：现金(40) ；银行卡(10) ；"));
    boxes.clear();
    VERIFY_BOXES(boxes);
}

void TestArrearsWindow::cardFromTheReader()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    frmRecQianKuan w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto answer = [&](const QString& value) {
        v.db().exec("UPDATE Request_Affirm SET ReturnTime = '2026-03-05 10:00:00', ReturnValue = ? "
                    "WHERE Computer_Name = ?", {value, ReadComputerName()});
        w.Timer1_Timer();
    };
    answer("CHIP-8001");
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(w.Label3->text(), QStringLiteral("50"));
    QVERIFY(v.db().scalar("SELECT ReturnValue FROM Request_Affirm WHERE Computer_Name = ?", {ReadComputerName()}).isNull());

    answer("CHIP-9999");
    QCOMPARE(w.Text1->text(), QString());
    QCOMPARE(boxes.texts(), QStringList{"此卡不存在"});
    boxes.clear();
    VERIFY_BOXES(boxes);
}

// A collection told as not known (its COMMIT's answer lost, the server away
// until the cashier stops waiting) leaves the card and its debts shown, and
// is kept: card 8001's 50; another request collects a new debt of 15.
// PostgreSQL only: a SQLite file has no network to lose an answer on.
void TestArrearsWindow::keptCommit_data()
{
    keptcommits::addColumns();
    keptcommits::addRows({"arrears collection"});
}

void TestArrearsWindow::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, scenario);
    RegisterKeptCardSlips();
    // Before the venue, so that the station's connection through it ends first.
    CommitRelay relay(CommitRelay::testServer());
    Venue v(QStringLiteral("pg"));
    relay.share(v.t.info());
    Receipts receipts(v.t);
    ScriptedBoxes boxes;
    frmRecQianKuan w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Request->timer().stop();
    const auto amount = [](int n) { return QString(n == 2 ? "15" : "50"); };
    // The method chosen and the card read, as the cashier does.
    const auto fill = [&] {
        w.Combo2[0]->setCurrentIndex(w.PayMentCodes.indexOf(TestVenue::Cash));
        typeCard(w, "8001");
        w.Request->timer().stop();
    };
    fill();

    keptcommits::KeptOperation op;
    op.kind = ArrearsKind;
    op.subject = "8001";
    op.written = [&] { return v.count("Card_ACList"); };
    op.run = [&](int n) {
        // Another collection needs a new debt; the same one again, its debts
        // taken back meanwhile (as if never collected). Not while the server
        // is away.
        if (n == 2)
            v.db().tryExec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime) "
                           "VALUES ('8001', '充值', 100, 15, '2026-01-03 10:00:00')");
        else
            v.db().tryExec("UPDATE Card_AC_QianKuan SET RecvTime = NULL, RecvUser = NULL WHERE CardNo = '8001'");
        // The window holds a collection not known as it was; once done it
        // is cleared and the card is read again.
        if (!w.Command3->isEnabled() || w.Label3->text() != amount(n)) fill();
        const qsizetype shown = boxes.shown().size();
        const bool keptBefore = KeptCommits::isOpen(ArrearsKind, "8001");
        w.Command3->click();
        return boxes.texts().mid(shown).contains(QStringLiteral("收取欠款成功，准备打印"))
                   ? keptcommits::Told::Done
               : !keptBefore && KeptCommits::isOpen(ArrearsKind, "8001") ? keptcommits::Told::Unknown
                                                                         : keptcommits::Told::Refused;
    };
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
    op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
    op.slipOffers = 1;
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

QTEST_MAIN(TestArrearsWindow)
#include "tst_arrears_window.moc"
