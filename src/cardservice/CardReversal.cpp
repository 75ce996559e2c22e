/*
 * Takes back an issue, a top-up or a collection of arrears that a cashier recorded. ReverseRecord
 * asks the questions and makes the checks, ReadReversal then reads the operation's rows into a
 * ReversalPlan without writing, and writeReversal carries the plan out in one transaction through
 * writeAll. Between reading and writing another workstation may change the same rows, so the
 * writing steps test their conditions again inside their statements. A condition that no longer
 * holds is thrown as ReversalRefused, which leaves the transaction uncommitted. The message and
 * the receipt come after the commit, so a failed print does not undo the reversal.
 */
#include "cardservice/CardReversal.h"

#include "app/UserRole.h"
#include "cards/CardCommits.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReceipt.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/DateMath.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QRegularExpression>

namespace cardservice {

namespace {

// Passed to GetSystemSetup with the role setting: role IDs are separated by commas, and an empty
// list lets every operator reverse without a confirmer.
const QString RolesRemark = QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限");
// The BillCode of the ledger rows written on the cards that paid for another card's operation;
// LockCards and GiveBackPayingCards find those cards by it.
const QString PaidByCardCode = QStringLiteral("代付(充值、发行)款");

// The leading number of a setting's or a cell's text ("24", " 12.0000"); 0
// when the text starts with none.
double leadingNumber(const QString& text)
{
    // Blanks in front are skipped and the text after the number is ignored, so "24h" gives 24 and
    // "h24" gives 0.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+))"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

QString serverTime(db::Database& db)
{
    // Nineteen characters hold a date and time to the second, as in yyyy-MM-dd HH:mm:ss; a
    // fraction behind them is cut off. Operations are matched by such second-exact texts.
    return db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
}

// The payment lines' type for the kind. DeletePaymentLines needs it next to the record's ID to
// pick the rows in Other_RecvList.
QString recvTypeOf(ReversalPlan::Kind kind)
{
    switch (kind) {
    case ReversalPlan::Issue: return RecvIssue;
    case ReversalPlan::TopUp: return RecvTopUp;
    case ReversalPlan::Arrears: return RecvArrears;
    }
    return {};
}

ReversalPlan::Kind kindOf(const QString& optType)
{
    // Only exact matches count as issue or arrears; every other kind is handled as a top-up. Such
    // a record must then have a ledger row under its own kind, otherwise ReadReversal refuses it.
    if (optType == OptIssue) return ReversalPlan::Issue;
    if (optType == OptArrears) return ReversalPlan::Arrears;
    return ReversalPlan::TopUp;
}

// ---- Checks before anything is read (1 to 7) ------------------------------

bool checkOwnRecord(const ReversalRecord& r, const ReversalHooks& h)
{
    // User codes compare as the database compares them, without case.
    if (QString::compare(r.userCode, h.userCode, Qt::CaseInsensitive) == 0) return true;
    box::MsgBox(QStringLiteral("该记录不是你操作的，不可以撤消！"), box::vbInformation, h.caption);
    return false;
}

bool checkAge(db::Database& db, const ReversalRecord& r)
{
    // Read from the setup at each reversal, so a changed limit applies to the next one without a
    // restart.
    const int hours = ReversalHours(db);
    bool ok = false;
    const qint64 minutes = db::datemath::dateDiff(QStringLiteral("n"), r.modiTime, serverTime(db), &ok);
    // The limit itself still passes: with 24 hours it is 1440 minutes, so a difference of 1440
    // goes on and 1441 is refused. A time that cannot be read leaves ok false and is refused with
    // the same message.
    if (ok && minutes <= qint64(hours) * 60) return true;
    box::MsgBox(QStringLiteral("不能撤消") + QString::number(hours) + QStringLiteral("小时之前的操作记录"),
                box::vbExclamation, QStringLiteral("提示"));
    return false;
}

bool confirmReversal(const ReversalRecord& r)
{
    // Anything but Yes counts as no, and ReverseRecord then ends as Cancelled without a further
    // message.
    return box::MsgBox(QStringLiteral("你真的要撤消该") + r.optType + QStringLiteral("的操作吗？"),
                       box::vbYesNo | box::vbQuestion | box::vbDefaultButton1) == box::vbYes;
}

bool checkTypedCardNo(const ReversalRecord& r, const ReversalHooks& h)
{
    // Exactly the card's number: case and blanks count, an empty or
    // cancelled box never matches.
    const QString typed = box::InputBox(QStringLiteral("请输入要撤消操作的卡号："), h.caption);
    // The test for an empty text is needed of its own: without it a cancelled box would match a
    // record whose card number is empty.
    if (!typed.isEmpty() && typed == r.cardNo) return true;
    box::MsgBox(QStringLiteral("输入卡号错误"), box::vbInformation, h.caption);
    return false;
}

// The confirming user ("" when the role list is empty); the outcome that
// ends the reversal when nobody confirms.
struct Authorisation {
    // Two kinds of "nobody" must be kept apart: an empty string means that no confirmation is
    // required and the reversal goes on, while no value means that it ends with `otherwise`.
    std::optional<QString> confirmer;
    ReversalResult::Outcome otherwise = ReversalResult::Cancelled;
};
// Tries the cheapest way first: no roles configured, then the cashier's own role, then another
// user through the affirm hook. So a cashier who holds a role is not asked for a second person.
Authorisation authorise(db::Database& db, const ReversalHooks& h)
{
    // Trimmed, so that a setting of blanks alone counts as an empty role list.
    const QString roles = GetSystemSetup(db, SetupMain, ReversalRolesSetting, QString(), RolesRemark).trimmed();
    if (roles.isEmpty()) return {QString()};
    if (CheckUserRole(h.userCode, roles, true)) return {h.userCode};
    // The hook may be unset; this then ends like an abandoned prompt, as Cancelled without a
    // message.
    const QString affirmed = h.affirm ? h.affirm() : QString();
    if (affirmed.isEmpty()) return {};
    if (CheckUserRole(affirmed, roles, true)) return {affirmed};
    box::MsgBox(QStringLiteral("你无确认的权限"), box::vbInformation, h.caption);
    // Somebody did confirm but lacks the role, which is a refusal and not a cancellation, so the
    // default outcome is replaced.
    return {std::nullopt, ReversalResult::Refused};
}

// ---- The operation's own rows ----------------------------------------------

// The card-ledger rows (BillID 0) of kind `billCode` that the operation
// wrote: those that carry its record's ID. Rows written before the ledger
// had the link carry none; for them alone the operation's cashier and
// second still decide.
db::RecordSet operationRows(db::Database& db, const QString& columns, const QString& billCode,
                            const ReversalRecord& r, const QString& extra = {}, const QVariantList& extraParams = {})
{
    // `extra` goes in before the last condition, and its parameters are therefore bound between
    // the bill code and the record's ID. A condition added here must keep this order, since the
    // placeholders are filled by position.
    const QString select = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM Card_UseList WHERE BillID = 0 AND BillCode = ?") + extra;
    const db::RecordSet linked = db.query(select + QStringLiteral(" AND SourceID = ? ORDER BY ID"),
                                          QVariantList{billCode} + extraParams + QVariantList{r.id});
    // One linked row is enough to settle the search; rows with and without the link are not mixed.
    if (!linked.isEmpty()) return linked;
    // The null test keeps out rows that are linked to another operation which the same cashier
    // made in the same second.
    return db.query(select + QStringLiteral(" AND SourceID IS NULL AND RecvUser = ? AND RecvTime = ? ORDER BY ID"),
                    QVariantList{billCode} + extraParams + QVariantList{r.userCode, r.modiTime});
}

// ---- The transaction's steps ----------------------------------------------

struct Writing {
    // These members are references to the arguments of writeReversal, so a Writing must not
    // outlive that call.
    db::Database& db;
    const ReversalPlan& plan;
    const QString& user;
    const QString& confirmer;
    const QString& time;
    // Stays 0 until AddReversalRecord has inserted the record; read after writeAll for the commit
    // mark and the receipt.
    qint64 reversalId = 0;

    // Card, time and cashier of the operation being reversed. They serve to find its rows, whereas
    // `time` and `user` are those of the reversal and go into the new rows.
    const QString& card() const { return plan.record.cardNo; }
    const QString& opTime() const { return plan.record.modiTime; }
    const QString& opUser() const { return plan.record.userCode; }
};

// First, so that of two workstations reversing one record the second waits
// here and then finds it reversed, before touching any card.
void MarkRecord(Writing& w)
{
    // Test and mark in one statement: the null condition lets only one of two reversals change the
    // row, which a separate read before the update could not ensure.
    const int n = w.db.exec(QStringLiteral("UPDATE Card_ACList SET Cancel_Time = ?, Cancel_UserCode = ?, "
                                           "Cancel_AffirmUser = ? WHERE ID = ? AND Cancel_Time IS NULL"),
                            {w.time, w.user, w.confirmer, w.plan.record.id});
    // No row changed means that the record was reversed in between, or is gone. The flag makes
    // ReverseRecord report AlreadyReversed in place of Refused.
    if (n != 1) throw ReversalRefused(AlreadyReversedText, true);
}

// The top-up's end of validity taken back: the end it replaced when the
// record kept it and no later top-up has moved it since, else its months.
QString endDayAssignment(const ReversalPlan& p, QVariantList& params)
{
    // The setting may carry decimals: " 12.0000" becomes 12. An empty text becomes 0.
    const int months = int(leadingNumber(p.record.setValidity));
    // The operation did not extend the validity, so EndDay is left out of the update and no
    // parameter is added.
    if (months <= 0) return {};
    if (!p.oldEndDay.isNull() && !p.laterTopUp) {
        // An old end stored as an empty text is written back as Null. One of ten characters is a
        // date alone and gets midnight added, so that EndDay keeps the form with a time.
        const QString old = p.oldEndDay.toString().trimmed();
        params << (old.isEmpty() ? QVariant() : QVariant(old.size() == 10 ? old + QStringLiteral(" 00:00:00") : old));
        return QStringLiteral(", EndDay = ?");
    }
    // Taking off just this top-up's months keeps what a later top-up added. With 12 months here
    // and 6 from a later one, the end moves back by 12 and the 6 remain.
    params << -months;
    return QStringLiteral(", EndDay = DATEADD('m', ?, EndDay)");
}

void TakeBackCredit(Writing& w)
{
    // The change record is certain to be present here: this step runs for top-ups only, and
    // ReadReversal refuses a top-up without one.
    const ReversalPlan::Change& c = *w.plan.change;
    // The parameters must follow the placeholders through the statement: the three new balances,
    // then the optional end of validity and card type, then the card number and the three amounts
    // again for the conditions.
    QVariantList params{c.gainMoney.toDb(), c.gainGift.toDb(), c.gainPoints.toDb()};
    const db::Dialect& m = w.db.dialect();
    // The same expression is used for the new value and for its test, so both see the same result;
    // a null balance counts as 0.
    const QString remainLeft = m.moneySub("COALESCE(RemainNum, 0)", "?");
    const QString giftLeft = m.moneySub("COALESCE(GiftMoney, 0)", "?");
    const QString pointsLeft = m.moneySub("COALESCE(JiFen, 0)", "?");
    QString sql = QStringLiteral("UPDATE Cards SET RemainNum = %1, GiftMoney = %2, JiFen = %3")
                      .arg(remainLeft, giftLeft, pointsLeft);
    sql += endDayAssignment(w.plan, params);
    // Filled only when the record kept the type the card had before; otherwise the card keeps its
    // present type.
    if (!w.plan.record.oldCardType.isEmpty()) {
        sql += QStringLiteral(", CardType = ?");
        params << w.plan.record.oldCardType;
    }
    // Differences, not comparisons: SQLite compares an expression with a
    // bound amount as text, but computes with it as a number.
    sql += QStringLiteral(" WHERE CardNo = ? AND %1 >= 0 AND %2 >= 0 AND %3 >= 0").arg(remainLeft, giftLeft, pointsLeft);
    params << w.card() << c.gainMoney.toDb() << c.gainGift.toDb() << c.gainPoints.toDb();
    // ReadReversal has compared the balances before, but the card may have been used since. With
    // 80 left and 100 to take back the difference is -20, no row matches and the reversal is
    // refused. A card that no longer exists ends here too.
    if (w.db.exec(sql, params) != 1) throw ReversalRefused(BalanceLowText);

    // The ledger shows the balances as they are after the update.
    const db::Row now =
        w.db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"), {w.card()}).first();
    // Read back from the card, not reckoned from the plan, whose balances may be older than the
    // update.
    const Money remain = now.money(QStringLiteral("RemainNum"));
    const Money points = now.money(QStringLiteral("JiFen"));
    // The mirror of the operation's ledger row: gains with the opposite sign, uses as they were.
    // The balances before are the new ones plus the gain: 50 left after taking back 100 gives
    // Last_CardMoney 150. The prefixed BillCode keeps this row apart from the original, although
    // both carry the same record ID.
    w.db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                             "Use_CardPriceMoney, Use_FreePriceMoney, Use_BrokeMoney, Gain_Money, Gain_GiftMoney, "
                             "Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, Last_CardMoney, Last_JiFen, RecvUser, "
                             "RecvTime, SourceID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {w.card(), c.billId.isNull() ? QVariant(0) : c.billId, OptReversalPrefix + c.billCode, c.use[0].toDb(),
               c.use[1].toDb(), c.use[2].toDb(), c.use[3].toDb(), c.use[4].toDb(), c.use[5].toDb(),
               (-c.gainMoney).toDb(), (-c.gainGift).toDb(), (-c.gainPoints).toDb(), remain.toDb(),
               now.money(QStringLiteral("GiftMoney")).toDb(), points.toDb(), (remain + c.gainMoney).toDb(),
               (points + c.gainPoints).toDb(), w.user, w.time, w.plan.record.id});
}

// Each item row in turn, so that rows naming one item log running values.
void TakeBackItems(Writing& w)
{
    // With 10 left and two rows of 3 and 4 for one item, the first logs 7 left after 10 and the
    // second 3 left after 7.
    for (const ReversalPlan::ItemRow& it : w.plan.items) {
        const db::Dialect& m = w.db.dialect();
        // The update itself tests that enough is left, as the item may have been used since the
        // plan was read. A missing item row changes nothing either and is refused likewise; the
        // exception also drops the items and credit already taken back.
        if (w.db.exec(QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = %1 WHERE ID = ? AND %2 >= 0")
                          .arg(m.moneySub("RemainNum", "?"), m.moneySub("COALESCE(RemainNum, 0)", "?")),
                      {it.gainNum.toDb(), it.cardItemId, it.gainNum.toDb()}) != 1)
            throw ReversalRefused(ItemsLowText);
        // Read after the update, so the log shows the balance really stored; the one before is
        // found by adding the quantity back.
        const Money after = Money::fromDb(
            w.db.scalar(QStringLiteral("SELECT RemainNum FROM Card_Item_Prices WHERE ID = ?"), {it.cardItemId}));
        w.db.exec(QStringLiteral("INSERT INTO Card_Item_UseList (CardNO, PriceType, PriceID, FreeBL, GainNum, RemainNum, "
                                 "Last_RemainNum, BillID, BillCode, CardItem_ID, UserCode, ModiTime, SourceID) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {w.card(), it.priceType, it.priceId, it.freeBl, (-it.gainNum).toDb(), after.toDb(),
                   (after + it.gainNum).toDb(), it.billId.isNull() ? QVariant(0) : it.billId,
                   QStringLiteral("充值撤消"), it.cardItemId, w.user, w.time, w.plan.record.id});
    }
}

// The card's row stays and only the client's data is cleared, so the card is again one without a
// holder. Ledger test and update are one statement, which catches a use recorded after
// ReadReversal looked.
void EmptyIssuedCard(Writing& w)
{
    // Only while the card has no ledger row: a use since makes it sold.
    const int n = w.db.exec(QStringLiteral("UPDATE Cards SET ClientName = NULL, ReplDay = NULL, ReplName = NULL, Tele = NULL, "
                                           "Addr = NULL, Explain = NULL, ClientSex = NULL, ClientProfession = NULL, "
                                           "ClientIDNo = NULL, ClientEMail = NULL, ClientPostCode = NULL WHERE CardNo = ? "
                                           "AND NOT EXISTS (SELECT 1 FROM Card_UseList WHERE CardNo = ?)"),
                            {w.card(), w.card()});
    // No row changed: the card has a ledger row by now, or it no longer exists.
    if (n != 1) throw ReversalRefused(IssuedCardUsedText);
}

// Turns the arrears that this operation collected back into open ones by clearing who received
// them and when. The arrears rows themselves stay, and no card balance is touched.
void ReopenCollectedArrears(Writing& w)
{
    // One condition serves both the lock and the update, so the rows changed are those chosen for
    // locking. Time and cashier are those of the collection, not of the reversal.
    const QString collected = QStringLiteral("CardNo = ? AND RecvTime = ? AND RecvUser = ?");
    const QVariantList params{w.card(), w.opTime(), w.opUser()};
    db::lockRowsWhere(w.db, QStringLiteral("Card_AC_QianKuan"), QStringLiteral("ID"), collected, params);
    w.db.exec(QStringLiteral("UPDATE Card_AC_QianKuan SET RecvTime = NULL, RecvUser = NULL WHERE ") + collected, params);
}

// Returns to each paying card what it gave for the top-up and logs the return in that card's own
// ledger. An operation paid without cards finds no row and passes through unchanged.
void GiveBackPayingCards(Writing& w)
{
    const db::RecordSet rows = operationRows(w.db, QStringLiteral("CardNo, Gain_Money"), PaidByCardCode, w.plan.record);
    for (const db::Row& r : rows) {
        const QString card = r.text(QStringLiteral("CardNo"));
        // The payment is stored as a negative gain, so the sign is turned: a row of -200 gives 200
        // back.
        const Money back = -r.money(QStringLiteral("Gain_Money"));
        // No lower limit to test, since the amount goes back onto the card; a count other than 1
        // means that the card is missing, and then the whole reversal is refused.
        if (w.db.exec(QStringLiteral("UPDATE Cards SET RemainNum = %1 WHERE CardNo = ?")
                          .arg(w.db.dialect().moneyAdd("COALESCE(RemainNum, 0)", "?")),
                      {back.toDb(), card}) != 1)
            throw ReversalRefused(CardMissingText);
        // Read inside the loop, so that a card which paid in two rows logs the running balance of
        // each.
        const db::Row now =
            w.db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"), {card}).first();
        const Money remain = now.money(QStringLiteral("RemainNum"));
        const Money points = now.money(QStringLiteral("JiFen"));
        // Only the card money moves. The balance before is the new one less the amount returned,
        // while the points are the same before and after.
        w.db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, "
                                 "Use_JiFen, Use_CardPriceMoney, Use_FreePriceMoney, Use_BrokeMoney, Gain_JiFen, "
                                 "Gain_Money, Gain_GiftMoney, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, Last_CardMoney, "
                                 "Last_JiFen, RecvUser, RecvTime, SourceID) "
                                 "VALUES (?, 0, ?, 0, 0, 0, 0, 0, 0, 0, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {card, QStringLiteral("撤消代付款"), back.toDb(), remain.toDb(),
                   now.money(QStringLiteral("GiftMoney")).toDb(), points.toDb(), (remain - back).toDb(), points.toDb(),
                   w.user, w.time, w.plan.record.id});
    }
}

