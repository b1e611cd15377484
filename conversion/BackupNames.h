#pragma once

#include <string>

namespace kp::conversion {

// The backup copy is the archive path with this appended.
inline constexpr const char* kBackupSuffix = ".bak";
inline std::string BackupPath(const std::string& archivePath) {
    return archivePath + kBackupSuffix;
}
// The backup is written beside its final name, under that name with this and the number of the
// process that writes it, until it is complete.
inline constexpr const char* kTemporarySuffix = ".tmp-";

}  // namespace kp::conversion
