/*
 * Pays bill lines with the items of one card by keeping pending rows in Card_Item_RecvTemp.
 * LoadItemLines reads the lines, OfferItems lists the items for one of them, ProposeQuantity and
 * AmountFor fill the boxes, and ConfirmItemUse checks the entry and has WriteItemUse insert the
 * row. RemainNum in Card_Item_Prices is read but not changed here, so what is still available
 * comes from subtracting pending rows. An ItemLine is a snapshot: after a use is written or
 * cancelled, RefreshUseColumns has to run before its remaining count and amount can be relied on
 * again.
 */
#include "cards/CardItemPick.h"

#include "cards/CardCommits.h"
#include "cards/CardLoad.h"

#include "checkout/PayBill.h"
#include "core/BillCodes.h"
#include "core/ServerTime.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QRegularExpression>
#include <QUuid>

namespace cards {

namespace {

const QString Kind = QStringLiteral("保健");

// Whole units, halves to the even neighbour (the older run time's rounding
// of a count), by the absolute value.
qint64 wholeHalfEven(Money m)
{
    // Working on the absolute value makes the rounding symmetric: 2.5 gives 2, 3.5 gives 4 and
    // -2.5 gives -2. The fraction is compared in Money's scaled integer units, so an exact half is
    // recognised without floating point.
    const bool negative = m.isNegative();
    const Money a = m.abs();
    qint64 whole = a.wholePart();
    const qint64 frac = a.units() - whole * Money::Scale;
    if (frac > Money::Scale / 2 || (frac == Money::Scale / 2 && whole % 2 != 0)) ++whole;
    return negative ? -whole : whole;
}

// A number as the cashier may type it: digits with at most one point, a sign
// and an exponent allowed; blanks around it ignored.
bool isNumeric(const QString& text)
{
    // "5.", ".5" and "1e2" pass; an empty text, a lone "." and "1,5" do not. The pattern is static
    // so that it is built once.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text.trimmed()).hasMatch();
}

QHash<QString, QString> priceNames(db::Database& db)
{
    // Keys are stored in upper case and nameOf raises its argument the same way, so PriceIDs that
    // differ in letter case still meet. Changing one side alone would break the lookup.
    QHash<QString, QString> names;
    for (const db::Row& r : db.query(QStringLiteral("SELECT PriceID, PriceName FROM Prices")))
        names.insert(r.text(QStringLiteral("PriceID")).toUpper(), r.text(QStringLiteral("PriceName")));
    return names;
}

QString nameOf(const QHash<QString, QString>& names, const QString& priceId)
{
    const auto it = names.constFind(priceId.toUpper());
    // An item whose price row is gone shows its PriceID instead of a blank.
    return it == names.constEnd() ? priceId : it.value();
}

void inform(const QString& text)
{
    box::MsgBox(text, box::vbOKOnly | box::vbInformation, CardItemsCaption);
}

bool ask(const QString& text)
{
    // Yes is the default button, so pressing Enter confirms. An answer other than Yes counts as a
    // refusal.
    return box::MsgBox(text, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, CardItemsCaption) == box::vbYes;
}

QString periodWord(int kind)
{
    // Kinds other than 2 and 3 read as a day. CheckTimesLimit has already let through just 1 to 3
    // before it asks for the word.
    return kind == 2 ? QStringLiteral("周") : kind == 3 ? QStringLiteral("月") : QStringLiteral("日");
}

} // namespace

QList<CardItemRow> LoadCardItemRows(db::Database& db, const QString& cardNo)
{
    // There is no condition on the remaining count or the expiry date, so used-up and expired
    // items are listed too. OfferItems applies those conditions when an item is to be used.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT c.ID, c.PriceType, c.PriceID, c.FreeBL, c.AllNum, c.ItemMoney, c.AccountMoney, c.RemainNum, "
                       "c.ExpireDate, c.TimesLimit, p.PriceName FROM Card_Item_Prices c "
                       "INNER JOIN Prices p ON c.PriceID = p.PriceID WHERE c.CardNo = ? "
                       "ORDER BY c.PriceType, c.PriceID, c.ID"),
        {cardNo});
    QList<CardItemRow> out;
    for (const db::Row& r : rs) {
        CardItemRow i;
        i.id = r.toInt(QStringLiteral("ID"));
        i.priceType = r.text(QStringLiteral("PriceType"));
        i.priceId = r.text(QStringLiteral("PriceID"));
        i.priceName = r.text(QStringLiteral("PriceName"));
        i.gift = r.toBool(QStringLiteral("FreeBL"));
        i.allNum = r.money(QStringLiteral("AllNum"));
        i.itemMoney = r.money(QStringLiteral("ItemMoney"));
        i.remainNum = r.money(QStringLiteral("RemainNum"));
        // A Null book amount stays an empty text, which keeps it distinct from a stored 0.
        if (!r.isNull(QStringLiteral("AccountMoney"))) i.accountMoney = r.money(QStringLiteral("AccountMoney")).toString();
        i.expireDate = r.text(QStringLiteral("ExpireDate")).left(10);
        i.timesLimit = r.text(QStringLiteral("TimesLimit"));
        out << i;
    }
    return out;
}