void DeleteOpenArrears(Writing& w)
{
    // Exactly the open arrears the checks saw: one collected since refuses.
    const QString operation = QStringLiteral("ModiTime = ? AND UserCode = ? AND CardNo = ?");
    // Used twice, for the lock and for the delete, and bound by position to the three conditions
    // of `operation`.
    const QVariantList params{w.opTime(), w.opUser(), w.card()};
    db::lockRowsWhere(w.db, QStringLiteral("Card_AC_QianKuan"), QStringLiteral("ID"), operation, params);
    // The null test protects arrears that have been collected: they are left standing, which shows
    // in the count below.
    const int n = w.db.exec(QStringLiteral("DELETE FROM Card_AC_QianKuan WHERE RecvTime IS NULL AND ") + operation, params);
    // If the checks saw one open row and it was collected in between, the delete finds 0 and not
    // 1. Refusing here also undoes the credit taken back earlier in the transaction.
    if (n != w.plan.openArrears) throw ReversalRefused(ArrearsPaidText);
}

// Writes the reversal as a record of its own with the amount negated. UserCode remains the cashier
// of the operation, so that a sum over that cashier's records nets to zero, +100 and -100; the
// reversing user stands in Cancel_UserCode. Cancel_Time is filled from the start, which keeps the
// reversal record from being reversed in turn, and Cancel_SourceID points to the original.
void AddReversalRecord(Writing& w)
{
    const ReversalPlan& p = w.plan;
    w.db.exec(QStringLiteral("INSERT INTO Card_ACList (CardNo, CardType, Use_TemplateID, Use_Template, PayMentCode, "
                             "SaleUser, UserCode, OptType, Item_Money, ModiTime, Cancel_UserCode, Cancel_Time, "
                             "Cancel_AffirmUser, Cancel_SourceID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {w.card(), p.cardType, p.useTemplateId, p.useTemplate, p.payMentCode, p.saleUser, w.opUser(), OptReversalPrefix + p.record.optType, (-p.itemMoney).toDb(), w.time,
               w.user, w.time, w.confirmer, p.record.id});
    // Taken directly after the insert, before another one could replace it. The commit mark and
    // the receipt depend on this ID.
    w.reversalId = w.db.lastInsertId();
}

