/*
 * Reads a hand tag's open deposits and writes the payment rows that a taking or a refund leaves
 * behind. The checks, the summary text and the comparison under the lock share one test of what is
 * open, through LoadOpenDeposits. A writer locks the tag first, reads or compares the deposits
 * under that lock, and then adds the payment lines. The writing functions open no transaction
 * themselves: the caller must hold one, or the lock would not last and paired rows could be stored
 * singly.
 */
#include "handtags/Deposits.h"

#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"

#include <QStringList>

namespace handtags {

namespace {

// Null counts as 0 on both sides. The UPDATEs of the taking and the refund repeat this test in
// their own text, so a change here must be made there too.
const QString OpenCondition = QStringLiteral("COALESCE(RecvMoney, 0) <> COALESCE(ReturnMoney, 0)");

// Skips the year and its dash and keeps the next 11 characters; a shorter text gives what is left
// of it, without an error.
QString shortTime(const QString& time)
{
    // "yyyy-mm-dd hh:mm:ss" shown as "mm-dd hh:mm"
    return time.mid(5, 11);
}

} // namespace

QVector<OpenDeposit> LoadOpenDeposits(db::Database& db, const QString& handCode, bool newestFirst)
{
    // ID breaks ties between equal times, so the order is fixed: the taking joins the first entry
    // and the refund draws on the deposits in this order.
    const QString order = newestFirst ? QStringLiteral("ModiTime DESC, ID DESC") : QStringLiteral("ModiTime, ID");
    const db::RecordSet rs = db.query(QStringLiteral("SELECT ID, RecvMoney, ReturnMoney, ModiTime FROM Hand_Deposit "
                                                     "WHERE HandCode = ? AND ") +
                                          OpenCondition + QStringLiteral(" ORDER BY ") + order,
                                      {handCode});
    QVector<OpenDeposit> out;
    out.reserve(rs.size());
    for (const db::Row& r : rs)
        out.append({r.toInt(QStringLiteral("ID")), r.money(QStringLiteral("RecvMoney")),
                    r.money(QStringLiteral("ReturnMoney")), r.text(QStringLiteral("ModiTime"))});
    return out;
}

Money OpenTotal(const QVector<OpenDeposit>& deposits)
{
    Money total;
    for (const OpenDeposit& d : deposits) total += d.open();
    return total;
}

// Gives the code as HandKeys stores it, not as typed, so later lookups and written rows use one
// spelling. An empty result covers both an unknown and a paused tag; a null PauseBL counts as not
// paused.
QString UsableHandCode(db::Database& db, const QString& typed)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT HandCode FROM HandKeys WHERE HandCode = ? AND COALESCE(PauseBL, 0) = 0"), {typed.trimmed()});
    return rs.isEmpty() ? QString() : rs.first().text(QStringLiteral("HandCode"));
}

DepositSummary ShowHandDeposit(db::Database& db, const QString& typedTag, bool withMethods)
{
    DepositSummary s;
    if (typedTag.isEmpty()) return s;
    if (typedTag.contains(u'"') || typedTag.contains(u'\'')) {
        s.refusal = DepositSummary::Quote;
        s.message = QStringLiteral("手牌号输入非法，不可以包含有引号");
        return s;
    }
    const db::RecordSet key = db.query(QStringLiteral("SELECT HandCode, PauseBL FROM HandKeys WHERE HandCode = ?"), {typedTag});
    if (key.isEmpty()) {
        s.refusal = DepositSummary::Unknown;
        s.message = QStringLiteral("手牌号不存在，请重新输入！");
        return s;
    }
    if (key.first().toInt(QStringLiteral("PauseBL")) != 0) {
        s.refusal = DepositSummary::Paused;
        s.message = QStringLiteral("该手牌号已暂停使用！");
        return s;
    }

    // Oldest first here, unlike the writers' order, so that number 1 in the text is the earliest
    // deposit.
    const QVector<OpenDeposit> open = LoadOpenDeposits(db, typedTag, false);
    if (open.isEmpty()) {
        s.text = QStringLiteral("\n 未找到该手牌号的押金登记记录");
        return s;
    }
    QStringList lines{QString(), QStringLiteral(" 该手牌号的有押金记录,共 %1 笔").arg(open.size()), QString()};
    int n = 0;
    for (const OpenDeposit& d : open)
        lines << QStringLiteral("  %1．收到：%2  已退：%3  登记时间：%4")
                     .arg(QString::number(++n), d.recvMoney.toString(), d.returnMoney.toString(), shortTime(d.modiTime));
    lines << QString() << QStringLiteral(" 剩余的金额为：") + OpenTotal(open).toString();

    if (withMethods) {
        lines << QString() << QStringLiteral(" -  -  -  -  -  结  帐  方  式  -  -  -  -  -");
        // Never empty at this point, since a tag without open deposits has returned above; the IN
        // list therefore has at least one placeholder.
        QVariantList ids;
        for (const OpenDeposit& d : open) ids << d.id;
        // Refund lines are negative, so each sum is what remains of a method: 300 taken and 100
        // refunded shows 200.
        const db::RecordSet sums = db.query(
            QStringLiteral("SELECT L.PayMentCode, P.PayMentName, SUM(L.Cy_Money) AS Cy FROM Hand_Deposit_RecvList L "
                           "INNER JOIN PayMents P ON P.PayMentCode = L.PayMentCode WHERE L.SourceID IN (%1) "
                           "GROUP BY L.PayMentCode, P.PayMentName ORDER BY L.PayMentCode")
                .arg(db::placeholders(ids.size())),
            ids);
        for (const db::Row& r : sums) {
            const Money cy = r.money(QStringLiteral("Cy"));
            // A method whose lines cancel out, such as one refunded in full, is left out.
            if (cy.isZero()) continue;
            lines << QString()
                  << QStringLiteral("    ") + r.text(QStringLiteral("PayMentName")) + QStringLiteral("       ") +
                         cy.toString() + QStringLiteral(" 元");
        }
    }
    s.text = lines.join(u'\n');
    return s;
}

