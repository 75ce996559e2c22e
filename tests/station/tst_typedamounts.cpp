// A number typed beyond what an amount can hold, in the boxes that take
// money or counts: each window refuses it in words that say so, under the
// station's own event delivery (keys and clicks as events, as a cashier
// gives them), keeps what was typed and writes nothing. A huge amount is
// never taken as 0.
#include "../handtags/DepositVenue.h"
#include "CardVenue.h"
#include "DrinkOnA01.h"
#include "PayWindowDriver.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/UpdateDataBase.h"
#include "app/windows/StationApplication.h"
#include "cards/CardPayInfo.h"
#include "cards/windows/frmRead_Card_Prices.h"
#include "cardservice/windows/frmCardAC.h"
#include "checkout/windows/frmInput_XiaoFei.h"
#include "checkout/windows/frmPay.h"
#include "handtags/windows/frmHandCode_Deposit_Add.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>

namespace {

const QString Huge = QStringLiteral("100000000000"); // one unit beyond 99999999999.9999

// One box of one window: the venue and window kept alive, the box the
// cashier types in, what the cashier does then, and the rows that must stay.
struct Entry {
    std::shared_ptr<void> keep;
    QWidget* window = nullptr;
    std::function<void()> ready; // once the window is shown
    QLineEdit* box = nullptr;
    std::function<void()> act;
    std::function<QStringList()> books;
};
using Build = std::function<Entry(const QString& engine)>;

template <typename Parts>
Entry entryOf(std::shared_ptr<Parts> p, QWidget* window, QLineEdit* box)
{
    Entry e;
    e.keep = p;
    e.window = window;
    e.box = box;
    return e;
}

QStringList rowsOf(db::Database& db, const QStringList& tables)
{
    QStringList out;
    for (const QString& t : tables)
        out << t + u':' + TestDb::rowsOf(db, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(t)).join(u'\n');
    return out;
}

// The checkout of a drink on A01: 收到, then Enter or F8.
Entry checkoutReceived(const QString& engine, bool settle)
{
    struct Parts {
        explicit Parts(const QString& e) : t(e), v(t.share())
        {
            takeDrinkOnA01(t.db(), v);
            w = std::make_unique<frmPay>();
        }
        TestDb t;
        PricedVenue v;
        std::unique_ptr<frmPay> w;
    };
    auto p = std::make_shared<Parts>(engine);
    Entry e = entryOf(p, p->w.get(), p->w->Text4[0]);
    e.ready = [p] { p->w->FormActivate(); };
    e.act = [p, settle] {
        if (settle)
            QTest::keyClick(p->w.get(), Qt::Key_F8);
        else
            QTest::keyClick(p->w->Text4[0], Qt::Key_Return);
    };
    e.books = [p] { return rowsOf(p->t.db(), {"Bills", "Bills_Currency", "Other_RecvList"}) << p->w->Text4[1]->text(); };
    return e;
}

// A deposit taken on A01 in cash.
Entry deposit(const QString& engine)
{
    struct Parts {
        explicit Parts(const QString& e) : v(e)
        {
            v.v.issueHandTag(A01);
            w = std::make_unique<handtags::frmHandCode_Deposit_Add>();
            w->Text1->setText(A01);
        }
        DepositVenue v;
        std::unique_ptr<handtags::frmHandCode_Deposit_Add> w;
    };
    auto p = std::make_shared<Parts>(engine);
    Entry e = entryOf(p, p->w.get(), p->w->Text2);
    e.act = [p] { QTest::mouseClick(p->w->Command1[0], Qt::LeftButton); };
    e.books = [p] { return rowsOf(p->v.db(), {"Hand_Deposit", "Hand_Deposit_RecvList", "Other_RecvList"}); };
    return e;
}

// A tip for technician 08, who serves A01, entered before the checkout.
Entry tip(const QString& engine)
{
    struct Parts {
        explicit Parts(const QString& e) : t(e), v(t.share())
        {
            for (int step : {5, 31, 54})
                if (!upgrade::step(step)->run(t.db())) qFatal("upgrade step failed");
            v.addPendingLine(TestVenue::HandTag, TestVenue::Massage, Money::fromInt(1), {}, TestVenue::Technician);
            w = std::make_unique<frmInput_XiaoFei>(t.db(), TestVenue::CashierCode);
            w->TxtHandCode->setText(TestVenue::HandTag);
            w->TxtEmpCode->setText(TestVenue::Technician);
        }
        TestDb t;
        TestVenue v;
        std::unique_ptr<frmInput_XiaoFei> w;
    };
    auto p = std::make_shared<Parts>(engine);
    Entry e = entryOf(p, p->w.get(), p->w->TxtItemMoney);
    e.act = [p] { QTest::mouseClick(p->w->Command2, Qt::LeftButton); };
    e.books = [p] { return rowsOf(p->t.db(), {"XiaoFei_Temp"}); };
    return e;
}

// A count of card 8001's massage item used on a massage line of the bill.
Entry itemCount(const QString& engine)
{
    struct Parts {
        explicit Parts(const QString& e) : t(e), v(t.share())
        {
            cardvenue::addCardType(t.db(), "01", "金卡");
            cardvenue::addCard(t.db(), "8001", "01", "500");
            cards::ClearPayCards();
            cards::PayCards()[1].CardNo = "8001";
            t.db().exec("INSERT INTO OrderTemp (UserCode, ComputerName, HandCode, EmpCode, HouseCode, PriceId, ItemNum,"
                        " ShouldMoney, RecvMoney, BG) VALUES (?, ?, 'A01', '08', '101', ?, 2, 100, 100, '')",
                        {TestVenue::CashierCode, PricedVenue::Workstation, TestVenue::Massage});
            bill.orderIds << t.db().lastInsertId();
            cardvenue::addCardItem(t.db(), "8001", TestVenue::Massage, false, "5", "40");
            w = std::make_unique<frmRead_Card_Prices>(t.db(), bill, TestVenue::CashierCode, PricedVenue::Workstation, 1);
        }
        ~Parts() { cards::ClearPayCards(); }
        TestDb t;
        PricedVenue v;
        checkout::BillFilter bill;
        std::unique_ptr<frmRead_Card_Prices> w;
    };
    auto p = std::make_shared<Parts>(engine);
    Entry e = entryOf(p, p->w.get(), p->w->Text1);
    e.ready = [p] {
        // The line's pick button opens the entry panel.
        QTableView* grid = p->w->TDBGrid1;
        const QRect cell = grid->visualRect(grid->model()->index(0, frmRead_Card_Prices::ColPick));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    e.act = [p] { QTest::mouseClick(p->w->Command1[0], Qt::LeftButton); };
    e.books = [p] { return rowsOf(p->t.db(), {"Card_Item_RecvTemp"}); };
    return e;
}

// Card 8001 topped up by an amount typed.
Entry topUp(const QString& engine)
{
    struct Parts {
        explicit Parts(const QString& e) : t(e), v(t.share())
        {
            t.pinClock();
            cardvenue::addCardType(t.db(), "01", "金卡");
            cardvenue::addCard(t.db(), "8001", "01", "500", "20");
            w = std::make_unique<cardservice::frmCardAC>();
        }
        TestDb t;
        PricedVenue v;
        std::unique_ptr<cardservice::frmCardAC> w;
    };
    auto p = std::make_shared<Parts>(engine);
    Entry e = entryOf(p, p->w.get(), p->w->TxtCustom_AcMoney);
    e.ready = [p] {
        p->w->Text1->setFocus();
        QTest::keyClicks(p->w->Text1, QStringLiteral("8001"));
        QTest::keyClick(p->w->Text1, Qt::Key_Return);
        p->w->Option1[1]->click(); // by amount
    };
    e.act = [p] { QTest::mouseClick(p->w->Command3, Qt::LeftButton); };
    e.books = [p] { return rowsOf(p->t.db(), {"Cards", "Card_ACList", "Other_RecvList"}); };
    return e;
}

} // namespace

Q_DECLARE_METATYPE(Build)

class tst_TypedAmounts : public QObject {
    Q_OBJECT
private slots:
    void refusedNeverZero_data();
    void refusedNeverZero();
};

void tst_TypedAmounts::refusedNeverZero_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Build>("build");
    const QList<QPair<const char*, Build>> boxes{
        {"checkout 收到, Enter", [](const QString& e) { return checkoutReceived(e, false); }},
        {"checkout 收到, F8", [](const QString& e) { return checkoutReceived(e, true); }},
        {"deposit", Build(deposit)},
        {"tip", Build(tip)},
        {"item count", Build(itemCount)},
        {"top-up amount", Build(topUp)},
    };
    for (const QString& e : TestDb::engines())
        for (const auto& [name, build] : boxes) TestDb::newRow(e, name) << build;
}

void tst_TypedAmounts::refusedNeverZero()
{
    QFETCH(QString, engine);
    QFETCH(Build, build);
    ScriptedBoxes boxes;
    const Entry e = build(engine);
    e.window->show();
    QVERIFY(QTest::qWaitForWindowActive(e.window));
    if (e.ready) e.ready();
    QVERIFY(e.box->isVisible() && e.box->isEnabled());
    const QStringList before = e.books();

    e.box->setFocus();
    e.box->selectAll();
    QTest::keyClicks(e.box, Huge);
    e.act();

    // Each box the cashier saw refuses the number in words; none is
    // answered otherwise than with its one button.
    QVERIFY(!boxes.shown().isEmpty());
    for (const box::Request& r : boxes.shown()) {
        QVERIFY2(r.text.contains(QStringLiteral("金额超出范围")), qPrintable(r.text));
        QCOMPARE(r.answers(), QList<int>{box::vbOK});
    }
    QCOMPARE(e.box->text(), Huge);
    QCOMPARE(e.books(), before);
}

int main(int argc, char** argv)
{
    StationApplication app(argc, argv);
    tst_TypedAmounts tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_typedamounts.moc"
