// The card details, card items and card query windows offscreen, on both
// engines: what they show of a card, the item histories, the footers, the
// cards the reader hands them, and the refusals.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "cards/windows/CardGrids.h"
#include "cards/windows/CardInfoWindows.h"
#include "cards/windows/frmCard_Item.h"
#include "cards/windows/frmQuery_Card.h"
#include "cards/windows/frmRead_Card_Info.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace cards;

namespace {

// Drives the three card windows by clicks, keys and direct timer calls over the rows that Venue
// writes before a window is built. A window takes its card from the global PassValue, so a slot
// sets that first, and init() empties it between slots. The card reader is played through the
// database: the window leaves a request in Request_Affirm, answer() fills it in, and
// Timer1_Timer() picks the answer up. Message boxes go to ScriptedBoxes, whose answers have to be
// queued before the step that opens the box.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), "8001", "01", "500", "20", {{"ClientName", "李明"}, {"JiFen", "7"}});
        cardvenue::addCard(db(), "8002", "01", "60");
        // The same massage is held twice, as a gift and bought, so a history that ignored the gift
        // flag would mix G-1 and G-2 with B-1.
        massageGift = cardvenue::addCardItem(db(), "8001", TestVenue::Massage, true, "3", "98", {{"TimesLimit", "2,3"}});
        massageBought = cardvenue::addCardItem(db(), "8001", TestVenue::Massage, false, "5", "98",
                                               {{"TimesLimit", "2,3,4"}, {"ExpireDate", "2027-01-31 00:00:00"}});
        itemUse(TestVenue::Massage, true, "G-1", "2026-03-01 10:00:00");
        itemUse(TestVenue::Massage, true, "G-2", "2026-03-02 10:00:00");
        itemUse(TestVenue::Massage, false, "B-1", "2026-03-03 10:00:00");
        // The movements are written out of date order, so the order seen in a list comes from the
        // window and not from the inserts.
        use("8001", "B-1", "2026-03-01 10:00:00", "100", "10");
        use("8001", "B-2", "2026-03-04 10:00:00", "0.5", "0");
        use("8001", "充值", "2026-02-01 10:00:00", "0", "0", "1000");
    }
    db::Database& db() { return t.db(); }
    void itemUse(const QString& priceId, bool gift, const QString& bill, const QString& time)
    {
        // Each row is one use of one item, and FreeBL alone tells a gift use from a bought one.
        db().exec("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, FreeBL, UseNum, GainNum, BillCode, "
                  "UserCode, ModiTime) VALUES ('8001', '保健', ?, ?, 1, 0, ?, '101', ?)",
                  {priceId, gift ? 1 : 0, bill, time});
    }
    void use(const QString& card, const QString& bill, const QString& time, const char* cardMoney, const char* broke,
             const char* gain = "0")
    {
        // Use_JiFen is 1 in each row, so the points footer equals the number of movements listed.
        db().exec("INSERT INTO Card_UseList (CardNo, BillCode, RecvTime, RecvUser, Use_CardMoney, Use_BrokeMoney, "
                  "Gain_Money, Use_JiFen) VALUES (?, ?, ?, '101', ?, ?, ?, 1)",
                  {card, bill, time, Money::parse(cardMoney).toDb(), Money::parse(broke).toDb(), Money::parse(gain).toDb()});
    }
    // The reader program's answer to this workstation's request.
    void answer(const QVariant& value)
    {
        // This updates an existing request and creates none, so a window must have posted its
        // request before answer() is called.
        db().exec("UPDATE Request_Affirm SET ReturnTime = '2026-03-05 10:00:00', ReturnValue = ? "
                  "WHERE Computer_Name = ? AND RequestType = '查询'",
                  {value, ReadComputerName()});
    }
    db::Row request()
    {
        const db::RecordSet rs = db().query("SELECT * FROM Request_Affirm WHERE Computer_Name = ?", {ReadComputerName()});
        // Without a request the row is empty, so a caller needs no separate check.
        return rs.isEmpty() ? db::Row() : rs.first();
    }
    // Declared before v because members are built in this order and v takes its share from t. In
    // reverse, v is destroyed while t still exists.
    TestDb t;
    PricedVenue v;
    qint64 massageGift = 0, massageBought = 0;
};