// Removes how the money was received. A later reprint of a reversed issue or top-up therefore
// finds no payment lines and has an empty payment text.
void DeletePaymentLines(Writing& w)
{
    w.db.exec(QStringLiteral("DELETE FROM Other_RecvList WHERE SourceID = ? AND RecvType = ?"),
              {w.plan.record.id, recvTypeOf(w.plan.kind)});
}

void ReleaseMobileOrders(Writing& w)
{
    // The orders the top-up took, locked at once in the station's lock order
    // before any is released.
    const QString taken = QStringLiteral("Recv_Type = ? AND Recv_SourceID = ?");
    // Bound to the condition on type and source. The type is always the top-up's, so another kind
    // of reversal does not release orders by a record number alone.
    const QVariantList params{RecvTopUp, w.plan.record.id};
    db::lockRowsWhere(w.db, QStringLiteral("MobilePay_List"), QStringLiteral("ID"), taken, params);
    // Clears the link together with its remark, user and time, so the order no longer counts as
    // taken by this top-up.
    w.db.exec(QStringLiteral("UPDATE MobilePay_List SET Recv_Type = NULL, Recv_SourceID = NULL, Recv_Remark = NULL, "
                             "Recv_User = NULL, Recv_Time = NULL WHERE ") + taken,
              params);
}

