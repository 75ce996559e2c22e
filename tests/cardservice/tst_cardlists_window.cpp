// The list frame and its members: the default range at load, Enter and the
// filter boxes, the position panel, the header sort remembered across
// queries and openings, the operation buttons, the footers and colour of the
// points exchanges, the grid printout and the reprints.
#include "CaughtReceipts.h"
#include "ListVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardBoss.h"
#include "cardservice/CardItemConvert.h"
#include "cardservice/CardJFExchange.h"
#include "cardservice/CardLostReplace.h"
#include "cardservice/CardVirement.h"
#include "cardservice/windows/CardListFrame.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

using namespace cardservice;

namespace {

QString picked(const QDateTimeEdit* e) { return e->dateTime().toString("yyyy-MM-dd HH:mm:ss"); }

QStringList column(const CardListFrame& w, const QString& caption)
{
    QStringList out;
    const int c = w.TDBGrid1->columnIndex(caption);
    for (int r = 0; r < w.TDBGrid1->rowCount(); ++r) out << w.TDBGrid1->displayText(c, r);
    return out;
}

void clickHeader(CardListFrame& w, const QString& caption)
{
    QHeaderView* h = w.TDBGrid1->view()->horizontalHeader();
    const int section = w.TDBGrid1->columnIndex(caption);
    QVERIFY(section >= 0);
    const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

void typeAndEnter(QLineEdit* box, const QString& text)
{
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

// A record written by its operation, and what the receipt printed for it reads.
struct Made {
    qint64 id = 0;
    QStringList lines;
};

// Card 8001 of 张三 (100, gift 10, 100 points), card 8002 (500), both of type 01.
void addCards(ListVenue& v)
{
    cardvenue::addCardType(v.db(), "01", "金卡");
    cardvenue::addCard(v.db(), "8001", "01", "100", "10", {{"ClientName", "张三"}, {"JiFen", Money::fromInt(100).toDb()}});
    cardvenue::addCard(v.db(), "8002", "01", "500");
}

QDate dayOf(const QString& time) { return QDate::fromString(time.left(10), "yyyy-MM-dd"); }

Made transfer(ListVenue& v, const QString& now)
{
    const qint64 id = WriteVirement(v.db(), "8001", "8002", {Money::fromInt(30), Money::fromInt(5), Money::fromInt(2)},
                                    TestVenue::CashierCode, TestVenue::SupervisorCode, now, dayOf(now));
    return {id, {"转出卡号：8001", "转入卡号：8002", "转帐金额：30", "转帐赠送金额：5", "转帐积分：2",
                 "授权人：" + TestVenue::SupervisorCode}};
}

Made conversion(ListVenue& v, const QString& now)
{
    const qint64 item = cardvenue::addCardItem(v.db(), "8001", TestVenue::Massage, false, "2", "0",
                                               {{"AccountMoney", Money::fromInt(30).toDb()}});
    const qint64 id = WriteConversion(v.db(), "8001", {{item, "足浴", Money::fromInt(2)}}, "", "老客户",
                                      TestVenue::CashierCode, now).recordId;
    return {id, {"卡号：8001", "兑换项目：足浴(2)", "兑换金额：60", "备注：老客户"}};
}

Made exchange(ListVenue& v, const QString& now)
{
    cardvenue::insertRow(v.db(), "Card_JFExchange_Template",
                         {{"Tno", 1}, {"TemplateName", "积分换护理"}, {"UseJiFen", Money::fromInt(20).toDb()},
                          {"GainMoney", Money::fromInt(30).toDb()}, {"GainGiftMoney", Money::fromInt(5).toDb()},
                          {"ApplyCardType", ",01,"}});
    JFExchangeRequest r;
    r.cardNo = "8001";
    r.templateId = v.db().lastInsertId();
    r.templateName = "积分换护理";
    r.userCode = TestVenue::CashierCode;
    r.time = now;
    r.today = dayOf(now);
    const qint64 id = WriteJFExchange(v.db(), r);
    return {id, {"卡号：8001", "持卡人：张三", "兑换模板：积分换护理", "使用积分：20", "获取金额：30", "积分结余：80"}};
}

Made replacement(ListVenue& v, const QString& now)
{
    v.db().exec("UPDATE Cards SET LostDate = ?, LostReason = '挂失' WHERE CardNo = '8001'", {v.today(-1)});
    cardvenue::addCard(v.db(), "9001", "01", "0", "0", {{"ReplDay", QVariant()}, {"StartDay", QVariant()}, {"EndDay", QVariant()}});
    const qint64 id = WriteLostReplace(v.db(), "8001", "9001", "换新卡", TestVenue::CashierCode, "", now);
    return {id, {"遗失卡号：8001", "补卡卡号：9001", "持卡人：张三", "转入金额：100", "转入赠送金额：10", "备注：换新卡"}};
}

Made binding(ListVenue& v, const QString& now)
{
    // Two history rows: the secondary card's first, the master's (returned) last.
    const qint64 id = BindSecondaryCards(v.db(), "8001", {"8002"}, "", TestVenue::CashierCode, now);
    return {id, {"贵宾卡主附卡设置确认单", "卡号：8001", "持卡人：张三", "变更类型：设置"}};
}

// Every history list that reprints: its member, its reprint button (by key,
// or by position where the toolbar has no keys) and its operation.
struct ReprintingList {
    const char* name;
    CardListMember (*member)();
    const char* key;
    int position;
    Made (*operation)(ListVenue&, const QString&);
};
const ReprintingList ReprintingLists[] = {
    {"transfers", &VirementListMember, "PrintVirement", 0, &transfer},
    {"conversions", &ItemConvertListMember, "PrintConvert", 0, &conversion},
    {"points exchanges", &JFExchangeListMember, "PrintExchange", 0, &exchange},
    {"replacements", &LostReplaceListMember, "PrintReplace", 0, &replacement},
    {"master/secondary changes", &BossChangeListMember, "", 2, &binding},
};

QAction* reprintButton(const CardListFrame& w, const ReprintingList& l)
{
    return l.position ? w.button(l.position) : w.button(QString::fromLatin1(l.key));
}

// Makes the row of record `id` the current one.
void choose(CardListFrame& w, qint64 id)
{
    for (int r = 0; r < w.TDBGrid1->rowCount(); ++r) {
        w.TDBGrid1->setCurrentRow(r);
        if (w.TDBGrid1->cellValue("ID").toLongLong() == id) return;
    }
    QFAIL(qPrintable(QString("record %1 is not listed").arg(id)));
}

} // namespace

class TestCardListsWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void loadFilterAndPosition_data() { ENGINE_DATA(); }
    void loadFilterAndPosition();
    void sortMemory_data() { ENGINE_DATA(); }
    void sortMemory();
    void operationButtons_data() { ENGINE_DATA(); }
    void operationButtons();
    void preAuthorisationBoxes_data() { ENGINE_DATA(); }
    void preAuthorisationBoxes();
    void exchangeFootersAndColour_data() { ENGINE_DATA(); }
    void exchangeFootersAndColour();
    void printAndReprint_data() { ENGINE_DATA(); }
    void printAndReprint();
    void receiptReprints_data() { ENGINE_DATA(); }
    void receiptReprints();
    void reprintsTheOperationsReceipt_data();
    void reprintsTheOperationsReceipt();
};

void TestCardListsWindow::init()
{
    CardListFrame::SortMemory("frmCard_Virement_List") = {};
}

// Today's range from the server's clock; yesterday's rows are not listed;
// Enter in the card box queries with the text as typed; the panel shows
// the current row of the rows, "0/0" for none.
void TestCardListsWindow::loadFilterAndPosition()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    const QString now = v.today();
    for (int i = 0; i < 17; ++i) v.virement("Card_Virement", i % 2 ? "8001" : "8002", "8003", now);
    v.virement("Card_Virement", "8001", "8003", v.today(-1));

