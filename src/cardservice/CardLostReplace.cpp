/*
 * Replaces a lost card by a blank one: holder data, balances and items move over, and ledger rows
 * and a replacement record document the move. RunLostReplace leads the operator through
 * authorisation, confirmation and early checks, then calls WriteLostReplace, which does all the
 * card writes in one transaction. The early checks only give prompt messages; the conditional
 * updates inside the transaction decide. There the lost card must be taken and read before the
 * replacement is filled, and emptied only afterwards. The receipt is built from the stored record,
 * not from the form.
 */
#include "cardservice/CardLostReplace.h"

#include "app/UserRole.h"
#include "cards/CardCommits.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReceipt.h"
#include "cardservice/CardVirement.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"

namespace cardservice {

namespace {

const QString RolesRemark = QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限");
const QString Tip = QStringLiteral("提示");

// Holder data, password and validity move as they are; the balances follow
// them separately, Null counting as 0.
const QStringList CopiedColumns{QStringLiteral("ClientName"),    QStringLiteral("ReplName"),
                                QStringLiteral("ReplDay"),       QStringLiteral("Tele"),
                                QStringLiteral("Addr"),          QStringLiteral("Birthday"),
                                QStringLiteral("ClientSex"),     QStringLiteral("ClientProfession"),
                                QStringLiteral("ClientIDNo"),    QStringLiteral("ClientEMail"),
                                QStringLiteral("ClientPostCode"), QStringLiteral("PassWord"),
                                QStringLiteral("Explain"),       QStringLiteral("StartDay"),
                                QStringLiteral("EndDay")};

QString unknownCard(ReplaceSide side)
{
    return side == ReplaceSide::Lost ? QStringLiteral("遗失卡号非法！") : QStringLiteral("补卡卡号非法！");
}

// The columns refusalOf reads. Both queries that feed it use this list, so a new check on another
// column needs that column added here.
const QString CheckColumns = QStringLiteral("CardNo, RemainNum, GiftMoney, JiFen, LockMoney, LostDate, ReplDay");

// Gives the first reason why the card cannot play its side, or nullopt when there is none. The
// early check and Writing::refuse share it, so the operator reads the same words in both cases.
// Its rules correspond to the WHERE clauses in TakeLost and FillReplacement; a rule changed here
// has to be changed there too.
std::optional<QString> refusalOf(db::Database& db, const db::Row& card, ReplaceSide side)
{
    const QString no = card.text(QStringLiteral("CardNo"));
    if (side == ReplaceSide::Lost) {
        // The lost card must have been issued, which a set ReplDay shows; for the replacement card
        // the same column must be empty.
        if (card.isNull(QStringLiteral("ReplDay"))) return no + QStringLiteral(" 卡并未登记，不可以使用！");
        // LockMoney is not among the values that move, so a card with an amount still reserved is
        // turned away until the pre-authorisation is cancelled.
        if (card.money(QStringLiteral("LockMoney")) > Money())
            return no + QStringLiteral(" 已经有预授权额度，请取消后再操作！");
        return std::nullopt;
    }
    // Tested before ReplDay, so a card that is both issued and reported lost gets the message
    // about the loss.
    if (!card.isNull(QStringLiteral("LostDate"))) return no + QStringLiteral(" 已挂失，不可以再使用");
    if (!card.text(QStringLiteral("ReplDay")).isEmpty()) return no + QStringLiteral(" 已经发行，不可以使用！");
    if (card.money(QStringLiteral("RemainNum")) > Money() || card.money(QStringLiteral("GiftMoney")) > Money() ||
        card.money(QStringLiteral("JiFen")) > Money())
        return no + QStringLiteral(" 余额或积分大于0，不可以使用！");
    // Looks for item rows of whatever remaining number: a card whose items are all used up is
    // still not blank.
    if (!db.query(QStringLiteral("SELECT ID FROM Card_Item_Prices WHERE CardNo = ?"), {no}).isEmpty())
        return no + QStringLiteral(" 已有划卡或赠送项目，不可以使用！");
    return std::nullopt;
}

// ---- The transaction's steps ----------------------------------------------

struct Writing {
    // The members are references, so a Writing must not outlive the values it was built from. It
    // is made and used up within a single writeLostReplaceOnce call.
    db::Database& db;
    const QString& lost;
    const QString& target;
    const QString& user;
    const QString& time;

