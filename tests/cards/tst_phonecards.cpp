// Mobile-phone cards: a typed number finds its card or issues one, with its
// "发行" entry, in one transaction; a number another workstation issued
// meanwhile is reported and nothing is written twice.
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cards/CardDialogVars.h"
#include "cards/PhoneCards.h"
#include "cards/windows/frmRead_Card_MPhoneCard.h"
#include "core/LoginState.h"
#include "LoadedWait.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <optional>
#include <thread>

// Most tests drive frmRead_Card_MPhoneCard through its widgets with scripted message boxes, then
// read the shared result cards::ReadMPhoneCard() and the tables Cards and Card_ACList. endDay and
// issuedAtTheSameMoment call the functions below the window directly. The two tests with competing
// workstations need a shared server and skip every engine but "pg".
class TestPhoneCards : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
    void existingNumber_data() { ENGINE_DATA(); }
    void existingNumber();
    void issue_data();
    void issue();
    void endDay_data();
    void endDay();
    void issuedMeanwhile_data() { ENGINE_DATA(); }
    void issuedMeanwhile();
    void issuedAtTheSameMoment_data() { ENGINE_DATA(); }
    void issuedAtTheSameMoment();
    void suggestions_data() { ENGINE_DATA(); }
    void suggestions();
};

namespace {

// Eleven ASCII digits, so it passes both the length and the digit check.
const QString Phone = QStringLiteral("13912345678");

// The phone-card type "08" (ValiMonth 12) and a plain type "01".
void addTypes(db::Database& db)
{
    // The plain type is there to be left out: the window may offer only types with MPhoneCard set.
    cardvenue::addCardType(db, "01", "金卡");
    cardvenue::addCardType(db, "08", "手机卡", "1", {{"MPhoneCard", 1}, {"ValiMonth", 12}});
}

int count(db::Database& db, const QString& table)
{
    // A table name cannot be a bound parameter, so it is put into the text; the callers here pass
    // literals.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

// Runs a script when the window asks whether to issue the number.
class BoxesWithHook : public ScriptedBoxes {
public:
    // May be empty, in which case the class behaves as plain ScriptedBoxes.
    std::function<void()> onQuestion;
    box::Reply present(const box::Request& r) override
    {
        // The hook runs before the scripted reply is returned, so its work falls after the
        // window's lookup and before its own issue. The text must match the window's question
        // exactly, or the hook never fires.
        if (onQuestion && r.text == QStringLiteral("该号码不存在，是否新增？")) onQuestion();
        return ScriptedBoxes::present(r);
    }
};

} // namespace

void TestPhoneCards::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("phoneType");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "ten digits") << true << "1391234567" << "手机号码只能为11位数";
        TestDb::newRow(e, "twelve digits") << true << "139123456789" << "手机号码只能为11位数";
        // This number and the next have eleven characters, so they get past the length check and
        // reach the digit check.
        TestDb::newRow(e, "a letter") << true << "1391234567a" << "手机号码必须要为数字！";
        // The full-width 8 is a decimal digit in Unicode, and QChar::isDigit() would accept it.
        // The row makes sure that only the ASCII digits count.
        TestDb::newRow(e, "full-width digit") << true << "1391234567８" << "手机号码必须要为数字！";
        // The number is valid here, but no type with MPhoneCard exists, so there is nothing to
        // select for a new card.
        TestDb::newRow(e, "no phone-card type") << false << Phone << "必须选择卡类型";
    }
}

void TestPhoneCards::refusals()
{
    QFETCH(QString, engine);
    QFETCH(bool, phoneType);
    QFETCH(QString, number);
    QFETCH(QString, message);
    TestDb t(engine);
    PricedVenue v(t.share());
    if (phoneType)
        addTypes(t.db());
    else
        cardvenue::addCardType(t.db(), "01", "金卡");
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    // The result is shared and outlives each window, so it is emptied first; otherwise a number
    // left by an earlier test would look like one returned by this refusal.
    cards::ReadMPhoneCard().clear();
    frmRead_Card_MPhoneCard w;
    w.show();
    w.TxtTel->setText(number);
    w.Command1[0]->click();
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(boxes.last().title, QStringLiteral("使用手机号码卡"));
    QVERIFY(w.isVisible());
    QCOMPARE(cards::ReadMPhoneCard(), QString());
    QCOMPARE(count(t.db(), "Cards"), 0);
    VERIFY_BOXES(boxes);
}