QStringList columnTexts(const CardGrid* g, const QString& caption)
{
    QStringList out;
    // Rows are read in model order, so comparing the list checks the sorting as well as the texts.
    for (int r = 0; r < g->model()->rowCount(); ++r) out << g->model()->cellText(r, caption);
    return out;
}

// Presses the grid's button column on `row`.
void pressButton(CardGrid* g, int row, const QString& caption = QStringLiteral("使用明细"))
{
    const QModelIndex i = g->model()->index(row, g->model()->column(caption));
    g->view()->setCurrentIndex(i);
    // visualRect() is in viewport coordinates and can lie outside the visible part, so the row is
    // scrolled in before the click.
    g->view()->scrollTo(i);
    QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, g->view()->visualRect(i).center());
}

} // namespace

class TestCardWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { RegisterCardInfoWindows(); }
    void init() { PassValue.clear(); }

    void detailsOfTheCardHandedIn_data() { ENGINE_DATA(); }
    void detailsOfTheCardHandedIn();
    void detailsTypedAndRefused_data() { ENGINE_DATA(); }
    void detailsTypedAndRefused();
    void detailsFromTheReader_data() { ENGINE_DATA(); }
    void detailsFromTheReader();
    void itemsWindow_data() { ENGINE_DATA(); }
    void itemsWindow();
    void queryWindow_data() { ENGINE_DATA(); }
    void queryWindow();
    void queryFromTheReader_data() { ENGINE_DATA(); }
    void queryFromTheReader();
    void gridWithFooterDestroyedWhileShown();
};

// Destroying a shown grid hides its header, which signals the footer to
// repaint after the grid part is gone (caught by the sanitized build).
void TestCardWindows::gridWithFooterDestroyedWhileShown()
{
    auto* grid = new CardGrid(QStringLiteral("卡"), {{QStringLiteral("卡号"), QStringLiteral("CardNo")}}, true);
    grid->show();
    // The header has to be on screen, since it is the hiding of a visible header that sends the
    // signal.
    QVERIFY(QTest::qWaitForWindowExposed(grid));
    grid->setFooter(QStringLiteral("卡号"), QStringLiteral("合计"));
    // The deletion is itself the check; nothing is compared after it.
    delete grid;
}

