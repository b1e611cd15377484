#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ado/Connection.h"

namespace kp::conversion {

// Told how many bytes of how many have been copied.
using CopyProgress = std::function<void(std::uint64_t copied, std::uint64_t total)>;

// Replaces the backup at backupPath with a complete copy of the archive file as it is now. The
// copy is made while the archive's connection holds a read lock, so no other program can commit
// to the archive meanwhile; it is written beside the backup under a temporary name, flushed to
// disk, and only then renamed to backupPath, so an older backup is replaced only by a complete
// new one. Raises ErrorNumber::FileError, naming the file and the reason, when the copy cannot
// be made; the archive and any older backup are then as they were.
void ReplaceBackup(ado::Connection& connection, const std::string& archivePath, const std::string& backupPath,
                   const CopyProgress& progress);

}  // namespace kp::conversion
