#include "conversion/ArchiveBackup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "conversion/ArchiveTexts.h"
#include "conversion/BackupNames.h"
#include "conversion/DatedName.h"
#include "platform/RunSignals.h"
#include "platform/SystemError.h"

namespace kp::conversion {

namespace {

// The copy goes by pieces of this size, each written to disk in the background as soon as it is
// copied, so that the copy's flush finds little left to write.
constexpr std::size_t kCopyChunk = std::size_t{8} << 20;
constexpr std::size_t kFallbackBuffer = std::size_t{1} << 20;

// What the child has done, in order; each kind is reported once it is done, but for kCopied,
// reported after every piece of the copy, and the two that end the child early.
enum ReportKind : std::uint32_t { kCopied = 1, kCopyDone, kFlushed, kInPlace, kFailed, kStopped };
// The child's steps, in order; the one that failed comes with a kFailed report.
enum Step : std::uint32_t {
    kOpenArchive,
    kCopy,
    kFlush,
    kMoveOlderAside,
    kFlushAside,
    kRename,
    kFlushFolder,
    kSteps
};

// What a failed step leaves to undo, so that the folder is as the child found it. What concerns
// the older file is done only when there is one.
enum class Undo {
    RemoveCopy,                    // the copy is under its temporary name
    RemoveCopyAndReturnOlder,      // and the older file under its dated name alone
    RemoveCopyAndOlderSecondName,  // and the older file under its own name and its dated one
    GiveTheNameBack,               // the copy has the name: the older file takes it back in one
                                   // rename, or, when there is none, the copy goes
};

}  // namespace

// How a protocol gives the older file its dated name before the copy takes the name, and what
// a failure at each step undoes.
struct BackupProtocol {
    // The restore's older file keeps its name until the copy takes it, its dated name made a
    // second one, so that the name always holds a whole file; the backup's is renamed aside.
    bool olderKeepsItsName;
    std::array<Undo, kSteps> undo;
};

namespace {

constexpr BackupProtocol kMoveAside{false,
                                    {
                                        Undo::RemoveCopy,                // kOpenArchive
                                        Undo::RemoveCopy,                // kCopy
                                        Undo::RemoveCopy,                // kFlush
                                        Undo::RemoveCopy,                // kMoveOlderAside
                                        Undo::RemoveCopyAndReturnOlder,  // kFlushAside
                                        Undo::RemoveCopyAndReturnOlder,  // kRename
                                        Undo::GiveTheNameBack,           // kFlushFolder
                                    }};

constexpr BackupProtocol kKeepUntilReplaced{true,
                                            {
                                                Undo::RemoveCopy,                    // kOpenArchive
                                                Undo::RemoveCopy,                    // kCopy
                                                Undo::RemoveCopy,                    // kFlush
                                                Undo::RemoveCopy,                    // kMoveOlderAside
                                                Undo::RemoveCopyAndOlderSecondName,  // kFlushAside
                                                Undo::RemoveCopyAndOlderSecondName,  // kRename
                                                Undo::GiveTheNameBack,               // kFlushFolder
                                            }};

const BackupProtocol& ProtocolOf(ArchiveBackup::OlderBackup older) {
    return older == ArchiveBackup::OlderBackup::KeptUntilReplaced ? kKeepUntilReplaced : kMoveAside;
}

// The names that the steps and their undoing use, relative to the backup's folder.
struct FolderNames {
    int folder;
    const char* temporary;
    const char* name;        // the backup's, which the copy takes
    const char* olderAside;  // null when there is no older file
};

// Plain system calls only: the child runs it, and must not allocate.
void CarryOut(Undo undo, const FolderNames& names) {
    switch (undo) {
        case Undo::RemoveCopy:
            unlinkat(names.folder, names.temporary, 0);
            return;
        case Undo::RemoveCopyAndReturnOlder:
            unlinkat(names.folder, names.temporary, 0);
            if (names.olderAside) renameat(names.folder, names.olderAside, names.folder, names.name);
            return;
        case Undo::RemoveCopyAndOlderSecondName:
            unlinkat(names.folder, names.temporary, 0);
            if (names.olderAside) unlinkat(names.folder, names.olderAside, 0);
            return;
        case Undo::GiveTheNameBack:
            if (names.olderAside)
                renameat(names.folder, names.olderAside, names.folder, names.name);
            else
                unlinkat(names.folder, names.name, 0);
            return;
    }
}

// What the child needs, prepared by the parent: the child may only make system calls.
struct ChildPlan {
    pid_t parent;
    int archiveFolder;
    const char* archive;
    FolderNames names;
    const BackupProtocol* protocol;
    int target;
    int report;
    int stop;
    // The plain copy's buffer, allocated before the fork: in the child of a threaded process
    // another thread may have held the allocator's lock, so the child never allocates.
    char* buffer;
};

struct Report {
    std::uint32_t kind;
    std::uint32_t step;
    std::uint64_t value;  // kCopied: bytes done; kFailed: the errno
};

bool WriteAll(int fd, const char* data, std::size_t size, off_t offset = -1) {
    while (size > 0) {
        const ssize_t written = offset < 0 ? write(fd, data, size) : pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        if (offset >= 0) offset += written;
    }
    return true;
}

void Send(const ChildPlan& plan, std::uint32_t kind, std::uint32_t step, std::uint64_t value) {
    const Report report{kind, step, value};
    WriteAll(plan.report, reinterpret_cast<const char*>(&report), sizeof report);
}

bool StopAsked(const ChildPlan& plan) {
    pollfd stop{plan.stop, POLLIN, 0};
    return poll(&stop, 1, 0) > 0;
}

// Undoes what the steps before the failed one did, reports the failed step and ends.
[[noreturn]] void Fail(const ChildPlan& plan, Step step, int error) {
    CarryOut(plan.protocol->undo[step], plan.names);
    Send(plan, kFailed, step, static_cast<std::uint64_t>(error != 0 ? error : EIO));
    _exit(1);
}

[[noreturn]] void Stop(const ChildPlan& plan) {
    CarryOut(Undo::RemoveCopy, plan.names);
    Send(plan, kStopped, 0, 0);
    _exit(2);
}

// Copies the bytes of [from, to) of the archive to the same places in the copy, reporting as it
// goes. The kernel copies the data itself where it can; a filesystem that cannot gets plain
// reads and writes.
void CopyRange(const ChildPlan& plan, int in, off_t from, off_t to, bool& kernelCopy, bool& kernelCopied) {
    while (from < to) {
        if (StopAsked(plan)) Stop(plan);
        const auto piece = static_cast<std::size_t>(std::min<off_t>(to - from, kCopyChunk));
        ssize_t n;
        if (kernelCopy) {
            loff_t source = from, target = from;
            n = copy_file_range(in, &source, plan.target, &target, piece, 0);
            if (n < 0 && !kernelCopied &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
            kernelCopied = kernelCopied || n > 0;
        } else {
            n = pread(in, plan.buffer, std::min(piece, kFallbackBuffer), from);
            if (n > 0 && !WriteAll(plan.target, plan.buffer, static_cast<std::size_t>(n), from)) n = -1;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(plan, kCopy, errno);
        if (n == 0) return;
        // Only begins the writing: the flush after the copy is what makes it durable, and reports
        // any error of it.
        sync_file_range(plan.target, from, n, SYNC_FILE_RANGE_WRITE);
        from += n;
        Send(plan, kCopied, 0, static_cast<std::uint64_t>(from));
    }
}

// Runs in the child process: copies the archive into the open copy, the holes left as holes,
// flushes it, moves the older backup aside and flushes the folder, renames the copy into place and
// flushes the folder again, reporting each step; on a failure, leaves the folder as it found it. Signals that
// would end the run are the parent's to handle: the child ends with it.
[[noreturn]] void RunChild(const ChildPlan& plan) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != plan.parent) _exit(3);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(signal, &ignore, nullptr);

    const int in = openat(plan.archiveFolder, plan.archive, O_RDONLY | O_CLOEXEC);
    struct stat archive {};
    if (in < 0 || fstat(in, &archive) != 0) Fail(plan, kOpenArchive, errno);
    bool kernelCopy = true, kernelCopied = false;
    for (off_t at = 0; at < archive.st_size;) {
        off_t data = lseek(in, at, SEEK_DATA);
        // Only a hole is left; a filesystem that cannot tell holes has none.
        if (data < 0 && errno == ENXIO) break;
        if (data < 0) data = at;
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > archive.st_size) hole = archive.st_size;
        CopyRange(plan, in, data, hole, kernelCopy, kernelCopied);
        at = hole;
    }
    if (ftruncate(plan.target, archive.st_size) != 0) Fail(plan, kCopy, errno);
    Send(plan, kCopyDone, 0, static_cast<std::uint64_t>(archive.st_size));

