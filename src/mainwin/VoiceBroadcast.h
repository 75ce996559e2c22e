#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <QVariant>

namespace db { class Database; }

// Prepared voice announcements for the room-area controllers: rows of
// System_Setup under the main item "收银播放房区控制器语音" (name in
// Sub_Item, the play list, items separated by "/", in Item_Value). Sending
// one replaces the previous broadcast in Control_PlayVoice by one row per
// controller computer (every distinct ComputerName of Houses).
namespace mainwin {

inline const QString kVoiceMainItem = QStringLiteral("收银播放房区控制器语音");
inline const QString kBroadcastPlayType = QStringLiteral("收银房区播音");

db::RecordSet VoiceAnnouncements(db::Database& conn);
// Maintenance of the list (the window's grid with "允许修改" ticked).
qint64 AddVoiceAnnouncement(db::Database& conn, const QString& name, const QString& playList);
void UpdateVoiceAnnouncement(db::Database& conn, qint64 id, const QString& name, const QString& playList);
void DeleteVoiceAnnouncement(db::Database& conn, qint64 id);

enum class BroadcastOutcome { NoRow, EmptyPlayList, Declined, NoControllers, Sent };

// The "播放" button of a row: `id` null for the grid's new-row line (nothing
// happens). Asks, then writes the rows; the boxes are titled `caption`. The
// delete of the last broadcast and the new rows are one transaction. A
// database error reaches the caller with nothing changed.
BroadcastOutcome SendBroadcast(db::Database& conn, const QVariant& id, const QString& playList,
                               const QString& caption);

} // namespace mainwin
