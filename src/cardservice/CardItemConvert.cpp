/*
 * Turns units left on a VIP card's items into stored balance, records the conversion and prints
 * its receipt. ReadConvertItems and ConvertItemNames supply the rows and names to choose from, and
 * ConvertCountRefusal judges a typed count. ConvertCardItems then asks, authorises and re-reads
 * before it hands the choices to WriteConversion, which runs writeConversionOnce as one
 * transaction. Refusals from the last re-read and from the transaction travel as ConvertRefused,
 * and a commit with an unknown result is kept under the particulars from ConvertRequest. The
 * amount asked about comes from the caller's items, while the booked one is worked out again from
 * the database rows.
 */
#include "cardservice/CardItemConvert.h"

#include "app/UserRole.h"
#include "cards/CardCommits.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReceipt.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QRegularExpression>

#include <algorithm>

namespace cardservice {

namespace {

const QString RolesRemark = QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限");
// The step a count must keep to. The remainder is taken in whole Money units, so no floating-point
// rounding enters: 1.5 leaves 0, while 1.3 leaves a rest and is refused.
const Money HalfUnit = Money::parse(QStringLiteral("0.5"));

// The hook wins when it is set, otherwise the database's clock is asked. Nineteen characters are
// the length of "yyyy-mm-dd hh:mm:ss", so a fraction of a second is cut off.
QString serverTime(db::Database& db, const ConvertHooks& h)
{
    if (h.serverTime) return h.serverTime();
    return db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
}

bool ask(const QString& question, const QString& caption)
{
    return box::MsgBox(question, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, caption) == box::vbYes;
}

void inform(const QString& text, const QString& caption)
{
    box::MsgBox(text, box::vbInformation, caption);
}

// Empty text stays empty text, never Null.
QVariant text(const QString& s)
{
    // A default QString is null to Qt, and the authoriser stays one when no authorisation was
    // needed; the record then gets ''.
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

} // namespace

// The first check that applies gives the text, so a lost card past its end is reported as lost.
// `today` may carry a time, since both sides are cut to ten characters: an EndDay of "2025-06-11
// 00:00:00" passes on 2025-06-11 and is refused from 2025-06-12. It serves twice, before the write
// and again to name the reason when the credit inside the transaction matches no row.
std::optional<QString> ConvertCardRefusal(db::Database& db, const QString& cardNo, const QString& today)
{
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT LostDate, PauseTime, ReplDay, EndDay FROM Cards WHERE CardNo = ?"), {cardNo});
    if (rows.isEmpty()) return QStringLiteral("此卡不存在");
    const db::Row& r = rows.first();
    if (!r.isNull(QStringLiteral("LostDate"))) return QStringLiteral("该卡已挂失，不可以操作！");
    if (!r.isNull(QStringLiteral("PauseTime"))) return QStringLiteral("该卡已暂停使用，不可以操作！");
    if (r.isNull(QStringLiteral("ReplDay"))) return QStringLiteral("该卡未发行，不可以操作！");
    // Compared as dates: an empty end compares below every day, as the
    // texts always did.
    if (r.text(QStringLiteral("EndDay")).trimmed().left(10) < today.left(10))
        return QStringLiteral("该卡已过有效期，不可以操作!");
    return std::nullopt;
}

// Used-up rows are left out by the query. ConvertCardItems relies on this: an item missing from
// the result has no units left to convert.
QVector<ConvertItem> ReadConvertItems(db::Database& db, const QString& cardNo,
                                      const std::function<QString(const QString&)>& name)
{
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT ID, CardNo, PriceType, PriceID, FreeBL, RemainNum, AccountMoney FROM Card_Item_Prices "
                       "WHERE CardNo = ? AND RemainNum > 0 ORDER BY PriceType, PriceID"),
        {cardNo});
    QVector<ConvertItem> items;
    for (const db::Row& r : rows) {
        ConvertItem i;
        i.id = r.toInt(QStringLiteral("ID"));
        i.cardNo = r.text(QStringLiteral("CardNo"));
        i.priceType = r.text(QStringLiteral("PriceType"));
        i.priceId = r.text(QStringLiteral("PriceID"));
        i.gift = r.toBool(QStringLiteral("FreeBL"));
        i.remain = r.money(QStringLiteral("RemainNum"));
        i.accountMoney = r.money(QStringLiteral("AccountMoney"));
        // ConvertItemNames builds its keys in this same form, so a lookup in that hash can serve
        // as `name`; the two must change together.
        const QString key = i.priceType + u' ' + i.priceId;
        i.name = name ? name(key) : key;
        if (i.name.isEmpty()) i.name = key;
        items << i;
    }
    return items;
}

