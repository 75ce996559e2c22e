// cashier-paygateway: the stand-in of the mobile-payment gateway.
//
//   cashier-paygateway --merchant "ClientName,Subject,SecretKey" [--merchant …]
//                      [--port 7090] [--listen 127.0.0.1] [--pay-after SECONDS | --hold]
//                      [--cert FILE --key FILE]
// Orders are paid at once unless --hold (paid when told) or --pay-after.
// Commands on standard input, one a line: "pay ID", "refund ID", "fail ID".
#include "PayGateway.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslKey>
#include <QTextStream>

#include <unistd.h>

// Sets everything up in one thread and then lets the event loop serve the sockets and standard
// input. Bad option values end the program with status 2 and a failure to listen with 1; both
// happen before anything is written to standard output, so a script that sees the "listening" line
// knows the port is open.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cashier-paygateway"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Takes the cashier station's mobile-payment orders."));
    p.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), "Address to listen on.", "address", "127.0.0.1");
    const QCommandLineOption port(QStringLiteral("port"), "TCP port.", "port", "7090");
    const QCommandLineOption merchant(QStringLiteral("merchant"), "A merchant: ClientName,Subject,SecretKey.", "m");
    const QCommandLineOption payAfter(QStringLiteral("pay-after"), "Pay each order this many seconds later.", "s");
    const QCommandLineOption hold(QStringLiteral("hold"), "Pay orders only when told (\"pay ID\").");
    const QCommandLineOption cert(QStringLiteral("cert"), "PEM certificate: serve HTTPS.", "file");
    const QCommandLineOption key(QStringLiteral("key"), "PEM private key of the certificate.", "file");
    p.addOptions({listen, port, merchant, payAfter, hold, cert, key});
    p.process(app);

    QTextStream err(stderr);
    PayGateway::Options o;
    for (const QString& m : p.values(merchant)) {
        // Empty parts are kept by the split, so "Shop,,Key" has three fields and fails on the
        // empty one, while a key holding a comma makes four fields and is refused too.
        const QStringList f = m.split(u',');
        if (f.size() != 3 || f[0].isEmpty() || f[1].isEmpty() || f[2].isEmpty()) {
            err << "cashier-paygateway: a merchant is ClientName,Subject,SecretKey: " << m << "\n";
            return 2;
        }
        o.merchants << PayGateway::Merchant{f[0], f[1], f[2]};
    }
    if (o.merchants.isEmpty()) {
        err << "cashier-paygateway: name at least one --merchant\n";
        return 2;
    }
    if (p.isSet(hold)) o.payMode = PayGateway::PayMode::WhenTold;
    // Tested after --hold, so --pay-after wins when both are given.
    if (p.isSet(payAfter)) {
        o.payMode = PayGateway::PayMode::After;
        o.payAfterSeconds = p.value(payAfter).toInt();
    }

    QSslConfiguration ssl;
    if (p.isSet(cert)) {
        QFile c(p.value(cert));
        QFile k(p.value(key));
        // --cert needs --key beside it: both files must open, or the program stops instead of
        // falling back to plain HTTP.
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) {
            err << "cashier-paygateway: cannot read the certificate or its key\n";
            return 2;
        }
        ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(QSslCertificate(c.readAll()));
        ssl.setPrivateKey(QSslKey(k.readAll(), QSsl::Rsa));
    }

    PayGateway gateway(o);
    bool portOk = false;
    const int portNumber = p.value(port).toInt(&portOk);
    // The range is checked before the cast to quint16, which would turn 70000 into 4464. Port 0,
    // which the class takes by default, is refused here.
    if (!portOk || portNumber < 1 || portNumber > 65535) {
        err << "cashier-paygateway: bad port " << p.value(port) << "\n";
        return 2;
    }
    if (!gateway.listen(QHostAddress(p.value(listen)), quint16(portNumber), ssl)) {
        err << "cashier-paygateway: cannot listen on " << p.value(listen) << ":" << portNumber << ": "
            << gateway.errorString() << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "cashier-paygateway listening on " << p.value(listen) << ":" << gateway.port() << "\n";
    // Each line is flushed at once, because QTextStream holds its text back and a program reading
    // through a pipe would wait for it.
    out.flush();
    QObject::connect(&gateway, &PayGateway::requestReceived, [&out](const QString& path) {
        out << "request " << path << "\n";
        out.flush();
    });
    QObject::connect(&gateway, &PayGateway::orderPaid, [&out](const QString& id) {
        out << "paid " << id << "\n";
        out.flush();
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[512];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so an enabled notifier would fire
            // without end. The gateway itself goes on serving.
            input.setEnabled(false);
            return;
        }
        // One read may bring several commands. The length n is passed along, so the buffer needs
        // no closing zero.
        for (const QString& cmd : QString::fromUtf8(line, n).split(u'\n', Qt::SkipEmptyParts)) {
            // Extra blanks are dropped first: "  pay   7 " becomes the two words "pay" and "7".
            // Anything but a known verb with one ID leaves done false and is echoed as refused.
            const QStringList w = cmd.simplified().split(u' ');
            bool done = false;
            if (w.size() == 2 && w[0] == u"pay") done = gateway.pay(w[1]);
            else if (w.size() == 2 && w[0] == u"refund") done = gateway.refund(w[1]);
            else if (w.size() == 2 && w[0] == u"fail") done = gateway.fail(w[1], QStringLiteral("支付失败"));
            out << (done ? "ok " : "refused ") << cmd.simplified() << "\n";
            out.flush();
        }
    });
    return app.exec();
}
