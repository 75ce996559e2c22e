#pragma once

// A guest's temporary leave and return. A leave is a Hand_Leave_Return row,
// open while Return_ModiTime is null; while it is open the tag's open issue
// (Hand_Send_Recv, BackTime null) carries the away mark LeaveUser/LeaveTime.
// The overtime pricing reads both: the leaves of the issue's arrival
// (COALESCE(ArriveCode, '') and Source_HandCode) from Leave_ModiTime to the
// return, and LeaveTime as the end of the stay while the guest is away. A
// leave therefore writes Leave_ModiTime and LeaveTime as one moment.
//
// A leave is one transaction: the away mark first, which takes the tag's
// issue rows and so serialises two workstations leaving one tag, then the
// checks again under that lock (still issued, no open leave of this
// arrival, no unsettled bill line), then the row. Of two workstations the
// second finds the first one's leave and writes nothing. A return is one
// transaction too: the leave row only while it is still open (row count
// checked), then the away mark cleared.
//
// Questions and messages go through the message-box layer with the window's
// caption; no window is opened here.
#include "handtags/HandTag.h"
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace handtags {

inline const QString LeaveCaption = QStringLiteral("客入临时离开登记");
inline const QString ReturnCaption = QStringLiteral("客人返回登记");
inline const QString LeaveListCaption = QStringLiteral("客人临时出入管理");
// Both windows end with this text (no exclamation mark, unlike the others).
inline const QString LeaveDoneText = QStringLiteral("操作完成");
inline const QString LeaveCardRequest = QStringLiteral("离开登记");
inline const QString ReturnCardRequest = QStringLiteral("返回登记");

inline const QString LeaveQuotedText = QStringLiteral("原手牌号输入非法，不可以包含有引号");
inline const QString LeaveTagUnknownText = QStringLiteral("原手牌号不存在，请重新输入！");
inline const QString LeaveEmptyText = QStringLiteral("原手牌号不能为空!");
inline const QString LeaveNotIssuedText = QStringLiteral("该手牌号没有发放，不允许操作!");
inline const QString LeaveOpenText = QStringLiteral("原手牌号有离开并没有返回的记录，不可以重复登记!");
inline const QString LeaveLockedText = QStringLiteral("原手牌有锁定的开单记录，不可以操作！");
inline const QString LeaveNoIssueInfo = QStringLiteral("未找到该手牌的发放记录");
inline const QString LeaveFingerEmptyText = QStringLiteral("请输入要离开的手牌号！");

inline const QString ReturnEmptyText = QStringLiteral("返回手牌号不能为空!");
inline const QString ReturnQuotedText = QStringLiteral("返回手牌号输入非法，不可以包含有引号");
inline const QString ReturnNoLeaveInfo = QStringLiteral("未找到该手牌的临时离开信息");
inline const QString ReturnNoLeaveText = QStringLiteral("没有找到该返回手牌的有效离开登记记录，不允许返还操作！");

// Only a leave registered this many hours before the server's clock can be
// returned.
constexpr int ReturnWindowHours = 48;

// The line break of the information texts.
inline const QString InfoBreak = QStringLiteral("\r\n");

// ---- Texts -----------------------------------------------------------------

// "\r\n" + the issue's SendTime "mm-dd hh:mm" + " 到达,登记号：" + arrival number.
QString ArrivalText(const QString& sendTime, const QString& arriveCode);
// Two line breaks, then " 该批客人只有一位客人" or the count of the arrival
// (`others` plus this guest) and the other tags in the order given.
QString BatchText(const QStringList& others);
// Whole clock minutes from `from` to `to` ("yyyy-mm-dd hh:mm:ss"): the
// minute boundaries crossed, seconds ignored (10:00:50 to 10:01:10 is one).
qint64 ClockMinutes(const QString& from, const QString& to);
// The minutes as hours in the form "0.0", the tenth rounded half up (on the
// exact value, so 3 minutes are "0.1").
QString HoursText(qint64 minutes);
// Two line breaks, " 离开时间：" + the leave "yy-mm-dd hh:mm" + "  已离开 " +
// the hours away + " 小时".
QString TimeAwayText(const QString& leaveTime, const QString& now);

// ---- Look-ups ----------------------------------------------------------------

// ---- Leave -------------------------------------------------------------------

// The leave window's tag information.
struct LeaveTagInfo {
    bool ok = false;       // the tag exists: the leave may be confirmed
    QString handCode;      // the stored form, when found
    QString text;          // the information box's text
};

// Looks the typed tag up (messages for a quote and an unknown tag) and
// builds the information: the open issue's arrival and the arrival's other
// tags, or "未找到该手牌的发放记录". An empty tag gives nothing and no message.
LeaveTagInfo ShowHandInfo(db::Database& db, const QString& typed, const QString& caption = LeaveCaption);

enum class LeaveOutcome {
    Cancelled,  // the question answered No, or an empty tag
    Refused,    // a check refused (message shown), nothing written
    Allowed,    // CheckLeave: the leave may be written
    Done,       // SaveLeave: written (the caller shows LeaveDoneText)
    Failed,     // database error (critical box shown), nothing written
};

// The checks before a leave, in order, with the question; reads only.
LeaveOutcome CheckLeave(db::Database& db, const QString& handCode, const QString& caption = LeaveCaption);

// A check that refused inside the write's transaction (rolled back).
class LeaveRefused : public std::runtime_error {
public:
    explicit LeaveRefused(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The leave's transaction (see above) for the tag, written in its stored
// form: returns the new row's ID. LeaveRefused or db::DbError after the rollback.
qint64 WriteLeave(db::Database& db, const QString& handCode, const QString& userCode);

// WriteLeave with its messages: Done, Refused or Failed. `id` gets the row.
LeaveOutcome SaveLeave(db::Database& db, const QString& handCode, const QString& userCode,
                       const QString& caption = LeaveCaption, qint64* id = nullptr);

// ---- Return ------------------------------------------------------------------

// The column an open leave is found by.
enum class LeaveKey { SourceHandCode, LeaveHandCode };

struct OpenLeave {
    qint64 id = 0;
    QString arriveCode;
    QString handCode;       // Source_HandCode
    QString leaveHandCode;  // the fingerprint identifier, "" when none
    QString leaveTime;      // Leave_ModiTime
};

// The newest open leave with that key registered within the last 48 hours
// of the server's clock; the arrival number does not count.
std::optional<OpenLeave> FindOpenLeave(db::Database& db, LeaveKey key, const QString& value);

struct ReturnInfo {
    bool found = false;     // an open leave was found
    QString handCode;       // its tag (goes into the tag box), when found
    QString text;           // the information box's text
};

// The return window's information on the open leave found by `key`; `now`
// is the server's time for the hours away. Messages for a quote and for a
// leave whose tag no longer exists.
ReturnInfo ShowLeaveInfo(db::Database& db, LeaveKey key, const QString& value, const QString& now,
                         const QString& caption = ReturnCaption);

enum class ReturnOutcome { Cancelled, Refused, Done, Failed };

struct ReturnResult {
    ReturnOutcome outcome = ReturnOutcome::Cancelled;
    OpenLeave leave;        // the leave returned (Done)
};

// The return's transaction at `time`: the leave row only while it is still
// open, then the away mark of the tag's open issue. LeaveRefused (the leave
// was returned meanwhile) or db::DbError after the rollback.
void WriteReturn(db::Database& db, const OpenLeave& leave, const QString& userCode, const QString& time);

// "返回确认": the checks of the typed tag, the question, the server's time,
// the look-up of the open leave and WriteReturn, with their messages;
// "操作完成" is left to the caller, which first opens the fingerprint window
// when the leave carries an identifier.
ReturnResult ReturnTag(db::Database& db, const QString& typed, const QString& userCode,
                       const QString& caption = ReturnCaption);

} // namespace handtags