// The prefix is part of the key, so a price and a beauty sort with the same code do not clash. A
// key met twice keeps the later name, as insert replaces the earlier one.
QHash<QString, QString> ConvertItemNames(db::Database& db, bool beautySystem)
{
    QHash<QString, QString> names;
    for (const db::Row& r : db.query(QStringLiteral("SELECT PriceID, PriceName FROM Prices ORDER BY PriceID")))
        names.insert(QStringLiteral("保健 ") + r.text(QStringLiteral("PriceID")), r.text(QStringLiteral("PriceName")));
    if (beautySystem)
        for (const db::Row& r : db.query(QStringLiteral("SELECT Sortbh, SortName FROM mr_F_Sort WHERE layer = 2 "
                                                        "ORDER BY Sortbh")))
            names.insert(QStringLiteral("美容 ") + r.text(QStringLiteral("Sortbh")), r.text(QStringLiteral("SortName")));
    return names;
}

// Checks go from form to step to sign to limit, and the first failure answers. With 2 units left,
// "1.5" passes, "1.3" fails the half step, "-0.5" keeps the step but is negative, and "2.5" is
// more than is left. "0" passes, as it just leaves the row out of the conversion.
QString ConvertCountRefusal(const QString& typed, const Money& remain)
{
    const QString t = typed.trimmed();
    if (t.isEmpty()) return QStringLiteral("兑换数不能为空");
    // Holds the entry to plain decimals such as "2", "2." or ".5", whatever else Money::parse may
    // take; "1e1" is refused here.
    static const QRegularExpression number(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)$"));
    bool ok = false;
    const Money count = Money::parse(t, &ok);
    if (!ok || !number.match(t).hasMatch()) return QStringLiteral("兑换数必须为数字格式");
    if (count.units() % HalfUnit.units() != 0) return QStringLiteral("兑换数的小数点后必须为0.5");
    // A negative count would lower the amount while converting nothing.
    if (count.isNegative()) return QStringLiteral("兑换数不能小于0");
    if (count > remain) return QStringLiteral("兑换数不能大于结余");
    return {};
}

// The items lead, so a choice whose ID is not among them adds nothing, and for one item the first
// choice above 0 is the one counted. Two units at 30 and half a unit at 50 give 60 + 25 = 85.
Money ConvertAmount(const QVector<ConvertItem>& items, const QVector<ConvertChoice>& choices)
{
    Money total;
    for (const ConvertItem& i : items)
        for (const ConvertChoice& c : choices)
            if (c.itemId == i.id && c.count > Money()) {
                total += i.accountMoney * c.count;
                break;
            }
    return total;
}

QString ConvertItemList(const QVector<ConvertChoice>& choices)
{
    QStringList parts;
    for (const ConvertChoice& c : choices)
        if (c.count > Money()) parts << c.name + u'(' + c.count.toString() + u')';
    return parts.join(QStringLiteral("、"));
}

