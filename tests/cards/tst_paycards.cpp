// The card part of the checkout window: the card button's road through the
// card reading dialog (a stand-in here), the panel of card boxes with its
// rules, the top-up warning and the split between cards.
#include "CardPayFixture.h"
#include "PayWindowDriver.h"
#include "ScriptedBoxes.h"
#include "cards/CardPayment.h"
#include "cards/windows/frmPay_CardPay_Custom.h"
#include "core/SystemSetup.h"

#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

const QString Gold = QStringLiteral("01");

// Bill of 100 (ten drinks) and a gold card type whose gift money may pay
// 30 % of a bill.
void billAndType(CardPayVenue& v, const QVariantMap& typeExtra = {})
{
    v.line(TestVenue::Goods, "10", "100");
    QVariantMap extra{{"GiftMoneyPayRate", m("0.3").toDb()}};
    extra.insert(typeExtra);
    cardvenue::addCardType(v.db(), Gold, "金卡", "1", extra);
}

// The technicians' tips of the bill, as the window shows them.
void tips(frmPay& w, const char* amount)
{
    w.LabEmpXF->setText(QString::fromLatin1(amount));
    w.ShowSumMoney();
}

// Writes "index=text;…" into the card boxes as a paste would.
void paste(frmPay& w, const QString& writes)
{
    for (const QString& wr : writes.split(u';', Qt::SkipEmptyParts))
        w.Text6[wr.section(u'=', 0, 0).toInt()]->setText(wr.section(u'=', 1));
}

} // namespace

class TestPayCards : public QObject {
    Q_OBJECT
private slots:
    void priceKindGate_data();
    void priceKindGate();
    void oneCard_data();
    void oneCard();
    void cancelClearsTheCardPayment_data() { ENGINE_DATA(); }
    void cancelClearsTheCardPayment();
    void boxRules_data();
    void boxRules();
    void secondPassAfterTheDiscountFalls_data() { ENGINE_DATA(); }
    void secondPassAfterTheDiscountFalls();
    void automaticCardTip_data();
    void automaticCardTip();
    void severalCardsAndTopUpWarning_data();
    void severalCardsAndTopUpWarning();
    void splitBetweenCards_data() { ENGINE_DATA(); }
    void splitBetweenCards();
};

void TestPayCards::priceKindGate_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setting"); // "使用非标准价时是否允许使用贵宾卡"; "" = not set
    QTest::addColumn<bool>("opens");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "default refuses") << "" << false;
        TestDb::newRow(e, "allowed") << "是" << true;
    }
}

// Under a price kind other than the standard one the card button opens the
// card reading dialog only when the setting allows it.
void TestPayCards::priceKindGate()
{
    QFETCH(QString, engine);
    QFETCH(QString, setting);
    QFETCH(bool, opens);
    CardPayVenue v(engine);
    billAndType(v);
    if (!setting.isEmpty())
        SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("使用非标准价时是否允许使用贵宾卡"), setting);
    ScriptedBoxes boxes;
    frmPay w;
    open(w);
    w.Option1[1]->click();
    if (!opens) boxes.answer(box::vbOK);
    w.Command1_Click();
    VERIFY_BOXES(boxes);
    QCOMPARE(v.reader.shown, opens ? 1 : 0);
    if (!opens) {
        QCOMPARE(boxes.last().text, QStringLiteral("使用非标准价时,禁止使用贵宾卡，"));
        QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
        QCOMPARE(boxes.last().title, w.caption());
    }
}

void TestPayCards::oneCard_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("card");     // remain/gift/lock
    QTest::addColumn<QString>("heldBack"); // gift money held back from the recent top-up
    QTest::addColumn<QString>("boxes");
    QTest::addColumn<QString>("labels");
    QTest::addColumn<QString>("received");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "money and gift") << "500/50/20" << "0" << "8001|70|480|30|50|0|0|0" << "410/20" << "0";
        TestDb::newRow(e, "recent top-up gift held back") << "500/50/0" << "40" << "8001|90|500|10|50|0|0|0" << "410/40"
                                                          << "0";
        TestDb::newRow(e, "lock above the balance") << "100/0/150" << "0" << "8001|0|0|0|0|0|0|0" << "0/0" << "100";
        TestDb::newRow(e, "short of the bill") << "40/20/0" << "0" << "8001|40|40|20|20|0|0|0" << "0/0" << "40";
    }
}

