#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ado/Connection.h"
#include "conversion/ArchiveBackup.h"

namespace kp::conversion {

// Raises ErrorNumber::FileError, with the engine's findings, unless every page of the archive
// that the connection reads is sound (the engine's quick check): a backup that is cut short or
// damaged anywhere is no backup to go back to.
void CheckCompleteArchive(ado::Connection& connection, const std::string& path);

// Puts a backup back in place of the archive at archivePath (the file a symbolic link there leads
// to). Takes the archive's RunLock first, so that no conversion or other restore works on it
// meanwhile, and holds it throughout; only then opens the backup with openBackup, which judges
// it (CheckCompleteArchive among others) and raises to refuse it, so that a run under way is
// said before anything of a backup it may be making. Then holds the engine's exclusive lock on
// the archive that is there, so that no program is in the middle of a change of it. Copies the
// backup as the backup is made (ArchiveBackup), telling the progress: under a read lock, beside
// the archive under a temporary name of its own, flushed; then the archive that is there gets its
// dated name (DatedName) as a second one, the copy is renamed over the path and the folder
// flushed. At every moment the path holds either the old archive or the whole restored one, and
// the old archive is never deleted. Returns the old archive's dated path; none when no file was
// at the path. Raises ErrorNumber::FileInUse when a run holds the archive, the engine's error
// when another program does, ErrorNumber::FileError naming the file otherwise; nothing has
// changed then but a temporary copy that a later run removes. SIGTERM, SIGINT and SIGHUP are
// deferred meanwhile (DeferredSignals): one that comes before the copy has taken the path stops
// the copy and puts everything back as it was, the path and the archive's name given back in one
// rename, and then ends the process (raising Interrupted should the process outlive it); one
// that comes later ends the process once the restore is complete.
struct RestoreProgress {
    CopyProgress copied;
    std::function<void()> flushed;  // the copy is on disk, and about to take the archive's place
};
// A null connection: a backup that no connection of ours reads (an Access file), copied without
// a read lock.
using BackupOpening = std::function<std::shared_ptr<ado::Connection>()>;
std::optional<std::string> RestoreArchive(const std::string& archivePath, const std::string& backupPath,
                                          const BackupOpening& openBackup, const RestoreProgress& progress);

}  // namespace kp::conversion
