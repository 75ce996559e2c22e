/*
 * Builds the receipts of card operations and sends them to the printing layer, and reads and
 * writes the print options behind them. A caller first makes the receipt text with one of the text
 * functions, then hands it with the record's ID to PrintCardReceipt. That has CardReceiptData read
 * the record into template values, and PrintCardTemplate runs this read, fills the template and
 * turns an error into a message box and false. The print target is shared state of the program:
 * SetCardReceiptTarget changes it for the prints that follow.
 */
#include "cardservice/CardReceipt.h"

#include "cardservice/CardOperations.h"
#include "core/Failures.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/settings/IniFile.h"

#include <QRegularExpression>

namespace cardservice {

namespace {

// Receipts go to the preview window unless a test (or a caller) names
// another target.
report::PrintTarget& receiptTarget()
{
    // One object for the whole program, created at the first call. It is handed out by reference,
    // so SetCardReceiptTarget can assign through it.
    static report::PrintTarget target;
    return target;
}

// The heading of a receipt by the record's kind.
QString receiptTitle(const QString& optType)
{
    // The prefix stays in front and "贵宾卡" goes between it and the kind. Putting "贵宾卡" before the
    // whole text would split the words of a reversal's title differently from its kind.
    if (optType.startsWith(OptReversalPrefix))
        return OptReversalPrefix + QStringLiteral("贵宾卡") + optType.mid(OptReversalPrefix.size());
    return QStringLiteral("贵宾卡") + optType;
}

// The leading number of an option's text, as the options file is read by
// the numeric value of its text: " 1", "1.0" and "1abc" count as 1.
double leadingNumber(const QString& text)
{
    // Leading blanks, a sign and a bare fraction such as ".5" are accepted. What follows the
    // number is not looked at, so "12.5x" gives 12.5.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+))"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

} // namespace

QString IssueReceiptText(const QString& payMentList, Money arrears)
{
    QString text;
    if (!payMentList.isEmpty()) text = QStringLiteral("收款说明：") + payMentList;
    // Arrears of zero or below add nothing. Without a payment list the text starts directly with
    // the arrears part.
    if (arrears > Money()) text += QStringLiteral("欠款金额：") + arrears.toString() + QStringLiteral("；");
    return text;
}

QString TopUpReceiptText(const QString& payMentList, Money arrears, const QString& payingCardNo)
{
    QString text;
    if (!payMentList.isEmpty()) text = QStringLiteral("收款说明：") + payMentList;
    // The blank belongs to the part itself, so a text without a payment list begins with it.
    if (arrears > Money()) text += QStringLiteral(" 欠款金额：") + arrears.toString() + QStringLiteral("；");
    if (!payingCardNo.isEmpty()) text += QStringLiteral(" 使用贵宾卡(") + payingCardNo + QStringLiteral(")代付款；");
    return text;
}

QString ReversalReceiptText(const QString& confirmer)
{
    return QStringLiteral("备注：撤消确认工号  ") + confirmer;
}

QString ReprintReceiptText(db::Database& db, qint64 recordId, const QString& optType)
{
    // A contained "发行" is enough, so a kind with the reversal prefix in front still counts as an
    // issue. A kind without it is looked up among the top-up payments.
    const QString recvType = optType.contains(OptIssue) ? RecvIssue : RecvTopUp;
    // The method's name, or its code when the method is unknown or unnamed.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT R.PayMentCode, P.PayMentName, R.Cy_Money FROM Other_RecvList R "
                       "LEFT JOIN PayMents P ON P.PayMentCode = R.PayMentCode "
                       "WHERE R.SourceID = ? AND R.RecvType = ? ORDER BY R.ID"),
        {recordId, recvType});
    // No payment line gives an empty text, not a heading with nothing after it.
    if (rs.isEmpty()) return {};
    QString text = QStringLiteral("收款说明：");
    for (const db::Row& r : rs) {
        // The left join leaves PayMentName null both for a code missing from PayMents and for a
        // method stored without a name, so one test covers both.
        const QString name = r.isNull(QStringLiteral("PayMentName")) ? r.text(QStringLiteral("PayMentCode"))
                                                                      : r.text(QStringLiteral("PayMentName"));
        text += name + u'(' + r.money(QStringLiteral("Cy_Money")).toString() + QStringLiteral(") ；");
    }
    return text;
}

