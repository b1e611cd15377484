#pragma once

#include <ctime>
#include <string>

#include "conversion/FolderHandle.h"

namespace kp::conversion {

// The name under which a file is moved aside: its own name followed by the date and time, local,
// as ".AAAAMMGG-hhmmss" (dati.mdb.bak becomes dati.mdb.bak.20261218-093005).
std::string DatedName(const std::string& name, std::time_t time);

// Whether candidate is a dated name of the file name, as FreeDatedName makes them.
bool IsDatedNameOf(const std::string& candidate, const std::string& name);

// The dated name, for the file's own modification time, of a file in the folder that no entry of
// the folder has yet: a second file of the same second gets "-2", a third "-3", and so on.
std::string FreeDatedName(const FolderHandle& folder, const std::string& name);

// Renames an entry of the folder open as the descriptor folder to a name that no entry has, as
// RenameWithoutReplacing does; false, with errno set, when it cannot, and when an entry of the new
// name exists. A file system that refuses to be asked so (some network ones) gets a plain rename:
// the name was free a moment ago, and the caller's run lock keeps every other run of ours from
// taking it. Makes system calls only, so that the backup's child may call it.
bool RenameUnderRunLock(int folder, const char* from, const char* to);

// Moves the file at path aside under its free dated name, never over another file, and returns
// its new path. Raises ErrorNumber::FileError naming both paths when it cannot. Whoever moves an
// archive or its backup aside holds the archive's RunLock.
std::string MoveAside(const std::string& path);

}  // namespace kp::conversion
