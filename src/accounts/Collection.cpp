/*
 * Collects money from a contract company for the open charges a cashier ticked, paid by a split
 * over payment methods, by a guest card, or by both. Collect runs it all: it settles an earlier
 * collection of unknown outcome, lets CheckCollection turn the form into a plan, has
 * WriteCollection store that plan in one transaction, and keeps a record when the commit went
 * unanswered. The checks run before the transaction, so the card and the charges are tested again
 * by the conditional updates inside it. LoadARList, CheckCollectionCard and PrefillCardAmounts
 * supply what the form needs beforehand, and CollectionReceiptData reads a stored collection back
 * for printing.
 */
#include "accounts/Collection.h"

#include "app/UserRole.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

namespace accounts {

namespace {

const QString Tip = QStringLiteral("提示");

void say(const QString& text)
{
    box::MsgBox(text, box::vbInformation, CollectionCaption);
}

void warn(const QString& text)
{
    box::MsgBox(text, box::vbExclamation, Tip);
}

// A typed amount as the boxes accept it: a plain decimal number.
bool isNumber(const QString& text)
{
    // Accepts "12", "12.", ".5", "-3" and " 7 "; refuses an empty text, "1,000" and "1e3". The
    // sign is let through on purpose of the callers' order of checks: a negative amount then gets
    // its own message instead of the one for a bad format.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    return number.match(text).hasMatch();
}

// Reads the first ten characters, so "2026-03-15 00:00:00" and "2026-03-15" give the same day. An
// empty or unreadable text gives an invalid date, which the expiry checks here treat as a card
// without an end date.
QDate dateOf(const QString& text)
{
    return QDate::fromString(text.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

// A card is usable through its EndDay: while EndDay >= today's bare date,
// which every form of that day reaches ("2026-03-15" as the back office may
// write it, or "2026-03-15 00:00:00"), as text on SQLite and as a time on
// PostgreSQL.
QString todayDate(const QDate& today)
{
    return today.toString(QStringLiteral("yyyy-MM-dd"));
}

// When several methods share the name, the one with the lowest code is taken. An empty result
// means that no method of that name has a code, and CheckCollection then refuses the card payment.
QString FindPayMentCode(db::Database& db, const QString& name)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT PayMentCode FROM PayMents WHERE COALESCE(PayMentCode, '') <> '' "
                                                     "AND PayMentName = ? ORDER BY PayMentCode"),
                                      {name});
    return rs.isEmpty() ? QString() : rs.first().text(QStringLiteral("PayMentCode"));
}

// A charge or the card changed by another workstation: the transaction
// rolls back and the cashier reads the check's own message.
class Changed : public std::runtime_error {
public:
    // The message is held twice: what() carries it as UTF-8 bytes for a general handler, while
    // message() returns the QString unchanged for the cashier.
    explicit Changed(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Why the card cannot pay the two amounts: gone, lost, paused, unregistered
// or expired (changed since it was chosen), or short of the amounts. Nothing
// when it can; a debit that touched nothing all the same was refused for a
// change the checks cannot name.
std::optional<QString> cardRefusal(db::Database& db, const QString& cardNo, const QDate& today, Money fromBalance,
                                   Money fromGift)
{
    // In SQL the comparison ReplDay <> '' is not true for NULL either, so an unregistered card
    // drops out in both forms, together with lost and paused ones. No row therefore stands for any
    // of these or for a card that is gone.
    const db::RecordSet rs = db.query(QStringLiteral("SELECT EndDay, RemainNum, GiftMoney FROM Cards WHERE CardNo = ? "
                                                     "AND ReplDay <> '' AND LostDate IS NULL AND PauseTime IS NULL"),
                                      {cardNo});
    if (rs.isEmpty()) return CardChangedText;
    const db::Row& c = rs.first();
    const QDate end = dateOf(c.text(QStringLiteral("EndDay")));
    if (end.isValid() && today > end) return CardChangedText;
    // Each amount is compared with its own balance; a surplus in one does not cover the other.
    // With a balance of 100 and a gift amount of 50, paying 120 and 10 is refused although 150
    // would cover 130.
    if (c.money(QStringLiteral("RemainNum")) < fromBalance || c.money(QStringLiteral("GiftMoney")) < fromGift)
        return CardShortText;
    return std::nullopt;
}

// Adds up the split rows of this cashier at this computer, giving one sum for each payment method.
// Both keys are needed, since rows of other cashiers or workstations lie in the same table.
QVector<MethodSum> splitSums(db::Database& db, const QString& cashier, const QString& computer)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT PayMentCode, SUM(Recv_Money) AS Recv_Money, SUM(Exchange_Money) AS Exchange_Money "
                       "FROM Recv_Temp_MultiPC WHERE UserCode = ? AND Computer_Name = ? GROUP BY PayMentCode "
                       "ORDER BY PayMentCode"),
        {cashier, computer});
    QVector<MethodSum> out;
    for (const db::Row& r : rs)
        out.append({r.text(QStringLiteral("PayMentCode")), r.money(QStringLiteral("Recv_Money")),
                    r.money(QStringLiteral("Exchange_Money"))});
    return out;
}