QList<ItemLine> LoadItemLines(db::Database& db, const checkout::BillFilter& bill, const ItemPickScope& scope)
{
    // The filter's condition holds the query's sole placeholders, so its own args are passed
    // unchanged. A further bound value would have to be added in the same order as its
    // placeholder.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT OrderTemp.OrderID, OrderTemp.HandCode, OrderTemp.EmpCode, OrderTemp.HouseCode, "
                       "OrderTemp.PriceId, OrderTemp.ItemNum, OrderTemp.RecvMoney, Prices.PriceName FROM OrderTemp "
                       "INNER JOIN Prices ON OrderTemp.PriceId = Prices.PriceID WHERE ")
            + bill.condition(QStringLiteral("OrderTemp.OrderID"))
            + QStringLiteral(" AND OrderTemp.RecvMoney > 0 ORDER BY OrderTemp.HandCode, OrderTemp.EmpCode, "
                             "OrderTemp.HouseCode, OrderTemp.OrderID"),
        bill.args());
    QList<ItemLine> lines;
    for (const db::Row& r : rs) {
        ItemLine l;
        l.orderId = r.toInt(QStringLiteral("OrderID"));
        l.handCode = r.text(QStringLiteral("HandCode"));
        l.empCode = r.text(QStringLiteral("EmpCode"));
        l.houseCode = r.text(QStringLiteral("HouseCode"));
        l.priceId = r.text(QStringLiteral("PriceId"));
        l.priceName = r.text(QStringLiteral("PriceName"));
        l.itemNum = r.money(QStringLiteral("ItemNum"));
        l.recvMoney = r.money(QStringLiteral("RecvMoney"));
        lines << l;
    }
    RefreshUseColumns(db, lines, scope);
    return lines;
}

void RefreshUseColumns(db::Database& db, QList<ItemLine>& lines, const ItemPickScope& scope)
{
    // Without lines the IN list below would be empty, which is not valid SQL.
    if (lines.isEmpty()) return;
    const QHash<QString, QString> names = priceNames(db);
    // These are the cashier's rows at this workstation for whatever card and line; the loop below
    // sorts them out per line.
    const db::RecordSet mine = db.query(
        QStringLiteral("SELECT CardNo, OrderID, Use_PriceID, Use_Money, Use_ItemNum FROM Card_Item_RecvTemp "
                       "WHERE UserCode = ? AND Computer_Name = ?"),
        {scope.userCode, scope.computerName});
    // Every row of the bill's lines, whoever wrote it, for the amounts left.
    QVariantList ids;
    for (const ItemLine& l : lines) ids << l.orderId;
    QHash<qint64, Money> paidByAnyone;
    for (const db::Row& r : db.query(QStringLiteral("SELECT OrderID, SUM(Use_Money) AS Paid FROM Card_Item_RecvTemp "
                                                    "WHERE OrderID IN (%1) GROUP BY OrderID")
                                         .arg(db::placeholders(ids.size())),
                                     ids))
        paidByAnyone.insert(r.toInt(QStringLiteral("OrderID")), r.money(QStringLiteral("Paid")));

    for (ItemLine& l : lines) {
        QStringList itemNames;
        // The columns are cleared first because the same lines are refreshed repeatedly and the
        // sums would otherwise grow with each pass.
        l.cardCount = l.cardMoney = l.totalCount = l.totalMoney = Money();
        for (const db::Row& r : mine) {
            if (r.toInt(QStringLiteral("OrderID")) != l.orderId) continue;
            const Money num = r.money(QStringLiteral("Use_ItemNum"));
            const Money money = r.money(QStringLiteral("Use_Money"));
            // The totals are added before the card check, so they cover the cashier's other cards
            // as well. The card columns after it take this card's rows alone.
            l.totalCount += num;
            l.totalMoney += money;
            if (r.text(QStringLiteral("CardNo")).compare(scope.cardNo, Qt::CaseInsensitive) != 0) continue;
            itemNames << nameOf(names, r.text(QStringLiteral("Use_PriceID")));
            l.cardCount += num;
            l.cardMoney += money;
        }
        l.cardItemNames = itemNames.join(u',');
        // The remaining amount subtracts everyone's rows, unlike the totals above. On a line of
        // 100 with 20 used by this cashier and 30 by another, totalMoney is 20 but remainAmount is
        // 50.
        l.remainAmount = l.recvMoney - paidByAnyone.value(l.orderId);
    }
}

