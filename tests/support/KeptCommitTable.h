#pragma once

// An operation told "not known" as a cashier meets it, on PostgreSQL through
// the commit relay (CommitRelay.h): the COMMIT's answer (or the COMMIT
// itself) is lost and the server stays away until the cashier stops
// waiting. Each scenario then checks what the station does about the kept
// commit: settled and told by the connection's return alone, with no press;
// the same request again asked about (否 writes nothing, 是 writes it once);
// another request on the same subject written unasked; the same pressed
// while the server is still away refused with the earlier one named; the
// station closed and started again before the return, settling it at the
// next login. In each, the kept commit carries the operation's key, whose
// row is on the server exactly when the operation's rows are: the key was
// written in the operation's own transaction. Used by each operation's own
// table.
#include "AsACashier.h"
#include "CommitKeyRows.h"
#include "CommitRelay.h"
#include "ScriptedBoxes.h"
#include "StopWaiting.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/db/Database.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <functional>

namespace keptcommits {

// What the cashier was told of a request.
enum class Told {
    Done,    // it was written
    Failed,  // refused or failed, nothing written
    Unknown, // told "not known"
    Refused, // not run: a kept commit stood in its way, or the cashier said 否
};

inline const char* toldName(Told t)
{
    switch (t) {
    case Told::Done: return "done";
    case Told::Failed: return "failed";
    case Told::Unknown: return "not known";
    case Told::Refused: return "not run";
    }
    return "?";
}

// One operation that keeps its commit when told not known.
struct KeptOperation {
    QString kind;    // its CommitParticulars::kind
    QString subject; // what request 0 (and 1) is about, as kept
    // Runs request `n` as the cashier does: 0 the first, 1 the same again
    // (same subject, amount and kind), 2 another on the same subject.
    std::function<Told(int n)> run;
    // Queues the answers to the request's own questions, asked before it
    // writes (its confirmation, a number typed again, …).
    std::function<void(int n, ScriptedBoxes&)> asked = [](int, ScriptedBoxes&) {};
    // Queues the answers to the boxes it shows once done.
    std::function<void(int n, ScriptedBoxes&)> done = [](int, ScriptedBoxes&) {};
    // The boxes that tell "not known" (answered OK).
    int unknownBoxes = 1;
    // Rows that show a request done: each request done adds one.
    std::function<int()> written;
    // Slips offered once found in: the answer given to the offer (none: no offer).
    int slipOffers = 0;
    // Done once on its subject (a reversal, a cancel): once found in, the
    // same request is refused as spent, never asked about again.
    bool spent = false;
    // Another operation of the station on the same subject (the card
    // resumed, the top-up reversed), made as the cashier does, answering its
    // own boxes; for Scenario::ChangedMeanwhile.
    std::function<void(ScriptedBoxes&)> between;
};

enum class Scenario {
    SettledByReturn, // answer lost: told found in on the return, no press
    NotInByReturn,   // COMMIT lost: told not done on the return; the same then runs unasked
    SameAgain,       // the same request after the return: asked, 否 writes nothing, 是 writes once
                     // (refused as spent where the operation is done once)
    OtherRequest,    // another request on the same subject after the return: written, unasked
    StillAway,       // the same pressed while the server is away: refused, the earlier one named
    Restarted,       // closed and started again before the return: settled at the next login
    // After the return another operation on the subject went in: the same
    // request is a new one, written unasked (KeptOperation::between).
    ChangedMeanwhile,
};

inline const char* scenarioName(Scenario s)
{
    switch (s) {
    case Scenario::SettledByReturn: return "settled by the return";
    case Scenario::NotInByReturn: return "not in, told on the return";
    case Scenario::SameAgain: return "the same again";
    case Scenario::OtherRequest: return "another request";
    case Scenario::StillAway: return "pressed while away";
    case Scenario::Restarted: return "station started again";
    case Scenario::ChangedMeanwhile: return "the same after a change meanwhile";
    }
    return "?";
}

inline const QList<Scenario>& allScenarios()
{
    static const QList<Scenario> all = {Scenario::SettledByReturn, Scenario::NotInByReturn, Scenario::SameAgain,
                                        Scenario::OtherRequest,    Scenario::StillAway,     Scenario::Restarted};
    return all;
}

// Every scenario but another request on the same subject: for an operation
// done once on its subject (a reversal, a cancel), which has no other.
inline const QList<Scenario>& onceOnlyScenarios()
{
    static const QList<Scenario> once = {Scenario::SettledByReturn, Scenario::NotInByReturn, Scenario::SameAgain,
                                         Scenario::StillAway, Scenario::Restarted};
    return once;
}

// The columns of a table of rows "<operation>, <scenario>".
inline void addColumns()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scenario");
}
// Every operation in every scenario given.
inline void addRows(const QStringList& operations, const QList<Scenario>& scenarios = allScenarios())
{
    for (const QString& op : operations)
        for (Scenario s : scenarios)
            QTest::newRow(qPrintable(op + QStringLiteral(", ") + QLatin1String(scenarioName(s)))) << op << int(s);
}