// One attempt at the whole conversion. The counts are checked before the transaction opens; the
// card's credit has to follow the items because its amount is summed from their rows, and the
// record comes last because its ID marks the commit. A throw before tx.commit() leaves nothing
// booked.
static ConvertWrite writeConversionOnce(db::Database& db, const QString& cardNo, const QVector<ConvertChoice>& choices,
                                        const QString& authoriser, const QString& remark, const QString& userCode,
                                        const QString& time, CommitWatch<ConvertWrite>& watch)
{
    // A negative count converts nothing yet would book a record and its
    // ledger row; with no count above 0 there is nothing to book at all.
    bool any = false;
    for (const ConvertChoice& c : choices) {
        if (c.count.isNegative()) throw ConvertRefused(QStringLiteral("兑换数不能小于0"));
        any = any || c.count > Money();
    }
    if (!any) throw ConvertRefused(ConvertNothingChosenText);
    ConvertWrite w;
    db::Transaction tx(db);
    // The card before its items, in the station's lock order.
    db::lockRows(db, QStringLiteral("Cards"), QStringLiteral("CardNo"), {cardNo});
    // Items: units taken only while the row still holds them, so another
    // workstation's use in between is never overdrawn; the ledger logs the
    // values as they are inside the transaction.
    for (const ConvertChoice& c : choices) {
        if (!(c.count > Money())) continue;
        // The count is bound twice, once to subtract and once for the test. With 3 units held,
        // taking 2 matches one row; if another station has left 1, the test 1 >= 2 matches none
        // and the whole conversion is refused. The CardNo condition keeps an item of another card
        // from being charged.
        if (db.exec(QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = %1 WHERE ID = ? AND CardNo = ? AND RemainNum >= ?")
                        .arg(db.dialect().moneySub("RemainNum", "?")),
                    {c.count.toDb(), c.itemId, cardNo, c.count.toDb()}) != 1)
            throw ConvertRefused(ConvertChangedText, true);
        // Read after the update, so RemainNum already lacks the taken units, and AccountMoney is
        // the value in the table now, not the one shown.
        const db::Row r = db.query(QStringLiteral("SELECT CardNo, PriceType, PriceID, FreeBL, RemainNum, AccountMoney "
                                                  "FROM Card_Item_Prices WHERE ID = ?"),
                                   {c.itemId})
                              .first();
        const Money after = r.money(QStringLiteral("RemainNum"));
        w.amount += r.money(QStringLiteral("AccountMoney")) * c.count;
        // Units leaving the item are logged as a negative gain, and the earlier stand is rebuilt
        // from the later one: 2 taken from 3 gives GainNum -2, RemainNum 1 and Last_RemainNum 1 +
        // 2 = 3.
        db.exec(QStringLiteral("INSERT INTO Card_Item_UseList (CardNo, PriceType, PriceID, FreeBL, GainNum, RemainNum, "
                               "Last_RemainNum, BillID, BillCode, CardItem_ID, UserCode, ModiTime) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?)"),
                {r.text(QStringLiteral("CardNo")), r.text(QStringLiteral("PriceType")), r.text(QStringLiteral("PriceID")),
                 r.toBool(QStringLiteral("FreeBL")) ? 1 : 0, (-c.count).toDb(), after.toDb(), (after + c.count).toDb(),
                 ConvertBillCode, c.itemId, userCode, time});
    }
    // The sum is complete only after the item updates, so this refusal relies on the rollback to
    // give the units back. An amount of 0 passes.
    if (w.amount.isNegative()) throw ConvertRefused(QStringLiteral("兑换金额不能小于0！"));
    // The card only while it may still be used; the balances logged are
    // those after the credit, read here. The end is compared with today's
    // bare date, which every form of the same day reaches ("2025-06-11" and
    // "2025-06-11 00:00:00" alike, as text on SQLite and as a time on
    // PostgreSQL).
    if (db.exec(QStringLiteral("UPDATE Cards SET RemainNum = %1 WHERE CardNo = ? "
                               "AND LostDate IS NULL AND PauseTime IS NULL AND ReplDay IS NOT NULL AND EndDay >= ?")
                    .arg(db.dialect().moneyAdd("COALESCE(RemainNum, 0)", "?")),
                {w.amount.toDb(), cardNo, time.left(10)}) != 1) {
        // A missed update does not say which condition failed, so the card is read again to find
        // the text.
        const std::optional<QString> refusal = ConvertCardRefusal(db, cardNo, time);
        throw ConvertRefused(refusal ? *refusal : QStringLiteral("此卡不存在"));
    }
    const db::Row card =
        db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"), {cardNo}).first();
    // The amount stands as a gain and nothing as used, hence the zeros. A balance of 100 credited
    // with 85 logs Gain_Money 85 and Cu_CardMoney 185.
    db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                           "Gain_Money, Gain_GiftMoney, Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, RecvUser, "
                           "RecvTime, Remark) VALUES (?, 0, ?, 0, 0, 0, ?, 0, 0, ?, ?, ?, ?, ?, '')"),
            {cardNo, ConvertBillCode, w.amount.toDb(), card.money(QStringLiteral("RemainNum")).toDb(),
             card.money(QStringLiteral("GiftMoney")).toDb(), card.money(QStringLiteral("JiFen")).toDb(), userCode, time});
    db.exec(QStringLiteral("INSERT INTO Card_ItemConvertMoney (CardNo, ItemList, ConvertMoney, AuthorizeUser, Remark, "
                           "UserCode, ModiTime) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {cardNo, text(ConvertItemList(choices)), w.amount.toDb(), text(authoriser), text(remark.trimmed()),
             userCode, time});
    // Must stay directly behind the record's insert, since another insert in between would change
    // the last ID.
    w.recordId = db.lastInsertId();
    // Noted while the commit is still ahead and `w` is complete: after a lost answer, the lookup
    // and the slip in ConvertCardItems have this to go by.
    watch.beforeCommit(w, CommitMark::row(QStringLiteral("Card_ItemConvertMoney"), QStringLiteral("ID"), w.recordId));
    tx.commit();
    return w;
}

