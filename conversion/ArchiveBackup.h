#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "conversion/FolderHandle.h"

namespace kp::conversion {

// How the backup or the restore takes the name, and what each of its failed steps undoes.
struct BackupProtocol;

// Told how many bytes of how many have been copied.
using CopyProgress = std::function<void(std::uint64_t copied, std::uint64_t total)>;

// The backup that one run makes: a complete copy of the archive file as it is when the run
// begins, at backupPath beside it, while an older backup found there moves aside under its dated
// name (DatedName.h). The copy is made by a child process, into a temporary file of the run's own
// beside the backup, while the archive's connection holds a read lock, so that no other program
// can commit to the archive meanwhile; holes in the file stay holes. Once every byte is copied the
// read lock is let go, and the child goes on by itself: it flushes the copy, moves the older
// backup aside and flushes the folder, renames the copy to backupPath and flushes the folder again,
// while the run goes on with
// its transaction; nothing may be committed before WaitUntilInPlace has returned. Every file is
// named relative to the archive's folder, held open, so a folder renamed or moved meanwhile
// changes nothing. Whoever makes one holds the archive's RunLock.
//
// A restore makes one the other way round, copying the backup in place of the archive: the file it
// copies may then be in another folder, and the file it replaces keeps its name until the copy
// takes it, having got its dated name as a second one, so that its name always holds a whole file.
class ArchiveBackup {
  public:
    enum class OlderBackup { MovedAside, KeptUntilReplaced };

    // Starts the copy. Raises ErrorNumber::FileError, naming the file and the reason, when it
    // cannot; nothing has changed then. Without a connection (an Access file, which no engine of
    // ours holds) no read lock is held.
    ArchiveBackup(ado::Connection* connection, const std::string& archivePath, const std::string& backupPath,
                  OlderBackup older = OlderBackup::MovedAside);
    // Waits for whatever the child is still doing and keeps its outcome: a run that ends before
    // its transaction, on any error, keeps the backup it began.
    ~ArchiveBackup();
    ArchiveBackup(const ArchiveBackup&) = delete;
    ArchiveBackup& operator=(const ArchiveBackup&) = delete;

    // Waits until every byte of the archive is copied, telling the progress, and lets the read
    // lock go. Raises ErrorNumber::FileError when the copy failed, Interrupted when one of the
    // DeferredSignals came first. After an error the archive and any older backup are as they
    // were and no file of the run is left.
    void WaitUntilCopied(const CopyProgress& progress);
    // Waits until the backup is on disk at backupPath, the older backup aside and the folder
    // flushed; told, when asked, once the copy itself is on disk. Raises as WaitUntilCopied does,
    // with the same guarantee.
    void WaitUntilInPlace(const std::function<void()>& flushed = {});

    // For the failure path, after WaitUntilCopied: deletes the new backup, once the child has
    // put it in place; nothing when the child failed, having removed its copy itself. Raises
    // ErrorNumber::FileError when the file cannot be deleted.
    void DeleteNewBackup();
    // Then moves the older backup back to backupPath, when there was one. Raises
    // ErrorNumber::FileError naming both files when it cannot.
    void GiveBackOlderBackup();
    // For a run abandoned on a signal: stops the copy, removes every file the run made and gives
    // the older backup back; a restore's older file, should the copy have taken its name, gets it
    // back in one rename. Never raises.
    void Abandon() noexcept;

    // The dated name the older backup moves aside under; none when there was no older backup.
    const std::optional<std::string>& OlderBackupName() const { return olderAside_; }

  private:
    // Removes the temporary copies that killed runs left beside the backup.
    void RemoveStaleCopies();
    // Chooses the dated name of the older backup, when there is one.
    void ChooseDatedName(const std::string& backupPath);
    // Creates the temporary copy and starts the child that fills it; its file gets permissions.
    void StartChild(mode_t permissions);
    // Reads the child's reports until one of this kind or later (true), or until the child
    // failed, stopped or ended without a word (false); when interruptible, until a signal came.
    bool ReadReportsUntil(std::uint32_t kind, const CopyProgress& progress, bool interruptible);
    // Reaps the child, which has ended or is about to; tidies up after one that ended without a
    // last report.
    void Reap();
    [[noreturn]] void RaiseChildFailure() const;

    FolderHandle archiveFolder_;
    FolderHandle folder_;  // the backup's
    const BackupProtocol& protocol_;
    std::string archiveName_, backupName_, temporaryName_;
    std::optional<std::string> olderAside_;
    std::uint64_t size_ = 0;
    std::shared_ptr<ado::Recordset> readLock_;
    std::vector<char> buffer_;
    pid_t child_ = -1;
    int reports_ = -1;           // the child's reports, read here
    int stop_ = -1;              // closed here to ask the child to stop
    std::uint32_t reached_ = 0;  // the last kind of report read
    int failedStep_ = -1;
    int failedError_ = 0;
    bool childVanished_ = false;
    bool newBackupDeleted_ = false;
};

}  // namespace kp::conversion
