/*
 * Polls Temp_MessageSY for unread messages, opens the message window through the caller's hooks
 * and marks or deletes stored messages. CheckNewMessage combines the newest unread ID with the
 * AutoShowInfo switch to decide whether the window opens. The window's result comes back through
 * the shared InfoKind and InfoHouseCode, not as a return value. Confirming sets RecTime, which is
 * what takes a message out of the next check.
 */
#include "mainwin/Messages.h"

#include "core/ErrorLog.h"
#include "core/LoginState.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/MainState.h"
#include "platform/db/Database.h"
#include "platform/settings/IniFile.h"

#include <QScopeGuard>

namespace mainwin {

namespace {

// The number value of a text, as the older run time's Val reads it.
int numberValue(const QString& text)
{
    // Reads an optional sign and then ASCII digits, stopping at the first other character: " 1abc"
    // gives 1. Text without leading digits, a lone sign or a number too large for int gives 0,
    // because toInt returns 0 on failure.
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == u'-' || t[end] == u'+')) ++end;
    while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128) ++end;
    return t.left(end).toInt();
}

} // namespace

bool AutoShowEnabled()
{
    return numberValue(AutoShowInfo) == 1;
}

bool SaveAutoShowInfo(const settings::IniFile& ini, bool ticked)
{
    // The comparison is by number, not by text: an empty AutoShowInfo already equals a clear box
    // and is not written, while "5" with a ticked box differs from 1 and becomes "1".
    if ((ticked ? 1 : 0) == numberValue(AutoShowInfo)) return false;
    AutoShowInfo = ticked ? QStringLiteral("1") : QStringLiteral("0");
    return ini.write(kMessageSection, kAutoShowKey, AutoShowInfo);
}

qint64 NewestUnreadMessage(db::Database& conn)
{
    // MAX over no rows yields null, which toLongLong turns into 0, so 0 can stand for "none" in
    // CheckNewMessage.
    return conn.scalar(QStringLiteral("SELECT MAX(ID) FROM Temp_MessageSY WHERE RecTime IS NULL "
                                      "AND SendTime >= DATEADD('minute', -60, GETDATE())"))
        .toLongLong();
}

std::optional<bool> MessageCenter::CheckNewMessage(db::Database& conn, bool forced)
{
    try {
        qint64 newest = NewestUnreadMessage(conn);
        bool openWindow = forced;
        // The ID is recorded even when AutoShowInfo forbids the window, so switching it on later
        // does not pop up an old message. With LastMessageID 7 and newest 9 the window may open
        // once; the next check compares 9 with 9 and leaves it closed.
        if (newest > 0 && newest > LastMessageID) {
            LastMessageID = newest;
            if (AutoShowEnabled()) openWindow = true;
        }
        if (openWindow) {
            // A modal window keeps processing events, so a running timer could start this check
            // again underneath it.
            if (hooks.stopTimers) hooks.stopTimers();
            // The timers come back however the window and the search end.
            const auto restart = qScopeGuard([this] {
                if (hooks.startTimers) hooks.startTimers();
            });
            // Cleared before the window is shown, so a kind found afterwards comes from this
            // showing and not from an earlier confirmation.
            InfoKind.clear();
            InfoHouseCode.clear();
            if (hooks.showWindow) hooks.showWindow();
            if (!InfoKind.isEmpty() && hooks.searchRoom) hooks.searchRoom(InfoHouseCode);
        }
        // Messages may have been confirmed in the window, so the first reading can no longer
        // decide whether the button blinks.
        if (openWindow) newest = NewestUnreadMessage(conn);
        return newest > 0;
    } catch (const db::DbError& e) {
        // The timer's next check tries again.
        WriteErrorLog(conn, QStringLiteral("检查新信息时出错：") + e.reason());
        return std::nullopt;
    }
}

db::RecordSet QueryMessages(db::Database& conn, const QString& from, const QString& to)
{
    return conn.query(QStringLiteral("SELECT * FROM Temp_MessageSY WHERE SendTime >= ? AND SendTime <= ? "
                                     "ORDER BY ID DESC"),
                      {from, to});
}

bool ConfirmMessage(db::Database& conn, qint64 id)
{
    // Only an unread message is marked: a second cashier's confirmation must
    // not overwrite who received it first and when.
    return conn.exec(QStringLiteral("UPDATE Temp_MessageSY SET RecUser = ?, RecTime = GETDATE() "
                                    "WHERE ID = ? AND RecTime IS NULL"),
                     {CurUserCode, id})
        > 0;
}

int ConfirmListedMessages(db::Database& conn, qint64 lowId, qint64 highId)
{
    // The RecTime condition protects earlier confirmations inside the range, and those rows are
    // not counted. With lowId above highId nothing matches and the result is 0.
    return conn.exec(QStringLiteral("UPDATE Temp_MessageSY SET RecUser = ?, RecTime = GETDATE() "
                                    "WHERE ID >= ? AND ID <= ? AND RecTime IS NULL"),
                     {CurUserCode, lowId, highId});
}

int PurgeOldMessages(db::Database& conn)
{
    return conn.exec(QStringLiteral("DELETE FROM Temp_MessageSY WHERE SendTime <= DATEADD('day', -10, GETDATE())"));
}

bool IsRoomCheckoutKind(const QString& messageType)
{
    return messageType == u"上房买单" || messageType == u"贵宾卡结帐";
}

} // namespace mainwin