// Restricted methods in the split: the cashier's own role, a supervisor
// already asked whose role also covers the method, or a new supervisor.
// False when the command ends (closed silently or refused with a message).
bool authorise(db::Database& db, const CollectionForm& f, const CollectionDialogs& dialogs,
               QList<QPair<QString, QString>>& approvals)
{
    // Looks at methods that have a role list and at least one split row with a non-zero amount; a
    // restricted method left at zero asks for no approval.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT DISTINCT P.PayMentCode, P.RoleList FROM PayMents P INNER JOIN Recv_Temp_MultiPC R "
                       "ON P.PayMentCode = R.PayMentCode WHERE R.UserCode = ? AND R.Computer_Name = ? "
                       "AND COALESCE(R.Recv_Money, 0) <> 0 AND COALESCE(P.RoleList, '') <> '' ORDER BY P.PayMentCode"),
        {f.cashier, f.computerName});
    QStringList supervisors;
    for (const db::Row& r : rs) {
        const QString code = r.text(QStringLiteral("PayMentCode"));
        const QString roles = r.text(QStringLiteral("RoleList"));
        // A cashier whose own role covers the method needs no approver, so nothing is added to
        // approvals and the payment line later stores a null AuthUser.
        if (CheckUserRole(f.cashier, roles, false)) continue;
        QString who;
        // Supervisors who were asked earlier in this run are tried first. If one approved method A
        // and also has the role for method B, B is recorded under the same person without a second
        // prompt.
        for (const QString& s : supervisors)
            if (CheckUserRole(s, roles, false)) {
                who = s;
                break;
            }
        if (who.isEmpty()) {
            say(QStringLiteral("付款方式：") + PayMentNameOf(db, code) +
                QStringLiteral(" 需要授权才可以操作,点击“确定”后授权刷卡。"));
            // An empty answer, or no affirm callback at all, ends the command without a further
            // message. An answer is checked against this method's roles before it joins the
            // supervisors, so a person without the role is never reused.
            who = dialogs.affirm ? dialogs.affirm() : QString();
            if (who.isEmpty()) return false;
            if (!CheckUserRole(who, roles, false)) {
                say(QStringLiteral("你无确认的权限"));
                return false;
            }
            supervisors.append(who);
        }
        approvals.append({code, who});
    }
    return true;
}

// Finds who approved a method, ignoring the case of the code. An empty result means no approval
// was recorded, and paymentLine writes that as null.
QString approverOf(const CollectionPlan& p, const QString& code)
{
    for (const auto& a : p.approvals)
        if (a.first.compare(code, Qt::CaseInsensitive) == 0) return a.second;
    return {};
}

} // namespace

// Falls back to the code when the method has no row or a null name, so messages and the payment
// breakdown still have something to show.
QString PayMentNameOf(db::Database& db, const QString& code)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT PayMentName FROM PayMents WHERE PayMentCode = ?"), {code});
    if (rs.isEmpty() || rs.first().isNull(QStringLiteral("PayMentName"))) return code;
    return rs.first().text(QStringLiteral("PayMentName"));
}

