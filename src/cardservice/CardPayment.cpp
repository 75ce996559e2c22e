/*
 * Works out what a card issue or top-up collects now, checks the payment before the commit and
 * writes the payment lines. The checks read a PayPanelState, show their own message and return
 * false to end the commit. What they find goes into a CheckedPayment, which WritePaymentLines
 * reads later, so the checks that fill it have to run first; without them the card's code, the
 * mobile amounts and the authorising users would be missing from the lines. Both role checks, for
 * arrears and for the operation, go through passRoleList, and the supervisor last asked stays in
 * the shared AffirmUserCode.
 */
#include "cardservice/CardPayment.h"

#include "app/UserRole.h"
#include "cardservice/CardOperations.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mobilepay/MobilePayUse.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/CheckPayRights.h"
#include "settlement/CheckSupport.h"

namespace cardservice {

namespace {

void say(const QString& caption, const QString& text, int icon = box::vbInformation)
{
    box::MsgBox(text, box::vbOKOnly | icon, caption);
}

bool ask(const QString& caption, const QString& text)
{
    return box::MsgBox(text, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, caption) == box::vbYes;
}

// The key is the Chinese text itself, so rewording one here would look up a different setting.
QString setting(db::Database& db, const QString& key, const QString& defaultValue, const QString& remark = {})
{
    return GetSystemSetup(db, SetupMain, key, defaultValue, remark);
}

// The supervisor of a restricted step: "" when the dialog was closed or
// none can be asked.
QString askSupervisor(const PayDialogs& dialogs)
{
    // An unset callback counts as a closed dialog. The shared code is overwritten in that case
    // too, so a supervisor from an earlier step does not linger in it.
    AffirmUserCode = dialogs.affirm ? dialogs.affirm() : QString();
    return AffirmUserCode;
}

// A role check with a supervisor when the cashier is not in the list: the
// arrears entry and the operation share it.
bool passRoleList(const QString& caption, const QString& cashier, const QString& roles, const PayDialogs& dialogs)
{
    // A cashier in the list passes without a dialog. Otherwise the supervisor is held to the same
    // list, so being a supervisor is not enough by itself.
    if (CheckUserRole(cashier, roles, false)) return true;
    const QString supervisor = askSupervisor(dialogs);
    // The supervisor dialog took the card reader away from the window.
    if (dialogs.reRegisterCard) dialogs.reRegisterCard();
    // A closed dialog refuses without a word; only a supervisor who was named but lacks the role
    // gets a message. The reader is registered again before both exits.
    if (supervisor.isEmpty()) return false;
    if (!CheckUserRole(supervisor, roles, false)) {
        say(caption, QStringLiteral("你无确认的权限"));
        return false;
    }
    return true;
}

// Null, empty and blank text all count as no value, so a state column holding only spaces does not
// block a card.
bool hasValue(const db::Row& row, const QString& column)
{
    return !row.isNull(column) && !row.text(column).trimmed().isEmpty();
}

} // namespace

// ---- amounts ------------------------------------------------------------------

Money PanelAmount(const QString& text)
{
    return Money::typed(text);
}

QString PanelText(Money amount)
{
    return amount.toString();
}

// With price 500, mobile 100 and arrears 50, an issue collects 450 because it has no mobile part,
// a top-up by template collects 350, and a top-up by amount collects 400 because it takes no
// arrears.
Money ReceivedAmount(PayPanelMode mode, bool amountMode, Money price, Money mobile, Money arrears)
{
    if (mode == PayPanelMode::Issue) return price - arrears;
    if (amountMode) return price - mobile;
    return price - mobile - arrears;
}

// Entries without an ID or with an amount of 0 or less add nothing: 30 with ID 7 and 20 with ID 0
// give 30.
Money MobileOrdersMoney(const QVector<MobileOrder>& orders)
{
    Money sum;
    for (const MobileOrder& o : orders)
        if (o.id > 0 && o.payMoney > Money()) sum += o.payMoney;
    return sum;
}

// In amount mode 100 with a gift of 20 ends in "充100 赠送20", and without a gift in "充100". The
// template text is used only in the other mode.
QString MobileExplainText(const QString& cardBoxText, bool amountMode, const QString& templateText,
                          Money typedAmount, Money typedGift)
{
    QString text = QStringLiteral("会员卡(") + cardBoxText + QStringLiteral(") 充值：");
    if (!amountMode) return text + templateText;
    if (typedAmount > Money()) text += QStringLiteral("充") + PanelText(typedAmount);
    if (typedGift > Money()) text += QStringLiteral(" 赠送") + PanelText(typedGift);
    return text;
}

// ---- lists and settings ---------------------------------------------------------

QList<CodedEntry> PayMethodEntries(db::Database& db)
{
    // Other currencies are reachable through the split only.
    const db::RecordSet rows = db.query(QStringLiteral(
        "SELECT PayMentCode, PayMentName FROM PayMents WHERE COALESCE(Use_Disabled, 0) = 0 "
        "AND (ExchangeRate IS NULL OR ExchangeRate = 1) ORDER BY PayMentCode"));
    // The query takes a null Use_Disabled as enabled and a null ExchangeRate as home currency, so
    // methods with these columns unfilled are still offered.
    QList<CodedEntry> out;
    for (const db::Row& r : rows) {
        const QString code = r.text(QStringLiteral("PayMentCode"));
        out.append({code, code + u' ' + r.text(QStringLiteral("PayMentName"))});
    }
    return out;
}

// Both queries name their columns Code and Name, so one loop serves both. A technician is listed
// while OutJobDate is null; a user whose Availability is null counts as unavailable and is left
// out.
QList<CodedEntry> SaleUserEntries(db::Database& db, bool technician)
{
    const db::RecordSet rows = technician
        ? db.query(QStringLiteral("SELECT EmpCode AS Code, EmpName AS Name FROM Employee "
                                  "WHERE EmpCode IS NOT NULL AND EmpCode <> '' AND OutJobDate IS NULL ORDER BY EmpCode"))
        : db.query(QStringLiteral("SELECT UserCode AS Code, ChineseName AS Name FROM Users "
                                  "WHERE UserCode IS NOT NULL AND UserCode <> '' AND COALESCE(Availability, 0) <> 0 "
                                  "ORDER BY UserCode"));
    QList<CodedEntry> out;
    for (const db::Row& r : rows) {
        const QString code = r.text(QStringLiteral("Code"));
        const QString name = r.text(QStringLiteral("Name"));
        out.append({code, name.isEmpty() ? code : code + QStringLiteral("  ") + name});
    }
    return out;
}

// Only the exact text "是" allows it; with the default "否" it stays forbidden until somebody
// changes the setting.
bool PayByOtherCardAllowed(db::Database& db)
{
    return setting(db, QStringLiteral("贵宾卡发行充值时是否允许使用其它贵宾卡支付"), QStringLiteral("否"))
        == QStringLiteral("是");
}

// The default is an empty list, so arrears stay closed until role IDs are entered.
QString ArrearsRoleList(db::Database& db)
{
    return setting(db, QStringLiteral("允许在贵宾卡发行充值时录入欠款的权限ID"), QString(),
                   QStringLiteral("权限ID之间以逗号分隔,为空即不允许操作"));
}

QString OperationRoleList(db::Database& db, PayPanelMode mode)
{
    return setting(db, mode == PayPanelMode::Issue ? QStringLiteral("允许发行贵宾卡的权限ID")
                                                   : QStringLiteral("允许充值贵宾卡的权限ID"),
                   QString(), QStringLiteral("权限ID之间以逗号分隔"));
}

// ---- arrears entry --------------------------------------------------------------

std::optional<Money> EnterArrears(db::Database& db, const QString& caption, const QString& cashier, Money present,
                                  Money price, const PayDialogs& dialogs)
{
    // An empty list forbids arrears for everybody, supervisors too.
    const QString roles = ArrearsRoleList(db);
    if (roles.trimmed().isEmpty()) {
        say(caption, QStringLiteral("系统不允许操作此项！"));
        return std::nullopt;
    }
    if (!passRoleList(caption, cashier, roles, dialogs)) return std::nullopt;

    // The present arrears are offered as the starting value. A number beyond range makes
    // PanelAmount throw, and that leaves this function as an exception, not as nullopt.
    const QString answer = box::InputBox(QStringLiteral("请输入欠款金额："), caption, PanelText(present));
    const Money arrears = PanelAmount(answer);
    if (arrears.isNegative()) {
        say(caption, QStringLiteral("欠款金额不能为负数！"));
        return std::nullopt;
    }
    // Arrears equal to the price are accepted: 300 owed on a price of 300 passes, 301 does not.
    if (arrears > price) {
        say(caption, QStringLiteral("欠款金额不能大于售价！"));
        return std::nullopt;
    }
    return arrears;
}

// ---- commit steps ----------------------------------------------------------------

bool CheckPayingCard(db::Database& db, const PayPanelState& state, CheckedPayment& out)
{
    const QString& caption = state.caption;
    const QString card = state.payingCardNo.trimmed();
    // Negative amounts stop here as well, so a top-up already covered by mobile orders or arrears
    // cannot go on to charge a card.
    if (state.received <= Money()) {
        say(caption, QStringLiteral("当前实收金额为零，无须使用贵宾卡付款！"));
        return false;
    }
    if (card.isEmpty()) {
        say(caption, QStringLiteral("卡号不能为空"));
        return false;
    }
    // A paying card is booked as an ordinary payment method found by its name. WritePaymentLines
    // uses this code for the card's line, so the method has to exist before the cashier is asked
    // to confirm.
    out.cardPayCode = settlement::PayMentCodeByName(db, QStringLiteral("贵宾卡付款"));
    if (out.cardPayCode.isEmpty()) {
        say(caption, QStringLiteral("用卡贵宾卡付款时，必须在收款方式中增加“贵宾卡付款”才可收款！"));
        return false;
    }
    if (!ask(caption, QStringLiteral("是否确认使用贵宾卡付款？"))) return false;

    const QVariant owed = db.scalar(
        QStringLiteral("SELECT SUM(QianKuanMoney) FROM Card_AC_QianKuan WHERE CardNo = ? AND RecvTime IS NULL"), {card});
    // SUM over no rows is null, so null means nothing is owed. The test is for null and not for 0:
    // open rows with amounts block the card even if they add up to 0.
    if (!owed.isNull()) {
        say(caption, QStringLiteral("卡号 ") + card + QStringLiteral(" 还有欠款") + PanelText(Money::fromDb(owed))
                         + QStringLiteral(" 元，不可以代付款!"));
        return false;
    }

    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT LostDate, PauseTime, EndDay, RemainNum, LockMoney FROM Cards WHERE CardNo = ?"), {card});
    const QString head = QStringLiteral("卡号：") + card;
    if (rows.isEmpty()) {
        say(caption, head + QStringLiteral(" 不存在！"));
        return false;
    }
    const db::Row& c = rows.first();
    if (hasValue(c, QStringLiteral("LostDate"))) {
        say(caption, head + QStringLiteral("已挂失！"));
        return false;
    }
    if (hasValue(c, QStringLiteral("PauseTime"))) {
        say(caption, head + QStringLiteral("已暂停使用！"));
        return false;
    }
    // A card without an end date never expires.
    const QString endDay = c.text(QStringLiteral("EndDay")).left(10);
    // The first ten characters of EndDay are compared as text with today's date in the same
    // year-month-day order, which sorts by day. A card ending today still passes and is refused
    // from tomorrow.
    if (!endDay.isEmpty() && wsclock::now().date().toString(QStringLiteral("yyyy-MM-dd")) > endDay) {
        say(caption, head + QStringLiteral("使用期已过！"));
        return false;
    }
    // Money held by a pre-authorisation is not the card's to spend.
    const Money spendable = c.money(QStringLiteral("RemainNum")) - c.money(QStringLiteral("LockMoney"));
    // With RemainNum 500 and LockMoney 200 the card can spend 300: a received amount of 300
    // passes, 301 is refused. This step only reads the balance and takes nothing from it.
    if (spendable < state.received) {
        say(caption, head + QStringLiteral("所剩余额不足当前的充值！"));
        return false;
    }
    return true;
}

bool CheckSeveralMethods(const PayPanelState& state)
{
    if (!state.severalMethods) {
        if (state.payMentCode.isEmpty()) {
            say(state.caption, QStringLiteral("请选择收款方式"));
            return false;
        }
        return true;
    }
    // multiPayTotal is only what the control last reported, so the rows behind it are checked
    // before the total is compared.
    if (state.checkData && !state.checkData()) {
        say(state.caption,
            QStringLiteral("以多种付款方式及币种付款时，发现“付款方式及币种分配表有误，请退出后重来！"),
            box::vbCritical);
        return false;
    }
    // The amounts must match exactly, because WritePaymentLines writes the split's rows in place
    // of the received amount. A split of 60 and 39 against 100 would otherwise be booked 1 short.
    if (state.received != state.multiPayTotal) {
        say(state.caption, QStringLiteral("以多种付款及币种付款时，合计的本位币金额一定要等于实收金额！"));
        return false;
    }
    return true;
}

bool CheckMobileOrders(db::Database& db, const PayPanelState& state, CheckedPayment& out)
{
    // Without a mobile amount the mobile fields of `out` are left untouched; in a fresh
    // CheckedPayment they are zero, and then no mobile line is written.
    if (state.mobile <= Money()) return true;
    QList<qint64> ids;
    for (const MobileOrder& o : state.mobilePays) ids << o.id;
    mobilepay::MobilePayTotals totals;
    // An empty answer means accepted; any other text is the message for the cashier. The totals
    // are copied only after acceptance, so a refusal leaves `out` as it was.
    const QString refused = mobilepay::CheckMobilePayUse(db, ids, state.mobile, totals);
    if (!refused.isEmpty()) {
        say(state.caption, refused);
        return false;
    }
    out.weChatMoney = totals.wxMoney;
    out.weChatPayCode = totals.wxPaymentCode;
    out.aliPayMoney = totals.aliMoney;
    out.aliPayCode = totals.aliPaymentCode;
    return true;
}

bool CheckSaleUser(const PayPanelState& state, CheckedPayment& out)
{
    // Cleared first, so that a repeated check with nothing chosen does not keep the former sale
    // user.
    out.saleUser.clear();
    int at = state.saleUserIndex;
    // An index outside the list falls back to the typed text. No choice and no text is allowed and
    // leaves the sale user empty.
    if (at < 0 || at >= state.saleUserCodes.size()) {
        if (state.saleUserText.isEmpty()) return true;
        // Codes only: a typed name is not found.
        at = state.saleUserCodes.indexOf(state.saleUserText);
        if (at < 0) {
            say(state.caption, QStringLiteral("所输入的销售人工号不存在"));
            return false;
        }
    }
    const QString& code = state.saleUserCodes.at(at);
    // Users and technicians come from different tables but share one field; the prefix tells them
    // apart, so technician 012 is stored as "E-012".
    out.saleUser = state.saleUserTechnician ? QStringLiteral("E-") + code : code;
    return true;
}

bool AuthoriseOperation(db::Database& db, const PayPanelState& state, const PayDialogs& dialogs)
{
    const QString roles = OperationRoleList(db, state.mode);
    // An empty list lets everybody through here, the reverse of EnterArrears, where it forbids the
    // entry.
    if (roles.trimmed().isEmpty()) return true;
    return passRoleList(state.caption, state.cashier, roles, dialogs);
}

// The role lists belong to the single payment methods, so the check is left to settlement, which
// gets this panel's message title and supervisor dialog as callbacks. The pairs it puts in
// payAuthList are what WritePaymentLines later stores as AuthUser.
bool AuthorisePayMethods(db::Database& db, const PayPanelState& state, const PayDialogs& dialogs,
                         CheckedPayment& out)
{
    // The supervisor dialog is not followed by registering the window's card
    // request again here, unlike the arrears and the operation.
    return settlement::AuthorisePayMethods(
        db, {state.severalMethods, state.cashier, state.computerName, state.payMentCode},
        [&](const QString& text) { say(state.caption, text); }, [&] { return askSupervisor(dialogs); },
        out.payAuthList);
}

bool ConfirmCollection(const PayPanelState& state)
{
    const bool topUp = state.mode == PayPanelMode::TopUp;
    // A top-up's received amount already has the mobile part taken off, so it is added back: 400
    // received and 100 mobile ask about 500.
    const Money amount = topUp ? state.received + state.mobile : state.received;
    // ReceivedAmount ignores arrears in amount mode, so a figure left in the panel must not be
    // shown as owed.
    const Money arrears = topUp && state.amountMode ? Money() : state.arrears;
    QString text = QStringLiteral("是否确认已收款：") + PanelText(amount) + QStringLiteral("元");
    if (arrears > Money()) text += QStringLiteral("，并欠款：") + PanelText(arrears) + QStringLiteral("元");
    text += QStringLiteral(" ?");
    return ask(state.caption, text);
}

// ---- payment lines ------------------------------------------------------------------

QString WritePaymentLines(db::Database& db, qint64 acListId, const QString& recvType, const QString& time,
                          const PayPanelState& state, const CheckedPayment& checked)
{
    // `cy` is the amount in the method's own currency and `left` its home-currency value. They can
    // differ only for lines of the split; the others put the same amount in both.
    struct Line {
        QString code;
        Money cy;
        Money left;
    };
    QList<Line> lines;

    // Any exception before the commit at the end undoes the lines written so far, so the operation
    // is not left with part of its payment.
    db::Transaction tx(db);
    if (state.received > Money()) {
        if (state.severalMethods) {
            // The split's rows are picked by cashier and workstation, so two tills do not mix.
            // Entries of one method become one line, 30 and 20 giving 50, and a method whose
            // amounts cancel out is dropped.
            const db::RecordSet split = db.query(
                QStringLiteral("SELECT PayMentCode, SUM(Recv_Money) AS Cy, SUM(Exchange_Money) AS Home "
                               "FROM Recv_Temp_MultiPC WHERE UserCode = ? AND Computer_Name = ? "
                               "GROUP BY PayMentCode HAVING SUM(Recv_Money) <> 0 ORDER BY PayMentCode"),
                {state.cashier, state.computerName});
            // Money was received, so a split without lines would record the operation with no
            // payment behind it.
            if (split.isEmpty())
                throw PaymentLinesError(QStringLiteral("付款方式及币种分配表中没有收款金额"));
            for (const db::Row& r : split)
                lines.append({r.text(QStringLiteral("PayMentCode")), r.money(QStringLiteral("Cy")),
                              r.money(QStringLiteral("Home"))});
        } else if (state.payByCard) {
            lines.append({checked.cardPayCode, state.received, state.received});
        } else {
            lines.append({state.payMentCode, state.received, state.received});
        }
    }
    // Kept outside the received-amount block: a top-up paid wholly by mobile has 0 received and
    // still needs these lines.
    if (state.mode == PayPanelMode::TopUp) {
        if (checked.weChatMoney > Money())
            lines.append({checked.weChatPayCode, checked.weChatMoney, checked.weChatMoney});
        if (checked.aliPayMoney > Money())
            lines.append({checked.aliPayCode, checked.aliPayMoney, checked.aliPayMoney});
    }

    QStringList listed;
    for (const Line& l : std::as_const(lines)) {
        db.exec(QStringLiteral("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, "
                               "Left_Money, RecvUser, RecvTime) VALUES (?, ?, ?, 1, ?, ?, ?, ?)"),
                {acListId, recvType, l.code, l.cy.toDb(), l.left.toDb(), state.cashier, time});
        // The text shows the amount in the method's own currency, not its home value.
        listed << settlement::PayMentName(db, l.code) + u'(' + PanelText(l.cy) + u')';
    }
    // Updates the rows just inserted, so it must follow the loop. A pair whose method got no line
    // changes nothing.
    for (const auto& auth : checked.payAuthList)
        db.exec(QStringLiteral("UPDATE Other_RecvList SET AuthUser = ? WHERE RecvType = ? AND SourceID = ? "
                               "AND PayMentCode = ?"),
                {auth.second, recvType, acListId, auth.first});

    // When nothing was collected, as when the whole price is owed, the text is empty and
    // Card_ACList is not touched.
    const QString payMentList = listed.join(QStringLiteral("、"));
    // The column holds 200 characters; the receipt shows what it keeps.
    if (!payMentList.isEmpty())
        db.exec(QStringLiteral("UPDATE Card_ACList SET PayMentList = ? WHERE ID = ?"), {payMentList.left(200), acListId});
    tx.commit();
    return payMentList;
}

} // namespace cardservice
