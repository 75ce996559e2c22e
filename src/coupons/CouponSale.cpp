/*
 * Sells coupons over the counter: typed number ranges are gathered into one list of a single type,
 * priced, and written as a sale. CouponSaleList::addRange admits a range only as a whole, and
 * ShowSellMoney and LoadSellTemplates supply what the sale costs. ConfirmSale then settles any
 * earlier sale of the same numbers whose commit went unanswered, asks the cashier and calls
 * SellCoupons. That function checks the coupons once more and lets SaleWrite insert the sale, mark
 * its coupons and record its payments in one transaction, in that order because the later rows
 * carry the sale's ID. Coupon states share one scale throughout: -1 not on file, 0 no longer free,
 * otherwise the coupon's type.
 */
#include "coupons/CouponSale.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace coupons {

namespace {

// Written to Other_RecvList.RecvType. The reversal deletes a sale's money by SourceID and this
// same text, which it holds in a constant of its own, so a change here must be made there too or
// the payment lines outlive the reversed sale.
const QString SaleReceiptType = QStringLiteral("出售优惠券");

QString RefusalText(RangeRefusal r)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // out a new refusal that has no text.
    switch (r) {
    case RangeRefusal::EmptyStart: return QStringLiteral("起始号码不能为空");
    case RangeRefusal::EmptyEnd: return QStringLiteral("结束号码不能为空");
    case RangeRefusal::LengthDiffers: return QStringLiteral("起始号码与结束号码的长度必须要一致");
    case RangeRefusal::StartNotDigits: return QStringLiteral("起始号码必须要为数字格式");
    case RangeRefusal::EndNotDigits: return QStringLiteral("结束号码必须要为数字格式");
    case RangeRefusal::StartAfterEnd: return QStringLiteral("起始号码不能大于结束号码");
    case RangeRefusal::None: break;
    }
    return {};
}

// A number another workstation sold between the check and the write.
struct SoldMeanwhile {
    // Not derived from std::exception, so only SellCoupons' own handler for this type catches it;
    // the number goes into the cashier's message.
    QString number;
};

} // namespace

namespace {

// A coupon's state from its row: 0 once sold, used or cancelled, else its type.
int StateOf(const db::Row& r)
{
    for (const char* c : {"SellTime", "RecvTime", "CancelTime"})
        if (!r.text(QString::fromLatin1(c)).isEmpty()) return 0;
    // A stored type of 0 would read the same as a sold coupon, so a sellable type has to be 1 or
    // more.
    return int(r.toInt("CouponType"));
}

// Numbers compare ignoring letter case, as the column does.
QString NumberKey(const QString& number) { return number.toLower(); }

// The state of each of `numbers` (by NumberKey; a number with none is not on
// file) read a few hundred at a time: one read per number costs a round trip
// each, and on SQLite a transaction of its own each.
QHash<QString, int> CouponStates(db::Database& db, const QStringList& numbers)
{
    // Databases cap the bound parameters of one statement, so the list is cut up: 1200 numbers
    // become queries of 500, 500 and 200. An empty list runs no query, which also avoids an empty
    // IN ().
    constexpr qsizetype Chunk = 500;
    QHash<QString, int> out;
    out.reserve(numbers.size());
    for (qsizetype from = 0; from < numbers.size(); from += Chunk) {
        const qsizetype n = std::min(Chunk, numbers.size() - from);
        QVariantList params;
        params.reserve(n);
        for (qsizetype i = 0; i < n; ++i) params << numbers.at(from + i);
        const db::RecordSet rs = db.query(
            "SELECT CouponNo, CouponType, SellTime, RecvTime, CancelTime FROM Coupons WHERE CouponNo IN ("
                + db::placeholders(n) + ")",
            params);
        // Keyed by the lower-cased number because the column may return another letter case than
        // was asked for; look-ups must go through NumberKey as well.
        for (const db::Row& r : rs) out.insert(NumberKey(r.text("CouponNo")), StateOf(r));
    }
    return out;
}

} // namespace