#define KEPT_COMPARE_TOLD(actual, expected)                                                                            \
    do {                                                                                                               \
        const keptcommits::Told told_ = (actual);                                                                      \
        QVERIFY2(told_ == (expected), qPrintable(QStringLiteral("told %1, expected %2")                                \
                                                     .arg(keptcommits::toldName(told_),                               \
                                                          keptcommits::toldName(expected))));                         \
    } while (0)

// Whether the store at `path`, as another process reads it, keeps a commit
// of `kind` on `subject` not yet known.
inline bool storedOpen(const QString& path, const QString& kind, const QString& subject)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("kept")).toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("kind")).toString() == kind
            && o.value(QStringLiteral("subject")).toString().compare(subject, Qt::CaseInsensitive) == 0
            && o.value(QStringLiteral("state")).toString() == QLatin1String("open"))
            return true;
    }
    return false;
}

// The error log's rows about kept commits.
inline QStringList keptLogRows(db::Database& db)
{
    QStringList rows;
    for (const db::Row& r : db.query(QStringLiteral("SELECT TextData FROM Error_Log WHERE TextData LIKE ? ORDER BY ID"),
                                     {QStringLiteral("收银提交结果%")}))
        rows << r.text(QStringLiteral("TextData"));
    return rows;
}

// Runs `scenario` for `op`, whose routines run on the program's shared
// connection; the relay is between it and the server, `direct` names the
// server as the venue's fixture reaches it (for the station started
// again). `boxes` answers every box.
class KeptCommitRun {
public:
    KeptCommitRun(const KeptOperation& op, CommitRelay& relay, const db::ConnectionInfo& direct, ScriptedBoxes& boxes)
        : op_(op), relay_(relay), direct_(direct), boxes_(boxes)
    {
    }