// Works in three steps: the line must have count left, the query picks items by kind, price and
// expiry, and the pending rows then reduce what each item still has.
QList<PickItem> OfferItems(db::Database& db, const ItemPickScope& scope, const ItemLine& line)
{
    if (line.totalCount >= line.itemNum) {
        inform(QStringLiteral("该记录的消费数已赠送完毕"));
        return {};
    }
    // Without a standard price only the line's own item qualifies.
    const QVariant price = db.scalar(
        QStringLiteral("SELECT Price FROM Prices WHERE PriceID = ? AND COALESCE(Price, 0) > 0"), {line.priceId});
    const Money reference = price.isNull() ? Money::fromInt(1000000) : Money::fromDb(price);
    // Just the date part is compared, so an item that expires today is still offered.
    const QString today = GetServerTime().left(10);
    const db::RecordSet candidates = db.query(
        QStringLiteral("SELECT ID, PriceID, RemainNum, ItemMoney, AccountMoney, FreeBL FROM Card_Item_Prices "
                       "WHERE CardNo = ? AND PriceType = ? AND RemainNum > 0 AND (ItemMoney >= ? OR PriceID = ?) "
                       "AND (ExpireDate >= ? OR ExpireDate IS NULL) ORDER BY PriceType, PriceID, ID"),
        {scope.cardNo, Kind, reference.toDb(), line.priceId, today});
    if (candidates.isEmpty()) {
        inform(QStringLiteral("无可用的赠送项目"));
        return {};
    }
    // Pending uses are summed per card item, for this cashier, workstation and card. With
    // RemainNum 5 and two units pending, 3 are available.
    QHash<qint64, Money> taken;
    for (const db::Row& r : db.query(QStringLiteral("SELECT CardItem_ID, SUM(Use_ItemNum) AS Taken FROM Card_Item_RecvTemp "
                                                    "WHERE UserCode = ? AND Computer_Name = ? AND CardNo = ? "
                                                    "GROUP BY CardItem_ID"),
                                     {scope.userCode, scope.computerName, scope.cardNo}))
        taken.insert(r.toInt(QStringLiteral("CardItem_ID")), r.money(QStringLiteral("Taken")));

    const QHash<QString, QString> names = priceNames(db);
    QList<PickItem> items;
    for (const db::Row& r : candidates) {
        PickItem p;
        p.id = r.toInt(QStringLiteral("ID"));
        p.available = r.money(QStringLiteral("RemainNum")) - taken.value(p.id);
        if (!(p.available > Money())) continue;
        p.priceId = r.text(QStringLiteral("PriceID"));
        p.itemMoney = r.money(QStringLiteral("ItemMoney"));
        p.accountMoney = r.money(QStringLiteral("AccountMoney"));
        p.gift = r.toBool(QStringLiteral("FreeBL"));
        p.caption = nameOf(names, p.priceId) + (p.gift ? QStringLiteral("  (赠送)") : QString());
        items << p;
    }
    // Candidates may exist and still all be taken up by pending rows, so the list is tested again
    // here.
    if (items.isEmpty()) inform(QStringLiteral("无可用的赠送项目"));
    return items;
}

// Computes a suggestion from the line and item as read, without touching the database.
// ConfirmItemUse checks the final entry again, because the cashier can change the boxes.
Proposal ProposeQuantity(const ItemLine& line, const PickItem& item, bool amountMode)
{
    Proposal p;
    if (!amountMode) {
        if (!(line.remainCount() > Money())) return p;
        p.setQuantity = true;
        // With 3 available and 1.5 left on the line, 1.5 is proposed.
        p.quantity = qMin(item.available, line.remainCount());
        return p;
    }
    p.setQuantity = true;
    if (!(line.remainAmount > Money())) {
        p.zeroAmount = true;
        return p;
    }
    // Both amounts are rounded to whole units before an integer division. With 250 left and an
    // item worth 98 the count is 2; with 60 left the division gives 0, which is raised to 1 below.
    const qint64 unit = wholeHalfEven(item.itemMoney);
    // An item worth less than a whole unit buys any amount in one count.
    qint64 count = unit > 0 ? wholeHalfEven(line.remainAmount) / unit : 1;
    if (count == 0) count = 1;
    // The available count has the last word, so a card with half a unit left proposes 0.5 even
    // though the count is at least 1.
    p.quantity = qMin(Money::fromInt(count), item.available);
    return p;
}

