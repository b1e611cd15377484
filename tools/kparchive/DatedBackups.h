#pragma once

#include <string>
#include <vector>

namespace kp::tools {

// The backups of the archive at archivePath that conversions moved aside under their dated names
// (PATH.bak.AAAAMMGG-hhmmss, with "-2", "-3"... for a second one of the same second), beside the
// archive, oldest first; each with what it is: its schema version, or why it is no archive.
struct DatedBackup {
    std::string path;
    std::string version;
};
std::vector<DatedBackup> DatedBackupsOf(const std::string& archivePath);

// What a backup that is itself at 02.00.00 is told with, the dated backups beside the archive
// named with their versions, for the restore that refuses it.
std::string ConvertedBackupRefusal(const std::string& archivePath, const std::string& backupPath);

}  // namespace kp::tools
