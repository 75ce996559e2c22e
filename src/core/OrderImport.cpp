#include "core/OrderImport.h"

#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// A step that found its source rows taken by someone else in the meantime.
struct HoldLost {};

struct WorkingLine {
    QString handCode;
    QString bookingNo;
    QString priceId;
    Money amount;
    QVariant workStart;
    QVariant workEnd;
    QString orderTime;
    QString bg = QStringLiteral(""); // empty, not null
    QVariant otherOrdersId;
};

qint64 insertWorkingLine(db::Database& conn, const WorkingLine& w)
{
    conn.exec(QStringLiteral(
                  "INSERT INTO OrderTemp (BookingNo, HandCode, HouseCode, PriceId, ItemNum, EmpCode, PriceMoney, PriceRecvMoney, "
                  "ShouldMoney, RecvMoney, WorkSele, WorkStartTime, WorkEndTime, OrderTime, UserCode, BG, Other_OrdersID, "
                  "Money_Locked) VALUES (?, ?, '', ?, 1, '', ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 1)"),
              {w.bookingNo.isEmpty() ? QVariant() : QVariant(w.bookingNo), w.handCode, w.priceId, w.amount.toDb(),
               w.amount.toDb(), w.amount.toDb(), w.amount.toDb(), w.workStart, w.workEnd, w.orderTime, CurUserCode, w.bg,
               w.otherOrdersId});
    return conn.lastInsertId();
}

bool priceExists(db::Database& conn, const QString& priceId)
{
    return !conn.query(QStringLiteral("SELECT PriceID FROM Prices WHERE PriceID = ?"), {priceId}).isEmpty();
}

// A box of the import: shown now, or kept for the caller to show once its
// transaction has ended.
void tell(ImportBoxes* held, const QString& text, int style, const QString& title)
{
    if (held) held->kept.append({text, style, title});
    else box::MsgBox(text, style, title);
}

// The cashier who holds the first of the tag's unsettled submitted bills;
// nothing when it is free.
std::optional<QString> holderOf(const db::Row& first)
{
    if (first.toInt(QStringLiteral("RecvOrderID")) <= 0) return std::nullopt;
    return first.text(QStringLiteral("RecvUser"));
}

bool isMe(const QString& holder)
{
    return holder.compare(CurUserCode, Qt::CaseInsensitive) == 0;
}

int askTakeHeld(const QString& handCode, const QString& holder)
{
    return box::MsgBox(QStringLiteral("手牌 ") + handCode + QStringLiteral(" 的其它子系统单已被收银 (") + holder
                           + QStringLiteral(") 锁定，还要加入其它子系统的单吗？"),
                       box::vbYesNo | box::vbExclamation | box::vbDefaultButton1, QStringLiteral("提示"));
}

const QString OtherOrdersSql = QStringLiteral(
    "SELECT ID, PriceID, SendType, RecvMoney, SendTime, RecvUser, COALESCE(RecvOrderID, 0) AS RecvOrderID "
    "FROM Other_Orders WHERE COALESCE(RecvBillID, 0) = 0 AND HandCode = ? ORDER BY ID");

QString beautyFailure(const QString& reason)
{
    return QStringLiteral("系统发现错误，未能完成美容开单检测操作。原因：\n") + reason;
}

// One attempt: false when there is nothing to take; throws HoldLost when a
// line was taken by someone else between the query and the marking.
bool takeBeautyLines(db::Database& conn, const QString& hand, const QString& booking, bool* missingItem,
                     ImportBoxes* held)
{
    const db::RecordSet rows = conn.query(
        QStringLiteral("SELECT mr_O_Orders.ID AS ID, mr_O_Orders.FreeBl AS FreeBl, mr_O_Orders.RecvMoney AS RecvMoney "
                       "FROM mr_O_Bills INNER JOIN mr_O_Orders ON mr_O_Bills.ID = mr_O_Orders.Sourceid "
                       "WHERE mr_O_Bills.ArriveTime >= DATEADD('hour', -360, GETDATE()) AND mr_O_Bills.HandCode = ? "
                       "AND COALESCE(mr_O_Orders.OrderID, 0) = 0 ORDER BY mr_O_Orders.ID"),
        {hand});
    if (rows.isEmpty()) return false;
    if (!priceExists(conn, QStringLiteral("999"))) {
        *missingItem = true;
        return false;
    }
    Money total;
    for (const db::Row& r : rows)
        if (!r.toBool(QStringLiteral("FreeBl"))) total += r.money(QStringLiteral("RecvMoney"));

    db::Transaction unit(conn);
    WorkingLine w;
    w.handCode = hand;
    w.bookingNo = booking;
    w.priceId = QStringLiteral("999");
    w.amount = total;
    w.workStart = GetServerTime();
    w.workEnd = GetServerTime();
    w.orderTime = GetServerTime();
    w.bg = QStringLiteral("美容");
    const qint64 orderId = insertWorkingLine(conn, w);
    for (const db::Row& r : rows) {
        const int marked = conn.exec(
            QStringLiteral("UPDATE mr_O_Orders SET OrderID = ?, RecvUser = ? WHERE ID = ? "
                           "AND COALESCE(OrderID, 0) = 0"),
            {orderId, CurUserCode, r.toInt(QStringLiteral("ID"))});
        if (marked != 1) throw HoldLost{};
    }
    unit.commit();
    if (held) held->lines << orderId;
    return true;
}

} // namespace

