// Room-charge authorisations without their windows: the list's statement,
// cancel and choice for checkout, the editor's save with its checks, two
// workstations saving or cancelling at once, and a commit lost or told as
// not known.
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "PricedVenue.h"
#include "accounts/Authorisation.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "tst_authorisation_venue.h"

#include <QTest>
#include <thread>

using namespace accounts;
using namespace authvenue;

namespace {

struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share()) { addHotel(db()); }
    db::Database& db() { return t.db(); }
    QStringList rows(const QString& sql, const QVariantList& p = {}) { return TestDb::rowsOf(db(), sql, p); }
    TestDb t;
    UpgradedVenue v;
};

BindTag tag(const QString& code, const QVariant& orderMoney = {}, bool cancelled = false)
{
    BindTag t;
    t.handCode = code;
    t.orderMoney = orderMoney;
    t.cancelled = cancelled;
    return t;
}

BindDraft draft(qint64 account, const QStringList& tags, const QString& credit = QStringLiteral("500"))
{
    BindDraft d;
    d.accountId = account;
    d.creditText = credit;
    for (const QString& t : tags) d.tags << tag(t);
    return d;
}

// The draft of an existing authorisation as the editor opens it.
BindDraft opened(db::Database& db, qint64 id)
{
    const Authorisation a = LoadAuthorisation(db, id);
    BindDraft d;
    d.id = id;
    d.accountId = a.accountId;
    d.creditText = a.creditMoney;
    d.remark = a.remark;
    d.loadedModiTime = a.modiTime;
    d.tags = a.tags;
    return d;
}

const QString Now = QStringLiteral("2024-03-15 12:00:00");

} // namespace

class TestAuthorisation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listFilters_data() { ENGINE_DATA(); }
    void listFilters();
    void cancelAndChoice_data() { ENGINE_DATA(); }
    void cancelAndChoice();
    void newAuthorisation_data();
    void newAuthorisation();
    void editAuthorisation_data() { ENGINE_DATA(); }
    void editAuthorisation();
    void saveRefusals_data();
    void saveRefusals();
    void sameAccountOrTagFromTwoStations_data();
    void sameAccountOrTagFromTwoStations();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

// What the list finds for each filter; typed texts, quotes and LIKE's own
// marks included, are found as typed.
void TestAuthorisation::listFilters()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 a8 = addBinding(v.db(), 5, {"8"}, 0, "2024-03-14 00:00:00");
    const qint64 a18 = addBinding(v.db(), 6, {"18", "A01"}, 0, "2024-03-16 23:59:59", "901");
    const qint64 a80 = addBinding(v.db(), 7, {"80"}, 1, "2024-03-17 00:00:00");
    const qint64 quoted = addBinding(v.db(), 5, {"O'1"}, 99, "2024-03-15 09:00:00");
    const qint64 percent = addBinding(v.db(), 5, {"5%"}, 99, "2024-03-15 09:30:00");
    addBinding(v.db(), 99, {"9"});                        // its account is gone
    addBinding(v.db(), 7, {"77"}, 0, Now, Cashier, 2);    // another program's

    const auto ids = [&](const BindListFilter& f) {
        QList<qint64> out;
        for (const db::Row& r : QueryBindList(v.db(), f)) out << r.toInt("ID");
        return out;
    };
    BindListFilter f; // as the window opens: valid ones, whatever their date
    QCOMPARE(ids(f), (QList<qint64>{a8, a18}));
    const db::RecordSet rs = QueryBindList(v.db(), f);
    QCOMPARE(rs.first().text("HM_HouseCode"), QStringLiteral("8201"));
    QCOMPARE(rs.first().text("HM_GuestName"), QStringLiteral("张先生"));
    QCOMPARE(rs.first().money("HM_Balance"), Money::parse("-250.5"));

    f.byTime = true;   // 登记时间 ticked: every state by default
    f.state = -1;
    f.from = "2024-03-14 00:00:00";
    f.to = "2024-03-16 23:59:59";
    QCOMPARE(ids(f), (QList<qint64>{a8, quoted, percent, a18}));
    f.state = AuthorisationCancelled;
    QCOMPARE(ids(f), (QList<qint64>{quoted, percent}));
    f.state = AuthorisationSettled;
    f.to = "2024-03-17 00:00:00";
    QCOMPARE(ids(f), QList<qint64>{a80});
    f.state = -1;
    f.userCode = "901";
    QCOMPARE(ids(f), QList<qint64>{a18});
    f.userCode.clear();
    f.handText = "8";
    QCOMPARE(ids(f), (QList<qint64>{a8, a18, a80}));
    f.handText = "a0";  // tags compare ignoring case
    QCOMPARE(ids(f), QList<qint64>{a18});
    f.handText = "O'1";
    QCOMPARE(ids(f), QList<qint64>{quoted});
    f.handText = "'";
    QCOMPARE(ids(f), QList<qint64>{quoted});
    f.handText = "%";
    QCOMPARE(ids(f), QList<qint64>{percent});
    f.handText = "_";
    QCOMPARE(ids(f), QList<qint64>{});
}

