/*
 * Ties a card to a hand tag before checkout by writing a Card_Read_Ago row, and voids such a row
 * as long as no bill uses it. PreAuthorise leads the way through: it settles an earlier attempt of
 * unknown outcome, checks the card, looks up the tag, asks the cashier and only then calls
 * WritePreAuth. The steps show their own messages, so callers need only the result. KeptCommits
 * holds attempts whose commit answer was lost; a finished pre-authorisation and a successful void
 * both report to it.
 */
#include "cardservice/CardPreAuth.h"

#include "cards/CardCommits.h"
#include "core/Failures.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDate>
#include <optional>

namespace cardservice {

namespace {

const QString Hint = QStringLiteral("提示");

// The card states refuse in one exclamation box titled "提示".
QString refuse(const QString& message)
{
    // Giving back empty text lets a check refuse in a single return, and PreAuthorise takes empty
    // text as the sign to stop.
    box::MsgBox(message, box::vbExclamation, Hint);
    return {};
}

QDate dateOf(const QString& moment)
{
    // Any time part is cut off. Empty text gives an invalid date, which CheckPreAuthCard takes as
    // a card without an end.
    return QDate::fromString(moment.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

bool ask(const QString& question, int defaultButton)
{
    return box::MsgBox(question, box::vbYesNo | box::vbQuestion | defaultButton, PreAuthCaption) == box::vbYes;
}

// The tag as stored in HandKeys (the comparison ignores letter case), or
// nothing when it is unknown.
std::optional<QString> storedHandCode(db::Database& db, const QString& handCode)
{
    const db::RecordSet rows =
        db.query(QStringLiteral("SELECT HandCode FROM HandKeys WHERE HandCode = ?"), {handCode});
    if (rows.isEmpty()) return std::nullopt;
    return rows.first().text(QStringLiteral("HandCode"));
}

bool handCodeIsOut(db::Database& db, const QString& handCode)
{
    // A row with no BackTime is a tag handed out and not yet returned; one such row is enough.
    return !db.query(QStringLiteral("SELECT HandCode FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode = ? LIMIT 1"),
                     {handCode})
                .isEmpty();
}

} // namespace

// Returns the card's chip number when it may be used, and empty text after a refusal or a closed
// password box. Lost, paused, expired and unregistered cards are turned away before the password,
// so nobody types one for a card in those states.
QString CheckPreAuthCard(db::Database& db, const QString& cardNo, const AskPassWord& askPassWord, const QString& caption)
{
    if (cardNo.trimmed().isEmpty()) return refuse(QStringLiteral("请选择贵宾卡号！"));
    if (cardNo.contains(u'"') || cardNo.contains(u'\'')) return refuse(QStringLiteral("贵宾卡号非法！"));
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT IDCardNo, LostDate, PauseTime, EndDay, ReplDay, PassWord FROM Cards WHERE CardNo = ?"),
        {cardNo});
    if (rows.isEmpty()) return refuse(QStringLiteral("贵宾卡号非法！"));
    const db::Row& card = rows.first();
    // The checkout refuses a lost card anyway: binding one would only fail
    // later at the till.
    if (!card.text(QStringLiteral("LostDate")).trimmed().isEmpty())
        return refuse(cardNo + QStringLiteral(" 已挂失，不可以再使用"));
    if (!card.isNull(QStringLiteral("PauseTime"))) return refuse(cardNo + QStringLiteral(" 已暂停使用，不可以再使用"));
    // Valid on its last day itself.
    const QDate end = dateOf(card.text(QStringLiteral("EndDay")));
    if (end.isValid() && wsclock::now().date() > end)
        return refuse(cardNo + QStringLiteral(" 卡有效使用期已过，不可以再使用！"));
    if (card.isNull(QStringLiteral("ReplDay"))) return refuse(cardNo + QStringLiteral(" 卡并未登记，不可以使用！"));

    const QString passWord = card.text(QStringLiteral("PassWord"));
    // A card without a password skips this step altogether.
    if (!passWord.isEmpty()) {
        bool passed = false;
        // Three tries: wrong, wrong, right still passes. An empty entry, or no askPassWord at all,
        // ends the check at once without a message. A third wrong entry shows the wrong-password
        // box and then the one about too many tries.
        for (int attempt = 0; attempt < 3 && !passed; ++attempt) {
            const QString typed = askPassWord ? askPassWord(QStringLiteral("请输入密码:")) : QString();
            if (typed.isEmpty()) return {};
            if (typed == passWord) {
                passed = true;
                break;
            }
            box::MsgBox(QStringLiteral("密码错，请重新输入"), box::vbCritical, caption);
        }
        if (!passed) {
            box::MsgBox(QStringLiteral("输入错误已超过三次!"), box::vbInformation, caption);
            return {};
        }
    }
    // Without a chip number the checkout could never read the card back:
    // say so rather than end without a word.
    const QString chip = card.text(QStringLiteral("IDCardNo"));
    if (chip.trimmed().isEmpty()) return refuse(PreAuthNoChipText);
    return chip;
}

qint64 WritePreAuth(db::Database& db, const QString& cardNo, const QString& idCardNo, const QString& handCode,
                    const QString& userCode)
{
    // In a transaction of its own, so that a commit whose answer was lost is
    // looked up by the row's ID rather than told as one to try again.
    return RunMoneyTransaction<qint64>(db, PreAuthOperation, [&](CommitWatch<qint64>& watch) {
        db::Transaction tx(db);
        // ModiTime is the database server's time, so rows from different workstations share one
        // clock.
        db.exec(QStringLiteral("INSERT INTO Card_Read_Ago (CardNo, IDCardNo, HandCode, HouseCode, UserCode, ModiTime) "
                               "VALUES (?, ?, ?, '', ?, GETDATE())"),
                {cardNo, idCardNo, handCode, userCode});
        const qint64 id = db.lastInsertId();
        // Must stand between the insert and the commit: the ID exists only after the insert, and
        // if the commit's answer is lost, looking for this row shows whether it went through.
        watch.beforeCommit(id, CommitMark::row(QStringLiteral("Card_Read_Ago"), QStringLiteral("ID"), id));
        tx.commit();
        return id;
    });
}

PreAuthResult PreAuthorise(db::Database& db, const QString& cardNo, const QString& handCode, const QString& userCode,
                           const AskPassWord& askPassWord)
{
    PreAuthResult result;
    // A pre-authorisation of this card told as not known is settled first.
    const CommitParticulars request = PreAuthRequest(cardNo, handCode);
    // Comes before any check or question, because repeating an attempt still in doubt could tie
    // the card twice. On false the result goes back as constructed.
    if (!KeptCommits::mayRun(db, request, PreAuthCaption)) return result;
    try {
        const QString chip = CheckPreAuthCard(db, cardNo, askPassWord);
        // CheckPreAuthCard has already shown its message, or the cashier closed the password box,
        // so nothing more is said.
        if (chip.isEmpty()) return result;
        if (handCode.isEmpty()) {
            box::MsgBox(QStringLiteral("手牌不能为空"), box::vbInformation, PreAuthCaption);
            return result;
        }
        const std::optional<QString> stored = storedHandCode(db, handCode);
        if (!stored) {
            box::MsgBox(QStringLiteral("该手牌号不存在，请重输。"), box::vbInformation, PreAuthCaption);
            result.outcome = PreAuthResult::UnknownTag;
            return result;
        }
        // From here on the stored spelling is used for the hand-out check, the question and the
        // new row, so all of them agree with HandKeys.
        result.handCode = *stored;
        // A tag with no open hand-out is not refused outright; the cashier may go on, and only a
        // No ends with TagNotOut.
        if (!handCodeIsOut(db, *stored) &&
            !ask(QStringLiteral("该手牌没有发放记录，是否继续？"), box::vbDefaultButton1)) {
            result.outcome = PreAuthResult::TagNotOut;
            return result;
        }
        // No is the default button here, unlike in the question before, so pressing Enter out of
        // habit does not tie the card.
        if (!ask(QStringLiteral("是否确认贵宾卡:") + cardNo + QStringLiteral(" 预授权至手牌:") + *stored +
                     QStringLiteral(" ?"),
                 box::vbDefaultButton2))
            return result;
        result.id = WritePreAuth(db, cardNo, chip, *stored, userCode);
    } catch (const CommitOutcomeUnknown& e) {
        // An unknown outcome is not a failure, since the row may be there. The attempt is kept
        // under this request, and mayRun settles it before the next try.
        KeptCommits::keepAndTell(db, request, e, PreAuthCaption);
        result.outcome = PreAuthResult::Unknown;
        return result;
    } catch (const std::exception& e) {
        // Errors from the card check and the tag lookups end here too, not only a failed insert.
        result.outcome = PreAuthResult::Failed;
        box::MsgBox(box::withReason(QStringLiteral("预授权不成功，"), CashierReason(e)), box::vbCritical,
                    PreAuthCaption);
        return result;
    }
    result.outcome = PreAuthResult::Done;
    // Clears what was kept for this request, so that a later pre-authorisation is not held up as a
    // repeat of this one.
    KeptCommits::done(request);
    box::MsgBox(PreAuthDoneText, box::vbInformation, PreAuthCaption);
    return result;
}

// True only when exactly one row changed. An unknown ID, a row already on a bill and a row voided
// earlier all change none and give false. A null BillID counts as no bill.
bool VoidPreAuth(db::Database& db, qint64 id, const QString& userCode)
{
    // One conditional update: a bill settled meanwhile on another
    // workstation keeps its pre-authorisation.
    return db.exec(QStringLiteral("UPDATE Card_Read_Ago SET CancelUser = ?, CancelTime = GETDATE() "
                                  "WHERE ID = ? AND COALESCE(BillID, 0) = 0 AND CancelTime IS NULL"),
                   {userCode, id}) == 1;
}

bool VoidPreAuthorisation(db::Database& db, const QString& id, const QString& userCode, const QString& caption)
{
    if (id.trimmed().isEmpty()) return false;
    if (box::MsgBox(QStringLiteral("是否要作废该结帐预授权记录?"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton1,
                    caption) != box::vbYes)
        return false;
    try {
        // No row changed is an ordinary result, not an error: the cashier is told the record
        // changed meanwhile, and the kept attempts stay as they are.
        if (!VoidPreAuth(db, id.trimmed().toLongLong(), userCode)) {
            box::MsgBox(PreAuthVoidedMeanwhileText, box::vbInformation, caption);
        } else {
            // Voided: a pre-authorisation of the card found in before is no
            // longer alike a later one.
            const QString card =
                db.scalar(QStringLiteral("SELECT CardNo FROM Card_Read_Ago WHERE ID = ?"), {id.trimmed().toLongLong()})
                    .toString();
            KeptCommits::done(PreAuthRequest(card, {}));
        }
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("作废不成功，"), CashierReason(e)), box::vbCritical,
                    caption);
    }
    // True means the cashier confirmed and the void was tried, even if it changed nothing or
    // failed with a message. False is left for an empty ID or a No.
    return true;
}

} // namespace cardservice
