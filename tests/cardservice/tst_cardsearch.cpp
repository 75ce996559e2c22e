// The card search on both engines: which issued cards each criterion finds
// (literal LIKE text, one answer on both engines), and the dialog offscreen:
// its presets, the refusal without criteria, choosing a card, topping one up
// from its row, and what it hands back in PassValue.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cardservice/CardSearch.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCard_QuerySelect.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/grid/windows/DataGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QTableView>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

using namespace cardservice;

namespace {

// Card types 01 金卡 and 02 银卡. Issued cards 1001-1003 share a phone, two
// of them born on 5 March; 1004 (ReplDay Null) and 1005 (ReplDay "") are not
// issued; 1006, 1009 and 1010 hold LIKE's wildcards in their names; 1007 is
// of a type that is not in CardTypes.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        PassValue.clear();
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCardType(db(), "02", "银卡");
        const QString phone = QStringLiteral("13800000001");
        card("1003", "01", QStringLiteral("张三丰"), {{"Tele", phone}, {"Birthday", "1980-03-05 00:00:00"}});
        card("1001", "02", QStringLiteral("张伟"), {{"Tele", phone}, {"Birthday", "1990-03-05 00:00:00"}});
        card("1002", "01", QStringLiteral("李张"), {{"Tele", phone}, {"Birthday", "1990-05-03 00:00:00"}});
        card("1004", "01", QStringLiteral("张伟"), {{"Tele", phone}, {"ReplDay", QVariant()}});
        card("1005", "01", QStringLiteral("张伟"), {{"Tele", phone}, {"ReplDay", ""}});
        card("1006", "01", QStringLiteral("A%B"), {{"Tele", "021-555"}});
        card("1007", "99", QStringLiteral("Tom Lee"), {{"Tele", "021-556"}});
        card("1009", "01", QStringLiteral("A_B"), {});
        card("1010", "01", QStringLiteral("AxB"), {});
    }
    void card(const char* no, const char* type, const QString& name, QVariantMap extra)
    {
        extra.insert(QStringLiteral("ClientName"), name);
        cardvenue::addCard(db(), QString::fromLatin1(no), QString::fromLatin1(type), "100", "0", extra);
    }
    db::Database& db() { return t.db(); }
    TestDb t;
    PricedVenue v;
};

QStringList cardsOf(const db::RecordSet& rows)
{
    QStringList out;
    for (const db::Row& r : rows) out << r.text(QStringLiteral("CardNo"));
    return out;
}

QStringList gridCards(frmCard_QuerySelect& w)
{
    QStringList out;
    const int col = w.TdbCard->columnIndex(QStringLiteral("卡号"));
    for (int r = 0; r < w.TdbCard->rowCount(); ++r) out << w.TdbCard->displayText(col, r);
    return out;
}

// Registers a sibling window for one test.
struct StandIn {
    QString name;
    StandIn(const QString& n, std::function<void()> body) : name(n) { mainwin::RegisterTaskWindow(n, std::move(body)); }
    ~StandIn() { mainwin::RegisterTaskWindow(name, {}); }
};

// Runs `act` on the search once it is shown modally (it has loaded then).
void whenSearchShown(std::function<void(frmCard_QuerySelect&)> act, bool* seen)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, seen] {
        auto* w = qobject_cast<frmCard_QuerySelect*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        act(*w);
        *seen = true;
    });
    poll->start(10);
}

} // namespace

class TestCardSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { RegisterSearchWindows(); }

    void criteria_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("cardNo");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("birthday");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QStringList>("found");
        for (const QString& e : TestDb::engines()) {
            // Issued cards only, ordered by number, whatever the insert order.
            TestDb::newRow(e, "part of a name") << "" << "张" << "" << false << false
                                                << QStringList{"1001", "1002", "1003"};
            TestDb::newRow(e, "preset name is the whole name") << "" << "张" << "" << false << true << QStringList{};
            TestDb::newRow(e, "preset name equal") << "" << "张伟" << "" << false << true << QStringList{"1001"};
            TestDb::newRow(e, "preset phone") << "" << "" << "13800000001" << false << true
                                              << QStringList{"1001", "1002", "1003"};
            TestDb::newRow(e, "preset phone is the whole phone") << "" << "" << "1380000000" << false << true
                                                                 << QStringList{};
            TestDb::newRow(e, "part of a phone") << "" << "" << "021-55" << false << false
                                                 << QStringList{"1006", "1007"};
            TestDb::newRow(e, "birthday any year") << "" << "" << "" << true << false << QStringList{"1001", "1003"};
            TestDb::newRow(e, "birthday and name") << "" << "三丰" << "" << true << false << QStringList{"1003"};
            TestDb::newRow(e, "card number") << "1002" << "" << "" << false << false << QStringList{"1002"};
            TestDb::newRow(e, "unissued card number") << "1004" << "" << "" << false << false << QStringList{};
            // Blanks in the card box are no criterion alone, but a condition
            // beside another one.
            TestDb::newRow(e, "blank card number beside a name") << "  " << "张" << "" << false << false
                                                                 << QStringList{};
            // LIKE's wildcards typed are literal text.
            TestDb::newRow(e, "percent is literal") << "" << "%" << "" << false << false << QStringList{"1006"};
            TestDb::newRow(e, "underscore is literal") << "" << "_" << "" << false << false << QStringList{"1009"};
            TestDb::newRow(e, "quote is literal") << "" << "'" << "" << false << false << QStringList{};
            // Latin letters in either case, on both engines.
            TestDb::newRow(e, "letter case") << "" << "tom" << "" << false << false << QStringList{"1007"};
            TestDb::newRow(e, "letter case of several") << "" << "a" << "" << false << false
                                                        << QStringList{"1006", "1009", "1010"};
        }
    }
    void criteria()
    {
        QFETCH(QString, engine);
        QFETCH(QString, cardNo);
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(bool, birthday);
        QFETCH(bool, locked);
        QFETCH(QStringList, found);
        Venue v(engine);
        CardSearchCriteria c{cardNo, name, phone, birthday, QDate(2026, 3, 5), locked};
        QVERIFY(HasSearchCriterion(c));
        QCOMPARE(cardsOf(SearchCards(v.db(), c)), found);
    }

    void nothingAsked()
    {
        QVERIFY(!HasSearchCriterion({QStringLiteral(" "), QStringLiteral("  "), QString(), false, {}, false}));
        QVERIFY(HasSearchCriterion({{}, {}, {}, true, QDate(2026, 3, 5), false}));
    }

    // The dialog: refusal without criteria, Enter in a box, type names.
    void dialogSearches_data() { ENGINE_DATA(); }
    void dialogSearches()
    {
        QFETCH(QString, engine);
        Venue v(engine);
        ScriptedBoxes boxes;
        frmCard_QuerySelect w;
        // Without a preset the load asks nothing and waits for criteria.
        w.Form_Load();
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(w.TdbCard->rowCount(), 0);
        QVERIFY(w.Text1[1]->isEnabled());

        w.Text1[0]->setText(QStringLiteral("   "));
        boxes.answer(box::vbOK);
        w.Command1_Click();
        QCOMPARE(boxes.texts(), QStringList{"请输入条件后再查询"});
        QCOMPARE(boxes.last().title, QStringLiteral("贵宾卡多条件查询"));
        QCOMPARE(w.TdbCard->rowCount(), 0);

        // Enter in an empty box does nothing; in a box with text it searches.
        w.Text1[0]->clear();
        QTest::keyClick(w.Text1[1], Qt::Key_Return);
        w.Text1[1]->setText(QStringLiteral("张"));
        QTest::keyClick(w.Text1[1], Qt::Key_Return);
        QCOMPARE(gridCards(w), (QStringList{"1001", "1002", "1003"}));
        QCOMPARE(w.Text1[1]->selectedText(), QStringLiteral("张"));

        // Type codes shown as names; a code without a type as stored.
        const int type = w.TdbCard->columnIndex(QStringLiteral("卡类型"));
        QCOMPARE(w.TdbCard->displayText(type, 0), QStringLiteral("银卡"));
        QCOMPARE(w.TdbCard->displayText(type, 1), QStringLiteral("金卡"));
        w.Text1[1]->setText(QStringLiteral("Tom"));
        w.Command1_Click();
        QCOMPARE(w.TdbCard->displayText(type, 0), QStringLiteral("99"));

        // Birthday ticked: any year, combined with the name.
        w.Text1[1]->clear();
        w.Check1->setChecked(true);
        w.DTPicker1->setDate(QDate(2020, 3, 5));
        w.Command1_Click();
        QCOMPARE(gridCards(w), (QStringList{"1001", "1003"}));
        VERIFY_BOXES(boxes);
    }

    // Opened by name: the preset locks the criteria and is cleared at load;
    // PassValue comes back with the card chosen, else empty.
    void openedByName_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("chooseRow"); // -1: closed without a choice
        QTest::addColumn<QString>("returned");
        for (const QString& e : TestDb::engines()) {
            TestDb::newRow(e, "phone, chosen") << "Tel:13800000001" << QStringList{"1001", "1002", "1003"} << 1
                                               << "1002";
            TestDb::newRow(e, "name, closed") << "ClientName:张伟" << QStringList{"1001"} << -1 << "";
            TestDb::newRow(e, "no preset, closed") << "" << QStringList{} << -1 << "";
        }
    }
    void openedByName()
    {
        QFETCH(QString, engine);
        QFETCH(QString, preset);
        QFETCH(QStringList, listed);
        QFETCH(int, chooseRow);
        QFETCH(QString, returned);
        Venue v(engine);
        ScriptedBoxes boxes;
        bool seen = false;
        whenSearchShown([&](frmCard_QuerySelect& w) {
            QVERIFY(PassValue.isEmpty());
            QCOMPARE(gridCards(w), listed);
            QCOMPARE(w.Text1[0]->isEnabled(), preset.isEmpty());
            QCOMPARE(w.Check1->isEnabled(), preset.isEmpty());
            if (chooseRow < 0) {
                w.reject();
                return;
            }
            // A button on a row other than the current one acts on its row.
            const QModelIndex cell = w.TdbCard->view()->model()->index(chooseRow, 4);
            QTest::mouseClick(w.TdbCard->view()->viewport(), Qt::LeftButton, {},
                              w.TdbCard->view()->visualRect(cell).center());
        }, &seen);
        PassValue = preset;
        QVERIFY(mainwin::OpenTaskWindow(QStringLiteral("frmCard_QuerySelect")));
        QVERIFY(seen);
        QCOMPARE(PassValue, returned);
        VERIFY_BOXES(boxes);
    }

    // A preset that is neither phone nor name: locked, empty, refused.
    void unknownPreset_data() { ENGINE_DATA(); }
    void unknownPreset()
    {
        QFETCH(QString, engine);
        Venue v(engine);
        ScriptedBoxes boxes;
        boxes.answer(box::vbOK);
        PassValue = QStringLiteral("CardNo:1001");
        frmCard_QuerySelect w;
        w.Form_Load();
        QCOMPARE(boxes.texts(), QStringList{"请输入条件后再查询"});
        QVERIFY(!w.Text1[1]->isEnabled());
        QVERIFY(w.Text1[1]->text().isEmpty());
        QCOMPARE(w.TdbCard->rowCount(), 0);
        QVERIFY(PassValue.isEmpty());
        // A button on an empty grid does nothing.
        w.TdbCard_ButtonClick(4);
        w.TdbCard_ButtonClick(0);
        QVERIFY(w.chosenCardNo().isEmpty());
        VERIFY_BOXES(boxes);
    }

    // "充值" opens the top-up window with the row's card, shows the new
    // balance afterwards, stays open, and whatever the top-up window leaves
    // in PassValue is not returned when the search is then closed.
    void topUpFromRow_data() { ENGINE_DATA(); }
    void topUpFromRow()
    {
        QFETCH(QString, engine);
        Venue v(engine);
        ScriptedBoxes boxes;
        QString toppedUp;
        StandIn topUp(QStringLiteral("frmCardAC"), [&] {
            toppedUp = PassValue;
            v.db().exec("UPDATE Cards SET RemainNum = RemainNum + 50 WHERE CardNo = ?", {toppedUp});
            PassValue = QStringLiteral("9999");
        });
        bool seen = false;
        whenSearchShown([&](frmCard_QuerySelect& w) {
            w.TdbCard->setCurrentRow(2);
            w.TdbCard_ButtonClick(0);
            QCOMPARE(toppedUp, QStringLiteral("1003"));
            QVERIFY(w.isVisible());
            QCOMPARE(w.TdbCard->currentRow(), 2);
            QCOMPARE(w.TdbCard->cellText(QStringLiteral("余额")), QStringLiteral("150"));
            w.reject();
        }, &seen);
        PassValue = QStringLiteral("Tel:13800000001");
        QVERIFY(mainwin::OpenTaskWindow(QStringLiteral("frmCard_QuerySelect")));
        QVERIFY(seen);
        QCOMPARE(PassValue, QString());
        VERIFY_BOXES(boxes);
    }
};

QTEST_MAIN(TestCardSearch)
#include "tst_cardsearch.moc"
