// The coupon look-up: the text of each state of a coupon, the gift items
// with missing names and the 40-position item column, and the window
// (typing empties the result, quotes show nothing, the toolbar's windows).
#include "ScriptedBoxes.h"
#include "coupons/CouponLookUp.h"
#include "coupons/windows/frmCoupon_Manage.h"
#include "mainwin/TaskWindows.h"
#include "tst_couponuse_venue.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

using namespace couponuse;
using coupons::CouponLookUpText;

namespace {

// The opening lines for a Voucher coupon, shared by the expected texts of 0001 to 0004.
const QString Head = QStringLiteral("\n 优惠券类型：代金券    面值：50    单张售价：45");

// Builds the expected gift section: the heading, then each line after an empty line and one
// leading blank.
QString items(const QStringList& lines)
{
    QString text = QStringLiteral("\n\n\n      * * * * * *  赠送项目列表  * * * * * *");
    for (const QString& l : lines) text += QStringLiteral("\n\n ") + l;
    return text;
}

} // namespace

class tst_CouponLookUp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void padding_data();
    void padding();
    void states_data();
    void states();
    void giftItems_data() { ENGINE_DATA(); }
    void giftItems();
    void window_data() { ENGINE_DATA(); }
    void window();
};

// The column is 40 wide, with a Chinese character counting 2 and an ASCII one 1. "可乐/2" is 2 + 2 +
// 1 + 1 = 6, which leaves 34 blanks. Text of exactly 40 gets none, but anything wider gets one
// blank, so that what follows does not touch it.
void tst_CouponLookUp::padding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("blanks");
    QTest::newRow("empty") << "" << 40;
    QTest::newRow("12 Chinese characters") << LongName << 16;
    QTest::newRow("mixed") << "可乐/2" << 34;
    QTest::newRow("exactly 40") << QString(20, QChar(u'汉')) << 0;
    QTest::newRow("one past 40") << QString(39, u'a') + QStringLiteral("汉") << 1;
    QTest::newRow("far past 40") << QString(60, u'a') << 1;
    // QString stores this character as two UTF-16 units, so 39 blanks show that the pair is
    // counted once, not per unit.
    QTest::newRow("a character outside the basic plane counts 1") << QStringLiteral("\U0001F600") << 39;
}

void tst_CouponLookUp::padding()
{
    QFETCH(QString, text);
    QFETCH(int, blanks);
    QCOMPARE(coupons::PadToWidth(text), text + QString(blanks, u' '));
}

void tst_CouponLookUp::states_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    const QString notFound = QStringLiteral("\n 未找到该号码");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "unsold") << "0001" << Head + "\n\n 未出售\n\n 未使用";
        TestDb::newRow(e, "sold") << "0002" << Head + "\n\n 已出售，出售时间：2024-03-01 10:00:00\n\n 未使用";
        TestDb::newRow(e, "sold and used")
            << "0003" << Head + "\n\n 已出售，出售时间：2024-03-01 10:00:00\n\n 已使用，使用时间：2024-03-05 18:30:00";
        TestDb::newRow(e, "cancelled, never sold")
            << "0004" << Head + "\n\n 未出售\n\n 已作废，作废时间：2024-03-02 09:00:00\n\n 未使用";
        TestDb::newRow(e, "sold, then cancelled")
            << "0005"
            << "\n 优惠券类型：小额券    面值：20    单张售价：18.5\n\n 已出售，出售时间：2024-03-01 10:00:00"
               "\n\n 已作废，作废时间：2024-03-02 09:00:00\n\n 未使用";
        TestDb::newRow(e, "not on file") << "9999" << notFound;
        // Coupon numbers are compared as text: 0001 is on file in this test, yet "1" must not find
        // it.
        TestDb::newRow(e, "leading zeros count") << "1" << notFound;
        // Coupon 0007 is on file, but without its type it gets the same answer as an unknown
        // number.
        TestDb::newRow(e, "its type is not on file") << "0007" << notFound;
    }
}

void tst_CouponLookUp::states()
{
    QFETCH(QString, engine);
    QFETCH(QString, number);
    QFETCH(QString, text);
    // Every row puts the same six coupons on file, so a look-up that picks the wrong one shows
    // another state or type. Leaving out the sale time gives a sold coupon, as with 0002, while an
    // empty one gives an unsold coupon, as with 0001.
    Venue v(engine);
    v.coupon("0001", Voucher, {});
    v.coupon("0002", Voucher);
    v.coupon("0003", Voucher, Sold, {}, {}, "2024-03-05 18:30:00");
    v.coupon("0004", Voucher, {}, {}, "2024-03-02 09:00:00");
    v.coupon("0005", Small, Sold, {}, "2024-03-02 09:00:00");
    v.coupon("0007", NoType);
    // Another type's items are not this coupon's.
    v.db().exec("INSERT INTO CouponTypes_PriceList (CouponType, PriceList, ItemNum) VALUES (3, '001', 1)");
    // The whole text is compared, so a gift heading on a coupon whose type has no items would also
    // fail.
    QCOMPARE(CouponLookUpText(v.db(), number), text);
}

