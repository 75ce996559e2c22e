/*
 * Drives the registration of a BOSS tag and its attached tags, from the typed tag to the written
 * record. ChooseBoss fills info and loads an open record into entries; AddAttached extends
 * entries, or folds in another BOSS tag's record and writes at once; Save writes the ticked
 * entries. Both writing paths check the tags through checkAttached and end in saveTreat, which
 * hands WriteTreat a snapshot built by saveOf. TreatID links the steps: 0 means the write inserts,
 * any other value updates that record. Each step returns a Step telling where the focus goes and
 * whether something was saved.
 */
#include "handtags/TreatRegistration.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

namespace handtags {

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString idText(qint64 id)
{
    return QString::number(id);
}

} // namespace

// No database access here; the record itself is loaded when ChooseBoss runs. A passedId of 7 gives
// TreatID 7 and NewEntry false, while 0 or -1 gives TreatID 0 and NewEntry true. NewEntry is not
// changed later in this code, even when loadTreat finds a record and sets TreatID.
TreatRegistration::TreatRegistration(db::Database& db, QString userCode, qint64 passedId, QString passedBoss)
    : TreatID(passedId > 0 ? passedId : 0), StartBossCode(std::move(passedBoss)), NewEntry(passedId <= 0), db_(db),
      userCode_(std::move(userCode))
{
}

// Any answer other than yes counts as no, so callers can simply stop on false. defaultNo moves the
// preselected button to 否, so that a stray Enter does not agree.
bool TreatRegistration::ask(const QString& question, bool defaultNo) const
{
    const int style = box::vbYesNo | box::vbQuestion | (defaultNo ? box::vbDefaultButton2 : box::vbDefaultButton1);
    return box::MsgBox(question, style, TreatAddCaption) == box::vbYes;
}

void TreatRegistration::refuse(const QString& message) const
{
    box::MsgBox(message, box::vbInformation, TreatAddCaption);
}

// The text says the operation was not completed, so it does not fit a commit whose outcome is
// unknown; saveTreat handles that case itself.
void TreatRegistration::failed(const QString& reason) const
{
    box::MsgBox(QStringLiteral("系统出现错误，未能完成操作！原因：\n") + reason, box::vbCritical, TreatAddCaption);
}

// Keeps the order of entries, which becomes the order of the tags in the written list. Unticked
// entries stay on the form but are not saved.
QStringList TreatRegistration::tickedTags() const
{
    QStringList tags;
    for (const Entry& e : entries)
        if (e.ticked) tags << e.tag;
    return tags;
}

// ---- The BOSS choice ---------------------------------------------------------

TreatRegistration::Step TreatRegistration::ChooseBoss()
{
    Step step;
    boss = boss.trimmed();
    // An empty tag ends the step before anything is touched: info, entries and TreatID stay as
    // they were.
    if (boss.isEmpty()) return step;
    try {
        if (!showBossInfo(step.focus)) return step;
        loadTreat(boss);
        // Has to follow loadTreat, which sets both bossLocked and PaidTags. It appends to the text
        // showBossInfo has just built.
        if (bossLocked && !PaidTags.isEmpty())
            info += CrLf + CrLf + QStringLiteral(" 其中：") + PaidTags + QStringLiteral(" 已经买单，不能作为其附属手牌;") + CrLf
                    + QStringLiteral("   ");
        step.focus = Focus::Attached;
    } catch (const db::DbError& e) {
        failed(CashierReason(e));
        step.focus = Focus::Stay;
    }
    return step;
}

