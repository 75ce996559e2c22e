#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// Files the station keeps that must outlive the process, a crash and a
// power cut, and be shared safely by several stations of one computer.
// POSIX.

namespace files {

// Why a file could not be written, in the cashier's words ("磁盘已满"),
// from the system's error number.
QString problemText(int error);

// An exclusive lock on a file, held through an open descriptor (flock): the
// system frees it when the process ends, however it ends, so a later
// process, even one given the same process ID, is never taken for its
// holder. The file itself stays unless the holder removes it.
class HeldLock {
public:
    HeldLock() = default;
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // Creates `path` where needed and takes its lock, trying again for up
    // to `wait` while another process holds it. False with error() (0 when
    // another process held it throughout).
    bool take(const QString& path, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    bool held() const { return fd_ >= 0; }
    int error() const { return error_; }
    // Gives the lock up; `removeFile` first takes the file away, while the
    // lock is still held, so that no one finds it held by no one.
    void release(bool removeFile = false);

    // Whether a process holds the lock of `path`: false where there is no
    // such file; none where it cannot be told (taken for held by callers
    // that would act on a holder's behalf).
    static std::optional<bool> isHeld(const QString& path);

private:
    int fd_ = -1;
    int error_ = 0;
    QString path_;
};

// What became of a file replaced by replaceDurably.
struct Replaced {
    // The file holds the new content (renamed into place): it is written,
    // whatever `error` says.
    bool inPlace = false;
    // 0, or the system's error number: why it was not written (the old
    // file, or none, still there), or, in place, why its folder could not
    // be flushed (a power cut may then bring the old file back).
    int error = 0;
    bool durable() const { return inPlace && error == 0; }
};

// Replaces the file `path` by `content` whole or not at all, on the disk to
// stay before it returns: written to a file beside it (<path>.writing-*),
// flushed, renamed over it, and the folder flushed, since the rename lives
// in the folder and a power cut before the folder reaches the disk brings
// the old file back. A file of the write cut short (the process ended at
// the rename) stays beside it: leftWrites names them.
Replaced replaceDurably(const QString& path, const QByteArray& content);

// Why replaceDurably could not replace `path` where it is, as far as can be
// told without replacing it (0 where it can): its folder must let a file be
// made in it and renamed (a share may say it can and still refuse: a file
// is made there, named as a write's, and removed at once), and `path`
// itself, where it is there, be writable. Called under the lock of the
// file's writers, as a write is.
int replaceRefused(const QString& path);

// The files that writes of `path` cut short left beside it. Only while no
// write of `path` is under way (its writers' lock held) are they all left
// over.
QStringList leftWrites(const QString& path);

} // namespace files
