/*
 * Builds a cashier's working bill for one group booking and passes it to the payment window. Lines
 * enter OrderTemp either tag by tag at the guest price (TakeTag) or as a set of tags at the guide
 * price (GroupPay, TakeGuideTags); bill_ and total_ are a copy that LoadOrderTemp must refresh
 * after each change. CurBookingNo and GuideMode keep one bill to one booking and one price column.
 * A commit whose outcome is unknown is recorded in KeptCommits and settled before the same take
 * may run again. Pay hands over the order IDs, booking and mode through shared variables and
 * reloads the bill afterwards.
 */
#include "groups/GroupCheckout.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/HandTags.h"
#include "core/LoginState.h"
#include "core/OrderImport.h"
#include "core/ServerTime.h"
#include "groups/SendPayMoney.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/WorkingBill.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <algorithm>

// Shared with the tag selection window: GroupPay empties it before opening that window and takes
// whatever it holds afterwards.
QStringList groups::GroupHandCodes;

namespace groups {

namespace {

// Begins with the bare column name so that a query can put a table alias in front, as takeTag does
// with "g.". A booking for 10:00 today matches from 10:00 yesterday to 10:00 tomorrow, by the
// database clock.
const QString kWithinADay =
    QStringLiteral("BookingDate BETWEEN DATEADD('hour', -24, GETDATE()) AND DATEADD('hour', 24, GETDATE())");

// "mm月dd日 hh点mm分" of a stored "yyyy-mm-dd hh:mm:ss".
QString bookingTime(const QString& t)
{
    // Works by fixed positions: "yyyy-03-09 14:30:00" gives "03月09日 14点30分". Text under 16
    // characters has no full minute part and is returned as it is.
    if (t.size() < 16) return t;
    return t.mid(5, 2) + QStringLiteral("月") + t.mid(8, 2) + QStringLiteral("日 ") + t.mid(11, 2) + QStringLiteral("点")
         + t.mid(14, 2) + QStringLiteral("分");
}

int compareCi(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive); }

} // namespace

namespace {
// The checkout whose window is open: a take of it found in later reads its
// working bill again.
GroupCheckout* shownCheckout = nullptr;
} // namespace

GroupCheckout::GroupCheckout(db::Database& db) : db_(db)
{
    // The handler registered below goes through this pointer instead of capturing this, because it
    // stays registered after the object is destroyed.
    shownCheckout = this;
    KeptCommits::Handling reread;
    reread.afterIn = [](db::Database&, const KeptCommit&) {
        if (shownCheckout) shownCheckout->foundIn();
    };
    KeptCommits::handle(GuideTagsKind, reread);
    KeptCommits::handle(GuestTagKind, reread);
}

GroupCheckout::~GroupCheckout()
{
    // Cleared only if it still points here: a checkout constructed later may have taken the
    // pointer over already.
    if (shownCheckout == this) shownCheckout = nullptr;
}

// Names a guide take by its booking, trimmed and in upper case so that spelling variants give the
// same request. cancelLine and CancelAll build it with an empty tag list, so there only the last
// text differs from the request of the take.
CommitParticulars GroupCheckout::GuideTagsRequest(const QString& bookingNo, const QStringList& tags)
{
    QStringList padded;
    for (const QString& t : tags) padded << PaddedHandCode(t).toUpper();
    const QString booking = bookingNo.trimmed().toUpper();
    return {GuideTagsKind, GuideTagsOperation, booking, QStringLiteral("预约编号 ") + booking, std::nullopt,
            QStringLiteral("手牌 ") + padded.join(u',')};
}

// TakeTag passes the tag as typed and the cancel paths pass it as stored; padding and upper case
// bring both to one form, so that done finds the request the take was kept under.
CommitParticulars GroupCheckout::GuestTagRequest(const QString& tag)
{
    const QString padded = PaddedHandCode(tag).toUpper();
    return {GuestTagKind, SendPayOperation, padded, QStringLiteral("手牌 ") + padded, std::nullopt, {}};
}

void GroupCheckout::keepUnknown(const CommitParticulars& request, const CommitOutcomeUnknown& e)
{
    KeptCommits::keepAndTell(db_, request, e, Caption);
}