bool TreatRegistration::showBossInfo(Focus& focus)
{
    if (boss.isEmpty()) {
        info.clear();
        return false;
    }
    if (HasQuote(boss)) {
        refuse(QStringLiteral("BOSS手牌号输入非法，不可以包含有引号"));
        focus = Focus::Boss;
        return false;
    }
    // An unknown tag is told through info instead of a box, and focus stays as the caller had it.
    // Returning false still keeps ChooseBoss from loading a record.
    if (StoredHandCode(db_, boss).isEmpty()) {
        info = QStringLiteral("BOSS手牌号不存在！");
        return false;
    }
    const db::RecordSet issue = db_.query(
        QStringLiteral("SELECT SendTime, ArriveCode FROM Hand_Send_Recv WHERE HandCode = ? AND BackTime IS NULL "
                       "ORDER BY SendTime DESC, ID DESC LIMIT 1"),
        {boss});
    // A tag without an open issue is only reported here and the method goes on to return true; the
    // cashier is asked about it at the save.
    if (issue.isEmpty()) {
        info = CrLf + QStringLiteral("未找到该手牌的登记到达信息");
    } else {
        const db::Row& r = issue.first();
        const QString arrival = r.text(QStringLiteral("ArriveCode"));
        // mid(5, 11) cuts "yyyy-mm-dd hh:mm:ss" down to "mm-dd hh:mm", dropping year and seconds.
        info = CrLf + r.text(QStringLiteral("SendTime")).mid(5, 11) + QStringLiteral(" 到达,登记号：") + arrival;
        // Tags without an arrival number are no batch of their own.
        QStringList others;
        // No condition on BackTime, so tags of the same arrival that were already handed back are
        // listed and counted too. The BOSS tag is excluded by the query and added again by the +
        // 1: two others make a party of 3.
        if (!arrival.trimmed().isEmpty())
            for (const db::Row& o : db_.query(QStringLiteral("SELECT HandCode FROM Hand_Send_Recv WHERE ArriveCode = ? "
                                                             "AND HandCode <> ? ORDER BY HandCode"),
                                              {arrival, boss}))
                others << o.text(QStringLiteral("HandCode"));
        info += CrLf + CrLf;
        if (others.isEmpty())
            info += QStringLiteral(" 该批客人只有一位客人");
        else
            info += QStringLiteral(" 该批客人共有 ") + QString::number(others.size() + 1)
                    + QStringLiteral(" 人，其它客人的手牌分别为：") + CrLf + QStringLiteral("   ")
                    + others.join(QStringLiteral("、"));
    }

    const db::RecordSet paying = db_.query(
        QStringLiteral("SELECT Treat_HandList FROM Hand_Treat WHERE Pay_HandCode = ? AND RecvTime IS NULL "
                       "AND CancelTime IS NULL ORDER BY ModiTime DESC, ID DESC"),
        {boss});
    if (!paying.isEmpty()) {
        info += CrLf + CrLf + u' ' + boss + QStringLiteral("已经被设置为： ");
        for (const db::Row& r : paying) info += r.text(QStringLiteral("Treat_HandList")) + u';';
        info += QStringLiteral(" 的Boss手牌;") + CrLf + QStringLiteral("   ");
    }
    const QVector<TreatRecord> holding = OpenTreatsHolding(db_, boss);
    if (!holding.isEmpty()) {
        info += CrLf + CrLf + u' ' + boss + QStringLiteral("已经被设置为： BOSS:");
        for (const TreatRecord& t : holding) info += t.payHandCode + u';';
        info += QStringLiteral(" 的附属手牌;") + CrLf + QStringLiteral("   ");
    }
    return true;
}

void TreatRegistration::loadTreat(const QString& bossCode)
{
    if (bossCode.isEmpty()) return;
    entries.clear();
    attached.clear();
    // The record with TreatID wins; only when it is not open does the BOSS tag's own open record
    // with the lowest ID take its place. With neither, the entries stay empty and TreatID keeps
    // its value.
    std::optional<TreatRecord> record = OpenTreat(db_, TreatID);
    if (!record) {
        const QVector<TreatRecord> own = OpenTreatsPaidBy(db_, bossCode);
        if (!own.isEmpty()) record = own.first();
    }
    if (!record) return;
    TreatID = record->id;
    // ChooseBoss passes the member boss by reference, so bossCode changes along with this
    // assignment. Do not read bossCode below this line expecting the typed tag.
    boss = record->payHandCode;
    bossLocked = true;

    // A tag returned since the record's last edit (or returned and issued
    // again) has paid for itself: it is left out and falls out at the save.
    const QStringList tags = SplitTreatList(record->list);
    // The record's own ModiTime is the reference point, so a tag issued again after the last edit
    // does not count as out. With "/A01/A02/" and A02 returned since, entries gets A01 ticked and
    // PaidTags becomes "/A02/".
    const QStringList out = TagsOutSince(db_, tags, record->modiTime);
    QStringList paid;
    for (const QString& tag : tags) {
        if (out.contains(tag, Qt::CaseInsensitive))
            entries.push_back({tag, true});
        else
            paid << tag;
    }
    PaidTags = JoinTreatList(paid);
}

