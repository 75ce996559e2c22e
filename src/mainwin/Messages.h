#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <functional>

namespace db { class Database; }
namespace settings { class IniFile; }

// Messages that the venue's other programs leave for the cashiers in
// Temp_MessageSY. A message is unread while its RecTime is null. The main
// window checks for new ones on every 21st tick of its 500 ms timer, makes
// its message button blink while an unread message of the last 60 minutes
// exists and opens the message window by itself for a new one when the
// workstation allows it.
namespace mainwin {

// "1": open the message window by itself on a new message; "0": do not.
// Read from sys.ini [收银信息] 自动弹出提示窗口 (default "1") when the main
// window loads.
extern QString AutoShowInfo;
// Kind ("上房买单", "贵宾卡结帐") and room of the room-checkout message the
// cashier confirmed; empty otherwise. Cleared by Pay after its checkout.
extern QString InfoKind;
extern QString InfoHouseCode;

inline const QString kMessageSection = QStringLiteral("收银信息");
inline const QString kAutoShowKey = QStringLiteral("自动弹出提示窗口");

// Loads AutoShowInfo from the file: the number value of its text, as text.
void LoadAutoShowInfo(const settings::IniFile& ini);
// Stores the switch's state ("1" ticked, "0" clear) in AutoShowInfo and the
// file, only when it differs from AutoShowInfo. True when it was written.
bool SaveAutoShowInfo(const settings::IniFile& ini, bool ticked);
bool AutoShowEnabled();

// The message button's two colours, as 0xRRGGBB.
inline constexpr quint32 kMessageButtonColour = 0xADD1FF; // 173, 209, 255: its design colour
inline constexpr quint32 kMessageBlinkColour = 0xFF8080;  // 255, 128, 128

// The main window's side of the messages, without widgets: its three state
// values and the button's colour as data. The window fills in the hooks.
class MessageCheck {
public:
    struct Hooks {
        // Disable / enable Timer2, Timer1 and Timer3 (in this order).
        std::function<void()> stopTimers;
        std::function<void()> startTimers;
        // Shows frmShowInfo modally; returns when it is closed.
        std::function<void()> showWindow;
        // Takes the room's open lines into the working bill through the
        // search box with the option "房间号", then puts the option back.
        std::function<void(const QString& houseCode)> searchRoom;
    };

    explicit MessageCheck(db::Database& conn) : conn_(conn) {}
    Hooks hooks;

    int MessageTick = 0;
    qint64 LastMessageID = 0;
    bool MessageBlink = false;
    // The background colour of CmdShowMessage.
    quint32 buttonColour = kMessageButtonColour;

    // The message part of one tick of Timer2: counts the tick, runs the check
    // with forced 0 on every 21st, then switches the button's colour while
    // MessageBlink is set.
    void tick();
    // `forced` 1: the message button was pressed (the window opens even
    // without a message); 0: the timer's check. Database errors end the
    // check quietly.
    void CheckNewMessage(int forced);

private:
    db::Database& conn_;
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