    CardListFrame w(VirementListMember());
    w.show();
    QCOMPARE(w.windowTitle(), QString("贵宾卡转帐记录查询"));
    QCOMPARE(picked(w.DTPicker1[0]), now.left(10) + " 00:00:00");
    QCOMPARE(picked(w.DTPicker1[1]), now.left(10) + " 23:59:59");
    QCOMPARE(w.TDBGrid1->rowCount(), 17);
    QCOMPARE(w.Panel1->text(), QString("1/17"));
    w.TDBGrid1->setCurrentRow(1);
    QCOMPARE(w.Panel1->text(), QString("2/17"));

    typeAndEnter(w.TxtCardNo, "8001");
    QCOMPARE(w.TDBGrid1->rowCount(), 8);
    typeAndEnter(w.TxtCardNo, " 8001");
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
    QCOMPARE(w.Panel1->text(), QString("0/0"));
    typeAndEnter(w.TxtCardNo, "  ");
    QCOMPARE(w.TDBGrid1->rowCount(), 17);

    w.DTPicker1[0]->setDateTime(w.DTPicker1[0]->dateTime().addDays(-1));
    QCOMPARE(w.TDBGrid1->rowCount(), 17);   // a picker alone does not query
    w.button("Query")->trigger();
    QCOMPARE(w.TDBGrid1->rowCount(), 18);
}