// ---- Adding an attached tag --------------------------------------------------

TreatRegistration::Step TreatRegistration::AddAttached()
{
    Step step;
    attached = attached.trimmed();
    if (attached.isEmpty()) return step;
    try {
        if (boss.isEmpty()) {
            refuse(QStringLiteral("BOSS手牌不能为空，请先选择BOSS手牌！"));
            step.focus = Focus::Boss;
            return step;
        }
        // Set ahead of the checks, so each plain refusal below returns with the typed tag selected
        // for retyping.
        step.focus = Focus::AttachedSelected;
        if (HasQuote(boss)) {
            refuse(QStringLiteral("BOSS手牌号不能包括有引号"));
            return step;
        }
        if (attached.compare(boss, Qt::CaseInsensitive) == 0) {
            refuse(QStringLiteral("附属的手牌号不能与BOSS手牌号相同"));
            return step;
        }
        // The typed tag is only ever bound: a quote simply finds no tag.
        const QString stored = StoredHandCode(db_, attached);
        if (stored.isEmpty()) {
            refuse(QStringLiteral("该手牌号不存在，请重输。"));
            return step;
        }
        // From here on the stored spelling is used, so that entries and the saved list hold the
        // tag as the database has it.
        attached = stored;
        // Compares with unticked entries as well: a tag that was unticked has to be ticked again,
        // not added a second time.
        for (const Entry& e : entries)
            if (e.tag.compare(attached, Qt::CaseInsensitive) == 0) {
                refuse(QStringLiteral("该手牌号已选择，不可以重复选择！"));
                return step;
            }
        if (!HandTagOut(db_, attached) && !ask(QStringLiteral("该手牌没有发放记录，是否继续？"))) return step;

        const QVector<TreatRecord> own = OpenTreatsPaidBy(db_, attached, {TreatID});
        // A tag that pays for no other open record is just added to the form. Whether another open
        // record already holds it as an attached tag is not looked up here; checkAttached does
        // that at the save.
        if (own.isEmpty()) {
            entries.push_back({attached, true});
            attached.clear();
            step.focus = Focus::Attached;
            return step;
        }
        // Only the record with the lowest ID can be folded in. If the tag pays for a second open
        // record, checkAttached finds that one below and refuses the merge.
        const TreatRecord& other = own.first();
        for (const Entry& e : entries)
            if (InTreatList(other.list, e.tag)) {
                refuse(attached + QStringLiteral("已经被登记为BOSS手牌,登记号为：") + idText(other.id)
                       + QStringLiteral("。且附属手牌为") + other.list + QStringLiteral("，包含了") + e.tag
                       + QStringLiteral(", 不可以重复登记！"));
                return step;
            }
        // A save of this BOSS tag told as not known is settled before the
        // questions: once in, its record changes what they are about.
        if (!KeptCommits::mayRun(db_, TreatSaveRequest(boss, SavedTreatList(saveOf(attached, other.list, other.id))),
                                 TreatAddCaption))
            return step;
        // The second question is reached only after a yes to the first, and both preselect 否,
        // because a yes to both leads to a write that also cancels the other record.
        if (!ask(attached + QStringLiteral("已经被登记为BOSS手牌,是否将") + attached + QStringLiteral("及其附属手牌：")
                     + other.list + QStringLiteral("，全部变更登记为") + boss + QStringLiteral("的附属手牌？"),
                 true)
            || !ask(QStringLiteral("请再次确认,是否将") + attached + QStringLiteral("及其附属手牌：") + other.list
                        + QStringLiteral("，全部变更登记为") + boss + QStringLiteral("的附属手牌？"),
                    true))
            return step;

        // The merged record must pass what a save checks: the BOSS tag in
        // its stored form and attached nowhere else, and every tag it will
        // hold free of the other open records (the folded one aside).
        const QString storedBoss = StoredHandCode(db_, boss);
        if (storedBoss.isEmpty()) {
            refuse(QStringLiteral("BOSS手牌号不存在，请重输。"));
            step.focus = Focus::BossSelected;
            return step;
        }
        boss = storedBoss;
        // other.id is left out because that record is about to be folded. Should its list contain
        // the BOSS tag itself, checkAttached refuses it by comparing each tag with boss.
        if (TreatID == 0) {
            const QVector<TreatRecord> holding = OpenTreatsHolding(db_, boss, {other.id});
            if (!holding.isEmpty()) {
                refuse(QStringLiteral("该BOSS手牌（") + boss + QStringLiteral("）已有作为附属手牌的登记记录，登记号为：")
                       + idText(holding.first().id) + QStringLiteral("，不可以重复登记！"));
                return step;
            }
        }
        // Both records must be excepted: the edited one may already hold the ticked tags, and the
        // folded one is paid by attached and holds the rest, so either would make the merge refuse
        // itself.
        if (!checkAttached(tickedTags() + QStringList{attached} + SplitTreatList(other.list), {TreatID, other.id}))
            return step;
        // A merge is written immediately, together with the current ticks. With A02 ticked, B01
        // typed and B01's list "/B02/", the record gets "/A02/B01//B02/".
        if (saveTreat(attached, other.list, other.id)) step.saved = true;
        step.focus = Focus::Stay;
    } catch (const db::DbError& e) {
        failed(CashierReason(e));
        step.focus = Focus::Stay;
    }
    return step;
}