void TestCardWindows::detailsOfTheCardHandedIn()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    // Set before the window is built, which is when the card is taken over.
    PassValue = "8001";
    frmRead_Card_Info w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("贵宾卡详细信息及使用记录查询"));
    QCOMPARE(w.focusWidget(), w.Command2);
    QCOMPARE(w.ShownCardNo, QStringLiteral("8001"));
    QCOMPARE(PassValue, QStringLiteral("8001"));
    QVERIFY(w.TxtInfo->toPlainText().contains("  卡号：8001   卡类型：金卡"));
    QVERIFY(w.TxtInfo->toPlainText().contains("  储值余额：500  赠送金额：20       积分：7"));

    // Items: the massage held bought and as a gift, named from the price list.
    QCOMPARE(columnTexts(w.TDBItem, "项目名称"), (QStringList{"中式足疗", "中式足疗"}));
    QCOMPARE(columnTexts(w.TDBItem, "赠送"), (QStringList{"1", "0"}));
    // The gift flag is also shown as a tick box, which is read from the check state and not from
    // the text.
    QCOMPARE(w.TDBItem->model()->data(w.TDBItem->model()->index(0, 2), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(w.TDBItem_List->isHidden());
    pressButton(w.TDBItem, 0);
    QVERIFY(w.TDBItem_List->isVisible());
    QCOMPARE(w.TDBItem_List->caption(), QStringLiteral("保健--中式足疗 使用明细"));
    // The newest use comes first, and B-1 is absent although it is the same massage, because this
    // row is the gift.
    QCOMPARE(columnTexts(w.TDBItem_List, "流水号"), (QStringList{"G-2", "G-1"}));
    // The list shortens 2026-03-02 10:00:00 to a two-digit year without seconds.
    QCOMPARE(columnTexts(w.TDBItem_List, "操作日期").first(), QStringLiteral("26-03-02 10:00"));
    // A click in the summary hides it; the bought row opens its own history.
    QTest::mouseClick(w.TxtInfo->viewport(), Qt::LeftButton);
    QVERIFY(w.TDBItem_List->isHidden());
    // The place is worked out in viewport coordinates, so the clicks are sent to the viewport and
    // not to the view.
    const QPoint bought = w.TDBItem->view()->visualRect(w.TDBItem->model()->index(1, 0)).center();
    QTest::mouseClick(w.TDBItem->view()->viewport(), Qt::LeftButton, {}, bought);
    QTest::mouseDClick(w.TDBItem->view()->viewport(), Qt::LeftButton, {}, bought);
    QVERIFY(w.TDBItem_List->isVisible());
    QCOMPARE(columnTexts(w.TDBItem_List, "流水号"), (QStringList{"B-1"}));

    // Movements oldest first, nine footers.
    QCOMPARE(columnTexts(w.TDBCard_UseList, "流水号"), (QStringList{"充值", "B-1", "B-2"}));
    // The footers add up all three movements: 100 + 0.5 + 0 gives 100.5, and one point each gives
    // 3. A column without any amounts shows 0.
    QCOMPARE(w.TDBCard_UseList->footerText("使用金额"), QStringLiteral("100.5"));
    QCOMPARE(w.TDBCard_UseList->footerText("折扣金额"), QStringLiteral("10"));
    QCOMPARE(w.TDBCard_UseList->footerText("使用积分"), QStringLiteral("3"));
    QCOMPARE(w.TDBCard_UseList->footerText("获取金额"), QStringLiteral("1000"));
    QCOMPARE(w.TDBCard_UseList->footerText("获取赠送金额"), QStringLiteral("0"));
    QVERIFY(w.Timer1().isActive());
    VERIFY_BOXES(boxes);
}

void TestCardWindows::detailsTypedAndRefused()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    // An empty PassValue: an empty window that still takes cards.
    frmRead_Card_Info w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.TxtInfo->toPlainText().isEmpty());
    QVERIFY(w.Timer1().isActive());
    // The footer is blank as long as no card was looked up. After a look-up without movements it
    // reads "0", as for 8002 below.
    QCOMPARE(w.TDBCard_UseList->footerText("使用金额"), QString());

    // Enter in an empty box does nothing; the button says the card is unknown.
    w.Text1->setFocus();
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QVERIFY(boxes.shown().isEmpty());
    boxes.answer(box::vbOK);
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList{"此卡不存在"});
    QCOMPARE(boxes.last().title, w.windowTitle());

    // Typed with Enter: the card, then a quote that is only a card number
    // nobody has; the card shown before stays the one whose items open.
    QTest::keyClicks(w.Text1, "8002");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QVERIFY(w.TxtInfo->toPlainText().contains("卡号：8002"));
    // The number stays selected after the look-up, so the next typed card replaces it.
    QCOMPARE(w.Text1->selectedText(), QStringLiteral("8002"));
    QCOMPARE(w.TDBItem->model()->rowCount(), 0);
    QCOMPARE(w.TDBCard_UseList->footerText("使用金额"), QStringLiteral("0"));
    boxes.answer(box::vbOK);
    // Read as part of the SQL, the OR would match every card. The refusal shows that the whole
    // text is compared as one card number.
    w.Text1->setText("8001' OR '1'='1");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(boxes.texts().last(), QStringLiteral("此卡不存在"));
    QVERIFY(w.TxtInfo->toPlainText().isEmpty());
    QCOMPARE(w.ShownCardNo, QStringLiteral("8002"));
    QCOMPARE(w.TDBCard_UseList->model()->rowCount(), 0);
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Cards").toInt(), 2);
    VERIFY_BOXES(boxes);
}

