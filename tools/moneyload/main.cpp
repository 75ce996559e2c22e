// money-load: every money operation of the station at many workstations at
// once on a small shared set, then the books checked from the data alone;
// then rounds of the same operations in a child process killed at a random
// moment, the books checked after each.
//
//   money-load --pg CONNINFO | --sqlite FILE [--scratch] [--workstations 8]
//              [--operations 1000] [--seed 1] [--kill-rounds 0]
//
// Exit 0 when the books hold and no operation failed with a database error,
// 1 otherwise, 2 on a wrong command line or a venue that cannot be made.
#include "MoneyLoad.h"

#include "loadkit/LoadKit.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "venue/VenueDb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// One stream serves all the reports on stdout; it is made at the first call and lives until the
// program ends.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// Gives 2, so that main can end with "return fail(...)". The handlers at the end of main use it
// too, so an exception out of the load also ends with 2.
int fail(const QString& message)
{
    QTextStream(stderr) << "money-load: " << message << Qt::endl;
    return 2;
}

// The option that leads a child to the parent's database, scratch or not. killRound hands a
// password over apart from it.
QStringList connectionArgs(const db::ConnectionInfo& info)
{
    if (info.engine() == db::Engine::Sqlite) return {QStringLiteral("--sqlite"), info.database};
    return {QStringLiteral("--pg"), info.toConninfo()};
}

// Prints the books' faults; gives their number.
int reportBooks(const QString& when, const moneyload::Books& b)
{
    out() << when << ": books " << (b.faults.isEmpty() ? "sound" : "FAULTY") << " (" << b.ledgerRows
          << " card ledger rows, " << b.standing << " standing and " << b.reversed << " reversed operations)"
          << Qt::endl;
    for (const QString& f : b.faults) out() << "  FAULT: " << f << Qt::endl;
    return int(b.faults.size());
}