// Tests each tag against boss, then against open records it pays for, then against open records
// holding it, and stops at the first hit after telling the cashier. Records in except are ignored;
// boss must be set beforehand.
bool TreatRegistration::checkAttached(const QStringList& tags, const QVector<qint64>& except)
{
    for (const QString& tag : tags) {
        if (tag.compare(boss, Qt::CaseInsensitive) == 0) {
            refuse(QStringLiteral("附属的手牌号（") + tag + QStringLiteral("）与BOSS手牌号相同，操作无效！"));
            return false;
        }
        const QVector<TreatRecord> paying = OpenTreatsPaidBy(db_, tag, except);
        if (!paying.isEmpty()) {
            refuse(QStringLiteral("附属的手牌（") + tag + QStringLiteral("）在已有登记BOSS手牌的记录，登记号为：")
                   + idText(paying.first().id) + QStringLiteral("，不可以重复登记！"));
            return false;
        }
        const QVector<TreatRecord> holding = OpenTreatsHolding(db_, tag, except);
        if (!holding.isEmpty()) {
            refuse(QStringLiteral("附属的手牌（") + tag + QStringLiteral("）已有作为附属手牌的登记记录，登记号为：")
                   + idText(holding.first().id) + QStringLiteral("，不可以重复登记！"));
            return false;
        }
    }
    return true;
}

// ---- The save ----------------------------------------------------------------

