#include "coupons/CouponReversal.h"

#include "app/UserRole.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "coupons/CouponSale.h"
#include "coupons/CouponSellList.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/DateMath.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

#include <stdexcept>

namespace coupons {

namespace {

const QString SaleRecvType = QStringLiteral("出售优惠券");

void say(const QString& text)
{
    box::MsgBox(text, box::vbInformation, SellListCaption);
}

// Another station reversed the sale first.
class SaleAlreadyReversed : public std::runtime_error {
public:
    SaleAlreadyReversed() : std::runtime_error("sale already reversed") {}
};

// A coupon of the sale was used or cancelled: the sale cannot be undone.
class CouponTaken : public std::runtime_error {
public:
    explicit CouponTaken(QString no) : std::runtime_error("coupon taken"), couponNo(std::move(no)) {}
    QString couponNo;
};

// The first used or cancelled coupon of the sale, "" when none.
QString takenCouponOf(db::Database& db, qint64 saleId)
{
    return db
        .scalar(QStringLiteral("SELECT CouponNo FROM Coupons WHERE SellID = ? AND (RecvTime IS NOT NULL "
                               "OR CancelTime IS NOT NULL) ORDER BY CouponNo LIMIT 1"),
                {saleId})
        .toString();
}

// The statements of one reversal, in their order.
struct Reverser {
    db::Database& db;
    qint64 id;
    const QString& cashier;
    const QString& now;
    const QString& confirmer;

    // Only a standing sale is stamped: of two stations reversing it, the
    // second finds it stamped (PostgreSQL re-reads the row once the first
    // commits) and rolls back.
    void stampSale()
    {
        if (db.exec(QStringLiteral("UPDATE Coupon_Sell SET CancelUser = ?, CancelTime = ?, CancelAffirmUser = ? "
                                   "WHERE ID = ? AND CancelTime IS NULL"),
                    {cashier, now, confirmer.isNull() ? QStringLiteral("") : confirmer, id}) != 1)
            throw SaleAlreadyReversed();
    }

    // The reversal row copies the sale and its stamp; its ID is returned.
    qint64 addReversalRow()
    {
        db.exec(QStringLiteral("INSERT INTO Coupon_Sell (OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, "
                               "SellTime, CancelUser, CancelTime, CancelSourceID, CancelAffirmUser, Remark) "
                               "SELECT '撤消' || OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, "
                               "SellTime, CancelUser, CancelTime, ID, CancelAffirmUser, Remark FROM Coupon_Sell WHERE ID = ?"),
                {id});
        return db.lastInsertId();
    }

    // Only unused, uncancelled coupons go back, and every one of them must:
    // a coupon a settlement took (before, or while this waited on its row)
    // keeps the sale's ID and stops the reversal.
    void unsellCoupons()
    {
        // The sale's coupons in the station's lock order, as a settlement
        // taking some of them has them.
        QVariantList numbers;
        for (const db::Row& c : db.query(QStringLiteral("SELECT CouponNo FROM Coupons WHERE SellID = ?"), {id}))
            numbers << c.text(QStringLiteral("CouponNo"));
        db::lockRows(db, QStringLiteral("Coupons"), QStringLiteral("CouponNo"), numbers);
        db.exec(QStringLiteral("UPDATE Coupons SET SellID = NULL, SellUser = NULL, SellTime = NULL "
                               "WHERE SellID = ? AND RecvTime IS NULL AND CancelTime IS NULL"),
                {id});
        const QVariant left =
            db.scalar(QStringLiteral("SELECT CouponNo FROM Coupons WHERE SellID = ? ORDER BY CouponNo LIMIT 1"), {id});
        if (!left.isNull()) throw CouponTaken(left.toString());
    }

