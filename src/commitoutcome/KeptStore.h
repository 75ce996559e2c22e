#pragma once

#include "commitoutcome/KeptCommits.h"
#include "platform/files/StationFiles.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

// The file the station's kept commits outlive the process in (KeptCommits),
// on the computer's own disk, shared by the stations that run on it under
// one system account, of one till or of several (computer names).
//
// Each run of a station names itself anew (a random ID) and holds a lock
// file of that name beside the file (<file>.station-<ID>.lock) while it runs:
// a lock the system frees when the process ends, however it ends, so a
// later process is never taken for it. Every kept commit names the station
// that keeps it and the till (computer) that made it. A write is the file
// read again, under the file's own lock (<file>.lock), with this station's
// part replaced by what it keeps: what another station keeps is written back
// as it was read, so none is lost. Since every write is made under that
// lock, a file of a write cut short (<file>.writing-*, a station killed at
// the rename) is found and removed under it. A kept commit is its till's:
// only a station of that till takes over what that till's ended stations
// left, whatever other tills run meanwhile. A file that cannot be read is
// set aside whole beside it (<file>.damaged-<moment>), never written over.
// Writes are whole or nothing, and on the disk to stay (folder included)
// before they return; a file in place whose folder could not be flushed is
// written all the same (it is what every station reads), only said to be
// at risk of a power cut.
//
// The file an earlier version kept beside the program (the former file,
// shared by the tills started from one program folder) is taken over by
// each till's stations: what that till's ended stations left there moves
// here, the other tills' entries stay there for them. The move runs on a
// thread of its own, never on the windows': the program folder may be a
// share that an outage took away, whose every touch may hold the caller.
// It moves them as a station of its own (a name of its own, its lock held
// while it works), which then gives its lock up: the windows' station takes
// them over from it at its next pass, as from any ended station. Nothing is
// moved from a former file that could not then be rewritten: a station of
// another account (another store) would take it again, and tell it again.
// Those stay there, and the windows' station is told which, once in the
// run.
class KeptStore {
public:
    KeptStore();
    ~KeptStore();
    KeptStore(const KeptStore&) = delete;
    KeptStore& operator=(const KeptStore&) = delete;

    // Uses the file `path` ("" for none: kept in memory only), its folder
    // made where missing, as a station of a new name; the station held
    // before ends (its lock given up, its take-over of the former file
    // stopped and waited for, a few seconds at most). `former`: the earlier
    // version's file to take over from ("" for none).
    void open(const QString& path, const QString& former = {});
    QString path() const { return path_; }
    // This station's name, which its kept commits carry; "" with no file.
    QString station() const { return station_; }

    // This station's kept commits, and what ended stations of `till` left
    // here (taken over, and the file written so), read under the file's
    // lock. The former file's take-over is asked for (`till` given), beside.
    QList<KeptCommit> load(const QString& till);
    // Writes `mine` as this station's part: true once the file holds it.
    // False, with lastError() in the cashier's words, when the file could
    // not be written (nor read, nor set aside), or the station could not
    // hold its lock. Written, but its folder not flushed: true, and
    // notFlushed() with lastError() the reason.
    bool save(const QList<KeptCommit>& mine);
    // What ended stations of `till` left here (the former file's take-over
    // among them, once it has moved some), taken over: added to `mine` and
    // the file written with them as this station's. Entries of `till` that
    // no station could have written go from the file as it is written. The
    // former file's take-over is asked for again while something of `till`
    // is left there: it never waits for it.
    void adoptEnded(QList<KeptCommit>& mine, const QString& till);

    // This till's kept commits that the former file keeps and its take-over
    // could not move, the file and why; each given once in the run.
    struct FormerLeft {
        QString file;
        QString why;
        QList<KeptCommit> commits;
    };
    std::optional<FormerLeft> takeFormerLeft();

    // Whether the file, as this station last read or wrote it, holds its
    // kept commit `id` as not known yet: a settling not written leaves it
    // to be told again by the next station of the till.
    bool holdsOpen(const QString& id) const { return openInFile_.contains(id); }
    // The last write put the file in place, but its folder could not be
    // flushed (lastError() says why): a power cut may bring the file before
    // it back.
    bool notFlushed() const { return notFlushed_; }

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
    class FormerTakeOver;
    // One try of the take-over, by a store of its own on the take-over's
    // thread: whether nothing of the till is left to try (or there is no
    // file), the commits it leaves there and why, the files it set aside,
    // and what it has to say in the program's output.
    struct FormerTry {
        bool over = false;
        QString why;
        QList<KeptCommit> left;
        QStringList setAside;
        QString trouble;
    };
    FormerTry moveFormer(const QString& former, const QString& till, const std::atomic<bool>& stop);
    void collectFormer();
    QString stationPath(const QString& file, const QString& station) const;
    bool holdStation();
    bool stationEnded(const QString& file, const QString& station) const;
    void removeEndedLocks();
    void removeStationLocks(const QString& file, const QSet<QString>& stations) const;
    bool lockFile(files::HeldLock& lock, const QString& file);
    void removeLeftWrites(const QString& file);
    FileRead read(const QString& file) const;
    bool setAsideDamaged(const QString& file, const QString& why);
    bool writeFile(const QString& file, const QJsonArray& kept, const QStringList& moved);
    bool writeWith(const QList<KeptCommit>& mine, const FileRead& read);
    void gather(QList<KeptCommit>& mine, const QString& till, bool withOwn);

    QString path_;
    QString former_;
    std::unique_ptr<FormerTakeOver> formerTakeOver_;
    QList<KeptCommit> formerLeft_;
    QString formerWhy_;
    QSet<QString> formerLeftTold_;
    QString station_;
    files::HeldLock stationLock_;
    // Its lock could not be held, and the output said so: said again only
    // once it was held and then could not be again.
    bool lockRefusalSaid_ = false;
    // The former file's take-over's store says it as its trouble instead.
    bool saysLockRefusal_ = true;
    QSet<QString> openInFile_;
    bool notFlushed_ = false;
    QStringList setAside_;
    qsizetype setAsideTold_ = 0;
    QStringList unlogged_;
    QString lastError_;
};
