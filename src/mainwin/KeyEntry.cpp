/*
 * Takes what the cashier typed from command character or key to a changed working bill.
 * Command1_Click guards keyEntry, which normalises the text, selects the key's tags through the
 * host, offers merged rooms and then loads the pending grid. The shared state is batch_, the tags
 * still offered for the same batch, and arrival_, the rows behind the status line. Each new key
 * clears both before they are filled again, and the host has to call followWorkingBill after a
 * reload to keep the counts in that line current.
 */
#include "mainwin/KeyEntry.h"

#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/OrderImport.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QHash>
#include <cmath>

namespace mainwin {

namespace {

const QString Cashier = QStringLiteral("收银");
const QString BatchPromptSetting = QStringLiteral("结帐时手牌号与已选择的手牌号不同一批时是否要提示");
const QString BatchModeSetting = QStringLiteral("在待选结帐单表格中显示同批客人开单记录的模式");
const QString MergedRoomSetting = QStringLiteral("选择结帐单据时合并房间的处理模式");
const QString AutoBatchSetting = QStringLiteral("结帐时是否允许自动选择同批客人的单据");

QVariantList toParams(const QStringList& list)
{
    QVariantList p;
    for (const QString& s : list) p << s;
    return p;
}

// A filter over the given hand tags.
SqlFilter tagFilter(const QStringList& tags)
{
    // Without tags there is no condition at all, because an empty IN list is not valid SQL.
    if (tags.isEmpty()) return {};
    return {QStringLiteral(" AND Center_Orders.HandCode IN (%1)").arg(db::placeholders(tags.size())), toParams(tags)};
}

// Reads a setting as a rounded whole number: " 2 " gives 2 and "1.6" gives 2. Text that is not a
// number gives 0, whatever `def` says, so 0 must stay a usable mode for the callers.
int settingNumber(const QString& sub, const QString& def, const QString& remark)
{
    bool ok = false;
    const double v = GetSystemSetup(Cashier, sub, def, remark).trimmed().toDouble(&ok);
    return ok ? int(std::lround(v)) : 0;
}

bool isNumeric(const QString& text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

bool containsNoCase(const QStringList& list, const QString& s)
{
    return list.contains(s, Qt::CaseInsensitive);
}

} // namespace

// The full-width block lies at a fixed distance of 0xFEE0 from ASCII: "＋" is 0xFF0B, and less
// 0xFEE0 that is 0x2B, "+". The ideographic space lies outside the block and needs its own case.
// Other characters, Chinese ones included, pass unchanged.
QString ToNarrow(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const ushort u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(ushort(u - 0xFEE0));
        else if (u == 0x3000)
            c = QChar(u' ');
    }
    return out;
}

KeyEntry::KeyEntry(CommandHost& host, std::function<void(const QString&)> toolbar)
    : host_(host), toolbar_(std::move(toolbar))
{
}

// The result is put into the SQL text itself, where a bound value cannot stand, so it must come
// from these fixed names and not from input.
QString KeyEntry::keyColumn(int kind)
{
    switch (kind) {
    case RoomKey: return QStringLiteral("HouseCode");
    case TechnicianKey: return QStringLiteral("EmpCode");
    default: return QStringLiteral("HandCode");
    }
}

// Looks at the rows the host holds, not at the database, so the answer is as recent as the last
// load of the bill.
bool KeyEntry::inWorkingBill(const QString& tag) const
{
    for (const db::Row& r : host_.workingBill())
        if (r.text(QStringLiteral("HandCode")).compare(tag, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The empty query stands for all pending lines of the tag, so every selection made from this class
// takes whole tags.
void KeyEntry::selectTag(const QString& tag, bool followBoss)
{
    host_.SelectOrders(tag, PendingQuery{}, followBoss);
}

// Replaces the list and its display together; code that edits batch_ directly has to call
// showBatchList itself.
void KeyEntry::setBatch(const QStringList& tags)
{
    batch_ = tags;
    host_.showBatchList(batch_);
}

void KeyEntry::clearBatchList()
{
    setBatch({});
}

// The place where database errors of a key entry end: they become a message, and the bill is read
// again because some tags may already have been taken. Other exception types pass through.
void KeyEntry::Command1_Click()
{
    try {
        keyEntry();
    } catch (const db::DbError& e) {
        // The working bill stays as the last completed selection left it.
        box::MsgBox(box::withReason(QStringLiteral("选择结帐单时出错，"), CashierReason(e)), box::vbCritical,
                    host_.caption());
        try {
            host_.LoadOrderTemp();
        } catch (const db::DbError& reload) {
            // The cashier was just told of the failure; the grid may lag behind it.
            WriteErrorLog(QStringLiteral("选择结帐单出错后读取已选结帐单时出错：") + reload.reason());
        }
    }
}

void KeyEntry::keyEntry()
{
    QString text = host_.keyText().trimmed();
    if (text.isEmpty()) return;
    // Narrowing comes before the quote and command tests, so a full-width "＊" works as "*" and a
    // full-width quote is refused like a plain one.
    text = ToNarrow(text);
    host_.setKeyText(text);
    if (text.contains(u'"') || text.contains(u'\'')) {
        box::MsgBox(QStringLiteral("输入出错，不可以包括引号"), box::vbCritical, host_.caption());
        host_.setKeyText({});
        return;
    }
    // Commands match the whole text only; "+5" goes on as a key. The box is emptied before the
    // button runs, so the command does not stay behind in it.
    if (text == QLatin1String("+")) {
        host_.setKeyText({});
        toolbar_(QStringLiteral("Pay"));
        return;
    }
    if (text == QLatin1String("*")) {
        host_.setKeyText({});
        toolbar_(QStringLiteral("GroupPay"));
        return;
    }
    if (text == QLatin1String("-")) {
        CancelAll();
        return;
    }

    const int kind = host_.keyKind();
    // Any kind that is neither room nor technician counts as a hand tag, in step with the default
    // of keyColumn. A new kind has to be added in both places.
    const bool handKey = kind != RoomKey && kind != TechnicianKey;
    const QString column = keyColumn(kind);
    QString key = text;
    db::Database& c = db::AdoConn();
    // A number has no letter case to correct, so the lookup is saved. When no row is found, the
    // key stays as typed.
    if (handKey && !isNumeric(key)) {
        // The tag as stored, whatever letter case was typed.
        const db::RecordSet rs = c.query(QStringLiteral("SELECT HandCode FROM HandKeys WHERE HandCode = ?"), {key});
        if (!rs.isEmpty()) {
            const QString stored = rs.first().text(QStringLiteral("HandCode"));
            if (stored != key) {
                key = stored;
                host_.setKeyText(key);
            }
        }
    }

    // batch_ still holds the list of the previous key here, so this test must come before
    // clearBatchList. With A1 in the bill and A2 in the list, typing A2 passes without a question,
    // while B7 asks. Answering no leaves the bill and the list as they were.
    if (handKey && !host_.workingBill().isEmpty()
        && GetSystemSetup(Cashier, BatchPromptSetting, QStringLiteral("否")) == QStringLiteral("是")
        && !inWorkingBill(key) && !containsNoCase(batch_, key)) {
        if (box::MsgBox(QStringLiteral("请注意：该手牌与已选择的手牌不同为一批客人的手牌，是否继续选择？"),
                        box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, host_.caption())
            == box::vbNo) {
            host_.setKeyText({});
            return;
        }
    }

    clearBatchList();
    const int batchMode = settingNumber(BatchModeSetting, QStringLiteral("0"),
                                        QStringLiteral("0:按手牌发放为标准,1:按开单的到达记录为标准"));
    SqlFilter f1;
    // Has to run before the selection below, as it starts from the key's lines that are still
    // pending.
    if (batchMode != 0) f1 = GetSourceBatchWhere(column, key);

    QStringList selected;
    if (handKey) {
        selectTag(key);
        selected << key;
    } else {
        // One room or technician can bring in several tags. The condition on HandCode also drops
        // null values, since a comparison with null is not true in SQL.
        const db::RecordSet rs = c.query(
            QStringLiteral("SELECT DISTINCT HandCode FROM Center_Orders WHERE OrderID = 0 AND %1 = ? AND HandCode <> ''")
                .arg(column),
            {key});
        for (const db::Row& r : rs) selected << r.text(QStringLiteral("HandCode"));
        for (const QString& tag : selected) selectTag(tag);
    }

    // Looks at the bill after the selection: if it has lines but none of this tag, nothing was
    // found for the key. The return skips merged rooms, the batch and the grid load.
    if (handKey && !host_.workingBill().isEmpty() && !inWorkingBill(key)) {
        box::MsgBox(QStringLiteral("请注意：未找到手牌号(") + key + QStringLiteral(")所开的单，检查是否输错手牌号"),
                    box::vbExclamation, QStringLiteral("提示信息"));
        host_.setKeyText({});
        return;
    }

    const int mergeMode = settingNumber(MergedRoomSetting, QStringLiteral("1"),
                                        QStringLiteral("0:不提示,1:提示并自动选择,2:提示并询问是否选择"));
    // Only 0 turns this off, and an unreadable setting also gives 0. mergedRooms tests for 1, so
    // every other number asks the question.
    if (!selected.isEmpty() && mergeMode != 0) mergedRooms(selected, mergeMode);

    // Must come before arrivalBatch, which writes a new status line; afterwards it would wipe that
    // line out.
    setStatusLine({});
    SqlFilter f2;
    if (handKey) {
        // f1 is built only for a mode other than 0 and f2 only for 0, so at most one of them is
        // filled.
        if (batchMode == 0) f2 = arrivalBatch(key);
        // Needs the list that GetSourceBatchWhere or arrivalBatch has just filled, since it takes
        // its tags from batch_.
        if (GetSystemSetup(Cashier, AutoBatchSetting, QStringLiteral("否")) == QStringLiteral("是")) Command2_Click();
    }

    // Loaded last, because Command2_Click may have loaded the grid without a filter. If neither
    // batch gave a filter, the grid shows the lines that match the key itself.
    if (!f2.isEmpty())
        host_.LoadCenterOrders(f2);
    else if (!f1.isEmpty())
        host_.LoadCenterOrders(f1);
    else
        host_.LoadCenterOrders({QStringLiteral(" AND Center_Orders.%1 = ?").arg(column), {key}});
    host_.setKeyText({});
}

void KeyEntry::CancelAll()
{
    host_.setKeyText({});
    // The bill is read afresh so that the IDs collected below are those in the table now, not
    // those of an older grid.
    host_.LoadOrderTemp();
    db::Database& c = db::AdoConn();
    QList<qint64> ids;
    for (const db::Row& r : host_.workingBill()) ids << r.toInt(QStringLiteral("OrderID"));
    // All lines back or none. The grid lists them by tag; they are locked as
    // one set, ascending by OrderID, as a settlement of the same lines at
    // another till locks them, and the whole runs again after a deadlock.
    db::runTransaction(c, [&] {
        db::Transaction t(c);
        CancelOrders(c, ids);
        // In the same transaction as the cancellation, so the calculation rows and the lines go
        // together. It also runs when no line was found, which clears rows left under this user.
        c.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE UserCode = ?"), {CurUserCode});
        t.commit();
    });
    if (ids.isEmpty())
        host_.clearCenterOrders();
    else
        host_.LoadCenterOrders({});
    // Read again after the commit, so the host's bill shows the lines as gone.
    host_.LoadOrderTemp();
}

// Works through the list from the front. A tag leaves batch_ only once its selection has returned,
// so with A2, A3 and A4 and an error at A3, the list still shows A3 and A4.
void KeyEntry::Command2_Click()
{
    if (batch_.isEmpty()) {
        Command4_Click();
        return;
    }
    while (!batch_.isEmpty()) {
        // A copy, because removeFirst would destroy the element a reference points to.
        const QString tag = batch_.first();
        selectTag(tag);
        batch_.removeFirst();
        host_.showBatchList(batch_);
    }
    host_.LoadCenterOrders({});
}

// The caption names what the next click will do, so it is the opposite of the state just set.
QString KeyEntry::Command4_Click()
{
    const bool show = !host_.batchPanelVisible();
    host_.setBatchPanelVisible(show);
    return show ? QStringLiteral("隐藏同批客人列表") : QStringLiteral("显示同批客人列表");
}

void KeyEntry::TreeView2_NodeClick(const QString& tag)
{
    // Selected first, so that an exception leaves the tag in the list for another try.
    selectTag(tag);
    for (int i = 0; i < batch_.size(); ++i)
        if (batch_.at(i) == tag) {
            batch_.removeAt(i);
            break;
        }
    host_.showBatchList(batch_);
    host_.LoadCenterOrders({});
}

// Rows b2, A1, a1 with the key B2 are sorted to A1, a1, b2 and leave only A1: a1 repeats it and b2
// is the key. The stable sort decides which spelling stays, namely the one that came first in the
// rows.
void KeyEntry::SetBatchTreeView(const db::RecordSet& rows, const QString& keyTag, bool notReturnedOnly)
{
    QStringList tags;
    // Pointers into `rows` save copying; they are used only within this call, while `rows` is
    // alive.
    QVector<const db::Row*> sorted;
    for (const db::Row& r : rows) sorted << &r;
    std::stable_sort(sorted.begin(), sorted.end(), [](const db::Row* a, const db::Row* b) {
        return a->text(QStringLiteral("HandCode")).compare(b->text(QStringLiteral("HandCode")), Qt::CaseInsensitive) < 0;
    });
    for (const db::Row* r : sorted) {
        const QString tag = r->text(QStringLiteral("HandCode"));
        if (tag.isEmpty()) continue;
        // BackTime is read only when asked for, so a record set with nothing but HandCode can be
        // passed with false.
        if (notReturnedOnly && !r->isNull(QStringLiteral("BackTime"))) continue;
        if (tag.compare(keyTag, Qt::CaseInsensitive) == 0) continue;
        if (containsNoCase(tags, tag)) continue;
        tags << tag;
    }
    setBatch(tags);
}

// Goes from the key to its sheets and from the sheets to all pending tags on them. If A1 and A2
// share sheet 50, the key A1 gives a list of A2 alone, but a filter over both, so the grid keeps
// the key's own lines too.
SqlFilter KeyEntry::GetSourceBatchWhere(const QString& column, const QString& key)
{
    db::Database& c = db::AdoConn();
    const db::RecordSet sheets = c.query(
        QStringLiteral("SELECT DISTINCT SourceID FROM Center_Orders WHERE OrderID = 0 AND %1 = ?").arg(column), {key});
    QVariantList ids;
    for (const db::Row& r : sheets)
        if (!r.isNull(QStringLiteral("SourceID"))) ids << r.toInt(QStringLiteral("SourceID"));
    // Returns before the second query, which would otherwise get an empty IN list.
    if (ids.isEmpty()) return {};
    const db::RecordSet tags = c.query(
        QStringLiteral("SELECT DISTINCT HandCode FROM Center_Orders WHERE COALESCE(OrderID, 0) = 0 AND SourceID IN (%1)")
            .arg(db::placeholders(ids.size())),
        ids);
    if (tags.isEmpty()) return {};
    SetBatchTreeView(tags, key, false);
    QStringList list;
    for (const db::Row& r : tags) list << r.text(QStringLiteral("HandCode"));
    return tagFilter(list);
}

// Finds the guests who arrived together with the key's holder, through the ArriveCode of the tag's
// issue. The list and the filter take the tags not yet handed back, while the status line
// describes the whole arrival.
SqlFilter KeyEntry::arrivalBatch(const QString& key)
{
    db::Database& c = db::AdoConn();
    // A tag can have more than one row here; the latest one not given back is the current guest's.
    const db::RecordSet issue = c.query(
        QStringLiteral("SELECT HandCode, SendTime, ArriveCode FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode = ? "
                       "ORDER BY SendTime DESC LIMIT 1"),
        {key});
    if (issue.isEmpty()) return {};
    // The order puts tags not handed back first, and among them the unsettled ones; batchLine
    // names the guests in this order. RBL and BBL turn the two times into 0 or 1 so they can be
    // sorted and counted.
    const db::RecordSet rows = c.query(
        QStringLiteral("SELECT HandCode, RecvTime, LeaveTime, BackTime, "
                       "CASE WHEN RecvTime IS NOT NULL THEN 1 ELSE 0 END AS RBL, "
                       "CASE WHEN BackTime IS NOT NULL THEN 1 ELSE 0 END AS BBL "
                       "FROM Hand_Send_Recv WHERE ArriveCode = ? ORDER BY BBL, RBL, HandCode"),
        {issue.first().text(QStringLiteral("ArriveCode"))});

    QVector<db::Row> notBack;
    QStringList notBackTags;
    for (const db::Row& r : rows)
        if (r.toInt(QStringLiteral("BBL")) == 0) {
            notBack << r;
            notBackTags << r.text(QStringLiteral("HandCode"));
        }
    SetBatchTreeView(db::RecordSet(rows.columns(), notBack), key, true);

    // Stored before batchLine is called, which reads arrival_, and kept so that followWorkingBill
    // can count again without a query.
    arrival_ = rows;
    host_.setLabel1(batchLine());
    return tagFilter(notBackTags);
}

// With four guests, one settled, one handed back and two in the bill, the line ends with 3
// unsettled, 3 not handed back and 2 chosen. A count is left out when nobody is settled, handed
// back or chosen.
QString KeyEntry::batchLine() const
{
    const db::RecordSet& rows = arrival_;
    QString label = QStringLiteral("本批客人共有 ") + QString::number(rows.size()) + QStringLiteral(" 人，分别为：");
    int settled = 0, back = 0, chosen = 0;
    bool first = true;
    for (const db::Row& r : rows) {
        const QString tag = r.text(QStringLiteral("HandCode"));
        if (!first) label += QStringLiteral("、");
        first = false;
        label += tag;
        // One mark per guest, the settled mark first; a guest who is settled and has also handed
        // the tag back shows only that one but enters both counts below.
        if (r.toInt(QStringLiteral("RBL")) == 1)
            label += QStringLiteral("(结帐)");
        else if (r.toInt(QStringLiteral("BBL")) == 1)
            label += QStringLiteral("(回收)");
        else if (!r.isNull(QStringLiteral("LeaveTime")))
            label += QStringLiteral("(离场)");
        settled += r.toInt(QStringLiteral("RBL")) == 1;
        back += r.toInt(QStringLiteral("BBL")) == 1;
        chosen += inWorkingBill(tag);
    }
    if (settled > 0) label += QStringLiteral("  未结帐数：") + QString::number(rows.size() - settled);
    if (back > 0) label += QStringLiteral("  未回收数：") + QString::number(rows.size() - back);
    if (chosen > 0) label += QStringLiteral("  已选择数：") + QString::number(chosen);
    return label;
}

void KeyEntry::setStatusLine(const QString& text)
{
    // Dropping the rows keeps followWorkingBill from writing the batch line over this text.
    arrival_ = {};
    host_.setLabel1(text);
}

void KeyEntry::followWorkingBill()
{
    // No rows means the label holds other text or none, which has to stay.
    if (arrival_.isEmpty()) return;
    // Given back, settled or handed over: no guest of the batch is being
    // checked out, so the line about them goes.
    if (host_.workingBill().isEmpty()) {
        setStatusLine({});
        return;
    }
    host_.setLabel1(batchLine());
}

// Brings in the tags of rooms merged with those of the selected tags. It looks up the merge
// groups, reads all their rooms, tells or asks the cashier, selects the tags within each room's
// range and finally names rooms with lines left over.
void KeyEntry::mergedRooms(const QStringList& tags, int mode)
{
    db::Database& c = db::AdoConn();
    // The lowest SourceID per room is the lower limit, so a merge recorded for an earlier use of
    // the same room is not picked up.
    const db::RecordSet groups = c.query(
        QStringLiteral("SELECT DISTINCT Temp_HouseHB.HBNO FROM Temp_HouseHB INNER JOIN "
                       "(SELECT MIN(SourceID) AS SourceID, HouseCode FROM Center_Orders WHERE BillID = -1 "
                       "AND HouseCode <> '' AND HandCode IN (%1) GROUP BY HouseCode) a "
                       "ON Temp_HouseHB.SourceID >= a.SourceID AND Temp_HouseHB.HouseCode = a.HouseCode")
            .arg(db::placeholders(tags.size())),
        toParams(tags));
    QVariantList hbno;
    for (const db::Row& r : groups)
        if (!r.isNull(QStringLiteral("HBNO"))) hbno << r.toInt(QStringLiteral("HBNO"));
    if (hbno.isEmpty()) return;
    // Reads the whole group, not only the rooms already found: if rooms 801 and 802 share group 5
    // and only 801 was selected, both rows come back.
    const db::RecordSet rows = c.query(
        QStringLiteral("SELECT * FROM Temp_HouseHB WHERE HBNO IN (%1) ORDER BY HouseCode").arg(db::placeholders(hbno.size())),
        hbno);
    QStringList ranges, rooms;
    QVariantList rangeParams, roomParams;
    for (const db::Row& r : rows) {
        const QString room = r.text(QStringLiteral("HouseCode"));
        const qint64 from = r.toInt(QStringLiteral("SourceID"));
        const qint64 to = r.toInt(QStringLiteral("MaxSourceID"));
        // A row without a room or without both ends of its range cannot form a condition. It is
        // skipped before anything is added, so ranges and parameters stay in step, with three
        // values to each range.
        if (room.isEmpty() || from <= 0 || to <= 0) continue;
        ranges << QStringLiteral("(HouseCode = ? AND SourceID >= ? AND SourceID <= ?)");
        rangeParams << room << from << to;
        roomParams << room;
        rooms << room;
    }
    if (rooms.isEmpty()) return;
    const QString list = rooms.join(QStringLiteral("、"));
    if (mode == 1) {
        box::MsgBox(QStringLiteral("请注意：下列房间已合并，系统将会自动将所属单据一起结帐") + QStringLiteral("\n\n") + list,
                    box::vbInformation, host_.caption());
    } else if (box::MsgBox(QStringLiteral("请注意：下列房间已合并，是否要将所属单据一起结帐？") + QStringLiteral("\n\n") + list,
                           box::vbYesNo | box::vbQuestion, host_.caption())
               == box::vbNo) {
        return;
    }
    // For a room with the range 40 to 45, sheet 45 is still included and sheet 46 is not.
    const db::RecordSet inRange = c.query(
        QStringLiteral("SELECT DISTINCT HandCode FROM Center_Orders WHERE BillID = 0 AND (%1)").arg(ranges.join(QStringLiteral(" OR "))),
        rangeParams);
    QStringList toTake;
    for (const db::Row& r : inRange) toTake << r.text(QStringLiteral("HandCode"));
    // Takes each tag whole, so its pending lines outside the range come along too.
    for (const QString& tag : toTake) selectTag(tag);
    // Has no SourceID limit, so it must follow the selection; asked earlier, it would also report
    // the rooms whose lines are about to be taken.
    const db::RecordSet newer = c.query(
        QStringLiteral("SELECT DISTINCT HouseCode FROM Center_Orders WHERE BillID = 0 AND HouseCode <> '' AND HouseCode IN (%1)")
            .arg(db::placeholders(roomParams.size())),
        roomParams);
    if (!newer.isEmpty()) {
        QStringList names;
        for (const db::Row& r : newer) names << r.text(QStringLiteral("HouseCode"));
        box::ShowMessageBox(QStringLiteral("请注意：房间") + names.join(QStringLiteral("、"))
                                + QStringLiteral("在合并操作后有新开房操作，新开的单据本次并未自动选择结帐"),
                            QStringLiteral("vbOKOnly"), QStringLiteral("提示信息"), QStringLiteral("vbExclamation"));
    }
}

} // namespace mainwin