int GetCouponState(db::Database& db, const QString& number)
{
    const db::RecordSet rs = db.query(
        "SELECT CouponType, SellTime, RecvTime, CancelTime FROM Coupons WHERE CouponNo = ?", {number});
    if (rs.isEmpty()) return -1;
    return StateOf(rs.first());
}

// An empty list admits every type. Otherwise whole runs of digits are compared, whatever separates
// them: "1,12" names 1 and 12 but not 2.
bool TemplateNamesType(const QString& typeList, int type)
{
    if (typeList.trimmed().isEmpty()) return true;
    static const QRegularExpression number(QStringLiteral("\\d+"));
    for (auto it = number.globalMatch(typeList); it.hasNext();) {
        bool ok = false;
        // A run too long for 64 bits converts to 0 with ok false; testing ok keeps it from
        // matching type 0.
        if (it.next().captured().toLongLong(&ok) == type && ok) return true;
    }
    return false;
}

// The type list is free text, so SQL filters only on the count and the type is matched here row by
// row. SellCount > 0 matters because ShowSellMoney divides by it.
QList<SellTemplate> LoadSellTemplates(db::Database& db, int type)
{
    QList<SellTemplate> out;
    const db::RecordSet rs = db.query(
        "SELECT TemplateName, CouponTypeList, SellCount, SellMoney FROM Coupon_SellTemplate "
        "WHERE SellCount > 0 ORDER BY Tno");
    for (const db::Row& r : rs) {
        if (!TemplateNamesType(r.text("CouponTypeList"), type)) continue;
        out << SellTemplate{r.text("TemplateName"), int(r.toInt("SellCount")), r.money("SellMoney")};
    }
    return out;
}

SaleSummary ShowSellMoney(db::Database& db, const QStringList& numbers, const SellTemplate* chosen)
{
    SaleSummary s;
    if (numbers.isEmpty()) return s;
    s.count = int(numbers.size());
    // The first number's type prices the whole list, which relies on addRange admitting one type
    // only. If that type has no row, the price stays zero and no type line is shown.
    const int type = GetCouponState(db, numbers.first());
    const db::RecordSet rs = db.query("SELECT TypeName, SellPrice, ValueMoney FROM CouponTypes WHERE TypeID = ?", {type});
    Money price;
    if (!rs.isEmpty()) {
        const db::Row& r = rs.first();
        price = r.money("SellPrice");
        s.text = QStringLiteral("\n 优惠券类型：") + r.text("TypeName") + QStringLiteral("    每张售价：") + price.toString();
        if (r.money("ValueMoney") > Money()) s.text += QStringLiteral("    面值：") + r.money("ValueMoney").toString();
    }
    if (chosen) {
        s.text += QStringLiteral("\n\n 模板售价：") + chosen->sellMoney.toString() + QStringLiteral("    每份张数：") +
                  QString::number(chosen->sellCount);
        // A template sells whole sets only. With 10 coupons for 80, a list of 30 is 3 sets and
        // costs 240, while 25 leaves the amount as SaleSummary initialises it.
        if (chosen->sellCount > 0 && s.count % chosen->sellCount == 0)
            s.amount = chosen->sellMoney * qint64(s.count / chosen->sellCount);
    } else {
        s.amount = price * qint64(s.count);
    }
    return s;
}

// Gives an unset validity when the type has no ValidType or no month count; markSold then leaves
// the coupons' dates as they are.
Validity ValidityFor(db::Database& db, int type, const QDate& saleDay)
{
    const db::RecordSet rs = db.query(
        "SELECT ValidMonth FROM CouponTypes WHERE TypeID = ? AND COALESCE(ValidType, 0) <> 0", {type});
    if (rs.isEmpty() || rs.first().isNull("ValidMonth")) return {};
    const int months = int(rs.first().toInt("ValidMonth"));
    // addMonths falls back to the last day of a shorter month: a sale on 31 January with one month
    // ends on 28 or 29 February.
    return {saleDay.toString(QStringLiteral("yyyy-MM-dd")), saleDay.addMonths(months).toString(QStringLiteral("yyyy-MM-dd"))};
}

