/*
 * Holds one cashier's split of a payment on one workstation, as rows in Recv_Temp_MultiPC with a
 * copy in lines_, and converts amounts between a method's currency and home currency. The host
 * sets the two key strings first; TdbLoad then builds the rows and reads them back. A typed amount
 * (editCell) and the fill key (AutoFillRow) both end in setAmount, which converts, writes the row,
 * updates the copy and reports the new total through ChangeValue. Totals come from the copy, so
 * rows the host adds to the table count only after a reread.
 */
#include "checkout/MultiPayment.h"

#include "core/Rounding.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "core/Failures.h"

#include <QRegularExpression>
#include <exception>

namespace checkout {

namespace {

// Locked lines come first. The order also fixes the row numbers that editCell and AutoFillRow
// take, and ID settles ties between lines of one method.
const QString kSelectLines = QStringLiteral(
    "SELECT ID, PayMentCode, Recv_Money, Exchange_Money, LockBL FROM Recv_Temp_MultiPC "
    "WHERE UserCode = ? AND Computer_Name = ? "
    // COALESCE: the engines sort nulls on opposite ends, and an unset flag is an editable line.
    "ORDER BY COALESCE(LockBL, 0) DESC, PayMentCode, ID");

const QString kEnabledMethods = QStringLiteral(
    "SELECT PayMentCode, PayMentName FROM PayMents WHERE COALESCE(Use_Disabled, 0) = 0 ORDER BY PayMentCode");

// A cell takes a number as a whole: "12元" is no amount (a box's leading
// number reading would make it 12).
bool isNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    return number.match(text).hasMatch();
}

bool inRange(Money m) { return m.abs() <= Money::maxAmount(); }

void tellFailure(const QString& what, const std::exception& e)
{
    box::MsgBox(box::withReason(what, CashierReason(e)), box::vbCritical);
}

} // namespace

MultiPayment::MultiPayment(db::Database& db) : db_(db) {}

// The two reads fail separately: without the names payMentName falls back to the code, and without
// the setting roundMode_ keeps its value, 2 at the start.
void MultiPayment::TdbOnInit()
{
    try {
        names_.clear();
        for (const db::Row& r : db_.query(kEnabledMethods))
            names_.insert(r.text(QStringLiteral("PayMentCode")), r.text(QStringLiteral("PayMentName")));
    } catch (const std::exception& e) {
        tellFailure(QStringLiteral("读取付款方式名称时出错，"), e);
    }
    try {
        // A setting that is no number keeps the default rule.
        roundMode_ = RoundModeOf(GetSystemSetup(db_, QStringLiteral("收银"), QStringLiteral("币种兑换的取整方式"),
                                                QStringLiteral("2"),
                                                QStringLiteral("0:含角加一元,1:尾数<0.9时舍去角分取整至元,"
                                                               "2:四舍五入取整至元,99:不取整")),
                                 2);
    } catch (const std::exception& e) {
        tellFailure(QStringLiteral("读取币种兑换的取整方式时出错，按四舍五入取整至元计算，"), e);
    }
}

void MultiPayment::TdbLoad()
{
    if (loaded_) return;
    {
        // One step: a failure leaves the previous split as it was.
        db::Transaction tx(db_);
        // Both keys limit the delete, so they must be set before the first load.
        db_.exec(QStringLiteral("DELETE FROM Recv_Temp_MultiPC WHERE UserCode = ? AND Computer_Name = ?"),
                 {C_UserCode, C_Computer_Name});
        for (const db::Row& r : db_.query(kEnabledMethods))
            db_.exec(QStringLiteral("INSERT INTO Recv_Temp_MultiPC "
                                    "(PayMentCode, CurrencyID, Recv_Money, Exchange_Money, Computer_Name, UserCode) "
                                    "VALUES (?, 1, 0, 0, ?, ?)"),
                     {r.text(QStringLiteral("PayMentCode")), C_Computer_Name, C_UserCode});
        tx.commit();
    }
    // The inserts do not return their IDs, so the rows are read back; writeLine needs the IDs.
    // loaded_ is set last, so a load that throws is tried again in full by the next call.
    reload();
    loaded_ = true;
}

void MultiPayment::TdbLoadAfresh()
{
    // Without clearing the flag TdbLoad would return at once. TdbLoad raises no event itself,
    // hence the total afterwards.
    loaded_ = false;
    TdbLoad();
    CaluExchangeMoney(true);
}

void MultiPayment::TDBReQuery()
{
    reload();
    CaluExchangeMoney(true);
}

void MultiPayment::reload()
{
    // The rows are gathered apart and put in place last, so a failed query leaves lines_ as it
    // was.
    QVector<Line> fresh;
    for (const db::Row& r : db_.query(kSelectLines, {C_UserCode, C_Computer_Name})) {
        Line l;
        l.id = r.toInt(QStringLiteral("ID"));
        l.payMentCode = r.text(QStringLiteral("PayMentCode"));
        l.recvMoney = r.money(QStringLiteral("Recv_Money"));
        l.exchangeMoney = r.money(QStringLiteral("Exchange_Money"));
        l.locked = r.toInt(QStringLiteral("LockBL")) != 0;
        fresh.append(l);
    }
    lines_ = fresh;
}

