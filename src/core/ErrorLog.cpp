#include "core/ErrorLog.h"

#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/money/Money.h"

#include <QtDebug>
#include <atomic>

namespace {

// Texts the log could not take: the first of a run of failures is said in
// the program's output with its reason, the rest only counted, and the
// count is said when the log takes a text again. While the server is away
// every failure of every timer would otherwise add a line.
std::atomic<int> unwritten{0};

void notWritten(const QString& text, const QString& reason)
{
    if (unwritten++ > 0) return;
    qWarning().noquote() << "error log not written (further texts are counted until it is written again):" << text
                         << "-" << reason;
}

void written()
{
    if (const int n = unwritten.exchange(0); n > 0)
        qWarning().noquote() << "error log written again;" << n << "text(s) could not be written before";
}

// What a row holds of a text, whole and cut, and in whose name.
constexpr qsizetype kCutTo = 480;
QString rowText(const QString& text, qsizetype cutTo = -1)
{
    return QStringLiteral("收银") + (cutTo < 0 ? text : text.left(cutTo));
}
QString rowName(const QString& till, const QString& user)
{
    return till + QStringLiteral("-") + user;
}

} // namespace

bool WriteErrorLog(const QString& text)
{
    // No database yet (before the login) or any more: nothing to write to.
    return db::hasAdoConn() && WriteErrorLog(db::AdoConn(), text);
}

bool WriteErrorLog(db::Database& conn, const QString& text)
{
    return WriteErrorLog(conn, text, PCName, CurUserCode);
}

bool WriteErrorLog(db::Database& conn, const QString& text, const QString& till, const QString& user)
{
    try {
        db::Transaction unit(conn);
        const QString insert = QStringLiteral("INSERT INTO Error_Log (TextData, CmName, ModiTime) VALUES (?, ?, ?)");
        const QString cmName = rowName(till, user);
        // Another connection (a thread's own) reads the time itself: the
        // shared one may be busy elsewhere.
        const bool shared = db::hasAdoConn() && &db::AdoConn() == &conn;
        const QString time = shared ? GetServerTime()
                                    : conn.scalar(QStringLiteral("SELECT GETDATE() AS Now")).toString().left(19);
        bool saved = conn.tryExec(insert, {rowText(text), cmName, time});
        if (!saved) {
            // A failed statement spoils the unit on PostgreSQL: start over for the cut text.
            unit.rollback();
            db::Transaction retry(conn);
            if (conn.tryExec(insert, {rowText(text, kCutTo), cmName, time})) {
                retry.commit();
                written();
                return true;
            }
            notWritten(text, QStringLiteral("the log refused it"));
            return false;
        }
        unit.commit();
        written();
        return true;
    } catch (const std::exception& e) {
        // The trace never disturbs the work it traces; the text goes to the
        // program's own output instead.
        notWritten(text, QString::fromUtf8(e.what()));
        return false;
    }
}

std::optional<bool> ErrorLogHolds(db::Database& conn, const QString& text, const QString& till, const QString& user)
{
    try {
        // A savepoint inside a caller's transaction: a failed read there
        // spoils nothing of it.
        db::Transaction unit(conn);
        // The latest rows by the key's order: an index's few pages, however
        // long the log.
        const QVariant n = conn.scalar(
            QStringLiteral("SELECT COUNT(*) AS n FROM (SELECT TextData, CmName FROM Error_Log ORDER BY ID DESC LIMIT ?) "
                           "AS latest WHERE CmName = ? AND (TextData = ? OR TextData = ?)"),
            {kErrorLogLooked, rowName(till, user), rowText(text), rowText(text, kCutTo)});
        unit.commit();
        return n.toLongLong() > 0;
    } catch (const std::exception& e) {
        qDebug().noquote() << "the error log could not be read:" << e.what();
        return std::nullopt;
    }
}

void SendRoomVoice(const QString& houseCode, const QString& showText, const QString& playList)
{
    db::Database& conn = db::AdoConn();
    const db::RecordSet rs = conn.query(
        QStringLiteral("SELECT ControlerCode, ComputerName FROM Houses WHERE HouseCode = ? "
                       "AND COALESCE(ComputerName, '') <> '' AND COALESCE(ControlerCode, '') <> ''"),
        {houseCode});
    if (rs.isEmpty()) return;
    // The controller's number as a number: "07" is machine 7.
    const QString machineNo = Money::parse(rs.first().text(QStringLiteral("ControlerCode"))).toString();
    conn.exec(QStringLiteral("INSERT INTO Control_PlayVoice (PlayType, ComputerName, MachineNo, PlayList, ShowList, "
                             "PlayTimes, SendTime) VALUES (?, ?, ?, ?, ?, 1, GETDATE())"),
              {QStringLiteral("收银返回信息"), rs.first().text(QStringLiteral("ComputerName")), machineNo, playList,
               QStringLiteral("『 收 银 信 息 』//") + showText});
}
