// The statements of the card lists: default ranges, the range and card
// filters (bound, as typed), the pre-authorisations' hand tag and status,
// the paused cards and the points exchanges' sums.
#include "ListVenue.h"
#include "cardservice/CardLists.h"

#include <QtTest>

using namespace cardservice;

// Lets QtTest carry the enum in a data column through QVariant. The macro has to stand at global
// scope, hence the qualified name and its place before the unnamed namespace.
Q_DECLARE_METATYPE(cardservice::CardList)

namespace {

const CardListRange March1{"2024-03-01 00:00:00", "2024-03-01 23:59:59"};

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the selection.
QList<qint64> ids(const db::RecordSet& rows, const QString& column = "ID")
{
    QList<qint64> out;
    for (const db::Row& r : rows) out << r.toInt(column);
    return out;
}

// Leaves the hand tag and the status at their defaults, which filter nothing: preAuthorisations
// gets all five rows of the day with them.
CardListFilter filter(const QString& card, CardListRange range = March1)
{
    CardListFilter f;
    f.range = range;
    f.cardNo = card;
    return f;
}

} // namespace

class TestCardLists : public QObject {
    Q_OBJECT
private slots:
    void defaultRange_data();
    void defaultRange();
    void historyFilters_data();
    void historyFilters();
    void preAuthorisations_data() { ENGINE_DATA(); }
    void preAuthorisations();
    void pausedCards_data() { ENGINE_DATA(); }
    void pausedCards();
    void exchangeSums_data() { ENGINE_DATA(); }
    void exchangeSums();
};

void TestCardLists::defaultRange_data()
{
    QTest::addColumn<CardList>("list");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    // Ten past midnight widens to the whole calendar day, not to the 24 hours before it.
    QTest::newRow("history") << CardList::Virement << "2024-03-01 00:10:00" << "2024-03-01 00:00:00"
                             << "2024-03-01 23:59:59";
    // The last second of a year must still give that same day and not roll over into January.
    QTest::newRow("history, last second") << CardList::BossChange << "2024-12-31 23:59:59" << "2024-12-31 00:00:00"
                                          << "2024-12-31 23:59:59";
    // Three days back to one day ahead. 2024 is a leap year, so 1 March less three days passes 29
    // February and gives the 27th; the end is the last second of 2 March.
    QTest::newRow("pre-authorisations") << CardList::PayAuthorized << "2024-03-01 00:10:00"
                                        << "2024-02-27 00:00:00" << "2024-03-02 23:59:59";
    // The start is a fixed day, so that cards paused long ago are still listed; just the end moves
    // with the clock, to the close of the following day.
    QTest::newRow("paused cards") << CardList::PausedCards << "2024-03-01 00:10:00" << "2000-01-01 00:00:00"
                                  << "2024-03-02 23:59:59";
}

void TestCardLists::defaultRange()
{
    QFETCH(CardList, list);
    QFETCH(QString, now);
    const CardListRange r = DefaultListRange(list, now);
    QTEST(r.start, "start");
    QTEST(r.end, "end");
}

// One venue per engine with rows in every history table; the range is
// inclusive at both ends; a card box of blanks filters nothing; a typed
// text (leading blank, quote) is matched as it stands.
void TestCardLists::historyFilters_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<CardList>("list");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QList<qint64>>("expected");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "whole range, ends included") << CardList::BossChange << "" << QList<qint64>{1, 2};
        // Together with the " 8001" row below this fixes the rule: a text of blanks counts as no
        // filter, but a text with content is not trimmed before it is compared.
        TestDb::newRow(e, "blanks filter nothing") << CardList::BossChange << "   " << QList<qint64>{1, 2};
        TestDb::newRow(e, "card") << CardList::BossChange << "8001" << QList<qint64>{1};
        TestDb::newRow(e, "card, other letter case") << CardList::BossChange << "vip-9" << QList<qint64>{2};
        TestDb::newRow(e, "leading blank matches none") << CardList::BossChange << " 8001" << QList<qint64>{};
        TestDb::newRow(e, "quote is text") << CardList::BossChange << "8001' OR '1'='1" << QList<qint64>{};
        // Row 1 has 8001 as its source and row 2 as its target. Row 4 names it too but lies on 2
        // March, outside the range.
        TestDb::newRow(e, "transfer source or target") << CardList::Virement << "8001" << QList<qint64>{1, 2};
        TestDb::newRow(e, "transfer target only") << CardList::Virement << "8003" << QList<qint64>{2, 3};
        TestDb::newRow(e, "replacement source or target") << CardList::LostReplace << "8001" << QList<qint64>{1, 2};
        TestDb::newRow(e, "pause history") << CardList::PauseHistory << "8002" << QList<qint64>{2};
        TestDb::newRow(e, "conversions") << CardList::ItemConvert << "8001" << QList<qint64>{1};
        TestDb::newRow(e, "exchanges") << CardList::JFExchange << "" << QList<qint64>{1, 2};
    }
}

