#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <functional>
#include <optional>

namespace db { class Database; }
namespace settings { class IniFile; }

// Messages that the venue's other programs leave for the cashiers in
// Temp_MessageSY. A message is unread while its RecTime is null. The main
// window's Timer2 runs the check on every 21st tick and blinks the message
// button while the check finds an unread message of the last 60 minutes; a
// new one opens the message window by itself when the workstation allows it
// (AutoShowInfo, MainState.h). Confirming a room-checkout message leaves its
// kind and room in InfoKind and InfoHouseCode (CheckoutHandOff.h).
namespace mainwin {

inline const QString kMessageSection = QStringLiteral("收银信息");
inline const QString kAutoShowKey = QStringLiteral("自动弹出提示窗口");

// AutoShowInfo read as a number is 1.
bool AutoShowEnabled();
// Stores the switch's state ("1" ticked, "0" clear) in AutoShowInfo and in
// sys.ini, only when it differs from AutoShowInfo. True when it was written.
bool SaveAutoShowInfo(const settings::IniFile& ini, bool ticked);

// The check behind the main window's CheckNewMessage, without widgets: the
// main window fills in the hooks.
class MessageCenter {
public:
    struct Hooks {
        // Disable Timer2, Timer1, Timer3 / enable them again, in this order.
        std::function<void()> stopTimers;
        std::function<void()> startTimers;
        // Shows frmShowInfo modally; returns when it is closed.
        std::function<void()> showWindow;
        // Takes the room's open lines into the working bill through the
        // search box with the option "房间号", then puts the option back.
        std::function<void(const QString& houseCode)> searchRoom;
    };
    Hooks hooks;

    // The highest unread message already noticed; only grows.
    qint64 LastMessageID = 0;

    // `forced`: the message button was pressed (the window opens even
    // without a message); otherwise the timer's check, which opens it only
    // for a message newer than LastMessageID and when AutoShowInfo allows.
    // True while an unread message of the last 60 minutes exists (the button
    // blinks), false when none; nullopt when the database failed (the check
    // ends, its reason in the error log).
    std::optional<bool> CheckNewMessage(db::Database& conn, bool forced);
};

// The highest ID of the messages sent in the last 60 minutes of the server's
// clock that nobody confirmed; 0 when there is none.
qint64 NewestUnreadMessage(db::Database& conn);

// The list of the message window: messages sent between the two moments
// ("yyyy-mm-dd hh:mm:ss", both included), newest first.
db::RecordSet QueryMessages(db::Database& conn, const QString& from, const QString& to);

// Marks one message as received by CurUserCode at the server's time. A
// message already confirmed keeps its first confirmation (false then, or
// when there is no such message).
bool ConfirmMessage(db::Database& conn, qint64 id);
// Marks the unread messages numbered lowId..highId; returns how many.
int ConfirmListedMessages(db::Database& conn, qint64 lowId, qint64 highId);
// Deletes the messages sent 10 days or more before the server's time.
int PurgeOldMessages(db::Database& conn);

// A room-checkout kind starts a checkout of its room when confirmed.
bool IsRoomCheckoutKind(const QString& messageType);

} // namespace mainwin