    void takeBackMoney()
    {
        db.exec(QStringLiteral("DELETE FROM Other_RecvList WHERE SourceID = ? AND RecvType = ?"), {id, SaleRecvType});
    }
};

bool hasQuote(const QString& text)
{
    return text.contains(u'"') || text.contains(u'\'');
}

} // namespace

QString CouponTakenText(const QString& couponNo)
{
    return QStringLiteral("编号为 ") + couponNo + QStringLiteral(" 的优惠券已使用或作废，操作无法完成！");
}

ListedSale ListedSale::fromRow(const db::Row& row)
{
    ListedSale s;
    s.id = row.toInt(QStringLiteral("ID"));
    s.sellUser = row.text(QStringLiteral("SellUser"));
    s.sellTime = row.text(QStringLiteral("SellTime")).left(19);
    s.cancelTime = row.text(QStringLiteral("CancelTime"));
    if (!row.isNull(QStringLiteral("RecvMoney"))) s.amount = row.money(QStringLiteral("RecvMoney"));
    return s;
}

bool WithinReversalLimit(const QString& sellTime, const QString& now)
{
    bool ok = false;
    const QString limit = db::datemath::dateAdd(QStringLiteral("s"), ReversalLimitSeconds, sellTime.left(19), &ok);
    return ok && now.left(19) <= limit;
}

ReversalWrite WriteCouponReversal(db::Database& db, qint64 saleId, const QString& cashier, const QString& now,
                                  const QString& confirmer)
{
    ReversalWrite w;
    try {
        // After an unanswered commit the reversal's own row is looked up.
        RunMoneyTransaction<qint64>(db, SaleReversalOperation, [&](CommitWatch<qint64>& watch) {
            db::Transaction tx(db);
            Reverser r{db, saleId, cashier, now, confirmer};
            r.stampSale();
            const qint64 row = r.addReversalRow();
            r.unsellCoupons();
            r.takeBackMoney();
            watch.beforeCommit(row, CommitMark::row(QStringLiteral("Coupon_Sell"), QStringLiteral("ID"), row));
            tx.commit();
            return row;
        });
        w.outcome = ReversalOutcome::Reversed;
    } catch (const CommitOutcomeUnknown& e) {
        w.outcome = ReversalOutcome::Unknown;
        w.message = e.text();
        w.unknown = std::make_shared<const CommitOutcomeUnknown>(e);
    } catch (const SaleAlreadyReversed&) {
        w.outcome = ReversalOutcome::Gone;
        w.message = SaleReversedText;
    } catch (const CouponTaken& e) {
        w.outcome = ReversalOutcome::Refused;
        w.message = CouponTakenText(e.couponNo);
    } catch (const db::DbError& e) {
        w.message = CashierReason(e);
    } catch (const std::exception& e) {
        w.message = CashierReason(e);
    }
    return w;
}

CommitParticulars SaleReversalRequest(const ListedSale& sale)
{
    return {QStringLiteral("coupon.sale.reversal"), SaleReversalOperation, QString::number(sale.id),
            QStringLiteral("优惠券出售记录 ") + QString::number(sale.id), sale.amount, {}};
}

std::optional<QString> ReversalConfirmer(db::Database& db, const QString& cashier,
                                         const std::function<QString()>& affirm, const QString& caption)
{
    if (GetSystemSetup(db, QStringLiteral("收银"), SaleReversalConfirmSetting, QStringLiteral("否")).trimmed() !=
        QStringLiteral("是"))
        return QString();
    const QString roles = GetSystemSetup(db, QStringLiteral("收银"), SaleReversalRolesSetting, QString());
    // An empty list: the back-office right decides.
    if (CheckUserRole(cashier, roles, true)) return cashier;
    const QString who = affirm ? affirm() : QString();
    if (who.isEmpty()) return std::nullopt;
    if (!CheckUserRole(who, roles, true)) {
        box::MsgBox(NoConfirmRightText, box::vbInformation, caption);
        return std::nullopt;
    }
    return who;
}

ReversalOutcome ReverseCouponSale(db::Database& db, const ListedSale& sale, const QString& cashier, const QString& now,
                                  const std::function<QString()>& affirm)
{
    if (sale.id == 0 || !sale.cancelTime.trimmed().isEmpty()) return ReversalOutcome::Ignored;
    // A sale is reversed once: one found in refuses its like.
    static const bool once = [] {
        KeptCommits::handle(QStringLiteral("coupon.sale.reversal"), {{}, {}, true});
        return true;
    }();
    Q_UNUSED(once);
    // A reversal of this sale told as not known is settled first: it never
    // stands in for this one.
    const CommitParticulars request = SaleReversalRequest(sale);
    if (!KeptCommits::mayRun(db, request, SellListCaption)) return ReversalOutcome::Refused;
    if (sale.sellUser.compare(cashier, Qt::CaseInsensitive) != 0) {
        say(NotYourSaleText);
        return ReversalOutcome::Refused;
    }
    if (!WithinReversalLimit(sale.sellTime, now)) {
        say(TooOldText);
        return ReversalOutcome::Refused;
    }
    if (box::MsgBox(QStringLiteral("你真的要撤消吗？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton1,
                    box::applicationTitle()) != box::vbYes)
        return ReversalOutcome::Declined;

    // The proof: any coupon of this sale, typed.
    const QString proof = box::InputBox(ProofPrompt, SellListCaption).trimmed();
    if (proof.isEmpty() || hasQuote(proof) ||
        db.query(QStringLiteral("SELECT ID FROM Coupons WHERE CouponNo = ? AND SellID = ?"), {proof, sale.id})
            .isEmpty()) {
        say(ProofWrongText);
        return ReversalOutcome::Refused;
    }

    const std::optional<QString> confirmer = ReversalConfirmer(db, cashier, affirm, SellListCaption);
    if (!confirmer) return ReversalOutcome::Declined;

    // Told before anything is written; the transaction checks both again.
    const QString taken = takenCouponOf(db, sale.id);
    if (!taken.isEmpty()) {
        say(CouponTakenText(taken));
        return ReversalOutcome::Refused;
    }
    if (db.query(QStringLiteral("SELECT ID FROM Coupon_Sell WHERE CancelTime IS NULL AND ID = ?"), {sale.id})
            .isEmpty()) {
        say(SaleReversedText);
        return ReversalOutcome::Gone;
    }
    // The sale's coupons, as the sale was kept under them.
    QStringList numbers;
    for (const db::Row& r : db.query(QStringLiteral("SELECT CouponNo FROM Coupons WHERE SellID = ?"), {sale.id}))
        numbers << r.text(QStringLiteral("CouponNo"));
    const ReversalWrite w = WriteCouponReversal(db, sale.id, cashier, now, *confirmer);
    switch (w.outcome) {
    case ReversalOutcome::Reversed:
        // The coupons are unsold again: a sale of them found in before is no
        // longer alike a later one.
        KeptCommits::done(CouponSaleRequest(numbers, {}));
        say(ReversalDoneText);
        break;
    case ReversalOutcome::Failed:
        box::MsgBox(QStringLiteral("操作时出错，原因：\n") + w.message, box::vbCritical, SellListCaption);
        break;
    case ReversalOutcome::Unknown:
        if (w.unknown)
            KeptCommits::keepAndTell(db, request, *w.unknown, SellListCaption, {}, w.message);
        else
            box::MsgBox(w.message, box::vbExclamation, SellListCaption);
        break;
    default:
        say(w.message);
        break;
    }
    return w.outcome;
}

} // namespace coupons