// Cancel and choice for checkout: refused on a row no longer valid (as
// listed, or changed since), the question answered No changes nothing.
void TestAuthorisation::cancelAndChoice()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    const qint64 settled = addBinding(v.db(), 5, {"A01"}, 1);
    const qint64 valid = addBinding(v.db(), 6, {"A02", "A03"});
    v.db().exec("UPDATE HM_OtherSoftGZ_QVR SET State = 99, CancelTime = '2024-03-15 10:30:00', CancelUser = '901' "
                "WHERE HandCode = 'A03'");

    for (const int s : {1, 99}) {
        const QString text = QStringLiteral("该授权已") + (s == 1 ? "结帐" : "作废") + "，不可以操作";
        boxes.answer(box::vbOK).answer(box::vbOK);
        QVERIFY(!CancelAuthorisation(v.db(), settled, s, Cashier));
        QCOMPARE(ChooseForCheckout(v.db(), settled, s), 0);
        QCOMPARE(boxes.texts(), (QStringList{text, text}));
        boxes.clear();
    }
    // Listed as valid, settled since.
    boxes.answer(box::vbYes).answer(box::vbOK).answer(box::vbYes).answer(box::vbOK);
    QVERIFY(!CancelAuthorisation(v.db(), settled, 0, Cashier));
    QCOMPARE(ChooseForCheckout(v.db(), settled, 0), 0);
    QCOMPARE(boxes.texts(), (QStringList{"是否要作废该授权?", AuthorisationGoneText, "是否要确认对该授权结帐？",
                                         AuthorisationGoneText}));
    boxes.clear();

    boxes.answer(box::vbNo).answer(box::vbNo);
    QVERIFY(!CancelAuthorisation(v.db(), valid, 0, Cashier));
    QCOMPARE(ChooseForCheckout(v.db(), valid, 0), 0);
    boxes.answer(box::vbYes);
    QCOMPARE(ChooseForCheckout(v.db(), valid, 0), 6);
    QCOMPARE(v.rows("SELECT State FROM HM_OtherSoftGZ WHERE ID = ?", {valid}), QStringList{"0"});

    boxes.answer(box::vbYes).answer(box::vbOK);
    QVERIFY(CancelAuthorisation(v.db(), valid, 0, "901"));
    QCOMPARE(boxes.last().text, QStringLiteral("已成功作废该记录！"));
    QCOMPARE(boxes.last().title, AuthorisationCaption);
    QCOMPARE(v.rows("SELECT State, CancelUser, CASE WHEN CancelTime IS NULL THEN 0 ELSE 1 END FROM HM_OtherSoftGZ"
                    " WHERE ID = ?",
                    {valid}),
             QStringList{"99|901|1"});
    // Every tag row goes, the one removed earlier keeps its stamp.
    QCOMPARE(v.rows("SELECT HandCode, State, CancelUser FROM HM_OtherSoftGZ_QVR WHERE SourceID = ? ORDER BY HandCode",
                    {valid}),
             (QStringList{"A02|99|null", "A03|99|901"}));
    VERIFY_BOXES(boxes);

    // Its tags and account can be authorised again.
    QVERIFY(WriteAuthorisation(v.db(), draft(6, {"A02", "A03"}), Cashier, Now) > valid);
}

