#pragma once

#include <string>

#include "archive/ArchiveAccess.h"
#include "platform/Error.h"

namespace kp::tools {

enum class ArchiveOpening { ReadWrite, ReadOnly };

// Opens the archive at the path; raises InputRefused, naming the file, saying why a file is no
// archive: missing, a folder, unreadable, empty, not an archive or damaged, or, opened for reading
// only, left with an interrupted transaction.
ArchiveAccess OpenArchiveFile(const std::string& path, ArchiveOpening opening);

// True when the engine found the file damaged or not a database at all.
bool IsDamagedFileError(const Error& error);

}  // namespace kp::tools
