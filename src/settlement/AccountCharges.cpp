// What the bill charges to other books: a contract company's receivable
// and a hotel guest account's charge line, with the authorisation it closes.
#include "accounts/Authorisation.h"
#include "accounts/HotelPosting.h"
#include "platform/db/Database.h"
#include "settlement/SettleSteps.h"

namespace settlement {

void WriteContractReceivable(Settlement& s)
{
    const SettleRequest& r = s.req;
    if (r.contractPayCode.isEmpty() || !(r.contractMoney > Money()) || r.contractId <= 0) return;
    s.db.exec(QStringLiteral("INSERT INTO Contract_ARList (ContractID, BillID, BillCode, BillRemark, ARMoney, ARUser, ARTime) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {r.contractId, s.billId, text(s.billCode), text(r.remark), r.contractMoney.toDb(), r.cashier, s.payTime});
    AwaitBillCode(s, QStringLiteral("Contract_ARList"), QStringLiteral("BillCode"), QStringLiteral("ID"),
                  s.db.lastInsertId());
}

void PostHotelCharge(Settlement& s)
{
    const SettleRequest& r = s.req;
    if (r.hotelAccountId <= 0) return;
    const qint64 line = HMSPostCharge(s.db, r.hotelAccountId, r.hotelItemCode, r.hotelMoney, s.payTime,
                                      QStringLiteral("帐单:") + s.billCode);
    // No bill is settled without its hotel charge.
    if (line < 1) throw SettleConflict(QString());
    AwaitBillCode(s, QStringLiteral("HM_AC_Bills"), QStringLiteral("Remark"), QStringLiteral("ID"), line,
                  QStringLiteral("帐单:"));
    s.db.exec(QStringLiteral("UPDATE Bills SET HMS_AcID = ?, HMS_GZMoney = ?, HMS_BillID = ? WHERE BillID = ?"),
              {r.hotelAccountId, r.hotelMoney.toDb(), line, s.billId});
    if (r.hotelBindId <= 0) return;
    // Only a valid authorisation is settled: one cancelled or settled by
    // another workstation meanwhile fails the bill.
    const int closed = s.db.exec(QStringLiteral("UPDATE HM_OtherSoftGZ SET State = 1, HM_BillID = ?, RecvBillID = ?, "
                                                "RecvUser = ?, RecvTime = ? WHERE ID = ? AND State = 0"),
                                 {line, s.billId, r.cashier, s.payTime, r.hotelBindId});
    if (closed != 1) throw SettleConflict(accounts::AuthorisationGoneText);
    s.db.exec(QStringLiteral("UPDATE HM_OtherSoftGZ_QVR SET State = 1, RecvBillID = ? WHERE SourceID = ? AND State = 0"),
              {s.billId, r.hotelBindId});
}

} // namespace settlement