// The card and the cards that paid for its top-up, at once, in the
// station's lock order, before any of them changes.
void LockCards(Writing& w)
{
    // The operation's own card is always in the list; paying cards are added for a top-up only.
    QVariantList cards{w.card()};
    if (w.plan.kind == ReversalPlan::TopUp)
        for (const db::Row& r : w.db.query(QStringLiteral("SELECT CardNo FROM Card_UseList WHERE BillID = 0 "
                                                          "AND BillCode = ? AND RecvUser = ? AND RecvTime = ?"),
                                           {PaidByCardCode, w.opUser(), w.opTime()}))
            cards << r.text(QStringLiteral("CardNo"));
    // A single call for the whole list: taking the cards one after another as the steps reach them
    // could let two workstations wait for each other.
    db::lockRows(w.db, QStringLiteral("Cards"), QStringLiteral("CardNo"), cards);
}

// The order matters: the record is claimed first, then the cards are locked, then the kind's own
// rows are changed, and the steps common to all kinds come last. A refusal anywhere leaves by
// exception, so later steps do not run.
void writeAll(Writing& w)
{
    MarkRecord(w);
    LockCards(w);
    switch (w.plan.kind) {
    case ReversalPlan::TopUp:
        // Credit and items are taken back before anything is returned to the paying cards; if the
        // card can no longer cover them, the paying cards are not touched.
        TakeBackCredit(w);
        TakeBackItems(w);
        GiveBackPayingCards(w);
        DeleteOpenArrears(w);
        break;
    case ReversalPlan::Issue:
        // No card pays for an issue: a paying card's row of the same second
        // and cashier belongs to a top-up.
        EmptyIssuedCard(w);
        // An issue may have left arrears as well, and they go with it.
        DeleteOpenArrears(w);
        break;
    case ReversalPlan::Arrears:
        // A collection changed no balance of the card, so only the arrears rows go back to open.
        ReopenCollectedArrears(w);
        break;
    }
    // Written for every kind, after the steps that may refuse.
    AddReversalRecord(w);
    DeletePaymentLines(w);
    ReleaseMobileOrders(w);
}

} // namespace

