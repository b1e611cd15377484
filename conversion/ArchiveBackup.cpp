#include "conversion/ArchiveBackup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "conversion/ConversionTexts.h"
#include "conversion/FolderHandle.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"

namespace kp::conversion {

namespace {

constexpr std::size_t kCopyChunk = std::size_t{64} << 20;
constexpr std::size_t kFallbackBuffer = std::size_t{1} << 20;

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Runs in the child process, which may only make system calls: copies the archive into the
// open target, writes the number of bytes copied so far to the report pipe after every chunk,
// and exits with 0, or with the errno of the failure. The kernel copies the data itself where
// it can; a filesystem that cannot gets plain reads and writes.
[[noreturn]] void CopyInChild(const char* source, int target, int report, char* buffer) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) _exit(errno);
    std::uint64_t copied = 0;
    bool kernelCopy = true;
    for (;;) {
        ssize_t n;
        if (kernelCopy) {
            n = copy_file_range(in, nullptr, target, nullptr, kCopyChunk, 0);
            if (n < 0 && copied == 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            n = read(in, buffer, kFallbackBuffer);
            if (n > 0 && !WriteAll(target, buffer, static_cast<std::size_t>(n))) n = -1;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) _exit(errno != 0 ? errno : EIO);
        if (n == 0) _exit(0);
        copied += static_cast<std::uint64_t>(n);
        WriteAll(report, reinterpret_cast<const char*>(&copied), sizeof copied);
    }
}

// The temporary file that becomes the backup, under a name of this run's own; removed unless it
// was renamed into place.
class TemporaryFile {
  public:
    TemporaryFile(std::string path, mode_t mode) : path_(std::move(path)) {
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ < 0) RaiseSystemError("Impossibile creare il file " + path_, errno);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!renamed_) unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }

    void FlushAndClose() {
        if (fsync(fd_) != 0) RaiseSystemError("Impossibile scrivere su disco il file " + path_, errno);
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) RaiseSystemError("Impossibile scrivere il file " + path_, errno);
    }

    void RenameTo(const std::string& path) {
        if (rename(path_.c_str(), path.c_str()) != 0)
            RaiseSystemError("Impossibile sostituire " + path + " con " + path_, errno);
        renamed_ = true;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

// The child that copies; killed and reaped if the copy is abandoned.
class CopyProcess {
  public:
    CopyProcess(const std::string& source, int target) : buffer_(kFallbackBuffer) {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            RaiseSystemError("Impossibile avviare la copia dell'archivio", errno);
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            CopyInChild(source.c_str(), target, report[1], buffer_.data());
        }
        const int error = errno;
        close(report[1]);
        report_ = report[0];
        if (pid_ < 0) {
            close(report_);
            RaiseSystemError("Impossibile avviare la copia dell'archivio", error);
        }
    }
    ~CopyProcess() {
        close(report_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    CopyProcess(const CopyProcess&) = delete;
    CopyProcess& operator=(const CopyProcess&) = delete;

    // Reports every count the child sends until it closes the pipe; then the child's status.
    int Finish(const CopyProgress& progress, std::uint64_t total) {
        std::uint64_t copied = 0;
        std::size_t have = 0;
        for (;;) {
            const ssize_t n = read(report_, reinterpret_cast<char*>(&copied) + have, sizeof copied - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
            if (have == sizeof copied) {
                have = 0;
                if (progress) progress(copied, total);
            }
        }
        const int status = Wait();
        pid_ = -1;
        return status;
    }

  private:
    int Wait() const {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    std::vector<char> buffer_;
    pid_t pid_ = -1;
    int report_ = -1;
};

// A run's temporary name for the backup: BACKUP.tmp-PID.
std::string TemporaryPath(const std::string& backupPath) {
    return backupPath + kTemporarySuffix + std::to_string(getpid());
}

// Removes what runs killed before they could clean up left behind. Only the run that holds the
// archive's run lock makes temporary backups, so every one found is a dead run's.
void RemoveStaleTemporaries(const std::string& backupPath) {
    const FolderHandle folder = FolderHandle::Of(backupPath);
    const std::string prefix = FileNameOf(backupPath) + kTemporarySuffix;
    for (const std::string& name : folder.Names()) {
        const bool stale = name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                           name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
        if (stale && unlinkat(folder.Descriptor(), name.c_str(), 0) != 0 && errno != ENOENT)
            RaiseSystemError("Impossibile eliminare il file " + folder.PathOf(name), errno);
    }
}

}  // namespace

void ReplaceBackup(ado::Connection& connection, const std::string& archivePath, const std::string& backupPath,
                   const CopyProgress& progress) {
    // While this query's statement stays open, the connection holds a shared lock on the
    // archive: other programs may read it, but none can commit a change.
    auto readLock = connection.OpenRecordset(kReadLockQuery);

    struct stat archive {};
    if (stat(archivePath.c_str(), &archive) != 0)
        RaiseSystemError("Impossibile leggere l'archivio " + archivePath, errno);
    RemoveStaleTemporaries(backupPath);
    TemporaryFile copy(TemporaryPath(backupPath), archive.st_mode & 0777);

    // The copy is made by a child process: closing any descriptor of the archive file in this
    // process would silently drop every lock that this process's connections hold on it.
    CopyProcess child(archivePath, copy.Descriptor());
    const int status = child.Finish(progress, static_cast<std::uint64_t>(archive.st_size));
    if (WIFSIGNALED(status))
        throw Error(ErrorNumber::FileError,
                    "La copia dell'archivio in " + copy.Path() + " è stata interrotta.");
    if (WEXITSTATUS(status) != 0)
        RaiseSystemError("Impossibile copiare l'archivio in " + copy.Path(), WEXITSTATUS(status));
    readLock.reset();

    copy.FlushAndClose();
    copy.RenameTo(backupPath);
    FlushFolder(FolderOf(backupPath));
}

}  // namespace kp::conversion
