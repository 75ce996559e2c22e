/*
 * Keeps the list of prepared announcements and queues one for playing. The list routines read and
 * change System_Setup rows under kVoiceMainItem, while SendBroadcast takes the play list from its
 * caller and writes it to Control_PlayVoice. It does all its checking and asking before it touches
 * that table, and its result names the step that ended it.
 */
#include "mainwin/VoiceBroadcast.h"

#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

namespace mainwin {

db::RecordSet VoiceAnnouncements(db::Database& conn)
{
    return conn.query(QStringLiteral("SELECT * FROM System_Setup WHERE Main_Item = ? ORDER BY ID"), {kVoiceMainItem});
}

qint64 AddVoiceAnnouncement(db::Database& conn, const QString& name, const QString& playList)
{
    conn.exec(QStringLiteral("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES (?, ?, ?)"),
              {kVoiceMainItem, name, playList});
    return conn.lastInsertId();
}

// The main item is part of the condition, so an id belonging to another setting changes nothing;
// DeleteVoiceAnnouncement is bound the same way.
void UpdateVoiceAnnouncement(db::Database& conn, qint64 id, const QString& name, const QString& playList)
{
    conn.exec(QStringLiteral("UPDATE System_Setup SET Sub_Item = ?, Item_Value = ? WHERE ID = ? AND Main_Item = ?"),
              {name, playList, id, kVoiceMainItem});
}

void DeleteVoiceAnnouncement(db::Database& conn, qint64 id)
{
    conn.exec(QStringLiteral("DELETE FROM System_Setup WHERE ID = ? AND Main_Item = ?"), {id, kVoiceMainItem});
}

BroadcastOutcome SendBroadcast(db::Database& conn, const QVariant& id, const QString& playList,
                               const QString& caption)
{
    if (id.isNull() || id.toString().isEmpty()) return BroadcastOutcome::NoRow;
    if (playList.isEmpty()) {
        box::MsgBox(QStringLiteral("播放语音列表不能为空"), box::vbInformation, caption);
        return BroadcastOutcome::EmptyPlayList;
    }
    if (box::MsgBox(QStringLiteral("是否要播放该项目？"), box::vbYesNo | box::vbQuestion, caption) != box::vbYes)
        return BroadcastOutcome::Declined;
    // Rooms without a computer are left out, and three rooms on one computer yield a single
    // target.
    const db::RecordSet targets = conn.query(QStringLiteral(
        "SELECT DISTINCT ComputerName FROM Houses WHERE COALESCE(ComputerName, '') <> '' ORDER BY ComputerName"));
    // Checked before the delete, so the previous broadcast stays when there is nobody to send to.
    if (targets.isEmpty()) {
        box::MsgBox(QStringLiteral("没有设置房区控制器列表"), box::vbInformation, caption);
        return BroadcastOutcome::NoControllers;
    }
    {
        db::Transaction t(conn);
        // Limited to this play type; rows of other types stay queued.
        conn.exec(QStringLiteral("DELETE FROM Control_PlayVoice WHERE PlayType = ?"), {kBroadcastPlayType});
        for (const db::Row& target : targets)
            conn.exec(QStringLiteral("INSERT INTO Control_PlayVoice (PlayType, ComputerName, PlayList, PlayTimes, "
                                     "SendTime) VALUES (?, ?, ?, 1, ?)"),
                      {kBroadcastPlayType, target.text(QStringLiteral("ComputerName")), playList, GetServerTime()});
        t.commit();
    }
    box::MsgBox(QStringLiteral("播放发送成功"), box::vbInformation, caption);
    return BroadcastOutcome::Sent;
}

} // namespace mainwin