// Takes the whole hours of the setting, so "24.5" counts as 24, and 24 is the default passed for
// it. A text without a leading number gives 0, which leaves room only for records with a
// difference of 0 minutes.
int ReversalHours(db::Database& db)
{
    return int(leadingNumber(GetSystemSetup(db, SetupMain, ReversalHoursSetting, QStringLiteral("24"))));
}

// Reads one cashier's records of the last `hours` hours by the server's clock. The hours are
// passed negated, so 24 starts the list at now minus 24 hours. The newest come first, and the ID
// orders records of the same second.
db::RecordSet LoadReversalRecords(db::Database& db, const QString& userCode, int hours)
{
    return db.query(QStringLiteral("SELECT CardNo, CardType, OptType, Item_Money, PayMentList AS PaymentList, Remark, "
                                   "SaleUser, UserCode, ModiTime, Cancel_UserCode, Cancel_Time, Cancel_AffirmUser, ID, "
                                   "Cancel_SourceID, SetValidity, OldCardType FROM Card_ACList "
                                   "WHERE UserCode = ? AND ModiTime >= DATEADD('hh', ?, GETDATE()) "
                                   "ORDER BY ModiTime DESC, ID DESC"),
                    {userCode, -hours});
}

// Adds up the cashier's record amounts of the last 12 hours. Reversal records carry the cashier of
// the original and a negative amount, so a top-up of 100 reversed within this time adds 0.
Money ReceivedLast12Hours(db::Database& db, const QString& userCode)
{
    return Money::fromDb(db.scalar(QStringLiteral("SELECT SUM(Item_Money) FROM Card_ACList WHERE UserCode = ? "
                                                  "AND ModiTime >= DATEADD('hh', -12, GETDATE())"),
                                   {userCode}));
}

// Expects the columns of LoadReversalRecords. ModiTime is kept as text because it is used later as
// a key to find rows written in the same second.
ReversalRecord ReversalRecord::fromRow(const db::Row& row)
{
    ReversalRecord r;
    r.id = row.toInt(QStringLiteral("ID"));
    r.cardNo = row.text(QStringLiteral("CardNo"));
    r.optType = row.text(QStringLiteral("OptType"));
    r.userCode = row.text(QStringLiteral("UserCode"));
    r.modiTime = row.text(QStringLiteral("ModiTime"));
    r.cancelTime = row.text(QStringLiteral("Cancel_Time"));
    r.setValidity = row.text(QStringLiteral("SetValidity"));
    r.oldCardType = row.text(QStringLiteral("OldCardType"));
    return r;
}

