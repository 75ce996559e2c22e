#include "checkout/EnteredTips.h"

#include "checkout/Tips.h"
#include "commitoutcome/CommitOutcome.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

namespace checkout {

namespace {

const QString OpenTip = QStringLiteral("COALESCE(BillID,0)=0 AND CancelTime IS NULL");

bool hasQuote(const QString& text)
{
    return text.contains(u'\'') || text.contains(u'"');
}

void info(const QString& text, const QString& caption)
{
    box::MsgBox(text, box::vbInformation, caption);
}

} // namespace

db::RecordSet QueryEnteredTips(db::Database& conn, const EnteredTipFilter& f)
{
    QString sql = QStringLiteral("SELECT * FROM XiaoFei_Temp WHERE ");
    QVariantList params;
    if (f.byTime) {
        sql += QStringLiteral("ModiTime >= ? AND ModiTime <= ?");
        params << f.from << f.to;
    } else {
        sql += QStringLiteral("(ModiTime >= DATEADD('hour', -24, GETDATE()) OR (") + OpenTip + QStringLiteral("))");
    }
    if (!f.handCode.isEmpty()) {
        sql += QStringLiteral(" AND HandCode = ?");
        params << f.handCode;
    }
    if (!f.empCode.isEmpty()) {
        sql += QStringLiteral(" AND EmpCode = ?");
        params << f.empCode;
    }
    if (f.state == EnteredTipFilter::Settled) sql += QStringLiteral(" AND COALESCE(BillID,0)<>0");
    if (f.state == EnteredTipFilter::Unsettled) sql += QStringLiteral(" AND COALESCE(BillID,0)=0");
    sql += QStringLiteral(" ORDER BY ModiTime, ID");
    return conn.query(sql, params);
}

Money EnteredTipsTotal(const db::RecordSet& rows)
{
    // "未收" lists cancelled tips too, but a cancelled tip is no money owed.
    Money sum;
    for (const db::Row& r : rows)
        if (EnteredTipStatus(r) != u"撤消") sum += r.money(QStringLiteral("XiaoFei"));
    return sum;
}

QString EnteredTipStatus(const db::Row& row)
{
    if (row.toInt(QStringLiteral("BillID")) > 0) return QStringLiteral("结帐");
    if (!row.isNull(QStringLiteral("CancelTime"))) return QStringLiteral("撤消");
    return {};
}

namespace {

TipEntryOutcome recorded(TipEntryOutcome& out, const QString& hand, const QString& emp, const QString& caption)
{
    info(QStringLiteral("录入小费成功！"), caption);
    out.written = true;
    out.handCode = hand;
    out.empCode = emp;
    return out;
}

} // namespace

CommitParticulars TipEntryRequest(const QString& handCode, const QString& empCode, const Money& amount)
{
    // Codes compare without their letter case, as the database compares them.
    const QString hand = handCode.trimmed().toUpper();
    const QString emp = empCode.trimmed().toUpper();
    return {TipEntryKind, TipEntryOperation, hand + u'/' + emp,
            QStringLiteral("手牌 ") + hand + QStringLiteral("，技师 ") + emp, amount, {}};
}

CommitParticulars TipCancelRequest(qint64 id)
{
    const QString subject = QString::number(id);
    return {TipCancelKind, TipCancelOperation, subject, QStringLiteral("小费记录 ") + subject, std::nullopt, {}};
}

TipEntryOutcome EnterTip(db::Database& conn, const QString& handCode, const QString& empCode,
                         const QString& amountText, const QString& remark, const QString& userCode,
                         const QString& caption)
{
    TipEntryOutcome out;
    // Codes are trimmed where they enter: a trailing blank would keep the tip
    // from ever matching its tag and technician at checkout.
    const QString hand = handCode.trimmed();
    const QString emp = empCode.trimmed();
    auto refuse = [&](const QString& text, TipBox focus) {
        info(text, caption);
        out.focus = focus;
        return out;
    };
    if (hand.isEmpty()) return refuse(QStringLiteral("手牌号不能为空！"), TipBox::HandCode);
    if (emp.isEmpty()) return refuse(QStringLiteral("技师号不能为空！"), TipBox::EmpCode);
    if (hasQuote(hand)) return refuse(QStringLiteral("手牌号不可以包含有单引号或双引号！"), TipBox::HandCode);
    if (hasQuote(emp)) return refuse(QStringLiteral("技师号不可以包含有单引号或双引号！"), TipBox::EmpCode);
    const Money amount = Money::typed(amountText);
    if (amount <= Money()) return refuse(QStringLiteral("小费金额不可以小于或等于零！"), TipBox::Amount);
    if (hasQuote(remark)) return refuse(QStringLiteral("备注不可以包含有单引号或双引号！"), TipBox::Remark);
    // The column holds 30 characters; a longer remark would fail on the
    // server (or be kept whole on one engine and not the other).
    if (remark.size() > TipRemarkWidth)
        return refuse(QStringLiteral("备注不可以超过%1个字！").arg(TipRemarkWidth), TipBox::Remark);
    // A tip for this tag and technician told as not known is settled first,
    // before anything is read: while the server is away nothing can be.
    const CommitParticulars request = TipEntryRequest(hand, emp, amount);
    if (!KeptCommits::mayRun(conn, request, caption)) return out;
    if (hand.size() > TipCodeWidth || emp.size() > TipCodeWidth
        || conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Center_Orders WHERE HandCode = ? AND EmpCode = ?"
                                      " AND COALESCE(BillID,0) <= 0"),
                       {hand, emp})
                   .toInt()
               == 0) {
        info(QStringLiteral("未找到该手牌号与技师号的未结帐开单记录，录入小费无效！"), caption);
        return out;
    }
    if (box::MsgBox(QStringLiteral("是否确认本次的小费录入？"), box::vbYesNo | box::vbQuestion, caption) != box::vbYes)
        return out;
    try {
        // After an unanswered commit the tip's own row is looked up.
        RunMoneyTransaction<qint64>(conn, TipEntryOperation, [&](CommitWatch<qint64>& watch) {
            db::Transaction tx(conn);
            conn.exec(QStringLiteral("INSERT INTO XiaoFei_Temp (EmpCode, HandCode, XiaoFei, Remark, UserCode, ModiTime)"
                                     " VALUES (?, ?, ?, ?, ?, GETDATE())"),
                      {emp, hand, amount.toDb(), remark.isNull() ? QStringLiteral("") : remark, userCode});
            const qint64 id = conn.lastInsertId();
            watch.beforeCommit(id, CommitMark::row(QStringLiteral("XiaoFei_Temp"), QStringLiteral("ID"), id));
            tx.commit();
            return id;
        });
    } catch (const CommitOutcomeUnknown& e) {
        KeptCommits::keepAndTell(conn, request, e, caption);
        return out;
    }
    KeptCommits::done(request);
    return recorded(out, hand, emp, caption);
}

