#include "platform/files/StationFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

QString problemText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘已满");
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case ENOENT: return QStringLiteral("文件夹不能写入");
    case EIO: return QStringLiteral("磁盘读写出错");
    default: return QStringLiteral("写入文件时出错，错误号 %1").arg(error);
    }
}

HeldLock::~HeldLock()
{
    release();
}

bool HeldLock::take(const QString& path, std::chrono::milliseconds wait)
{
    release();
    error_ = 0;
    const QByteArray name = QFile::encodeName(path);
    const QDeadlineTimer deadline(wait);
    // A holder that gives its lock up with the file taken away may do so
    // between our open and our lock: that lock would be on a file no one
    // else finds, so it is taken again on the file there now.
    for (int tries = 0; tries < 1000; ++tries) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error_ = errno;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat locked {}, there {};
            if (::fstat(fd, &locked) == 0 && ::stat(name.constData(), &there) == 0 && locked.st_ino == there.st_ino
                && locked.st_dev == there.st_dev) {
                fd_ = fd;
                path_ = path;
                return true;
            }
            ::close(fd);
            continue;
        }
        const int e = errno;
        ::close(fd);
        if (e != EWOULDBLOCK && e != EINTR) {
            error_ = e;
            return false;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return false;
}

void HeldLock::release(bool removeFile)
{
    if (fd_ < 0) return;
    if (removeFile) ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

std::optional<bool> HeldLock::isHeld(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
    std::optional<bool> held;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        held = false;
    } else if (errno == EWOULDBLOCK) {
        held = true;
    }
    ::close(fd);
    return held;
}

namespace {

int writeAll(int fd, const QByteArray& content)
{
    const char* at = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += n;
        left -= n;
    }
    return 0;
}

} // namespace

Replaced replaceDurably(const QString& path, const QByteArray& content)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    QByteArray temp = target + ".writing-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return {false, errno};
    // The file keeps the rights it had (stations of several system users
    // may share the folder).
    struct stat before {};
    ::fchmod(fd, ::stat(target.constData(), &before) == 0 ? before.st_mode & 07777 : 0644);
    const auto fail = [&](int error) {
        ::unlink(temp.constData());
        return Replaced{false, error};
    };
    if (const int e = writeAll(fd, content)) {
        ::close(fd);
        return fail(e);
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp.constData(), target.constData()) != 0) return fail(errno);
    // From here on the new file is the one read: only its staying through
    // a power cut is in doubt.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return {true, errno};
    int error = 0;
    // A file system that cannot flush a folder (EINVAL) has nothing more to
    // give.
    if (::fsync(dir) != 0 && errno != EINVAL) error = errno;
    ::close(dir);
    return {true, error};
}

int replaceRefused(const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0) return errno;
    if (::access(target.constData(), W_OK) != 0 && errno != ENOENT) return errno;
    QByteArray temp = target + ".writing-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(temp.constData());
    return 0;
}

QStringList leftWrites(const QString& path)
{
    const QFileInfo file(path);
    QStringList left;
    for (const QString& name :
         file.dir().entryList({file.fileName() + QStringLiteral(".writing-??????")}, QDir::Files | QDir::Hidden))
        left << file.dir().filePath(name);
    return left;
}

} // namespace files
