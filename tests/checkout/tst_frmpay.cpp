/*
 * Drives the checkout window frmPay through its real widgets and checks amounts, prices, hot keys
 * and messages for a bill held in a test database. A test sets up a PayVenue for the engine of its
 * data row, puts a ScriptedBoxes in place, writes bill lines, and then builds and shows the
 * window. Answers to message boxes are queued before the action that raises them, and VERIFY_BOXES
 * closes the test. Expected values are read from the window's own members and, for price changes,
 * from the stored bill line as well.
 */
#include "PayFixture.h"
#include "PayWindowDriver.h"
#include "ScriptedBoxes.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "checkout/windows/CheckoutWindows.h"
#include "checkout/windows/frmPay.h"
#include "mainwin/TaskWindows.h"
#include "LoadedWait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace {
Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }
const QString NotOpen = QStringLiteral("该功能尚未开放");

// The bill as working lines of the given amounts, each a drink of tag A01.
void billOf(PayVenue& p, const QStringList& amounts, const QString& hand = QStringLiteral("A01"))
{
    // Line ids are dropped here; a test that needs the id or a quantity calls p.line itself. Lines
    // go in as listed, which lets a caller start from an unsorted bill.
    for (const QString& a : amounts) {
        PayVenue::Line l;
        l.hand = hand;
        l.should = a;
        p.line(l);
    }
}

} // namespace

class tst_frmPay : public QObject {
    Q_OBJECT
private slots:
    void amountStillDueWithEachPaymentKind_data();
    void amountStillDueWithEachPaymentKind();
    void changeOnEnter_data();
    void changeOnEnter();
    void hotKeysOnlyWhileActive_data() { ENGINE_DATA(); }
    void hotKeysOnlyWhileActive();
    void splitOverTwoMethodsCoversTheBill_data() { ENGINE_DATA(); }
    void splitOverTwoMethodsCoversTheBill();
    void openDepositsForceTheSplit_data() { ENGINE_DATA(); }
    void openDepositsForceTheSplit();
    void priceKindsAndClosing_data() { ENGINE_DATA(); }
    void priceKindsAndClosing();
    void headerClicksToggleTheOrder_data() { ENGINE_DATA(); }
    void headerClicksToggleTheOrder();
    void guestCountAsksAtZeroOrTen_data() { ENGINE_DATA(); }
    void guestCountAsksAtZeroOrTen();
    void emptyBillAndNoPaymentMethod_data() { ENGINE_DATA(); }
    void emptyBillAndNoPaymentMethod();
    void otherPaymentKindsNotOpenYet_data() { ENGINE_DATA(); }
    void otherPaymentKindsNotOpenYet();
    void billThatCannotBeReadIsNotShown_data() { ENGINE_DATA(); }
    void billThatCannotBeReadIsNotShown();
};

void tst_frmPay::amountStillDueWithEachPaymentKind_data()
{
    // The engine column comes first and newRow is handed the engine, so a row streams only the
    // remaining columns, in the order they are declared here.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("paid"); // box=amount, …
    QTest::addColumn<QString>("due");
    for (const QString& e : TestDb::engines()) {
        // Every row starts from a bill of 300, and the due amount is 300 less what the row pays.
        TestDb::newRow(e, "nothing else") << "" << "300";
        TestDb::newRow(e, "card money") << "card=100" << "200";
        TestDb::newRow(e, "gift money") << "gift=20" << "280";
        TestDb::newRow(e, "card items") << "cardItems=30" << "270";
        TestDb::newRow(e, "gift items") << "giftItems=40" << "260";
        TestDb::newRow(e, "card-paid tip") << "cardTip=10" << "290";
        TestDb::newRow(e, "coupons") << "coupons=50" << "250";
        TestDb::newRow(e, "shared card") << "remote=30" << "270";
        TestDb::newRow(e, "mobile") << "mobile=80" << "220";
        // 300 - 100 - 20 - 50 - 30 - 0 leaves 100; a typed zero counts as nothing paid.
        TestDb::newRow(e, "together") << "card=100,gift=20,coupons=50,remote=30,mobile=0" << "100";
        // The payments add up to 350, so the due amount goes to -50 and is not held at zero.
        TestDb::newRow(e, "more than the bill") << "card=100,gift=20,coupons=50,remote=30,mobile=150" << "-50";
    }
}