void TestPhoneCards::existingNumber()
{
    // A card of that number, of any type and even lost, comes back at once:
    // its checks are the card reading dialog's.
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addTypes(t.db());
    // The card has the plain type "01" and a lost date, so neither the type nor the loss may hide
    // it from the lookup.
    cardvenue::addCard(t.db(), Phone, "01", "300", "0", {{"LostDate", "2025-06-01 00:00:00"}});
    ScriptedBoxes boxes;
    frmRead_Card_MPhoneCard w;
    w.show();
    QCOMPARE(w.ComCardType->count(), 1);
    QCOMPARE(w.cardTypes().first().code, QStringLiteral("08"));
    // With no type selected, a new number would be refused. That this one is accepted shows that
    // the lookup comes before the demand for a type.
    w.ComCardType->setCurrentIndex(-1);
    QTest::keyClicks(w.TxtTel, Phone);
    // Escape has to close the list only. Return then confirms the window instead of acting on the
    // list.
    QTest::keyClick(w.TxtTel, Qt::Key_Escape); // the suggestion list shows this very card
    QTest::keyClick(w.TxtTel, Qt::Key_Return);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(cards::ReadMPhoneCard(), Phone);
    QCOMPARE(count(t.db(), "Cards"), 1);
    // Finding a card is not issuing it, so no entry is written.
    QCOMPARE(count(t.db(), "Card_ACList"), 0);
    VERIFY_BOXES(boxes);
}

void TestPhoneCards::issue_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QVariant>("valiMonth");
    for (const QString& e : TestDb::engines()) {
        // Outer spaces and both kinds of quote are dropped from the name: two spaces, 张'三" and two
        // spaces become 张三.
        TestDb::newRow(e, "named holder") << "  张'三\"  " << "张三" << QVariant(12);
        // A name of blanks only is stored as "无", and a NULL ValiMonth falls back to 48 months.
        TestDb::newRow(e, "no name, no validity") << "   " << "无" << QVariant();
    }
}

