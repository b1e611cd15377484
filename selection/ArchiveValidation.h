#pragma once

#include <memory>
#include <string>

#include "archive/ArchiveAccess.h"

namespace kp {

enum class ArchiveOpening { ReadWrite, ReadOnly };

// What the validation finds of the file named as an archive, in the order it looks.
enum class ArchiveFileVerdict {
    Missing,
    Folder,
    NotARegularFile,
    Unreadable,
    Empty,
    AccessWithoutArchiveTables,  // an Access database, but not an archive of the product
    NotAnArchive,
    Opened
};

struct ArchiveValidation {
    ArchiveFileVerdict verdict;
    std::shared_ptr<ArchiveAccess> archive;  // open, when the verdict is Opened
};

// The archive validation, shared by the selection page and kparchive: the file at the path must
// be a regular file that can be read and is not empty, and a new ArchiveAccess given the path must
// open and verify it. Raises what ArchiveAccess::Open or OpenForReading raises.
ArchiveValidation ValidateArchiveFile(const std::string& path, ArchiveOpening opening);

}  // namespace kp