// One card read: the panel shows it, its money and gift balances pay the
// bill by the type's gift rate, the boxes after payment and the amount still
// due follow.
void TestPayCards::oneCard()
{
    QFETCH(QString, engine);
    QFETCH(QString, card);
    QFETCH(QString, heldBack);
    QFETCH(QString, boxes);
    QFETCH(QString, labels);
    QFETCH(QString, received);
    CardPayVenue v(engine);
    billAndType(v);
    const QStringList c = card.split(u'/');
    cardvenue::addCard(v.db(), "8001", Gold, c[0], c[1], {{"LockMoney", Money::parse(c[2]).toDb()}});
    v.reader.holdBackGift("8001", heldBack);
    ScriptedBoxes sb;
    frmPay w;
    open(w);
    v.reader.queue({"8001"});
    w.Command1_Click();
    VERIFY_BOXES(sb);
    QCOMPARE(v.reader.billMoneyShown, m("100"));
    QCOMPARE(cardBoxes(w), boxes);
    QCOMPARE(w.Label9->text(), QStringLiteral("金卡"));
    QCOMPARE(balanceLabels(w), labels);
    QCOMPARE(w.Text4[0]->text(), received);
    QCOMPARE(w.cardOnBill(), QStringLiteral("8001"));
    QVERIFY(w.CmdCard_CustomPay->isHidden());
}

// A new reading clears the card payment first, so a cancelled dialog leaves
// the bill with no card: the boxes empty, the card-paid tip 0 too (no tip is
// paid by no card), the cashier's card items of this workstation deleted.
void TestPayCards::cancelClearsTheCardPayment()
{
    QFETCH(QString, engine);
    CardPayVenue v(engine);
    billAndType(v);
    cardvenue::addCard(v.db(), "8001", Gold, "500", "50");
    ScriptedBoxes sb;
    frmPay w;
    open(w);
    tips(w, "20");
    v.reader.queue({"8001"});
    w.Command1_Click();
    w.Text6[7]->setText("15");
    QCOMPARE(cardBoxes(w), QStringLiteral("8001|70|500|30|50|0|0|15"));
    for (const QString& computer : {w.ComputerName, QStringLiteral("SY-02")})
        v.db().exec("INSERT INTO Card_Item_RecvTemp (CardNo, OrderID, Use_PriceID, Use_ItemNum, Use_Money, UserCode,"
                    " Computer_Name) VALUES ('8001', 1, '301', 1, 10, ?, ?)",
                    {TestVenue::CashierCode, computer});

    w.Command1_Click(); // the cashier closes the dialog without a card
    VERIFY_BOXES(sb);
    QCOMPARE(cardBoxes(w), QStringLiteral("|0|0|0|0|0|0|0"));
    QCOMPARE(w.Label9->text(), QString());
    QCOMPARE(balanceLabels(w), QStringLiteral("/"));
    QVERIFY(w.CmdCard_CustomPay->isHidden());
    QVERIFY(w.cardOnBill().isEmpty());
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("120"));
    QCOMPARE(v.rows("SELECT Computer_Name FROM Card_Item_RecvTemp"), QStringList{"SY-02"});

    // With no card on the bill a typed card tip does not stay.
    w.Text6[7]->setText("5");
    QCOMPARE(w.Text6[7]->text(), QStringLiteral("0"));
}

void TestPayCards::boxRules_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("before"); // pasted first, "index=text;…"
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed"); // typed by keys; "paste:…" pasted
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("labels");
    // Bill 100 and tips 50; card 80 with gift 50 of which 10 held back:
    // the share left 卡付金额 70 and 赠送付款 30.
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "letter typed") << "" << 1 << "a" << "70" << "10/20";
        TestDb::newRow(e, "pasted text not a number") << "" << 1 << "paste:12x" << "0" << "80/20";
        TestDb::newRow(e, "pasted negative") << "" << 3 << "paste:-5" << "0" << "10/50";
        TestDb::newRow(e, "card pay above the bill part") << "" << 1 << "75" << "70" << "10/20";
        TestDb::newRow(e, "card pay above the balance") << "3=0" << 1 << "90" << "80" << "0/50";
        TestDb::newRow(e, "card pay above the balance less the card tip") << "7=5;3=0" << 1 << "90" << "75" << "0/50";
        TestDb::newRow(e, "gift pay above the gift not held back") << "1=0" << 3 << "45" << "40" << "80/10";
        TestDb::newRow(e, "gift pay above the bill part") << "" << 3 << "45" << "30" << "10/20";
        TestDb::newRow(e, "card tip above the money left and the tips") << "" << 7 << "60" << "10" << "0/20";
        TestDb::newRow(e, "card tip above the tips") << "1=0" << 7 << "60" << "50" << "30/20";
        TestDb::newRow(e, "card tip within both") << "" << 7 << "5" << "5" << "5/20";
        TestDb::newRow(e, "item value kept") << "" << 5 << "paste:9" << "0" << "10/20";
        TestDb::newRow(e, "card number kept") << "" << 0 << "paste:9999" << "8001" << "10/20";
    }
}