Money AmountFor(const ItemLine& line, const PickItem& item, Money quantity)
{
    // Two units at 98 are worth 196; if the line has 150 left, the result is 150.
    const Money atPrice = quantity * item.itemMoney;
    return line.remainAmount < atPrice ? line.remainAmount : atPrice;
}

// Adds up settled uses, pending rows and the new quantity and compares the sum with the limit. It
// reads the database afresh, so it also sees rows written since the window loaded its line.
bool CheckTimesLimit(db::Database& db, const ItemPickScope& scope, qint64 itemId, Money quantity)
{
    const QVariant limitText = db.scalar(
        QStringLiteral("SELECT TimesLimit FROM Card_Item_Prices WHERE ID = ? AND TimesLimit <> ''"), {itemId});
    if (limitText.isNull()) return true;
    // The text has the form "kind,count": "2,3" allows three uses a week. A text without exactly
    // two parts, or with a kind outside 1 to 3, sets no limit.
    const QStringList parts = limitText.toString().split(u',');
    if (parts.size() != 2) return true;
    const int kind = int(Money::parse(parts.at(0)).wholePart());
    if (kind < 1 || kind > 3) return true;
    QString dayStart, dayEnd;
    GetWorkTimeRange(dayStart, dayEnd);
    // The period is counted from the start of the business day, not from midnight; the end of the
    // range is not needed.
    const QString since = TimesLimitPeriodStart(kind, dayStart);

    const Money settledSum = Money::fromDb(db.scalar(
        QStringLiteral("SELECT SUM(UseNum) FROM Card_Item_UseList WHERE CardItem_ID = ? AND BillID > 0 AND ModiTime >= ?"),
        {itemId, since}));
    // The settled sum is rounded to whole uses, halves to even, so 2.5 counts as 2. A sum that is
    // not above 0 counts as 0.
    const Money settled = settledSum > Money() ? Money::fromInt(wholeHalfEven(settledSum)) : Money();
    const Money limit = Money::parse(parts.at(1));
    // Once settled uses alone reach the limit, the quantity no longer matters and the cashier gets
    // a different message from the one below.
    if (!(limit > settled)) {
        inform(QStringLiteral("该项目目已在本") + periodWord(kind) + QStringLiteral("消费已超出") + limit.toString()
               + QStringLiteral("次，不允许再消费了"));
        return false;
    }
    Money pending = Money::fromDb(db.scalar(
        QStringLiteral("SELECT SUM(Use_ItemNum) FROM Card_Item_RecvTemp WHERE UserCode = ? AND Computer_Name = ? "
                       "AND CardItem_ID = ?"),
        {scope.userCode, scope.computerName, itemId}));
    if (pending < Money()) pending = Money();
    // Reaching the limit exactly is allowed. With a limit of 3, one use settled and one pending, a
    // quantity of 1 passes and 1.5 is refused.
    if (settled + pending + quantity > limit) {
        inform(QStringLiteral("该项目目已在本") + periodWord(kind) + QStringLiteral("已消费") + settled.toString()
               + QStringLiteral("次，加上当前的") + (pending + quantity).toString() + QStringLiteral("次，已超过")
               + limit.toString() + QStringLiteral("次，不允许再消费了"));
        return false;
    }
    return true;
}

