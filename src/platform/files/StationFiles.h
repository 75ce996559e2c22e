#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

// Files the station keeps beside the program that must outlive the process,
// a crash and a power cut, and be shared safely by several stations started
// from one folder. POSIX.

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

// Replaces the file `path` by `content` whole or not at all, on the disk to
// stay before it returns: written to a file beside it, flushed, renamed over
// it, and the folder flushed, since the rename lives in the folder and a
// power cut before the folder reaches the disk brings the old file back.
// 0, or the system's error number.
int replaceDurably(const QString& path, const QByteArray& content);

} // namespace files