void tst_frmPay::amountStillDueWithEachPaymentKind()
{
    QFETCH(QString, engine);
    QFETCH(QString, paid);
    QFETCH(QString, due);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    // 100 + 120 + 80 gives the 300 that the data rows count from.
    billOf(p, {"100", "120", "80"});
    frmPay w;
    open(w);
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("300"));
    // The keys are the names used in the "paid" column; a new kind of payment needs an entry here
    // as well as a row.
    const QMap<QString, QLineEdit*> box{{"card", w.Text6[1]},     {"gift", w.Text6[3]},   {"cardItems", w.Text6[5]},
                                        {"giftItems", w.Text6[6]}, {"cardTip", w.Text6[7]}, {"coupons", w.Text7[1]},
                                        {"remote", w.Text8_0},     {"mobile", w.TxtMobilePayMoney}};
    // Skipping empty parts lets the row without payments run the loop zero times; otherwise its
    // one empty part would fail the key check below.
    for (const QString& kv : paid.split(',', Qt::SkipEmptyParts)) {
        const QStringList f = kv.split('=');
        // A misspelt key would give a null pointer from the map, so it has to fail here before
        // setText is called on it.
        QVERIFY(box.contains(f[0]));
        box[f[0]]->setText(f[1]);
    }
    QCOMPARE(w.Get_NowMoney(true), Money::parse(due));
    // Single payment: the amount received becomes the amount still due.
    QCOMPARE(w.Text4[0]->text(), due);
    // Change stays 0 because the received amount follows the due amount, even in the row where
    // that is -50.
    QCOMPARE(w.Text4[1]->text(), QStringLiteral("0"));
    VERIFY_BOXES(boxes);
}

void tst_frmPay::changeOnEnter_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("change"); // "" = refused
    for (const QString& e : TestDb::engines()) {
        // Change is the typed amount less the bill of 188: 200 gives 12, and 150 in the next row
        // gives -38.
        TestDb::newRow(e, "more") << "200" << "12";
        TestDb::newRow(e, "less") << "150" << "-38";
        TestDb::newRow(e, "no number") << "abc" << "";
        // The leading 12 must not be taken as an amount; the text is refused as a whole.
        TestDb::newRow(e, "number and text") << "12abc" << "";
    }
}

void tst_frmPay::changeOnEnter()
{
    QFETCH(QString, engine);
    QFETCH(QString, typed);
    QFETCH(QString, change);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    billOf(p, {"188"});
    frmPay w;
    open(w);
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("188"));
    // Focus starts in the received box so that its move to the change box after Enter can be seen.
    w.Text4[0]->setFocus();
    w.Text4[0]->setText(typed);
    QCOMPARE(w.Text4[1]->text(), QStringLiteral("0")); // typing alone changes nothing
    // Queued before the key press because the message comes up while the press is being handled.
    // Only the refused rows get an answer, so a box in another row is unexpected.
    if (change.isEmpty()) boxes.answer(box::vbOK);
    QTest::keyClick(w.Text4[0], Qt::Key_Return);
    if (change.isEmpty()) {
        QCOMPARE(boxes.last().text, QStringLiteral("输入收到金额错误，请重新输入!"));
        QCOMPARE(boxes.last().title, QStringLiteral("输入错误"));
        QCOMPARE(w.Text4[1]->text(), QStringLiteral("0"));
    } else {
        QCOMPARE(w.Text4[1]->text(), change);
        // Polled, since the focus may move only after the event loop has run.
        QTRY_VERIFY_WITH_TIMEOUT(w.Text4[1]->hasFocus(), kLoadedWaitMs);
    }
    VERIFY_BOXES(boxes);
}