// The quantity checks work from the line and item passed in, not from a fresh read. The two text
// arguments are changed in place, and a rounded quantity stays in its box even if a later check
// refuses the entry.
UseOutcome ConfirmItemUse(db::Database& db, const ItemPickScope& scope, const ItemLine& line, const PickItem* item,
                          QString& quantityText, bool amountMode, QString& amountText)
{
    if (!item) {
        inform(QStringLiteral("赠送项目不能为空！"));
        return UseOutcome::Refused;
    }
    if (!isNumeric(quantityText)) {
        inform(QStringLiteral("数量应为数字"));
        return UseOutcome::Refused;
    }
    const Money typed = Money::typed(quantityText);
    // Quantities go to one decimal place: 1.26 becomes 1.3. In amount mode the amount is then
    // worked out again for the new quantity and replaces the typed one, and that text is what is
    // read further down.
    const Money quantity = typed.rounded(1);
    if (quantity != typed) {
        quantityText = quantity.toFixed(1);
        if (amountMode) amountText = AmountFor(line, *item, quantity).toString();
    }
    // Tested after rounding, so an entry of 0.04 has become 0 and is refused.
    if (!(quantity > Money())) {
        inform(QStringLiteral("赠送数不可以小于或等于零！"));
        return UseOutcome::Refused;
    }
    if (quantity > line.remainCount()) {
        inform(QStringLiteral("使用数不可以大于开单赠送剩余数"));
        return UseOutcome::Refused;
    }
    if (quantity > item->available) {
        inform(QStringLiteral("使用数不可以大于卡剩余赠送数"));
        return UseOutcome::Refused;
    }
    // A use on this line told as not known is settled first: the window
    // keeps the line as read after it, and a second press must not take the
    // card's items twice.
    const CommitParticulars request = ItemUseRequest(scope, line.orderId, item->priceId, quantity);
    if (!KeptCommits::mayRun(db, request, CardItemsCaption)) return UseOutcome::Refused;
    if (!CheckTimesLimit(db, scope, item->id, quantity)) return UseOutcome::Refused;
    // The count checks look at this cashier's rows, while the remaining amount reflects
    // everyone's. A line can therefore have count left and still have nothing to pay.
    if (!(line.remainAmount > Money())) {
        inform(QStringLiteral("该记录的金额已（赠送/划卡）完,无须再处理"));
        return UseOutcome::Refused;
    }

    NewItemUse use;
    use.orderId = line.orderId;
    use.cardItemId = item->id;
    use.usePriceId = item->priceId;
    use.gift = item->gift;
    use.useItemNum = quantity;

    if (!amountMode) {
        // The remaining count is above 0 here, so the line's count is too.
        const Money unitPrice = (line.recvMoney / line.itemNum).rounded(1);
        // The item's price is compared with what the line really costs per unit, its amount
        // received divided by its count. A dearer item is questioned, not refused.
        if (item->itemMoney > unitPrice
            && !ask(QStringLiteral("划卡或赠送项目的标准单价大于开单项目的标准单价，是否继续？")))
            return UseOutcome::Refused;
        // Multiplying before dividing rounds just once. For 2 of 3 units on a line of 200 this
        // gives 133.3, whereas the rounded unit price of 66.7 would give 133.4.
        const Money amount = Money::mulDiv(line.recvMoney, quantity, line.itemNum).rounded(1);
        use.useMoney = amount;
        // Earlier uses may leave less than this share. After a Yes the money is cut to the
        // remainder, while the full quantity is still taken from the card.
        if (amount > line.remainAmount) {
            if (!ask(QStringLiteral("数量乘以项目单价大于该记录的剩余金额：") + line.remainAmount.toString()
                     + QStringLiteral(" ,是否继续使用？")))
                return UseOutcome::Refused;
            use.useMoney = line.remainAmount;
        }
        if (!ask(QStringLiteral("是否确认本次划卡或赠送？"))) return UseOutcome::Refused;
        // The book amount is stored per unit on the item, so it grows with the quantity even when
        // the money above was cut.
        use.accountMoney = item->accountMoney * quantity;
    } else {
        // Amount mode takes whole and half units: 1.5 passes, 1.2 is refused. Quantity mode has no
        // such rule and accepts tenths.
        const Money fraction = quantity - quantity.truncated(0);
        if (!fraction.isZero() && fraction != Money::parse(QStringLiteral("0.5"))) {
            inform(QStringLiteral("使用数量必须为0.5或1的倍数"));
            return UseOutcome::Refused;
        }
        const Money amount = Money::typed(amountText);
        // A negative amount would give the line back more than it paid.
        if (amount.isNegative()) {
            inform(QStringLiteral("使用金额不可以小于零！"));
            return UseOutcome::Refused;
        }
        // The money may be less than the units are worth but not more: two units at 98 cover at
        // most 196.
        if (amount > quantity * item->itemMoney) {
            inform(QStringLiteral("使用金额大于卡的（赠送/划卡）单价乘以使用数量，不允许使用！"));
            return UseOutcome::Refused;
        }
        // The box is set to the remainder and the call ends without writing, so that the cashier
        // sees the new figure and confirms it in a second call.
        if (amount > line.remainAmount) {
            inform(QStringLiteral("该记录可（划卡/赠送）的金额为：") + line.remainAmount.toString()
                   + QStringLiteral(" 元,请重新确认！"));
            amountText = line.remainAmount.toString();
            return UseOutcome::AmountReset;
        }
        if (!ask(QStringLiteral("是否确认本次划卡或赠送？"))) return UseOutcome::Refused;
        use.useMoney = amount;
        // Amount mode records no book amount; the row carries just the money entered.
        use.accountMoney = Money();
    }
    try {
        WriteItemUse(db, scope, use);
    } catch (const CommitOutcomeUnknown& e) {
        KeptCommits::keepAndTell(db, request, e, CardItemsCaption);
        return UseOutcome::Unknown;
    }
    // Reached only when WriteItemUse has returned normally. A database error other than the
    // unknown outcome leaves for the caller before this line.
    KeptCommits::done(request);
    return UseOutcome::Written;
}

