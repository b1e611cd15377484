#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kp {

// What the catalog of a file read as an Access database shows.
enum class AccessFileKind {
    NotReadable,    // not an Access file, or one so damaged that its catalog cannot be read
    PlainDatabase,  // an Access database without the product's tables
    Archive,        // an Access database with ARCHIVE_INFO and the script tables
};

// Whether a file's first bytes (at least 20 of them) carry the signature of a Jet or ACE file.
bool StartsAsAccessFile(std::string_view firstBytes);

// Reads the catalog of the file at the path as an Access file (Jet 3, Jet 4 or ACE), in a child
// process, so that a reader that breaks on a damaged file cannot take this process down: a crash
// there is a damaged file. Reads the catalog alone, never a table's rows, and changes nothing.
AccessFileKind ReadAccessFileKind(const std::string& path);

// The lock file that Access keeps beside the file while any user has it open (archivio.ldb beside
// archivio.mdb, archivio.laccdb beside archivio.accdb), when there is one.
std::optional<std::string> AccessLockFileBeside(const std::string& path);

}  // namespace kp