void GroupCheckout::foundIn()
{
    reloadAfterError();
    if (billChanged) billChanged();
}

void GroupCheckout::tellError(const QString& what, const std::exception& e)
{
    // Neither done nor undone: its own words, not the failure's.
    if (const auto* unknown = dynamic_cast<const CommitOutcomeUnknown*>(&e)) {
        box::MsgBox(unknown->text(), box::vbExclamation, Caption);
        return;
    }
    box::MsgBox(box::withReason(what, CashierReason(e)), box::vbCritical, Caption);
}

void GroupCheckout::Load()
{
    SelBookingNo.clear();
    GuideMode = false;
    LoadOrderTemp();
    SetTreeView();
}

// Replaces total_ and bill_ with this cashier's lines. The query comes first, so if it throws both
// keep their former values.
void GroupCheckout::LoadOrderTemp()
{
    const db::RecordSet rows =
        db_.query(QStringLiteral("SELECT * FROM OrderTemp WHERE UserCode = ? ORDER BY OrderID"), {CurUserCode});
    total_ = Money();
    for (const db::Row& r : rows) total_ += r.money(QStringLiteral("RecvMoney"));
    // The grid's order: tag, technician, item, room.
    QVector<db::Row> sorted(rows.begin(), rows.end());
    // Compares case-insensitively, column by column, until one differs: tag a01 with technician E2
    // sorts after tag A01 with technician E1. The sort is stable, so lines equal in all four
    // columns stay in OrderID order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const db::Row& a, const db::Row& b) {
        for (const char* c : {"HandCode", "EmpCode", "PriceID", "HouseCode"}) {
            const QString col = QString::fromLatin1(c);
            if (int d = compareCi(a.text(col), b.text(col))) return d < 0;
        }
        return false;
    });
    bill_ = db::RecordSet(rows.columns(), sorted);
}

void GroupCheckout::SetTreeView()
{
    bookings_.clear();
    try {
        const db::RecordSet rs = db_.query(
            QStringLiteral("SELECT BookingNo, GroupName, GuideName, Booking_GuestNum FROM Group_Booking WHERE ")
            + kWithinADay + QStringLiteral(" ORDER BY BookingDate DESC, BookingNo"));
        for (const db::Row& r : rs) {
            QString text = r.text(QStringLiteral("BookingNo")) + QStringLiteral(" -> ") + r.text(QStringLiteral("GroupName"));
            const QString guide = r.text(QStringLiteral("GuideName"));
            if (!guide.isEmpty()) text += u'(' + guide + u')';
            // A line reads like "B12 -> Name(Guide) 人数:20"; the brackets are left out without a
            // guide, and a NULL head count shows as 0.
            text += QStringLiteral(" 人数:")
                  + (r.isNull(QStringLiteral("Booking_GuestNum")) ? QStringLiteral("0")
                                                                  : r.text(QStringLiteral("Booking_GuestNum")));
            bookings_ << Booking{r.text(QStringLiteral("BookingNo")), text};
        }
    } catch (const std::exception& e) {
        // The list is a convenience: without it, tags can still be typed.
        bookings_.clear();
        WriteErrorLog(QStringLiteral("团体结帐：预约团体列表未能读出：") + QString::fromUtf8(e.what()));
    }
}

void GroupCheckout::ClickHeader()
{
    SelBookingNo.clear();
    groupPayEnabled = false;
}

void GroupCheckout::ClickBooking(const QString& bookingNo)
{
    // With lines on the bill the key is left as it is, but the booking is still selected; GroupPay
    // compares it with CurBookingNo and refuses a different one.
    if (bill_.isEmpty()) groupPayEnabled = true;
    SelBookingNo = bookingNo;
}

// Turns typed text into a command: + pays, * asks to close, - takes all lines out, and other text
// is a tag. The result tells which command ran, not whether it succeeded; for Close nothing is
// done here and the caller has to act.
GroupCheckout::Entry GroupCheckout::Query(const QString& typed)
{
    if (typed.isEmpty()) return Entry::Nothing;
    if (typed.contains(u'\'')) {
        box::MsgBox(QStringLiteral("输入出错，不可以包括逗号"), box::vbCritical, Caption);
        return Entry::Refused;
    }
    if (typed == QLatin1String("+")) {
        Pay();
        return Entry::Paid;
    }
    if (typed == QLatin1String("*")) return Entry::Close;
    if (typed == QLatin1String("-")) {
        CancelAll();
        return Entry::TakenOut;
    }
    TakeTag(typed);
    return Entry::Tag;
}