// What the cashier types or pastes into a card box stays within the cards'
// balances, the bill without tips and the tips; a box that is no number
// becomes 0; the boxes after payment follow every change.
void TestPayCards::boxRules()
{
    QFETCH(QString, engine);
    QFETCH(QString, before);
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QFETCH(QString, labels);
    CardPayVenue v(engine);
    billAndType(v);
    cardvenue::addCard(v.db(), "8001", Gold, "80", "50");
    v.reader.holdBackGift("8001", "10");
    ScriptedBoxes sb;
    frmPay w;
    open(w);
    tips(w, "50");
    v.reader.queue({"8001"});
    w.Command1_Click();
    QCOMPARE(cardBoxes(w), QStringLiteral("8001|70|80|30|50|0|0|0"));

    paste(w, before);
    QLineEdit* box = w.Text6[index];
    if (typed.startsWith("paste:")) {
        box->setText(typed.mid(6));
    } else {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, typed);
    }
    VERIFY_BOXES(sb);
    QCOMPARE(box->text(), result);
    QCOMPARE(balanceLabels(w), labels);
}

// A card type that gives no discount once its money pays: the share of the
// discounted bill makes the card pay, the discount falls, and the second pass
// shares out the full amount, so nothing is left due.
void TestPayCards::secondPassAfterTheDiscountFalls()
{
    QFETCH(QString, engine);
    CardPayVenue v(engine);
    billAndType(v, {{"BrokeRate", m("0.8").toDb()}, {"BrokeDisabled_CardPay", 1}});
    cardvenue::addCard(v.db(), "8001", Gold, "500", "0");
    ScriptedBoxes sb;
    frmPay w;
    open(w);
    v.reader.queue({"8001"});
    w.Command1_Click();
    VERIFY_BOXES(sb);
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("100"));
    QCOMPARE(w.Text6[1]->text(), QStringLiteral("100"));
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("0"));
    QCOMPARE(v.rows("SELECT RecvMoney FROM OrderTemp"), QStringList{"100"});

    // Without the card's money the discount stands again.
    w.Text6[1]->setText("0");
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("80"));
}

void TestPayCards::automaticCardTip_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("cardTip");
    QTest::addColumn<QString>("left");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "30 left after the bill") << "130" << "30" << "0";
        TestDb::newRow(e, "80 left after the bill") << "180" << "50" << "30";
    }
}

// With the setting on, the gift share also fills in the card-paid tip: the
// tips, or what the cards' money leaves when that is less.
void TestPayCards::automaticCardTip()
{
    QFETCH(QString, engine);
    QFETCH(QString, balance);
    QFETCH(QString, cardTip);
    QFETCH(QString, left);
    CardPayVenue v(engine);
    billAndType(v);
    cardvenue::addCard(v.db(), "8001", Gold, balance, "0");
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("使用贵宾卡时是否自动输入卡付小费的金额"), QStringLiteral("是"));
    ScriptedBoxes sb;
    frmPay w;
    open(w);
    tips(w, "50");
    v.reader.queue({"8001"});
    w.Command1_Click();
    VERIFY_BOXES(sb);
    QCOMPARE(w.Text6[1]->text(), QStringLiteral("100"));
    QCOMPARE(w.Text6[7]->text(), cardTip);
    QCOMPARE(w.LabPayCardBalance[0]->text(), left);
}

void TestPayCards::severalCardsAndTopUpWarning_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QVariant>("tipLeast"); // the first card's type's TipLeastMoney
    QTest::addColumn<QString>("firstCard");
    QTest::addColumn<bool>("wave");         // the sound file is there
    QTest::addColumn<QString>("warning");
    const QString low = QStringLiteral("请注意，该卡的卡金额已不足 1000.5，请提示充值！");
    const QString shortOf = QStringLiteral("请注意，该卡的卡金额不足以支付本次消费金额！");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no top-up level") << QVariant() << "300" << true << "";
        TestDb::newRow(e, "balances below the level") << QVariant("1000.5") << "300" << true << low;
        TestDb::newRow(e, "below the level, no sound file") << QVariant("1000.5") << "300" << false << low;
        TestDb::newRow(e, "balances short of the bill") << QVariant("1000.5") << "10" << true << shortOf;
        TestDb::newRow(e, "above the level") << QVariant("100") << "300" << true << "";
    }
}