TreatRegistration::Step TreatRegistration::Save()
{
    Step step;
    boss = boss.trimmed();
    try {
        if (boss.isEmpty()) {
            refuse(QStringLiteral("BOSS手牌不能为空"));
            step.focus = Focus::Boss;
            return step;
        }
        if (HasQuote(boss)) {
            refuse(QStringLiteral("BOSS手牌号不能包括有引号"));
            return step;
        }
        // Taken once, so the question to the cashier and checkAttached work on the same tags;
        // saveOf collects them anew from entries for the write.
        const QStringList tags = tickedTags();
        if (tags.isEmpty()) {
            refuse(QStringLiteral("没有已选择附属的手牌，不允许保存！"));
            step.focus = Focus::Attached;
            return step;
        }
        // A save of this BOSS tag told as not known is settled before
        // anything is read: once in, its own record would refuse this save,
        // and while the server is away nothing else can be read.
        if (!KeptCommits::mayRun(db_, TreatSaveRequest(boss, SavedTreatList(saveOf({}, {}, 0))), TreatAddCaption))
            return step;
        const QString stored = StoredHandCode(db_, boss);
        if (stored.isEmpty()) {
            refuse(QStringLiteral("BOSS手牌号不存在，请重输。"));
            step.focus = Focus::BossSelected;
            return step;
        }
        boss = stored;
        if (!HandTagOut(db_, boss) && !ask(QStringLiteral("BOSS手牌在并未有有效的发放记录，是否继续？"))) {
            step.focus = Focus::BossSelected;
            return step;
        }
        if (!ask(QStringLiteral("是否以手牌（") + boss + QStringLiteral("）代支付 ") + JoinTreatList(tags)
                 + QStringLiteral(" 的消费款项？")))
            return step;
        // With the setting at anything but 是, a new entry is refused if the BOSS tag has any open
        // record. Nothing is excepted, so a record that loadTreat found for a typed tag counts as
        // well; a form opened with a record's ID skips this test.
        if (NewEntry && GetSystemSetup(db_, TreatSetupMain, TreatRepeatSetting, QStringLiteral("是")) != QStringLiteral("是")) {
            const QVector<TreatRecord> own = OpenTreatsPaidBy(db_, boss);
            if (!own.isEmpty()) {
                refuse(QStringLiteral("该BOSS手牌（") + boss + QStringLiteral("）在已有登记BOSS手牌的记录，登记号为：")
                       + idText(own.first().id) + QStringLiteral("，不可以重复登记！"));
                return step;
            }
        }
        // Asked only before an insert; an update of an existing record does not look again for the
        // BOSS tag in other lists.
        if (TreatID == 0) {
            const QVector<TreatRecord> holding = OpenTreatsHolding(db_, boss);
            if (!holding.isEmpty()) {
                refuse(QStringLiteral("该BOSS手牌（") + boss + QStringLiteral("）已有作为附属手牌的登记记录，登记号为：")
                       + idText(holding.first().id) + QStringLiteral("，不可以重复登记！"));
                return step;
            }
        }
        // The edited record already holds these tags, so without the exception every edit that
        // keeps a tag would be refused by its own record.
        if (!checkAttached(tags, {TreatID})) return step;
        if (saveTreat(QString(), QString(), 0)) step.saved = true;
    } catch (const db::DbError& e) {
        failed(CashierReason(e));
    }
    return step;
}

// Reads boss, TreatID and the ticks as they are at the call, so the stored form of boss must be
// assigned before the snapshot meant for writing. A mergeId of 0 means nothing is folded in.
TreatSave TreatRegistration::saveOf(const QString& mergeBoss, const QString& mergeList, qint64 mergeId) const
{
    TreatSave s;
    s.treatId = TreatID;
    s.boss = boss;
    s.tags = tickedTags();
    s.mergeId = mergeId;
    s.mergeBoss = mergeBoss;
    s.mergeList = mergeList;
    s.userCode = userCode_;
    return s;
}

bool TreatRegistration::saveTreat(const QString& mergeBoss, const QString& mergeList, qint64 mergeId)
{
    // One snapshot serves the write and the request named afterwards, so done and keepAndTell
    // refer to exactly the list that was sent.
    const TreatSave s = saveOf(mergeBoss, mergeList, mergeId);
    try {
        // Assigned only when WriteTreat returns, so after an insert the next save updates the new
        // record, while after an exception TreatID still has its earlier value.
        TreatID = WriteTreat(db_, s);
        KeptCommits::done(TreatSaveRequest(s.boss, SavedTreatList(s)));
        return true;
    } catch (const TreatConflict& c) {
        // TreatConflict is not a db::DbError, so the handlers in AddAttached and Save would let it
        // through; it has to be caught here.
        refuse(c.message());
    } catch (const CommitOutcomeUnknown& e) {
        // Neither done nor undone: not the failure box, whose words say
        // undone. Kept until the station knows.
        KeptCommits::keepAndTell(db_, TreatSaveRequest(s.boss, SavedTreatList(s)), e, TreatAddCaption);
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("操作不成功，原因：") + CashierReason(e), box::vbCritical, TreatAddCaption);
    }
    // False covers the unknown outcome too, so it means "not known to be saved" and does not prove
    // that the record is unchanged.
    return false;
}

} // namespace handtags