bool GroupCheckout::CanClose()
{
    // Lines left in OrderTemp stay held for this cashier, so closing waits until the bill is
    // empty.
    if (bill_.isEmpty()) return true;
    box::MsgBox(QStringLiteral("要退出此窗口，应先把已选择的结帐单全部取消！"), box::vbInformation, Caption);
    return false;
}

bool GroupCheckout::billHasTagExactly(const QString& tag) const
{
    for (const db::Row& r : bill_)
        if (r.text(QStringLiteral("HandCode")) == tag) return true;
    return false;
}

void GroupCheckout::reloadAfterError()
{
    // Runs from catch blocks, so a second failure is only logged; thrown on, it would escape the
    // handler that is dealing with the first one.
    try {
        LoadOrderTemp();
        updateGroupPayKey();
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("团体结帐：出错后重读已选单时又出错：") + QString::fromUtf8(e.what()));
    }
}

// Wraps takeTag with the bookkeeping for unknown commits. The request is marked done only when
// lines were taken; a refusal returns false and leaves the record alone. CommitOutcomeUnknown is
// caught ahead of std::exception so that it is kept, not reported as a failure.
void GroupCheckout::TakeTag(const QString& typed)
{
    // A take of this tag told as not known is settled first.
    const CommitParticulars request = GuestTagRequest(typed);
    try {
        if (!KeptCommits::mayRun(db_, request, Caption)) return;
        if (takeTag(typed)) KeptCommits::done(request);
    } catch (const CommitOutcomeUnknown& e) {
        keepUnknown(request, e);
        reloadAfterError();
    } catch (const std::exception& e) {
        tellError(QStringLiteral("选择手牌 ") + typed + QStringLiteral(" 的单时出错，"), e);
        reloadAfterError();
    }
}