QString ChargeChangedText(const QString& billCode)
{
    return QStringLiteral("帐单号为") + billCode + QStringLiteral("的挂帐记录已变更，请重新刷新后再操作!");
}

// ---- The charges ---------------------------------------------------------

QVector<OpenCharge> LoadARList(db::Database& db, qint64 contractId)
{
    // A null RecvTime is what marks a charge as open; takeCharges fills it in, and the charge
    // leaves this list. Rows start unticked, and the time is cut to 19 characters, the length of
    // "yyyy-mm-dd hh:mm:ss".
    const db::RecordSet rs = db.query(QStringLiteral("SELECT ID, BillCode, BillRemark, ARMoney, ARTime FROM Contract_ARList "
                                                     "WHERE ContractID = ? AND RecvTime IS NULL ORDER BY ID"),
                                      {contractId});
    QVector<OpenCharge> out;
    out.reserve(rs.size());
    for (const db::Row& r : rs)
        out.append({r.toInt(QStringLiteral("ID")), false, r.text(QStringLiteral("BillCode")),
                    r.text(QStringLiteral("BillRemark")), r.money(QStringLiteral("ARMoney")),
                    r.text(QStringLiteral("ARTime")).left(19)});
    return out;
}

// Gives zero when nothing is ticked, which CheckCollection refuses. CollectionRequest uses the
// same sum, so the amount collected and the amount in the request agree.
Money TickedTotal(const QVector<OpenCharge>& charges)
{
    Money sum;
    for (const OpenCharge& c : charges)
        if (c.ticked) sum += c.arMoney;
    return sum;
}

// ---- The card ------------------------------------------------------------

std::optional<CollectionCard> CheckCollectionCard(db::Database& db, const QString& number, const QDate& today,
                                                  const std::function<QString(const QString&)>& askPassword)
{
    const QString no = number.trimmed();
    if (no.isEmpty()) {
        warn(QStringLiteral("请选择贵宾卡号！"));
        return std::nullopt;
    }
    if (no.contains(u'\'') || no.contains(u'"')) {
        warn(QStringLiteral("贵宾卡号非法！"));
        return std::nullopt;
    }
    const db::RecordSet rs = db.query(QStringLiteral("SELECT CardNo, LostDate, PauseTime, EndDay, ReplDay, PassWord, "
                                                     "RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"),
                                      {no});
    if (rs.isEmpty()) {
        warn(QStringLiteral("贵宾卡号非法！"));
        return std::nullopt;
    }
    const db::Row& c = rs.first();
    const QString cardNo = c.text(QStringLiteral("CardNo"));
    if (!c.isNull(QStringLiteral("LostDate"))) {
        warn(cardNo + QStringLiteral(" 已挂失，不可以再使用"));
        return std::nullopt;
    }
    if (!c.isNull(QStringLiteral("PauseTime"))) {
        warn(cardNo + QStringLiteral(" 已暂停使用，不可以再使用"));
        return std::nullopt;
    }
    // A card without an end date does not expire.
    const QDate end = dateOf(c.text(QStringLiteral("EndDay")));
    // The end day itself still counts: a card ending 2026-03-15 passes on that day and is refused
    // on the 16th.
    if (end.isValid() && today > end) {
        warn(cardNo + QStringLiteral(" 卡有效使用期已过，不可以再使用！"));
        return std::nullopt;
    }
    if (c.isNull(QStringLiteral("ReplDay"))) {
        warn(cardNo + QStringLiteral(" 卡并未登记，不可以使用！"));
        return std::nullopt;
    }
    const QString password = c.text(QStringLiteral("PassWord"));
    if (!password.isEmpty()) {
        // Allows three attempts. The third wrong answer shows the wrong-password message and then
        // the limit message before giving up. An empty answer ends the check without a message, as
        // does a missing askPassword callback.
        for (int tries = 1;; ++tries) {
            const QString answer = askPassword ? askPassword(QStringLiteral("请输入密码:")) : QString();
            if (answer.isEmpty()) return std::nullopt;
            if (answer == password) break;
            box::MsgBox(QStringLiteral("密码错，请重新输入"), box::vbCritical, CollectionCaption);
            if (tries >= 3) {
                box::MsgBox(QStringLiteral("输入错误已超过三次!"), box::vbInformation, CollectionCaption);
                return std::nullopt;
            }
        }
    }
    return CollectionCard{cardNo, c.money(QStringLiteral("RemainNum")), c.money(QStringLiteral("GiftMoney")),
                          c.money(QStringLiteral("JiFen"))};
}