// Makes checks 8 to 16 and gathers what writing will need, without changing anything. There are
// three ways out: a plan, ReversalRefused with the text for the cashier, or nullopt when the
// cashier does not want to go on after a use of the card.
std::optional<ReversalPlan> ReadReversal(db::Database& db, const ReversalRecord& record,
                                         const std::function<bool()>& continueAfterUse)
{
    ReversalPlan p;
    p.record = record;
    p.kind = kindOf(record.optType);
    const QString& card = record.cardNo;
    const QString& opTime = record.modiTime;
    const QString& opUser = record.userCode;

    // 8. Still open.
    const db::RecordSet rec = db.query(QStringLiteral("SELECT CardType, PayMentCode, SaleUser, Use_Template, Use_TemplateID, "
                                                      "Item_Money, Old_EndDay, Cancel_Time FROM Card_ACList WHERE ID = ?"),
                                       {record.id});
    // Read afresh, because the record passed in comes from a list that may have been loaded before
    // another workstation reversed it.
    if (rec.isEmpty() || !rec.first().isNull(QStringLiteral("Cancel_Time"))) throw ReversalRefused(AlreadyReversedText, true);
    const db::Row& r = rec.first();
    // Kept as raw values, so that a Null in the original is written as Null into the reversal
    // record and not as an empty text.
    p.cardType = r.value(QStringLiteral("CardType"));
    p.payMentCode = r.value(QStringLiteral("PayMentCode"));
    p.saleUser = r.value(QStringLiteral("SaleUser"));
    p.useTemplate = r.value(QStringLiteral("Use_Template"));
    p.useTemplateId = r.value(QStringLiteral("Use_TemplateID"));
    p.itemMoney = r.money(QStringLiteral("Item_Money"));
    p.oldEndDay = r.value(QStringLiteral("Old_EndDay"));

    // 9. The card.
    const db::RecordSet cards =
        db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"), {card});
    if (cards.isEmpty()) throw ReversalRefused(CardMissingText);
    const Money remain = cards.first().money(QStringLiteral("RemainNum"));
    const Money gift = cards.first().money(QStringLiteral("GiftMoney"));
    const Money points = cards.first().money(QStringLiteral("JiFen"));

    // 10. The card's items.
    QHash<qint64, Money> itemRemain;
    // The remaining quantity by item ID, compared in step 16 with what has to be taken back.
    for (const db::Row& it : db.query(QStringLiteral("SELECT ID, RemainNum FROM Card_Item_Prices WHERE CardNo = ?"), {card}))
        itemRemain.insert(it.toInt(QStringLiteral("ID")), it.money(QStringLiteral("RemainNum")));

    // 11. Use of the card since the operation.
    if (p.kind == ReversalPlan::Issue) {
        // One ledger row of whatever kind is enough to refuse, and the cashier is not asked: an
        // issued card that has been used cannot be emptied.
        if (!db.query(QStringLiteral("SELECT ID FROM Card_UseList WHERE CardNo = ? LIMIT 1"), {card}).isEmpty())
            throw ReversalRefused(IssuedCardUsedText);
    } else if (p.kind == ReversalPlan::TopUp) {
        // Finds the top-up's own ledger row as the starting point: rows of this card with a higher
        // ID were written after it.
        const db::RecordSet ownRows = operationRows(db, QStringLiteral("ID"), record.optType, record,
                                                    QStringLiteral(" AND CardNo = ?"), {card});
        // Without an own row there is nothing to compare with, so the question is left out. Step
        // 13 makes the same search and refuses the top-up then.
        const QVariant own = ownRows.isEmpty() ? QVariant() : ownRows.first().value(QStringLiteral("ID"));
        // A later use does not forbid the reversal but needs the cashier's consent. A missing
        // callback counts as no.
        if (!own.isNull() &&
            !db.query(QStringLiteral("SELECT ID FROM Card_UseList WHERE CardNo = ? AND ID > ? LIMIT 1"), {card, own})
                 .isEmpty() &&
            !(continueAfterUse && continueAfterUse()))
            return std::nullopt;
    }

    // 12. The operation's arrears: none collected.
    if (p.kind == ReversalPlan::Arrears) return p;
    // An arrears collection has already returned and skips the remaining steps, so its plan has no
    // change record, no items and a count of 0.
    for (const db::Row& a : db.query(QStringLiteral("SELECT RecvTime FROM Card_AC_QianKuan WHERE ModiTime = ? AND UserCode = ? "
                                                    "AND CardNo = ?"),
                                     {opTime, opUser, card})) {
        if (!a.isNull(QStringLiteral("RecvTime"))) throw ReversalRefused(ArrearsPaidText);
        // DeleteOpenArrears compares this count with the rows it deletes, to notice a collection
        // made in the meantime.
        ++p.openArrears;
    }

    // 13. The change record.
    const db::RecordSet change = operationRows(
        db,
        QStringLiteral("BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, Use_CardPriceMoney, "
                       "Use_FreePriceMoney, Use_BrokeMoney, Gain_Money, Gain_GiftMoney, Gain_JiFen"),
        record.optType, record, QStringLiteral(" AND CardNo = ?"), {card});
    // An issue normally has no ledger row, as step 11 refuses a card with one. For a top-up the
    // amounts to take back would be unknown, so it is refused.
    if (change.isEmpty()) {
        if (p.kind != ReversalPlan::Issue) throw ReversalRefused(ChangeRecordMissingText);
    } else {
        const db::Row& c = change.first();
        ReversalPlan::Change ch;
        ch.billCode = c.text(QStringLiteral("BillCode"));
        ch.billId = c.value(QStringLiteral("BillID"));
        const char* uses[6] = {"Use_CardMoney", "Use_GiftMoney", "Use_JiFen", "Use_CardPriceMoney", "Use_FreePriceMoney",
                               "Use_BrokeMoney"};
        // The order of the names fixes the places in `use`, and TakeBackCredit writes them back by
        // these places; change both together.
        for (int i = 0; i < 6; ++i) ch.use[i] = c.money(QString::fromLatin1(uses[i]));
        ch.gainMoney = c.money(QStringLiteral("Gain_Money"));
        ch.gainGift = c.money(QStringLiteral("Gain_GiftMoney"));
        ch.gainPoints = c.money(QStringLiteral("Gain_JiFen"));
        p.change = ch;
    }

    // 14. The operation's item rows.
    const QString itemSelect = QStringLiteral("SELECT PriceType, PriceID, FreeBL, BillID, CardItem_ID, GainNum "
                                              "FROM Card_Item_UseList WHERE BillID = 0 AND CardNO = ?");
    // Linked by the record's ID like the ledger rows, and the bill code must be the operation's
    // kind.
    db::RecordSet itemRows = db.query(itemSelect + QStringLiteral(" AND SourceID = ? AND BillCode = ? ORDER BY ID"),
                                      {card, record.id, record.optType});
    // Only when no linked row was found: older rows without a link are matched by cashier and
    // second.
    if (itemRows.isEmpty())
        itemRows = db.query(itemSelect + QStringLiteral(" AND SourceID IS NULL AND UserCode = ? AND ModiTime = ? ORDER BY ID"),
                            {card, opUser, opTime});
    for (const db::Row& it : itemRows) {
        ReversalPlan::ItemRow row;
        row.cardItemId = it.toInt(QStringLiteral("CardItem_ID"));
        row.priceType = it.text(QStringLiteral("PriceType"));
        row.priceId = it.text(QStringLiteral("PriceID"));
        row.freeBl = it.value(QStringLiteral("FreeBL"));
        row.billId = it.value(QStringLiteral("BillID"));
        row.gainNum = it.money(QStringLiteral("GainNum"));
        p.items << row;
    }

    // 15. The balances cover the change record.
    if (p.change) {
        // Equal amounts pass, so a balance of exactly the amount gained may go down to 0. Each
        // balance has its own message here, whereas the later update has one for the three
        // together.
        if (remain < p.change->gainMoney) throw ReversalRefused(BalanceLowText);
        if (gift < p.change->gainGift) throw ReversalRefused(GiftLowText);
        if (points < p.change->gainPoints) throw ReversalRefused(PointsLowText);
    }

    // 16. The items cover their rows (rows naming one item together).
    QHash<qint64, Money> taken;
    for (const ReversalPlan::ItemRow& it : p.items) {
        // Summed by item before comparing: two rows of 3 and 4 on an item with 6 left pass one by
        // one, but their sum of 7 does not.
        taken[it.cardItemId] += it.gainNum;
        // An item that no longer exists on the card is refused like one with too little left.
        if (!itemRemain.contains(it.cardItemId) || itemRemain.value(it.cardItemId) < taken.value(it.cardItemId))
            throw ReversalRefused(ItemsLowText);
    }
    // An issue takes no items back (its card is emptied, not its items).
    if (p.kind == ReversalPlan::Issue) p.items.clear();

    // Looks for a newer top-up of the card that is not reversed. If there is one, the end of
    // validity has moved on since, and endDayAssignment takes months off in place of restoring the
    // old end.
    if (p.kind == ReversalPlan::TopUp)
        p.laterTopUp = !db.query(QStringLiteral("SELECT ID FROM Card_ACList WHERE CardNo = ? AND ID > ? AND OptType = ? "
                                                "AND Cancel_Time IS NULL LIMIT 1"),
                                 {card, record.id, OptTopUp})
                            .isEmpty();
    return p;
}