// One kill round: the child runs the operations and is killed after a
// random delay (or ends first). Gives the delay in ms.
int killRound(const db::ConnectionInfo& info, const moneyload::RunOptions& o, QRandomGenerator& rng)
{
    // The child is this same program started with --child. The delay counts from the moment its
    // workstations are connected, and the caller may open the books only after this returns.
    QProcess child;
    QStringList args = connectionArgs(info);
    args << QStringLiteral("--child") << QStringLiteral("--workstations") << QString::number(o.workstations)
         << QStringLiteral("--operations") << QString::number(o.operations) << QStringLiteral("--seed")
         << QString::number(o.seed) << QStringLiteral("--prefix") << o.prefix;
    // Only stderr goes straight through. The child's stdout stays on a pipe, because the loop
    // below has to read "running" from it.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!info.password.isEmpty()) {
        // Through the environment, which only its user reads; the command
        // line is every user's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // setProcessEnvironment replaces the whole environment, hence the copy of the system's own
        // with one entry added. PGPASSWORD is the variable libpq reads.
        env.insert(QStringLiteral("PGPASSWORD"), info.password);
        child.setProcessEnvironment(env);
    }
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForStarted()) throw db::DbError(QStringLiteral("the child did not start"));
    QByteArray said;
    // Waits for the child's word that every workstation is connected; without it a short delay
    // could kill a child that had not begun. A child that ends early also ends the loop. The ten
    // seconds limit one wait, not the whole loop.
    while (!said.contains("running") && child.state() == QProcess::Running) {
        child.waitForReadyRead(10000);
        said += child.readAllStandardOutput();
    }
    // The upper bound is exclusive, so the delay is 10 to 1499 ms.
    const int delay = int(rng.bounded(10, 1500));
    QThread::msleep(delay);
    // processId gives 0 once the child has ended, and kill with pid 0 would signal this program's
    // whole process group; hence the test for pid > 0. SIGKILL cannot be caught, so the child gets
    // no chance to commit, roll back or close anything.
    const qint64 pid = child.processId();
    if (child.state() == QProcess::Running && pid > 0) ::kill(pid_t(pid), SIGKILL);
    // Also collects the ended child. It comes before the books are opened, so that they are not
    // read while the child is still writing.
    child.waitForFinished(30000);
    return delay;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("money-load"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Runs every money operation of the station at many workstations at once on five cards, two tags, twelve "
        "receivables and twelve coupons, checks the books, then kills the same operations at random moments:\n"
        "  money-load --pg CONNINFO | --sqlite FILE [--scratch] [--workstations W] [--operations N] [--seed S] "
        "[--kill-rounds K]"));
    p.addHelpOption();
    const QCommandLineOption sqliteOpt(QStringLiteral("sqlite"), QStringLiteral("A SQLite venue file (one workstation)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"), QStringLiteral("PostgreSQL connection (libpq conninfo)."),
                                   QStringLiteral("CONNINFO"));
    const QCommandLineOption scratchOpt(
        QStringLiteral("scratch"),
        QStringLiteral("Make a throw-away venue first (a new database on the server, or the new FILE) and drop it after."));
    const QCommandLineOption wsOpt(QStringLiteral("workstations"), QStringLiteral("Workstations (default 8; 1 on SQLite)."),
                                   QStringLiteral("W"), QStringLiteral("8"));
    const QCommandLineOption opsOpt(QStringLiteral("operations"), QStringLiteral("Operations per workstation (default 1000)."),
                                    QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the choices (default 1)."),
                                     QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption killOpt(QStringLiteral("kill-rounds"),
                                     QStringLiteral("Rounds of the operations in a child process killed at a random moment."),
                                     QStringLiteral("K"), QStringLiteral("0"));
    const QCommandLineOption childOpt(QStringLiteral("child"),
                                      QStringLiteral("Run the operations only, as a kill round's child (no books checked)."));
    const QCommandLineOption prefixOpt(QStringLiteral("prefix"), QStringLiteral("Workstation names' prefix."),
                                       QStringLiteral("NAME"), QStringLiteral("ML"));
    p.addOptions({sqliteOpt, pgOpt, scratchOpt, wsOpt, opsOpt, seedOpt, killOpt, childOpt, prefixOpt});
    // Prints the help or an unknown option's error and ends the program by itself, so below this
    // only known options are left.
    p.process(app);
    // The two are equal when both options are given or neither is; both cases are refused.
    if (p.isSet(sqliteOpt) == p.isSet(pgOpt)) return fail(QStringLiteral("give one of --sqlite FILE or --pg CONNINFO"));
    const bool sqlite = p.isSet(sqliteOpt);
    const db::ConnectionInfo given = sqlite ? db::ConnectionInfo::sqlite(p.value(sqliteOpt))
                                            : db::ConnectionInfo::fromConninfo(p.value(pgOpt)).withPasswordFound();
    moneyload::RunOptions o;
    // toInt gives 0 for text that is no number, so "--workstations abc" runs one workstation, and
    // "--operations abc" or a negative number runs none of the operations.
    o.workstations = std::max(1, p.value(wsOpt).toInt());
    o.operations = std::max(0, p.value(opsOpt).toInt());
    o.seed = p.value(seedOpt).toUInt();
    o.prefix = p.value(prefixOpt);
    const int rounds = std::max(0, p.value(killOpt).toInt());
    if (sqlite && o.workstations > 1) {
        // One file serves one workstation.
        out() << "SQLite: one workstation" << Qt::endl;
        o.workstations = 1;
    }

    try {
        // The child leaves here, before anything about scratch databases, venues or books: the
        // parent has made the venue and checks the books itself.
        if (p.isSet(childOpt)) {
            o.started = [] {
                // Stdout is a pipe here and so fully buffered; without the flush the word would
                // stay in the child and the parent would go on waiting for it.
                std::printf("running\n");
                std::fflush(stdout);
            };
            const moneyload::RunReport r = moneyload::runOperations(given, o);
            out() << describe(r);
            return 0;
        }

        // Declared outside the if below so that it lives to the end of the try block, past the
        // last kill round.
        std::optional<loadkit::ScratchDatabase> scratchPg;
        db::ConnectionInfo info = given;
        if (p.isSet(scratchOpt)) {
            if (sqlite) {
                // A file already there is refused because the cleanup at the end removes the file
                // by its name.
                if (QFile::exists(info.database))
                    return fail(QStringLiteral("--scratch makes a new file: %1 is there already").arg(info.database));
            } else {
                scratchPg.emplace(given, QStringLiteral("money_load_"));
                info = scratchPg->info();
            }
        }
        int faults = 0, failed = 0;
        {
            // The inner block lets go of this connection before the workstations open theirs.
            auto d = db::Database::open(info);
            // A venue from an earlier run is used again as it stands, and a database without Cards
            // gets a new one. Any other database with a Cards table is refused before anything is
            // written to it.
            if (!moneyload::isVenue(*d)) {
                if (d->tableExists(QStringLiteral("Cards")))
                    return fail(QStringLiteral("the database holds a venue that money-load did not make: use --scratch "
                                               "or an empty database"));
                moneyload::prepareVenue(*d);
            }
        }
        const moneyload::RunReport r = moneyload::runOperations(info, o);
        out() << o.workstations << " workstations x " << o.operations << " operations on "
              << (sqlite ? "SQLite" : "PostgreSQL") << ": " << describe(r);
        // A workstation stopped by an exception counts as one failure beside the failed
        // operations.
        failed += r.failed() + int(r.faults.size());
        {
            auto d = db::Database::open(info);
            faults += reportBooks(QStringLiteral("after the load"), moneyload::checkBooks(*d));
        }
        // Seeded from the option, so the same seed gives the same delays again; what the child is
        // doing at that moment still depends on its timing.
        QRandomGenerator rng(o.seed);
        for (int k = 0; k < rounds; ++k) {
            moneyload::RunOptions round = o;
            // Each round makes other choices than the load and the other rounds: with seed 1 the
            // rounds get 2, 3, 4 and so on. The prefixes K1, K2 keep the workstation names apart
            // in the same way.
            round.seed = o.seed + quint32(k) + 1;
            round.prefix = QStringLiteral("K%1").arg(k + 1);
            const int delay = killRound(info, round, rng);
            // Opened anew after each kill and let go at the end of the round, before the next
            // child starts.
            auto d = db::Database::open(info);
            faults += reportBooks(QStringLiteral("kill round %1 (killed after %2 ms)").arg(k + 1).arg(delay),
                                  moneyload::checkBooks(*d));
        }
        // SQLite may keep these side files beside the database, and a killed process can leave
        // them behind. Every connection opened above is out of scope by now.
        if (sqlite && p.isSet(scratchOpt)) {
            QFile::remove(info.database);
            for (const char* suffix : {"-journal", "-wal", "-shm"}) QFile::remove(info.database + QLatin1String(suffix));
        }
        out() << "money-load: " << faults << " faults in the books, " << failed
              << " operations failed with a database error" << Qt::endl;
        // Faults from the kill rounds count, but their failed operations do not, as the child's
        // own report is not read.
        return faults == 0 && failed == 0 ? 0 : 1;
    } catch (const db::DbError& e) {
        return fail(venue::failureText(e, QStringLiteral("preparing or running the load")));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