// Suggests card amounts for what the split leaves open, the balance first and then the gift
// amount. To collect 500 with 100 in the split leaves 400; a card with balance 300 and gift 200
// gives 300 from the balance and 100 from the gift. If the split already covers the total, both
// stay zero.
CardPrefill PrefillCardAmounts(Money toCollect, Money splitTotal, const CollectionCard& card)
{
    CardPrefill p;
    Money due = toCollect - splitTotal;
    if (due > Money() && card.remain > Money()) {
        const Money take = card.remain >= due ? due : card.remain;
        p.fromBalance = take;
        due -= take;
    }
    if (due > Money() && card.gift > Money()) p.fromGift = card.gift < due ? card.gift : due;
    return p;
}

// ---- The confirmation ----------------------------------------------------

std::optional<CollectionPlan> CheckCollection(db::Database& db, const CollectionForm& f,
                                              const CollectionDialogs& dialogs, const QDate& today)
{
    const Money amount = TickedTotal(f.charges);
    // The test is on the total, not on each charge: ticked charges of 300 and -50 pass as 250,
    // while charges that cancel out to zero are refused.
    if (f.contractId <= 0 || amount <= Money()) {
        say(QStringLiteral("必须选择要收款的挂帐记录"));
        return std::nullopt;
    }
    const bool card = !f.cardNo.isEmpty();
    Money pay[2];
    const QString badFormat[2] = {QStringLiteral("卡余额支付格式非法"), QStringLiteral("赠送金额支付格式非法")};
    const QString negative[2] = {QStringLiteral("卡余额支付不能小于0"), QStringLiteral("赠送金额支付不能小于0")};
    // Reads the valid amounts first and leaves the others at zero; the messages for bad texts
    // follow below. So a chosen card with "abc" in both boxes is reported as an unused card, not
    // as a bad format.
    for (int i = 0; i < 2; ++i)
        if (isNumber(f.cardPayText[i])) pay[i] = Money::typed(f.cardPayText[i]);
    if (card && pay[0].isZero() && pay[1].isZero()) {
        say(QStringLiteral("当前选择了贵宾卡但未使用该卡付款，请将该卡取消后再操作！"));
        return std::nullopt;
    }
    for (int i = 0; i < 2; ++i) {
        if (!f.cardPayText[i].isEmpty() && !isNumber(f.cardPayText[i])) {
            say(badFormat[i]);
            return std::nullopt;
        }
        if (pay[i].isNegative()) {
            say(negative[i]);
            return std::nullopt;
        }
    }
    if (box::MsgBox(QStringLiteral("是否确认对所选择的挂帐记录收款？"), box::vbYesNo | box::vbQuestion, CollectionCaption) !=
        box::vbYes)
        return std::nullopt;
    // A missing checkData callback counts as a failed check, so the command cannot go on with a
    // split nobody verified.
    if (!(dialogs.checkData && dialogs.checkData())) {
        box::MsgBox(QStringLiteral("发现“付款方式及币种分配表有误，请退出后重来！"), box::vbCritical, CollectionCaption);
        return std::nullopt;
    }
    const Money split = dialogs.splitTotal ? dialogs.splitTotal() : Money();
    // The parts must meet the total exactly: for 500, a split of 200 with 250 from the balance and
    // 50 from the gift passes, while a split of 199 is refused.
    if (split + pay[0] + pay[1] != amount) {
        say(QStringLiteral("付款表与收款金额不相同!"));
        return std::nullopt;
    }
    // Needed besides the equality above: for 100, a split of -50 with 150 from the card adds up
    // correctly but would take more from the card than is owed.
    if (split.isNegative()) {
        say(QStringLiteral("指定的付款方式合计不能为负数!"));
        return std::nullopt;
    }

    CollectionPlan p;
    // Each ticked charge by its own key: still open, the company's and of
    // the amount seen.
    for (const OpenCharge& c : f.charges) {
        if (!c.ticked) continue;
        // The amount is compared as well as the key, so a charge altered since it was listed is
        // refused even though it is still open. takeCharges repeats the same conditions in its
        // update, because another workstation can still act after this read.
        const db::RecordSet rs = db.query(QStringLiteral("SELECT ARMoney FROM Contract_ARList WHERE ID = ? AND ContractID = ? "
                                                         "AND RecvTime IS NULL"),
                                          {c.id, f.contractId});
        if (rs.isEmpty() || rs.first().money(QStringLiteral("ARMoney")) != c.arMoney) {
            say(ChargeChangedText(c.billCode));
            return std::nullopt;
        }
        p.ticked.append(c);
    }
    // The split is read from its table here, after the dialog's check. An empty result is refused
    // even when the card pays everything; rows with zero amounts are enough to pass, and
    // splitLines writes no line for a method whose sum is zero.
    p.sums = splitSums(db, f.cashier, f.computerName);
    if (p.sums.isEmpty()) {
        say(QStringLiteral("付款表有误，请重新操作!"));
        return std::nullopt;
    }
    if (card && (pay[0] > Money() || pay[1] > Money())) {
        if (const std::optional<QString> refusal = cardRefusal(db, f.cardNo, today, pay[0], pay[1])) {
            say(*refusal);
            return std::nullopt;
        }
        if (pay[0] > Money()) {
            // A method is looked up just for the part in use, so paying from the balance alone
            // does not require a gift method to exist.
            p.balanceMethod = FindPayMentCode(db, CardBalanceMethodName);
            if (p.balanceMethod.isEmpty()) {
                say(QStringLiteral("用卡金额付款时，必须在收款方式中增加“贵宾卡付款”才可收款！"));
                return std::nullopt;
            }
        }
        if (pay[1] > Money()) {
            p.giftMethod = FindPayMentCode(db, CardGiftMethodName);
            if (p.giftMethod.isEmpty()) {
                say(QStringLiteral("用卡金额付款时，必须在收款方式中增加“贵宾卡赠送金额”才可收款！"));
                return std::nullopt;
            }
        }
        p.cardNo = f.cardNo;
        p.fromBalance = pay[0];
        p.fromGift = pay[1];
    }
    if (!authorise(db, f, dialogs, p.approvals)) return std::nullopt;

    p.contractId = f.contractId;
    p.contractName = f.contractName;
    p.amount = amount;
    p.cashier = f.cashier;
    p.computerName = f.computerName;
    return p;
}

