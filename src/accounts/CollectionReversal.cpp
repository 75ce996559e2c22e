#include "accounts/CollectionReversal.h"

#include "accounts/Collection.h"
#include "app/UserRole.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/DateMath.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QRegularExpression>
#include <cmath>
#include <optional>

namespace accounts {

namespace {

void say(const QString& text)
{
    box::MsgBox(text, box::vbInformation, ReversalCaption);
}

// The leading number of a setting's text; none reads as 0.
double leadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

class AlreadyReversed : public std::runtime_error {
public:
    AlreadyReversed() : std::runtime_error("already reversed") {}
};

// The statements of one reversal, in their order.
struct Reverser {
    db::Database& db;
    const ListedCollection& row;
    const QString& cashier;
    const QString& now;
    const QString& confirmer;

    // Only a standing collection is stamped: a second station's reversal
    // finds it stamped and rolls back.
    void stamp()
    {
        if (db.exec(QStringLiteral("UPDATE Contract_ARRecv SET CancelTime = ?, CancelAffirmUser = ? "
                                   "WHERE ID = ? AND CancelTime IS NULL"),
                    {now, confirmer.isNull() ? QStringLiteral("") : confirmer, row.id}) != 1)
            throw AlreadyReversed();
    }

    void reopenCharges()
    {
        db.exec(QStringLiteral("UPDATE Contract_ARList SET RecvID = NULL, RecvPayment = NULL, RecvUser = NULL, "
                               "RecvTime = NULL, RecvRemark = NULL WHERE RecvID = ?"),
                {row.id});
    }

    void deletePayments()
    {
        db.exec(QStringLiteral("DELETE FROM Other_RecvList WHERE SourceID = ? AND RecvType = ? AND RecvUser = ?"),
                {row.id, CollectionRecvType, cashier});
    }

    // The collection's card movements: those that carry its ID. A movement
    // written before the ledger had the link carries none; for those alone
    // the cashier and the second still decide.
    db::RecordSet cardUses()
    {
        const QString select = QStringLiteral("SELECT CardNo, Use_CardMoney, Use_GiftMoney FROM Card_UseList "
                                              "WHERE BillID = 0 AND BillCode = ?");
        const db::RecordSet linked =
            db.query(select + QStringLiteral(" AND SourceID = ? ORDER BY ID"), {CollectionCardUse, row.id});
        if (!linked.isEmpty()) return linked;
        return db.query(select + QStringLiteral(" AND SourceID IS NULL AND RecvUser = ? AND RecvTime = ? ORDER BY ID"),
                        {CollectionCardUse, cashier, row.recvTime});
    }

    // Every card the collection drew on, locked together in the station's
    // lock order before any of them gets its money back; returns the
    // movements for the refund.
    db::RecordSet lockCards()
    {
        db::RecordSet uses = cardUses();
        QVariantList cards;
        for (const db::Row& u : uses) cards << u.text(QStringLiteral("CardNo"));
        db::lockRows(db, QStringLiteral("Cards"), QStringLiteral("CardNo"), cards);
        return uses;
    }

    // The card gets back what the collection took, added to what it holds
    // now; the counter-row, tied to the collection too, records the
    // balances after.
    void refundCards(const db::RecordSet& uses)
    {
        for (const db::Row& u : uses) {
            const QString card = u.text(QStringLiteral("CardNo"));
            const Money money = u.money(QStringLiteral("Use_CardMoney"));
            const Money gift = u.money(QStringLiteral("Use_GiftMoney"));
            if (db.exec(QStringLiteral("UPDATE Cards SET RemainNum = %1, GiftMoney = %2 WHERE CardNo = ?")
                            .arg(db.dialect().moneyAdd("COALESCE(RemainNum, 0)", "?"),
                                 db.dialect().moneyAdd("COALESCE(GiftMoney, 0)", "?")),
                        {money.toDb(), gift.toDb(), card}) != 1)
                throw db::DbError(QStringLiteral("未找到贵宾卡 ") + card);
            const db::Row c =
                db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"), {card}).first();
            db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, "
                                   "Use_JiFen, Use_CardPriceMoney, Use_FreePriceMoney, Use_BrokeMoney, Gain_JiFen, "
                                   "Gain_Money, Gain_GiftMoney, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, RecvUser, RecvTime, "
                                   "SourceID) VALUES (?, 0, ?, ?, ?, 0, 0, 0, 0, 0, 0, 0, ?, ?, ?, ?, ?, ?)"),
                    {card, CollectionCardUseReversed, (-money).toDb(), (-gift).toDb(),
                     c.money(QStringLiteral("RemainNum")).toDb(), c.money(QStringLiteral("GiftMoney")).toDb(),
                     c.money(QStringLiteral("JiFen")).toDb(), cashier, now, row.id});
        }
    }
};