// Checks that the tag fits the bill, takes its lines, prices them and reloads. Returns whether
// SendPayMoney took any lines; imported orders do not count towards it.
bool GroupCheckout::takeTag(const QString& tag)
{
    if (!bill_.isEmpty() && GuideMode) {
        box::MsgBox(QStringLiteral("使用领队价结帐时，不可以同时使用客从价结帐！"), box::vbInformation, Caption);
        return false;
    }
    GuideMode = false;

    // A tag can belong to several bookings within the time window; the one with the highest
    // booking number is used.
    const db::RecordSet found = db_.query(
        QStringLiteral("SELECT g.BookingNo, g.GroupName, g.BookingDate, h.RecvTime FROM Group_Booking g "
                       "JOIN Group_Booking_HandCode h ON h.BookingNo = g.BookingNo "
                       "WHERE h.HandCode = ? AND g.")
            + kWithinADay + QStringLiteral(" ORDER BY g.BookingNo DESC LIMIT 1"),
        {tag});
    if (found.isEmpty()) {
        box::MsgBox(QStringLiteral("该手牌号不是团体手牌，不可以在此结帐！"), box::vbInformation, Caption);
        return false;
    }
    const db::Row& booking = found.first();
    const QString bookingNo = booking.text(QStringLiteral("BookingNo"));
    // The first tag fixes the booking for the whole bill, and only then is an already settled
    // booking asked about. Later tags must belong to the same booking.
    if (bill_.isEmpty()) {
        if (!booking.isNull(QStringLiteral("RecvTime"))
            && box::MsgBox(QStringLiteral("该手牌号是预约编号为 ") + bookingNo + QStringLiteral(" 的团体，但是已结帐过，是否继续?"),
                           box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, Caption)
                   == box::vbNo)
            return false;
        CurBookingNo = bookingNo;
        bookingLine = QStringLiteral("预约编号：") + bookingNo + QStringLiteral("，团体名称：")
                    + booking.text(QStringLiteral("GroupName")) + QStringLiteral("，预到时间：")
                    + bookingTime(booking.text(QStringLiteral("BookingDate")));
    } else if (compareCi(bookingNo, CurBookingNo) != 0) {
        box::MsgBox(QStringLiteral("该手牌号是预约编号为 ") + bookingNo
                        + QStringLiteral(" 的团体，与当前与选择手牌的预约编号不同，不可以一起结帐！"),
                    box::vbInformation, Caption);
        return false;
    }

    // The order matters: lines must be in OrderTemp, imported ones included, before
    // ApplyGroupPrices can price them, and the reload must follow to show those prices.
    const bool taken = !SendPayMoney(db_, tag, PriceColumn::Guest, CurBookingNo).orderIds.isEmpty();
    if (MRSystemExists()) {
        LoadMROrders(tag, CurBookingNo);
        LoadOtherOrders(tag, CurBookingNo);
    }
    ApplyGroupPrices(db_, CurBookingNo, PriceColumn::Guest, tag, CurUserCode);
    LoadOrderTemp();
    updateGroupPayKey();

    // The tag brought nothing onto the bill, so the cashier is told why: an open loan that the
    // payment will not include, lines held by another cashier, or no orders found. The loan notice
    // can come together with one of the others.
    if (!billHasTagExactly(tag)) {
        const QVariant loans = db_.scalar(
            QStringLiteral("SELECT SUM(ItemMoney) FROM Loan_Info WHERE HandCode = ? AND Return_ModiTime IS NULL"), {tag});
        const Money loanSum = Money::fromDb(loans);
        // SUM over no rows is NULL, so a tag without open loans gives no notice.
        if (!loans.isNull() && loanSum > Money())
            GroupNotice(QStringLiteral("请注意：手牌号(") + tag
                        + QStringLiteral(")已有借款单，但并未开其它消费单。此借款金额不会在下一收银窗口中统计出来。请注意收款！")
                        + QStringLiteral("\r\n\r\n") + QStringLiteral("如确实收款，请在“借款单”中将此手牌号的借款金额取消")
                        + QStringLiteral("\r\n\r\n") + QStringLiteral(" 借款总额：") + loanSum.toString());
        const db::RecordSet other = db_.query(
            QStringLiteral("SELECT UserCode FROM OrderTemp WHERE UserCode <> ? AND HandCode = ? ORDER BY OrderID LIMIT 1"),
            {CurUserCode, tag});
        if (!other.isEmpty())
            GroupNotice(QStringLiteral("请注意：手牌 ") + tag + QStringLiteral(" 的单已被收银 (")
                        + other.first().text(QStringLiteral("UserCode")) + QStringLiteral(") 锁定，但并未结帐！"));
        else if (!bill_.isEmpty())
            GroupNotice(QStringLiteral("请注意：未找到手牌号(") + tag + QStringLiteral(")所开的单，检查是否输错手牌号"));
    }
    CheckLockTime(tag, QStringLiteral("HandCode"));
    return taken;
}

void GroupCheckout::GroupPay()
{
    if (SelBookingNo.isEmpty()) return;
    if (!bill_.isEmpty() && !GuideMode) {
        box::MsgBox(QStringLiteral("使用客人价结帐时，不可以同时使用领队价结帐!"), box::vbInformation, Caption);
        return;
    }
    // Reached with an empty bill or one already at guide prices, so setting the mode does not
    // change the pricing of lines already taken.
    GuideMode = true;
    if (!bill_.isEmpty() && compareCi(CurBookingNo, SelBookingNo) != 0) {
        box::MsgBox(QStringLiteral("本次选择的团体预约编号与上次的不同，系统不允许对两个团体同时结帐！"), box::vbInformation,
                    Caption);
        return;
    }
    CurBookingNo = SelBookingNo;
    // Tells the selection window which booking's tags to offer.
    PassValue = SelBookingNo;
    GroupHandCodes.clear();

    if (beforeModal) beforeModal();
    try {
        mainwin::OpenTaskWindow(QStringLiteral("frmPaySelect_GroupHandCode"), Caption);
    } catch (const std::exception& e) {
        tellError(QStringLiteral("选择手牌时出错，"), e);
        // A window that failed may have left a partial choice behind; emptied, it is not taken
        // below.
        GroupHandCodes.clear();
    }
    if (afterModal) afterModal();

    if (!GroupHandCodes.isEmpty()) TakeGuideTags(GroupHandCodes);
}

