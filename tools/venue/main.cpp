// cashier-venue: the back office's stand-in. Creates the venue's base schema
// in an empty database and, on request, fills the demo venue. It runs nothing
// of the cashier station itself: the station's start-up upgrade does the rest.
#include "BaseSchema.h"
#include "DemoVenue.h"

#include "platform/db/Database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

int fail(const QString& message)
{
    err() << "cashier-venue: " << message << Qt::endl;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cashier-venue"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates the venue's base schema in an empty database; with --demo, fills a small demo venue."));
    parser.addHelpOption();
    const QCommandLineOption sqliteOpt(QStringLiteral("sqlite"), QStringLiteral("SQLite database file."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"),
                                   QStringLiteral("PostgreSQL connection, e.g. \"host=/tmp/pg user=postgres dbname=spa\"."),
                                   QStringLiteral("CONNINFO"));
    const QCommandLineOption demoOpt(QStringLiteral("demo"), QStringLiteral("Fill the demo venue."));
    const QCommandLineOption withOpt(QStringLiteral("with"),
                                     QStringLiteral("Also create the tables of outside programs: beauty, hotel, sms "
                                                    "(comma-separated)."),
                                     QStringLiteral("GROUPS"));
    parser.addOptions({sqliteOpt, pgOpt, demoOpt, withOpt});
    parser.process(app);

    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    if (parser.isSet(sqliteOpt) == parser.isSet(pgOpt))
        return fail(QStringLiteral("give exactly one of --sqlite FILE or --pg CONNINFO (see --help)"));

    QStringList groups;
    for (const QString& value : parser.values(withOpt)) {
        for (const QString& g : value.split(u',', Qt::SkipEmptyParts)) {
            const QString group = g.trimmed().toLower();
            if (!venue::optionalGroups().contains(group))
                return fail(QStringLiteral("unknown group '%1' (known: %2)")
                                .arg(g.trimmed(), venue::optionalGroups().join(QStringLiteral(", "))));
            if (!groups.contains(group)) groups << group;
        }
    }

    db::ConnectionInfo info;
    if (parser.isSet(sqliteOpt)) {
        const QString file = parser.value(sqliteOpt);
        if (file.trimmed().isEmpty()) return fail(QStringLiteral("--sqlite needs a file name"));
        info = db::ConnectionInfo::sqlite(file);
    } else {
        info = db::ConnectionInfo::fromConninfo(parser.value(pgOpt));
        if (info.database.isEmpty()) return fail(QStringLiteral("--pg needs dbname=… in the connection text"));
    }

    try {
        auto conn = db::Database::open(info);
        // Never mixed into a venue that exists: the demo's rows would clash
        // with the venue's own, and an existing schema is the upgrade's work.
        for (const venue::TableDef& t : venue::baseSchema()) {
            if (conn->tableExists(t.name))
                return fail(QStringLiteral("the database is not empty (table %1 exists); give an empty one")
                                .arg(t.name));
        }
        venue::createBaseSchema(*conn, groups);
        if (parser.isSet(demoOpt)) venue::fillDemoVenue(*conn);
    } catch (const db::DbError& e) {
        return fail(QStringLiteral("database error: %1").arg(e.reason()));
    }

    QTextStream out(stdout);
    out << "Base schema created" << (groups.isEmpty() ? QString() : QStringLiteral(" with ") + groups.join(u','))
        << (parser.isSet(demoOpt) ? QStringLiteral("; demo venue filled (cashier %1 / %2)")
                                        .arg(QLatin1String(venue::DemoCashierCode),
                                             QLatin1String(venue::DemoCashierPassword))
                                  : QString())
        << "." << Qt::endl;
    return 0;
}
