#pragma once

// Guest messages left on a hand tag (Hand_Message). A message is open while
// its CancelTime and BillID are null; a cashier voids it (CancelUser,
// CancelTime), or the bill that settles the tag confirms it (BillID,
// RecvTime; reversing the bill opens it again). A tag carries at most one
// open message, and only an open message is changed or voided.
//
// Two workstations never both add an open message to one tag: the insert
// takes the tag's HandKeys row first, so the second one waits and then finds
// the first one's message. Editing and voiding change the row only while it
// is still open (the row count is checked); a message settled, voided or
// deleted meanwhile is refused with its message and nothing is written.
//
// Opens no window: questions and messages go through the message-box layer.
// Every typed tag, text and filter is bound, never pasted into a statement.
#include "platform/db/RecordSet.h"

#include <QString>
#include <functional>
#include <stdexcept>

namespace db { class Database; }

namespace handtags {

inline const QString MessageListCaption = QStringLiteral("客人留言");
inline const QString MessageEditCaption = QStringLiteral("客人留言编辑");
inline const QString MessageConfirmedText = QStringLiteral("该留言已确认，不可以操作");
inline const QString MessageVoidedText = QStringLiteral("该留言已作废，不可以操作");
inline const QString MessageGoneText = QStringLiteral("该留言已不存在，不可以操作");

// The editor's message box takes this many characters (the column holds 200).
constexpr int MessageTextLength = 100;

// ---- The list -------------------------------------------------------------

struct MessageFilter {
    enum Status { All, Open, Confirmed, Voided };   // the entries of "状态" in order
    Status status = All;
    QString userCode;   // "" : every operator
    QString handCode;   // as typed (no trimming, no wildcard); "" : every tag
    // "登记时间" ticked: ModiTime from `from` to `to` ("yyyy-mm-dd hh:mm:ss"),
    // both inclusive. Unticked: entered in the last 24 hours by the server's
    // clock, or still open whatever its age.
    bool byTime = false;
    QString from, to;
};

// The list's rows, every column of Hand_Message in table order, newest
// first. The unticked form finds the open messages without reading the
// closed history (the open ones and the recent ones are two indexed reads).
db::RecordSet LoadMessages(db::Database& db, const MessageFilter& filter);

// One message with the list's columns (no row when it is gone).
db::RecordSet LoadMessage(db::Database& db, qint64 id);

// The refusal of "Edit" and "Cancel" for a row as the list loaded it
// (confirmed first, then voided); "" when the row is open.
QString LoadedMessageRefusal(const db::Row& row);

// ---- The writes -----------------------------------------------------------

// A refusal found by a write's own check; nothing was written.
class MessageRefused : public std::runtime_error {
public:
    enum Focus { NoFocus, TagBox, TextBox };
    explicit MessageRefused(const QString& message, Focus focus = NoFocus)
        : std::runtime_error(message.toStdString()), message_(message), focus_(focus) {}
    const QString& message() const { return message_; }
    Focus focus() const { return focus_; }

private:
    QString message_;
    Focus focus_;
};

// Adds an open message for `handCode` (as stored in HandKeys), entered by
// `userCode` at `time`; `text` is stored as typed. One transaction: the tag
// must still be usable (else "该手牌不存在或已被暂停使用！") and must carry no
// open message (else "该客人已经在<its ModiTime> 登记了留言，不可以重复登记！").
// Returns the new ID; MessageRefused or db::DbError after the rollback.
qint64 InsertMessage(db::Database& db, const QString& handCode, const QString& text, const QString& userCode,
                     const QString& time);

// Changes only the text of message `id`, while it is open.
void UpdateMessageText(db::Database& db, qint64 id, const QString& text);

// Voids message `id` (CancelUser, CancelTime), while it is open.
void VoidMessage(db::Database& db, qint64 id, const QString& userCode, const QString& time);

// ---- The windows' operations, with their checks and messages ----------------

struct MessageHooks {
    QString userCode;   // the cashier (CurUserCode)
    // The server's time "yyyy-mm-dd hh:mm:ss" (GetServerTime); empty: the
    // database's own clock.
    std::function<QString()> serverTime;
};

struct MessageEdit {
    qint64 id = 0;      // the message edited; 0 for a new one
    QString handCode;   // the tag box (read for a new message only)
    QString text;       // the message box
};

struct MessageSaveResult {
    enum Outcome {
        Refused,     // a check refused (message shown); the editor stays open
        Cancelled,   // No to the question
        Failed,      // database error (critical box shown)
        Saved,
    };
    Outcome outcome = Refused;
    MessageRefused::Focus focus = MessageRefused::NoFocus;   // where the editor puts the focus
    QString handCode;   // a new message's tag as stored, once it was found
    qint64 id = 0;      // the message saved
};

// "确 定" of the editor: the checks of the entries, the tag's look-up, the
// question "是否确认保存该客人的留言？", then the insert or the change of text.
// Messages titled with the editor's caption.
MessageSaveResult SaveMessage(db::Database& db, const MessageEdit& edit, const MessageHooks& hooks);

enum class MessageVoidOutcome {
    Ignored,     // no row
    Refused,     // not open (as loaded, or by the time of the write): message shown
    Cancelled,   // No to the question
    Failed,      // database error (critical box shown)
    Voided,
};

// "留言作废" of the list for the row as loaded: its checks, the question
// "是否要作废该留言?" and the void. Messages titled with the list's caption.
MessageVoidOutcome CancelMessage(db::Database& db, const db::Row& loaded, const MessageHooks& hooks);

} // namespace handtags