bool MultiPayment::writeLine(const Line& line)
{
    // The row's keys too: a line never reaches another cashier's split. A row
    // gone meanwhile (a new split of this cashier here) takes no amount.
    return 1 == db_.exec(QStringLiteral("UPDATE Recv_Temp_MultiPC SET Recv_Money = ?, Exchange_Money = ? "
                            "WHERE ID = ? AND UserCode = ? AND Computer_Name = ?"),
             {QVariant::fromValue(line.recvMoney), QVariant::fromValue(line.exchangeMoney), line.id, C_UserCode,
              C_Computer_Name});
}

// The rate is read again for each amount entered, so a rate changed in PayMents takes effect from
// the next entry; lines already converted stay as written.
Money MultiPayment::rateOf(const QString& payMentCode)
{
    const db::RecordSet rs =
        db_.query(QStringLiteral("SELECT ExchangeRate FROM PayMents WHERE PayMentCode = ?"), {payMentCode});
    if (rs.isEmpty() || rs.first().isNull(QStringLiteral("ExchangeRate"))) return Money::fromInt(1);
    const Money rate = rs.first().money(QStringLiteral("ExchangeRate"));
    return rate > Money() ? rate : Money::fromInt(1);
}

Money MultiPayment::homeFor(Money foreign, Money rate, int mode)
{
    // At rate 1 the amount passes through without rounding, so 12.50 in home currency stays 12.50
    // under a whole-yuan mode. At rate 7.10, 3 units make 21.30 before the mode is applied.
    if (rate == Money::fromInt(1)) return foreign;
    return RoundExchangeMoney(rate * foreign, mode);
}

Money MultiPayment::foreignFor(Money home, Money rate, int mode)
{
    if (rate == Money::fromInt(1)) return home;
    return ForeignMoneyFor(home, rate, mode);
}

bool MultiPayment::editCell(int row, int column, const QString& text)
{
    if (row < 0 || row >= lines_.size()) return false;
    if (column != RecvColumn && column != ExchangeColumn) return false;
    Line line = lines_.at(row);
    if (line.locked || line.id == 0) return false;

    bool ok = false;
    // ok stays false unless the text passes isNumber, so an emptied cell is refused and does not
    // count as 0. Typing 0 is how a line is cleared.
    const Money value = isNumber(text) ? Money::typed(text.trimmed(), &ok) : Money();
    if (!ok) return false;
    return setAmount(row, column, value);
}

// Works on a copy of the line and puts it into lines_ only after the row is written, so a refusal
// or error leaves screen and table as they were. Zero clears both amounts without asking for a
// rate.
bool MultiPayment::setAmount(int row, int column, Money value)
{
    Line line = lines_.at(row);
    try {
        if (value.isZero()) {
            line.recvMoney = Money();
            line.exchangeMoney = Money();
        } else {
            const Money rate = rateOf(line.payMentCode);
            if (column == RecvColumn) {
                line.recvMoney = value;
                line.exchangeMoney = homeFor(value, rate, roundMode_);
            } else {
                // The typed side is kept exactly and only the other side is derived; the home
                // amount is not recomputed from the rounded foreign one.
                line.exchangeMoney = value;
                line.recvMoney = foreignFor(value, rate, roundMode_);
            }
            // Both sides are checked, since a typed amount within range can convert to one beyond
            // it.
            if (!inRange(line.recvMoney) || !inRange(line.exchangeMoney)) return false;
        }
        if (!writeLine(line)) return false;
    } catch (const std::exception& e) {
        // An amount beyond range or a failed write: the cell keeps its value.
        tellFailure(QStringLiteral("付款金额未保存，"), e);
        return false;
    }
    lines_[row] = line;
    // The row is already saved here, so an error while totalling, or from the host's ChangeValue
    // handler, is shown but the change still counts as made.
    try {
        CaluExchangeMoney(true);
    } catch (const std::exception& e) {
        tellFailure(QStringLiteral("计算多种付款方式的合计时出错，"), e);
    }
    return true;
}

bool MultiPayment::AutoFillRow(int row, int column)
{
    if (row < 0 || row >= lines_.size()) return false;
    const Line& line = lines_.at(row);
    if (line.id == 0 || line.locked || !ShowAutoCal) return false;
    if (column != RecvColumn && column != ExchangeColumn) return false;

    const Money left = AutoCal ? AutoCal() : Money();
    const Money total = CaluExchangeMoney(false);
    // The line's own amount is taken out of the total first. If the host needs 500 and the lines
    // total 380 with 80 on this one, it gets 500 - (380 - 80) = 200. The home side is set
    // whichever column the key was pressed in.
    const Money own = left - (total - line.exchangeMoney);
    return setAmount(row, ExchangeColumn, own);
}

Money MultiPayment::CaluExchangeMoney(bool raiseEvent)
{
    Money total;
    if (lines_.isEmpty())
        reload();
    else
        for (const Line& l : lines_) total += l.exchangeMoney;
    if (raiseEvent && ChangeValue) ChangeValue(total);
    return total;
}

bool MultiPayment::CheckData()
{
    Money before, after;
    try {
        // The total must be taken before reload replaces lines_. Only the two home totals are
        // compared, and afterwards lines_ holds the table's rows even when the answer is false.
        before = CaluExchangeMoney(false);
        reload();
        after = CaluExchangeMoney(false);
    } catch (const std::exception& e) {
        // Unread lines agree with nothing.
        tellFailure(QStringLiteral("核对多种付款方式时出错，"), e);
        return false;
    }
    return before == after;
}

} // namespace checkout