void TestPhoneCards::issue()
{
    QFETCH(QString, engine);
    QFETCH(QString, typed);
    QFETCH(QString, holder);
    QFETCH(QVariant, valiMonth);
    TestDb t(engine);
    PricedVenue v(t.share());
    addTypes(t.db());
    // Overrides the 12 months set by addTypes, which matters for the row with no validity.
    t.db().exec("UPDATE CardTypes SET ValiMonth = ? WHERE CardType = '08'", {valiMonth});
    ScriptedBoxes boxes;
    frmRead_Card_MPhoneCard w;
    w.show();
    w.TxtTel->setText(Phone);
    w.TxtClient->setText(typed);

    // Declined: the window stays, nothing written.
    boxes.answer(box::vbNo);
    w.Command1[0]->click();
    QCOMPARE(boxes.last().style, int(box::vbYesNo | box::vbQuestion));
    QVERIFY(w.isVisible());
    QCOMPARE(count(t.db(), "Cards"), 0);

    // Reads the database server's clock, since the test machine's may differ. The first 19
    // characters reach to the second, and in this year-first form comparing texts compares times.
    const auto serverNow = [&] { return t.db().query("SELECT GETDATE() AS Now").first().text("Now").left(19); };
    const QString before = serverNow();
    boxes.answer(box::vbYes);
    w.Command1[0]->click();
    const QString after = serverNow();
    QVERIFY(!w.isVisible());
    QCOMPARE(cards::ReadMPhoneCard(), Phone);
    VERIFY_BOXES(boxes);

    const db::RecordSet c = t.db().query("SELECT * FROM Cards");
    QCOMPARE(c.size(), 1);
    const db::Row& card = c.first();
    // The issue's days follow its own reading of the server's clock, taken
    // during the click (a day may turn meanwhile).
    const QString issued = card.text("modidate").left(19);
    // The two readings around the click bracket the issue. The expected days are then taken from
    // the stored time and not from either reading, so the test also holds when midnight passes
    // during the click.
    QVERIFY2(before <= issued && issued <= after, qPrintable(before + " / " + issued + " / " + after));
    const QString today = issued.left(10);
    const QDate start = QDate::fromString(today, Qt::ISODate);
    // Both days come from the same start: with 12 months a card issued on 2027-03-15 ends on
    // 2028-03-15, with none on 2031-03-15.
    const QString end = start.addMonths(valiMonth.isNull() ? 48 : 12).toString(Qt::ISODate);
    QCOMPARE(card.text("CardNo"), Phone);
    QCOMPARE(card.text("Tele"), Phone);
    QCOMPARE(card.text("CardType"), QStringLiteral("08"));
    QCOMPARE(card.text("StartDay").left(10), today);
    QCOMPARE(card.text("EndDay").left(10), end);
    // Compared whole, unlike the two days above: this column holds the bare day with no time part.
    QCOMPARE(card.text("ReplDay"), today);
    QCOMPARE(card.text("ClientName"), holder);
    QCOMPARE(card.text("ReplName"), holder);
    QCOMPARE(card.text("usercode"), TestVenue::CashierCode);
    for (const char* zero : {"ValiNum", "RemainNum", "GiftMoney", "UseMoney", "JiFen"}) {
        // The amounts must be stored as zeros. NULL is ruled out first so that it cannot pass for
        // 0 in the next comparison.
        QVERIFY2(!card.isNull(zero), zero);
        QCOMPARE(card.money(zero), Money());
    }
    QCOMPARE(card.toInt("UseTimes"), 0);

    const db::RecordSet ac = t.db().query("SELECT * FROM Card_ACList");
    QCOMPARE(ac.size(), 1);
    const db::Row& a = ac.first();
    QCOMPARE(a.text("CardNo"), Phone);
    // The entry carries the type's name, whereas the card row carries its code "08".
    QCOMPARE(a.text("CardType"), QStringLiteral("手机卡"));
    QCOMPARE(a.text("OptType"), QStringLiteral("发行"));
    QCOMPARE(a.money("Item_Money"), Money());
    QVERIFY(a.isNull("PayMentCode"));
    QCOMPARE(a.text("SaleUser"), QString());
    QCOMPARE(a.text("UserCode"), TestVenue::CashierCode);
    // Card and entry bear the same time, so the issue has to read the clock once and use that
    // value for both.
    QCOMPARE(a.text("ModiTime"), card.text("modidate"));
}

void TestPhoneCards::endDay_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QVariant>("valiMonth");
    QTest::addColumn<QDate>("end");
    // February has no 31st, so the end falls back to the month's last day: the 28th in 2027, and
    // the 29th in the leap year 2028 of the next row.
    QTest::newRow("31 Jan + 1 month") << QDate(2027, 1, 31) << QVariant(1) << QDate(2027, 2, 28);
    QTest::newRow("leap February") << QDate(2028, 1, 31) << QVariant(1) << QDate(2028, 2, 29);
    QTest::newRow("day kept") << QDate(2027, 3, 15) << QVariant(12) << QDate(2028, 3, 15);
    // 48 months are four years, so the day and month stay and 2027 becomes 2031.
    QTest::newRow("no validity: 48 months") << QDate(2027, 3, 15) << QVariant() << QDate(2031, 3, 15);
}

void TestPhoneCards::endDay()
{
    QFETCH(QDate, start);
    QFETCH(QVariant, valiMonth);
    QFETCH(QDate, end);
    QCOMPARE(cards::PhoneCardEndDay(start, valiMonth), end);
}

