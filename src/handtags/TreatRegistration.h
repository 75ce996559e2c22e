#pragma once

// What the BOSS registration window does, without its widgets: the BOSS
// choice with the information on the tag, the load of its open record, the
// adding of attached tags (and the fold of another BOSS tag's record), and
// the save with its checks. The window copies its boxes into `boss`,
// `attached` and the ticks of `entries` before each command and shows the
// state afterwards; questions and messages go through the message-box layer
// with the window's caption.
#include "handtags/Treat.h"

#include <QString>
#include <QVector>

namespace db { class Database; }

namespace handtags {

class TreatRegistration {
public:
    // `passedId` and `passedBoss`: the record to edit and its BOSS tag, as the
    // list hands them over (0 and "" for a new registration).
    TreatRegistration(db::Database& db, QString userCode, qint64 passedId, QString passedBoss);

    qint64 TreatID = 0;       // the record being edited, 0 while registering
    QString StartBossCode;    // the BOSS tag handed over
    bool NewEntry = true;     // opened without a record
    QString PaidTags;         // attached tags of the loaded record no longer out

    QString boss;             // Text1
    bool bossLocked = false;  // Text1 disabled: a record is loaded
    QString attached;         // Text2
    QString info;             // Text3, lines ended by CR LF
    struct Entry {
        QString tag;
        bool ticked = true;
    };
    QVector<Entry> entries;   // List1

    // Where the window puts the focus after a command.
    enum class Focus { Stay, Boss, BossSelected, Attached, AttachedSelected, SaveKey };
    struct Step {
        Focus focus = Focus::Stay;
        bool saved = false;   // a save or merge committed: the window closes
    };

    // The BOSS choice (the box's Enter, its losing the focus, "选定").
    Step ChooseBoss();
    // Adds the tag in `attached` ("选定" of the attached tag, Enter there).
    Step AddAttached();
    // "保 存".
    Step Save();

    // The ticked entries' tags, in order.
    QStringList tickedTags() const;

private:
    bool showBossInfo(Focus& focus);
    void loadTreat(const QString& bossCode);
    // Checks of the attached tags against the other open records (the
    // save's per-tag checks); false after the refusal.
    bool checkAttached(const QStringList& tags, const QVector<qint64>& except);
    // The save as the window's boxes give it, with the record folded in (none: 0).
    TreatSave saveOf(const QString& mergeBoss, const QString& mergeList, qint64 mergeId) const;
    bool saveTreat(const QString& mergeBoss, const QString& mergeList, qint64 mergeId);
    bool ask(const QString& question, bool defaultNo = false) const;
    void refuse(const QString& message) const;
    void failed(const QString& reason) const;

    db::Database& db_;
    QString userCode_;
};

} // namespace handtags
