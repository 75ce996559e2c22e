#pragma once

#include "core/KeptCommits.h"
#include "platform/files/StationFiles.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The file the station's kept commits outlive the process in (KeptCommits),
// shared by the stations started from one program folder, of one till or of
// several.
//
// Each run of a station names itself anew (a random ID) and holds a lock
// file of that name beside the file (<file>.station-<ID>.lock) while it runs:
// a lock the system frees when the process ends, however it ends, so a
// later process is never taken for it. Every kept commit names the station
// that keeps it and the till (computer) that made it. A write is the file
// read again, under the file's own lock (<file>.lock), with this station's
// part replaced by what it keeps: what another station keeps is written back
// as it was read, so none is lost. A kept commit is its till's: only a
// station of that till takes over what that till's ended stations left,
// whatever other tills run meanwhile. A file that cannot be read is set
// aside whole beside it (<file>.damaged-<moment>), never written over.
// Writes are whole or nothing, and on the disk to stay (folder included)
// before they return.
class KeptStore {
public:
    KeptStore();
    ~KeptStore();
    KeptStore(const KeptStore&) = delete;
    KeptStore& operator=(const KeptStore&) = delete;

    // Uses the file `path` ("" for none: kept in memory only), as a station
    // of a new name; the station held before ends (its lock given up).
    void open(const QString& path);
    QString path() const { return path_; }
    // This station's name, which its kept commits carry; "" with no file.
    QString station() const { return station_; }

    // This station's kept commits, and what ended stations of `till` left
    // (taken over, and the file written so), read under the file's lock.
    QList<KeptCommit> load(const QString& till);
    // Writes `mine` as this station's part. False, with lastError() in the
    // cashier's words, when the file could not be written (nor read, nor
    // set aside), or the station could not hold its lock.
    bool save(const QList<KeptCommit>& mine);
    // What ended stations of `till` left, taken over: added to `mine` and
    // the file written with them as this station's. Entries of `till` that
    // no station could have written go from the file as it is written.
    void adoptEnded(QList<KeptCommit>& mine, const QString& till);

    QString lastError() const { return lastError_; }
    // The files set aside as unreadable since the file was opened, and
    // those of them not yet told (each given once).
    QStringList setAside() const { return setAside_; }
    QStringList takeUntold();
    // Those whose row in the error log is not yet written (the server away),
    // and one once it is.
    QStringList unlogged() const { return unlogged_; }
    void logged(const QString& setAsidePath) { unlogged_.removeAll(setAsidePath); }

    // A kept commit as the file holds it, and back; none for an entry that
    // is not the station's own making (a mark it would not write).
    static QJsonObject toJson(const KeptCommit& k);
    static std::optional<KeptCommit> fromJson(const QJsonObject& o);

private:
    struct FileRead;
    class FileLock;
    QString stationPath(const QString& station) const;
    bool holdStation();
    bool stationEnded(const QString& station) const;
    void removeEndedLocks();
    FileRead read() const;
    bool setAsideDamaged(const QString& why);
    bool writeWith(const QList<KeptCommit>& mine, const QList<QJsonObject>& read);
    void gather(QList<KeptCommit>& mine, const QString& till, bool withOwn);

    QString path_;
    QString station_;
    files::HeldLock stationLock_;
    QStringList setAside_;
    qsizetype setAsideTold_ = 0;
    QStringList unlogged_;
    QString lastError_;
};