void TestAuthorisation::newAuthorisation_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("credit");
    QTest::addColumn<QString>("stored");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "amount") << "1234.56" << "1234.56";
        TestDb::newRow(e, "not a number") << "abc" << "0";
        TestDb::newRow(e, "blank, then a unit") << " 12.5元" << "12.5";
    }
}

// A new authorisation: its row and tag rows as saved, its ID the one its
// insert got (rows with higher IDs exist beside it), the amount as money.
void TestAuthorisation::newAuthorisation()
{
    QFETCH(QString, engine);
    QFETCH(QString, credit);
    QFETCH(QString, stored);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.db().exec("INSERT INTO HM_OtherSoftGZ (ID, HM_ACID, State) VALUES (40, 7, 99)");
    v.db().exec("INSERT INTO HM_OtherSoftGZ_QVR (ID, SourceID, HandCode, State) VALUES (40, 40, 'A09', 99)");

    BindDraft d = draft(5, {"12", "3", "105", "A04"}, credit);
    d.tags[0].orderMoney = "35.5";
    d.tags[1].orderMoney = "0";
    d.tags[3].orderMoney = "10";
    d.remark = "  常客  ";
    boxes.answer(box::vbYes).answer(box::vbOK);
    const BindSaveResult r = SaveAuthorisation(v.db(), d, Cashier, [] { return Now; });
    QCOMPARE(r.outcome, BindSaveResult::Saved);
    QCOMPARE(boxes.texts(), (QStringList{"是否要保存当前的更改？", "保存操作完成！"}));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT ID FROM HM_OtherSoftGZ WHERE HM_ACID = 5"), QStringList{QString::number(r.id)});
    QCOMPARE(v.rows("SELECT HM_BillID, SoftwareType, State, CreditMoney, OrderMoney, GuestList, UserCode, ModiTime,"
                    " RecvBillID, Remark FROM HM_OtherSoftGZ WHERE ID = ?",
                    {r.id}),
             QStringList{"0|1|0|" + stored + "|45.5|105/12/3/A04|101|2024-03-15 12:00:00|0|常客"});
    QCOMPARE(v.rows("SELECT HM_AcID, SourceID, State, HandCode, OrderMoney, UserCode, ModiTime, RecvBillID"
                    " FROM HM_OtherSoftGZ_QVR WHERE ID <> 40 ORDER BY ID"),
             (QStringList{QStringLiteral("5|%1|0|105|null|101|2024-03-15 12:00:00|0").arg(r.id),
                          QStringLiteral("5|%1|0|12|null|101|2024-03-15 12:00:00|0").arg(r.id),
                          QStringLiteral("5|%1|0|3|null|101|2024-03-15 12:00:00|0").arg(r.id),
                          QStringLiteral("5|%1|0|A04|null|101|2024-03-15 12:00:00|0").arg(r.id)}));
    QCOMPARE(LoadAuthorisation(v.db(), r.id).creditMoney, stored);
}

