#pragma once

#include <string>

#include <memory>

#include "ado/ArchiveFileSystem.h"
#include "archive/ArchiveAccess.h"
#include "platform/Error.h"
#include "selection/ArchiveValidation.h"
#include "tools/kparchive/CommandLine.h"

namespace kp::tools {

// Opens the archive at the path; raises InputRefused, naming the file, saying why a file is no
// archive: missing, a folder, not a regular file, unreadable, empty, not an archive or damaged,
// or, opened for reading only, left with an interrupted transaction. A file that cannot be opened
// for any other reason raises the archive component's error, which says why.
std::shared_ptr<ArchiveAccess> OpenArchiveFile(const std::string& path, ArchiveOpening opening);

// The same, for a command that only reads the archive but first undoes an interrupted transaction
// (kparchive describe). The archive is opened for reading only, on which the engine loads the
// schema without the CHECK rules it enforces only on writes (at 20,000 tables half the time and a
// tenth of the memory); for writing only when the file needs it: an interrupted transaction to
// undo, or a write-ahead log, which the engine removes only as a connection that may write
// closes; journal is what the file's header said before anything opened the file.
std::shared_ptr<ArchiveAccess> OpenArchiveFileToRead(const std::string& path, ado::HeaderJournal journal);

// Ends the process, once nothing is left to do on any file, without closing the archives still
// open: freeing the engine's parsed schema of an archive of thousands of tables takes a tenth of
// a second, and the system takes the memory back at once.
[[noreturn]] void EndLeavingTheArchivesOpen(ExitStatus status);

}  // namespace kp::tools