// ---- The transaction -----------------------------------------------------

namespace {

// Holds the state of one run of the transaction. insertCollection must come first, as id links all
// later rows to the collection; the payment lines must precede takeCharges, which stores the
// method names they gather. The plan, time and date are references, so they must outlive this
// object.
struct Writer {
    db::Database& db;
    const CollectionPlan& p;
    const QString& time;
    const QDate& today;
    qint64 id = 0;
    QString breakdown;
    QStringList names;

    void insertCollection()
    {
        db.exec(QStringLiteral("INSERT INTO Contract_ARRecv (ContractID, ARMoney, RecvUser, RecvTime, RecvRemark) "
                               "VALUES (?, ?, ?, ?, '')"),
                {p.contractId, p.amount.toDb(), p.cashier, time});
        // Must be read right after the insert above, before another insert replaces the value.
        id = db.lastInsertId();
    }

    // Writes one payment row and adds the method to both breakdown, the text for the receipt, and
    // names, the list stored on each charge. Calling it for a payment that is not part of the
    // collection would falsify all three.
    void paymentLine(const QString& code, Money cy, Money left)
    {
        const QString approver = approverOf(p, code);
        db.exec(QStringLiteral("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, "
                               "Left_Money, RecvUser, RecvTime, AuthUser) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?)"),
                {id, CollectionRecvType, code, cy.toDb(), left.toDb(), p.cashier, time,
                 approver.isEmpty() ? QVariant() : QVariant(approver)});
        const QString name = PayMentNameOf(db, code);
        breakdown += name + QStringLiteral("(") + cy.toString() + QStringLiteral(") ；");
        names << name;
    }

