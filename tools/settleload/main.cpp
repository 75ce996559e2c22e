// settle-load: workstations settling the same working bills at once on a
// shared server, and the books checked afterwards.
//
//   settle-load --pg CONNINFO --scratch [--workstations 8] [--bills 1000]
//       makes a throw-away database on the server, prepares the bills, runs
//       the workstations, prints the figures and the faults (exit 1 on any)
//   settle-load --sqlite FILE | --pg CONNINFO --settle-open [--hold-at-write K]
//       settles the open bills of a prepared venue one after another, as one
//       workstation; with --hold-at-write it stops for good at its K-th write
//       (inside a settlement) after saying so on stdout, to be killed there
#include "SettleLoad.h"

#include "loadkit/LoadKit.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "venue/VenueDb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QThread>
#include <cstdio>

namespace {

QTextStream& out()
{
    // One stream for the whole process, built on first use. It keeps a buffer of its own apart
    // from printf's, so what is written here shows up only once flushed; both callers end with
    // Qt::endl.
    static QTextStream s(stdout);
    return s;
}

// The return value becomes the exit code: 2 means the run could not be done, which keeps it apart
// from 1, the code main gives when the load ran and found faults.
int fail(const QString& message)
{
    QTextStream(stderr) << "settle-load: " << message << Qt::endl;
    return 2;
}

// Settles every open bill; with `holdAt` > 0 stops at that write for good.
int settleOpen(const db::ConnectionInfo& info, const QString& workstation, int holdAt)
{
    loadkit::QuietBoxes quiet;
    auto d = db::Database::open(info);
    // Counted across all bills of the run, not per bill, so a large K falls in a later settlement.
    // The observer holds this and holdAt by reference, so it must not be called once this function
    // has returned.
    int writes = 0;
    if (holdAt > 0)
        d->setStatementObserver([&](const QString& sql, const QVariantList&) {
            // The three verbs are six letters each, so the first six characters after leading
            // blanks decide. Reads and transaction statements are not counted.
            const QString s = sql.trimmed().left(6).toUpper();
            if (s != QLatin1String("INSERT") && s != QLatin1String("UPDATE") && s != QLatin1String("DELETE")) return;
            // With K = 3 the first two writes return here; the third raises the count to 3, which
            // is no longer below K, and goes on to the hold.
            if (++writes < holdAt) return;
            std::printf("held at %d: %s\n", writes, qPrintable(sql.left(60)));
            // On a pipe stdout is buffered in full, and this process never gets to a normal exit
            // that would flush it. Without the flush whoever waits for the line would not see it.
            std::fflush(stdout);
            // Never returns, so the settlement that issued this write cannot go on to its next
            // step or its commit. The loop is needed because sleep comes back after a minute.
            for (;;) QThread::sleep(60);
        });
    // Printed once the observer is in place and before the first bill is looked up, and flushed at
    // once, so a waiting process can tell start-up from settling.
    std::printf("settling\n");
    std::fflush(stdout);
    int settled = 0;
    // The list is fetched once, before the first settlement. Of two bills naming the same voucher
    // both are in it; when the first takes the voucher, the second is still tried and ends up on
    // stderr with its reason.
    for (int bill : settleload::openBills(*d)) {
        QString reason;
        if (settleload::settleOne(*d, bill, workstation, &reason)) ++settled;
        else QTextStream(stderr) << "bill " << bill << ": " << reason << Qt::endl;
    }
    out() << "settled " << settled << Qt::endl;
    // Bills that did not settle leave the exit code at 0; they show in the count and on stderr.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("settle-load"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Settles working bills at many workstations at once on a PostgreSQL server and checks the books:\n"
        "  settle-load --pg CONNINFO --scratch [--workstations N] [--bills M] [--lines L] [--attempts A] [--never-reuse]\n"
        "Settles the open bills of a prepared venue as one workstation:\n"
        "  settle-load --sqlite FILE | --pg CONNINFO --settle-open [--workstation NAME] [--hold-at-write K]"));
    p.addHelpOption();
    const QCommandLineOption sqliteOpt(QStringLiteral("sqlite"),
                                       QStringLiteral("With --settle-open: the prepared venue's SQLite file (the load "
                                                      "itself runs on a server only)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"), QStringLiteral("PostgreSQL connection (libpq conninfo)."),
                                   QStringLiteral("CONNINFO"));
    const QCommandLineOption scratchOpt(QStringLiteral("scratch"),
                                       QStringLiteral("Make a throw-away database on the server, prepare it and drop it after."));
    const QCommandLineOption wsOpt(QStringLiteral("workstations"), QStringLiteral("Workstations (default 8)."),
                                   QStringLiteral("N"), QStringLiteral("8"));
    const QCommandLineOption billsOpt(QStringLiteral("bills"), QStringLiteral("Working bills (default 1000)."),
                                      QStringLiteral("M"), QStringLiteral("1000"));
    const QCommandLineOption linesOpt(QStringLiteral("lines"), QStringLiteral("Lines per bill (default 3)."),
                                      QStringLiteral("L"), QStringLiteral("3"));
    const QCommandLineOption triesOpt(QStringLiteral("attempts"), QStringLiteral("Workstations that try each bill (default 2)."),
                                      QStringLiteral("A"), QStringLiteral("2"));
    const QCommandLineOption neverOpt(QStringLiteral("never-reuse"), QStringLiteral("Bill codes never reused (结帐单流水号模式 1)."));
    const QCommandLineOption openOpt(QStringLiteral("settle-open"), QStringLiteral("Settle the open bills of a prepared venue."));
    const QCommandLineOption wsNameOpt(QStringLiteral("workstation"), QStringLiteral("Workstation name with --settle-open."),
                                       QStringLiteral("NAME"), QStringLiteral("KILL-1"));
    const QCommandLineOption holdOpt(QStringLiteral("hold-at-write"),
                                     QStringLiteral("With --settle-open: stop for good at the K-th write."), QStringLiteral("K"),
                                     QStringLiteral("0"));
    p.addOptions({sqliteOpt, pgOpt, scratchOpt, wsOpt, billsOpt, linesOpt, triesOpt, neverOpt, openOpt, wsNameOpt, holdOpt});
    // Handles --help and unknown options by ending the process itself, so the lines below see only
    // options that parsed.
    p.process(app);
    // Equal means both or neither was given; exactly one passes.
    if (p.isSet(sqliteOpt) == p.isSet(pgOpt)) return fail(QStringLiteral("give one of --sqlite FILE or --pg CONNINFO"));
    const db::ConnectionInfo info = p.isSet(sqliteOpt) ? db::ConnectionInfo::sqlite(p.value(sqliteOpt))
                                                 : db::ConnectionInfo::fromConninfo(p.value(pgOpt)).withPasswordFound();
    try {
        // Tested before --scratch, which has no effect beside --settle-open. A hold value that is
        // not a number turns into 0, and that means no hold.
        if (p.isSet(openOpt)) return settleOpen(info, p.value(wsNameOpt), p.value(holdOpt).toInt());
        // Past the check above, a missing --pg means that --sqlite was given.
        if (!p.isSet(pgOpt) || !p.isSet(scratchOpt))
            return fail(QStringLiteral("the load runs on a throw-away database on a server: --pg CONNINFO --scratch "
                                       "(--sqlite FILE serves --settle-open only)"));

        // Has to outlive everything that connects to the database, so it is declared ahead of the
        // preparation and the load. On an exception it is destroyed before the handlers below run.
        const loadkit::ScratchDatabase scratch(info, QStringLiteral("settle_load_"));
        settleload::VenueOptions v;
        v.bills = p.value(billsOpt).toInt();
        v.linesPerBill = p.value(linesOpt).toInt();
        v.neverReuseCodes = p.isSet(neverOpt);
        {
            // The preparation works on the process-wide connection, which is closed before the
            // workstations open theirs. The braces end the reference together with the connection
            // it refers to.
            db::Database& d = db::setAdoConn(db::Database::open(scratch.info()));
            settleload::prepareVenue(d, v);
            db::closeAdoConn();
        }
        settleload::LoadOptions o;
        o.workstations = p.value(wsOpt).toInt();
        o.attemptsPerBill = p.value(triesOpt).toInt();
        // Takes the scratch database's connection data, not `info`, which still names the database
        // given on the command line.
        const settleload::LoadReport r = settleload::runLoad(scratch.info(), o);
        out() << o.workstations << " workstations, " << v.bills << " bills of " << v.linesPerBill << " lines, "
              << (v.neverReuseCodes ? "codes never reused" : "default numbering") << ": " << describe(r) << Qt::endl;
        // Only the faults decide the exit code. Conflicts and voucher refusals are expected when
        // several workstations try one bill, and are merely reported.
        return r.faults.isEmpty() ? 0 : 1;
    } catch (const db::DbError& e) {
        return fail(venue::failureText(e, QStringLiteral("preparing or running the load")));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
