// cashier-venue: the back office's stand-in. Creates the venue's base schema
// in an empty database and, on request, fills the demo venue. It runs nothing
// of the cashier station itself: the station's start-up upgrade does the rest.
// With --add-order it acts as an order station on an existing venue instead:
// one pending order line charged to a hand tag. With --demo-cards it adds
// the demo VIP cards to a venue the cashier station has started on; with
// --demo-contracts the demo contract companies and their open receivables;
// with --demo-mobilepay the demo merchant of the payment gateway; with
// --demo-network the venue's place in the card-sharing network;
// with --demo-group the demo group booking, arriving now, to the demo venue.
// With --hotel-day-end and --hotel-date it plays the hotel system's day end
// on a venue created --with hotel. On a PostgreSQL server a missing database
// is made for a new venue; every failure is told in plain words.
#include "BaseSchema.h"
#include "DemoCards.h"
#include "DemoContracts.h"
#include "DemoHotel.h"
#include "DemoMobilePay.h"
#include "DemoNetwork.h"
#include "DemoVenue.h"
#include "OrderStation.h"
#include "VenueDb.h"

#include "platform/db/Database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QTextStream>

namespace {

// One stream on stderr shared by the whole run, built at the first call and kept until the process
// ends. It is returned by reference so that calls can be chained onto it.
QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

// Prints one failure under the tool's name and hands back exit code 1, so callers can stop with
// `return fail(...)`. Messages come without prefix or line end. Qt::endl also flushes, which
// matters because QTextStream buffers its text.
int fail(const QString& message)
{
    err() << "cashier-venue: " << message << Qt::endl;
    return 1;
}

} // namespace