QString PrintOptionKey(PrintOption option)
{
    switch (option) {
    case PrintOption::IssueReceipt: return QStringLiteral("发行贵宾卡时打印发行报表");
    case PrintOption::IssueCardFace: return QStringLiteral("发行贵宾卡时打印卡内容");
    case PrintOption::TopUpReceipt: return QStringLiteral("充值时贵宾卡打印充值报表");
    case PrintOption::TopUpCardFace: return QStringLiteral("充值贵宾卡时打印卡内容");
    }
    // Reached only by a value outside the enumeration; a new option needs its own case above.
    return {};
}

QString PrintOptionDefault(PrintOption option)
{
    return option == PrintOption::IssueReceipt || option == PrintOption::TopUpReceipt ? QStringLiteral("1")
                                                                                     : QStringLiteral("0");
}

bool ReadPrintOption(const settings::IniFile& ini, PrintOption option)
{
    // The value must be exactly 1 after reading: "1.0" ticks the option, while "1.5" and "10" do
    // not.
    return leadingNumber(ini.read(PrintOptionSection, PrintOptionKey(option), PrintOptionDefault(option))) == 1.0;
}

bool WritePrintOption(const settings::IniFile& ini, PrintOption option, bool on)
{
    return ini.write(PrintOptionSection, PrintOptionKey(option), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool ReadPrintOption(PrintOption option)
{
    return ReadPrintOption(settings::IniFile::beside(), option);
}

bool WritePrintOption(PrintOption option, bool on)
{
    return WritePrintOption(settings::IniFile::beside(), option, on);
}

void RequestCardFacePrint(db::Database& db, const QString& computerName)
{
    // Delete and insert belong together: a failure between them must not lose the old request
    // without leaving a new one.
    db::Transaction tx(db);
    db.exec(QStringLiteral("DELETE FROM Card_VisualRequest WHERE ComputerName = ?"), {computerName});
    db.exec(QStringLiteral("INSERT INTO Card_VisualRequest (SendType, SendValue, SendTime, ComputerName) "
                           "VALUES (?, '', GETDATE(), ?)"),
            {QStringLiteral("打印卡信息"), computerName});
    tx.commit();
}

report::ReportData CardReceiptData(db::Database& db, qint64 recordId, const QString& receiptText, bool topUp)
{
    // The left join keeps the record when its cashier is not in Users; the name is then empty and
    // the user code is printed instead.
    const db::RecordSet rs = db.query(QStringLiteral("SELECT L.CardNo, L.CardType, L.OptType, L.Item_Money, L.UserCode, "
                                                     "L.ModiTime, U.ChineseName FROM Card_ACList L "
                                                     "LEFT JOIN Users U ON U.UserCode = L.UserCode WHERE L.ID = ?"),
                                      {recordId});
    // A missing record is an exception, so that PrintCardTemplate tells it to the cashier like a
    // failed print.
    if (rs.isEmpty()) throw report::ReportError(QStringLiteral("找不到贵宾卡操作记录 ") + QString::number(recordId));
    const db::Row& r = rs.first();
    const QString optType = r.text(QStringLiteral("OptType"));
    const QString userName = r.text(QStringLiteral("ChineseName"));
    report::ReportData d;
    d.values = {{QStringLiteral("title"), receiptTitle(optType)},
                {QStringLiteral("id"), QString::number(recordId)},
                {QStringLiteral("cardno"), r.text(QStringLiteral("CardNo"))},
                {QStringLiteral("cardtype"), r.text(QStringLiteral("CardType"))},
                {QStringLiteral("opttype"), optType},
                {QStringLiteral("money"), r.money(QStringLiteral("Item_Money")).toString()},
                {QStringLiteral("user"), userName.isEmpty() ? r.text(QStringLiteral("UserCode")) : userName},
                {QStringLiteral("time"), r.text(QStringLiteral("ModiTime"))},
                {QStringLiteral("BG"), receiptText}};
    if (topUp) {
        // The top-up's own ledger row: the card's "充值" row written with the
        // record (same time and cashier, outside any bill).
        const db::RecordSet led = db.query(
            QStringLiteral("SELECT Gain_Money, Gain_GiftMoney, Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen "
                           "FROM Card_UseList WHERE CardNo = ? AND BillID = 0 AND BillCode = ? AND RecvTime = ? "
                           "AND RecvUser = ? ORDER BY ID LIMIT 1"),
            {r.text(QStringLiteral("CardNo")), OptTopUp, r.text(QStringLiteral("ModiTime")),
             r.text(QStringLiteral("UserCode"))});
        // Without a matching ledger row the receipt still prints, only without the "ledger" list.
        if (!led.isEmpty()) {
            const db::Row& l = led.first();
            auto m = [&](const char* column) { return l.money(QString::fromLatin1(column)).toString(); };
            // A list of exactly one row: three gains, then the three balances after the top-up.
            d.lists.insert(QStringLiteral("ledger"), {{{QStringLiteral("gain"), m("Gain_Money")},
                                                       {QStringLiteral("giftgain"), m("Gain_GiftMoney")},
                                                       {QStringLiteral("pointsgain"), m("Gain_JiFen")},
                                                       {QStringLiteral("balance"), m("Cu_CardMoney")},
                                                       {QStringLiteral("giftbalance"), m("Cu_GiftMoney")},
                                                       {QStringLiteral("points"), m("Cu_JiFen")}}});
        }
    }
    return d;
}

report::PrintTarget SetCardReceiptTarget(const report::PrintTarget& target)
{
    // Copied before the assignment, because receiptTarget() returns the very object that is about
    // to be overwritten. The caller can pass the copy back later to restore it.
    report::PrintTarget old = receiptTarget();
    receiptTarget() = target;
    return old;
}

report::PrintTarget CardReceiptTarget()
{
    return receiptTarget();
}

// Gets its values by calling `data` within the try block, prints them, and leaves the message for
// a failure to one place after the handlers. The handlers only collect the reason, the specific
// error types ahead of std::exception because the first matching handler is taken.
bool PrintCardTemplate(const QString& file, const std::function<std::optional<report::ReportData>()>& data,
                       const QString& caption, const QString& failure)
{
    QString reason;
    try {
        const std::optional<report::ReportData> filled = data();
        // No box here: `data` has already told the cashier why it returned nothing.
        if (!filled) return false;
        // A copy, so that the caption filled in below does not stay in the shared target and title
        // the next receipt too.
        report::PrintTarget target = receiptTarget();
        if (target.title.isEmpty()) target.title = caption;
        report::printTemplate(file, *filled, target);
        return true;
    } catch (const report::ReportError& e) {
        reason = e.reason();
    } catch (const db::DbError& e) {
        reason = CashierReason(e);
    } catch (const std::exception& e) {
        reason = CashierReason(e);
    }
    // Reached only from a handler above, since both normal paths return inside the try block.
    box::MsgBox(failure + u'\n' + reason, box::vbCritical, caption);
    return false;
}

bool PrintCardReceipt(db::Database& db, qint64 recordId, const QString& receiptText, bool topUp, const QString& caption)
{
    // The data is wrapped in a filled optional, so the silent path for "nothing to print" is not
    // used here; a missing record arrives as ReportError and is shown.
    return PrintCardTemplate(
        CardReceiptFile, [&] { return std::optional(CardReceiptData(db, recordId, receiptText, topUp)); }, caption,
        ReportPrintFailedText);
}

} // namespace cardservice
