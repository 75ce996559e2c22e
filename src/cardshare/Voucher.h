#pragma once

// The bill's shared-card vouchers: confirmed uses of this workstation that no
// bill has taken and nobody cancelled (nor claimed for a cancel). The bill's
// list lives in RemotePay as " ID=n" terms; it is only ever read back into
// bound numbers, never pasted into a statement.
#include "checkout/PayRecords.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>

namespace db { class Database; }

namespace cardshare {

// " ID=1 Or  ID=2": the list's form (" Or " joins the terms).
QString AddVoucherTerm(const QString& idList, qint64 id);
// The IDs the list names, in its order; terms that are no number are skipped.
QList<qint64> VoucherIds(const QString& idList);

// The listed vouchers still valid, in card-number order (the grid's rows).
db::RecordSet ChosenVouchers(db::Database& db, const QString& idList, qint32 localWkid);

// RemotePay's totals, list and count from the grid's rows, in their order.
void TotalVouchers(const db::RecordSet& vouchers, RemoteCardPay& pay);

// What the choice window offers, newest confirmation first: the operator's
// own vouchers at once, another operator's 10 minutes after confirmation,
// none already on the bill. `now`: server time.
db::RecordSet VoucherChoices(db::Database& db, qint32 localWkid, const QString& userCode, const QString& idList,
                             const QString& now);

// A voucher read again when chosen.
struct ChosenVoucher {
    qint64 id = 0;
    qint32 cardWkid = 0;
    QString cardType;
    Money brokeRate = Money::fromInt(1);
    Money useMoney, useGiftMoney;
};
// "" with `out` filled, or the refusal.
QString ReadChosenVoucher(db::Database& db, qint64 id, ChosenVoucher& out);

} // namespace cardshare
