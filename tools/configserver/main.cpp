// cashier-configserver: the stand-in of the venue's configuration server.
//
//   cashier-configserver --sqlite FILE [--port 6000]
//   cashier-configserver --pg-host HOST[:PORT] --pg-database DB --pg-user USER
//   cashier-configserver --pg "host=/tmp/pg port=5432 user=postgres dbname=venue"
//   … [--message TEXT] [--refuse TEXT [--status 0]] [--silent] [--listen 127.0.0.1]
// The database it names must be there: a stand-in that hands out a venue
// nobody made would only move the failure to every workstation's login.
// --port 0 takes a free port; the first line printed names it. With
// --next-free a port that is taken passes to the next free one above it
// (scripts/run: another data folder's stand-in may take 6000 first).
// The password it hands to the stations is the one libpq finds (PGPASSWORD,
// or the password file ~/.pgpass) when a station asks: a command line is
// there for every user of the computer to read, and a password changed in
// the file reaches the stations that ask next, without a restart.
#include "ConfigServer.h"
#include "venue/VenueDb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cashier-configserver"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Answers the cashier station's hello with the database's connection data."));
    p.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), "Address to listen on.", "address", "127.0.0.1");
    const QCommandLineOption port(QStringLiteral("port"), "TCP port (0: a free one).", "port", "6000");
    const QCommandLineOption nextFree(QStringLiteral("next-free"),
                                      "When the port is taken, the next free one above it.");
    const QCommandLineOption sqlite(QStringLiteral("sqlite"), "The venue's SQLite file.", "file");
    const QCommandLineOption pg(QStringLiteral("pg"),
                                "A PostgreSQL connection (libpq conninfo), its password in ~/.pgpass or PGPASSWORD.",
                                "conninfo");
    const QCommandLineOption pgHost(QStringLiteral("pg-host"), "PostgreSQL host, host:port or socket folder.", "host");
    const QCommandLineOption pgDb(QStringLiteral("pg-database"), "PostgreSQL database.", "name");
    const QCommandLineOption pgUser(QStringLiteral("pg-user"), "PostgreSQL user.", "user");
    const QCommandLineOption message(QStringLiteral("message"), "A message for the cashier.", "text");
    const QCommandLineOption refuse(QStringLiteral("refuse"), "Refuse every workstation with this message.", "text");
    const QCommandLineOption status(QStringLiteral("status"), "The status of a refusal (not 1 or 2).", "status", "0");
    const QCommandLineOption silent(QStringLiteral("silent"), "Accept connections but never answer.");
    p.addOptions({listen, port, nextFree, sqlite, pg, pgHost, pgDb, pgUser, message, refuse, status, silent});
    p.process(app);

    QTextStream err(stderr);
    ConfigServer::Options o;
    if (p.isSet(sqlite)) {
        o.connection = db::ConnectionInfo::sqlite(QFileInfo(p.value(sqlite)).absoluteFilePath());
    } else if (p.isSet(pg)) {
        o.connection = db::ConnectionInfo::fromConninfo(p.value(pg));
    } else if (p.isSet(pgHost)) {
        QString host = p.value(pgHost);
        // A trailing "/" would run into the reply's "///" separators.
        while (host.size() > 1 && host.endsWith(u'/')) host.chop(1);
        o.connection = db::ConnectionInfo{host, p.value(pgDb), p.value(pgUser), {}};
    } else if (!p.isSet(refuse) && !p.isSet(silent)) {
        err << "cashier-configserver: name the database with --sqlite, --pg or --pg-host\n";
        return 2;
    }
    o.message = p.value(message);
    if (p.isSet(refuse)) {
        o.status = p.value(status);
        if (o.status == u"1" || o.status == u"2") o.status = QStringLiteral("0");
        o.message = p.value(refuse);
    }
    o.silent = p.isSet(silent);

    bool portOk = false;
    const int portNumber = p.value(port).toInt(&portOk);
    if (!portOk || portNumber < 0 || portNumber > 65535) {
        err << "cashier-configserver: --port takes a number from 0 to 65535, not " << p.value(port) << "\n";
        return 2;
    }
    const bool serves = o.status == u"1" || o.status == u"2";
    if (serves && !o.silent) {
        try {
            venue::openVenue(o.connection.withPasswordFound(), venue::MissingDatabase::Refuse);
        } catch (const venue::ToolFailure& f) {
            err << "cashier-configserver: " << f.text() << "\n";
            return 1;
        }
    }
    ConfigServer server(o);
    int at = portNumber;
    while (!server.listen(QHostAddress(p.value(listen)), quint16(at))) {
        const bool moveOn =
            p.isSet(nextFree) && at != 0 && at < 65535 && server.serverError() == QAbstractSocket::AddressInUseError;
        if (!moveOn) {
            err << "cashier-configserver: cannot listen on " << p.value(listen) << ":" << at
                << " (is another program, perhaps another configuration server, using that port?)\n  detail: "
                << server.errorString() << "\n";
            return 1;
        }
        ++at;
    }
    QTextStream out(stdout);
    out << "cashier-configserver listening on " << p.value(listen) << ":" << server.port();
    if (serves) out << ", serving " << venue::describeDatabase(o.connection);
    out << "\n";
    out.flush();
    QObject::connect(&server, &ConfigServer::helloReceived, [&out](const handshake::ParsedHello& h) {
        out << "hello from " << h.computerName << " (" << h.title << " " << h.version << ")\n";
        out.flush();
    });
    return app.exec();
}