// Two cards: "多卡" on the panel and the split button shown. The warning
// looks at the first card's type and the balances of all cards; it comes
// with the low-balance sound when its file is beside the program.
void TestPayCards::severalCardsAndTopUpWarning()
{
    QFETCH(QString, engine);
    QFETCH(QVariant, tipLeast);
    QFETCH(QString, firstCard);
    QFETCH(bool, wave);
    QFETCH(QString, warning);
    CardPayVenue v(engine);
    billAndType(v, {{"TipLeastMoney", tipLeast.isNull() ? QVariant() : Money::parse(tipLeast.toString()).toDb()}});
    cardvenue::addCardType(v.db(), "02", "银卡", "1", {{"TipLeastMoney", m("99999").toDb()}});
    cardvenue::addCard(v.db(), "8001", Gold, firstCard, "0");
    cardvenue::addCard(v.db(), "8002", "02", "30", "50");
    const QString sound = sound::besideProgram(cards::LowBalanceSound);
    QDir().mkpath(QFileInfo(sound).path());
    QFile::remove(sound);
    if (wave) {
        QFile f(sound);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    ScriptedBoxes sb;
    frmPay w;
    open(w);
    v.reader.queue({"8001", "8002"});
    if (!warning.isEmpty()) sb.answer(box::vbOK);
    w.Command1_Click();
    QFile::remove(sound);
    VERIFY_BOXES(sb);
    QCOMPARE(w.Text6[0]->text(), QStringLiteral("多卡"));
    QCOMPARE(w.Label9->text(), QStringLiteral("多卡"));
    QVERIFY(!w.CmdCard_CustomPay->isHidden());
    if (warning.isEmpty()) {
        QVERIFY(sb.shown().isEmpty());
        QVERIFY(v.played.isEmpty());
        return;
    }
    QCOMPARE(sb.last().kind, box::Request::Skinned);
    QCOMPARE(sb.last().text, warning);
    QCOMPARE(sb.last().title, QStringLiteral("提示信息"));
    QCOMPARE(sb.last().icon, QStringLiteral("vbExclamation"));
    QCOMPARE(v.played, wave ? QStringList{sound} : QStringList{});
}

// "卡支付分配" opens the split over the bill's cards; a cell that is no
// number is refused, a split off the card payment is refused and writes
// nothing, cancel leaves the records, confirm writes the shares.
void TestPayCards::splitBetweenCards()
{
    QFETCH(QString, engine);
    CardPayVenue v(engine);
    billAndType(v);
    cardvenue::addCard(v.db(), "8001", Gold, "60", "0", {{"LockMoney", m("10").toDb()}});
    cardvenue::addCard(v.db(), "8002", Gold, "300", "0");
    ScriptedBoxes sb;
    frmPay w;
    open(w);
    v.reader.queue({"8001", "8002"});
    w.Command1_Click();
    QCOMPARE(cardBoxes(w), QStringLiteral("多卡|100|350|0|0|0|0|0"));

    // The button opens the window over the checkout.
    bool opened = false;
    QTimer::singleShot(0, [&opened] {
        auto* d = qobject_cast<frmPay_CardPay_Custom*>(QApplication::activeModalWidget());
        opened = d && d->windowTitle() == QStringLiteral("自定义贵宾卡支付额");
        if (d) d->Command1_Click(1);
    });
    w.CmdCard_CustomPay->click();
    QVERIFY(opened);

    auto cell = [](frmPay_CardPay_Custom& d, int row, int col) { return d.model->item(row, col); };
    {
        frmPay_CardPay_Custom d(m("100"), m("0"), m("0"), &w);
        QCOMPARE(cell(d, 0, frmPay_CardPay_Custom::ColCardMoney)->text(), QStringLiteral("50"));
        sb.answer(box::vbOK);
        cell(d, 0, frmPay_CardPay_Custom::ColUseMoney)->setText("abc");
        QCOMPARE(sb.last().text, QStringLiteral("输入格式非法"));
        QCOMPARE(cell(d, 0, frmPay_CardPay_Custom::ColUseMoney)->text(), QStringLiteral("0"));
        cell(d, 0, frmPay_CardPay_Custom::ColUseMoney)->setText("30");
        cell(d, 1, frmPay_CardPay_Custom::ColUseMoney)->setText("60");
        QCOMPARE(d.FooterUseMoney->text(), QStringLiteral("90"));
        sb.answer(box::vbOK);
        d.Command1_Click(0);
        QCOMPARE(sb.last().text, QStringLiteral("支付总金额与当前帐单支付的不相同，操作无效！"));
        QCOMPARE(d.result(), 0);
        QCOMPARE(cards::PayCards()[1].UseMoney, Money());
        d.Command1_Click(1);
        QCOMPARE(cards::PayCards()[2].UseMoney, Money());
    }
    {
        frmPay_CardPay_Custom d(m("100"), m("0"), m("0"), &w);
        cell(d, 0, frmPay_CardPay_Custom::ColUseMoney)->setText("40");
        cell(d, 1, frmPay_CardPay_Custom::ColUseMoney)->setText("60");
        d.Command1_Click(0);
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    VERIFY_BOXES(sb);
    QCOMPARE(cards::PayCards()[1].UseMoney, m("40"));
    QCOMPARE(cards::PayCards()[2].UseMoney, m("60"));
}

QTEST_MAIN(TestPayCards)
#include "tst_paycards.moc"