    void splitLines()
    {
        for (const MethodSum& s : p.sums)
            if (!s.recv.isZero()) paymentLine(s.payMentCode, s.recv, s.exchange);
    }

    // The card pays only while usable and holding both amounts; its movement
    // records the balances the debit left.
    void cardDebit()
    {
        if (p.cardNo.isEmpty()) return;
        // These lines are written before the debit is known to succeed. That holds because a
        // failed debit throws, and the rollback removes the lines too.
        if (p.fromBalance > Money()) paymentLine(p.balanceMethod, p.fromBalance, p.fromBalance);
        if (p.fromGift > Money()) paymentLine(p.giftMethod, p.fromGift, p.fromGift);
        const db::Dialect& m = db.dialect();
        // Test and debit are one statement, so two workstations cannot both spend the same
        // balance. From a balance of 300, taking 300 leaves 0 and passes; taking 301 would leave
        // -1 and touches no row. The subtractions appear in SET and again in WHERE, which is why
        // both amounts are bound twice, in the order of the placeholders.
        const int n = db.exec(
            QStringLiteral("UPDATE Cards SET RemainNum = %1, GiftMoney = %2 "
                           "WHERE CardNo = ? AND ReplDay <> '' AND LostDate IS NULL AND PauseTime IS NULL "
                           "AND (EndDay IS NULL OR CAST(EndDay AS VARCHAR(30)) = '' OR EndDay >= ?) AND %1 >= 0 AND %2 >= 0")
                .arg(m.moneySub("COALESCE(RemainNum, 0)", "?"), m.moneySub("COALESCE(GiftMoney, 0)", "?")),
            {p.fromBalance.toDb(), p.fromGift.toDb(), p.cardNo, todayDate(today), p.fromBalance.toDb(),
             p.fromGift.toDb()});
        // No row was touched, so the card is read again to find the reason. If that read finds
        // nothing wrong, the general message of a changed card is used.
        if (n != 1) throw Changed(cardRefusal(db, p.cardNo, today, p.fromBalance, p.fromGift).value_or(CardChangedText));
        // Read after the debit and in the same transaction, so the Cu_ columns receive the
        // balances that are left, not those before the payment.
        const db::Row c = db.query(QStringLiteral("SELECT RemainNum, GiftMoney, JiFen FROM Cards WHERE CardNo = ?"),
                                   {p.cardNo})
                              .first();
        // The movement carries the collection's ID: its reversal takes back
        // this row, not another collection's of the same second.
        db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                               "Use_CardPriceMoney, Use_FreePriceMoney, Use_BrokeMoney, Gain_JiFen, Cu_CardMoney, "
                               "Cu_GiftMoney, Cu_JiFen, SuppCardNo, RecvUser, RecvTime, ReMark, SourceID) "
                               "VALUES (?, 0, ?, ?, ?, 0, 0, 0, 0, 0, ?, ?, ?, '', ?, ?, ?, ?)"),
                {p.cardNo, CollectionCardUse, p.fromBalance.toDb(), p.fromGift.toDb(),
                 c.money(QStringLiteral("RemainNum")).toDb(), c.money(QStringLiteral("GiftMoney")).toDb(),
                 c.money(QStringLiteral("JiFen")).toDb(), p.cashier, time,
                 QStringLiteral("合约单位：") + p.contractName, id});
    }

    // Each charge only while still open, the company's and of the amount
    // the cashier ticked: exactly one row.
    void takeCharges()
    {
        const QString paid = names.join(QStringLiteral("、"));
        // Ascending by ID, as every collection takes them.
        QList<OpenCharge> charges = p.ticked;
        // Sorted in a copy, as the plan is const. With one common order, two collections that
        // share charges wait for each other in turn instead of each holding a row the other needs.
        std::sort(charges.begin(), charges.end(), [](const OpenCharge& a, const OpenCharge& b) { return a.id < b.id; });
        for (const OpenCharge& c : charges) {
            // The amount is tested by a money subtraction that must give zero, so it does not
            // depend on how the database stores or writes the number. RecvTime IS NULL lets the
            // first of two collections win; the second updates no row, throws, and takes its debit
            // and lines back with it.
            const int n = db.exec(
                QStringLiteral("UPDATE Contract_ARList SET RecvID = ?, RecvPayment = ?, RecvUser = ?, RecvTime = ?, "
                               "RecvRemark = '' WHERE ID = ? AND ContractID = ? AND RecvTime IS NULL AND %1 = 0")
                    .arg(db.dialect().moneySub("COALESCE(ARMoney, 0)", "?")),
                {id, paid, p.cashier, time, c.id, p.contractId, c.arMoney.toDb()});
            if (n != 1) throw Changed(ChargeChangedText(c.billCode));
        }
    }
};

} // namespace

