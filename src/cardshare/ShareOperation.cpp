/*
 * Takes a remote card issue or top-up from the checks on the card and the cashier's rights to a
 * confirmed row in the local database, and undoes it again. ConfirmOperation and ConfirmCancel
 * look up rows already in CardShare_Client_OptList, refuse mismatches before writing, then run one
 * transaction that stamps the row and settles its payment lines and mobile orders. SourceRunTime
 * is the state they share: blank means unconfirmed, filled means done. A step that finds its row
 * changed throws Conflict, so the transaction ends without a commit. The receipt is read back from
 * the same tables.
 */
#include "cardshare/ShareOperation.h"

#include "app/UserRole.h"
#include "cardshare/KeptCompletion.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "core/Lookups.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <cmath>
#include <stdexcept>

namespace cardshare {

// The shared-card use's conditions of a row not yet stamped and of one
// stamped (CardUse.h, whose own Confirmation would clash with this file's).
QString UnconfirmedCondition(db::Database& db);
QString ConfirmedCondition(db::Database& db);

namespace {

// A write the confirmation depends on found its row changed meanwhile; the
// message is the one the cashier reads.
class Conflict : public std::runtime_error {
public:
    // The text is held as a QString beside the narrow copy in runtime_error, so the catch can pass
    // it on without converting it back. It may be empty, as one throw in writePaymentLines shows.
    explicit Conflict(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// Reads the database's clock, so stamps from tills with differing clocks stay comparable. Cutting
// to 19 characters drops the fraction of a second, and the "T" of an ISO text becomes a space,
// giving the form in which LoadCancelList parses it.
QString serverNow(db::Database& db)
{
    return db.scalar(QStringLiteral("SELECT GETDATE() AS Now")).toString().left(19).replace(u'T', u' ');
}

// Ends an attempt before its transaction starts, so there is nothing to roll back. Failures inside
// the transaction go through Conflict instead.
ConfirmResult refused(const QString& text)
{
    ConfirmResult r;
    r.outcome = ConfirmResult::Refused;
    r.message = text;
    return r;
}

// A stamp whose commit went unanswered and could not be looked up: neither
// done nor undone, kept as `request` until the station knows.
ConfirmResult notKnown(db::Database& db, const CommitParticulars& request, const QString& caption,
                       const CommitOutcomeUnknown& e, const QJsonObject& slip = {})
{
    // Found in, the service is told the row is complete, as the window
    // tells it after a commit it knows of.
    QJsonObject kept = slip;
    // Without a noted result the caller's slip is kept as it came in; with one, the slip's entries
    // are passed on to CompletionSlip together with the card, time and GUID.
    if (const ConfirmResult* noted = e.noted<ConfirmResult>())
        kept = CompletionSlip({noted->idCardNo, noted->cardNo, noted->time, noted->guid}, kept);
    ConfirmResult r;
    r.outcome = ConfirmResult::Unknown;
    r.message = KeptCommits::keep(db, request, e, caption.isEmpty() ? request.operation : caption, kept);
    return r;
}

// The row this stamp confirmed: unconfirmed before, and stamped only by the
// confirmation that holds the request's GUID.
CommitMark stampedRow(db::Database& db, qint64 id)
{
    // Just the ID is bound, so ConfirmedCondition must bring no placeholder of its own.
    return {QStringLiteral("CardShare_Client_OptList"), QStringLiteral("ID = ? AND ") + ConfirmedCondition(db), {id}};
}

// Cuts a time to its day in a form where comparing texts compares dates. Text that is no valid
// date comes back as its first ten characters, and an empty text stays empty, which sorts before
// any day.
QString dayOf(const QString& text)
{
    const QString t = text.trimmed().left(10);
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : t;
}

} // namespace

// What counts as a number is what Money::parse accepts, so this check and a later conversion to
// Money agree. Spaces around the text don't matter.
bool IsNumeric(const QString& text)
{
    bool ok = false;
    Money::parse(text.trimmed(), &ok);
    return ok;
}

// ---- Card read and card answer -------------------------------------------

QString LocalCardRefusal(db::Database& db, const QString& chip)
{
    // A chip found in the local Cards table is refused with its card number in the message. An
    // empty result means the remote operation may go on.
    const db::RecordSet rs = db.query(QStringLiteral("SELECT CardNo FROM Cards WHERE IDCardNo = ?"), {chip});
    if (rs.isEmpty()) return {};
    return QStringLiteral("该卡为本地卡(") + rs.first().text(QStringLiteral("CardNo")) + QStringLiteral("),在此操作无效！");
}

// The checks run in order and the first that fails gives the message, so a text from the service
// in C_Info is shown before the card's fields are judged. An empty result means no refusal. Expiry
// is not a refusal: it is reported through `expired`, which may be null, and the caller decides
// whether to go on.
QString CheckCardAnswer(const RemoteCard_Ctl& rc, qint32 sourceWkid, const QString& idCardNo, bool issue,
                        const QString& serverTime, bool* expired)
{
    if (expired) *expired = false;
    if (!rc.C_Info.isEmpty()) return QStringLiteral("未成功读取卡信息，服务器返回的消息：\n") + rc.C_Info;
    if (sourceWkid <= 0) return QStringLiteral("返回的工作站点ID出错");
    if (rc.C_IDCardNo != idCardNo) return QStringLiteral("返回的卡标识码与当前的读入的不相同");
    if (rc.C_CardNo.trimmed().isEmpty()) return QStringLiteral("返回的卡号为空");
    // C_ReplDay is read both ways: an issue needs it empty, and anything else needs it filled.
    if (issue && !rc.C_ReplDay.isEmpty()) return QStringLiteral("该卡已发行");
    if (!issue && rc.C_ReplDay.isEmpty()) return QStringLiteral("该卡未发行");
    if (!rc.C_LostDate.isEmpty()) return QStringLiteral("该卡已挂失");
    if (!rc.C_PauseTime.isEmpty()) return QStringLiteral("该卡已暂停使用");
    // Whole days are compared, so a card is still valid throughout its end day and counts as
    // expired from midnight after it. With a server time at hand, an empty end day counts as
    // expired, because the empty text sorts first.
    if (expired) *expired = dayOf(serverTime) > dayOf(rc.C_EndDay);
    return {};
}

QString ExpiredQuestion(const QString& endDay)
{
    return QStringLiteral("该卡已过有效期，有效期为：") + dayOf(endDay) + QStringLiteral(",是否继续？");
}

// "@Cut@" joins the pairs of a frame body, so a field holding it would be split into a further
// part at the receiver. A "::" inside a value does no such harm, because the name ends at the
// first one.
QString HolderFieldRefusal(const QList<QPair<QString, QString>>& fields)
{
    for (const auto& [caption, text] : fields)
        if (text.contains(QStringLiteral("@Cut@")))
            return QStringLiteral("“") + caption + QStringLiteral("”中不能含有“@Cut@”");
    return {};
}

// ---- Sale user ------------------------------------------------------------

std::optional<QString> ResolveSaleUser(const QStringList& codes, int selected, const QString& typed,
                                       bool technician, QString* refusal)
{
    // Starts empty and stays so when nothing is selected or typed: having no sale user is a valid
    // answer and differs from nullopt, which reports an unknown code. A selection in the list wins
    // over typed text.
    QString code;
    if (selected >= 0 && selected < codes.size()) {
        code = codes.at(selected);
    } else if (!typed.isEmpty()) {
        // The typed text must equal a whole code, including its case; a part of one is not enough.
        if (!codes.contains(typed)) {
            if (refusal) *refusal = QStringLiteral("所输入的销售人工号不存在");
            return std::nullopt;
        }
        code = typed;
    }
    // A technician's code "12" becomes "E-12". An empty code gets no prefix, otherwise a bare "E-"
    // would be stored as the sale user.
    if (!code.isEmpty() && technician) code = QStringLiteral("E-") + code;
    return code;
}

// ---- Rights -----------------------------------------------------------------

namespace {
const QString NoRight = QStringLiteral("你无确认的权限");
}

// Passes the current user if the configured list admits them, otherwise asks for a second person
// through `affirm`, whose answer is checked against the same list. An empty answer ends in false
// without a message, while a person lacking the right is told so.
bool CheckOperatorRight(db::Database& db, const QString& settingKey, const QString& curUser, const Affirm& affirm,
                        const Tell& tell, const std::function<void()>& afterPrompt)
{
    const QString list =
        GetSystemSetup(db, QStringLiteral("收银"), settingKey, QString(), QStringLiteral("权限ID之间以逗号分隔"));
    // An empty setting means no restriction: everybody passes and no prompt appears.
    if (list.isEmpty() || CheckUserRole(curUser, list, false)) return true;
    const QString by = affirm();
    // Runs after the prompt whatever its answer, before the verdict, so the caller's follow-up
    // also happens when the prompt is given up.
    if (afterPrompt) afterPrompt();
    if (by.isEmpty()) return false;
    if (!CheckUserRole(by, list, false)) {
        tell(NoRight);
        return false;
    }
    return true;
}

// Finds the payment methods of this collection that carry a role list, as input for
// CheckPayRights. A split payment is read from the till's temporary lines, where DISTINCT folds
// several lines of one method and zero amounts are left out. A method with a null or blank
// RoleList is not returned, so it needs no authorisation.
QList<QPair<QString, QString>> RoleBoundMethods(db::Database& db, bool split, const QString& curUser,
                                                const QString& computer, const QString& singleCode)
{
    const db::RecordSet rs =
        split ? db.query(QStringLiteral("SELECT DISTINCT p.PayMentCode, p.RoleList FROM PayMents p "
                                        "INNER JOIN Recv_Temp_MultiPC r ON p.PayMentCode = r.PayMentCode "
                                        "WHERE r.UserCode = ? AND r.Computer_Name = ? AND r.Recv_Money <> 0 "
                                        "AND COALESCE(p.RoleList, '') <> '' ORDER BY p.PayMentCode"),
                         {curUser, computer})
              : db.query(QStringLiteral("SELECT PayMentCode, RoleList FROM PayMents WHERE PayMentCode = ? "
                                        "AND COALESCE(RoleList, '') <> ''"),
                         {singleCode});
    QList<QPair<QString, QString>> out;
    for (const db::Row& r : rs) out.append({r.text(QStringLiteral("PayMentCode")), r.text(QStringLiteral("RoleList"))});
    return out;
}

// Returns the authorisers of the methods the current user may not take alone. An empty list is
// therefore a success, and nullopt means that a right was denied or the prompt given up.
std::optional<QList<PayAuth>> CheckPayRights(db::Database&, const QList<QPair<QString, QString>>& methods,
                                             const QString& curUser, const Affirm& affirm, const Tell& tell)
{
    QList<PayAuth> auths;
    for (const auto& [code, roles] : methods) {
        if (CheckUserRole(curUser, roles, false)) continue;
        QString by;
        // Someone who has already authorised an earlier method is tried first. If user 7 approved
        // method A and also has a role for method B, B gets its own entry with user 7 and no
        // second prompt.
        for (const PayAuth& a : auths)
            if (CheckUserRole(a.authUser, roles, false)) {
                by = a.authUser;
                break;
            }
        if (by.isEmpty()) {
            tell(QStringLiteral("付款方式：") + GetPayMentName(code)
                 + QStringLiteral(" 需要授权才可以操作,点击“确定”后授权刷卡。"));
            by = affirm();
            // One method without approval fails the whole check, and the approvals gathered so far
            // are dropped with it.
            if (by.isEmpty()) return std::nullopt;
            if (!CheckUserRole(by, roles, false)) {
                tell(NoRight);
                return std::nullopt;
            }
        }
        auths.append({code, by});
    }
    return auths;
}

// ---- The confirmation ---------------------------------------------------------

namespace {

// What the steps of one confirmation share. It holds references to the caller's database and
// request, so it must not outlive the ConfirmOperation call. `id` and `time` must be filled before
// the first step, since the statements bind them.
struct Confirmation {
    db::Database& db;
    const ConfirmRequest& req;
    QString recvType;
    qint64 id = 0;
    QString time;
};

// SourceID and RecvType together tie a line to its operation. dropPaymentLines deletes, and
// ReceiptDescription sums, by the same pair, so both must be written here exactly as they are
// searched there.
void insertLine(Confirmation& c, const QString& method, Money cy, Money left)
{
    c.db.exec(QStringLiteral("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, "
                             "Left_Money, RecvUser, RecvTime) VALUES (?, ?, ?, 1, ?, ?, ?, ?)"),
              {c.id, c.recvType, method, cy.toDb(), left.toDb(), c.req.curUser, c.time});
}

// The row is stamped only while nobody has stamped it.
void stampRow(Confirmation& c)
{
    // `sets` and `values` must grow in step, since the placeholders are matched by position, with
    // the ID last for the WHERE clause. Column names become part of the statement itself and can't
    // be bound, so `columns` must hold real column names, with the data in the values.
    QStringList sets;
    QVariantList values;
    for (const auto& [column, value] : c.req.columns) {
        sets << column + QStringLiteral(" = ?");
        values << value;
    }
    sets << QStringLiteral("SaleUser = ?") << QStringLiteral("UserCode = ?") << QStringLiteral("SourceRunTime = ?");
    values << c.req.saleUser << c.req.curUser << c.time << c.id;
    // A blank stamp is no stamp, as the checks before read it.
    const int n = c.db.exec(QStringLiteral("UPDATE CardShare_Client_OptList SET ") + sets.join(QStringLiteral(", "))
                                + QStringLiteral(" WHERE ID = ? AND ") + UnconfirmedCondition(c.db),
                            values);
    // ConfirmOperation looked at the stamp before the transaction began, and another till may have
    // set it since. The condition in the UPDATE decides: of two confirmations one changes the row,
    // and the other gets 0 here and writes no payment lines.
    if (n != 1) throw Conflict(QStringLiteral("本地数据库操作的记录已意外被确认，操作失败！"));
}

// Writes the collected amount, as one line or split by method, and then the wx and ali amounts as
// lines of their own. Those two don't depend on `collected`, so an operation paid wholly through
// them still gets its lines.
void writePaymentLines(Confirmation& c)
{
    const Collection& m = c.req.money;
    if (m.collected > Money()) {
        if (m.split) {
            // Rows of one method are summed, so 30 and 20 on the same method become one line of
            // 50. The rows are selected by user and computer, which keeps another till's split
            // out.
            const db::RecordSet rs = c.db.query(
                QStringLiteral("SELECT SUM(Recv_Money) AS Recv_Money, SUM(Exchange_Money) AS Exchange_Money, "
                               "PayMentCode FROM Recv_Temp_MultiPC WHERE UserCode = ? AND Computer_Name = ? "
                               "GROUP BY PayMentCode ORDER BY PayMentCode"),
                {c.req.curUser, m.computer});
            // Money was collected but the split rows are gone, so the stamp must not stand without
            // its payment lines. The text is empty, and so is the message the caller gets.
            if (rs.isEmpty()) throw Conflict(QString());
            for (const db::Row& r : rs) {
                const Money cy = r.money(QStringLiteral("Recv_Money"));
                // A method whose rows cancel out, such as 50 and -50, leaves no line.
                if (cy == Money()) continue;
                insertLine(c, r.text(QStringLiteral("PayMentCode")), cy, r.money(QStringLiteral("Exchange_Money")));
            }
        } else {
            // With a single method, Left_Money equals the collected amount, whereas a split line
            // takes it from Exchange_Money.
            insertLine(c, m.singleCode, m.collected, m.collected);
        }
    }
    if (m.wxMoney > Money()) insertLine(c, m.wxCode, m.wxMoney, m.wxMoney);
    if (m.aliMoney > Money()) insertLine(c, m.aliCode, m.aliMoney, m.aliMoney);
}

// Each chosen order is taken only while paid, not failed and unused: an order
// another till took meanwhile rolls the top-up back. They are locked first,
// ascending by ID, as a settlement or a card top-up takes them, whatever
// order the cashier chose them in.
void linkMobileOrders(Confirmation& c, const QString& cardNo)
{
    const Collection& m = c.req.money;
    // Without a mobile amount the list of chosen orders is ignored, and no order is locked or
    // changed.
    if (!(m.mobileMoney > Money())) return;
    QVariantList orders;
    for (qint64 order : m.mobileOrders) orders << order;
    db::lockRows(c.db, QStringLiteral("MobilePay_List"), QStringLiteral("ID"), orders);
    for (qint64 order : m.mobileOrders) {
        // A null Recv_SourceID marks an order as unused, and releaseMobileOrders sets it back to
        // null. An order listed twice also fails here: its second UPDATE finds the source already
        // filled and changes no row.
        const int n = c.db.exec(
            QStringLiteral("UPDATE MobilePay_List SET Recv_Type = ?, Recv_SourceID = ?, Recv_Remark = ?, "
                           "Recv_User = ?, Recv_Time = ? WHERE ID = ? AND Recv_SourceID IS NULL AND R_IsPaid = 1 "
                           "AND COALESCE(R_IsFail, 0) = 0"),
            {c.recvType, c.id, QStringLiteral("充值卡号：") + cardNo, c.req.curUser, c.time, order});
        if (n != 1) throw Conflict(QStringLiteral("读取手机支付记录出错,支付记录可能已被其它收银使用！"));
    }
}

// Must run after writePaymentLines, because it updates the lines written there. The count is not
// checked, so an authorised method that got no line is simply passed over.
void markAuthorisers(Confirmation& c)
{
    for (const PayAuth& a : c.req.money.auths)
        c.db.exec(QStringLiteral("UPDATE Other_RecvList SET AuthUser = ? WHERE RecvType = ? AND SourceID = ? "
                                 "AND PayMentCode = ?"),
                  {a.authUser, c.recvType, c.id, a.payMentCode});
}

} // namespace

// Confirms a row that must already exist under the request's GUID and type. The row is compared
// with what the cashier sees, namely card number, template and price, and a mismatch is refused
// with nothing written. After that the result is done, failed with a message, or unknown when the
// commit went unanswered.
ConfirmResult ConfirmOperation(db::Database& db, const ConfirmRequest& req)
{
    const bool issue = req.optType == OptIssue;
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT ID, CardNo, IDCardNo, SourceRunTime, ACSellPrice, ACTemplateID "
                       "FROM CardShare_Client_OptList WHERE OptGUID = ? AND OptType = ?"),
        {req.guid, req.optType});
    if (rs.isEmpty()) return refused(QStringLiteral("出错，未成功新增本地数据库操作的记录"));
    const db::Row& row = rs.first();
    // A null stamp and an empty one both mean unconfirmed. This early look gives a plain refusal;
    // stampRow repeats the test where it counts, inside the transaction.
    if (!row.isNull(QStringLiteral("SourceRunTime")) && !row.text(QStringLiteral("SourceRunTime")).isEmpty())
        return refused(QStringLiteral("本地数据库操作的记录已意外被确认，操作失败！"));
    if (row.text(QStringLiteral("CardNo")) != req.cardNo)
        return refused(issue ? QStringLiteral("请求发行返回的卡号与当前操作不相同，操作失败！")
                             : QStringLiteral("请求充值返回的卡号与当前操作不相同，操作失败！"));
    // The template is compared just when the request names one.
    if (req.templateId && row.toInt(QStringLiteral("ACTemplateID")) != *req.templateId)
        return refused(QStringLiteral("请求充值返回的充值模板与当前操作不相同，操作失败！"));
    if (row.money(QStringLiteral("ACSellPrice")) != req.sellPrice)
        return refused(issue ? QStringLiteral("请求发行返回的售价与当前操作不相同，操作失败！")
                             : QStringLiteral("请求充值返回的充值金额与当前操作不相同，操作失败！"));