void tst_frmPay::hotKeysOnlyWhileActive()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    billOf(p, {"100"});
    frmPay w;
    open(w);
    QVERIFY(!w.Buttons[1]->isEnabled()); // no other subsystem's order

    QTest::keyClick(&w, Qt::Key_F1);
    QVERIFY(w.Check2->isChecked());
    // With the split on, the received amount is the sum of the split lines, so it can't be typed.
    QVERIFY(w.Text4[0]->isReadOnly());
    // A held key repeats; the repeats do nothing.
    QTest::simulateEvent(&w, true, Qt::Key_F1, Qt::NoModifier, {}, true);
    // Some platforms report a held key as pairs of release and press, so both halves carry the
    // repeat flag here.
    QTest::simulateEvent(&w, false, Qt::Key_F1, Qt::NoModifier, {}, true);
    QVERIFY(w.Check2->isChecked());
    QTest::keyClick(&w, Qt::Key_F1);
    QVERIFY(!w.Check2->isChecked());

    // F2 with its button disabled does nothing; F8 runs button 6 (no settle
    // command is registered here).
    QTest::keyClick(&w, Qt::Key_F2);
    QVERIFY(boxes.shown().isEmpty());
    boxes.answer(box::vbOK);
    QTest::keyClick(&w, Qt::Key_F8);
    QCOMPARE(boxes.texts(), QStringList{NotOpen});

    // A dialog over the window takes the keys.
    QDialog over(&w);
    over.show();
    over.activateWindow();
    // Activation is asynchronous; keys sent earlier would still find the checkout window active.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &over, kLoadedWaitMs);
    QTest::keyClick(&over, Qt::Key_F1);
    QTest::keyClick(&over, Qt::Key_F8);
    // Sent straight to the checkout window, so the key does arrive there and has to be ignored
    // because the window isn't active.
    QTest::keyClick(&w, Qt::Key_F1);
    QVERIFY(!w.Check2->isChecked());
    // The one box is from the F8 before the dialog opened; the F8 sent to the dialog added none.
    QCOMPARE(boxes.shown().size(), 1);
    over.close();
    w.activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &w, kLoadedWaitMs);
    QTest::keyClick(&w, Qt::Key_F1);
    QVERIFY(w.Check2->isChecked());
    VERIFY_BOXES(boxes);
}

void tst_frmPay::splitOverTwoMethodsCoversTheBill()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    billOf(p, {"100", "88"});
    frmPay w;
    open(w);
    w.Check2->setChecked(true);
    QVERIFY(w.MulitiPC_Control1->isVisible());
    QVERIFY(!w.combo2_1->isEnabled());
    // Nothing is entered in the split yet, so received is 0 and the change is 0 - 188 = -188.
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("0"));
    QCOMPARE(w.Text4[1]->text(), QStringLiteral("-188"));

    // The row found here also indexes payment().lines() further down, so the grid rows and the
    // payment lines must keep the same order.
    const int cash = splitRow(w, TestVenue::Cash);
    const int bank = splitRow(w, TestVenue::BankCard);
    QVERIFY(cash >= 0 && bank >= 0);
    typeInSplit(w, cash, "100");
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("100"));
    QCOMPARE(w.Text4[1]->text(), QStringLiteral("-88"));
    // "+" on the other method takes what is left.
    typeInSplit(w, bank, "+");
    // The bill of 188 less 100 in cash leaves 88 for the bank card, which brings received to 188
    // and change to 0.
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("188"));
    QCOMPARE(w.Text4[1]->text(), QStringLiteral("0"));

    // Leaving the split gives the amount still due back; ticking again
    // shows the same lines.
    w.Check2->setChecked(false);
    QVERIFY(!w.MulitiPC_Control1->isVisible());
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("188"));
    QCOMPARE(w.Text4[1]->text(), QStringLiteral("0"));
    QVERIFY(!w.Text4[0]->isReadOnly());
    w.Check2->setChecked(true);
    QCOMPARE(w.MulitiPC_Control1->payment().lines().at(cash).recvMoney, m("100"));
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("188"));
    QCOMPARE(w.Text4[1]->text(), QStringLiteral("0"));
    VERIFY_BOXES(boxes);
}

void tst_frmPay::openDepositsForceTheSplit()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    billOf(p, {"500"});
    // The list row refers to its deposit by id, so the Hand_Deposit row goes in first and
    // lastInsertId is read before anything else is inserted.
    auto deposit = [&](const QString& pay, const char* amount) {
        p.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', ?, 0)", {m(amount).toDb()});
        p.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money)"
                    " VALUES (?, 'A01', ?, 1, ?, ?)",
                    {p.db().lastInsertId(), pay, m(amount).toDb(), m(amount).toDb()});
    };
    deposit(TestVenue::Cash, "200");
    deposit(TestVenue::BankCard, "100");
    // The loan is only reported: the amounts checked below come from the bill and the deposits
    // alone.
    p.db().exec("INSERT INTO Loan_Info (HandCode, ItemMoney, Loan_ModiTime) VALUES ('A01', 50, GETDATE())");
    frmPay w;
    open(w);
    QVERIFY(w.Check2->isChecked());
    QVERIFY(!w.Check2->isEnabled());
    QVERIFY(w.LabDeposit->isVisible());
    QCOMPARE(w.LabDeposit->text(), QStringLiteral("300"));
    QCOMPARE(w.LoanMoney, m("50"));
    QCOMPARE(w.Text5->toPlainText(), QStringLiteral("借款总额：50"));
    QStringList locked;
    // Only locked lines are collected; these are the ones made from the deposits, one for each
    // payment method.
    for (const auto& l : w.MulitiPC_Control1->payment().lines())
        if (l.locked) locked << l.payMentCode + '=' + l.exchangeMoney.toString();
    QCOMPARE(locked, (QStringList{"01=200", "02=100"}));
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("300"));
    // Deposits of 200 + 100 against a bill of 500 leave -200.
    QCOMPARE(w.Text4[1]->text(), QStringLiteral("-200"));
    // F1 normally toggles the split, so the hot key must respect the disabled check box too.
    QTest::keyClick(&w, Qt::Key_F1);
    QVERIFY(w.Check2->isChecked());
    VERIFY_BOXES(boxes);
}