namespace {

// A reversal written: its record and who confirmed it, for its receipt (also
// the slip of one kept as not known).
struct Reversed {
    // Remains 0 when nothing was written; ReverseRecord tells a failure by it.
    qint64 id = 0;
    QString confirmer;
};

Reversed writeReversal(db::Database& db, const ReversalPlan& plan, const QString& userCode, const QString& confirmer,
                       const QString& time)
{
    // A commit whose answer was lost is looked up by the reversal record's ID.
    return RunMoneyTransaction<Reversed>(db, ReversalOperation(plan.record.optType), [&](CommitWatch<Reversed>& watch) {
        // Created inside the callback together with the transaction, so the reversal ID and the
        // writes belong to the same run.
        Writing w{db, plan, userCode, confirmer, time};
        db::Transaction tx(db);
        writeAll(w);
        // Complete before the commit, because the ID has to be known in case the commit's answer
        // does not arrive.
        const Reversed done{w.reversalId, confirmer};
        // Must stand before the commit: the handler for an unknown outcome reads the noted values,
        // and the mark names the row whose presence shows that the commit went through.
        watch.beforeCommit(done, CommitMark::row(QStringLiteral("Card_ACList"), QStringLiteral("ID"), done.id));
        tx.commit();
        return done;
    });
}

// A reversal written: told, and its receipt.
ReversalResult reversed(db::Database& db, ReversalResult result, const Reversed& done, const QString& cardNo,
                        const QString& caption)
{
    result.outcome = ReversalResult::Reversed;
    // What the card holds changed: a request on it found in before (the
    // top-up now reversed) is no longer alike a later one.
    cards::CardChanged(cardNo);
    // The record now written, not the one reversed; its receipt is printed from this ID.
    result.reversalId = done.id;
    result.confirmer = done.confirmer;
    box::MsgBox(QStringLiteral("撤消成功，准备打印报表"), box::vbInformation, caption);
    // The outcome is settled by now. A failed print shows its own message and only leaves
    // `printed` false.
    if (done.id > 0)
        result.printed = PrintCardReceipt(db, done.id, ReversalReceiptText(done.confirmer), false, caption);
    return result;
}

} // namespace

// The same text names the operation in messages of an unknown commit and forms the reversal
// record's OptType.
QString ReversalOperation(const QString& optType)
{
    return OptReversalPrefix + optType;
}