    void run(Scenario s)
    {
        QVERIFY2(store_.isValid(), "no folder for the kept commits");
        KeptCommits::setStore(store_.filePath(QStringLiteral("kept.json")));
        KeptCommits::clear();
        const auto forget = qScopeGuard([] {
            KeptCommits::clear();
            KeptCommits::setStore({});
        });
        auto settler = std::make_unique<CommitSettler>(std::chrono::milliseconds(100));
        const int before = op_.written();
        // The window's own wait for a login try, as the cashier meets it.
        const StationsHold hold;

        // Told not known: the answer (or the COMMIT) lost, the server away
        // until the cashier stops waiting.
        relay_.arm(s == Scenario::NotInByReturn ? CommitRelay::Fault::CommitLost : CommitRelay::Fault::AnswerLost,
                   true);
        boxes_.clear();
        op_.asked(0, boxes_);
        for (int i = 0; i < op_.unknownBoxes; ++i) boxes_.answer(box::vbOK);
        // Kept on disk before the cashier reads the promise: a station
        // ended with the box open tells it at its next login.
        QStringList toldUnkept;
        boxes_.onShown([&](const box::Request& r) {
            if (r.text.contains(QStringLiteral("本机会自动查明"))
                && !storedOpen(store_.filePath(QStringLiteral("kept.json")), op_.kind, op_.subject))
                toldUnkept << r.text;
        });
        KEPT_COMPARE_TOLD(stoppingWaits([&] { return op_.run(0); }), Told::Unknown);
        boxes_.onShown({});
        QVERIFY2(toldUnkept.isEmpty(), qPrintable(QStringLiteral("told before it was kept: ") + toldUnkept.join(u'\n')));
        QVERIFY(storedOpen(store_.filePath(QStringLiteral("kept.json")), op_.kind, op_.subject));
        QCOMPARE(relay_.fired(), 1);
        VERIFY_BOXES(boxes_);
        QVERIFY2(KeptCommits::isOpen(op_.kind, op_.subject), qPrintable(op_.kind + " not kept for " + op_.subject));
        KeptCommit kept = KeptCommits::all().last();

        if (s == Scenario::StillAway) {
            // The same again while away: refused, the earlier one named.
            boxes_.clear();
            boxes_.answer(box::vbOK);
            KEPT_COMPARE_TOLD(stoppingWaits([&] { return op_.run(1); }), Told::Refused);
            VERIFY_BOXES(boxes_);
            QCOMPARE(boxes_.texts(), QStringList{KeptStillUnknownText(kept)});
            QVERIFY(KeptCommits::isOpen(op_.kind, op_.subject));
        }
        if (s == Scenario::Restarted) {
            // The station ends while the server is away and starts again
            // once it is back: what it kept is read from its file.
            settler.reset();
            db::closeAdoConn();
            KeptCommits::setStore({});
            relay_.comeBack();
            KeptCommits::setStore(store_.filePath(QStringLiteral("kept.json")));
            QVERIFY(KeptCommits::isOpen(op_.kind, op_.subject));
            // As the station started afresh holds it: its connection was
            // never lost.
            kept = KeptCommits::all().last();
            relay_.share(direct_);
            settler = std::make_unique<CommitSettler>(std::chrono::milliseconds(100));
            CommitSettler::settleSoon();
        } else {
            relay_.comeBack();
        }

        // Settled with no press: the connection's return, the settler's tick.
        boxes_.clear();
        const bool in = s != Scenario::NotInByReturn;
        // Only one that went in offers its slip.
        if (in)
            for (int i = 0; i < op_.slipOffers; ++i) boxes_.answer(box::vbNo);
        QTRY_VERIFY_WITH_TIMEOUT(!KeptCommits::isOpen(op_.kind, op_.subject), 60000);
        VERIFY_BOXES(boxes_);
        QCOMPARE(boxes_.texts().value(0), in ? KeptFoundInText(kept) : KeptNotInText(kept));
        // The connection's return is told where it came back in this run.
        QCOMPARE(boxes_.texts().value(0).startsWith(QStringLiteral("与数据库服务器的连接已经恢复。")),
                 s != Scenario::Restarted);
        QCOMPARE(boxes_.shown().value(0).kind, box::Request::Notice);
        QCOMPARE(op_.written(), before + (in ? 1 : 0));
        // Its key committed, or not, with its rows; kept with it, and read
        // back from the store by a station started again.
        QVERIFY2(commitkeys::isKey(kept.commit.key), qPrintable(op_.kind + " kept no key: \"" + kept.commit.key + '"'));
        QCOMPARE(commitkeyrows::has(db::AdoConn(), kept.commit.key), in);
        const QStringList log = keptLogRows(db::AdoConn());
        QVERIFY2(log.size() == 2 && log.at(0).contains(QStringLiteral("提交结果未知")) && log.at(0).contains(kept.till)
                     && log.at(0).contains(kept.particulars.subjectText)
                     && log.at(1).contains(in ? QStringLiteral("已经完成") : QStringLiteral("没有完成")),
                 qPrintable(log.join(u'\n')));

        switch (s) {
        case Scenario::SettledByReturn:
        case Scenario::StillAway:
            return;
        case Scenario::NotInByReturn:
            // Not done: the same request runs as any new one, unasked.
            runDone(1, before + 1);
            return;
        case Scenario::SameAgain:
        case Scenario::Restarted: {
            if (op_.spent) {
                // Refused, the earlier one named: nothing written.
                boxes_.clear();
                boxes_.answer(box::vbOK);
                KEPT_COMPARE_TOLD(op_.run(1), Told::Refused);
                VERIFY_BOXES(boxes_);
                QCOMPARE(boxes_.texts(), QStringList{KeptSpentText(kept)});
                QCOMPARE(op_.written(), before + 1);
                return;
            }
            // Asked first, 否 the default: nothing written.
            boxes_.clear();
            boxes_.answer(box::vbNo);
            KEPT_COMPARE_TOLD(op_.run(1), Told::Refused);
            VERIFY_BOXES(boxes_);
            QCOMPARE(boxes_.texts(), QStringList{KeptAgainQuestion(kept)});
            QCOMPARE(boxes_.shown().first().defaultButton(), 1);
            QCOMPARE(op_.written(), before + 1);
            // 是: written once more, as any request.
            boxes_.clear();
            boxes_.answer(box::vbYes);
            runDone(1, before + 2, false);
            QCOMPARE(boxes_.texts().value(0), KeptAgainQuestion(kept));
            return;
        }
        case Scenario::OtherRequest:
            runDone(2, before + 2);
            QVERIFY(!boxes_.texts().contains(KeptAgainQuestion(kept)));
            return;
        case Scenario::ChangedMeanwhile: {
            QVERIFY2(op_.between, "no operation to make in between");
            boxes_.clear();
            op_.between(boxes_);
            VERIFY_BOXES(boxes_);
            if (QTest::currentTestFailed()) return;
            runDone(1, op_.written() + 1);
            QVERIFY2(!boxes_.texts().contains(KeptAgainQuestion(kept)), qPrintable(boxes_.texts().join(u'\n')));
            return;
        }
        }
    }

private:
    template <typename Work>
    static Told stoppingWaits(Work&& work)
    {
        StopWaiting stop;
        CommitWaitDisplay* display = setCommitWaitDisplay(&stop);
        const auto restore = qScopeGuard([&] { setCommitWaitDisplay(display); });
        return work();
    }

    void runDone(int n, int writtenAfter, bool clearFirst = true)
    {
        if (clearFirst) boxes_.clear();
        op_.asked(n, boxes_);
        op_.done(n, boxes_);
        KEPT_COMPARE_TOLD(op_.run(n), Told::Done);
        VERIFY_BOXES(boxes_);
        QCOMPARE(op_.written(), writtenAfter);
    }

    const KeptOperation& op_;
    CommitRelay& relay_;
    db::ConnectionInfo direct_;
    ScriptedBoxes& boxes_;
    QTemporaryDir store_;
};

} // namespace keptcommits