void TestCardLists::historyFilters()
{
    QFETCH(QString, engine);
    QFETCH(CardList, list);
    QFETCH(QString, card);
    QFETCH(QList<qint64>, expected);
    ListVenue v(engine);
    // The first two rows sit exactly on the ends of the range; the next two miss it by one second
    // on either side.
    v.bossChange("8001", 0, "2024-03-01 00:00:00");
    v.bossChange("VIP-9", 1, "2024-03-01 23:59:59");
    v.bossChange("8001", 0, "2024-02-29 23:59:59");
    v.bossChange("8001", 1, "2024-03-02 00:00:00");
    // Transfers and replacements get the same four rows, so one set of expected IDs serves both
    // lists.
    for (const char* table : {"Card_Virement", "Card_LostReplace"}) {
        v.virement(table, "8001", "8002", "2024-03-01 12:00:00");
        v.virement(table, "8003", "8001", "2024-03-01 13:00:00");
        v.virement(table, "8002", "8003", "2024-03-01 14:00:00");
        v.virement(table, "8001", "8003", "2024-03-02 14:00:00");
    }
    for (const char* table : {"Card_PauseList", "Card_ItemConvertMoney", "Card_JFExchangeList"}) {
        v.byCard(table, "8001", "2024-03-01 08:00:00");
        v.byCard(table, "8002", "2024-03-01 09:00:00");
        v.byCard(table, "8002", "2024-02-01 09:00:00");
    }
    QCOMPARE(ids(QueryCardList(v.db(), list, filter(card))), expected);
}

// Status words and filters: a used pre-authorisation reads 结帐 even when
// voided too, and is listed under 作废 as well; open ones read "".
void TestCardLists::preAuthorisations()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    const QString t = "2024-03-01 10:00:00";
    const qint64 a = v.byCard("Card_Read_Ago", "8001", t, {{"HandCode", "A01"}});
    // A BillID of 0 counts as no bill: this row has to read and filter as open, just like the one
    // above that sets none.
    const qint64 b = v.byCard("Card_Read_Ago", "8001", t, {{"HandCode", "A02"}, {"BillID", 0}});
    const qint64 c = v.byCard("Card_Read_Ago", "8002", t, {{"HandCode", "A01"}, {"BillID", 5}});
    const qint64 d = v.byCard("Card_Read_Ago", "8002", t, {{"HandCode", "A02"}, {"CancelTime", t}});
    const qint64 e = v.byCard("Card_Read_Ago", "8003", t, {{"HandCode", "A01"}, {"BillID", 7}, {"CancelTime", t}});
    // Has the hand tag A01 but lies before the range, so it must appear in none of the results
    // below.
    v.byCard("Card_Read_Ago", "8001", "2024-02-01 10:00:00", {{"HandCode", "A01"}});

    CardListFilter f = filter("");
    const db::RecordSet all = QueryCardList(v.db(), CardList::PayAuthorized, f);
    // The five rows share one time, so the expected order shows that the latest ID comes first.
    QCOMPARE(ids(all), (QList<qint64>{e, d, c, b, a}));
    QStringList status;
    for (const db::Row& r : all) status << r.text("Status");
    // Runs parallel to the IDs above, from e down to a. The first word belongs to e, which has
    // both a bill and a void time: the bill decides.
    QCOMPARE(status, (QStringList{"结帐", "作废", "结帐", "", ""}));

    // Runs the list with one status and, optionally, a hand tag and a card, always over the range
    // of 1 March.
    const auto listed = [&](PreAuthStatus s, const QString& hand = {}, const QString& card = {}) {
        CardListFilter g = filter(card);
        g.status = s;
        g.handCode = hand;
        return ids(QueryCardList(v.db(), CardList::PayAuthorized, g));
    };
    QCOMPARE(listed(PreAuthStatus::Open), (QList<qint64>{b, a}));
    QCOMPARE(listed(PreAuthStatus::Settled), (QList<qint64>{e, c}));
    QCOMPARE(listed(PreAuthStatus::Voided), (QList<qint64>{e, d}));
    // The lower-case tag has to find the rows stored as A01.
    QCOMPARE(listed(PreAuthStatus::All, "a01"), (QList<qint64>{e, c, a}));
    QCOMPARE(listed(PreAuthStatus::All, "  "), (QList<qint64>{e, d, c, b, a}));
    QCOMPARE(listed(PreAuthStatus::All, "A01' OR ''='"), QList<qint64>{});
    // The conditions have to hold together: e is voided but on another card, c is on card 8002 but
    // not voided, which leaves d.
    QCOMPARE(listed(PreAuthStatus::Voided, {}, "8002"), (QList<qint64>{d}));
}

