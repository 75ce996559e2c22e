/*
 * Moves money, gift money and points from one card to another, from the pressed button to the
 * printed report. RunVirement drives it: form, authorisation, question and card checks come first,
 * then WriteVirement changes both cards in one transaction. The card checks run on rows read
 * outside the transaction, so the updates inside it repeat in their WHERE clauses those that guard
 * the balances and the card's state. An update that misses reads the card again and throws
 * VirementRefused with the same texts. The steps of the transaction share a Writing, and each card
 * must be updated before its ledger row is written, because that row records the new balances.
 */
#include "cardservice/CardVirement.h"

#include "app/UserRole.h"
#include "cards/CardCommits.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReceipt.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/Printing.h"

#include <QRegularExpression>

namespace cardservice {

namespace {

const QString RolesRemark = QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限");
const QString Tip = QStringLiteral("提示");

// Takes the first ten characters, so "2024-05-31 00:00:00" gives 2024-05-31. Text that does not
// begin this way gives an invalid date, which refusalOf reads as no expiry.
QDate dateOf(const QString& text)
{
    return QDate::fromString(text.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

// The time comes from the database, unlike the day used for expiry. The 19 characters kept are
// exactly "yyyy-mm-dd hh:mm:ss", which drops any fraction of a second.
QString serverTime(db::Database& db)
{
    return db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
}

// The flag set here and in balance() decides which box show() uses.
VirementRefusal state(const QString& text)
{
    return {text, true};
}

VirementRefusal balance(const QString& text)
{
    return {text, false};
}

// Shared by the check before the transaction and by Writing::refuse, so a missing card reads the
// same in both.
VirementRefusal unknownCard(VirementSide side)
{
    return state(side == VirementSide::Source ? QStringLiteral("转出卡号非法！") : QStringLiteral("转入卡号非法！"));
}

// The columns refusalOf reads. Both queries that feed it select this list, so a column newly used
// there has to be added here.
const QString CardColumns = QStringLiteral("CardNo, RemainNum, GiftMoney, JiFen, LockMoney, LostDate, PauseTime, EndDay, ReplDay");

// The checks after the card was found, on its row as read (before the
// transaction, or inside it when a conditional write missed).
std::optional<VirementRefusal> refusalOf(const db::Row& card, VirementSide side, const VirementAmounts& a,
                                         const QDate& today)
{
    const QString no = card.text(QStringLiteral("CardNo"));
    // Only the target is refused for being lost. A lost source card may still give its balances
    // away, and the WHERE clause of TakeFromSource accordingly leaves LostDate out.
    if (side == VirementSide::Target && !card.isNull(QStringLiteral("LostDate")))
        return state(no + QStringLiteral(" 已挂失，不可以再使用"));
    if (!card.isNull(QStringLiteral("PauseTime"))) return state(no + QStringLiteral(" 已暂停使用，不可以再使用"));
    const QDate endDay = dateOf(card.text(QStringLiteral("EndDay")));
    // The end day itself still counts as valid: a card ending 2024-05-31 passes on that day and is
    // refused from 2024-06-01.
    if (endDay.isValid() && today > endDay) return state(no + QStringLiteral(" 卡有效使用期已过，不可以再使用！"));
    if (card.isNull(QStringLiteral("ReplDay"))) return state(no + QStringLiteral(" 卡并未登记，不可以使用！"));
    // The target only receives, so none of its balances are checked.
    if (side == VirementSide::Target) return std::nullopt;

    const Money remain = card.money(QStringLiteral("RemainNum"));
    const Money lock = card.money(QStringLiteral("LockMoney"));
    // With 100 stored, 30 frozen and 80 asked, this first test passes, but the next one refuses
    // because only 70 is free. The two are kept apart so that the second message can name the
    // frozen amount.
    if (remain < a.money) return balance(QStringLiteral("转出卡的结余不足以完成本次操作!"));
    if (lock > Money() && remain - lock < a.money)
        return balance(QStringLiteral("转出卡的金额已被冻结 ") + lock.toString() +
                       QStringLiteral(" ,剩余的金额不足以完成本次操作!"));
    // Gift money and points are compared with the full balance, as the frozen amount applies to
    // money only.
    if (card.money(QStringLiteral("GiftMoney")) < a.gift) return balance(QStringLiteral("转出卡的赠送金额不足以完成本次操作!"));
    if (card.money(QStringLiteral("JiFen")) < a.points) return balance(QStringLiteral("转出卡的积分不足以完成本次操作!"));
    return std::nullopt;
}

// ---- The transaction's steps ----------------------------------------------

struct Writing {
    // The members are references to the parameters of WriteVirement, so a Writing must not outlive
    // that call.
    db::Database& db;
    const QString& source;
    const QString& target;
    const VirementAmounts& a;
    const QString& user;
    const QString& time;
    // May be invalid when the caller of WriteVirement gave no day; refuse() then takes the
    // workstation's clock.
    const QDate& today;

    // A conditional write that missed: the card as it is now says why, read
    // inside the transaction.
    [[noreturn]] void refuse(const QString& cardNo, VirementSide side) const
    {
        const db::RecordSet rs =
            db.query(QStringLiteral("SELECT ") + CardColumns + QStringLiteral(" FROM Cards WHERE CardNo = ?"), {cardNo});
        // The card may have been deleted since the check before the transaction, or never have
        // existed when WriteVirement is called directly.
        if (rs.isEmpty()) throw VirementRefused(unknownCard(side));
        if (const auto r = refusalOf(rs.first(), side, a, today.isValid() ? today : wsclock::now().date()))
            throw VirementRefused(*r);
        // Nothing to say from the row: another write changed it between.
        throw VirementRefused(balance(QStringLiteral("转出卡的结余不足以完成本次操作!")));
    }
};

// Only the balances moved are written, each relative to what is stored, so
// another workstation's change to the card meanwhile is neither lost nor
// overdrawn. The conditions repeat the checks that another workstation
// could have made false since they ran.
void TakeFromSource(const Writing& w)
{
    // SET and WHERE grow side by side with separate value lists. Placeholders are filled by
    // position and SET stands first in the statement, so the lists are joined in that order at the
    // end.
    QStringList set;
    QVariantList params;
    // Differences, not comparisons: SQLite compares an expression with a
    // bound amount as text, but computes with it as a number.
    const db::Dialect& m = w.db.dialect();
    // Each of these fragments holds one placeholder and is used both as the new value in SET and
    // as a condition in WHERE, so its amount has to be bound once for each use.
    const QString remainLeft = m.moneySub("COALESCE(RemainNum, 0)", "?");
    const QString giftLeft = m.moneySub("COALESCE(GiftMoney, 0)", "?");
    const QString pointsLeft = m.moneySub("COALESCE(JiFen, 0)", "?");
    QString where = QStringLiteral(" WHERE CardNo = ? AND PauseTime IS NULL");
    QVariantList whereParams{w.source};
    // A zero amount leaves its column out altogether. WriteVirement makes sure that one amount is
    // above zero, otherwise SET would be empty and the statement invalid.
    if (w.a.money > Money()) {
        set << QStringLiteral("RemainNum = ") + remainLeft;
        params << w.a.money.toDb();
        where += QStringLiteral(" AND %1 >= 0 AND (COALESCE(LockMoney, 0) <= 0 OR %2 >= 0)")
                     .arg(remainLeft, m.moneySub(m.moneySub("COALESCE(RemainNum, 0)", "COALESCE(LockMoney, 0)"), "?"));
        // Bound twice because the condition has two placeholders: the balance after the transfer,
        // and the same less the frozen amount. For a transfer of 50 in money alone the values are
        // 50 for SET, then the card number, 50 and 50 for WHERE.
        whereParams << w.a.money.toDb() << w.a.money.toDb();
    }
    if (w.a.gift > Money()) {
        set << QStringLiteral("GiftMoney = ") + giftLeft;
        params << w.a.gift.toDb();
        where += QStringLiteral(" AND %1 >= 0").arg(giftLeft);
        whereParams << w.a.gift.toDb();
    }
    if (w.a.points > Money()) {
        set << QStringLiteral("JiFen = ") + pointsLeft;
        params << w.a.points.toDb();
        where += QStringLiteral(" AND %1 >= 0").arg(pointsLeft);
        whereParams << w.a.points.toDb();
    }
    // Anything but one changed row means that the card is missing or a condition no longer holds.
    // refuse() throws, which leaves the transaction uncommitted.
    if (w.db.exec(QStringLiteral("UPDATE Cards SET ") + set.join(QStringLiteral(", ")) + where, params + whereParams) != 1)
        w.refuse(w.source, VirementSide::Source);
}

// Adds to the stored balances instead of writing totals computed earlier, so a top-up made
// meanwhile is kept. COALESCE lets a Null balance start from 0; without it, Null plus an amount
// would stay Null.
void GiveToTarget(const Writing& w)
{
    QStringList set;
    QVariantList params;
    const db::Dialect& m = w.db.dialect();
    if (w.a.money > Money()) {
        set << QStringLiteral("RemainNum = ") + m.moneyAdd("COALESCE(RemainNum, 0)", "?");
        params << w.a.money.toDb();
    }
    if (w.a.gift > Money()) {
        set << QStringLiteral("GiftMoney = ") + m.moneyAdd("COALESCE(GiftMoney, 0)", "?");
        params << w.a.gift.toDb();
    }
    if (w.a.points > Money()) {
        set << QStringLiteral("JiFen = ") + m.moneyAdd("COALESCE(JiFen, 0)", "?");
        params << w.a.points.toDb();
    }
    // Added last, since the card number's placeholder follows those of SET.
    params << w.target;
    // Additions cannot overdraw, so the conditions cover only the card's state: it must not have
    // been lost or paused since the check.
    if (w.db.exec(QStringLiteral("UPDATE Cards SET ") + set.join(QStringLiteral(", ")) +
                      QStringLiteral(" WHERE CardNo = ? AND LostDate IS NULL AND PauseTime IS NULL"),
                  params) != 1)
        w.refuse(w.target, VirementSide::Target);
}

// The card's ledger row: the movement as gains (negative on the source) and
// the balances after it, read back inside the transaction.
void WriteLedger(const Writing& w, const QString& cardNo, int sign, const QString& remark)
{
    // Runs after the card's update in the same transaction, so it sees the new balances. That
    // update changed exactly one row, so first() has a row to return.
    const db::Row now =
        w.db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"), {cardNo}).first();
    const Money zero;
    // A transfer of 50 is written as -50 on the source's row and 50 on the target's.
    const auto signedAmount = [sign](Money m) { return sign < 0 ? -m : m; };
    // BillID is a literal 0, so the 17 columns take 16 bound values, in column order. The five
    // Use_ columns are zero because a transfer is entered only as a gain, negative or positive.
    w.db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                             "Use_CardPriceMoney, Use_BrokeMoney, Gain_Money, Gain_GiftMoney, Gain_JiFen, Cu_CardMoney, "
                             "Cu_GiftMoney, Cu_JiFen, Remark, RecvUser, RecvTime) "
                             "VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {cardNo, VirementCode, zero.toDb(), zero.toDb(), zero.toDb(), zero.toDb(), zero.toDb(),
               signedAmount(w.a.money).toDb(), signedAmount(w.a.gift).toDb(), signedAmount(w.a.points).toDb(),
               now.money(QStringLiteral("RemainNum")).toDb(), now.money(QStringLiteral("GiftMoney")).toDb(),
               now.money(QStringLiteral("JiFen")).toDb(), remark, w.user, w.time});
}

// Stores the amounts as positive numbers, unlike the source's ledger row. The ID is read straight
// after this insert; another insert in between could change what lastInsertId returns.
qint64 AddRecord(const Writing& w, const QString& authoriser)
{
    w.db.exec(QStringLiteral("INSERT INTO Card_Virement (SourceCardNo, TagCardNo, VirementMoney, VirementGiftMoney, "
                             "VirementJiFen, Remark, AuthorizeUser, UserCode, ModiTime) VALUES (?, ?, ?, ?, ?, '', ?, ?, ?)"),
              {w.source, w.target, w.a.money.toDb(), w.a.gift.toDb(), w.a.points.toDb(),
               // Empty text when nobody was asked, never Null.
               authoriser.isNull() ? QStringLiteral("") : authoriser, w.user, w.time});
    return w.db.lastInsertId();
}

// ---- The button's steps ---------------------------------------------------

// The amounts of the form, or the refusal of the first box that fails.
std::optional<VirementAmounts> readAmounts(const VirementForm& f, QString* refusal)
{
    // Ties each box to its field by a member pointer, so that one loop reads all three amounts and
    // a refusal can name the box it concerns.
    struct Box {
        const QString& text;
        Money VirementAmounts::*field;
        const char* name;
    };
    const Box boxes[] = {{f.money, &VirementAmounts::money, "转帐金额"},
                         {f.gift, &VirementAmounts::gift, "转帐赠送金额"},
                         {f.points, &VirementAmounts::points, "转帐积分"}};
    VirementAmounts a;
    for (const Box& b : boxes) {
        const std::optional<Money> v = ReadVirementAmount(b.text);
        if (!v) {
            *refusal = QString::fromUtf8(b.name) + QStringLiteral("的格式非法，必须为数字格式");
            return std::nullopt;
        }
        // The number pattern accepts a minus sign, so negative amounts are turned away here. Let
        // through, they would reverse the direction of the transfer.
        if (v->isNegative()) {
            *refusal = QString::fromUtf8(b.name) + QStringLiteral("不可以为负数");
            return std::nullopt;
        }
        a.*b.field = *v;
    }
    // Since negatives are already refused, passing this test means that at least one amount is
    // above zero, which the updates rely on.
    if (a.money.isZero() && a.gift.isZero() && a.points.isZero()) {
        *refusal = QStringLiteral("转帐金额、赠送金额与积分均不能为零");
        return std::nullopt;
    }
    return a;
}

// The authorising user ("" when no role list is set), or no value when
// nobody authorised (a refusal shown, or the supervisor dialog closed).
std::optional<QString> authorise(db::Database& db, const VirementHooks& h, VirementResult& result)
{
    const QString roles = GetSystemSetup(db, SetupMain, VirementRolesSetting, QString(), RolesRemark).trimmed();
    // An empty string and no value differ here: the empty string lets the transfer go on without
    // an authoriser, while no value stops it.
    if (roles.isEmpty()) return QString();
    // A cashier who holds one of the roles becomes the authoriser and the supervisor dialog is not
    // opened.
    if (CheckUserRole(h.userCode, roles, true)) return h.userCode;
    // Without a callback the dialog counts as closed, so the transfer is cancelled.
    const QString affirmed = h.affirm ? h.affirm() : QString();
    if (affirmed.isEmpty()) {
        result.outcome = VirementResult::Cancelled;
        return std::nullopt;
    }
    // The user confirmed in the dialog must hold a role as well. If not, the outcome stays
    // Refused, not Cancelled.
    if (CheckUserRole(affirmed, roles, true)) return affirmed;
    box::MsgBox(QStringLiteral("你无确认的权限"), box::vbInformation, h.caption);
    return std::nullopt;
}

// A transfer written: told, the window emptied, the report.
VirementResult transferred(db::Database& db, VirementResult result, const VirementHooks& hooks)
{
    // Called after the commit, so a failed print only leaves `printed` false and the outcome
    // remains Done.
    result.outcome = VirementResult::Done;
    box::MsgBox(QStringLiteral("操作成功"), box::vbInformation, hooks.caption);
    if (hooks.done) hooks.done();
    if (result.virementId > 0) result.printed = PrintVirementReceipt(db, result.virementId, hooks.caption);
    return result;
}

void show(const VirementRefusal& r, const QString& caption)
{
    if (r.stateBox)
        box::MsgBox(r.text, box::vbExclamation, Tip);
    else
        box::MsgBox(r.text, box::vbInformation, caption);
}

} // namespace

std::optional<Money> ReadVirementAmount(const QString& text)
{
    if (text.isEmpty()) return Money();
    // Accepts forms such as "5", "1.", ".5" and "1e2", but not "1,000". The pattern is static, so
    // it is built only once.
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?\\s*$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    // The pattern settles the form only; a well-formed number that Money cannot hold is caught by
    // `ok`.
    const Money m = Money::parse(text, &ok);
    if (!ok) return std::nullopt;
    return m;
}

std::optional<QString> TakeSourceCard(db::Database& db, const QString& number,
                                      const std::function<QString(const QString&)>& askPassword, const QString& caption)
{
    if (number.isEmpty()) return number;
    const db::RecordSet rs = db.query(QStringLiteral("SELECT PassWord FROM Cards WHERE CardNo = ?"), {number});
    // An unknown card and one without a password are treated alike: the number is returned without
    // a prompt. CheckVirementCard reports the unknown one later.
    const QString passWord = rs.isEmpty() ? QString() : rs.first().text(QStringLiteral("PassWord"));
    if (passWord.isEmpty()) return number;
    for (int tries = 1;; ++tries) {
        const QString answer = askPassword ? askPassword(QStringLiteral("请输入密码:")) : QString();
        // Cancelling ends the prompt at once, whatever the number of tries so far.
        if (answer.isEmpty()) return std::nullopt;
        if (answer == passWord) return number;
        box::MsgBox(QStringLiteral("密码错，请重新输入"), box::vbCritical, caption);
        // The third wrong answer shows both messages, then gives up; the first two lead back to
        // the prompt.
        if (tries >= 3) {
            box::MsgBox(QStringLiteral("输入错误已超过三次!"), box::vbInformation, caption);
            return std::nullopt;
        }
    }
}

std::optional<VirementAmountTexts> SourceBalanceTexts(db::Database& db, const QString& sourceCardNo)
{
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"), {sourceCardNo});
    if (rs.isEmpty()) return std::nullopt;
    // A negative balance becomes "0" because readAmounts would refuse the minus sign. With 100
    // stored and 30 frozen the text still stands for 100, which refusalOf then refuses as more
    // than the free 70.
    const auto text = [&](const char* column) {
        const Money m = rs.first().money(QString::fromLatin1(column));
        return m > Money() ? m.toString() : QStringLiteral("0");
    };
    return VirementAmountTexts{text("RemainNum"), text("GiftMoney"), text("JiFen")};
}

std::optional<VirementRefusal> CheckVirementCard(db::Database& db, const QString& cardNo, VirementSide side,
                                                 const VirementAmounts& amounts, const QDate& today)
{
    const QString no = cardNo.trimmed();
    if (no.isEmpty())
        return state(side == VirementSide::Source ? QStringLiteral("请选择转出卡！") : QStringLiteral("请选择转入卡！"));
    // A number with a quote in it is answered as an unknown card before any query is made.
    if (no.contains(u'"') || no.contains(u'\'')) return unknownCard(side);
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT ") + CardColumns + QStringLiteral(" FROM Cards WHERE CardNo = ?"), {no});
    if (rs.isEmpty()) return unknownCard(side);
    return refusalOf(rs.first(), side, amounts, today);
}

// The money goes into its own field, even when zero, while gift money and points are added to the
// detail text only when above zero.
CommitParticulars VirementRequest(const QString& source, const QString& target, const VirementAmounts& amounts)
{
    QString detail = QStringLiteral("转入 ") + target;
    if (amounts.gift > Money()) detail += QStringLiteral("，赠送金额 ") + amounts.gift.toFixed(2);
    if (amounts.points > Money()) detail += QStringLiteral("，积分 ") + amounts.points.toString();
    return {VirementKind, VirementOperation, source, QStringLiteral("卡号 ") + source, amounts.money,
            detail};
}

// Amounts that are zero are left out, so a transfer of money and points does not mention gift
// money.
QString VirementQuestion(const QString& source, const QString& target, const VirementAmounts& a)
{
    QString q = QStringLiteral("是否确认从 ") + source + QStringLiteral(" 转出 ");
    if (a.money > Money()) q += QStringLiteral(" 金额:") + a.money.toString();
    if (a.gift > Money()) q += QStringLiteral(" 赠送金额:") + a.gift.toString();
    if (a.points > Money()) q += QStringLiteral(" 积分:") + a.points.toString();
    return q + QStringLiteral(" 到 ") + target + u'?';
}

qint64 WriteVirement(db::Database& db, const QString& sourceCardNo, const QString& targetCardNo,
                     const VirementAmounts& amounts, const QString& userCode, const QString& authoriser,
                     const QString& time, const QDate& today)
{
    // Repeated here for callers that do not come through readAmounts, since the updates need at
    // least one column to set. None of the amounts may be negative, which readAmounts ensures for
    // the button.
    if (!(amounts.money > Money()) && !(amounts.gift > Money()) && !(amounts.points > Money()))
        throw VirementRefused(balance(QStringLiteral("转帐金额、赠送金额与积分均不能为零")));
    const Writing w{db, sourceCardNo, targetCardNo, amounts, userCode, time, today};
    // A commit whose answer was lost is looked up by the record's ID.
    return RunMoneyTransaction<qint64>(db, VirementOperation, [&](CommitWatch<qint64>& watch) {
        // Leaving the block by an exception before commit() rolls back both cards, the ledger rows
        // and the record together.
        db::Transaction tx(db);
        // Both cards at once, in the station's lock order: a transfer the
        // other way round takes them in the same order and waits.
        db::lockRows(db, QStringLiteral("Cards"), QStringLiteral("CardNo"), {sourceCardNo, targetCardNo});
        // Each card's ledger row directly follows its update. If the target's update is refused,
        // the source's update and row are undone with it.
        TakeFromSource(w);
        WriteLedger(w, sourceCardNo, -1, QStringLiteral("转帐到") + targetCardNo);
        GiveToTarget(w);
        WriteLedger(w, targetCardNo, +1, QStringLiteral("由") + sourceCardNo + QStringLiteral("转入"));
        const qint64 id = AddRecord(w, authoriser);
        // Must come before the commit: if the answer is lost, this ID is what the lookup in
        // Card_Virement uses, and RunVirement reads it from the exception for the kept slip.
        watch.beforeCommit(id, CommitMark::row(QStringLiteral("Card_Virement"), QStringLiteral("ID"), id));
        tx.commit();
        return id;
    });
}

VirementResult RunVirement(db::Database& db, const VirementForm& form, const VirementHooks& hooks)
{
    // Starts as Refused with ID 0, so the early returns below need not set an outcome.
    VirementResult result;
    const QString& caption = hooks.caption;
    const QString source = form.source.trimmed();
    const QString target = form.target.trimmed();
    if (source.isEmpty() || target.isEmpty()) {
        box::MsgBox(QStringLiteral("转出与转入卡号均不能为空"), box::vbInformation, caption);
        return result;
    }
    if (source == target) {
        box::MsgBox(QStringLiteral("转出与转入卡不能为同一张卡"), box::vbInformation, caption);
        return result;
    }
    QString refusal;
    const std::optional<VirementAmounts> amounts = readAmounts(form, &refusal);
    if (!amounts) {
        box::MsgBox(refusal, box::vbInformation, caption);
        return result;
    }
    // Taken once, so that both cards and the transaction are judged by the same day even if
    // midnight passes while the question is open.
    const QDate today = hooks.today ? hooks.today() : wsclock::now().date();
    // The same particulars serve to ask whether the transfer may run, to keep it when its outcome
    // is unknown and to mark it done.
    const CommitParticulars request = VirementRequest(source, target, *amounts);

    QString failure;
    try {
        // A transfer from this card told as not known is settled first.
        if (!KeptCommits::mayRun(db, request, caption)) return result;
        const std::optional<QString> authoriser = authorise(db, hooks, result);
        if (!authoriser) return result;
        result.authoriser = *authoriser;
        // The second button, No, is the default, so pressing Enter by habit does not start the
        // transfer.
        if (box::MsgBox(VirementQuestion(source, target, *amounts), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2,
                        caption) != box::vbYes) {
            result.outcome = VirementResult::Cancelled;
            return result;
        }
        // The cards are read only after the question is answered, which keeps the time between
        // check and write short. The source comes first, so its refusal is the one shown when both
        // would fail.
        for (const auto& [no, side] : {std::pair{source, VirementSide::Source}, std::pair{target, VirementSide::Target}}) {
            if (const auto r = CheckVirementCard(db, no, side, *amounts, today)) {
                show(*r, caption);
                return result;
            }
        }
        result.virementId =
            WriteVirement(db, source, target, *amounts, hooks.userCode, result.authoriser, serverTime(db), today);
    } catch (const VirementRefused& e) {
        // The transaction refused after the checks above had passed. The outcome stays Refused and
        // the message looks the same as that of an earlier check.
        show(e.refusal(), caption);
        return result;
    } catch (const CommitOutcomeUnknown& e) {
        // The slip lets the receipt be offered later. Its key must match the one registered for
        // VirementKind in RegisterKeptCardServiceSlips; without a noted ID the slip stays empty.
        QJsonObject slip;
        if (const qint64* id = e.noted<qint64>()) slip = {{QStringLiteral("virementId"), QString::number(*id)}};
        KeptCommits::keepAndTell(db, request, e, caption, slip);
        result.outcome = VirementResult::Unknown;
        return result;
    } catch (const db::DbError& e) {
        failure = CashierReason(e);
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    // Still 0 when an error came before WriteVirement returned an ID; `failure` then holds the
    // reason.
    if (result.virementId == 0) {
        result.outcome = VirementResult::Failed;
        box::MsgBox(QStringLiteral("系统出错，操作未能完成！原因:\n") + failure, box::vbCritical, caption);
        return result;
    }
    KeptCommits::done(request);
    cards::CardChanged(target);
    return transferred(db, result, hooks);
}

report::ReportData VirementReceiptData(db::Database& db, qint64 virementId)
{
    // The LEFT JOIN keeps the record when its user is no longer in Users; the receipt then shows
    // the user code in place of the name.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT V.SourceCardNo, V.TagCardNo, V.VirementMoney, V.VirementGiftMoney, V.VirementJiFen, "
                       "V.AuthorizeUser, V.UserCode, V.ModiTime, U.ChineseName FROM Card_Virement V "
                       "LEFT JOIN Users U ON U.UserCode = V.UserCode WHERE V.ID = ?"),
        {virementId});
    if (rs.isEmpty()) throw report::ReportError(QStringLiteral("找不到贵宾卡转帐记录 ") + QString::number(virementId));
    const db::Row& r = rs.first();
    const QString userName = r.text(QStringLiteral("ChineseName"));
    report::ReportData d;
    // These keys are the names by which the report template finds its values, so both have to be
    // changed together.
    d.values = {{QStringLiteral("id"), QString::number(virementId)},
                {QStringLiteral("source"), r.text(QStringLiteral("SourceCardNo"))},
                {QStringLiteral("target"), r.text(QStringLiteral("TagCardNo"))},
                {QStringLiteral("money"), r.money(QStringLiteral("VirementMoney")).toString()},
                {QStringLiteral("gift"), r.money(QStringLiteral("VirementGiftMoney")).toString()},
                {QStringLiteral("points"), r.money(QStringLiteral("VirementJiFen")).toString()},
                {QStringLiteral("authoriser"), r.text(QStringLiteral("AuthorizeUser"))},
                {QStringLiteral("user"), userName.isEmpty() ? r.text(QStringLiteral("UserCode")) : userName},
                {QStringLiteral("time"), r.text(QStringLiteral("ModiTime")).left(19)}};
    return d;
}

bool PrintVirementReceipt(db::Database& db, qint64 virementId, const QString& caption)
{
    // The record is read inside the callback, so a missing record raises its error within
    // PrintCardTemplate, where it is handled as a failed print.
    return PrintCardTemplate(
        VirementReceiptFile, [&] { return std::optional(VirementReceiptData(db, virementId)); }, caption,
        PrintFailedText);
}

} // namespace cardservice