void TestPhoneCards::issuedMeanwhile()
{
    // Both workstations looked the number up and found nothing; the other
    // one issues it while this one's cashier is being asked.
    QFETCH(QString, engine);
    if (engine != QStringLiteral("pg")) QSKIP("two workstations share a PostgreSQL server");
    TestDb t(engine);
    PricedVenue v(t.share());
    addTypes(t.db());
    // A second connection to the same database plays the other workstation.
    const auto other = t.openAnother();
    BoxesWithHook boxes;
    boxes.onQuestion = [&] {
        // The other workstation's holder and user code differ from this one's, so the checks below
        // can tell whose card and entry were kept.
        QCOMPARE(cards::IssuePhoneCard(*other, Phone, "08", "手机卡", "李四", "102"), cards::PhoneCardIssue::Issued);
    };
    // Replies are used in the order the boxes appear: Yes to the question whether to issue, then
    // OK to the conflict message.
    boxes.answer(box::vbYes).answer(box::vbOK);
    cards::ReadMPhoneCard().clear();
    frmRead_Card_MPhoneCard w;
    w.show();
    w.TxtTel->setText(Phone);
    w.TxtClient->setText("张三");
    w.Command1[0]->click();
    QCOMPARE(boxes.last().text, QStringLiteral("该号码已被其他收银台发行，请重新确认"));
    QVERIFY(w.isVisible());
    // The conflict must not hand the number back as if this window had issued it; the cashier has
    // to confirm again.
    QCOMPARE(cards::ReadMPhoneCard(), QString());
    VERIFY_BOXES(boxes);
    // Only the other workstation's card and entry.
    QCOMPARE(count(t.db(), "Cards"), 1);
    QCOMPARE(t.db().scalar("SELECT ClientName FROM Cards").toString(), QStringLiteral("李四"));
    QCOMPARE(count(t.db(), "Card_ACList"), 1);
    QCOMPARE(t.db().scalar("SELECT UserCode FROM Card_ACList").toString(), QStringLiteral("102"));

    // Confirming again finds the card now there.
    boxes.onQuestion = nullptr;
    // No reply is queued for this click: the lookup now finds the card, so the question must not
    // come up.
    w.Command1[0]->click();
    QCOMPARE(cards::ReadMPhoneCard(), Phone);
    VERIFY_BOXES(boxes);
}

