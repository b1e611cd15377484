#include "conversion/RunLock.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "conversion/UserTexts.h"
#include "platform/Error.h"
#include "platform/SystemError.h"

namespace kp::conversion {

namespace {

constexpr const char* kLockSuffix = ".lock";

// Whoever may write the archive may open its lock file.
mode_t LockFileMode(const std::string& archivePath) {
    struct stat archive {};
    return stat(archivePath.c_str(), &archive) == 0 ? (archive.st_mode & 0666) | S_IRUSR | S_IWUSR : 0644;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string RunLock::LockPathOf(const std::string& archivePath) {
    char resolved[PATH_MAX];
    return (realpath(archivePath.c_str(), resolved) ? std::string(resolved) : archivePath) + kLockSuffix;
}

RunLock::RunLock(const std::string& archivePath)
    : folder_(FolderHandle::Of(LockPathOf(archivePath))), name_(FileNameOf(LockPathOf(archivePath))) {
    const mode_t mode = LockFileMode(archivePath);
    for (;;) {
        const int fd =
            openat(folder_.Descriptor(), name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            const int error = errno;
            if (faccessat(folder_.Descriptor(), ".", W_OK, AT_EACCESS) != 0) return;
            RaiseSystemError("Impossibile creare il file di blocco " + folder_.PathOf(name_), error);
        }
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
            const int error = errno;
            close(fd);
            if (error == EAGAIN || error == EACCES)
                throw Error(ErrorNumber::FileInUse, RunInProgressMessage(archivePath));
            RaiseSystemError("Impossibile bloccare il file " + folder_.PathOf(name_), error);
        }
        // The run that held the lock just before removes its file as it lets go: a lock won on
        // a file no longer at that name guards nothing, and the run tries again on the new one.
        struct stat held {};
        const auto named = folder_.Entry(name_);
        if (fstat(fd, &held) == 0 && named && SameFile(held, *named)) {
            fd_ = fd;
            return;
        }
        close(fd);
    }
}

bool RunLock::IsHeld(const std::string& archivePath) {
    const int fd = open(LockPathOf(archivePath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
    close(fd);
    return held;
}

RunLock::~RunLock() {
    if (fd_ < 0) return;
    // Removed while still held, so that no other run can win a lock on it after this one.
    unlinkat(folder_.Descriptor(), name_.c_str(), 0);
    close(fd_);
}

}  // namespace kp::conversion