void GroupCheckout::TakeGuideTags(const QStringList& tags)
{
    // A take of this booking's guide tags told as not known is settled first.
    const CommitParticulars request = GuideTagsRequest(CurBookingNo, tags);
    try {
        // done is reached only when takeGuideTags returns true. It deals with an unknown commit
        // itself and returns false, so that request stays kept.
        if (KeptCommits::mayRun(db_, request, Caption) && takeGuideTags(tags, request)) KeptCommits::done(request);
    } catch (const std::exception& e) {
        tellError(QStringLiteral("选择领队结帐手牌时出错，"), e);
        reloadAfterError();
    }
    if (progress) progress(0, 0);
}

// Takes the list by value because each tag is replaced by its padded form. Returns whether the
// transaction committed lines; false also covers nothing found and an unknown outcome.
bool GroupCheckout::takeGuideTags(QStringList tags, const CommitParticulars& request)
{
    // The guide's tags come in whole or not at all, and priced: one
    // transaction, whose questions come before it and whose boxes and
    // notices wait until it is over, so that no box holds the order lines'
    // locks (nor the session, which the server ends when it stays silent
    // inside a transaction).
    const bool beauty = MRSystemExists();
    ImportBoxes imports;
    for (QString& tag : tags) {
        tag = PaddedHandCode(tag);
        imports.askBefore(tag);
    }
    if (progress) progress(0, int(tags.size()));
    QStringList notices;
    bool taken = false;
    try {
        // After an unanswered commit, a working line this try wrote is
        // looked up by its own OrderID: another till logged in under the
        // same code writes lines of that cashier too.
        taken = RunMoneyTransaction<bool>(db_, GuideTagsOperation, [&](CommitWatch<bool>& watch) {
            // The lists live outside the transaction, so each run has to empty them; a repeated
            // run would otherwise show notices twice and count import lines from the run before.
            notices.clear();
            imports.kept.clear();
            imports.lines.clear();
            db::Transaction unit(db_);
            // The OrderID of a line written by this run, by which an unanswered commit is looked
            // up. If SendPayMoney wrote 501 and 502 and an import wrote 507, it ends as 507; 0
            // means nothing was taken.
            qint64 written = 0;
            for (int i = 0; i < tags.size(); ++i) {
                const QString& tag = tags.at(i);
                const SendPayResult taken = SendPayMoney(db_, tag, PriceColumn::Guide, CurBookingNo, &notices);
                if (!taken.orderIds.isEmpty()) written = taken.orderIds.last();
                if (beauty) LoadMROrders(tag, CurBookingNo, &imports);
                LoadOtherOrders(tag, CurBookingNo, &imports);
                if (progress) progress(i + 1, int(tags.size()));
            }
            if (!imports.lines.isEmpty()) written = imports.lines.last();
            // Nothing taken: nothing to commit.
            if (written == 0) return false;
            // Runs after the loop but inside the transaction, so the lines and their guide prices
            // are committed together.
            ApplyGroupPrices(db_, CurBookingNo, PriceColumn::Guide, QString(), CurUserCode);
            // The settlement deletes working lines: its absence tells nothing.
            watch.beforeCommit(true, CommitMark::rewritableRow(QStringLiteral("OrderTemp"), QStringLiteral("OrderID"), written));
            unit.commit();
            return true;
        });
    } catch (const CommitOutcomeUnknown& e) {
        // Kept before any box is shown: a station ended while the cashier
        // reads the boxes the take held back would forget it.
        const QString told = KeptCommits::keep(db_, request, e, Caption);
        box::MsgBox(told, box::vbExclamation, Caption);
        imports.showAll();
        reloadAfterError();
        return false;
    } catch (...) {
        // The imports held their boxes back during the transaction; they are shown here before the
        // failure goes on to TakeGuideTags, or they would be lost.
        imports.showAll();
        throw;
    }
    imports.showAll();
    LoadOrderTemp();
    // From here on takeTag refuses single tags at the guest price until the bill is empty again.
    if (!bill_.isEmpty()) GuideMode = true;
    if (progress) progress(0, 0);
    for (const QString& text : notices) GroupNotice(text);
    for (const QString& tag : tags) CheckLockTime(tag, QStringLiteral("HandCode"));
    return taken;
}