// An existing authorisation edited: a tag removed (stamped with the save's
// time), one added, one removed earlier added again as a new row; the amount
// of a removed tag no longer counts.
void TestAuthorisation::editAuthorisation()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const qint64 id = addBinding(v.db(), 5, {"A01", "A02", "A03"});
    v.db().exec("UPDATE HM_OtherSoftGZ_QVR SET OrderMoney = 20 WHERE HandCode = 'A01'");
    v.db().exec("UPDATE HM_OtherSoftGZ_QVR SET OrderMoney = 7.25 WHERE HandCode = 'A02'");
    v.db().exec("UPDATE HM_OtherSoftGZ_QVR SET State = 99, CancelUser = '901', CancelTime = '2024-03-15 11:00:00'"
                " WHERE HandCode = 'A03'");

    BindDraft d = opened(v.db(), id);
    QCOMPARE(d.tags.size(), 3);
    QCOMPARE(d.tags.last().handCode, QStringLiteral("A03"));   // removed ones after the bound
    QVERIFY(d.tags.last().cancelled);
    RemoveTag(d.tags, 0, "901", "2024-03-15 11:59:00");         // A01
    QCOMPARE(AddTagRefusal(d.tags, "a02"), QStringLiteral("不能重复加入相同号码的消费牌"));
    QCOMPARE(AddTagRefusal(d.tags, "A\"1"), QStringLiteral("不能包括有引号"));
    QCOMPARE(AddTagRefusal(d.tags, "A03"), QString());
    d.tags << tag("A03") << tag("A05");
    RemoveTag(d.tags, 4, "901", Now);                           // A05 added here: gone without trace
    QCOMPARE(d.tags.size(), 4);
    d.creditText = "800";
    QCOMPARE(WriteAuthorisation(v.db(), d, Cashier, Now), id);

    QCOMPARE(v.rows("SELECT CreditMoney, OrderMoney, GuestList, ModiTime FROM HM_OtherSoftGZ"),
             QStringList{"800|7.25|A02/A03|2024-03-15 12:00:00"});
    QCOMPARE(v.rows("SELECT HandCode, State, CancelUser, CancelTime FROM HM_OtherSoftGZ_QVR ORDER BY ID"),
             (QStringList{"A01|99|101|2024-03-15 12:00:00", "A02|0|null|null", "A03|99|901|2024-03-15 11:00:00",
                          "A03|0|null|null"}));

    // Opened again, the editor's copy from before is stale: refused.
    QVERIFY_THROWS_EXCEPTION(AuthorisationRefused, WriteAuthorisation(v.db(), d, Cashier, "2024-03-15 12:05:00"));
    QCOMPARE(SaveConflict(v.db(), d), AuthorisationLockedText);
}

void TestAuthorisation::saveRefusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no account") << "no account" << "请选择酒店客人";
        TestDb::newRow(e, "no tag") << "no tag" << "当前没有选择任何消费牌，不允许保存！";
        TestDb::newRow(e, "blank amount") << "blank amount" << "授权额不允许为空！";
        TestDb::newRow(e, "every tag removed") << "every tag removed" << "当前没有有效的消费牌，不允许保存！";
        TestDb::newRow(e, "tag bound elsewhere") << "tag bound elsewhere"
                                                 << "消费牌 a02 已经被绑定于其它的酒店客单，不允许重复登记！";
        TestDb::newRow(e, "account authorised") << "account authorised" << AccountAuthorisedText;
        TestDb::newRow(e, "edited one gone") << "edited one gone" << AuthorisationMissingText;
        TestDb::newRow(e, "edited one settled") << "edited one settled" << AuthorisationLockedText;
        TestDb::newRow(e, "edited one cancelled") << "edited one cancelled" << AuthorisationLockedText;
    }
}