void TestCardWindows::detailsFromTheReader()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    PassValue = "8002";
    frmRead_Card_Info w;
    // The request is posted while the window is built, without being shown. Its ID is kept to tell
    // a reused row from a new one.
    const qint64 id = v.request().toInt("ID");
    QCOMPARE(v.request().text("RequestType"), QStringLiteral("查询"));

    // The fixture stores the chip in small letters, as chip-8001, so the look-up has to ignore
    // case.
    v.answer("CHIP-8001");
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(w.ShownCardNo, QStringLiteral("8001"));
    QVERIFY(w.TxtInfo->toPlainText().contains("卡号：8001"));
    // The answered row is emptied and used again with the same ID, so the reader finds one open
    // request and not a growing list.
    QVERIFY(v.request().isNull("ReturnTime")); // re-armed
    QCOMPARE(v.request().toInt("ID"), id);

    // An unknown chip: the box is emptied and the card is unknown.
    boxes.answer(box::vbOK);
    v.answer("CHIP-NONE");
    w.Timer1_Timer();
    QCOMPARE(boxes.texts(), QStringList{"此卡不存在"});
    QVERIFY(w.Text1->text().isEmpty());
    // A failed look-up leaves the last card that was found in place, although the summary and the
    // box no longer show it.
    QCOMPARE(w.ShownCardNo, QStringLiteral("8001"));

    // No tick takes another card while the message of this one is open.
    struct TimerProbe : box::Presenter {
        QTimer* timer = nullptr;
        // Starts as true so that the check below also fails if the box is never shown.
        bool pollingDuringBox = true;
        box::Reply present(const box::Request&) override
        {
            // Read while the window is still waiting for the reply, the moment at which a tick
            // could bring in another card.
            pollingDuringBox = timer->isActive();
            return {box::vbOK, {}};
        }
    } probe;
    probe.timer = &w.Timer1();
    // The scripted presenter is returned here and put back after the tick. Otherwise later boxes
    // would go on to the local probe.
    box::Presenter* scripted = box::setPresenter(&probe);
    v.answer("CHIP-NONE");
    w.Timer1_Timer();
    box::setPresenter(scripted);
    QVERIFY(!probe.pollingDuringBox);
    QVERIFY(w.Timer1().isActive());

    // An answer without a value is ignored and left answered.
    v.answer("");
    w.Timer1_Timer();
    QVERIFY(!v.request().isNull("ReturnTime"));
    // Just the first unknown chip is counted: the second box went to the probe, and the empty
    // answer opened none.
    QCOMPARE(boxes.shown().size(), 1);

    // Another window of this computer takes the reader: polling ends.
    v.db().exec("DELETE FROM Request_Affirm");
    w.Timer1_Timer();
    QVERIFY(!w.Timer1().isActive());
    VERIFY_BOXES(boxes);
}