// The test on cardCount looks at this cashier's rows, but the delete takes the card's rows on the
// line from every cashier and workstation. The line passed in keeps its old columns afterwards.
bool CancelLineUses(db::Database& db, const ItemPickScope& scope, const ItemLine& line)
{
    if (!(line.cardCount > Money())) return false;
    if (!ask(QStringLiteral("是否要取消赠送？"))) return false;
    db::Transaction t(db);
    db.exec(QStringLiteral("DELETE FROM Card_Item_RecvTemp WHERE CardNo = ? AND OrderID = ?"), {scope.cardNo, line.orderId});
    // The commit comes before the kept use is cleared, so a failed delete leaves that record in
    // place.
    t.commit();
    // The line's uses are gone: a use found in on it is no longer alike a later one.
    KeptCommits::done(ItemUseRequest(scope, line.orderId, {}, {}));
    return true;
}

// Card and line form the key, for example "A12/57"; item and count are left out. That lets
// CancelLineUses pass blanks for both and still reach the same subject.
QString ItemUseSubject(const ItemPickScope& scope, qint64 orderId)
{
    return scope.cardNo + u'/' + QString::number(orderId);
}

// ConfirmItemUse builds this before writing and uses the same object for the check, for keeping an
// unknown outcome and for clearing it, so the three agree on the subject.
CommitParticulars ItemUseRequest(const ItemPickScope& scope, qint64 orderId, const QString& priceId, Money quantity)
{
    return {ItemUseKind, ItemUseOperation, ItemUseSubject(scope, orderId),
            QStringLiteral("卡号 ") + scope.cardNo + QStringLiteral("，消费记录 ") + QString::number(orderId),
            std::nullopt, QStringLiteral("项目 ") + priceId + QStringLiteral("，数量 ") + quantity.toString()};
}

// The transaction is opened inside the function handed to RunMoneyTransaction, so a run of it has
// its own transaction, stamp and time.
void WriteItemUse(db::Database& db, const ItemPickScope& scope, const NewItemUse& use)
{
    RunMoneyTransaction<bool>(db, ItemUseOperation, [&](CommitWatch<bool>& watch) {
        db::Transaction t(db);
        // The rows have no identity: what shows this one committed is the
        // stamp it is written with, this try's own. The checkout, or the
        // gift cancelled, deletes the row: its absence tells nothing.
        const QString stamp = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The time comes from the database server, so rows from different workstations follow one
        // clock; it is cut to whole seconds.
        const QString now = db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
        // UserCode and Computer_Name must be written exactly as the scope holds them, because
        // RefreshUseColumns, OfferItems and CheckTimesLimit find the cashier's pending rows by
        // these two columns.
        db.exec(QStringLiteral("INSERT INTO Card_Item_RecvTemp (CardNo, OrderID, CardItem_ID, Use_PriceID, FreeBL, "
                               "Use_Money, AccountMoney, Use_ItemNum, UserCode, ModiTime, Computer_Name, CommitMark) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {scope.cardNo, use.orderId, use.cardItemId, use.usePriceId, use.gift ? 1 : 0, use.useMoney.toDb(),
                 use.accountMoney.toDb(), use.useItemNum.toDb(), scope.userCode, now, scope.computerName, stamp});
        // The stamp is handed over before the commit. If the commit's answer is lost, the row can
        // then still be looked up by it.
        watch.beforeCommit(true, CommitMark::rewritableRow(QStringLiteral("Card_Item_RecvTemp"), QStringLiteral("CommitMark"), stamp));
        t.commit();
        return true;
    });
}

} // namespace cards