// All or nothing: every check returns before numbers_ or chosen_ is touched, so a refused range
// leaves the list as it was.
CouponSaleList::AddResult CouponSaleList::addRange(db::Database& db, const QString& start, const QString& endText)
{
    AddResult res;
    // The end may be a count: "0098" with "3" gives 98 + 3 - 1 = 100, padded to "0100", hence
    // 0098, 0099 and 0100.
    const RangeEnds ends = CheckRange(start, endText);
    switch (ends.refusal) {
    case RangeRefusal::None: break;
    case RangeRefusal::EmptyStart: return {false, RefusalText(ends.refusal), Focus::Start, false};
    case RangeRefusal::EmptyEnd: return {false, RefusalText(ends.refusal), Focus::End, false};
    case RangeRefusal::LengthDiffers: return {false, RefusalText(ends.refusal), Focus::None, false};
    case RangeRefusal::StartNotDigits: return {false, RefusalText(ends.refusal), Focus::Start, true};
    case RangeRefusal::EndNotDigits:
    case RangeRefusal::StartAfterEnd: return {false, RefusalText(ends.refusal), Focus::End, true};
    }
    // A list of 16-bit counts in the older station; a range past it (one
    // mistyped digit of a long number) would take memory without end.
    if (ends.size > MaxEntries - numbers_.size())
        return {false, QStringLiteral("已选号码不能超过%1张").arg(MaxEntries), Focus::End, true};

    const QStringList range = ExpandRange(ends.start, ends.end);
    // For an empty list the range's own start sets the type. If that start is missing or taken,
    // the loop below refuses it by state before any types are compared.
    const int reference = GetCouponState(db, numbers_.isEmpty() ? ends.start : numbers_.first());
    // Against a set of the list: one look-up per number, not one per pair.
    for (const QString& no : range)
        if (chosen_.contains(no))
            return {false, QStringLiteral("号码 ") + no + QStringLiteral(" 已经选择了，不可以重复选择"), Focus::End, true};
    const QHash<QString, int> states = CouponStates(db, range);
    for (const QString& no : range) {
        const int state = states.value(NumberKey(no), -1);
        QString why;
        if (state == -1) why = QStringLiteral(" 不存在");
        else if (state == 0) why = QStringLiteral(" 已出售/使用/作废");
        else if (state != reference) why = QStringLiteral(" 选择的第一张优惠券类型不相同，不可以一起出售");
        if (!why.isEmpty()) return {false, QStringLiteral("号码 ") + no + why, Focus::Start, true};
    }
    // numbers_ keeps the order of entry and chosen_ answers the duplicate check; both must change
    // together, here and in clear().
    numbers_ += range;
    for (const QString& no : range) chosen_.insert(no);
    res.added = true;
    res.focus = Focus::Start;
    return res;
}

void CouponSaleList::clear()
{
    numbers_.clear();
    chosen_.clear();
}

QString NotForSaleText(const QString& number)
{
    return QStringLiteral("号码 ") + number + QStringLiteral(" 已出售/使用/作废，不可以出售");
}

// Names the first four numbers and the full count, so six coupons read "出售 0001/0002/0003/0004
// 等6张优惠券 ".
QString SaleRemark(const QStringList& numbers)
{
    return QStringLiteral("出售 ") + numbers.mid(0, 4).join(u'/') + QStringLiteral(" 等") +
           QString::number(numbers.size()) + QStringLiteral("张优惠券 ");
}

namespace {

// The writes of one sale, in order, inside the caller's transaction.
struct SaleWrite {
    // type, validity and saleTime must be filled in before the first write; id is set by
    // insertSale and used by the steps after it.
    db::Database& db;
    const SaleRequest& req;
    int type = 0;
    Validity validity;
    QString saleTime;
    qint64 id = 0;