void GroupCheckout::Pay()
{
    if (bill_.isEmpty()) return;
    // The payment window gets exactly the lines shown here, by OrderID, so lines added to
    // OrderTemp since the last reload are not in the list.
    OrderTempWhere.clear();
    for (const db::Row& r : bill_) OrderTempWhere << r.toInt(QStringLiteral("OrderID"));
    LastPay.clear();
    GroupBookingNo = CurBookingNo;
    // 1 stands for guide prices, 2 for guest prices.
    GroupPayMode = GuideMode ? 1 : 2;

    if (beforeModal) beforeModal();
    try {
        mainwin::OpenTaskWindow(QStringLiteral("frmPay"), Caption);
    } catch (const std::exception& e) {
        // The checkout reports its own failures: what reaches here it left untold.
        tellError(QStringLiteral("结帐时出错，"), e);
    }
    try {
        // Runs whatever the payment window did, since it may have settled the lines, some of them
        // or none.
        LoadOrderTemp();
    } catch (const std::exception& e) {
        // Else the settled lines would still show as the working bill.
        tellError(QStringLiteral("读取已选结帐单时出错，"), e);
    }
    if (afterModal) afterModal();
}

void GroupCheckout::CancelLine(qint64 orderId)
{
    try {
        cancelLine(orderId);
    } catch (const std::exception& e) {
        tellError(QStringLiteral("取消选择时出错，"), e);
        reloadAfterError();
    }
}

// Takes one line off the bill, with its linked line, then prices again what remains of its tag. An
// ID of 0 means no line and does nothing.
void GroupCheckout::cancelLine(qint64 orderId)
{
    if (orderId == 0) return;
    // Both are set inside the transaction and used after it; a rerun after a deadlock sets them
    // afresh.
    QString tag;
    bool found = false;
    // A separate room-fee line goes with its service line, which has the
    // lower ID: the two are locked as one set, ascending, as a settlement of
    // them at another till locks them, and the whole runs again after a
    // deadlock.
    db::runTransaction(db_, [&] {
        db::Transaction unit(db_);
        const db::RecordSet line =
            db_.query(QStringLiteral("SELECT HandCode, SourceID FROM OrderTemp WHERE OrderID = ?"), {orderId});
        found = !line.isEmpty();
        if (!found) return;
        tag = line.first().text(QStringLiteral("HandCode"));
        const qint64 sourceId = line.first().toInt(QStringLiteral("SourceID"));
        QList<qint64> lines{orderId};
        if (sourceId > 0) lines << sourceId;
        CancelOrders(db_, lines);
        unit.commit();
    });
    // Loaded twice on purpose: now, so that updateGroupPayKey sees the shortened bill even if
    // pricing then fails, and again at the end for the new prices. A line that was already gone
    // needs only this first reload.
    LoadOrderTemp();
    if (!found) return;
    // Back to pending: a take found in before is no longer alike a later one.
    KeptCommits::done(GuestTagRequest(tag));
    KeptCommits::done(GuideTagsRequest(CurBookingNo, {}));
    updateGroupPayKey();
    ApplyGroupPrices(db_, CurBookingNo, column(), tag, CurUserCode);
    LoadOrderTemp();
}

void GroupCheckout::CancelAll()
{
    try {
        if (!bill_.isEmpty()) {
            QStringList tags;
            // Collected before the release, while bill_ still lists the lines; the reload below
            // replaces it.
            for (const db::Row& r : bill_) tags << r.text(QStringLiteral("HandCode"));
            mainwin::ReleaseOrderTemp(db_);
            // Back to pending: a take found in before is no longer alike a later one.
            for (const QString& tag : std::as_const(tags)) KeptCommits::done(GuestTagRequest(tag));
            KeptCommits::done(GuideTagsRequest(CurBookingNo, {}));
        }
    } catch (const std::exception& e) {
        tellError(QStringLiteral("取消选择时出错，"), e);
    }
    // A separate try, so the bill is read again even when the release failed, and the key below is
    // set from what was read.
    try {
        LoadOrderTemp();
    } catch (const std::exception& e) {
        tellError(QStringLiteral("读取已选结帐单时出错，"), e);
    }
    updateGroupPayKey();
}

} // namespace groups