void ImportBoxes::askBefore(const QString& handCode)
{
    const QString key = handCode.toUpper();
    if (answers.contains(key)) return;
    const db::RecordSet rows = db::AdoConn().query(OtherOrdersSql, {handCode});
    if (rows.isEmpty()) return;
    if (const std::optional<QString> holder = holderOf(rows.first()); holder && !isMe(*holder))
        answers.insert(key, askTakeHeld(handCode, *holder));
}

void ImportBoxes::showAll()
{
    const QList<Kept> due = std::exchange(kept, {});
    for (const Kept& k : due) box::MsgBox(k.text, k.style, k.title);
}

bool LoadMROrders(const QString& handCode, const QString& bookingNo, ImportBoxes* held)
{
    try {
        db::Database& conn = db::AdoConn();
        // Lines taken by another cashier between our query and our marking
        // undo the attempt; the next attempt no longer sees them.
        for (int attempt = 0; attempt < 3; ++attempt) {
            bool missingItem = false;
            try {
                const bool taken = takeBeautyLines(conn, handCode, bookingNo, &missingItem, held);
                if (missingItem) {
                    tell(held, QStringLiteral("请注意，手牌号：") + handCode
                                   + QStringLiteral("已开有美容单，但系统的价目表中并未有设置编号为999的价目，所以不可以对美容单收银。"),
                         box::vbInformation, QStringLiteral("收银"));
                }
                return taken;
            } catch (const HoldLost&) {
                // Rolled back: another cashier took some of the lines; the next attempt goes without them.
                continue;
            }
        }
        tell(held, beautyFailure(QStringLiteral("手牌号：") + handCode + QStringLiteral("的美容单正被其它收银锁定。")),
             box::vbCritical, QStringLiteral("收银"));
    } catch (const db::DbError& e) {
        tell(held, beautyFailure(CashierReason(e)), box::vbCritical, QStringLiteral("收银"));
    }
    return false;
}

bool LoadOtherOrders(const QString& handCode, const QString& bookingNo, ImportBoxes* held)
{
    try {
        db::Database& conn = db::AdoConn();
        const QString orderTime = GetServerTime();
        const db::RecordSet rows = conn.query(OtherOrdersSql, {handCode});
        if (rows.isEmpty()) return false;

        if (const std::optional<QString> holder = holderOf(rows.first())) {
            if (isMe(*holder)) return false;
            const int answer = held ? held->answers.value(handCode.toUpper(), box::vbNo) : askTakeHeld(handCode, *holder);
            if (answer != box::vbYes) return false;
        }

        bool all = true;
        for (const db::Row& r : rows) {
            const QString priceId = r.text(QStringLiteral("PriceID"));
            if (!priceExists(conn, priceId)) {
                tell(held, QStringLiteral("请注意,其它子系统（") + r.text(QStringLiteral("SendType"))
                               + QStringLiteral("）发送过来的结帐项目ID ") + priceId
                               + QStringLiteral(" 在本系统中并不存在，将不可对此记录收款！"),
                     box::vbCritical, QStringLiteral("错误"));
                return false;
            }
            db::Transaction unit(conn);
            WorkingLine w;
            w.handCode = handCode;
            w.bookingNo = bookingNo;
            w.priceId = priceId;
            w.amount = r.money(QStringLiteral("RecvMoney"));
            w.workStart = r.value(QStringLiteral("SendTime"));
            w.workEnd = r.value(QStringLiteral("SendTime"));
            w.orderTime = orderTime;
            w.otherOrdersId = r.toInt(QStringLiteral("ID"));
            const qint64 orderId = insertWorkingLine(conn, w);
            // Free, or held by a working line that is gone: never a bill that
            // is still in someone's working bill.
            const int marked = conn.exec(
                QStringLiteral("UPDATE Other_Orders SET RecvOrderID = ?, RecvUser = ? WHERE ID = ? AND COALESCE(RecvBillID, 0) = 0 "
                               "AND (COALESCE(RecvOrderID, 0) = 0 OR NOT EXISTS "
                               "(SELECT 1 FROM OrderTemp WHERE OrderTemp.OrderID = Other_Orders.RecvOrderID))"),
                {orderId, CurUserCode, r.toInt(QStringLiteral("ID"))});
            if (marked == 1) {
                unit.commit();
                if (held) held->lines << orderId;
            } else {
                unit.rollback();
                all = false;
            }
        }
        return all;
    } catch (const db::DbError& e) {
        tell(held, QStringLiteral("系统发现错误，未能完成其它子系统的开单检测操作。原因：\n") + CashierReason(e), box::vbCritical,
             QStringLiteral("收银"));
    }
    return false;
}