    // A conditional write that missed: the card as it is now says why, read
    // inside the transaction.
    [[noreturn]] void refuse(const QString& cardNo, ReplaceSide side, const QString& otherwise) const
    {
        const db::RecordSet rs =
            db.query(QStringLiteral("SELECT ") + CheckColumns + QStringLiteral(" FROM Cards WHERE CardNo = ?"), {cardNo});
        // No row at all means the number does not exist, which refusalOf could not report because
        // it needs a row to look at.
        if (rs.isEmpty()) throw LostReplaceRefused(unknownCard(side));
        if (const auto r = refusalOf(db, rs.first(), side)) throw LostReplaceRefused(*r);
        // The card passes each check, so the write missed for a reason refusalOf does not know.
        // For the replacement card that is the card type, hence the text FillReplacement hands in.
        throw LostReplaceRefused(otherwise);
    }
};

// Takes the lost card before anything is read from it: the no-op write holds
// its row (and its items') against other workstations until the commit, so
// the values read next are the ones moved.
db::Row TakeLost(const Writing& w)
{
    // The conditions are part of the update itself, so testing and taking the card are one step. A
    // Null LockMoney counts as nothing reserved. Any row count other than 1 goes to refuse, which
    // throws, so the code below runs only with the card held.
    if (w.db.exec(QStringLiteral("UPDATE Cards SET LostReason = LostReason WHERE CardNo = ? AND ReplDay IS NOT NULL "
                                 "AND COALESCE(LockMoney, 0) <= 0"),
                  {w.lost}) != 1)
        w.refuse(w.lost, ReplaceSide::Lost, QStringLiteral("未知错误，操作未能完成"));
    // The row count is not looked at, because a card without items is a normal case.
    w.db.exec(QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = RemainNum WHERE CardNo = ?"), {w.lost});
    // first() has a row to give, since the update above matched this card in the same transaction.
    return w.db
        .query(QStringLiteral("SELECT CardType, ") + CopiedColumns.join(QStringLiteral(", ")) +
                   QStringLiteral(", RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"),
               {w.lost})
        .first();
}

// The replacement card takes the lost card's values only while it is still a
// blank card (and of the same type unless another type is allowed).
void FillReplacement(const Writing& w, const db::Row& lost, bool otherTypeAllowed)
{
    // Column list and values grow side by side and must stay in step, as the placeholders are
    // positional. CardType is written too, so where another type is allowed the replacement ends
    // up with the lost card's type, not its own.
    QStringList set{QStringLiteral("CardType = ?")};
    QVariantList params{lost.value(QStringLiteral("CardType"))};
    for (const QString& c : CopiedColumns) {
        set << c + QStringLiteral(" = ?");
        params << lost.value(c);
    }
    set << QStringLiteral("RemainNum = ?") << QStringLiteral("GiftMoney = ?") << QStringLiteral("JiFen = ?");
    params << lost.money(QStringLiteral("RemainNum")).toDb() << lost.money(QStringLiteral("GiftMoney")).toDb()
           << lost.money(QStringLiteral("JiFen")).toDb();
    // Tests again at the moment of writing what the early check saw before, because another
    // workstation may have issued or loaded the card in between. Null balances count as 0, so a
    // card whose balances were never set is still blank.
    QString where = QStringLiteral(
        " WHERE CardNo = ? AND LostDate IS NULL AND ReplDay IS NULL AND COALESCE(RemainNum, 0) <= 0 "
        "AND COALESCE(GiftMoney, 0) <= 0 AND COALESCE(JiFen, 0) <= 0 "
        "AND NOT EXISTS (SELECT 1 FROM Card_Item_Prices I WHERE I.CardNo = ?)");
    // The card number is bound twice: once for the card row, once for the subquery on its items.
    params << w.target << w.target;
    // The type condition comes last in the text, so its value is added last as well.
    if (!otherTypeAllowed) {
        where += QStringLiteral(" AND CardType = ?");
        params << lost.value(QStringLiteral("CardType"));
    }
    if (w.db.exec(QStringLiteral("UPDATE Cards SET ") + set.join(QStringLiteral(", ")) + where, params) != 1)
        w.refuse(w.target, ReplaceSide::Replacement, QStringLiteral("两张卡的卡类型不相同，不允许操作！"));
}

// Writes one ledger row for one side of the move. With balances 120, 30 and 500 the replacement
// card gets gains of 120, 30, 500 and the same figures in the Cu_ columns; the lost card gets
// gains of -120, -30, -500 and zeros there. The Cu_ figures are thus what each card holds once the
// transaction is through.
void WriteLedger(const Writing& w, const QString& cardNo, Money r, Money g, Money j, bool gained, const QString& remark)
{
    const Money zero;
    const auto gain = [&](Money m) { return gained ? m : -m; };
    // The Use_ columns are all zero because nothing was spent: the amounts of the move stand in
    // the Gain_ columns, with their sign. BillID is 0 as no bill belongs to it, and
    // LostReplaceCode in BillCode marks the kind of entry.
    w.db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                             "Use_CardPriceMoney, Use_BrokeMoney, Gain_Money, Gain_GiftMoney, Gain_JiFen, Cu_CardMoney, "
                             "Cu_GiftMoney, Cu_JiFen, Remark, RecvUser, RecvTime) "
                             "VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {cardNo, LostReplaceCode, zero.toDb(), zero.toDb(), zero.toDb(), zero.toDb(), zero.toDb(), gain(r).toDb(),
               gain(g).toDb(), gain(j).toDb(), (gained ? r : zero).toDb(), (gained ? g : zero).toDb(),
               (gained ? j : zero).toDb(), remark, w.user, w.time});
}

// Records both cards and the amounts moved. The ID it returns serves the commit lookup and the
// receipt, so it is read straight after this insert, before a later one can replace it. A blank
// remark is stored as empty text.
qint64 AddRecord(const Writing& w, const db::Row& lost, const QString& remark, const QString& authoriser)
{
    w.db.exec(QStringLiteral("INSERT INTO Card_LostReplace (SourceCardNo, TagCardNo, VirementMoney, VirementGiftMoney, "
                             "VirementJiFen, Remark, AuthorizeUser, UserCode, ModiTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {w.lost, w.target, lost.money(QStringLiteral("RemainNum")).toDb(),
               lost.money(QStringLiteral("GiftMoney")).toDb(), lost.money(QStringLiteral("JiFen")).toDb(),
               remark.trimmed().isNull() ? QStringLiteral("") : remark.trimmed(),
               // Empty text when nobody was asked, never Null.
               authoriser.isNull() ? QStringLiteral("") : authoriser, w.user, w.time});
    return w.db.lastInsertId();
}

// Must run after TakeLost has read the balances, which would otherwise be moved as zeros. LostDate
// and LostReason are overwritten whether or not the card had been reported lost before, as
// TakeLost does not ask for it. The holder data and ReplDay stay on the lost card.
void EmptyLost(const Writing& w)
{
    w.db.exec(QStringLiteral("UPDATE Cards SET RemainNum = 0, GiftMoney = 0, JiFen = 0, LostDate = ?, LostReason = ? "
                             "WHERE CardNo = ?"),
              {w.time, QStringLiteral("遗失补卡至") + w.target, w.lost});
}

// Each item of the lost card gives a new item row on the replacement card and
// a ledger row on each card; the lost rows stay with no uses left.
void MoveItems(const Writing& w)
{
    // Read after TakeLost has held the item rows, so the numbers cannot change before they are
    // copied. Items with no uses left are copied too.
    const db::RecordSet items = w.db.query(
        QStringLiteral("SELECT ID, CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, RemainNum, AccountMoney "
                       "FROM Card_Item_Prices WHERE CardNo = ? ORDER BY ID"),
        {w.lost});
    const QString ledger = QStringLiteral(
        "INSERT INTO Card_Item_UseList (CardNO, PriceType, PriceID, FreeBL, GainNum, RemainNum, Last_RemainNum, "
        "BillID, BillCode, CardItem_ID, UserCode, ModiTime) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?)");
    for (int i = 0; i < items.size(); ++i) {
        const db::Row& it = items.at(i);
        // The ledger gets FreeBL as a plain 0 or 1, while the new item row takes the stored value
        // as it is.
        const int freeBL = it.toBool(QStringLiteral("FreeBL")) ? 1 : 0;
        const Money n = it.money(QStringLiteral("RemainNum"));
        w.db.exec(QStringLiteral("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, "
                                 "RemainNum, AccountMoney) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                  {w.target, it.value(QStringLiteral("PriceType")), it.value(QStringLiteral("PriceID")),
                   it.value(QStringLiteral("FreeBL")), it.value(QStringLiteral("AllNum")),
                   it.value(QStringLiteral("ItemMoney")), it.value(QStringLiteral("RemainNum")),
                   it.value(QStringLiteral("AccountMoney"))});
        // Has to be fetched before the ledger inserts below, which would put their own ID in its
        // place.
        const qint64 newId = w.db.lastInsertId();
        // The two ledger rows mirror each other. An item with 7 uses left gives the lost card a
        // gain of -7, 0 remaining and 7 before; the replacement card gets a gain of 7, 7 remaining
        // and 0 before. Each row's CardItem_ID names the item row of its own card.
        w.db.exec(ledger, {it.text(QStringLiteral("CardNo")), it.text(QStringLiteral("PriceType")),
                           it.text(QStringLiteral("PriceID")), freeBL, (-n).toDb(), Money().toDb(), n.toDb(),
                           LostReplaceCode, it.toInt(QStringLiteral("ID")), w.user, w.time});
        w.db.exec(ledger, {w.target, it.text(QStringLiteral("PriceType")), it.text(QStringLiteral("PriceID")), freeBL,
                           n.toDb(), n.toDb(), Money().toDb(), LostReplaceCode, newId, w.user, w.time});
    }
    // Runs after the loop for all items at once; the numbers that moved were already read into the
    // record set.
    if (!items.isEmpty())
        w.db.exec(QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = 0 WHERE CardNo = ?"), {w.lost});
}

// ---- The button's steps ---------------------------------------------------

std::optional<QString> authorise(db::Database& db, const LostReplaceHooks& h, LostReplaceResult& result)
{
    // Three answers are possible: empty text when no roles are set and nobody needs asking, a user
    // code when that user holds one of the roles, and nullopt when the replacement must stop.
    // Callers must therefore test for nullopt and not for emptiness.
    const QString roles = GetSystemSetup(db, SetupMain, LostReplaceRolesSetting, QString(), RolesRemark).trimmed();
    if (roles.isEmpty()) return QString();
    if (CheckUserRole(h.userCode, roles, true)) return h.userCode;
    // Only when the signed-in user lacks the role is a second person asked for. Without an affirm
    // hook this ends as if the question had been cancelled.
    const QString affirmed = h.affirm ? h.affirm() : QString();
    if (affirmed.isEmpty()) {
        result.outcome = LostReplaceResult::Cancelled;
        return std::nullopt;
    }
    if (CheckUserRole(affirmed, roles, true)) return affirmed;
    // An affirmed user without the role gets a message, but the outcome is not set to Cancelled as
    // it is above.
    box::MsgBox(QStringLiteral("你无确认的权限"), box::vbInformation, h.caption);
    return std::nullopt;
}

QString serverTime(db::Database& db)
{
    // Asks the database server, so the stored time does not depend on the workstation's clock.
    // Nineteen characters reach to the whole second and drop any fraction.
    return db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
}

} // namespace

std::optional<QString> TakeLostCard(db::Database& db, const QString& number,
                                    const std::function<QString(const QString&)>& askPassword, const QString& caption)
{
    return TakeSourceCard(db, number, askPassword, caption);
}

// Checks a card outside the transaction, for a quick answer to the operator; nullopt means no
// objection. The card can change afterwards, so passing here does not replace the conditions in
// TakeLost and FillReplacement.
std::optional<QString> CheckLostReplaceCard(db::Database& db, const QString& cardNo, ReplaceSide side)
{
    const QString no = cardNo.trimmed();
    if (no.isEmpty())
        return side == ReplaceSide::Lost ? QStringLiteral("请选择遗失卡号！") : QStringLiteral("请选择补卡卡号！");
    // A number with a quote mark is answered as an unknown card without asking the database.
    if (no.contains(u'"') || no.contains(u'\'')) return unknownCard(side);
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT ") + CheckColumns + QStringLiteral(" FROM Cards WHERE CardNo = ?"), {no});
    if (rs.isEmpty()) return unknownCard(side);
    return refusalOf(db, rs.first(), side);
}

// One attempt at the whole replacement. Every step works on the same connection between opening
// the transaction and tx.commit(), so a refusal thrown by one of them leaves the function before
// anything is committed.
static qint64 writeLostReplaceOnce(db::Database& db, const QString& lostCardNo, const QString& newCardNo, const QString& remark,
                                   const QString& userCode, const QString& authoriser, const QString& time, bool otherTypeAllowed,
                                   CommitWatch<qint64>& watch)
{
    // A card cannot replace itself: it would be filled with its own values and then emptied. The
    // text is the one an already issued replacement card gets.
    if (lostCardNo == newCardNo) throw LostReplaceRefused(newCardNo + QStringLiteral(" 已经发行，不可以使用！"));
    const Writing w{db, lostCardNo, newCardNo, userCode, time};
    db::Transaction tx(db);
    // Both cards at once, in the station's lock order.
    db::lockRows(db, QStringLiteral("Cards"), QStringLiteral("CardNo"), {lostCardNo, newCardNo});
    // Keeps the balances as they were when the card was taken. The ledger rows and the record
    // below use this copy and so agree with each other, even after EmptyLost has set the card to
    // 0.
    const db::Row lost = TakeLost(w);
    const Money r = lost.money(QStringLiteral("RemainNum"));
    const Money g = lost.money(QStringLiteral("GiftMoney"));
    const Money j = lost.money(QStringLiteral("JiFen"));
    // Done before any ledger row or record is written, because this is the step that can still
    // refuse the replacement card.
    FillReplacement(w, lost, otherTypeAllowed);
    WriteLedger(w, newCardNo, r, g, j, true, QStringLiteral("由") + lostCardNo + QStringLiteral("补卡转入"));
    const qint64 id = AddRecord(w, lost, remark, authoriser);
    WriteLedger(w, lostCardNo, r, g, j, false, QStringLiteral("遗失补卡至") + newCardNo);
    EmptyLost(w);
    MoveItems(w);
    // The ID must reach the watch before the commit: if the answer to the commit is lost, the
    // presence of this Card_LostReplace row shows whether it went through.
    watch.beforeCommit(id, CommitMark::row(QStringLiteral("Card_LostReplace"), QStringLiteral("ID"), id));
    tx.commit();
    return id;
}

qint64 WriteLostReplace(db::Database& db, const QString& lostCardNo, const QString& newCardNo, const QString& remark,
                        const QString& userCode, const QString& authoriser, const QString& time, bool otherTypeAllowed)
{
    // A commit whose answer was lost is looked up by the record's ID.
    return RunMoneyTransaction<qint64>(db, LostReplaceOperation, [&](CommitWatch<qint64>& watch) {
        return writeLostReplaceOnce(db, lostCardNo, newCardNo, remark, userCode, authoriser, time, otherTypeAllowed,
                                    watch);
    });
}

// A replacement written: told, the window emptied, the report.
static LostReplaceResult replaced(db::Database& db, LostReplaceResult result, const LostReplaceHooks& hooks)
{
    // Set first because the replacement is already committed. A receipt that reports failure
    // changes only the printed flag, not the outcome.
    result.outcome = LostReplaceResult::Done;
    box::MsgBox(QStringLiteral("操作成功"), box::vbInformation, hooks.caption);
    if (hooks.done) hooks.done();
    if (result.replaceId > 0) result.printed = PrintLostReplaceReceipt(db, result.replaceId, hooks.caption);
    return result;
}

// Leads from the button to the finished replacement. Returns after a failed check or a refusal
// leave the outcome as a new LostReplaceResult has it; cancelling, an unknown commit, an error and
// success each set their own. Nothing is written to the cards before WriteLostReplace.
LostReplaceResult RunLostReplace(db::Database& db, const LostReplaceForm& form, const LostReplaceHooks& hooks)
{
    LostReplaceResult result;
    const QString& caption = hooks.caption;
    const QString lost = form.lost.trimmed();
    const QString target = form.target.trimmed();
    if (lost.isEmpty() || target.isEmpty()) {
        box::MsgBox(QStringLiteral("遗失卡号与补卡卡号均不能为空"), box::vbInformation, caption);
        return result;
    }
    // Identifies the replacement by its two trimmed card numbers. The same request goes to mayRun,
    // keepAndTell and done, so all three speak of the same replacement.
    const CommitParticulars request = LostReplaceRequest(lost, target);
    QString failure;
    try {
        // A replacement of this lost card told as not known is settled first.
        if (!KeptCommits::mayRun(db, request, caption)) return result;
        const std::optional<QString> authoriser = authorise(db, hooks, result);
        if (!authoriser) return result;
        result.authoriser = *authoriser;
        // The second button, No, is the default, so a hasty Enter does not start the replacement.
        if (box::MsgBox(QStringLiteral("是否确认将遗失卡 ") + lost + QStringLiteral(" 更换为 ") + target +
                            QStringLiteral("？"),
                        box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, caption) != box::vbYes) {
            result.outcome = LostReplaceResult::Cancelled;
            return result;
        }
        // The lost card is checked first, and the first objection ends the run, so the operator
        // sees one message at a time.
        for (const auto& [no, side] :
             {std::pair{lost, ReplaceSide::Lost}, std::pair{target, ReplaceSide::Replacement}}) {
            if (const auto r = CheckLostReplaceCard(db, no, side)) {
                box::MsgBox(*r, box::vbExclamation, Tip);
                return result;
            }
        }
        const QString types = QStringLiteral("SELECT CardType FROM Cards WHERE CardNo = ?");
        const db::RecordSet lostType = db.query(types, {lost});
        const db::RecordSet targetType = db.query(types, {target});
        // Both cards were found a moment ago; this catches one that has gone since.
        if (lostType.isEmpty() || targetType.isEmpty()) {
            box::MsgBox(QStringLiteral("未知错误，操作未能完成"), box::vbInformation, caption);
            return result;
        }
        // Becomes true only when the types differ and the setting reads 是. With equal types it
        // stays false, so FillReplacement still compares them and catches a type changed since
        // this reading.
        bool otherTypeAllowed = false;
        if (lostType.first().text(QStringLiteral("CardType")) != targetType.first().text(QStringLiteral("CardType"))) {
            if (GetSystemSetup(db, SetupMain, LostReplaceTypeSetting, QStringLiteral("否"), QString()).trimmed() !=
                QStringLiteral("是")) {
                box::MsgBox(QStringLiteral("两张卡的卡类型不相同，不允许操作！"), box::vbInformation, caption);
                return result;
            }
            otherTypeAllowed = true;
        }
        result.replaceId = WriteLostReplace(db, lost, target, form.remark, hooks.userCode, result.authoriser,
                                            serverTime(db), otherTypeAllowed);
    } catch (const LostReplaceRefused& e) {
        // A rule was broken, not the system: the operator sees the reason itself, and the generic
        // error message further down is skipped.
        box::MsgBox(e.text(), box::vbExclamation, Tip);
        return result;
    } catch (const CommitOutcomeUnknown& e) {
        // The commit may or may not have gone through, so neither success nor failure is reported.
        // The record's ID is kept if it was already noted, as text, because a JSON number handled
        // as a double is exact only up to 2^53.
        QJsonObject slip;
        if (const qint64* id = e.noted<qint64>()) slip = {{QStringLiteral("replaceId"), QString::number(*id)}};
        KeptCommits::keepAndTell(db, request, e, caption, slip);
        result.outcome = LostReplaceResult::Unknown;
        return result;
    } catch (const db::DbError& e) {
        failure = CashierReason(e);
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    // replaceId is assigned only when WriteLostReplace returns, so 0 here means one of the two
    // last handlers ran and failure holds its text.
    if (result.replaceId == 0) {
        result.outcome = LostReplaceResult::Failed;
        box::MsgBox(QStringLiteral("系统出错，操作未能完成！原因:\n") + failure, box::vbCritical, caption);
        return result;
    }
    // From here on the replacement is committed, so the kept request can be closed and the change
    // of the replacement card announced.
    KeptCommits::done(request);
    cards::CardChanged(target);
    return replaced(db, result, hooks);
}

// Reads the stored record by its ID, so the receipt shows the amounts as they were moved, whatever
// the cards hold now. An ID without a record throws a ReportError.
report::ReportData LostReplaceReceiptData(db::Database& db, qint64 replaceId)
{
    // The left joins keep the record when its card or user row no longer exists; the name fields
    // then come back without a value. The holder's name is taken from the replacement card, to
    // which FillReplacement copied it.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT R.SourceCardNo, R.TagCardNo, R.VirementMoney, R.VirementGiftMoney, R.VirementJiFen, "
                       "R.Remark, R.AuthorizeUser, R.UserCode, R.ModiTime, C.ClientName, U.ChineseName "
                       "FROM Card_LostReplace R LEFT JOIN Cards C ON C.CardNo = R.TagCardNo "
                       "LEFT JOIN Users U ON U.UserCode = R.UserCode WHERE R.ID = ?"),
        {replaceId});
    if (rs.isEmpty()) throw report::ReportError(QStringLiteral("找不到贵宾卡遗失补卡记录 ") + QString::number(replaceId));
    const db::Row& r = rs.first();
    // A user without a name in Users appears on the receipt by the user code.
    const QString userName = r.text(QStringLiteral("ChineseName"));
    report::ReportData d;
    d.values = {{QStringLiteral("id"), QString::number(replaceId)},
                {QStringLiteral("source"), r.text(QStringLiteral("SourceCardNo"))},
                {QStringLiteral("target"), r.text(QStringLiteral("TagCardNo"))},
                {QStringLiteral("client"), r.text(QStringLiteral("ClientName"))},
                {QStringLiteral("money"), r.money(QStringLiteral("VirementMoney")).toString()},
                {QStringLiteral("gift"), r.money(QStringLiteral("VirementGiftMoney")).toString()},
                {QStringLiteral("points"), r.money(QStringLiteral("VirementJiFen")).toString()},
                {QStringLiteral("remark"), r.text(QStringLiteral("Remark"))},
                {QStringLiteral("authoriser"), r.text(QStringLiteral("AuthorizeUser"))},
                {QStringLiteral("user"), userName.isEmpty() ? r.text(QStringLiteral("UserCode")) : userName},
                {QStringLiteral("time"), r.text(QStringLiteral("ModiTime")).left(19)}};
    return d;
}

bool PrintLostReplaceReceipt(db::Database& db, qint64 replaceId, const QString& caption)
{
    // The data is loaded inside the lambda, when PrintCardTemplate calls for it, and not before.
    return PrintCardTemplate(
        LostReplaceReceiptFile, [&] { return std::optional(LostReplaceReceiptData(db, replaceId)); }, caption,
        PrintFailedText);
}

} // namespace cardservice