// 操作时间 three times: ascending, descending, ascending; then 卡号
// ascending. The memory outlives a query and the window: after reopening,
// a click on the heading sorted last sorts the other way.
void TestCardListsWindow::sortMemory()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    v.virement("Card_Virement", "8002", "8009", v.today());
    v.virement("Card_Virement", "8003", "8009", v.today());
    v.virement("Card_Virement", "8001", "8009", v.today());
    {
        CardListFrame w(VirementListMember());
        w.show();
        QCOMPARE(column(w, "转出卡号"), (QStringList{"8002", "8003", "8001"}));
        QStringList orders;
        for (int i = 0; i < 3; ++i) {
            clickHeader(w, "操作时间");
            orders << w.TDBGrid1->data().sortText();
        }
        QCOMPARE(orders, (QStringList{"ModiTime Asc", "ModiTime Desc", "ModiTime Asc"}));
        clickHeader(w, "转出卡号");
        QCOMPARE(column(w, "转出卡号"), (QStringList{"8001", "8002", "8003"}));
        w.button("Query")->trigger();
        QCOMPARE(column(w, "转出卡号"), (QStringList{"8002", "8003", "8001"}));
    }
    CardListFrame again(VirementListMember());
    again.show();
    clickHeader(again, "转出卡号");
    QCOMPARE(column(again, "转出卡号"), (QStringList{"8003", "8002", "8001"}));
    // Another member keeps a memory of its own.
    CardListFrame other(LostReplaceListMember());
    QCOMPARE(CardListFrame::SortMemory("frmCard_LostReplace_List").field, QString());
}

// An operation window opened by name is followed by the query, so its new
// record is listed; a window not open yet says so and changes nothing.
void TestCardListsWindow::operationButtons()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    RegisterCardServiceWindows();
    for (const char* name : {"frmCard_BossChangeList", "frmCard_Pause_List", "frmCard_Virement_List",
                             "frmCard_ItemConvertMoney_List", "frmCard_JFExchange_List", "frmCard_LostReplace_List",
                             "frmCard_PayAuthorized"})
        QVERIFY2(mainwin::TaskWindowAvailable(name), name);
    mainwin::RegisterTaskWindow("frmCard_Virement", [&] { v.virement("Card_Virement", "8001", "8002", v.today()); });

    CardListFrame w(VirementListMember());
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
    QCOMPARE(w.button(3), w.button("Virement"));
    QVERIFY(w.button(2)->isSeparator());
    w.button("Virement")->trigger();
    QCOMPARE(w.TDBGrid1->rowCount(), 1);

    CardListFrame convert(ItemConvertListMember());
    int conversions = 0;
    mainwin::RegisterTaskWindow("frmCard_ItemConvertMoney", [&] { ++conversions; });
    convert.button("Convert")->trigger();
    QCOMPARE(conversions, 1);
    mainwin::RegisterTaskWindow("frmCard_Virement", {});
    mainwin::RegisterTaskWindow("frmCard_ItemConvertMoney", {});
}