    ConfirmResult result;
    Confirmation c{db, req, issue ? IssueRecvType : TopUpRecvType, 0, {}};
    c.id = row.toInt(QStringLiteral("ID"));
    try {
        // Fixed once, before the transaction, so the row, its payment lines and the mobile orders
        // carry the same time, and a repeated run writes that time again.
        c.time = req.serverTime.isEmpty() ? serverNow(db) : req.serverTime;
        // Filled before the transaction because beforeCommit needs the finished result while the
        // commit's answer is still open.
        ConfirmResult done;
        done.outcome = ConfirmResult::Done;
        done.id = c.id;
        done.time = c.time;
        done.idCardNo = row.text(QStringLiteral("IDCardNo"));
        done.cardNo = row.text(QStringLiteral("CardNo"));
        done.guid = req.guid;
        // The service has answered before: the transaction itself is the
        // database's alone and may run again. After an unanswered commit
        // the row is looked up as stamped.
        const ConfirmResult confirmed =
            RunMoneyTransaction<ConfirmResult>(db, ConfirmOperationName(req.optType), [&](CommitWatch<ConfirmResult>& watch) {
                db::Transaction tx(db);
                // The stamp comes first, so a confirmation that lost the race stops before it
                // touches payments or orders. The authorisers come last, since they need the
                // payment lines in place.
                stampRow(c);
                writePaymentLines(c);
                linkMobileOrders(c, row.text(QStringLiteral("CardNo")));
                markAuthorisers(c);
                // Must stand between the last write and the commit: it hands over the result and
                // the row by which an unanswered commit can be looked up.
                watch.beforeCommit(done, stampedRow(db, c.id));
                tx.commit();
                return done;
            });
        // Built from the same type, card number and amount as the request in the catch below, so
        // both describe the same operation. Change the two together.
        KeptCommits::done(ShareOperationRequest(req.optType, req.cardNo, req.money.collected));
        return confirmed;
    } catch (const Conflict& e) {
        // Just the message is set here; the outcome stays as ConfirmResult starts out.
        result.message = e.text();
        return result;
    } catch (const CommitOutcomeUnknown& e) {
        return notKnown(db, ShareOperationRequest(req.optType, req.cardNo, req.money.collected), req.caption, e,
                        {{QStringLiteral("id"), QString::number(c.id)}});
    } catch (const db::DbError& e) {
        result.message = CashierReason(e);
        return result;
    }
}

// For an issue and a top-up the name is also the RecvType stored with payment lines and mobile
// orders. Rewording those constants would cut existing lines off from cancellation and receipts.
QString ConfirmOperationName(int optType)
{
    switch (optType) {
    case OptIssue: return IssueRecvType;
    case OptTopUp: return TopUpRecvType;
    case OptIssueCancel: return QStringLiteral("远程贵宾卡发行撤消");
    case OptTopUpCancel: return QStringLiteral("远程贵宾卡充值撤消");
    }
    return QStringLiteral("远程贵宾卡操作");
}

// A fixed word for each type, separate from the displayed name, so the kind doesn't depend on
// wording.
QString ShareOperationKind(int optType)
{
    switch (optType) {
    case OptIssue: return QStringLiteral("cardshare.issue");
    case OptTopUp: return QStringLiteral("cardshare.topup");
    case OptIssueCancel: return QStringLiteral("cardshare.issuecancel");
    case OptTopUpCancel: return QStringLiteral("cardshare.topupcancel");
    }
    return QStringLiteral("cardshare.operation");
}

// Identifies an issue or top-up by its card number and carries the amount collected.
CommitParticulars ShareOperationRequest(int optType, const QString& cardNo, Money collected)
{
    return {ShareOperationKind(optType), ConfirmOperationName(optType), cardNo, QStringLiteral("卡号 ") + cardNo,
            collected, {}};
}

// Identifies a cancellation by the record it cancels, not by the card, so cancelling two top-ups
// of one card gives two distinct requests. No amount goes with it.
CommitParticulars ShareCancelRequest(int optType, qint64 sourceId, const QString& cardNo)
{
    return {ShareOperationKind(optType), ConfirmOperationName(optType), QString::number(sourceId),
            QStringLiteral("记录 ID %1（卡号 %2）").arg(sourceId).arg(cardNo), std::nullopt, {}};
}

// ---- Cancellation ---------------------------------------------------------------

int CancelHours(const QString& setting)
{
    bool ok = false;
    // The number at the start of the text; anything else counts as 0.
    QString lead;
    // A sign counts just as the first character. "24小时" gives 24, while "abc" gives an empty text
    // and "1.2.3" a text that is no number, and both end as 0.
    for (QChar ch : setting.trimmed()) {
        if (ch.isDigit() || ch == u'.' || (lead.isEmpty() && (ch == u'-' || ch == u'+'))) lead += ch;
        else break;
    }
    const double v = lead.toDouble(&ok);
    if (!ok) return 0;
    // So 2.5 becomes 2 and 3.5 becomes 4.
    return static_cast<int>(std::nearbyint(v)); // the default rounding mode takes halves to even
}

db::RecordSet LoadCancelList(db::Database& db, bool issue, int hours, int ownWkid, const QString& curUser)
{
    // The age limit on the server's clock, worked out once rather than per row.
    const QDateTime now = QDateTime::fromString(serverNow(db), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // At 10:00 with 24 hours, the limit is 10:00 on the day before. The LL suffix makes the
    // product 64-bit, so a large setting can't overflow an int. The text has the same form as the
    // stamps that serverNow supplies.
    const QString since = now.addSecs(-3600LL * hours).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Lists the user's own confirmed operations of one kind that are not yet cancelled, newest
    // first. UserCode is the cashier whom stampRow entered, and a blank CancelSourceGUID means not
    // cancelled.
    return db.query(QStringLiteral("SELECT * FROM CardShare_Client_OptList WHERE UserCode = ? AND OptType = ? "
                                   "AND SourceWKID = ? AND SourceRunTime >= ? AND SourceRunTime IS NOT NULL "
                                   "AND COALESCE(CancelSourceGUID, '') = '' ORDER BY ID DESC"),
                    {curUser, issue ? OptIssue : OptTopUp, ownWkid, since});
}

// Reads the operation afresh by ID, since a list on screen may be out of date. `src` is filled
// just when the result is empty; on a refusal it is left as it was.
QString ReadCancelSource(db::Database& db, qint64 id, CancelSource& src)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM CardShare_Client_OptList WHERE ID = ?"), {id});
    if (rs.isEmpty()) return QStringLiteral("出错，未找到该凭证记录");
    const db::Row& r = rs.first();
    // Cancel rows carry this field too, as stampCancel writes it, so a cancellation can't itself
    // be chosen for cancelling.
    if (!r.text(QStringLiteral("CancelSourceGUID")).trimmed().isEmpty())
        return QStringLiteral("该记录已撤消，不允许重复操作！");
    src.id = id;
    src.optGuid = r.text(QStringLiteral("OptGUID"));
    src.cardNo = r.text(QStringLiteral("CardNo"));
    src.idCardNo = r.text(QStringLiteral("IDCardNo"));
    src.cardType = r.text(QStringLiteral("CardType"));
    src.templateId = static_cast<qint32>(r.toInt(QStringLiteral("ACTemplateID")));
    src.templateName = r.text(QStringLiteral("ACTemplateName"));
    src.sellPrice = r.money(QStringLiteral("ACSellPrice"));
    src.gainMoney = r.money(QStringLiteral("GainMoney"));
    src.gainGiftMoney = r.money(QStringLiteral("GainGiftMoney"));
    src.gainJiFen = r.money(QStringLiteral("GainJiFen"));
    return {};
}

namespace {

// Two rows take part: `sourceId` is the operation being undone, `cancelId` the row that records
// the undoing. `recvType` is that of the original operation, because its payment lines and orders
// were stored under it.
struct Cancellation {
    db::Database& db;
    const CancelRequest& req;
    QString recvType;
    qint64 sourceId = 0;
    qint64 cancelId = 0;
    QString sourceCardType;
    QString time;
};

// The operation's row and the service's cancel row, ascending by ID, before
// either is written.
void lockOperationRows(Cancellation& c)
{
    // Transactions that take shared rows in the same order can't end up waiting for each other in
    // a circle. stampCancel writes the cancel row before the source row, so without this the order
    // would depend on the statements.
    db::lockRows(c.db, QStringLiteral("CardShare_Client_OptList"), QStringLiteral("ID"), {c.sourceId, c.cancelId});
}

// The cancel row is stamped only while nobody has stamped it.
void stampCancel(Cancellation& c)
{
    // The gains are entered negated: a top-up that brought 100 and a gift of 10 gets a cancel row
    // with -100 and -10, so the two rows add up to zero. CancelSourceGUID points back to the
    // operation's own GUID.
    QString sql = QStringLiteral("UPDATE CardShare_Client_OptList SET CardType = ?, GainMoney = ?, "
                                 "GainGiftMoney = ?, GainJiFen = ?, UserCode = ?, CancelSourceGUID = ?, "
                                 "SourceRunTime = ?");
    QVariantList values{c.sourceCardType, (-c.req.src.gainMoney).toDb(), (-c.req.src.gainGiftMoney).toDb(),
                        (-c.req.src.gainJiFen).toDb(), c.req.curUser, c.req.src.optGuid, c.time};
    // The remark and its value are added together, ahead of the ID, to keep placeholders and
    // values in step. Without an authoriser the existing Remark is left alone.
    if (!c.req.cancelAuthUser.isEmpty()) {
        sql += QStringLiteral(", Remark = ?");
        values << c.req.cancelAuthUser + QStringLiteral("授权撤消");
    }
    values << c.cancelId;
    if (c.db.exec(sql + QStringLiteral(" WHERE ID = ? AND ") + UnconfirmedCondition(c.db), values) != 1)
        throw Conflict(QStringLiteral("本地数据库操作的记录已意外被确认，操作失败！"));
}

// The operation is cancelled once only.
void markSourceCancelled(Cancellation& c)
{
    // The operation gets its own GUID in CancelSourceGUID; being filled is what marks it as
    // cancelled for LoadCancelList and ReadCancelSource. If two cancellations run at once, the
    // later one changes no row here, and its stamp on the cancel row is rolled back too.
    if (c.db.exec(QStringLiteral("UPDATE CardShare_Client_OptList SET CancelSourceGUID = ? WHERE ID = ? "
                                 "AND COALESCE(CancelSourceGUID, '') = ''"),
                  {c.req.src.optGuid, c.sourceId})
        != 1)
        throw Conflict(QStringLiteral("源凭证记录已撤消，不允许重复操作！"));
}

// The lines are removed, not offset by negative ones. Finding none is no error, since an operation
// with nothing collected has no lines.
void dropPaymentLines(Cancellation& c)
{
    c.db.exec(QStringLiteral("DELETE FROM Other_RecvList WHERE SourceID = ? AND RecvType = ?"),
              {c.sourceId, c.recvType});
}

// The mobile orders the operation took are free again; locked first,
// ascending by ID, as a settlement or a card top-up takes them.
void releaseMobileOrders(Cancellation& c)
{
    // The lock and the UPDATE share this condition and its values, so the rows freed are the rows
    // locked. It matches what linkMobileOrders wrote, and an operation without mobile orders
    // simply matches nothing.
    const QString taken = QStringLiteral("Recv_Type = ? AND Recv_SourceID = ?");
    const QVariantList params{c.recvType, c.sourceId};
    db::lockRowsWhere(c.db, QStringLiteral("MobilePay_List"), QStringLiteral("ID"), taken, params);
    c.db.exec(QStringLiteral("UPDATE MobilePay_List SET Recv_Type = NULL, Recv_SourceID = NULL, Recv_Remark = NULL, "
                             "Recv_User = NULL, Recv_Time = NULL WHERE ") + taken,
              params);
}

} // namespace

// Checks the service's answer first, then the source row, then the cancel row, and writes nothing
// until they all agree. The transaction then stamps the cancel row, marks the source, deletes its
// payment lines and frees its mobile orders, all together or not at all.
ConfirmResult ConfirmCancel(db::Database& db, const CancelRequest& req)
{
    if (!req.info.isEmpty()) return refused(QStringLiteral("操作失败！\n\n") + req.info);
    // The answer must belong to this very request, and the next check makes sure that it names the
    // operation the cashier chose. Otherwise a late answer to another request could cancel the
    // wrong record.
    if (req.eventGuid != req.requestGuid) return refused(QStringLiteral("指令标识码出错，操作失败！"));
    if (req.echoedSource != req.src.optGuid) return refused(QStringLiteral("返回的撤消源指令标识码出错，操作失败！"));
    const db::RecordSet srs = db.query(
        QStringLiteral("SELECT ID, CardType, SourceRunTime, CancelSourceGUID FROM CardShare_Client_OptList "
                       "WHERE OptGUID = ?"),
        {req.src.optGuid});
    if (srs.isEmpty()) return refused(QStringLiteral("出错，未找到源") + req.mode + QStringLiteral("凭证记录"));
    const db::Row& source = srs.first();
    // An early refusal for the usual case; markSourceCancelled tests again inside the transaction.
    if (!source.text(QStringLiteral("CancelSourceGUID")).trimmed().isEmpty())
        return refused(QStringLiteral("源凭证记录已撤消，不允许重复操作！"));
    const db::RecordSet crs = db.query(
        QStringLiteral("SELECT ID, SourceRunTime, CardNo, ACSellPrice, IDCardNo FROM CardShare_Client_OptList "
                       "WHERE OptType = ? AND OptGUID = ?"),
        {req.issue ? OptIssueCancel : OptTopUpCancel, req.eventGuid});
    if (crs.isEmpty()) return refused(QStringLiteral("出错，未成功新增本地数据库操作的记录"));
    const db::Row& cancel = crs.first();
    if (!cancel.text(QStringLiteral("SourceRunTime")).isEmpty())
        return refused(QStringLiteral("本地数据库操作的记录已意外被确认，操作失败！"));
    // A missing card number is no match; a missing amount counts as 0.
    if (cancel.text(QStringLiteral("CardNo")) != req.src.cardNo || cancel.isNull(QStringLiteral("CardNo")))
        return refused(QStringLiteral("请求撤消返回的卡号与当前操作不相同，操作失败！"));
    // The cancel row holds the price with its sign turned: a top-up of 200 must come back as -200.
    if (cancel.money(QStringLiteral("ACSellPrice")) != -req.src.sellPrice)
        return refused(QStringLiteral("请求撤消返回的") + req.mode + QStringLiteral("金额与当前操作不相同，操作失败！"));

    Cancellation c{db, req, req.issue ? IssueRecvType : TopUpRecvType, source.toInt(QStringLiteral("ID")),
                   cancel.toInt(QStringLiteral("ID")), source.text(QStringLiteral("CardType")), {}};
    ConfirmResult result;
    const int optType = req.issue ? OptIssueCancel : OptTopUpCancel;
    try {
        // Taken once, outside the transaction, so a repeated run stamps the same time.
        c.time = req.serverTime.isEmpty() ? serverNow(db) : req.serverTime;
        ConfirmResult done;
        done.outcome = ConfirmResult::Done;
        done.time = c.time;
        done.id = c.cancelId;
        done.idCardNo = cancel.text(QStringLiteral("IDCardNo"));
        done.cardNo = cancel.text(QStringLiteral("CardNo"));
        done.guid = req.eventGuid;
        // The service has answered before: the transaction itself is the
        // database's alone and may run again. After an unanswered commit
        // the cancel row is looked up as stamped.
        const ConfirmResult cancelled =
            RunMoneyTransaction<ConfirmResult>(db, ConfirmOperationName(optType), [&](CommitWatch<ConfirmResult>& watch) {
                db::Transaction tx(db);
                // The locks must come before the first write, or the order by ID would be lost.
                lockOperationRows(c);
                stampCancel(c);
                markSourceCancelled(c);
                dropPaymentLines(c);
                releaseMobileOrders(c);
                // The row to look up is the cancel row, not the source: its stamp shows whether
                // this transaction went through.
                watch.beforeCommit(done, stampedRow(db, c.cancelId));
                tx.commit();
                return done;
            });
        // Kept under the record it cancels: the card's own requests found in
        // before are no longer alike a later one.
        KeptCommits::done(ShareOperationRequest(OptTopUp, req.src.cardNo, {}));
        return cancelled;
    } catch (const Conflict& e) {
        result.message = e.text();
        return result;
    } catch (const CommitOutcomeUnknown& e) {
        return notKnown(db, ShareCancelRequest(optType, req.src.id, req.src.cardNo), req.caption, e);
    } catch (const db::DbError& e) {
        result.message = CashierReason(e);
        return result;
    }
}

// ---- Receipt -------------------------------------------------------------------

namespace {
// One target for the whole process, made on first use. SetReceiptTarget replaces it and
// PrintOperationReceipt works on a copy.
report::PrintTarget& receiptTarget()
{
    static report::PrintTarget target;
    return target;
}
} // namespace

QString ReceiptDescription(db::Database& db, qint64 optId, const QString& recvType)
{
    // Sums the lines by method and joins them, as in "收款说明：" followed by
    // name(amount)、name(amount). With no lines, just the heading is returned.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT SUM(Cy_Money) AS RecvMoney, SUM(Left_Money) AS Left_Money, PayMentCode "
                       "FROM Other_RecvList WHERE SourceID = ? AND RecvType = ? GROUP BY PayMentCode "
                       "ORDER BY PayMentCode"),
        {optId, recvType});
    QString text;
    for (const db::Row& r : rs) {
        if (!text.isEmpty()) text += QStringLiteral("、");
        text += GetPayMentName(r.text(QStringLiteral("PayMentCode"))) + QStringLiteral("(")
                + r.money(QStringLiteral("RecvMoney")).toString() + QStringLiteral(")");
    }
    return QStringLiteral("收款说明：") + text;
}

