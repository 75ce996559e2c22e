#pragma once

// The table of shared-card money operations, CardShare_Client_OptList.
// The local card-sharing service inserts every row (the station never does);
// the window that sent the request confirms the row by stamping it
// (SourceRunTime, operator, balances). A row with no SourceRunTime counts for
// nothing. A cancellation is a row of its own carrying the negated amounts of
// the operation it cancels, so sums over a period are net.
//
// The station's lists show only what this workstation confirmed: rows whose
// SourceWKID is the own workstation number and whose SourceRunTime is set.
// Their time conditions use the database server's clock. Typed filters are
// bound.
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <optional>

namespace db { class Database; }

namespace cardshare {

// Operation codes (OptType).
enum class OptType : int {
    CardReg = 81,        // issue of a card        "发行"
    CardRegCancel = 82,  // its cancellation       "发行撤消"
    CardAC = 1,          // top-up                 "充值"
    CardACCancel = 2,    // its cancellation       "充值撤消"
    CardUse = 3,         // use (debit)            "消费"
    CardUseCancel = 4,   // its cancellation       "消费撤消"
};

// The six codes in the order the lists offer them: 81, 82, 1, 2, 3, 4.
const QVector<OptType>& OptTypes();
// The name a list shows for a code; "" for a code that is none of the six.
QString OptTypeName(int code);
// Code → name of the six, in list order (a grid column's value list).
QVector<QPair<QString, QString>> OptTypeValueList();
// Whether the code is one of the three cancellations (82, 2, 4).
bool IsCancelOpt(int code);

// Where a row stands in its life cycle.
enum class OptRowState {
    Unconfirmed,  // written by the service, not (yet) confirmed here: counts for nothing
    Confirmed,    // confirmed; not a voucher (an issue, a top-up, or a cancel row)
    Voucher,      // a confirmed use no bill has taken and nothing cancelled: a bill may count it
    Taken,        // a confirmed use a settled bill took (RecvBillID above 0)
    Cancelled,    // carries CancelSourceGUID: never chosen, cancelled or counted again
};
// The state of a row read with OptType, SourceRunTime, RecvBillID and
// CancelSourceGUID. A cancel row is Confirmed once stamped, though it too
// carries CancelSourceGUID: it is the cancelling, not the cancelled, row.
OptRowState OptRowStateOf(const db::Row& row);

// ---- the hub's list: 48 hours of this workstation's confirmed operations --

inline constexpr int HubListHours = 48;

struct HubListFilter {
    int ownWkid = 0;                  // GetOwnWorkStationID()
    // The earliest confirmation listed: 48 hours before the server's present
    // moment (HubListSince). Bound as a value, so the server can use the
    // index by confirmation time; the two queries run with this filter
    // list and sum the same rows. Empty: the query routines read it.
    QString since;
    std::optional<int> tagWkid;       // the card's workstation; none = every one
    std::optional<int> optType;       // none = every type
    QString cardNo;                   // as typed; empty = every card
};

// 48 hours before the database server's present moment, "yyyy-mm-dd hh:mm:ss".
QString HubListSince(db::Database& db);

struct OptListStatement {
    QString sql;
    QVariantList params;
};

// The statements need `since` set. The rows, oldest first, each with WKCardType = TagWKID "@" CardType (the
// key of the card type's name).
OptListStatement HubListQuery(const HubListFilter& filter);
// The sums of ACSellPrice, UseMoney and UseGiftMoney over the same rows.
OptListStatement HubTotalsQuery(const HubListFilter& filter);

// Both run on `db`; a database error reaches the caller.
db::RecordSet QueryHubList(db::Database& db, const HubListFilter& filter);

struct HubTotals {
    Money acSellPrice;   // "充值收款额"
    Money useMoney;      // "消费金额"
    Money useGiftMoney;  // "消费赠送金额"
};
// Net sums over every row the filter selects, whatever its type (a
// cancellation's negated amounts offset its operation); Null sums give 0.
HubTotals QueryHubTotals(db::Database& db, const HubListFilter& filter);

// The index that keeps the hub's list as fast with a long history as with a
// short one: this workstation's rows by confirmation time. For the start-up
// upgrade; "IF NOT EXISTS", so it can run at every start.
QStringList OptListIndexes();

// ---- the names the lists show for stored codes ----------------------------

struct OptListNames {
    // WorkStationID → WorkStationName, by WorkStationID.
    QVector<QPair<int, QString>> workstations;
    // WKID "@" CardType → CardTypeName.
    QVector<QPair<QString, QString>> cardTypes;
    // usercode → usercode " (" ChineseName ")", by usercode.
    QVector<QPair<QString, QString>> users;
};
// Reads the three; a database error reaches the caller.
OptListNames LoadOptListNames(db::Database& db);

} // namespace cardshare
