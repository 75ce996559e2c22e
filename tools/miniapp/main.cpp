// cashier-miniapp: the stand-in of the mobile mini-app's back end. Answers a
// workstation's pending card request with the cards a guest chose.
//
//   cashier-miniapp --sqlite FILE --card 8001 [--card 8002] [--computer NAME]
//   cashier-miniapp --pg CONNINFO --card 8001 …
//   cashier-miniapp --sqlite FILE --mode 手机支付      (the guest pays the mobile-payment
//                   window's request in the mini-app: an order at the payment gateway, logged
//                   in MobilePay_List, and the answer naming it)
//   cashier-miniapp --sqlite FILE --mode 其它 …        (an answer of another kind)
#include "MiniApp.h"
#include "mobilepay/Gateway.h"
#include "mobilepay/GatewayHttp.h"

#include "platform/db/Database.h"
#include "venue/VenueDb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSysInfo>
#include <QTextStream>

// Opens the database, picks one of three ways to answer by --mode and --remote-card, and reports
// the request's ID. It returns 2 when the call itself is wrong, 1 when no request is found, the
// gateway takes no order or the database fails, and 0 once the answer is written.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cashier-miniapp"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Answers a workstation's mini-app card request."));
    p.addHelpOption();
    const QCommandLineOption sqlite(QStringLiteral("sqlite"), "The venue's SQLite file.", "file");
    const QCommandLineOption pg(QStringLiteral("pg"), "A PostgreSQL connection (libpq conninfo).", "conninfo");
    const QCommandLineOption card(QStringLiteral("card"), "A card of this venue the guest chose (repeatable).", "no");
    const QCommandLineOption remote(QStringLiteral("remote-card"), "A card of another venue (repeatable).", "no");
    const QCommandLineOption mode(QStringLiteral("mode"), "The answer's kind (default 贵宾卡支付).", "kind",
                                  QStringLiteral("贵宾卡支付"));
    // Without this option only a request made under this computer's own host name is found.
    const QCommandLineOption computer(QStringLiteral("computer"), "The workstation (default: this computer).", "name",
                                      QSysInfo::machineHostName());
    p.addOptions({sqlite, pg, card, remote, mode, computer});
    p.process(app);

    QTextStream err(stderr);
    // Equal means both or neither were given; exactly one must name the database.
    if (p.isSet(sqlite) == p.isSet(pg)) {
        err << "cashier-miniapp: give one of --sqlite or --pg\n";
        return 2;
    }
    try {
        // A database that is not there is refused and not created, since a new one could hold no
        // request to answer. Only the PostgreSQL connection has a password looked up for it.
        const auto conn = venue::openVenue(p.isSet(sqlite) ? db::ConnectionInfo::sqlite(p.value(sqlite))
                                                           : db::ConnectionInfo::fromConninfo(p.value(pg)).withPasswordFound(),
                                           venue::MissingDatabase::Refuse)
                              .db;
        qint64 id = 0;
        if (p.value(mode) == QStringLiteral("手机支付")) {
            // Asked before the gateway is called, so that no order is made when there is no
            // request to pay. The condition is the same as in payByPhone, which looks the row up
            // again by itself.
            const db::RecordSet rs = conn->query(
                QStringLiteral("SELECT BillType, PayMoney FROM Temp_MicroCloudPay WHERE ComputerName = ? "
                               "AND BillType <> ? ORDER BY ID DESC LIMIT 1"),
                {p.value(computer), QStringLiteral("贵宾卡支付")});
            if (rs.isEmpty()) {
                err << "cashier-miniapp: no pending mobile-payment request of " << p.value(computer) << "\n";
                return 1;
            }
            // The guest's order at the gateway, as the mini-app's back end makes it.
            mobilepay::HttpGateway gateway([&]() -> db::Database& { return *conn; });
            mobilepay::MobilePayOrder o;
            o.Payway = mobilepay::WxQrCode;
            // Amount and product name come from the request, so the order is for what the
            // workstation asked.
            o.Amount = rs.first().money(QStringLiteral("PayMoney"));
            o.ProductName = rs.first().text(QStringLiteral("BillType"));
            o.Attach = mobilepay::GetNewID(*conn);
            o.DeviceName = QStringLiteral("小程序");
            gateway.CreateOrder(o);
            // CreateOrder reports through the order object. An empty ID counts as a failure too,
            // because the answer has to name the order.
            if (!o.ReqOK || o.ID.isEmpty()) {
                err << "cashier-miniapp: the gateway took no order: " << o.ReqError << "\n";
                return 1;
            }
            // IsPaid is taken as it stands after CreateOrder; an order not yet paid is logged as
            // open.
            id = miniapp::payByPhone(*conn, p.value(computer), o.ID, o.IsPaid);
        } else if (p.values(remote).isEmpty() && p.value(mode) == QStringLiteral("贵宾卡支付")) {
            // The default mode with cards of this venue only needs nothing beyond chooseCards,
            // even when no card was given and both lists are empty.
            id = miniapp::chooseCards(*conn, p.value(computer), p.values(card));
        } else {
            // Another mode, or a card of another venue, has its lists built here. Local cards come
            // first, then the remote ones, whatever their order on the command line.
            QStringList entries, codes;
            for (const QString& c : p.values(card)) {
                entries << miniapp::localEntry(c);
                codes << conn->scalar(QStringLiteral("SELECT IDCardNo FROM Cards WHERE CardNo = ?"), {c}).toString();
            }
            for (const QString& c : p.values(remote)) {
                entries << miniapp::remoteEntry(c);
                // A remote card is not looked up in this venue's Cards, but its empty code holds
                // the place: cards 8001 and remote 9002 give "L8001", TAB, "R9002", and the code
                // of 8001 followed by a TAB.
                codes << QString();
            }
            // --mode goes into R_PayMode only. The bill type keeps its default, so the request
            // answered is still the newest VIP-card one.
            id = miniapp::writeAnswer(*conn, p.value(computer), p.value(mode), entries.join(QLatin1Char('\t')),
                                      codes.join(QLatin1Char('\t')));
        }
        // 0 stands for no request found in whichever way was taken above.
        if (id == 0) {
            err << "cashier-miniapp: no pending card request of " << p.value(computer) << "\n";
            return 1;
        }
        QTextStream(stdout) << "answered request " << id << "\n";
    } catch (const venue::ToolFailure& f) {
        err << "cashier-miniapp: " << f.text() << "\n";
        return 1;
    } catch (const db::DbError& e) {
        err << "cashier-miniapp: " << venue::failureText(e, QStringLiteral("answering the card request")) << "\n";
        return 1;
    }
    return 0;
}