// The confirming user: none when no roles are set, the cashier when the
// cashier's role is listed, else a supervisor. Nothing when the reversal ends.
std::optional<QString> confirmingUser(db::Database& db, const QString& cashier, const std::function<QString()>& affirm)
{
    const QString roles = GetSystemSetup(db, QStringLiteral("收银"), ReversalRolesSetting, QString(),
                                         QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限"));
    if (roles.trimmed().isEmpty()) return QString();
    if (CheckUserRole(cashier, roles, true)) return cashier;
    const QString who = affirm ? affirm() : QString();
    if (who.isEmpty()) return std::nullopt;
    if (!CheckUserRole(who, roles, true)) {
        say(QStringLiteral("你无确认的权限"));
        return std::nullopt;
    }
    return who;
}

} // namespace

double CollectionReversalHours(db::Database& db, const QString& defaultText)
{
    return leadingNumber(GetSystemSetup(db, QStringLiteral("收银"), ReversalHoursSetting, defaultText));
}

QString HoursText(double hours)
{
    return QString::number(hours, 'g', 15);
}

db::RecordSet LoadARRecvList(db::Database& db, const QString& cashier, const QString& now)
{
    const double hours = CollectionReversalHours(db, QStringLiteral("12"));
    bool ok = false;
    const QString start = db::datemath::dateAdd(QStringLiteral("n"), -std::llround(hours * 60), now, &ok);
    return db.query(QStringLiteral("SELECT R.ID, R.ContractID, R.ARMoney, R.RecvUser, R.RecvTime, R.RecvRemark, "
                                   "R.CancelTime, R.CancelRemark, R.CancelAffirmUser, C.ContractName "
                                   "FROM Contracts C INNER JOIN Contract_ARRecv R ON C.ID = R.ContractID "
                                   "WHERE R.CancelTime IS NULL AND R.RecvTime >= ? AND R.RecvUser = ? ORDER BY R.ID DESC"),
                    {start, cashier});
}

ReversalWrite WriteReversal(db::Database& db, const ListedCollection& row, const QString& cashier, const QString& now,
                            const QString& confirmer)
{
    ReversalWrite w;
    try {
        // Only this reversal stamps the collection with its moment and its
        // confirming user: the commit's mark.
        RunMoneyTransaction<int>(db, CollectionReversalOperation, [&](CommitWatch<int>& watch) {
            db::Transaction tx(db);
            Reverser r{db, row, cashier, now, confirmer};
            // In the station's lock order: the collection, its cards, its charges.
            r.stamp();
            const db::RecordSet uses = r.lockCards();
            r.reopenCharges();
            r.deletePayments();
            r.refundCards(uses);
            watch.beforeCommit(0, CommitMark{QStringLiteral("Contract_ARRecv"),
                                             QStringLiteral("ID = ? AND CancelTime = ? AND CancelAffirmUser = ?"),
                                             {row.id, now, confirmer.isNull() ? QStringLiteral("") : confirmer}});
            tx.commit();
            return 0;
        });
        w.outcome = ReversalOutcome::Reversed;
    } catch (const CommitOutcomeUnknown& e) {
        w.outcome = ReversalOutcome::Unknown;
        w.reason = e.text();
        w.unknown = std::make_shared<const CommitOutcomeUnknown>(e);
    } catch (const AlreadyReversed&) {
        w.outcome = ReversalOutcome::Gone;
    } catch (const db::DbError& e) {
        w.reason = CashierReason(e);
    } catch (const std::exception& e) {
        w.reason = CashierReason(e);
    }
    return w;
}