// Hand tag and status boxes: Enter in the hand box queries; the status
// applies at the next query; a void re-reads the list as last queried.
void TestCardListsWindow::preAuthorisationBoxes()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    const QString now = v.today();
    const qint64 open = v.byCard("Card_Read_Ago", "8001", now, {{"HandCode", "A01"}});
    const qint64 settled = v.byCard("Card_Read_Ago", "8002", v.today(-3), {{"HandCode", "A02"}, {"BillID", 9}});
    v.byCard("Card_Read_Ago", "8003", v.today(-5), {{"HandCode", "A01"}});

    CardListFrame w(PayAuthorizedMember());
    QCOMPARE(picked(w.DTPicker1[0]), QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss").addDays(-3).toString("yyyy-MM-dd") + " 00:00:00");
    QCOMPARE(picked(w.DTPicker1[1]), QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss").addDays(1).toString("yyyy-MM-dd") + " 23:59:59");
    QCOMPARE(w.ComStatus->count(), 4);
    QCOMPARE(w.ComStatus->currentText(), QString("(全部)"));
    QCOMPARE(column(w, "ID"), (QStringList{QString::number(settled), QString::number(open)}));
    QCOMPARE(column(w, "状态"), (QStringList{"结帐", ""}));

    w.ComStatus->setCurrentIndex(1);
    typeAndEnter(w.TxtHandCode, "a01");
    QCOMPARE(column(w, "ID"), (QStringList{QString::number(open)}));

    // The void of the current row re-reads with the statement of the last
    // query, not with what the boxes hold since.
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);
    w.ComStatus->setCurrentIndex(0);
    w.button("Cancel")->trigger();
    VERIFY_BOXES(boxes);
    QCOMPARE(w.TDBGrid1->rowCount(), 0);
}

// Footers sum the listed rows (a cancelled exchange and its counter-row
// add nothing); both are coloured; an empty range shows 0.
void TestCardListsWindow::exchangeFootersAndColour()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    const QString now = v.today();
    const auto exchange = [&](int n, const QVariant& cancel) {
        v.byCard("Card_JFExchangeList", "8001", now,
                 {{"ExchangeNum", Money::fromInt(n).toDb()}, {"UseJiFen", Money::fromInt(n * 100).toDb()},
                  {"GainMoney", Money::fromInt(n * 50).toDb()}, {"GainGiftMoney", Money::fromInt(n * 5).toDb()},
                  {"CancelTime", cancel}});
    };
    exchange(1, now);
    exchange(-1, now);
    exchange(3, {});

    CardListFrame w(JFExchangeListMember());
    QCOMPARE(w.TDBGrid1->rowCount(), 3);
    const QStringList footers{"兑换数", "使用积分", "获取金额", "赠送金额"};
    QStringList shown;
    for (const QString& f : footers) shown << w.TDBGrid1->footerText(f);
    QCOMPARE(shown, (QStringList{"3", "300", "150", "15"}));
    QAbstractItemModel* m = w.TDBGrid1->view()->model();
    const QColor red(255, 140, 140);
    QCOMPARE(m->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), red);
    QCOMPARE(m->index(1, 3).data(Qt::BackgroundRole).value<QColor>(), red);
    QVERIFY(m->index(2, 0).data(Qt::BackgroundRole).value<QColor>() != red);

    typeAndEnter(w.TxtCardNo, "8002");
    shown.clear();
    for (const QString& f : footers) shown << w.TDBGrid1->footerText(f);
    QCOMPARE(shown, (QStringList{"0", "0", "0", "0"}));
}

// The printout shows the rows in their current order; the reprint passes
// the current row's ID, does nothing without one, and a member whose
// template is missing says so: the master-card list before printing (an
// information box), the others as a failed print.
void TestCardListsWindow::printAndReprint()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    CaughtReceipts receipts;
    v.bossChange("8001", 0, v.today());
    const qint64 second = v.bossChange("8002", 1, v.today());

    CardListMember m = BossChangeListMember();
    QList<qint64> reprinted;
    m.reprint = [&](db::Database&, qint64 id, const QString& caption) {
        reprinted << id;
        return caption == "主附卡变更记录";
    };
    CardListFrame w(m);
    clickHeader(w, "卡号");
    clickHeader(w, "卡号");
    w.button(3)->trigger();
    QCOMPARE(receipts.shown.size(), 1);
    const QString page = receipts.shown.first();
    QVERIFY2(page.indexOf("8002") >= 0 && page.indexOf("8002") < page.indexOf("8001"), qPrintable(page));
    QVERIFY(page.contains("撤消") && page.contains("设置"));
    w.button(2)->trigger();
    QCOMPARE(reprinted, QList<qint64>{second});

    typeAndEnter(w.TxtCardNo, "none");
    w.button(2)->trigger();
    QCOMPARE(reprinted.size(), 1);

    // Without the template.
    QTemporaryDir empty;
    report::setReportFolder(empty.path());
    {
        CardListFrame boss(BossChangeListMember());
        ScriptedBoxes boxes;
        boxes.answer(box::vbOK);
        boss.button(2)->trigger();
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().style & 0x70, int(box::vbInformation));
        QCOMPARE(boxes.last().text, "没有找到报表文件 " + QDir(empty.path()).filePath("Card_BossChange.html")
                                          + " ,不可以打印报表");
    }
    v.byCard("Card_ItemConvertMoney", "8001", v.today());
    CardListFrame convert(ItemConvertListMember());
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    convert.button("PrintConvert")->trigger();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().style & 0x70, int(box::vbCritical));
    QVERIFY2(boxes.last().text.startsWith("系统出错，未能完成打印。原因："), qPrintable(boxes.last().text));
    QVERIFY(boxes.last().text.contains("Card_ItemConvertMoney"));
}

