#pragma once

// What the load tools share: the venue's base made on an empty database, a
// throw-away database on a server, working lines as an order station leaves
// them, and the boxes answered without a window from many threads at once.

#include "platform/db/ConnectionInfo.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace db { class Database; }

namespace loadkit {

// Payment methods the base venue holds.
inline const QString Cash = QStringLiteral("01");
inline const QString BankCard = QStringLiteral("02");

// Creates the schema, runs the start-up upgrade and the currency merge, adds
// the settings the start-up creates (the numbering's row among them) and the
// cash and bank-card methods. `neverReuseCodes`: "收银"/"结帐单流水号模式" at 1.
// Throws db::DbError.
void prepareBase(db::Database& d, bool neverReuseCodes = false);

// A payment method unless one of that code is there already.
void ensurePayMent(db::Database& d, const QString& code, const QString& name);

// A working line of `priceId` on `tag` taken by `taker`, and the order
// station's line it holds (Center_Orders, still unbilled); the working
// line's OrderID and the order line's ID.
struct WorkingLine {
    qint64 orderId = 0;
    qint64 centerId = 0;
};
WorkingLine addWorkingLine(db::Database& d, const QString& taker, const QString& tag, const QString& priceId, Money money);

// The server's present moment, "yyyy-mm-dd hh:mm:ss".
QString serverTime(db::Database& d);
// A time read from a datetime column, "yyyy-mm-dd hh:mm:ss" ("" for null).
QString formatTime(const QVariant& value);

// A database made on the server for one run and dropped with this object
// (also when the run throws). `prefix` names it, a random suffix follows.
class ScratchDatabase {
public:
    ScratchDatabase(const db::ConnectionInfo& server, const QString& prefix);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    // The connection to the new database.
    const db::ConnectionInfo& info() const { return info_; }

private:
    std::unique_ptr<db::Database> admin_;
    db::ConnectionInfo info_;
    QString name_;
};

// Answers every box without a window, from any thread: OK to a message, Yes
// to a question, "" to an input box. Each thread can take the texts shown
// to it since it last asked, so that a workstation counts the messages its
// own operation ended with. Installed for its lifetime.
class QuietBoxes : public box::Presenter {
public:
    QuietBoxes();
    ~QuietBoxes() override;
    box::Reply present(const box::Request& request) override;
    // The texts shown on this thread since the last call.
    static QStringList takeShown();

private:
    box::Presenter* previous_;
};

} // namespace loadkit
