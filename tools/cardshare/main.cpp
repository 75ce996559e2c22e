// cashier-cardshare: the stand-in of the local card-sharing service. Listens
// on 127.0.0.1, registers its address in the venue's database and answers
// the stations' frames from a few cards of other venues, until stopped.
//
//   cashier-cardshare --sqlite FILE [--port N [--next-free]] [--wkid N]
//   cashier-cardshare --pg CONNINFO …
#include "ShareService.h"

#include "platform/db/Database.h"
#include "venue/VenueDb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Checks the command line, opens the venue's database, fills a service with the demo network,
// starts it and hands control to the event loop, which serves the stations. The connection and the
// service live inside the try block, and the service is declared second, so it is destroyed before
// the connection it refers to. Bad usage returns 2, a failure to open, register or listen returns
// 1, and otherwise the event loop's own code is returned.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cashier-cardshare"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Stands in for the local card-sharing service."));
    p.addHelpOption();
    const QCommandLineOption sqlite(QStringLiteral("sqlite"), "The venue's SQLite file.", "file");
    const QCommandLineOption pg(QStringLiteral("pg"), "A PostgreSQL connection (libpq conninfo).", "conninfo");
    const QCommandLineOption port(QStringLiteral("port"), "The port to listen on (0: a free one).", "n",
                                  QStringLiteral("0"));
    const QCommandLineOption nextFree(QStringLiteral("next-free"),
                                      "When the port is taken, the next free one above it.");
    const QCommandLineOption wkid(QStringLiteral("wkid"), "This venue's workstation number (default: the venue's own).",
                                  "n");
    p.addOptions({sqlite, pg, port, nextFree, wkid});
    p.process(app);

    QTextStream err(stderr);
    // Equal when both options are given and when neither is, so one test refuses both cases.
    if (p.isSet(sqlite) == p.isSet(pg)) {
        err << "cashier-cardshare: give one of --sqlite or --pg\n";
        return 2;
    }
    bool ok = false;
    // The default "0" passes. The range check keeps the later cast to quint16 from wrapping: 65536
    // would otherwise become 0, a free port.
    const int portN = p.value(port).toInt(&ok);
    if (!ok || portN < 0 || portN > 65535) {
        err << "cashier-cardshare: --port takes a number from 0 to 65535\n";
        return 2;
    }
    const db::ConnectionInfo info = p.isSet(sqlite) ? db::ConnectionInfo::sqlite(p.value(sqlite))
                                                    : db::ConnectionInfo::fromConninfo(p.value(pg)).withPasswordFound();
    // Read by the DbError handler to name the step that failed, so it has to change before each
    // new step begins.
    QString doing = QStringLiteral("reading the venue's workstation number");
    try {
        const auto conn = venue::openVenue(info, venue::MissingDatabase::Refuse).db;
        qint32 own = 0;
        if (p.isSet(wkid)) {
            own = p.value(wkid).toInt();
        } else {
            const QVariant v = conn->scalar(QStringLiteral("SELECT WorkStationID FROM CardShare_Client_Workstation_OwnSet"));
            // A null value falls back to workstation 1.
            own = v.isNull() ? 1 : v.toInt();
        }
        cardsharesvc::ShareService service(*conn, own);
        // Has to come before start(), which writes the workstations known by then into the venue's
        // tables.
        cardsharesvc::loadDemoNetwork(service);
        doing = QStringLiteral("registering the service's address in the venue");
        // Another data folder's stand-in, started at the same moment, may
        // take the port first (scripts/run passes --next-free).
        int at = portN;
        // With --port 9000 --next-free and 9000 and 9001 taken, this ends up on 9002. Errors other
        // than a taken port end the program, as does reaching 65535.
        while (!service.start(static_cast<quint16>(at))) {
            const bool moveOn = p.isSet(nextFree) && at != 0 && at < 65535
                && service.listenError() == QAbstractSocket::AddressInUseError;
            if (!moveOn) {
                err << "cashier-cardshare: cannot listen on 127.0.0.1:" << at
                    << " (is another program, perhaps another card-sharing stand-in, using that port?)\n";
                return 1;
            }
            ++at;
        }
        // Asks the service for the port because `at` is still 0 when a free one was requested.
        QTextStream(stdout) << "listening on 127.0.0.1:" << service.port() << " for "
                            << venue::describeDatabase(info) << Qt::endl;
        return app.exec();
    } catch (const venue::ToolFailure& f) {
        err << "cashier-cardshare: " << f.text() << "\n";
        return 1;
    } catch (const db::DbError& e) {
        err << "cashier-cardshare: " << venue::failureText(e, doing) << "\n";
        return 1;
    }
}