// Cards with a pause time in the range, by card number; an unpaused card
// is never listed.
void TestCardLists::pausedCards()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    cardvenue::addCardType(v.db(), "01", "金卡");
    cardvenue::addCardType(v.db(), "02", "钻石卡");
    // Inserted ahead of 8001, so that the expected order can come only from sorting by card
    // number.
    cardvenue::addCard(v.db(), "8003", "01", "0", "0", {{"PauseTime", "2024-02-01 09:00:00"}, {"PauseUser", "101"}});
    // Paused at the very last second of the default range, which has to count as inside; 8004
    // below falls one day before its start.
    cardvenue::addCard(v.db(), "8001", "02", "0", "0", {{"PauseTime", "2024-03-02 23:59:59"}});
    cardvenue::addCard(v.db(), "8002", "01", "0");
    cardvenue::addCard(v.db(), "8004", "01", "0", "0", {{"PauseTime", "1999-12-31 00:00:00"}});
    CardListFilter f = filter("", DefaultListRange(CardList::PausedCards, "2024-03-01 00:10:00"));
    QStringList cards;
    for (const db::Row& r : QueryCardList(v.db(), CardList::PausedCards, f)) cards << r.text("CardNo");
    QCOMPARE(cards, (QStringList{"8001", "8003"}));
    f.cardNo = "8003";
    QCOMPARE(QueryCardList(v.db(), CardList::PausedCards, f).size(), 1);
    QCOMPARE(CardTypeNames(v.db()).size(), 2);
    QCOMPARE(CardTypeNames(v.db()).first(), (QPair<QString, QString>{"01", "金卡"}));
}

// A cancelled exchange and its counter-row add nothing; a range without
// rows sums to 0; the sums follow the card filter.
void TestCardLists::exchangeSums()
{
    QFETCH(QString, engine);
    ListVenue v(engine);
    const auto exchange = [&](const QString& card, int n, const QString& time, const QVariant& cancel = {}) {
        // The ".5" is appended as text, so n = -1 gives -100.5, the exact opposite of the 100.5
        // for n = 1. Adding 0.5 as a number would give -99.5 and the pair would no longer cancel
        // out.
        v.byCard("Card_JFExchangeList", card, time,
                 {{"ExchangeNum", Money::fromInt(n).toDb()}, {"UseJiFen", Money::parse(QString::number(n * 100) + ".5").toDb()},
                  {"GainMoney", Money::fromInt(n * 50).toDb()}, {"GainGiftMoney", Money::fromInt(n * 10).toDb()},
                  {"CancelTime", cancel}});
    };
    // The cancelled exchange and its counter-row both carry the cancel time, and both lie inside
    // the range.
    exchange("8001", 1, "2024-03-01 09:00:00", "2024-03-01 10:00:00");
    exchange("8001", -1, "2024-03-01 10:00:00", "2024-03-01 10:00:00");
    exchange("8002", 2, "2024-03-01 11:00:00");
    exchange("8002", 9, "2024-02-29 11:00:00");

    // The sums are compared as text, so the form counts too: 200.5 without further zeros, and a
    // plain 0.
    const auto sums = [&](const CardListFilter& f) {
        const JFExchangeSums s = QueryJFExchangeSums(v.db(), f);
        return QStringList{s.exchangeNum.toString(), s.useJiFen.toString(), s.gainMoney.toString(),
                           s.gainGiftMoney.toString()};
    };
    // Only the exchange of 2 on card 8002 counts: 2 × 100 with .5 appended, 2 × 50 and 2 × 10. The
    // one of 9 falls on 29 February, before the range.
    QCOMPARE(sums(filter("")), (QStringList{"2", "200.5", "100", "20"}));
    QCOMPARE(sums(filter("8001")), (QStringList{"0", "0", "0", "0"}));
    // SQL's SUM over no rows yields NULL, which has to arrive here as 0.
    QCOMPARE(sums(filter("", {"2025-01-01 00:00:00", "2025-01-01 23:59:59"})), (QStringList{"0", "0", "0", "0"}));
}

// The statements need no widgets, so the test runs on a core application without a GUI.
QTEST_GUILESS_MAIN(TestCardLists)
#include "tst_cardlists.moc"