    void insertSale()
    {
        db.exec("INSERT INTO Coupon_Sell (OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, SellTime, "
                "Remark) VALUES ('出售', ?, ?, ?, ?, ?, ?, ?)",
                {req.templateName.isNull() ? QStringLiteral("") : req.templateName, type, int(req.numbers.size()),
                 req.amount.toDb(), req.cashier, saleTime, SaleRemark(req.numbers)});
        // Read straight after the insert, since payLine inserts rows of its own later.
        id = db.lastInsertId();
    }

    // Each coupon only while it is free: another workstation may have sold,
    // used or cancelled it since it was checked. All locked first, in the
    // station's lock order, so that two workstations selling overlapping
    // lists take the rows in one order and one waits for the other instead
    // of deadlocking.
    void markSold()
    {
        QVariantList numbers;
        for (const QString& no : req.numbers) numbers << no;
        db::lockRows(db, QStringLiteral("Coupons"), QStringLiteral("CouponNo"), numbers);
        QStringList order = req.numbers;
        std::sort(order.begin(), order.end());
        const QString free = QStringLiteral(" WHERE CouponNo = ? AND SellTime IS NULL AND RecvTime IS NULL "
                                            "AND CancelTime IS NULL");
        for (const QString& no : order) {
            const int n = validity.isSet()
                ? db.exec(QStringLiteral("UPDATE Coupons SET SellID = ?, SellUser = ?, SellTime = ?, StartDate = ?, "
                                         "EndDate = ?") + free,
                          {id, req.cashier, saleTime, validity.startDate, validity.endDate, no})
                : db.exec(QStringLiteral("UPDATE Coupons SET SellID = ?, SellUser = ?, SellTime = ?") + free,
                          {id, req.cashier, saleTime, no});
            // Exactly one row must change. A number listed twice also ends here, because its first
            // update has already set SellTime. As the updates run in sorted order, the number
            // reported is the lowest one taken, not the first one entered.
            if (n != 1) throw SoldMeanwhile{no};
        }
    }

    void payLine(const QString& code, Money cy, Money left)
    {
        db.exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, "
                "RecvUser, RecvTime) VALUES (?, ?, ?, 1, ?, ?, ?, ?)",
                {id, SaleReceiptType, code, cy.toDb(), left.toDb(), req.cashier, saleTime});
    }

    void insertPayments()
    {
        // An unsplit sale is one line, with the amount in both money columns.
        if (!req.split) return payLine(req.payMentCode, req.amount, req.amount);
        const db::RecordSet rs = db.query(
            "SELECT PayMentCode, SUM(Recv_Money) AS Recv, SUM(Exchange_Money) AS Exch FROM Recv_Temp_MultiPC "
            "WHERE UserCode = ? AND Computer_Name = ? GROUP BY PayMentCode ORDER BY PayMentCode",
            {req.cashier, req.computer});
        // No staged payments for this cashier and computer: throwing abandons the transaction, so
        // no coupons are marked sold without money recorded for them.
        if (rs.isEmpty()) throw db::DbError(QString());
        // Sums are per payment code, so entries that cancel out, such as 50 and -50, leave no
        // line.
        for (const db::Row& r : rs)
            if (!r.money("Recv").isZero()) payLine(r.text("PayMentCode"), r.money("Recv"), r.money("Exch"));
    }
};

} // namespace