// Each refusal of the save, with its message and nothing written.
void TestAuthorisation::saveRefusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    Venue v(engine);
    ScriptedBoxes boxes;
    const qint64 other = addBinding(v.db(), 6, {"A02"});
    const qint64 edited = addBinding(v.db(), 7, {"A03"});
    BindDraft d = draft(5, {"A01"});
    const bool asked = !(kind == "no account" || kind == "no tag" || kind == "blank amount" || kind == "every tag removed");
    if (kind == "no account") d.accountId = 0;
    if (kind == "no tag") d.tags.clear();
    if (kind == "blank amount") d.creditText = "  ";
    if (kind == "every tag removed") d.tags[0].cancelled = true;
    if (kind == "tag bound elsewhere") d.tags << tag("a02");
    if (kind == "account authorised") d.accountId = 6;
    if (kind.startsWith("edited")) {
        d = opened(v.db(), edited);
        d.tags << tag("A01");
        if (kind == "edited one gone") v.db().exec("DELETE FROM HM_OtherSoftGZ WHERE ID = ?", {edited});
        if (kind == "edited one settled") v.db().exec("UPDATE HM_OtherSoftGZ SET State = 1 WHERE ID = ?", {edited});
        if (kind == "edited one cancelled") WriteCancel(v.db(), edited, "901");
    }
    const QStringList before = v.rows("SELECT * FROM HM_OtherSoftGZ ORDER BY ID")
                               + v.rows("SELECT * FROM HM_OtherSoftGZ_QVR ORDER BY ID");
    if (asked) boxes.answer(box::vbYes);
    boxes.answer(box::vbOK);
    QCOMPARE(SaveAuthorisation(v.db(), d, Cashier, [] { return Now; }).outcome, BindSaveResult::Refused);
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(boxes.last().title, AuthorisationCaption);
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT * FROM HM_OtherSoftGZ ORDER BY ID") + v.rows("SELECT * FROM HM_OtherSoftGZ_QVR ORDER BY ID"),
             before);
    // The same refusal inside the write's own transaction, for a check
    // passed before it.
    if (asked) {
        QVERIFY_THROWS_EXCEPTION(AuthorisationRefused, WriteAuthorisation(v.db(), d, Cashier, Now));
        QCOMPARE(v.rows("SELECT * FROM HM_OtherSoftGZ ORDER BY ID")
                     + v.rows("SELECT * FROM HM_OtherSoftGZ_QVR ORDER BY ID"),
                 before);
    }
    Q_UNUSED(other);
}

void TestAuthorisation::sameAccountOrTagFromTwoStations_data()
{
    QTest::addColumn<bool>("sameAccount");
    QTest::newRow("one account") << true;
    QTest::newRow("one tag, two accounts") << false;
}

// Two workstations save at the same moment, both past the checks before
// the transaction: the second waits for the first, then is refused by its
// message; only the first's rows stand.
void TestAuthorisation::sameAccountOrTagFromTwoStations()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    QFETCH(bool, sameAccount);
    Venue v(QStringLiteral("pg"));
    auto first = v.t.openAnother();
    first->begin();
    const qint64 won = WriteAuthorisation(*first, draft(5, {"A01"}), Cashier, Now);
    QString refused;
    std::thread second([&] {
        auto conn = v.t.openAnother();
        try {
            WriteAuthorisation(*conn, sameAccount ? draft(5, {"A02"}) : draft(6, {"A02", "A01"}), "901", Now);
        } catch (const AuthorisationRefused& e) {
            refused = e.message();
        } catch (const std::exception& e) {
            refused = QString::fromUtf8(e.what());
        }
    });
    QTest::qWait(500);
    first->commit();
    second.join();
    QCOMPARE(refused, sameAccount ? AccountAuthorisedText : TagBoundElsewhereText("A01"));
    QCOMPARE(v.rows("SELECT ID, HM_ACID, UserCode FROM HM_OtherSoftGZ"), QStringList{QStringLiteral("%1|5|101").arg(won)});
    QCOMPARE(v.rows("SELECT HandCode, SourceID FROM HM_OtherSoftGZ_QVR"), QStringList{QStringLiteral("A01|%1").arg(won)});
}

// The COMMIT of a save (a new authorisation, an edited one) or of a cancel
// goes unanswered: its answer lost, the work is found and told done; the
// COMMIT lost, it is not done and told so, the rows as they were. An edit in
// the same second as the save it edits is stamped a second later: the
// earlier save, by the same cashier, is never taken for it.
// PostgreSQL only: a SQLite file has no network to lose an answer on.
void TestAuthorisation::unansweredCommit_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("fault");
    using F = CommitRelay::Fault;
    for (const char* op : {"new", "edit", "edit in the second of the last save", "cancel"}) {
        QTest::addRow("%s, answer lost: done", op) << QString::fromLatin1(op) << int(F::AnswerLost);
        QTest::addRow("%s, commit lost: not done", op) << QString::fromLatin1(op) << int(F::CommitLost);
    }
}

