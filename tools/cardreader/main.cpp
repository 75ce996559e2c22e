// cashier-cardreader: the stand-in of the card-reader program. Presents one
// card at a workstation by answering its pending card-reader request.
//
//   cashier-cardreader --sqlite FILE --card ID [--computer NAME] [--type REQUEST]
//   cashier-cardreader --pg CONNINFO --card ID …
#include "CardReader.h"

#include "platform/db/Database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSysInfo>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cashier-cardreader"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Answers a workstation's card-reader request with a card."));
    p.addHelpOption();
    const QCommandLineOption sqlite(QStringLiteral("sqlite"), "The venue's SQLite file.", "file");
    const QCommandLineOption pg(QStringLiteral("pg"), "A PostgreSQL connection (libpq conninfo).", "conninfo");
    const QCommandLineOption card(QStringLiteral("card"), "The card's identifier as the reader gives it.", "id");
    const QCommandLineOption computer(QStringLiteral("computer"), "The workstation (default: this computer).", "name",
                                      QSysInfo::machineHostName());
    const QCommandLineOption type(QStringLiteral("type"), "Answer only a request of this type.", "request");
    p.addOptions({sqlite, pg, card, computer, type});
    p.process(app);

    QTextStream err(stderr);
    if (!p.isSet(card) || p.value(card).isEmpty() || (p.isSet(sqlite) == p.isSet(pg))) {
        err << "cashier-cardreader: give --card and one of --sqlite or --pg\n";
        return 2;
    }
    try {
        auto conn = db::Database::open(p.isSet(sqlite) ? db::ConnectionInfo::sqlite(p.value(sqlite))
                                                       : db::ConnectionInfo::fromConninfo(p.value(pg)));
        const qint64 id = cardreader::presentCard(*conn, p.value(computer), p.value(card), p.value(type));
        if (id == 0) {
            err << "cashier-cardreader: no pending request of " << p.value(computer) << "\n";
            return 1;
        }
        QTextStream(stdout) << "answered request " << id << "\n";
    } catch (const db::DbError& e) {
        err << "cashier-cardreader: " << e.reason() << "\n";
        return 1;
    }
    return 0;
}
