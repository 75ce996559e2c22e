// cashier-cardreader: the stand-in of the card-reader program. Presents one
// card at a workstation by answering its pending card-reader request.
//
//   cashier-cardreader --sqlite FILE --card ID [--computer NAME] [--type REQUEST]
//   cashier-cardreader --pg CONNINFO --card ID …
//
// With --visual it stands in for the visual-card program instead, holding
// card ID in its device: it watches the workstation's Card_VisualRequest
// rows, answers "读卡" through the card-reader request and takes
// "打印卡信息", printing one line per request handled, until --count
// requests are handled (or for ever) or --timeout seconds have passed.
#include "CardReader.h"

#include "platform/db/Database.h"
#include "venue/VenueDb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>

namespace {

// Repeats serveVisualRequests until enough requests are handled or the time is up, and returns the
// exit code: 0 when the count is reached or no count was asked for, 1 when time ran out with
// requests still owed.
int watchVisualRequests(db::Database& conn, const QString& computer, const QString& chip, const QString& type,
                        int intervalMs, int count, int timeoutSeconds)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // A timeout of 0 means no limit. The seconds are widened to 64 bits before the multiplication,
    // which could overflow an int from 2147484 seconds on.
    const QDeadlineTimer deadline =
        timeoutSeconds > 0 ? QDeadlineTimer(qint64(timeoutSeconds) * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
    int handled = 0;
    QString lastError;
    for (;;) {
        try {
            for (const cardreader::VisualAction& a : cardreader::serveVisualRequests(conn, computer, chip, type)) {
                out << cardreader::describe(a) << Qt::endl;
                ++handled;
            }
            // A successful look forgets the last error, so the same failure is reported again if
            // it returns after a recovery.
            lastError.clear();
        } catch (const db::DbError& e) {
            // A busy or lost server: said once, tried again at the next look.
            if (e.reason() != lastError)
                err << "cashier-cardreader: " << venue::failureText(e, QStringLiteral("reading the workstation's requests"))
                    << Qt::endl;
            lastError = e.reason();
        }
        // Tested before the deadline, so a last look that reaches the count still ends with 0. One
        // look serves all the waiting rows, so handled can pass the count: with --count 2 and
        // three rows waiting, three are handled and printed.
        if (count > 0 && handled >= count) return 0;
        // The time is checked only after a look, so at least one look is made however short the
        // timeout. With --timeout 1 and --interval 5000 the second look comes after about five
        // seconds, and only then does the watch end.
        if (deadline.hasExpired()) {
            if (count == 0) return 0; // watched for the time given
            err << "cashier-cardreader: " << handled << " of " << count << " requests handled in time" << Qt::endl;
            return 1;
        }
        // Blocks the whole thread, which is fine here because this program never enters the event
        // loop.
        QThread::msleep(intervalMs);
    }
}

} // namespace

// Checks the arguments, opens the database, then either watches for requests or presents the card
// once. Exit codes are 2 for unusable arguments, 1 for a failure or no request to answer, and 0
// when the work is done.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cashier-cardreader"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Answers a workstation's card-reader request with a card, or (--visual) "
                                               "stands in for the visual-card program."));
    p.addHelpOption();
    const QCommandLineOption sqlite(QStringLiteral("sqlite"), "The venue's SQLite file.", "file");
    const QCommandLineOption pg(QStringLiteral("pg"), "A PostgreSQL connection (libpq conninfo).", "conninfo");
    const QCommandLineOption card(QStringLiteral("card"), "The card's identifier as the reader gives it.", "id");
    const QCommandLineOption computer(QStringLiteral("computer"), "The workstation (default: this computer).", "name",
                                      QSysInfo::machineHostName());
    const QCommandLineOption type(QStringLiteral("type"), "Answer only a request of this type.", "request");
    const QCommandLineOption visual(QStringLiteral("visual"),
                                    "Watch the workstation's visual-card requests, with the card in the device.");
    const QCommandLineOption interval(QStringLiteral("interval"), "--visual: milliseconds between looks (500).", "ms",
                                      QStringLiteral("500"));
    const QCommandLineOption count(QStringLiteral("count"), "--visual: stop after this many requests (0: never).", "n",
                                   QStringLiteral("0"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), "--visual: give up after this many seconds (exit 1).",
                                     "seconds", QStringLiteral("0"));
    p.addOptions({sqlite, pg, card, computer, type, visual, interval, count, timeout});
    // On --help or an unknown option this call prints its text and ends the program itself, so the
    // code below sees only options that parsed.
    p.process(app);

    QTextStream err(stderr);
    // Equal isSet results mean that both databases were named or neither was; exactly one is
    // required.
    if (!p.isSet(card) || p.value(card).isEmpty() || (p.isSet(sqlite) == p.isSet(pg))) {
        err << "cashier-cardreader: give --card and one of --sqlite or --pg\n";
        return 2;
    }
    // toInt gives 0 for text that is no number, so the flags are what tell "--count 0" from
    // "--count abc". The three values are checked without --visual too, though only the watch uses
    // them.
    bool ok1 = false, ok2 = false, ok3 = false;
    const int intervalMs = p.value(interval).toInt(&ok1);
    const int countN = p.value(count).toInt(&ok2);
    const int timeoutS = p.value(timeout).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3 || intervalMs < 1 || countN < 0 || timeoutS < 0) {
        err << "cashier-cardreader: --interval, --count and --timeout take whole numbers (interval above 0)\n";
        return 2;
    }
    // Opening the database lies inside the try as well, so a failed connection ends with a message
    // and exit code 1 like a failed request.
    try {
        const auto conn = venue::openVenue(p.isSet(sqlite) ? db::ConnectionInfo::sqlite(p.value(sqlite))
                                                           : db::ConnectionInfo::fromConninfo(p.value(pg)).withPasswordFound(),
                                           venue::MissingDatabase::Refuse)
                              .db;
        // The watch catches the DbError of each look itself and goes on; the handlers below serve
        // the opening and the single presentation.
        if (p.isSet(visual))
            return watchVisualRequests(*conn, p.value(computer), p.value(card), p.value(type), intervalMs, countN,
                                       timeoutS);
        const qint64 id = cardreader::presentCard(*conn, p.value(computer), p.value(card), p.value(type));
        // presentCard returns 0 when no row of this workstation, and of the type if one was given,
        // exists.
        if (id == 0) {
            err << "cashier-cardreader: no pending request of " << p.value(computer) << "\n";
            return 1;
        }
        QTextStream(stdout) << "answered request " << id << "\n";
    } catch (const venue::ToolFailure& f) {
        err << "cashier-cardreader: " << f.text() << "\n";
        return 1;
    } catch (const db::DbError& e) {
        err << "cashier-cardreader: " << venue::failureText(e, QStringLiteral("answering the card-reader request"))
            << "\n";
        return 1;
    }
    return 0;
}