void CancelOrders(qint64 orderId)
{
    CancelOrders(db::AdoConn(), orderId);
}

namespace {

// The working line, as CancelOrders reads it under its lock.
struct CancelledLine {
    QString handCode;
    QString priceId;
    QVariant otherOrdersId;
};

// The lines themselves first, all at once, ascending by OrderID, as a
// settlement takes the working bill's lines before what they hold: their
// order lines taken first, or the lines one at a time in another order (the
// grid's, by tag), would meet a settlement of them in a circle.
void lockWorkingLines(db::Database& conn, const QList<qint64>& orderIds)
{
    QVariantList keys;
    for (qint64 id : orderIds) keys << id;
    db::lockRows(conn, QStringLiteral("OrderTemp"), QStringLiteral("OrderID"), keys);
}

// The line as it stands under its lock. Empty when it is gone (settled, or
// taken out at another workstation meanwhile).
std::optional<CancelledLine> readWorkingLine(db::Database& conn, qint64 orderId)
{
    const db::RecordSet rows = conn.query(
        QStringLiteral("SELECT HandCode, PriceId, Other_OrdersID FROM OrderTemp WHERE OrderID = ?"), {orderId});
    if (rows.isEmpty()) return std::nullopt;
    const db::Row& r = rows.first();
    const QString other = QStringLiteral("Other_OrdersID");
    return CancelledLine{r.text(QStringLiteral("HandCode")), r.text(QStringLiteral("PriceId")),
                         r.isNull(other) ? QVariant() : QVariant(r.toInt(other))};
}

void traceCancel(db::Database& conn, const CancelledLine& line, qint64 orderId)
{
    WriteErrorLog(conn, QStringLiteral("CancelOrders：手牌:") + line.handCode + QStringLiteral(",项目:") + line.priceId
                            + QStringLiteral(" update Center_Orders set BillID=0,OrderID=0 where BillID=-1 And OrderId=")
                            + QString::number(orderId));
}

// What the line holds goes back to pending, each only where it still points
// at this line and is not settled.
void releaseSources(db::Database& conn, const CancelledLine& line, qint64 orderId)
{
    conn.exec(QStringLiteral("UPDATE Center_Orders SET BillID = 0, OrderID = 0 WHERE BillID = -1 AND OrderID = ?"), {orderId});
    // Both probes ask the catalogue: a failing statement would spoil the transaction.
    if (MRSystemExists(conn) && conn.tableExists(QStringLiteral("mr_O_Orders")))
        conn.exec(QStringLiteral("UPDATE mr_O_Orders SET OrderID = 0, RecvUser = NULL WHERE RecvTime IS NULL AND OrderID = ?"),
                  {orderId});
    if (!line.otherOrdersId.isNull())
        conn.exec(QStringLiteral("UPDATE Other_Orders SET RecvOrderID = NULL, RecvUser = NULL "
                                 "WHERE COALESCE(RecvBillID, 0) = 0 AND ID = ? AND RecvOrderID = ?"),
                  {line.otherOrdersId.toLongLong(), orderId});
}

void deleteWorkingLine(db::Database& conn, qint64 orderId)
{
    conn.exec(QStringLiteral("DELETE FROM OrderTemp WHERE OrderID = ?"), {orderId});
    conn.exec(QStringLiteral("DELETE FROM OrderTemp_Calculate WHERE OrderID = ?"), {orderId});
}

} // namespace

void CancelOrders(db::Database& conn, qint64 orderId)
{
    CancelOrders(conn, QList<qint64>{orderId});
}

void CancelOrders(db::Database& conn, const QList<qint64>& orderIds)
{
    QList<qint64> ids = orderIds;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.isEmpty()) return;
    db::runTransaction(conn, [&] {
        db::Transaction unit(conn);
        lockWorkingLines(conn, ids);
        for (qint64 id : ids) {
            const std::optional<CancelledLine> line = readWorkingLine(conn, id);
            if (!line) continue; // gone: nothing to write
            traceCancel(conn, *line, id);
            releaseSources(conn, *line, id);
            deleteWorkingLine(conn, id);
        }
        unit.commit();
    });
}
