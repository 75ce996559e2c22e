/*
 * Issues a prepared card and records its sale. LookUpIssueCard supplies what the window shows;
 * CommitIssue then runs CheckIssue, whose IssuePlan carries the checked payment and the server
 * time into WriteIssue. Card row, arrears, sale record and payment lines therefore share one time
 * and one transaction. The card's state is tested at the look-up, in the checks and once more in
 * the UPDATE, since another workstation may take the card in between. Failures inside the
 * transaction travel as exceptions to CommitIssue, which turns them into messages.
 */
#include "cardservice/CardIssue.h"

#include "cards/CardCommits.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReceipt.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

namespace cardservice {

namespace {

const QString NoCardText = QStringLiteral("此卡不存在");

void say(const QString& text, int icon = box::vbInformation)
{
    box::MsgBox(text, icon | box::vbOKOnly, IssueCaption);
}

bool ask(const QString& question)
{
    return box::MsgBox(question, box::vbQuestion | box::vbYesNo, IssueCaption) == box::vbYes;
}

// A Null or empty column counts as no value (ReplDay is text, LostDate a
// moment).
bool lostOrIssued(const db::Row& card)
{
    return !card.text(QStringLiteral("LostDate")).trimmed().isEmpty()
        || !card.text(QStringLiteral("ReplDay")).trimmed().isEmpty();
}

// Keeps the date of a "yyyy-mm-dd hh:mm:ss" text: "2024-01-31 10:15:00" gives "2024-01-31".
QString dayOf(const QString& moment) { return moment.left(10); }

// Text as the empty text, never Null (a QString without data binds as Null).
QVariant textOf(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

QVariant trimmedOf(const IssueForm& f, HolderField field) { return textOf(f.holder[field].trimmed()); }

// Index 1 is stored as 0 and 2 as 1; anything else, such as an empty selection, is stored as Null.
QVariant sexOf(int index)
{
    if (index == 1) return 0;
    if (index == 2) return 1;
    return QVariant();
}

// The card row: the holder, the issue day and, for a card type that sets
// the validity at issue, its start and end. Only while the card is still
// unissued and not lost: another workstation may have issued it since it
// was read.
void writeCard(db::Database& db, const IssueForm& f, const QString& time)
{
    // Yields a value only when the card's type sets the validity at issue and has a month count
    // above zero; Null counts as 0 in both. Otherwise StartDay and EndDay keep what the prepared
    // card holds.
    const QVariant months = db.scalar(QStringLiteral("SELECT t.ValiMonth FROM Cards c JOIN CardTypes t ON t.CardType = c.CardType "
                                                     "WHERE c.CardNo = ? AND COALESCE(t.AutoSetValidity, 0) <> 0 "
                                                     "AND COALESCE(t.ValiMonth, 0) > 0"),
                                      {f.cardNo});
    QString validity;
    QVariantList params;
    if (!months.isNull()) {
        // Counted from the operation's server time, not the workstation's clock. Issued on
        // 2024-03-15 with 12 months, the card runs from 2024-03-15 to 2025-03-15.
        const QDate day = QDate::fromString(dayOf(time), Qt::ISODate);
        // A day the target month lacks becomes its last (Jan 31 + 1 month: Feb 28/29).
        const QDate end = day.addMonths(months.toInt());
        // This fragment stands before the fixed columns in the UPDATE, so its two values must be
        // added to `params` first.
        validity = QStringLiteral("StartDay = ?, EndDay = ?, ");
        params << day.toString(Qt::ISODate) + QStringLiteral(" 00:00:00")
               << end.toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
    }
    // The order must follow the placeholders below. The name is bound twice, for ClientName and
    // ReplName, and the day put into ReplDay is what marks the card as issued from now on.
    params << trimmedOf(f, Name) << trimmedOf(f, Name) << dayOf(time) << trimmedOf(f, Phone) << trimmedOf(f, Address)
           << (f.hasBirthday && f.birthday.isValid() ? QVariant(f.birthday.toString(Qt::ISODate) + QStringLiteral(" 00:00:00"))
                                                     : QVariant())
           << sexOf(f.sexIndex) << trimmedOf(f, Profession) << trimmedOf(f, IdNo) << trimmedOf(f, EMail)
           << trimmedOf(f, PostCode) << trimmedOf(f, PassWord) << trimmedOf(f, Remark) << f.cardNo;
    const int n = db.exec(QStringLiteral("UPDATE Cards SET ") + validity
                              + QStringLiteral("ClientName = ?, ReplName = ?, ReplDay = ?, Tele = ?, Addr = ?, Birthday = ?, "
                                               "ClientSex = ?, ClientProfession = ?, ClientIDNo = ?, ClientEMail = ?, "
                                               "ClientPostCode = ?, PassWord = ?, Explain = ? "
                                               "WHERE CardNo = ? AND (ReplDay IS NULL OR ReplDay = '') AND LostDate IS NULL"),
                          params);
    // No row matched, so the card was lost, issued or removed since the checks. Throwing here
    // leaves writeIssueOnce before its commit.
    if (n != 1) throw IssueConflict(CardLostOrIssuedText);
}

} // namespace

// With the default `a` the panel has no checkData callback. writeIssueOnce builds it that way,
// because the split was already checked in CheckIssue.
PayPanelState IssuePanelState(const IssueForm& f, const IssueAsk& a)
{
    PayPanelState p;
    p.mode = PayPanelMode::Issue;
    p.caption = IssueCaption;
    p.cashier = f.userCode;
    p.computerName = f.computerName;
    p.received = f.received;
    p.arrears = f.arrears;
    p.severalMethods = f.split;
    p.multiPayTotal = f.multiPayTotal;
    p.checkData = a.checkSplitData;
    p.payMentCode = f.payMentCode;
    p.saleUserIndex = f.saleUserIndex;
    p.saleUserText = f.saleUserText;
    p.saleUserTechnician = f.saleTechnician;
    p.saleUserCodes = f.saleUserCodes;
    return p;
}

IssueCardInfo LookUpIssueCard(db::Database& db, const QString& cardNo)
{
    IssueCardInfo info;
    const db::RecordSet cards = db.query(QStringLiteral("SELECT CardType, RemainNum, StartDay, EndDay, ReplDay, LostDate "
                                                        "FROM Cards WHERE CardNo = ?"),
                                         {cardNo});
    if (cards.isEmpty()) {
        info.refusal = NoCardText;
        return info;
    }
    const db::Row& c = cards.first();
    if (lostOrIssued(c)) {
        info.refusal = CardLostOrIssuedText;
        return info;
    }
    info.faceValue = c.money(QStringLiteral("RemainNum")).toString();
    info.validity = c.text(QStringLiteral("StartDay")).left(10) + QStringLiteral(" 至 ") + c.text(QStringLiteral("EndDay")).left(10);
    // A type that is not on file is no refusal: the name and price text stay empty and the price
    // keeps its initial value.
    const db::RecordSet types = db.query(QStringLiteral("SELECT CardName, Sell_Price FROM CardTypes WHERE CardType = ?"),
                                         {c.value(QStringLiteral("CardType"))});
    if (!types.isEmpty()) {
        info.typeName = types.first().text(QStringLiteral("CardName"));
        info.price = types.first().money(QStringLiteral("Sell_Price"));
        info.priceText = info.price.toString();
    }
    return info;
}

// The order decides what the cashier sees first: name, card state and password come before the
// question, the amounts and the payment checks after it. Supervisors are asked last, so nobody is
// called over for an issue that would be refused anyway.
std::optional<IssuePlan> CheckIssue(db::Database& db, const IssueForm& f, const IssueAsk& a)
{
    if (f.holder[Name].trimmed().isEmpty()) {
        say(QStringLiteral("客户名称不能为空"));
        return std::nullopt;
    }
    // Read again, because the window may have stood open since the look-up.
    const db::RecordSet cards = db.query(QStringLiteral("SELECT ReplDay, LostDate FROM Cards WHERE CardNo = ?"), {f.cardNo});
    if (cards.isEmpty()) {
        say(QStringLiteral("该卡号不存在"));
        return std::nullopt;
    }
    if (lostOrIssued(cards.first())) {
        say(CardLostOrIssuedText);
        return std::nullopt;
    }
    // The password is compulsory only when the setting reads exactly "是"; the default is "否".
    if (GetSystemSetup(db, SetupMain, QStringLiteral("发行贵宾卡时是否必须要设置密码"), QStringLiteral("否")) == QStringLiteral("是")
        && f.holder[PassWord].isEmpty()) {
        say(QStringLiteral("发行贵宾卡时必须要设置密码"));
        return std::nullopt;
    }
    if (!ask(QStringLiteral("是否确认要发行当前卡？"))) return std::nullopt;
    if (f.received.isNegative()) {
        say(QStringLiteral("实收不可以小于零!"));
        return std::nullopt;
    }
    if (f.received > f.price) {
        say(QStringLiteral("实收金额不可以大于售价"));
        return std::nullopt;
    }
    // At a price of 100, 60 received and 40 in arrears pass, while 60 and 30 are refused. With the
    // two tests above this also keeps the arrears between zero and the price, so they need no
    // range check of their own.
    if (f.received + f.arrears != f.price) {
        say(QStringLiteral("实收加上欠收不等于售价"));
        return std::nullopt;
    }
    const PayPanelState panel = IssuePanelState(f, a);
    const PayDialogs dialogs{a.affirm, a.startReadCard};
    IssuePlan plan;
    // Each step runs only when the one before it agreed, so a refusal stops the later dialogs from
    // opening. `plan.checked` is handed to CheckSaleUser first and then to AuthorisePayMethods.
    if (!CheckSeveralMethods(panel) || !ConfirmCollection(panel) || !CheckSaleUser(panel, plan.checked)
        || !AuthoriseOperation(db, panel, dialogs) || !AuthorisePayMethods(db, panel, dialogs, plan.checked))
        return std::nullopt;
    if (a.processEvents) a.processEvents();
    // Taken after the last dialog, so the recorded time does not include the wait for a
    // supervisor.
    plan.time = GetServerTime();
    return plan;
}

// Does the work of one transaction. WriteIssue runs it through RunMoneyTransaction, which supplies
// the `watch` used just before the commit.
static IssuedCard writeIssueOnce(db::Database& db, const IssueForm& f, const IssuePlan& plan,
                                 CommitWatch<IssuedCard>& watch)
{
    IssuedCard out;
    out.time = plan.time;
    db::Transaction tx(db);
    // Goes first, so that a card taken meanwhile throws before any arrears or sale record is
    // inserted.
    writeCard(db, f, plan.time);

    QString remark;
    // Without arrears there is no Card_AC_QianKuan row and the sale's remark stays empty.
    if (f.arrears > Money()) {
        db.exec(QStringLiteral("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, UserCode) "
                               "VALUES (?, ?, ?, ?, ?, ?)"),
                {f.cardNo, OptIssue, f.price.toDb(), f.arrears.toDb(), plan.time, f.userCode});
        remark = QStringLiteral("欠收") + f.arrears.toString() + QStringLiteral("元");
    }

    // Item_Money is the money received, not the price. For a price of 100 with 60 received, this
    // row holds 60, while the arrears row holds 100 as OptMoney and 40 as QianKuanMoney.
    db.exec(QStringLiteral("INSERT INTO Card_ACList (CardNo, CardType, OptType, Item_Money, PayMentCode, SaleUser, UserCode, "
                           "ModiTime, Remark) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {f.cardNo, textOf(f.cardTypeName), OptIssue, f.received.toDb(), textOf(f.payMentCode), textOf(plan.checked.saleUser), f.userCode,
             plan.time, textOf(remark)});
    // Must be read straight after this INSERT; a later insert, such as a payment line, would
    // replace the value.
    out.recordId = db.lastInsertId();

    // Payment lines only for money received now; they and the receipt are
    // keyed to the record just inserted.
    if (f.received > Money())
        out.payMentList = WritePaymentLines(db, out.recordId, RecvIssue, plan.time, IssuePanelState(f), plan.checked);
    out.receiptText = IssueReceiptText(out.payMentList, f.arrears);
    // Asked for before the commit, so the print request is undone together with an issue that
    // fails.
    if (f.printCardFace) RequestCardFacePrint(db, f.pcName);
    // Must stand between the last change to `out` and the commit. It notes the finished result and
    // the row that proves the commit, so an issue whose answer was lost can still be found by its
    // record ID.
    watch.beforeCommit(out, CommitMark::row(QStringLiteral("Card_ACList"), QStringLiteral("ID"), out.recordId));
    tx.commit();
    return out;
}

IssuedCard WriteIssue(db::Database& db, const IssueForm& f, const IssuePlan& plan)
{
    return RunMoneyTransaction<IssuedCard>(db, IssueOperation,
                                           [&](CommitWatch<IssuedCard>& w) { return writeIssueOnce(db, f, plan, w); });
}

CommitParticulars IssueRequest(const IssueForm& form)
{
    return {IssueKind, IssueOperation, form.cardNo, QStringLiteral("卡号 ") + form.cardNo, form.price, {}};
}

// The parameter `ask` hides the ask() helper above within this function.
std::optional<IssuedCard> CommitIssue(db::Database& db, const IssueForm& form, const IssueAsk& ask)
{
    // An issue of this card told as not known is settled first: the form
    // stays filled after it, and a second press must not issue twice.
    const CommitParticulars request = IssueRequest(form);
    if (!KeptCommits::mayRun(db, request, IssueCaption)) return std::nullopt;
    const std::optional<IssuePlan> plan = CheckIssue(db, form, ask);
    if (!plan) return std::nullopt;
    const QString failed = QStringLiteral("发行不成功，");
    // Only the transaction is covered: a database error from mayRun or CheckIssue above goes on to
    // the caller.
    try {
        IssuedCard issued = WriteIssue(db, form, *plan);
        // Reached only when the issue is known to be committed.
        KeptCommits::done(request);
        return issued;
    } catch (const CommitOutcomeUnknown& e) {
        // Stays empty when no result was noted before the commit. The ID is kept as text because a
        // JSON number is a double and cannot hold every 64-bit integer exactly.
        QJsonObject slip;
        if (const IssuedCard* noted = e.noted<IssuedCard>())
            slip = {{QStringLiteral("recordId"), QString::number(noted->recordId)},
                    {QStringLiteral("receiptText"), noted->receiptText}};
        KeptCommits::keepAndTell(db, request, e, IssueCaption, slip);
    } catch (const IssueConflict& e) {
        // Shown alone, without the "发行不成功" lead-in and with the information icon: the card was
        // taken elsewhere, nothing broke down.
        say(e.reason());
    } catch (const PaymentLinesError& e) {
        say(box::withReason(failed, e.reason()), box::vbCritical);
    } catch (const db::DbError& e) {
        say(box::withReason(failed, CashierReason(e)), box::vbCritical);
    } catch (const std::exception& e) {
        // Must remain the last handler. IssueConflict also derives from std::exception, and the
        // first matching handler wins, so placing this one earlier would swallow its special
        // message.
        say(box::withReason(failed, CashierReason(e)), box::vbCritical);
    }
    // Each handler above has already told the cashier, so the caller need not show a message of
    // its own.
    return std::nullopt;
}

} // namespace cardservice