report::ReportData ReceiptData(db::Database& db, qint64 optId, const QString& recvType)
{
    // A missing record is thrown as ReportError, which PrintOperationReceipt turns into its
    // message box.
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT * FROM CardShare_Client_OptList WHERE ID = ?"), {optId});
    if (rs.isEmpty()) throw report::ReportError(QStringLiteral("没有找到该操作记录"));
    const db::Row& r = rs.first();
    report::ReportData d;
    // Any type other than the issue one is printed as a top-up.
    const bool issue = recvType == IssueRecvType;
    d.values = {
        {QStringLiteral("title"), issue ? QStringLiteral("远程贵宾卡发行") : QStringLiteral("远程贵宾卡充值")},
        {QStringLiteral("id"), QString::number(optId)},
        {QStringLiteral("workstation"), GetWorkStationName(static_cast<int>(r.toInt(QStringLiteral("TagWKID"))))},
        {QStringLiteral("cardno"), r.text(QStringLiteral("CardNo"))},
        {QStringLiteral("client"), r.text(QStringLiteral("ClientName"))},
        {QStringLiteral("template"), r.text(QStringLiteral("ACTemplateName"))},
        {QStringLiteral("money"), r.money(QStringLiteral("ACSellPrice")).toString()},
        {QStringLiteral("user"), r.text(QStringLiteral("UserCode"))},
        {QStringLiteral("time"), r.text(QStringLiteral("SourceRunTime")).left(19).replace(u'T', u' ')},
        {QStringLiteral("BG"), ReceiptDescription(db, optId, recvType)},
    };
    // Gains and balances go on a top-up receipt alone; an issue leaves these values out
    // altogether, including the "ledger" value set along with them.
    if (!issue) {
        d.values.insert(QStringLiteral("ledger"), QStringLiteral("1"));
        d.values.insert(QStringLiteral("gain"), r.money(QStringLiteral("GainMoney")).toString());
        d.values.insert(QStringLiteral("giftgain"), r.money(QStringLiteral("GainGiftMoney")).toString());
        d.values.insert(QStringLiteral("pointsgain"), r.money(QStringLiteral("GainJiFen")).toString());
        d.values.insert(QStringLiteral("balance"), r.money(QStringLiteral("Cu_CardMoney")).toString());
        d.values.insert(QStringLiteral("giftbalance"), r.money(QStringLiteral("Cu_GiftMoney")).toString());
        d.values.insert(QStringLiteral("points"), r.money(QStringLiteral("Cu_JiFen")).toString());
    }
    return d;
}

// Returns the former target so the caller can put it back afterwards.
report::PrintTarget SetReceiptTarget(const report::PrintTarget& target)
{
    report::PrintTarget old = receiptTarget();
    receiptTarget() = target;
    return old;
}

// Printing reads the stored record and changes nothing in it, so a failed print leaves the
// operation as it was and can be tried again. Failures of the report or the database are shown to
// the cashier and give false.
bool PrintOperationReceipt(db::Database& db, const QString& recvType, qint64 optId, const QString& caption)
{
    QString reason;
    try {
        // A copy, so that a caption filled in as the title doesn't stay in the shared target for
        // the next receipt.
        report::PrintTarget target = receiptTarget();
        if (target.title.isEmpty()) target.title = caption;
        report::printTemplate(ReceiptFile, ReceiptData(db, optId, recvType), target);
        return true;
    } catch (const report::ReportError& e) {
        reason = e.reason();
    } catch (const db::DbError& e) {
        reason = CashierReason(e);
    }
    box::MsgBox(report::ReportPrintFailedText + u'\n' + reason, box::vbCritical | box::vbOKOnly, caption);
    return false;
}

} // namespace cardshare