SaleResult SellCoupons(db::Database& db, const SaleRequest& req)
{
    SaleResult res;
    const QHash<QString, int> states = CouponStates(db, req.numbers);
    // Below 1 covers both a number not on file and one no longer free. This early check spares a
    // transaction; markSold's conditional update is what decides.
    for (const QString& no : req.numbers)
        if (states.value(NumberKey(no), -1) < 1) return res.message = NotForSaleText(no), res;
    if (req.numbers.isEmpty()) return res;

    SaleWrite w{db, req, 0, {}, {}, 0};
    w.type = GetCouponState(db, req.numbers.first());
    const QString day = req.saleTime.isEmpty() ? GetServerTime() : req.saleTime;
    w.validity = ValidityFor(db, w.type, QDate::fromString(day.left(10), QStringLiteral("yyyy-MM-dd")));
    w.saleTime = req.saleTime.isEmpty() ? GetServerTime() : req.saleTime;
    try {
        // After an unanswered commit the sale's row is looked up.
        w.id = RunMoneyTransaction<qint64>(db, CouponSaleOperation, [&](CommitWatch<qint64>& watch) {
            db::Transaction t(db);
            w.insertSale();
            w.markSold();
            w.insertPayments();
            // The ID must be handed over before the commit, as it is what the look-up searches for
            // if the answer is lost.
            watch.beforeCommit(w.id, CommitMark::row(QStringLiteral("Coupon_Sell"), QStringLiteral("ID"), w.id));
            t.commit();
            return w.id;
        });
    } catch (const CommitOutcomeUnknown& e) {
        // failed is set here too, so a caller must test outcomeUnknown first: the sale may in fact
        // be on file.
        res.failed = true;
        res.outcomeUnknown = true;
        res.message = e.text();
        res.unknown = std::make_shared<const CommitOutcomeUnknown>(e);
        return res;
    } catch (const SoldMeanwhile& s) {
        // failed is not set: a coupon taken meanwhile is a refusal, like the check before the
        // transaction.
        res.message = NotForSaleText(s.number);
        return res;
    } catch (const db::DbError& e) {
        res.failed = true;
        res.message = CashierReason(e);
        return res;
    } catch (const std::exception& e) {
        res.failed = true;
        res.message = CashierReason(e);
        return res;
    }
    res.done = true;
    res.saleId = w.id;
    return res;
}

CommitParticulars CouponSaleRequest(const QStringList& numbers, Money amount)
{
    // Sorted so that the same coupons give the same key in whatever order they were entered; the
    // reversal relies on this when it passes them in table order. The readable text keeps the
    // given order.
    QStringList sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    QString text = QStringLiteral("优惠券 ") + numbers.mid(0, 4).join(u'/');
    if (numbers.size() > 4) text += QStringLiteral(" 等%1张").arg(numbers.size());
    return {QStringLiteral("coupon.sale"), CouponSaleOperation, sorted.join(u','), text, amount, {}};
}

// No value means nothing was written: an earlier unknown sale stood in the way, or the cashier
// declined. The request is a copy, so what confirm fills in reaches SellCoupons but not the
// caller's object. Only an unknown outcome is shown here; other messages are returned for the
// caller to show.
std::optional<SaleResult> ConfirmSale(db::Database& db, SaleRequest request, const QString& caption,
                                      const std::function<bool(SaleRequest&)>& confirm)
{
    // A sale of these numbers told as not known is settled first: it never
    // stands in for this one.
    const CommitParticulars particulars = CouponSaleRequest(request.numbers, request.amount);
    if (!KeptCommits::mayRun(db, particulars, caption)) return std::nullopt;
    if (confirm && !confirm(request)) return std::nullopt;
    SaleResult res = SellCoupons(db, request);
    if (res.done) KeptCommits::done(particulars);
    if (res.outcomeUnknown) {
        if (res.unknown) res.message = KeptCommits::keep(db, particulars, *res.unknown, caption, {}, res.message);
        box::MsgBox(res.message, box::vbInformation, caption);
    }
    return res;
}

// A missing exchange rate counts as 1 and a missing disabled flag as enabled, so payments with
// those columns blank are still offered.
QList<PayMentChoice> HomeCurrencyPayMents(db::Database& db)
{
    QList<PayMentChoice> out;
    const db::RecordSet rs = db.query(
        "SELECT PayMentCode, PayMentName FROM PayMents WHERE COALESCE(Use_Disabled, 0) = 0 "
        "AND COALESCE(ExchangeRate, 1) = 1 ORDER BY PayMentCode");
    for (const db::Row& r : rs) out << PayMentChoice{r.text("PayMentCode"), r.text("PayMentCode") + u' ' + r.text("PayMentName")};
    return out;
}

} // namespace coupons
