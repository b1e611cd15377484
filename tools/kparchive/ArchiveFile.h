#pragma once

#include <string>

#include <memory>

#include "archive/ArchiveAccess.h"
#include "platform/Error.h"
#include "selection/ArchiveValidation.h"

namespace kp::tools {

// Opens the archive at the path; raises InputRefused, naming the file, saying why a file is no
// archive: missing, a folder, not a regular file, unreadable, empty, not an archive or damaged,
// or, opened for reading only, left with an interrupted transaction. A file that cannot be opened
// for any other reason raises the archive component's error, which says why.
std::shared_ptr<ArchiveAccess> OpenArchiveFile(const std::string& path, ArchiveOpening opening);

}  // namespace kp::tools