std::optional<Money> ProposedTip(db::Database& conn, const QString& empCode)
{
    const QString emp = empCode.trimmed();
    if (emp.isEmpty() || hasQuote(emp)) return std::nullopt;
    const Money tip = DefaultTipOf(conn, emp);
    if (tip <= Money()) return std::nullopt;
    return tip;
}

TipCancel CancelEnteredTip(db::Database& conn, const QString& idText, const QString& userCode,
                           const QString& caption)
{
    bool ok = false;
    const qint64 id = idText.trimmed().toLongLong(&ok);
    if (!ok) return TipCancel::NoRow;
    // A tip is cancelled once: one found in refuses its like.
    static const bool once = [] {
        KeptCommits::handle(TipCancelKind, {{}, {}, true});
        return true;
    }();
    Q_UNUSED(once);
    // A cancel of this tip told as not known is settled first.
    const CommitParticulars request = TipCancelRequest(id);
    if (!KeptCommits::mayRun(conn, request, caption)) return TipCancel::Declined;
    if (box::MsgBox(QStringLiteral("是否要撤消该记录？"), box::vbYesNo | box::vbQuestion, caption) != box::vbYes)
        return TipCancel::Declined;
    int n = 0;
    QString hand, emp; // the tip's, as the cancel read them
    try {
        // The cancel's moment and cashier are the commit's mark: the tip was
        // open before, so only this cancel leaves them.
        const QString now = conn.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
        const QString user = userCode.isNull() ? QStringLiteral("") : userCode;
        n = RunMoneyTransaction<int>(conn, TipCancelOperation, [&](CommitWatch<int>& watch) {
            db::Transaction tx(conn);
            const db::RecordSet tip =
                conn.query(QStringLiteral("SELECT HandCode, EmpCode FROM XiaoFei_Temp WHERE ID = ?"), {id});
            if (!tip.isEmpty()) {
                hand = tip.first().text(QStringLiteral("HandCode"));
                emp = tip.first().text(QStringLiteral("EmpCode"));
            }
            // Status check and write in one statement: a settlement on another
            // workstation between a read and the write can no longer be overwritten.
            const int changed = conn.exec(QStringLiteral("UPDATE XiaoFei_Temp SET CancelTime = ?, CancelUser = ?"
                                                         " WHERE ID = ? AND COALESCE(BillID,0) <= 0 AND CancelTime IS NULL"),
                                          {now, user, id});
            watch.beforeCommit(changed, CommitMark{QStringLiteral("XiaoFei_Temp"),
                                                   QStringLiteral("ID = ? AND CancelTime = ? AND CancelUser = ?"),
                                                   {id, now, user}});
            tx.commit();
            return changed;
        });
    } catch (const CommitOutcomeUnknown& e) {
        KeptCommits::keepAndTell(conn, request, e, caption);
        return TipCancel::Unknown;
    }
    if (n == 1) {
        // The tip is gone from its tag and technician: one entered there and
        // found in before is no longer alike a later one.
        KeptCommits::done(TipEntryRequest(hand, emp, {}));
        return TipCancel::Cancelled;
    }
    const db::RecordSet rs =
        conn.query(QStringLiteral("SELECT BillID, CancelTime FROM XiaoFei_Temp WHERE ID = ?"), {id});
    if (rs.isEmpty()) return TipCancel::Gone;
    if (rs.first().toInt(QStringLiteral("BillID")) > 0) {
        info(QStringLiteral("该记录已结帐，操作无效！"), caption);
        return TipCancel::Settled;
    }
    info(QStringLiteral("该记录已撤消，操作无效！"), caption);
    return TipCancel::AlreadyCancelled;
}

} // namespace checkout