CommitParticulars CollectionReversalRequest(const ListedCollection& row)
{
    return {QStringLiteral("contract.collection.reversal"), CollectionReversalOperation, QString::number(row.id),
            QStringLiteral("收款单号 %1（%2）").arg(row.id).arg(row.contractName), row.amount, {}};
}

ReversalOutcome ReverseCollection(db::Database& db, const ListedCollection& row, const QString& cashier,
                                  const QString& now, const std::function<QString()>& affirm)
{
    // A collection is reversed once: one found in refuses its like.
    static const bool once = [] {
        KeptCommits::handle(QStringLiteral("contract.collection.reversal"), {{}, {}, true});
        return true;
    }();
    Q_UNUSED(once);
    // A reversal of this collection told as not known is settled first: it
    // never stands in for this one.
    const CommitParticulars request = CollectionReversalRequest(row);
    if (!KeptCommits::mayRun(db, request, ReversalCaption)) return ReversalOutcome::Declined;
    const double hours = CollectionReversalHours(db, QStringLiteral("24"));
    bool ok = false;
    const qint64 elapsed = db::datemath::dateDiff(QStringLiteral("n"), row.recvTime, now, &ok);
    if (!ok || double(elapsed) > hours * 60) {
        box::MsgBox(QStringLiteral("不能撤消") + HoursText(hours) + QStringLiteral("小时之前的操作记录"),
                    box::vbExclamation, QStringLiteral("提示"));
        return ReversalOutcome::Declined;
    }
    if (box::MsgBox(QStringLiteral("是否要撤消 ") + row.contractName + QStringLiteral(" 在 ") + row.recvTime +
                        QStringLiteral(" 的收款记录吗？"),
                    box::vbYesNo | box::vbQuestion, box::applicationTitle()) != box::vbYes)
        return ReversalOutcome::Declined;
    const std::optional<QString> confirmer = confirmingUser(db, cashier, affirm);
    if (!confirmer) return ReversalOutcome::Declined;
    const QString contract =
        db.scalar(QStringLiteral("SELECT ContractID FROM Contract_ARRecv WHERE ID = ?"), {row.id}).toString();
    const ReversalWrite w = WriteReversal(db, row, cashier, now, *confirmer);
    switch (w.outcome) {
    case ReversalOutcome::Gone:
        say(AlreadyReversedText);
        return w.outcome;
    case ReversalOutcome::Unknown:
        if (w.unknown)
            KeptCommits::keepAndTell(db, request, *w.unknown, ReversalCaption, {}, w.reason);
        else
            box::MsgBox(w.reason, box::vbExclamation, ReversalCaption);
        return w.outcome;
    case ReversalOutcome::Failed:
        box::MsgBox(QStringLiteral("处理时出错，原因：\n") + w.reason, box::vbCritical, ReversalCaption);
        return w.outcome;
    default:
        break;
    }
    // The company's charges are open again: a collection of them found in
    // before is no longer alike a later one.
    KeptCommits::done({CollectionKind, {}, contract, {}, std::nullopt, {}});
    say(QStringLiteral("撤消操作完成"));
    return ReversalOutcome::Reversed;
}

QString ReprintBreakdown(db::Database& db, qint64 id)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT PayMentCode, Cy_Money FROM Other_RecvList "
                                                     "WHERE SourceID = ? AND RecvType = ? ORDER BY ID"),
                                      {id, CollectionRecvType});
    if (rs.isEmpty()) return {};
    QString text = QStringLiteral("收款说明：");
    for (const db::Row& r : rs)
        text += PayMentNameOf(db, r.text(QStringLiteral("PayMentCode"))) + QStringLiteral("(") +
                r.money(QStringLiteral("Cy_Money")).toString() + QStringLiteral(") ；");
    return text;
}

} // namespace accounts