// Throws none of the standard exceptions: each becomes a result with ok left false and a reason.
// The changed flag marks a card or charge altered meanwhile, and outcomeUnknown a commit that may
// or may not have taken effect, which must not be treated as a failure.
CollectionResult WriteCollection(db::Database& db, const CollectionPlan& plan, const QString& time, const QDate& today)
{
    CollectionResult r;
    try {
        // After an unanswered commit the collection's row is looked up.
        r = RunMoneyTransaction<CollectionResult>(db, CollectionOperation, [&](CommitWatch<CollectionResult>& watch) {
            db::Transaction tx(db);
            // Created inside the callback, so each run starts with an empty id, breakdown and
            // names and nothing carries over from an earlier one.
            Writer attempt{db, plan, time, today};
            // In the station's lock order: the card, then the charges.
            attempt.insertCollection();
            attempt.splitLines();
            attempt.cardDebit();
            attempt.takeCharges();
            CollectionResult done;
            done.ok = true;
            done.id = attempt.id;
            done.breakdown = attempt.breakdown;
            // Must stand before the commit: once the answer is lost, the noted result and the
            // row's ID are what is left to look the collection up by.
            watch.beforeCommit(done, CommitMark::row(QStringLiteral("Contract_ARRecv"), QStringLiteral("ID"), attempt.id));
            tx.commit();
            return done;
        });
    } catch (const CommitOutcomeUnknown& e) {
        r.outcomeUnknown = true;
        r.reason = e.text();
        // Copied to the heap because the caught exception ends with this block, while Collect
        // still needs it to keep the commit.
        r.unknown = std::make_shared<const CommitOutcomeUnknown>(e);
    } catch (const Changed& e) {
        r.changed = true;
        r.reason = e.message();
    } catch (const db::DbError& e) {
        r.reason = CashierReason(e);
    } catch (const std::exception& e) {
        r.reason = CashierReason(e);
    }
    return r;
}

// Describes the collection for KeptCommits: the company is the subject, the total and the bills
// are the details. With six ticked bills the text names the first four and ends in "等6笔"; with
// four or fewer it names them all.
CommitParticulars CollectionRequest(const CollectionForm& form)
{
    QStringList bills;
    for (const OpenCharge& c : form.charges)
        if (c.ticked) bills << c.billCode;
    // The first few name it for the cashier; the total and the count tell
    // two collections apart.
    QString detail = QStringLiteral("帐单 ") + bills.mid(0, 4).join(QStringLiteral("、"));
    if (bills.size() > 4) detail += QStringLiteral(" 等%1笔").arg(bills.size());
    return {CollectionKind, CollectionOperation, QString::number(form.contractId),
            QStringLiteral("合约单位 ") + form.contractName, TickedTotal(form.charges), detail};
}