// The command line is checked in full before a database is opened, so a wrong argument changes
// nothing. The modes for an existing venue exclude one another, and each has a branch in the try
// block that returns by itself. Making a new venue is what remains when no branch has returned.
// The exit code is 0 when the work is done or the venue was there already, 1 on a refusal or
// failure.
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
    const QCommandLineOption pgOpt(
        QStringLiteral("pg"),
        QStringLiteral("PostgreSQL connection, e.g. \"host=127.0.0.1 port=5432 user=cashier dbname=venue\", its "
                       "password in ~/.pgpass or PGPASSWORD. A new venue's database is made when it does not exist "
                       "yet (the user must be allowed to create databases)."),
        QStringLiteral("CONNINFO"));
    const QCommandLineOption demoOpt(QStringLiteral("demo"), QStringLiteral("Fill the demo venue."));
    const QCommandLineOption ifEmptyOpt(QStringLiteral("if-empty"),
                                        QStringLiteral("Make the venue only when the database is missing or empty: one "
                                                       "that already holds a venue is left as it is (exit 0)."));
    const QCommandLineOption withOpt(QStringLiteral("with"),
                                     QStringLiteral("Also create the tables of outside programs: beauty, hotel, sms "
                                                    "(comma-separated)."),
                                     QStringLiteral("GROUPS"));
    const QCommandLineOption orderOpt(QStringLiteral("add-order"),
                                      QStringLiteral("Act as an order station on an existing venue: add one pending "
                                                     "order line of ITEM to the hand tag HAND (arguments HAND ITEM)."));
    // The default "1" is what value() gives when --qty is absent, so the order branch parses one
    // text in either case. isSet() stays false for a default, which lets the check on stray order
    // options tell the two apart.
    const QCommandLineOption qtyOpt(QStringLiteral("qty"), QStringLiteral("Quantity of the order line (default 1)."),
                                    QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption empOpt(QStringLiteral("emp"), QStringLiteral("Technician of the order line."),
                                    QStringLiteral("CODE"));
    const QCommandLineOption roomOpt(QStringLiteral("room"), QStringLiteral("Room of the order line."),
                                     QStringLiteral("CODE"));
    const QCommandLineOption unpricedOpt(QStringLiteral("unpriced"),
                                         QStringLiteral("No amount on the order line: the cashier station prices it "
                                                        "(by time period where the item has periods)."));
    const QCommandLineOption cardsOpt(QStringLiteral("demo-cards"),
                                      QStringLiteral("Add the demo VIP cards (8001, 8002, the unissued 8003) and a "
                                                     "top-up template to a venue the cashier station has started on "
                                                     "once."));
    const QCommandLineOption dayEndOpt(QStringLiteral("hotel-day-end"),
                                       QStringLiteral("The hotel system's day end, one step at a time: lock (charges are "
                                                      "refused meanwhile), next (the business date moves on one day), "
                                                      "unlock."),
                                       QStringLiteral("STEP"));
    const QCommandLineOption hotelDateOpt(QStringLiteral("hotel-date"),
                                          QStringLiteral("Set the hotel's business date (yyyy-mm-dd); a date long past "
                                                         "leaves the hotel's day end overdue."),
                                          QStringLiteral("DATE"));
    const QCommandLineOption groupOpt(QStringLiteral("demo-group"),
                                      QStringLiteral("Add the demo group booking TD0001 (阳光旅行团, arriving now, tags "
                                                     "T01 to T06 with key cards KT01 to KT06) to the demo venue."));
    const QCommandLineOption contractsOpt(
        QStringLiteral("demo-contracts"),
        QStringLiteral("Add the demo contract companies (HT001, HT002, the expired HT003) with open receivables, the "
                       "payment methods 08 合约单位挂帐 and 09 酒店客房挂帐 and their settings to a venue the cashier "
                       "station has started on once."));
    const QCommandLineOption mobilePayOpt(
        QStringLiteral("demo-mobilepay"),
        QStringLiteral("Add the payment methods 21 微信支付 and 22 支付宝 and the demo merchant of both kinds (the one "
                       "cashier-paygateway is started with by scripts/run) to a venue the cashier station has started "
                       "on once."));
    const QCommandLineOption networkOpt(
        QStringLiteral("demo-network"),
        QStringLiteral("Make the venue workstation 1 of the card-sharing network: the payment method 23 远程贵宾卡付款 "
                       "and the network's card types (mapped to the demo card types when they are there)."));
    // An option must be in this list to be recognised: process() ends the program on one that is
    // not registered.
    parser.addOptions({sqliteOpt, pgOpt, demoOpt, ifEmptyOpt, withOpt, orderOpt, qtyOpt, empOpt, roomOpt, unpricedOpt, cardsOpt, dayEndOpt,
                       hotelDateOpt, groupOpt, contractsOpt, mobilePayOpt, networkOpt});
    parser.addPositionalArgument(QStringLiteral("HAND ITEM"), QStringLiteral("With --add-order: hand tag and item."));
    // Ends the program itself for --help, an unknown option or an option lacking its value, so the
    // code below sees only arguments that parsed.
    parser.process(app);

    const bool addOrder = parser.isSet(orderOpt);
    // Exactly two, because the order is later filled from positions 0 and 1 without another look
    // at the size. An item or tag containing a space has to be quoted in the shell, or it counts
    // as two arguments.
    if (addOrder && parser.positionalArguments().size() != 2)
        return fail(QStringLiteral("--add-order needs a hand tag and an item: --add-order HAND ITEM"));
    // Catches a value put after a switch that takes none: in `--demo venue.db` the file name is a
    // positional argument, and ignoring it would hide the mistake.
    if (!addOrder && !parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    // These four only fill in the order line. With any other mode they would have no effect, so
    // they are refused rather than dropped silently.
    if (!addOrder && (parser.isSet(qtyOpt) || parser.isSet(empOpt) || parser.isSet(roomOpt) || parser.isSet(unpricedOpt)))
        return fail(QStringLiteral("--qty, --emp, --room and --unpriced go with --add-order"));
    const bool addCards = parser.isSet(cardsOpt);
    // The mode checks build on each other: each tests its mode against those already read above
    // it, so a pair of modes is refused once, by the later check. A new mode needs its own check
    // here and a place in `onExisting` and `doing` below.
    if (addCards && (addOrder || parser.isSet(demoOpt) || parser.isSet(withOpt)))
        return fail(QStringLiteral("--demo-cards works alone on an existing venue"));
    // Both hotel options count as one mode, so the checks that follow need a single flag for them.
    const bool hotelDay = parser.isSet(dayEndOpt) || parser.isSet(hotelDateOpt);
    // The two hotel options also exclude each other, since the hotel branch below carries out just
    // one of them: with --hotel-date set it would never reach the day-end step.
    if (hotelDay && (addOrder || addCards || parser.isSet(demoOpt) || parser.isSet(withOpt)
                     || (parser.isSet(dayEndOpt) && parser.isSet(hotelDateOpt))))
        return fail(QStringLiteral("--hotel-day-end and --hotel-date work alone on an existing venue"));
    // Lock is the starting value and also the meaning of "lock", so the chain below sets only the
    // other two steps and rejects any other word. Without --hotel-day-end the value is not used.
    venue::HotelDayEndStep dayEndStep = venue::HotelDayEndStep::Lock;
    if (parser.isSet(dayEndOpt)) {
        // Case and surrounding blanks do not matter: " Next " is read as next.
        const QString step = parser.value(dayEndOpt).trimmed().toLower();
        if (step == QLatin1String("next")) dayEndStep = venue::HotelDayEndStep::MoveOn;
        else if (step == QLatin1String("unlock")) dayEndStep = venue::HotelDayEndStep::Unlock;
        else if (step != QLatin1String("lock"))
            return fail(QStringLiteral("--hotel-day-end takes lock, next or unlock, not '%1'").arg(step));
    }
    // In Qt's format MM is the month, while mm would be minutes. Without --hotel-date the text is
    // empty and the date invalid, which is why validity is tested only when the option is set. An
    // impossible day such as 2023-02-30 gives an invalid date too and is refused.
    const QDate hotelDate = QDate::fromString(parser.value(hotelDateOpt).trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (parser.isSet(hotelDateOpt) && !hotelDate.isValid())
        return fail(QStringLiteral("--hotel-date needs a date yyyy-mm-dd, not '%1'").arg(parser.value(hotelDateOpt)));
    const bool addGroup = parser.isSet(groupOpt);
    if (addGroup && (addOrder || addCards || hotelDay || parser.isSet(demoOpt) || parser.isSet(withOpt)))
        return fail(QStringLiteral("--demo-group works alone on an existing demo venue"));
    const bool addContracts = parser.isSet(contractsOpt);
    if (addContracts && (addCards || addOrder || hotelDay || addGroup || parser.isSet(demoOpt) || parser.isSet(withOpt)))
        return fail(QStringLiteral("--demo-contracts works alone on an existing venue"));
    const bool addNetwork = parser.isSet(networkOpt);
    // Asks the parser about --demo-mobilepay directly because `addMobilePay` is set only further
    // down. The pair is settled here, so the check for --demo-mobilepay leaves the network out.
    if (addNetwork && (parser.isSet(mobilePayOpt) || addContracts || addCards || addOrder || hotelDay || addGroup
                       || parser.isSet(demoOpt) || parser.isSet(withOpt)))
        return fail(QStringLiteral("--demo-network works alone on an existing venue"));
    const bool addMobilePay = parser.isSet(mobilePayOpt);
    if (addMobilePay && (addContracts || addCards || addOrder || hotelDay || addGroup || parser.isSet(demoOpt)
                         || parser.isSet(withOpt)))
        return fail(QStringLiteral("--demo-mobilepay works alone on an existing venue"));
    // Only the venue-making options are left to test: --add-order together with another mode was
    // already refused by that mode's check.
    if (addOrder && (parser.isSet(demoOpt) || parser.isSet(withOpt)))
        return fail(QStringLiteral("--add-order works on an existing venue; create it first (--demo, --with)"));
    // Equal means both given or neither given, and both cases are wrong: the tool works on one
    // database and has no default.
    if (parser.isSet(sqliteOpt) == parser.isSet(pgOpt))
        return fail(QStringLiteral("give exactly one of --sqlite FILE or --pg CONNINFO (see --help)"));
    // Filled only for --add-order. In the other modes it keeps its initial state and is not read.
    venue::StationOrder order;
    if (addOrder) {
        bool ok = false;
        order.quantity = Money::parse(parser.value(qtyOpt), &ok);
        // Unreadable text and zero are refused. The sign is not looked at here, so the rule is
        // "not 0" and not "above 0".
        if (!ok || order.quantity.isZero())
            return fail(QStringLiteral("--qty needs a number other than 0, not '%1'").arg(parser.value(qtyOpt)));
        order.handCode = parser.positionalArguments().at(0);
        order.priceId = parser.positionalArguments().at(1);
        order.empCode = parser.value(empOpt);
        order.houseCode = parser.value(roomOpt);
        order.unpriced = parser.isSet(unpricedOpt);
    }

    QStringList groups;
    // --with may be repeated and each value may be a comma list, so both levels are walked.
    // `--with Hotel,sms --with hotel` gives the groups hotel and sms, in the order they were first
    // named.
    for (const QString& value : parser.values(withOpt)) {
        for (const QString& g : value.split(u',', Qt::SkipEmptyParts)) {
            const QString group = g.trimmed().toLower();
            // The lookup uses the lower-case name, the message the name as typed. The known names
            // come from the same list as the check, so the message stays right when a group is
            // added.
            if (!venue::optionalGroups().contains(group))
                return fail(QStringLiteral("unknown group '%1' (known: %2)")
                                .arg(g.trimmed(), venue::optionalGroups().join(QStringLiteral(", "))));
            // Keeps each group once, so the schema creation and the closing message do not meet a
            // repeated name.
            if (!groups.contains(group)) groups << group;
        }
    }

    db::ConnectionInfo info;
    if (parser.isSet(sqliteOpt)) {
        const QString file = parser.value(sqliteOpt);
        // Blanks are trimmed only for this test. The name goes on exactly as typed, so a file name
        // that begins or ends with a space still reaches its file.
        if (file.trimmed().isEmpty()) return fail(QStringLiteral("--sqlite needs a file name"));
        info = db::ConnectionInfo::sqlite(file);
    } else {
        info = db::ConnectionInfo::fromConninfo(parser.value(pgOpt)).withPasswordFound();
        // The name must be given: it is the database that is opened, or made when it is missing,
        // and the messages below print it.
        if (info.database.isEmpty()) return fail(QStringLiteral("--pg needs dbname=… in the connection text"));
    }

    // True for every mode that needs a venue to be there. It decides below whether a missing
    // database is refused or made: a mistyped file name with --add-order must end in a refusal,
    // not in a new empty database.
    const bool onExisting = addOrder || addCards || hotelDay || addGroup || addContracts || addNetwork || addMobilePay;
    const bool ifEmpty = parser.isSet(ifEmptyOpt);
    // The modes on an existing venue never make one, so the option would have nothing to decide.
    if (onExisting && ifEmpty) return fail(QStringLiteral("--if-empty goes with making a venue (--demo, --with)"));
    // What was being done when the database failed, for the words printed.
    const QString doing = addOrder       ? QStringLiteral("adding the order line")
        : addCards                       ? QStringLiteral("adding the demo cards")
        : hotelDay                       ? QStringLiteral("changing the hotel's business day")
        : addGroup                       ? QStringLiteral("adding the demo group booking")
        : addContracts                   ? QStringLiteral("adding the demo contract companies")
        : addNetwork                     ? QStringLiteral("joining the venue to the card-sharing network")
        : addMobilePay                   ? QStringLiteral("adding the demo merchant")
                                         : QStringLiteral("making the venue");

    // Declared outside the try block because the closing message after it uses the stream too.
    // Results go to stdout and failures to stderr, so a script can keep them apart.
    QTextStream out(stdout);
    try {
        venue::OpenedVenue opened = venue::openVenue(
            info, onExisting ? venue::MissingDatabase::Refuse : venue::MissingDatabase::Create);
        // Only a reference: `opened` keeps ownership of the connection and releases it when the
        // try block is left, by a return, by an exception or at its end. The closing message is
        // therefore printed with the connection already gone.
        const std::unique_ptr<db::Database>& conn = opened.db;
        if (addCards) {
            // The refusal is asked for before anything is added. An empty text means go ahead; any
            // other text is the reason, printed as it stands with exit code 1. The branches for
            // contracts, network, mobile pay, group and hotel follow the same order.
            const QString refusal = venue::demoCardsRefusal(*conn);
            if (!refusal.isEmpty()) return fail(refusal);
            venue::addDemoCards(*conn);
            out << "Demo cards 8001 (chip " << venue::DemoCardChip1 << "), 8002 (chip "
                                << venue::DemoCardChip2 << "), the unissued card 8003 (chip " << venue::DemoCardChip3
                                << "), the blank card 8004 (chip " << venue::DemoCardChip4
                                << ") and the top-up template 充值1000送200 added." << Qt::endl;
            return 0;
        }
        if (addContracts) {
            const QString refusal = venue::demoContractsRefusal(*conn);
            if (!refusal.isEmpty()) return fail(refusal);
            venue::addDemoContracts(*conn);
            out << "Demo contract companies " << venue::DemoContractNo1 << " 华信科技有限公司, "
                                << venue::DemoContractNo2 << " 东方国际旅行社 and the expired " << venue::DemoContractNo3
                                << " 蓝海贸易公司 added, with three open receivables; payment methods "
                                << venue::DemoContractPayCode << " 合约单位挂帐 and " << venue::DemoHotelPayCode
                                << " 酒店客房挂帐." << Qt::endl;
            return 0;
        }
        if (addNetwork) {
            const QString refusal = venue::demoNetworkRefusal(*conn);
            if (!refusal.isEmpty()) return fail(refusal);
            venue::addDemoNetwork(*conn);
            out << "The venue is workstation " << venue::DemoOwnWorkstation
                                << " of the card-sharing network; payment method " << venue::DemoRemoteCardPayCode
                                << " 远程贵宾卡付款 added." << Qt::endl;
            return 0;
        }
        if (addMobilePay) {
            const QString refusal = venue::demoMobilePayRefusal(*conn);
            if (!refusal.isEmpty()) return fail(refusal);
            venue::addDemoMobilePay(*conn);
            out << "Payment methods " << venue::DemoWeChatPayCode << " 微信支付 and "
                                << venue::DemoAliPayCode << " 支付宝 added, with the merchant "
                                << QString::fromUtf8(venue::DemoMerchant) << " of both kinds." << Qt::endl;
            return 0;
        }
        if (addGroup) {
            const QString refusal = venue::demoGroupRefusal(*conn);
            if (!refusal.isEmpty()) return fail(refusal);
            venue::addDemoGroupBooking(*conn);
            out << "Demo group booking " << venue::DemoGroupBooking
                                << " (阳光旅行团) added: tags T01 to T06, key cards KT01 to KT06." << Qt::endl;
            return 0;
        }
        if (hotelDay) {
            // The day-end check is given the step, so its answer can depend on which step is asked
            // for. Whichever check applies, it runs before the date or the lock is touched.
            const QString refusal = parser.isSet(hotelDateOpt) ? venue::hotelDateRefusal(*conn)
                                                               : venue::hotelDayEndRefusal(*conn, dayEndStep);
            if (!refusal.isEmpty()) return fail(refusal);
            if (parser.isSet(hotelDateOpt)) {
                venue::setHotelBusinessDate(*conn, hotelDate);
                out << "The hotel's business date is " << hotelDate.toString(Qt::ISODate) << "."
                                    << Qt::endl;
            } else {
                // Gives back the business date, which is printed after all three steps, so lock
                // and unlock show it as well as next.
                const QString date = venue::hotelDayEnd(*conn, dayEndStep);
                out << (dayEndStep == venue::HotelDayEndStep::Lock
                                            ? QStringLiteral("The hotel's day end has begun: charges wait until it is "
                                                             "unlocked. ")
                                            : dayEndStep == venue::HotelDayEndStep::MoveOn
                                                  ? QStringLiteral("The business date moved on. ")
                                                  : QStringLiteral("The hotel's day end is over. "))
                                    << "Business date " << date << "." << Qt::endl;
            }
            return 0;
        }
        if (addOrder) {
            // Here there is no separate refusal call: checking and adding are one call, and the
            // result tells which happened. Line id 0 means no order line was added, and `refusal`
            // then holds the reason.
            const venue::StationResult r = venue::addStationOrder(*conn, order);
            if (r.lineId == 0) return fail(r.refusal);
            out << (r.issued ? QStringLiteral("Hand tag %1 given out; o").arg(order.handCode.trimmed())
                                             : QStringLiteral("O"))
                                << "rder line " << r.lineId << " added." << Qt::endl;
            return 0;
        }
        // From here on only the making of a venue is left. The new database is reported first, so
        // the user learns of it even when a later step fails.
        if (opened.created)
            out << "Database " << info.database << " made on the PostgreSQL server at " << info.host() << ", port "
                << info.port() << "." << Qt::endl;
        // The tables are looked up only with --if-empty. A complete venue ends the run with exit
        // code 0 and nothing added, even when --demo or --with was given too. A database holding
        // only some of the tables goes on to the loop below, which refuses it.
        if (ifEmpty && venue::missingVenueTable(*conn).isEmpty()) {
            out << "The venue is there already in " << venue::describeDatabase(info) << "; left as it is." << Qt::endl;
            return 0;
        }
        // Never mixed into a venue that exists: the demo's rows would clash
        // with the venue's own, and an existing schema is the upgrade's work.
        for (const venue::TableDef& t : venue::baseSchema()) {
            // "Empty" means that none of the tables named in baseSchema() exists; a table with any
            // other name does not stop the run. The first match is named in the message. A
            // complete venue is refused here too when --if-empty was not given, and the message
            // then mentions that option.
            if (conn->tableExists(t.name))
                return fail(QStringLiteral("%1 is not empty (table %2 exists): give an empty database%3")
                                .arg(venue::describeDatabase(info), t.name,
                                     ifEmpty ? QStringLiteral(" (it holds only part of a venue)")
                                             : QStringLiteral(", or --if-empty to leave the venue there as it is")));
        }
        // The order counts: the demo rows need the tables made by this call, and the demo hotel is
        // added after the demo venue.
        venue::createBaseSchema(*conn, groups);
        if (parser.isSet(demoOpt)) venue::fillDemoVenue(*conn);
        // Needs both options: the hotel's tables belong to the optional group "hotel", so --demo
        // alone has nowhere to put the guests, and --with hotel alone asks for tables without demo
        // rows.
        if (parser.isSet(demoOpt) && groups.contains(QStringLiteral("hotel"))) venue::addDemoHotel(*conn);
    } catch (const venue::ToolFailure& f) {
        // A ToolFailure already carries a complete text for the user, so it is printed unchanged.
        // A DbError comes from the database layer and is first put into words together with
        // `doing`.
        return fail(f.text());
    } catch (const db::DbError& e) {
        return fail(venue::failureText(e, doing));
    }

    // Reached only when a venue was made without an exception. The line grows with the options:
    // "Base schema created." for a plain run, "Base schema created with hotel,sms." for --with
    // hotel,sms, and with --demo the cashier login is added. The hotel guests are named under the
    // same condition that created them, so the two conditions must stay alike.
    out << "Base schema created" << (groups.isEmpty() ? QString() : QStringLiteral(" with ") + groups.join(u','))
        << (parser.isSet(demoOpt) ? QStringLiteral("; demo venue filled (cashier %1 / %2)")
                                        .arg(QLatin1String(venue::DemoCashierCode),
                                             QLatin1String(venue::DemoCashierPassword))
                                  : QString())
        << (parser.isSet(demoOpt) && groups.contains(QStringLiteral("hotel"))
                ? QStringLiteral("; demo hotel guests 1001 (room 8201) and 1011 (room 8203, charged to the group's "
                                 "account 1010)")
                : QString())
        << "." << Qt::endl;
    return 0;
}