void TestCardWindows::itemsWindow()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    // This item shows up by its type and code, "美容 M9", instead of a name from the price list.
    cardvenue::addCardItem(v.db(), "8001", "M9", false, "1", "0", {{"PriceType", "美容"}, {"TimesLimit", "3,10"}});
    PassValue = "8001";
    frmCard_Item w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("贵宾卡赠送项目明细"));
    QCOMPARE(w.TDBItem->caption(), QStringLiteral("8001 (划卡\\赠送)项目明细"));
    QCOMPARE(columnTexts(w.TDBItem, "项目名称"), (QStringList{"中式足疗", "中式足疗", "美容 M9"}));
    // The first number of TimesLimit picks the period and the second the count: "2,3" reads as
    // three a week and "3,10" as ten a month. The bought massage has three numbers, "2,3,4", and
    // shows no period.
    QCOMPARE(columnTexts(w.TDBItem, "使用周期"), (QStringList{"每周 3 次", "", "每月 10 次"}));
    // The expiry is cut to its date, and an item without one shows an empty cell.
    QCOMPARE(columnTexts(w.TDBItem, "有效期"), (QStringList{"", "2027-01-31", ""}));

    pressButton(w.TDBItem, 1);
    QVERIFY(w.TDBItem_List->isVisible());
    QCOMPARE(columnTexts(w.TDBItem_List, "流水号"), (QStringList{"B-1"}));
    // A click on an ordinary cell of another row closes the history, so it cannot be taken for
    // that row's. The button then opens the right one.
    QTest::mouseClick(w.TDBItem->view()->viewport(), Qt::LeftButton, {},
                      w.TDBItem->view()->visualRect(w.TDBItem->model()->index(0, 0)).center());
    QVERIFY(w.TDBItem_List->isHidden());
    pressButton(w.TDBItem, 0);
    QCOMPARE(columnTexts(w.TDBItem_List, "流水号"), (QStringList{"G-2", "G-1"}));
    QCOMPARE(PassValue, QStringLiteral("8001"));

    // A card without items: an empty list and no message.
    PassValue = "8002";
    // The list is filled while the window is built, so this one need not be shown.
    frmCard_Item empty;
    QCOMPARE(empty.TDBItem->model()->rowCount(), 0);
    VERIFY_BOXES(boxes);
}

void TestCardWindows::queryWindow()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    cardvenue::addCard(v.db(), "8003", "77", "5", "0", {{"ReplDay", QVariant()}, {"Explain", "备用卡"}});
    // Gives 8003 a movement of its own, so its empty list further down is not for want of rows.
    v.use("8003", "B-9", "2026-03-04 10:00:00", "5", "0");
    // Open debts adding up to 0 are still told.
    for (const char* amount : {"30", "-30"})
        v.db().exec("INSERT INTO Card_AC_QianKuan (CardNo, QianKuanMoney) VALUES ('8001', ?)", {Money::parse(amount).toDb()});
    // Set before the window is built because the title names the operator.
    CurUserCode = "101";
    frmQuery_Card w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("查询贵宾卡 --- 操作员：101"));
    QCOMPARE(w.focusWidget(), w.Text1);

    boxes.answer(box::vbOK);
    QTest::keyClicks(w.Text1, "8001");
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(boxes.texts(), QStringList{"请注意该卡还有欠款0 元未缴清!"});
    QCOMPARE(boxes.last().title, w.windowTitle());
    QStringList labels;
    for (QLabel* l : w.Label3) labels << l->text();
    QCOMPARE(labels, (QStringList{"金卡", "500", "7", "2025年01月01日 至 2099年12月31日", "已发行", "李明", "", ""}));
    // Newest first, the reverse of the movements in the details window.
    QCOMPARE(columnTexts(w.TDBCard, "流水号"), (QStringList{"B-2", "B-1", "充值"}));
    QCOMPARE(w.TDBCard->footerText("卡付金额"), QStringLiteral("100.5"));
    QCOMPARE(w.TDBCard->footerText("卡付积分"), QStringLiteral("3"));
    QCOMPARE(w.TDBCard->footerText("折扣金额"), QStringLiteral("10"));
    QCOMPARE(w.TDBCard->footerText("获取金额"), QStringLiteral("1000"));
    QCOMPARE(w.TDBCard->footerText("赠送项目金额"), QStringLiteral("0"));

    // Only digits, letters, the signs between "Z" and "a", and backspace
    // are typed; a letter empties the labels and keeps the list.
    QTest::keyClicks(w.Text1, " .-");
    // The event has no key code, just the text, so the filter has to judge the character itself.
    QKeyEvent chinese(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("中"));
    QApplication::sendEvent(w.Text1, &chinese);
    // The refused characters leave the text alone and also do not count as typing, so the labels
    // are still filled.
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(w.Label3[0]->text(), QStringLiteral("金卡"));
    // The underscore is one of the signs between "Z" and "a", so both characters are accepted.
    QTest::keyClicks(w.Text1, "_a");
    QCOMPARE(w.Text1->text(), QStringLiteral("8001_a"));
    QVERIFY(w.Label3[0]->text().isEmpty() && w.Label3[1]->text().isEmpty());
    QCOMPARE(w.TDBCard->model()->rowCount(), 3);
    QTest::keyClick(w.Text1, Qt::Key_Backspace);
    QCOMPARE(w.Text1->text(), QStringLiteral("8001_"));

    // A card whose type is not on file: an empty type, no movements, no
    // arrears message.
    w.Text1->setText("8003");
    w.Command1_Click();
    QCOMPARE(w.Label3[0]->text(), QString());
    QCOMPARE(w.Label3[4]->text(), QStringLiteral("未发行"));
    QCOMPARE(w.Label3[7]->text(), QStringLiteral("备用卡"));
    QCOMPARE(w.TDBCard->model()->rowCount(), 0);
    QCOMPARE(w.TDBCard->footerText("卡付金额"), QStringLiteral("0"));

    // The items button: nothing for blanks, the trimmed number otherwise.
    QStringList opened;
    // Takes the place of the real window and notes what PassValue holds at the moment of opening.
    mainwin::RegisterTaskWindow("frmCard_Item", [&] { opened << PassValue; });
    w.Text1->setText("   ");
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    QVERIFY(opened.isEmpty());
    // Blanks cannot be typed into this box, so they are set directly to reach the trimming.
    w.Text1->setText(" 8001 ");
    QTest::mouseClick(w.Command2, Qt::LeftButton);
    QCOMPARE(opened, QStringList{"8001"});
    RegisterCardInfoWindows();

    // Enter with an empty box: the card is unknown, labels and list empty.
    w.Text1->setText("8001");
    // Two boxes follow: the arrears message for 8001, then the unknown card for the empty box.
    boxes.answer(box::vbOK).answer(box::vbOK);
    w.Command1_Click();
    w.Text1->clear();
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(boxes.texts().last(), QStringLiteral("此卡不存在"));
    QCOMPARE(w.TDBCard->model()->rowCount(), 0);
    QCOMPARE(w.TDBCard->footerText("获取金额"), QStringLiteral("0"));
    VERIFY_BOXES(boxes);
}