ConvertWrite WriteConversion(db::Database& db, const QString& cardNo, const QVector<ConvertChoice>& choices,
                             const QString& authoriser, const QString& remark, const QString& userCode,
                             const QString& time)
{
    // A commit whose answer was lost is looked up by the record's ID.
    return RunMoneyTransaction<ConvertWrite>(db, ConvertOperation, [&](CommitWatch<ConvertWrite>& watch) {
        return writeConversionOnce(db, cardNo, choices, authoriser, remark, userCode, time, watch);
    });
}

CommitParticulars ConvertRequest(const QString& cardNo, const QVector<ConvertItem>& shownItems,
                                 const QVector<ConvertChoice>& choices)
{
    return {ConvertKind, ConvertOperation, cardNo, QStringLiteral("卡号 ") + cardNo,
            ConvertAmount(shownItems, choices), QStringLiteral("项目 ") + ConvertItemList(choices)};
}

// The result starts as Refused, so a path that has told its reason just returns, while one where
// the cashier backs out sets Cancelled first. No unit or balance changes before WriteConversion.
ConvertResult ConvertCardItems(db::Database& db, const QString& cardNo, const QVector<ConvertItem>& shownItems,
                               const QVector<ConvertChoice>& choices, const QString& remark, const ConvertHooks& h)
{
    ConvertResult result;
    const QString& caption = h.caption;
    // Negative counts stay out of this sum, so they cannot offset a positive one;
    // writeConversionOnce refuses them.
    Money chosen;
    for (const ConvertChoice& c : choices)
        if (c.count > Money()) chosen += c.count;
    if (!(chosen > Money())) {
        inform(ConvertNothingChosenText, caption);
        return result;
    }
    // A conversion on this card told as not known is settled first: the
    // window keeps the counts after it, and a second press must not convert
    // twice.
    const CommitParticulars request = ConvertRequest(cardNo, shownItems, choices);
    if (!KeptCommits::mayRun(db, request, caption)) return result;
    try {
        const Money shown = ConvertAmount(shownItems, choices);
        if (shown.isNegative()) {
            inform(QStringLiteral("兑换金额不能小于0！"), caption);
            return result;
        }
        // With an amount of 0 the units would be used up for no credit, so the cashier has to
        // agree to that separately.
        if (shown.isZero() && !ask(QStringLiteral("兑换金额金额为0，是否继续？"), caption)) {
            result.outcome = ConvertResult::Cancelled;
            return result;
        }
        if (remark.contains(u'"') || remark.contains(u'\'')) {
            inform(QStringLiteral("备注不能包括有引号"), caption);
            return result;
        }
        const QString roles = GetSystemSetup(db, SetupMain, ConvertRolesSetting, QString(), RolesRemark);
        if (!roles.isEmpty()) {
            if (CheckUserRole(h.userCode, roles, true)) {
                result.authoriser = h.userCode;
            } else {
                // A missing hook counts like a closed dialog: the conversion is cancelled, not let
                // through.
                const QString affirmed = h.affirm ? h.affirm() : QString();
                if (affirmed.isEmpty()) {
                    result.outcome = ConvertResult::Cancelled;
                    return result;
                }
                if (!CheckUserRole(affirmed, roles, true)) {
                    inform(QStringLiteral("你无确认的权限"), caption);
                    return result;
                }
                result.authoriser = affirmed;
            }
        }
        if (!ask(QStringLiteral("是否要确认将项目兑换成金额？"), caption)) {
            result.outcome = ConvertResult::Cancelled;
            return result;
        }
        // Taken after the last question, so the validity check and the written rows carry the
        // moment of confirmation.
        const QString time = serverTime(db, h);
        if (const auto refusal = ConvertCardRefusal(db, cardNo, time)) {
            inform(*refusal, caption);
            return result;
        }
        // The items as they are now: a friendly refusal before writing; the
        // transaction's conditional updates still guard the moment after.
        const QVector<ConvertItem> now = ReadConvertItems(db, cardNo);
        for (const ConvertChoice& c : choices) {
            if (!(c.count > Money())) continue;
            const auto it = std::find_if(now.begin(), now.end(), [&](const ConvertItem& i) { return i.id == c.itemId; });
            if (it == now.end() || it->remain < c.count) throw ConvertRefused(ConvertChangedText, true);
        }
        const ConvertWrite w = WriteConversion(db, cardNo, choices, result.authoriser, remark, h.userCode, time);
        KeptCommits::done(request);
        result.outcome = ConvertResult::Done;
        result.recordId = w.recordId;
        // The booked amount, which differs from `shown` when an item's value changed after the
        // caller read it.
        result.amount = w.amount;
    } catch (const ConvertRefused& r) {
        if (r.plain())
            box::MsgBox(r.message(), box::vbOKOnly, h.programTitle);
        else
            inform(r.message(), caption);
        result.outcome = ConvertResult::Refused;
    } catch (const CommitOutcomeUnknown& e) {
        // The slip stays empty when the exception carries no noted write. The ID is stored as
        // text, so it does not pass through a JSON number.
        QJsonObject slip;
        if (const ConvertWrite* noted = e.noted<ConvertWrite>())
            slip = {{QStringLiteral("recordId"), QString::number(noted->recordId)}};
        KeptCommits::keepAndTell(db, request, e, caption, slip);
        result.outcome = ConvertResult::Unknown;
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("系统出错，原因：\r\n") + CashierReason(e), box::vbCritical, caption);
        result.outcome = ConvertResult::Failed;
    }
    return result;
}

