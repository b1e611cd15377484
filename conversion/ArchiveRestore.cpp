#include "conversion/ArchiveRestore.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>

#include "ado/ArchiveFileSystem.h"
#include "ado/ResultCodes.h"
#include "conversion/FolderHandle.h"
#include "conversion/RunLock.h"
#include "platform/Error.h"
#include "platform/RunSignals.h"

namespace kp::conversion {
namespace {

// The first bytes of a rollback journal whose header was written: one SQLite still has to play back.
constexpr std::array<unsigned char, 8> kJournalMagic{0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// The file a symbolic link at the path leads to, where the archive really is; the path itself when
// nothing is there.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool StartsAsJournal(const FolderHandle& folder, const std::string& name) {
    const int fd = openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::array<unsigned char, 8> header{};
    const bool read = ::read(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
    close(fd);
    return read && header == kJournalMagic;
}

// The engine's exclusive lock on the archive at the path, held until the restore ends: no program
// is in the middle of a change of it, and a change that one left unfinished is rolled back first,
// so that no journal of the old archive is left beside the restored one. A file too damaged for
// the engine to read is changed by no program; its journal, if one is left, makes the restore stop.
// A file that another program holds makes it stop at once, with the engine's error.
class ExclusiveHold {
  public:
    ExclusiveHold(const FolderHandle& folder, const std::string& name, const std::string& shownPath) {
        try {
            connection_ = ado::Connection::Open(folder.PathOf(name), ado::Connection::OpenMode::ExistingFile);
            connection_->Execute("BEGIN EXCLUSIVE");
            return;
        } catch (const Error& error) {
            // Another program's lock is reported as the engine reports it, naming the archive.
            if (!ado::IsDamagedFileError(error)) throw;
            connection_.reset();
        }
        if (StartsAsJournal(folder, name + ado::kJournalSuffix)) {
            throw Error(ErrorNumber::FileError,
                        "Accanto all'archivio danneggiato " + shownPath + " c'è il file " + shownPath +
                            "-journal di una sua transazione interrotta, che non si può annullare: spostarlo "
                            "altrove e riprovare.");
        }
    }

  private:
    std::shared_ptr<ado::Connection> connection_;
};

// The restore under its locks; on a signal, what it began is undone before Interrupted leaves it.
std::optional<std::string> Restore(const std::string& archivePath, const std::string& backupPath,
                                   const BackupOpening& openBackup, const RestoreProgress& progress) {
    const RunLock lock(archivePath);
    const std::shared_ptr<ado::Connection> backup = openBackup();
    const std::string real = RealPath(archivePath);
    const FolderHandle folder = FolderHandle::Of(real);
    const std::string name = FileNameOf(real);
    std::optional<ExclusiveHold> hold;
    if (folder.Entry(name)) hold.emplace(folder, name, archivePath);

    ArchiveBackup copy(backup.get(), backupPath, real, ArchiveBackup::OlderBackup::KeptUntilReplaced);
    try {
        copy.WaitUntilCopied(progress.copied);
        copy.WaitUntilInPlace(progress.flushed);
    } catch (const Interrupted&) {
        copy.Abandon();
        throw;
    }
    if (!copy.OlderBackupName()) return std::nullopt;
    return folder.PathOf(*copy.OlderBackupName());
}

}  // namespace

void CheckCompleteArchive(ado::Connection& connection, const std::string& path) {
    std::string findings;
    try {
        auto check = connection.Prepare("PRAGMA quick_check");
        while (check->Step()) findings += (findings.empty() ? "" : "; ") + check->ColumnText(0);
    } catch (const Error& error) {
        if (!ado::IsDamagedFileError(error)) throw;
        findings = error.Description();
    }
    if (findings != "ok")
        throw Error(ErrorNumber::FileError, "Il file " + path + " è danneggiato: " + findings);
}

std::optional<std::string> RestoreArchive(const std::string& archivePath, const std::string& backupPath,
                                          const BackupOpening& openBackup, const RestoreProgress& progress) {
    int interrupted = 0;
    {
        // Made first, so that a signal ends the process only once the restore has let go of its
        // lock and its copy.
        const DeferredSignals signals;
        try {
            return Restore(archivePath, backupPath, openBackup, progress);
        } catch (const Interrupted& signal) {
            interrupted = signal.Signal();
        }
    }
    throw Interrupted(interrupted);
}

}  // namespace kp::conversion
