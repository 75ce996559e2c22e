#pragma once

// Every money operation of the station that runs without a window, at many
// workstations at once, on a small shared set (five cards, two tags, twelve
// receivables, twelve coupons) so that they collide all the time; and the
// books checked from the database alone afterwards. The operations are the
// station's own routines; the load only chooses what to do and with what.
// The opening values of the cards and their items are kept in Load_Cards
// and Load_Items, so that the check needs nothing but the database.

#include "platform/db/ConnectionInfo.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Database; }

namespace moneyload {

enum class Kind {
    TopUp,            // a VIP card topped up, in cash or paid by another card
    TopUpReversal,    // a top-up reversed
    Transfer,         // money, gift money and points from one card to another
    Exchange,         // points exchanged by template (money, gift money, an item)
    ExchangeCancel,   // an exchange cancelled
    CardSettle,       // a bill settled by card: an item, money, gift money, the rest in cash
    DepositTake,      // a deposit taken on a tag
    DepositRefund,    // a deposit refunded
    Collect,          // a contract company's receivables collected, partly by card
    CollectReversal,  // a collection reversed
    CouponSale,       // coupons sold
    CouponReversal,   // a coupon sale reversed
};
inline constexpr int KindCount = 12;
QString kindName(Kind k);

// Makes the venue on an empty database: the base, the shared cards, tags,
// receivables and coupons, and the opening values. Throws db::DbError.
void prepareVenue(db::Database& d);
// Whether the database holds a venue prepareVenue made.
bool isVenue(db::Database& d);

struct RunOptions {
    int workstations = 8;
    int operations = 1000;   // per workstation
    quint32 seed = 1;
    QString prefix = QStringLiteral("ML"); // workstation names: prefix-1, prefix-2 …
    std::function<void()> started;         // once every workstation is connected (may be empty)
};

// What one kind of operation came to.
struct KindFigures {
    int done = 0;
    int refused = 0;     // refused by a message the cashier reads
    int failed = 0;      // failed with a database error
    int idle = 0;        // nothing to act on (no open record, no free coupon)
    qint64 slowestNs = 0;
    QMap<QString, int> refusals;  // by message
    QStringList failures;         // the first reasons
};

struct RunReport {
    QList<KindFigures> kinds = QList<KindFigures>(KindCount);
    int operations = 0;
    double seconds = 0;
    QStringList faults;  // a workstation that stopped on an exception
    int failed() const;
};

// Runs the workstations, each in its own thread on its own connection.
RunReport runOperations(const db::ConnectionInfo& info, const RunOptions& options);

// The books as the data shows them; empty faults when sound.
struct Books {
    int ledgerRows = 0;
    int standing = 0;   // standing operations with payment lines checked
    int reversed = 0;   // reversed operations checked
    QStringList faults;
};
Books checkBooks(db::Database& d);

QString describe(const RunReport& r);

} // namespace moneyload
