#pragma once

#include "core/KeptCommits.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLockFile;

// The file the station's kept commits outlive the process in (KeptCommits),
// shared by the stations started from one program folder.
//
// Each station takes a slot of the file while it runs: a lock file beside it
// (<file>.station-N.lock) that only its process holds; a station that ended,
// or died, leaves its slot free. Every kept commit names the slot that keeps
// it. A write is the file read again, under the file's own lock
// (<file>.lock), with this station's part replaced by what it keeps: what
// another station keeps is written back as it was read, so none is lost. A
// station takes over what ended stations of its own till left. A file that
// cannot be read is set aside whole beside it (<file>.damaged-<moment>),
// never written over. Writes are whole or nothing (a station ended half-way
// leaves the last file).
class KeptStore {
public:
    KeptStore();
    ~KeptStore();
    KeptStore(const KeptStore&) = delete;
    KeptStore& operator=(const KeptStore&) = delete;

    // Uses the file `path` ("" for none: kept in memory only), taking a slot
    // of it; the slot held before is given up.
    void open(const QString& path);
    QString path() const { return path_; }
    // 0 when none was taken (no file, or a folder that cannot be written).
    int slot() const { return slot_; }

    // This station's kept commits: its slot's, and, with `till`, what ended
    // stations of that till left (taken over, and the file written so).
    QList<KeptCommit> load(const QString& till);
    // Writes `mine` as this station's part. False, with lastError(), when
    // the file could not be written (nor read, nor set aside).
    bool save(const QList<KeptCommit>& mine);
    // What ended stations of `till` left, taken over: added to `mine` and
    // the file written with them as this station's. Entries no station
    // wrote go from the file as it is written.
    void adoptEnded(QList<KeptCommit>& mine, const QString& till);

    QString lastError() const { return lastError_; }
    // The files set aside as unreadable since the file was opened, and
    // those of them not yet told (each given once).
    QStringList setAside() const { return setAside_; }
    QStringList takeUntold();

    // A kept commit as the file holds it, and back; none for an entry that
    // is not the station's own making (a mark it would not write).
    static QJsonObject toJson(const KeptCommit& k);
    static std::optional<KeptCommit> fromJson(const QJsonObject& o);

private:
    struct FileRead;
    class FileLock;
    QString slotPath(int slot) const;
    void takeSlot();
    bool slotFree(int slot) const;
    FileRead read() const;
    bool setAsideDamaged(const QString& why);
    bool writeWith(const QList<KeptCommit>& mine, const QList<QJsonObject>& read);
    std::optional<KeptCommit> ownOrAdopted(const QJsonObject& o, const QString& adoptFor) const;

    QString path_;
    int slot_ = 0;
    std::unique_ptr<QLockFile> slotLock_;
    QStringList setAside_;
    qsizetype setAsideTold_ = 0;
    QString lastError_;
};