    if (fsync(plan.target) != 0 || close(plan.target) != 0) Fail(plan, kFlush, errno);
    Send(plan, kFlushed, 0, 0);
    if (StopAsked(plan)) Stop(plan);
    const FolderNames& names = plan.names;
    if (names.olderAside && !(plan.protocol->olderKeepsItsName
                                  ? linkat(names.folder, names.name, names.folder, names.olderAside, 0) == 0
                                  : RenameUnderRunLock(names.folder, names.name, names.olderAside)))
        Fail(plan, kMoveOlderAside, errno);
    // The dated name on disk before the copy takes the name: else a power cut could keep the
    // rename of the copy and lose the older file's new name, and with it the older file.
    if (names.olderAside && fsync(names.folder) != 0) Fail(plan, kFlushAside, errno);
    if (renameat(names.folder, names.temporary, names.folder, names.name) != 0) Fail(plan, kRename, errno);
    if (fsync(names.folder) != 0) Fail(plan, kFlushFolder, errno);
    Send(plan, kInPlace, 0, 0);
    _exit(0);
}

void CloseQuietly(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

ArchiveBackup::ArchiveBackup(ado::Connection* connection, const std::string& archivePath,
                             const std::string& backupPath, OlderBackup olderBackup)
    : archiveFolder_(FolderHandle::Of(archivePath)),
      folder_(FolderHandle::Of(backupPath)),
      protocol_(ProtocolOf(olderBackup)),
      archiveName_(FileNameOf(archivePath)),
      backupName_(FileNameOf(backupPath)),
      temporaryName_(backupName_ + kTemporarySuffix + std::to_string(getpid())),
      buffer_(kFallbackBuffer) {
    // While this query's statement stays open, the connection holds a shared lock on the
    // archive: other programs may read it, but none can commit a change.
    if (connection) readLock_ = connection->OpenRecordset(kReadLockQuery);

    struct stat archive {};
    if (fstatat(archiveFolder_.Descriptor(), archiveName_.c_str(), &archive, 0) != 0)
        RaiseSystemError("Impossibile leggere l'archivio " + archivePath, errno);
    size_ = static_cast<std::uint64_t>(archive.st_size);
    RemoveStaleCopies();
    ChooseDatedName(backupPath);
    StartChild(archive.st_mode & 0777);
}

void ArchiveBackup::RemoveStaleCopies() {
    // Only the run that holds the archive's run lock makes temporary backups: every one found is
    // what a killed run left.
    const std::string temporaryPrefix = backupName_ + kTemporarySuffix;
    for (const std::string& name : folder_.Names()) {
        const bool stale = name.size() > temporaryPrefix.size() && name.rfind(temporaryPrefix, 0) == 0 &&
                           name.find_first_not_of("0123456789", temporaryPrefix.size()) == std::string::npos;
        if (stale && unlinkat(folder_.Descriptor(), name.c_str(), 0) != 0 && errno != ENOENT)
            RaiseSystemError("Impossibile eliminare il file " + folder_.PathOf(name), errno);
    }
}

void ArchiveBackup::ChooseDatedName(const std::string& backupPath) {
    const auto older = folder_.Entry(backupName_);
    if (!older) return;
    // A folder in the backup's place is no backup: the copy could never take its name.
    if (S_ISDIR(older->st_mode))
        RaiseSystemError("Impossibile sostituire " + backupPath + " con " + folder_.PathOf(temporaryName_),
                         EISDIR);
    olderAside_ = FreeDatedName(folder_, backupName_);
}

void ArchiveBackup::StartChild(mode_t permissions) {
    int target = openat(folder_.Descriptor(), temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        permissions);
    if (target < 0) RaiseSystemError("Impossibile creare il file " + folder_.PathOf(temporaryName_), errno);
    int report[2] = {-1, -1}, stop[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) == 0 && pipe2(stop, O_CLOEXEC) == 0) {
        const ChildPlan plan{getpid(),
                             archiveFolder_.Descriptor(),
                             archiveName_.c_str(),
                             {folder_.Descriptor(), temporaryName_.c_str(), backupName_.c_str(),
                              olderAside_ ? olderAside_->c_str() : nullptr},
                             &protocol_,
                             target,
                             report[1],
                             stop[0],
                             buffer_.data()};
        // A child process copies: closing any descriptor of the archive file in this process
        // would silently drop every lock that this process's connections hold on it.
        child_ = fork();
        if (child_ == 0) RunChild(plan);
    }
    const int error = errno;
    CloseQuietly(target);
    CloseQuietly(report[1]);
    CloseQuietly(stop[0]);
    reports_ = report[0];
    stop_ = stop[1];
    if (child_ < 0) {
        CloseQuietly(reports_);
        CloseQuietly(stop_);
        unlinkat(folder_.Descriptor(), temporaryName_.c_str(), 0);
        RaiseSystemError("Impossibile avviare la copia dell'archivio", error);
    }
}

ArchiveBackup::~ArchiveBackup() {
    if (child_ < 0) return;
    ReadReportsUntil(kInPlace, {}, false);
    Reap();
}

bool ArchiveBackup::ReadReportsUntil(std::uint32_t kind, const CopyProgress& progress, bool interruptible) {
    // The copy's end is told once: the last piece copied may already have told it.
    bool wholeTold = false;
    for (;;) {
        if (interruptible) DeferredSignals::ThrowIfReceived();
        pollfd ready[2] = {{reports_, POLLIN, 0},
                           {interruptible ? DeferredSignals::WakeDescriptor() : -1, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0 && errno != EINTR) return false;
        if (ready[0].revents == 0) continue;
        Report report{};
        const ssize_t n = read(reports_, &report, sizeof report);
        if (n < 0 && errno == EINTR) continue;
        if (n != sizeof report) return false;
        reached_ = report.kind;
        switch (report.kind) {
            case kCopied:
                wholeTold = report.value == size_;
                if (progress) progress(report.value, size_);
                break;
            case kCopyDone:
                if (progress && !wholeTold) progress(size_, size_);
                break;
            case kFailed:
                failedStep_ = static_cast<int>(report.step);
                failedError_ = static_cast<int>(report.value);
                return false;
            case kStopped:
                return false;
            default:
                break;
        }
        if (report.kind >= kind) return true;
    }
}

void ArchiveBackup::Reap() {
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    CloseQuietly(reports_);
    CloseQuietly(stop_);
    if (reached_ == kInPlace || reached_ == kFailed || reached_ == kStopped) return;
    // Ended, by a signal most likely, before it could tidy up, at a step unknown: the folder as
    // the child found it, told from what the names hold.
    childVanished_ = true;
    unlinkat(folder_.Descriptor(), temporaryName_.c_str(), 0);
    if (olderAside_ && protocol_.olderKeepsItsName) {
        // Still the older backup under both names: the copy never took the name.
        const auto named = folder_.Entry(backupName_), aside = folder_.Entry(*olderAside_);
        if (named && aside && named->st_ino == aside->st_ino && named->st_dev == aside->st_dev)
            unlinkat(folder_.Descriptor(), olderAside_->c_str(), 0);
    } else if (olderAside_ && !folder_.Entry(backupName_)) {
        renameat(folder_.Descriptor(), olderAside_->c_str(), folder_.Descriptor(), backupName_.c_str());
    }
}

void ArchiveBackup::RaiseChildFailure() const {
    const std::string temporary = folder_.PathOf(temporaryName_), backup = folder_.PathOf(backupName_);
    if (childVanished_ || failedStep_ < 0)
        throw Error(ErrorNumber::FileError,
                    "La copia dell'archivio in " + temporary + " è stata interrotta.");
    switch (failedStep_) {
        case kOpenArchive:
            RaiseSystemError("Impossibile leggere l'archivio " + archiveFolder_.PathOf(archiveName_),
                             failedError_);
        case kCopy:
            RaiseSystemError("Impossibile copiare l'archivio in " + temporary, failedError_);
        case kFlush:
            RaiseSystemError("Impossibile scrivere su disco il file " + temporary, failedError_);
        case kMoveOlderAside:
            if (protocol_.olderKeepsItsName)
                RaiseSystemError(
                    "Impossibile conservare " + backup + " come " + folder_.PathOf(olderAside_.value_or("")),
                    failedError_);
            RaiseSystemError("Impossibile spostare la copia di backup precedente " + backup + " in " +
                                 folder_.PathOf(olderAside_.value_or("")),
                             failedError_);
        case kRename:
            RaiseSystemError("Impossibile sostituire " + backup + " con " + temporary, failedError_);
        default:
            RaiseSystemError("Impossibile scrivere su disco la cartella " + folder_.Path(), failedError_);
    }
}

void ArchiveBackup::WaitUntilCopied(const CopyProgress& progress) {
    if (!ReadReportsUntil(kCopyDone, progress, true)) {
        Reap();
        RaiseChildFailure();
    }
    readLock_.reset();
}

void ArchiveBackup::WaitUntilInPlace(const std::function<void()>& flushed) {
    if (child_ >= 0 && flushed && reached_ < kFlushed) {
        if (ReadReportsUntil(kFlushed, {}, true) && reached_ == kFlushed) flushed();
    }
    if (child_ >= 0) {
        const bool inPlace = ReadReportsUntil(kInPlace, {}, true);
        Reap();
        if (!inPlace) RaiseChildFailure();
    }
    if (reached_ != kInPlace) RaiseChildFailure();
}

void ArchiveBackup::DeleteNewBackup() {
    if (child_ >= 0) {
        ReadReportsUntil(kInPlace, {}, true);
        Reap();
    }
    if (reached_ != kInPlace || newBackupDeleted_) return;
    if (unlinkat(folder_.Descriptor(), backupName_.c_str(), 0) != 0)
        RaiseSystemError("Impossibile eliminare il file " + folder_.PathOf(backupName_), errno);
    newBackupDeleted_ = true;
}

void ArchiveBackup::GiveBackOlderBackup() {
    // A child that did not put its copy in place has given the older backup back itself.
    if (!olderAside_ || reached_ != kInPlace) return;
    if (renameat(folder_.Descriptor(), olderAside_->c_str(), folder_.Descriptor(), backupName_.c_str()) != 0)
        RaiseSystemError("Impossibile rimettere la copia di backup precedente " +
                             folder_.PathOf(*olderAside_) + " in " + folder_.PathOf(backupName_),
                         errno);
    olderAside_.reset();
}

void ArchiveBackup::Abandon() noexcept {
    readLock_.reset();
    if (child_ >= 0) {
        // The child takes the end of this pipe as the request to stop.
        CloseQuietly(stop_);
        ReadReportsUntil(kInPlace, {}, false);
        Reap();
    }
    try {
        // An older file that kept its name is renamed back over the copy, so that its name always
        // holds a whole file.
        if (!(protocol_.olderKeepsItsName && olderAside_)) DeleteNewBackup();
        GiveBackOlderBackup();
    } catch (...) {
    }
}

}  // namespace kp::conversion