void tst_frmPay::priceKindsAndClosing()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    // Two pieces at a card price of 8 make 16, against 20 at the standard price, so the two price
    // kinds can be told apart.
    p.setPrice(TestVenue::Goods, "CardPrice", "8");
    PayVenue::Line l;
    l.num = "2";
    l.should = "20";
    const qint64 id = p.line(l);
    // The card part tells whether a VIP card is on the bill.
    struct CardPart : PayCardPart {
        // Holds a reference, so the test can put a card on the bill or take it off after the
        // window has been built.
        explicit CardPart(QString& no) : no(no) {}
        void Command1_Click() override {}
        void ClearCardItemPay() override {}
        void CalcuGiftPayMoney() override {}
        void BrokeYes() override {}
        void CmdCard_CustomPay_Click() override {}
        QString cardOnBill() const override { return no; }
        QString& no;
    };
    QString cardNo;
    // cardNo is declared before the window because the part made here refers to it for as long as
    // the window lives.
    frmPay::setCardPart([&cardNo](frmPay&) { return std::make_unique<CardPart>(cardNo); });
    frmPay w;
    // The factory is shared by all frmPay windows and captures a local variable, so it is cleared
    // as soon as this window has taken its part.
    frmPay::setCardPart({});
    open(w);
    w.Option1[1]->click();
    QCOMPARE(p.recvOf(id), m("16"));
    QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("16"));
    // A price kind changes what is to be received; the standard total stays at 20.
    QCOMPARE(w.LabShouldMoney->text(), QStringLiteral("20"));
    QCOMPARE(w.Text4[0]->text(), QStringLiteral("16"));

    // With a VIP card on the bill only the standard price is allowed.
    w.Option1[0]->click();
    QCOMPARE(p.recvOf(id), m("20"));
    cardNo = "C001";
    boxes.answer(box::vbOK);
    w.Option1[1]->click();
    QCOMPARE(boxes.texts(), QStringList{"使用贵宾卡时，只可以使用标准价"});
    // The click had already moved the radio button, so a refusal must set it back as well as leave
    // the price mode and the stored line alone.
    QVERIFY(w.Option1[0]->isChecked());
    QCOMPARE(w.CurPriceMode, 0);
    QCOMPARE(p.recvOf(id), m("20"));

    // Closing without settling takes the price kind back.
    cardNo.clear();
    w.Option1[1]->click();
    QCOMPARE(p.recvOf(id), m("16"));
    w.Toolbar2_ButtonClick(7);
    QVERIFY(!w.isVisible());
    // The click had already written 16 to the stored line, so closing has to write 20 back.
    QCOMPARE(p.recvOf(id), m("20"));
    VERIFY_BOXES(boxes);
}

void tst_frmPay::headerClicksToggleTheOrder()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    // Chosen so that numeric and text order differ: sorted as text, 100 would come before 20 and
    // 9.
    billOf(p, {"9", "100", "20"});
    frmPay w;
    open(w);
    // Reads the received amounts, column 7, in the order the model holds them.
    auto recv = [&] {
        QStringList column;
        for (int r = 0; r < w.model->rowCount(); ++r) column << w.model->item(r, 7)->text();
        return column;
    };
    // A real mouse click, a few pixels inside the section, proves that the header reacts to
    // clicks; the later ones emit the signal directly.
    QTest::mouseClick(w.tdbgrdItem->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(w.tdbgrdItem->horizontalHeader()->sectionViewportPosition(7) + 5, 5));
    QCOMPARE(recv(), (QStringList{"9", "20", "100"}));
    QCOMPARE(w.SortOrder, QStringLiteral("Asc"));
    w.tdbgrdItem->horizontalHeader()->sectionClicked(7);
    QCOMPARE(recv(), (QStringList{"100", "20", "9"}));
    w.tdbgrdItem->horizontalHeader()->sectionClicked(7);
    QCOMPARE(recv(), (QStringList{"9", "20", "100"}));
    VERIFY_BOXES(boxes);
}