// Identifies the request by the record's ID, so that reversals of two records of one card remain
// different requests. The card number appears only in the text for the cashier.
CommitParticulars ReversalRequest(const ReversalRecord& record)
{
    const QString id = QString::number(record.id);
    return {ReversalKind, ReversalOperation(record.optType), id,
            QStringLiteral("记录 ") + id + QStringLiteral("（卡号 ") + record.cardNo + QStringLiteral("）"),
            std::nullopt, {}};
}

// For callers that need just the new record's ID; the questions and checks of ReverseRecord are
// not made here, so the plan must come from ReadReversal.
qint64 WriteReversal(db::Database& db, const ReversalPlan& plan, const QString& userCode, const QString& confirmer,
                     const QString& time)
{
    return writeReversal(db, plan, userCode, confirmer, time).id;
}

// Runs the whole dialogue of a reversal and turns every way it can end into an outcome. The checks
// go from the record itself through the cashier's answers to the database rows, and nothing is
// written before they have passed.
ReversalResult ReverseRecord(db::Database& db, const ReversalRecord& record, const ReversalHooks& hooks)
{
    ReversalResult result;
    // 1. A reversed record and a reversal record stay as they are.
    if (record.id == 0 || !record.cancelTime.isEmpty()) return result;
    // 2.
    if (hooks.syncClock) hooks.syncClock();

    // A reversal of this record told as not known is settled first.
    const CommitParticulars request = ReversalRequest(record);
    // Asked before the other questions, so that a reversal whose outcome is still open is not
    // started a second time.
    if (!KeptCommits::mayRun(db, request, hooks.caption)) {
        result.outcome = ReversalResult::Refused;
        return result;
    }

    // Declared outside the try block because the part after the handlers decides by them whether
    // the reversal was written.
    QString failure;
    Reversed done;
    try {
        // The outcome is set ahead of each check, so that the short returns below carry the right
        // one: a failed check is Refused, a declined question Cancelled.
        result.outcome = ReversalResult::Refused;
        if (!checkOwnRecord(record, hooks)) return result;     // 3
        if (!checkAge(db, record)) return result;              // 4
        result.outcome = ReversalResult::Cancelled;
        if (!confirmReversal(record)) return result;           // 5
        result.outcome = ReversalResult::Refused;
        if (!checkTypedCardNo(record, hooks)) return result;   // 6
        const Authorisation auth = authorise(db, hooks);   // 7
        // Tests for a missing value, not for an empty name: an empty confirmer is valid when no
        // roles are configured.
        if (!auth.confirmer) {
            result.outcome = auth.otherwise;
            return result;
        }
        result.confirmer = *auth.confirmer;

        // The question is asked only if ReadReversal finds a later use of a topped-up card.
        const std::optional<ReversalPlan> plan = ReadReversal(db, record, [&] {   // 8 to 16
            return box::MsgBox(QStringLiteral("该卡充值后已使用过，是否继续撤消？"),
                               box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, hooks.caption) == box::vbYes;
        });
        if (!plan) {
            result.outcome = ReversalResult::Cancelled;
            return result;
        }
        // The time is fetched after the last question, so waiting at a dialog does not make it
        // old. This one value goes into every row of the reversal and ties them together.
        done = writeReversal(db, *plan, hooks.userCode, result.confirmer, serverTime(db));
    } catch (const ReversalRefused& e) {
        box::MsgBox(e.message(), box::vbInformation, hooks.caption);
        result.outcome = e.alreadyReversed() ? ReversalResult::AlreadyReversed : ReversalResult::Refused;
        return result;
    } catch (const CommitOutcomeUnknown& e) {
        // Holds what a receipt needs later, the record's ID and the confirmer. It stays empty when
        // nothing had been noted before the error.
        QJsonObject slip;
        if (const Reversed* noted = e.noted<Reversed>())
            slip = {{QStringLiteral("reversalId"), QString::number(noted->id)},
                    {QStringLiteral("confirmer"), noted->confirmer}};
        // Keeps the same request that mayRun was asked about above, so the next try on this record
        // finds it.
        KeptCommits::keepAndTell(db, request, e, hooks.caption, slip);
        result.outcome = ReversalResult::Unknown;
        return result;
    } catch (const db::DbError& e) {
        failure = CashierReason(e);
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    // No ID means that one of the error handlers ran; the refusals and the unknown outcome have
    // returned already.
    if (done.id == 0) {
        result.outcome = ReversalResult::Failed;
        box::MsgBox(box::withReason(QStringLiteral("操作不成功，"), failure), box::vbCritical, hooks.caption);
        return result;
    }
    // Outside the try block, so that an error after the commit is not reported as a failed
    // reversal.
    return reversed(db, result, done, record.cardNo, hooks.caption);
}

// Prints a listed record once more, with the payment text rebuilt from the stored payment lines
// and not taken from the first print.
bool ReprintRecord(db::Database& db, const ReversalRecord& record, const QString& caption)
{
    // No record selected: nothing is printed, and this does not count as a failure.
    if (record.id == 0) return true;
    QString text;
    try {
        text = ReprintReceiptText(db, record.id, record.optType);
    } catch (const db::DbError& e) {
        // Reading the text happens before PrintCardReceipt and its own error handling, so a
        // database error is shown here in the same form.
        box::MsgBox(ReportPrintFailedText + u'\n' + CashierReason(e), box::vbCritical, caption);
        return false;
    }
    // Passed as not a top-up whatever the kind, so a reprint carries no ledger list of gains and
    // balances.
    return PrintCardReceipt(db, record.id, text, false, caption);
}

} // namespace cardservice