void TestPhoneCards::issuedAtTheSameMoment()
{
    // The other workstation's card is written but not yet committed when
    // this one issues the same number: this one waits for it, and then
    // reports the conflict instead of failing.
    QFETCH(QString, engine);
    if (engine != QStringLiteral("pg")) QSKIP("two workstations share a PostgreSQL server");
    TestDb t(engine);
    PricedVenue v(t.share());
    addTypes(t.db());
    // The lock is watched from a connection of its own, since the main one is inside the open
    // transaction and the worker's is blocked.
    const auto watcher = t.openAnother();
    // Stays empty until the worker's call returns, which separates "still waiting" from either
    // outcome.
    std::optional<cards::PhoneCardIssue> result;
    QString failure;
    {
        // Holds the inserted card uncommitted, so the worker's insert of the same number has to
        // wait for this transaction to end.
        db::Transaction other(t.db());
        cardvenue::addCard(t.db(), Phone, "08", "0");
        std::thread workstation([&] {
            try {
                // The worker opens its own connection; on the main one it would be part of the
                // very transaction it should collide with.
                const auto conn = t.openAnother();
                result = cards::IssuePhoneCard(*conn, Phone, "08", "手机卡", "张三", TestVenue::CashierCode);
            } catch (const std::exception& e) {
                // An exception leaving the thread's function would end the whole program, so its
                // text is kept and compared after the join.
                failure = QString::fromUtf8(e.what());
            }
        });
        auto waiting = [&] {
            // Counts the sessions of this database that are waiting for a lock; the worker is the
            // one expected there.
            return watcher
                       ->scalar("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                "AND datname = current_database()")
                       .toInt()
                > 0;
        };
        // The wait also ends when the worker has finished or failed, so a call that does not block
        // is noticed without running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(waiting() || result || !failure.isEmpty(), kLoadedWaitMs);
        // Must be read before the commit, which releases the worker and lets it set its result.
        const bool blocked = !result && failure.isEmpty();
        other.commit();
        workstation.join();
        // Checked only after the join: a failing QVERIFY returns at once, and destroying a thread
        // that is still joinable terminates the program.
        QVERIFY(blocked);
    }
    QCOMPARE(failure, QString());
    QCOMPARE(result, std::optional(cards::PhoneCardIssue::Conflict));
    QCOMPARE(count(t.db(), "Cards"), 1);
    // The card was added straight to the table without an entry, so even one row here would come
    // from the refused issue.
    QCOMPARE(count(t.db(), "Card_ACList"), 0);
}

void TestPhoneCards::suggestions()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    addTypes(t.db());
    // Ten issued 11-digit cards beginning 13912, added out of order; one
    // not issued, one of 12 digits and one of another prefix.
    for (int i : {7, 2, 9, 0, 5, 1, 8, 3, 6, 4})
        cardvenue::addCard(t.db(), QStringLiteral("139120000%1").arg(i, 2, 10, QChar(u'0')), "08", "0");
    // The empty ReplDay is what marks this card as not issued.
    cardvenue::addCard(t.db(), "13912999999", "08", "0", "0", {{"ReplDay", ""}});
    cardvenue::addCard(t.db(), "139129999999", "08", "0");
    cardvenue::addCard(t.db(), "13812000000", "08", "0");
    ScriptedBoxes boxes;
    frmRead_Card_MPhoneCard w;
    w.resize(420, 400);
    w.show();
    QTest::keyClicks(w.TxtTel, "1391");
    QVERIFY(w.ListCard->isHidden());
    // The fifth digit opens the list; four are still too few.
    QTest::keyClick(w.TxtTel, '2');
    QVERIFY(w.ListCard->isVisible());
    // Thirteen cards exist and three are filtered out. The rest come sorted by number although
    // they were added out of order.
    QCOMPARE(w.ListCard->count(), 10);
    QCOMPARE(w.ListCard->item(0)->text(), QStringLiteral("13912000000"));
    QCOMPARE(w.ListCard->item(9)->text(), QStringLiteral("13912000009"));
    QCOMPARE(w.ListCard->geometry().top(), w.TxtTel->geometry().bottom() + 1);

    // The keys move the highlight without touching the box.
    QTest::keyClick(w.TxtTel, Qt::Key_Down);
    // The list opens without a highlight, so the first Down lands on row 0 and not on row 1. The
    // steps below check that the highlight stops at both ends instead of wrapping round.
    QCOMPARE(w.ListCard->currentRow(), 0);
    QTest::keyClick(w.TxtTel, Qt::Key_Up);
    QCOMPARE(w.ListCard->currentRow(), 0);
    QTest::keyClick(w.TxtTel, Qt::Key_PageDown);
    QCOMPARE(w.ListCard->currentRow(), 9);
    QTest::keyClick(w.TxtTel, Qt::Key_Down);
    QCOMPARE(w.ListCard->currentRow(), 9);
    // From row 9, Up goes to 8 and PageUp to 0. The two Downs that follow reach row 2, which is
    // the number ending in 02 that Enter takes.
    QTest::keyClick(w.TxtTel, Qt::Key_Up);
    QTest::keyClick(w.TxtTel, Qt::Key_PageUp);
    QCOMPARE(w.ListCard->currentRow(), 0);
    QTest::keyClick(w.TxtTel, Qt::Key_Down);
    QTest::keyClick(w.TxtTel, Qt::Key_Down);
    QCOMPARE(w.TxtTel->text(), QStringLiteral("13912"));

    // Enter takes the highlighted number and closes the list, not the window.
    QTest::keyClick(w.TxtTel, Qt::Key_Return);
    QCOMPARE(w.TxtTel->text(), QStringLiteral("13912000002"));
    QCOMPARE(w.TxtTel->selectedText(), w.TxtTel->text());
    QVERIFY(w.ListCard->isHidden());
    QVERIFY(w.isVisible());

    // Typing again lists the one match; a click takes it.
    QTest::keyClick(w.TxtTel, Qt::Key_End);
    QTest::keyClick(w.TxtTel, Qt::Key_Backspace);
    QVERIFY(w.ListCard->isVisible());
    QCOMPARE(w.ListCard->count(), 10);
    w.TxtTel->setText("13912000007");
    QCOMPARE(w.ListCard->count(), 1);
    const QRect r = w.ListCard->visualItemRect(w.ListCard->item(0));
    QTest::mouseClick(w.ListCard->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(w.ListCard->isHidden());
    // With the list closed, Return confirms the window. The card exists, so its number comes back
    // without a question.
    QTest::keyClick(w.TxtTel, Qt::Key_Return);
    QCOMPARE(cards::ReadMPhoneCard(), QStringLiteral("13912000007"));
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestPhoneCards)
#include "tst_phonecards.moc"