void tst_frmPay::guestCountAsksAtZeroOrTen()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    billOf(p, {"10"});
    // A second hand code on the bill makes the guest count start at 2.
    billOf(p, {"10"}, "A02");
    frmPay w;
    open(w);
    QCOMPARE(w.GuestNum, 2);
    QCOMPARE(w.Text2->text(), QStringLiteral("2"));
    w.Text2->setText("12");
    boxes.answer(box::vbNo);
    // The handler is called directly, so the test doesn't depend on where the focus goes.
    w.Text2_LostFocus();
    QCOMPARE(w.GuestNum, 2);
    boxes.answer(box::vbYes);
    // The text isn't set again: after a No the box still holds 12 while GuestNum stays 2, and the
    // same entry can then be confirmed.
    w.Text2_LostFocus();
    QCOMPARE(w.GuestNum, 12);
    QCOMPARE(boxes.last().text, QStringLiteral("你确定实际客人数为: 12 人吗?"));
    w.Text2->setText("-2");
    w.Text2_LostFocus();
    w.Text2->setText("4");
    w.Text2_LostFocus();
    QCOMPARE(w.GuestNum, 4);
    // Both boxes belong to the entry of 12; neither -2 nor 4 asks anything.
    QCOMPARE(boxes.shown().size(), 2);
    VERIFY_BOXES(boxes);
}

void tst_frmPay::emptyBillAndNoPaymentMethod()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    {
        frmPay w;
        open(w);
        QCOMPARE(w.model->rowCount(), 0);
        QCOMPARE(w.LabRecvMoney->text(), QStringLiteral("0"));
        // With no lines the sum box is left blank, unlike the received label, which shows 0.
        QCOMPARE(w.TxtSumPrices->text(), QString());
        QVERIFY(!w.Buttons[1]->isEnabled());
        QCOMPARE(w.combo2_1->count(), 2);
        QCOMPARE(w.combo2_1->itemText(0), QStringLiteral("01 现金"));
        // The codes run parallel to the combo entries, so an index in one is valid in the other.
        QCOMPARE(w.PayCodes, (QStringList{"01", "02"}));
    }
    // Disables every payment method; the window of the block above is gone by now and can't be
    // affected.
    p.db().exec("UPDATE PayMents SET Use_Disabled=1");
    billOf(p, {"10"});
    boxes.answer(box::vbOK);
    frmPay w;
    // Plain show() here, since this window is expected to close itself once the message is
    // answered.
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), kLoadedWaitMs);
    QCOMPARE(boxes.texts(), QStringList{"必须先定义付款方式才能结帐！"});
    VERIFY_BOXES(boxes);
}

void tst_frmPay::otherPaymentKindsNotOpenYet()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    billOf(p, {"10"});
    checkout::RegisterCheckoutWindows();
    QVERIFY(mainwin::TaskWindowAvailable("frmPay"));
    frmPay w;
    open(w);
    // One answer for each of the four actions below: three buttons and F12.
    for (int i = 0; i < 4; ++i) boxes.answer(box::vbOK);
    w.Command1->click();
    w.CmdMobilePay->click();
    w.CmdContract[0]->click();
    QTest::keyClick(&w, Qt::Key_F12);
    QCOMPARE(boxes.texts(), QStringList(4, NotOpen));
    // Clearing a contract company that is not chosen asks nothing.
    w.CmdContract[1]->click();
    QCOMPARE(boxes.shown().size(), 4);
    VERIFY_BOXES(boxes);
}

void tst_frmPay::billThatCannotBeReadIsNotShown()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    ScriptedBoxes boxes;
    billOf(p, {"10", "20"});
    // Built while the table still exists; the bill is read when the window is shown, so the
    // failure appears only then.
    frmPay w;
    // The working lines become unreadable between the main window and the checkout.
    p.db().exec("ALTER TABLE OrderTemp RENAME TO OrderTemp_Gone");
    boxes.answer(box::vbOK);
    w.show();
    // Told why, and no empty grid left to be taken for the bill.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), kLoadedWaitMs);
    QCOMPARE(boxes.shown().size(), 1);
    // Only the start is compared, because the reason that follows depends on the database engine.
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("读取结帐单时出错，不能显示本单的消费。原因：")),
             qPrintable(boxes.last().text));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    VERIFY_BOXES(boxes);
    // Gives the table its name back before the fixture goes out of scope.
    p.db().exec("ALTER TABLE OrderTemp_Gone RENAME TO OrderTemp");
}

QTEST_MAIN(tst_frmPay)
#include "tst_frmpay.moc"
