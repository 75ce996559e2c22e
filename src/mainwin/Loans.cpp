#include "mainwin/Loans.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDateTime>

namespace mainwin {

namespace {

const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString serverTimeMinusHours(int hours)
{
    return QDateTime::fromString(GetServerTime(), kStamp).addSecs(-3600LL * hours).toString(kStamp);
}

Money openTotal(db::Database& conn, const QString& handCode, bool* none)
{
    return Money::fromDb(conn.scalar(QStringLiteral("SELECT SUM(ItemMoney) FROM Loan_Info "
                                                    "WHERE HandCode = ? AND Return_ModiTime IS NULL"),
                                     {handCode}),
                         none);
}

const QString kNegative = QStringLiteral("该手牌号的借款总额不能为负数");

// Whether the tag's open total covers `amount` (a return) now.
bool covered(db::Database& conn, const QString& handCode, const Money& amount)
{
    bool none = false;
    const Money open = openTotal(conn, handCode, &none);
    return !none && !(open + amount).isNegative();
}

// What one try of the entry did: the amount entered, or a return refused
// under the lock.
struct Entered {
    bool refused = false;
    Money amount;
};

Entered writeLoan(db::Database& conn, const QString& handCode, const Money& amount, const QString& waiter,
                  CommitWatch<Entered>& watch)
{
    db::Transaction t(conn);
    const QString lock = conn.dialect().lockTableForWriteSql(QStringLiteral("Loan_Info"));
    if (!lock.isEmpty()) conn.exec(lock);
    if (amount.isNegative() && !covered(conn, handCode, amount)) {
        t.rollback();
        return {true, amount};
    }
    conn.exec(QStringLiteral("INSERT INTO Loan_Info (HandCode, WaiterCode, ItemMoney, Loan_UserCode, Loan_ModiTime) "
                             "VALUES (?, ?, ?, ?, GETDATE())"),
              {handCode, waiter, amount.toDb(), CurUserCode});
    // The row by its identity, which the server never hands out again.
    const qint64 row = conn.lastInsertId();
    if (amount.isNegative()) {
        // Rows of this cashier and waiter that the return balances close
        // together (a null waiter code, written elsewhere, counts as "").
        const QString mine = QStringLiteral("HandCode = ? AND Loan_UserCode = ? AND COALESCE(WaiterCode, '') = ? "
                                            "AND Return_ModiTime IS NULL");
        const QVariantList key{handCode, CurUserCode, waiter};
        if (Money::fromDb(conn.scalar(QStringLiteral("SELECT SUM(ItemMoney) FROM Loan_Info WHERE ") + mine, key)).isZero())
            conn.exec(QStringLiteral("UPDATE Loan_Info SET Return_UserCode = ?, Return_ModiTime = GETDATE() WHERE ") + mine,
                      QVariantList{CurUserCode} + key);
    }
    const Entered entered{false, amount};
    watch.beforeCommit(entered, CommitMark::row(QStringLiteral("Loan_Info"), QStringLiteral("ID"), row));
    t.commit();
    return entered;
}

} // namespace

CommitParticulars LoanRequest(const QString& handCode, const Money& amount, const QString& waiterCode)
{
    // Tags compare without their letter case, as the database compares them.
    const QString subject = handCode.trimmed().toUpper();
    const QString waiter = waiterCode.trimmed();
    // The waiter is told, not compared: the same money lent on the same tag
    // is the same loan whoever fetched it.
    return {LoanKind, LoanOperation, subject, QStringLiteral("手牌 ") + subject, amount, {},
            waiter.isEmpty() ? QString() : QStringLiteral("服务员 ") + waiter};
}

db::RecordSet QueryLoans(db::Database& conn, const LoanFilter& f)
{
    QString sql = QStringLiteral("SELECT * FROM Loan_Info WHERE ");
    QVariantList params;
    if (f.byTime) {
        sql += QStringLiteral("Loan_ModiTime >= ? AND Loan_ModiTime <= ?");
        params << f.from << f.to;
    } else {
        sql += QStringLiteral("(Loan_ModiTime >= ? OR Return_ModiTime IS NULL)");
        params << serverTimeMinusHours(24);
    }
    if (!f.handCode.isEmpty()) {
        sql += QStringLiteral(" AND HandCode = ?");
        params << f.handCode;
    }
    if (f.state == LoanFilter::Returned) sql += QStringLiteral(" AND Return_ModiTime IS NOT NULL");
    if (f.state == LoanFilter::Open) sql += QStringLiteral(" AND Return_ModiTime IS NULL");
    if (!f.lender.isEmpty()) {
        sql += QStringLiteral(" AND Loan_UserCode = ?");
        params << f.lender;
    }
    // Open rows (null) first on both engines, then by ID for a stable list.
    sql += QStringLiteral(" ORDER BY CASE WHEN Return_ModiTime IS NULL THEN 0 ELSE 1 END, Return_ModiTime, ID");
    return conn.query(sql, params);
}

db::RecordSet OpenLoans(db::Database& conn, const QString& handCode)
{
    return conn.query(QStringLiteral("SELECT * FROM Loan_Info WHERE HandCode = ? AND Return_ModiTime IS NULL "
                                     "ORDER BY ID"),
                      {handCode});
}

Money LoanTotal(const db::RecordSet& rows)
{
    Money sum;
    for (const db::Row& r : rows) sum += r.money(QStringLiteral("ItemMoney"));
    return sum;
}

QString LoanTotalText(const db::RecordSet& rows)
{
    if (rows.isEmpty()) return QStringLiteral("合计金额：0");
    return QStringLiteral("合计金额：") + LoanTotal(rows).toFixed(2) + QStringLiteral("元");
}

db::RecordSet Lenders(db::Database& conn)
{
    return conn.query(QStringLiteral("SELECT Users.UserCode, Users.ChineseName FROM Users INNER JOIN Roles "
                                     "ON Users.RoleID = Roles.RoleId WHERE Roles.RoleName LIKE ? "
                                     "ORDER BY Users.UserCode"),
                      {QStringLiteral("%收银%")});
}

LoanOutcome EnterLoan(db::Database& conn, const QString& handCode, const QString& typedAmount,
                      const QString& waiterCode, const QString& caption)
{
    if (handCode.isEmpty()) {
        box::MsgBox(QStringLiteral("手牌号不能为空"), box::vbExclamation, caption);
        return LoanOutcome::EmptyHandCode;
    }
    const Money amount = Money::typed(typedAmount);
    if (amount.isZero()) {
        box::MsgBox(QStringLiteral("借出金额不能为零"), box::vbExclamation, caption);
        return LoanOutcome::ZeroAmount;
    }
    // An earlier entry on the tag whose outcome was not known is settled
    // first: entered again, the money would be lent twice.
    const CommitParticulars request = LoanRequest(handCode, amount, waiterCode);
    if (!KeptCommits::mayRun(conn, request, caption)) return LoanOutcome::Declined;
    // A return: refuse at once what the open total cannot cover; the check
    // is made again under the lock before the row is written.
    if (amount.isNegative() && !covered(conn, handCode, amount)) {
        box::MsgBox(kNegative, box::vbInformation, caption);
        return LoanOutcome::NegativeTotal;
    }
    if (box::MsgBox(QStringLiteral("是否确认向手牌号为：") + handCode + QStringLiteral("的客人借出") + amount.toString()
                        + QStringLiteral("元?"),
                    box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, box::applicationTitle())
        != box::vbYes)
        return LoanOutcome::Declined;

    // As typed; an empty box is the empty text, never null.
    const QString waiter = waiterCode.isNull() ? QStringLiteral("") : waiterCode;
    Entered entered;
    try {
        entered = RunMoneyTransaction<Entered>(conn, LoanOperation, [&](CommitWatch<Entered>& watch) {
            return writeLoan(conn, handCode, amount, waiter, watch);
        });
    } catch (const CommitOutcomeUnknown& e) {
        KeptCommits::keepAndTell(conn, request, e, caption);
        return LoanOutcome::OutcomeUnknown;
    }
    if (entered.refused) {
        box::MsgBox(kNegative, box::vbInformation, caption);
        return LoanOutcome::NegativeTotal;
    }
    KeptCommits::done(request);
    return LoanOutcome::Written;
}

} // namespace mainwin