// The join to Users is optional, so a record whose cashier has no row there still prints, with the
// code in place of the name.
report::ReportData ConvertReceiptData(db::Database& db, qint64 recordId)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT C.CardNo, C.ItemList, C.ConvertMoney, C.AuthorizeUser, C.Remark, C.UserCode, C.ModiTime, "
                       "U.ChineseName FROM Card_ItemConvertMoney C LEFT JOIN Users U ON U.UserCode = C.UserCode "
                       "WHERE C.ID = ?"),
        {recordId});
    if (rs.isEmpty()) throw report::ReportError(QStringLiteral("找不到项目转金额记录 ") + QString::number(recordId));
    const db::Row& r = rs.first();
    const QString userName = r.text(QStringLiteral("ChineseName"));
    report::ReportData d;
    d.values = {{QStringLiteral("id"), QString::number(recordId)},
                {QStringLiteral("card"), r.text(QStringLiteral("CardNo"))},
                {QStringLiteral("items"), r.text(QStringLiteral("ItemList"))},
                {QStringLiteral("money"), r.money(QStringLiteral("ConvertMoney")).toString()},
                {QStringLiteral("authoriser"), r.text(QStringLiteral("AuthorizeUser"))},
                {QStringLiteral("remark"), r.text(QStringLiteral("Remark"))},
                {QStringLiteral("user"), userName.isEmpty() ? r.text(QStringLiteral("UserCode")) : userName},
                {QStringLiteral("time"), r.text(QStringLiteral("ModiTime")).left(19)}};
    return d;
}

bool PrintConvertReceipt(db::Database& db, qint64 recordId, const QString& caption)
{
    return PrintCardTemplate(
        ConvertReceiptFile, [&] { return std::optional(ConvertReceiptData(db, recordId)); }, caption,
        PrintFailedText);
}

} // namespace cardservice