// No value means the command ended before any write, by a refusal or the cashier's No. With a
// value, the caller must look at it: a failure other than an unknown outcome is not shown here and
// comes back in reason.
std::optional<CollectionResult> Collect(db::Database& db, const CollectionForm& form, const CollectionDialogs& dialogs,
                                        const QDate& today, const std::function<QString()>& serverTime)
{
    // A collection of this company told as not known is settled first: it
    // never stands in for this one.
    const CommitParticulars request = CollectionRequest(form);
    if (!KeptCommits::mayRun(db, request, CollectionCaption)) return std::nullopt;
    const std::optional<CollectionPlan> plan = CheckCollection(db, form, dialogs, today);
    if (!plan) return std::nullopt;
    // The time is fetched once, after the cashier has answered all prompts, and stamps every row
    // of the collection alike. The call lies outside WriteCollection's handlers, so an exception
    // from serverTime reaches the caller.
    CollectionResult r = WriteCollection(db, *plan, serverTime(), today);
    if (r.ok) KeptCommits::done(request);
    if (r.outcomeUnknown) {
        // Kept first, then told.
        if (r.unknown) {
            QJsonObject slip;
            // The result noted before the commit supplies the ID and the breakdown, since r itself
            // was never filled. The ID is stored as text; without a noted result the slip stays
            // empty.
            if (const CollectionResult* noted = r.unknown->noted<CollectionResult>())
                slip = {{CollectionSlipId, QString::number(noted->id)}, {CollectionSlipBreakdown, noted->breakdown}};
            r.reason = KeptCommits::keep(db, request, *r.unknown, CollectionCaption, slip, r.reason);
        }
        say(r.reason);
    }
    return r;
}

// ---- The receipt ---------------------------------------------------------

report::ReportData CollectionReceiptData(db::Database& db, qint64 id, const QString& breakdown)
{
    // Left joins keep the collection printable when its company or its cashier's user row no
    // longer exists; those fields then come out empty. A cancelled collection is returned too,
    // with its CancelTime.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT R.ID, R.ARMoney, R.RecvUser, R.RecvTime, R.CancelTime, C.ContractNo, C.ContractName, "
                       "U.ChineseName FROM Contract_ARRecv R LEFT JOIN Contracts C ON C.ID = R.ContractID "
                       "LEFT JOIN Users U ON U.UserCode = R.RecvUser WHERE R.ID = ?"),
        {id});
    if (rs.isEmpty()) throw report::ReportError(QStringLiteral("找不到收款记录 ") + QString::number(id));
    const db::Row& r = rs.first();
    report::ReportData data;
    const QString name = r.text(QStringLiteral("ChineseName"));
    // The breakdown is passed through from the caller as it is, not rebuilt from the payment rows,
    // so a caller without it prints an empty BG.
    data.values = {{QStringLiteral("ID"), QString::number(id)},
                   {QStringLiteral("ContractNo"), r.text(QStringLiteral("ContractNo"))},
                   {QStringLiteral("ContractName"), r.text(QStringLiteral("ContractName"))},
                   {QStringLiteral("ARMoney"), r.money(QStringLiteral("ARMoney")).toFixed(2)},
                   {QStringLiteral("RecvUser"), r.text(QStringLiteral("RecvUser"))},
                   {QStringLiteral("RecvUserName"), name},
                   {QStringLiteral("RecvTime"), r.text(QStringLiteral("RecvTime")).left(19)},
                   {QStringLiteral("CancelTime"), r.text(QStringLiteral("CancelTime")).left(19)},
                   {QStringLiteral("BG"), breakdown}};
    QList<report::Fields> charges;
    // Finds the charges by the RecvID that takeCharges wrote, so the receipt lists what this
    // collection holds now, in ID order.
    for (const db::Row& c : db.query(QStringLiteral("SELECT BillCode, BillRemark, ARMoney, ARTime FROM Contract_ARList "
                                                    "WHERE RecvID = ? ORDER BY ID"),
                                     {id}))
        charges.append({{QStringLiteral("BillCode"), c.text(QStringLiteral("BillCode"))},
                        {QStringLiteral("BillRemark"), c.text(QStringLiteral("BillRemark"))},
                        {QStringLiteral("ChargeMoney"), c.money(QStringLiteral("ARMoney")).toFixed(2)},
                        {QStringLiteral("ARTime"), c.text(QStringLiteral("ARTime")).left(19)}});
    data.lists.insert(QStringLiteral("charges"), charges);
    return data;
}

} // namespace accounts