void TestCardWindows::queryFromTheReader()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    frmQuery_Card w;
    QCOMPARE(v.request().text("RequestType"), QStringLiteral("查询"));
    v.answer("CHIP-8001");
    // No box is queued for this card, as no debts were written in this slot.
    w.Timer1_Timer();
    QCOMPARE(w.Text1->text(), QStringLiteral("8001"));
    QCOMPARE(w.Label3[1]->text(), QStringLiteral("500"));
    QCOMPARE(w.TDBCard->model()->rowCount(), 3);
    // The old value is cleared together with the request, so the next tick does not take the same
    // card again.
    QVERIFY(v.request().isNull("ReturnValue"));

    boxes.answer(box::vbOK);
    v.answer("CHIP-NONE");
    w.Timer1_Timer();
    QCOMPARE(boxes.texts(), QStringList{"此卡不存在"});
    QVERIFY(w.Text1->text().isEmpty());
    // An unknown chip empties the labels and the list, so the data of 8001 does not stay next to
    // an empty box.
    QVERIFY(w.Label3[1]->text().isEmpty());
    QCOMPARE(w.TDBCard->model()->rowCount(), 0);
    QCOMPARE(w.TDBCard->footerText("卡付金额"), QStringLiteral("0"));
    VERIFY_BOXES(boxes);
}

// Widgets need a full QApplication, which this macro creates, unlike the guiless one of the tests
// without windows.
QTEST_MAIN(TestCardWindows)
#include "tst_cardwindows.moc"