void TestAuthorisation::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, operation);
    QFETCH(int, fault);
    const bool in = fault == int(CommitRelay::Fault::AnswerLost);
    const bool edit = operation.startsWith(u"edit");
    const bool sameSecond = operation.endsWith(u"last save");
    CommitRelay relay(CommitRelay::testServer());
    Venue v(QStringLiteral("pg"));
    const qint64 id = operation == u"new"
                        ? 0
                        : addBinding(v.db(), 5, {"A01", "A02"}, 0, sameSecond ? Now : QStringLiteral("2024-03-15 10:00:00"));
    const QString all = QStringLiteral("SELECT ID, HM_ACID, State, CreditMoney, GuestList, UserCode, ModiTime, CancelUser "
                                       "FROM HM_OtherSoftGZ ORDER BY ID");
    const QString tags = QStringLiteral("SELECT SourceID, State, HandCode FROM HM_OtherSoftGZ_QVR ORDER BY ID");
    const QStringList before = v.rows(all) + v.rows(tags);
    BindDraft d = operation == u"new" ? draft(5, {"A07"}) : opened(v.db(), id);
    if (edit) {
        d.creditText = "800";
        d.tags << tag("A07");
    }
    db::Database& till = relay.share(v.t.info());

    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    relay.arm(CommitRelay::Fault(fault));
    bool done = false;
    if (operation == u"cancel") {
        done = CancelAuthorisation(till, id, 0, Cashier);
    } else {
        const BindSaveResult r = SaveAuthorisation(till, d, Cashier, [] { return Now; });
        done = r.outcome == BindSaveResult::Saved;
        if (done) QCOMPARE(v.rows("SELECT ID FROM HM_OtherSoftGZ WHERE State = 0"), QStringList{QString::number(r.id)});
    }
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);
    QCOMPARE(done, in);
    const QString lost = FailureWords(db::DbError::engineFailure({}, {}, {}, true));
    if (!in) {
        QCOMPARE(boxes.texts().last(), (operation == u"cancel" ? QStringLiteral("系统出错，未能完成作废操作。原因：\n")
                                                                : QStringLiteral("保存时发生错误，原因：\n")) + lost);
        QCOMPARE(v.rows(all) + v.rows(tags), before);
        return;
    }
    QCOMPARE(boxes.texts().last(), operation == u"cancel" ? QStringLiteral("已成功作废该记录！") : QStringLiteral("保存操作完成！"));
    if (operation == u"cancel") {
        QCOMPARE(v.rows("SELECT State, CancelUser FROM HM_OtherSoftGZ"), QStringList{"99|101"});
        QCOMPARE(v.rows("SELECT DISTINCT State FROM HM_OtherSoftGZ_QVR"), QStringList{"99"});
    } else {
        const QString stamp = sameSecond ? QStringLiteral("2024-03-15 12:00:01") : Now;
        QCOMPARE(v.rows("SELECT CreditMoney, GuestList, ModiTime FROM HM_OtherSoftGZ"),
                 QStringList{(edit ? "800|A01/A02/A07|" : "500|A07|") + stamp});
    }
}