// The items in ID order: an empty element between two identifiers, an
// identifier without a price row (its separator stays), a long name, names
// past the column, and a row with nothing in it.
void tst_CouponLookUp::giftItems()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.coupon("0006", Package);
    const char* rows[][2] = {{"001,,101", "1"}, {"301,999,001", "2"}, {"501", "1.5"},
                             {"501,501", "1"},  {"999", "3"},         {nullptr, nullptr}};
    // A null pointer is stored as NULL, which makes the last row one with neither items nor a
    // number. The rows are inserted in the order in which the text must list them.
    for (const auto& r : rows)
        v.db().exec("INSERT INTO CouponTypes_PriceList (CouponType, PriceList, ItemNum) VALUES (3, ?, ?)",
                    {r[0] ? QVariant(QString::fromUtf8(r[0])) : QVariant(), r[1] ? QVariant(QString::fromUtf8(r[1])) : QVariant()});
    // The blanks fill each name list to 40: "浴资/中式足疗" is 4 + 1 + 8 = 13 wide and gets 27, "可乐//浴资"
    // is 10 wide and gets 30. An empty element adds no separator, while the unpriced 999 leaves
    // its own, hence the double slash. Two long names make 24 + 1 + 24 = 49, past the column, so a
    // single blank follows.
    const QString expected =
        QStringLiteral("\n 优惠券类型：洗浴套票    面值：0    单张售价：88\n\n 已出售，出售时间：2024-03-01 10:00:00\n\n 未使用")
        + items({QStringLiteral("浴资/中式足疗") + QString(27, u' ') + QStringLiteral("数量：1"),
                 QStringLiteral("可乐//浴资") + QString(30, u' ') + QStringLiteral("数量：2"),
                 LongName + QString(16, u' ') + QStringLiteral("数量：1.5"),
                 LongName + u'/' + LongName + u' ' + QStringLiteral("数量：1"),
                 QString(40, u' ') + QStringLiteral("数量：3"),
                 QString(40, u' ') + QStringLiteral("数量：")});
    QCOMPARE(CouponLookUpText(v.db(), "0006"), expected);
}

// Enter looks up; typing empties the result at once; a number with a quote
// shows nothing; the toolbar opens the sale and the sale list by name.
void tst_CouponLookUp::window()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.coupon("0002", Voucher);
    QStringList opened;
    for (const char* name : {"frmCoupon_Sell", "frmCoupon_SellList"})
        mainwin::RegisterTaskWindow(name, [&opened, name] { opened << name; });

    coupons::frmCoupon_Manage w;
    w.show();
    // A widget has keyboard focus only in an active window, so the focus check and the typed keys
    // wait for this.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("优惠券管理"));
    QVERIFY(w.TxtCouponNo->hasFocus());
    QTest::keyClicks(w.TxtCouponNo, "0002");
    QTest::keyClick(w.TxtCouponNo, Qt::Key_Return);
    QCOMPARE(w.TxtInfo->toPlainText(), CouponLookUpText(v.db(), "0002"));
    // The comparison above takes its expected text from the same look-up function, so this makes
    // sure that the coupon was really found.
    QVERIFY(w.TxtInfo->toPlainText().contains(QStringLiteral("已出售")));
    QCOMPARE(w.TxtCouponNo->selectedText(), QStringLiteral("0002"));

    // The look-up left the number selected, and typing would replace it. End drops the selection,
    // so the quote is added after 0002.
    QTest::keyClick(w.TxtCouponNo, Qt::Key_End);
    QTest::keyClicks(w.TxtCouponNo, "'");
    QVERIFY(w.TxtInfo->toPlainText().isEmpty());
    w.CmdQuery->click();
    QVERIFY(w.TxtInfo->toPlainText().isEmpty());
    w.TxtCouponNo->setText(QStringLiteral("00\"02"));
    w.CmdQuery->click();
    QVERIFY(w.TxtInfo->toPlainText().isEmpty());

    // An unknown number without quotes does get an answer, unlike the quoted ones above, which
    // leave the result empty.
    w.TxtCouponNo->setText(QStringLiteral("0099"));
    w.CmdQuery->click();
    QCOMPARE(w.TxtInfo->toPlainText(), QStringLiteral("\n 未找到该号码"));

    // The actions are found by object name, so renaming one in the window breaks this test.
    for (const char* key : {"Sell", "SellList"}) w.Toolbar1->findChild<QAction*>(key)->trigger();
    QCOMPARE(opened, (QStringList{"frmCoupon_Sell", "frmCoupon_SellList"}));
    w.Toolbar1->findChild<QAction*>("Quit")->trigger();
    QVERIFY(!w.isVisible());
    VERIFY_BOXES(boxes);
    for (const char* name : {"frmCoupon_Sell", "frmCoupon_SellList"}) mainwin::RegisterTaskWindow(name, {});
}

// The window under test needs a full QApplication, so the main function without a GUI would not do
// here.
QTEST_MAIN(tst_CouponLookUp)
#include "tst_couponlookup.moc"