// Only methods with no rate or a rate of 1 are offered, because a one-method plan writes the same
// figure as own-currency and home amount.
QVector<PayMethodEntry> DepositPayMethods(db::Database& db)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT PayMentCode, PayMentName FROM PayMents WHERE COALESCE(Use_Disabled, 0) = 0 "
                       "AND (ExchangeRate IS NULL OR ExchangeRate = 1) ORDER BY PayMentCode"));
    QVector<PayMethodEntry> out;
    for (const db::Row& r : rs) {
        const QString code = r.text(QStringLiteral("PayMentCode"));
        out.append({code, code + u' ' + r.text(QStringLiteral("PayMentName"))});
    }
    return out;
}

QVector<MethodAmount> SplitByMethod(db::Database& db, const QString& cashier, const QString& computerName)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT PayMentCode, SUM(Recv_Money) AS Cy, SUM(Exchange_Money) AS HomeMoney FROM Recv_Temp_MultiPC "
                       "WHERE UserCode = ? AND Computer_Name = ? GROUP BY PayMentCode ORDER BY PayMentCode"),
        {cashier, computerName});
    // Only a split with no rows fails here. Rows that cancel out can still give an empty list,
    // which the callers reject when its total of 0 differs from the plan's amount.
    if (rs.isEmpty()) throw DepositFailure(QString());
    QVector<MethodAmount> out;
    for (const db::Row& r : rs) {
        const Money cy = r.money(QStringLiteral("Cy"));
        if (cy.isZero()) continue;
        out.append({r.text(QStringLiteral("PayMentCode")), cy, r.money(QStringLiteral("HomeMoney"))});
    }
    return out;
}

void LockTag(db::Database& db, const QString& handCode)
{
    // A no-op update: the row lock it takes lasts to the commit.
    const int locked = db.exec(QStringLiteral("UPDATE HandKeys SET PauseBL = PauseBL WHERE HandCode = ? "
                                              "AND COALESCE(PauseBL, 0) = 0"),
                               {handCode});
    // No row matches if the tag was paused or removed after the confirmation's check, so the write
    // stops before touching a deposit.
    if (locked != 1) throw DepositFailure(QStringLiteral("该手牌不存在或已被暂停使用！"));
}

// The refund is spread over the deposits as the cashier saw them, so any difference in number,
// order or content refuses it. The list must have been loaded newest first. Reading before the
// lock would let another workstation's change slip in between.
void LockTagAndCheckDeposits(db::Database& db, const QString& handCode, const QVector<OpenDeposit>& seenNewestFirst)
{
    LockTag(db, handCode);
    if (LoadOpenDeposits(db, handCode, true) != seenNewestFirst) throw DepositFailure(DepositChangedReason);
}

// Writes each payment twice, once in the deposit's own list and once in Other_RecvList; both rows
// carry the deposit's ID as SourceID. Refunds pass negative amounts.
qint64 WriteDepositLine(db::Database& db, qint64 depositId, const QString& handCode, const MethodAmount& line,
                        const QString& cashier, const QString& time, const QString& authUser)
{
    db.exec(QStringLiteral("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, "
                           "Left_Money, UserCode, ModiTime, BG) VALUES (?, ?, ?, 1, ?, ?, ?, ?, '')"),
            {depositId, handCode, line.payMentCode, line.cy.toDb(), line.left.toDb(), cashier, time});
    // Must be read before the second insert, which would replace it: the callers use this ID to
    // look up an unanswered commit.
    const qint64 id = db.lastInsertId();
    db.exec(QStringLiteral("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, "
                           "RecvUser, RecvTime, AuthUser) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?)"),
            {depositId, DepositRecvType, line.payMentCode, line.cy.toDb(), line.left.toDb(), cashier, time,
             authUser.isEmpty() ? QVariant() : QVariant(authUser)});
    return id;
}

namespace {

// Built from the tag as typed, before it is looked up, so " a12 " and "A12" must give the same
// subject here.
CommitParticulars depositRequest(const QString& kind, const QString& operation, const QString& tag, const Money& amount,
                                 const QString& method)
{
    // Tags compare without their letter case, as the database compares them.
    const QString subject = tag.trimmed().toUpper();
    // The method is told, not compared: the same money on the same tag is
    // the same deposit however it is paid.
    return {kind, operation, subject, QStringLiteral("手牌 ") + subject, amount, {}, method.trimmed()};
}

} // namespace

CommitParticulars DepositTakingRequest(const QString& tag, const Money& amount, const QString& method)
{
    return depositRequest(DepositTakingKind, DepositTakingOperation, tag, amount, method);
}

CommitParticulars DepositRefundRequest(const QString& tag, const Money& amount, const QString& method)
{
    return depositRequest(DepositRefundKind, DepositRefundOperation, tag, amount, method);
}

} // namespace handtags