namespace {

// A save or a cancel told as not known, as KeptCommitTable.h runs it: a new
// authorisation of account 5 with tag A07 (another: with a credit of 800),
// an edit of account 5's authorisation raising its credit to 800 and adding
// A07 (another: to 900), and its cancel. Before each press what an earlier
// one did is undone, as another till would leave it, so that the same
// request can be written once more: the account's new authorisation is
// cancelled, the edit's tag removed and its stamp put back, the cancelled
// authorisation made valid again (each undone cancel counted in its remark).
keptcommits::KeptOperation keptOperationNamed(const QString& name, db::Database& db)
{
    using keptcommits::Told;
    keptcommits::KeptOperation op;
    const auto saved = [](const BindSaveResult& r) {
        switch (r.outcome) {
        case BindSaveResult::Saved: return Told::Done;
        case BindSaveResult::Unknown: return Told::Unknown;
        case BindSaveResult::Failed: return Told::Failed;
        default: return Told::Refused;
        }
    };
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); };
    op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
    if (name == "new") {
        op.kind = AuthorisationSaveRequest(draft(5, {"A07"})).kind;
        op.subject = QStringLiteral("5");
        op.written = [] { return db::AdoConn().scalar("SELECT COUNT(*) FROM HM_OtherSoftGZ WHERE HM_ACID = 5").toInt(); };
        op.run = [saved](int n) {
            db::Database& till = db::AdoConn();
            // Not while the server is away.
            till.tryExec("UPDATE HM_OtherSoftGZ SET State = 99 WHERE HM_ACID = 5 AND State = 0");
            till.tryExec("UPDATE HM_OtherSoftGZ_QVR SET State = 99 WHERE HM_AcID = 5 AND State = 0");
            return saved(SaveAuthorisation(till, draft(5, {"A07"}, n == 2 ? "800" : "500"), Cashier, [] { return Now; }));
        };
        return op;
    }
    if (name == "edit") {
        const qint64 id = addBinding(db, 5, {"A01", "A02"});
        const BindDraft loaded = opened(db, id);
        op.kind = AuthorisationSaveRequest(loaded).kind;
        op.subject = QString::number(id);
        op.written = [] {
            return db::AdoConn().scalar("SELECT COUNT(*) FROM HM_OtherSoftGZ_QVR WHERE HandCode = 'A07'").toInt();
        };
        op.run = [saved, loaded](int n) {
            db::Database& till = db::AdoConn();
            till.tryExec("UPDATE HM_OtherSoftGZ SET ModiTime = ? WHERE ID = ?", {loaded.loadedModiTime, loaded.id});
            till.tryExec("UPDATE HM_OtherSoftGZ_QVR SET State = 99 WHERE HandCode = 'A07' AND State = 0");
            BindDraft d = loaded;
            d.creditText = n == 2 ? "900" : "800";
            d.tags << tag("A07");
            return saved(SaveAuthorisation(till, d, Cashier, [] { return Now; }));
        };
        return op;
    }
    if (name == "cancel") {
        const qint64 id = addBinding(db, 5, {"A01"});
        op.kind = AuthorisationCancelRequest(id).kind;
        op.subject = QString::number(id);
        op.written = [id] {
            return db::AdoConn()
                .scalar("SELECT LENGTH(Remark) + CASE WHEN State = 99 THEN 1 ELSE 0 END FROM HM_OtherSoftGZ WHERE ID = ?", {id})
                .toInt();
        };
        op.run = [id, kind = op.kind](int) {
            db::Database& till = db::AdoConn();
            till.tryExec("UPDATE HM_OtherSoftGZ SET State = 0, CancelUser = NULL, CancelTime = NULL, Remark = Remark || 'x' "
                         "WHERE ID = ? AND State = 99",
                         {id});
            till.tryExec("UPDATE HM_OtherSoftGZ_QVR SET State = 0 WHERE SourceID = ?", {id});
            // A cancel tells its outcome in its boxes: not known, when it
            // was kept by this press.
            const bool kept = KeptCommits::isOpen(kind, QString::number(id));
            if (CancelAuthorisation(till, id, 0, Cashier)) return Told::Done;
            return !kept && KeptCommits::isOpen(kind, QString::number(id)) ? Told::Unknown : Told::Refused;
        };
        op.spent = true;
        return op;
    }
    qFatal("no kept operation %s", qPrintable(name));
}

} // namespace

void TestAuthorisation::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    addRows({"new", "edit"});
    // An authorisation is cancelled once: there is no other request on it.
    addRows({"cancel"}, onceOnlyScenarios());
}

void TestAuthorisation::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    CommitRelay relay(CommitRelay::testServer());
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    const keptcommits::KeptOperation op = keptOperationNamed(name, v.db());
    relay.share(v.t.info());
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

QTEST_MAIN(TestAuthorisation)
#include "tst_authorisation.moc"