// The transfer and master-card lists reprint the chosen record with its
// own template, selected by the row's ID.
void TestCardListsWindow::receiptReprints()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    CaughtReceipts receipts;
    const qint64 first = v.virement("Card_Virement", "8001", "8002", v.today());
    v.virement("Card_Virement", "8003", "8004", v.today());
    v.bossChange("8005", 0, v.today());
    const qint64 change = v.bossChange("8006", 1, v.today());

    CardListFrame transfers(VirementListMember());
    transfers.button("PrintVirement")->trigger();
    QCOMPARE(receipts.shown.size(), 1);
    QVERIFY2(receipts.shown.last().contains("单号：" + QString::number(first)), qPrintable(receipts.shown.last()));
    QVERIFY(receipts.shown.last().contains("转出卡号：8001") && receipts.shown.last().contains("转入卡号：8002"));

    CardListFrame changes(BossChangeListMember());
    changes.TDBGrid1->setCurrentRow(1);
    changes.button(2)->trigger();
    QCOMPARE(receipts.shown.size(), 2);
    QVERIFY2(receipts.shown.last().contains("单号：" + QString::number(change)), qPrintable(receipts.shown.last()));
    QVERIFY(receipts.shown.last().contains("卡号：8006"));
}

void TestCardListsWindow::reprintsTheOperationsReceipt_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<int>("list");
    for (const QString& engine : TestDb::engines())
        for (int i = 0; i < int(std::size(ReprintingLists)); ++i) TestDb::newRow(engine, ReprintingLists[i].name) << i;
}

// Each list reprints the record its operation wrote, on the receipt that
// operation prints. A template the report layer cannot read fails the
// reprint in the lists' one wording, titled with the list's caption.
void TestCardListsWindow::reprintsTheOperationsReceipt()
{
    QFETCH(QString, engine);
    QFETCH(int, list);
    const ReprintingList& l = ReprintingLists[list];
    ListVenue v(engine);
    addCards(v);
    CaughtReceipts receipts;
    const Made made = l.operation(v, v.today());

    CardListFrame w(l.member());
    choose(w, made.id);
    reprintButton(w, l)->trigger();
    QCOMPARE(receipts.shown.size(), 1);
    const QString receipt = receipts.shown.first();
    for (const QString& line : QStringList{"单号：" + QString::number(made.id)} + made.lines)
        QVERIFY2(receipt.contains(line), qPrintable(line + " in\n" + receipt));
    QVERIFY2(receipt.contains(QRegularExpression("收银员：[^\n]*" + TestVenue::CashierName)), qPrintable(receipt));

    // The card templates, each with a section never closed.
    QTemporaryDir broken;
    for (const QString& name : QDir(CASHIER_REPORT_DIR).entryList({"Card_*.html"})) {
        QFile f(QDir(broken.path()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{{#id}}单号：{{id}}");
    }
    report::setReportFolder(broken.path());
    const auto restore = qScopeGuard([] { report::setReportFolder(CASHIER_REPORT_DIR); });
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    reprintButton(w, l)->trigger();
    VERIFY_BOXES(boxes);
    QCOMPARE(receipts.shown.size(), 1);
    QCOMPARE(boxes.last().style & 0x70, int(box::vbCritical));
    QCOMPARE(boxes.last().title, l.member().caption);
    QCOMPARE(boxes.last().text, QString("系统出错，未能完成打印。原因：\n报表模板的区段 id 没有结束标记"));
}

QTEST_MAIN(TestCardListsWindow)
#include "tst_cardlists_window.moc"
