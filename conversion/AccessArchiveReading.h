#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ProductSettings.h"

namespace kp::conversion {

// The file of our format that a run reads an Access archive into, beside it at PATH.conversione:
// the run changes that file, and at its end the file takes the Access file's name. Whoever makes
// one holds the archive's RunLock, so that a file found under that name is what a killed run left.
// A reading for a command that only reads the archive names its own working file.
class AccessArchiveReading {
  public:
    explicit AccessArchiveReading(const std::string& accessPath);
    AccessArchiveReading(const std::string& accessPath, const std::string& workingPath);
    // Removes the file, unless it has taken the archive's name.
    ~AccessArchiveReading();
    AccessArchiveReading(const AccessArchiveReading&) = delete;
    AccessArchiveReading& operator=(const AccessArchiveReading&) = delete;

    const std::string& WorkingPath() const { return workingPath_; }

    // Reads the Access archive whole into the working file, in a child process (the reader may
    // break on a damaged file), with the account as the new archive's account: every table,
    // column, rule, key, relationship and row that kparchive import carries. Tells the progress
    // how many tables of how many are read. Returns what the reader left out, one line each.
    // Raises ErrorNumber::FileError when the file cannot be read whole or the new one written
    // (having removed it), Interrupted when one of the DeferredSignals came first.
    std::vector<std::string> ReadWhole(const MaintenanceAccount& account,
                                       const std::function<void(std::uint64_t, std::uint64_t)>& progress);

    // Once the changes are committed: writes the working file to disk, gives it the archive's
    // name in place of the Access file, and writes the folder to disk. Raises
    // ErrorNumber::FileError naming the files when it cannot; the Access file is then untouched.
    void TakeTheArchivesPlace();

    // True once the working file has the archive's name.
    bool InPlace() const { return inPlace_; }

    // Removes the working file and its journal; never raises.
    void Remove() noexcept;

  private:
    std::string accessPath_;
    std::string workingPath_;
    bool inPlace_ = false;
};

// Raises ErrorNumber::FileInUse with AccessArchiveHeldOpenMessage when Access's lock file is
// beside the Access archive at the path: a computer has it open.
void RefuseAnAccessArchiveHeldOpen(const std::string& archivePath);

}  // namespace kp::conversion
