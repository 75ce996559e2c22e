#include "handtags/DepositRefund.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

#include <algorithm>

namespace handtags {

namespace {

const QString TooMuch = QStringLiteral("退款金额已超出该手牌的剩余押金金额，不可以操作！");
const QString NoDeposit = QStringLiteral("该客人并未有押金，不可以退款！");

void say(const QString& text)
{
    box::MsgBox(text, box::vbInformation, DepositReturnCaption);
}

bool ask(const QString& text, bool noDefault = false)
{
    const int style = box::vbYesNo | box::vbQuestion | (noDefault ? box::vbDefaultButton2 : box::vbDefaultButton1);
    return box::MsgBox(text, style, DepositReturnCaption) == box::vbYes;
}

QVector<MethodAmount> linesOf(db::Database& db, const RefundPlan& p)
{
    if (!p.split) return {{p.payMentCode, p.amount, p.amount}};
    const QVector<MethodAmount> lines = SplitByMethod(db, p.cashier, p.computerName);
    Money home;
    for (const MethodAmount& l : lines) home += l.left;
    if (home != p.amount)
        throw DepositFailure(QStringLiteral("以多种退款方式退款时，发现“退款方式分配表有误，请退出后重来！"));
    return lines;
}

} // namespace

RefundCheck CheckDepositRefund(db::Database& db, const RefundForm& f, const std::function<bool()>& checkData)
{
    RefundCheck c;
    if (f.typedTag.trimmed().isEmpty()) {
        say(QStringLiteral("手牌号不能为空!"));
        return c;
    }
    // A refund of this tag told as not known is settled before anything is
    // read or asked: once in, what it wrote would read as an earlier
    // deposit, and while the server is away nothing else can be read. An
    // amount that is no refund is refused below, in the checks' order.
    const Money amount = Money::typed(f.amountText);
    if (amount.isNegative()) {
        c.request = DepositRefundRequest(f.typedTag, amount, f.split ? QStringLiteral("多种退款方式") : f.methodText);
        if (!KeptCommits::mayRun(db, c.request, DepositReturnCaption)) return c;
    }
    const QString tag = UsableHandCode(db, f.typedTag);
    if (tag.isEmpty()) {
        say(QStringLiteral("该手牌不存在或已被暂停使用！"));
        return c;
    }
    c.storedTag = tag;
    if (!amount.isNegative()) {
        say(QStringLiteral("退款金额必须要为负数！"));
        c.focusAmount = !f.split;
        return c;
    }
    if (!f.split && f.payMentCode.isEmpty()) {
        say(QStringLiteral("退款方式不能为空！"));
        return c;
    }
    const QString method = f.split ? QStringLiteral("以多种退款方式") : f.methodText;
    if (!ask(QStringLiteral("是否要确认客人（") + tag + QStringLiteral("）以") + method + QStringLiteral(" 退还押金：") +
             amount.toString() + QStringLiteral(" 元？")))
        return c;

    const QVector<OpenDeposit> open = LoadOpenDeposits(db, tag, true);
    if (open.isEmpty()) {
        say(NoDeposit);
        return c;
    }
    const Money total = OpenTotal(open);
    if (amount + total > Money() &&
        !ask(QStringLiteral("当前所退还的金额只是押金的一部分，并未有退还所有的押金，是否继续？"), true))
        return c;
    // Read again after the question: what another workstation did while it
    // was open counts.
    const QVector<OpenDeposit> now = LoadOpenDeposits(db, tag, true);
    if (now.isEmpty()) {
        say(NoDeposit);
        return c;
    }
    if (amount + OpenTotal(now) < Money()) {
        say(TooMuch);
        return c;
    }
    if (f.split && !(checkData && checkData())) {
        box::MsgBox(QStringLiteral("以多种退款方式退款时，发现“退款方式分配表有误，请退出后重来！"), box::vbCritical,
                    DepositReturnCaption);
        return c;
    }

    RefundPlan p;
    p.handCode = tag;
    p.amount = amount;
    p.split = f.split;
    p.payMentCode = f.split ? QString() : f.payMentCode;
    p.cashier = f.cashier;
    p.computerName = f.computerName;
    p.seen = now;
    c.plan = p;
    return c;
}

QVector<RefundPiece> SpreadRefund(const QVector<OpenDeposit>& newestFirst, const QVector<MethodAmount>& methods)
{
    // The refund as a magnitude, in units of 1/10,000.
    qint64 total = 0;
    for (const MethodAmount& m : methods) total -= m.left.units();

    // Each deposit's part, newest first; the deposits past the refund stay.
    QVector<qint64> parts;
    qint64 rest = total;
    for (const OpenDeposit& d : newestFirst) {
        if (rest <= 0) break;
        const qint64 part = std::min(std::max<qint64>(d.open().units(), 0), rest);
        parts.append(part);
        rest -= part;
    }
    if (rest != 0 || parts.isEmpty()) throw DepositFailure(TooMuch);

    // The parts lie end to end on one line, the newest from 0; the methods
    // likewise, in their order. A method's piece in a deposit is the signed
    // length of their overlap, so the pieces of a deposit add up to its part
    // whatever the methods' signs. The first deposit reaches down and the
    // last up without end, to take what a method of the other sign carries
    // beyond the refund.
    const int last = int(parts.size()) - 1;
    QVector<qint64> lowOf(parts.size() + 1, 0); // where each deposit's part starts
    for (int k = 0; k <= last; ++k) lowOf[k + 1] = lowOf[k] + parts[k];
    QVector<RefundPiece> pieces;
    qint64 cursor = 0;
    for (const MethodAmount& m : methods) {
        const qint64 from = cursor;
        const qint64 to = cursor - m.left.units();
        cursor = to;
        const qint64 lo = std::min(from, to);
        const qint64 hi = std::max(from, to);
        const qint64 sign = to >= from ? -1 : 1; // back to the refund's sign

        QVector<RefundPiece> mine;
        for (int k = 0; k <= last; ++k) {
            const qint64 a = k == 0 ? lo : std::max(lo, lowOf[k]);
            const qint64 b = k == last ? hi : std::min(hi, lowOf[k + 1]);
            if (b <= a) continue;
            mine.append({newestFirst[k].id, {m.payMentCode, Money(), Money::fromUnits(sign * (b - a))}});
        }
        if (mine.isEmpty()) {
            // No home amount (the split converted it to 0): the own-currency
            // amount goes whole to the deposit where the method stands.
            int k = 0;
            while (k < last && from >= lowOf[k + 1]) ++k;
            mine.append({newestFirst[k].id, {m.payMentCode, m.cy, Money()}});
        } else {
            Money given;
            for (int i = 0; i < mine.size(); ++i) {
                const bool lastPiece = i + 1 == mine.size();
                mine[i].line.cy = lastPiece ? m.cy - given : Money::mulDiv(m.cy, mine[i].line.left, m.left);
                given += mine[i].line.cy;
            }
        }
        pieces += mine;
    }
    return pieces;
}

DepositWriteResult WriteDepositRefund(db::Database& db, const RefundPlan& p, const QString& time)
{
    DepositWriteResult result;
    try {
        // After an unanswered commit the refund's last line is looked up.
        using Touched = QVector<qint64>;
        result.touched = RunMoneyTransaction<Touched>(db, DepositRefundOperation, [&](CommitWatch<Touched>& watch) {
            result.touched.clear();
            db::Transaction tx(db);
            LockTagAndCheckDeposits(db, p.handCode, p.seen);
            const QVector<RefundPiece> pieces = SpreadRefund(p.seen, linesOf(db, p));

            // Each deposit drawn on, newest first, with the sum of its pieces.
            QVector<QPair<qint64, Money>> parts;
            for (const OpenDeposit& d : p.seen) {
                Money part;
                bool drawn = false;
                for (const RefundPiece& piece : pieces)
                    if (piece.depositId == d.id) {
                        part -= piece.line.left;
                        drawn = true;
                    }
                if (drawn) parts.append({d.id, part});
            }
            // ReturnMoney rises by the part, never past RecvMoney, and only on a
            // deposit still open: a settlement using it meanwhile takes no lock
            // on the tag. The deposits are locked first, in the station's lock
            // order (the settlement's), before the newest is drawn on.
            QVariantList drawn;
            for (const auto& part : parts) drawn << part.first;
            db::lockRows(db, QStringLiteral("Hand_Deposit"), QStringLiteral("ID"), drawn);
            for (const auto& [id, part] : parts) {
                const db::Dialect& m = db.dialect();
                const int raised = db.exec(
                    QStringLiteral("UPDATE Hand_Deposit SET ReturnMoney = %1 WHERE ID = ? AND %2 >= 0 "
                                   "AND COALESCE(RecvMoney, 0) <> COALESCE(ReturnMoney, 0)")
                        .arg(m.moneyAdd("COALESCE(ReturnMoney, 0)", "?"),
                             m.moneySub(m.moneySub("COALESCE(RecvMoney, 0)", "COALESCE(ReturnMoney, 0)"), "?")),
                    {part.toDb(), id, part.toDb()});
                if (raised != 1) throw DepositFailure(DepositChangedReason);
                result.touched.append(id);
            }
            qint64 lastLine = 0;
            for (const RefundPiece& piece : pieces)
                lastLine = WriteDepositLine(db, piece.depositId, p.handCode, piece.line, p.cashier, time, QString());
            // A reversal of the bill that settles the lines deletes them.
            if (lastLine > 0)
                watch.beforeCommit(result.touched, CommitMark::rewritableRow(QStringLiteral("Hand_Deposit_RecvList"), QStringLiteral("ID"), lastLine));
            tx.commit();
            return result.touched;
        });
        result.ok = true;
        result.depositId = result.touched.value(0);
    } catch (const CommitOutcomeUnknown& e) {
        // The window tells it, then keeps it.
        result.unknown = std::make_shared<const CommitOutcomeUnknown>(e);
        result.reason = e.text();
        result.touched.clear();
    } catch (const DepositFailure& e) {
        result.reason = e.reason();
        result.touched.clear();
    } catch (const db::DbError& e) {
        result.reason = CashierReason(e);
        result.touched.clear();
    } catch (const std::exception& e) {
        result.reason = CashierReason(e);
        result.touched.clear();
    }
    return result;
}

} // namespace handtags
